#include "ui/features/Community/VerifiedSalesList.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/StatusBadge.h"
#include "ui/design/StudioCard.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace zd::ui {

namespace {

constexpr int inset = 16;
constexpr int buttonWidth = 130;
constexpr int buttonHeight = 30;
const QString pending = QStringLiteral("pending");

QRect inner(const QRect& itemRect)
{
    return itemRect.adjusted(0, 0, 0, -VerifiedSaleDelegate::gap).adjusted(inset, inset, -inset, -inset);
}

QRect buttonRect(const QRect& itemRect, int position)
{
    const QRect area = inner(itemRect);
    return { area.left() + position * (buttonWidth + 8), area.bottom() - buttonHeight + 1, buttonWidth, buttonHeight };
}

void paintButton(QPainter& painter, const QRect& rect, const QString& text, bool enabled, const QColor& textColour,
                 const QWidget* widget)
{
    QStyleOptionButton button;
    button.rect = rect;
    button.text = text;
    button.state = enabled ? QStyle::State_Enabled | QStyle::State_Raised : QStyle::State_Raised;
    if (textColour.isValid())
        button.palette.setColor(QPalette::ButtonText, enabled ? textColour : DS::withOpacity(textColour, 0.4));
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, &painter, widget);
}

} // namespace

VerifiedSalesModel::VerifiedSalesModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void VerifiedSalesModel::setSales(std::vector<VerifiedSaleItem> sales)
{
    beginResetModel();
    sales_ = std::move(sales);
    endResetModel();
}

void VerifiedSalesModel::setReviewer(bool reviewer)
{
    if (reviewer == reviewer_)
        return;
    // The card heights change with it.
    beginResetModel();
    reviewer_ = reviewer;
    endResetModel();
}

void VerifiedSalesModel::setBusy(bool busy)
{
    if (busy == busy_)
        return;
    busy_ = busy;
    if (!sales_.empty())
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), { ReviewableRole });
}

int VerifiedSalesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(sales_.size());
}

QVariant VerifiedSalesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const VerifiedSaleItem& sale = sales_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole: return sale.title;
    case Qt::ToolTipRole:
    case EvidenceRole: return sale.evidence;
    case StatusRole: return sale.status;
    case StatusTextRole: return VerifiedSaleItem::statusText(sale.status);
    case NameRole: return sale.name;
    case IdRole: return sale.id;
    case ReviewableRole: return reviewer_ && sale.status == pending;
    default: return {};
    }
}

VerifiedSaleDelegate::VerifiedSaleDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

QRect VerifiedSaleDelegate::approveRect(const QRect& itemRect) { return buttonRect(itemRect, 0); }
QRect VerifiedSaleDelegate::rejectRect(const QRect& itemRect) { return buttonRect(itemRect, 1); }

QSize VerifiedSaleDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Fixed heights keep the layout of thousands of proofs cheap: no text is measured.
    const bool reviewable = index.data(VerifiedSalesModel::ReviewableRole).toBool();
    return { option.rect.width(), cardHeight + (reviewable ? reviewHeight : 0) + gap };
}

void VerifiedSaleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect card = option.rect.adjusted(1, 1, -1, -VerifiedSaleDelegate::gap);
    StudioCard::paintFrame(*painter, card);
    const QRect area = inner(option.rect);
    const QColor accent = InterfaceTheme::shared().accent();

    const QString status = index.data(VerifiedSalesModel::StatusTextRole).toString();
    const QSize badge = StatusBadge::sizeFor(status);
    const QRect badgeRect(area.right() - badge.width() + 1, area.top(), badge.width(), badge.height());
    StatusBadge::paint(*painter, badgeRect, status, accent);

    const QFont titleFont = DS::font(14, QFont::DemiBold);
    painter->setFont(titleFont);
    painter->setPen(DS::ink());
    const QRect titleRect(area.left(), area.top(), area.width() - badge.width() - 10, badge.height() + 4);
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(titleFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                         titleRect.width()));

    const QFont caption = DS::captionFont();
    painter->setFont(caption);
    painter->setPen(DS::secondaryText());
    const QRect nameRect(area.left(), titleRect.bottom() + 6, area.width(), QFontMetrics(caption).height());
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(caption).elidedText(index.data(VerifiedSalesModel::NameRole).toString(),
                                                       Qt::ElideRight, nameRect.width()));

    const QFont body = DS::font(13);
    painter->setFont(body);
    painter->setPen(DS::ink());
    const int evidenceTop = nameRect.bottom() + 8;
    const QRect evidenceRect(area.left(), evidenceTop, area.width(), cardHeight - 2 * inset - (evidenceTop - area.top()));
    // Plain text: evidence is the member's own words and links, never markup.
    painter->drawText(evidenceRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                      index.data(VerifiedSalesModel::EvidenceRole).toString());

    if (index.data(VerifiedSalesModel::ReviewableRole).toBool()) {
        const auto* model = qobject_cast<const VerifiedSalesModel*>(index.model());
        const bool enabled = model && !model->busy();
        paintButton(*painter, approveRect(option.rect), QStringLiteral("Подтвердить"), enabled, QColor(), option.widget);
        paintButton(*painter, rejectRect(option.rect), QStringLiteral("Отклонить"), enabled, QColor(255, 59, 48),
                    option.widget);
    }
    painter->restore();
}

bool VerifiedSaleDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                       const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease || !index.data(VerifiedSalesModel::ReviewableRole).toBool())
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto* sales = qobject_cast<const VerifiedSalesModel*>(model);
    if (!sales || sales->busy())
        return false;
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    const QString id = index.data(VerifiedSalesModel::IdRole).toString();
    if (approveRect(option.rect).contains(at)) {
        Q_EMIT reviewRequested(id, QStringLiteral("approved"));
        return true;
    }
    if (rejectRect(option.rect).contains(at)) {
        Q_EMIT reviewRequested(id, QStringLiteral("rejected"));
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace zd::ui
