/*
 * Shows the contacts of one kind as cards or a table and lets the user search, filter, tick, add,
 * open, import and delete them. The list model holds the filter and the selection: the controls
 * write to it, and its signals come back to refreshFromModel() and refreshSelectionButtons(),
 * which update texts, buttons and the shown page. The layout choice goes through the stored
 * settings instead and returns by followSettings(). A deletion passes from requestDeletion()
 * through the model's search for shown ids to askDeletion() and, once confirmed, to the coroutine
 * deleteSelected(); pendingDeletion_ carries the ids between the last two and deleting_ keeps a
 * second run out.
 */
#include "ui/features/CRM/ContactsView.h"

#include "base/Error.h"
#include "platform/FileWork.h"
#include "platform/Settings.h"
#include "services/CRM/CRMPreferences.h"
#include "services/CRM/ContactDeletion.h"
#include "services/Plural.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/EmptyState.h"
#include "ui/design/FlowLayout.h"
#include "ui/design/PlainLabel.h"
#include "ui/design/PrimaryButtonStyle.h"
#include "ui/design/Symbols.h"
#include "ui/features/CRM/ContactCards.h"
#include "ui/features/CRM/ContactEditor.h"
#include "ui/features/CRM/ContactFileImportView.h"
#include "ui/features/CRM/ContactListModel.h"
#include "ui/features/CRM/ContactTable.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

// Serves both as the filter button's caption while no status is chosen and as the menu entry that
// removes the filter, so the two read the same.
const QString kAllStatuses = QStringLiteral("Все статусы");
const QString kAllTypes = QStringLiteral("Все Type");

// An empty `symbol` gives a button without an icon. An empty `text` is for buttons whose caption
// carries a count and is written by the refresh methods.
QPushButton* toolbarButton(const QString& text, const QString& symbol, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    if (!symbol.isEmpty())
        button->setIcon(Symbols::tintedIcon(symbol, DS::ink()));
    return button;
}

// Half of the layout picker. It shows only an icon, so the tip doubles as the accessible name, and
// the expanding width lets the two halves share the picker's fixed 100 pixels.
QToolButton* segment(const QString& symbol, const QString& name, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setCheckable(true);
    button->setIcon(Symbols::tintedIcon(symbol, DS::ink()));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

} // namespace

// The model is made from container_, not from the parameter, which has already been moved from by
// then. The child widgets are built first, the signals connected next and the first refresh comes
// last, because the refresh writes to labels and buttons that the build methods create.
ContactsView::ContactsView(std::shared_ptr<ModelContainer> container, ContactKind kind, Generation generation, QWidget* parent)
    : QWidget(parent)
    , container_(std::move(container))
    , generation_(std::move(generation))
    , kind_(kind)
    , model_(new ContactListModel(container_->mainContext(), kind, this))
{
    setObjectName(QStringLiteral("contactsView"));
    setWindowTitle(kind == ContactKind::Producer ? QStringLiteral("Продюсеры") : QStringLiteral("Артисты"));

    content_ = new QStackedWidget(this);
    // Both empty states offer the same action as the toolbar's add button.
    const auto add = [this] { addContact(); };
    noMatches_ = new EmptyState(QStringLiteral("person.2"), QStringLiteral("Нет совпадений"),
                                QStringLiteral("Измени поиск или сбрось фильтры."), add, content_);
    firstContact_ = new EmptyState(QStringLiteral("person.2"), QStringLiteral("Начни с первого знакомства"),
                                   QStringLiteral("Добавь контакт, заметку и следующий шаг. Всё будет под рукой."), add,
                                   content_);
    // The cards exist from the start because showLayout() also uses them as the page before the
    // first list is there; the table is made on first use by table().
    cards_ = new ContactCardGrid(*model_, content_);
    for (QWidget* page : std::initializer_list<QWidget*>{noMatches_, firstContact_, cards_})
        content_->addWidget(page);

    auto* column = new QVBoxLayout(this);
    // No side margins here, so the cards and the table reach the window's edges; the header, the
    // toolbar and the filters row each bring their own 24 pixels.
    column->setContentsMargins(0, 20, 0, 0);
    column->setSpacing(18);
    column->addWidget(buildHeader());
    column->addWidget(buildToolbar());
    column->addWidget(buildFiltersRow());
    column->addWidget(content_, 1);

    connect(cards_->cardDelegate(), &ContactCardDelegate::openRequested, this, &ContactsView::openContact);
    connect(cards_->cardDelegate(), &ContactCardDelegate::menuRequested, this, &ContactsView::showCardMenu);
    connect(model_, &ContactListModel::rebuilt, this, &ContactsView::refreshFromModel);
    connect(model_, &ContactListModel::selectionChanged, this, &ContactsView::refreshSelectionButtons);
    connect(&Settings::shared(), &Settings::changed, this, &ContactsView::followSettings);

    // Called by hand once: the signals connected above only report later changes, and the menus,
    // captions and page would stay unset until then.
    rebuildStatusMenu();
    rebuildTypeMenu();
    refreshFromModel();
}

ContactsView::~ContactsView() = default;

QWidget* ContactsView::buildHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("contactsHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(24, 0, 24, 0);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(6);
    title_ = plainLabel(kind_ == ContactKind::Producer ? QStringLiteral("Твои продюсеры") : QStringLiteral("Твои артисты"),
                        DS::font(28, QFont::Bold), DS::ink(), header);
    title_->setObjectName(QStringLiteral("contactsTitle"));
    count_ = plainLabel(QString(), DS::font(13), DS::secondaryText(), header);
    count_->setObjectName(QStringLiteral("contactsCount"));
    texts->addWidget(title_);
    texts->addWidget(count_);
    row->addLayout(texts);
    row->addStretch(1);

    auto* picker = new QWidget(header);
    picker->setObjectName(QStringLiteral("layoutPicker"));
    picker->setAccessibleName(QStringLiteral("Карточки или таблица"));
    picker->setToolTip(QStringLiteral("Вид"));
    picker->setFixedWidth(100);
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    cardsButton_ = segment(QStringLiteral("square.grid.2x2"), QStringLiteral("cardsLayout"), QStringLiteral("Карточки"), picker);
    tableButton_ = segment(QStringLiteral("list.bullet"), QStringLiteral("tableLayout"), QStringLiteral("Таблица"), picker);
    segments->addWidget(cardsButton_);
    segments->addWidget(tableButton_);
    layoutGroup_ = new QButtonGroup(this);
    // Exclusive, so a click on the half already chosen can't leave both unchecked.
    layoutGroup_->setExclusive(true);
    layoutGroup_->addButton(cardsButton_);
    layoutGroup_->addButton(tableButton_);
    // The click only stores the choice. The page changes in followSettings() when the settings
    // report the new value, so a change of the setting made elsewhere takes the same path.
    connect(cardsButton_, &QToolButton::clicked, this, [] { Settings::shared().set(CRMPreferences::layout, CRMPreferences::cardsLayout); });
    connect(tableButton_, &QToolButton::clicked, this, [] { Settings::shared().set(CRMPreferences::layout, QStringLiteral("table")); });
    row->addWidget(picker, 0, Qt::AlignVCenter);
    return header;
}

// Makes a button that opens its menu on press and has no action of its own. The menu belongs to
// the button and stays the same object; the rebuild methods only replace its entries.
QToolButton* ContactsView::menuButton(const QString& symbol, const QString& name)
{
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setIcon(Symbols::tintedIcon(symbol, DS::ink()));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(new QMenu(button));
    return button;
}

QWidget* ContactsView::buildToolbar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("contactsToolbar"));
    // A window too narrow for one row carries the toolbar over to a second row (the search field
    // first), so no button is cut and the search field stays in view.
    auto* row = new FlowLayout(8, 8, bar);
    row->setContentsMargins(24, 0, 24, 0);
    row->setLastItemTrailing(true);
    // Ticking a row shows the selection's buttons; the table below must not move under a double click.
    row->setReservesHiddenItems(true);
    // Created without a caption: refreshFromModel() writes it with the number of shown contacts,
    // as refreshSelectionButtons() does for the delete button's number of ticked ones.
    selectAll_ = toolbarButton(QString(), QString(), QStringLiteral("selectAll"), bar);
    clearSelection_ = toolbarButton(QStringLiteral("Снять выбор"), QString(), QStringLiteral("clearSelection"), bar);
    deleteSelected_ = toolbarButton(QString(), QStringLiteral("trash"), QStringLiteral("deleteSelected"), bar);
    statusMenu_ = menuButton(QStringLiteral("line.3.horizontal.decrease.circle"), QStringLiteral("statusFilter"));
    typeMenu_ = menuButton(QStringLiteral("tag"), QStringLiteral("typeFilter"));
    import_ = toolbarButton(QStringLiteral("Импорт файла"), QStringLiteral("square.and.arrow.down"), QStringLiteral("importFile"), bar);
    add_ = toolbarButton(QStringLiteral("Добавить"), QStringLiteral("plus"), QStringLiteral("addContact"), bar);
    search_ = new QLineEdit(bar);
    search_->setObjectName(QStringLiteral("contactSearch"));
    search_->setPlaceholderText(QStringLiteral("Поиск по имени или email"));
    search_->setClearButtonEnabled(true);
    search_->setMinimumWidth(220);
    for (QWidget* item : std::initializer_list<QWidget*>{selectAll_, clearSelection_, deleteSelected_, statusMenu_, typeMenu_,
                                                         import_, add_})
        row->addWidget(item);
    // Added last on purpose: setLastItemTrailing() applies to whichever item ends the row.
    row->addWidget(search_);

    connect(selectAll_, &QPushButton::clicked, model_, &ContactListModel::selectAllShown);
    connect(clearSelection_, &QPushButton::clicked, model_, &ContactListModel::clearSelection);
    connect(deleteSelected_, &QPushButton::clicked, this, [this] {
        // Must come before selection() is read, so the deletion starts from the settled set of
        // ids.
        model_->settleSelection();
        requestDeletion(model_->selection());
    });
    connect(import_, &QPushButton::clicked, this, &ContactsView::openImport);
    connect(add_, &QPushButton::clicked, this, &ContactsView::addContact);
    connect(search_, &QLineEdit::textChanged, model_, &ContactListModel::setSearch);
    return bar;
}

// Built once and then shown or hidden by refreshFromModel(), according to whether the model's
// filter is active.
QWidget* ContactsView::buildFiltersRow()
{
    filtersRow_ = new QWidget(this);
    filtersRow_->setObjectName(QStringLiteral("filtersRow"));
    auto* row = new QHBoxLayout(filtersRow_);
    row->setContentsMargins(24, 0, 24, 0);
    row->addWidget(plainLabel(QStringLiteral("Фильтры применены"), DS::font(13), DS::secondaryText(), filtersRow_));
    resetFilters_ = new QPushButton(QStringLiteral("Сбросить"), filtersRow_);
    resetFilters_->setObjectName(QStringLiteral("resetFilters"));
    row->addWidget(resetFilters_);
    row->addStretch(1);
    connect(resetFilters_, &QPushButton::clicked, this, [this] {
        // The search field is the search's one source: emptying it narrows nothing twice.
        const QSignalBlocker quiet(search_);
        search_->clear();
        model_->resetFilters();
        // A reset in the model doesn't reach the menu buttons by itself, as refreshFromModel()
        // leaves them alone; without these two calls they would still name the old status and
        // type.
        rebuildStatusMenu();
        rebuildTypeMenu();
    });
    return filtersRow_;
}

// Writes the caption from the model's filter and fills the menu afresh. Whoever changes the status
// filter must call this afterwards, as the entries' own handlers do. Clearing the menu deletes the
// actions it owns together with their connections, so repeated rebuilds don't pile up handlers.
void ContactsView::rebuildStatusMenu()
{
    const auto& current = model_->filter().status;
    statusMenu_->setText(current ? rawValue(*current) : kAllStatuses);
    QMenu* menu = statusMenu_->menu();
    menu->clear();
    connect(menu->addAction(kAllStatuses), &QAction::triggered, this, [this] {
        model_->setStatusFilter(std::nullopt);
        rebuildStatusMenu();
    });
    menu->addSeparator();
    for (const LeadStatus status : allCases<LeadStatus>()) {
        // `status` is captured by value: the handler runs long after the loop variable is gone.
        connect(menu->addAction(rawValue(status)), &QAction::triggered, this, [this, status] {
            model_->setStatusFilter(status);
            rebuildStatusMenu();
        });
    }
}

// Works like rebuildStatusMenu(), but the entries come from the stored types, which the user's
// settings can change. The caption comes from the filter alone, so a type that is filtered by and
// no longer stored still shows on the button while missing from the menu.
void ContactsView::rebuildTypeMenu()
{
    const auto& current = model_->filter().type;
    typeMenu_->setText(current ? *current : kAllTypes);
    QMenu* menu = typeMenu_->menu();
    menu->clear();
    connect(menu->addAction(kAllTypes), &QAction::triggered, this, [this] {
        model_->setTypeFilter(std::nullopt);
        rebuildTypeMenu();
    });
    menu->addSeparator();
    for (const QString& type : CRMPreferences::storedTypes()) {
        connect(menu->addAction(type), &QAction::triggered, this, [this, type] {
            model_->setTypeFilter(type);
            rebuildTypeMenu();
        });
    }
}

void ContactsView::followSettings(const QString& key)
{
    // Settings outside the contacts' own keys are ignored, which spares the table and the page
    // needless work.
    if (!key.startsWith(QLatin1String("crm.")))
        return;
    if (key == QLatin1String(CRMPreferences::customTypes.name))
        rebuildTypeMenu();
    // The table may not have been made yet, and a change of columns is no reason to make it.
    if (table_)
        table_->applyColumnFlags();
    showLayout();
}

// Brings everything that depends on the list's content up to date, after each rebuild of the model
// and once from the constructor. With 12 contacts shown the button reads "Выбрать всех (12)"; with
// none it reads 0 and is disabled.
void ContactsView::refreshFromModel()
{
    const int shown = static_cast<int>(model_->contacts().size());
    static const PluralForms contactForms { QStringLiteral("контакт"), QStringLiteral("контакта"), QStringLiteral("контактов") };
    // A large store is counted over the first turns: no count is better than a wrong one.
    count_->setText(model_->listed() ? countText(shown, contactForms) + QStringLiteral(" · держи следующий шаг под рукой")
                                     : QString());
    selectAll_->setText(QStringLiteral("Выбрать всех (%1)").arg(shown));
    selectAll_->setEnabled(shown > 0);
    filtersRow_->setVisible(model_->filter().isActive());
    refreshSelectionButtons();
    showLayout();
}

// With nothing ticked both buttons are hidden. While a deletion runs the delete button stays
// visible but disabled, so three ticked contacts then show a greyed "Удалить выбранных (3)". Any
// change of deleting_ must be followed by this call, since the flag sends no signal.
void ContactsView::refreshSelectionButtons()
{
    const qsizetype selected = model_->selection().size();
    clearSelection_->setVisible(selected > 0);
    deleteSelected_->setVisible(selected > 0);
    deleteSelected_->setEnabled(!deleting_);
    deleteSelected_->setText(QStringLiteral("Удалить выбранных (%1)").arg(selected));
}

// Picks the page from three things in order: whether the model has listed anything yet, whether
// the list is empty, and the stored layout. An empty list shows the "no matches" page if the kind
// has contacts at all, otherwise the invitation to add the first one. The table is only made when
// there are rows to show in it.
void ContactsView::showLayout()
{
    const QString layout = Settings::shared().get(CRMPreferences::layout);
    // Any stored value other than the cards' one means the table, so an unknown value still gives
    // a usable layout.
    const bool cards = layout == CRMPreferences::cardsLayout;
    // The order of these two calls doesn't matter: the exclusive group refuses to uncheck its
    // checked button, and checking the other one unchecks it.
    cardsButton_->setChecked(cards);
    tableButton_->setChecked(!cards);
    // Until the first list is there, the empty cards: neither empty state may be true.
    if (!model_->listed())
        content_->setCurrentWidget(cards_);
    else if (model_->contacts().empty())
        content_->setCurrentWidget(model_->kindHasContacts() ? noMatches_ : firstContact_);
    else
        content_->setCurrentWidget(cards ? static_cast<QWidget*>(cards_) : static_cast<QWidget*>(table()));
}

// Makes the table on first use and connects it there, exactly once; later calls return the same
// widget. Use table_ directly where the table must not be created as a side effect.
ContactTable* ContactsView::table()
{
    if (!table_) {
        table_ = new ContactTable(*model_, content_);
        content_->addWidget(table_);
        connect(table_, &ContactTable::openRequested, this, &ContactsView::openContact);
        connect(table_, &ContactTable::deleteRequested, this, &ContactsView::requestDeletion);
    }
    return table_;
}

QWidget* ContactsView::shownContent() const
{
    return content_->currentWidget();
}

void ContactsView::addContact()
{
    // The contact gets the view's own kind, an empty name and the status New, and is already in
    // the main context when the editor opens on it.
    auto contact = Contact::create(QString(), kind_, QString(), QString(), LeadStatus::New);
    container_->mainContext().insert(contact);
    openEditor(contact);
}

void ContactsView::openContact(const QUuid& id, int row)
{
    // The contact may no longer be found by the time the request arrives; then no editor opens.
    if (const auto contact = model_->find(id, row))
        openEditor(contact);
}

// Keeps one editor at a time: opening another contact closes the previous editor. Each deletes
// itself on closing, and open() returns at once instead of waiting for the user.
void ContactsView::openEditor(const std::shared_ptr<Contact>& contact)
{
    if (editor_)
        editor_->close();
    editor_ = new ContactEditor(container_, contact, this);
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    editor_->open();
}

void ContactsView::openImport()
{
    // Unlike the editor, an import sheet already open is kept and the new request dropped, so a
    // second click can't discard what the user has begun there.
    if (importSheet_)
        return;
    importSheet_ = new ContactFileImportView(container_, kind_, generation_, this);
    importSheet_->setAttribute(Qt::WA_DeleteOnClose);
    importSheet_->open();
}

// Acts on the one card it was opened on, whatever else is ticked. The menu is shown without
// waiting and deletes itself once closed, so the id is captured by value.
void ContactsView::showCardMenu(const QUuid& id, const QPoint& globalPosition)
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("cardMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(QStringLiteral("Удалить")), &QAction::triggered, this, [this, id] { requestDeletion({id}); });
    menu->popup(globalPosition);
}

// Those of the ids the list shows are found over turns (a million ticked took the window a set
// of them all); the question follows.
void ContactsView::requestDeletion(const QSet<QUuid>& ids)
{
    if (ids.isEmpty() || deleting_)
        return;
    model_->findShown(ids, [this](QSet<QUuid> shown) { askDeletion(std::move(shown)); });
}

void ContactsView::askDeletion(QSet<QUuid> ids)
{
    // Kept in a member because the answer comes later, through the box's signal.
    pendingDeletion_ = std::move(ids);
    // Checked again although requestDeletion() did so: the ids were searched for over turns, and a
    // deletion may have started meanwhile. An empty set means none of the requested contacts is
    // shown, so there is nothing to ask.
    if (pendingDeletion_.isEmpty() || deleting_)
        return;
    if (question_)
        question_->close();
    // Counts the contacts found, not those requested: if 5 were asked for and 3 are shown, the
    // title and the button both say 3.
    const qsizetype count = pendingDeletion_.size();
    question_ = new QMessageBox(this);
    question_->setObjectName(QStringLiteral("deletionQuestion"));
    question_->setAttribute(Qt::WA_DeleteOnClose);
    question_->setIcon(QMessageBox::Warning);
    question_->setWindowTitle(QStringLiteral("Удалить лидов: %1?").arg(count));
    question_->setText(QStringLiteral("Удалить лидов: %1?").arg(count));
    question_->setInformativeText(QStringLiteral(
        "Будут удалены выбранные лиды и их комментарии. Перед удалением сохранится резервная копия базы. "
        "«Выбрать всех» выбирает только лидов текущего списка с учётом поиска и фильтров."));
    question_->setTextFormat(Qt::PlainText);
    QPushButton* confirm = question_->addButton(QStringLiteral("Удалить %1").arg(count), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirmDeletion"));
    QPushButton* cancel = question_->addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelDeletion"));
    // Enter and Escape both land on the cancel button, so a deletion takes a deliberate click.
    question_->setDefaultButton(cancel);
    question_->setEscapeButton(cancel);
    connect(question_, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* clicked) {
        if (clicked == confirm) {
            // The coroutine starts at once and runs to its first wait, so deleting_ is set before
            // this handler returns. Letting the task object go here doesn't stop it.
            QCoro::Task<> deleting = deleteSelected();
        } else {
            pendingDeletion_.clear();
        }
    });
    question_->open();
}

// The snapshot is taken on the file work's threads and the contacts found over turns; the
// selection's buttons wait meanwhile. Another account meanwhile deletes nothing.
QCoro::Task<> ContactsView::deleteSelected()
{
    // The view may be destroyed during the wait below; no member may be touched after it until
    // this pointer has been checked.
    const QPointer<ContactsView> self(this);
    // Copied into the coroutine, so that the check handed to the deletion doesn't reach into a
    // view that may be gone. A view given no generation gets one that never changes, and the
    // comparison then always holds.
    const Generation generation = generation_ ? generation_ : unchangingGeneration();
    const QUuid startedIn = generation();
    // A copy, because askDeletion() can replace pendingDeletion_ while this waits, and the ids are
    // needed again to correct the selection.
    QSet<QUuid> doomed = pendingDeletion_;
    deleting_ = true;
    refreshSelectionButtons();
    // Stays empty on success. The error is only noted in the handler and shown later, after the
    // check that the view still exists.
    QString failure;
    try {
        QCoro::Task<int> deleting = ContactDeletion::deleteContacts(
            container_, doomed, kind_, [generation, startedIn] { return generation() == startedIn; });
        co_await deleting;
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    if (!self)
        co_return;
    // Reset before either path refreshes the buttons, which read this flag. On a failure the ticks
    // are left as they were, so the user can try again.
    deleting_ = false;
    if (!failure.isEmpty()) {
        showDeletionFailure(failure);
        refreshSelectionButtons();
        co_return;
    }
    pendingDeletion_.clear();
    // Mostly every ticked contact went ("Выбрать всех", then the deletion): the same set, no walk.
    QSet<QUuid> selection = model_->selection();
    // Only the deleted ids leave the selection: with A, B and C ticked and A and B deleted, C
    // stays ticked. This also keeps contacts ticked during the wait, and deleting a single
    // unticked card changes no tick.
    model_->setSelection(selection == doomed ? QSet<QUuid>() : selection - doomed);
    refreshSelectionButtons();
    // The last holders of a million ids: freeing them here held the window.
    FileWork::release(std::make_pair(std::move(selection), std::move(doomed)));
}

// Replaces an earlier failure box instead of stacking a second one. It doesn't wait for the user,
// so deleteSelected() goes on to re-enable the buttons while the box is open.
void ContactsView::showDeletionFailure(const QString& description)
{
    if (failure_)
        failure_->close();
    failure_ = new QMessageBox(this);
    failure_->setObjectName(QStringLiteral("deletionFailure"));
    failure_->setAttribute(Qt::WA_DeleteOnClose);
    failure_->setIcon(QMessageBox::Critical);
    failure_->setWindowTitle(QStringLiteral("Не удалось удалить лидов"));
    failure_->setText(QStringLiteral("Не удалось удалить лидов"));
    // The description may carry the store's own words: set after it, so it too is plain text.
    failure_->setInformativeText(description);
    failure_->setTextFormat(Qt::PlainText);
    failure_->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    failure_->open();
}

ContactEditor* ContactsView::editor() const
{
    return editor_;
}

ContactFileImportView* ContactsView::importSheet() const
{
    return importSheet_;
}

QMessageBox* ContactsView::deletionQuestion() const
{
    return question_;
}

QMessageBox* ContactsView::deletionFailure() const
{
    return failure_;
}

} // namespace zd::ui
