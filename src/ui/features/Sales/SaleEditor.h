#pragma once

#include "store/Value.h"

#include <QDialog>
#include <QLocale>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zd {
class Sale;
}

namespace zd::ui {

class DecimalField;

// The sheet that edits one sale in place: every field writes straight into the record (the
// store saves it by itself), and "Итого" follows the amounts. A sale that is deleted closes it.
class SaleEditor : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 500;
    static constexpr int sheetHeight = 460;
    static constexpr int taxRateFractionDigits = 4;

    // Amounts are typed and shown in `numberLocale`'s notation.
    explicit SaleEditor(std::shared_ptr<Sale> sale, const QLocale& numberLocale = QLocale::system(),
                        QWidget* parent = nullptr);

    const std::shared_ptr<Sale>& sale() const { return sale_; }

    QLineEdit* customerField() const { return customer_; }
    QLineEdit* emailField() const { return email_; }
    QLineEdit* beatField() const { return beat_; }
    QLineEdit* licenseField() const { return license_; }
    DecimalField* subtotalField() const { return subtotal_; }
    DecimalField* discountField() const { return discount_; }
    DecimalField* taxRateField() const { return taxRate_; }
    QComboBox* statusPicker() const { return status_; }
    QLabel* totalLabel() const { return total_; }
    QPushButton* doneButton() const { return done_; }

private:
    void showTotal();
    QLineEdit* textField(const QString& objectName, const QString& value, void (Sale::*setter)(const QString&));
    DecimalField* amountField(const QString& objectName, const QLocale& locale, const Decimal& value,
                              void (Sale::*setter)(const Decimal&));

    std::shared_ptr<Sale> sale_;
    QLineEdit* customer_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLineEdit* beat_ = nullptr;
    QLineEdit* license_ = nullptr;
    DecimalField* subtotal_ = nullptr;
    DecimalField* discount_ = nullptr;
    DecimalField* taxRate_ = nullptr;
    QComboBox* status_ = nullptr;
    QLabel* total_ = nullptr;
    QPushButton* done_ = nullptr;
};

} // namespace zd::ui
