/*
 * Turns sales, contacts and tasks into the texts and cards of the home dashboard. Contacts pass
 * through a ContactTally, which a caller can fill piece by piece; the overload taking a contact
 * list fills one itself and hands over to the other compute, so both routes give the same figures.
 * Nothing is sorted, so the caller's order decides which records appear as recent. The shared
 * pointers are dereferenced unchecked and must not be null.
 */
#include "ui/features/Dashboard/DashboardFigures.h"

#include "models/Models.h"
#include "services/Plural.h"
#include "ui/design/DesignSystem.h"

#include <algorithm>

namespace zd::ui {

// The position here is also the card's index in leads, so reordering the statuses reorders the
// cards.
const std::array<LeadStatus, 4>& DashboardFigures::priorityStatuses()
{
    static const std::array<LeadStatus, 4> statuses { LeadStatus::CallBack, LeadStatus::FollowUp, LeadStatus::Deposit,
                                                      LeadStatus::Vip };
    return statuses;
}

// A name of spaces alone trims to nothing and gets the general greeting.
QString DashboardFigures::greetingFor(const QString& producerName)
{
    const QString name = producerName.trimmed();
    return name.isEmpty() ? QStringLiteral("Добро пожаловать") : QStringLiteral("Привет, ") + name;
}

// Statuses are set up front so that a card with no matching contact still carries its own.
DashboardFigures::ContactTally::ContactTally()
{
    const auto& statuses = priorityStatuses();
    for (size_t card = 0; card < statuses.size(); ++card)
        leads[card].status = statuses[card];
}

void DashboardFigures::ContactTally::add(const Contact& contact)
{
    // The comparison sees the count before this contact: the fifth compares 4 and is kept, the
    // sixth compares 5 and is not. The count itself covers every contact, whatever its status.
    if (count++ < recentShown)
        recent.push_back({ contact.name(), contact.statusRaw() });
    const auto& statuses = priorityStatuses();
    const auto card = std::find(statuses.begin(), statuses.end(), contact.leadStatus());
    if (card == statuses.end())
        return;
    LeadCard& lead = leads[size_t(card - statuses.begin())];
    // The card's count goes on after its names are full: five matches give a count of 5 and three
    // names.
    ++lead.count;
    if (lead.names.size() < namesShown)
        lead.names << contact.name();
}

DashboardFigures DashboardFigures::compute(const QString& producerName, const std::vector<std::shared_ptr<Sale>>& sales,
                                           const std::vector<std::shared_ptr<Contact>>& contacts, qsizetype beats,
                                           const std::vector<std::shared_ptr<ProducerTask>>& tasks)
{
    ContactTally tally;
    for (const auto& contact : contacts)
        tally.add(*contact);
    return compute(producerName, sales, tally, beats, tasks);
}

DashboardFigures DashboardFigures::compute(const QString& producerName, const std::vector<std::shared_ptr<Sale>>& sales,
                                           const ContactTally& contacts, qsizetype beats,
                                           const std::vector<std::shared_ptr<ProducerTask>>& tasks)
{
    DashboardFigures figures;
    figures.greeting = greetingFor(producerName);

    figures.done = std::count_if(tasks.begin(), tasks.end(), [](const auto& task) { return task->isCompleted(); });
    // With 4 tasks and 2 done the progress reads 2 of 10; from 11 tasks on the goal is their real
    // number.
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
    // The zero case avoids dividing by zero. With five sales, three of them counting, and a
    // revenue of 300, the average is 100, not 60.
    figures.average = paid == 0 ? QStringLiteral("€0") : money(revenue / Decimal(paid));
    figures.beatCount = QString::number(beats);

    figures.leads = contacts.leads;
    figures.recentContacts = contacts.recent;
    figures.contactCount = QString::number(contacts.count);

    // Takes up to five sales from the front, paid or not, and stops early when there are fewer.
    for (size_t i = 0; i < std::min<size_t>(sales.size(), recentShown); ++i)
        figures.recentSales.push_back({ sales[i]->beatTitle(), money(sales[i]->total()) });
    return figures;
}

} // namespace zd::ui
