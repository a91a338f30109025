#include "ui/features/CRM/ContactTable.h"

#include "platform/FileWork.h"
#include "services/CRM/CRMPreferences.h"
#include "ui/design/ColumnFit.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/StatusBadge.h"
#include "ui/design/TableHeader.h"
#include "ui/design/TableRows.h"
#include "ui/design/TextFit.h"
#include "ui/features/CRM/CRMDates.h"
#include "ui/features/CRM/ContactListModel.h"

#include <QApplication>
#include <QDate>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QScopedValueRollback>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace zd::ui {

namespace {

constexpr int checkboxSide = 16;
constexpr int checkboxGap = 8;
constexpr int cellPadding = TableHeader::titlePadding;
constexpr int tableRowHeight = 44;
constexpr int commentLineGap = 2;
// Texts measured per column: the longest by their number of characters, which stand for the
// widest, so a long list costs one pass over the lengths and a few measurements.
constexpr size_t measuredPerColumn = 32;

struct Width {
    int column;
    int least;
    int ideal;
};

// The least and ideal widths; "Score" alone is fixed.
constexpr Width idealWidths[] = {
    {ContactListModel::NameColumn, 150, 200},    {ContactListModel::TypeColumn, 90, 120},
    {ContactListModel::DateColumn, 105, 120},    {ContactListModel::CommentColumn, 210, 330},
    {ContactListModel::EmailColumn, 150, 210},   {ContactListModel::InstagramColumn, 120, 180},
    {ContactListModel::CountryColumn, 80, 110},  {ContactListModel::GenreColumn, 80, 110},
    {ContactListModel::StatusColumn, 100, 130},  {ContactListModel::ScoreColumn, 55, 55},
};

bool isFixed(int column)
{
    return column == ContactListModel::ScoreColumn;
}

QFont commentFont()
{
    return DS::font(12);
}

// A comment's first line: its line breaks read as spaces.
QString firstLine(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// The dates of one year, each month on a two-digit day: every width a date can take.
std::vector<Timestamp> sampleDates()
{
    std::vector<Timestamp> dates;
    const int year = QDate::currentDate().year();
    for (int month = 1; month <= 12; ++month)
        dates.push_back(Timestamp::fromDateTime(QDateTime(QDate(year, month, 28), QTime(23, 58))));
    return dates;
}

// The texts of one column that are worth measuring: the longest of the shown contacts'. Only
// their lengths are kept while walking the list.
class LongestTexts {
public:
    void add(qsizetype length, size_t row)
    {
        if (kept_.size() == measuredPerColumn && length <= kept_.front().first)
            return;
        kept_.emplace_back(length, row);
        std::push_heap(kept_.begin(), kept_.end(), longer);
        if (kept_.size() > measuredPerColumn) {
            std::pop_heap(kept_.begin(), kept_.end(), longer);
            kept_.pop_back();
        }
    }
    std::vector<QString> texts(const std::vector<Contact*>& contacts, int column) const
    {
        std::vector<QString> out;
        out.reserve(kept_.size());
        for (const auto& [length, row] : kept_)
            out.push_back(ContactListModel::displayText(*contacts[row], column));
        return out;
    }

private:
    static bool longer(const std::pair<qsizetype, size_t>& a, const std::pair<qsizetype, size_t>& b) { return a.first > b.first; }
    // The longest so far as (length, row), the shortest of them on top.
    std::vector<std::pair<qsizetype, size_t>> kept_;
};

// A row's background: the table's base, tinted with the accent while the row is selected. Drawn
// whole by the delegate, over the style's own selection (the full accent), so that every text and
// badge of a selected row stays as legible as on any other row.
QColor rowBackground(const QStyleOptionViewItem& option)
{
    const QColor base = option.palette.color(QPalette::Base);
    if (!(option.state & QStyle::State_Selected))
        return base;
    return DS::over(DS::withOpacity(InterfaceTheme::shared().accent(), 0.16), base);
}

void fillRow(QPainter* painter, const QStyleOptionViewItem& option)
{
    painter->fillRect(option.rect, rowBackground(option));
}

} // namespace

struct ContactTable::Measuring {
    quint64 number = 0;
    size_t next = 0;
    std::array<LongestTexts, ContactListModel::ColumnCount> longest;
};

ContactTable::~ContactTable() = default;

ContactTableDelegate::ContactTableDelegate(ContactListModel& model, QObject* parent)
    : QStyledItemDelegate(parent)
    , model_(model)
{
}

QRect ContactTableDelegate::checkboxRect(const QRect& cell)
{
    return {cell.left() + cellPadding, cell.center().y() - checkboxSide / 2, checkboxSide, checkboxSide};
}

int ContactTableDelegate::wholeWidth(int column, const QString& text, const QFont& font)
{
    switch (column) {
    case ContactListModel::NameColumn:
        return cellPadding + checkboxSide + checkboxGap + TextFit::width(text, DS::font(13, QFont::Medium)) + cellPadding;
    case ContactListModel::StatusColumn: return StatusBadge::sizeFor(text).width() + 2 * cellPadding;
    case ContactListModel::CommentColumn: return TextFit::width(firstLine(text), commentFont()) + 2 * cellPadding;
    default: return TextFit::width(text, font) + 2 * cellPadding;
    }
}

int ContactTableDelegate::widestCommentTime()
{
    int widest = 0;
    for (const Timestamp& date : sampleDates())
        widest = std::max(widest, TextFit::width(CRMDates::abbreviatedDateShortTime(date), DS::captionFont()));
    return widest + 2 * cellPadding;
}

int ContactTableDelegate::widestDate(const QFont& font)
{
    int widest = 0;
    for (const Timestamp& date : sampleDates())
        widest = std::max(widest, wholeWidth(ContactListModel::DateColumn, CRMDates::abbreviatedDate(date), font));
    return widest;
}

void ContactTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    fillRow(painter, option);
    switch (index.column()) {
    case ContactListModel::NameColumn: paintName(painter, option, index); break;
    case ContactListModel::StatusColumn: paintStatus(painter, option, index); break;
    case ContactListModel::CommentColumn: paintComment(painter, option, index); break;
    default: paintText(painter, option, index);
    }
    painter->restore();
}

// Plain text on the selection tint drawn above (not the style's highlight), measured as the
// column's width is: whole whenever the cell is as wide as wholeWidth().
void ContactTableDelegate::paintText(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect inside = option.rect.adjusted(cellPadding, 0, -cellPadding, 0);
    const QVariant colour = index.data(Qt::ForegroundRole);
    painter->setFont(option.font);
    painter->setPen(colour.isValid() ? colour.value<QColor>() : option.palette.color(QPalette::Text));
    painter->drawText(inside, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      TextFit::elided(index.data().toString(), option.font, inside.width()));
}

void ContactTableDelegate::paintName(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionButton box;
    box.rect = checkboxRect(option.rect);
    box.state = QStyle::State_Enabled
        | (index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, option.widget);
    const QRect text = option.rect.adjusted(cellPadding + checkboxSide + checkboxGap, 0, -cellPadding, 0);
    const QFont font = index.data(Qt::FontRole).value<QFont>();
    painter->setFont(font);
    painter->setPen(DS::ink());
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      TextFit::elided(index.data().toString(), font, text.width()));
}

void ContactTableDelegate::paintStatus(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString status = index.data().toString();
    QRect badge(QPoint(), StatusBadge::sizeFor(status));
    badge.setWidth(qMin(badge.width(), option.rect.width() - 2 * cellPadding));
    badge.moveTopLeft(QPoint(option.rect.left() + cellPadding, option.rect.center().y() - badge.height() / 2));
    StatusBadge::paint(*painter, badge, status, InterfaceTheme::shared().accent(), rowBackground(option));
}

void ContactTableDelegate::paintComment(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect inside = option.rect.adjusted(cellPadding, 0, -cellPadding, 0);
    const QString text = firstLine(index.data().toString());
    const QFont body = commentFont();
    const QVariant when = index.data(ContactListModel::CommentDateRole);
    painter->setFont(body);
    if (!when.isValid()) {
        painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
        painter->drawText(inside, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          TextFit::elided(text, body, inside.width()));
        return;
    }
    const QFont small = DS::captionFont();
    const int bodyHeight = QFontMetrics(body).height();
    const int smallHeight = QFontMetrics(small).height();
    const int top = inside.center().y() - (bodyHeight + commentLineGap + smallHeight) / 2;
    painter->setPen(DS::ink());
    painter->drawText(QRect(inside.left(), top, inside.width(), bodyHeight), Qt::AlignLeft | Qt::TextSingleLine,
                      TextFit::elided(text, body, inside.width()));
    painter->setFont(small);
    painter->setPen(DS::secondaryText());
    painter->drawText(QRect(inside.left(), top + bodyHeight + commentLineGap, inside.width(), smallHeight),
                      Qt::AlignLeft | Qt::TextSingleLine, TextFit::elided(when.toString(), small, inside.width()));
}

ContactTable::ContactTable(ContactListModel& model, QWidget* parent)
    : QTableView(parent)
    , model_(model)
    , header_(new TableHeader(this))
    , textWidths_(ContactListModel::ColumnCount, 0)
{
    setObjectName(QStringLiteral("contactTable"));
    setHorizontalHeader(header_);
    setModelWithFixedRows(*this, &model, tableRowHeight);
    setItemDelegate(new ContactTableDelegate(model, this));
    setSortingEnabled(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setStretchLastSection(false);
    // A header keeps one minimum for all its columns: the narrowest column's.
    header->setMinimumSectionSize(55);
    for (const Width& width : idealWidths)
        header->resizeSection(width.column, width.ideal);
    header->setSectionResizeMode(ContactListModel::ScoreColumn, QHeaderView::Fixed);
    applyColumnFlags();
    connect(header, &QHeaderView::sectionResized, this, [this] {
        if (!fitting_)
            sizedByHand_ = true;
    });
    connect(&model, &ContactListModel::rebuilt, this, &ContactTable::measureAndFit);
    connect(&model, &QAbstractItemModel::dataChanged, this, &ContactTable::measureRows);

    // A reset clears the view's selection; that is no choice of the user's.
    connect(&model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        syncing_ = true;
        // Its rows go; the list's end shows the selection again.
        showing_.reset();
    });
    connect(&model, &QAbstractItemModel::modelReset, this, [this] { syncing_ = false; });
    connect(&model, &ContactListModel::selectionChanged, this, &ContactTable::showSelectionOfModel);
    connect(&model, &ContactListModel::rebuilt, this, &ContactTable::showSelectionOfModel);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &ContactTable::takeSelectionFromView);
    connect(this, &QWidget::customContextMenuRequested, this, &ContactTable::showContextMenu);
    connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, viewport(), qOverload<>(&QWidget::update));
    // Made when the list first shows as a table: contacts chosen on the cards before stay chosen.
    showSelectionOfModel();
}

void ContactTable::applyColumnFlags()
{
    const QScopedValueRollback quiet(fitting_, true);
    for (const auto& flag : CRMPreferences::columnFlags())
        setColumnHidden(ContactListModel::columnFor(static_cast<int>(flag.column)), !CRMPreferences::shows(flag.column));
    measureAndFit();
}

// The texts are measured while the table shows (the cards do not need it), else once it shows.
void ContactTable::measureAndFit()
{
    textsMeasured_ = false;
    measuring_.reset();
    if (!isVisible())
        return;
    measuring_ = std::make_unique<Measuring>();
    const quint64 number = measuring_->number = ++measurings_;
    if (!measureSlice())
        QCoro::Task<> rest = slicesOverTurns([this, number] { return measuring_ && measuring_->number == number; },
                                             &ContactTable::measureSlice);
}

// Posted turns, not a zero timer: a chain of those kept the other timers waiting.
QCoro::Task<> ContactTable::slicesOverTurns(std::function<bool()> current, bool (ContactTable::*slice)())
{
    const QPointer<ContactTable> self(this);
    for (;;) {
        QCoro::Task<bool> turn = FileWork::yieldTurn();
        if (!co_await turn || !self || !current() || (self->*slice)())
            co_return;
    }
}

void ContactTable::showEvent(QShowEvent* event)
{
    QTableView::showEvent(event);
    if (!textsMeasured_)
        measureAndFit();
}

// The viewport changes its width with the window and when the vertical scroll bar comes or goes.
bool ContactTable::viewportEvent(QEvent* event)
{
    const bool handled = QTableView::viewportEvent(event);
    if (event->type() == QEvent::Resize)
        fitColumns();
    return handled;
}

int ContactTable::measuredWidth(int column, const Contact& contact) const
{
    return ContactTableDelegate::wholeWidth(column, ContactListModel::displayText(contact, column), font());
}

// Whether a column's width follows the lengths of its texts.
bool ContactTable::measuresTexts(int column) const
{
    return !isColumnHidden(column) && !isFixed(column) && column != ContactListModel::DateColumn;
}

// The shown contacts a slice of rows a turn: a table of a million rows read every text of every
// column at each keystroke in the search. A list of a slice or fewer is measured at once. True
// once the columns are fitted.
bool ContactTable::measureSlice()
{
    Measuring& measuring = *measuring_;
    const auto& shown = model_.contacts();
    const size_t end = std::min(shown.size(), measuring.next + std::min(rowsPerTurn_, shown.size()));
    for (const Width& width : idealWidths) {
        if (!measuresTexts(width.column))
            continue;
        LongestTexts& longest = measuring.longest[static_cast<size_t>(width.column)];
        for (size_t row = measuring.next; row < end; ++row)
            longest.add(ContactListModel::displayText(*shown[row], width.column).size(), row);
    }
    measuring.next = end;
    if (end < shown.size())
        return false;
    const std::unique_ptr<Measuring> measured = std::move(measuring_);
    textWidths_.fill(0);
    for (const Width& width : idealWidths) {
        const int column = width.column;
        if (isColumnHidden(column) || isFixed(column) || shown.empty())
            continue;
        int widest = 0;
        if (column == ContactListModel::DateColumn) {
            widest = ContactTableDelegate::widestDate(font());
        } else {
            for (const QString& text : measured->longest[static_cast<size_t>(column)].texts(shown, column))
                widest = std::max(widest, ContactTableDelegate::wholeWidth(column, text, font()));
        }
        if (column == ContactListModel::CommentColumn)
            widest = std::max(widest, ContactTableDelegate::widestCommentTime());
        textWidths_[column] = widest;
    }
    textsMeasured_ = true;
    fitColumns();
    return true;
}

void ContactTable::measureRows(const QModelIndex& first, const QModelIndex& last, const QList<int>& roles)
{
    // A tick changes no text; a table not measured yet measures every row when it shows. A row
    // the measuring passed already may have grown: it starts again.
    if (!roles.isEmpty() && !roles.contains(Qt::DisplayRole))
        return;
    if (measuring_) {
        measureAndFit();
        return;
    }
    if (!textsMeasured_)
        return;
    bool wider = false;
    for (int row = first.row(); row <= last.row(); ++row) {
        const auto contact = model_.contact(row);
        if (!contact)
            continue;
        for (int column = first.column(); column <= last.column(); ++column) {
            if (isColumnHidden(column) || isFixed(column) || column == ContactListModel::DateColumn)
                continue;
            const int measured = measuredWidth(column, *contact);
            if (measured > textWidths_[column]) {
                textWidths_[column] = measured;
                wider = true;
            }
        }
    }
    if (wider)
        fitColumns();
}

void ContactTable::fitColumns()
{
    if (sizedByHand_)
        return;
    std::vector<int> shown;
    std::vector<ColumnFit::Column> columns;
    for (const Width& width : idealWidths) {
        if (isColumnHidden(width.column))
            continue;
        const int title = header_->wholeWidth(width.column);
        const int least = std::max(width.least, title);
        ColumnFit::Column column;
        column.least = least;
        column.whole = isFixed(width.column) ? least : std::max(least, textWidths_[width.column]);
        column.weight = isFixed(width.column) ? 0 : width.ideal;
        column.yields = width.column == ContactListModel::CommentColumn;
        shown.push_back(width.column);
        columns.push_back(column);
    }
    const std::vector<int> widths = ColumnFit::share(columns, viewport()->width());
    const QScopedValueRollback quiet(fitting_, true);
    for (size_t i = 0; i < shown.size(); ++i)
        header_->resizeSection(shown[i], widths[i]);
}

QStringList ContactTable::shownColumnTitles() const
{
    QStringList titles;
    for (int column = 0; column < model_.columnCount(); ++column) {
        if (!isColumnHidden(column))
            titles << model_.headerData(column, Qt::Horizontal).toString();
    }
    return titles;
}

struct ContactTable::ShowingSelection {
    quint64 number = 0;
    QItemSelection ranges;
    int next = 0;
    // The first row of the ticked run under way; -1 between runs.
    int start = -1;
};

// The view's selection follows once the rows are all read; a tick or a list meanwhile starts
// again, and a press or key meanwhile ends it first (settleShownSelection()).
void ContactTable::showSelectionOfModel()
{
    if (syncing_)
        return;
    showing_ = std::make_unique<ShowingSelection>();
    const quint64 number = showing_->number = ++showings_;
    if (!showSelectionSlice())
        QCoro::Task<> rest = slicesOverTurns([this, number] { return showing_ && showing_->number == number; },
                                             &ContactTable::showSelectionSlice);
}

// True once every row was read and the view shows the selection.
bool ContactTable::showSelectionSlice()
{
    ShowingSelection& showing = *showing_;
    // Nothing ticked asks nothing of the rows: a million of them were each read for their id.
    static const std::vector<Contact*> none;
    const std::vector<Contact*>& shown = model_.selection().isEmpty() ? none : model_.contacts();
    const int rows = static_cast<int>(shown.size());
    const int end = static_cast<int>(std::min<std::size_t>(std::size_t(rows), std::size_t(showing.next) + rowsPerTurn_));
    const int last = model_.columnCount() - 1;
    for (int row = showing.next; row <= end; ++row) {
        const bool selected = row < end && model_.isSelected(shown[static_cast<size_t>(row)]->id());
        if (selected && showing.start < 0)
            showing.start = row;
        // A run goes on into the next slice; it ends at an unticked row or the last row.
        if (!selected && showing.start >= 0 && (row < end || end == rows)) {
            showing.ranges.select(model_.index(showing.start, 0), model_.index(row - 1, last));
            showing.start = -1;
        }
    }
    showing.next = end;
    if (end < rows)
        return false;
    const std::unique_ptr<ShowingSelection> shownNow = std::move(showing_);
    syncing_ = true;
    selectionModel()->select(shownNow->ranges, QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
    return true;
}

void ContactTable::settleShownSelection()
{
    model_.settleSelection();
    while (showing_ && !showSelectionSlice()) {
    }
}

// The rows the view selected or let go of change the model's selection by as much; when the
// view's whole selection is smaller (a plain click after "Выбрать всех"), it is read instead.
void ContactTable::takeSelectionFromView(const QItemSelection& selected, const QItemSelection& deselected)
{
    if (syncing_)
        return;
    const auto rowsOf = [](const QItemSelection& ranges) {
        qsizetype count = 0;
        for (const QItemSelectionRange& range : ranges)
            count += range.height();
        return count;
    };
    const auto idsOf = [this](const QItemSelection& ranges, const std::function<void(const QUuid&)>& take) {
        const std::vector<Contact*>& shown = model_.contacts();
        for (const QItemSelectionRange& range : ranges) {
            for (int row = range.top(); row <= range.bottom(); ++row)
                take(shown[static_cast<size_t>(row)]->id());
        }
    };
    QSet<QUuid> ids;
    const QItemSelection whole = selectionModel()->selection();
    if (rowsOf(whole) <= rowsOf(selected) + rowsOf(deselected)) {
        idsOf(whole, [&ids](const QUuid& id) { ids.insert(id); });
    } else {
        ids = model_.selection();
        idsOf(deselected, [&ids](const QUuid& id) { ids.remove(id); });
        idsOf(selected, [&ids](const QUuid& id) { ids.insert(id); });
    }
    syncing_ = true;
    model_.setSelection(std::move(ids));
    syncing_ = false;
}

bool ContactTable::onCheckbox(const QModelIndex& index, const QPoint& position) const
{
    return index.isValid() && index.column() == ContactListModel::NameColumn
        && ContactTableDelegate::checkboxRect(visualRect(index)).adjusted(-3, -3, 3, 3).contains(position);
}

void ContactTable::toggleTick(const QModelIndex& index)
{
    const QUuid id = index.data(ContactListModel::IdRole).toUuid();
    model_.setSelected(id, !model_.isSelected(id));
}

void ContactTable::mousePressEvent(QMouseEvent* event)
{
    // A press on a checkbox toggles that contact alone and leaves the other rows as they are.
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    if (event->button() == Qt::LeftButton && onCheckbox(index, at)) {
        toggleTick(index);
        event->accept();
        return;
    }
    settleShownSelection();
    selectionBeforePress_ = model_.selection();
    QTableView::mousePressEvent(event);
}

void ContactTable::keyPressEvent(QKeyEvent* event)
{
    settleShownSelection();
    QTableView::keyPressEvent(event);
}

void ContactTable::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    if (event->button() != Qt::LeftButton || !index.isValid()) {
        QTableView::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    // On a checkbox the second click toggles again, as two single clicks would.
    if (onCheckbox(index, at)) {
        toggleTick(index);
        return;
    }
    const QUuid id = index.data(ContactListModel::IdRole).toUuid();
    model_.setSelection(selectionBeforePress_);
    Q_EMIT openRequested(id, index.row());
}

QSet<QUuid> ContactTable::idsForContextClick(const QPoint& position) const
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return {};
    const QUuid clicked = index.data(ContactListModel::IdRole).toUuid();
    model_.settleSelection();
    if (model_.isSelected(clicked))
        return model_.selection();
    return {clicked};
}

void ContactTable::showContextMenu(const QPoint& position)
{
    const QSet<QUuid> ids = idsForContextClick(position);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("tableMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* remove = menu->addAction(QStringLiteral("Удалить"));
    connect(remove, &QAction::triggered, this, [this, ids] { Q_EMIT deleteRequested(ids); });
    menu->popup(viewport()->mapToGlobal(position));
}

} // namespace zd::ui
