#include "services/Cloud/CloudTransport.h"

#include "services/ApplicationNetwork.h"
#include "services/UrlText.h"
#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QPointer>

#include <nlohmann/json.hpp>

#include <memory>

namespace zd {

namespace {

// One manager for the whole process, as the platform's shared session.
QNetworkAccessManager& network()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = ApplicationNetwork::make();
    return *manager;
}

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    const int defaultPort = a.scheme() == QLatin1String("https") ? 443 : 80;
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(defaultPort) == b.port(defaultPort);
}

// Qt reports some HTTP statuses as errors too; only these mean that the transfer itself failed.
bool isTransferFailure(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

QString refusalMessage(qint64 status, const QByteArray& body)
{
    const auto json = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (json.is_object()) {
        const auto error = json.find("error");
        if (error != json.end() && error->is_string())
            return QString::fromStdString(error->get<std::string>());
    }
    return QStringLiteral("Сервер недоступен (%1)").arg(status);
}

} // namespace

CloudError::CloudError(qint64 status, const QString& message)
    : Error(message)
    , status_(status)
{
}

TransferError::TransferError(QNetworkReply::NetworkError code)
    : Error(messageFor(code))
    , code_(code)
{
}

QString TransferError::messageFor(QNetworkReply::NetworkError code)
{
    using E = QNetworkReply;
    const QString unavailable = QStringLiteral("Сервер недоступен: ");
    switch (code) {
    case E::ConnectionRefusedError: return unavailable + QStringLiteral("соединение отклонено");
    case E::RemoteHostClosedError: return unavailable + QStringLiteral("соединение прервано");
    case E::HostNotFoundError: return unavailable + QStringLiteral("адрес сервера не найден");
    case E::TimeoutError:
    case E::OperationCanceledError: return unavailable + QStringLiteral("нет ответа");
    case E::SslHandshakeFailedError: return unavailable + QStringLiteral("не удалось установить защищённое соединение");
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
    case E::BackgroundRequestNotAllowedError: return unavailable + QStringLiteral("нет подключения к сети");
    case E::TooManyRedirectsError:
    case E::InsecureRedirectError: return unavailable + QStringLiteral("неверная переадресация");
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyNotFoundError:
    case E::ProxyTimeoutError:
    case E::ProxyAuthenticationRequiredError: return unavailable + QStringLiteral("ошибка прокси-сервера");
    default: return unavailable + QStringLiteral("ошибка сети");
    }
}

namespace {

// The reply's declared length is room made once (and never more than a workspace can be), so the
// pieces are copied where they stay instead of into ever larger buffers.
constexpr qint64 largestRoomMadeAhead = 64 * 1024 * 1024;

void takeArrived(QNetworkReply& reply, QByteArray& received)
{
    if (received.isEmpty()) {
        const qint64 declared = reply.header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (declared > 0)
            received.reserve(std::min(declared, largestRoomMadeAhead));
    }
    received += reply.readAll();
}

} // namespace

CloudTransport::CloudTransport(QString baseUrl, std::chrono::milliseconds jsonTimeout)
    : baseUrl_(std::move(baseUrl))
    , jsonTimeout_(jsonTimeout)
{
}

std::optional<QUrl> CloudTransport::addressFor(const QString& path) const
{
    const QUrl base(baseUrl_, QUrl::StrictMode);
    const QUrl url(baseUrl_ + path, QUrl::StrictMode);
    if (!base.isValid() || !url.isValid() || url.host().isEmpty())
        return std::nullopt;
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
        return std::nullopt;
    // A path that does not start with "/" could turn the base address into user info and send
    // the token to another host.
    if (!sameOrigin(url, base))
        return std::nullopt;
    // An id of dots in a path segment would lead a resolving server to another endpoint.
    if (UrlText::hasDotSegment(url.path()))
        return std::nullopt;
    return url;
}

QCoro::Task<QByteArray> CloudTransport::send(QString path, QString method, std::optional<QByteArray> body,
                                             std::optional<Cancellation> cancellation)
{
    const std::optional<QUrl> url = addressFor(path);
    if (!url)
        throw CloudError(0, QStringLiteral("Не настроен сервер"));

    QNetworkRequest request(*url);
    request.setTransferTimeout(static_cast<int>(jsonTimeout_.count()));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const RawReply reply = co_await transfer(std::move(request), method.toLatin1(), std::move(body), std::move(cancellation));
    const qint64 status = reply.status.value_or(0);
    if (status >= 200 && status <= 299)
        co_return reply.body;
    throw CloudError(status, refusalMessage(status, reply.body));
}

QCoro::Task<CloudTransport::RawReply> CloudTransport::transfer(QNetworkRequest request, QByteArray verb,
                                                               std::optional<QByteArray> body,
                                                               std::optional<Cancellation> cancellation)
{
    ending_.throwIfCancelled();
    if (cancellation)
        cancellation->throwIfCancelled();
    const QUrl url = request.url();
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (token_)
        request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token_->toUtf8());

    // A write without a body still says so ("Content-Length: 0"): the server refuses a POST whose
    // length it cannot know.
    const bool writes = verb == "POST" || verb == "PUT" || verb == "PATCH";
    if (!body && writes)
        body = QByteArray();
    std::unique_ptr<QNetworkReply, DeleteLater> reply(body ? network().sendCustomRequest(request, verb, *body)
                                                           : network().sendCustomRequest(request, verb));
    reply->setReadBufferSize(1 << 20);

    // Redirects are followed only within the server's origin, so the token never reaches another host.
    std::optional<int> refusedRedirect;
    QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(),
                     [&refusedRedirect, raw = reply.get(), base = url](const QUrl& target) {
                         if (sameOrigin(base.resolved(target), base)) {
                             Q_EMIT raw->redirectAllowed();
                             return;
                         }
                         refusedRedirect = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                         raw->abort();
                     });

    const auto abortWhenCancelled = [raw = reply.get()](const Cancellation& stop) {
        QObject::connect(stop.notifier(), &detail::CancellationState::wasCancelled, raw, [raw] { raw->abort(); });
    };
    abortWhenCancelled(ending_);
    if (cancellation)
        abortWhenCancelled(*cancellation);

    // Taken as it arrives: a workspace of tens of megabytes read at the end in one piece held the
    // window a fifth of a second, most of it touching the memory it was copied into.
    // Shared with the connection: the reply outlives this frame until its deletion comes round.
    const auto received = std::make_shared<QByteArray>();
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(),
                     [received, raw = reply.get()] { takeArrived(*raw, *received); });

    co_await reply.get();

    ending_.throwIfCancelled();
    if (cancellation)
        cancellation->throwIfCancelled();
    if (refusedRedirect)
        co_return RawReply { *refusedRedirect, QByteArray() };
    const QNetworkReply::NetworkError error = reply->error();
    // Nothing else aborts these replies: a cancelled transfer is the transfer time-out, which Qt
    // reports as a cancellation and would show the user as such.
    if (error == QNetworkReply::OperationCanceledError)
        throw TransferError(QNetworkReply::TimeoutError);
    if (isTransferFailure(error))
        throw TransferError(error);
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid() && error != QNetworkReply::NoError)
        throw TransferError(error);

    RawReply out;
    if (statusAttribute.isValid())
        out.status = statusAttribute.toLongLong();
    takeArrived(*reply, *received);
    out.body = std::move(*received);
    co_return out;
}

void CloudTransport::endTransfers()
{
    ending_.cancel();
}

} // namespace zd
