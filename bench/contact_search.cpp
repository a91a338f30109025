// The window's longest gap at a million contacts (1,076,389: what the program's own import of a
// 100 MB lead file leaves) beside a 10 ms timer on the GUI thread:
//
//   - a search typed in "Артисты", a letter every 120 ms as a typist types, on the cards and on
//     the table, up to the list of the last letter. The plain baseline is the same screen with the
//     list computed in one pass per keystroke.
//   - a sign-out right after the import (its file made here), "Артисты" open: the sync, the
//     screens and the store let go. The plain baseline frees the list's contacts in the window's
//     turn at the end, as the list did.
//
// Goal: under 100 ms each; `ratio` is the baseline's longest gap over ours. Each figure is taken
// in a process of its own. An argument replaces the number of contacts.

#include "heartbeat.h"

#include "bench_support.h"
#include "contact_store.h"
#include "platform/FileWork.h"
#include "platform/Settings.h"
#include "services/CRM/CRMPreferences.h"
#include "services/CRM/ContactImport.h"
#include "services/Leads/LeadFileLanding.h"
#include "services/RecordBatches.h"
#include "ui/design/ApplicationLook.h"
#include "ui/features/Account/CloudGateView.h"
#include "ui/features/CRM/ContactListModel.h"
#include "ui/features/CRM/ContactsView.h"
#include "ui/features/Root/AppSection.h"
#include "ui/features/Root/RootView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <limits>

using namespace zd;
using namespace zd::bench;

namespace {

const QString typed = QStringLiteral("Артист 10");

void runFor(int milliseconds)
{
    QElapsedTimer running;
    running.start();
    while (running.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The heartbeat, the peak memory and the clock from now.
void startMeasuring(Heartbeat& heartbeat, QElapsedTimer& took)
{
    QCoreApplication::processEvents();
    resetPeakMemory();
    heartbeat.reset();
    took.start();
}

void printResult(const Gap& gap, std::size_t shown)
{
    std::printf("RESULT %lld %.3f %ld %zu\n", static_cast<long long>(gap.longest), gap.seconds, gap.peakMB, shown);
    std::fflush(stdout);
}

// The search typed into the screen over a store of `contacts`, as cards or as a table.
int search(bool plain, const QString& layout, int contacts)
{
    Settings::shared().set(CRMPreferences::layout, layout);
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("Library.store"));
    fillWithContacts(path, contacts);
    auto container = std::make_shared<ModelContainer>(librarySchema(), path);
    container->mainContext().setAutosaveEnabled(false);
    ui::ContactsView view(container, ContactKind::Artist);
    ui::ContactListModel& model = view.model();
    if (plain)
        model.setContactsPerTurn(std::numeric_limits<std::size_t>::max());
    view.resize(1280, 800);
    view.show();
    waitUntil([&] { return model.listed() && !model.computing(); });
    runFor(300);

    Heartbeat heartbeat;
    QElapsedTimer took;
    startMeasuring(heartbeat, took);
    for (const QChar letter : typed) {
        view.searchField()->insert(letter);
        runFor(120);
    }
    waitUntil([&] { return !model.computing(); });
    view.repaint();
    printResult({ heartbeat.longest(), took.elapsed() / 1000.0, peakMemoryMB() }, model.contacts().size());
    return 0;
}

// A lead file of `rows` contacts, as bench/make-import-fixtures.py writes its 100 MB one.
void writeLeadFile(const QString& path, int rows)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("the lead file cannot be written");
    file.write("name;email;instagram;type;tags;country\n");
    QByteArray chunk;
    for (int i = 0; i < rows; ++i) {
        chunk += QStringLiteral("Артист %1;artist%1@mail.example;@artist_%1;rapper;trap, drill;Россия\n").arg(i).toUtf8();
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
}

QCoro::Task<> importFile(QString path, std::shared_ptr<ModelContainer> store)
{
    const ContactImport::Common common { ContactKind::Artist, QString(), QStringLiteral("Не определено") };
    QCoro::Task<std::optional<LeadFileLanding::Landed>> landing =
        LeadFileLanding::land(path, store, ContactImport::landingSteps(common), [] { return true; });
    std::optional<LeadFileLanding::Landed> landed = co_await landing;
    if (landed)
        RecordBatches::release(std::move(landed->batches.records));
}

// Signed in, "Артисты" open, the file imported; then the sign-out.
int signOut(bool plain, int contacts)
{
    SeededAccount seeded(std::chrono::milliseconds(600000));
    CloudAccount& account = seeded.account();
    QTemporaryDir folder;
    const QString file = QDir(folder.path()).filePath(QStringLiteral("leads.csv"));
    writeLeadFile(file, contacts);

    ui::CloudGateView::Environment environment;
    environment.refreshInterval = std::chrono::hours(1);
    environment.updateReminders = []() -> QCoro::Task<> { co_return; };
    auto* gate = new ui::CloudGateView(account, environment);
    gate->resize(1280, 800);
    gate->show();
    waitUntil([&] { return gate->rootView() && gate->rootView()->isVisible() && !account.busy(); });
    gate->rootView()->setSelection(ui::AppSection::artists);
    QCoreApplication::processEvents();
    auto* artists = gate->rootView()->findChild<ui::ContactsView*>();
    if (!artists) {
        std::fprintf(stderr, "no artists screen\n");
        return 1;
    }
    runToEnd(importFile(file, account.container()));
    ui::ContactListModel& model = artists->model();
    waitUntil([&] { return !model.computing() && !model.contacts().empty(); });
    const std::size_t shown = model.contacts().size();
    runFor(300);
    // The baseline: the list's contacts freed here at the end, as the list freed them.
    std::vector<std::shared_ptr<Contact>> heldByTheList;
    if (plain)
        heldByTheList = model.all();

    Heartbeat heartbeat;
    QElapsedTimer took;
    startMeasuring(heartbeat, took);
    runToEnd(account.logout());
    QCoreApplication::processEvents();
    heldByTheList.clear();
    runFor(200);
    const Gap gap { heartbeat.longest(), took.elapsed() / 1000.0, peakMemoryMB() };
    if (!account.message().isEmpty())
        std::printf("    message: %s\n", account.message().toUtf8().constData());
    delete gate;
    FileWork::finish();
    printResult(gap, shown);
    return 0;
}

struct Figures {
    Gap gap;
    std::size_t shown = 0;
};

Figures measure(const QString& what, const char* way, int contacts)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), { what, QString::fromLatin1(way), QString::number(contacts) });
    child.waitForFinished(-1);
    Figures figures;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("RESULT ")) {
            if (!line.isEmpty())
                std::printf("%s\n", line.constData());
            continue;
        }
        const QList<QByteArray> parts = line.split(' ');
        figures.gap.longest = parts.value(1).toLongLong();
        figures.gap.seconds = parts.value(2).toDouble();
        figures.gap.peakMB = parts.value(3).toLong();
        figures.shown = parts.value(4).toULongLong();
    }
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 4) {
        QTemporaryDir home;
        useOwnHome(home);
        QApplication app(argc, argv);
        ui::applyApplicationLook(app);
        const bool plain = qstrcmp(argv[2], "plain") == 0;
        const int contacts = std::atoi(argv[3]);
        const QString what = QString::fromLatin1(argv[1]);
        if (what == QLatin1String("signout"))
            return signOut(plain, contacts);
        return search(plain, what, contacts);
    }
    QCoreApplication app(argc, argv);
    const int contacts = argc > 1 ? std::atoi(argv[1]) : 1076389;
    for (const QString& what : { CRMPreferences::cardsLayout, QStringLiteral("table"), QStringLiteral("signout") }) {
        const Figures ours = measure(what, "ours", contacts);
        const Figures plain = measure(what, "plain", contacts);
        const QByteArray name = (what == QLatin1String("signout") ? QStringLiteral("sign-out after import")
                                                                  : QStringLiteral("search typed, ") + what)
                                    .toUtf8();
        compare(name.constData(), ours.gap, plain.gap);
        std::printf("%-28s %d contacts stored, %zu listed (baseline %zu)\n", name.constData(), contacts, ours.shown, plain.shown);
        std::fflush(stdout);
    }
    return 0;
}
