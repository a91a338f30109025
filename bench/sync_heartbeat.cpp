// Sync passes over large workspaces while a 10 ms timer on the GUI thread records the longest gap
// between its ticks (goal: under 100 ms), against the stand-in server on loopback. First a
// workspace the server takes (80,000 contacts: one pass that sends it, one with nothing to do),
// then one over the server's bound (a million contacts, as a 100 MB lead file imports: the pass
// that finds it too large, then the next one). The plain baseline captures and encodes the same
// workspace on the GUI thread, as a pass once did before each request; `ratio` is the baseline's
// longest gap over ours. A first argument replaces the million.

#include "heartbeat.h"

#include "bench_support.h"
#include "models/Models.h"
#include "platform/FileWork.h"
#include "services/Cloud/CloudAccount.h"
#include "services/Cloud/CloudWorkspace.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace zd;
using namespace zd::bench;

namespace {

constexpr int kTaken = 80000;

// Contacts as the lead file's import makes them: no comments, the columns of a lead row.
void addContacts(ModelContext& context, int from, int to)
{
    const Timestamp base { 1700000000000.0 };
    context.reserve(Contact::entityInfo(), static_cast<std::size_t>(to - from));
    for (int i = from; i < to; ++i) {
        auto contact = Contact::create(QStringLiteral("Артист %1").arg(i), ContactKind::Artist,
                                       QStringLiteral("artist%1@mail.example").arg(i), QStringLiteral("Trap"), LeadStatus::New);
        contact->setInstagram(QStringLiteral("@artist_%1").arg(i));
        contact->setCountry(QStringLiteral("Россия"));
        contact->setCity(QStringLiteral("Москва"));
        contact->setNotes(QStringLiteral("Подписчиков: %1; последний релиз весной").arg(i * 7 % 100000));
        contact->setTags(QStringLiteral("trap, drill"));
        contact->setContactChannelsJSON(QStringLiteral("{\"instagram\":\"@artist_%1\"}").arg(i));
        contact->setLeadScore(i % 100);
        contact->setCreatedAt(Timestamp { base.msSince1970 + i * 1000.5 });
        context.insert(contact);
    }
    context.save();
}

Gap pass(Heartbeat& heartbeat, CloudAccount& account)
{
    QCoreApplication::processEvents();
    resetPeakMemory();
    heartbeat.reset();
    QElapsedTimer took;
    took.start();
    runToEnd(account.sync());
    const Gap gap { heartbeat.longest(), took.elapsed() / 1000.0, peakMemoryMB() };
    std::printf("    message: %s\n", account.syncMessage().toUtf8().constData());
    return gap;
}

Gap plainCaptureAndEncode(Heartbeat& heartbeat, ModelContext& context)
{
    QCoreApplication::processEvents();
    resetPeakMemory();
    heartbeat.reset();
    QElapsedTimer took;
    took.start();
    const QByteArray bytes = CloudWorkspace::capture(context).encoded();
    QCoreApplication::processEvents();
    std::printf("    canonical document: %lld bytes\n", static_cast<long long>(bytes.size()));
    return { heartbeat.longest(), took.elapsed() / 1000.0, peakMemoryMB() };
}

} // namespace

int main(int argc, char** argv)
{
    const int large = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir home;
    useOwnHome(home);
    QCoreApplication app(argc, argv);

    SeededAccount seeded(std::chrono::milliseconds(600000));
    CloudAccount& account = seeded.account();
    ModelContext& context = seeded.context();
    Heartbeat heartbeat;

    addContacts(context, 0, kTaken);
    const Gap sent = pass(heartbeat, account);
    const Gap unchanged = pass(heartbeat, account);
    const Gap plainTaken = plainCaptureAndEncode(heartbeat, context);
    compare("80,000 contacts, sent", sent, plainTaken);
    compare("80,000 contacts, unchanged", unchanged, plainTaken);

    addContacts(context, kTaken, large);
    const Gap tooLarge = pass(heartbeat, account);
    const Gap again = pass(heartbeat, account);
    const Gap plainLarge = plainCaptureAndEncode(heartbeat, context);
    const QByteArray name = QStringLiteral("%L1 contacts, too large").arg(large).toUtf8();
    compare(name.constData(), tooLarge, plainLarge);
    compare("    the next pass", again, plainLarge);
    FileWork::finish();
    return 0;
}
