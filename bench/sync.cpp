// One synchronisation pass with nothing to do over a workspace of 5,000 contacts with three
// comments each and 1,000 tasks, against the stand-in server on loopback, beside a plain JSON
// encode of the same records in the same run. Prints both times (median of several runs) and
// their ratio; the pass should stay within three times the plain encode.

#include "bench_support.h"
#include "models/Models.h"
#include "services/Cloud/CloudAccount.h"
#include "services/Cloud/CloudWorkspace.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

using namespace zd;
using namespace zd::bench;

namespace {

// With three comments per contact this makes 5,000 + 15,000 + 1,000 = 21,000 records, and
// plainEncode walks the same ones, so changing a count moves both sides of the ratio.
constexpr int kContacts = 5000;
constexpr int kCommentsPerContact = 3;
constexpr int kTasks = 1000;
// An odd number of runs has one middle value: of seven sorted times the fourth, with three on
// either side, so a single slow run does not shift the result much.
constexpr int kRuns = 7;

// Inserts the contacts with their comments, then the tasks, and saves once at the end. main calls
// it before the first sync, so that untimed pass finds the records to send.
void fillWorkspace(ModelContext& context)
{
    const Timestamp base { 1700000000000.0 };
    for (int i = 0; i < kContacts; ++i) {
        auto contact = Contact::create(QStringLiteral("Артист %1").arg(i), ContactKind::Artist,
                                       QStringLiteral("artist%1@mail.example").arg(i), QStringLiteral("Trap"), LeadStatus::New);
        contact->setCity(QStringLiteral("Москва"));
        contact->setNotes(QStringLiteral("Любит тёмные биты, звонить после 18:00"));
        // The step of 1000.5 puts odd contacts on half a millisecond: contact 1 gets
        // 1700000001000.5. The dates therefore carry a fraction that the encoding has to write
        // out.
        contact->setCreatedAt(Timestamp { base.msSince1970 + i * 1000.5 });
        context.insert(contact);
        for (int c = 0; c < kCommentsPerContact; ++c) {
            // The comment is tied to its contact here; plainEncode has no fetch for comments and
            // reaches them through contact->comments().
            auto comment = LeadComment::create(QStringLiteral("Комментарий %1 к контакту %2").arg(c).arg(i), contact);
            context.insert(comment);
        }
    }
    for (int i = 0; i < kTasks; ++i)
        context.insert(ProducerTask::create(QStringLiteral("Задача %1").arg(i), Timestamp { base.msSince1970 + i * 60000.0 }));
    context.save();
}

std::string text(const QString& value)
{
    // toStdString gives UTF-8, which nlohmann::json needs: dump() throws on a string that is not
    // valid UTF-8, and most of the text here is Cyrillic.
    return value.toStdString();
}

// The same records written as JSON the straightforward way: one object per record, no sorting.
std::string plainEncode(ModelContext& context)
{
    // Started as an explicit array because a default json value is null, so with no contacts the
    // output would say null instead of [].
    nlohmann::json contacts = nlohmann::json::array();
    for (const auto& contact : context.fetch<Contact>()) {
        nlohmann::json comments = nlohmann::json::array();
        for (const auto& comment : contact->comments())
            comments.push_back({ { "id", text(uuidText(comment->id())) },
                                 { "text", text(comment->text()) },
                                 { "createdAt", comment->createdAt().msSince1970 } });
        // Each inner pair begins with a string, so the library builds an object from the list, not
        // an array of arrays. The finished comments are moved in, which spares a deep copy per
        // contact.
        contacts.push_back({ { "id", text(uuidText(contact->id())) },
                             { "name", text(contact->name()) },
                             { "realName", text(contact->realName()) },
                             { "email", text(contact->email()) },
                             { "instagram", text(contact->instagram()) },
                             { "country", text(contact->country()) },
                             { "city", text(contact->city()) },
                             { "genre", text(contact->genre()) },
                             { "notes", text(contact->notes()) },
                             { "tags", text(contact->tags()) },
                             { "kindRaw", text(contact->kindRaw()) },
                             { "typeRaw", text(contact->typeRaw()) },
                             { "statusRaw", text(contact->statusRaw()) },
                             { "contactChannelsJSON", text(contact->contactChannelsJSON()) },
                             { "leadScore", contact->leadScore() },
                             { "createdAt", contact->createdAt().msSince1970 },
                             { "comments", std::move(comments) } });
    }
    nlohmann::json tasks = nlohmann::json::array();
    for (const auto& task : context.fetch<ProducerTask>())
        tasks.push_back({ { "id", text(uuidText(task->id())) },
                          { "title", text(task->title()) },
                          { "dueDate", task->dueDate().msSince1970 },
                          { "isCompleted", task->isCompleted() },
                          { "isRecurring", task->isRecurring() },
                          { "notes", text(task->notes()) },
                          { "contactID", text(task->contactID()) },
                          { "priority", task->priority() },
                          { "reminderMinutes", task->reminderMinutes() } });
    // dump() without an indent writes compact text. Both arrays are moved, so the time measured is
    // for building and writing the records, not for copying them again.
    return nlohmann::json { { "contacts", std::move(contacts) }, { "tasks", std::move(tasks) } }.dump();
}

} // namespace

// Fills and uploads the workspace first, then times a pass and a plain encode in turn, so that a
// change in the machine's load touches both series alike.
int main(int argc, char** argv)
{
    // Declared first and so destroyed last: the folder outlives the application and the account
    // that work in it.
    QTemporaryDir home;
    useOwnHome(home);
    QCoreApplication app(argc, argv);

    SeededAccount seeded(std::chrono::milliseconds(120000));
    CloudAccount& account = seeded.account();
    ModelContext& context = seeded.context();
    fillWorkspace(context);
    runToEnd(account.sync());
    // The version after the upload is the reference for the check behind the loop.
    const qint64 uploaded = account.version();
    // Encoded once outside the timed loop, since only its size is printed.
    const qsizetype canonicalBytes = CloudWorkspace::capture(context).encoded().size();

    std::vector<double> passes;
    std::vector<double> encodes;
    std::size_t plainBytes = 0;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        runToEnd(account.sync());
        // Nanoseconds to milliseconds: 12,500,000 / 1e6 = 12.5.
        passes.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        plainBytes = plainEncode(context).size();
        encodes.push_back(timer.nsecsElapsed() / 1e6);
    }
    // A changed version or a conflict shows that a timed pass had work to do. Its time would not
    // be that of an idle pass, so the run ends with 1 before any figure is printed.
    if (account.version() != uploaded || account.conflict()) {
        std::fprintf(stderr, "a pass did something: %s\n", account.syncMessage().toUtf8().constData());
        return 1;
    }

    const double pass = median(passes);
    const double encode = median(encodes);
    std::printf("workspace: %d contacts x %d comments, %d tasks; canonical document %lld bytes, plain %zu bytes\n", kContacts,
                kCommentsPerContact, kTasks, static_cast<long long>(canonicalBytes), plainBytes);
    std::printf("sync pass with nothing to do: %8.1f ms (median of %d)\n", pass, kRuns);
    std::printf("plain JSON encode:            %8.1f ms (median of %d)\n", encode, kRuns);
    // A pass of 30 ms beside an encode of 12 ms prints 2.50. The target is only printed: a higher
    // ratio still returns 0.
    std::printf("ratio pass / encode:          %8.2f (target: at most 3)\n", pass / encode);
    return 0;
}
