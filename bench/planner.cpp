// The planner's three passes over a large store, each beside one plain pass over the same records
// in the same run: the reminder update (100,000 tasks, a tenth open with a reminder), the calendar's
// redraw (markers, counters and the list's filter over the same tasks) and the dashboard's figures
// (100,000 sales, 100,000 contacts, the tasks). Ours and the baseline alternate; medians are
// printed, then "ratio <number>" per comparison and, last, the worst. Target: each within 3x.

#include "models/Models.h"
#include "platform/NotificationCenter.h"
#include "services/Cloud/CloudAccount.h"
#include "services/Cloud/SignedInStore.h"
#include "services/Planner/ReminderService.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/features/Dashboard/DashboardFigures.h"
#include "ui/features/Planner/TaskCalendar.h"

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

namespace zd {

// Signs the benchmark's account in with its store, without a server.
struct CloudAccountTestProbe {
    static void signIn(CloudAccount& account, std::shared_ptr<ModelContainer> container)
    {
        CloudUser user;
        user.id = QStringLiteral("bench");
        account.setUser(user);
        account.setContainer(std::move(container));
    }
};

} // namespace zd

using namespace zd;

namespace {

constexpr int kRecords = 100'000;
constexpr int kRuns = 9;
constexpr double kDay = 86'400'000;

// Keeps a result alive so that the compiler cannot drop the work that made it.
volatile double sink = 0;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double timeMs(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

struct Comparison {
    const char* name;
    double ours;
    double plain;
};

// Ours and the baseline, alternating, kRuns times each.
Comparison compare(const char* name, const std::function<void()>& ours, const std::function<void()>& plain)
{
    std::vector<double> oursMs;
    std::vector<double> plainMs;
    for (int run = 0; run < kRuns; ++run) {
        oursMs.push_back(timeMs(ours));
        plainMs.push_back(timeMs(plain));
    }
    return { name, median(oursMs), median(plainMs) };
}

void fill(ModelContext& context)
{
    std::mt19937 random(18);
    const double now = Timestamp::now().msSince1970;
    const QStringList saleStatuses { "Оплачено", "Завершено", "Возврат", "Новый заказ" };
    const QStringList leadStatuses { "New", "Call back", "Follow up", "Deposit", "VIP", "Кто знает" };
    for (int i = 0; i < kRecords; ++i) {
        const double due = now + (double(random() % 120'000) - 20'000) * kDay / 1000;
        auto task = ProducerTask::create(QStringLiteral("Задача %1").arg(i), Timestamp { due });
        // A tenth open with a reminder; the rest done, or open without one.
        if (i % 10 == 0)
            task->setReminderMinutes(std::array<qint64, 5> { 0, 5, 15, 60, 1440 }[size_t(i / 10 % 5)]);
        else
            task->setIsCompleted(i % 2 == 0);
        context.insert(task);

        auto sale = Sale::create(QStringLiteral("Клиент %1").arg(i), QStringLiteral("Бит %1").arg(i), QStringLiteral("WAV"),
                                 Decimal(int(random() % 2000)), Decimal(int(random() % 50)), Decimal(int(random() % 25)));
        sale->setStatusRaw(saleStatuses[i % saleStatuses.size()]);
        context.insert(sale);

        auto contact = Contact::create(QStringLiteral("Контакт %1").arg(i), ContactKind::Artist, {}, {}, LeadStatus::New);
        contact->setStatusRaw(leadStatuses[i % leadStatuses.size()]);
        context.insert(contact);
    }
    context.save();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    auto store = std::make_shared<ModelContainer>(librarySchema(), dir.filePath(QStringLiteral("Library.store")));
    ModelContext& context = store->mainContext();
    fill(context);

    CloudAccount account { CloudAccount::Environment {} };
    CloudAccountTestProbe::signIn(account, store);
    NotificationCenter center(dir.filePath(QStringLiteral("PendingNotifications.json")));
    ReminderService reminders(signedInStore(account), &center);
    // The first run adds the 60 requests; the timed runs find them pending, as the gate's ticks do.
    QCoro::waitFor(reminders.update());
    std::fprintf(stderr, "pending reminders: %zu\n", center.pending().size());

    std::vector<Comparison> comparisons;
    comparisons.push_back(compare(
        "reminder update", [&] { QCoro::waitFor(reminders.update()); },
        [&] {
            double sum = 0;
            for (const auto& task : context.fetch<ProducerTask>())
                sum += task->dueDate().msSince1970 + double(task->reminderMinutes()) + (task->isCompleted() ? 1 : 0);
            sink = sum;
        }));

    const auto tasks = context.fetch<ProducerTask>({ {}, { { ProducerTask::f_dueDate, true } }, {} });
    const QDate month = QDate::currentDate();
    comparisons.push_back(compare(
        "calendar redraw",
        [&] {
            const double now = Timestamp::now().msSince1970;
            const auto figures = ui::TaskCalendar::overview(tasks, month, now, {});
            sink = figures.planned + figures.overdue + double(figures.shown.size());
        },
        [&] {
            double sum = 0;
            for (const auto& task : tasks)
                sum += task->dueDate().msSince1970 + (task->isCompleted() ? 1 : 0);
            sink = sum;
        }));

    const auto sales = context.fetch<Sale>();
    const auto contacts = context.fetch<Contact>();
    comparisons.push_back(compare(
        "dashboard figures",
        [&] {
            const auto figures = ui::DashboardFigures::compute(QStringLiteral("Мира"), sales, contacts, 0, tasks);
            sink = double(figures.done + figures.leads[0].count);
        },
        [&] {
            // One loop over each list, computing the same sums by hand.
            Decimal revenue = 0;
            double count = 0;
            for (const auto& sale : sales) {
                const QString status = sale->statusRaw();
                if (status == QStringLiteral("Оплачено") || status == QStringLiteral("Завершено")) {
                    revenue += sale->total();
                    ++count;
                }
            }
            for (const auto& contact : contacts)
                count += contact->statusRaw().size();
            for (const auto& task : tasks)
                count += task->isCompleted() ? 1 : 0;
            sink = count + revenue.convert_to<double>();
        }));

    std::printf("%d tasks (a tenth open with a reminder), %d sales, %d contacts; medians of %d runs\n", kRecords, kRecords,
                kRecords, kRuns);
    double worst = 0;
    for (const Comparison& c : comparisons) {
        const double ratio = c.ours / c.plain;
        worst = std::max(worst, ratio);
        std::printf("%-18s ours %8.2f ms   plain pass %8.2f ms\nratio %.2f\n", c.name, c.ours, c.plain, ratio);
    }
    std::printf("worst ratio %.2f (target: at most 3)\n", worst);
    return 0;
}
