#include "services/Cloud/account_store_support.h"
#include "ui/features/Account/account_screen_support.h"

#include "core/ProducerProfile.h"
#include "platform/Settings.h"
#include "services/Settings/AppPreferences.h"
#include "support/Screenshot.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/NavigationStack.h"
#include "ui/features/CRM/CRMDisplaySettingsView.h"
#include "ui/features/Settings/SettingsView.h"
#include "ui/features/Settings/ThemePicker.h"

#include <QComboBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QToolButton>

using namespace zd;
using namespace zd::test;
using ui::InterfaceTheme;
using ui::SettingsView;
using ui::NavigationStack;
using ui::CRMDisplaySettingsView;

namespace {

class SettingsViewTest : public AccountStoreTest {
protected:
    SettingsViewTest()
    {
        ui::applyApplicationLook(*qApp);
        ui::Motion::setReduceMotionOverride(true);
        InterfaceTheme::shared().setName(InterfaceTheme::defaultName);
    }
    ~SettingsViewTest() override
    {
        view.reset();
        ui::Motion::setReduceMotionOverride(std::nullopt);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    SettingsView& showView(CloudAccount& account)
    {
        view = std::make_unique<SettingsView>(account);
        view->resize(900, 800);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return *view;
    }

    static QStringList sectionTitles(const SettingsView& shownView)
    {
        QStringList titles;
        for (const QGroupBox* section : shownView.visibleSections())
            titles << section->title();
        return titles;
    }

    static QStringList checked(const SettingsView& shownView)
    {
        QStringList names;
        for (const ui::PaletteSwatch* swatch : shownView.findChild<ui::ThemePicker*>()->swatches())
            if (swatch->showsCheckmark())
                names << swatch->paletteName();
        return names;
    }

    std::unique_ptr<SettingsView> view;
};

} // namespace

TEST_F(SettingsViewTest, CurrencyIsOnlyStored)
{
    auto account = makeAccount();
    SettingsView& shownView = showView(*account);
    auto* currency = shownView.findChild<QComboBox*>("currency");
    ASSERT_NE(currency, nullptr);
    EXPECT_EQ(currency->currentText(), "EUR");
    EXPECT_FALSE(Settings::shared().contains("currency"));
    const QString amount = ui::money(Decimal(1500));

    currency->setFocus();
    QTest::keyClick(currency, Qt::Key_End);  // the last code, "UAH"
    EXPECT_EQ(Settings::shared().get(AppPreferences::currencyKey), "UAH");
    EXPECT_EQ(currency->currentText(), "UAH");
    EXPECT_EQ(ui::money(Decimal(1500)), amount) << "amounts stay in euros";
}

// The texts name what the user has: a light window and the desktop's keyring.
TEST_F(SettingsViewTest, TheTextsDescribeTheLightThemeAndTheSystemKeyring)
{
    auto account = makeAccount();
    SettingsView& shownView = showView(*account);
    QStringList texts;
    for (const QLabel* label : shownView.findChildren<QLabel*>())
        if (label->isVisibleTo(&shownView))
            texts << label->text();
    EXPECT_TRUE(texts.contains("Светлый фон с твоим акцентом")) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains("Музыка хранится локально. Лиды и профиль синхронизируются с сервером. Пароль не сохраняется "
                               "на устройстве; сессия защищена системной связкой ключей."))
        << texts.join(u'|').toStdString();
}

TEST_F(SettingsViewTest, TheCheckMarkSitsOnTheExactPaletteName)
{
    auto account = makeAccount();
    SettingsView& shownView = showView(*account);
    const std::pair<QString, QStringList> cases[] = {
        { "Синий", { "Синий" } }, { "Лёд", { "Лёд" } }, { "синий", {} }, { "Малиновый", {} },
    };
    for (const auto& [stored, marks] : cases) {
        InterfaceTheme::shared().setName(stored);
        EXPECT_EQ(checked(shownView), marks) << stored.toStdString();
    }
    EXPECT_EQ(InterfaceTheme::color("Синий"), InterfaceTheme::color("Малиновый")) << "Синий is the default blue";

    click(control<QAbstractButton>(&shownView, "swatch:Розовый"));
    EXPECT_EQ(InterfaceTheme::shared().name(), "Розовый");
    EXPECT_EQ(std::get<QString>(Settings::shared().value("interface.palette")), "Розовый");
    EXPECT_EQ(checked(shownView), QStringList { "Розовый" });
    EXPECT_FALSE(saveScreenshot(shownView, QStringLiteral("settings")).isEmpty());
}

TEST_F(SettingsViewTest, TheConflictSectionResolvesFromTheAccount)
{
    const Registered who = registered("two@example.ru");
    TemporaryHome laptopHome(QStringLiteral("laptop"));
    auto laptop = signIn(who);
    TemporaryHome studioHome(QStringLiteral("studio"));
    auto studio = signIn(who);
    SettingsView& shownView = showView(*studio);
    EXPECT_EQ(sectionTitles(shownView), QStringList({ "Приложение", "Безопасность" }));
    EXPECT_FALSE(shown(&shownView, "settingsMessage"));

    addContact(contextOf(*laptop), QStringLiteral("С ноутбука"));
    addContact(contextOf(*studio), QStringLiteral("Из студии"));
    awaitTask(laptop->sync());
    awaitTask(studio->sync());
    ASSERT_TRUE(studio->conflict());
    EXPECT_EQ(sectionTitles(shownView), QStringList({ "Приложение", "Изменения на другом устройстве", "Безопасность" }));

    click(button(&shownView, "resolveConflict"));
    ASSERT_TRUE(waitUntil([&] { return !studio->conflict(); })) << studio->syncMessage().toStdString();
    EXPECT_EQ(sectionTitles(shownView), QStringList({ "Приложение", "Безопасность" }));
    const QDir folder(*studio->accountFolder());
    EXPECT_EQ(folder.entryList({ "Conflict-*.json" }).size(), 1);
    EXPECT_EQ(contactNames(contextOf(*studio)), QStringList { "С ноутбука" });
}

// "Лиды и профиль синхронизируются с сервером" holds only while the sync works: what stops it is
// said right under the sentence, in the error's own words, until a pass succeeds.
TEST_F(SettingsViewTest, WhatStopsTheSyncIsSaidUnderTheSentenceThatPromisesIt)
{
    const Registered who = registered("sync-status@example.ru");
    auto account = signIn(who);
    ASSERT_TRUE(account->container()) << account->message().toStdString();
    SettingsView& shownView = showView(*account);
    EXPECT_FALSE(shown(&shownView, "syncStatus"));

    addContact(contextOf(*account), QStringLiteral("Не отправлен"));
    server.script("GET", "/workspace", 500, R"({"error":"Сервер занят"})");
    awaitTask(account->sync());
    ASSERT_TRUE(shown(&shownView, "syncStatus"));
    EXPECT_EQ(label(&shownView, "syncStatus")->text(), "Сервер занят");
    EXPECT_EQ(label(&shownView, "syncStatus")->parentWidget(), label(&shownView, "settingsMessage")->parentWidget())
        << "in the section whose sentence it corrects";
    EXPECT_FALSE(saveScreenshot(shownView, QStringLiteral("settings-sync-failed")).isEmpty());

    awaitTask(account->sync());
    EXPECT_TRUE(syncedAtTime.match(account->syncMessage()).hasMatch()) << account->syncMessage().toStdString();
    EXPECT_FALSE(shown(&shownView, "syncStatus"));
}

TEST_F(SettingsViewTest, TheMessageLineAndTheCRMRow)
{
    auto account = makeAccount();
    SettingsView& shownView = showView(*account);
    CloudAccountTestProbe::setMessage(*account, QStringLiteral("Дождитесь окончания синхронизации"));
    ASSERT_TRUE(shown(&shownView, "settingsMessage"));
    EXPECT_EQ(label(&shownView, "settingsMessage")->text(), "Дождитесь окончания синхронизации");

    click(button(&shownView, "crmDisplaySettingsLink"));
    NavigationStack* stack = shownView.navigation();
    EXPECT_NE(qobject_cast<CRMDisplaySettingsView*>(stack->top()), nullptr);
    stack->backButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(stack->depth(), 1);
    EXPECT_EQ(stack->top()->objectName(), "settingsForm");
}

// No control opens the question; once opened, its destructive button clears the local profile.
TEST_F(SettingsViewTest, TheProfileDeletionQuestionClearsTheLocalProfile)
{
    auto account = makeAccount();
    SettingsView& shownView = showView(*account);
    EXPECT_FALSE(shownView.confirmingProfileDeletion());
    Settings::shared().setValue("profile.producerName", QStringLiteral("Мира"));
    shownView.setConfirmingProfileDeletion(true);
    auto* dialog = shownView.findChild<QMessageBox*>("profileDeletionDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->text(), "Удалить профиль битмейкера?");
    EXPECT_EQ(dialog->informativeText(),
              "Имя, контакты и социальные ссылки будут очищены. Биты, лиды, проекты и продажи останутся в CRM.");
    click(dialog->findChild<QAbstractButton*>("deleteProfile"));
    EXPECT_FALSE(Settings::shared().contains("profile.producerName"));
    EXPECT_FALSE(Settings::shared().get(ProducerProfileKeys::completedRegistration));
}
