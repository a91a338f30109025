// Imports large files through the screens' own buttons while a 10 ms timer on the GUI thread
// records the longest gap between its ticks, and prints that gap for each import (goal: under
// 100 ms). The plain baseline does the same file work on the GUI thread, as the screens once did,
// under the same timer; `ratio` is the baseline's longest gap over ours. The files come from
// bench/make-import-fixtures.py:
//
//     python3 bench/make-import-fixtures.py /tmp/import-fixtures
//     build/bench/bench_import_heartbeat /tmp/import-fixtures

#include "heartbeat.h"
#include "models/Models.h"
#include "platform/AudioBackend.h"
#include "platform/AudioFileProbe.h"
#include "platform/FileSystem.h"
#include "platform/FileWork.h"
#include "platform/ffmpeg/FfmpegAudioBackend.h"
#include "services/CRM/ContactImport.h"
#include "services/Leads/GeneratedLeads.h"
#include "services/Leads/LeadFileImportService.h"
#include "services/Music/MediaLibraryService.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/design/FileChooser.h"
#include "ui/features/CRM/ContactFileImportView.h"
#include "ui/features/Leads/GeneratedLeadsModel.h"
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
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

using namespace zd::bench;

// The event loop's turns for a while, so that what the work let go of on other threads is gone.
void settle()
{
    QElapsedTimer settling;
    settling.start();
    while (settling.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Ours: the screen's button pressed, the event loop running until the screen says it is done.
// `meanwhile` runs on each turn (a press of "Отмена").
Gap measure(Heartbeat& heartbeat, QPushButton* button, const std::function<bool()>& done,
            const std::function<void()>& meanwhile = {})
{
    QCoreApplication::processEvents();
    const long start = residentMB();
    resetPeakMemory();
    heartbeat.reset();
    QElapsedTimer took;
    took.start();
    button->click();
    while (!done() || !button->isEnabled()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (meanwhile)
            meanwhile();
    }
    Gap gap { heartbeat.longest(), took.elapsed() / 1000.0, peakMemoryMB() };
    settle();
    gap.startMB = start;
    gap.afterMB = residentMB();
    return gap;
}

// "Отмена" pressed on the contact sheet once `due` says so; prints the time from the press to the
// import's end beside the import's figures.
struct CancelAt {
    std::function<bool(zd::ModelContext&, const QElapsedTimer& sinceClick)> due;
    double pressToEndS = 0;
    qint64 storedAtPress = 0;
};

Gap cancelContacts(Heartbeat& heartbeat, const QString& path, const QString& storePath, CancelAt& at)
{
    auto store = std::make_shared<zd::ModelContainer>(zd::librarySchema(), storePath);
    zd::ModelContext& context = store->mainContext();
    zd::ui::ContactFileImportView contacts(store, zd::ContactKind::Artist);
    contacts.show();
    zd::ui::ScriptedFileChooser* chooser = static_cast<zd::ui::ScriptedFileChooser*>(&zd::ui::FileChooser::shared());
    chooser->answer({ path });
    const quint64 revisionBefore = context.membershipRevision(zd::Contact::entityInfo());
    QElapsedTimer sinceClick;
    sinceClick.start();
    QElapsedTimer sincePress;
    const Gap gap = measure(heartbeat, contacts.primaryButton(), [&] { return !contacts.reading(); }, [&] {
        if (!sincePress.isValid() && at.due(context, sinceClick)) {
            at.storedAtPress = qint64(context.membershipRevision(zd::Contact::entityInfo()) - revisionBefore);
            sincePress.start();
            contacts.cancelButton()->click();
        }
        if (sincePress.isValid() && !contacts.reading() && at.pressToEndS == 0)
            at.pressToEndS = sincePress.elapsed() / 1000.0;
    });
    if (sincePress.isValid() && at.pressToEndS == 0)
        at.pressToEndS = sincePress.elapsed() / 1000.0;
    return gap;
}

// The plain baseline: the same file work called on the GUI thread, the timer waiting meanwhile.
Gap baseline(Heartbeat& heartbeat, const std::function<void()>& work)
{
    QCoreApplication::processEvents();
    const long start = residentMB();
    resetPeakMemory();
    heartbeat.reset();
    QElapsedTimer took;
    took.start();
    work();
    QCoreApplication::processEvents();
    Gap gap { heartbeat.longest(), took.elapsed() / 1000.0, peakMemoryMB() };
    settle();
    gap.startMB = start;
    gap.afterMB = residentMB();
    return gap;
}

// The plain take-back: `count` contacts of the file stored, then deleted again in one save on the
// GUI thread, as the sheet once took an import back; only the deletion is timed.
Gap plainTakeBack(Heartbeat& heartbeat, const QString& path, const QString& storePath, qint64 count)
{
    auto store = std::make_shared<zd::ModelContainer>(zd::librarySchema(), storePath);
    zd::ModelContext& context = store->mainContext();
    std::vector<zd::ImportedLeadRow> rows = zd::LeadFileImportService::read(path);
    rows.resize(std::min<std::size_t>(rows.size(), std::size_t(count)));
    zd::ContactImport::importRows(context, rows, { zd::ContactKind::Artist, QString(), QString() });
    rows.clear();
    return baseline(heartbeat, [&] {
        for (const auto& contact : context.fetch<zd::Contact>())
            context.remove(contact);
        context.save();
    });
}

} // namespace

int main(int argc, char** argv)
{
    const QString fixtures = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/import-fixtures");
    // A second argument picks the imports whose names contain it ("lead", "cover", ...).
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const auto wanted = [&only](const char* name) { return only.isEmpty() || QString::fromUtf8(name).contains(only); };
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
    // The baseline stores into a store of its own, so its rows are new as ours were.
    auto plainStore = std::make_shared<zd::ModelContainer>(zd::librarySchema(), home.filePath(QStringLiteral("Plain.store")));
    const QString plainFolder = home.filePath(QStringLiteral("plain"));
    QDir().mkpath(plainFolder);
    const auto plainCopy = [&plainFolder](const QString& source) {
        zd::probeAudioFile(source);
        zd::MediaLibraryService::copy(source, plainFolder);
    };

    if (wanted("1 GB WAV as a beat")) {
        zd::ui::BeatLibraryView beats(store);
        beats.show();
        chooser.answer({ fixture("Long Take.wav") });
        const Gap ours = measure(heartbeat, beats.importButton(), [&] { return !beats.importing(); });
        compare("1 GB WAV as a beat", ours, baseline(heartbeat, [&] { plainCopy(fixture("Long Take.wav")); }));
    }
    if (wanted("1 GB WAV as a loop")) {
        zd::ui::LoopsView loops(store);
        loops.show();
        chooser.answer({ fixture("Long Take.wav") });
        const Gap ours = measure(heartbeat, loops.importButton(), [&] { return !loops.importing(); });
        compare("1 GB WAV as a loop", ours, baseline(heartbeat, [&] { plainCopy(fixture("Long Take.wav")); }));
    }
    if (wanted("ZIP of 2,000 stems")) {
        auto beat = zd::Beat::create(QStringLiteral("Stems"), 120, QStringLiteral("C min"), QString(), std::nullopt);
        store->mainContext().insert(beat);
        zd::ui::BeatDetailView detail(beat, store->mainContext());
        detail.show();
        chooser.answer({ fixture("Stems.zip") });
        zd::ui::TrackoutList* list = detail.trackoutList();
        const Gap ours = measure(heartbeat, list->addButton(), [&] { return !list->busy(); });
        compare("ZIP of 2,000 stems", ours, baseline(heartbeat, [&] {
                    zd::MediaLibraryService::copyTrackoutSource(plainFolder, fixture("Stems.zip"), QStringLiteral("Stems"),
                                                                QUuid::createUuid());
                }));
    }
    if (wanted("100 MB lead file, leads")) {
        zd::ui::GeneratedLeadsView leads(store);
        leads.show();
        chooser.answer({ fixture("leads.csv") });
        // Until the table shows the new leads: it reads them again over the turns after the import.
        const Gap ours = measure(heartbeat, leads.importButton(), [&] { return !leads.importing() && !leads.model()->rebuilding(); });
        compare("100 MB lead file, leads", ours, baseline(heartbeat, [&] {
                    zd::GeneratedLeads::importRows(plainStore->mainContext(), zd::LeadFileImportService::read(fixture("leads.csv")));
                }));
    }
    if (wanted("100 MB lead file, contacts")) {
        zd::ui::ContactFileImportView contacts(store, zd::ContactKind::Artist);
        contacts.show();
        chooser.answer({ fixture("leads.csv") });
        const Gap ours = measure(heartbeat, contacts.primaryButton(), [&] { return !contacts.reading(); });
        compare("100 MB lead file, contacts", ours, baseline(heartbeat, [&] {
                    zd::ContactImport::importRows(plainStore->mainContext(), zd::LeadFileImportService::read(fixture("leads.csv")),
                                                  { zd::ContactKind::Artist, QString(), QString() });
                }));
    }
    if (wanted("contacts, Отмена while read")) {
        CancelAt at { [](zd::ModelContext&, const QElapsedTimer& sinceClick) { return sinceClick.elapsed() >= 300; } };
        const Gap ours = cancelContacts(heartbeat, fixture("leads.csv"), home.filePath(QStringLiteral("Cancelled.store")), at);
        print("contacts, Отмена while read", "ours", ours);
        std::printf("%-28s press to end %.3f s, %lld stored at the press\n", "contacts, Отмена while read", at.pressToEndS,
                    static_cast<long long>(at.storedAtPress));
        std::fflush(stdout);
    }
    if (wanted("contacts, Отмена while stored")) {
        // Half of the file's million contacts stored.
        CancelAt at { [](zd::ModelContext& context, const QElapsedTimer&) {
            return context.membershipRevision(zd::Contact::entityInfo()) > 500000;
        } };
        const Gap ours = cancelContacts(heartbeat, fixture("leads.csv"), home.filePath(QStringLiteral("Cancelled2.store")), at);
        compare("contacts, Отмена while stored", ours,
                plainTakeBack(heartbeat, fixture("leads.csv"), home.filePath(QStringLiteral("PlainCancelled.store")), at.storedAtPress));
        std::printf("%-28s press to end %.3f s, %lld stored at the press\n", "contacts, Отмена while stored", at.pressToEndS,
                    static_cast<long long>(at.storedAtPress));
        std::fflush(stdout);
    }
    if (wanted("1 GiB kit cover")) {
        const QString workspace = home.filePath(QStringLiteral("Kit/Files"));
        QDir().mkpath(workspace);
        auto kit = zd::DrumKit::create(QStringLiteral("Kit"));
        kit->setWorkspacePath(workspace);
        store->mainContext().insert(kit);
        zd::ui::DrumKitWorkspaceView page(kit, store->mainContext(), [] {});
        page.show();
        chooser.answer({ fixture("Cover.png") });
        const Gap ours = measure(heartbeat, page.chooseCoverButton(), [&] { return !page.copyingCover(); });
        compare("1 GiB kit cover", ours, baseline(heartbeat, [&] {
                    const QString target = QDir(plainFolder).filePath(QStringLiteral("cover.png"));
                    zd::FileSystem::putInPlace(zd::FileSystem::copyBeside(fixture("Cover.png"), target), target);
                }));
    }
    zd::FileWork::finish();
    zd::ui::FileChooser::setShared(nullptr);
    return 0;
}
