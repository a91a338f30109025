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
//   - "Выбрать всех" clicked on the table of the artists. The plain baseline ticks them in one
//     pass and shows the ticks in the table in one pass, as the list and the table did.
//   - the ticked artists deleted: "Удалить выбранных", the question confirmed, up to the list
//     without them. The plain baseline snapshots the store, sorts every contact and deletes them
//     in the window's turn, as the deletion did.
//   - "Импорт файла" of 1,000 new artists over the stored contacts, up to the list with them. The
//     plain baseline reads the stored addresses in one pass, as the import did.
//
//   - the artist radar over the imported artists, signed in: its show, which copies a handed-over
//     lead's contacts into the artist it was handed to (the last one stored), up to the copy;
//     "Найти артистов", up to the search's end (the stand-in server answers from its recordings);
//     "В CRM" on a lead no artist matches, up to its new contact; and "В CRM" in "Все лиды". The
//     plain baseline reads the contacts in one pass each (the known sets, the back-fill, the
//     hand-over), as the radar did.
//
// Goal: under 100 ms each; `ratio` is the baseline's longest gap over ours. Each figure is taken
// in a process of its own. An argument replaces the number of contacts.

#include "heartbeat.h"

#include "bench_support.h"
#include "models/LeadGeneratorModels.h"
#include "contact_store.h"
#include "core/PersistentLibrary.h"
#include "platform/FileWork.h"
#include "platform/Settings.h"
#include "services/CRM/CRMPreferences.h"
#include "services/CRM/ContactDeletion.h"
#include "services/CRM/ContactFilter.h"
#include "services/CRM/ContactImport.h"
#include "services/Leads/ArtistDiscovery.h"
#include "services/Leads/ArtistRadar.h"
#include "services/Leads/GeneratedLeads.h"
#include "services/Leads/PublishedContacts.h"
#include "services/Leads/LeadFileLanding.h"
#include "services/RecordBatches.h"
#include "ui/design/ApplicationLook.h"
#include "ui/features/Account/CloudGateView.h"
#include "ui/features/CRM/ContactListModel.h"
#include "ui/features/CRM/ContactTable.h"
#include "ui/features/CRM/ContactsView.h"
#include "ui/features/Leads/ArtistRadarView.h"
#include "ui/features/Leads/RadarResultsModel.h"
#include "ui/features/Root/AppSection.h"
#include "ui/features/Root/RootView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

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

// The artists' table over a store of `contacts`, listed; a plain one computes in one pass.
struct ArtistsTable {
    ArtistsTable(bool plain, int contacts)
    {
        Settings::shared().set(CRMPreferences::layout, QStringLiteral("table"));
        fillWithContacts(path, contacts);
        container = std::make_shared<ModelContainer>(librarySchema(), path);
        container->mainContext().setAutosaveEnabled(false);
        PersistentLibrary::shared().setAccountContainerSource([this] { return container.get(); });
        view = std::make_unique<ui::ContactsView>(container, ContactKind::Artist);
        if (plain) {
            view->model().setContactsPerTurn(std::numeric_limits<std::size_t>::max());
            view->table()->setRowsPerTurn(std::numeric_limits<std::size_t>::max());
        }
        view->resize(1280, 800);
        view->show();
        waitUntil([&] { return view->model().listed() && !view->model().computing(); });
        runFor(300);
    }
    ~ArtistsTable()
    {
        view.reset();
        PersistentLibrary::shared().setAccountContainerSource({});
    }

    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("Library.store"));
    std::shared_ptr<ModelContainer> container;
    std::unique_ptr<ui::ContactsView> view;
};

int selectAll(bool plain, int contacts)
{
    ArtistsTable artists(plain, contacts);
    ui::ContactListModel& model = artists.view->model();
    Heartbeat heartbeat;
    QElapsedTimer took;
    startMeasuring(heartbeat, took);
    artists.view->selectAllButton()->click();
    waitUntil([&] { return !model.collecting(); });
    runFor(200);
    printResult({ heartbeat.longest(), took.elapsed() / 1000.0, peakMemoryMB() }, static_cast<std::size_t>(model.selection().size()));
    return 0;
}

// The deletion as it was: the snapshot, a sort of every contact and the deletion in one turn.
void deleteInOnePass(ui::ContactListModel& model, ModelContext& context, const QSet<QUuid>& asked)
{
    const QSet<QUuid> ids = asked & model.shownIds();
    context.save();
    const PersistentLibrary::BackupCopy copy = PersistentLibrary::backupCopy(ContactDeletion::snapshotLabel);
    PersistentLibrary::snapshot(copy.from, copy.to);
    std::vector<std::shared_ptr<Contact>> doomed;
    for (const auto& contact : contactsNewestFirst(context)) {
        if (ids.contains(contact->id()) && contact->kind() == ContactKind::Artist)
            doomed.push_back(contact);
    }
    for (const auto& contact : doomed)
        context.remove(contact);
    context.save();
    model.setSelection(model.selection() - ids);
}

int deleteTicked(bool plain, int contacts)
{
    ArtistsTable artists(plain, contacts);
    ui::ContactsView& view = *artists.view;
    ui::ContactListModel& model = view.model();
    view.selectAllButton()->click();
    model.settleSelection();
    runFor(300);
    const std::size_t ticked = static_cast<std::size_t>(model.selection().size());

    Heartbeat heartbeat;
    QElapsedTimer took;
    startMeasuring(heartbeat, took);
    if (plain) {
        deleteInOnePass(model, artists.container->mainContext(), model.selection());
    } else {
        view.deleteSelectedButton()->click();
        waitUntil([&] { return view.deletionQuestion() != nullptr; });
        view.deletionQuestion()->findChild<QPushButton*>(QStringLiteral("confirmDeletion"))->click();
        waitUntil([&] { return !view.deleting(); });
    }
    waitUntil([&] { return !model.computing() && model.contacts().empty(); });
    runFor(200);
    const Gap gap { heartbeat.longest(), took.elapsed() / 1000.0, peakMemoryMB() };
    if (!model.selection().isEmpty() || artists.container->mainContext().hasChanges())
        std::printf("    the deletion left %lld ticked\n", static_cast<long long>(model.selection().size()));
    printResult(gap, ticked);
    return 0;
}

// Reports the gaps over 30 ms as they end, with the time since the start, when ZD_BENCH_GAPS is
// set: where in the work the window was held.
class GapWatch {
public:
    explicit GapWatch(const QElapsedTimer& took)
    {
        if (!qEnvironmentVariableIsSet("ZD_BENCH_GAPS"))
            return;
        timer_.setInterval(10);
        sinceTick_.start();
        QObject::connect(&timer_, &QTimer::timeout, [this, &took] {
            const qint64 gap = sinceTick_.restart();
            if (gap > 30)
                std::fprintf(stderr, "gap %lld ms ending at %lld ms (monotonic %.3f s)\n", static_cast<long long>(gap),
                             static_cast<long long>(took.elapsed()), sinceTick_.msecsSinceReference() / 1000.0);
        });
        timer_.start();
    }

private:
    QTimer timer_;
    QElapsedTimer sinceTick_;
};

// The path the user's window takes: signed in against the stand-in server (its sync every second,
// so that passes fall during the deletion and after it), the account's store of `contacts`
// artists opened as a start opens it, the workbench on "Артисты", every artist ticked with
// "Выбрать всех"; then "Удалить выбранных", the question confirmed, up to the emptied list and a
// second after it. The plain baseline deletes them in one pass in the window's turn.
int deleteInWindow(bool plain, int contacts)
{
    SeededAccount seeded(std::chrono::milliseconds(600000));
    CloudAccount& account = seeded.account();
    const QString path = account.container()->path();
    account.closeStore();
    fillWithContacts(path, contacts, Kinds::artistsOnly);
    // The deletion's snapshot copies the account's store, as the application wires it.
    PersistentLibrary::shared().setAccountContainerSource([&account] { return account.container().get(); });

    ui::CloudGateView::Environment environment;
    environment.refreshInterval = std::chrono::seconds(1);
    environment.isApplicationActive = [] { return true; };
    environment.updateReminders = []() -> QCoro::Task<> { co_return; };
    auto* gate = new ui::CloudGateView(account, environment);
    gate->resize(1280, 800);
    gate->show(); // its launch task restores the session, which opens the store
    waitUntil([&] { return gate->rootView() && gate->rootView()->isVisible() && !account.busy(); });
    gate->rootView()->setSelection(ui::AppSection::artists);
    QCoreApplication::processEvents();
    auto* view = gate->rootView()->findChild<ui::ContactsView*>();
    if (!view) {
        std::fprintf(stderr, "no artists screen\n");
        return 1;
    }
    ui::ContactListModel& model = view->model();
    waitUntil([&] { return model.listed() && !model.computing(); });
    view->selectAllButton()->click();
    model.settleSelection();
    runFor(300);
    const std::size_t ticked = static_cast<std::size_t>(model.selection().size());
    ModelContext& context = account.container()->mainContext();

    Heartbeat heartbeat;
    QElapsedTimer took;
    startMeasuring(heartbeat, took);
    const GapWatch watch(took);
    if (plain) {
        deleteInOnePass(model, context, model.selection());
    } else {
        view->deleteSelectedButton()->click();
        waitUntil([&] { return view->deletionQuestion() != nullptr; });
        view->deletionQuestion()->findChild<QPushButton*>(QStringLiteral("confirmDeletion"))->click();
        waitUntil([&] { return !view->deleting(); });
        if (view->deletionFailure()) {
            std::fprintf(stderr, "the deletion failed: %s\n", view->deletionFailure()->informativeText().toUtf8().constData());
            return 1;
        }
    }
    waitUntil([&] { return !model.computing() && model.contacts().empty(); });
    const double emptied = took.elapsed() / 1000.0;
    runFor(1000);
    const Gap gap { heartbeat.longest(), took.elapsed() / 1000.0, peakMemoryMB() };
    const std::size_t left = context.forEachBetween<Contact>(0, 0, [](const std::shared_ptr<Contact>&) {});
    std::printf("    %s: the list emptied after %.1f s, %zu contacts left, %s\n", plain ? "baseline" : "ours", emptied, left,
                context.hasChanges() ? "changes unsaved" : "saved");
    delete gate;
    FileWork::finish();
    PersistentLibrary::shared().setAccountContainerSource({});
    printResult(gap, ticked);
    return 0;
}

QCoro::Task<> importFile(QString path, std::shared_ptr<ModelContainer> store, std::size_t storedPerTurn);

// A small file imported while a million contacts are stored: their addresses read first.
int importOverStored(bool plain, int contacts)
{
    ArtistsTable artists(plain, contacts);
    QTemporaryDir folder;
    const QString file = QDir(folder.path()).filePath(QStringLiteral("few.csv"));
    {
        QFile few(file);
        if (!few.open(QIODevice::WriteOnly))
            throw std::runtime_error("the lead file cannot be written");
        few.write("name;email;instagram;type;tags;country\n");
        for (int i = 0; i < 1000; ++i)
            few.write(QStringLiteral("Новый %1;new%1@mail.example;@new_%1;rapper;trap;Россия\n").arg(i).toUtf8());
    }
    ui::ContactListModel& model = artists.view->model();
    const std::size_t before = model.contacts().size();
    Heartbeat heartbeat;
    QElapsedTimer took;
    startMeasuring(heartbeat, took);
    runToEnd(importFile(file, artists.container, plain ? std::numeric_limits<std::size_t>::max() : LeadFileLanding::Steps {}.storedPerTurn));
    waitUntil([&] { return !model.computing() && model.contacts().size() != before; });
    runFor(200);
    printResult({ heartbeat.longest(), took.elapsed() / 1000.0, peakMemoryMB() }, model.contacts().size() - before);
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

QCoro::Task<> importFile(QString path, std::shared_ptr<ModelContainer> store, std::size_t storedPerTurn)
{
    const ContactImport::Common common { ContactKind::Artist, QString(), QStringLiteral("Не определено") };
    LeadFileLanding::Steps steps = ContactImport::landingSteps(common);
    steps.storedPerTurn = storedPerTurn;
    QCoro::Task<std::optional<LeadFileLanding::Landed>> landing = LeadFileLanding::land(path, store, steps, [] { return true; });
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
    runToEnd(importFile(file, account.container(), LeadFileLanding::Steps {}.storedPerTurn));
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

// Signed in, the lead file of `contacts` artists imported into the account's store; the radar's
// passes given the whole store in one turn for the plain baseline.
struct RadarOverArtists {
    RadarOverArtists(bool plain, int contacts)
        : seeded(std::chrono::milliseconds(600000))
    {
        QTemporaryDir folder;
        const QString file = QDir(folder.path()).filePath(QStringLiteral("leads.csv"));
        writeLeadFile(file, contacts);
        runToEnd(importFile(file, seeded.account().container(), LeadFileLanding::Steps {}.storedPerTurn));
        const RecordPass::Turn turn = plain ? RecordPass::wholePass : RecordPass::Turn {};
        environment.account = &seeded.account();
        environment.turn = turn;
        environment.search.account = &seeded.account();
        environment.search.knownSetsTurn = turn;
        runFor(300);
    }

    ModelContext& context() { return seeded.context(); }

    std::shared_ptr<GeneratedLead> radarLead(const QString& name, const QString& email)
    {
        auto lead = GeneratedLead::create(name, LeadProvider::YouTube, QStringLiteral("UC") + QString(name).remove(' '));
        lead->setTags(QString::fromUtf8(ArtistRadar::tag));
        lead->setEmail(email);
        lead->setLeadScore(80);
        lead->setProfileURL(QStringLiteral("https://www.youtube.com/channel/UC") + QString(name).remove(' '));
        ArtistEvidence evidence;
        evidence.contacts = PublishedContacts::extract(QStringLiteral("Booking: ") + email, lead->profileURL() + QStringLiteral("/about"));
        lead->setContactSourcesJSON(evidence.encode());
        context().insert(lead);
        context().save();
        return lead;
    }

    std::unique_ptr<ui::ArtistRadarView> shownRadar()
    {
        auto radar = std::make_unique<ui::ArtistRadarView>(environment);
        radar->resize(1280, 800);
        radar->show();
        return radar;
    }

    SeededAccount seeded;
    ui::ArtistRadarView::Environment environment;
};

Gap measured(const std::function<void()>& start, const std::function<bool()>& done)
{
    Heartbeat heartbeat;
    QElapsedTimer took;
    startMeasuring(heartbeat, took);
    start();
    waitUntil(done);
    runFor(200);
    return { heartbeat.longest(), took.elapsed() / 1000.0, peakMemoryMB() };
}

// The radar shown: a lead handed over to the artist stored last has its contacts copied to it.
int radarShown(bool plain, int contacts)
{
    RadarOverArtists store(plain, contacts);
    std::shared_ptr<Contact> last;
    store.context().forEachBetween<Contact>(0, std::numeric_limits<std::size_t>::max(),
                                            [&last](std::shared_ptr<Contact> contact) { last = std::move(contact); });
    auto lead = store.radarLead(QStringLiteral("Handed Over"), QStringLiteral("handed@mail.example"));
    lead->setCrmContactID(last->id());
    store.context().save();
    const QString before = last->contactChannelsJSON();
    std::unique_ptr<ui::ArtistRadarView> radar;
    const Gap gap = measured([&] { radar = store.shownRadar(); }, [&] { return last->contactChannelsJSON() != before; });
    printResult(gap, 1);
    return 0;
}

// "Найти артистов" up to the search's end.
int radarSearch(bool plain, int contacts)
{
    RadarOverArtists store(plain, contacts);
    std::unique_ptr<ui::ArtistRadarView> radar = store.shownRadar();
    radar->styleField()->setText(QStringLiteral("drill"));
    runFor(300);
    const Gap gap = measured([&] { radar->startButton()->click(); }, [&] { return radar->startButton()->isVisible(); });
    if (!radar->message().isEmpty())
        std::printf("    %s\n", radar->message().toUtf8().constData());
    printResult(gap, static_cast<std::size_t>(radar->results()->rowCount()));
    return 0;
}

// "В CRM" on a radar lead whose address no artist has: every artist compared, then a new contact.
int radarHandOver(bool plain, int contacts)
{
    RadarOverArtists store(plain, contacts);
    auto lead = store.radarLead(QStringLiteral("Nobody Known"), QStringLiteral("nobody@mail.example"));
    std::unique_ptr<ui::ArtistRadarView> radar = store.shownRadar();
    runFor(300);
    const Gap gap = measured([&] { radar->addToCRM(lead); }, [&] { return lead->crmContactID().has_value(); });
    printResult(gap, 1);
    return 0;
}

// "В CRM" in "Все лиды": a new contact among a million.
int tableHandOver(bool, int contacts)
{
    RadarOverArtists store(false, contacts);
    auto lead = GeneratedLead::create(QStringLiteral("Table Lead"), LeadProvider::File, QStringLiteral("table-lead"));
    lead->setEmail(QStringLiteral("table@mail.example"));
    store.context().insert(lead);
    store.context().save();
    runFor(300);
    const Gap gap = measured([&] { GeneratedLeads::addToCRM(store.context(), *lead); }, [] { return true; });
    printResult(gap, 1);
    return 0;
}

// Every figure the bench takes: its name on the command line, its label and its run.
struct Figure {
    const char* key;
    const char* label;
    int (*run)(bool plain, int contacts);
};

const Figure figures[] = {
    { "cards", "search typed, cards",
      [](bool plain, int contacts) { return search(plain, CRMPreferences::cardsLayout, contacts); } },
    { "table", "search typed, table", [](bool plain, int contacts) { return search(plain, QStringLiteral("table"), contacts); } },
    { "signout", "sign-out after import", signOut },
    { "selectall", "select all, table", selectAll },
    { "delete", "delete the ticked", deleteTicked },
    { "windowdelete", "delete all, main window", deleteInWindow },
    { "import", "import over the stored", importOverStored },
    { "radarsearch", "radar search", radarSearch },
    { "radarshow", "radar shown", radarShown },
    { "handover", "radar, В CRM", radarHandOver },
    { "tablehandover", "all leads, В CRM", tableHandOver },
};

const Figure* figureNamed(const QString& key)
{
    for (const Figure& figure : figures) {
        if (key == QLatin1String(figure.key))
            return &figure;
    }
    std::fprintf(stderr, "no figure named %s\n", qPrintable(key));
    return nullptr;
}

struct Figures {
    Gap gap;
    std::size_t shown = 0;
};

Figures measure(const QString& what, const char* way, int contacts)
{
    const QList<QByteArray> parts = bench::resultOfChild({ what, QString::fromLatin1(way), QString::number(contacts) });
    Figures figures;
    figures.gap.longest = parts.value(1).toLongLong();
    figures.gap.seconds = parts.value(2).toDouble();
    figures.gap.peakMB = parts.value(3).toLong();
    figures.shown = parts.value(4).toULongLong();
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
        const Figure* figure = figureNamed(QString::fromLatin1(argv[1]));
        return figure ? figure->run(qstrcmp(argv[2], "plain") == 0, std::atoi(argv[3])) : 1;
    }
    QCoreApplication app(argc, argv);
    const int contacts = argc > 1 ? std::atoi(argv[1]) : 1076389;
    // A second argument names the figures to take: "selectall,delete".
    QStringList wanted;
    for (const Figure& figure : figures)
        wanted.append(QString::fromLatin1(figure.key));
    if (argc > 2)
        wanted = QString::fromLatin1(argv[2]).split(QLatin1Char(','));
    for (const QString& what : wanted) {
        const Figure* figure = figureNamed(what);
        if (!figure)
            return 1;
        const Figures ours = measure(what, "ours", contacts);
        const Figures plain = measure(what, "plain", contacts);
        compare(figure->label, ours.gap, plain.gap);
        std::printf("%-28s %d contacts stored, %zu listed or ticked (baseline %zu)\n", figure->label, contacts, ours.shown,
                    plain.shown);
        std::fflush(stdout);
    }
    return 0;
}
