#include "services/Music/ArtworkMetadataService.h"

#include "services/UrlText.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopedPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace zd::ArtworkMetadataService {

namespace {

// Pages of other sites get a manager of their own: the backend's carries the session token.
QNetworkAccessManager& pageNetwork()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

// An error page still has a body worth reading; only a failed transfer has none.
bool isHttpStatus(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::NoError
        || (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || error == QNetworkReply::ProtocolInvalidOperationError
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

// The body as it arrives, kept to the limit; what comes after the limit is never buffered.
struct Download {
    QByteArray body;
    qint64 limit = pageLimit;
    bool truncated = false;
    bool refusedRedirect = false;

    void take(QNetworkReply& reply)
    {
        // An aborted reply is closed: nothing more to read.
        if (truncated || !reply.isOpen())
            return;
        body += reply.read(limit - body.size());
        if (body.size() >= limit) {
            truncated = true;
            QMetaObject::invokeMethod(&reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    }
};

} // namespace

bool isFetchable(const QUrl& url)
{
    return UrlText::isWebAddress(url);
}

QCoro::Task<std::optional<CreditMetadata>> metadata(QUrl url, Options options)
{
    if (!isFetchable(url))
        co_return std::nullopt;

    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(options.timeout.count()));
    request.setRawHeader(QByteArrayLiteral("User-Agent"), QByteArrayLiteral("Mozilla/5.0"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    const QScopedPointer<QNetworkReply, QScopedPointerDeleteLater> reply(pageNetwork().get(request));
    QNetworkReply* raw = reply.get();
    // Qt's own buffer stays small too: the rest of a long page waits in the socket until refused.
    raw->setReadBufferSize(256 * 1024);

    auto download = std::make_shared<Download>();
    download->limit = options.limit;
    QObject::connect(raw, &QIODevice::readyRead, raw, [download, raw] { download->take(*raw); });
    QObject::connect(raw, &QNetworkReply::redirected, raw, [download, raw](const QUrl& target) {
        if (isFetchable(target)) {
            Q_EMIT raw->redirectAllowed();
            return;
        }
        download->refusedRedirect = true;
        raw->abort();
    });

    co_await raw;
    download->take(*raw);

    if (download->refusedRedirect)
        co_return std::nullopt;
    if (!download->truncated && !isHttpStatus(raw->error()))
        co_return std::nullopt;
    // Decoding and the patterns over up to 8 MiB are work for the pool, not the main thread.
    QFuture<std::optional<CreditMetadata>> reading = QtConcurrent::run(&readPage, download->body, url, download->truncated);
    co_return co_await reading;
}

} // namespace zd::ArtworkMetadataService
