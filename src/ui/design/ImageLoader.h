#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <list>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace zd::ui {

// The one loader of pictures by address (avatars, covers, thumbnails). It asks only http and https
// addresses, through a network manager of its own that never carries the session token, takes at
// most 10 MiB per picture, keeps one request per address in flight however many views ask, decodes
// through PictureReader (scaled down, under its allocation limit) on the picture thread, never the
// GUI thread, and keeps the pictures in a cache bounded in bytes, keyed by address.
// Main thread only.
class ImageLoader : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maxBytes = 10 * 1024 * 1024;
    // Pictures are kept at most this large on their longer side: every view shows them smaller.
    static constexpr int largestSide = 2048;

    // Fetches the bytes of an address; throws on any failure. Tests hand in their own.
    using Fetch = std::function<QCoro::Task<QByteArray>(QUrl)>;

    struct Environment {
        Fetch fetch;                                   // null: HTTP through the loader's own manager
        qint64 cacheBytes = 96 * 1024 * 1024;          // decoded pictures kept, in bytes
        std::chrono::milliseconds failureMemory { 60000 };  // how long a failed address is not asked again
        std::chrono::milliseconds transferTimeout { 30000 };  // of silence, restarted by every byte
        // The whole fetch, redirects included, as a page's lookup has: a server dripping a byte a
        // second is never silent for long, yet held the loader for minutes.
        std::chrono::milliseconds deadline { 30000 };
    };

    // The loader of the application, created on first use.
    static ImageLoader& shared();

    ImageLoader();
    explicit ImageLoader(Environment environment, QObject* parent = nullptr);
    ~ImageLoader() override;

    // Whether an address may be asked at all: http or https with a host.
    static bool isLoadable(const QUrl& url);
    // Decodes a picture's bytes upright, scaled down to at most largestSide on its longer side,
    // under PictureReader's allocation limit, in a process for the pictures of the address's
    // origin; a null image when they are none (or more than maxBytes). Any thread; the loader
    // itself runs it on the picture thread.
    static QImage decode(const QByteArray& bytes, const QUrl& address);

    // The picture of an address, when the cache holds it.
    std::optional<QImage> cached(const QUrl& url) const;
    // Asks for the picture of an address. `done` gets it (a null image when the address cannot be
    // loaded or decoded) on the main thread, unless `receiver` is gone by then; a cached picture
    // is handed over before load() returns. An address that is not loadable is never asked.
    void load(const QUrl& url, const QObject* receiver, std::function<void(const QImage&)> done);

    // How many fetches were started, for tests that count requests.
    int fetchCount() const { return fetches_; }

Q_SIGNALS:
    // A picture (or a failure) arrived for an address, for views that paint from the cache.
    void loaded(const QUrl& url);

private:
    struct Waiter {
        QPointer<const QObject> receiver;
        std::function<void(const QImage&)> done;
    };

    static QString keyOf(const QUrl& url);
    bool recentlyFailed(const QString& key);
    QCoro::Task<> runFetch(QUrl url);
    static QCoro::Task<QImage> decodeOffThread(QByteArray bytes, QUrl address);
    // `from`: where the bytes came from, the last of its redirects.
    QCoro::Task<> decodeThenFinish(QUrl url, QUrl from, QByteArray bytes);
    // The loader's own HTTP: callbacks on the reply, so that nothing waits on a reply the loader's
    // end takes away.
    void startHttp(const QUrl& url);
    void finish(const QUrl& url, const QImage& image);
    QNetworkAccessManager& network();

    Environment environment_;
    // Least recently used first; the pictures' bytes stay within environment_.cacheBytes.
    struct Cached {
        QImage image;
        std::list<QString>::iterator place;
    };
    void remember(const QString& key, const QImage& image);
    std::optional<QImage> recall(const QString& key);
    std::list<QString> recency_;
    QHash<QString, Cached> cache_;
    qint64 cachedBytes_ = 0;
    QHash<QString, qint64> failedAt_;
    QHash<QString, std::vector<Waiter>> waiting_;
    // Made anew should the application's end have taken it while this loader stays.
    QPointer<QNetworkAccessManager> network_;
    QElapsedTimer clock_;
    int fetches_ = 0;
};

} // namespace zd::ui
