/*
 * Turns failures into short Russian phrases and byte counts into readable sizes. A libarchive
 * failure is looked up by its error number first, then by fragments of its English text, and gets
 * a general phrase when neither is known. ofErrno also serves plain system errors and answers an
 * empty string for a number it does not know, so its callers can choose their own fallback.
 */
#include "platform/ArchiveReason.h"

#include <QLocale>

#include <archive.h>

#include <array>
#include <cerrno>

namespace zd::Archive::Reason {

namespace {

struct KnownText {
    const char* fragment;  // a part of the library's text, compared without letter case
    const char* reason;
};

// What the library's reading of a damaged or unusual ZIP says, most specific first.
constexpr std::array<KnownText, 8> kKnownTexts { {
    { "unrecognized archive format", "файл не является ZIP-архивом" },
    { "passphrase", "архив защищён паролем, такие архивы не открываются" },
    { "encrypt", "архив защищён паролем, такие архивы не открываются" },
    { "compression method", "архив сжат неподдерживаемым способом" },
    { "truncated", "архив обрезан: файл скачан или скопирован не полностью" },
    { "premature end", "архив обрезан: файл скачан или скопирован не полностью" },
    { "decompression failed", "архив повреждён или скачан не полностью" },
    { "crc", "архив повреждён: контрольная сумма не сходится" },
} };

} // namespace

QString ofErrno(int code, Side side)
{
    switch (code) {
    case ENOSPC:
        return QStringLiteral("на диске не хватает места");
    case EDQUOT:
        return QStringLiteral("превышена квота на диске");
    case EACCES:
    case EPERM:
        // Only a known read narrows the wording; `writing` and `either` share the wider text.
        if (side == Side::reading)
            return QStringLiteral("нет прав на чтение");
        return QStringLiteral("нет прав на запись или чтение");
    case EROFS:
        return QStringLiteral("диск доступен только для чтения");
    case ENOENT:
        return QStringLiteral("файл или папка не найдены");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинное имя файла");
    case ENOMEM:
        return QStringLiteral("недостаточно памяти");
    case EIO:
        return QStringLiteral("ошибка чтения или записи на диске");
    case EFBIG:
        return QStringLiteral("файл больше, чем принимает этот диск");
    case ENOTDIR:
        return QStringLiteral("на месте одной из папок пути лежит файл");
    case ECANCELED:
        return QStringLiteral("прервано: приложение закрывается");
    default:
        return {};
    }
}

QString of(struct archive* a, Side side)
{
    // libarchive's own codes, such as the one for a bad file format, are not among the numbers
    // ofErrno knows, so those failures go on to the text search.
    const QString known = ofErrno(archive_errno(a), side);
    if (!known.isEmpty())
        return known;
    // The text is null when the library recorded none; the empty string then matches no fragment
    // and the general phrase is given.
    const char* raw = archive_error_string(a);
    const QString text = raw ? QString::fromUtf8(raw) : QString();
    for (const KnownText& entry : kKnownTexts) {
        if (text.contains(QLatin1String(entry.fragment), Qt::CaseInsensitive))
            return QString::fromUtf8(entry.reason);
    }
    return QStringLiteral("архив повреждён или не читается");
}

QString sizeText(qint64 bytes)
{
    static constexpr std::array<const char*, 4> units { "КБ", "МБ", "ГБ", "ТБ" };
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" Б");
    // The first division already gives the first unit, so 1610612736 bytes go through 1572864 and
    // 1536 to 1.5 with `unit` at 2: "1,5 ГБ".
    double value = double(bytes) / 1024;
    std::size_t unit = 0;
    // The second condition stops at the last unit, so larger sizes stay in "ТБ" and the index
    // stays in range.
    while (value >= 1024 && unit + 1 < units.size()) {
        value /= 1024;
        ++unit;
    }
    // One decimal at most, and none when it is zero: "4 ГБ", "1,5 ГБ".
    QString number = QLocale(QLocale::Russian).toString(value, 'f', 1);
    // The Russian locale writes a decimal comma, hence ",0" and not ".0".
    if (number.endsWith(QLatin1String(",0")))
        number.chop(2);
    return number + u' ' + QString::fromUtf8(units[unit]);
}

} // namespace zd::Archive::Reason
