#pragma once

#include "store/Value.h"

#include <QLineEdit>
#include <QLocale>
#include <QString>

#include <optional>

namespace zd::ui {

// Amounts typed and shown in a locale's own notation ("1 234,5" in ru_RU, "1,234.5" in en_US),
// read straight into Decimal: the text never passes through a binary double, so "29,99" is
// 29.99 exactly.
namespace LocaleDecimal {

// The most significant digits a Decimal keeps exactly.
constexpr int maximumDigits = 38;

// Reads an amount: an optional sign, digits with the locale's group separator between them (a
// plain space, a no-break space and a narrow no-break space all count when the locale groups
// with a space), and at most one decimal sign of the locale followed by digits. Surrounding
// white space is ignored. No value for anything else: an empty text, "nan", "inf", an exponent,
// trailing characters ("12abc"), or more than 38 significant digits. A caller keeps its stored
// value when there is none.
std::optional<Decimal> read(const QString& text, const QLocale& locale);

// The exact amount in the locale's notation, its whole part grouped, every fraction digit kept.
QString write(const Decimal& value, const QLocale& locale);

} // namespace LocaleDecimal

// A text field bound to one decimal amount. Every edit that reads as an amount is announced with
// valueEdited at once; a text that does not read leaves the value as it was, and leaving the
// field shows the value again in the locale's notation. The user's system locale unless told.
class DecimalField : public QLineEdit {
    Q_OBJECT
public:
    explicit DecimalField(QWidget* parent = nullptr);

    const QLocale& numberLocale() const { return locale_; }
    void setNumberLocale(const QLocale& locale);

    const Decimal& value() const { return value_; }
    // Shows a value (from the record) without announcing it; the text is left alone while the
    // user is typing the same value.
    void setValue(const Decimal& value);

Q_SIGNALS:
    void valueEdited(const zd::Decimal& value);

private:
    void readTyped(const QString& text);
    void showValue();

    QLocale locale_;
    Decimal value_ = 0;
};

} // namespace zd::ui
