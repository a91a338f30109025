#pragma once

#include "services/UrlText.h"

#include <QString>
#include <QUrl>

// The paths of the administration's requests. An account id from the server enters as one
// encoded path segment, so an id holding "/", "?" or "#" cannot address another endpoint.
namespace zd::AdminPaths {

// The search text exactly as typed, percent-encoded as UTF-8: everything outside the query
// characters is encoded, and so are "&", "+", "?", "#" and "=", which would end or change the value.
inline QString searchText(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!$'()*,;:@/")));
}

inline QString users(const QString& search, bool inactive, qint64 offset)
{
    return QStringLiteral("/admin/users?q=") + searchText(search) + QStringLiteral("&inactive=")
        + QLatin1String(inactive ? "1" : "0") + QStringLiteral("&offset=") + QString::number(offset);
}

inline QString account(const QString& id) { return QStringLiteral("/admin/users/") + UrlText::pathSegment(id); }
inline QString workspace(const QString& id) { return account(id) + QStringLiteral("/workspace"); }

} // namespace zd::AdminPaths
