#pragma once

#include "services/Leads/PublishedContacts.h"

#include <QAbstractTableModel>

#include <memory>
#include <vector>

namespace zd {
class GeneratedLead;
class ModelContext;
}

namespace zd::ui {

// The artist radar's results: every radar lead that is not excluded, highest score first (ties in
// storage order), with what its row shows worked out when the store changes, never while painting.
class RadarResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ArtistColumn, PriorityColumn, ContactColumn, PublishedColumn, CheckColumn, ActionsColumn, ColumnCount };
    enum Role {
        QueryRole = Qt::UserRole + 1, // the artist's style phrase, under the name
        SummaryRole,                  // the channel names, " · "
        HandedOverRole,               // bool: linked to a CRM contact
        HasEmailRole,                 // bool
    };

    explicit RadarResultsModel(ModelContext& context, QObject* parent = nullptr);

    std::shared_ptr<GeneratedLead> lead(int row) const;
    const std::vector<PublishedContact>& contacts(int row) const;
    // The row of the lead with this id, or -1.
    int rowOf(const GeneratedLead& lead) const;

    // Reads the context again now (also done on its coalesced change signal).
    void rebuild();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static QString publishedText(const GeneratedLead& lead);
    static QString menuTitle(std::size_t contactCount);

Q_SIGNALS:
    void rebuilt();

private:
    struct Row {
        std::shared_ptr<GeneratedLead> lead;
        std::vector<PublishedContact> contacts;
        QString summary;
        QString published;
    };

    ModelContext& context_;
    std::vector<Row> rows_;
};

} // namespace zd::ui
