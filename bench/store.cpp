// Saves 100,000 contacts with one comment each through the object store and through plain
// prepared SQLite statements, then reopens and fetches them sorted by name; prints both times.
// Then saves one changed contact, again and again, in a store of 100,000 and in one of 1,000:
// a save costs what changed, so the two should cost the same.

#include "models/Models.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <cstdio>

using namespace zd;

namespace {

// Measures the object store against hand-written SQLite on the same amount of data, each side in
// its own file. viaStore and viaPlainSqlite go through the same two phases: write everything and
// close, then open the file anew and read the contacts in name order, so opening counts in both
// phases. oneChangeSaveMs is separate: it builds a store of a given size and times single-record
// saves in it. main prints the ratios and judges none of them.
constexpr int kContacts = 100000;

// 7919 shares no factor with 100,000, so i from 0 to 99,999 yields each number once, out of order:
// 1 gives 007919, 13 gives 002947. Sorting by name therefore has real work to do. Six padded
// digits make text order equal number order, and the largest product, 791,892,081, still fits an
// int.
QString nameFor(int i)
{
    return QStringLiteral("Артист %1").arg((i * 7919) % kContacts, 6, 10, QChar(u'0'));
}

// Both in milliseconds.
struct Timings {
    double saveMs = 0;
    double fetchMs = 0;
};

Timings viaStore(const QString& path)
{
    Timings t;
    QElapsedTimer timer;
    timer.start();
    {
        ModelContainer container(librarySchema(), path);
        ModelContext& context = container.mainContext();
        context.setAutosaveEnabled(false);
        for (int i = 0; i < kContacts; ++i) {
            auto contact = Contact::create(nameFor(i), ContactKind::Artist, QStringLiteral("a%1@mail.example").arg(i),
                                           QStringLiteral("Trap"), LeadStatus::New);
            context.insert(contact);
            // The comment is not inserted by itself; it is only given its contact, which is
            // already in the context.
            LeadComment::create(QStringLiteral("Первый комментарий %1").arg(i), contact);
        }
        context.save();
    }
    // Read after the block, so the time includes closing the container.
    t.saveMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    ModelContainer container(librarySchema(), path);
    const auto sorted = container.mainContext().fetch<Contact>({ {}, { { Contact::f_name, true } }, {} });
    t.fetchMs = timer.nsecsElapsed() / 1e6;
    // A wrong count is only reported; the times are still returned and printed.
    if (sorted.size() != kContacts)
        std::fprintf(stderr, "store fetched %zu contacts\n", sorted.size());
    return t;
}

// The same tables and columns, written and read with plain statements.
struct PlainContact {
    // The member order matters: the rows below are filled by position, and the order matches the
    // table's columns after pk.
    QString contactChannelsJSON, id, name, realName, email, instagram, country, city, genre, notes, tags, kindRaw, typeRaw, statusRaw;
    qint64 leadScore = 50;
    double createdAt = 0;
};

Timings viaPlainSqlite(const QString& path)
{
    Timings t;
    QElapsedTimer timer;
    timer.start();
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // In WAL mode with synchronous=NORMAL, SQLite syncs at checkpoints and not at each commit,
        // which keeps the baseline's commit cheap.
        db.exec("PRAGMA journal_mode=WAL");
        db.exec("PRAGMA synchronous=NORMAL");
        db.exec("CREATE TABLE Contact (pk INTEGER PRIMARY KEY, contactChannelsJSON TEXT, id TEXT, name TEXT, realName TEXT, email TEXT, "
                "instagram TEXT, country TEXT, city TEXT, genre TEXT, notes TEXT, tags TEXT, kindRaw TEXT, typeRaw TEXT, statusRaw TEXT, "
                "leadScore INTEGER, createdAt REAL, lastContact REAL)");
        db.exec("CREATE TABLE LeadComment (pk INTEGER PRIMARY KEY, id TEXT, text TEXT, createdAt REAL, editedAt REAL, contact INTEGER)");
        // Built inside the timed part, as viaStore creates its contacts inside its own.
        std::vector<PlainContact> rows;
        rows.reserve(kContacts);
        for (int i = 0; i < kContacts; ++i) {
            rows.push_back({ QStringLiteral("[]"), uuidText(QUuid::createUuid()), nameFor(i), {}, QStringLiteral("a%1@mail.example").arg(i), {},
                             {}, {}, QStringLiteral("Trap"), {}, {}, QStringLiteral("Артист"), QStringLiteral("Не определено"),
                             QStringLiteral("New"), 50, Timestamp::now().msSince1970 });
        }
        // One transaction for all 200,000 inserts; without it each would commit on its own and the
        // baseline would mostly measure commits.
        SQLite::Transaction transaction(db);
        SQLite::Statement insertContact(db, "INSERT INTO Contact VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        SQLite::Statement insertComment(db, "INSERT INTO LeadComment VALUES (?,?,?,?,?,?)");
        for (int i = 0; i < kContacts; ++i) {
            const PlainContact& r = rows[static_cast<size_t>(i)];
            // SQLite numbers parameters from 1: 1 is the key, 2 to 15 the texts, 16 the score, 17
            // createdAt and 18 lastContact.
            int c = 1;
            insertContact.bind(c++, static_cast<int64_t>(i + 1));
            for (const QString* s : { &r.contactChannelsJSON, &r.id, &r.name, &r.realName, &r.email, &r.instagram, &r.country, &r.city,
                                      &r.genre, &r.notes, &r.tags, &r.kindRaw, &r.typeRaw, &r.statusRaw }) {
                const QByteArray utf8 = s->toUtf8();
                // bind copies the bytes, so utf8 may end with this pass of the loop although exec
                // comes later.
                insertContact.bind(c++, utf8.constData(), utf8.size());
            }
            insertContact.bind(c++, static_cast<int64_t>(r.leadScore));
            insertContact.bind(c++, r.createdAt);
            // Binding an index without a value stores NULL.
            insertContact.bind(c++);
            insertContact.exec();
            // A statement that has run must be reset before it can be bound again.
            insertContact.reset();
            const QByteArray text = QStringLiteral("Первый комментарий %1").arg(i).toUtf8();
            insertComment.bind(1, static_cast<int64_t>(i + 1));
            insertComment.bind(2, uuidText(QUuid::createUuid()).toStdString());
            insertComment.bind(3, text.constData(), text.size());
            insertComment.bind(4, Timestamp::now().msSince1970);
            insertComment.bind(5);
            // The key given to the contact in this same pass: i = 0 links comment 1 to contact 1.
            insertComment.bind(6, static_cast<int64_t>(i + 1));
            insertComment.exec();
            insertComment.reset();
        }
        // Without the commit, the transaction's destructor would roll everything back.
        transaction.commit();
    }
    t.saveMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement query(db, "SELECT * FROM Contact ORDER BY name");
    std::vector<PlainContact> rows;
    while (query.executeStep()) {
        PlainContact r;
        QString* texts[] = { &r.contactChannelsJSON, &r.id, &r.name, &r.realName, &r.email, &r.instagram, &r.country, &r.city,
                             &r.genre, &r.notes, &r.tags, &r.kindRaw, &r.typeRaw, &r.statusRaw };
        // Result columns count from 0 and column 0 is pk, so the 14 texts are columns 1 to 14, the
        // score 15 and createdAt 16. Column 17, lastContact, is not read.
        for (int c = 0; c < 14; ++c) {
            const SQLite::Column column = query.getColumn(c + 1);
            *texts[c] = QString::fromUtf8(static_cast<const char*>(column.getBlob()), column.getBytes());
        }
        r.leadScore = query.getColumn(15).getInt64();
        r.createdAt = query.getColumn(16).getDouble();
        rows.push_back(std::move(r));
    }
    t.fetchMs = timer.nsecsElapsed() / 1e6;
    return t;
}

// The median time of saving one changed contact in a store of `contacts` contacts, every one of
// them loaded into the context.
double oneChangeSaveMs(const QString& path, int contacts)
{
    ModelContainer container(librarySchema(), path);
    ModelContext& context = container.mainContext();
    context.setAutosaveEnabled(false);
    for (int i = 0; i < contacts; ++i) {
        context.insert(Contact::create(nameFor(i), ContactKind::Artist, QStringLiteral("a%1@mail.example").arg(i),
                                       QStringLiteral("Trap"), LeadStatus::New));
    }
    context.save();
    const auto all = context.fetch<Contact>();
    constexpr int kSaves = 301;
    std::vector<double> took;
    took.reserve(kSaves);
    QElapsedTimer timer;
    for (int i = 0; i < kSaves; ++i) {
        // The step spreads the changes over the store: with 1,000 contacts, passes 0, 1 and 2 take
        // positions 0, 919 and 838. No position repeats within 301 passes in either size, and each
        // note is new, so every save has one real change to write.
        all[static_cast<size_t>(i * 7919) % all.size()]->setNotes(QStringLiteral("Заметка %1").arg(i));
        // Started after the setter, so only the save is timed.
        timer.start();
        context.save();
        took.push_back(timer.nsecsElapsed() / 1e6);
    }
    // 301 is odd, so the median is the single element at index 150; nth_element puts it there
    // without sorting the rest.
    std::nth_element(took.begin(), took.begin() + kSaves / 2, took.end());
    return took[kSaves / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const Timings plain = viaPlainSqlite(dir.filePath(QStringLiteral("plain.sqlite")));
    const Timings store = viaStore(dir.filePath(QStringLiteral("store.store")));
    std::printf("%d contacts with one comment each\n", kContacts);
    std::printf("save:  store %8.1f ms   plain SQLite %8.1f ms   ratio %.2f\n", store.saveMs, plain.saveMs, store.saveMs / plain.saveMs);
    std::printf("fetch: store %8.1f ms   plain SQLite %8.1f ms   ratio %.2f (sorted by name, after reopening)\n", store.fetchMs,
                plain.fetchMs, store.fetchMs / plain.fetchMs);
    // The same function at two sizes. A ratio near 1 means that a save's cost does not grow with
    // the store; near 100 would mean that it grows in step with it.
    const double small = oneChangeSaveMs(dir.filePath(QStringLiteral("small.store")), 1000);
    const double large = oneChangeSaveMs(dir.filePath(QStringLiteral("large.store")), kContacts);
    std::printf("one changed contact saved (median of 301): store of %d %8.3f ms   store of 1000 %8.3f ms   ratio %.2f\n",
                kContacts, large, small, large / small);
    return 0;
}
