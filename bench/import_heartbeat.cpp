// Imports large files through the screens' own buttons while a 10 ms timer on the GUI thread
// records the longest gap between its ticks, and prints that gap for each import (goal: under
// 100 ms). The files come from bench/make-import-fixtures.py:
//
//     python3 bench/make-import-fixtures.py /tmp/import-fixtures
//     build/bench/bench_import_heartbeat /tmp/import-fixtures

#include "models/Models.h"
#include "platform/AudioBackend.h"
#include "platform/FileWork.h"
#include "platform/ffmpeg/FfmpegAudioBackend.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/design/FileChooser.h"
#include "ui/features/CRM/ContactFileImportView.h"
#include "ui/features/Leads/GeneratedLeadsView.h"
#include "ui/features/Music/BeatDetailView.h"
#include "ui/features/Music/BeatLibraryView.h"
#include "ui/features/Music/DrumKitWorkspaceView.h"
#include "ui/features/Music/LoopsView.h"
#include "ui/features/Music/TrackoutList.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

// The longest time the GUI thread left a 10 ms timer waiting, since the last reset.
class Heartbeat {
public:
    Heartbeat()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, sinceLast_.restart());
        });
        sinceLast_.start();
        timer_.start();
    }
    void reset()
    {
        sinceLast_.restart();
        longest_ = 0;
    }
    qint64 longest() const { return std::max(longest_, sinceLast_.elapsed()); }

private:
    QTimer timer_;
    QElapsedTimer sinceLast_;
    qint64 longest_ = 0;
};

// The most memory the process held since the last reset, in MB.
void resetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

long peakMemoryMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLong() / 1024;
    }
    return -1;
}

void measure(Heartbeat& heartbeat, const char* name, QPushButton* button, const std::function<bool()>& done)
{
    QCoreApplication::processEvents();
    resetPeakMemory();
    heartbeat.reset();
    QElapsedTimer took;
    took.start();
    button->click();
    while (!done() || !button->isEnabled())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("%-28s longest gap %5lld ms   took %6.1f s   peak %5ld MB\n", name, static_cast<long long>(heartbeat.longest()),
                took.elapsed() / 1000.0, peakMemoryMB());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const QString fixtures = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/import-fixtures");
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DOCUMENTS_DIR", QFile::encodeName(home.filePath(QStringLiteral("Documents"))));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    zd::setAudioBackendSource([] { return &zd::ffmpegAudioBackend(); });
    auto store = std::make_shared<zd::ModelContainer>(zd::librarySchema(), home.filePath(QStringLiteral("Library.store")));
    zd::ui::ScriptedFileChooser chooser;
    zd::ui::FileChooser::setShared(&chooser);
    const auto fixture = [&fixtures](const char* name) { return QDir(fixtures).filePath(QString::fromUtf8(name)); };
    Heartbeat heartbeat;

    {
        zd::ui::BeatLibraryView beats(store);
        beats.show();
        chooser.answer({ fixture("Long Take.wav") });
        measure(heartbeat, "1 GB WAV as a beat", beats.importButton(), [&] { return !beats.importing(); });
    }
    {
        zd::ui::LoopsView loops(store);
        loops.show();
        chooser.answer({ fixture("Long Take.wav") });
        measure(heartbeat, "1 GB WAV as a loop", loops.importButton(), [&] { return !loops.importing(); });
    }
    {
        auto beat = zd::Beat::create(QStringLiteral("Stems"), 120, QStringLiteral("C min"), QString(), std::nullopt);
        store->mainContext().insert(beat);
        zd::ui::BeatDetailView detail(beat, store->mainContext());
        detail.show();
        chooser.answer({ fixture("Stems.zip") });
        zd::ui::TrackoutList* list = detail.trackoutList();
        measure(heartbeat, "ZIP of 2,000 stems", list->addButton(), [&] { return !list->busy(); });
    }
    {
        zd::ui::GeneratedLeadsView leads(store);
        leads.show();
        chooser.answer({ fixture("leads.csv") });
        measure(heartbeat, "100 MB lead file, leads", leads.importButton(), [&] { return !leads.importing(); });
    }
    {
        zd::ui::ContactFileImportView contacts(store, zd::ContactKind::Artist);
        contacts.show();
        chooser.answer({ fixture("leads.csv") });
        measure(heartbeat, "100 MB lead file, contacts", contacts.primaryButton(), [&] { return !contacts.reading(); });
    }
    {
        const QString workspace = home.filePath(QStringLiteral("Kit/Files"));
        QDir().mkpath(workspace);
        auto kit = zd::DrumKit::create(QStringLiteral("Kit"));
        kit->setWorkspacePath(workspace);
        store->mainContext().insert(kit);
        zd::ui::DrumKitWorkspaceView page(kit, store->mainContext(), [] {});
        page.show();
        chooser.answer({ fixture("Cover.png") });
        measure(heartbeat, "1 GiB kit cover", page.chooseCoverButton(), [&] { return !page.copyingCover(); });
    }
    zd::FileWork::finish();
    zd::ui::FileChooser::setShared(nullptr);
    return 0;
}
