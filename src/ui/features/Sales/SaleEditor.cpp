/*
 * Edits a sale directly, with no draft: the fields are filled from the record once, and each edit
 * by the user goes through a setter straight back into it. Edits to an amount or the status also
 * refresh the total, which is read from the record and not worked out from the fields. Closing the
 * dialog in any way therefore keeps what was typed. The dialog shares ownership of the sale, so
 * the object stays valid while the dialog is open, even after its deletion from the store.
 */
#include "ui/features/Sales/SaleEditor.h"

#include "models/Models.h"
#include "store/ModelContext.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/LocaleDecimal.h"
#include "ui/design/PrimaryButtonStyle.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd::ui {

// The sale must not be null: it is read at once to fill the fields.
SaleEditor::SaleEditor(std::shared_ptr<Sale> sale, const QLocale& numberLocale, QWidget* parent)
    : QDialog(parent)
    , sale_(std::move(sale))
{
    setObjectName(QStringLiteral("saleEditor"));
    // Blocks only the parent window and its ancestors, not the program's other windows.
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    auto* form = new QFormLayout();
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setVerticalSpacing(10);
    column->addLayout(form);

    customer_ = textField(QStringLiteral("customer"), sale_->customerName(), &Sale::setCustomerName);
    email_ = textField(QStringLiteral("email"), sale_->customerEmail(), &Sale::setCustomerEmail);
    beat_ = textField(QStringLiteral("beat"), sale_->beatTitle(), &Sale::setBeatTitle);
    license_ = textField(QStringLiteral("license"), sale_->licenseName(), &Sale::setLicenseName);
    subtotal_ = amountField(QStringLiteral("subtotal"), numberLocale, sale_->subtotal(), &Sale::setSubtotal);
    discount_ = amountField(QStringLiteral("discount"), numberLocale, sale_->discount(), &Sale::setDiscount);
    taxRate_ = amountField(QStringLiteral("taxRate"), numberLocale, sale_->taxRate(), &Sale::setTaxRate);
    // A rate may be finer than a cent: 8,875 %.
    taxRate_->setFractionDigits(taxRateFractionDigits);

    status_ = new QComboBox(this);
    status_->setObjectName(QStringLiteral("status"));
    for (const SaleStatus status : allCases<SaleStatus>())
        status_->addItem(rawValue(status), rawValue(status));
    // A status that is none of the seven shows no entry until the user picks one.
    status_->setCurrentIndex(status_->findData(sale_->statusRaw()));
    // The activated signal comes only from a choice by the user, so selecting the stored status in
    // code writes nothing back. An unknown status thus survives until another is picked.
    connect(status_, &QComboBox::activated, this, [this](int row) {
        sale_->setStatusRaw(status_->itemData(row).toString());
        showTotal();
    });

    total_ = new QLabel(this);
    total_->setObjectName(QStringLiteral("total"));
    total_->setTextFormat(Qt::PlainText);
    total_->setFont(DS::font(14, QFont::Bold));

    form->addRow(QStringLiteral("Клиент"), customer_);
    form->addRow(QStringLiteral("Email"), email_);
    form->addRow(QStringLiteral("Бит"), beat_);
    form->addRow(QStringLiteral("Лицензия"), license_);
    form->addRow(QStringLiteral("Базовая цена"), withNote(subtotal_, this));
    form->addRow(QStringLiteral("Скидка"), withNote(discount_, this));
    form->addRow(QStringLiteral("Налог, %"), withNote(taxRate_, this));
    form->addRow(QStringLiteral("Статус"), status_);
    form->addRow(QStringLiteral("Итого"), total_);
    column->addStretch(1);

    done_ = new QPushButton(QStringLiteral("Готово"), this);
    done_->setObjectName(QStringLiteral("done"));
    // Otherwise Qt would make this the dialog's automatic default button, and Enter in a field
    // would press it.
    done_->setAutoDefault(false);
    PrimaryButtonStyle::apply(done_);
    // Only closes the dialog; there is nothing left to commit.
    connect(done_, &QPushButton::clicked, this, &SaleEditor::accept);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(done_);
    column->addLayout(buttons);

    showTotal();
    if (ModelContext* context = sale_->context()) {
        // The signal concerns the whole context, not this sale alone, so each time the record is
        // asked whether it is deleted. A sale outside any context has no such watch.
        connect(context, &ModelContext::changed, this, [this] {
            if (sale_->isDeleted())
                close();
        });
    }
}

// The setter is a pointer to a member of Sale, which lets one helper serve all text fields. The
// textEdited signal fires on typing but not on setText(), so filling a field from code does not
// touch the record.
QLineEdit* SaleEditor::textField(const QString& objectName, const QString& value, void (Sale::*setter)(const QString&))
{
    auto* field = new QLineEdit(value, this);
    field->setObjectName(objectName);
    connect(field, &QLineEdit::textEdited, this, [this, setter](const QString& text) { (sale_.get()->*setter)(text); });
    return field;
}

DecimalField* SaleEditor::amountField(const QString& objectName, const QLocale& locale, const Decimal& value,
                                      void (Sale::*setter)(const Decimal&))
{
    auto* field = new DecimalField(this);
    field->setObjectName(objectName);
    field->setNumberLocale(locale);
    // Set before the connection below, so showing the stored amount cannot write it back.
    field->setValue(value);
    // The setter has to run before showTotal(), which reads the new amount from the sale.
    connect(field, &DecimalField::valueEdited, this, [this, setter](const Decimal& amount) {
        (sale_.get()->*setter)(amount);
        showTotal();
    });
    return field;
}

void SaleEditor::showTotal()
{
    total_->setText(money(sale_->total()));
}

} // namespace zd::ui
