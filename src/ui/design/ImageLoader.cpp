/*
 * Hands each caller of load() a picture for a web address, sharing one fetch among callers who ask
 * for it at the same time. load() answers at once from the cache or the list of recent failures;
 * otherwise it parks the caller in waiting_, and the first one parked starts runFetch() or
 * startHttp(). Both routes decode off the main thread and end in finish(), which records the
 * result, answers the parked callers and then emits loaded(). The cache, the failures and the
 * waiting lists share the key made by keyOf().
 */
#include "ui/design/ImageLoader.h"

#include "services/ApplicationNetwork.h"
#include "services/UrlText.h"
#include "ui/design/PictureDecoder.h"
#include "ui/design/PictureThread.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

namespace zd::ui {

ImageLoader& ImageLoader::shared()
{
    // Owned by the application object; its network manager goes earlier in the application's end,
    // while the manager's thread can still free what it holds.
    static QPointer<ImageLoader> loader;
    // The QPointer goes null when the application deletes the loader, so a later call makes a new
    // one instead of using a dangling pointer.
    if (!loader)
        loader = new ImageLoader(Environment {}, QCoreApplication::instance());
    return *loader;
}

ImageLoader::ImageLoader()
    : ImageLoader(Environment {})
{
}

ImageLoader::ImageLoader(Environment environment, QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment))
{
    clock_.start();
}

ImageLoader::~ImageLoader() = default;

bool ImageLoader::isLoadable(const QUrl& url)
{
    return UrlText::isWebAddress(url);
}

QImage ImageLoader::decode(const QByteArray& bytes, const QUrl& address)
{
    if (bytes.size() > maxBytes)
        return {};
    return PictureDecoder::fitting(bytes, QSize(largestSide, largestSide), PictureDecoder::Origin::ofAddress(address));
}

QString ImageLoader::keyOf(const QUrl& url) { return url.toString(QUrl::FullyEncoded); }

// Unlike recall(), leaves the recency order alone, so painting from the cache does not save a
// picture from eviction.
std::optional<QImage> ImageLoader::cached(const QUrl& url) const
{
    const auto found = cache_.constFind(keyOf(url));
    if (found == cache_.constEnd())
        return std::nullopt;
    return found->image;
}

std::optional<QImage> ImageLoader::recall(const QString& key)
{
    const auto found = cache_.find(key);
    if (found == cache_.end())
        return std::nullopt;
    // splice() moves the node without invalidating its iterator, so the stored place stays
    // correct.
    recency_.splice(recency_.end(), recency_, found->place);
    return found->image;
}

void ImageLoader::remember(const QString& key, const QImage& image)
{
    const qint64 bytes = image.sizeInBytes();
    // A picture larger than the whole budget would evict everything and still not fit. Its waiters
    // get it, but it is not kept.
    if (bytes > environment_.cacheBytes)
        return;
    if (const auto old = cache_.find(key); old != cache_.end()) {
        cachedBytes_ -= old->image.sizeInBytes();
        recency_.erase(old->place);
        cache_.erase(old);
    }
    // Evicts from the least recently used end until the newcomer fits. At four bytes a pixel a
    // 2048 x 2048 picture takes 16 MiB, so a seventh pushes out the first under the default 96
    // MiB. Every key in recency_ has its entry in cache_, which is why the lookup is not checked.
    while (cachedBytes_ + bytes > environment_.cacheBytes && !recency_.empty()) {
        const auto oldest = cache_.find(recency_.front());
        cachedBytes_ -= oldest->image.sizeInBytes();
        cache_.erase(oldest);
        recency_.pop_front();
    }
    recency_.push_back(key);
    cache_.insert(key, Cached { image, std::prev(recency_.end()) });
    cachedBytes_ += bytes;
}

bool ImageLoader::recentlyFailed(const QString& key)
{
    const auto found = failedAt_.constFind(key);
    if (found == failedAt_.constEnd())
        return false;
    // With the default 60000 ms, a failure noted at 5000 is refused until the clock reads 65000,
    // then forgotten so that the address can be asked again.
    if (clock_.elapsed() - *found < environment_.failureMemory.count())
        return true;
    failedAt_.erase(found);
    return false;
}

// Unloadable and recently failed addresses are also answered before load() returns, so `done` must
// be ready to run inside the call. loaded() is not emitted for these immediate answers.
void ImageLoader::load(const QUrl& url, const QObject* receiver, std::function<void(const QImage&)> done)
{
    if (!isLoadable(url)) {
        done(QImage());
        return;
    }
    const QString key = keyOf(url);
    if (const std::optional<QImage> image = recall(key)) {
        done(*image);
        return;
    }
    if (recentlyFailed(key)) {
        done(QImage());
        return;
    }
    // Queued before the fetch starts, because finish() answers only those already in the list. A
    // size above one means a fetch is already under way and will serve this caller too.
    std::vector<Waiter>& waiters = waiting_[key];
    waiters.push_back(Waiter { receiver, std::move(done) });
    if (waiters.size() != 1)
        return;
    ++fetches_;
    if (environment_.fetch)
        runFetch(url);
    else
        startHttp(url);
}

// Takes the address by value: the coroutine outlives the call in load(), whose reference may be
// gone after the first suspension.
QCoro::Task<> ImageLoader::runFetch(QUrl url)
{
    // The loader may be destroyed while this is suspended; members are touched afterwards only if
    // it still lives.
    const QPointer<ImageLoader> self(this);
    QImage image;
    try {
        QByteArray bytes = co_await environment_.fetch(url);
        QCoro::Task<QImage> decoding = decodeOffThread(std::move(bytes), url);
        image = co_await decoding;
    } catch (...) {
        // No picture: the views keep what they show instead (initials, a placeholder).
    }
    if (self)
        finish(url, image);
}

QCoro::Task<QImage> ImageLoader::decodeOffThread(QByteArray bytes, QUrl address)
{
    // decode() is static and the lambda owns its bytes and address, so the work does not depend on
    // the loader staying alive.
    QCoro::Task<QImage> decoding
        = PictureThread::run([bytes = std::move(bytes), address = std::move(address)] { return decode(bytes, address); });
    try {
        co_return co_await decoding;
    } catch (const PictureThread::Dropped&) {
        // The program is ending: no picture, and the views that asked are gone.
        co_return QImage();
    }
}

// The result is filed under `url`, the address the waiters are parked under; `from` only tells the
// decoder the origin.
QCoro::Task<> ImageLoader::decodeThenFinish(QUrl url, QUrl from, QByteArray bytes)
{
    const QPointer<ImageLoader> self(this);
    QCoro::Task<QImage> decoding = decodeOffThread(std::move(bytes), std::move(from));
    const QImage image = co_await decoding;
    if (self)
        finish(url, image);
}

void ImageLoader::finish(const QUrl& url, const QImage& image)
{
    const QString key = keyOf(url);
    if (image.isNull()) {
        // Bounded: a view that asks thousands of broken addresses does not grow this for ever.
        if (failedAt_.size() > 4096)
            failedAt_.clear();
        failedAt_.insert(key, clock_.elapsed());
    } else {
        remember(key, image);
    }
    // Taken out before the callbacks run, so a callback may call load() again without changing the
    // list being walked. The result is already recorded, so such a call does not find the old
    // list.
    const std::vector<Waiter> waiters = waiting_.take(key);
    for (const Waiter& waiter : waiters) {
        // Checked just before each call, since an earlier callback may have destroyed this
        // receiver. A null receiver counts as gone.
        if (waiter.receiver)
            waiter.done(image);
    }
    Q_EMIT loaded(url);
}

QNetworkAccessManager& ImageLoader::network()
{
    if (!network_)
        network_ = ApplicationNetwork::make(this);
    return *network_;
}

void ImageLoader::startHttp(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(environment_.transferTimeout.count()));
    // Never to a less safe scheme, and only a few hops; no cookies either way.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

    QNetworkReply* reply = network().get(request);
    auto oversized = std::make_shared<bool>(false);
    const auto capAt = [reply, oversized](qint64 bytes) {
        // The flag is set before abort(), which can emit finished() before it returns, and it also
        // keeps a second report from aborting again.
        if (bytes > maxBytes && !*oversized) {
            *oversized = true;
            reply->abort();
        }
    };
    // A declared length over the limit stops the download early. A missing header reads as 0 and
    // passes, leaving the received count to enforce the limit.
    connect(reply, &QNetworkReply::metaDataChanged, reply,
            [reply, capAt] { capAt(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()); });
    connect(reply, &QNetworkReply::downloadProgress, reply, [capAt](qint64 received, qint64) { capAt(received); });
    // Aborted at the deadline: the reply then finishes with an error, which is no picture.
    QTimer::singleShot(environment_.deadline, reply, [reply] { reply->abort(); });
    connect(reply, &QNetworkReply::finished, this, [this, reply, oversized, url] {
        // Deferred because the reply is still emitting its signal and is read below.
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (*oversized || reply->error() != QNetworkReply::NoError || status != 200) {
            finish(url, QImage());
            return;
        }
        // One byte over the limit is enough for decode() to refuse an oversized body, rather than
        // decode a cut one as if it were whole.
        decodeThenFinish(url, reply->url(), reply->read(maxBytes + 1));
    });
}

} // namespace zd::ui
