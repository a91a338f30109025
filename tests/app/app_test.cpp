#include "app/AppCommands.h"
#include "app/AppDelegate.h"
#include "app/SceneWindow.h"
#include "app/SingleInstance.h"
#include "app/ZADUDOZEREApp.h"
#include "core/ProducerProfile.h"
#include "core/StorageError.h"
#include "models/Models.h"
#include "platform/Settings.h"
#include "platform/ffmpeg/FfmpegAudioBackend.h"
#include "services/Cloud/CloudAccount.h"
#include "services/Music/AudioPlayerService.h"
#include "support/AudioFixtures.h"
#include "support/DiskSpace.h"
#include "support/KeyTyping.h"
#include "store/ModelContainer.h"
#include "support/Screenshot.h"
#include "support/TemporaryHome.h"
#include "support/X11Window.h"
#include "ui/design/ApplicationLook.h"
#include "ui/features/Account/CloudGateView.h"
#include "ui/features/CRM/CommentHistory.h"
#include "ui/features/CRM/ContactEditor.h"
#include "ui/features/Root/PlayerDockSlot.h"
#include "ui/features/Root/RootView.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLockFile>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QtGui/qguiapplication_platform.h>
#include <QWindow>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <cstring>

#include <csignal>
#include <unistd.h>

namespace zd {

// Signs the shared account in and out the way the sign-in and the account's store would.
struct CloudAccountTestProbe {
    static void signIn(CloudAccount& account, std::shared_ptr<ModelContainer> container)
    {
        CloudUser user;
        user.id = QStringLiteral("u-1");
        user.role = QStringLiteral("user");
        account.setUser(user);
        account.setContainer(std::move(container));
    }
    static void signOut(CloudAccount& account)
    {
        account.setUser(std::nullopt);
        account.setContainer(nullptr);
    }
    // The keychain the account reads; null: the system's.
    static void useCredentials(CloudAccount& account, CredentialStore* store)
    {
        account.environment_.credentials = store;
    }
};

// A keychain that holds nothing and answers at once, so that the session restore each window
// starts ends within the test that started it (a desktop without a keyring never answers).
class EmptyKeychain : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(APICredential) override { co_return std::nullopt; }
    QCoro::Task<> save(QString, APICredential) override { co_return; }
    QCoro::Task<> remove(APICredential) override { co_return; }
};

} // namespace zd

using namespace zd;
using namespace zd::app;

namespace {

QString storageRoot(const test::TemporaryHome& home)
{
    return QDir(home.documents()).filePath(QStringLiteral("VELMORA CRM Library"));
}

// The library's marker says a store was placed here, but the store file is gone.
void leaveMarkerWithoutStore(const test::TemporaryHome& home)
{
    const QString database = QDir(storageRoot(home)).filePath(QStringLiteral("Database"));
    ASSERT_TRUE(QDir().mkpath(database));
    QFile marker(QDir(database).filePath(QStringLiteral("location-established")));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write("ZADUDOZERE.store");
}

// Closes the next message box that appears and remembers what it said.
struct MessageBoxCatcher {
    QStringList texts;
    QStringList informative;
    QList<QMessageBox::Icon> icons;

    void arm()
    {
        QTimer::singleShot(0, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                informative << box->informativeText();
                icons << box->icon();
                box->done(QMessageBox::Ok);
            } else {
                arm();
            }
        });
    }
};

void closeAllWindows()
{
    QApplication::closeAllWindows();
    for (QWidget* window : QApplication::topLevelWidgets())
        window->hide();
    QCoreApplication::processEvents();
}

// The process's names as the program sets them, given back afterwards.
class ApplicationNames {
public:
    ApplicationNames()
        : name_(QApplication::applicationName())
        , displayName_(QApplication::applicationDisplayName())
    {
        ZADUDOZEREApp::configure(*qApp);
    }
    ~ApplicationNames()
    {
        QApplication::setApplicationName(name_);
        QApplication::setApplicationDisplayName(displayName_);
    }

private:
    QString name_;
    QString displayName_;
};

class AppTest : public ::testing::Test {
protected:
    void SetUp() override { CloudAccountTestProbe::useCredentials(CloudAccount::shared(), &keychain); }
    void TearDown() override
    {
        closeAllWindows();
        // The session restore that a window's appearance started is this test's work too: it ends
        // (the keychain answers) before the test does.
        EXPECT_TRUE(QTest::qWaitFor([] { return !CloudAccount::shared().busy(); }, 30000));
        CloudAccountTestProbe::signOut(CloudAccount::shared());
        CloudAccountTestProbe::useCredentials(CloudAccount::shared(), nullptr);
    }

    // A folder in the profile file's place: no save of the profile gets through, so the next flush fails.
    void blockProfileSaves()
    {
        const QString profile = QDir(storageRoot(home)).filePath(QStringLiteral("Profile.json"));
        ASSERT_TRUE(QFile::remove(profile));
        ASSERT_TRUE(QDir().mkpath(profile));
    }

    EmptyKeychain keychain;

    ApplicationNames names;

    test::TemporaryHome home;
    QTemporaryDir accountDir;
};

} // namespace

TEST_F(AppTest, BrokenStoreLocationGivesOneCriticalAlertAndNoWindow)
{
    leaveMarkerWithoutStore(home);
    ZADUDOZEREApp app;
    MessageBoxCatcher catcher;
    catcher.arm();
    EXPECT_FALSE(app.openLocalStore());
    ASSERT_EQ(catcher.texts.size(), 1);
    EXPECT_EQ(catcher.icons.front(), QMessageBox::Critical);
    EXPECT_EQ(catcher.texts.front(), StorageError::storeMissing().message());
    EXPECT_EQ(app.container(), nullptr);
    EXPECT_EQ(app.mainWindow(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(QDir(storageRoot(home)).filePath(QStringLiteral("Database/ZADUDOZERE.store"))))
        << "no new empty store is made in place of the missing one";
}

TEST_F(AppTest, StartsWithTheStoreOpenAndTheMainWindowWithItsMenus)
{
    ZADUDOZEREApp app;
    ASSERT_TRUE(app.openLocalStore());
    ASSERT_NE(app.container(), nullptr);
    const QString database = QDir(storageRoot(home)).filePath(QStringLiteral("Database"));
    EXPECT_TRUE(QFileInfo::exists(QDir(database).filePath(QStringLiteral("ZADUDOZERE.store"))));
    QFile marker(QDir(database).filePath(QStringLiteral("location-established")));
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    EXPECT_EQ(marker.readAll(), QByteArray("ZADUDOZERE.store"));

    app.launch();
    ASSERT_NE(app.mainWindow(), nullptr);
    EXPECT_TRUE(app.mainWindow()->isVisible());
    EXPECT_EQ(app.settingsWindow(), nullptr);

    QMenu* commands = nullptr;
    for (QAction* action : app.mainWindow()->menuBar()->actions()) {
        if (action->text() == QStringLiteral("VELMORA CRM"))
            commands = action->menu();
    }
    ASSERT_NE(commands, nullptr);
    QStringList entries;
    for (const QAction* action : commands->actions())
        entries << action->text() + QLatin1Char(' ') + action->shortcut().toString(QKeySequence::PortableText);
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Главная Ctrl+1"), QStringLiteral("CRM Ctrl+2"),
                                    QStringLiteral("База битов Ctrl+3"), QStringLiteral("Продажи Ctrl+4")}));
    for (const QAction* action : commands->actions())
        EXPECT_TRUE(action->isEnabled());
}

TEST_F(AppTest, TheUserSeesTheProductNameWhileFoldersKeepTheirs)
{
    ZADUDOZEREApp app;
    ASSERT_TRUE(app.openLocalStore());
    app.launch();
    EXPECT_EQ(QApplication::applicationDisplayName(), QStringLiteral("VELMORA CRM"));
    EXPECT_EQ(QApplication::applicationName(), QStringLiteral("ZADUDOZERE"));

    const QList<QAction*> menus = app.mainWindow()->menuBar()->actions();
    ASSERT_FALSE(menus.isEmpty());
    // One menu per title: "Файл" with the settings and quitting, then the product's command menu.
    QStringList titles;
    for (const QAction* menu : menus)
        titles << menu->text();
    EXPECT_EQ(titles, (QStringList { QStringLiteral("Файл"), QStringLiteral("VELMORA CRM") }));
    QStringList entries;
    for (const QAction* action : menus.front()->menu()->actions())
        entries << action->text();
    EXPECT_TRUE(entries.contains(QStringLiteral("Завершить VELMORA CRM"))) << entries.join(u'|').toStdString();
    for (const QString& entry : entries)
        EXPECT_FALSE(entry.contains(QStringLiteral("ZADUDOZERE"))) << entry.toStdString();
    EXPECT_TRUE(QFileInfo::exists(QDir(storageRoot(home)).filePath(QStringLiteral("Database/ZADUDOZERE.store"))));
}

TEST_F(AppTest, EveryFailedFlushShowsOneAlert)
{
    ZADUDOZEREApp app;
    ASSERT_TRUE(app.openLocalStore());
    app.launch();
    ASSERT_NO_FATAL_FAILURE(blockProfileSaves());

    MessageBoxCatcher catcher;
    for (const QString& name : {QStringLiteral("Первое имя"), QStringLiteral("Второе имя")}) {
        SCOPED_TRACE(name.toStdString());
        const qsizetype before = catcher.texts.size();
        catcher.arm();
        Settings::shared().set(ProducerProfileKeys::profileFields()[0], name);
        ASSERT_TRUE(QTest::qWaitFor([&] { return catcher.texts.size() > before; }, 5000)) << "no alert";
        QTest::qWait(50);
        ASSERT_EQ(catcher.texts.size(), before + 1) << "one alert per failure";
        EXPECT_EQ(catcher.icons.back(), QMessageBox::Critical);
        EXPECT_FALSE(catcher.texts.back().isEmpty());
    }
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A settings file the disk refuses to write is told once, not at every change that fails alike;
// after a write that went through, the next failure is told again. The values stay in memory.
TEST_F(AppTest, ASettingsFileTheDiskRefusesIsToldOnceUntilAWriteGoesThrough)
{
    ZADUDOZEREApp app;
    ASSERT_TRUE(app.openLocalStore());
    app.launch();
    Settings& settings = Settings::shared();
    const QString expected = QStringLiteral("Не удалось сохранить настройки в %1: на диске не хватает места").arg(settings.filePath());
    const QString key = QStringLiteral("test.value");
    // The alerts the changes brought, each closed as it shows. A queued alert shows at the event
    // loop's next turn, so once the loop has turned a few times no more is coming.
    const auto alertsAfter = [](const std::function<void()>& changes) {
        QStringList seen;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&seen] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                seen << box->text();
                box->done(QMessageBox::Ok);
            }
        });
        closer.start(5);
        changes();
        QTest::qWait(300);
        return seen;
    };
    const auto refused = [&] {
        const test::ScopedNoNewEntries full(QFileInfo(settings.filePath()).absolutePath());
        for (int i = 0; i < 3; ++i)
            settings.setValue(key, qint64(i));
    };
    EXPECT_EQ(alertsAfter(refused), QStringList { expected });
    EXPECT_EQ(settings.value(key), SettingValue(qint64(2)));
    EXPECT_EQ(alertsAfter([&] { settings.setValue(key, qint64(3)); }), QStringList());
    EXPECT_EQ(Settings(settings.filePath()).value(key), SettingValue(qint64(3)));
    EXPECT_EQ(alertsAfter(refused), QStringList { expected });
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

namespace {

// Runs the event loop until the application quits, or gives up after `waitMs` (false).
bool quitsWithin(int waitMs)
{
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    giveUp.start(waitMs);
    const bool quit = QCoreApplication::exec() == 0;
    // The main window's closing asked Qt for a quit of its own (its last window closed), which the
    // ending loop left posted: it would close the next test's dialogs.
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    return quit;
}

// A contact in a store of its own, and its editor open as a sheet over the main window with a
// comment typed and not sent.
struct TypedComment {
    std::shared_ptr<ModelContainer> store;
    std::shared_ptr<Contact> contact;
    QPointer<ui::ContactEditor> editor;

    TypedComment(const QString& storeFile, QWidget* window, const QString& text)
        : store(std::make_shared<ModelContainer>(librarySchema(), storeFile))
        , contact(Contact::create(QStringLiteral("Артист"), ContactKind::Artist, QString(), QString(), LeadStatus::New))
    {
        store->mainContext().insert(contact);
        store->mainContext().save();
        editor = new ui::ContactEditor(store, contact, window);
        editor->setAttribute(Qt::WA_DeleteOnClose);
        editor->open();
        editor->commentField()->setFocus();
        test::typeCharacters(editor->commentField(), text);
    }

    QStringList comments() const
    {
        QStringList texts;
        for (const auto& comment : contact->comments())
            texts << comment->text();
        return texts;
    }
};

} // namespace

// Ctrl+Q did nothing while the contact editor was open (a sheet keeps its window's shortcuts from
// it): now it quits, and the comment typed in the editor is kept and saved, as "Готово" keeps it.
TEST_F(AppTest, CtrlQQuitsWithTheContactEditorOpenAndKeepsItsComment)
{
    ZADUDOZEREApp app;
    ASSERT_TRUE(app.openLocalStore());
    app.launch();
    TypedComment typed(accountDir.filePath(QStringLiteral("Library.store")), app.mainWindow(), QStringLiteral("перезвонить в пятницу"));
    ASSERT_TRUE(typed.editor->isVisible());
    QTimer::singleShot(0, [&typed] { QTest::keyClick(typed.editor->commentField(), Qt::Key_Q, Qt::ControlModifier); });
    EXPECT_TRUE(quitsWithin(10000)) << "Ctrl+Q in the editor did not quit";
    EXPECT_EQ(typed.comments(), QStringList{QStringLiteral("перезвонить в пятницу")});
    EXPECT_FALSE(typed.store->mainContext().hasChanges());
    EXPECT_FALSE(app.mainWindow()->isVisible());
}

// On a real window system (the suite runs again on a virtual X display): the window manager's
// close of the main window was refused while the contact editor was open over it, as for any
// window under a sheet. Now it quits, keeping the typed comment.
class QuitOverASheetOnScreen : public AppTest {};

TEST_F(QuitOverASheetOnScreen, ClosingTheMainWindowQuitsWithTheContactEditorOpenAndKeepsItsComment)
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X11 platform";
    ZADUDOZEREApp app;
    ASSERT_TRUE(app.openLocalStore());
    app.launch();
    TypedComment typed(accountDir.filePath(QStringLiteral("Library.store")), app.mainWindow(), QStringLiteral("договорились о бите"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(typed.editor));

    // What a window manager sends when the user clicks the window's close button.
    xcb_connection_t* connection = x11->connection();
    xcb_client_message_event_t close {};
    close.response_type = XCB_CLIENT_MESSAGE;
    close.format = 32;
    close.window = static_cast<xcb_window_t>(app.mainWindow()->windowHandle()->winId());
    close.type = test::internAtom(connection, "WM_PROTOCOLS");
    close.data.data32[0] = test::internAtom(connection, "WM_DELETE_WINDOW");
    close.data.data32[1] = XCB_CURRENT_TIME;
    QTimer::singleShot(0, [&] {
        xcb_send_event(connection, 0, close.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&close));
        xcb_flush(connection);
    });
    EXPECT_TRUE(quitsWithin(10000)) << "closing the main window did not quit";
    EXPECT_EQ(typed.comments(), QStringList{QStringLiteral("договорились о бите")});
    EXPECT_FALSE(typed.store->mainContext().hasChanges());
}

// A failed comparison of places shows them as a window system writes them (found by argument lookup,
// which looks in the global namespace for Qt's types).
static void PrintTo(const QRect& rect, std::ostream* out)
{
    *out << rect.width() << 'x' << rect.height() << (rect.x() < 0 ? "" : "+") << rect.x() << (rect.y() < 0 ? "" : "+") << rect.y();
}

static void PrintTo(const QSize& size, std::ostream* out)
{
    *out << size.width() << 'x' << size.height();
}

namespace {

// QWidget::saveGeometry's record of a main window, as the setting keeps it: `content` is its
// geometry without the frame the window manager draws around it (the place and size it had before
// it was maximised, for a maximised one), `frame` the geometry with that frame, on a screen
// `screenWidth` wide.
QString geometryRecord(const QRect& frame, const QRect& content, bool maximised, int screenWidth)
{
    QByteArray record;
    QDataStream stream(&record, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_0);
    const QRect shown = maximised ? frame.adjusted(0, 19, 0, 0) : content;
    stream << quint32(0x1D9D0CB) << quint16(3) << quint16(0) << frame << content << qint32(0)
           << quint8(maximised ? Qt::WindowMaximized : Qt::WindowNoState) << quint8(0) << qint32(screenWidth) << shown;
    return QString::fromLatin1(record.toBase64());
}

// The frame a window manager draws around a window's content (openbox's: a border of 1 and a title
// bar of 20 above the content, a bottom edge of 5).
QRect framed(const QRect& content)
{
    return content.adjusted(-1, -20, 1, 5);
}

// As a window manager maximises a window, then un-maximises it: it tells of the state first, then
// gives back the place and size the window had before. Without a window manager, what the window
// asks for in between is where the X window is then (`asked`); a window manager would have put it
// there after giving the place back.
void maximiseAndBack(xcb_connection_t* connection, QWidget& window, const QRect& filled, const QRect& before, QRect* asked)
{
    const auto id = static_cast<xcb_window_t>(window.winId());
    const auto configure = [&](const QRect& rect) {
        const uint32_t values[] = { uint32_t(rect.x()), uint32_t(rect.y()), uint32_t(rect.width()), uint32_t(rect.height()) };
        xcb_configure_window(connection, id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        xcb_flush(connection);
    };
    configure(filled);
    QTRY_COMPARE(window.geometry(), filled);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, test::internAtom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 0,
                        nullptr);
    xcb_flush(connection);
    QTRY_VERIFY(!(window.windowState() & Qt::WindowMaximized));
    *asked = test::xWindowGeometry(connection, id);
    configure(before);
    QTRY_COMPARE(window.geometry(), before);
}

} // namespace

// The main window comes back as it was left where a screen there is now takes it, and as on a
// first start where none does (its screen gone, a size larger than the screen):
// - A window left maximised comes back maximised, over the size it had before maximising, on
//   whatever screen there is: it came back at its first size, not maximised, when the screen was of
//   another size than the one it was left on (its frame, that screen's whole area, fitted no smaller
//   screen, and Qt refuses a record made on a screen a quarter wider or narrower). Un-maximised by
//   the window manager, it went to where it had been maximised (the screen's top-left corner, under
//   the title bar) instead of its place before: the window manager tells of the state before it
//   gives the place back, and the size was given back at the place Qt still had.
// - A window left at the screen's top-left corner came back at its first size in the middle: its
//   frame reaches past the screen's edges (the border, the title bar above the content), and only a
//   frame whole on a screen was restored; Qt's restoreGeometry moved such a window down besides.
//   A window mostly on the screen comes back where it was left; one mostly off it, on it.
// On the X platform (the suite runs again on a virtual display, without a window manager) the
// window asks to be mapped maximised or not, at the place and size it comes back at.
class MainWindowOnScreen : public AppTest {};

TEST_F(MainWindowOnScreen, AWindowComesBackAsItWasLeftWhereAScreenTakesIt)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect before(available.topLeft() + QPoint(60, 40), QSize(1200, 760));
    if (!available.contains(before))
        GTEST_SKIP() << "needs a screen of at least 1260 by 800";
    const QSize firstSize = SceneWindow(SceneWindow::Kind::main).size();
    struct Case {
        const char* name;
        // Writes the setting as a session left it.
        std::function<void()> leave;
        bool maximised;
        // Where it comes back, un-maximised; none: as on a first start.
        std::optional<QRect> normal;
    };
    const QRect screen(QPoint(0, 0), available.size());
    const auto maximisedOn = [&](double scale, const QRect& normal) {
        return [=] {
            const QRect frame(QPoint(0, 0), (QSizeF(screen.size()) * scale).toSize());
            Settings::shared().set(SceneWindow::mainGeometryKey, geometryRecord(frame, normal, true, frame.width()));
        };
    };
    const auto leftAt = [&](const QRect& content) {
        return [=] {
            Settings::shared().set(SceneWindow::mainGeometryKey, geometryRecord(framed(content), content, false, screen.width()));
        };
    };
    const QRect atCorner(available.topLeft(), before.size());
    const QRect atRightEdge = before.translated(available.right() - before.right(), 0);
    const QRect atTop = before.translated(0, available.top() - before.top());
    const std::vector<Case> cases {
        { "maximised and quit in this session",
          [&] {
              SceneWindow left(SceneWindow::Kind::main);
              left.setGeometry(before);
              left.show();
              ASSERT_TRUE(QTest::qWaitForWindowExposed(&left));
              left.setWindowState(Qt::WindowMaximized);
              QCoreApplication::processEvents();
              // Quitting closes the main window first; the window manager then withdraws it.
              left.close();
              left.setWindowState(Qt::WindowNoState);
              left.rememberGeometry();
          },
          true, before },
        { "maximised on this screen", maximisedOn(1.0, before), true, before },
        { "maximised on a larger screen (2560 by 1440 before a full HD one)", maximisedOn(4.0 / 3.0, before), true, before },
        { "maximised on a smaller screen", maximisedOn(2.0 / 3.0, before), true, before },
        { "maximised, its size before larger than this screen", maximisedOn(1.0, QRect(QPoint(0, 0), available.size() * 2)), true,
          std::nullopt },
        { "maximised over a place at the corner", maximisedOn(1.0, atCorner), true, atCorner },
        { "in the middle", leftAt(before), false, before },
        { "at the top-left corner, its frame past the screen's edges", leftAt(atCorner), false, atCorner },
        { "at the corner under its title bar (where un-maximising put it)", leftAt(atCorner.translated(0, 19)), false,
          atCorner.translated(0, 19) },
        { "at the bottom-right corner", leftAt(atRightEdge.translated(0, available.bottom() - before.bottom())), false,
          atRightEdge.translated(0, available.bottom() - before.bottom()) },
        { "a third past the right edge", leftAt(atRightEdge.translated(400, 0)), false, atRightEdge.translated(400, 0) },
        { "two thirds past the right edge: on the screen", leftAt(atRightEdge.translated(800, 0)), false, atRightEdge },
        { "its top above the screen: on the screen", leftAt(atTop.translated(0, -30)), false, atTop },
        { "on a screen that is gone", leftAt(before.translated(available.width() + 100, 0)), false, std::nullopt },
        { "larger than this screen", leftAt(QRect(available.topLeft(), available.size() + QSize(100, 0))), false, std::nullopt },
    };
    xcb_connection_t* const x11 = test::x11Connection();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.leave();
        SceneWindow window(SceneWindow::Kind::main);
        EXPECT_EQ(bool(window.windowState() & Qt::WindowMaximized), c.maximised);
        if (c.normal) {
            EXPECT_EQ(window.normalGeometry(), *c.normal);
        } else {
            EXPECT_EQ(window.normalGeometry().size(), firstSize);
            EXPECT_FALSE(window.testAttribute(Qt::WA_Moved)) << "not where the window manager puts a new window";
        }
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(bool(window.windowState() & Qt::WindowMaximized), c.maximised);
        if (!x11) {
            window.close();
            continue;
        }
        const auto id = static_cast<xcb_window_t>(window.winId());
        const QStringList maximisedState { QStringLiteral("_NET_WM_STATE_MAXIMIZED_HORZ"), QStringLiteral("_NET_WM_STATE_MAXIMIZED_VERT") };
        EXPECT_EQ(test::netWmState(x11, id), c.maximised ? maximisedState : QStringList());
        const QRect mapped = test::xWindowGeometry(x11, id);
        EXPECT_EQ(mapped.size(), c.normal ? c.normal->size() : firstSize);
        if (c.normal) {
            EXPECT_EQ(mapped, *c.normal);
        }
        if (c.maximised) {
            QRect asked;
            maximiseAndBack(x11, window, available, mapped, &asked);
            EXPECT_TRUE(asked == available || asked == mapped) << "un-maximised to " << testing::PrintToString(asked) << ", not to "
                                                              << testing::PrintToString(mapped);
            EXPECT_EQ(test::xWindowGeometry(x11, id), mapped);
        }
        window.close();
    }
}

// A main window left at the root view's least size came back taller by the difference to the
// sign-in screen's least size (1080 by 719 for 1080 by 699): the sign-in screen is shown at start
// until the session is restored, and nothing gave the size back once the root view took its place;
// a window left maximised over that size un-maximised to the taller size too. A size the user
// gives the window meanwhile (through the window system) stays, and the window stays where it was
// left (the suite runs again under a window manager for that).
TEST_F(MainWindowOnScreen, AWindowLeftAtItsLeastSizeGetsItBackOnceTheSignInScreenGivesWay)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    if (available.width() < 1260 || available.height() < 800)
        GTEST_SKIP() << "needs a screen of at least 1260 by 800";
    xcb_connection_t* const x11 = test::x11Connection();
    const auto signIn = [&] {
        CloudAccountTestProbe::signIn(CloudAccount::shared(), std::make_shared<ModelContainer>(
                                                                  librarySchema(), accountDir.filePath(QStringLiteral("Library.store"))));
    };
    struct Case {
        const char* name;
        bool maximised;
        // What the user makes the window while the sign-in screen shows; empty: nothing.
        QSize userSize;
    };
    const QSize userSize(1200, 800);
    const Case cases[] = {
        { "left at it", false, {} },
        { "left maximised over it", true, {} },
        { "left at it, then made larger by the user before the session is back", false, userSize },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.userSize.isEmpty() && !x11)
            continue;
        QSize least;
        QPoint place;
        {
            signIn();
            SceneWindow left(SceneWindow::Kind::main);
            left.move(available.topLeft() + QPoint(60, 40));
            left.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&left));
            ASSERT_NE(left.gate()->rootView(), nullptr);
            least = left.minimumSize();
            left.resize(least);
            QTRY_COMPARE(left.size(), least);
            place = left.geometry().topLeft();
            if (c.maximised)
                left.setWindowState(Qt::WindowMaximized);
            left.rememberGeometry();
            left.close();
            CloudAccountTestProbe::signOut(CloudAccount::shared());
        }
        SceneWindow window(SceneWindow::Kind::main);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_EQ(window.gate()->rootView(), nullptr);
        ASSERT_GT(window.minimumHeight(), least.height()) << "the sign-in screen needs no more than the root view";
        if (!c.userSize.isEmpty()) {
            // As a window manager resizes it: the X window first, Qt hears of it.
            const uint32_t size[] = { uint32_t(c.userSize.width()), uint32_t(c.userSize.height()) };
            xcb_configure_window(x11, static_cast<xcb_window_t>(window.winId()),
                                 XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
            xcb_flush(x11);
            QTRY_COMPARE(window.size(), c.userSize);
        }
        signIn();
        QTRY_VERIFY(window.gate()->rootView() != nullptr);
        if (c.maximised) {
            EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
            window.setWindowState(Qt::WindowNoState);
        }
        const QSize expected = c.userSize.isEmpty() ? least : c.userSize;
        QTRY_COMPARE(window.size(), expected);
        QTest::qWait(100);
        EXPECT_EQ(window.size(), expected);
        // Where it was left: under a window manager's frame the size was given back at the frame's
        // corner, and the window moved up and left by its frame at every start.
        QTRY_COMPARE(window.geometry().topLeft(), place);
        window.close();
        CloudAccountTestProbe::signOut(CloudAccount::shared());
    }
}

// Quitting while the saves fail (a full disk) asked nothing: two alerts about the disk, then the
// program ended and the edits were gone. Now one question says that the unsaved edits would be
// lost and offers to stay (to free space) or to quit without them; staying keeps the program.
TEST_F(AppTest, QuittingWhileSavesFailOffersToStayOrToQuitWithoutTheEdits)
{
    ZADUDOZEREApp app;
    ASSERT_TRUE(app.openLocalStore());
    app.launch();
    ASSERT_NO_FATAL_FAILURE(blockProfileSaves());
    // An edit that cannot be saved; the flush that follows it says so at once.
    MessageBoxCatcher flushAlert;
    flushAlert.arm();
    Settings::shared().set(ProducerProfileKeys::profileFields()[0], QStringLiteral("Несохранённое имя"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !flushAlert.texts.isEmpty(); }, 5000));

    struct Seen {
        QString name;
        QString text;
        QStringList buttons;
    };
    QList<Seen> seen;
    bool openAfterStaying = false;
    bool finished = false;
    // Answers every alert: the first question with "Остаться", then asks to quit again, and the
    // second with "Завершить без сохранения".
    std::function<void()> answer;
    // The answering timers go with the test.
    QObject answering;
    answer = [&] {
        if (finished)
            return;
        QTimer::singleShot(10, &answering, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                answer();
                return;
            }
            Seen one{box->objectName(), box->text() + QLatin1Char('|') + box->informativeText(), {}};
            for (QAbstractButton* button : box->buttons())
                one.buttons << button->text();
            seen << one;
            const QString choice = seen.size() == 1 ? ZADUDOZEREApp::stayButtonText : ZADUDOZEREApp::quitWithoutSavingButtonText;
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == choice)
                    button->click();
            }
            if (box->isVisible())
                box->done(QMessageBox::Ok);
            if (seen.size() == 1)
                QTimer::singleShot(100, &answering, [&] {
                    openAfterStaying = app.mainWindow()->isVisible();
                    ZADUDOZEREApp::requestQuit();
                });
            answer();
        });
    };
    answer();
    ZADUDOZEREApp::requestQuit();
    EXPECT_TRUE(quitsWithin(20000));
    // An alert the end's own flushes would show is answered and counted too.
    QTest::qWait(100);
    finished = true;
    EXPECT_TRUE(openAfterStaying) << "staying closed the window";
    ASSERT_EQ(seen.size(), 2) << "one question per quit, and no other alert";
    for (const Seen& one : seen) {
        EXPECT_EQ(one.name, QStringLiteral("unsavedOnQuitAlert"));
        EXPECT_TRUE(one.text.contains(QStringLiteral("несохранённые изменения пропадут"))) << one.text.toStdString();
        EXPECT_EQ(one.buttons.size(), 2);
        EXPECT_TRUE(one.buttons.contains(QStringLiteral("Остаться")));
        EXPECT_TRUE(one.buttons.contains(QStringLiteral("Завершить без сохранения")));
    }
    EXPECT_FALSE(app.mainWindow()->isVisible());
}

TEST_F(AppTest, ShortcutsSelectSectionsOfTheActiveWindowOnly)
{
    ZADUDOZEREApp app;
    ASSERT_TRUE(app.openLocalStore());
    CloudAccountTestProbe::signIn(CloudAccount::shared(),
                                  std::make_shared<ModelContainer>(librarySchema(), accountDir.filePath(QStringLiteral("Library.store"))));
    app.launch();
    SceneWindow* window = app.mainWindow();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ui::RootView* root = window->gate()->rootView();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(AppCommands::focusedRootView(), root);

    struct Step {
        Qt::Key key;
        ui::AppSection section;
        bool dock;
    };
    const Step steps[] = {
        {Qt::Key_3, ui::AppSection::beats, true},
        {Qt::Key_4, ui::AppSection::sales, false},
        {Qt::Key_2, ui::AppSection::artists, false},
        {Qt::Key_1, ui::AppSection::dashboard, false},
        {Qt::Key_1, ui::AppSection::dashboard, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(ui::title(step.section).toStdString());
        QTest::keyClick(window, step.key, Qt::ControlModifier);
        EXPECT_EQ(root->selection(), step.section);
        EXPECT_EQ(root->playerDockSlot()->isVisible(), step.dock);
    }

    // With no window open the commands find nothing to act on.
    closeAllWindows();
    QApplication::setActiveWindow(nullptr);
    EXPECT_EQ(AppCommands::focusedRootView(), nullptr);
    EXPECT_FALSE(AppCommands::assign(ui::AppSection::beats));
}

TEST_F(AppTest, SettingsWindowHasItsOwnGateAndSelection)
{
    ZADUDOZEREApp app;
    ASSERT_TRUE(app.openLocalStore());
    CloudAccountTestProbe::signIn(CloudAccount::shared(),
                                  std::make_shared<ModelContainer>(librarySchema(), accountDir.filePath(QStringLiteral("Library.store"))));
    app.launch();
    QApplication::setActiveWindow(app.mainWindow());
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.mainWindow()));

    QTest::keyClick(app.mainWindow(), Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_NE(app.settingsWindow(), nullptr);
    SceneWindow* settings = app.settingsWindow();
    EXPECT_TRUE(settings->isVisible());
    EXPECT_NE(settings->gate(), app.mainWindow()->gate());
    EXPECT_EQ(&settings->gate()->account(), &app.mainWindow()->gate()->account());
    ASSERT_NE(settings->gate()->rootView(), nullptr);

    QApplication::setActiveWindow(settings);
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    QTest::keyClick(settings, Qt::Key_4, Qt::ControlModifier);
    EXPECT_EQ(settings->gate()->rootView()->selection(), ui::AppSection::sales);
    EXPECT_EQ(app.mainWindow()->gate()->rootView()->selection(), ui::AppSection::dashboard);

    // Closing it ends that window; the next opening starts afresh.
    QPointer<SceneWindow> closed = settings;
    settings->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
    app.openSettings();
    ASSERT_NE(app.settingsWindow(), nullptr);
    EXPECT_EQ(app.settingsWindow()->gate()->rootView()->selection(), ui::AppSection::dashboard);
}

TEST_F(AppTest, DeactivatingAndQuittingEachFlushOnce)
{
    int flushes = 0;
    AppDelegate delegate({[&] { ++flushes; }, [] { return std::optional<QString>(); }});
    delegate.install(*qApp);
    // The platform's reports of the application's state, as a desktop sends them when the user
    // switches to another program and back (the offscreen platform never leaves "active").
    const auto report = [](Qt::ApplicationState state) { Q_EMIT qApp->applicationStateChanged(state); };

    report(Qt::ApplicationActive);
    EXPECT_EQ(flushes, 0);
    report(Qt::ApplicationInactive);
    EXPECT_EQ(flushes, 1);
    // Going further into the background is not a second resignation.
    report(Qt::ApplicationHidden);
    EXPECT_EQ(flushes, 1);
    // Each time again.
    report(Qt::ApplicationActive);
    report(Qt::ApplicationInactive);
    EXPECT_EQ(flushes, 2);
    report(Qt::ApplicationActive);

    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_EQ(flushes, 3);
}

TEST_F(AppTest, RecoveryNoticeIsShownOnceAfterLaunchWhenThereIsOne)
{
    const QString notice = QStringLiteral("Profile.json восстановлен из Backups/Profile-1.json <b>");
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "notice" : "no notice");
        AppDelegate delegate({[] {}, [&] { return present ? std::optional<QString>(notice) : std::nullopt; }});
        MessageBoxCatcher catcher;
        if (present)
            catcher.arm();
        delegate.applicationDidFinishLaunching();
        if (present) {
            ASSERT_EQ(catcher.texts.size(), 1);
            EXPECT_EQ(catcher.texts.front(), QStringLiteral("Профиль восстановлен"));
            EXPECT_EQ(catcher.informative.front(), notice);
        } else {
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        }
    }
}

// The services pick no platform engine themselves: the application gives the shared player the
// audio backend's, so the player dock and every preview button open real files.
TEST_F(AppTest, TheSharedPlayerOpensRealFilesOnceTheAppWiredItsEngine)
{
    const QString beat = accountDir.filePath(QStringLiteral("Бит.wav"));
    test::writeWav(beat, 48000, 96000);
    AudioPlayerService& player = AudioPlayerService::shared();
    ZADUDOZEREApp::wirePlatformEngines();
    // The program loads the backend from its module (ProgramTest.TheProgramLoadsItsModules); a
    // test program links it in.
    setAudioBackendSource([] { return &ffmpegAudioBackend(); });
    player.toggle(beat);
    EXPECT_EQ(player.error(), QString());
    EXPECT_EQ(player.playingPath(), beat);
    EXPECT_EQ(player.duration(), 2.0);
    player.stop();
}

// The product icon is drawn as an SVG in the resources; after launch it is the windows' icon and
// renders crisply at every size a desktop asks for: an opaque tile with transparent rounded corners.
TEST_F(AppTest, LaunchSetsTheProductIconAtEverySize)
{
    QGuiApplication::setWindowIcon(QIcon());
    AppDelegate delegate({[] {}, [] { return std::optional<QString>(); }});
    delegate.applicationDidFinishLaunching();
    const QIcon icon = QGuiApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    for (const int size : {16, 32, 48, 64, 128, 256, 512}) {
        SCOPED_TRACE(size);
        const QImage image = icon.pixmap(QSize(size, size)).toImage();
        ASSERT_EQ(image.size(), QSize(size, size));
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255);
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(image.pixel(size - 1, size - 1)), 0);
    }
}

TEST_F(AppTest, ScreenshotOfTheSettingsWindow)
{
    ZADUDOZEREApp app;
    ASSERT_TRUE(app.openLocalStore());
    CloudAccountTestProbe::signIn(CloudAccount::shared(),
                                  std::make_shared<ModelContainer>(librarySchema(), accountDir.filePath(QStringLiteral("Library.store"))));
    app.openSettings();
    ASSERT_NE(app.settingsWindow(), nullptr);
    app.settingsWindow()->gate()->rootView()->setSelection(ui::AppSection::beats);
    EXPECT_FALSE(test::saveScreenshot(*app.settingsWindow(), QStringLiteral("settings-window-beats")).isEmpty());
}

// Qt's own dialogs speak the application's language, whatever the system's locale: the file
// dialog every import opens, and the standard buttons.
TEST_F(AppTest, QtsOwnDialogsSpeakTheApplicationsRussian)
{
    const QLocale previous;
    for (const QLocale& locale : { QLocale(QStringLiteral("ru_RU")), QLocale::c() }) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        QFileDialog dialog(nullptr, QStringLiteral("Импорт битов"), home.documents());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        QStringList labels;
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            labels << label->text();
        for (const char* english : { "Look in:", "File &name:", "Files of type:" })
            EXPECT_FALSE(labels.contains(QString::fromLatin1(english))) << labels.join(u'|').toStdString();
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        ASSERT_NE(buttons->button(QDialogButtonBox::Cancel), nullptr);
        EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
        const QString name = QStringLiteral("qt-file-dialog-") + (locale == QLocale::c() ? "C" : "ru_RU");
        EXPECT_FALSE(test::saveScreenshot(dialog, name, QSize(760, 480)).isEmpty());
    }
    QLocale::setDefault(previous);
}

// The real program, started in a temporary home without a screen.
class ProgramTest : public ::testing::Test {
protected:
    struct Run {
        int exitCode = -1;
        bool finished = false;
        QStringList hookLines;
        // Everything else the program wrote to standard error: Qt's warnings land here.
        QStringList otherLines;
    };

    // One start of the program, running until it ends or the test stops it.
    class Started {
    public:
        // `busScript`: the wrapper that gives it a session bus (with a keyring in it, or none).
        explicit Started(const QProcessEnvironment& environment, const QString& busScript = QStringLiteral(ZD_SESSION_BUS_SCRIPT))
        {
            // A group of its own: the bus wrapper starts the program as its child, and a program
            // the test stops must not be left running behind the wrapper.
            process_.setChildProcessModifier([] { ::setpgid(0, 0); });
            process_.setProcessEnvironment(environment);
            // On a session bus of its own, as a desktop program always has one: its keychain read
            // at launch is answered (no Secret Service there) instead of waiting past the program's end.
            process_.start(QStringLiteral("/bin/sh"), { busScript, QStringLiteral(ZD_APP_EXECUTABLE) });
            started_ = process_.waitForStarted();
        }
        ~Started() { finish(); }
        Started(const Started&) = delete;
        Started& operator=(const Started&) = delete;

        // Reads what it reports until `until` holds for its hook lines (true), it ends or `waitMs`
        // pass (false).
        bool waitFor(const std::function<bool(const QStringList&)>& until, int waitMs)
        {
            QElapsedTimer clock;
            clock.start();
            while (started_ && clock.elapsed() < waitMs && process_.state() != QProcess::NotRunning) {
                process_.waitForReadyRead(100);
                errors_ += process_.readAllStandardError();
                if (until && until(hookLines(errors_)))
                    return true;
            }
            errors_ += process_.readAllStandardError();
            return until && until(hookLines(errors_));
        }
        // Waits for its end, up to `waitMs`.
        bool waitForEnd(int waitMs)
        {
            waitFor({}, waitMs);
            return !running();
        }
        bool running() const { return started_ && process_.state() != QProcess::NotRunning; }
        // Sends a signal to the program and its bus.
        void signal(int number) const { ::kill(-static_cast<pid_t>(process_.processId()), number); }
        QStringList hookLinesSoFar() const { return hookLines(errors_); }
        // The program itself, below its bus wrapper; 0 while there is none.
        pid_t programPid() const
        {
            const QByteArray wrapper = QByteArray::number(process_.processId());
            const QString program = QFileInfo(QStringLiteral(ZD_APP_EXECUTABLE)).canonicalFilePath();
            const QDir processes(QStringLiteral("/proc"));
            for (const QString& entry : processes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile stat(processes.filePath(entry + QStringLiteral("/stat")));
                if (!stat.open(QIODevice::ReadOnly))
                    continue;
                // "pid (name) state ppid ...": the name may hold anything, so the fields are read
                // after its closing bracket.
                const QByteArray line = stat.readAll();
                const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
                if (fields.size() > 1 && fields[1] == wrapper
                    && QFileInfo(processes.filePath(entry + QStringLiteral("/exe"))).canonicalFilePath() == program)
                    return static_cast<pid_t>(entry.toInt());
            }
            return 0;
        }

        // What it did; one still running is killed first.
        Run finish()
        {
            if (started_ && !done_) {
                errors_ += process_.readAllStandardError();
                run_.finished = process_.state() == QProcess::NotRunning;
                if (run_.finished) {
                    run_.exitCode = process_.exitCode();
                } else {
                    signal(SIGKILL);
                    process_.waitForFinished();
                }
                errors_ += process_.readAllStandardError();
                run_.hookLines = hookLines(errors_);
                run_.otherLines = otherLines(errors_);
                done_ = true;
            }
            return run_;
        }

    private:
        QProcess process_;
        bool started_ = false;
        bool done_ = false;
        QByteArray errors_;
        Run run_;
    };

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("ZADUDOZERE_TEST_HOOKS"), QStringLiteral("1"));
        // As in a desktop session, which always has its private runtime folder.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
        // A sanitize build checks the program's own leaks as it ends, not those of the libraries it loads.
        if (!environment.contains(QStringLiteral("LSAN_OPTIONS")))
            environment.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("print_suppressions=0:suppressions=" ZD_LSAN_SUPPRESSIONS));
        environment.insert(extraEnvironment);
        return environment;
    }

    Run start(int waitMs, const std::function<bool(const QStringList&)>& stopWhen = {})
    {
        Started program(environment());
        program.waitFor(stopWhen, waitMs);
        return program.finish();
    }

    static QStringList otherLines(const QByteArray& errors)
    {
        QStringList lines;
        for (const QString& line : QString::fromUtf8(errors).split(QLatin1Char('\n'))) {
            // The screenless platform plugin announces what it cannot do for any window, and the
            // test's own session bus what it cannot do as root; those are the test's stand-ins
            // speaking, not the program.
            if (line.isEmpty() || line.startsWith(QLatin1String("zd-test-hook "))
                || line.startsWith(QLatin1String("This plugin does not support "))
                || line.startsWith(QLatin1String("dbus-daemon[")))
                continue;
            lines << line;
        }
        return lines;
    }

    static QStringList hookLines(const QByteArray& errors)
    {
        QStringList lines;
        for (const QString& line : QString::fromUtf8(errors).split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("zd-test-hook ")))
                lines << line.mid(13);
        }
        return lines;
    }

    test::TemporaryHome home;
    QTemporaryDir runtimeDir;
    QProcessEnvironment extraEnvironment;
};

TEST_F(ProgramTest, MarkerWithoutStoreEndsWithStatusOneAfterOneAlertAndNoWindow)
{
    leaveMarkerWithoutStore(home);
    const Run run = start(60000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.hookLines.size(), 1) << run.hookLines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(run.hookLines.front().startsWith(QStringLiteral("dialog errorAlert: ") + StorageError::storeMissing().message()))
        << run.hookLines.front().toStdString();
}

// The audio decoder and the studio's web engine are modules beside the program, loaded the first
// time they are needed: the real program finds both and probes a real file through the first.
TEST_F(ProgramTest, TheProgramLoadsItsModules)
{
    const QString beat = QDir(runtimeDir.path()).filePath(QStringLiteral("beat.wav"));
    test::writeWav(beat, 48000, 96000);
    extraEnvironment.insert(QStringLiteral("ZADUDOZERE_TEST_MODULES"), QStringLiteral("1"));
    extraEnvironment.insert(QStringLiteral("ZADUDOZERE_TEST_PROBE"), beat);
    const auto reported = [](const QStringList& lines) { return !lines.filter(QStringLiteral("probe ")).isEmpty(); };
    const Run run = start(60000, reported);
    const QStringList expected{QStringLiteral("module audio: loaded"), QStringLiteral("module studio: loaded"),
                               QStringLiteral("probe seconds: 2")};
    for (const QString& line : expected)
        EXPECT_TRUE(run.hookLines.contains(line)) << run.hookLines.join(u'\n').toStdString();
    EXPECT_TRUE(run.otherLines.isEmpty()) << run.otherLines.join(u'\n').toStdString();
}

TEST_F(ProgramTest, FreshHomeOpensTheMainWindowWithoutAlerts)
{
    // Runs on for a moment once the window is up: the session restore and the update check that
    // its appearance starts must not warn either.
    QElapsedTimer sinceShown;
    const auto settledAfterShowing = [&sinceShown](const QStringList& lines) {
        if (!sinceShown.isValid() && lines.contains(QStringLiteral("window mainWindow: VELMORA CRM")))
            sinceShown.start();
        return sinceShown.isValid() && sinceShown.elapsed() > 2000;
    };
    const Run run = start(60000, settledAfterShowing);
    EXPECT_FALSE(run.finished) << "exit code " << run.exitCode;
    EXPECT_EQ(run.hookLines, QStringList{QStringLiteral("window mainWindow: VELMORA CRM")});
    EXPECT_TRUE(run.otherLines.isEmpty()) << "a warning at launch: " << run.otherLines.join(u'\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(QDir(storageRoot(home)).filePath(QStringLiteral("Database/ZADUDOZERE.store"))));
}

// Nothing of the first window is a picture read from a file, and the first picture Qt reads by its
// file name has it load the library of every picture format it knows to ask each whether it reads
// it: that waits until a picture is drawn (the menu bar asked for its overflow symbol as it was
// made, and the start loaded them all).
TEST_F(ProgramTest, TheFirstWindowShowsBeforeAnyPictureFormatIsLoaded)
{
    extraEnvironment.insert(QStringLiteral("ZADUDOZERE_TEST_LIBRARIES"), QStringLiteral("1"));
    const auto shown = [](const QStringList& lines) { return lines.contains(QStringLiteral("window mainWindow: VELMORA CRM")); };
    const Run run = start(60000, shown);
    const QStringList libraries = run.hookLines.filter(QStringLiteral("library mainWindow: "));
    ASSERT_FALSE(libraries.filter(QStringLiteral("libQt6Widgets")).isEmpty()) << run.hookLines.join(u'\n').toStdString();
    EXPECT_EQ(libraries.filter(QStringLiteral("/imageformats/")), QStringList()) << libraries.join(u'\n').toStdString();
}

// The hidden GL widget that makes the windows compose from their start (a studio section composes)
// brings Qt's GL libraries: the program loads its module only on a window system where a GL
// context can be made (the X11 run's virtual display). The screenless platform composes nothing,
// also beside a display where it makes GL contexts, and flushed a composed window into a crash.
// Nor does Qt's X platform told to use no GL (QT_XCB_GL_INTEGRATION=none, what it has where neither
// GLX nor EGL works for it), where asking for the shared GL context only had Qt warn that it
// cannot make one.
class ProgramOnScreen : public ProgramTest {};

TEST_F(ProgramOnScreen, TheWindowsLoadQtsGLWidgetsOnlyOnAWindowSystemWhereGLWorks)
{
    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY");
    struct Case {
        const char* platform;
        const char* glIntegration;
    };
    for (const Case& c : { Case { "offscreen", "" }, Case { "xcb", "" }, Case { "xcb", "none" } }) {
        const QString platform = QString::fromLatin1(c.platform);
        const QString glIntegration = QString::fromLatin1(c.glIntegration);
        SCOPED_TRACE((platform + u' ' + glIntegration).toStdString());
        if (platform == QLatin1String("xcb") && !display)
            continue;
        extraEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        extraEnvironment.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), glIntegration);
        extraEnvironment.insert(QStringLiteral("ZADUDOZERE_TEST_LIBRARIES"), QStringLiteral("1"));
        // Runs on past its first paint.
        QElapsedTimer sinceShown;
        const auto painted = [&sinceShown](const QStringList& lines) {
            if (!sinceShown.isValid() && lines.contains(QStringLiteral("window mainWindow: VELMORA CRM")))
                sinceShown.start();
            return sinceShown.isValid() && sinceShown.elapsed() > 1000;
        };
        const Run run = start(60000, painted);
        EXPECT_FALSE(run.finished) << "exit code " << run.exitCode;
        EXPECT_TRUE(run.otherLines.isEmpty()) << run.otherLines.join(u'\n').toStdString();
        const QStringList libraries = run.hookLines.filter(QStringLiteral("library mainWindow: "));
        ASSERT_FALSE(libraries.filter(QStringLiteral("libQt6Widgets")).isEmpty()) << run.hookLines.join(u'\n').toStdString();
        // The program itself says whether a GL context can be made here: the test makes none, as
        // the GL drivers' own allocations would count as its leaks in a sanitize build.
        const bool gl = run.hookLines.contains(QStringLiteral("graphics mainWindow: gl"));
        if (!glIntegration.isEmpty()) {
            EXPECT_FALSE(gl) << run.hookLines.join(u'\n').toStdString();
        }
        const bool composes = platform == QLatin1String("xcb") && gl;
        EXPECT_TRUE(run.hookLines.contains(composes ? QStringLiteral("composed mainWindow: yes") : QStringLiteral("composed mainWindow: no")))
            << run.hookLines.join(u'\n').toStdString();
        for (const QString& library : { QStringLiteral("/libzadudozere-compose.so"), QStringLiteral("/libQt6OpenGLWidgets.so") }) {
            SCOPED_TRACE(library.toStdString());
            EXPECT_EQ(!libraries.filter(library).isEmpty(), composes) << libraries.join(u'\n').toStdString();
        }
    }
}

namespace {

// A screen of 1920 by 1080 for the screenless platform, whose own is 800 by 800.
QString screenConfig(const QTemporaryDir& folder, const QSize& size)
{
    const QString path = QDir(folder.path()).filePath(QStringLiteral("screen-%1x%2.json").arg(size.width()).arg(size.height()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QStringLiteral(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": %1, "height": %2,)"
                              R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                   .arg(size.width()).arg(size.height()).toUtf8());
    return path;
}

QString reported(const QStringList& hookLines, const QString& prefix)
{
    for (const QString& line : hookLines) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return {};
}

} // namespace

// Closing the main window ends the program, as a Linux program with no window left does, also
// while the settings window is open (it cannot bring the main window back). The stores were saved
// and are closed: SQLite leaves no write-ahead log beside a store it closed.
TEST_F(ProgramTest, ClosingTheMainWindowEndsTheProgramWithItsStoresClosed)
{
    struct Case {
        const char* steps;
        QStringList windows;
    };
    const Case cases[] = {
        { "main", { QStringLiteral("window mainWindow: VELMORA CRM") } },
        { "settings,main", { QStringLiteral("window mainWindow: VELMORA CRM"), QStringLiteral("window settingsWindow: Настройки") } },
    };
    const QString store = QDir(storageRoot(home)).filePath(QStringLiteral("Database/ZADUDOZERE.store"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        extraEnvironment.insert(QStringLiteral("ZADUDOZERE_TEST_CLOSE"), QString::fromLatin1(c.steps));
        const Run run = start(120000);
        ASSERT_TRUE(run.finished) << "still running once its main window closed: " << run.hookLines.join(u'\n').toStdString();
        EXPECT_EQ(run.exitCode, 0);
        for (const QString& window : c.windows)
            EXPECT_TRUE(run.hookLines.contains(window)) << run.hookLines.join(u'\n').toStdString();
        EXPECT_FALSE(reported(run.hookLines, QStringLiteral("geometry mainWindow: ")).isEmpty());
        EXPECT_TRUE(QFileInfo::exists(store));
        EXPECT_FALSE(QFileInfo::exists(store + QStringLiteral("-wal"))) << "the store was left open";
        EXPECT_TRUE(run.otherLines.isEmpty()) << run.otherLines.join(u'\n').toStdString();
    }
}

// The main window opens where it was left, at its size, on the next start; a place that no screen
// there is now can hold (a smaller screen) is not restored and the window opens as on a first start.
TEST_F(ProgramTest, TheMainWindowOpensWhereItWasLeftWhereAScreenHoldsIt)
{
    const QString large = screenConfig(runtimeDir, QSize(1920, 1080));
    const QString small = screenConfig(runtimeDir, QSize(1280, 800));
    ASSERT_FALSE(large.isEmpty());
    ASSERT_FALSE(small.isEmpty());
    const auto run = [&](const QString& screen, const QString& moveTo) {
        extraEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + screen);
        extraEnvironment.insert(QStringLiteral("ZADUDOZERE_TEST_CLOSE"), QStringLiteral("main"));
        extraEnvironment.insert(QStringLiteral("ZADUDOZERE_TEST_GEOMETRY"), moveTo);
        const Run ended = start(120000);
        EXPECT_TRUE(ended.finished);
        EXPECT_TRUE(ended.otherLines.isEmpty()) << ended.otherLines.join(u'\n').toStdString();
        return reported(ended.hookLines, QStringLiteral("geometry mainWindow: "));
    };

    const QString firstStart = run(large, QString());
    ASSERT_FALSE(firstStart.isEmpty());
    // The user moves it and makes it larger, then closes it.
    const QString left = run(large, QStringLiteral("150,120,1500,900"));
    ASSERT_NE(left, firstStart);
    EXPECT_EQ(run(large, QString()), left) << "opened where it was left";
    // On a smaller screen that place does not fit: the first start's size, on the screen.
    const QString onSmall = run(small, QString());
    EXPECT_NE(onSmall, left);
    EXPECT_TRUE(onSmall.endsWith(firstStart.section(u' ', 1))) << onSmall.toStdString() << " after " << firstStart.toStdString();
}

namespace {

const QString mainWindowShown = QStringLiteral("window mainWindow: VELMORA CRM");

std::function<bool(const QStringList&)> reports(const QString& line)
{
    return [line](const QStringList& lines) { return lines.contains(line); };
}

std::string joined(const QStringList& lines)
{
    return lines.join(u'\n').toStdString();
}

QString dataFolder(const test::TemporaryHome& home)
{
    return QDir(home.path()).filePath(QStringLiteral(".local/share/ZADUDOZERE"));
}

// What a start that opened the local store leaves: the store, and a snapshot of it for each start
// that found one.
struct OpenedStores {
    bool store = false;
    qsizetype snapshots = 0;
    bool operator==(const OpenedStores&) const = default;
};

OpenedStores openedStores(const test::TemporaryHome& home)
{
    const QDir root(storageRoot(home));
    return { QFileInfo::exists(root.filePath(QStringLiteral("Database/ZADUDOZERE.store"))),
             QDir(root.filePath(QStringLiteral("Backups"))).entryList({ QStringLiteral("*.store") }, QDir::Files).size() };
}

} // namespace

// Two copies of the program on one home open the same stores and lose each other's edits: a second
// start brings the running program's window to the front (here from behind the settings window,
// minimised) and ends without opening a window or a store.
TEST_F(ProgramTest, ASecondStartOnTheSameHomeBringsTheRunningWindowToTheFront)
{
    QProcessEnvironment behind = environment();
    behind.insert(QStringLiteral("ZADUDOZERE_TEST_BACKGROUND"), QStringLiteral("1"));
    Started first(behind);
    ASSERT_TRUE(first.waitFor(reports(QStringLiteral("background mainWindow: minimized")), 120000))
        << joined(first.hookLinesSoFar());
    const OpenedStores before = openedStores(home);

    Started second(environment());
    ASSERT_TRUE(second.waitForEnd(120000)) << "the second start runs on: " << joined(second.hookLinesSoFar());
    const Run handedOver = second.finish();
    EXPECT_EQ(handedOver.exitCode, 0);
    EXPECT_TRUE(handedOver.hookLines.isEmpty()) << joined(handedOver.hookLines);
    EXPECT_TRUE(handedOver.otherLines.isEmpty()) << joined(handedOver.otherLines);
    EXPECT_EQ(openedStores(home), before) << "the second start opened the store";

    EXPECT_TRUE(first.waitFor(reports(QStringLiteral("activated mainWindow: normal")), 60000))
        << joined(first.hookLinesSoFar());
    EXPECT_TRUE(first.running()) << "one program remains";
    const Run running = first.finish();
    EXPECT_TRUE(running.otherLines.isEmpty()) << joined(running.otherLines);
}

// The guard is against the accident, not against a second library on purpose: another home (its own
// data folder and Documents) starts a program of its own beside the first.
TEST_F(ProgramTest, AStartOnAnotherHomeRunsBesideTheFirst)
{
    Started first(environment());
    ASSERT_TRUE(first.waitFor(reports(mainWindowShown), 120000)) << joined(first.hookLinesSoFar());
    test::TemporaryHome other(QStringLiteral("other"));
    Started second(environment());
    EXPECT_TRUE(second.waitFor(reports(mainWindowShown), 120000)) << joined(second.hookLinesSoFar());
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(second.running());
    EXPECT_TRUE(openedStores(other).store);
    for (Started* program : { &first, &second }) {
        const Run run = program->finish();
        EXPECT_TRUE(run.otherLines.isEmpty()) << joined(run.otherLines);
    }
}

// A program killed outright leaves its lock behind; the lock names a process that is gone, so the
// next start takes it over and runs.
TEST_F(ProgramTest, ALockLeftByAKilledProgramDoesNotStopTheNextStart)
{
    const QString lock = QDir(dataFolder(home)).filePath(QString::fromLatin1(SingleInstance::lockFileName));
    {
        Started killed(environment());
        ASSERT_TRUE(killed.waitFor(reports(mainWindowShown), 120000)) << joined(killed.hookLinesSoFar());
        killed.signal(SIGKILL);
        ASSERT_TRUE(killed.waitForEnd(60000));
    }
    ASSERT_TRUE(QFileInfo::exists(lock)) << "the killed program left no lock to test with";
    const Run next = start(120000, reports(mainWindowShown));
    EXPECT_FALSE(next.finished) << "exit code " << next.exitCode << ": " << joined(next.hookLines);
    EXPECT_EQ(next.hookLines, QStringList { mainWindowShown });
    EXPECT_TRUE(next.otherLines.isEmpty()) << joined(next.otherLines);
}

// A program that holds the lock but does not answer (one that does not listen, one that hangs) may
// still be saving: the start says in an alert that the program runs and opens no store.
TEST_F(ProgramTest, WhenTheRunningProgramDoesNotAnswerTheStartSaysSoAndOpensNothing)
{
    const struct Case {
        const char* name;
        std::function<std::shared_ptr<void>()> hold;
    } cases[] = {
        { "a live process holds the lock and does not listen",
          [this]() -> std::shared_ptr<void> {
              QDir().mkpath(dataFolder(home));
              auto lock = std::make_shared<QLockFile>(QDir(dataFolder(home)).filePath(QString::fromLatin1(SingleInstance::lockFileName)));
              EXPECT_TRUE(lock->tryLock(0));
              return lock;
          } },
        { "the running program hangs",
          [this]() -> std::shared_ptr<void> {
              auto hung = std::make_shared<Started>(environment());
              EXPECT_TRUE(hung->waitFor(reports(mainWindowShown), 120000)) << joined(hung->hookLinesSoFar());
              hung->signal(SIGSTOP);
              return std::shared_ptr<void>(hung.get(), [hung](void*) {
                  hung->signal(SIGCONT);
                  hung->finish();
              });
          } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<void> holder = c.hold();
        const OpenedStores before = openedStores(home);
        const Run run = start(120000);
        ASSERT_TRUE(run.finished) << joined(run.hookLines);
        EXPECT_EQ(run.exitCode, 1);
        ASSERT_EQ(run.hookLines.size(), 1) << joined(run.hookLines);
        EXPECT_TRUE(run.hookLines.front().startsWith(
            QStringLiteral("dialog alreadyRunningAlert: Программа VELMORA CRM уже запущена, но не отвечает.")))
            << run.hookLines.front().toStdString();
        EXPECT_TRUE(run.otherLines.isEmpty()) << joined(run.otherLines);
        EXPECT_EQ(openedStores(home), before) << "a store was opened";
    }
}

// The lock guarded the settings folder, not the folder that holds the stores: two homes whose
// Documents folder is one, or one home run with two data folders, ran two programs on one
// "VELMORA CRM Library", and the first one's saves failed for good. A second program that would
// open a library folder open elsewhere says so and opens nothing; the first runs on.
TEST_F(ProgramTest, ASecondProgramOnALibraryFolderOpenElsewhereSaysSoAndOpensNothing)
{
    const struct Case {
        const char* name;
        std::function<std::unique_ptr<test::TemporaryHome>(QProcessEnvironment&)> elsewhere;
    } cases[] = {
        { "another home whose Documents folder is this home's",
          [this](QProcessEnvironment&) {
              auto other = std::make_unique<test::TemporaryHome>(QStringLiteral("other"));
              const QString config = QDir(other->path()).filePath(QStringLiteral(".config"));
              QDir().mkpath(config);
              QFile dirs(QDir(config).filePath(QStringLiteral("user-dirs.dirs")));
              EXPECT_TRUE(dirs.open(QIODevice::WriteOnly));
              dirs.write("XDG_DOCUMENTS_DIR=\"" + QFile::encodeName(home.documents()) + "\"\n");
              return other;
          } },
        { "this home with another data folder",
          [this](QProcessEnvironment& environment) {
              environment.insert(QStringLiteral("XDG_DATA_HOME"), QDir(home.scratch()).filePath(QStringLiteral("other-data")));
              return std::unique_ptr<test::TemporaryHome>();
          } },
    };
    Started first(environment());
    ASSERT_TRUE(first.waitFor(reports(mainWindowShown), 120000)) << joined(first.hookLinesSoFar());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OpenedStores before = openedStores(home);
        QProcessEnvironment secondEnvironment;
        const std::unique_ptr<test::TemporaryHome> other = c.elsewhere(secondEnvironment);
        QProcessEnvironment environmentThere = environment();
        environmentThere.insert(secondEnvironment);
        Started second(environmentThere);
        ASSERT_TRUE(second.waitForEnd(120000)) << "the second program runs on: " << joined(second.hookLinesSoFar());
        const Run refused = second.finish();
        EXPECT_EQ(refused.exitCode, 1);
        ASSERT_EQ(refused.hookLines.size(), 1) << joined(refused.hookLines);
        EXPECT_TRUE(refused.hookLines.front().startsWith(QStringLiteral("dialog libraryOpenElsewhereAlert: Папка библиотеки «")
                                                         + storageRoot(home) + QStringLiteral("» уже открыта в другой программе VELMORA CRM")))
            << refused.hookLines.front().toStdString();
        EXPECT_TRUE(refused.otherLines.isEmpty()) << joined(refused.otherLines);
        EXPECT_EQ(openedStores(home), before) << "the second program opened the store";
        EXPECT_TRUE(first.running());
    }
    const Run running = first.finish();
    EXPECT_TRUE(running.otherLines.isEmpty()) << joined(running.otherLines);
}

// The desktop session's end, `kill` and Ctrl+C in a terminal ended the program where it stood,
// losing what it saves on the way out. They quit it as "Завершить" does: what quitting keeps (here
// the main window's place) is saved and the stores are closed.
TEST_F(ProgramTest, TheSignalsThatEndAProgramQuitItAsQuittingDoes)
{
    for (const int number : { SIGTERM, SIGINT, SIGHUP }) {
        SCOPED_TRACE(strsignal(number));
        const test::TemporaryHome fresh(QStringLiteral("signal-%1").arg(number));
        Started program(environment());
        ASSERT_TRUE(program.waitFor(reports(mainWindowShown), 120000)) << joined(program.hookLinesSoFar());
        const pid_t pid = program.programPid();
        ASSERT_NE(pid, 0);
        ASSERT_EQ(::kill(pid, number), 0);
        ASSERT_TRUE(program.waitForEnd(60000)) << "still running after the signal";
        const Run ended = program.finish();
        EXPECT_EQ(ended.exitCode, 0);
        EXPECT_TRUE(ended.otherLines.isEmpty()) << joined(ended.otherLines);
        const QString store = QDir(storageRoot(fresh)).filePath(QStringLiteral("Database/ZADUDOZERE.store"));
        EXPECT_TRUE(QFileInfo::exists(store));
        EXPECT_FALSE(QFileInfo::exists(store + QStringLiteral("-wal"))) << "the store was left open";
        QFile settings(QDir(dataFolder(fresh)).filePath(QStringLiteral("Settings.json")));
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
        EXPECT_TRUE(settings.readAll().contains("window.mainGeometry")) << "nothing was saved on the way out";
    }
}

// libgcrypt must start once, on the main thread, before another thread uses it. The keychain's
// Secret Service client (on the main thread) and the audio module's SSH protocol (loaded on a
// thread of the pool) raced to start it, and about one start in twenty aborted
// ("gcry_create_nonce: called in non-operational state"). A burst of starts with a keyring on the
// bus, the library's start held a moment so that a racing thread would be caught in it: each
// start runs and the library started on the main thread.
TEST_F(ProgramTest, ABurstOfStartsWithTheKeyringNeverRacesTheCryptoLibrarysStart)
{
    extraEnvironment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ZD_CRYPTO_START_PROBE));
    extraEnvironment.insert(QStringLiteral("ZD_CRYPTO_START_PROBE_FOR"), QStringLiteral(ZD_APP_EXECUTABLE));
    // A sanitize build wants its runtime first; the probe is loaded before it on purpose.
    extraEnvironment.insert(QStringLiteral("ASAN_OPTIONS"),
                            qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":verify_asan_link_order=0"));
    const QString started = QStringLiteral("crypto start: main thread");
    for (int start = 0; start < 8; ++start) {
        SCOPED_TRACE(start);
        Started program(environment(), QStringLiteral(ZD_KEYRING_SCRIPT));
        // The session restore reads the keychain as the window appears; it runs on a moment after.
        QElapsedTimer sinceShown;
        const bool settled = program.waitFor([&](const QStringList& lines) {
            if (!sinceShown.isValid() && lines.contains(mainWindowShown))
                sinceShown.start();
            return sinceShown.isValid() && sinceShown.elapsed() > 1500;
        }, 120000);
        const Run run = program.finish();
        EXPECT_TRUE(settled) << "ended: " << joined(run.hookLines) << '\n' << joined(run.otherLines);
        EXPECT_EQ(run.hookLines.filter(QStringLiteral("crypto start: ")), QStringList{started}) << joined(run.hookLines);
        EXPECT_TRUE(run.otherLines.filter(QStringLiteral("gcry")).isEmpty()) << joined(run.otherLines);
    }
}
