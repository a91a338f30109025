#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>

namespace zd::UrlText {

// Outside values (ids chosen by a server, text typed by the user) joined into a request address:
// each must stay one value of its own, whatever characters it holds.

// One path segment: everything but letters, digits and "-", ".", "_", "~" is percent-encoded, so
// "/", "?", "#" and "%" cannot reach another path or the query. A segment of dots alone cannot be
// encoded (addresses read "%2E" as "."): requests refuse such paths with hasDotSegment.
inline QString pathSegment(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

// One query value: everything but the unreserved characters is percent-encoded, so "&", "=", "+"
// and "#" stay part of the value.
inline QString queryValue(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

// Whether a path holds a "." or ".." segment, which a server may resolve to another path.
inline bool hasDotSegment(QStringView path)
{
    for (const QStringView segment : path.split(u'/')) {
        if (segment == u"." || segment == u"..")
            return true;
    }
    return false;
}

} // namespace zd::UrlText
