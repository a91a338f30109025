/*
 * Builds the main view as two columns driven by the selected section and by whether the user
 * administers. A clicked row calls setSelection, which moves the highlight, lets showDestination
 * swap the screen and then signals. showDestination gets a screen name, argument and flags from
 * destination, and makeScreen turns them into a widget or a placeholder. When the user's right to
 * administer changes, the groups are rebuilt and the same selection is routed again. The dock slot
 * outlives these swaps and is merely shown or hidden.
 */
#include "ui/features/Root/RootView.h"

#include "services/Cloud/CloudAccount.h"
#include "store/ModelContainer.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/EmptyState.h"
#include "ui/design/Motion.h"
#include "ui/design/PlainLabel.h"
#include "ui/design/SheetPlacement.h"
#include "ui/design/WindowComposition.h"
#include "ui/features/Music/PlayerDock.h"
#include "ui/features/Root/PlayerDockSlot.h"
#include "ui/features/Root/SaveFailureNotice.h"
#include "ui/features/Root/UnfinishedImportNotice.h"
#include "ui/features/Root/Screens.h"
#include "ui/features/Root/SidebarRow.h"
#include "ui/features/Root/SyncConflictNotice.h"
#include "ui/features/Shared/AppUpdatePrompt.h"

#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

// Takes the font by value, so the spacing, in pixels, stays off the caller's copy.
QFont tracked(QFont font, double tracking)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

// The colours are written into the text when it is built. The alpha gets two decimals and a dot,
// since arg ignores the locale unless the placeholder asks for it.
QString sidebarScrollBarSheet()
{
    const QColor handle = DS::withOpacity(DS::ink(), 0.22);
    return QStringLiteral("QScrollBar:vertical { background: %1; width: 8px; margin: 4px 2px 4px 0; border: none; }"
                          "QScrollBar::handle:vertical { background: rgba(%2, %3, %4, %5); border-radius: 3px;"
                          " min-height: 32px; }"
                          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
                          "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
        .arg(DS::canvas().name())
        .arg(handle.red())
        .arg(handle.green())
        .arg(handle.blue())
        .arg(handle.alphaF(), 0, 'f', 2);
}

// The palette alone is not enough: a plain child widget paints its Window colour only with
// auto-fill on.
void fill(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

// Sheets are sized to stand inside the main window at its least size.
static_assert(SheetPlacement::largestSheet == QSize(RootView::minimumWindowWidth, RootView::minimumWindowHeight));

RootView::RootView(CloudAccount& account, QWidget* parent)
    : QWidget(parent)
    , account_(account)
    , administrator_(isAdministrator(account))
{
    setObjectName(QStringLiteral("rootView"));
    setLocale(QLocale(QStringLiteral("ru_RU")));
    // The same two numbers bound the largest sheet, so changing either also means changing
    // SheetPlacement, or the assertion above stops the build.
    setMinimumSize(minimumWindowWidth, minimumWindowHeight);

    auto* detail = new QWidget(this);
    detail->setObjectName(QStringLiteral("detail"));
    fill(detail, DS::detailBackground());
    detailLayout_ = new QVBoxLayout(detail);
    detailLayout_->setContentsMargins(0, 0, 0, 0);
    detailLayout_->setSpacing(0);
    // Above every section's screen, so that saves which fail are seen wherever the edit was made.
    ModelContainer* container = account_.container().get();
    // With no store open the container is null, and both notices get a null context instead of a
    // reference into nothing.
    saveNotice_ = new SaveFailureNotice(container ? &container->mainContext() : nullptr, detail);
    saveNotice_->setContentsMargins(16, 12, 16, 4);
    detailLayout_->addWidget(saveNotice_);
    importNotice_ = new UnfinishedImportNotice(container ? &container->mainContext() : nullptr, detail);
    importNotice_->setContentsMargins(16, 12, 16, 4);
    detailLayout_->addWidget(importNotice_);
    dockSlot_ = new PlayerDockSlot(detail);
    // Created without a parent; adding it to the slot's layout gives it one, and with that an
    // owner.
    auto* dock = new PlayerDock();
    dock->followTitlesIn(account_.container());
    dockSlot_->setDock(dock);
    detailLayout_->addWidget(dockSlot_);

    splitter_ = new QSplitter(Qt::Horizontal, this);
    // Keeps the user from dragging either column down to nothing.
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(1);
    splitter_->addWidget(buildSidebar());
    splitter_->addWidget(detail);
    // Extra width goes to the detail side. The starting split is 260 for the sidebar and 1080 -
    // 260 = 820 for the detail.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({sidebarIdealWidth, minimumWindowWidth - sidebarIdealWidth});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter_);

    connect(&account_, &CloudAccount::userChanged, this, [this] {
        // The user can change without the right to administer changing; then the rows and the
        // screen are left as they are. Otherwise administrator_ is updated first, because both
        // calls below read it.
        const bool administrator = isAdministrator(account_);
        if (administrator == administrator_)
            return;
        administrator_ = administrator;
        rebuildSidebarGroups();
        showDestination();
    });
    // The first screen, the dashboard, needs detailLayout_ and dockSlot_ from above, as it is
    // inserted before the slot.
    showDestination();
    // Every showing of the main view asks the server whether a newer release is out.
    new AppUpdatePrompt(this, account_);
}

// False while nobody is signed in; the role is compared only once a user is present.
bool RootView::isAdministrator(const CloudAccount& account)
{
    const auto& user = account.user();
    return user && (user->role == QLatin1String("owner") || user->role == QLatin1String("admin"));
}

std::vector<RootView::Group> RootView::groups(bool administrator)
{
    using S = AppSection;
    // These rows cover 20 sections, or 21 with the administration. The calendar and apiSettings
    // have no row, yet destination still routes them if they are selected from elsewhere.
    std::vector<Group> out = {
        {QStringLiteral("Работа"), {S::dashboard, S::analytics, S::tasks, S::artists, S::producers}},
        {QStringLiteral("Музыка"), {S::beats, S::loops, S::drumKits, S::projects, S::credits, S::files}},
        {QStringLiteral("Продажи"), {S::sales, S::contracts, S::licenses}},
        {QStringLiteral("Вместе"), {S::community, S::focus, S::leadGenerator, S::xDiscovery}},
        {QStringLiteral("Аккаунт"), {S::settings, S::account}},
    };
    // Goes into whichever group stands last, so the account group has to stay at the end.
    if (administrator)
        out.back().sections.push_back(S::administration);
    return out;
}

// Depends on its two arguments alone. Two sections that give equal destinations share one screen,
// and moving between them does not rebuild it.
RootView::Destination RootView::destination(AppSection section, bool administrator)
{
    const auto screen = [](const char* name, const char* argument = "", bool dock = false) {
        return Destination{QString::fromLatin1(name), QString::fromLatin1(argument), dock};
    };
    // The studio sections differ only in their start page and are marked composed, so makeScreen
    // checks for GL composition before asking for their factory.
    const auto studio = [](const char* startPage) {
        return Destination{QStringLiteral("CreatorStudioView"), QString::fromLatin1(startPage), false, true};
    };
    switch (section) {
    case AppSection::contracts: return studio("contracts");
    case AppSection::focus: return studio("focus");
    case AppSection::xDiscovery: return screen("XDiscoveryView");
    case AppSection::community: return studio("news");
    case AppSection::account: return screen("AccountPageView");
    // A selection kept from before the right was lost lands on the account page, so the role is
    // checked here as well as in the sidebar's groups.
    case AppSection::administration: return administrator ? screen("AdministrationView") : screen("AccountPageView");
    case AppSection::dashboard: return screen("DashboardView");
    case AppSection::artists: return screen("ContactsView", "artist");
    case AppSection::producers: return screen("ContactsView", "producer");
    case AppSection::tasks: return screen("TasksView");
    // The same destination as tasks: going from one to the other moves the selection but keeps the
    // widget and its state.
    case AppSection::calendar: return screen("TasksView");
    case AppSection::beats: return screen("BeatLibraryView", "", true);
    case AppSection::loops: return screen("LoopsView", "", true);
    case AppSection::drumKits: return screen("DrumKitsView", "", true);
    case AppSection::projects: return screen("ProjectsView");
    case AppSection::credits: return screen("CreditsView");
    case AppSection::files: return screen("LibraryFilesView");
    case AppSection::sales: return screen("SalesView");
    case AppSection::licenses: return screen("LicenseTemplatesView");
    case AppSection::leadGenerator: return studio("leads");
    case AppSection::analytics: return screen("AnalyticsView");
    case AppSection::apiSettings: return screen("LeadGeneratorView");
    case AppSection::settings: return screen("SettingsView");
    }
    // Reached only by a value outside the enum. The switch has no default, which lets compilers
    // warn about a section that was added without a case.
    return screen("DashboardView");
}

void RootView::setSelection(AppSection section)
{
    if (section == selection_)
        return;
    // Stored first, since syncRows and showDestination both read it. The signal comes last, so
    // listeners that ask for currentScreen find the new one.
    selection_ = section;
    syncRows(!Motion::reduceMotion());
    showDestination();
    Q_EMIT selectionChanged(section);
}

std::vector<SidebarRow*> RootView::rows() const
{
    // Searches all levels below the scroll area, so there is no separate list of rows to keep in
    // step when the groups are rebuilt.
    const QList<SidebarRow*> found = sidebar_->findChildren<SidebarRow*>();
    return {found.begin(), found.end()};
}

QWidget* RootView::buildSidebar()
{
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("sidebarContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(22);
    column->addWidget(buildHeader());
    // The groups get a layout of their own, so that emptying it on a rebuild leaves the header and
    // the stretch below in place.
    auto* groupsHolder = new QWidget(content);
    groupsLayout_ = new QVBoxLayout(groupsHolder);
    groupsLayout_->setContentsMargins(0, 0, 0, 0);
    groupsLayout_->setSpacing(22);
    column->addWidget(groupsHolder);
    column->addStretch(1);

    auto* scroll = new QScrollArea();
    scroll->setObjectName(QStringLiteral("sidebar"));
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumWidth(sidebarMinimumWidth);
    scroll->setMaximumWidth(sidebarMaximumWidth);
    fill(scroll, DS::canvas());
    // The viewport is a widget of its own between the scroll area and the content, so it needs the
    // fill too.
    fill(scroll->viewport(), DS::canvas());
    fill(content, DS::canvas());
    // A slim handle on the canvas itself, not the platform's grey strip with arrows.
    scroll->verticalScrollBar()->setStyleSheet(sidebarScrollBarSheet());
    // Must be set before the groups are built: that ends in syncRows, which looks for the rows
    // under sidebar_. The content is already inside the scroll area by then, so they are found.
    sidebar_ = scroll;
    rebuildSidebarGroups();

    // The footer stays in view however far the sections scroll.
    auto* holder = new QWidget();
    holder->setObjectName(QStringLiteral("sidebarColumn"));
    // The splitter sizes this holder, not the scroll area inside it, so the width limits are
    // repeated here.
    holder->setMinimumWidth(sidebarMinimumWidth);
    holder->setMaximumWidth(sidebarMaximumWidth);
    fill(holder, DS::canvas());
    auto* stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(scroll, 1);
    auto* footer = new QVBoxLayout;
    footer->setContentsMargins(12, 4, 12, 12);
    conflictNotice_ = new SyncConflictNotice(account_, holder);
    connect(conflictNotice_, &SyncConflictNotice::openSettings, this, [this] { setSelection(AppSection::settings); });
    footer->addWidget(conflictNotice_);
    stack->addLayout(footer);
    return holder;
}

QWidget* RootView::buildHeader()
{
    auto* header = new QWidget();
    header->setObjectName(QStringLiteral("sidebarHeader"));
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(12, 14, 12, 0);
    column->setSpacing(4);
    column->addWidget(plainLabel(QStringLiteral("VELMORA"), DS::font(21, QFont::Black), DS::ink(), header));
    column->addWidget(plainLabel(QStringLiteral("CREATOR WORKSPACE"), tracked(DS::font(9, QFont::DemiBold), 2),
                                 DS::secondaryText(), header));
    return header;
}

QWidget* RootView::buildGroup(const Group& group)
{
    auto* box = new QWidget();
    box->setObjectName(group.title);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // Only the label is in capitals; the box's object name keeps the title as groups spells it.
    QLabel* title = plainLabel(group.title.toUpper(), tracked(DS::font(10, QFont::DemiBold), 1.2), DS::secondaryText(), box);
    title->setObjectName(QStringLiteral("groupTitle"));
    title->setContentsMargins(12, 0, 12, 5);
    column->addWidget(title);
    for (const AppSection section : group.sections) {
        auto* row = new SidebarRow(section, box);
        // The click only reports the section. The highlight comes back through syncRows, so a
        // click on the selected row changes nothing.
        connect(row, &SidebarRow::clicked, this, [this, section] { setSelection(section); });
        column->addWidget(row);
    }
    return box;
}

void RootView::rebuildSidebarGroups()
{
    // takeAt hands over the layout item but not its widget, so both are deleted. Deleting at once,
    // rather than later, keeps the old rows out of the search in syncRows.
    while (QLayoutItem* item = groupsLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const Group& group : groups(administrator_))
        groupsLayout_->addWidget(buildGroup(group));
    // New rows do not know the selection yet; they take it without animation, as nothing has
    // moved.
    syncRows(false);
}

void RootView::syncRows(bool animated)
{
    for (SidebarRow* row : rows())
        row->setSelected(row->section() == selection_, animated);
}

void RootView::showDestination()
{
    const Destination wanted = destination(selection_, administrator_);
    // The null test covers the first call and a screen destroyed elsewhere, which the QPointer
    // turns to null. Otherwise an equal destination keeps the widget, as from tasks to calendar.
    if (screen_ && wanted == shown_)
        return;
    // The old screen is gone before the next is made, so the two never exist together. Its
    // destructor also takes it out of the layout.
    delete screen_;
    shown_ = wanted;
    screen_ = makeScreen(selection_, wanted);
    screen_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Inserted at the slot's own index, which pushes the slot down: the notices hold 0 and 1, the
    // screen takes 2 and the slot moves to 3. Stretch 1 gives the screen the spare height.
    detailLayout_->insertWidget(detailLayout_->indexOf(dockSlot_), screen_, 1);
    dockSlot_->setVisible(wanted.withPlayerDock);
}

// Uses the same routing as the sidebar but leaves the selection, the current screen and the dock
// untouched.
QWidget* RootView::buildScreen(AppSection section)
{
    return makeScreen(section, destination(section, administrator_));
}

// Always returns a widget, which showDestination relies on when it sets the size policy without a
// test.
QWidget* RootView::makeScreen(AppSection section, const Destination& destination)
{
    // A screen that draws through GL is not even made where windows cannot compose: Qt crashed
    // drawing one in a window that got no GL context. Nor is its module (the web engine) loaded.
    const bool shownHere = !destination.composed || WindowComposition::works();
    // A factory gives nothing when its screen cannot be shown yet (no store open).
    const ScreenFactory factory = shownHere ? screenFactory(destination.screen) : ScreenFactory();
    // An empty factory and a factory that returns null both fall through to the placeholder.
    if (factory) {
        if (QWidget* screen = factory(ScreenRequest{account_, destination.argument, *this})) {
            // Built screens name their destination as the placeholder does.
            screen->setProperty("screen", destination.screen);
            screen->setProperty("argument", destination.argument);
            return screen;
        }
    }
    // Screens not built yet, or not shown here, show a plain notice naming their section.
    const AppSection named = destination.screen == QLatin1String("AccountPageView") ? AppSection::account : section;
    // The text tells the two reasons apart: no GL composition here, or no screen to be had. A
    // non-administrator's administration section is named as the account, matching where it was
    // routed.
    auto* placeholder = new EmptyState(icon(named), title(named), shownHere ? notBuiltText : cannotComposeText);
    placeholder->setObjectName(QStringLiteral("placeholder"));
    placeholder->setProperty("screen", destination.screen);
    placeholder->setProperty("argument", destination.argument);
    return placeholder;
}

} // namespace zd::ui
