// Feeds arbitrary text to the amount readers of the amount fields, in a locale picked by the first
// byte; an amount either reads must read back unchanged from the text the field then shows.
#include "ui/design/LocaleDecimal.h"

#include <QLocale>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const QLocale locales[] = { QLocale(QStringLiteral("ru_RU")), QLocale(QStringLiteral("en_US")),
                                       QLocale(QStringLiteral("de_DE")), QLocale(QStringLiteral("fr_CH")) };
    const QLocale& locale = locales[data[0] % 4];
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const auto value = zd::ui::LocaleDecimal::read(text, locale);
    if (value && zd::ui::LocaleDecimal::read(zd::ui::LocaleDecimal::write(*value, locale), locale) != value)
        std::abort();
    const auto amount = zd::ui::LocaleDecimal::readAmount(text, locale);
    if (amount && zd::ui::LocaleDecimal::readAmount(zd::ui::LocaleDecimal::write(*amount, locale), locale) != amount)
        std::abort();
    return 0;
}
