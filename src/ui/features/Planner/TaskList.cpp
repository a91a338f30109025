/*
 * Turns the planner's tasks into the cards of a list view, and clicks on them into signals. The
 * model keeps a shared task vector and a separate list of positions in it, so a row leads to its
 * task through two lookups and filtering copies no task. The view asks the delegate for a row's
 * height through sizeHint and for its drawing through paint; both must walk the same lines with
 * the same spacing. A left button release goes through areaAt, which starts from the rectangles
 * the marks are painted in, and comes out as one of three signals carrying the row number.
 */
#include "ui/features/Planner/TaskList.h"

#include "models/Models.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Symbols.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>

namespace zd::ui {

namespace {

// Painting, hit testing and sizeHint all compute from these pixel values. lineSpacing is the space
// between the blocks of a card, not the font's own line spacing that notesHeight uses.
constexpr int padding = 12;
constexpr int gap = 10;
constexpr int markSize = 22;
constexpr int deleteSize = 22;
constexpr int lineSpacing = 4;
constexpr int notesLines = 3;
constexpr int rowSpacing = 8;
const QColor orange = DS::warningText();

QFont headline() { return DS::font(14, QFont::DemiBold); }
QFont caption() { return DS::captionFont(); }

// The column between the completion mark and the delete button.
QRect detailsRect(const QRect& card)
{
    // On a card 400 wide each side gives up 12 + 22 + 10 = 44, which leaves 312 for the text.
    // sizeHint subtracts the same 88 by hand, so the two must change together.
    return card.adjusted(padding + markSize + gap, padding, -(padding + deleteSize + gap), -padding);
}

QRect cardRect(const QRect& row)
{
    // The lowest 8 pixels of a row are the space between cards: no card is painted there and
    // areaAt answers None.
    return row.adjusted(0, 0, 0, -rowSpacing);
}

} // namespace

// The positions must lie inside the given vector, since taskAt checks the row but not the position
// it finds there. Vector, positions and names belong together and are swapped within one reset.
void TaskListModel::setTasks(std::shared_ptr<const std::vector<std::shared_ptr<ProducerTask>>> tasks, std::vector<int> rows,
                             QHash<QString, QString> contactNames)
{
    beginResetModel();
    tasks_ = std::move(tasks);
    // Without a vector there are no rows either, which keeps taskAt from dereferencing a null
    // tasks_.
    rows_ = tasks_ ? std::move(rows) : std::vector<int>();
    contactNames_ = std::move(contactNames);
    endResetModel();
}

int TaskListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant TaskListModel::data(const QModelIndex& index, int role) const
{
    const auto task = taskAt(index.row());
    if (!index.isValid() || !task || role != Qt::DisplayRole)
        return {};
    return task->title();
}

std::shared_ptr<ProducerTask> TaskListModel::taskAt(int row) const
{
    // Row -1, which an invalid index reports, and rows past the end give null; callers have to
    // test for it.
    return row >= 0 && row < rowCount() ? (*tasks_)[static_cast<size_t>(rows_[static_cast<size_t>(row)])] : nullptr;
}

QString TaskListModel::contactName(int row) const
{
    const auto task = taskAt(row);
    // An id without a known name gives an empty text, which sizeHint and paint both take as "no
    // contact line".
    return task ? contactNames_.value(task->contactID()) : QString();
}

TaskRowDelegate::TaskRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

QRect TaskRowDelegate::completionRect(const QRect& row)
{
    const QRect card = cardRect(row);
    return QRect(card.left() + padding, card.top() + padding, markSize, markSize);
}

QRect TaskRowDelegate::deleteRect(const QRect& row)
{
    const QRect card = cardRect(row);
    // QRect::right() is the last pixel inside the rectangle, hence the + 1. On a card from 0 to
    // 399 the button starts at 366 and ends at 387, leaving 12 pixels free.
    return QRect(card.right() - padding - deleteSize + 1, card.top() + padding, deleteSize, deleteSize);
}

TaskRowDelegate::Area TaskRowDelegate::areaAt(const QRect& row, const QPoint& point)
{
    if (!cardRect(row).contains(point))
        return Area::None;
    // Grown by 4 pixels on each side, the 22 pixel mark takes clicks in a 30 pixel square. It ends
    // 38 pixels from the card's left edge and the text begins at 44, so no text is covered.
    if (completionRect(row).adjusted(-4, -4, 4, 4).contains(point))
        return Area::Completion;
    if (deleteRect(row).adjusted(-4, -4, 4, 4).contains(point))
        return Area::Delete;
    return Area::Details;
}

bool TaskRowDelegate::isOverdue(const ProducerTask& task) const
{
    const double now = now_.value_or(Timestamp::now().msSince1970);
    // A task due at exactly this moment is not overdue yet, and a completed one never is.
    return !task.isCompleted() && task.dueDate().msSince1970 < now;
}

QString TaskRowDelegate::dateLine(const ProducerTask& task) const
{
    const QDateTime due = task.dueDate().toDateTime();
    return locale_.toString(due.date(), QStringLiteral("d MMM yyyy")) + QStringLiteral(", ")
        + locale_.toString(due.time(), QLocale::ShortFormat);
}

int TaskRowDelegate::notesHeight(const QString& notes, int width) const
{
    if (notes.isEmpty() || width <= 0)
        return 0;
    const QFontMetrics metrics(caption());
    const QRect bounds = metrics.boundingRect(QRect(0, 0, width, metrics.lineSpacing() * notesLines),
                                              Qt::TextWordWrap, notes);
    // The measured height can exceed the rectangle passed in, because wrapping bounds the width
    // alone. The cap holds it to three lines, and paint draws into a rectangle of this height, so
    // longer notes are cut.
    return std::min(bounds.height(), metrics.lineSpacing() * notesLines);
}

QSize TaskRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const TaskListModel*>(index.model());
    const auto task = model ? model->taskAt(index.row()) : nullptr;
    if (!task)
        return {};
    // Has to equal the width paint gives the notes, or they would wrap differently there and miss
    // the height reserved here.
    const int width = std::max(0, option.rect.width() - 2 * padding - markSize - deleteSize - 2 * gap);
    int height = 2 * padding + QFontMetrics(headline()).height();
    const int notes = notesHeight(task->notes(), width);
    const int captionLine = QFontMetrics(caption()).height();
    if (notes > 0)
        height += lineSpacing + notes;
    height += lineSpacing + captionLine;
    if (!model->contactName(index.row()).isEmpty())
        height += lineSpacing + captionLine;
    // A card is at least as high as its completion mark with padding: 2 * 12 + 22 = 46, or 54 with
    // the space below it.
    return QSize(option.rect.width(), std::max(height, 2 * padding + markSize) + rowSpacing);
}

void TaskRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const TaskListModel*>(index.model());
    const auto task = model ? model->taskAt(index.row()) : nullptr;
    if (!task)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect card = cardRect(option.rect);
    QPainterPath background;
    background.addRoundedRect(QRectF(card), 14, 14);
    painter->fillPath(background, DS::withOpacity(DS::ink(), 0.04));

    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QString mark = task->isCompleted() ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
    painter->drawPixmap(completionRect(option.rect), Symbols::pixmap(mark, markSize, accent_, ratio));
    painter->drawPixmap(deleteRect(option.rect), Symbols::pixmap(QStringLiteral("trash"), 16, QColor(255, 59, 48), ratio));

    const QRect details = detailsRect(card);
    // y runs down the same blocks that sizeHint adds up: title, notes if there are some, date,
    // contact if it has a name. A block added here needs its height added there, or the last one
    // leaves the card.
    int y = details.top();
    QFont title = headline();
    title.setStrikeOut(task->isCompleted());
    painter->setFont(title);
    painter->setPen(DS::ink());
    const QFontMetrics titleMetrics(title);
    painter->drawText(QRect(details.left(), y, details.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(task->title(), Qt::ElideRight, details.width()));
    y += titleMetrics.height();

    painter->setFont(caption());
    const QFontMetrics captionMetrics(caption());
    if (const int notes = notesHeight(task->notes(), details.width()); notes > 0) {
        y += lineSpacing;
        painter->setPen(DS::secondaryText());
        painter->drawText(QRect(details.left(), y, details.width(), notes), Qt::TextWordWrap, task->notes());
        y += notes;
    }

    y += lineSpacing;
    const QColor dateColour = isOverdue(*task) ? orange : DS::secondaryText();
    const int iconSize = captionMetrics.height() - 2;
    painter->drawPixmap(QRect(details.left(), y + 1, iconSize, iconSize), Symbols::pixmap(QStringLiteral("clock"), iconSize, dateColour, ratio));
    painter->setPen(dateColour);
    const QString date = dateLine(*task);
    int x = details.left() + iconSize + 4;
    painter->drawText(QPoint(x, y + captionMetrics.ascent()), date);
    x += captionMetrics.horizontalAdvance(date) + 10;
    // Other priorities add no text, so the line then holds the date alone.
    if (task->priority() == 2) {
        painter->setPen(orange);
        painter->drawText(QPoint(x, y + captionMetrics.ascent()), QStringLiteral("Высокий приоритет"));
    }
    y += captionMetrics.height();

    if (const QString contact = model->contactName(index.row()); !contact.isEmpty()) {
        y += lineSpacing;
        painter->drawPixmap(QRect(details.left(), y + 1, iconSize, iconSize),
                            Symbols::pixmap(QStringLiteral("person.crop.circle"), iconSize, accent_, ratio));
        // The card's tint is translucent, so the accent is matched against the tint laid over the
        // view's base colour.
        painter->setPen(DS::readable(accent_, DS::over(DS::withOpacity(DS::ink(), 0.04), option.palette.color(QPalette::Base))));
        painter->drawText(QRect(details.left() + iconSize + 4, y, details.width() - iconSize - 4, captionMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          captionMetrics.elidedText(contact, Qt::ElideRight, details.width() - iconSize - 4));
    }
    painter->restore();
}

bool TaskRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                  const QModelIndex& index)
{
    // Acts on the release, so one click emits one signal; press and move events are left
    // unhandled.
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    switch (areaAt(option.rect, mouse->position().toPoint())) {
    case Area::Completion:
        Q_EMIT completionClicked(index.row());
        return true;
    case Area::Delete:
        Q_EMIT deleteClicked(index.row());
        return true;
    case Area::Details:
        Q_EMIT detailsClicked(index.row());
        return true;
    case Area::None:
        return false;
    }
    return false;
}

bool TaskRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                const QModelIndex& index)
{
    // areaAt decides here too, so the help covers the 4 pixel margin around the button. Elsewhere
    // the base class asks the model for a tooltip, and data has a value for the display role
    // alone.
    if (event->type() == QEvent::ToolTip && areaAt(option.rect, event->pos()) == Area::Delete) {
        QToolTip::showText(event->globalPos(), deleteHelp, view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace zd::ui
