/*
 * Tests the settings form against accounts that are idle, in conflict, cut off from the server or
 * freshly started again. Test probes or real passes against the test server change the account,
 * and the view and the sidebar's notice, both built on that account, must follow with the right
 * sections and sentences. The fixture owns both windows, while each test owns its accounts. Theme,
 * settings and motion are shared by the whole process, so the order in which they are set, read
 * and restored matters. Account work is awaited before the texts are read.
 */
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
#include "ui/features/Root/SyncConflictNotice.h"
#include "ui/features/Settings/SettingsView.h"
#include "ui/features/Settings/ThemePicker.h"

#include <QComboBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace zd;
using namespace zd::test;
using ui::InterfaceTheme;
using ui::SettingsView;
using ui::NavigationStack;
using ui::CRMDisplaySettingsView;
using ui::SyncConflictNotice;

namespace {

class SettingsViewTest : public AccountStoreTest {
protected:
    SettingsViewTest()
    {
        ui::applyApplicationLook(*qApp);
        ui::Motion::setReduceMotionOverride(true);
        // The theme is shared by the whole process, so a palette picked by an earlier test would
        // otherwise still be set here.
        InterfaceTheme::shared().setName(InterfaceTheme::defaultName);
    }
    ~SettingsViewTest() override
    {
        view.reset();
        ui::Motion::setReduceMotionOverride(std::nullopt);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The fixture owns the view. A second call replaces it, which ends the life of references
    // returned earlier.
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

    // Returns a list and not one name, so that no mark and two marks are both told apart from the
    // single expected one.
    static QStringList checked(const SettingsView& shownView)
    {
        QStringList names;
        for (const ui::PaletteSwatch* swatch : shownView.findChild<ui::ThemePicker*>()->swatches())
            if (swatch->showsCheckmark())
                names << swatch->paletteName();
        return names;
    }

    // The sidebar's notice of the same account, in a window of the sidebar's width, beside the
    // view: the notice shows and hides itself in it.
    SyncConflictNotice& showNotice(CloudAccount& account)
    {
        // The window owns the notice as its child, so resetting the window ends the returned
        // reference too. The stretch below the notice takes the spare height and keeps the notice
        // at the top.
        noticeWindow = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(noticeWindow.get());
        auto* shownNotice = new SyncConflictNotice(account, noticeWindow.get());
        column->addWidget(shownNotice);
        column->addStretch(1);
        noticeWindow->resize(260, 320);
        noticeWindow->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(noticeWindow.get()));
        return *shownNotice;
    }

    static QString noticeTitle(const SyncConflictNotice& shown)
    {
        return shown.findChild<QLabel*>(QStringLiteral("syncConflictTitle"))->text();
    }
    static QString noticeText(const SyncConflictNotice& shown)
    {
        return shown.findChild<QLabel*>(QStringLiteral("syncConflictText"))->text();
    }

    // The texts of the view's labels in view, in order.
    static QStringList shownTexts(const QWidget& shownView)
    {
        // isVisibleTo asks whether a label would show if the view did, so labels in hidden
        // sections drop out while the window's own state plays no part.
        QStringList texts;
        for (const QLabel* label : shownView.findChildren<QLabel*>())
            if (label->isVisibleTo(&shownView) && !label->text().isEmpty())
                texts << label->text();
        return texts;
    }

    std::unique_ptr<QWidget> noticeWindow;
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
    // The box shows EUR as a default without writing it: the key appears in the settings once the
    // user picks a code.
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
    // The stored name is compared as it is, letter case included. The lower-case синий and the
    // unknown Малиновый mark no swatch, although the colour lookup answers Малиновый with the same
    // colour as Синий.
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
    // The click has to reach the settings as well as the running theme, or the choice would be
    // lost at the next start.
    EXPECT_EQ(std::get<QString>(Settings::shared().value("interface.palette")), "Розовый");
    EXPECT_EQ(checked(shownView), QStringList { "Розовый" });
    EXPECT_FALSE(saveScreenshot(shownView, QStringLiteral("settings")).isEmpty());
}

TEST_F(SettingsViewTest, TheConflictSectionResolvesFromTheAccount)
{
    const Registered who = registered("two@example.ru");
    // Each home is set up before the sign-in that follows it, so the two sign-ins of one account
    // work in separate folders, like two machines.
    TemporaryHome laptopHome(QStringLiteral("laptop"));
    auto laptop = signIn(who);
    TemporaryHome studioHome(QStringLiteral("studio"));
    auto studio = signIn(who);
    SettingsView& shownView = showView(*studio);
    EXPECT_EQ(sectionTitles(shownView), QStringList({ "Приложение", "Безопасность" }));
    EXPECT_FALSE(shown(&shownView, "settingsMessage"));

    addContact(contextOf(*laptop), QStringLiteral("С ноутбука"));
    addContact(contextOf(*studio), QStringLiteral("Из студии"));
    // The laptop must sync first. Its contact is then on the server when the studio arrives with
    // an unsent contact of its own, which is what makes the conflict; the studio's pass ends
    // paused and not merged.
    awaitTask(laptop->sync());
    awaitTask(studio->sync());
    ASSERT_TRUE(studio->conflict());
    EXPECT_EQ(sectionTitles(shownView), QStringList({ "Приложение", "Изменения на другом устройстве", "Безопасность" }));

    SyncConflictNotice& card = showNotice(*studio);
    EXPECT_EQ(noticeTitle(card), QStringLiteral("Синхронизация на паузе"));

    // Resolving may run on after the click, so the cleared conflict is awaited. The account's copy
    // wins: the store ends with the laptop's contact alone, and the studio's goes to the one
    // Conflict file.
    click(button(&shownView, "resolveConflict"));
    ASSERT_TRUE(waitUntil([&] { return !studio->conflict(); })) << studio->syncMessage().toStdString();
    EXPECT_EQ(sectionTitles(shownView), QStringList({ "Приложение", "Безопасность" }));
    const QDir folder(*studio->accountFolder());
    const QStringList copies = folder.entryList({ "Conflict-*.json" });
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(contactNames(contextOf(*studio)), QStringList { "С ноутбука" });

    // The contact the user made here went into the copy: both places say where.
    const QString told = QStringLiteral("Обновлено. Прежняя копия: ") + copies.first();
    ASSERT_TRUE(shown(&shownView, "syncStatus"));
    EXPECT_EQ(label(&shownView, "syncStatus")->text(), told);
    ASSERT_TRUE(card.isVisible());
    EXPECT_EQ(noticeTitle(card), QStringLiteral("Данные заменены копией из аккаунта"));
    EXPECT_EQ(noticeText(card), told + QStringLiteral("\nПапка: ") + QDir::toNativeSeparators(folder.path()));
    EXPECT_TRUE(card.seenButton()->isVisible());
    EXPECT_FALSE(saveScreenshot(*noticeWindow, QStringLiteral("sync-notice-resolved"), noticeWindow->size()).isEmpty());
    EXPECT_FALSE(saveScreenshot(shownView, QStringLiteral("settings-resolved")).isEmpty());

    // The next pass does not take it away; only the user's "Понятно" does.
    awaitTask(studio->sync());
    EXPECT_TRUE(card.isVisible());
    click(card.seenButton());
    EXPECT_FALSE(card.isVisible());
    EXPECT_FALSE(shown(&shownView, "syncStatus"));
    noticeWindow.reset();
}

// Where a pass moved the store's rows is told until the user has seen it, whatever happens to the
// program meanwhile: the word is in the account's store from the save that moved the rows, so a
// kill right after finds it at the next start, and after "Понятно" no start tells it again. It is
// that account's word only: the store copied into another account's folder, whose server holds
// exactly its rows, tells that account nothing at any start, and the first still hears it.
TEST_F(SettingsViewTest, AKeptCopyIsToldAcrossStartsUntilSeenToItsAccountOnly)
{
    const Registered who = registered("kept-across-starts@example.ru");
    const Registered other = registered("kept-elsewhere@example.ru");
    QString told;
    {
        // The inner scope closes this device before its store is copied below and before the later
        // starts open theirs.
        auto device = signIn(who);
        ASSERT_TRUE(device->container()) << device->message().toStdString();
        for (const QString name : { "X1", "X2" }) {
            addContact(contextOf(*device), name);
            awaitTask(device->sync());
        }
        // The account's copy reset, then filled again elsewhere to the agreed number.
        putBackOnServer(who, std::nullopt);
        // Two puts match the device's two passes, one for each contact. The number agrees again
        // while the rows are E1 and E2 in place of X1 and X2, so comparing numbers alone would
        // miss that the rows were replaced.
        putFromAnotherDevice(who, workspaceOf({ "E1" }));
        putFromAnotherDevice(who, workspaceOf({ "E1", "E2" }));
        awaitTask(device->sync());
        told = device->keptCopy();
        ASSERT_TRUE(told.startsWith(QStringLiteral("Синхронизировано. Прежняя копия: Conflict-"))) << told.toStdString();
        // What a kill now leaves on disk.
        SQLite::Database store(storePath(who.id).toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement note(store, "SELECT value FROM zd_meta WHERE key = 'sync.keptCopy'");
        ASSERT_TRUE(note.executeStep());
        EXPECT_EQ(QString::fromUtf8(static_cast<const char*>(note.getColumn(0).getBlob()), note.getColumn(0).getBytes()), told);
    }
    // The store copied into the other account's folder, whose server holds exactly its rows.
    putFromAnotherDevice(other, serverCopy(who).data);
    FileSystem::makePath(accountFolder(other.id));
    ModelContainer(librarySchema(), storePath(who.id)).backupTo(storePath(other.id));

    struct Start {
        const char* what;
        // Held by reference because the loop below recognises the other account by address; a copy
        // would never compare equal.
        const Registered& account;
        bool told;
        bool seen;   // the user clicks "Понятно"
    };
    // The order carries the proof. The other account starts first, while the note is still unseen,
    // then its owner hears it twice, since showing it does not count as having seen it, and the
    // click in the fourth start silences the fifth.
    const std::vector<Start> starts {
        { "the other account, which agrees on the copied store's rows", other, false, false },
        { "the other account again", other, false, false },
        { "the account that kept the copy", who, true, false },
        { "the same again, where the user sees it", who, true, true },
        { "the same after Понятно", who, false, false },
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.what);
        TemporaryHome::relaunch();
        auto device = signIn(start.account);
        ASSERT_TRUE(device->container()) << device->message().toStdString();
        // View and notice are built anew at each start, so a text they show came with the account
        // and was not left over from the previous round.
        SettingsView& shownView = showView(*device);
        SyncConflictNotice& card = showNotice(*device);
        if (!start.told) {
            EXPECT_TRUE(device->keptCopy().isEmpty()) << device->keptCopy().toStdString();
            EXPECT_FALSE(card.isVisible());
            EXPECT_FALSE(shown(&shownView, "syncStatus"));
        } else {
            EXPECT_EQ(device->keptCopy(), told);
            EXPECT_TRUE(card.isVisible());
            EXPECT_EQ(noticeTitle(card), QStringLiteral("Данные заменены копией из аккаунта"));
            EXPECT_EQ(noticeText(card), told + QStringLiteral("\nПапка: ") + QDir::toNativeSeparators(*device->accountFolder()));
            EXPECT_EQ(label(&shownView, "syncStatus")->text(), told);
        }
        if (start.seen) {
            click(card.seenButton());
            EXPECT_FALSE(card.isVisible());
            EXPECT_FALSE(shown(&shownView, "syncStatus"));
        }
        if (&start.account == &other) {
            EXPECT_FALSE(device->conflict()) << device->syncMessage().toStdString();
            EXPECT_TRUE(QDir(accountFolder(other.id)).entryList({ "Conflict-*.json" }).isEmpty()) << "nothing of its own was replaced";
        }
        // The screens go before the account they show.
        view.reset();
        noticeWindow.reset();
    }
}

// A server that cannot be reached fails the pass and the account's own call in the same words:
// the section says them once.
TEST_F(SettingsViewTest, AnUnreachableServerIsSaidOnce)
{
    QTemporaryDir storeDir;
    // A closed port on this machine refuses the connection, so the failure does not depend on an
    // outside network.
    auto account = makeAccount([](CloudAccount::Environment& environment) {
        environment.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    });
    // No sign-in is possible against a closed port, so the probe supplies the token and the store
    // that one would have left.
    CloudAccountTestProbe::setToken(*account, QStringLiteral("token"));
    CloudAccountTestProbe::setContainer(
        *account, std::make_shared<ModelContainer>(librarySchema(), storeDir.filePath(QStringLiteral("Library.store"))));
    SettingsView& shownView = showView(*account);

    awaitTask(account->sync());
    awaitTask(account->refresh());
    const QString unreachable = QStringLiteral("Сервер недоступен: соединение отклонено");
    // Both messages must really hold the sentence, or the count of one below would pass with a
    // single source.
    ASSERT_EQ(account->syncMessage(), unreachable);
    ASSERT_EQ(account->message(), unreachable);
    EXPECT_EQ(shownTexts(shownView).count(unreachable), 1) << shownTexts(shownView).join(u'|').toStdString();
    EXPECT_TRUE(shown(&shownView, "syncStatus")) << "under the sentence it corrects";
    EXPECT_FALSE(saveScreenshot(shownView, QStringLiteral("settings-unreachable")).isEmpty());

    // A message of its own is still said.
    CloudAccountTestProbe::setMessage(*account, QStringLiteral("Дождитесь окончания синхронизации"));
    EXPECT_TRUE(shown(&shownView, "settingsMessage"));
    // The sync's failure keeps its own line, so the sentence is neither lost nor doubled when the
    // account's message changes.
    EXPECT_EQ(shownTexts(shownView).count(unreachable), 1);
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
    // The scripted reply serves one request: the second pass below succeeds with no further
    // set-up. Its error text is what the status line must repeat word for word.
    server.script("GET", "/workspace", 500, R"({"error":"Сервер занят"})");
    awaitTask(account->sync());
    ASSERT_TRUE(shown(&shownView, "syncStatus"));
    EXPECT_EQ(label(&shownView, "syncStatus")->text(), "Сервер занят");
    EXPECT_EQ(label(&shownView, "syncStatus")->parentWidget(), label(&shownView, "settingsMessage")->parentWidget())
        << "in the section whose sentence it corrects";
    EXPECT_FALSE(saveScreenshot(shownView, QStringLiteral("settings-sync-failed")).isEmpty());

    awaitTask(account->sync());
    // Success is proved by the account's message before the line is checked, since a hidden line
    // alone could also mean a pass that never ran.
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
    // Going back is given a turn of the event loop before the stack is measured; depth 1 means
    // that the form alone remains.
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
    // Stored first so that its absence at the end shows the clearing and not a profile that was
    // empty all along.
    Settings::shared().setValue("profile.producerName", QStringLiteral("Мира"));
    shownView.setConfirmingProfileDeletion(true);
    // Opening the question does not block, so the test can look up the dialog among the view's
    // children and press its button itself.
    auto* dialog = shownView.findChild<QMessageBox*>("profileDeletionDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->text(), "Удалить профиль битмейкера?");
    EXPECT_EQ(dialog->informativeText(),
              "Имя, контакты и социальные ссылки будут очищены. Биты, лиды, проекты и продажи останутся в CRM.");
    click(dialog->findChild<QAbstractButton*>("deleteProfile"));
    EXPECT_FALSE(Settings::shared().contains("profile.producerName"));
    EXPECT_FALSE(Settings::shared().get(ProducerProfileKeys::completedRegistration));
}
