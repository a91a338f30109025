/*
 * Opens the program's sheets one after another over a main window at its least size and checks
 * that each one listed fits, stays inside the window's frame and leaves its controls within reach.
 * The fixture fills a temporary store with one record of the kinds the sheets edit and makes an
 * account whose address nobody answers. A table of cases turns each sheet into a function that
 * takes the window and returns the open dialog. The loop then gives it a fresh window, waits until
 * both are on screen, measures, saves a picture, closes the sheet and has it deleted before the
 * next round.
 */
#include "models/LeadGeneratorModels.h"
#include "models/Models.h"
#include "services/Cloud/CloudAccount.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "support/ClosedPort.h"
#include "support/OnScreen.h"
#include "support/Screenshot.h"
#include "support/TemporaryHome.h"
#include "ui/design/FileChooser.h"
#include "ui/design/SheetPlacement.h"
#include "ui/features/Account/AccountPageView.h"
#include "ui/features/Account/PasswordResetView.h"
#include "ui/features/CRM/CommentHistory.h"
#include "ui/features/CRM/ContactEditor.h"
#include "ui/features/CRM/ContactFileImportView.h"
#include "ui/features/Community/BeatPostComposer.h"
#include "ui/features/Community/CommunityHomeView.h"
#include "ui/features/Community/CommunityView.h"
#include "ui/features/Dashboard/DashboardView.h"
#include "ui/features/Leads/ArtistBeatDraftView.h"
#include "ui/features/Leads/RadarEvidenceSheet.h"
#include "ui/features/Music/DrumKitWorkspaceView.h"
#include "ui/features/Music/DrumKitsView.h"
#include "ui/features/Music/LoopsView.h"
#include "ui/features/Planner/TaskEditor.h"
#include "ui/features/Sales/SaleEditor.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace zd;
using namespace zd::ui;

namespace {

// The main window at its least size: the menu bar over the workbench's least content.
class SmallestMainWindow : public QMainWindow {
public:
    // The menu has to be added before the size is taken, because a main window's hint adds the
    // height of its menu bar to the least size of its central widget. Without the menu the window
    // would come out lower than the real one can get.
    SmallestMainWindow()
    {
        menuBar()->addMenu(QStringLiteral("Файл"));
        auto* content = new QWidget(this);
        content->setMinimumSize(RootView::minimumWindowWidth, RootView::minimumWindowHeight);
        setCentralWidget(content);
        resize(minimumSizeHint());
    }
};

// The nearest scroll area above `widget` inside `sheet` whose scrolled widget holds it.
QScrollArea* scrolledIn(QWidget* widget, QWidget* sheet)
{
    // The walk stops at the sheet, so an area around the sheet itself would not count. The test on
    // the scrolled widget passes over parts of the area that do not move with its content, such as
    // its scroll bars.
    for (QWidget* above = widget->parentWidget(); above && above != sheet; above = above->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(above); area && area->widget() && area->widget()->isAncestorOf(widget))
            return area;
    }
    // With no such area the caller has to find the control inside the sheet's own rectangle.
    return nullptr;
}

// Whether every control of `sheet` can be reached: inside the sheet, or a scroll away in the
// area that scrolls it. The parts of a list or a text box are that box's own.
testing::AssertionResult everyControlReachable(QDialog& sheet)
{
    // The search is recursive, so controls nested in panels and scroll areas come up as well as
    // direct children.
    for (QWidget* widget : sheet.findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget)
            || qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QComboBox*>(widget)
            || qobject_cast<QAbstractItemView*>(widget);
        // Visibility is asked relative to the sheet, which leaves out controls on a hidden page or
        // in a collapsed part: nobody is meant to reach them in this state.
        if (!control || !widget->isVisibleTo(&sheet))
            continue;
        // The whole chain of parents is looked at, not just the nearest one, since an editor in a
        // list cell or the popup list of a combo box may sit several widgets below the box that
        // owns it.
        bool insideABox = false;
        for (QWidget* above = widget->parentWidget(); above && above != &sheet; above = above->parentWidget())
            insideABox = insideABox || qobject_cast<QAbstractItemView*>(above) || qobject_cast<QPlainTextEdit*>(above)
                || qobject_cast<QComboBox*>(above);
        if (insideABox)
            continue;
        // A control in a scroll area is judged by that area alone. It may lie far below the
        // sheet's edge as long as scrolling brings it into view, so the plain rectangle test
        // further down must not see it.
        if (QScrollArea* area = scrolledIn(widget, &sheet)) {
            if (!test::reachableIn(*widget, *area))
                return testing::AssertionFailure() << widget->metaObject()->className() << " \""
                                                   << widget->objectName().toStdString() << "\" is out of its area's reach";
            continue;
        }
        // The position is mapped into the sheet's coordinates, since a widget's own position is
        // relative to its direct parent. In a sheet 600 high, a button 32 high at y 568 just fits,
        // while one at y 580 would end at 612 and fail.
        const QRect place(widget->mapTo(&sheet, QPoint(0, 0)), widget->size());
        if (!sheet.rect().contains(place))
            return testing::AssertionFailure() << widget->metaObject()->className() << " \""
                                               << widget->objectName().toStdString() << "\" at " << place.x() << ","
                                               << place.y() << " " << place.width() << "x" << place.height()
                                               << " lies outside the sheet of " << sheet.width() << "x" << sheet.height();
    }
    return testing::AssertionSuccess();
}

// Records of every kind a sheet edits, in a store of the test's own.
class SheetsOnScreen : public ::testing::Test {
protected:
    // The members below are ready before this body runs, so the container already stands on its
    // temporary folder. The contact comes before the comment and the kit before the sample,
    // because the later record is created with the earlier one.
    SheetsOnScreen()
    {
        // As the application places them.
        SheetPlacement::placeEverySheet(*qApp);
        // With autosave off from the start, the records are written by the single save after the
        // last insert.
        container->mainContext().setAutosaveEnabled(false);
        ModelContext& context = container->mainContext();
        contact = Contact::create(QStringLiteral("Алиса Ветер"), ContactKind::Artist, QStringLiteral("alisa@example.com"),
                                  QString(), LeadStatus::New);
        context.insert(contact);
        comment = LeadComment::create(QStringLiteral("Ждёт биты до пятницы"), contact);
        context.insert(comment);
        sale = Sale::create(QStringLiteral("Клиент"), QStringLiteral("Ночной город"), QStringLiteral("WAV"), Decimal(30),
                            Decimal(0), Decimal(0));
        context.insert(sale);
        loop = Loop::create(QStringLiteral("Туман"), std::nullopt);
        context.insert(loop);
        kit = DrumKit::create(QStringLiteral("Зима"));
        context.insert(kit);
        sample = DrumSample::create(QStringLiteral("Kick"), QStringLiteral("/nowhere/kick.wav"), kit);
        context.insert(sample);
        lead = GeneratedLead::create(QStringLiteral("Nova Rae"), LeadProvider::YouTube, QStringLiteral("UCnova"));
        lead->setEmail(QStringLiteral("nova@example.com"));
        context.insert(lead);
        context.save();
        CloudAccount::Environment environment;
        // The account points at a port of this machine that is closed, so the sheets that use it
        // open without any server and the outcome does not hang on the network.
        environment.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(test::closedPort());
        account = std::make_unique<CloudAccount>(environment);
    }

    // Members are destroyed in reverse order: the records and the account go first, then the
    // container, then the folder with its file, and the home last. Moving the container above the
    // folder would remove the file while the store still has it open.
    test::TemporaryHome home;
    QTemporaryDir dir;
    std::shared_ptr<ModelContainer> container =
        std::make_shared<ModelContainer>(librarySchema(), dir.filePath(QStringLiteral("Library.store")));
    std::unique_ptr<CloudAccount> account;
    std::shared_ptr<Contact> contact;
    std::shared_ptr<LeadComment> comment;
    std::shared_ptr<Sale> sale;
    std::shared_ptr<Loop> loop;
    std::shared_ptr<DrumKit> kit;
    std::shared_ptr<DrumSample> sample;
    std::shared_ptr<GeneratedLead> lead;
};

// Shows the sheet with open(), which returns at once, where exec() would block the test until
// somebody closed the dialog. The sheet deletes itself after it is closed, so the returned pointer
// is good only until then.
QDialog* opened(QDialog* sheet)
{
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

} // namespace

// Every sheet of the program stands inside the smallest main window (1080 by 680 and the menu
// bar): the contact editor was 700 high and stood out above the window's title bar, the loop
// editor's, the drum kit's and the radar's evidence too. What a sheet holds beyond its height
// scrolls inside it, every control within reach.
TEST_F(SheetsOnScreen, EverySheetStandsInsideTheSmallestMainWindow)
{
    // The name labels failures and goes into the screenshot's name. The function must return a
    // dialog that is already opened, or null if none came up, which the loop reports as a failure.
    struct Case {
        const char* name;
        std::function<QDialog*(QMainWindow&)> open;
    };
    const std::vector<Case> cases {
        { "contact-editor", [&](QMainWindow& window) { return opened(new ContactEditor(container, contact, &window)); } },
        { "comment-editor", [&](QMainWindow& window) {
              return opened(new LeadCommentEditor(container->mainContext(), comment, &window));
          } },
        { "task-editor", [&](QMainWindow& window) {
              TaskEditor::Environment environment;
              environment.store = container;
              environment.account = account.get();
              return opened(new TaskEditor(nullptr, QDateTime::currentDateTime(), contact, environment, &window));
          } },
        { "contact-import", [&](QMainWindow& window) {
              return opened(new ContactFileImportView(container, ContactKind::Artist, {}, &window));
          } },
        { "sale-editor", [&](QMainWindow& window) {
              return opened(new SaleEditor(sale, QLocale(QStringLiteral("ru_RU")), &window));
          } },
        { "loop-editor", [&](QMainWindow& window) {
              auto* sheet = new LoopSheet(loop, container->mainContext(), [] {}, {}, &window);
              SheetPlacement::placeOnScreen(*sheet);
              return opened(sheet);
          } },
        { "drum-kit-workspace", [&](QMainWindow& window) {
              return opened(new DrumKitSheet(kit, container->mainContext(), [] {}, [] { return QUuid(); }, &window));
          } },
        { "drum-sample-tags", [&](QMainWindow& window) { return opened(new SampleMetadataEditor(sample, &window)); } },
        { "beat-post-composer", [&](QMainWindow& window) { return opened(new BeatPostComposer(*account, &window)); } },
        { "artist-mail-draft", [&](QMainWindow& window) {
              return opened(new ArtistBeatDraftView(*lead, container, {}, &window));
          } },
        { "radar-evidence", [&](QMainWindow& window) { return opened(new RadarEvidenceSheet(*lead, &window)); } },
        { "password-reset", [&](QMainWindow& window) {
              return opened(new PasswordResetView(*account, QStringLiteral("producer@example.com"), &window));
          } },
        { "account-page", [&](QMainWindow& window) -> QDialog* {
              // Here and in the next two cases the sheet is opened by the widget that hosts it, as
              // a user would get it, and is then asked for. The host is a child of the window's
              // content, so it goes with the window at the end of the round.
              DashboardView::Environment environment;
              environment.accountPage = [&] { return new AccountPageView(*account); };
              auto* dashboard = new DashboardView(container, environment, window.centralWidget());
              dashboard->show();
              dashboard->openAccount();
              return dashboard->accountSheet();
          } },
        { "community-hub", [&](QMainWindow& window) -> QDialog* {
              auto* card = new CommunityHomeView(*account, window.centralWidget());
              card->show();
              card->openButton()->click();
              return card->sheet();
          } },
        { "direct-chat", [&](QMainWindow& window) -> QDialog* {
              auto* hub = new CommunityView(*account, window.centralWidget());
              hub->show();
              hub->setConversation(QStringLiteral("c-1"));
              // The lookup by object name gives null when the conversation opened no sheet or the
              // name was changed.
              return hub->findChild<QDialog*>(QStringLiteral("chatSheet"));
          } },
        { "file-dialog", [&](QMainWindow& window) {
              FileRequest request;
              request.title = QStringLiteral("Импорт битов");
              return opened(new FileDialog(&window, request));
          } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmallestMainWindow window;
        window.show();
        // A window's frame takes in its title bar reliably only after the platform has put it on
        // screen, so the geometry is not read before both windows are exposed. A failed ASSERT
        // ends the whole test, leaving the remaining sheets unmeasured.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The guarded pointer turns null if the sheet is deleted meanwhile, so a sheet that closed
        // itself is noticed by the next check instead of being read after its end.
        const QPointer<QDialog> sheet = c.open(window);
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        // This runs the event loop for a moment, so that pending layout, resize and move events
        // are handled before anything is measured.
        QTest::qWait(100);
        EXPECT_LE(sheet->width(), SheetPlacement::largestSheet.width());
        EXPECT_LE(sheet->height(), SheetPlacement::largestSheet.height());
        // Both frames are in screen coordinates and include the title bars. With the window's
        // frame starting at y 100, a sheet whose frame starts at y 90 fails, even if its content
        // begins lower.
        EXPECT_TRUE(window.frameGeometry().contains(sheet->frameGeometry()))
            << "the sheet " << sheet->frameGeometry().width() << "x" << sheet->frameGeometry().height() << " at "
            << sheet->frameGeometry().x() << "," << sheet->frameGeometry().y() << " over the window "
            << window.frameGeometry().width() << "x" << window.frameGeometry().height() << " at "
            << window.frameGeometry().x() << "," << window.frameGeometry().y();
        EXPECT_TRUE(everyControlReachable(*sheet));
        // An empty path means that no picture was saved. The case "contact-editor" is saved as
        // "sheet-contact-editor".
        EXPECT_FALSE(test::saveScreenshot(*sheet, QStringLiteral("sheet-") + QString::fromLatin1(c.name), sheet->size()).isEmpty());
        sheet->close();
        // Closing merely posts the deletion, which waits for an event loop. Sending it here
        // destroys the sheet while its window and the records it edits still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
