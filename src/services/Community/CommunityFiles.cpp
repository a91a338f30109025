#include "services/Community/CommunityFiles.h"

#include <QLocale>

namespace zd::CommunityFiles {

bool isPicture(const QString& mime) { return mime.startsWith(QLatin1String("image/")); }

QString sizeText(qint64 bytes) { return QLocale().formattedDataSize(bytes); }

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
