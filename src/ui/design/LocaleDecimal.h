#pragma once

#include "store/Value.h"

#include <QLabel>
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
// Amounts are always in euros, which count cents: two digits after the decimal sign.
constexpr int currencyFractionDigits = 2;

// Reads an amount: an optional sign, digits with the locale's group separator between them (a
// plain space, a no-break space and a narrow no-break space all count when the locale groups
// with a space), and at most one decimal sign of the locale followed by digits. Surrounding
// white space is ignored. No value for anything else: an empty text, "nan", "inf", an exponent,
// trailing characters ("12abc"), or more than 38 significant digits. A caller keeps its stored
// value when there is none.
std::optional<Decimal> read(const QString& text, const QLocale& locale);

// Reads an amount as people type it whatever their system's notation: the locale's own, or a
// decimal sign that is the other of "." and "," ("29,99" under a locale that writes 29.99, "59.99"
// under one that writes 59,99). A text is read only when its meaning is plain: at most
// `fractionDigits` digits after the decimal sign, and no second reading that differs ("1,500" is
// 1500 where "," groups thousands and money has two fraction digits; "1.500" in ru_RU could be
// 1500 or 1,5 and reads as nothing). The same refusals as `read` otherwise.
std::optional<Decimal> readAmount(const QString& text, const QLocale& locale,
                                  int fractionDigits = currencyFractionDigits);

// The exact amount in the locale's notation, its whole part grouped, every fraction digit kept.
QString write(const Decimal& value, const QLocale& locale);

} // namespace LocaleDecimal

// A text field bound to one decimal amount, read with LocaleDecimal::readAmount. Every edit that
// reads is announced with valueEdited at once. A text that does not read puts back the value the
// field held before the user began typing (announced when it differs) and says so in problem();
// leaving the field shows the value again in the locale's notation. The user's system locale and
// the currency's two fraction digits unless told.
class DecimalField : public QLineEdit {
    Q_OBJECT
public:
    explicit DecimalField(QWidget* parent = nullptr);

    const QLocale& numberLocale() const { return locale_; }
    void setNumberLocale(const QLocale& locale);
    int fractionDigits() const { return fractionDigits_; }
    void setFractionDigits(int digits) { fractionDigits_ = digits; }

    const Decimal& value() const { return value_; }
    // Shows a value (from the record) without announcing it; the text is left alone while the
    // user is typing the same value.
    void setValue(const Decimal& value);

    // Why the last typed text was not taken and which value stayed; empty while all is well.
    const QString& problem() const { return problem_; }

Q_SIGNALS:
    void valueEdited(const zd::Decimal& value);
    void problemChanged(const QString& problem);

private:
    void readTyped(const QString& text);
    void announce(const Decimal& value);
    void setProblem(const QString& problem);
    void showValue();

    QLocale locale_;
    int fractionDigits_ = LocaleDecimal::currencyFractionDigits;
    Decimal value_ = 0;
    Decimal before_ = 0;  // the value when the user began typing
    bool typing_ = false;
    QString problem_;
};

// The line beside a DecimalField that tells its problem(): a caption in a warning colour, hidden
// while there is nothing to say.
class DecimalFieldNote : public QLabel {
    Q_OBJECT
public:
    DecimalFieldNote(QWidget* parent = nullptr);
    // Follows one field from now on (a field that goes leaves the last text).
    void follow(DecimalField* field);
    void say(const QString& problem);
};

// A field over its note, for a form's row.
QWidget* withNote(DecimalField* field, QWidget* parent);

} // namespace zd::ui
