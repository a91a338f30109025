/*
 * Keeps a sorted snapshot of the radar leads and serves it to a table view. The context's change
 * signal leads to rebuild(), which fetches, sorts and replaces the rows inside a model reset, then
 * emits rebuilt(). Contacts, summary and date are cached per row, while name, score, e-mail and
 * CRM state are read from the lead object when data() is called.
 */
#include "ui/features/Leads/RadarResultsModel.h"

#include "models/LeadGeneratorModels.h"
#include "services/Leads/ArtistRadar.h"
#include "store/ModelContext.h"

#include <QLocale>

#include <algorithm>

namespace zd::ui {

RadarResultsModel::RadarResultsModel(ModelContext& context, QObject* parent)
    : QAbstractTableModel(parent)
    , context_(context)
{
    connect(&context_, &ModelContext::changed, this, &RadarResultsModel::rebuild);
    rebuild();
}

void RadarResultsModel::rebuild()
{
    auto leads = context_.fetch<GeneratedLead>({ [](const GeneratedLead& lead) { return ArtistRadar::isResult(lead); }, {}, {} });
    // A stable sort keeps equal scores in fetch order: 70, 90, 70 becomes 90, then the first 70,
    // then the second.
    std::stable_sort(leads.begin(), leads.end(), [](const auto& a, const auto& b) { return a->leadScore() > b->leadScore(); });
    beginResetModel();
    rows_.clear();
    rows_.reserve(leads.size());
    for (auto& lead : leads) {
        Row row;
        row.contacts = ArtistRadar::publishedContacts(*lead);
        row.summary = ArtistRadar::channelSummary(row.contacts);
        row.published = publishedText(*lead);
        // Moved last, because the lines above still dereference `lead`, which is null after the
        // move.
        row.lead = std::move(lead);
        rows_.push_back(std::move(row));
    }
    endResetModel();
    // Emitted after the reset has ended, so listeners already see the new rows. Indexes taken
    // before the reset are no longer valid.
    Q_EMIT rebuilt();
}

QString RadarResultsModel::publishedText(const GeneratedLead& lead)
{
    // A lead without a last activity shows a dash. Otherwise the moment is converted to local time
    // before the date is taken: 22:30 UTC on 2 May gives 3 May at UTC+3.
    if (!lead.lastActivityAt())
        return QStringLiteral("—");
    // The day in words, as the blacklist shows its dates: "3 мая 2024".
    return QLocale(QStringLiteral("ru_RU")).toString(lead.lastActivityAt()->toDateTime().toLocalTime().date(),
                                                     QStringLiteral("d MMM yyyy"));
}

QString RadarResultsModel::menuTitle(std::size_t contactCount)
{
    return QStringLiteral("Контакты (%1)").arg(contactCount);
}

std::shared_ptr<GeneratedLead> RadarResultsModel::lead(int row) const
{
    return row >= 0 && row < rowCount() ? rows_[static_cast<std::size_t>(row)].lead : nullptr;
}

const std::vector<PublishedContact>& RadarResultsModel::contacts(int row) const
{
    static const std::vector<PublishedContact> none;
    // The reference points into rows_, so it must not be held across a rebuild(); an out-of-range
    // row gets the shared empty list.
    return row >= 0 && row < rowCount() ? rows_[static_cast<std::size_t>(row)].contacts : none;
}

// Compares object addresses, so another object holding the same data gives -1.
int RadarResultsModel::rowOf(const GeneratedLead& lead) const
{
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].lead.get() == &lead)
            return static_cast<int>(i);
    }
    return -1;
}

int RadarResultsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RadarResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RadarResultsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    const GeneratedLead& lead = *row.lead;
    // The custom roles answer for the row whatever the column; DisplayRole alone goes on to the
    // column switch below.
    switch (role) {
    case QueryRole: return lead.discoveryQuery();
    case SummaryRole: return row.summary;
    case HandedOverRole: return lead.crmContactID().has_value();
    case HasEmailRole: return !lead.email().isEmpty();
    case Qt::DisplayRole: break;
    default: return {};
    }
    switch (index.column()) {
    case ArtistColumn: return lead.name();
    case PriorityColumn: return QStringLiteral("%1/100").arg(lead.leadScore());
    case ContactColumn: return menuTitle(row.contacts.size());
    case PublishedColumn: return row.published;
    case CheckColumn: return QStringLiteral("Почему найден");
    case ActionsColumn: return lead.crmContactID() ? QStringLiteral("В CRM ✓") : QStringLiteral("В CRM");
    default: return {};
    }
}

QVariant RadarResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The titles stand in the order of the Column enum and must be changed together with it.
    // value() gives an empty string for a section outside the list.
    static const QStringList titles { QStringLiteral("Артист"), QStringLiteral("Приоритет"), QStringLiteral("Связь"),
                                      QStringLiteral("Публикация"), QStringLiteral("Проверка"), QStringLiteral("Действия") };
    return titles.value(section);
}

} // namespace zd::ui
