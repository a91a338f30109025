#include "account_screen_support.h"

#include "support/AwaitTask.h"
#include "support/OnScreen.h"
#include "support/PaintedText.h"
#include "support/Screenshot.h"

#include "ui/features/Account/AccountPageView.h"
#include "ui/features/Account/AccountProfileEditor.h"

#include <QScrollBar>

using namespace zd;
using namespace zd::test;
using ui::AccountPageView;
using ui::AppSection;

namespace {

class AccountOnScreen : public AccountScreenTest {
protected:
    void SetUp() override { account = makeAccount(); }
    void TearDown() override
    {
        waitUntil([&] { return !account->busy() && !account->syncing(); });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<CloudAccount> account;
};

QString withoutSpaces(QString text)
{
    text.remove(u' ');
    return text;
}

} // namespace

// A bio with a word longer than the page is wide breaks inside the word: the page keeps to the
// window's width and every letter of the bio is shown.
TEST_F(AccountOnScreen, ABioWithALongUnbrokenWordKeepsThePageWithinTheWindow)
{
    registerAccount(server, QStringLiteral("bio@example.ru"), password);
    CloudAccount::SignInForm form;
    form.email = QStringLiteral("bio@example.ru");
    form.password = password;
    awaitTask(account->authenticate(form));
    ASSERT_TRUE(account->user() && account->container()) << account->message().toStdString();
    const QString bio = QStringLiteral("Пишу биты для артистов: https://music.example.com/")
        + QString(60, u'ж') + QStringLiteral(" и сведение.");
    CloudUser user = *account->user();
    user.profile[QStringLiteral("bio")] = bio;
    CloudAccountTestProbe::setUser(*account, user);
    for (const WindowSize& window : mainWindowSizes()) {
        SCOPED_TRACE(window.name.toStdString());
        auto root = shownMainWindow(*account, AppSection::account, window.size);
        auto* page = qobject_cast<AccountPageView*>(root->currentScreen());
        ASSERT_NE(page, nullptr);
        QCoreApplication::processEvents();
        QWidget* about = page->profileEditor()->findChild<QWidget*>(QStringLiteral("about"));
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(page->horizontalScrollBar()->maximum(), 0) << "nothing wider than the window";
        EXPECT_TRUE(reachableIn(*about, *page));
        EXPECT_EQ(withoutSpaces(paintedLines(*about).join(QString())).toStdString(), withoutSpaces(bio).toStdString());
        EXPECT_FALSE(saveScreenshot(*root, QStringLiteral("main-account-long-bio-") + window.name, window.size).isEmpty());
    }
}
