#include "ui/design/LocaleDecimal.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::ui;

namespace {

const QLocale ru(QStringLiteral("ru_RU"));
const QLocale en(QStringLiteral("en_US"));
const QLocale de(QStringLiteral("de_DE"));

std::string show(const std::optional<Decimal>& value)
{
    return value ? decimalToText(*value).toStdString() : std::string("none");
}

} // namespace

TEST(LocaleDecimalRead, ReadsTheLocalesOwnNotationExactly)
{
    const struct {
        const QLocale& locale;
        QString text;
        const char* expected;
    } cases[] = {
        { ru, QStringLiteral("29,99"), "29.99" },
        { ru, QStringLiteral("1 234,5"), "1234.5" },
        { ru, QStringLiteral("1\u00a0234,5"), "1234.5" },
        { ru, QStringLiteral("1\u202f234\u00a0567,25"), "1234567.25" },
        { ru, QStringLiteral("  -12,5 "), "-12.5" },
        { ru, QStringLiteral("\u221212"), "-12" },
        { ru, QStringLiteral("+7"), "7" },
        { ru, QStringLiteral("0"), "0" },
        { ru, QStringLiteral(",5"), "0.5" },
        { ru, QStringLiteral("5,"), "5" },
        { ru, QStringLiteral("1500"), "1500" },
        { en, QStringLiteral("1,234.5"), "1234.5" },
        { en, QStringLiteral("29.99"), "29.99" },
        { en, QStringLiteral("0.1"), "0.1" },
        { de, QStringLiteral("1.234,5"), "1234.5" },
        // 38 significant digits, and zeros that add none.
        { ru, QStringLiteral("12345678901234567890123456789012345678"), "12345678901234567890123456789012345678" },
        { ru, QStringLiteral("0,00000000000000000000000000000000000000000001"), "0.00000000000000000000000000000000000000000001" },
        { ru, QStringLiteral("000123,4500"), "123.45" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(show(LocaleDecimal::read(c.text, c.locale)), c.expected) << c.text.toStdString();
}

TEST(LocaleDecimalRead, RefusesEverythingThatIsNotAPlainAmount)
{
    const struct {
        const QLocale& locale;
        QString text;
    } cases[] = {
        { ru, QString() },
        { ru, QStringLiteral("   ") },
        { ru, QStringLiteral("abc") },
        { ru, QStringLiteral("12abc") },
        { ru, QStringLiteral("nan") },
        { ru, QStringLiteral("NaN") },
        { ru, QStringLiteral("inf") },
        { ru, QStringLiteral("-inf") },
        { ru, QStringLiteral("1e5") },
        { en, QStringLiteral("1E5") },
        { en, QStringLiteral("1.5e-3") },
        { ru, QStringLiteral("29.99") },       // another locale's decimal sign
        { en, QStringLiteral("29,99") },       // a group of two is no group
        { en, QStringLiteral("1,5") },
        { en, QStringLiteral("1234,567") },
        { en, QStringLiteral("1,23,456") },
        { ru, QStringLiteral("1,2,3") },
        { ru, QStringLiteral("1 2") },
        { ru, QStringLiteral("1  234") },
        { ru, QStringLiteral(" 234,") + QStringLiteral("5 ") + QStringLiteral("x") },
        { ru, QStringLiteral("-") },
        { ru, QStringLiteral(",") },
        { ru, QStringLiteral("--5") },
        { ru, QStringLiteral("5-") },
        { ru, QStringLiteral("0x10") },
        { ru, QStringLiteral("€5") },
        // 39 significant digits cannot be kept exactly.
        { ru, QStringLiteral("123456789012345678901234567890123456789") },
        { ru, QStringLiteral("1,00000000000000000000000000000000000001") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocaleDecimal::read(c.text, c.locale), std::nullopt) << c.text.toStdString();
}

TEST(LocaleDecimalWrite, ShowsTheExactAmountInTheLocalesNotationAndReadsBack)
{
    const struct {
        const QLocale& locale;
        const char* value;
        QString expected;
    } cases[] = {
        { ru, "1500", QStringLiteral("1\u00a0500") },
        { ru, "29.99", QStringLiteral("29,99") },
        { ru, "-1234567.125", QStringLiteral("-1\u00a0234\u00a0567,125") },
        { ru, "0", QStringLiteral("0") },
        { en, "1234.5", QStringLiteral("1,234.5") },
        { en, "999", QStringLiteral("999") },
        { de, "0.0001", QStringLiteral("0,0001") },
        // Three significant digits far behind the point: every one of them is shown.
        { ru, "1.01e-64", QStringLiteral("0,") + QString(63, u'0') + QStringLiteral("101") },
        { en, "-1.5e37", QStringLiteral("-15,000,000,000,000,000,000,000,000,000,000,000,000") },
    };
    for (const auto& c : cases) {
        const Decimal value(c.value);
        const QString text = LocaleDecimal::write(value, c.locale);
        EXPECT_EQ(text, c.expected) << c.value;
        EXPECT_EQ(LocaleDecimal::read(text, c.locale), value) << c.value;
    }
}

// Whatever the system's notation, a producer types cents with a comma or a point; a text is taken
// only when it can mean one amount with at most the currency's two fraction digits.
TEST(LocaleDecimalReadAmount, TakesEitherDecimalSignWhereTheAmountIsPlain)
{
    const QLocale c = QLocale::c();
    const struct {
        const QLocale& locale;
        QString text;
        const char* expected;
    } cases[] = {
        { c, QStringLiteral("29,99"), "29.99" },
        { c, QStringLiteral("29.99"), "29.99" },
        { c, QStringLiteral("29,"), "29" },
        { c, QStringLiteral("1,500"), "1500" },       // a group of three: the comma groups
        { c, QStringLiteral("1,234.56"), "1234.56" },
        { c, QStringLiteral("1.500"), "none" },       // three cents are no amount of euros
        { en, QStringLiteral("0,5"), "0.5" },
        { ru, QStringLiteral("59.99"), "59.99" },
        { ru, QStringLiteral("59,9"), "59.9" },
        { ru, QStringLiteral("1 500.50"), "1500.5" },
        { ru, QStringLiteral("1.500"), "none" },      // 1500 or 1,5
        { ru, QStringLiteral("1,500"), "none" },
        { ru, QStringLiteral("1.234,56"), "none" },   // two signs that are not the locale's notation
        { de, QStringLiteral("1.50"), "1.5" },
        { de, QStringLiteral("1.500"), "1500" },
        { ru, QStringLiteral("-0.5"), "-0.5" },
        { ru, QStringLiteral("1e5"), "none" },
        { ru, QStringLiteral("."), "none" },
    };
    for (const auto& x : cases)
        EXPECT_EQ(show(LocaleDecimal::readAmount(x.text, x.locale)), x.expected) << x.text.toStdString();

    // A rate may be finer than a cent; then "1,500" in C could be 1500 or 1,5, and reads as nothing.
    EXPECT_EQ(show(LocaleDecimal::readAmount(QStringLiteral("8,875"), ru, 4)), "8.875");
    EXPECT_EQ(show(LocaleDecimal::readAmount(QStringLiteral("8.875"), ru, 4)), "8.875");
    EXPECT_EQ(show(LocaleDecimal::readAmount(QStringLiteral("1,500"), c, 4)), "none");
}

TEST(DecimalFieldTest, TypedAmountsReachTheValueAndJunkPutsBackTheFormerOne)
{
    DecimalField field;
    field.setNumberLocale(ru);
    field.setValue(Decimal(59));
    EXPECT_EQ(field.text(), QStringLiteral("59"));
    std::vector<Decimal> edited;
    QObject::connect(&field, &DecimalField::valueEdited, [&](const Decimal& value) { edited.push_back(value); });

    // The echo below counts on the field holding the focus, which only an active window gives.
    field.show();
    field.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
    field.setFocus();
    field.selectAll();
    QTest::keyClicks(&field, QStringLiteral("29,99"));
    ASSERT_FALSE(edited.empty());
    EXPECT_EQ(edited.back(), Decimal("29.99"));
    EXPECT_EQ(field.value(), Decimal("29.99"));
    EXPECT_TRUE(field.problem().isEmpty());

    // The record echoes the value back while the user types: the text stays as typed.
    field.setValue(Decimal("29.99"));
    EXPECT_EQ(field.text(), QStringLiteral("29,99"));

    // Typing on without leaving the field: junk puts back what the field held before the typing
    // began, and says so.
    field.selectAll();
    QTest::keyClicks(&field, QStringLiteral("abc"));
    EXPECT_EQ(edited.back(), Decimal(59));
    EXPECT_EQ(field.value(), Decimal(59));
    EXPECT_EQ(field.problem(), QStringLiteral("Не удалось прочитать «abc», осталось 59"));
    Q_EMIT field.editingFinished();
    EXPECT_EQ(field.text(), QStringLiteral("59"));
    EXPECT_EQ(field.problem(), QStringLiteral("Не удалось прочитать «abc», осталось 59"));

    // An emptied field says nothing and keeps the value; the next amount clears the problem.
    field.selectAll();
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_TRUE(field.problem().isEmpty());
    EXPECT_EQ(field.value(), Decimal(59));
    QTest::keyClicks(&field, QStringLiteral("7"));
    EXPECT_EQ(field.value(), Decimal(7));

    // A change from elsewhere shows at once.
    field.clearFocus();
    field.setValue(Decimal(1500));
    EXPECT_EQ(field.text(), QStringLiteral("1\u00a0500"));
}

TEST(DecimalFieldTest, TheNoteSaysTheProblemAndHidesWithoutOne)
{
    QWidget form;
    auto* field = new DecimalField;
    field->setNumberLocale(ru);
    field->setValue(Decimal("59.9"));
    QWidget* row = withNote(field, &form);
    auto* note = row->findChild<DecimalFieldNote*>();
    ASSERT_NE(note, nullptr);
    form.show();
    EXPECT_FALSE(note->isVisible());
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("1.500"));
    EXPECT_EQ(field->value(), Decimal("59.9"));
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), QStringLiteral("Не удалось прочитать «1.500», осталось 59,9"));
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_FALSE(note->isVisible());
    EXPECT_EQ(field->value(), Decimal("1.5"));
}
