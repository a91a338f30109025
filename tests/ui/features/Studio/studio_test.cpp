/*
 * Runs the studio section in a real web engine against a local server, and tests its navigation
 * rules separately without a page. The fixture scripts a probe page at /studio, makes accounts
 * with a given token, and builds views whose outgoing links land in a list. Tests question the
 * page through evaluate() and press it through click(), and both run the event loop until the page
 * has answered. Clicks need a page that already takes input, so studio() waits for that unless
 * told not to. The last test puts a section into the application's own windows and checks that
 * they survive it.
 */
#include "app/SceneWindow.h"
#include "services/Cloud/cloud_support.h"
#include "support/Screenshot.h"
#include "support/TemporaryHome.h"
#include "support/TestServer.h"
#include "support/X11Window.h"
#include "models/Models.h"
#include "store/ModelContainer.h"
#include "ui/design/ApplicationLook.h"
#include "ui/design/EmptyState.h"
#include "ui/design/FileChooser.h"
#include "ui/features/Community/CommunityHomeView.h"
#include "ui/features/Root/AppSection.h"
#include "ui/features/Root/RootView.h"
#include "ui/features/Root/Screens.h"
#include "ui/features/Root/SidebarRow.h"
#include "ui/features/Studio/CreatorStudioView.h"
#include "ui/features/Studio/StudioNavigation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMessageBox>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <QWindow>

#include <gtest/gtest.h>

#include <mutex>

using namespace zd;
using namespace zd::ui;
using namespace zd::test;
using Decision = StudioNavigation::Decision;

namespace {

// Sixteen hexadecimal digits four times over: 64 characters in lower case, the form the token test
// then breaks by length and by case.
const QString goodToken = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// Records what the page's own scripts find before anything else of theirs runs, and counts the
// presses that reach it. The page marks its download link as one: a plain link to another path of
// the server stays out of the view, whatever the reply would have been.
const QByteArray probePage = R"(<!doctype html><html><head><meta charset="utf-8"><script>
window.seenToken = typeof window.__crmToken === "string" ? window.__crmToken : "undefined";
window.seenNative = String(window.__crmNative);
window.presses = 0;
document.addEventListener("mousedown", function() { window.presses += 1; }, true);
// The late link's page is busy when it is clicked: its navigation reaches the program well after the
// click, as on a loaded machine.
document.addEventListener("click", function(event) {
  if (event.target.id !== "late") return;
  var start = Date.now();
  while (Date.now() - start < 1500) {}
}, true);
</script></head><body style="margin:0">
<p><a id="fragment" href="#leads">фрагмент</a></p>
<p><a id="slash" href="/studio/">слэш</a></p>
<p><a id="deep" href="/studio/x">глубже</a></p>
<p><a id="other" href="https://example.com/">другой сайт</a></p>
<p><a id="mail" href="mailto:team@example.com">почта</a></p>
<p><a id="plain" href="http://example.com/">http</a></p>
<p><a id="late" href="https://example.com/late">позже</a></p>
<p><input id="one" type="file"> <input id="many" type="file" multiple></p>
<p><a id="file" href="/file" download>файл</a></p>
</body></html>)";

class StudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        applyApplicationLook(*qApp);
        // The shared chooser is a process-wide pointer to a member of this fixture, so TearDown
        // clears it before that member is destroyed.
        FileChooser::setShared(&chooser);
        server.script(QStringLiteral("GET"), QStringLiteral("/studio"), TestServer::Scripted { 200, probePage, QStringLiteral("text/html; charset=utf-8"), 0, 1000, {}, {} });
    }

    void TearDown() override { FileChooser::setShared(nullptr); }

    // The server's loopback address becomes the studio's origin, and the fake store keeps the
    // account away from the user's real credentials. The token is set as given, malformed or
    // absent, so a test can see what the view does with it.
    std::unique_ptr<CloudAccount> account(const std::optional<QString>& token)
    {
        CloudAccount::Environment environment;
        environment.baseUrl = server.baseUrl().toString();
        environment.credentials = &keychain;
        auto out = std::make_unique<CloudAccount>(environment);
        CloudAccountTestProbe::setToken(*out, token);
        return out;
    }

    // A studio section, shown and loaded; pressed until it takes input unless the test needs a page
    // the user has not touched.
    std::unique_ptr<CreatorStudioView> studio(CloudAccount& account, const QString& startPage = QStringLiteral("news"),
                                              bool readyForClicks = true)
    {
        StudioEnvironment environment;
        environment.openURL = [this](const QUrl& url) { opened.push_back(url); };
        auto view = std::make_unique<CreatorStudioView>(account, startPage, environment);
        // Attached before the view is shown, so that a load which ends early is still counted.
        QSignalSpy loaded(view->webView()->page(), &QWebEnginePage::loadFinished);
        view->resize(900, 700);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // wait() looks only at signals still to come, and the load may have ended while the window
        // was being exposed, so the count is tried first.
        EXPECT_TRUE(loaded.size() > 0 || loaded.wait(20000));
        if (readyForClicks)
            waitUntilPressesArrive(*view);
        return view;
    }

    // A loaded page may still drop input until its first frame is on screen, longer on a busy
    // machine: press an empty corner until the page counts one, so that the first real click lands.
    // The page is asked once a press: on a loaded machine each question takes a while, and asking
    // it over and over while waiting once outlasted the test's time with no word of why.
    static void waitUntilPressesArrive(CreatorStudioView& view)
    {
        QWebEnginePage* page = view.webView()->page();
        // A page that keeps no press count could not answer the question below, so it is left
        // alone instead of running into the deadline.
        if (evaluate(page, QStringLiteral("typeof window.presses")).toString() != QStringLiteral("number"))
            return;
        // The web engine takes input through an inner widget that it sets as the view's focus
        // proxy; a press sent to the outer widget would not reach the page.
        QWidget* target = view.webView()->webView()->focusProxy();
        ASSERT_NE(target, nullptr);
        // Four pixels in from the bottom right, away from the probe page's links, which sit at the
        // top left.
        const QPoint corner(target->width() - 4, target->height() - 4);
        QDeadlineTimer deadline(120'000);
        int attempts = 0;
        for (; presses(page) == 0 && !deadline.hasExpired(); ++attempts) {
            QTest::mouseClick(target, Qt::LeftButton, {}, corner);
            QTest::qWait(250);
        }
        ASSERT_GT(presses(page), 0) << "the page took none of " << attempts << " presses";
    }

    // The count lives in the page's own window object, so a newly loaded document starts again at
    // 0.
    static int presses(QWebEnginePage* page) { return evaluate(page, QStringLiteral("window.presses")).toInt(); }

    // The engine answers later through the callback, so the event loop has to turn until it does.
    // The result is the value of the script's last expression; scripts run just for their effect
    // end in 1 so that they yield a plain value.
    static QVariant evaluate(QWebEnginePage* page, const QString& script)
    {
        QVariant result;
        bool done = false;
        page->runJavaScript(script, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 20000)) << script.toStdString();
        return result;
    }

    // A real click on an element of the page, as a person makes it.
    static void click(CreatorStudioView& view, const QString& id)
    {
        QWebEnginePage* page = view.webView()->page();
        // Takes the element's centre in page coordinates, which match the widget's at a zoom of 1:
        // a link at left 0, 60 wide, is pressed at x = 30.
        const QVariantList box = evaluate(page, QStringLiteral("(function(){var r=document.getElementById('%1')"
                                                               ".getBoundingClientRect();return [r.left+r.width/2,"
                                                               "r.top+r.height/2];})()")
                                                    .arg(id))
                                     .toList();
        ASSERT_EQ(box.size(), 2) << id.toStdString();
        QWidget* target = view.webView()->webView()->focusProxy();
        ASSERT_NE(target, nullptr);
        const QPoint at(qRound(box[0].toDouble()), qRound(box[1].toDouble()));
        // Read before the press: going from 3 to 4 means it arrived, and so does falling from 3 to
        // 0 with a new document. That is why the check below asks for a different count and not a
        // larger one.
        const int before = presses(page);
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
        // A link that loads a new page counts from nought again.
        QTRY_VERIFY_WITH_TIMEOUT(presses(page) != before, 10000);
    }

    static QUrl address(CreatorStudioView& view) { return view.webView()->page()->url(); }

    // Accounts and views are locals of the test bodies, so they go before these members, which
    // they reach through pointers and callbacks.
    TestServer server;
    TemporaryHome home;
    FakeCredentialStore keychain;
    ScriptedFileChooser chooser;
    std::vector<QUrl> opened;
};

} // namespace

TEST(StudioNavigationPolicy, StaysOnTheStudiosOwnOriginAndLetsOnlyClickedLinksOut)
{
    const std::optional<QUrl> origin = StudioNavigation::origin(QStringLiteral("https://studio.example.com"));
    ASSERT_TRUE(origin.has_value());
    // The flag link says that a clicked link asked for the navigation, and mainFrame that the
    // whole page would move rather than a frame in it.
    struct Case {
        const char* url;
        bool link;
        bool mainFrame;
        Decision decision;
    };
    // On the studio's own origin the path /studio is allowed whoever asks, with or without a
    // trailing slash, query or fragment. Elsewhere an address goes outside only if a link was
    // clicked, in the main frame, and the scheme is https or mailto: the other host with both
    // flags set opens outside, and with either one cleared it is dropped. A blob becomes a
    // download. Port 443 is the default for https and %73 is an encoded s, so both of those
    // spellings still name the studio.
    const Case cases[] = {
        { "https://studio.example.com/studio#news", false, true, Decision::Allow },
        { "https://studio.example.com/studio#leads", true, true, Decision::Allow },
        { "https://studio.example.com/studio/", true, true, Decision::Allow },
        { "https://studio.example.com:443/studio?x=1", true, true, Decision::Allow },
        { "https://studio.example.com/%73tudio", true, true, Decision::Allow },
        { "https://studio.example.com/studio", true, false, Decision::Allow },
        // The same host over http, or on another port, is another origin.
        { "http://studio.example.com/studio", true, true, Decision::Drop },
        { "https://studio.example.com:8443/studio", false, true, Decision::Drop },
        { "https://studio.example.com:8443/studio", true, true, Decision::OpenOutside },
        { "https://studio.example.com/studio/x", true, true, Decision::OpenOutside },
        { "https://studio.example.com/studio/x", false, true, Decision::Drop },
        { "https://other.example.com/", true, true, Decision::OpenOutside },
        { "https://other.example.com/", true, false, Decision::Drop },
        { "https://other.example.com/", false, true, Decision::Drop },
        { "mailto:team@example.com", true, true, Decision::OpenOutside },
        { "mailto:team@example.com", false, false, Decision::Drop },
        { "http://other.example.com/", true, true, Decision::Drop },
        { "javascript:alert(1)", true, true, Decision::Drop },
        { "HTTPS://other.example.com/", true, true, Decision::OpenOutside },
        { "blob:https://studio.example.com/5b1c", false, true, Decision::Download },
        { "", true, true, Decision::Drop },
    };
    for (const Case& item : cases)
        EXPECT_EQ(StudioNavigation::decide(QUrl(QString::fromLatin1(item.url)), item.link, item.mainFrame, origin),
                  item.decision)
            << item.url << " link " << item.link << " main " << item.mainFrame;

    // Only https, or http on a loopback host, makes a studio origin.
    const std::pair<const char*, bool> origins[] = {
        { "https://studio.example.com", true }, { "http://127.0.0.1:8765", true }, { "http://localhost:9", true },
        { "http://[::1]:9", true },             { "http://studio.example.com", false }, { "ftp://127.0.0.1", false },
        { "", false },
    };
    for (const auto& [address, studio] : origins)
        EXPECT_EQ(StudioNavigation::origin(QString::fromLatin1(address)).has_value(), studio) << address;
    const auto local = StudioNavigation::origin(QStringLiteral("http://127.0.0.1:8765"));
    EXPECT_EQ(StudioNavigation::decide(QUrl(QStringLiteral("http://127.0.0.1:8765/studio")), false, true, local),
              Decision::Allow);
    EXPECT_EQ(StudioNavigation::decide(QUrl(QStringLiteral("http://localhost:8765/studio")), false, true, local),
              Decision::Drop);
    EXPECT_EQ(StudioNavigation::decide(QUrl(QStringLiteral("http://127.0.0.1:8766/studio")), false, true, local),
              Decision::Drop);
    // The text is the bare origin, without a path or closing slash; a port that was given stays in
    // it.
    EXPECT_EQ(StudioNavigation::originText(*origin), QStringLiteral("https://studio.example.com"));
    EXPECT_EQ(StudioNavigation::originText(*local), QStringLiteral("http://127.0.0.1:8765"));
}

TEST(StudioNavigationPolicy, ADownloadOffersTheLastPartOfItsName)
{
    // Both kinds of slash count as separators whatever the platform, and a leading one leaves no
    // empty name.
    const std::pair<const char*, const char*> names[] = {
        { "a/b/c.txt", "c.txt" }, { "c.txt", "c.txt" }, { "a\\b\\c.txt", "c.txt" }, { "/c.txt", "c.txt" } };
    for (const auto& [suggested, offered] : names)
        EXPECT_EQ(StudioWebView::offeredFileName(QString::fromLatin1(suggested)), QString::fromLatin1(offered));
}

TEST_F(StudioTest, OnlyAWellFormedTokenReachesThePageBeforeItsScripts)
{
    struct Case {
        std::optional<QString> token;
        bool handed;
    };
    // One character short, one too many, capitals, and no token at all. A rejected token has to
    // look to the page exactly like a missing one.
    const Case cases[] = {
        { goodToken, true },
        { goodToken.left(63), false },
        { goodToken + u'a', false },
        { goodToken.toUpper(), false },
        { std::nullopt, false },
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.token.value_or(QStringLiteral("none")).toStdString());
        auto signedIn = account(item.token);
        auto view = studio(*signedIn);
        QWebEnginePage* page = view->webView()->page();
        EXPECT_EQ(view->windowTitle(), QStringLiteral("Vazavuv Avudev"));
        EXPECT_EQ(address(*view).fragment(), QStringLiteral("news"));
        // The probe stores this in the first script of its head, so a token handed over after
        // loading would show as "undefined" although it had arrived.
        EXPECT_EQ(evaluate(page, QStringLiteral("window.seenToken")).toString(),
                  item.handed ? goodToken : QStringLiteral("undefined"));
        // The flag comes and goes with the token; the page turns a missing value into the text
        // "undefined".
        EXPECT_EQ(evaluate(page, QStringLiteral("window.seenNative")).toString(),
                  item.handed ? QStringLiteral("true") : QStringLiteral("undefined"));
    }
    // The request itself never carries the session.
    for (const QJsonValue entry : server.requests().array())
        EXPECT_FALSE(entry.toObject().value("headers").toObject().contains(QStringLiteral("Authorization")));
}

TEST_F(StudioTest, LinksStayOnTheStudioOrGoOutOnlyWhenClicked)
{
    auto signedIn = account(goodToken);
    auto view = studio(*signedIn);

    // A fragment link stays within the loaded document: the address changes, the path does not.
    click(*view, QStringLiteral("fragment"));
    QTRY_COMPARE_WITH_TIMEOUT(address(*view).fragment(), QStringLiteral("leads"), 10000);
    EXPECT_EQ(address(*view).path(), QStringLiteral("/studio"));

    // Taken after the first click, so the address that must now stand still already ends in
    // #leads.
    const QUrl before = address(*view);
    // A null in opens means that the click must open nothing.
    struct Case {
        const char* id;
        const char* opens;
    };
    // The stand-in studio is http on loopback: its deeper paths are http too, so nothing opens them.
    for (const Case& item : { Case { "deep", nullptr }, Case { "other", "https://example.com/" },
                              Case { "mail", "mailto:team@example.com" }, Case { "plain", nullptr },
                              Case { "late", "https://example.com/late" } }) {
        SCOPED_TRACE(item.id);
        opened.clear();
        // For "late" the page spins for 1500 ms after the click, so the link is still recognised
        // as clicked when its navigation arrives long after the press.
        click(*view, QString::fromLatin1(item.id));
        if (item.opens) {
            // A busy machine may take a while to hand the link over.
            QTRY_COMPARE_WITH_TIMEOUT(opened.size(), std::size_t(1), 10000);
            EXPECT_TRUE(opened[0].toString().endsWith(QString::fromLatin1(item.opens))) << opened[0].toString().toStdString();
        } else {
            // There is no signal for something that does not happen, so the test gives it time
            // before it looks.
            QTest::qWait(400);
            EXPECT_TRUE(opened.empty());
        }
        EXPECT_EQ(address(*view), before) << "the view does not move";
    }

    // Kept for last because this link does move the view, and the comparisons in the loop need the
    // address to stay put.
    click(*view, QStringLiteral("slash"));
    QTRY_COMPARE_WITH_TIMEOUT(address(*view).path(), QStringLiteral("/studio/"), 10000);
}

TEST_F(StudioTest, ScriptsAndFramesNeitherLeaveTheStudioNorOpenAnything)
{
    // A real listener on another port: a connection waiting on it would show that the engine had
    // begun a request, even if the address never changed.
    QTcpServer elsewhere;
    ASSERT_TRUE(elsewhere.listen(QHostAddress::LocalHost));
    auto signedIn = account(goodToken);
    // The page is left unpressed, so that no user gesture is there to excuse the navigations its
    // scripts try.
    auto view = studio(*signedIn, QStringLiteral("news"), false);
    QWebEnginePage* page = view->webView()->page();
    const QUrl before = address(*view);

    // The same host and path on another port, the same port under another host name, and a foreign
    // site: each differs from the studio's origin in its own way.
    const QStringList targets = {
        QStringLiteral("http://127.0.0.1:%1/studio").arg(elsewhere.serverPort()),
        QStringLiteral("http://localhost:%1/studio").arg(server.port()),
        QStringLiteral("https://example.com/"),
    };
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        evaluate(page, QStringLiteral("location.href = '%1'; 1").arg(target));
        QTest::qWait(500);
        EXPECT_EQ(address(*view), before);
    }
    // A frame with a foreign address has to stay empty without its address being passed to the
    // browser instead.
    evaluate(page, QStringLiteral("var f = document.createElement('iframe'); f.src = 'https://example.com/';"
                                  "document.body.appendChild(f); 1"));
    QTest::qWait(500);
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(elsewhere.hasPendingConnections()) << "the other port got no request";

    // The user's click is used up by the link it followed: a script's navigation after it finds none.
    waitUntilPressesArrive(*view);
    // This link counts as clicked, but its http address opens nothing, so the list stays empty and
    // a later entry could only come from the script.
    click(*view, QStringLiteral("deep"));
    QTest::qWait(400);
    evaluate(page, QStringLiteral("location.href = 'https://example.com/'; 1"));
    QTest::qWait(500);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(address(*view), before);
    EXPECT_EQ(evaluate(page, QStringLiteral("window.seenToken")).toString(), goodToken) << "still the same document";
}

TEST_F(StudioTest, ANewSectionStartsWithNothingOfTheLastOne)
{
    auto signedIn = account(goodToken);
    {
        // The inner scope destroys the first section before the second is made, as when the user
        // leaves one for the other.
        auto first = studio(*signedIn, QStringLiteral("contracts"));
        evaluate(first->webView()->page(), QStringLiteral("localStorage.setItem('draft', 'договор'); document.cookie = "
                                                          "'seen=1'; 1"));
        // Proves that storage works on this page; without it, the missing draft further down would
        // say nothing.
        EXPECT_EQ(evaluate(first->webView()->page(), QStringLiteral("localStorage.getItem('draft')")).toString(),
                  QStringLiteral("договор"));
    }
    auto second = studio(*signedIn, QStringLiteral("focus"));
    QWebEnginePage* page = second->webView()->page();
    EXPECT_EQ(address(*second).fragment(), QStringLiteral("focus"));
    // Both sections have the same origin and account, so a storage profile kept between them would
    // still hold the draft.
    EXPECT_TRUE(evaluate(page, QStringLiteral("localStorage.getItem('draft')")).isNull());
    EXPECT_EQ(evaluate(page, QStringLiteral("document.cookie")).toString(), QString());
}

TEST_F(StudioTest, ADownloadAsksWhereWithTheLastPartOfItsNameAndACancelWritesNothing)
{
    TestServer::Scripted file { 200, "содержимое", QStringLiteral("text/plain"), 0, 5, {}, {} };
    // The server suggests a name with folders in it, which must not reach the user's choice of
    // place.
    file.headers.insert(QStringLiteral("Content-Disposition"), QStringLiteral("attachment; filename=\"a/b/c.txt\""));
    server.script(QStringLiteral("GET"), QStringLiteral("/file"), file);
    auto signedIn = account(goodToken);
    auto view = studio(*signedIn);

    // The answer is queued before the click, because the chooser is asked while the event loop
    // runs inside the waits that follow.
    chooser.cancelNext();
    click(*view, QStringLiteral("file"));
    QTRY_COMPARE_WITH_TIMEOUT(chooser.asked().size(), 1u, 10000);
    // The engine may have rewritten the slashes before the name gets here, so the test asks only
    // for no slash and for the ending c.txt.
    const QString offered = chooser.asked()[0].request.suggestedName;
    EXPECT_FALSE(offered.contains(u'/')) << offered.toStdString();
    EXPECT_TRUE(offered.endsWith(QStringLiteral("c.txt"))) << offered.toStdString();
    QTest::qWait(500);
    EXPECT_TRUE(QDir(home.scratch()).entryList(QDir::Files).isEmpty());

    // Confirmed, the file lands where the user said.
    const QString target = home.scratch() + QStringLiteral("/сохранено.txt");
    chooser.answer({ target });
    click(*view, QStringLiteral("file"));
    // The file can appear before its contents do, so its size is waited for and not just its
    // existence.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(target).size() > 0, 10000);

    // A blob address becomes a download too, never a page.
    chooser.cancelNext();
    const QUrl before = address(*view);
    evaluate(view->webView()->page(),
             QStringLiteral("location.href = URL.createObjectURL(new Blob(['x'], {type: 'text/plain'})); 1"));
    // The list of questions keeps growing: the cancelled download was the first, the confirmed one
    // the second, and the blob makes three.
    QTRY_COMPARE_WITH_TIMEOUT(chooser.asked().size(), 3u, 10000);
    EXPECT_EQ(address(*view), before);
}

TEST_F(StudioTest, ConfirmIsTrueOnlyForProdolzhitAndAlertShowsNothing)
{
    auto signedIn = account(goodToken);
    CreatorStudioView view(*signedIn, QStringLiteral("news"));
    QSignalSpy loaded(view.webView()->page(), &QWebEnginePage::loadFinished);
    view.show();
    ASSERT_TRUE(loaded.wait(20000));

    for (const auto& [button, answer] : { std::pair { "Продолжить", true }, std::pair { "Отмена", false } }) {
        SCOPED_TRACE(button);
        QStringList shownButtons;
        // confirm() holds the script until the dialog closes, and evaluate() waits for the script,
        // so the button has to be pressed from a timer that fires while both are waiting.
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&, label = QString::fromUtf8(button)] {
            // A tick may come before the dialog is up; it then does nothing and the next one tries
            // again.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            // More than one tick can find the dialog if the wanted button is missing, so the texts
            // are gathered afresh each time.
            shownButtons.clear();
            for (QAbstractButton* each : box->buttons())
                shownButtons << each->text();
            for (QAbstractButton* each : box->buttons())
                if (each->text() == label) {
                    // Stopped before the click, so that no further tick acts on a dialog that is
                    // closing.
                    answerer.stop();
                    each->click();
                    return;
                }
        });
        answerer.start(50);
        // The script's value is what confirm() returned, so this checks the answer the page itself
        // received.
        EXPECT_EQ(evaluate(view.webView()->page(), QStringLiteral("confirm('Удалить договор?')")).toBool(), answer);
        EXPECT_TRUE(shownButtons.contains(QStringLiteral("Продолжить")));
        EXPECT_TRUE(shownButtons.contains(QStringLiteral("Отмена")));
    }

    bool dialogShown = false;
    QTimer watcher;
    // Polls every 10 ms, because a dialog that came up and closed again would leave no trace for a
    // single look at the end.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget())
            dialogShown = true;
    });
    watcher.start(10);
    // Getting the text after the alert shows that the script ran on and was not held up by a
    // dialog.
    EXPECT_EQ(evaluate(view.webView()->page(), QStringLiteral("alert('Сохранено'); 'после'")).toString(),
              QStringLiteral("после"));
    QTest::qWait(200);
    EXPECT_FALSE(dialogShown);
}

TEST_F(StudioTest, AMultipleFileInputAllowsSeveralFilesAndNeverFolders)
{
    auto signedIn = account(goodToken);
    auto view = studio(*signedIn);
    const QString first = home.scratch() + QStringLiteral("/один.wav");
    const QString second = home.scratch() + QStringLiteral("/два.wav");
    // The files are really made, so the page is handed paths that exist.
    for (const QString& path : { first, second }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
    }

    chooser.answer({ first, second });
    click(*view, QStringLiteral("many"));
    QTRY_COMPARE_WITH_TIMEOUT(chooser.asked().size(), 1u, 10000);
    EXPECT_EQ(chooser.asked()[0].kind, FileChooser::Kind::OpenFiles);
    EXPECT_TRUE(chooser.asked()[0].request.multiple);
    // The page receives the choice some time after the chooser has answered, so its own count of
    // files is polled until it is 2.
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(view->webView()->page(), QStringLiteral("document.getElementById('many').files.length"))
                                  .toInt(),
                              2, 10000);

    chooser.cancelNext();
    click(*view, QStringLiteral("one"));
    QTRY_COMPARE_WITH_TIMEOUT(chooser.asked().size(), 2u, 10000);
    // A single input asks for the same kind of dialog, and only the multiple flag differs; neither
    // input may turn into a choice of folders.
    EXPECT_FALSE(chooser.asked()[1].request.multiple);
    EXPECT_EQ(chooser.asked()[1].kind, FileChooser::Kind::OpenFiles);
    QTest::qWait(200);
    // After a cancel the input stays empty, so the page is told of no file.
    EXPECT_EQ(evaluate(view->webView()->page(), QStringLiteral("document.getElementById('one').files.length")).toInt(), 0);
}

TEST_F(StudioTest, TheStandInStudioNamesItsSectionAndThatASessionArrived)
{
    // A fresh server without the fixture's scripted reply, so /studio here is the page that the
    // test server provides by itself.
    TestServer standIn;
    CloudAccount::Environment environment;
    environment.baseUrl = standIn.baseUrl().toString();
    environment.credentials = &keychain;
    CloudAccount signedIn(environment);
    CloudAccountTestProbe::setToken(signedIn, goodToken);
    CreatorStudioView view(signedIn, QStringLiteral("contracts"));
    QSignalSpy loaded(view.webView()->page(), &QWebEnginePage::loadFinished);
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(loaded.wait(20000));
    // The section is asked for by its identifier, contracts, and the page shows the matching
    // Russian title.
    EXPECT_EQ(evaluate(view.webView()->page(), QStringLiteral("document.getElementById('page').textContent")).toString(),
              QStringLiteral("Студия: Договоры"));
    EXPECT_EQ(evaluate(view.webView()->page(), QStringLiteral("document.getElementById('token').textContent")).toString(),
              QStringLiteral("Сессия приложения передана"));
    // The page may say that a session arrived, but the token itself must not be readable in its
    // text.
    EXPECT_FALSE(evaluate(view.webView()->page(), QStringLiteral("document.body.innerText")).toString().contains(goodToken));
    EXPECT_FALSE(saveScreenshot(view, QStringLiteral("studio-contracts"), QSize(900, 600)).isEmpty());
}

namespace {

// Every warning Qt gives while one lives, on any thread; each is still printed as before.
class QtWarnings {
public:
    QtWarnings()
    {
        // Emptied before the handler is installed, while record() cannot yet be running on another
        // thread.
        seen().clear();
        previous() = qInstallMessageHandler(record);
    }
    ~QtWarnings() { qInstallMessageHandler(previous()); }
    // A copy's destructor would take the handler away while the first object still relied on it.
    QtWarnings(const QtWarnings&) = delete;
    QtWarnings& operator=(const QtWarnings&) = delete;

    // Hands out a copy made under the lock, since another thread may add a message at the same
    // moment.
    QStringList all() const
    {
        const std::lock_guard guard(lock());
        return seen();
    }

private:
    static std::mutex& lock()
    {
        static std::mutex mutex;
        return mutex;
    }
    static QStringList& seen()
    {
        static QStringList messages;
        return messages;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        // Keeps warnings, critical and fatal messages; debug and information output is passed on
        // without being counted.
        if (type != QtDebugMsg && type != QtInfoMsg) {
            const std::lock_guard guard(lock());
            seen().append(message);
        }
        // Called after the lock is released, so a slow handler does not hold up other threads that
        // want to log.
        if (previous())
            previous()(type, context, message);
    }
};

} // namespace

// The studio module's entry, linked into this program: the screen the application's factory makes.
extern "C" QWidget* zd_studio_make_view(const zd::ui::ScreenRequest* request);

// A studio section composes its page through the graphics stack. Shown in a window made for plain
// painting, it had Qt make that window over again as a new X window: one the window manager had
// never maximised (its title bar came back, and the next start restored it at its first size), and
// one a script that held the window's id had lost. Where Qt's X platform can make no GL context
// (QT_XCB_GL_INTEGRATION=none, what it has on a display where neither GLX nor EGL works for it), the
// window got none and Qt crashed as it drew the page. Either of the application's windows keeps its X
// window, and with it the state it asked the window manager for; the section shows the studio where
// GL works and says that it cannot where it does not, and Qt warns of nothing.
TEST_F(StudioTest, AStudioSectionKeepsTheWindowItIsShownInAndItsState)
{
    xcb_connection_t* const x11 = x11Connection();
    if (!x11)
        GTEST_SKIP() << "needs the X11 platform";
    // How the program was started decides which half of the test runs: with GL the studio has to
    // load, without it the notice has to appear.
    const bool withoutGL = qEnvironmentVariable("QT_XCB_GL_INTEGRATION") == QLatin1String("none");
    // Registers the module's entry under the screen's name for the whole process; the request is
    // passed by address and need only last for the call.
    registerScreenFactory(QStringLiteral("CreatorStudioView"),
                          [](const ScreenRequest& request) { return zd_studio_make_view(&request); });
    const auto signedIn = account(goodToken);
    CloudUser user;
    user.id = QStringLiteral("u-1");
    user.role = QStringLiteral("user");
    CloudAccountTestProbe::setUser(*signedIn, user);
    // The root view's screens get a library of their own in a folder that is deleted afterwards.
    QTemporaryDir storeFolder;
    CloudAccountTestProbe::setContainer(
        *signedIn, std::make_shared<ModelContainer>(librarySchema(), storeFolder.filePath(QStringLiteral("Library.store"))));
    for (const auto kind : { app::SceneWindow::Kind::main, app::SceneWindow::Kind::settings }) {
        SCOPED_TRACE(kind == app::SceneWindow::Kind::main ? "the main window" : "the settings window");
        app::SceneWindow window(kind);
        // Asked for before the window is shown, so that it comes up maximised from the start.
        window.setWindowState(Qt::WindowMaximized);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The window's X identity before any web page exists; a window made over again would get
        // another one.
        const WId shownAs = window.winId();
        // The state as the X server reports it, not as Qt remembers it. It has to include
        // maximised now, or finding it unchanged later would prove nothing.
        const QStringList maximised = netWmState(x11, static_cast<xcb_window_t>(shownAs));
        ASSERT_TRUE(maximised.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_VERT")));

        // As the application shows a section: the signed-in account's root view, the row clicked
        // once the dashboard it opens on has loaded (a reply aborted as it ends is another matter).
        auto* root = new RootView(*signedIn, window.centralWidget());
        auto* community = root->currentScreen()->findChild<CommunityHomeView*>();
        ASSERT_NE(community, nullptr);
        QSignalSpy dashboardLoaded(community, &CommunityHomeView::loaded);
        // The root view is not put into a layout here, so it is sized by hand to fill the window.
        root->setGeometry(window.centralWidget()->rect());
        root->show();
        ASSERT_TRUE(dashboardLoaded.wait(20000));
        // Recording starts once the dashboard has loaded, so warnings from before the click do not
        // count against the studio.
        const QtWarnings warnings;
        SidebarRow* contracts = nullptr;
        for (SidebarRow* row : root->rows()) {
            if (row->section() == AppSection::contracts)
                contracts = row;
        }
        ASSERT_NE(contracts, nullptr);
        // Laid out, and scrolled into view as the user would.
        QTRY_VERIFY(contracts->height() > 0);
        qobject_cast<QScrollArea*>(root->sidebar())->ensureWidgetVisible(contracts);
        QTest::mouseClick(contracts, Qt::LeftButton);
        ASSERT_EQ(root->selection(), AppSection::contracts);
        // Kept so that a failed cast below can say which screen came instead.
        const QString shown = QString::fromLatin1(root->currentScreen()->metaObject()->className());
        if (withoutGL) {
            const auto* notice = qobject_cast<EmptyState*>(root->currentScreen());
            ASSERT_NE(notice, nullptr) << shown.toStdString();
            EXPECT_EQ(notice->title(), QStringLiteral("Договоры"));
            EXPECT_EQ(notice->message(),
                      QStringLiteral("Студию нельзя показать на этом экране: ей нужна графика OpenGL, а здесь она недоступна."));
            // Not even a hidden web view may be in the window when there is no GL to compose it
            // with.
            EXPECT_EQ(window.findChild<QWebEngineView*>(), nullptr);
            // Painted and on screen for a while, as the studio's page is below.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
            QTest::qWait(500);
        } else {
            auto* section = qobject_cast<CreatorStudioView*>(root->currentScreen());
            ASSERT_NE(section, nullptr) << shown.toStdString();
            // Made by the click, it loads as the event loop next runs.
            QSignalSpy loaded(section->webView()->page(), &QWebEnginePage::loadFinished);
            ASSERT_TRUE(loaded.wait(20000));
            // Its first frame is on screen once it takes a press.
            waitUntilPressesArrive(*section);
        }

        // The widget and its native window are both asked, since the identity has to be unchanged
        // from either side.
        EXPECT_EQ(window.winId(), shownAs);
        EXPECT_EQ(window.windowHandle()->winId(), shownAs);
        // The whole list of states is compared, so losing or gaining some other state fails as
        // well, not just losing the maximised one.
        EXPECT_EQ(netWmState(x11, static_cast<xcb_window_t>(window.winId())), maximised);
        // Qt's own idea of the state is checked too, because it can differ from what the X server
        // holds.
        EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
        // Comparing lists rather than counts makes a failure print the warnings themselves.
        EXPECT_EQ(warnings.all(), QStringList());
        // Pictures are taken of the main window alone, under different names with and without GL
        // so that one run does not overwrite the other's.
        if (kind == app::SceneWindow::Kind::main) {
            EXPECT_FALSE(saveScreenshot(window, withoutGL ? QStringLiteral("studio-in-main-window-without-gl")
                                                          : QStringLiteral("studio-in-main-window"))
                             .isEmpty());
        }
    }
}
