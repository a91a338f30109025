#include "ui/design/LocaleDecimal.h"

#include <string>

namespace zd::ui {

namespace LocaleDecimal {

namespace {

struct Notation {
    QString decimalPoint;
    QString groupSeparator;
    bool groupsWithSpace = false;
    QString negativeSign;
    QString positiveSign;
};

Notation notationOf(const QLocale& locale)
{
    Notation n { locale.decimalPoint(), locale.groupSeparator(), false, locale.negativeSign(), locale.positiveSign() };
    n.groupsWithSpace = n.groupSeparator.size() == 1 && n.groupSeparator.at(0).isSpace();
    return n;
}

// A locale that groups with a space may be typed with any of the spaces people type.
bool isGroupSeparator(QStringView rest, const Notation& n, qsizetype* length)
{
    if (n.groupsWithSpace && rest.front().isSpace()) {
        *length = 1;
        return true;
    }
    if (!n.groupSeparator.isEmpty() && rest.startsWith(n.groupSeparator)) {
        *length = n.groupSeparator.size();
        return true;
    }
    return false;
}

// Strips a leading sign; true for a minus.
bool takeSign(QStringView& text, const Notation& n)
{
    static const QString minus = QStringLiteral("\u2212");
    for (const QString& sign : { n.negativeSign, QStringLiteral("-"), minus }) {
        if (!sign.isEmpty() && text.startsWith(sign)) {
            text = text.mid(sign.size());
            return true;
        }
    }
    for (const QString& sign : { n.positiveSign, QStringLiteral("+") }) {
        if (!sign.isEmpty() && text.startsWith(sign)) {
            text = text.mid(sign.size());
            return false;
        }
    }
    return false;
}

int significantDigits(const std::string& digits)
{
    const auto first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return 0;
    const auto last = digits.find_last_not_of('0');
    return static_cast<int>(last - first + 1);
}

QString grouped(const QString& whole, const QLocale& locale)
{
    if (locale.numberOptions().testFlag(QLocale::OmitGroupSeparator) || locale.groupSeparator().isEmpty())
        return whole;
    QString out;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0)
            out += locale.groupSeparator();
        out += whole.at(i);
    }
    return out;
}

} // namespace

std::optional<Decimal> read(const QString& input, const QLocale& locale)
{
    const Notation n = notationOf(locale);
    const QString trimmed = input.trimmed();
    QStringView text(trimmed);
    const bool negative = takeSign(text, n);

    std::string whole;
    std::string fraction;
    bool sawPoint = false;
    bool grouped = false;
    qsizetype groupDigits = 0;  // whole-part digits since the last group separator
    // Groups are of three digits (the first of one to three), so that "1,5" typed in a locale
    // that groups with commas is not read as fifteen.
    const auto groupComplete = [&] { return !grouped || groupDigits == 3; };
    while (!text.isEmpty()) {
        const QChar c = text.front();
        qsizetype length = 1;
        if (c.isDigit()) {
            (sawPoint ? fraction : whole).push_back(static_cast<char>('0' + c.digitValue()));
            if (!sawPoint)
                ++groupDigits;
        } else if (!sawPoint && isGroupSeparator(text, n, &length)) {
            if (groupDigits == 0 || groupDigits > 3 || !groupComplete())
                return std::nullopt;
            grouped = true;
            groupDigits = 0;
        } else if (!sawPoint && !n.decimalPoint.isEmpty() && text.startsWith(n.decimalPoint)) {
            if (!groupComplete())
                return std::nullopt;
            sawPoint = true;
            length = n.decimalPoint.size();
        } else {
            return std::nullopt;
        }
        text = text.mid(length);
    }
    if ((!sawPoint && !groupComplete()) || (whole.empty() && fraction.empty()))
        return std::nullopt;
    if (significantDigits(whole + fraction) > maximumDigits)
        return std::nullopt;

    std::string literal = negative ? "-" : "";
    literal += whole.empty() ? "0" : whole;
    if (!fraction.empty())
        literal += "." + fraction;
    try {
        return Decimal(literal);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString write(const Decimal& value, const QLocale& locale)
{
    QString text = decimalToText(value);
    const bool negative = text.startsWith(u'-');
    if (negative)
        text.remove(0, 1);
    const qsizetype point = text.indexOf(u'.');
    const QString whole = point < 0 ? text : text.left(point);
    QString out = (negative ? locale.negativeSign() : QString()) + grouped(whole, locale);
    if (point >= 0)
        out += locale.decimalPoint() + text.mid(point + 1);
    return out;
}

} // namespace LocaleDecimal

DecimalField::DecimalField(QWidget* parent)
    : QLineEdit(parent)
    , locale_(QLocale::system())
{
    connect(this, &QLineEdit::textEdited, this, &DecimalField::readTyped);
    connect(this, &QLineEdit::editingFinished, this, &DecimalField::showValue);
    showValue();
}

void DecimalField::setNumberLocale(const QLocale& locale)
{
    locale_ = locale;
    showValue();
}

void DecimalField::setValue(const Decimal& value)
{
    // While the user types "29," the record already holds 29: rewriting the text would eat the comma.
    if (value == value_ && hasFocus())
        return;
    value_ = value;
    showValue();
}

void DecimalField::readTyped(const QString& text)
{
    if (const std::optional<Decimal> typed = LocaleDecimal::read(text, locale_)) {
        value_ = *typed;
        Q_EMIT valueEdited(value_);
    }
}

void DecimalField::showValue()
{
    const QString shown = LocaleDecimal::write(value_, locale_);
    if (text() != shown)
        setText(shown);
}

} // namespace zd::ui
