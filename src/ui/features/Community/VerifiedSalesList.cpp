/*
 * Draws sales as cards in a list and lets a reviewer approve or reject the pending ones. The model
 * keeps the sales and two flags, reviewer and busy, and the delegate measures, paints and
 * hit-tests from its roles. The review buttons are no widgets: paint() draws them, and
 * editorEvent() tests clicks against the same rectangles and emits reviewRequested(). Wrapped
 * evidence is kept by row, and height, painting and hit-testing all read it there, so they must
 * work with the same width. A click on the evidence opens it in a read-only editor.
 */
#include "ui/features/Community/VerifiedSalesList.h"

#include "ui/design/ClampedText.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/StatusBadge.h"
#include "ui/design/StudioCard.h"
#include "ui/design/TextFit.h"
#include "ui/features/Community/CommunityKit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionButton>

#include <limits>

namespace zd::ui {

namespace {

// The padding inside the card. inner() applies it on all four sides and rowHeight() adds the lower
// one back, so both must use the same value.
constexpr int inset = 16;
constexpr int buttonWidth = 130;
constexpr int buttonHeight = 30;
constexpr int buttonGap = 12;
const QString pending = QStringLiteral("pending");

QFont evidenceFont() { return DS::font(13); }

// The content area of a card: the gap below the card goes first, then the padding. An item 400
// wide leaves 400 - 2 * 16 = 368 for the content.
QRect inner(const QRect& itemRect)
{
    return itemRect.adjusted(0, 0, 0, -VerifiedSaleDelegate::gap).adjusted(inset, inset, -inset, -inset);
}

// The card from top to bottom: the title row (as high as the badge and a little), the submitter,
// the evidence, the review buttons.
int titleHeight() { return StatusBadge::sizeFor(QStringLiteral("pending")).height() + 4; }

// Counts from the left, 0 to approve and 1 to reject, each step 130 + 8 wide: with the area at 16
// the second button starts at 154. QRect::bottom() is the last row inside, hence the + 1: for a
// bottom of 183 the button covers rows 154 to 183, 30 in all.
QRect buttonRect(const QRect& itemRect, int position)
{
    const QRect area = inner(itemRect);
    return { area.left() + position * (buttonWidth + 8), area.bottom() - buttonHeight + 1, buttonWidth, buttonHeight };
}

// A button as the application's style draws one. Not through the list's own style: the list's
// style sheet (a transparent background) would draw it without its face.
void paintButton(QPainter& painter, const QRect& rect, const QString& text, bool enabled, const QColor& textColour)
{
    QStyleOptionButton button;
    button.rect = rect;
    button.text = text;
    button.state = enabled ? QStyle::State_Enabled | QStyle::State_Raised : QStyle::State_Raised;
    button.palette = QApplication::palette();
    // An invalid colour leaves the palette's own text colour. A given one is first made legible
    // against the button's face; setColor() without a group sets it for the disabled state too, so
    // that state has to be dimmed here.
    if (textColour.isValid()) {
        const QColor legible = DS::readable(textColour, button.palette.color(QPalette::Button));
        button.palette.setColor(QPalette::ButtonText, enabled ? legible : DS::withOpacity(legible, 0.4));
    }
    QApplication::style()->drawControl(QStyle::CE_PushButton, &button, &painter, nullptr);
}

} // namespace

VerifiedSalesModel::VerifiedSalesModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

// A full reset, at which the delegate also drops the lines it kept for the old rows.
void VerifiedSalesModel::setSales(std::vector<VerifiedSaleItem> sales)
{
    beginResetModel();
    sales_ = std::move(sales);
    endResetModel();
}

void VerifiedSalesModel::setReviewer(bool reviewer)
{
    // An unchanged value must not reset: the view would lose its selection and any open editor for
    // nothing.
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
    // No role changes its value here; the signal makes the view repaint the buttons, whose enabled
    // look comes from busy(). Heights stay the same, so no reset is needed. An empty list has no
    // first or last index to name.
    if (!sales_.empty())
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), { ReviewableRole });
}

Qt::ItemFlags VerifiedSalesModel::flags(const QModelIndex& index) const
{
    // "Editable" only so that the evidence can open in its read-only editor for selecting.
    return QAbstractListModel::flags(index) | (index.isValid() ? Qt::ItemIsEditable : Qt::NoItemFlags);
}

int VerifiedSalesModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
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
    // Stays true while busy, so a card keeps its height and shows its buttons disabled. For an
    // approved sale it is false even for a reviewer.
    case ReviewableRole: return reviewer_ && sale.status == pending;
    default: return {};
    }
}

// The three heights are measured once here, not again for every row that is laid out or painted.
VerifiedSaleDelegate::VerifiedSaleDelegate(QAbstractItemView* view)
    : QStyledItemDelegate(view)
    , view_(view)
    , measures_ { titleHeight(), QFontMetrics(DS::captionFont()).height(), QFontMetrics(evidenceFont()).lineSpacing() }
{
}

// The vertical positions form a chain that painting and measuring share. With the area at 16, a
// title of 24 and a caption of 14, the name starts at 16 + 24 + 6 = 46 and the evidence at 46 + 14
// + 8 = 68.
int VerifiedSaleDelegate::nameTop(const QRect& area) const { return area.top() + measures_.title + 6; }

int VerifiedSaleDelegate::evidenceTop(const QRect& area) const { return nameTop(area) + measures_.caption + 8; }

QRect VerifiedSaleDelegate::approveRect(const QRect& itemRect) { return buttonRect(itemRect, 0); }
QRect VerifiedSaleDelegate::rejectRect(const QRect& itemRect) { return buttonRect(itemRect, 1); }

// The line limit is the largest int, so nothing is cut off. A very narrow list can make the inner
// width negative, as an item of 20 gives 20 - 32 = -12; the text is then wrapped at 1.
QStringList VerifiedSaleDelegate::evidenceLines(const QString& evidence, int width)
{
    return ClampedText::lines(evidence, evidenceFont(), std::max(1, width), std::numeric_limits<int>::max());
}

// Called at each lookup, so that a model the view receives later, or in place of another, is
// noticed without a separate call. For the model already watched it returns at once.
void VerifiedSaleDelegate::watch(const QAbstractItemModel* model) const
{
    if (watched_ == model)
        return;
    // A model no longer shown must not go on clearing the lines kept for the new one.
    if (watched_)
        disconnect(watched_, nullptr, this, nullptr);
    forgetWrapped();
    watched_ = model;
    if (!model)
        return;
    // Rows that come, go or move take other rows' places: the kept lines are read again.
    const auto forget = [this] { forgetWrapped(); };
    connect(model, &QAbstractItemModel::modelReset, this, forget);
    connect(model, &QAbstractItemModel::layoutChanged, this, forget);
    connect(model, &QAbstractItemModel::rowsInserted, this, forget);
    connect(model, &QAbstractItemModel::rowsRemoved, this, forget);
    connect(model, &QAbstractItemModel::rowsMoved, this, forget);
}

// The reference points into wrapped_ and holds until a later call grows the vector or a model
// signal clears it; use it before asking for another row.
const QStringList& VerifiedSaleDelegate::wrappedEvidence(const QModelIndex& index, int width) const
{
    watch(index.model());
    const auto row = static_cast<std::size_t>(index.row());
    // Rows may be asked in any order. Asking for row 9 first makes ten entries, and the other nine
    // are filled when their turn comes.
    if (row >= wrapped_.size())
        wrapped_.resize(row + 1);
    WrappedEvidence& kept = wrapped_[row];
    // The text is compared as well: an edit of a row's evidence needs no signal to be seen.
    const QString evidence = index.data(VerifiedSalesModel::EvidenceRole).toString();
    // A resized list changes the width, so each row is wrapped again the next time it is asked
    // for.
    if (kept.width != width || kept.evidence != evidence) {
        kept.lines = evidenceLines(evidence, width);
        kept.evidence = evidence;
        kept.width = width;
        // Counts real wrappings, not lookups.
        ++wraps_;
    }
    return kept.lines;
}

// Built from the item's top, left and width; the item's height plays no part, which lets
// rowHeight() pass a rectangle of height 0.
QRect VerifiedSaleDelegate::evidenceRect(const QRect& itemRect, const QModelIndex& index) const
{
    const QRect area = inner(itemRect);
    const int lines = int(wrappedEvidence(index, area.width()).size());
    return { area.left(), evidenceTop(area), area.width(), lines * measures_.line };
}

// Must mirror buttonRect(), which counts from the bottom. With the evidence at 68 and three lines
// of 16, it ends at 116; the buttons add 12 + 30, making 158, and the padding 16, making 174 plus
// the gap. In an item of that height buttonRect() starts at 128, exactly 12 below the evidence.
int VerifiedSaleDelegate::rowHeight(const QModelIndex& index, int itemWidth) const
{
    const QRect evidence = evidenceRect(QRect(0, 0, itemWidth, 0), index);
    const bool reviewable = index.data(VerifiedSalesModel::ReviewableRole).toBool();
    // The inner area starts `inset` below the item's top; the card ends `inset` below its last part.
    const int bottom = evidence.bottom() + 1 + (reviewable ? buttonGap + buttonHeight : 0);
    return bottom + inset + gap;
}

QSize VerifiedSaleDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The viewport's width comes first because the rows are painted at it; the option's rectangle
    // serves while the viewport has no width yet.
    const int width = view_->viewport()->width() > 0 ? view_->viewport()->width() : option.rect.width();
    return { width, rowHeight(index, width) };
}

void VerifiedSaleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The view uses one painter for many rows, so the font, pen and hints set here are restored at
    // the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect card = option.rect.adjusted(1, 1, -1, -VerifiedSaleDelegate::gap);
    StudioCard::paintFrame(*painter, card);
    const QRect area = inner(option.rect);
    const QColor accent = InterfaceTheme::shared().accent();

    const QString status = index.data(VerifiedSalesModel::StatusTextRole).toString();
    const QSize badge = StatusBadge::sizeFor(status);
    // Right-aligned, with the + 1 for QRect's inclusive edge: for a right edge of 383 and a badge
    // of 80 it covers columns 304 to 383.
    const QRect badgeRect(area.right() - badge.width() + 1, area.top(), badge.width(), badge.height());
    StatusBadge::paint(*painter, badgeRect, status, accent);

    const QFont titleFont = DS::font(14, QFont::DemiBold);
    painter->setFont(titleFont);
    painter->setPen(DS::ink());
    // The title gives up the badge's width and 10 more, so a long one is elided before it reaches
    // the badge.
    const QRect titleRect(area.left(), area.top(), area.width() - badge.width() - 10, measures_.title);
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                      TextFit::elided(index.data(Qt::DisplayRole).toString(), titleFont, titleRect.width()));

    const QFont caption = DS::captionFont();
    painter->setFont(caption);
    painter->setPen(DS::secondaryText());
    const QRect nameRect(area.left(), nameTop(area), area.width(), measures_.caption);
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                      TextFit::elided(index.data(VerifiedSalesModel::NameRole).toString(), caption, nameRect.width()));

    // Plain text, every line of it: evidence is the member's own words and links, never markup.
    // Not while its editor stands over it.
    if (!view_->indexWidget(index)) {
        const QFont body = evidenceFont();
        painter->setFont(body);
        painter->setPen(DS::ink());
        // The same step as in evidenceRect(), so the last line ends where the clickable area does.
        const int step = measures_.line;
        int y = evidenceTop(area);
        for (const QString& line : wrappedEvidence(index, area.width())) {
            painter->drawText(QRect(area.left(), y, area.width(), step), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
            y += step;
        }
    }

    if (index.data(VerifiedSalesModel::ReviewableRole).toBool()) {
        const auto* model = qobject_cast<const VerifiedSalesModel*>(index.model());
        // A model of another type, such as a proxy, has no busy() to ask, and its buttons are
        // drawn disabled.
        const bool enabled = model && !model->busy();
        paintButton(*painter, approveRect(option.rect), QStringLiteral("Подтвердить"), enabled, QColor());
        paintButton(*painter, rejectRect(option.rect), QStringLiteral("Отклонить"), enabled, QColor(255, 59, 48));
    }
    painter->restore();
}

bool VerifiedSaleDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                       const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    // Tested before the review conditions: the evidence of any sale can be opened, whatever its
    // status and also while busy.
    if (evidenceRect(option.rect, index).contains(at)) {
        // The list is the delegate's parent: the editor opens after the click has been handled.
        QMetaObject::invokeMethod(view_, [view = QPointer<QAbstractItemView>(view_), row = QPersistentModelIndex(index)] {
            if (view && row.isValid())
                view->edit(row);
        }, Qt::QueuedConnection);
        return false;
    }
    const auto* sales = qobject_cast<const VerifiedSalesModel*>(model);
    // The same conditions under which paint() draws enabled buttons, so a disabled one does not
    // react.
    if (!index.data(VerifiedSalesModel::ReviewableRole).toBool() || !sales || sales->busy())
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    // Copied before the signal, as a slot may reset the model and leave the index stale.
    const QString id = index.data(VerifiedSalesModel::IdRole).toString();
    if (approveRect(option.rect).contains(at)) {
        // The sale's status is not changed here; the decision leaves as a signal, and the card
        // follows once the model holds the new status.
        Q_EMIT reviewRequested(id, QStringLiteral("approved"));
        return true;
    }
    if (rejectRect(option.rect).contains(at)) {
        Q_EMIT reviewRequested(id, QStringLiteral("rejected"));
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

QWidget* VerifiedSaleDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    return community::selectionEditor(parent, evidenceFont(), QStringLiteral("evidenceText"));
}

void VerifiedSaleDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    community::showInEditor(editor, index.data(VerifiedSalesModel::EvidenceRole).toString());
}

// Overridden because the base class would write the editor's content back to the model.
void VerifiedSaleDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const
{
    // Read only: the evidence is the member's, shown for selecting.
}

void VerifiedSaleDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                const QModelIndex& index) const
{
    // A little wider than the painted lines, so that the editor breaks them at the same places.
    editor->setGeometry(evidenceRect(option.rect, index).adjusted(0, 0, 4, 2));
}

} // namespace zd::ui
