/*
 * Lists the licence templates in a table where names and prices are edited in place. The model
 * holds the records fetched from the context and reloads on its change signal; edits go from a
 * cell's delegate through setData into the record. Names are written while typing, prices when the
 * cell is committed and the text reads as an amount. The view adds the standard set, deletes the
 * selected rows and, on each model reset, switches between the table and the empty state.
 */
#include "ui/features/Settings/LicenseTemplatesView.h"

#include "models/Models.h"
#include "services/Settings/LicenseTemplateSet.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/EmptyState.h"
#include "ui/design/LocaleDecimal.h"
#include "ui/design/TableRows.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

// The price is typed in the locale's notation (or with the other decimal sign) and read only when
// the cell is committed (Return or leaving it): a text that does not read, "1e3" or "1.500" in
// ru_RU, leaves the stored price as it was, and the note under the table says so.
class PriceDelegate : public QStyledItemDelegate {
public:
    // Neither the model nor the note is owned here; both belong to the view and have to exist as
    // long as cells can be edited.
    PriceDelegate(LicenseTemplateModel* model, DecimalFieldNote* note, QObject* parent)
        : QStyledItemDelegate(parent)
        , model_(model)
        , note_(note)
    {
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* field = new DecimalField(parent);
        field->setObjectName(QStringLiteral("priceField"));
        field->setPlaceholderText(QStringLiteral("Цена"));
        field->setAlignment(Qt::AlignRight);
        // Set before the view calls setEditorData, so the price is written in the notation by
        // which setData will read it.
        field->setNumberLocale(model_->numberLocale());
        // Clears what the note said about the previous cell before it is tied to the new field.
        note_->say({});
        note_->follow(field);
        return field;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // Takes the exact price from the record instead of reading the displayed text back. A row
        // that no longer exists leaves the field empty.
        if (const auto offer = model_->templateAt(index.row()))
            static_cast<DecimalField*>(editor)->setValue(offer->price());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        // Passes the raw text on; the model decides whether it is an amount, so the rule stands in
        // one place.
        model->setData(index, static_cast<DecimalField*>(editor)->text());
    }

private:
    LicenseTemplateModel* model_;
    DecimalFieldNote* note_;
};

// The name reaches the record with every keystroke, as every other field of the application, so
// closing the window while typing keeps what was typed.
class NameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->setPlaceholderText(QStringLiteral("Название"));
            // createEditor is const, but emitting the delegate's commitData signal needs a
            // non-const object.
            auto* self = const_cast<NameDelegate*>(this);
            // textEdited reports the user's typing and not setText, so filling the editor from the
            // model does not commit again.
            connect(line, &QLineEdit::textEdited, self, [self, line] { Q_EMIT self->commitData(line); });
        }
        return editor;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // The record's echo of what was just typed would put the cursor at the end.
        auto* line = qobject_cast<QLineEdit*>(editor);
        // A keystroke runs commitData, setData and dataChanged, and the view then calls this for
        // the open editor. By that time the record holds the same text, so returning keeps the
        // cursor in the middle of a word where the user is typing.
        if (line && line->text() == index.data(Qt::EditRole).toString())
            return;
        QStyledItemDelegate::setEditorData(editor, index);
    }
};

} // namespace

LicenseTemplateModel::LicenseTemplateModel(ModelContext& context, QObject* parent)
    : QAbstractTableModel(parent)
    , context_(context)
{
    connect(&context_, &ModelContext::changed, this, &LicenseTemplateModel::reload);
    // Loads the rows at once, so whoever creates the model can ask for its row count straight
    // away.
    reload();
}

void LicenseTemplateModel::setNumberLocale(const QLocale& locale)
{
    locale_ = locale;
    // The stream captions and prices are written with the locale at each read, so announcing the
    // cells as changed is enough. An empty model has no first or last cell to name.
    if (!rows_.empty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

// Edits keep the same records in place; only a change of the set itself resets the rows, so an
// edit does not lose the selection.
void LicenseTemplateModel::reload()
{
    auto fresh = context_.fetch<LicenseTemplate>();
    // Compares pointers, not contents: a renamed template is still the same record and just
    // repaints its cells, while going from two records to one, or to another order, resets the
    // model.
    if (fresh == rows_) {
        if (!rows_.empty())
            Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
        return;
    }
    beginResetModel();
    rows_ = std::move(fresh);
    endResetModel();
}

std::shared_ptr<LicenseTemplate> LicenseTemplateModel::templateAt(int row) const
{
    // Takes any number: an invalid index has row -1 and yields null, which is why data and setData
    // do not test the index themselves.
    return row >= 0 && row < rowCount() ? rows_[static_cast<size_t>(row)] : nullptr;
}

int LicenseTemplateModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int LicenseTemplateModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant LicenseTemplateModel::data(const QModelIndex& index, int role) const
{
    const auto offer = templateAt(index.row());
    // Between the removal of a record and the next reload the row still points to it; its cells
    // stay blank for that time.
    if (!offer || offer->isDeleted())
        return {};
    const int column = index.column();
    // Both roles give the same text, so the name editor can compare its content with the edit role
    // to recognise its own input.
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (column) {
        case NameColumn: return offer->name();
        case StreamsColumn: return LicenseTemplateSet::streamCaption(offer->streamLimit(), locale_);
        case PriceColumn: return LocaleDecimal::write(offer->price(), locale_);
        case CurrencyColumn: return QStringLiteral("€");
        }
    }
    if (role == Qt::FontRole && column == NameColumn)
        return DS::font(15, QFont::DemiBold);
    if (role == Qt::FontRole && column == StreamsColumn)
        return DS::captionFont();
    if (role == Qt::ForegroundRole && column == StreamsColumn)
        return DS::secondaryText();
    // Relies on the order of the columns: the price and what comes after it are aligned to the
    // right, so that the amount stands next to its currency sign.
    if (role == Qt::TextAlignmentRole && column >= PriceColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant LicenseTemplateModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NameColumn: return QStringLiteral("Название");
    case PriceColumn: return QStringLiteral("Цена");
    default: return {};
    }
}

Qt::ItemFlags LicenseTemplateModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // These are the columns setData accepts; a column made editable here needs a branch there too.
    if (index.column() == NameColumn || index.column() == PriceColumn)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool LicenseTemplateModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const auto offer = templateAt(index.row());
    if (!offer || role != Qt::EditRole)
        return false;
    if (index.column() == NameColumn) {
        // Stored exactly as typed, an empty name included, since this runs with each keystroke and
        // half-typed names have to pass.
        offer->setName(value.toString());
    } else if (index.column() == PriceColumn) {
        const std::optional<Decimal> price = LocaleDecimal::readAmount(value.toString(), locale_);
        // Returns before the record is touched, so a text that does not read keeps the old price
        // and announces no change.
        if (!price)
            return false;
        offer->setPrice(*price);
    } else {
        return false;
    }
    Q_EMIT dataChanged(index, index);
    return true;
}

LicenseTemplatesView::LicenseTemplatesView(std::shared_ptr<ModelContainer> container, QWidget* parent)
    : QWidget(parent)
    , container_(std::move(container))
{
    setObjectName(QStringLiteral("licenseTemplatesView"));
    setWindowTitle(QStringLiteral("Шаблоны лицензий"));
    // The model keeps a reference to this context; container_ holds its owner for the life of the
    // view.
    ModelContext& context = container_->mainContext();
    model_ = new LicenseTemplateModel(context, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 20);
    auto* toolbar = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Шаблоны лицензий"), this);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(DS::font(22, QFont::Bold));
    toolbar->addWidget(title, 1);
    auto* seedButton = new QPushButton(QStringLiteral("Стандартный набор"), this);
    seedButton->setObjectName(QStringLiteral("seedStandard"));
    connect(seedButton, &QPushButton::clicked, this, &LicenseTemplatesView::seed);
    toolbar->addWidget(seedButton);
    column->addLayout(toolbar);

    body_ = new QStackedWidget(this);
    empty_ = new EmptyState(QStringLiteral("doc.badge.gearshape"), QStringLiteral("Нет шаблонов лицензий"),
                            QStringLiteral("Создайте стандартный набор лицензий."), [this] { seed(); }, body_);
    empty_->setObjectName(QStringLiteral("emptyState"));
    body_->addWidget(empty_);

    table_ = new QTableView(body_);
    table_->setObjectName(QStringLiteral("templates"));
    setModelWithFixedRows(*table_, model_, 44);
    table_->setItemDelegateForColumn(LicenseTemplateModel::NameColumn, new NameDelegate(table_));
    // Created before the price delegate, which takes the pointer, but added to the layout below
    // the table later on.
    priceNote_ = new DecimalFieldNote(this);
    table_->setItemDelegateForColumn(LicenseTemplateModel::PriceColumn, new PriceDelegate(model_, priceNote_, table_));
    // deleteSelected asks for selectedRows, which reports rows selected across all columns;
    // selecting single cells would leave it with nothing.
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    table_->setShowGrid(false);
    // The name takes the width the other columns leave; the price keeps its 100, and the rest fit
    // their contents.
    table_->horizontalHeader()->setSectionResizeMode(LicenseTemplateModel::NameColumn, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(LicenseTemplateModel::StreamsColumn, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->resizeSection(LicenseTemplateModel::PriceColumn, 100);
    table_->horizontalHeader()->setSectionResizeMode(LicenseTemplateModel::CurrencyColumn, QHeaderView::ResizeToContents);
    auto* remove = new QAction(QStringLiteral("Удалить"), table_);
    remove->setObjectName(QStringLiteral("deleteRows"));
    remove->setShortcuts({ QKeySequence::Delete, QKeySequence(Qt::Key_Backspace) });
    // The shortcut works while the table itself has the focus. In an open cell editor Delete and
    // Backspace go on removing characters instead of rows.
    remove->setShortcutContext(Qt::WidgetShortcut);
    connect(remove, &QAction::triggered, this, &LicenseTemplatesView::deleteSelected);
    table_->addAction(remove);
    // The menu is built from the table's own actions, so the keys and the menu share one delete
    // action.
    table_->setContextMenuPolicy(Qt::ActionsContextMenu);
    body_->addWidget(table_);
    column->addWidget(body_, 1);
    column->addWidget(priceNote_);

    // The number of rows changes through a reset alone, so this signal is enough. The model filled
    // itself before the connection was made, hence the direct call below.
    connect(model_, &QAbstractItemModel::modelReset, this, &LicenseTemplatesView::showBody);
    showBody();
}

void LicenseTemplatesView::setNumberLocale(const QLocale& locale)
{
    model_->setNumberLocale(locale);
}

void LicenseTemplatesView::seed()
{
    // A result of 0 means there is nothing new to show. Reloading when the change signal has
    // already done so is harmless: the same records just repaint.
    if (LicenseTemplateSet::seed(container_->mainContext()) > 0)
        model_->reload();
}

void LicenseTemplatesView::deleteSelected()
{
    // Positions are mapped to records first: deleting changes the positions of the rest.
    std::vector<std::shared_ptr<LicenseTemplate>> doomed;
    // The list holds shared pointers, so the records stay alive through the loop below even if a
    // removal makes the model reload and drop its rows.
    for (const QModelIndex& row : table_->selectionModel()->selectedRows())
        if (auto offer = model_->templateAt(row.row()))
            doomed.push_back(std::move(offer));
    if (doomed.empty())
        return;
    for (const auto& offer : doomed)
        container_->mainContext().remove(offer);
    // Makes the model let go of the removed records; the reset this causes also brings up the
    // empty state when the last one is gone.
    model_->reload();
}

void LicenseTemplatesView::showBody()
{
    // The cast gives both branches of the conditional a common type, as EmptyState and QTableView
    // pointers do not convert to each other.
    body_->setCurrentWidget(model_->rowCount() == 0 ? static_cast<QWidget*>(empty_) : table_);
}

} // namespace zd::ui
