#include "services/Music/ArtworkMetadataService.h"

#include "services/ApplicationNetwork.h"
#include "services/UrlText.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopedPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace zd::ArtworkMetadataService {

namespace {

// Pages of other sites get a manager of their own: the backend's carries the session token.
QNetworkAccessManager& pageNetwork()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = ApplicationNetwork::make();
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

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One GET as it arrives: the body decoded and kept to the limit, or, for a redirect, only where it
// leads. What comes after the limit is never buffered.
struct Transfer {
    qint64 limit = pageLimit;
    std::optional<PageBody> body;  // made with the first bytes, by the reply's encoding
    std::optional<QUrl> redirect;  // absolute
    bool overran = false;          // the deadline passed first
    bool failed = false;           // nothing worth reading came

    // The reply's head has come: a redirect is not read further.
    void look(QNetworkReply& reply, const QUrl& address)
    {
        const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray location = reply.rawHeader(QByteArrayLiteral("Location"));
        if (redirect || !isRedirectStatus(status) || location.isEmpty())
            return;
        const QUrl target = QUrl::fromEncoded(location, QUrl::StrictMode);
        redirect = target.isValid() ? address.resolved(target) : QUrl();
        QMetaObject::invokeMethod(&reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }

    void take(QNetworkReply& reply)
    {
        // An aborted reply is closed: nothing more to read.
        if (redirect || !reply.isOpen())
            return;
        if (!body)
            body.emplace(reply.rawHeader(QByteArrayLiteral("Content-Encoding")), limit);
        if (!body->wantsMore())
            return;
        body->append(reply.readAll());
        if (!body->wantsMore())
            QMetaObject::invokeMethod(&reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }

    // We stopped the transfer ourselves: the page was read to the limit, or its compressed stream ended.
    bool stoppedWhole() const { return body && !body->failed() && !body->wantsMore(); }
};

// One GET of an address with only "User-Agent: Mozilla/5.0" of our own, no redirect followed.
QCoro::Task<std::shared_ptr<Transfer>> fetch(QUrl address, Options options, QDeadlineTimer deadline)
{
    auto transfer = std::make_shared<Transfer>();
    transfer->limit = options.limit;
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
    if (remaining.count() <= 0) {
        transfer->overran = transfer->failed = true;
        co_return transfer;
    }

    QNetworkRequest request(address);
    request.setTransferTimeout(static_cast<int>(options.timeout.count()));
    request.setRawHeader(QByteArrayLiteral("User-Agent"), QByteArrayLiteral("Mozilla/5.0"));
    // Asked for by name, so Qt hands over the compressed wire and the page is decoded only up to
    // the limit (Qt would inflate all of it first).
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("gzip, deflate"));
    // Redirects are followed by `metadata`, one GET at a time: Qt's own following can send the
    // next request on several connections at once and then end with no reply and no error.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const QScopedPointer<QNetworkReply, QScopedPointerDeleteLater> reply(pageNetwork().get(request));
    QNetworkReply* raw = reply.get();
    // Qt's own buffer stays small too: the rest of a long page waits in the socket until refused.
    raw->setReadBufferSize(256 * 1024);

    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [transfer, raw, address] { transfer->look(*raw, address); });
    QObject::connect(raw, &QIODevice::readyRead, raw, [transfer, raw] { transfer->take(*raw); });
    // The silence time-out restarts with every byte; the deadline does not.
    QTimer::singleShot(remaining, raw, [transfer, raw] {
        transfer->overran = true;
        raw->abort();
    });

    co_await raw;
    transfer->look(*raw, address);
    transfer->take(*raw);
    const bool arrived = transfer->redirect || transfer->stoppedWhole() || (!transfer->overran && isHttpStatus(raw->error()));
    transfer->failed = !arrived || (transfer->body && transfer->body->failed());
    co_return transfer;
}

} // namespace

bool isFetchable(const QUrl& url)
{
    return UrlText::isWebAddress(url);
}

QCoro::Task<std::optional<CreditMetadata>> metadata(QUrl url, Options options)
{
    const QDeadlineTimer deadline(options.deadline);
    QUrl address = url;
    for (int redirects = 0; isFetchable(address); ++redirects) {
        const std::shared_ptr<Transfer> transfer = co_await fetch(address, options, deadline);
        if (transfer->failed)
            co_return std::nullopt;
        if (transfer->redirect) {
            // More redirects than a browser follows: a loop.
            if (redirects == redirectLimit)
                co_return std::nullopt;
            address = *transfer->redirect;
            continue;
        }
        const QByteArray body = transfer->body ? transfer->body->bytes() : QByteArray();
        const bool truncated = transfer->body && transfer->body->full();
        // Decoding and the patterns over up to 8 MiB are work for the pool, not the main thread.
        QFuture<std::optional<CreditMetadata>> reading = QtConcurrent::run(&readPage, body, url, truncated);
        co_return co_await reading;
    }
    co_return std::nullopt;
}

} // namespace zd::ArtworkMetadataService
