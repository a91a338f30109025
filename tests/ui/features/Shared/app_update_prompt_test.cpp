/*
 * Runs the update prompt against a local test server and looks at the alert it raises. A test sets
 * the program's version, has the server announce a release, shows the view that holds the prompt
 * and waits for the checked signal before it asserts. The signal spy has to exist before the view
 * is shown, because the showing starts the check. Addresses the prompt wants opened go to a
 * callback, which most often gathers them in a list, so no browser starts.
 */
#include "ui/features/Shared/AppUpdatePrompt.h"

#include "services/Cloud/cloud_support.h"
#include "ui/design/ApplicationLook.h"
#include "ui/features/Root/RootView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

using namespace zd;
using namespace zd::test;
using zd::ui::AppUpdatePrompt;

namespace {

// A message box orders its buttons by the platform's habits, so their texts are compared as sorted
// lists.
QStringList sorted(QStringList texts)
{
    texts.sort();
    return texts;
}

// Goes through the top-level windows rather than a prompt's own pointer, so it also finds an alert
// whose prompt is gone or denies having one.
bool anyAlertUp()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(window) && window->isVisible())
            return true;
    return false;
}

class UpdatePrompt : public CloudTest {
protected:
    // The version belongs to the whole process, so it is saved here before a test changes it and
    // put back by the destructor; otherwise it would leak into the tests that follow.
    UpdatePrompt()
        : savedVersion(QCoreApplication::applicationVersion())
    {
        // Registering gives a token the server itself issued. It is then put straight into the
        // client account, without a sign-in through the client.
        const QString token = registerAccount(server, "artist@example.ru", "пароль-123456").value("token").toString();
        account = makeAccount();
        CloudAccountTestProbe::setToken(*account, token);
    }
    ~UpdatePrompt() override { QCoreApplication::setApplicationVersion(savedVersion); }

    // What the server announces as its latest release.
    void announce(const QJsonObject& release)
    {
        QFile file(QDir(server.dataDir()).filePath("release.json"));
        // WriteOnly truncates, so a later announcement replaces the earlier one. The file is
        // closed as it leaves scope, which puts the JSON on disk before the next request is made.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(release).toJson());
    }
    void announce(const QString& version, const QString& url = "https://zadudozere.app/download",
                  const QString& notes = "Исправления и новые шаблоны")
    {
        announce(QJsonObject { { "version", version }, { "url", url }, { "notes", notes } });
    }

    // Shows the view and waits for the check that the showing starts.
    void showAndWait(AppUpdatePrompt& prompt)
    {
        QSignalSpy checked(&prompt, &AppUpdatePrompt::checked);
        view.show();
        // A failed assertion in a helper leaves just the helper, so after a timeout the test goes
        // on and stops at its own assertion on the prompt.
        ASSERT_TRUE(checked.wait(10000));
    }

    AppUpdatePrompt& promptOnView()
    {
        return *new AppUpdatePrompt(&view, *account, [this](const QUrl& url) { opened.append(url); });
    }

    // Matches the visible text exactly and gives null when nothing matches, so a changed wording
    // has to be changed in the tests too.
    static QAbstractButton* button(QMessageBox& alert, const QString& text)
    {
        for (QAbstractButton* candidate : alert.buttons())
            if (candidate->text() == text)
                return candidate;
        return nullptr;
    }

    QString savedVersion;
    // Members are destroyed in reverse order: the view goes first, while the account its prompt
    // was given still exists.
    std::unique_ptr<CloudAccount> account;
    QWidget view;
    QList<QUrl> opened;
};

} // namespace

TEST_F(UpdatePrompt, ANewerReleaseIsOfferedWithItsNotesAndItsDownloadPage)
{
    // Compared as text, "1.10" would sort before "1.9"; the offer proves that the parts are
    // compared as numbers, 10 against 9.
    QCoreApplication::setApplicationVersion("1.9");
    announce("1.10", "https://zadudozere.app/download/1.10");
    AppUpdatePrompt& prompt = promptOnView();

    showAndWait(prompt);

    ASSERT_TRUE(prompt.showing());
    QMessageBox* alert = prompt.alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->text(), "Доступно обновление VELMORA CRM");
    EXPECT_EQ(alert->informativeText(), "Исправления и новые шаблоны");
    QStringList texts;
    for (QAbstractButton* candidate : alert->buttons())
        texts << candidate->text();
    EXPECT_EQ(sorted(texts), sorted({ "Скачать обновление", "Позже" }));
    // Pressing Escape has to mean the same as "Позже", not start a download.
    EXPECT_EQ(alert->escapeButton(), button(*alert, "Позже"));
    const auto seenCheck = seen("/releases/latest");
    // One showing makes one request, and that request carries the account's token.
    ASSERT_EQ(seenCheck.size(), 1u);
    EXPECT_EQ(header(seenCheck[0], "Authorization"), "Bearer " + *account->token());

    button(*alert, "Скачать обновление")->click();

    // The announced address has the version in its path, so a match shows that it came from the
    // release and not from a fixed default.
    EXPECT_EQ(opened, QList<QUrl> { QUrl("https://zadudozere.app/download/1.10") });
    EXPECT_FALSE(prompt.showing());
    ASSERT_TRUE(prompt.release());
    EXPECT_EQ(prompt.release()->version, "1.10") << "the release is kept after the alert closes";
    // showing() turns false with the click, but the alert object goes a little later, once the
    // event loop has run, so this is waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !prompt.alert(); }, 2000));
}

TEST_F(UpdatePrompt, OnlyANewerReleaseIsOffered)
{
    struct Case {
        QString own;
        QString release;
        bool offered;
    };
    // The first differing part decides, as in 2.0 against 1.99. When one version runs out first,
    // the longer one counts as newer: 1.2.0 is offered to 1.2, and 1.2 is not offered to 1.2.0. An
    // empty own version ranks like 0, so 0.5 is offered and 0 is not.
    const std::vector<Case> cases {
        { "1.9", "1.10", true },   { "1.2", "1.2", false }, { "1.2", "1.2.0", true },
        { "1.2.0", "1.2", false }, { "", "0.5", true },     { "", "0", false },
        { "2.0", "1.99", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.own + " -> " + c.release).toStdString());
        QCoreApplication::setApplicationVersion(c.own);
        announce(c.release);
        // A new host for each case takes the previous case's alert away with it, so no result
        // carries over.
        QWidget host;
        auto* prompt = new AppUpdatePrompt(&host, *account, [](const QUrl&) {});
        QSignalSpy checked(prompt, &AppUpdatePrompt::checked);
        host.show();
        ASSERT_TRUE(checked.wait(10000));

        EXPECT_EQ(prompt->showing(), c.offered);
        EXPECT_EQ(prompt->alert() != nullptr, c.offered);
        // A release that is not newer is not kept either: release() stays empty, rather than being
        // filled with the alert held back.
        EXPECT_EQ(prompt->release().has_value(), c.offered);
    }
}

TEST_F(UpdatePrompt, AFailedCheckShowsNothing)
{
    struct Case {
        const char* what;
        std::function<void()> breakIt;
    };
    // The signed-out case stands last because it removes the token from the shared account and
    // nothing puts it back.
    const std::vector<Case> cases {
        { "refused", [this] { server.script("GET", "/releases/latest", 500, R"({"error":"boom"})"); } },
        { "notes missing", [this] { announce(QJsonObject { { "version", "9.0" }, { "url", "https://zadudozere.app/" } }); } },
        { "not JSON", [this] { server.script("GET", "/releases/latest", 200, "<html>"); } },
        { "signed out", [this] { CloudAccountTestProbe::setToken(*account, std::nullopt); } },
    };
    QCoreApplication::setApplicationVersion("1.0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Announced before the break: 9.0 against 1.0 would be offered, so the silence that
        // follows comes from the broken check and not from an old version.
        announce("9.0");
        c.breakIt();
        QWidget host;
        auto* prompt = new AppUpdatePrompt(&host, *account, [](const QUrl&) {});
        QSignalSpy checked(prompt, &AppUpdatePrompt::checked);
        host.show();
        // The signal comes after a failed check as well, which gives the test a definite moment to
        // look for an absent alert.
        ASSERT_TRUE(checked.wait(10000));

        EXPECT_FALSE(prompt->showing());
        EXPECT_FALSE(prompt->alert());
        EXPECT_FALSE(prompt->release());
        EXPECT_FALSE(anyAlertUp());
    }
}

TEST_F(UpdatePrompt, TheDownloadOpensOnlyHttpsPagesOfTheProductSite)
{
    QCoreApplication::setApplicationVersion("1.0");
    // Plain http, a subdomain, the host in capitals, a longer host that merely begins with the
    // right one, and text that is no address. A test on the host's ending would let the subdomain
    // through, and one on its beginning the longer host. QUrl lower-cases a host when it parses
    // it, so the capitals are refused only if the text is looked at as it was announced.
    for (const QString url : { "http://zadudozere.app/download", "https://beta.zadudozere.app/download",
                               "https://ZADUDOZERE.app/download", "https://zadudozere.app.example/download", "не адрес" }) {
        SCOPED_TRACE(url.toStdString());
        announce("2.0", url);
        QWidget host;
        QList<QUrl> openedHere;
        auto* prompt = new AppUpdatePrompt(&host, *account, [&openedHere](const QUrl& target) { openedHere << target; });
        QSignalSpy checked(prompt, &AppUpdatePrompt::checked);
        host.show();
        ASSERT_TRUE(checked.wait(10000));
        // A bad address does not suppress the offer; it makes the download button close the alert
        // without opening a page.
        ASSERT_TRUE(prompt->alert());

        button(*prompt->alert(), "Скачать обновление")->click();

        EXPECT_TRUE(openedHere.isEmpty());
        EXPECT_FALSE(prompt->showing());
    }
}

TEST_F(UpdatePrompt, TheNotesAreShownAsPlainText)
{
    QCoreApplication::setApplicationVersion("1.0");
    // A label left on automatic format would take this for rich text and draw a live link.
    const QString notes = R"(<b>Важно</b>: <a href="https://elsewhere.example/setup.sh">установщик</a>)";
    announce("2.0", "https://zadudozere.app/download", notes);
    AppUpdatePrompt& prompt = promptOnView();

    showAndWait(prompt);

    ASSERT_TRUE(prompt.alert());
    QLabel* label = nullptr;
    for (QLabel* candidate : prompt.alert()->findChildren<QLabel*>())
        if (candidate->text() == notes)
            label = candidate;
    ASSERT_NE(label, nullptr) << "the notes are shown as they came";
    // text() gives back the markup unchanged for rich text too, so finding the label proves
    // nothing about how it is drawn; the format has to be checked by itself.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_FALSE(label->openExternalLinks());
}

TEST_F(UpdatePrompt, LaterClosesTheAlertAndTheNextShowingOffersItAgain)
{
    QCoreApplication::setApplicationVersion("1.0");
    // Empty notes are still notes: the release is offered. In the failed-check test the notes
    // field is absent, and that release is refused.
    announce("2.0", "https://zadudozere.app/download", "");
    AppUpdatePrompt& prompt = promptOnView();
    showAndWait(prompt);
    ASSERT_TRUE(prompt.alert());
    EXPECT_EQ(prompt.alert()->informativeText(), "") << "empty notes show no message";

    button(*prompt.alert(), "Позже")->click();
    EXPECT_FALSE(prompt.showing());
    EXPECT_TRUE(opened.isEmpty());
    // Waiting for the old alert to go makes sure that the one found after the second showing is
    // new.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompt.alert(); }, 2000));

    // Showing a view that is already visible sends no show event, so it has to be hidden before a
    // second check can start.
    view.hide();
    showAndWait(prompt);
    EXPECT_TRUE(prompt.showing());
    ASSERT_TRUE(prompt.alert());
    EXPECT_TRUE(prompt.alert()->isVisible());
    // Two showings, two requests: the second offer does not come from the release remembered after
    // the first.
    EXPECT_EQ(seen("/releases/latest").size(), 2u);
}

TEST_F(UpdatePrompt, TheRootViewChecksWhenItIsShown)
{
    ui::applyApplicationLook(*qApp);
    QCoreApplication::setApplicationVersion("1.0");
    announce("2.0");
    ui::RootView root(*account);
    // The prompt already exists once the root view is constructed, which leaves time to attach the
    // spy before the view is shown.
    auto* prompt = root.findChild<AppUpdatePrompt*>();
    ASSERT_NE(prompt, nullptr);
    QSignalSpy checked(prompt, &AppUpdatePrompt::checked);

    root.show();

    ASSERT_TRUE(checked.wait(10000));
    ASSERT_TRUE(prompt->alert());
    EXPECT_TRUE(prompt->alert()->isVisible());
    EXPECT_EQ(prompt->alert()->text(), "Доступно обновление VELMORA CRM");
}

namespace {

// Searches the window's whole tree by object name, whichever prompt an alert belongs to. Alerts
// that are closed but not yet deleted are hidden and so are left out.
QList<QMessageBox*> updateAlertsOf(const QWidget& window)
{
    QList<QMessageBox*> shown;
    for (QMessageBox* alert : window.findChildren<QMessageBox*>(QStringLiteral("updateAlert")))
        if (alert->isVisible())
            shown << alert;
    return shown;
}

} // namespace

TEST_F(UpdatePrompt, AWindowShowsOneAlertAndItGoesWithItsView)
{
    QCoreApplication::setApplicationVersion("1.0");
    announce("2.0", "https://zadudozere.app/download/2.0");
    QWidget window;
    window.resize(800, 600);
    auto* first = new QWidget(&window);
    auto* firstPrompt = new AppUpdatePrompt(first, *account, [this](const QUrl& url) { opened << url; });
    QSignalSpy firstChecked(firstPrompt, &AppUpdatePrompt::checked);
    window.show();
    ASSERT_TRUE(firstChecked.wait(10000));
    ASSERT_EQ(updateAlertsOf(window).size(), 1);

    // A view that takes the first one's place in the same window, before the first is deleted.
    auto* second = new QWidget(&window);
    auto* secondPrompt = new AppUpdatePrompt(second, *account, [this](const QUrl& url) { opened << url; });
    QSignalSpy secondChecked(secondPrompt, &AppUpdatePrompt::checked);
    // A child added to a window already on screen stays hidden until it is shown itself, so this
    // call is what starts the second check.
    second->show();
    ASSERT_TRUE(secondChecked.wait(10000));
    // The newcomer's alert takes the place of the first one; it is not held back because an alert
    // is already up.
    EXPECT_EQ(updateAlertsOf(window), QList<QMessageBox*> { secondPrompt->alert() }) << "one alert per window";

    // The later view goes first, so this also shows that the first prompt, still alive, does not
    // bring its own alert back.
    delete second;
    EXPECT_TRUE(updateAlertsOf(window).isEmpty()) << "the alert went with its view";
    delete first;

    // The alert that is up always belongs to a living prompt: its download button works.
    auto* third = new QWidget(&window);
    auto* thirdPrompt = new AppUpdatePrompt(third, *account, [this](const QUrl& url) { opened << url; });
    QSignalSpy thirdChecked(thirdPrompt, &AppUpdatePrompt::checked);
    third->show();
    ASSERT_TRUE(thirdChecked.wait(10000));
    const QList<QMessageBox*> alerts = updateAlertsOf(window);
    ASSERT_EQ(alerts.size(), 1);
    button(*alerts.front(), "Скачать обновление")->click();
    // The three prompts share this list, so a single entry shows that one click reached one
    // prompt.
    EXPECT_EQ(opened, QList<QUrl> { QUrl("https://zadudozere.app/download/2.0") });
}

TEST_F(UpdatePrompt, ACheckStillWaitingWhenItsViewGoesEndsWithIt)
{
    QCoreApplication::setApplicationVersion("1.0");
    announce("2.0");
    server.script("GET", "/releases/latest", 200,
                  R"({"version":"2.0","url":"https://zadudozere.app/download","notes":""})", 400);
    QWidget window;
    auto* view = new QWidget(&window);
    new AppUpdatePrompt(view, *account, [](const QUrl&) {});
    window.show();
    // The view is deleted only after the server has seen the request, so the check is truly under
    // way by then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen("/releases/latest").empty(); }, 10000));

    delete view;
    // Keeps the event loop running so that a late reply has time to arrive; without the wait, a
    // missing alert would prove nothing.
    QTest::qWait(700);
    EXPECT_TRUE(updateAlertsOf(window).isEmpty());
    EXPECT_FALSE(anyAlertUp());
}

TEST_F(UpdatePrompt, TheAlertShowsTheApplicationsIconNotTheStockSign)
{
    QCoreApplication::setApplicationVersion("1.0");
    announce("2.0");
    // The window icon is shared by the whole application, so it is put back after the loop.
    const QIcon savedIcon = QApplication::windowIcon();
    for (const bool withIcon : { false, true }) {
        SCOPED_TRACE(withIcon ? "application icon" : "no application icon");
        QPixmap artwork(64, 64);
        artwork.fill(Qt::darkCyan);
        QApplication::setWindowIcon(withIcon ? QIcon(artwork) : QIcon());
        QWidget host;
        auto* prompt = new AppUpdatePrompt(&host, *account, [](const QUrl&) {});
        QSignalSpy checked(prompt, &AppUpdatePrompt::checked);
        host.show();
        ASSERT_TRUE(checked.wait(10000));
        ASSERT_TRUE(prompt->alert());
        EXPECT_NE(prompt->alert()->icon(), QMessageBox::Information);
        EXPECT_NE(prompt->alert()->icon(), QMessageBox::Warning);
        // With an application icon the alert carries a picture, without one it carries none; the
        // stock signs are ruled out in both cases.
        EXPECT_EQ(prompt->alert()->iconPixmap().isNull(), !withIcon);
    }
    QApplication::setWindowIcon(savedIcon);
}
