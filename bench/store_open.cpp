// Opens an account store of 200,000 and of 1,076,389 contacts (what the program's own import of a
// 100 MB lead file as contacts leaves) as a start with a stored session does, beside a 10 ms timer
// on the GUI thread: the gate's restore against the stand-in server, the store loaded, the
// workbench shown with its dashboard. Prints the longest gap between the timer's ticks (goal:
// under 100 ms), the time to the dashboard (goal: 3 s for 200,000), the peak memory, then the time
// of every section switch (goal: under 300 ms), of a new task's sheet and its "Лид" picker (every
// contact), and of the end (the windows and the store let go), with the memory held before the
// opening and after the end.
// The plain baseline opens the same store and loads its contacts on the GUI thread at the first
// fetch, as the store did before; `ratio` is its longest gap over ours. Each figure is taken in a
// process of its own, so that one's memory is not the next one's peak. Arguments replace the
// numbers of contacts.

#include "heartbeat.h"

#include "bench_support.h"
#include "contact_store.h"
#include "models/Models.h"
#include "platform/FileWork.h"
#include "services/Cloud/CloudAccount.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/design/ApplicationLook.h"
#include "ui/features/Account/CloudGateView.h"
#include "ui/features/Planner/ContactPickerModel.h"
#include "ui/features/Planner/TaskEditor.h"
#include "ui/features/Root/AppSection.h"
#include "ui/features/Root/RootView.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>


#include <cstdio>

using namespace zd;
using namespace zd::bench;

namespace {

// ours: the store opened as a start with a stored session opens it, up to the dashboard painted;
// then every section switch and the end.
int ours(int contacts)
{
    SeededAccount seeded(std::chrono::milliseconds(600000));
    CloudAccount& account = seeded.account();
    const QString path = account.container()->path();
    account.closeStore();
    fillWithContacts(path, contacts);

    ui::CloudGateView::Environment environment;
    environment.refreshInterval = std::chrono::hours(1);
    environment.updateReminders = []() -> QCoro::Task<> { co_return; };
    auto* gate = new ui::CloudGateView(account, environment);
    gate->resize(1280, 800);

    Heartbeat heartbeat;
    QCoreApplication::processEvents();
    const long startMB = residentMB();
    resetPeakMemory();
    heartbeat.reset();
    QElapsedTimer took;
    took.start();
    // Where the long gaps fall, when asked for.
    QTimer watch;
    QElapsedTimer sinceTick;
    if (qEnvironmentVariableIsSet("ZD_BENCH_GAPS")) {
        watch.setInterval(10);
        sinceTick.start();
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const qint64 gap = sinceTick.restart();
            if (gap > 50)
                std::fprintf(stderr, "gap %lld ms ending at %lld ms: busy %d preparing %d store %d workbench %d\n",
                             static_cast<long long>(gap), static_cast<long long>(took.elapsed()), account.busy(),
                             account.preparing(), account.container() != nullptr, gate->rootView() != nullptr);
        });
        watch.start();
    }
    gate->show();  // its launch task restores the session, which opens the store
    waitUntil([&] { return gate->rootView() && gate->rootView()->isVisible() && !account.busy(); });
    gate->rootView()->repaint();
    const Gap opened { heartbeat.longest(), took.elapsed() / 1000.0, peakMemoryMB() };
    if (!account.message().isEmpty())
        std::printf("    message: %s\n", account.message().toUtf8().constData());

    qint64 slowest = 0;
    QString slowestTitle;
    ui::RootView* root = gate->rootView();
    for (const ui::RootView::Group& group : ui::RootView::groups(false)) {
        for (const ui::AppSection section : group.sections) {
            took.restart();
            root->setSelection(section);
            root->repaint();
            QCoreApplication::processEvents();
            const qint64 ms = took.elapsed();
            std::printf("    section %-22s %5lld ms\n", ui::title(section).toUtf8().constData(), static_cast<long long>(ms));
            if (ms > slowest) {
                slowest = ms;
                slowestTitle = ui::title(section);
            }
        }
    }
    took.restart();
    root->setSelection(ui::AppSection::dashboard);
    root->repaint();
    QCoreApplication::processEvents();
    std::printf("    back to the dashboard     %5lld ms\n", static_cast<long long>(took.elapsed()));

    // A new task: its "Лид" picker offers every contact, sorted by name.
    took.restart();
    heartbeat.reset();
    ui::TaskEditor::Environment taskEnvironment;
    taskEnvironment.store = account.container();
    taskEnvironment.account = &account;
    auto* editor = new ui::TaskEditor(nullptr, QDateTime::currentDateTime(), nullptr, taskEnvironment, gate);
    editor->show();
    QCoreApplication::processEvents();
    const qint64 editorShown = took.elapsed();
    waitUntil([&] { return !editor->contactModel()->loading(); });
    const qint64 pickerFilled = took.elapsed();
    const qint64 fillingGap = heartbeat.longest();
    QComboBox* picker = editor->leadPicker();
    took.restart();
    picker->showPopup();
    QCoreApplication::processEvents();
    const qint64 pickerOpened = took.elapsed();
    picker->hidePopup();
    std::printf("    task editor shown %lld ms, %d contacts in its picker after %lld ms (longest gap %lld ms), "
                "picker opened in %lld ms\n",
                static_cast<long long>(editorShown), picker->count() - 1, static_cast<long long>(pickerFilled),
                static_cast<long long>(fillingGap), static_cast<long long>(pickerOpened));
    delete editor;
    taskEnvironment = {};

    took.restart();
    delete gate;
    FileWork::finish();
    account.closeStore();
    QCoreApplication::processEvents();
    const qint64 end = took.elapsed();
    // What the store let go of is back with the system once the pool has freed it.
    FileWork::pool().waitForDone();
    std::printf("RESULT ours %lld %.3f %ld %lld %lld %ld %ld\n", static_cast<long long>(opened.longest), opened.seconds,
                opened.peakMB, static_cast<long long>(slowest), static_cast<long long>(end), startMB, residentMB());
    std::printf("    slowest switch: %s\n", slowestTitle.toUtf8().constData());
    std::fflush(stdout);
    return 0;
}

// The baseline: the same store opened and its contacts loaded whole at the first fetch, on the GUI
// thread, as the store did before.
int plain(int contacts)
{
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("Library.store"));
    fillWithContacts(path, contacts);
    Heartbeat heartbeat;
    QCoreApplication::processEvents();
    const long startMB = residentMB();
    resetPeakMemory();
    heartbeat.reset();
    QElapsedTimer took;
    took.start();
    auto container = std::make_unique<ModelContainer>(librarySchema(), path);
    const std::size_t loaded = container->mainContext().fetch<Contact>().size();
    QCoreApplication::processEvents();
    const Gap gap { heartbeat.longest(), took.elapsed() / 1000.0, peakMemoryMB() };
    took.restart();
    container.reset();
    const qint64 end = took.elapsed();
    std::printf("    plain load: %zu contacts\n", loaded);
    std::printf("RESULT plain %lld %.3f %ld 0 %lld %ld %ld\n", static_cast<long long>(gap.longest), gap.seconds, gap.peakMB,
                static_cast<long long>(end), startMB, residentMB());
    std::fflush(stdout);
    return 0;
}

struct Figures {
    Gap gap;
    qint64 slowestSwitch = 0;
    qint64 endMs = 0;
};

// Runs one measurement in a process of its own and reads its figures.
Figures measure(const char* way, int contacts)
{
    const QList<QByteArray> parts = bench::resultOfChild({ QString::fromLatin1(way), QString::number(contacts) });
    Figures figures;
    figures.gap.longest = parts.value(2).toLongLong();
    figures.gap.seconds = parts.value(3).toDouble();
    figures.gap.peakMB = parts.value(4).toLong();
    figures.slowestSwitch = parts.value(5).toLongLong();
    figures.endMs = parts.value(6).toLongLong();
    figures.gap.startMB = parts.value(7).toLong();
    figures.gap.afterMB = parts.value(8).toLong();
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3) {
        QTemporaryDir home;
        useOwnHome(home);
        QApplication app(argc, argv);
        ui::applyApplicationLook(app);
        const int contacts = std::atoi(argv[2]);
        return qstrcmp(argv[1], "ours") == 0 ? ours(contacts) : plain(contacts);
    }
    QCoreApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = { 200000, 1076389 };
    for (const int contacts : sizes) {
        const Figures mine = measure("ours", contacts);
        const Figures base = measure("plain", contacts);
        const QByteArray name = QStringLiteral("%L1 contacts opened").arg(contacts).toUtf8();
        compare(name.constData(), mine.gap, base.gap);
        std::printf("%-28s time to the dashboard %.1f s, slowest section switch %lld ms, end %lld ms (plain end %lld ms)\n",
                    name.constData(), mine.gap.seconds, static_cast<long long>(mine.slowestSwitch),
                    static_cast<long long>(mine.endMs), static_cast<long long>(base.endMs));
        std::fflush(stdout);
    }
    return 0;
}
