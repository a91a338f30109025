/*
 * Runs the administration console: a searchable account list with a detail pane, and a second page
 * for the community. A search goes through load to applyPage, which fills the list; a click goes
 * through select and loadWorkspace to showDetail, which rebuilds the panel. Access changes pass
 * from the panel to an alert, then to access, which reloads both. Requests run as coroutines that
 * share one cancellation, and two generation counters let a late reply be recognised and dropped.
 * After each wait a task must check active before it touches a member.
 */
#include "ui/features/Admin/AdministrationView.h"

#include "base/Error.h"
#include "services/Admin/AdminPaths.h"
#include "services/Admin/AdminReplies.h"
#include "services/Cloud/CloudAccount.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/EmptyState.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/Symbols.h"
#include "ui/features/Admin/AdminUserDetail.h"
#include "ui/features/Admin/AdminUserList.h"
#include "ui/features/Community/CommunityAdminView.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

const QColor errorOrange = DS::warningText();

const QString getMethod = QStringLiteral("GET");

} // namespace

// Whether a task may still touch the console: it exists and is not being taken down (the
// destructor's cancellation resumes tasks while the members still stand).
bool AdministrationView::active(const QPointer<AdministrationView>& view)
{
    // The pointer is tested first because the cancellation is a member of the console it points
    // to.
    return view && !view->cancellation_.isCancelled();
}

AdministrationView::AdministrationView(CloudAccount& account, QWidget* parent)
    : QWidget(parent)
    , account_(account)
{
    setObjectName(QStringLiteral("AdministrationView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());

    errorLabel_ = new QLabel(this);
    errorLabel_->setObjectName(QStringLiteral("error"));
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setWordWrap(true);
    errorLabel_->setContentsMargins(16, 0, 16, 8);
    QPalette palette = errorLabel_->palette();
    palette.setColor(QPalette::WindowText, errorOrange);
    errorLabel_->setPalette(palette);
    // The label takes no room until setError gives it a text.
    errorLabel_->hide();
    column->addWidget(errorLabel_);

    tabs_ = new QStackedWidget(this);
    tabs_->addWidget(buildUsersTab());
    tabs_->addWidget(buildCommunitySlot());
    column->addWidget(tabs_, 1);

    // A change of the signed-in account affects just the buttons, so the panel is not rebuilt and
    // keeps its comments and scroll position.
    connect(&account_, &CloudAccount::userChanged, this, [this] {
        if (detail_)
            detail_->setCanChangeAccess(signedInAsOwner());
    });
    // The delegate reads the accent colour each time it paints, so a repaint is enough after a
    // theme change. The list must already exist here, which is why this follows the tabs.
    connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, list_->viewport(), qOverload<>(&QWidget::update));
    // The first page is requested last, when the widgets that load uses exist. The task is not
    // awaited; it goes on by itself when the reply arrives.
    load(false);
}

AdministrationView::~AdministrationView()
{
    // Requests in flight end now, so none of their tasks stays suspended after the console.
    cancellation_.cancel();
}

QString AdministrationView::profileLabel(const QString& key)
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("legalName"), QStringLiteral("Настоящее имя")},
        {QStringLiteral("studio"), QStringLiteral("Студия")},
        {QStringLiteral("instagram"), QStringLiteral("Instagram")},
        {QStringLiteral("telegram"), QStringLiteral("Telegram")},
        {QStringLiteral("website"), QStringLiteral("Сайт")},
        {QStringLiteral("youtube"), QStringLiteral("YouTube")},
        {QStringLiteral("tiktok"), QStringLiteral("TikTok")},
        {QStringLiteral("pro"), QStringLiteral("PRO")},
        {QStringLiteral("ipi"), QStringLiteral("IPI")},
    };
    // The key serves as its own fallback, so a field without a label here is still shown.
    return labels.value(key, key);
}

// This refers to the model's own list, so its contents change with the next page or search.
const std::vector<CloudUser>& AdministrationView::users() const { return model_->users(); }

QMessageBox* AdministrationView::accessAlert() const { return alert_; }

QWidget* AdministrationView::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(24, 24, 24, 24);
    auto* symbol = new SymbolImage(QStringLiteral("person.2.badge.key.fill"), 22, header);
    symbol->setColor(DS::ink());
    row->addWidget(symbol);
    auto* title = new QLabel(QStringLiteral("Администрирование"), header);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(DS::font(22, QFont::Bold));
    row->addWidget(title);
    row->addStretch(1);

    auto* picker = new QWidget(header);
    picker->setObjectName(QStringLiteral("sectionPicker"));
    picker->setAccessibleName(QStringLiteral("Раздел"));
    picker->setFixedWidth(400);
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    auto* group = new QButtonGroup(picker);
    // The page number is both the button's id in the group and the index in tabs_, so it has to
    // match the order in which the constructor adds the pages.
    const auto segment = [&](const QString& text, const char* name, int page) {
        auto* button = new QPushButton(text, picker);
        button->setObjectName(QLatin1String(name));
        button->setCheckable(true);
        button->setChecked(page == 0);
        group->addButton(button, page);
        segments->addWidget(button);
    };
    segment(QStringLiteral("Пользователи"), "usersTab", 0);
    segment(QStringLiteral("Сообщество"), "communityTab", 1);
    // The header is built before tabs_ exists. That works because the handler reads the member on
    // a click, not now.
    connect(group, &QButtonGroup::idClicked, this, [this](int page) { tabs_->setCurrentIndex(page); });
    row->addWidget(picker);
    return header;
}

QWidget* AdministrationView::buildSearchBar()
{
    auto* bar = new QWidget();
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(24, 0, 24, 16);
    searchField_ = new QLineEdit(bar);
    searchField_->setObjectName(QStringLiteral("search"));
    searchField_->setPlaceholderText(QStringLiteral("Имя или почта пользователя"));
    row->addWidget(searchField_, 1);
    auto* toggle = new QCheckBox(QStringLiteral("Неактивные > 30 дней"), bar);
    toggle->setObjectName(QStringLiteral("inactive"));
    inactiveToggle_ = toggle;
    row->addWidget(toggle);
    auto* find = new QPushButton(QStringLiteral("Найти / Обновить"), bar);
    find->setObjectName(QStringLiteral("find"));
    row->addWidget(find);
    progress_ = new QProgressBar(bar);
    progress_->setObjectName(QStringLiteral("progress"));
    // A range from 0 to 0 makes the bar show activity without a percentage, since the length of a
    // request is not known.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(60, 8);
    progress_->hide();
    row->addWidget(progress_);

    // Typing just stores the text. The request waits for Enter or the button, while the checkbox
    // below reloads at once.
    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) { search_ = text; });
    connect(searchField_, &QLineEdit::returnPressed, this, [this] { load(false); });
    connect(toggle, &QCheckBox::toggled, this, [this](bool on) {
        inactive_ = on;
        load(false);
    });
    connect(find, &QPushButton::clicked, this, [this] { load(false); });
    return bar;
}

QWidget* AdministrationView::buildUsersTab()
{
    auto* tab = new QWidget();
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildSearchBar());

    auto* split = new QSplitter(Qt::Horizontal, tab);
    auto* left = new QWidget(split);
    left->setMinimumWidth(280);
    left->setMaximumWidth(350);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(12, 0, 12, 12);
    leftColumn->setSpacing(8);
    model_ = new AdminUserListModel(this);
    list_ = new QListView(left);
    list_->setObjectName(QStringLiteral("users"));
    list_->setModel(model_);
    list_->setItemDelegate(new AdminUserRowDelegate(list_));
    // The delegate gives all rows the same height, so the view can measure one row and reuse the
    // result.
    list_->setUniformItemSizes(true);
    // The view's own selection is off because the highlight comes from the model's selectedRole.
    // Clicks are handled through the clicked signal instead.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setMouseTracking(true);
    connect(list_, &QListView::clicked, this,
            [this](const QModelIndex& index) { select(index.data(AdminUserListModel::idRole).toString()); });
    leftColumn->addWidget(list_, 1);
    loadMore_ = new QPushButton(QStringLiteral("Загрузить ещё"), left);
    loadMore_->setObjectName(QStringLiteral("loadMore"));
    // The button stays hidden until applyPage learns that there is a further page.
    loadMore_->hide();
    connect(loadMore_, &QPushButton::clicked, this, [this] { load(true); });
    leftColumn->addWidget(loadMore_);

    // The pane keeps the placeholder for good and beside it at most one detail panel, which
    // showDetail swaps.
    detailPane_ = new QStackedWidget(split);
    placeholder_ = new EmptyState(QStringLiteral("person.crop.circle"), QStringLiteral("Выбери пользователя"),
                                  QStringLiteral("Здесь появятся профиль, лиды и комментарии."), {}, detailPane_);
    placeholder_->setObjectName(QStringLiteral("placeholder"));
    detailPane_->addWidget(placeholder_);
    split->addWidget(left);
    split->addWidget(detailPane_);
    // The detail pane takes the width gained when the window grows.
    split->setStretchFactor(1, 1);
    split->setSizes({310, 700});
    column->addWidget(split, 1);
    return tab;
}

// The community's moderation: reports and sale proofs.
QWidget* AdministrationView::buildCommunitySlot()
{
    auto* slot = new QWidget();
    slot->setObjectName(QStringLiteral("communitySlot"));
    auto* column = new QVBoxLayout(slot);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new CommunityAdminView(account_, slot));
    return slot;
}

// A repeated click on the same account does nothing, so it neither reloads the workspace nor loses
// the chosen lead. A new account is highlighted at once, before its data has arrived.
void AdministrationView::select(const QString& id)
{
    if (selected_ == id)
        return;
    selected_ = id;
    model_->setSelected(selected_);
    loadWorkspace();
}

// Without a signed-in user the answer is false.
bool AdministrationView::signedInAsOwner() const
{
    const auto& user = account_.user();
    return user && user->role == QLatin1String("owner");
}

// An empty text hides the label, which is how applyPage clears an earlier message after a
// successful load.
void AdministrationView::setError(const QString& text)
{
    error_ = text;
    errorLabel_->setText(text);
    errorLabel_->setVisible(!text.isEmpty());
}

// A count is kept instead of a flag because loads can overlap: with two running, the first to
// finish leaves 1 and the bar stays visible. Workspace requests are not counted.
void AdministrationView::changeLoads(int delta)
{
    pendingLoads_ += delta;
    progress_->setVisible(pendingLoads_ > 0);
}

// Fetches one page of accounts. With more set it continues the present list under the same
// generation; otherwise it starts a new search, and the raised generation makes replies to earlier
// ones stale.
QCoro::Task<> AdministrationView::load(bool more)
{
    // The console may be destroyed while the request waits, so the task keeps its own guarded
    // pointer and does not rely on this alone afterwards.
    const QPointer<AdministrationView> self(this);
    const quint64 generation = more ? usersGeneration_ : ++usersGeneration_;
    const qint64 offset = more ? nextOffset_.value_or(0) : 0;
    // The path is built before the wait, so later typing does not alter the request already under
    // way.
    const QString path = AdminPaths::users(search_, inactive_, offset);
    changeLoads(+1);
    try {
        AdminUsersReply reply = co_await account_.request<AdminUsersReply>(path, getMethod, std::nullopt, cancellation_);
        if (!active(self))
            co_return;
        // The count goes down before the reply is judged, because a stale reply was counted at its
        // start as well.
        changeLoads(-1);
        applyPage(generation, more, offset, std::move(reply.users), reply.nextOffset);
    } catch (const CancelledError&) {
        // Cancellation comes from the destructor, so the task ends without an error message and
        // without touching the load count.
        co_return;
    } catch (const std::exception& failure) {
        if (!active(self))
            co_return;
        changeLoads(-1);
        // The failure of an outdated search is not shown over the results of a newer one.
        if (generation == usersGeneration_)
            setError(describe(failure));
    }
}

// Suppose offset 50 is asked for twice. The first reply sets nextOffset_ to, say, 100, and the
// second no longer matches and is dropped. If there was no next page, load falls back to offset 0,
// which does not equal the empty value and is dropped too.
void AdministrationView::applyPage(quint64 generation, bool more, qint64 offset, std::vector<CloudUser> users,
                                   std::optional<qint64> nextOffset)
{
    // A newer search replaced the list; a page is appended only to the list and at the offset it
    // was asked for, so two quick presses do not add one page twice.
    if (generation != usersGeneration_ || (more && nextOffset_ != offset))
        return;
    if (more)
        model_->append(std::move(users));
    else
        model_->replace(std::move(users));
    // An empty value marks the last page and hides the button.
    nextOffset_ = nextOffset;
    loadMore_->setVisible(nextOffset_.has_value());
    setError({});
}

// Loads the data of the selected account. The old workspace is dropped first, so the placeholder
// is shown during the wait and not the previous account. The chosen lead is forgotten as well, but
// the lead search is kept for the next account.
QCoro::Task<> AdministrationView::loadWorkspace()
{
    const QPointer<AdministrationView> self(this);
    workspace_.reset();
    leadSelection_.reset();
    // The counter goes up even when nothing is selected, so a reply still on its way cannot fill
    // the pane.
    const quint64 generation = ++workspaceGeneration_;
    showDetail();
    if (!selected_)
        co_return;
    // The id is copied because selected_ may change during the wait; the copy is compared with it
    // afterwards.
    const QString id = *selected_;
    try {
        WorkspaceReply reply
            = co_await account_.request<WorkspaceReply>(AdminPaths::workspace(id), getMethod, std::nullopt, cancellation_);
        // The generation is needed beside the id: after a switch from one account to another and
        // back the id matches again, but the first reply is still out of date.
        if (!active(self) || generation != workspaceGeneration_ || selected_ != id)
            co_return;
        workspace_ = std::make_shared<const WorkspaceReply>(std::move(reply));
        showDetail();
    } catch (const CancelledError&) {
        co_return;
    } catch (const std::exception& failure) {
        if (active(self) && generation == workspaceGeneration_)
            setError(describe(failure));
    }
}

// Rebuilds the pane from workspace_, selected_ and the stored lead state, so it can be called
// after a change to them.
void AdministrationView::showDetail()
{
    if (detail_) {
        detailPane_->removeWidget(detail_);
        // The panel leaves the pane now but is destroyed later from the event loop, so a handler
        // of one of its signals can still finish.
        detail_->deleteLater();
        detail_ = nullptr;
    }
    // A reply without a user, or for an account other than the selected one, leaves the
    // placeholder in view.
    if (!workspace_ || !workspace_->user || workspace_->user->id != selected_) {
        detailPane_->setCurrentWidget(placeholder_);
        return;
    }
    // The values in braces follow the field order of State. Search and lead are handed in from
    // here, and the connections below store their changes for the next rebuild.
    detail_ = new AdminUserDetail(*workspace_->user, workspace_, {leadSearch_, leadSelection_, signedInAsOwner()}, detailPane_);
    connect(detail_, &AdminUserDetail::leadSearchChanged, this, [this](const QString& text) { leadSearch_ = text; });
    connect(detail_, &AdminUserDetail::leadSelectionChanged, this,
            [this](const std::optional<QString>& id) { leadSelection_ = id; });
    // The request is stored in one of two members, and that choice tells askForAccessChange what
    // to ask.
    connect(detail_, &AdminUserDetail::roleChangeRequested, this, [this](const CloudUser& user) {
        roleChange_ = user;
        askForAccessChange();
    });
    connect(detail_, &AdminUserDetail::blockChangeRequested, this, [this](const CloudUser& user) {
        blockChange_ = user;
        askForAccessChange();
    });
    detailPane_->addWidget(detail_);
    detailPane_->setCurrentWidget(detail_);
}

void AdministrationView::askForAccessChange()
{
    // One alert is open at a time; a further request during that time opens no second one.
    if ((alert_ && alert_->isVisible()) || (!roleChange_ && !blockChange_))
        return;
    const bool role = roleChange_.has_value();
    // A copy is needed because clearAccessChange empties both members before the confirmed change
    // starts. If both are set, the role change is taken.
    const CloudUser user = role ? *roleChange_ : *blockChange_;
    auto* alert = new QMessageBox(this);
    alert->setObjectName(QStringLiteral("accessAlert"));
    alert->setWindowTitle(QStringLiteral("Изменить доступ?"));
    alert->setText(QStringLiteral("Изменить доступ?"));
    alert->setInformativeText(role ? QStringLiteral("Администратор сможет просматривать пользователей, их лиды и комментарии.")
                                   : QStringLiteral("Блокировка завершит активные сессии пользователя."));
    alert->setTextFormat(Qt::PlainText);
    // The action is fixed from the account as shown when the question is asked, so button caption
    // and later request agree.
    const AccessAction action = role ? roleAction(user) : blockAction(user);
    QPushButton* confirm = nullptr;
    if (role)
        confirm = alert->addButton(action == AccessAction::revokeAdmin ? QStringLiteral("Снять права")
                                                                      : QStringLiteral("Назначить администратором"),
                                   QMessageBox::AcceptRole);
    else
        confirm = alert->addButton(action == AccessAction::unblock ? QStringLiteral("Разблокировать")
                                                                   : QStringLiteral("Заблокировать"),
                                   QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirm"));
    QPushButton* cancel = alert->addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Escape counts as cancelling, so it cannot confirm the change.
    alert->setEscapeButton(cancel);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Closing the alert in any way ends the request for a change; only its confirming button
    // starts one, once the alert is gone.
    connect(alert, &QMessageBox::finished, this, [this, alert, confirm, action, user] {
        // The clicked button is read while the alert still exists, since it deletes itself after
        // closing.
        const bool confirmed = alert->clickedButton() == confirm;
        clearAccessChange();
        if (confirmed)
            access(action, user);
    });
    alert_ = alert;
    // open returns at once and leaves the event loop running; the answer arrives through finished.
    alert->open();
}

void AdministrationView::clearAccessChange()
{
    roleChange_.reset();
    blockChange_.reset();
}

// Carries out a confirmed change: read the account, send the change, reload the list, then reload
// the workspace. The user is taken by value, so the task has its own copy across the waits.
QCoro::Task<> AdministrationView::access(AccessAction action, CloudUser user)
{
    const QPointer<AdministrationView> self(this);
    try {
        // The body comes from the account as the server has it now, not as the detail showed it.
        const WorkspaceReply fresh = co_await account_.request<WorkspaceReply>(AdminPaths::workspace(user.id), getMethod,
                                                                               std::nullopt, cancellation_);
        if (!active(self))
            co_return;
        // Without an account or a body for this action no change is sent, but the reloads below
        // still run and bring the view up to date.
        const std::optional<QByteArray> body = fresh.user ? accessBodyFor(action, *fresh.user) : std::nullopt;
        if (body) {
            // The reply's content is not used. A failure throws, which skips both reloads and
            // shows the message below.
            co_await account_.request<OKReply>(AdminPaths::account(user.id), QStringLiteral("PATCH"), *body, cancellation_);
            if (!active(self))
                co_return;
        }
        // This starts again from the first page. load handles its own failures, so the workspace
        // is reloaded even if the list could not be.
        co_await load(false);
        if (!active(self))
            co_return;
        // This reloads the account selected by now, which may differ from the one that was
        // changed.
        co_await loadWorkspace();
        if (!active(self))
            co_return;
        clearAccessChange();
    } catch (const CancelledError&) {
        co_return;
    } catch (const std::exception& failure) {
        if (!active(self))
            co_return;
        setError(describe(failure));
        clearAccessChange();
    }
}

} // namespace zd::ui
