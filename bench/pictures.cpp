// What decoding a picture from outside in a helper process costs: one avatar at a time, in the
// helper (PictureDecoder) and in process (PictureReader, as before the helper), and a grid of 50
// avatars asked for at once, the way the feed asks for them (the picture threads, then the
// helpers), beside the three threads that read them in process before.
#include "median.h"
#include "ui/design/PictureDecoder.h"
#include "ui/design/PictureReader.h"
#include "ui/design/PictureThread.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QThreadPool>

#include <atomic>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int grid = 50;
constexpr int gridRounds = 7;
constexpr QSize avatar(512, 512);
constexpr QSize shown(2048, 2048);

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

double perPicture(const std::vector<QByteArray>& pictures, const std::function<QImage(const QByteArray&)>& read)
{
    QElapsedTimer clock;
    clock.start();
    for (const QByteArray& bytes : pictures) {
        if (read(bytes).isNull())
            std::fprintf(stderr, "a picture was not read\n");
    }
    return double(clock.nsecsElapsed()) / 1e6 / double(pictures.size());
}

double allAtOnce(const std::vector<QByteArray>& pictures, int threads, const std::function<QImage(const QByteArray&)>& read)
{
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    std::atomic<int> unread = 0;
    QElapsedTimer clock;
    clock.start();
    for (const QByteArray& bytes : pictures)
        pool.start([&read, &unread, bytes] {
            if (read(bytes).isNull())
                ++unread;
        });
    pool.waitForDone();
    if (unread > 0)
        std::fprintf(stderr, "%d pictures were not read\n", unread.load());
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    zd::ui::PictureDecoder::setProgram(QStringLiteral(ZD_PICTURE_DECODER_EXECUTABLE));
    std::vector<QByteArray> pictures;
    for (int i = 0; i < grid; ++i)
        pictures.push_back(avatarBytes(i));
    const auto inProcess = [](const QByteArray& bytes) { return zd::ui::PictureReader::fitting(bytes, shown); };
    // The feed's avatars come from the account's server: one origin.
    const zd::ui::PictureDecoder::Origin server
        = zd::ui::PictureDecoder::Origin::ofAddress(QUrl(QStringLiteral("https://zadudozere.example/")));
    const auto inHelper = [&server](const QByteArray& bytes) { return zd::ui::PictureDecoder::fitting(bytes, shown, server); };

    // Once each first, so that the plugins are loaded and the first helpers started.
    inProcess(pictures.front());
    inHelper(pictures.front());

    const double ownCost = perPicture(pictures, inProcess);
    const double helperCost = perPicture(pictures, inHelper);
    std::printf("one %dx%d JPEG avatar at a time: in process %.2f ms, in a helper %.2f ms, ratio %.2f\n",
                avatar.width(), avatar.height(), ownCost, helperCost, helperCost / ownCost);

    // A feed shows grid after grid: the first (the threads, their memory and the processes all new)
    // and the median of alternating rounds after it.
    std::vector<double> before;
    std::vector<double> after;
    for (int round = 0; round < gridRounds; ++round) {
        before.push_back(allAtOnce(pictures, 3, inProcess));
        after.push_back(allAtOnce(pictures, zd::ui::PictureThread::threads, inHelper));
    }
    std::printf("the first grid of %d avatars at once: in process on 3 threads %.1f ms, in helpers %.1f ms (ratio %.2f)\n",
                grid, before.front(), after.front(), after.front() / before.front());
    const double ownGrid = zd::bench::median(before);
    const double helperGrid = zd::bench::median(after);
    std::printf("a grid of %d avatars at once, median of %d: in process on 3 threads %.1f ms, in helpers %.1f ms, "
                "ratio %.2f\n",
                grid, gridRounds, ownGrid, helperGrid, helperGrid / ownGrid);
    zd::ui::PictureDecoder::finish();
    return 0;
}
