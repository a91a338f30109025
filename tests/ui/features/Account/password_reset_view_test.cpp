/*
 * Drives the password reset sheet through its widgets against a test server and checks what the
 * user sees, what goes over the wire and how the sheet closes. A sheet passes through three
 * states: asking for an address, taking a code with a new password, and done. Tests find controls
 * by object name and fill them, then usually call submitAndWait, which runs the current step to
 * its end. The account and server belong to the fixture, while each test opens its own sheet.
 * Later tests cover Return, resizing and a layout that cuts nothing off.
 */
#include "account_screen_support.h"

#include "support/Screenshot.h"

#include "ui/design/Symbols.h"
#include "ui/features/Account/PasswordResetView.h"

#include <QResizeEvent>

using namespace zd;
using namespace zd::test;
using ui::PasswordResetView;

namespace {

// Compared with the message label character by character, so a change of wording in the sheet has
// to be made here too.
const QString codeSentText = QStringLiteral(
    "Если аккаунт существует, письмо с кодом отправлено. Проверь также папку «Спам». Код действует 10 минут.");
const QString email = QStringLiteral("artist@example.ru");
const QString newPassword = QStringLiteral("новый-пароль-42");

// Gives each test one registered account on the server and an empty request log. Sheets are locals
// of the test body, so they are destroyed before the CloudAccount they were built on.
class PasswordResetViewTest : public AccountScreenTest {
protected:
    void SetUp() override
    {
        account = makeAccount();
        registerAccount(server, email, password);
        // Registration is itself a call to the server. Without this the logs read by bodies() and
        // seen() could hold requests that no sheet sent.
        server.clearRequests();
    }

    // The caller owns the sheet. The exposure check is an EXPECT because gtest's ASSERT macros
    // return without a value and do not compile in a function that returns one.
    std::unique_ptr<PasswordResetView> openSheet(const QString& address)
    {
        auto sheet = std::make_unique<PasswordResetView>(*account, address);
        sheet->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return sheet;
    }

    // Works for both steps, since the same button asks for the code and later sets the password. A
    // failed ASSERT here leaves only this helper; the calling test runs on with the failure
    // recorded.
    static void submitAndWait(PasswordResetView& sheet)
    {
        QAbstractButton* main = button(&sheet, "mainButton");
        ASSERT_TRUE(main->isEnabled());
        click(main);
        // Checked before the wait, while the request is still open: the button has to go dead with
        // the press itself, not when the reply comes.
        EXPECT_FALSE(main->isEnabled()) << "no second press while the request runs";
        ASSERT_TRUE(waitUntil([&] { return !sheet.isBusy(); }));
    }

    static QString symbolOf(const PasswordResetView& sheet)
    {
        return control<ui::SymbolImage>(&sheet, "symbol")->symbolName();
    }

    std::unique_ptr<CloudAccount> account;
};

TEST_F(PasswordResetViewTest, TheTwoStepsSetANewPassword)
{
    auto sheet = openSheet(email);
    EXPECT_EQ(label(sheet.get(), "title")->text(), "Восстановить доступ");
    EXPECT_EQ(symbolOf(*sheet), "lock.rotation");
    EXPECT_EQ(field(sheet.get(), "email")->text(), email);
    EXPECT_EQ(button(sheet.get(), "mainButton")->text(), "Получить код");
    EXPECT_FALSE(shown(sheet.get(), "code"));
    EXPECT_FALSE(shown(sheet.get(), "changeEmail"));
    EXPECT_EQ(sheet->width(), PasswordResetView::sheetWidth);

    // First step: the request succeeds, so the address is locked and the fields of the second step
    // appear in the same sheet.
    submitAndWait(*sheet);
    EXPECT_TRUE(sheet->isSent());
    EXPECT_EQ(label(sheet.get(), "message")->text(), codeSentText);
    EXPECT_TRUE(shown(sheet.get(), "message"));
    EXPECT_FALSE(field(sheet.get(), "email")->isEnabled());
    for (const char* name : {"code", "password", "confirmation", "changeEmail"})
        EXPECT_TRUE(shown(sheet.get(), name)) << name;
    EXPECT_EQ(field(sheet.get(), "code")->placeholderText(), "Код из 6 цифр");
    EXPECT_EQ(field(sheet.get(), "password")->placeholderText(), "Новый пароль · от 10 символов");
    EXPECT_EQ(button(sheet.get(), "mainButton")->text(), "Обновить пароль");

    // The code comes from the server's own record for this address, which stands in for reading
    // the letter.
    type(field(sheet.get(), "code"), server.lastCode(email));
    type(field(sheet.get(), "password"), newPassword);
    type(field(sheet.get(), "confirmation"), newPassword);
    submitAndWait(*sheet);

    EXPECT_TRUE(sheet->isDone());
    EXPECT_EQ(label(sheet.get(), "title")->text(), "Пароль обновлён");
    EXPECT_EQ(symbolOf(*sheet), "checkmark.shield.fill");
    EXPECT_EQ(label(sheet.get(), "doneText")->text(), "Теперь войди с новым паролем. Предыдущие сессии завершены.");
    EXPECT_TRUE(shown(sheet.get(), "backToSignIn"));
    EXPECT_EQ(button(sheet.get(), "backToSignIn")->text(), "Ко входу");
    EXPECT_FALSE(shown(sheet.get(), "formBlock"));
    // Both secrets must be gone from the widgets once they have been used, although the form
    // holding them is merely hidden.
    EXPECT_EQ(field(sheet.get(), "password")->text(), "");
    EXPECT_EQ(field(sheet.get(), "confirmation")->text(), "");

    // Signs in by a direct call to the server, past the sheet, so the check rests on the stored
    // password and not on what the sheet claims.
    const QByteArray login = QJsonDocument(QJsonObject{{"email", email}, {"password", newPassword}}).toJson();
    EXPECT_EQ(server.call("POST", "/auth/login", login).status, 200) << "the new password works";

    click(button(sheet.get(), "backToSignIn"));
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
}

TEST_F(PasswordResetViewTest, TheCodeRequestNeverCarriesThePassword)
{
    // Passwords can only be typed after the first request, so the test goes on to the code step,
    // fills them in, returns and asks for a code again. The second request is the one that leaves
    // with filled password fields behind it.
    auto sheet = openSheet(email);
    submitAndWait(*sheet);
    type(field(sheet.get(), "password"), newPassword);
    type(field(sheet.get(), "confirmation"), newPassword);
    // An unfinished code is enough here: it is never submitted, it only has to be seen to vanish
    // on the way back.
    type(field(sheet.get(), "code"), "12");

    // Back to the first step: the code and the message go, the passwords stay.
    click(button(sheet.get(), "changeEmail"));
    EXPECT_FALSE(sheet->isSent());
    EXPECT_TRUE(field(sheet.get(), "email")->isEnabled());
    EXPECT_EQ(field(sheet.get(), "code")->text(), "");
    EXPECT_FALSE(shown(sheet.get(), "message"));
    EXPECT_EQ(field(sheet.get(), "password")->text(), newPassword);
    submitAndWait(*sheet);

    const auto requests = bodies("/auth/reset/request");
    ASSERT_EQ(requests.size(), 2u);
    // Whole objects are compared, so an extra key fails as well as a filled one. The code and
    // password keys must be present with empty texts.
    for (const QJsonObject& body : requests)
        EXPECT_EQ(body, (QJsonObject{{"email", email}, {"code", ""}, {"password", ""}}));
    EXPECT_TRUE(bodies("/auth/reset/confirm").empty());
}

TEST_F(PasswordResetViewTest, MainButtonEnablement)
{
    auto sheet = openSheet(QString());
    // The pointer is kept for the whole test because the button stays the same widget in both
    // steps; only its text and its condition change.
    QAbstractButton* main = button(sheet.get(), "mainButton");
    EXPECT_FALSE(main->isEnabled()) << "no address yet";
    type(field(sheet.get(), "email"), email);
    EXPECT_TRUE(main->isEnabled());
    submitAndWait(*sheet);

    struct Case {
        const char* what;
        QString code, password, confirmation;
        bool enabled;
    };
    // Lengths count characters, not bytes: "пароль1234" is 6 letters and 4 digits, so 10 and
    // accepted, while "пароль123" is 9 and refused although it takes 15 bytes in UTF-8. The code
    // needs exactly six characters, and letters pass, so judging its content is left to the
    // server.
    const Case cases[] = {
        {"six digits, ten characters", "123456", "пароль1234", "пароль1234", true},
        {"six letters", "abcdef", "пароль1234", "пароль1234", true},
        {"five characters", "12345", "пароль1234", "пароль1234", false},
        {"seven characters", "1234567", "пароль1234", "пароль1234", false},
        {"nine-character password", "123456", "пароль123", "пароль123", false},
        {"confirmation differs", "123456", "пароль1234", "пароль1235", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        type(field(sheet.get(), "code"), c.code);
        type(field(sheet.get(), "password"), c.password);
        type(field(sheet.get(), "confirmation"), c.confirmation);
        EXPECT_EQ(main->isEnabled(), c.enabled);
    }
}

TEST_F(PasswordResetViewTest, RejectedCodeKeepsTheCodeStep)
{
    auto sheet = openSheet(email);
    submitAndWait(*sheet);
    const QString real = server.lastCode(email);
    // Guarantees a wrong code of the right length. "000000" is used unless the server happened to
    // issue just that, in which case "111111" is typed.
    type(field(sheet.get(), "code"), real == "000000" ? "111111" : "000000");
    type(field(sheet.get(), "password"), newPassword);
    type(field(sheet.get(), "confirmation"), newPassword);
    submitAndWait(*sheet);

    EXPECT_EQ(label(sheet.get(), "message")->text(), "Неверный код подтверждения");
    EXPECT_TRUE(sheet->isSent());
    EXPECT_FALSE(sheet->isDone());
    // The password survives the refusal, so the user corrects the code alone.
    EXPECT_EQ(field(sheet.get(), "password")->text(), newPassword);
}

TEST_F(PasswordResetViewTest, TheOutcomeFollowsTheStepThatWasSent)
{
    auto sheet = openSheet(email);
    submitAndWait(*sheet);
    type(field(sheet.get(), "code"), server.lastCode(email));
    type(field(sheet.get(), "password"), newPassword);
    type(field(sheet.get(), "confirmation"), newPassword);
    server.script("POST", "/auth/reset/confirm", 200, R"({"ok":true})", 500);
    // A plain click instead of submitAndWait, which would return only after the reply and leave no
    // time to change the step in between.
    click(button(sheet.get(), "mainButton"));
    // The user goes back to the first step while the new password is on its way.
    click(button(sheet.get(), "changeEmail"));
    ASSERT_TRUE(waitUntil([&] { return !sheet->isBusy(); }));

    EXPECT_TRUE(sheet->isDone()) << "the password was changed";
    EXPECT_EQ(label(sheet.get(), "title")->text(), "Пароль обновлён");
    // If the reply were judged by the step on screen, this success would be taken for a sent code
    // and show that text.
    EXPECT_NE(label(sheet.get(), "message")->text(), codeSentText);
}

// Any success completes a step, whatever the reply holds.
TEST_F(PasswordResetViewTest, AnySuccessCompletesAStep)
{
    // An empty object, no body at all and an explicit "ok": false, each with status 200. The
    // status alone decides, so all three must complete both steps.
    for (const QByteArray& body : { QByteArray("{}"), QByteArray(), QByteArray(R"({"ok":false})") }) {
        SCOPED_TRACE(body.toStdString());
        auto sheet = openSheet(email);
        server.script("POST", "/auth/reset/request", 200, body);
        submitAndWait(*sheet);
        EXPECT_TRUE(sheet->isSent());
        EXPECT_EQ(label(sheet.get(), "message")->text(), codeSentText);

        // Any six characters will do, since the reply to the confirmation is scripted below and
        // the code is not compared with an issued one.
        type(field(sheet.get(), "code"), "123456");
        type(field(sheet.get(), "password"), newPassword);
        type(field(sheet.get(), "confirmation"), newPassword);
        server.script("POST", "/auth/reset/confirm", 200, body);
        submitAndWait(*sheet);
        EXPECT_TRUE(sheet->isDone());
    }
}

TEST_F(PasswordResetViewTest, ReturnRunsTheStepWhileItsButtonIsEnabledAndTheCodeFieldTakesOver)
{
    auto sheet = openSheet(email);
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // focus checks below need an active sheet first.
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    QLineEdit* address = field(sheet.get(), "email");
    address->setFocus();
    QTest::keyClick(address, Qt::Key_Return);
    EXPECT_TRUE(sheet->isBusy()) << "Return asked for the code";
    ASSERT_TRUE(waitUntil([&] { return !sheet->isBusy(); }));
    ASSERT_TRUE(sheet->isSent());
    EXPECT_TRUE(sheet->isVisible()) << "Return never closes the sheet";
    EXPECT_EQ(QApplication::focusWidget(), field(sheet.get(), "code")) << "the user goes on with the code";

    // With the new password not repeated yet, Return does nothing.
    type(field(sheet.get(), "code"), server.lastCode(email));
    type(field(sheet.get(), "password"), newPassword);
    // Drops the code request sent above, so the empty log further down proves that Return sent
    // nothing.
    server.clearRequests();
    QTest::keyClick(field(sheet.get(), "password"), Qt::Key_Return);
    EXPECT_FALSE(sheet->isBusy());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(seen().empty());

    type(field(sheet.get(), "confirmation"), newPassword);
    QTest::keyClick(field(sheet.get(), "confirmation"), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sheet->isDone(); }));
    // The field that had the focus is hidden by now and there may be no focus widget at all; the
    // key then goes to the sheet itself.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet.get(), Qt::Key_Return);
    EXPECT_FALSE(sheet->isVisible()) << "Return presses \"Ко входу\"";
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
}

namespace {

// Every height a window takes, in order.
class HeightLog : public QObject {
public:
    QList<int> heights;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            heights << static_cast<QResizeEvent*>(event)->size().height();
        // False lets the event travel on to the sheet, so watching does not disturb the resizing
        // being watched.
        return false;
    }
};

} // namespace

TEST_F(PasswordResetViewTest, TheSheetTakesEachMessageInOneStep)
{
    auto sheet = openSheet(email);
    // Lets the resizes that belong to opening the sheet pass before the log is attached.
    QTest::qWait(50);
    HeightLog log;
    sheet->installEventFilter(&log);
    // One short text of 44 characters and one of 137, so the sheet has to adapt from one message
    // to a much longer one.
    const QString refusals[] = {
        QStringLiteral("Слишком много запросов кода. Попробуй позже."),
        QStringLiteral("Сервер недоступен (502). ") + QStringLiteral("Повтори попытку чуть позже, ").repeated(4),
    };
    for (const QString& refusal : refusals) {
        SCOPED_TRACE(refusal.toStdString());
        log.heights.clear();
        server.script("POST", "/auth/reset/request", 429, QJsonDocument(QJsonObject{{"error", refusal}}).toJson());
        submitAndWait(*sheet);
        // Leaves time for late layout passes, which would otherwise add a second height after the
        // check.
        QTest::qWait(100);

        QLabel* message = label(sheet.get(), "message");
        ASSERT_EQ(message->text(), refusal);
        EXPECT_GE(message->height(), message->heightForWidth(message->width())) << "the whole message is shown";
        // The label's position is relative to its parent, so it is mapped to the sheet before the
        // two rectangles are compared.
        const QRect area(message->mapTo(sheet.get(), QPoint(0, 0)), message->size());
        EXPECT_TRUE(sheet->rect().contains(area));
        // No stop at a stale height on the way: at most one change, straight to where it stays.
        EXPECT_LE(log.heights.size(), 1);
        // No resize is fine too, when the message fits into the present height; back() on an empty
        // list would be invalid.
        if (!log.heights.isEmpty()) {
            EXPECT_EQ(log.heights.back(), sheet->height());
        }
    }
}

TEST_F(PasswordResetViewTest, ScreenshotOfTheCodeStep)
{
    auto sheet = openSheet(email);
    submitAndWait(*sheet);
    type(field(sheet.get(), "code"), "12345");
    const QString path = saveScreenshot(*sheet, "password-reset-code-step", sheet->size());
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(sheet->width(), PasswordResetView::sheetWidth);
    // Nothing is cut off: every shown control lies wholly inside the sheet.
    for (const QWidget* child : sheet->findChildren<QWidget*>()) {
        // Hidden controls of the other steps are skipped, as their geometry need not fit the
        // present layout.
        if (!child->isVisibleTo(sheet.get()))
            continue;
        const QRect area(child->mapTo(sheet.get(), QPoint(0, 0)), child->size());
        EXPECT_TRUE(sheet->rect().contains(area)) << child->objectName().toStdString();
    }
}

} // namespace
