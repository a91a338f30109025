/*
 * Drives the sign-in screen in its login and registration modes against a test server and a test
 * keychain. Most tests follow one path: choose the mode, fill fields found by object name, press a
 * button, wait until the account or the code request is no longer busy, then compare the widgets,
 * the request bodies and the account's session. The fixture holds one account and one view built
 * on it, and the view must go first. Some tests script a reply to hold a request open or choose
 * its answer, and others rely on the server's own rules. Keyboard order, focus, the reset sheet
 * and screenshots are covered as well.
 */
#include "account_screen_support.h"

#include "support/Screenshot.h"

#include "ui/design/DesignSystem.h"
#include "ui/features/Account/PasswordResetView.h"
#include "ui/features/Account/SignInArtwork.h"
#include "ui/features/Account/SignInView.h"

#include <QImage>
#include <QProgressBar>

using namespace zd;
using namespace zd::test;
using ui::SignInView;

namespace {

// Each test starts with a shown screen in login mode and an account without a session. Accounts on
// the server are registered by the tests that need them.
class SignInViewTest : public AccountScreenTest {
protected:
    void SetUp() override
    {
        account = makeAccount();
        view = std::make_unique<SignInView>(*account);
        view->resize(1100, 760);
        view->show();
        // A fatal failure in SetUp makes gtest skip the test body, so no test works on a window
        // that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    // The view was built on the account, so it is destroyed here while the account and everything
    // in the base fixture still exist.
    void TearDown() override { view.reset(); }

    // The switch is a toggle, so it is pressed only when needed; pressing it in registration mode
    // would lead back to login.
    void toRegistration()
    {
        if (!view->isRegistering())
            click(button(view.get(), "modeSwitch"));
        ASSERT_TRUE(view->isRegistering());
    }

    // Submits and waits for the sign-in to end.
    void submitAndWait()
    {
        QAbstractButton* submit = button(view.get(), "submit");
        ASSERT_TRUE(submit->isEnabled());
        click(submit);
        // Waits for the account and not for the view: busy() covers the whole sign-in, including
        // what follows the first reply. A failed sign-in ends the wait as well, so callers check
        // the outcome themselves.
        ASSERT_TRUE(waitUntil([&] { return !account->busy(); }));
        // Delivers events still queued when the account became idle, so the widgets have caught up
        // before the caller reads them.
        QCoreApplication::processEvents();
    }

    // An empty result stands for a hidden label as well as an empty one, so a leftover text in a
    // hidden label does not count as a message.
    QString orangeMessage() const { return shown(view.get(), "message") ? label(view.get(), "message")->text() : QString(); }

    // Declared before the view, because members are destroyed in reverse order and the view refers
    // to the account.
    std::unique_ptr<CloudAccount> account;
    std::unique_ptr<SignInView> view;
};

TEST_F(SignInViewTest, ModesShowTheirTitleFieldsAndButtons)
{
    // One list serves both modes: every name in it must be hidden in login and shown in
    // registration.
    const QStringList registrationOnly{"name", "legalName", "studio", "telegram", "instagram",
                                       "verificationCode", "codeButton", "confirmation", "consent"};
    EXPECT_EQ(label(view.get(), "title")->text(), "С возвращением");
    EXPECT_EQ(label(view.get(), "subtitle")->text(), "Войди, чтобы загрузить свои лиды и задачи.");
    EXPECT_EQ(button(view.get(), "submit")->text(), "Войти");
    EXPECT_EQ(button(view.get(), "modeSwitch")->text(), "Нет аккаунта? Зарегистрироваться");
    EXPECT_TRUE(shown(view.get(), "forgotPassword"));
    EXPECT_TRUE(shown(view.get(), "email"));
    EXPECT_TRUE(shown(view.get(), "password"));
    EXPECT_FALSE(shown(view.get(), "progress"));
    EXPECT_FALSE(shown(view.get(), "retry")) << "no session token is held";
    EXPECT_FALSE(shown(view.get(), "message"));
    for (const QString& name : registrationOnly)
        EXPECT_FALSE(shown(view.get(), name)) << name.toStdString();
    EXPECT_EQ(field(view.get(), "password")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field(view.get(), "password")->placeholderText(), "Пароль — минимум 10 символов");
    // The session lives in the desktop's keyring, and the footer names what the user has.
    EXPECT_EQ(label(view.get(), "footer")->text(),
              "Вход запоминается в системной связке ключей. Повторно вводить пароль при каждом запуске не нужно.");

    toRegistration();
    EXPECT_EQ(label(view.get(), "title")->text(), "Создать аккаунт");
    EXPECT_FALSE(label(view.get(), "subtitle")->text().isEmpty());
    EXPECT_EQ(button(view.get(), "submit")->text(), "Создать аккаунт");
    EXPECT_EQ(button(view.get(), "modeSwitch")->text(), "Уже есть аккаунт? Войти");
    EXPECT_EQ(button(view.get(), "codeButton")->text(), "Получить код");
    EXPECT_FALSE(shown(view.get(), "forgotPassword"));
    for (const QString& name : registrationOnly)
        EXPECT_TRUE(shown(view.get(), name)) << name.toStdString();
    // Collected into one list so that a mismatch prints all the texts together, in the order of
    // the names above.
    QStringList placeholders;
    for (const char* name : {"name", "legalName", "studio", "telegram", "instagram", "email", "verificationCode",
                             "password", "confirmation"})
        placeholders << field(view.get(), name)->placeholderText();
    EXPECT_EQ(placeholders, (QStringList{"Ник / имя *", "Настоящее имя", "Студия / Label", "Telegram", "Instagram",
                                         "Email", "Код из письма", "Пароль — минимум 10 символов", "Повтори пароль"}));
    EXPECT_EQ(field(view.get(), "confirmation")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(label(view.get(), "consentLabel")->text().startsWith("Я согласен с хранением профиля"));
}

TEST_F(SignInViewTest, SubmitEnablementFollowsTheModeAndCountsCharactersAsTheUserSeesThem)
{
    const QString ten = QStringLiteral("пароль1234");
    const QString nine = QStringLiteral("пароль123");
    // Ten letters made of a base letter and a combining accent: twenty code units.
    const QString tenAccented = QString(QStringLiteral("e\u0301")).repeated(10);
    // Nine emoji with a skin tone: thirty-six code units, nine characters.
    const QString nineEmoji = QString(QStringLiteral("\U0001F44D\U0001F3FD")).repeated(9);
    // Login asks just for two non-empty fields, so old or short passwords can still be tried.
    // Registration adds the name, the consent, a matching confirmation and ten characters. The
    // emoji row tells the ways of counting apart: by code units 36 would pass, by code points 18
    // would pass, but the user sees 9 and the button must stay off.
    struct Case {
        const char* what;
        bool registration;
        QString email, password, confirmation, name;
        bool consent;
        bool enabled;
    };
    const Case cases[] = {
        {"login with one character each", false, "a", "b", "", "", false, true},
        {"login without a password", false, "a", "", "", "", false, false},
        {"login without an e-mail", false, "", "b", "", "", false, false},
        {"registration, 10 characters, all set", true, "a@b.c", ten, ten, "Бит", true, true},
        {"registration, 9 characters", true, "a@b.c", nine, nine, "Бит", true, false},
        {"registration without a name", true, "a@b.c", ten, ten, "", true, false},
        {"registration, confirmation differs", true, "a@b.c", ten, ten + "!", "Бит", true, false},
        {"registration without the consent", true, "a@b.c", ten, ten, "Бит", false, false},
        {"registration, ten accented letters", true, "a@b.c", tenAccented, tenAccented, "Бит", true, true},
        {"registration, nine emoji", true, "a@b.c", nineEmoji, nineEmoji, "Бит", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All rows share one view, so the toggle is pressed just where the mode changes, here
        // once, between the third and the fourth row.
        if (view->isRegistering() != c.registration)
            click(button(view.get(), "modeSwitch"));
        // setText replaces the content and also reaches fields hidden in login mode, which cannot
        // be typed into. Every row sets every field, so nothing is left over from the row before.
        field(view.get(), "email")->setText(c.email);
        field(view.get(), "password")->setText(c.password);
        field(view.get(), "confirmation")->setText(c.confirmation);
        field(view.get(), "name")->setText(c.name);
        auto* consent = button(view.get(), "consent");
        // A click flips the box, so it is pressed only on a difference: on at the first
        // registration row, off for the row without consent, on again after it. The login rows
        // never touch it, as it is hidden and unchecked there.
        if (consent->isChecked() != c.consent)
            click(consent);
        EXPECT_EQ(button(view.get(), "submit")->isEnabled(), c.enabled);
    }
}

TEST_F(SignInViewTest, TheConsentTextSwitchesTheConsent)
{
    toRegistration();
    QLabel* text = label(view.get(), "consentLabel");
    // Aims at the beginning of the text. Without a position QTest clicks the centre of the widget.
    // The second click at the same place has to take the consent back.
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_TRUE(button(view.get(), "consent")->isChecked());
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_FALSE(button(view.get(), "consent")->isChecked());
}

TEST_F(SignInViewTest, BusySignInDisablesSubmitAndShowsProgress)
{
    // The scripted refusal keeps the sign-in open for a while, long enough to look at the busy
    // screen.
    server.script("POST", "/auth/login", 401, R"({"error":"Неверный email или пароль"})", 600);
    type(field(view.get(), "email"), "a@b.c");
    type(field(view.get(), "password"), "secret");
    click(button(view.get(), "submit"));

    EXPECT_TRUE(account->busy());
    EXPECT_FALSE(button(view.get(), "submit")->isEnabled());
    EXPECT_TRUE(shown(view.get(), "progress"));
    ASSERT_TRUE(waitUntil([&] { return !account->busy(); }));
    // A refusal leaves both fields filled, so the button is free again at once for another try.
    EXPECT_TRUE(button(view.get(), "submit")->isEnabled());
    EXPECT_FALSE(shown(view.get(), "progress"));
}

// While the account's store opens the screen is about to go: the form shows that it takes no
// input rather than swallow what is typed, and the cursor is where it was if the screen stays.
TEST_F(SignInViewTest, WhileTheStoreOpensTheFormTakesNoInputAndGivesTheFocusBackAfter)
{
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    type(field(view.get(), "email"), "a@b.c");
    QLineEdit* password = field(view.get(), "password");
    type(password, "secret");
    // The probe sets the account's flags directly, so this state lasts as long as the test wants
    // and no request is involved. Afterwards the flags are taken back in reverse order, preparing
    // before busy.
    CloudAccountTestProbe::setBusy(*account, true);
    CloudAccountTestProbe::setPreparing(*account, true);
    QCoreApplication::processEvents();

    EXPECT_TRUE(shown(view.get(), "progress"));
    for (const char* name : {"email", "password", "forgotPassword", "modeSwitch", "submit"})
        EXPECT_FALSE(control(view.get(), name)->isEnabled()) << name;
    // Qt does not hand key presses to a disabled field for editing. Typing here proves that the
    // field is really shut and not just painted that way.
    QTest::keyClicks(field(view.get(), "email"), "xyz");
    EXPECT_EQ(field(view.get(), "email")->text(), "a@b.c") << "nothing typed is taken and lost";

    CloudAccountTestProbe::setPreparing(*account, false);
    CloudAccountTestProbe::setBusy(*account, false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown(view.get(), "progress"));
    EXPECT_TRUE(field(view.get(), "email")->isEnabled());
    EXPECT_TRUE(button(view.get(), "submit")->isEnabled());
    EXPECT_EQ(password->text(), "secret");
    // Qt takes the focus away from a widget that becomes disabled, so the view has to remember the
    // password field and focus it again.
    EXPECT_EQ(QApplication::focusWidget(), password);
}

TEST_F(SignInViewTest, CodeRequestShowsItsStateAndAnEmailEditStartsOver)
{
    toRegistration();
    QAbstractButton* code = button(view.get(), "codeButton");
    EXPECT_FALSE(code->isEnabled()) << "no e-mail yet";

    // Spaces and capital letters are deliberate: they show further down that the address is passed
    // on without trimming or lowering.
    type(field(view.get(), "email"), " New@Example.ru ");
    ASSERT_TRUE(code->isEnabled());
    server.clearRequests();
    // The reply is held back so that the label for the running request can be read before the
    // result replaces it.
    server.script("POST", "/auth/registration-code", 200, R"({"ok":true})", 500);
    click(code);
    EXPECT_EQ(code->text(), "Отправляем…");
    EXPECT_FALSE(code->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !view->sendingCode(); }));
    EXPECT_EQ(code->text(), "Отправить снова");
    EXPECT_TRUE(code->isEnabled());
    EXPECT_EQ(label(view.get(), "codeMessage")->text(), "Проверь почту, включая папку Спам. Код действует 10 минут.");
    EXPECT_TRUE(shown(view.get(), "codeMessage"));
    const auto sent = bodies("/auth/registration-code");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front(), (QJsonObject{{"email", " New@Example.ru "}})) << "sent as typed, nothing else";

    type(field(view.get(), "verificationCode"), "123456");
    // The code was sent to the old address. Editing the address therefore drops the typed code and
    // offers a first request again, while the message about the last result remains.
    type(field(view.get(), "email"), "other@example.ru");
    EXPECT_EQ(code->text(), "Получить код");
    EXPECT_EQ(field(view.get(), "verificationCode")->text(), "");
    EXPECT_EQ(label(view.get(), "codeMessage")->text(), "Проверь почту, включая папку Спам. Код действует 10 минут.")
        << "the last result stays";
}

TEST_F(SignInViewTest, ACodeRequestAnsweredWithAnySuccessIsSent)
{
    toRegistration();
    type(field(view.get(), "email"), "new@example.ru");
    // The body has no "ok" key: as in the reset sheet, the status alone marks the code as sent.
    server.script("POST", "/auth/registration-code", 200, "{}");
    click(button(view.get(), "codeButton"));
    ASSERT_TRUE(waitUntil([&] { return !view->sendingCode(); }));

    EXPECT_TRUE(view->codeSent());
    EXPECT_EQ(label(view.get(), "codeMessage")->text(), "Проверь почту, включая папку Спам. Код действует 10 минут.");
}

TEST_F(SignInViewTest, RefusedCodeRequestShowsTheServersTextAndKeepsTheLabel)
{
    // No scripted reply here. The address already has an account, so the server itself refuses to
    // send a registration code.
    registerAccount(server, "taken@example.ru", password);
    toRegistration();
    type(field(view.get(), "email"), "taken@example.ru");
    click(button(view.get(), "codeButton"));
    ASSERT_TRUE(waitUntil([&] { return !view->sendingCode(); }));
    EXPECT_EQ(label(view.get(), "codeMessage")->text(), "Этот email уже зарегистрирован");
    EXPECT_EQ(button(view.get(), "codeButton")->text(), "Получить код");
    EXPECT_FALSE(view->codeSent());
}

TEST_F(SignInViewTest, RejectedLoginShowsTheServersTextAndKeepsBothPasswords)
{
    registerAccount(server, "artist@example.ru", password);
    toRegistration();
    // Both passwords are typed in registration mode, since the confirmation is hidden in login.
    // Switching then shows that the texts survive the change of mode as well as the refusal.
    type(field(view.get(), "password"), "неверный-пароль");
    type(field(view.get(), "confirmation"), "неверный-пароль");
    click(button(view.get(), "modeSwitch"));
    type(field(view.get(), "email"), "artist@example.ru");
    submitAndWait();

    EXPECT_EQ(orangeMessage(), "Неверный email или пароль");
    // The flags are tested by a bitwise AND, so the text must be selectable with the mouse,
    // whatever else is allowed.
    EXPECT_TRUE(label(view.get(), "message")->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(field(view.get(), "password")->text(), "неверный-пароль");
    EXPECT_EQ(field(view.get(), "confirmation")->text(), "неверный-пароль");
    EXPECT_FALSE(account->token());

    // Switching the mode keeps what was typed and clears the message.
    click(button(view.get(), "modeSwitch"));
    EXPECT_EQ(orangeMessage(), "");
    // The message has to be cleared in the account too; emptying the label alone would leave the
    // old text there to be shown again.
    EXPECT_EQ(account->message(), "");
    EXPECT_EQ(field(view.get(), "email")->text(), "artist@example.ru");
    EXPECT_EQ(field(view.get(), "password")->text(), "неверный-пароль");
}

// A guesser held back by the server reads why, and when to come back, where a wrong password shows.
TEST_F(SignInViewTest, SignInsHeldBackShowTheServersWait)
{
    registerAccount(server, "artist@example.ru", password);
    const QByteArray guess = QJsonDocument(QJsonObject{{"email", "artist@example.ru"}, {"password", "догадка-12345"}})
                                 .toJson(QJsonDocument::Compact);
    // Five failures on the account from this address: the next sign-in from here waits half a minute.
    for (int attempt = 0; attempt < 5; ++attempt)
        ASSERT_EQ(server.call("POST", "/auth/login", guess).status, 401) << attempt;

    type(field(view.get(), "email"), "artist@example.ru");
    // This time the password is the right one, so a refusal can come only from the hold and not
    // from the comparison.
    type(field(view.get(), "password"), password);
    submitAndWait();
    EXPECT_EQ(orangeMessage(), "Слишком много неудачных попыток входа. Попробуйте через 1 мин.");
    EXPECT_FALSE(account->token());
    EXPECT_EQ(field(view.get(), "password")->text(), password);
}

TEST_F(SignInViewTest, SignInBodyHasTheSevenKeysAndTheOwnerKeyOnlyForTheOwnerAddress)
{
    // Blanks and a line break surround the key in the file. The first case expects it without
    // them, so the key is trimmed when it is read.
    writeOwnerKey("  key-from-the-file \n");
    struct Case {
        const char* what;
        QString email;
        QString ownerKey;
    };
    // The address is compared without regard to letter case but is not trimmed: the first row gets
    // the key, and the third, with its leading space, counts as another address and gets none.
    const Case cases[] = {
        {"the owner address in other letter case", "Owner@ZADUDOZERE.local", "key-from-the-file"},
        {"another address", "producer@example.ru", ""},
        {"the owner address with a space before it", " owner@zadudozere.local", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row leaves one login request behind. Clearing here keeps the count at one and makes
        // front() the request of this row.
        server.clearRequests();
        type(field(view.get(), "email"), c.email);
        type(field(view.get(), "password"), "b");
        submitAndWait();
        const auto sent = bodies("/auth/login");
        ASSERT_EQ(sent.size(), 1u);
        const QJsonObject& body = sent.front();
        // QJsonObject returns its keys sorted, so the expected list is alphabetical and says
        // nothing about the order of sending. Login sends the registration keys too, with empty
        // values.
        EXPECT_EQ(body.keys(), (QStringList{"acceptedDataPolicy", "email", "name", "ownerKey", "password", "profile",
                                            "verificationCode"}));
        EXPECT_EQ(body.value("email").toString(), c.email) << "sent as typed";
        EXPECT_EQ(body.value("ownerKey").toString(), c.ownerKey);
        EXPECT_EQ(body.value("profile").toObject(),
                  (QJsonObject{{"legalName", ""}, {"studio", ""}, {"telegram", ""}, {"instagram", ""}}));
        // Compared as a JSON value: a missing key would read as false through toBool() and slip
        // past, but here it is undefined and fails.
        EXPECT_EQ(body.value("acceptedDataPolicy"), QJsonValue(false));
        EXPECT_EQ(orangeMessage(), "Неверный email или пароль");
    }
}

TEST_F(SignInViewTest, RegistrationWithOptionalFieldsEmptySendsEmptyTexts)
{
    toRegistration();
    type(field(view.get(), "name"), "Бит");
    type(field(view.get(), "email"), "new@example.ru");
    type(field(view.get(), "password"), password);
    type(field(view.get(), "confirmation"), password);
    click(button(view.get(), "consent"));
    // Cleared after the form is filled, so the log holds just what pressing the button sends.
    server.clearRequests();
    submitAndWait();

    const auto sent = bodies("/auth/register");
    ASSERT_EQ(sent.size(), 1u);
    // Untouched optional fields go out as empty strings, neither left out nor null. The whole
    // object is compared, so an additional key would fail.
    EXPECT_EQ(sent.front(), (QJsonObject{{"email", "new@example.ru"},
                                         {"password", password},
                                         {"name", "Бит"},
                                         {"profile", QJsonObject{{"legalName", ""},
                                                                 {"studio", ""},
                                                                 {"telegram", ""},
                                                                 {"instagram", ""}}},
                                         {"acceptedDataPolicy", true},
                                         {"verificationCode", ""},
                                         {"ownerKey", ""}}));
    // No code was requested in this test, so the server refuses the registration. The next check
    // makes sure that the view does not fall back to a login after it.
    EXPECT_EQ(orangeMessage(), "Сначала запросите код подтверждения");
    EXPECT_TRUE(bodies("/auth/login").empty());
}

TEST_F(SignInViewTest, KeychainFailureShowsItsCodeAndSetsNoSession)
{
    registerAccount(server, "artist@example.ru", password);
    // Makes the test keychain fail with this number, which has to come back unchanged in the
    // message. The address and password match a registered account, so the login has no other
    // reason to fail.
    keychain.failure = -25291;
    type(field(view.get(), "email"), "artist@example.ru");
    type(field(view.get(), "password"), password);
    submitAndWait();

    EXPECT_EQ(orangeMessage(), "Ошибка Keychain (-25291)");
    // A token that could not be stored is not kept in memory either, otherwise the session would
    // last only until the next start. Without a token there is nothing to resume, hence no retry
    // button below.
    EXPECT_FALSE(account->token());
    EXPECT_FALSE(account->user());
    EXPECT_EQ(field(view.get(), "password")->text(), password) << "kept for another try";
    EXPECT_FALSE(shown(view.get(), "retry"));
}

TEST_F(SignInViewTest, FailureAfterTheTokenEmptiesThePasswordsAndOffersTheRetry)
{
    registerAccount(server, ownerAddress, password);
    // The password is right but the owner key is wrong. The sign-in thus gets its token first and
    // fails afterwards, at the owner claim.
    writeOwnerKey("not-the-servers-key");
    toRegistration();
    // Filled in registration mode, where it is visible, so that its being emptied later can be
    // seen at all.
    type(field(view.get(), "confirmation"), password);
    click(button(view.get(), "modeSwitch"));
    type(field(view.get(), "email"), ownerAddress);
    type(field(view.get(), "password"), password);
    submitAndWait();

    EXPECT_EQ(orangeMessage(), "Неверный ключ владельца");
    // The message and the token exist together: the login has succeeded and stays stored, and only
    // the step after it is open. That is why the passwords are no longer needed and the retry is
    // offered in their place.
    ASSERT_TRUE(account->token());
    EXPECT_TRUE(keychain.items.count(APICredential::cloudSession));
    EXPECT_EQ(field(view.get(), "password")->text(), "");
    EXPECT_EQ(field(view.get(), "confirmation")->text(), "");
    ASSERT_TRUE(shown(view.get(), "retry"));
    EXPECT_EQ(button(view.get(), "retry")->text(), "Повторить подключение");

    // With the right key in place, the retry restores the session and the claim goes through.
    writeOwnerKey(ownerServerKey.toUtf8());
    // From here on the log belongs to the retry alone, so the single claim counted at the end is
    // not the failed one from before.
    server.clearRequests();
    click(button(view.get(), "retry"));
    ASSERT_TRUE(waitUntil([&] { return !account->busy(); }));
    ASSERT_TRUE(account->user());
    EXPECT_EQ(account->user()->role, "owner");
    EXPECT_EQ(seen("/owner/claim").size(), 1u);
}

// The names of the controls Tab visits from the focused one on, until it comes back round.
QStringList tabRound(QWidget* start)
{
    QStringList visited;
    start->setFocus(Qt::TabFocusReason);
    // The limit ends the walk if the focus gets caught in a loop that never returns to the start.
    // Such a walk gives a long list, which then fails the comparison.
    for (int step = 0; step < 40; ++step) {
        QWidget* focused = QApplication::focusWidget();
        // The start itself has the focus at step 0 and must be recorded, so meeting it ends the
        // round only from step 1 on. A null focus widget ends it too, for instance when the window
        // is not active.
        if (!focused || (step > 0 && focused == start))
            break;
        visited << focused->objectName();
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    return visited;
}

TEST_F(SignInViewTest, TabFollowsTheOrderOnScreen)
{
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // Both fields are filled to enable the submit button, because Tab passes over disabled widgets
    // and the button would be absent from the list.
    type(field(view.get(), "email"), "a@b.c");
    type(field(view.get(), "password"), "secret");
    EXPECT_EQ(tabRound(field(view.get(), "email")),
              (QStringList{"email", "password", "submit", "forgotPassword", "modeSwitch"}));

    // The name stays empty, which keeps the submit button disabled, while the address typed above
    // enables the code button. The link for a forgotten password is hidden in this mode and drops
    // out as well.
    toRegistration();
    EXPECT_EQ(tabRound(field(view.get(), "name")),
              (QStringList{"name", "legalName", "studio", "telegram", "instagram", "email", "verificationCode",
                           "codeButton", "password", "confirmation", "consent", "modeSwitch"}))
        << "the disabled submit button is left out";
}

TEST_F(SignInViewTest, FocusStaysAtTheCodeWhileItIsRequested)
{
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    toRegistration();
    type(field(view.get(), "email"), "new@example.ru");
    server.script("POST", "/auth/registration-code", 200, R"({"ok":true})", 300);
    QAbstractButton* code = button(view.get(), "codeButton");
    // Pressed from the keyboard, because then the button holds the focus at the moment it becomes
    // disabled. Qt would move the focus on by itself, so the view has to see that it lands in the
    // code field.
    code->setFocus(Qt::TabFocusReason);
    QTest::keyClick(code, Qt::Key_Space);

    ASSERT_TRUE(view->sendingCode());
    EXPECT_EQ(QApplication::focusWidget(), field(view.get(), "verificationCode"))
        << "not " << QApplication::focusWidget()->objectName().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !view->sendingCode(); }));
    // Checked again after the reply: the button is enabled once more by now but must not pull the
    // focus back from a user who is typing the code.
    EXPECT_EQ(QApplication::focusWidget(), field(view.get(), "verificationCode"));
}

TEST_F(SignInViewTest, ReturnPressesTheSubmitButtonOnlyWhileItIsEnabled)
{
    registerAccount(server, "artist@example.ru", password);
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    server.clearRequests();

    // Registration with the consent missing: Return does nothing.
    toRegistration();
    type(field(view.get(), "name"), "Artist");
    type(field(view.get(), "email"), "new@example.ru");
    type(field(view.get(), "password"), password);
    type(field(view.get(), "confirmation"), password);
    QTest::keyClick(field(view.get(), "confirmation"), Qt::Key_Return);
    // A request that must not happen gives nothing to wait for, so the test allows a fixed time in
    // which a wrong one would show up.
    QTest::qWait(100);
    EXPECT_TRUE(seen().empty());

    // Login with both fields filled: Return in either signs in.
    click(button(view.get(), "modeSwitch"));
    type(field(view.get(), "email"), "artist@example.ru");
    // Enter on the number pad is a different key code from Return, which is used above, so both
    // keys are covered. The password field still holds the text typed in registration mode.
    QTest::keyClick(field(view.get(), "password"), Qt::Key_Enter);
    // Waits for the user too, since being idle alone would also be true after a failed sign-in.
    ASSERT_TRUE(waitUntil([&] { return !account->busy() && account->user(); }));
    // Only the first request is fixed; a successful sign-in may be followed by others.
    EXPECT_EQ(paths().front(), "POST /auth/login");
}

TEST_F(SignInViewTest, TheCodeButtonKeepsRoomAroundEachOfItsLabels)
{
    toRegistration();
    type(field(view.get(), "email"), "new@example.ru");
    server.script("POST", "/auth/registration-code", 200, R"({"ok":true})", 300);
    QAbstractButton* code = button(view.get(), "codeButton");
    QStringList labels;
    QList<int> widths;
    // Called once for each state of the button: before the request, while it runs and after it. It
    // stores label and width and checks the margin, which is 24 pixels in all, or 12 on either
    // side of a centred text.
    const auto look = [&] {
        // Lets a pending layout finish first, otherwise the width could still belong to the
        // previous label.
        QCoreApplication::processEvents();
        labels << code->text();
        widths << code->width();
        const int text = code->fontMetrics().horizontalAdvance(code->text());
        EXPECT_GE(code->width() - text, 2 * 12) << code->text().toStdString() << " touches the edges";
    };
    look();
    click(code);
    look();
    ASSERT_TRUE(waitUntil([&] { return !view->sendingCode(); }));
    look();
    EXPECT_EQ(labels, (QStringList{"Получить код", "Отправляем…", "Отправить снова"}));
    // Builds a list with the first width three times, so the comparison holds only if all three
    // states are equally wide.
    EXPECT_EQ(widths, (QList<int>(3, widths.front()))) << "the row keeps its width";
}

TEST_F(SignInViewTest, ForgotPasswordOpensTheResetSheetWithTheTypedAddress)
{
    type(field(view.get(), "email"), "artist@example.ru");
    click(button(view.get(), "forgotPassword"));
    // The view hands out a plain pointer to the sheet it has open. It becomes null once the sheet
    // is gone, so the pointer must not be used after the cancel below.
    ui::PasswordResetView* sheet = view->resetSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(field(sheet, "email")->text(), "artist@example.ru");

    // Its own edits stay in the sheet; cancelling brings the screen back as it was.
    type(field(sheet, "email"), "other@example.ru");
    click(button(sheet, "cancel"));
    // The sheet may disappear later than the click that closes it, so its end is waited for and
    // not read at once.
    ASSERT_TRUE(waitUntil([&] { return view->resetSheet() == nullptr; }));
    EXPECT_EQ(field(view.get(), "email")->text(), "artist@example.ru");
}

// Screenshots of both modes, for a person to look at; the checks make sure the left column is
// our picture with the brand card and that every letter of the texts exists in the font.
TEST_F(SignInViewTest, ScreenshotsOfBothModes)
{
    // Replaces the fixture's view, so that a single screen is attached to the account while the
    // pictures are taken.
    view.reset();
    ui::SignInView screen(*account);
    // The same screen serves both rounds, login first. The second round switches the mode and
    // requests a code, so the picture shows a partly filled form with the result of the request.
    for (const bool registration : {false, true}) {
        SCOPED_TRACE(registration);
        if (registration) {
            click(button(&screen, "modeSwitch"));
            type(field(&screen, "name"), "Мира Бит");
            type(field(&screen, "email"), "mira@example.ru");
            click(button(&screen, "codeButton"));
            ASSERT_TRUE(waitUntil([&] { return !screen.sendingCode(); }));
        }
        const QString path = saveScreenshot(screen, registration ? "sign-in-registration" : "sign-in-login");
        ASSERT_FALSE(path.isEmpty());
        const QImage shot(path);
        // The points below are in logical pixels but the picture may be in device pixels. With a
        // ratio of 2 the point (180, 40) is looked up at (360, 80).
        const qreal ratio = screen.devicePixelRatioF();
        // The picture fills the left column; the right one is white.
        EXPECT_NE(shot.pixelColor(QPoint(180, 40) * ratio).rgb(), QColor(Qt::white).rgb());
        EXPECT_EQ(shot.pixelColor(QPoint(1270, 790) * ratio).rgb(), QColor(Qt::white).rgb());
        QWidget* card = screen.findChild<QWidget*>("brandCard");
        ASSERT_NE(card, nullptr);
        EXPECT_LE(card->width(), ui::SignInArtwork::columnWidth);
        // QRect::bottom() is the last row inside the rectangle, y + height - 1. In a parent 800
        // high, a card touching the lower edge therefore has its bottom at 799.
        EXPECT_EQ(card->geometry().bottom(), card->parentWidget()->height() - 1) << "in the bottom corner";
        for (const QLabel* text : screen.findChildren<QLabel*>()) {
            // Labels of the other mode are skipped. isVisibleTo asks whether a label would show if
            // the screen did, so it does not depend on the screen itself being on display.
            if (!text->isVisibleTo(&screen))
                continue;
            // Taken from each label's own font, as labels may differ in font. Spaces and line
            // breaks are passed over in the loop because they need no visible glyph.
            const QFontMetrics metrics(text->font());
            for (const QChar letter : text->text())
                EXPECT_TRUE(letter.isSpace() || metrics.inFont(letter)) << text->text().toStdString();
        }
    }
}

} // namespace
