#include "ui/features/Leads/GeneratedLeadsModel.h"

#include "models/LeadGeneratorModels.h"
#include "services/Leads/GeneratedLeads.h"
#include "store/ModelContext.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/StatusBadge.h"
#include "ui/design/Symbols.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_map>

namespace zd::ui {

namespace {

const QString addText = QStringLiteral("Добавить");
const QString addedText = QStringLiteral("Добавлен");
const QString dash = QStringLiteral("—");

} // namespace

// A reload's work, a step a turn: the leads read in storage order, with each one's score and
// whether the search shows it and how many leads have each score; then each lead put in its place
// by score; then the rows the search shows listed; then the new list shown. A million leads took
// 120 ms to order and list in one turn.
struct GeneratedLeadsModel::Rebuild {
    quint64 membership = 0;  // the store's, when the reading began
    QString search;
    bool again = false;      // a lead changed after its slice was read: read them once more
    bool few = false;        // read in one slice: every step in the same turn

    // Reading
    std::size_t next = 0;    // the position in the store's order the next slice reads from
    bool read = false;
    std::vector<std::shared_ptr<GeneratedLead>> leads;
    std::vector<qint64> scores;
    std::vector<char> shown;
    std::map<qint64, std::size_t, std::greater<>> leadsPerScore;  // highest score first

    // Ordering: every lead by score, highest first, ties in storage order; each goes straight to
    // its place after the leads of higher scores and those of its score read before it (a sort
    // compared a million leads twenty million times).
    bool ordering = false;
    std::size_t placed = 0;  // leads put in their place
    std::unordered_map<qint64, std::size_t> nextPlace;
    std::vector<std::shared_ptr<GeneratedLead>> sorted;
    std::vector<char> sortedShown;

    // Listing: the rows the search shows, by their place.
    std::size_t listed = 0;
    std::vector<int> rows;

    void readSlice(ModelContext& context);
    void placeSlice();
    void listSlice();
    bool allPlaced() const { return ordering && placed == leads.size(); }
    bool allListed() const { return listed == sorted.size(); }
};

void GeneratedLeadsModel::Rebuild::readSlice(ModelContext& context)
{
    const std::size_t end = next + leadsPerTurn;
    const std::size_t positions = context.forEachBetween<GeneratedLead>(next, end, [this](std::shared_ptr<GeneratedLead> lead) {
        const qint64 score = lead->leadScore();
        ++leadsPerScore[score];
        scores.push_back(score);
        shown.push_back(GeneratedLeads::matches(*lead, search));
        leads.push_back(std::move(lead));
    });
    if (next == 0) {
        few = positions <= leadsPerTurn;
        // Room for every lead at once: a million pointers moved on each growth held a slice up.
        leads.reserve(positions);
        scores.reserve(positions);
        shown.reserve(positions);
    }
    next = end;
    read = next >= positions;
}

void GeneratedLeadsModel::Rebuild::placeSlice()
{
    if (!ordering) {
        std::size_t place = 0;
        for (const auto& [score, count] : leadsPerScore) {
            nextPlace.emplace(score, place);
            place += count;
        }
        sorted.resize(leads.size());
        sortedShown.resize(leads.size());
        ordering = true;
    }
    const std::size_t end = std::min(placed + leadsPerTurn, leads.size());
    for (; placed < end; ++placed) {
        std::size_t& at = nextPlace[scores[placed]];
        sorted[at] = std::move(leads[placed]);
        sortedShown[at] = shown[placed];
        ++at;
    }
}

void GeneratedLeadsModel::Rebuild::listSlice()
{
    const std::size_t end = std::min(listed + leadsPerTurn, sortedShown.size());
    for (; listed < end; ++listed) {
        if (sortedShown[listed])
            rows.push_back(static_cast<int>(listed));
    }
}

GeneratedLeadsModel::GeneratedLeadsModel(ModelContext& context, QObject* parent)
    : QAbstractTableModel(parent)
    , context_(context)
    , nextSlice_(new QTimer(this))
{
    nextSlice_->setSingleShot(true);
    nextSlice_->setInterval(0);
    connect(nextSlice_, &QTimer::timeout, this, &GeneratedLeadsModel::continueRebuild);
    reload();
}

GeneratedLeadsModel::~GeneratedLeadsModel() = default;

// A reload under way reads on and then once more, so that edits coming one after another never
// keep the table from being rebuilt; one whose leads were inserted or deleted meanwhile starts
// again, as their positions moved.
void GeneratedLeadsModel::reload()
{
    if (rebuild_ && context_.membershipRevision(GeneratedLead::entityInfo()) == rebuild_->membership) {
        rebuild_->again = true;
        return;
    }
    rebuild_ = std::make_unique<Rebuild>();
    rebuild_->membership = context_.membershipRevision(GeneratedLead::entityInfo());
    rebuild_->search = search_;
    continueRebuild();
}

void GeneratedLeadsModel::continueRebuild()
{
    // Leads inserted or deleted meanwhile moved the positions: the reading waits for the store's
    // announcement of them, whose reload starts it again (at the end of a file's storing, when
    // the store holds its announcements back meanwhile).
    if (context_.membershipRevision(GeneratedLead::entityInfo()) != rebuild_->membership)
        return;
    Rebuild& rebuild = *rebuild_;
    do {
        if (!rebuild.read) {
            rebuild.readSlice(context_);
        } else if (!rebuild.allPlaced()) {
            rebuild.placeSlice();
        } else if (!rebuild.allListed()) {
            rebuild.listSlice();
        } else {
            finishRebuild();
            return;
        }
    } while (rebuild.few);
    nextSlice_->start();
}

void GeneratedLeadsModel::finishRebuild()
{
    const std::unique_ptr<Rebuild> rebuild = std::move(rebuild_);
    beginResetModel();
    leads_.swap(rebuild->sorted);
    if (rebuild->search == search_)
        rows_.swap(rebuild->rows);
    else
        refilter();
    endResetModel();
    if (rebuild->again)
        reload();
}

void GeneratedLeadsModel::setSearch(const QString& search)
{
    if (search == search_)
        return;
    beginResetModel();
    search_ = search;
    refilter();
    endResetModel();
}

void GeneratedLeadsModel::refilter()
{
    rows_.clear();
    for (size_t i = 0; i < leads_.size(); ++i) {
        if (GeneratedLeads::matches(*leads_[i], search_))
            rows_.push_back(static_cast<int>(i));
    }
}

std::shared_ptr<GeneratedLead> GeneratedLeadsModel::leadAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    return leads_[static_cast<size_t>(rows_[static_cast<size_t>(row)])];
}

int GeneratedLeadsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int GeneratedLeadsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant GeneratedLeadsModel::data(const QModelIndex& index, int role) const
{
    const auto lead = index.isValid() ? leadAt(index.row()) : nullptr;
    if (!lead || lead->isDeleted())
        return {};
    const int column = index.column();
    if (role == Qt::FontRole && column == NameColumn)
        return DS::font(13, QFont::Medium);
    if (role == Qt::FontRole && column == ScoreColumn)
        return DS::font(13, QFont::Bold);
    if (role == Qt::ToolTipRole && column == DeleteColumn)
        return QStringLiteral("Удалить найденного лида");
    if (role == HandedOverRole)
        return lead->crmContactID().has_value();
    if (role != Qt::DisplayRole)
        return {};
    switch (column) {
    case NameColumn:
        return lead->name();
    case TypeColumn:
        return lead->typeRaw();
    case ProviderColumn:
        return lead->providerRaw();
    case ActivityColumn:
        return QString::number(lead->activityScore());
    case ScoreColumn:
        return QString::number(lead->leadScore());
    case FollowersColumn:
        return lead->followers() ? QString::number(*lead->followers()) : dash;
    case EmailColumn:
        return lead->email().isEmpty() ? dash : lead->email();
    case CRMColumn:
        return lead->crmContactID() ? addedText : addText;
    default:
        return {};
    }
}

QVariant GeneratedLeadsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const QStringList titles { QStringLiteral("Имя"), QStringLiteral("Тип"), QStringLiteral("Источник"),
                                      QStringLiteral("Activity"), QStringLiteral("Lead Score"),
                                      QStringLiteral("Подписчики"), QStringLiteral("Email"), QStringLiteral("CRM"),
                                      QString() };
    return titles.value(section);
}

LeadActionDelegate::LeadActionDelegate(int crmColumn, int deleteColumn, QObject* parent)
    : QStyledItemDelegate(parent)
    , crmColumn_(crmColumn)
    , deleteColumn_(deleteColumn)
{
}

QRect LeadActionDelegate::buttonRect(const QRect& cell, int column, bool handedOver) const
{
    if (column == deleteColumn_)
        return QRect(cell.center().x() - 11, cell.center().y() - 11, 22, 22);
    if (column != crmColumn_ || handedOver)
        return {};
    const int width = QFontMetrics(DS::font(12)).horizontalAdvance(addText) + 20;
    return QRect(cell.left() + 4, cell.center().y() - 11, std::min(width, cell.width() - 8), 22);
}

void LeadActionDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int column = index.column();
    if (column != crmColumn_ && column != deleteColumn_) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

    const bool handedOver = index.data(GeneratedLeadsModel::HandedOverRole).toBool();
    if (column == crmColumn_ && handedOver) {
        const QSize size = StatusBadge::sizeFor(addedText);
        const QRect badge(option.rect.left() + 4, option.rect.center().y() - size.height() / 2,
                          std::min(size.width() + 8, option.rect.width() - 8), size.height());
        StatusBadge::paint(*painter, badge, addedText, accent_);
        return;
    }
    QStyleOptionButton button;
    button.rect = buttonRect(option.rect, column, handedOver);
    button.state = QStyle::State_Enabled;
    if (column == crmColumn_) {
        button.text = addText;
        button.fontMetrics = QFontMetrics(DS::font(12));
        painter->save();
        painter->setFont(DS::font(12));
        style->drawControl(QStyle::CE_PushButton, &button, painter, option.widget);
        painter->restore();
        return;
    }
    const QPixmap trash = Symbols::pixmap(QStringLiteral("trash"), 14, QColor(Qt::red), painter->device()->devicePixelRatioF());
    painter->drawPixmap(QRect(button.rect.center() - QPoint(7, 7), QSize(14, 14)), trash);
}

bool LeadActionDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const bool handedOver = index.data(GeneratedLeadsModel::HandedOverRole).toBool();
    if (mouse->button() != Qt::LeftButton || !buttonRect(option.rect, index.column(), handedOver).contains(mouse->position().toPoint()))
        return false;
    if (index.column() == crmColumn_)
        Q_EMIT addClicked(index.row());
    else
        Q_EMIT deleteClicked(index.row());
    return true;
}

} // namespace zd::ui
