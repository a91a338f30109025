/*
 * Opens DashboardView on an account store kept in a temporary directory and checks its labels,
 * cards and rows. Tests put records into the store's main context, mostly without saving, turn the
 * event loop and read back what the view shows. Some open the view first, to see it follow
 * changes, and others open it on data already there. Two tests lower the number of contacts read
 * per turn, so that a count spans several turns and can be met by an edit or by the destruction of
 * the view.
 */
#include "support/AccountProbe.h"
#include "support/ContactChanges.h"
#include "support/Screenshot.h"
#include "support/TemporaryHome.h"

#include "models/Models.h"
#include "platform/Settings.h"
#include "store/ModelContext.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/MetricCard.h"
#include "ui/features/Dashboard/DashboardView.h"
#include "ui/features/Dashboard/LeadStatusCard.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::ui;

namespace {

class DashboardViewTest : public ::testing::Test {
protected:
    // The caller owns the view. Held as a local of the test, it is destroyed before the fixture's
    // store, which it was built on.
    std::unique_ptr<DashboardView> open(DashboardView::Environment environment = {})
    {
        auto view = std::make_unique<DashboardView>(store, std::move(environment));
        view->resize(1100, 900);
        view->show();
        return view;
    }
    ModelContext& context() { return store->mainContext(); }
    // The status goes in as raw text, exactly as a store would hold it. The sale is inserted but
    // not saved, so the view has to pick it up from the context.
    void addSale(const char* beat, int amount, const char* status)
    {
        auto sale = Sale::create(QStringLiteral("Клиент"), QString::fromUtf8(beat), QStringLiteral("WAV"), Decimal(amount),
                                 Decimal(0), Decimal(0));
        sale->setStatusRaw(QString::fromUtf8(status));
        context().insert(sale);
    }
    // The contact is created as New and its status is then overwritten as text, which lets a test
    // store a status that matches no known one, such as "Кто знает".
    void addContact(const QString& name, const QString& status)
    {
        auto contact = Contact::create(name, ContactKind::Artist, {}, {}, LeadStatus::New);
        contact->setStatusRaw(status);
        context().insert(contact);
    }
    // The first `completed` tasks are marked done: addTasks(12, 3) finishes tasks 0, 1 and 2 and
    // leaves nine open.
    void addTasks(int count, int completed)
    {
        for (int i = 0; i < count; ++i) {
            auto task = ProducerTask::create(QStringLiteral("Задача %1").arg(i), Timestamp::now());
            task->setIsCompleted(i < completed);
            context().insert(task);
        }
    }
    // Joining title and value in card order lets one list comparison check the texts, the figures
    // and the order of the cards together.
    static QStringList metricValues(const DashboardView& view)
    {
        QStringList values;
        for (const MetricCard* card : view.metricCards())
            values << card->title() + "=" + card->value();
        return values;
    }
    // findChildren searches recursively, so labels nested inside row widgets are included. The
    // result is flat: a sale row contributes its title and then its amount. The group box's own
    // title is not a QLabel and does not appear.
    static QStringList rows(QGroupBox* box)
    {
        QStringList out;
        for (const QLabel* label : box->findChildren<QLabel*>())
            out << label->text();
        return out;
    }

    // The order of these members matters. The store is opened from dir.path(), so dir must be
    // built before it, and since members are destroyed in reverse, the store handle goes before
    // its directory and the temporary home goes last.
    test::TemporaryHome home;
    QTemporaryDir dir;
    std::shared_ptr<ModelContainer> store = test::openAccountStore(dir.path());
};

TEST_F(DashboardViewTest, AnEmptyStoreShowsZerosAndTheEmptyTexts)
{
    const auto view = open();
    EXPECT_EQ(view->greetingLabel()->text(), QStringLiteral("Добро пожаловать"));
    // The denominator is expected to be the number of tasks but at least ten: no tasks give 10
    // here, and further down 12 tasks give 12, 4 give 10 and 21 give 21.
    EXPECT_EQ(view->progressLabel()->text(), QStringLiteral("0 / 10 задач выполнено"));
    EXPECT_EQ(view->progressBar()->value(), 0);
    EXPECT_EQ(view->progressBar()->maximum(), 10);
    EXPECT_EQ(metricValues(*view), (QStringList { "Доход=" + money(Decimal(0)), "Продажи=0", "Средний чек=€0",
                                                  "Контакты=0", "Биты=0" }));
    EXPECT_EQ(view->metricCards().front()->note(), QStringLiteral("Оплаченные продажи"));
    // An assertion rather than an expectation, because the loop below indexes four cards and must
    // not run with fewer.
    ASSERT_EQ(view->leadCards().size(), 4u);
    const QStringList statuses { "Call back", "Follow up", "Deposit", "VIP" };
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(view->leadCards()[i]->status(), statuses[int(i)]);
        EXPECT_EQ(view->leadCards()[i]->count(), QStringLiteral("0"));
        EXPECT_EQ(view->leadCards()[i]->lines(), QStringList { "Нет лидов" });
    }
    EXPECT_EQ(rows(view->recentContactsBox()), QStringList { "Контактов пока нет" });
    EXPECT_EQ(rows(view->recentSalesBox()), QStringList { "Продаж пока нет" });
    EXPECT_EQ(view->accountButton()->accessibleName(), QStringLiteral("Открыть аккаунт"));
}

TEST_F(DashboardViewTest, TheGreetingFollowsTheProducerName)
{
    const auto view = open();
    // The optional separates a stored blank name from a key that is not there at all. Both must
    // lead to the plain welcome, while surrounding whitespace is trimmed from a real name.
    const struct {
        std::optional<QString> stored;
        const char* greeting;
    } cases[] = {
        { QStringLiteral("  Мира \n"), "Привет, Мира" },
        { QStringLiteral("   "), "Добро пожаловать" },
        { QString(), "Добро пожаловать" },
        { std::nullopt, "Добро пожаловать" },
    };
    for (const auto& c : cases) {
        if (c.stored)
            Settings::shared().set(DashboardView::producerNameKey, *c.stored);
        else
            Settings::shared().remove(DashboardView::producerNameKey);
        // The label is read with no turn of the event loop after the setting changed, so the view
        // has to update within the set or remove call itself.
        EXPECT_EQ(view->greetingLabel()->text(), QString::fromUtf8(c.greeting));
    }
}

TEST_F(DashboardViewTest, TheFiguresFollowTheStore)
{
    const auto view = open();
    addTasks(12, 3);
    addSale("Paid", 100, "Оплачено");
    addSale("Completed", 50, "Завершено");
    addSale("Refunded", 70, "Возврат");
    for (int i = 0; i < 5; ++i)
        addContact(QStringLiteral("Фоллоу %1").arg(i), QStringLiteral("Follow up"));
    addContact(QStringLiteral("Странный"), QStringLiteral("Кто знает"));
    context().insert(Beat::create(QStringLiteral("Бит"), 120, QStringLiteral("C min"), {}, std::nullopt));
    // All the inserts above are still unsaved, and this one call has to be enough for the view to
    // catch up with them.
    QCoreApplication::processEvents();

    EXPECT_EQ(view->progressLabel()->text(), QStringLiteral("3 / 12 задач выполнено"));
    // Paid and completed sales count, the refunded one does not: 100 + 50 = 150 over 2 sales gives
    // an average of 75. The contacts are the five "Follow up" ones plus the one with the unknown
    // status.
    EXPECT_EQ(metricValues(*view), (QStringList { "Доход=" + money(Decimal(150)), "Продажи=2",
                                                  "Средний чек=" + money(Decimal(75)), "Контакты=6", "Биты=1" }));
    // Card 1 is "Follow up". Its count covers all five contacts, while its lines stop after three
    // names.
    EXPECT_EQ(view->leadCards()[1]->count(), QStringLiteral("5"));
    EXPECT_EQ(view->leadCards()[1]->lines(), (QStringList { "Фоллоу 0", "Фоллоу 1", "Фоллоу 2" }));
    for (const size_t other : { size_t(0), size_t(2), size_t(3) })
        EXPECT_EQ(view->leadCards()[other]->count(), QStringLiteral("0"));
    // Five of the six contacts, the unknown status shown as stored in its badge.
    EXPECT_EQ(view->recentContactsBox()->findChildren<QWidget*>(QStringLiteral("recentRow")).size(), 5);
    // Recent sales are not filtered by status, so the refund left out of the income is still
    // listed.
    EXPECT_EQ(rows(view->recentSalesBox()),
              (QStringList { "Paid", money(Decimal(100)), "Completed", money(Decimal(50)), "Refunded", money(Decimal(70)) }));

    for (const auto& task : context().fetch<ProducerTask>())
        context().remove(task);
    addTasks(4, 4);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->progressLabel()->text(), QStringLiteral("4 / 10 задач выполнено"));
    // With four tasks, all done, the denominator falls back to ten, hence 4 * 100 / 10 = 40
    // percent.
    EXPECT_EQ(view->progressBar()->value() * 100 / view->progressBar()->maximum(), 40);

    // "of twenty-one" takes the singular genitive.
    addTasks(17, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->progressLabel()->text(), QStringLiteral("4 / 21 задачи выполнено"));

    addContact(QStringLiteral("Последний"), QStringLiteral("Кто знает"));
    QCoreApplication::processEvents();
    // The seventh contact raises the total, but the recent list stays at five.
    const auto figures = view->figures();
    EXPECT_EQ(figures.contactCount, QStringLiteral("7"));
    EXPECT_EQ(figures.recentContacts.size(), 5u);
}

// A store of many contacts is counted a slice a turn; what the store does between two slices shows
// in the figures once the count ends, and the figures shown meanwhile are the last whole ones.
TEST_F(DashboardViewTest, ContactsCountedOverSeveralTurnsGiveTheFiguresOfOnePass)
{
    // The shared list of changes is extended with an edit that moves a contact to another status
    // and leaves the total as it was, so a stale card count would show even though the contact
    // figure is right.
    std::vector<test::ContactChange> cases = test::contactChangesBetweenSlices();
    cases.push_back({ "a counted contact's status edited",
                      [](ModelContext& context) { context.fetch<Contact>().front()->setStatusRaw(QStringLiteral("Call back")); } });
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The cases share one store, so each starts by clearing the contacts of the one before.
        for (const auto& contact : context().fetch<Contact>())
            context().remove(contact);
        // Contacts 0, 3, 6 and 9 become "Deposit" and the other six "Follow up".
        for (int i = 0; i < 10; ++i)
            addContact(QStringLiteral("Контакт %1").arg(i), i % 3 ? QStringLiteral("Follow up") : QStringLiteral("Deposit"));
        context().save();
        const auto view = open();
        view->setContactsPerTurn(3);
        ASSERT_FALSE(view->counting());
        const QStringList before = metricValues(*view);

        // Right after the view began its count of the new store, with its first slice read.
        bool changedMeanwhile = false;
        // The flag is set before the change is applied, because the change may itself emit
        // `changed` and come back into this lambda; the second entry then returns early.
        const QMetaObject::Connection once = QObject::connect(&context(), &ModelContext::changed, [&] {
            if (changedMeanwhile || !view->counting())
                return;
            changedMeanwhile = true;
            EXPECT_EQ(metricValues(*view), before);
            test.apply(context());
        });
        addContact(QStringLiteral("Одиннадцатый"), QStringLiteral("VIP"));
        // Both conditions are needed: waiting for the count to end alone could succeed before it
        // had even begun.
        QTRY_VERIFY(changedMeanwhile && !view->counting());
        // The lambda captures locals of this iteration by reference, and the context outlives
        // them.
        QObject::disconnect(once);

        // The expected figures come from one uninterrupted computation over the final contacts.
        // The other inputs are left empty because just the contact count and the lead cards are
        // compared.
        const auto onePass = DashboardFigures::compute(QString(), {}, context().fetch<Contact>(), 0, {});
        EXPECT_EQ(view->figures().contactCount, onePass.contactCount);
        EXPECT_EQ(metricValues(*view)[3], QStringLiteral("Контакты=") + onePass.contactCount);
        for (size_t card = 0; card < onePass.leads.size(); ++card) {
            EXPECT_EQ(view->leadCards()[card]->count(), QString::number(onePass.leads[card].count));
            EXPECT_EQ(view->figures().leads[card].names, onePass.leads[card].names);
        }
    }
}

TEST_F(DashboardViewTest, AViewClosedWhileItCountsLeavesNothingBehind)
{
    for (int i = 0; i < 10; ++i)
        addContact(QStringLiteral("Контакт %1").arg(i), QStringLiteral("VIP"));
    auto view = open();
    view->setContactsPerTurn(2);
    bool closed = false;
    const QMetaObject::Connection once = QObject::connect(&context(), &ModelContext::changed, [&] {
        // The view is destroyed inside a slot, in the middle of its own count. The null check
        // covers later emissions, when the view is already gone.
        if (view && view->counting()) {
            view.reset();
            closed = true;
        }
    });
    addContact(QStringLiteral("Ещё"), QStringLiteral("VIP"));
    QTRY_VERIFY(closed);
    QObject::disconnect(once);
    // Eleven contacts at two a turn need six slices, so ten turns go past the point where a
    // leftover slice would have run.
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
    addContact(QStringLiteral("После"), QStringLiteral("VIP"));
    QCoreApplication::processEvents();
    // Ten contacts at the start, one that triggered the count and one added after the view was
    // gone.
    EXPECT_EQ(context().count<Contact>(), 12);
}

TEST_F(DashboardViewTest, TheAccountSheetHoldsThePageAndBelongsToTheDashboard)
{
    // A QPointer turns null when the label is destroyed, which is how the end of the test sees
    // that the page went with the dashboard.
    QPointer<QWidget> page;
    DashboardView::Environment environment;
    environment.accountPage = [&page] {
        page = new QLabel(QStringLiteral("Страница аккаунта"));
        return page.data();
    };
    environment.communityCard = [] { return new QLabel(QStringLiteral("Карточка сообщества")); };
    auto view = open(environment);
    EXPECT_EQ(view->communitySlot()->findChild<QLabel*>()->text(), QStringLiteral("Карточка сообщества"));

    QTest::mouseClick(view->accountButton(), Qt::LeftButton);
    QDialog* sheet = view->accountSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->parentWidget(), view.get());
    EXPECT_GE(sheet->minimumWidth(), DashboardView::accountSheetWidth);
    EXPECT_GE(sheet->minimumHeight(), DashboardView::accountSheetHeight);
    EXPECT_EQ(page->window(), sheet);
    QTest::mouseClick(view->accountButton(), Qt::LeftButton);
    // A second click must reuse the open sheet, not stack another one.
    EXPECT_EQ(view->accountSheet(), sheet);

    view->hide();
    QCoreApplication::processEvents();
    // The sheet may be deleted or just hidden. The accessor is asked again because the earlier
    // `sheet` pointer could be dangling by now.
    EXPECT_TRUE(view->accountSheet() == nullptr || !view->accountSheet()->isVisible());
    view.reset();
    EXPECT_TRUE(page.isNull());
}

TEST_F(DashboardViewTest, Screenshot)
{
    Settings::shared().set(DashboardView::producerNameKey, QStringLiteral("Мира"));
    addTasks(6, 2);
    addSale("Midnight Drive", 149, "Оплачено");
    addSale("Sunset Trap", 1500, "Завершено");
    addContact(QStringLiteral("Lil Dune"), QStringLiteral("Call back"));
    addContact(QStringLiteral("Артём"), QStringLiteral("Deposit"));
    addContact(QStringLiteral("Кира"), QStringLiteral("VIP"));
    context().save();
    const auto view = open();
    // An empty result counts as failure; the picture itself is not compared with anything here.
    EXPECT_FALSE(test::saveScreenshot(*view, QStringLiteral("dashboard"), QSize(1180, 1300)).isEmpty());
}

} // namespace
