#pragma once

#include <QAbstractTableModel>
#include <QLocale>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <vector>

class QStackedWidget;
class QTableView;

namespace zd {
class LicenseTemplate;
class ModelContainer;
class ModelContext;
}

namespace zd::ui {

class DecimalFieldNote;
class EmptyState;

// The licence templates in the order the store returns them: the name and the price edited in
// place, the stream limit as a caption, the euro sign. Follows the context's coalesced changes.
class LicenseTemplateModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn, StreamsColumn, PriceColumn, CurrencyColumn, ColumnCount };

    LicenseTemplateModel(ModelContext& context, QObject* parent = nullptr);

    void setNumberLocale(const QLocale& locale);
    const QLocale& numberLocale() const { return locale_; }
    std::shared_ptr<LicenseTemplate> templateAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The name as typed; the price only when the text reads as an amount (LocaleDecimal::readAmount).
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    void reload();

private:
    ModelContext& context_;
    QLocale locale_ = QLocale::system();
    std::vector<std::shared_ptr<LicenseTemplate>> rows_;
};

// "Шаблоны лицензий": the templates with "Стандартный набор", or the empty state that offers it.
class LicenseTemplatesView : public QWidget {
    Q_OBJECT
public:
    explicit LicenseTemplatesView(std::shared_ptr<ModelContainer> container, QWidget* parent = nullptr);

    LicenseTemplateModel* model() const { return model_; }
    QTableView* table() const { return table_; }
    EmptyState* emptyState() const { return empty_; }
    // Says under the table when a typed price was not read.
    DecimalFieldNote* priceNote() const { return priceNote_; }
    void setNumberLocale(const QLocale& locale);

    void seed();
    // Deletes the templates of the selected rows, without a question.
    void deleteSelected();

private:
    void showBody();

    std::shared_ptr<ModelContainer> container_;
    LicenseTemplateModel* model_ = nullptr;
    QStackedWidget* body_ = nullptr;
    EmptyState* empty_ = nullptr;
    QTableView* table_ = nullptr;
    DecimalFieldNote* priceNote_ = nullptr;
};

} // namespace zd::ui
