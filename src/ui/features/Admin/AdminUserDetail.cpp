/*
 * Builds the panel for one account as a column of sections, filled once in the constructor from a
 * user record and a shared read-only workspace. After that three things change: the visibility of
 * the access buttons, the highlighted row with its filter, and the comments below the table. The
 * chosen lead's id, leadSelection_, ties the last two together: a click, a search or an outside
 * call leads to showSelectedRow, rebuildComments or both, which read it. User actions leave the
 * panel as signals, and it sends no requests itself.
 */
#include "ui/features/Admin/AdminUserDetail.h"

#include "services/Admin/AccountDetail.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Symbols.h"
#include "ui/design/TableRows.h"
#include "ui/features/Admin/AdminLeadTable.h"
#include "ui/features/Admin/AdministrationView.h"

#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

// Both colours are set once when the program starts and are shared by all panels.
const QColor activeGreen(0x34, 0xc7, 0x59);
const QColor inactiveOrange = DS::warningText();

// Text of other accounts is never read as markup.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                   bool selectable = false)
{
    // The format is set before the text because a new label guesses the format: a name such as
    // <b>x</b> would otherwise be taken for bold text.
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(true);
    // The palette is copied, changed in one role and set back. WindowText is the role a label
    // draws its text with, so the other colours stay inherited.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The scroll area takes ownership of the content, so callers create it without a parent and do not
// delete it.
QScrollArea* scrollOf(QWidget* content, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setWidget(content);
    // The content follows the width of the viewport. Without this it would keep its own size, and
    // wrapped labels would not adapt to the panel.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    return scroll;
}

} // namespace

// The workspace must not be null, since the lead and task sections read it without a check. The
// lead selection is set in the initialiser list because buildLeads already uses it to restore the
// highlighted row and the comments.
AdminUserDetail::AdminUserDetail(CloudUser user, std::shared_ptr<const WorkspaceReply> workspace, const State& state,
                                 QWidget* parent)
    : QWidget(parent)
    , user_(std::move(user))
    , workspace_(std::move(workspace))
    , leadSelection_(state.leadSelection)
{
    setObjectName(QStringLiteral("userDetail"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->addWidget(buildHeader());
    column->addWidget(buildActivity());
    column->addWidget(buildRegistration());
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);
    // The stretch of 1 gives spare height to the leads; the other sections keep the height they
    // ask for.
    column->addWidget(buildLeads(state), 1);
    column->addWidget(buildTasks());
    column->addStretch(0);
    // This has to follow buildHeader, which creates the container that is shown or hidden here.
    setCanChangeAccess(state.canChangeAccess);
}

// The fraction of a millisecond is cut off and the moment is shown in local time. For example,
// 86400000 is one day after the start of 1970, so in a UTC zone it reads as 2 January 1970.
QString AdminUserDetail::dateText(double milliseconds, bool withTime)
{
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(milliseconds));
    const QLocale locale = QLocale::system();
    return withTime ? locale.toString(moment, QLocale::ShortFormat) : locale.toString(moment.date(), QLocale::ShortFormat);
}

QWidget* AdminUserDetail::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* who = new QVBoxLayout();
    QLabel* name = plainLabel(user_.name, DS::font(20, QFont::Bold), DS::ink(), header);
    name->setObjectName(QStringLiteral("detailName"));
    QLabel* email = plainLabel(user_.email, DS::font(13), DS::secondaryText(), header, true);
    email->setObjectName(QStringLiteral("detailEmail"));
    who->addWidget(name);
    who->addWidget(email);
    row->addLayout(who, 1);

    // Both buttons sit in one container, so setCanChangeAccess can show or hide them together with
    // a single call.
    accessButtons_ = new QWidget(header);
    auto* buttons = new QVBoxLayout(accessButtons_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    // A role other than "admin" gets the offer to become administrator. That would include the
    // owner, but setCanChangeAccess hides the container for that role.
    const bool admin = user_.role == QLatin1String("admin");
    auto* roleButton = new QPushButton(admin ? QStringLiteral("Снять права администратора")
                                             : QStringLiteral("Назначить администратором"), accessButtons_);
    roleButton->setObjectName(QStringLiteral("roleButton"));
    roleButton->setDefault(true);
    auto* blockButton = new QPushButton(user_.blocked ? QStringLiteral("Разблокировать") : QStringLiteral("Заблокировать"),
                                        accessButtons_);
    blockButton->setObjectName(QStringLiteral("blockButton"));
    buttons->addWidget(roleButton, 0, Qt::AlignRight);
    buttons->addWidget(blockButton, 0, Qt::AlignRight);
    // The click passes on the stored record and changes nothing here. The captions therefore keep
    // describing the record this panel was built with, until a new panel replaces it.
    connect(roleButton, &QPushButton::clicked, this, [this] { Q_EMIT roleChangeRequested(user_); });
    connect(blockButton, &QPushButton::clicked, this, [this] { Q_EMIT blockChangeRequested(user_); });
    row->addWidget(accessButtons_, 0, Qt::AlignTop);
    return header;
}

// Two conditions must hold, so a caller may pass just the right of the signed-in account. With can
// true, an "admin" account shows the buttons and an "owner" account still hides them.
void AdminUserDetail::setCanChangeAccess(bool can)
{
    accessButtons_->setVisible(can && user_.role != QLatin1String("owner"));
}

// The inactive flag of the record decides colour, symbol and word together, so the three cannot
// disagree. It is taken as received and not worked out from the date shown beside it.
QWidget* AdminUserDetail::buildActivity()
{
    auto* activity = new QWidget(this);
    auto* row = new QHBoxLayout(activity);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const QColor color = user_.inactive ? inactiveOrange : activeGreen;
    auto* symbol = new SymbolImage(user_.inactive ? QStringLiteral("moon.zzz") : QStringLiteral("circle.fill"), 12, activity);
    symbol->setColor(color);
    row->addWidget(symbol);
    QLabel* state = plainLabel(user_.inactive ? QStringLiteral("Неактивен") : QStringLiteral("Активен"), DS::font(13), color, activity);
    state->setObjectName(QStringLiteral("activityState"));
    // plainLabel turns wrapping on. It is turned off here so that the short state word stays on
    // one line beside the date, which takes the remaining width.
    state->setWordWrap(false);
    row->addWidget(state);
    QLabel* last = plainLabel(QStringLiteral("Последняя активность: ") + dateText(user_.lastActive, true), DS::captionFont(),
                              DS::secondaryText(), activity);
    last->setObjectName(QStringLiteral("lastActive"));
    row->addWidget(last, 1);
    return activity;
}

// The field is created without a parent; the grid of buildRegistration gives it one when it is
// added. The title is also kept as a property, which tells apart fields that share one object
// name.
QWidget* AdminUserDetail::profileField(const QString& title, const QString& value)
{
    auto* field = new QWidget();
    field->setObjectName(QStringLiteral("profileField"));
    field->setProperty("title", title);
    auto* column = new QVBoxLayout(field);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(plainLabel(title, DS::captionFont(), DS::secondaryText(), field));
    QLabel* shown = plainLabel(value, DS::font(13), DS::ink(), field, true);
    shown->setObjectName(QStringLiteral("profileValue"));
    column->addWidget(shown);
    // The stretch keeps title and value at the top of the cell when the neighbour in the same row
    // is taller.
    column->addStretch(1);
    return field;
}

QWidget* AdminUserDetail::buildRegistration()
{
    auto* box = new QGroupBox(QStringLiteral("Данные регистрации"), this);
    box->setObjectName(QStringLiteral("registration"));
    auto* content = new QWidget();
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setVerticalSpacing(14);
    grid->setColumnMinimumWidth(0, 10);
    grid->setColumnMinimumWidth(1, 10);
    // Equal stretch factors share the spare width evenly between the two columns.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // Name, e-mail and registration date come first in a fixed order, and the profile entries
    // follow. A profile key without a known label is shown as the key itself.
    std::vector<std::pair<QString, QString>> fields = {{QStringLiteral("Имя"), user_.name},
                                                       {QStringLiteral("Почта"), user_.email},
                                                       {QStringLiteral("Регистрация"), dateText(user_.createdAt, false)}};
    for (const auto& [key, value] : profileEntries(user_.profile))
        fields.emplace_back(AdministrationView::profileLabel(key), value);
    // Each field fills its cell, so that a long value (a bio) wraps at the cell's width and shows
    // every line; the scroll area scrolls what does not fit.
    for (std::size_t i = 0; i < fields.size(); ++i)
        grid->addWidget(profileField(fields[i].first, fields[i].second), static_cast<int>(i / 2), static_cast<int>(i % 2));
    // Fields fill the grid two to a row, and the first unused row takes the spare height so that
    // the others stay packed at the top. With 3 fields rows 0 and 1 are used and (3 + 1) / 2 gives
    // row 2; with 5 fields it gives row 3.
    grid->setRowStretch(static_cast<int>((fields.size() + 1) / 2), 1);
    auto* scroll = scrollOf(content, box);
    scroll->setFixedHeight(160);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(scroll);
    return box;
}

// Builds the lead section in an order that matters: the stored search is applied first, then the
// signals are connected, and the selection is restored last, when table, model and comment area
// all exist.
QWidget* AdminUserDetail::buildLeads(const State& state)
{
    auto* leads = new QWidget(this);
    auto* column = new QVBoxLayout(leads);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // The number covers all contacts of the workspace and does not follow the search.
    QLabel* count = plainLabel(QStringLiteral("Лиды пользователя: ") + QString::number(workspace_->data.contacts.size()),
                               DS::font(13, QFont::DemiBold), DS::ink(), leads);
    count->setObjectName(QStringLiteral("leadCount"));
    column->addWidget(count);

    leadSearch_ = new QLineEdit(leads);
    leadSearch_->setObjectName(QStringLiteral("leadSearch"));
    leadSearch_->setPlaceholderText(QStringLiteral("Поиск по лидам"));
    // The text is restored before textChanged is connected, so this does not report a search back
    // to the owner of the state.
    leadSearch_->setText(state.leadSearch);
    column->addWidget(leadSearch_);

    // The model shares the workspace instead of copying the leads, and it belongs to the panel,
    // not to the table.
    leadModel_ = new AdminLeadTableModel(workspace_, this);
    leadModel_->setSearch(state.leadSearch);
    leadTable_ = new QTableView(leads);
    leadTable_->setObjectName(QStringLiteral("leadTable"));
    // Every row has the same height: the view need not measure twenty thousand of them.
    setModelWithFixedRows(*leadTable_, leadModel_);
    leadTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    leadTable_->setSelectionMode(QAbstractItemView::SingleSelection);
    leadTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Header clicks do not reorder the rows; they stay in the order the model gives.
    leadTable_->setSortingEnabled(false);
    leadTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    leadTable_->setMinimumHeight(150);
    column->addWidget(leadTable_, 1);

    comments_ = new QScrollArea(leads);
    comments_->setObjectName(QStringLiteral("comments"));
    comments_->setWidgetResizable(true);
    comments_->setFrameShape(QFrame::NoFrame);
    comments_->setFixedHeight(190);
    column->addWidget(comments_);

    // The filter changes first, because the row of the chosen lead has to be looked up among the
    // rows that remain. The comments are not rebuilt, since a search does not change which lead is
    // chosen.
    connect(leadSearch_, &QLineEdit::textChanged, this, [this](const QString& text) {
        leadModel_->setSearch(text);
        showSelectedRow();
        Q_EMIT leadSearchChanged(text);
    });
    // The selection model comes into being when the table gets its model, so this connection
    // cannot be made any earlier.
    connect(leadTable_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList rows = leadTable_->selectionModel()->selectedRows();
        if (rows.isEmpty())
            return;   // a search that hides the lead does not end the selection
        // The id is stored before the comments are rebuilt because rebuildComments reads the
        // member. An id is kept, not a row number, since rows shift with the search.
        leadSelection_ = rows.first().data(AdminLeadTableModel::idRole).toString();
        rebuildComments();
        Q_EMIT leadSelectionChanged(leadSelection_);
    });
    showSelectedRow();
    rebuildComments();
    return leads;
}

// Selects a lead from outside without sending leadSelectionChanged, so the caller does not hear
// its own change back. An empty id removes the highlight and hides the comments.
void AdminUserDetail::setLeadSelection(const std::optional<QString>& id)
{
    leadSelection_ = id;
    showSelectedRow();
    rebuildComments();
}

// Brings the table's highlight in line with leadSelection_, which it reads but does not change. It
// is called after anything that may have moved the rows or changed the id.
void AdminUserDetail::showSelectedRow()
{
    // While blocked, clearing and selecting do not run the selectionChanged handler, which would
    // otherwise treat this as a user's choice, rebuild the comments and send a signal.
    const QSignalBlocker blocker(leadTable_->selectionModel());
    leadTable_->clearSelection();
    if (!leadSelection_)
        return;
    // A lead hidden by the search has no row, so nothing is highlighted. The id stays stored, and
    // the highlight returns once the search shows the lead again.
    if (const auto row = leadModel_->rowOf(*leadSelection_))
        leadTable_->selectRow(*row);
    // The view normally repaints on the signals that are blocked here, so it has to be told
    // directly.
    leadTable_->viewport()->update();
}

// Replaces the whole comment area for the chosen lead instead of updating it in place. Without a
// lead the area is hidden and emptied.
void AdminUserDetail::rebuildComments()
{
    // The search runs over all contacts and not the filtered table, so the comments stay open
    // while a search hides their lead.
    const CloudLead* lead = findLead(workspace_->data.contacts, leadSelection_);
    comments_->setVisible(lead != nullptr);
    if (!lead) {
        // takeWidget hands the old content to the caller, which must delete it. It gives null when
        // nothing was set, and deleting null does nothing.
        delete comments_->takeWidget();
        return;
    }
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    QLabel* name = plainLabel(lead->name, DS::font(15, QFont::Bold), DS::ink(), content);
    name->setObjectName(QStringLiteral("commentsLead"));
    column->addWidget(name);
    column->addWidget(plainLabel(lead->notes, DS::font(13), DS::secondaryText(), content));
    for (const CloudComment& comment : newestFirst(lead->comments)) {
        auto* card = new QFrame(content);
        card->setObjectName(QStringLiteral("commentCard"));
        // The selector limits the style to the card itself. A rule without it would pass on to the
        // labels inside, giving each its own background and rounded corners.
        card->setStyleSheet(QStringLiteral("#commentCard { background: rgba(116, 116, 128, 0.08); border-radius: 10px; }"));
        auto* cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(10, 10, 10, 10);
        cardColumn->setSpacing(4);
        QLabel* text = plainLabel(comment.text, DS::font(13), DS::ink(), card, true);
        text->setObjectName(QStringLiteral("commentText"));
        cardColumn->addWidget(text);
        cardColumn->addWidget(plainLabel(dateText(comment.createdAt, true), DS::font(10), DS::secondaryText(), card));
        column->addWidget(card);
    }
    // The lead's name and notes are shown even without comments; this line then tells an empty
    // list from one that failed to appear.
    if (lead->comments.empty()) {
        QLabel* none = plainLabel(QStringLiteral("Комментариев пока нет"), DS::font(13), DS::secondaryText(), content);
        none->setObjectName(QStringLiteral("noComments"));
        column->addWidget(none);
    }
    column->addStretch(1);
    // The new content is complete before the old one goes. Deleting at once is possible because
    // the calls come from the table, the constructor or setLeadSelection, and not from a widget
    // inside the old content.
    delete comments_->takeWidget();
    comments_->setWidget(content);
}

// Builds a folded task list. The list is filled once from the workspace, and the button merely
// shows or hides it.
QWidget* AdminUserDetail::buildTasks()
{
    auto* tasks = new QWidget(this);
    auto* column = new QVBoxLayout(tasks);
    column->setContentsMargins(0, 0, 0, 0);
    auto* disclosure = new QToolButton(tasks);
    disclosure->setObjectName(QStringLiteral("tasksDisclosure"));
    disclosure->setText(QStringLiteral("Задачи: ") + QString::number(workspace_->data.tasks.size()));
    disclosure->setCheckable(true);
    disclosure->setChecked(false);
    disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure->setArrowType(Qt::RightArrow);
    disclosure->setAutoRaise(true);
    auto* list = new QListWidget(tasks);
    list->setObjectName(QStringLiteral("taskList"));
    list->setMaximumHeight(120);
    list->setFrameShape(QFrame::NoFrame);
    // The list starts hidden to match the unchecked button. The toggled signal comes on a change,
    // so a different start would leave the two out of step.
    list->setVisible(false);
    for (const CloudTask& task : workspace_->data.tasks) {
        // Passing the list as parent appends the item and gives the list ownership of it.
        auto* item = new QListWidgetItem(
            Symbols::tintedIcon(task.isCompleted ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), DS::ink()),
            task.title, list);
        // The completed state is also stored as data, since it cannot be read back from the icon.
        item->setData(Qt::UserRole, task.isCompleted);
    }
    // The list is the context of the connection, so the handler goes away with it and cannot touch
    // a deleted list.
    connect(disclosure, &QToolButton::toggled, list, [disclosure, list](bool open) {
        disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        list->setVisible(open);
    });
    column->addWidget(disclosure, 0, Qt::AlignLeft);
    column->addWidget(list);
    return tasks;
}

} // namespace zd::ui
