/*
 * Sends a file's bytes to the media store and fetches them back, as two coroutines over one shared
 * transport. Both first ask the transport for the address, then build a request with the same
 * time-out and await the raw reply. The status decides the rest: a good reply becomes a decoded
 * record or the bytes as they came, anything else a CloudError with text for the user.
 */
#include "services/Cloud/MediaTransfer.h"

#include "services/Cloud/CloudTransport.h"
#include "services/Cloud/WireFormat.h"

#include <QNetworkRequest>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <optional>

namespace zd {

namespace {

constexpr int mediaTimeout = 60000;

// The server's text of a refused upload: only from a JSON object whose members are all strings.
std::optional<QString> uploadRefusalMessage(const QByteArray& body)
{
    // The last argument turns exceptions off: a body that is no JSON gives a discarded value,
    // which the object check then turns away.
    const auto json = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    // One member of another type voids the whole body: {"error":"x","code":5} gives no message,
    // and the caller's own text is used.
    for (const auto& member : json.items()) {
        if (!member.value().is_string())
            return std::nullopt;
    }
    const auto error = json.find("error");
    if (error == json.end())
        return std::nullopt;
    return QString::fromStdString(error->get<std::string>());
}

} // namespace

MediaTransfer::MediaTransfer(CloudTransport& transport)
    : transport_(transport)
{
}

QCoro::Task<CommunityAttachment> MediaTransfer::upload(QByteArray data, QString name, QString purpose)
{
    const QString fallback = QStringLiteral("Не удалось загрузить файл");
    std::optional<QUrl> url = transport_.addressFor(QStringLiteral("/media/upload"));
    if (!url)
        throw CloudError(0, fallback);
    // Every byte outside the unreserved set is escaped, so "&", "=" and "+" in a name stay its own.
    const auto encoded = [](const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    // Both values go into one arg() call. An encoded name can hold "%20", which a second, chained
    // arg() would take for a place marker.
    url->setQuery(QStringLiteral("name=%1&purpose=%2").arg(encoded(name), encoded(purpose)), QUrl::StrictMode);

    QNetworkRequest request(*url);
    request.setTransferTimeout(mediaTimeout);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    const CloudTransport::RawReply reply = co_await transport_.transfer(std::move(request), QByteArrayLiteral("POST"), std::move(data));
    // A reply without a status counts as 500, so it ends in the throw below.
    const qint64 status = reply.status.value_or(500);
    if (status >= 200 && status <= 299)
        co_return wire::decode<CommunityAttachment>(reply.body);
    throw CloudError(status, uploadRefusalMessage(reply.body).value_or(fallback));
}

QCoro::Task<QByteArray> MediaTransfer::download(QString id)
{
    const QString unavailable = QStringLiteral("Файл недоступен");
    const std::optional<QUrl> url = transport_.addressFor(QStringLiteral("/media/") + id);
    if (!url)
        throw CloudError(0, unavailable);
    QNetworkRequest request(*url);
    request.setTransferTimeout(mediaTimeout);
    const CloudTransport::RawReply reply = co_await transport_.transfer(std::move(request), QByteArrayLiteral("GET"), std::nullopt);
    const qint64 status = reply.status.value_or(500);
    // Stricter than the upload's 200 to 299: a 206, for one, would carry only part of the file.
    if (status != 200)
        throw CloudError(status, unavailable);
    co_return reply.body;
}

} // namespace zd
