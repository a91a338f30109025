#include "ui/features/Dashboard/DashboardFigures.h"

#include "models/Models.h"
#include "services/Plural.h"
#include "ui/design/DesignSystem.h"

#include <algorithm>

namespace zd::ui {

const std::array<LeadStatus, 4>& DashboardFigures::priorityStatuses()
{
    static const std::array<LeadStatus, 4> statuses { LeadStatus::CallBack, LeadStatus::FollowUp, LeadStatus::Deposit,
                                                      LeadStatus::Vip };
    return statuses;
}

QString DashboardFigures::greetingFor(const QString& producerName)
{
    const QString name = producerName.trimmed();
    return name.isEmpty() ? QStringLiteral("Добро пожаловать") : QStringLiteral("Привет, ") + name;
}

DashboardFigures DashboardFigures::compute(const QString& producerName, const std::vector<std::shared_ptr<Sale>>& sales,
                                           const std::vector<std::shared_ptr<Contact>>& contacts, qsizetype beats,
                                           const std::vector<std::shared_ptr<ProducerTask>>& tasks)
{
    const ContactPass pass = [&contacts](const std::function<void(const Contact&)>& visit) {
        for (const auto& contact : contacts)
            visit(*contact);
    };
    return compute(producerName, sales, pass, beats, tasks);
}

DashboardFigures DashboardFigures::compute(const QString& producerName, const std::vector<std::shared_ptr<Sale>>& sales,
                                           const ContactPass& contacts, qsizetype beats,
                                           const std::vector<std::shared_ptr<ProducerTask>>& tasks)
{
    DashboardFigures figures;
    figures.greeting = greetingFor(producerName);

    figures.done = std::count_if(tasks.begin(), tasks.end(), [](const auto& task) { return task->isCompleted(); });
    figures.goal = std::max<qsizetype>(qsizetype(tasks.size()), minimumGoal);
    // "3 / 21" reads "three of twenty-one", so the noun takes the genitive: "задачи" after 21, else "задач".
    static const PluralForms ofTasks { QStringLiteral("задачи"), QStringLiteral("задач"), QStringLiteral("задач") };
    figures.progressText = QStringLiteral("%1 / %2 %3 выполнено").arg(figures.done).arg(figures.goal).arg(pluralForm(figures.goal, ofTasks));

    // The average divides by the paid and completed sales only, unlike the ledger's.
    const Decimal revenue = SalesCalculator::revenue(sales);
    const qsizetype paid = std::count_if(sales.begin(), sales.end(), [](const auto& sale) {
        return SalesCalculator::countsAsRevenue(*sale);
    });
    figures.revenue = money(revenue);
    figures.paidCount = QString::number(paid);
    figures.average = paid == 0 ? QStringLiteral("€0") : money(revenue / Decimal(paid));
    figures.beatCount = QString::number(beats);

    const auto& statuses = priorityStatuses();
    for (size_t card = 0; card < statuses.size(); ++card)
        figures.leads[card].status = statuses[card];
    qsizetype contactCount = 0;
    contacts([&](const Contact& contact) {
        if (contactCount++ < recentShown)
            figures.recentContacts.push_back({ contact.name(), contact.statusRaw() });
        const LeadStatus status = contact.leadStatus();
        const auto card = std::find(statuses.begin(), statuses.end(), status);
        if (card == statuses.end())
            return;
        LeadCard& lead = figures.leads[size_t(card - statuses.begin())];
        ++lead.count;
        if (lead.names.size() < namesShown)
            lead.names << contact.name();
    });
    figures.contactCount = QString::number(contactCount);

    for (size_t i = 0; i < std::min<size_t>(sales.size(), recentShown); ++i)
        figures.recentSales.push_back({ sales[i]->beatTitle(), money(sales[i]->total()) });
    return figures;
}

} // namespace zd::ui
