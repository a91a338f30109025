#pragma once

#include "models/Enums.h"
#include "store/Value.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace zd {
class Contact;
class ProducerTask;
class Sale;
}

namespace zd::ui {

// Everything the home dashboard shows, derived from the store's records and the producer's name.
struct DashboardFigures {
    struct LeadCard {
        LeadStatus status = LeadStatus::New;
        qsizetype count = 0;
        QStringList names;  // the first three matching contacts, in the order given
    };
    struct RecentRow {
        QString title;
        QString detail;  // a contact's stored status, a sale's total as money
    };

    static constexpr int minimumGoal = 10;
    static constexpr int namesShown = 3;
    static constexpr int recentShown = 5;
    // The four cards' statuses, in their order.
    static const std::array<LeadStatus, 4>& priorityStatuses();

    QString greeting;
    qsizetype done = 0;
    qsizetype goal = minimumGoal;
    QString progressText;
    QString revenue;
    QString paidCount;
    QString average;
    QString contactCount;
    QString beatCount;
    std::array<LeadCard, 4> leads;
    std::vector<RecentRow> recentContacts;
    std::vector<RecentRow> recentSales;

    // The contacts' part, added a contact at a time in the store's order: a store of a million
    // contacts is read in place, over several turns of the event loop, never copied into a list.
    struct ContactTally {
        ContactTally();
        void add(const Contact& contact);

        qsizetype count = 0;
        std::array<LeadCard, 4> leads;
        std::vector<RecentRow> recent;
    };

    static QString greetingFor(const QString& producerName);
    static DashboardFigures compute(const QString& producerName, const std::vector<std::shared_ptr<Sale>>& sales,
                                    const ContactTally& contacts, qsizetype beats,
                                    const std::vector<std::shared_ptr<ProducerTask>>& tasks);
    static DashboardFigures compute(const QString& producerName, const std::vector<std::shared_ptr<Sale>>& sales,
                                    const std::vector<std::shared_ptr<Contact>>& contacts, qsizetype beats,
                                    const std::vector<std::shared_ptr<ProducerTask>>& tasks);
};

} // namespace zd::ui
