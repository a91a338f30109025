#include "services/Community/CommunityFiles.h"

#include <QLocale>

#include <cmath>
#include <iterator>

namespace zd::CommunityFiles {

bool isPicture(const QString& mime) { return mime.startsWith(QLatin1String("image/")); }

QString sizeText(qint64 bytes)
{
    // The units the composer's caption speaks of ("10 МБ"), counted in 1024s as the limit is.
    static const char16_t* const units[] = { u"Б", u"КБ", u"МБ", u"ГБ", u"ТБ" };
    // At most four digits before the sign ("1023 Б"): a group separator would only split them.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    if (bytes < 1024)
        return locale.toString(bytes) + QLatin1Char(' ') + QString::fromUtf16(units[0]);
    double value = double(bytes);
    std::size_t unit = 0;
    while (unit + 1 < std::size(units) && std::round(value * 10) / 10 >= 1024) {
        value /= 1024;
        ++unit;
    }
    // One digit after the sign at most, and none when it is a zero: "1,5 КБ", "10 МБ".
    QString number = locale.toString(value, 'f', 1);
    const QString zeroTenth = locale.decimalPoint() + locale.zeroDigit();
    if (number.endsWith(zeroTenth))
        number.chop(zeroTenth.size());
    return number + QLatin1Char(' ') + QString::fromUtf16(units[unit]);
}

QString saveName(const QString& name)
{
    const qsizetype separator = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    QString out;
    for (const QChar c : name.mid(separator + 1)) {
        if (c.category() != QChar::Other_Control)
            out += c;
    }
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        return QStringLiteral("file");
    return out;
}

} // namespace zd::CommunityFiles
