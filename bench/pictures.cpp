// What decoding a picture from outside in a helper process costs, on the window's path: the image
// loader (whose fetch here hands the bytes over at once, where the window's waits for the server),
// the picture threads, and the processes of the avatars' origin, the helper started the way the
// program starts it. The baseline reads the pictures in process, as the program did before the
// helper: on three threads of their own, each picture handed back to the main thread as the
// loader's are. A grid of 50 avatars asked for at once, as the feed asks for them: the first (the
// picture threads and the processes new) and then grid after grid, alternating; and one avatar at
// a time.
#include "median.h"
#include "ui/design/ImageLoader.h"
#include "ui/design/PictureDecoder.h"
#include "ui/design/PictureReader.h"
#include "ui/design/PictureThread.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

using zd::ui::ImageLoader;

constexpr int grid = 50;
constexpr int gridRounds = 7;
constexpr int ownThreads = 3;
constexpr QSize avatar(512, 512);
constexpr QSize shown(ImageLoader::largestSide, ImageLoader::largestSide);
// The window's first grid comes after the sign-in and the feed's own fetch, long after the program
// started the helper: its processes forked at the start are ready by then.
constexpr int startToFirstGridMs = 500;

// A camera-made avatar: a 512 by 512 JPEG with some detail, each a little different.
QByteArray avatarBytes(int seed)
{
    QImage image(avatar, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor::fromHsv((seed * 37) % 360, 120, 200));
    for (int i = 0; i < 40; ++i)
        painter.fillRect(QRect((i * 53 + seed * 7) % 480, (i * 29 + seed * 11) % 480, 32, 32),
                         QColor::fromHsv((i * 23 + seed) % 360, 200, 150));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// Asks for pictures by their indexes and runs the main thread's events until each has been handed
// back to it.
class Asking {
public:
    // Asks for the picture of `index`; `done` is to be called on the main thread with it.
    using Ask = std::function<void(int index, std::function<void(const QImage&)> done)>;

    explicit Asking(Ask ask)
        : ask_(std::move(ask))
    {
    }

    // All of `indexes` at once; the milliseconds until the last is back.
    double atOnce(const std::vector<int>& indexes)
    {
        QElapsedTimer clock;
        clock.start();
        int left = int(indexes.size());
        QEventLoop loop;
        for (const int index : indexes)
            ask_(index, [this, &left, &loop](const QImage& image) {
                if (image.isNull())
                    ++unread_;
                if (--left == 0)
                    loop.quit();
            });
        if (left > 0)
            loop.exec();
        return double(clock.nsecsElapsed()) / 1e6;
    }

    // Each of `indexes` after the one before is back; the milliseconds each took on average.
    double oneAtATime(const std::vector<int>& indexes)
    {
        double total = 0;
        for (const int index : indexes)
            total += atOnce({ index });
        return total / double(indexes.size());
    }

    int unread() const { return unread_; }

private:
    Ask ask_;
    int unread_ = 0;
};

std::vector<int> indexesFrom(int first, int count)
{
    std::vector<int> indexes;
    for (int i = 0; i < count; ++i)
        indexes.push_back(first + i);
    return indexes;
}

void runEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    zd::ui::PictureDecoder::setProgram(QStringLiteral(ZD_PICTURE_DECODER_EXECUTABLE));
    // As the program does at its start.
    zd::ui::PictureThread::startDecoder();

    std::vector<QByteArray> pictures;
    for (int i = 0; i < grid; ++i)
        pictures.push_back(avatarBytes(i));
    const auto bytesOf = [&pictures](int index) { return pictures[size_t(index) % pictures.size()]; };

    // Every index is an address of its own on the account's server (one origin), so that the
    // loader's cache answers none.
    ImageLoader::Environment environment;
    environment.fetch = [&bytesOf](QUrl url) -> QCoro::Task<QByteArray> { co_return bytesOf(url.fileName().toInt()); };
    ImageLoader loader(environment);
    QObject receiver;
    Asking inHelpers([&loader, &receiver](int index, std::function<void(const QImage&)> done) {
        loader.load(QUrl(QStringLiteral("https://zadudozere.example/public/avatar/%1").arg(index)), &receiver, std::move(done));
    });

    QThreadPool own;
    own.setMaxThreadCount(ownThreads);
    Asking inProcess([&own, &bytesOf, &application](int index, std::function<void(const QImage&)> done) {
        own.start([bytes = bytesOf(index), done = std::move(done), &application] {
            QImage image = zd::ui::PictureReader::fitting(bytes, shown);
            QMetaObject::invokeMethod(&application, [image = std::move(image), done] { done(image); }, Qt::QueuedConnection);
        });
    });

    int asked = 0;
    const auto next = [&asked](int count) {
        const std::vector<int> indexes = indexesFrom(asked, count);
        asked += count;
        return indexes;
    };
    // One each first, so that the plugins are loaded in both and the helper has started.
    inProcess.atOnce(next(1));
    inHelpers.atOnce(next(1));
    runEventsFor(startToFirstGridMs);

    std::vector<double> ownGrids;
    std::vector<double> helperGrids;
    for (int round = 0; round < gridRounds; ++round) {
        ownGrids.push_back(inProcess.atOnce(next(grid)));
        helperGrids.push_back(inHelpers.atOnce(next(grid)));
    }
    std::printf("the first grid of %d avatars at once: in process on %d threads %.1f ms, in helpers %.1f ms (ratio %.2f)\n",
                grid, ownThreads, ownGrids.front(), helperGrids.front(), helperGrids.front() / ownGrids.front());
    const double ownGrid = zd::bench::median(ownGrids);
    const double helperGrid = zd::bench::median(helperGrids);
    std::printf("a grid of %d avatars at once, median of %d: in process on %d threads %.1f ms, in helpers %.1f ms, "
                "ratio %.2f\n",
                grid, gridRounds, ownThreads, ownGrid, helperGrid, helperGrid / ownGrid);

    const double ownCost = inProcess.oneAtATime(next(grid));
    const double helperCost = inHelpers.oneAtATime(next(grid));
    std::printf("one %dx%d JPEG avatar at a time: in process %.2f ms, in a helper %.2f ms, ratio %.2f\n",
                avatar.width(), avatar.height(), ownCost, helperCost, helperCost / ownCost);
    if (inProcess.unread() + inHelpers.unread() > 0)
        std::fprintf(stderr, "pictures not read: %d in process, %d in helpers\n", inProcess.unread(), inHelpers.unread());
    zd::ui::PictureThread::finish();
    return 0;
}
