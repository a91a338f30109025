#include "ui/features/CRM/ContactTable.h"

#include "services/CRM/CRMPreferences.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/StatusBadge.h"
#include "ui/features/CRM/ContactListModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>

#include <algorithm>

namespace zd::ui {

namespace {

constexpr int checkboxSide = 16;
constexpr int cellPadding = 8;
constexpr int tableRowHeight = 44;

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

ContactTableDelegate::ContactTableDelegate(ContactListModel& model, QObject* parent)
    : QStyledItemDelegate(parent)
    , model_(model)
{
}

QRect ContactTableDelegate::checkboxRect(const QRect& cell)
{
    return {cell.left() + cellPadding, cell.center().y() - checkboxSide / 2, checkboxSide, checkboxSide};
}

void ContactTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    fillRow(painter, option);
    switch (index.column()) {
    case ContactListModel::NameColumn: paintName(painter, option, index); break;
    case ContactListModel::StatusColumn: paintStatus(painter, option, index); break;
    case ContactListModel::CommentColumn: paintComment(painter, option, index); break;
    default: {
        // Plain text cells keep the selection tint drawn above, not the style's highlight.
        QStyleOptionViewItem plain = option;
        plain.state &= ~QStyle::State_Selected;
        plain.rect = option.rect.adjusted(cellPadding - 4, 0, 0, 0);
        QStyledItemDelegate::paint(painter, plain, index);
    }
    }
    painter->restore();
}

void ContactTableDelegate::paintName(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionButton box;
    box.rect = checkboxRect(option.rect);
    box.state = QStyle::State_Enabled
        | (index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, option.widget);
    const QRect text = option.rect.adjusted(cellPadding + checkboxSide + 8, 0, -cellPadding, 0);
    const QFont font = index.data(Qt::FontRole).value<QFont>();
    painter->setFont(font);
    painter->setPen(DS::ink());
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, text.width()));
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
    const QString text = index.data().toString();
    const QFont body = DS::font(12);
    const QVariant when = index.data(ContactListModel::CommentDateRole);
    painter->setFont(body);
    if (!when.isValid()) {
        painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
        painter->drawText(inside, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        return;
    }
    const QFont small = DS::captionFont();
    const int bodyHeight = QFontMetrics(body).height();
    const int smallHeight = QFontMetrics(small).height();
    const int top = inside.center().y() - (bodyHeight + 2 + smallHeight) / 2;
    painter->setPen(DS::ink());
    painter->drawText(QRect(inside.left(), top, inside.width(), bodyHeight), Qt::AlignLeft | Qt::TextSingleLine,
                      QFontMetrics(body).elidedText(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                                                    Qt::ElideRight, inside.width()));
    painter->setFont(small);
    painter->setPen(DS::secondaryText());
    painter->drawText(QRect(inside.left(), top + bodyHeight + 2, inside.width(), smallHeight),
                      Qt::AlignLeft | Qt::TextSingleLine, when.toString());
}

ContactTable::ContactTable(ContactListModel& model, QWidget* parent)
    : QTableView(parent)
    , model_(model)
{
    setObjectName(QStringLiteral("contactTable"));
    setModel(&model);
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
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(tableRowHeight);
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

    // A reset clears the view's selection; that is no choice of the user's.
    connect(&model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { syncing_ = true; });
    connect(&model, &QAbstractItemModel::modelReset, this, [this] { syncing_ = false; });
    connect(&model, &ContactListModel::selectionChanged, this, &ContactTable::showSelectionOfModel);
    connect(&model, &ContactListModel::rebuilt, this, &ContactTable::showSelectionOfModel);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &ContactTable::takeSelectionFromView);
    connect(this, &QWidget::customContextMenuRequested, this, &ContactTable::showContextMenu);
    connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, viewport(), qOverload<>(&QWidget::update));
}

void ContactTable::applyColumnFlags()
{
    const QScopedValueRollback quiet(fitting_, true);
    for (const auto& flag : CRMPreferences::columnFlags())
        setColumnHidden(ContactListModel::columnFor(static_cast<int>(flag.column)), !CRMPreferences::shows(flag.column));
    fitColumns();
}

void ContactTable::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    fitColumns();
}

void ContactTable::fitColumns()
{
    if (sizedByHand_)
        return;
    int least = 0;
    int ideal = 0;
    for (const Width& width : idealWidths) {
        if (isColumnHidden(width.column))
            continue;
        least += width.least;
        ideal += width.ideal;
    }
    // The part of the way from the least widths to the ideal ones that the view's width allows.
    const int room = viewport()->width();
    const double share = ideal > least ? std::clamp(double(room - least) / double(ideal - least), 0.0, 1.0) : 1.0;
    const QScopedValueRollback quiet(fitting_, true);
    for (const Width& width : idealWidths)
        horizontalHeader()->resizeSection(width.column, width.least + int(share * (width.ideal - width.least)));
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

// The model's selection as whole ranges of rows, handed to the view at once.
void ContactTable::showSelectionOfModel()
{
    if (syncing_)
        return;
    QItemSelection ranges;
    const auto& shown = model_.contacts();
    const int last = model_.columnCount() - 1;
    int start = -1;
    for (int row = 0; row <= static_cast<int>(shown.size()); ++row) {
        const bool selected = row < static_cast<int>(shown.size()) && model_.isSelected(shown[static_cast<size_t>(row)]->id());
        if (selected && start < 0)
            start = row;
        if (!selected && start >= 0) {
            ranges.select(model_.index(start, 0), model_.index(row - 1, last));
            start = -1;
        }
    }
    syncing_ = true;
    selectionModel()->select(ranges, QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
}

void ContactTable::takeSelectionFromView()
{
    if (syncing_)
        return;
    QSet<QUuid> ids;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        ids.insert(index.data(ContactListModel::IdRole).toUuid());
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
    selectionBeforePress_ = model_.selection();
    QTableView::mousePressEvent(event);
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
    Q_EMIT openRequested(id);
}

QSet<QUuid> ContactTable::idsForContextClick(const QPoint& position) const
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return {};
    const QUuid clicked = index.data(ContactListModel::IdRole).toUuid();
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
