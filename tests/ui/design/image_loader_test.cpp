#include "services/Cloud/CloudAccount.h"
#include "support/PictureFixtures.h"
#include "support/RawHttpServer.h"
#include "support/TestServer.h"
#include "ui/design/ImageLoader.h"
#include "ui/design/PictureDecoder.h"
#include "ui/design/PictureDecoderWire.h"
#include "ui/design/PictureReader.h"
#include "ui/design/PictureThread.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTcpSocket>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

using namespace zd;
using namespace zd::ui;
using namespace std::chrono_literals;

namespace {

const QUrl photoHost(QStringLiteral("https://photos.example/"));

QByteArray pictureBytes(const QSize& size, const QColor& color, const char* format = "PNG")
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}


// A valid PNG whose header claims a huge canvas: decoding it would allocate gigabytes.
QByteArray hugeHeaderPicture()
{
    QByteArray png = pictureBytes(QSize(1, 1), Qt::black);
    const auto put32 = [&png](int at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    };
    // Signature (8), length (4), "IHDR" (4), then width and height.
    put32(16, 60000);
    put32(20, 60000);
    put32(29, test::crc32(png.mid(12, 17)));
    return png;
}

// A loader whose fetches are answered by the test after a short wait, counting what was asked.
struct ScriptedLoader {
    QByteArray answer = pictureBytes(QSize(4, 4), Qt::red);
    bool fail = false;
    std::vector<QUrl> asked;
    std::unique_ptr<ImageLoader> loader;

    explicit ScriptedLoader(qint64 cacheBytes = 96 * 1024 * 1024)
    {
        ImageLoader::Environment environment;
        environment.cacheBytes = cacheBytes;
        environment.fetch = [this](QUrl url) -> QCoro::Task<QByteArray> {
            asked.push_back(url);
            co_await QCoro::sleepFor(5ms);
            if (fail)
                throw std::runtime_error("refused");
            // A copy: QCoro's co_return moves from whatever it is given, members included.
            co_return QByteArray(answer);
        };
        loader = std::make_unique<ImageLoader>(environment);
    }
};

// A window that counts how often it was painted.
class PaintCounter : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

} // namespace

TEST(ImageLoader, OnlyHttpAndHttpsAddressesAreEverAsked)
{
    ScriptedLoader scripted;
    for (const char* address : { "file:///etc/passwd", "qrc:/icon.png", "data:image/png;base64,AAAA", "ftp://host/a.png",
                                 "https:///no-host.png", "relative/path.png" }) {
        bool answered = false;
        QImage received(1, 1, QImage::Format_RGB32);
        scripted.loader->load(QUrl(QString::fromLatin1(address)), scripted.loader.get(), [&](const QImage& image) {
            answered = true;
            received = image;
        });
        EXPECT_TRUE(answered) << address;
        EXPECT_TRUE(received.isNull()) << address;
    }
    EXPECT_TRUE(scripted.asked.empty());
    EXPECT_EQ(scripted.loader->fetchCount(), 0);
}

TEST(ImageLoader, OneRequestPerAddressInFlightThenTheCacheAnswers)
{
    ScriptedLoader scripted;
    const QUrl address(QStringLiteral("https://images.example/a.png"));
    QObject receiver;
    int delivered = 0;
    for (int i = 0; i < 100; ++i) {
        scripted.loader->load(address, &receiver, [&](const QImage& image) {
            EXPECT_EQ(image.size(), QSize(4, 4));
            ++delivered;
        });
    }
    EXPECT_EQ(delivered, 0) << "nothing is answered before the picture is there";
    QTRY_COMPARE(delivered, 100);
    EXPECT_EQ(scripted.asked.size(), 1u);

    bool immediate = false;
    scripted.loader->load(address, &receiver, [&](const QImage& image) { immediate = !image.isNull(); });
    EXPECT_TRUE(immediate) << "a cached picture is handed over at once";
    EXPECT_EQ(scripted.asked.size(), 1u);
    ASSERT_TRUE(scripted.loader->cached(address));
}

TEST(ImageLoader, AReceiverThatWentAwayIsNotCalledAndAFailureIsNotAskedAgainAtOnce)
{
    ScriptedLoader scripted;
    scripted.fail = true;
    const QUrl address(QStringLiteral("https://images.example/missing.png"));
    auto gone = std::make_unique<QObject>();
    bool calledGone = false;
    scripted.loader->load(address, gone.get(), [&](const QImage&) { calledGone = true; });
    QObject staying;
    std::optional<bool> nullForStaying;
    scripted.loader->load(address, &staying, [&](const QImage& image) { nullForStaying = image.isNull(); });
    gone.reset();
    QTRY_VERIFY(nullForStaying.has_value());
    EXPECT_TRUE(*nullForStaying);
    EXPECT_FALSE(calledGone);

    bool again = false;
    scripted.loader->load(address, &staying, [&](const QImage& image) { again = image.isNull(); });
    EXPECT_TRUE(again);
    EXPECT_EQ(scripted.asked.size(), 1u) << "a failed address is remembered for a while";
}

TEST(ImageLoader, TheCacheIsBoundedInBytes)
{
    // The cache holds two and a half pictures.
    const QByteArray picture = pictureBytes(QSize(512, 512), Qt::blue);
    const qint64 each = ImageLoader::decode(picture, photoHost).sizeInBytes();
    ScriptedLoader scripted(each * 5 / 2);
    scripted.answer = picture;
    QObject receiver;
    for (const char* name : { "one", "two", "three" }) {
        bool done = false;
        scripted.loader->load(QUrl(QStringLiteral("https://images.example/") + QLatin1String(name)), &receiver,
                              [&](const QImage&) { done = true; });
        QTRY_VERIFY(done);
    }
    EXPECT_FALSE(scripted.loader->cached(QUrl(QStringLiteral("https://images.example/one"))));
    EXPECT_TRUE(scripted.loader->cached(QUrl(QStringLiteral("https://images.example/three"))));
}

TEST(ImageLoader, DecodingRefusesWhatIsNoPictureTooLargeOrTooBigToAllocate)
{
    EXPECT_EQ(ImageLoader::decode(pictureBytes(QSize(3, 2), Qt::green), photoHost).size(), QSize(3, 2));
    EXPECT_EQ(ImageLoader::decode(pictureBytes(QSize(3, 2), Qt::green, "JPEG"), photoHost).size(), QSize(3, 2));
    EXPECT_TRUE(ImageLoader::decode(QByteArray(), photoHost).isNull());
    EXPECT_TRUE(ImageLoader::decode(QByteArrayLiteral("plain text, no picture"), photoHost).isNull());
    EXPECT_TRUE(ImageLoader::decode(hugeHeaderPicture(), photoHost).isNull());
    for (const QSize claimed : { QSize(40000, 40000), QSize(20000, 20000) })
        EXPECT_TRUE(ImageLoader::decode(test::claimingJpeg(claimed, true), photoHost).isNull()) << "a progressive JPEG's whole canvas";
    EXPECT_EQ(ImageLoader::decode(pictureBytes(QSize(3000, 1000), Qt::green, "JPEG"), photoHost).size(), QSize(2048, 682))
        << "kept at most largestSide on its longer side";
    QByteArray padded = pictureBytes(QSize(2, 2), Qt::green);
    padded.append(QByteArray(ImageLoader::maxBytes + 1 - padded.size(), '\0'));
    EXPECT_TRUE(ImageLoader::decode(padded, photoHost).isNull()) << "more than 10 MiB is refused before decoding";
}

namespace {

// A 2x2 green PNG the server answers at /picture.png.
test::TestServer::Scripted servePicture(test::TestServer& server)
{
    test::TestServer::Scripted picture;
    picture.body = pictureBytes(QSize(2, 2), Qt::green);
    picture.contentType = QStringLiteral("image/png");
    server.script(QStringLiteral("GET"), QStringLiteral("/picture.png"), picture);
    return picture;
}

// What the loader hands over for a path of the server, once it has.
QImage loaded(ImageLoader& loader, const test::TestServer& server, const QString& path)
{
    QObject receiver;
    std::optional<QImage> out;
    loader.load(QUrl(server.baseUrl().toString() + path), &receiver, [&](const QImage& image) { out = image; });
    QDeadlineTimer deadline(20000);
    while (!out && !deadline.hasExpired())
        QTest::qWait(10);
    EXPECT_TRUE(out.has_value()) << path.toStdString();
    return out.value_or(QImage());
}

} // namespace

TEST(ImageLoader, HttpFetchesCarryNoTokenAndRefuseOversizedAndFailedReplies)
{
    test::TestServer server;
    test::TestServer::Scripted large = servePicture(server);
    large.body += QByteArray(ImageLoader::maxBytes, ' ');
    server.script(QStringLiteral("GET"), QStringLiteral("/large.png"), large);
    server.script(QStringLiteral("GET"), QStringLiteral("/gone.png"), 404, QByteArrayLiteral("{\"error\":\"x\"}"));

    ImageLoader loader;
    EXPECT_EQ(loaded(loader, server, QStringLiteral("/picture.png")).size(), QSize(2, 2));
    EXPECT_TRUE(loaded(loader, server, QStringLiteral("/large.png")).isNull());
    EXPECT_TRUE(loaded(loader, server, QStringLiteral("/gone.png")).isNull());

    for (const QJsonValue entry : server.requests().array()) {
        const QJsonObject headers = entry.toObject().value(QStringLiteral("headers")).toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it) {
            EXPECT_NE(it.key().toLower(), QStringLiteral("authorization"));
            EXPECT_NE(it.key().toLower(), QStringLiteral("cookie"));
        }
    }
}

// Redirects are followed, each address asked once, up to a bound; one that leads to an address the
// loader may not load ends the fetch with no picture.
TEST(ImageLoader, RedirectsAreFollowedWithinTheirBound)
{
    test::TestServer server;
    servePicture(server);
    const auto redirect = [&](const char* path, int status, const QString& location, int times = 1) {
        test::TestServer::Scripted moved;
        moved.status = status;
        moved.times = times;
        moved.headers.insert(QStringLiteral("Location"), location);
        server.script(QStringLiteral("GET"), QString::fromLatin1(path), moved);
    };
    redirect("/first", 302, QStringLiteral("/second"));
    redirect("/second", 301, server.baseUrl().toString() + QStringLiteral("/picture.png"));
    redirect("/loop", 307, QStringLiteral("/loop"), 100);
    redirect("/elsewhere", 302, QStringLiteral("file:///etc/passwd"));

    ImageLoader loader;
    // The picture and the paths the server was asked for meanwhile.
    const auto fetch = [&](const char* path) {
        server.clearRequests();
        const QImage image = loaded(loader, server, QString::fromLatin1(path));
        QStringList asked;
        for (const QJsonValue entry : server.requests().array())
            asked.append(entry.toObject().value(QStringLiteral("path")).toString());
        return std::pair { image, asked };
    };

    const auto [followed, followedAsked] = fetch("/first");
    EXPECT_EQ(followed.size(), QSize(2, 2));
    EXPECT_EQ(followedAsked, QStringList({ "/first", "/second", "/picture.png" }));

    const auto [looped, loopAsked] = fetch("/loop");
    EXPECT_TRUE(looped.isNull());
    constexpr int redirectsAllowed = 5;
    EXPECT_EQ(loopAsked, QStringList(redirectsAllowed + 1, QStringLiteral("/loop")));

    const auto [refused, refusedAsked] = fetch("/elsewhere");
    EXPECT_TRUE(refused.isNull());
    EXPECT_EQ(refusedAsked, QStringList { QStringLiteral("/elsewhere") });
}

// A camera's photo is decoded on a picture thread: while it waits and is read, the event loop
// turns and a shown window repaints; the picture arrives afterwards. Every picture thread is held
// busy first, so nothing here depends on how fast the decoding is.
TEST(ImageLoader, TheWindowKeepsRepaintingWhileALargePhotoIsRead)
{
    QImage camera(8000, 6000, QImage::Format_RGB32);
    camera.fill(QColor(30, 120, 60));
    const QByteArray photo = test::encodedPicture(camera, "JPEG");
    camera = QImage();
    ASSERT_LT(photo.size(), ImageLoader::maxBytes);
    ImageLoader::Environment environment;
    // Answered at once: whatever follows the bytes' arrival is the decoding.
    environment.fetch = [&photo](QUrl) -> QCoro::Task<QByteArray> { co_return QByteArray(photo); };
    ImageLoader loader(environment);

    PaintCounter window;
    window.resize(200, 120);
    window.show();
    QTimer repaint;
    QObject::connect(&repaint, &QTimer::timeout, &window, qOverload<>(&QWidget::update));
    repaint.start(0);

    QSemaphore held;
    for (int thread = 0; thread < ui::PictureThread::threads; ++thread)
        ui::PictureThread::pool().start([&held] { held.acquire(); });
    QObject receiver;
    std::optional<QImage> received;
    loader.load(QUrl(QStringLiteral("https://images.example/camera.jpg")), &receiver,
                [&](const QImage& image) { received = image; });
    EXPECT_FALSE(received) << "not decoded on the GUI thread before load() returns";
    const int before = window.paints;
    QTRY_VERIFY(window.paints >= before + 3);
    EXPECT_FALSE(received) << "the picture thread is still held";

    held.release(ui::PictureThread::threads);
    QTRY_VERIFY_WITH_TIMEOUT(received.has_value(), 20000);
    EXPECT_EQ(received->size(), QSize(2048, 1536));
    EXPECT_EQ(received->pixelColor(1000, 700).green(), 120);
}

// A slow picture holds one picture thread, neither a small photo asked for after it nor the
// program's end: the photo arrives while the slow one is still being read, and the end drops the
// slow one (its task ends with Dropped) without waiting for it. The slow picture is held at a gate
// the test opens; should the end wait for it, only a valve opens the gate, a minute later.
TEST(ImageLoader, ASlowPictureHoldsNeitherASmallOneNorTheProgramsEnd)
{
    QSemaphore gate;
    std::atomic<bool> slowStarted = false;
    std::optional<std::string> slowEnded;
    const QByteArray slowBytes = pictureBytes(QSize(8, 8), Qt::blue);
    const auto readSlowly = [&]() -> QCoro::Task<> {
        QCoro::Task<QImage> reading = ui::PictureThread::run([&] {
            slowStarted = true;
            gate.acquire();
            return PictureReader::fitting(slowBytes, QSize(8, 8));
        });
        try {
            const QImage image = co_await reading;
            slowEnded = image.isNull() ? "nothing" : "read";
        } catch (const ui::PictureThread::Dropped&) {
            slowEnded = "dropped";
        }
    };
    QCoro::Task<> slow = readSlowly();
    QTRY_VERIFY(slowStarted.load());

    ScriptedLoader small;
    QObject receiver;
    std::optional<QImage> received;
    small.loader->load(QUrl(QStringLiteral("https://images.example/avatar.png")), &receiver,
                       [&](const QImage& image) { received = image; });
    QTRY_VERIFY(received.has_value());
    EXPECT_EQ(received->size(), QSize(4, 4));
    EXPECT_FALSE(slowEnded.has_value()) << "the slow picture is still held at the gate";

    QSemaphore ended;
    std::atomic<bool> openedByTheValve = false;
    std::thread valve([&] {
        if (!ended.tryAcquire(1, 60000))
            openedByTheValve = true;
        gate.release();
    });
    ui::PictureThread::finish();
    ended.release();
    valve.join();
    EXPECT_FALSE(openedByTheValve.load()) << "the end waited for the slow picture";
    EXPECT_EQ(slowEnded, std::optional<std::string>("dropped"));

    // Pictures asked for after the end are read again.
    ScriptedLoader later;
    std::optional<QImage> afterwards;
    later.loader->load(QUrl(QStringLiteral("https://images.example/later.png")), &receiver,
                       [&](const QImage& image) { afterwards = image; });
    QTRY_VERIFY(afterwards.has_value());
    EXPECT_EQ(afterwards->size(), QSize(4, 4));
}

// Three pictures whose decoding never ends (the helper's test marker stands for a decoder caught
// in a loop) hold three helpers, never the small photo asked for after them: it arrives while the
// three are still being read. The program's end then ends their helpers. What is held is the
// order: the slow ones are given a deadline of minutes, and every wait here is as long.
TEST(ImageLoader, ASmallPhotoArrivesWhileThreeSlowPicturesAreRead)
{
    // Ended by the test, not by the deadline, however slow the machine.
    const test::SlowPictureHooks slowHooks;
    const QByteArray slowBytes(PictureDecoderWire::loopMarker);
    ImageLoader::Environment environment;
    environment.fetch = [&](QUrl url) -> QCoro::Task<QByteArray> {
        co_await QCoro::sleepFor(1ms);
        if (url.path().startsWith(QStringLiteral("/slow")))
            co_return QByteArray(slowBytes);
        co_return pictureBytes(QSize(40, 30), Qt::red, "JPEG");
    };
    ImageLoader loader(environment);
    QObject receiver;
    std::vector<std::optional<QImage>> slow(3);
    for (size_t i = 0; i < slow.size(); ++i)
        loader.load(QUrl(QStringLiteral("https://images.example/slow%1.png").arg(i)), &receiver,
                    [&slow, i](const QImage& image) { slow[i] = image; });
    // The slow ones reach their helpers first.
    QTRY_COMPARE_WITH_TIMEOUT(PictureDecoder::atWork(), 3, 60000);
    std::optional<QImage> small;
    loader.load(QUrl(QStringLiteral("https://images.example/small.jpg")), &receiver,
                [&small](const QImage& image) { small = image; });
    QTRY_VERIFY_WITH_TIMEOUT(small.has_value(), 60000);
    EXPECT_EQ(small->size(), QSize(40, 30));
    for (const std::optional<QImage>& picture : slow)
        EXPECT_FALSE(picture.has_value()) << "a slow picture ended before the small one arrived";

    ui::PictureThread::finish();
    for (const std::optional<QImage>& picture : slow) {
        ASSERT_TRUE(picture.has_value());
        EXPECT_TRUE(picture->isNull());
    }
}

// A picture fetched by address has an overall deadline, as a page's lookup has: a server that
// drips a byte at a time is never silent for long, yet the fetch ends at the test's short deadline
// with no picture, the body cut short, and the connection is closed. Without the deadline the
// whole body would arrive (a byte every 20 ms) and read; the waits here are long enough for that.
TEST(ImageLoader, APictureDrippingAByteAtATimeEndsAtTheDeadline)
{
    const QByteArray body = pictureBytes(QSize(64, 64), Qt::green, "JPEG");
    qsizetype sent = 0;
    test::RawHttpServer server(test::RawHttpServer::dripping(body, "image/jpeg", sent));
    ImageLoader::Environment environment;
    environment.deadline = 500ms;
    ImageLoader loader(environment);
    QObject receiver;
    std::optional<QImage> received;
    loader.load(server.address(QStringLiteral("/drip.jpg")), &receiver, [&](const QImage& image) { received = image; });
    QTRY_VERIFY_WITH_TIMEOUT(received.has_value(), 120000);
    EXPECT_TRUE(received->isNull());
    QTRY_VERIFY_WITH_TIMEOUT(server.clientLeft(), 60000);
    EXPECT_LT(sent, body.size());
}
