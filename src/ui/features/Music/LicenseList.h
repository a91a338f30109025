#pragma once

#include "ui/features/Music/MusicWidgets.h"

#include <QGroupBox>

#include <memory>
#include <vector>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace zd {
class Beat;
class BeatLicense;
class ModelContext;
}

namespace zd::ui {

class DecimalField;

// One offer of the licence list: on/off, name, price and the fixed "€".
class LicenseRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int priceWidth = 90;

    explicit LicenseRow(std::shared_ptr<BeatLicense> license, QWidget* parent = nullptr);

    const std::shared_ptr<BeatLicense>& license() const { return license_; }
    QCheckBox* activeToggle() const { return active_; }
    QLineEdit* nameField() const { return name_; }
    DecimalField* priceField() const { return price_; }

    // Shows the record's values; a field the user is typing in keeps its text.
    void showRecord();

private:
    std::shared_ptr<BeatLicense> license_;
    QCheckBox* active_;
    QLineEdit* name_;
    DecimalField* price_;
};

// The beat's licence offers, edited in place, and "Добавить лицензию". The price is typed in the
// user's locale notation and read straight into the decimal; a text that does not read leaves the
// price as it was. The "€" is shown whatever currency the offer names.
class LicenseList : public QGroupBox {
    Q_OBJECT
public:
    LicenseList(std::shared_ptr<Beat> beat, ModelContext& context, QWidget* parent = nullptr);

    std::vector<LicenseRow*> rows() const;
    QPushButton* addButton() const { return add_; }

    // The offer "Добавить лицензию" appends.
    static void addLicense(Beat& beat);

private:
    void refresh();

    std::shared_ptr<Beat> beat_;
    RecordRows<BeatLicense, LicenseRow> rows_;
    QPushButton* add_;
};

} // namespace zd::ui
