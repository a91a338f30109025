/*
 * Reads amounts from typed text in a locale's notation, writes them back, and runs the line edit
 * and warning label built on that. Both readers share one parser, which turns the locale's
 * characters into a plain ASCII literal for Decimal; readAmount runs it twice, once with each
 * decimal sign, and gives up when the results differ. The field parses each user edit and
 * announces either the new value or the one held before typing began. It rewrites its text when
 * editing ends or when a value or locale is set from outside. Problems travel by signal to the
 * note, which hides while there are none.
 */
#include "ui/design/LocaleDecimal.h"

#include "ui/design/DesignSystem.h"

#include <QVBoxLayout>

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
    // isSpace also covers the no-break and narrow no-break spaces, so a locale grouping with
    // either sets the flag, and isGroupSeparator then takes whichever space was typed.
    n.groupsWithSpace = n.groupSeparator.size() == 1 && n.groupSeparator.at(0).isSpace();
    return n;
}

// A locale that groups with a space may be typed with any of the spaces people type.
bool isGroupSeparator(QStringView rest, const Notation& n, qsizetype* length)
{
    // Needs a non-empty rest, which the loop in parse guarantees.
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
        // An empty sign must be skipped: every text starts with an empty string, so the loop would
        // stop there without trying the other signs.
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

// Zeros at either end do not count: "001250" has three significant digits, from the 1 to the 5. An
// empty or all-zero string counts as 0.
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
        // A separator goes where the digits still to come are a multiple of three: in "1234567"
        // before indexes 1 and 4, giving groups of 1, 3 and 3.
        if (i > 0 && (whole.size() - i) % 3 == 0)
            out += locale.groupSeparator();
        out += whole.at(i);
    }
    return out;
}

// An amount in one notation, with the number of digits typed after its decimal sign.
struct Parsed {
    Decimal value;
    qsizetype fractionDigits = 0;
};

std::optional<Parsed> parse(const QString& input, const Notation& n)
{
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
    // Each turn consumes one digit, separator or decimal sign from the front. "1,234.5" in en_US
    // ends with whole "1234" and fraction "5". After the decimal sign only digits pass; a
    // separator or second sign there is refused.
    while (!text.isEmpty()) {
        const QChar c = text.front();
        qsizetype length = 1;
        if (c.isDigit()) {
            (sawPoint ? fraction : whole).push_back(static_cast<char>('0' + c.digitValue()));
            if (!sawPoint)
                ++groupDigits;
        } else if (!sawPoint && isGroupSeparator(text, n, &length)) {
            // Refuses a separator with no digits before it, a first group over three digits and a
            // later group that is not exactly three, so "1234,567" and "1,23,456" both fail.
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
    // The last group is checked here when no decimal sign closed it. Either side of the decimal
    // sign may be empty, so ".5" and "5." read in en_US, but a lone sign does not.
    if ((!sawPoint && !groupComplete()) || (whole.empty() && fraction.empty()))
        return std::nullopt;
    if (significantDigits(whole + fraction) > maximumDigits)
        return std::nullopt;

    std::string literal = negative ? "-" : "";
    literal += whole.empty() ? "0" : whole;
    if (!fraction.empty())
        literal += "." + fraction;
    try {
        return Parsed { Decimal(literal), static_cast<qsizetype>(fraction.size()) };
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The locale's notation with the other of "." and "," as its decimal sign. Where that sign is the
// locale's group separator ("," in en_US), the whole part is read without groups.
Notation otherDecimalSign(Notation n)
{
    n.decimalPoint = n.decimalPoint == QLatin1String(".") ? QStringLiteral(",") : QStringLiteral(".");
    // parse looks for a group separator before the decimal sign, so a character left in both roles
    // would never be read as the decimal sign.
    if (n.groupSeparator == n.decimalPoint) {
        n.groupSeparator.clear();
        n.groupsWithSpace = false;
    }
    return n;
}

// Counts the digits as typed: "1.500" has three and is refused at a limit of two, although its
// value is 1.5.
std::optional<Decimal> withinDigits(const std::optional<Parsed>& parsed, int fractionDigits)
{
    if (!parsed || parsed->fractionDigits > fractionDigits)
        return std::nullopt;
    return parsed->value;
}

} // namespace

std::optional<Decimal> read(const QString& input, const QLocale& locale)
{
    const std::optional<Parsed> parsed = parse(input, notationOf(locale));
    return parsed ? std::optional<Decimal>(parsed->value) : std::nullopt;
}

std::optional<Decimal> readAmount(const QString& text, const QLocale& locale, int fractionDigits)
{
    const Notation own = notationOf(locale);
    const std::optional<Decimal> asWritten = withinDigits(parse(text, own), fractionDigits);
    const std::optional<Decimal> otherSign = withinDigits(parse(text, otherDecimalSign(own)), fractionDigits);
    // Both readings of "12" agree, so it is taken. "1,50" in en_US has only the reading 1.50, its
    // group being too short. With three fraction digits allowed, "1,500" would give both 1500 and
    // 1.5, and nothing is returned.
    if (asWritten && otherSign && *asWritten != *otherSign)
        return std::nullopt;
    return asWritten ? asWritten : otherSign;
}

QString write(const Decimal& value, const QLocale& locale)
{
    QString text = decimalToText(value);
    // The sign comes off before grouping; counted as a character, it would put a separator between
    // the minus and the digits of "-123".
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

namespace {

// Dark enough to read on white (4.5:1), and still the warning colour of the status lines.
const QColor noteColour(191, 87, 0);

// A text that has not become a number yet ("", "-"): no reason to speak up.
bool isUnfinished(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() || trimmed == QLatin1String("-") || trimmed == QLatin1String("+")
        || trimmed == QStringLiteral("\u2212");
}

} // namespace

DecimalField::DecimalField(QWidget* parent)
    : QLineEdit(parent)
    , locale_(QLocale::system())
{
    // textEdited fires for user edits only, so the setText in showValue does not come back through
    // readTyped.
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
    if (value != value_)
        setProblem({});
    value_ = value;
    showValue();
}

// With 10 held, typing "25" announces 25, and going on to "25x" announces 10 again. before_ is
// taken at the first edit and kept until showValue ends the typing, so a failed edit does not fall
// back to a half-typed number.
void DecimalField::readTyped(const QString& text)
{
    if (!typing_) {
        typing_ = true;
        before_ = value_;
    }
    if (const std::optional<Decimal> typed = LocaleDecimal::readAmount(text, locale_, fractionDigits_)) {
        // Cleared before announcing, so a listener of valueEdited does not find the previous
        // text's problem.
        setProblem({});
        announce(*typed);
        return;
    }
    // Half of a number, or one that could mean two amounts: the record keeps what it held.
    announce(before_);
    // The two-argument arg fills both places in one pass, so a "%2" typed by the user is shown as
    // it is.
    setProblem(isUnfinished(text) ? QString()
                                  : QStringLiteral("Не удалось прочитать «%1», осталось %2")
                                        .arg(text.trimmed(), LocaleDecimal::write(before_, locale_)));
}

void DecimalField::announce(const Decimal& value)
{
    if (value == value_)
        return;
    // Stored before the signal: a listener that hands the same value back to setValue then meets
    // its early return, and the text being typed survives.
    value_ = value;
    Q_EMIT valueEdited(value_);
}

void DecimalField::setProblem(const QString& problem)
{
    if (problem == problem_)
        return;
    problem_ = problem;
    Q_EMIT problemChanged(problem_);
}

void DecimalField::showValue()
{
    typing_ = false;
    const QString shown = LocaleDecimal::write(value_, locale_);
    // setText moves the cursor to the end and clears the undo history, so it is skipped when the
    // text is already right.
    if (text() != shown)
        setText(shown);
}

DecimalFieldNote::DecimalFieldNote(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("decimalNote"));
    // The note quotes what the user typed, so markup in it must show as plain characters.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(DS::captionFont());
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, noteColour);
    setPalette(palette);
    hide();
}

void DecimalFieldNote::follow(DecimalField* field)
{
    // The signal tells only of changes, so a problem the field already has is shown first.
    say(field->problem());
    connect(field, &DecimalField::problemChanged, this, &DecimalFieldNote::say);
}

void DecimalFieldNote::say(const QString& problem)
{
    setText(problem);
    setVisible(!problem.isEmpty());
}

// The box becomes the parent of both the field and its note and deletes them with itself; the
// caller places the box, not the field.
QWidget* withNote(DecimalField* field, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    field->setParent(box);
    column->addWidget(field);
    auto* note = new DecimalFieldNote(box);
    note->follow(field);
    column->addWidget(note);
    return box;
}

} // namespace zd::ui
