#pragma once

// A signed-in account on the stand-in server for the lead provider's tests, and readers of the
// relay calls the server logged.

#include "services/Cloud/cloud_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <exception>
#include <set>

namespace zd::test {

// A query item as the server reads it: "+" is a space, then percent-decoding.
inline QString serverValue(const QString& query, const QString& name)
{
    for (const QString& item : query.split(QLatin1Char('&'))) {
        const auto pair = item.split(QLatin1Char('='));
        if (pair.size() == 2 && pair[0] == name)
            return QUrl::fromPercentEncoding(QString(pair[1]).replace(QLatin1Char('+'), QLatin1Char(' ')).toLatin1());
    }
    return QStringLiteral("<absent>");
}

inline std::set<QString> itemNames(const QString& query)
{
    std::set<QString> names;
    for (const QString& item : query.split(QLatin1Char('&'), Qt::SkipEmptyParts))
        names.insert(item.section(QLatin1Char('='), 0, 0));
    return names;
}

inline QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Made-up channel ids of the platform's length, in order.
inline QStringList channelIds(int first, int count)
{
    QStringList ids;
    for (int i = first; i < first + count; ++i)
        ids.push_back(QStringLiteral("UC%1").arg(i, 22, 10, QLatin1Char('0')));
    return ids;
}

inline QByteArray channelsReply(const QJsonArray& items = {})
{
    return json(QJsonObject { { "items", items } });
}

inline QJsonObject channel(const QString& id, const QJsonObject& statistics)
{
    return QJsonObject { { "id", id },
                         { "snippet", QJsonObject { { "title", "Канал " + id }, { "description", "" },
                                                    { "thumbnails", QJsonObject {} } } },
                         { "statistics", statistics } };
}

inline QByteArray searchPage(const QStringList& channels, const QString& nextPageToken = {})
{
    QJsonArray items;
    for (const QString& id : channels)
        items.append(QJsonObject { { "snippet", QJsonObject { { "channelId", id }, { "title", "type beat" } } } });
    QJsonObject page { { "items", items } };
    if (!nextPageToken.isEmpty())
        page.insert("nextPageToken", nextPageToken);
    return json(page);
}

template <class T>
std::exception_ptr failureOf(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// A registered account whose session the test's CloudAccount holds; the server's request log is
// cleared after the set-up.
class RelayTest : public CloudTest {
protected:
    void SetUp() override
    {
        token = registerAccount(server, QStringLiteral("beats@example.com"), QStringLiteral("long-password-1"))
                    .value("token")
                    .toString();
        account = makeAccount();
        CloudAccountTestProbe::setToken(*account, token);
        server.clearRequests();
    }

    std::vector<QJsonObject> relayed(const QString& endpoint) { return seen("/youtube/" + endpoint); }

    static QString queryOf(const QJsonObject& entry) { return entry.value("query").toString(); }

    QString token;
    std::unique_ptr<CloudAccount> account;
};

} // namespace zd::test
