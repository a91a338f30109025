// The loops screen over 100,000 loops: LoopsView built and shown (the grid paints the cards in
// view), then a search typed into it, letter by letter. In the same run, the plain baseline: a
// sorted fetch of the same loops from the store, newest first, and a containment filter over
// their names and genres for the same texts. Prints the median of each and their ratio.
// Goal: the screen within 3x of the baseline.

#include "models/Models.h"
#include "services/Music/AudioPlayerService.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/features/Music/LoopGrid.h"
#include "ui/features/Music/LoopsView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int loopCount = 100'000;
constexpr int rounds = 7;

const char* const names[] = { "Night Keys", "Dusty Rhodes", "Trap Bells", "Soft Pad", "Vinyl Choir", "Лунный свет", "Тёплый бас" };
const char* const genres[] = { "Trap", "Drill", "Lo-Fi", "Ambient", "Hip-Hop", "Фонк" };
// What the user types, one keystroke at a time.
const QStringList typed = { QStringLiteral("t"), QStringLiteral("tr"), QStringLiteral("tra"), QStringLiteral("trap") };

void fill(zd::ModelContext& context)
{
    for (int i = 0; i < loopCount; ++i) {
        auto loop = zd::Loop::create(QString::fromUtf8(names[i % std::size(names)]) + QLatin1Char(' ') + QString::number(i),
                                     QStringLiteral("/library/Loops/%1.wav").arg(i));
        loop->setGenre(QString::fromUtf8(genres[(i / 3) % std::size(genres)]));
        // Dates out of order, as imports leave them.
        loop->setCreatedAt(zd::Timestamp { 1.7e12 + 1000.0 * ((i * 7919) % loopCount) });
        context.insert(loop);
    }
    context.save();
}

template <class Work>
double millisecondsOf(Work&& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    auto container = std::make_shared<zd::ModelContainer>(zd::librarySchema(), dir.filePath(QStringLiteral("Library.store")));
    zd::ModelContext& context = container->mainContext();
    context.setAutosaveEnabled(false);
    fill(context);
    zd::AudioPlayerService player(nullptr);

    int oursShown = 0;
    const auto ours = [&] {
        zd::ui::LoopsView view(container, { &player, {}, {} });
        view.resize(1280, 800);
        view.show();
        QCoreApplication::processEvents();
        for (const QString& text : typed) {
            view.searchField()->setText(text);
            view.repaint();
        }
        oursShown = view.model()->rowCount();
    };
    int plainShown = 0;
    const auto plain = [&] {
        zd::FetchDescriptor<zd::Loop> newestFirst;
        newestFirst.sortBy = { { zd::Loop::f_createdAt, false } };
        const auto loops = context.fetch<zd::Loop>(newestFirst);
        std::vector<const zd::Loop*> shown;
        for (const QString& text : typed) {
            shown.clear();
            for (const auto& loop : loops) {
                if (loop->name().contains(text, Qt::CaseInsensitive) || loop->genre().contains(text, Qt::CaseInsensitive))
                    shown.push_back(loop.get());
            }
        }
        plainShown = static_cast<int>(shown.size());
    };

    // Alternating rounds, so a busy moment of the machine falls on both alike.
    std::vector<double> oursTimes;
    std::vector<double> plainTimes;
    for (int round = 0; round < rounds; ++round) {
        oursTimes.push_back(millisecondsOf(ours));
        plainTimes.push_back(millisecondsOf(plain));
    }
    if (oursShown != plainShown) {
        std::fprintf(stderr, "the two lists differ: %d against %d\n", oursShown, plainShown);
        return 1;
    }
    const double oursMedian = median(oursTimes);
    const double plainMedian = median(plainTimes);
    std::printf("loops: %d loops; search typed as %s: %d shown\n", loopCount, qPrintable(typed.join(QStringLiteral(", "))), oursShown);
    std::printf("median of %d rounds:\n", rounds);
    std::printf("  LoopsView (build, show, %lld keystrokes)       %8.2f ms\n", static_cast<long long>(typed.size()), oursMedian);
    std::printf("  sorted fetch + containment filter            %8.2f ms\n", plainMedian);
    std::printf("ratio %.2f (screen / plain; goal: 3x or less)\n", oursMedian / plainMedian);
    return 0;
}
