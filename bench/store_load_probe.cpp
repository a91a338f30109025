// Scratch: costs of loading a large store (not committed).
#include "heartbeat.h"
#include "bench_support.h"
#include "models/Models.h"
#include "platform/FileWork.h"
#include "services/StoreLoading.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/StoredRows.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <cstdio>

using namespace zd;
using namespace zd::bench;

// Fills a store file with contacts through plain SQL, then, in later runs, times one way of
// loading it, chosen by the second argument. The container is opened first only to create the
// tables, and the rows then go in through a separate connection. The fill mode returns at once, so
// the other modes need a file that an earlier run left at the same path. They range from bare row
// reading, through a whole load at one fetch, to two loads in pieces that also report the longest
// gap.
static void fillWithContacts(const QString& path, int count)
{
    { ModelContainer made(librarySchema(), path); }
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    db.exec("PRAGMA journal_mode=WAL");
    const EntityInfo& entity = Contact::entityInfo();
    QString columns;
    QString marks;
    // Names and marks grow together, so the nth mark stands for the nth field. The inserts below
    // rely on that: they use a field's index plus 1 as its parameter number.
    for (const FieldSpec& field : entity.fields) {
        columns += (columns.isEmpty() ? QString() : QStringLiteral(", ")) + ModelContainer::columnName(field);
        marks += marks.isEmpty() ? QStringLiteral("?") : QStringLiteral(", ?");
    }
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(ModelContainer::tableName(entity), columns, marks).toStdString());
    const double base = 1700000000000.0;
    // Picked by i % 8, so three rows in eight are "New" and one in eight is "VIP": 125,000 of a
    // million.
    static const char* const statuses[] = { "New", "New", "New", "Call back", "Follow up", "Deposit", "VIP", "Closed" };
    for (int i = 0; i < count; ++i) {
        // Field indexes start at 0, parameters at 1. A null QString turns into an empty
        // std::string here, so realName is stored as empty text and not as NULL.
        const auto text = [&](int field, const QString& value) { insert.bind(field + 1, value.toUtf8().toStdString()); };
        text(Contact::f_contactChannelsJSON, QStringLiteral("[{\"channel\":\"email\",\"value\":\"artist%1@mail.example\"}]").arg(i));
        text(Contact::f_id, uuidText(QUuid::createUuid()));
        text(Contact::f_name, QStringLiteral("Артист %1").arg(i));
        text(Contact::f_realName, QString());
        text(Contact::f_email, QStringLiteral("artist%1@mail.example").arg(i));
        text(Contact::f_instagram, QStringLiteral("@artist_%1").arg(i));
        text(Contact::f_country, QStringLiteral("Россия"));
        text(Contact::f_city, QStringLiteral("Москва"));
        text(Contact::f_genre, QStringLiteral("Trap"));
        text(Contact::f_notes, QStringLiteral("Подписчиков: %1; последний релиз весной").arg(i * 7 % 100000));
        text(Contact::f_tags, QStringLiteral("Импорт"));
        text(Contact::f_kindRaw, i % 5 == 0 ? QStringLiteral("Продюсер") : QStringLiteral("Артист"));
        text(Contact::f_typeRaw, QStringLiteral("Не определено"));
        text(Contact::f_statusRaw, QString::fromLatin1(statuses[i % 8]));
        insert.bind(Contact::f_leadScore + 1, static_cast<int64_t>(i % 100));
        // The half makes every odd row's time fractional, so the column carries values that an
        // integer could not hold.
        insert.bind(Contact::f_createdAt + 1, base + i * 1000.5);
        insert.bind(Contact::f_lastContact + 1);
        insert.exec();
        insert.reset();
    }
    transaction.commit();
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Only fill uses the count; the other modes take whatever the file holds.
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const QString mode = argc > 2 ? QString::fromLatin1(argv[2]) : QStringLiteral("fill");
    const QString path = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("/tmp/probe.store");
    QElapsedTimer t;
    t.start();
    if (mode == "fill") {
        // The -wal and -shm files belong to the old database and must go with it, or SQLite could
        // find an old log beside the new file.
        QFile::remove(path); QFile::remove(path + "-wal"); QFile::remove(path + "-shm");
        fillWithContacts(path, count);
        std::printf("fill %lld ms\n", t.elapsed());
        return 0;
    }
    if (mode == "read") {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        t.restart();
        std::size_t rows = 0;
        RepeatedTexts texts;
        // Pages by key: each read continues after the last key of the one before. A million rows
        // take 122 full batches and a last one of 576, which ends the loop. If the count divides
        // evenly, an empty batch ends it, before keys.back() is reached.
        for (qint64 after = 0;;) {
            StoredRows r = readStoredRows(db, Contact::entityInfo(), after, std::numeric_limits<qint64>::max(), 8192, texts);
            rows += r.size();
            if (r.size() < 8192) break;
            after = r.keys.back();
        }
        std::printf("read rows into values: %zu in %lld ms\n", rows, t.elapsed());
    } else if (mode == "whole") {
        resetPeakMemory();
        t.restart();
        // The time covers opening the container as well as the first fetch.
        ModelContainer c(librarySchema(), path);
        const auto n = c.mainContext().fetch<Contact>().size();
        std::printf("whole load at a fetch: %zu in %lld ms, peak %ld MB\n", n, t.elapsed(), peakMemoryMB());
        // The same context is asked again, so these passes leave out opening the file. The first
        // loop has fetch build a list each time, the second walks the records by reference.
        t.restart();
        for (int i = 0; i < 3; ++i) {
            qsizetype k = 0;
            for (const auto& contact : c.mainContext().fetch<Contact>())
                k += contact->leadStatus() == LeadStatus::Vip ? 1 : 0;
            (void)k;
        }
        // Whole milliseconds divided by whole numbers: 100 ms over three passes prints 33.
        std::printf("fetch + leadStatus: %lld ms each\n", t.elapsed() / 3);
        t.restart();
        for (int i = 0; i < 3; ++i) {
            qsizetype k = 0;
            c.mainContext().forEach<Contact>([&](const Contact& contact) { k += contact.leadStatus() == LeadStatus::Vip ? 1 : 0; });
            (void)k;
        }
        std::printf("forEach + leadStatus: %lld ms each\n", t.elapsed() / 3);
        t.restart();
    } else if (mode == "pieces") {
        auto container = std::make_shared<ModelContainer>(librarySchema(), path);
        Heartbeat heartbeat;
        // Events already waiting run before the heartbeat is reset, so they do not count as a gap
        // in the load.
        QCoreApplication::processEvents();
        resetPeakMemory();
        heartbeat.reset();
        t.restart();
        runToEnd(StoreLoading::load(container));
        std::printf("load in pieces: %lld ms, longest gap %lld ms, peak %ld MB\n", t.elapsed(), heartbeat.longest(), peakMemoryMB());
        t.restart();
        // Drops main's own reference, so the time shows the cost of freeing the records only if
        // nothing else still holds the container.
        container.reset();
        std::printf("container freed: %lld ms\n", t.elapsed());
    } else if (mode == "main") {
        auto container = std::make_shared<ModelContainer>(librarySchema(), path);
        ModelContext& context = container->mainContext();
        Heartbeat heartbeat;
        QCoreApplication::processEvents();
        resetPeakMemory();
        heartbeat.reset();
        t.restart();
        StoreLoadPlan plan = context.beginLoading();
        RepeatedTexts texts;
        for (const auto& type : plan.types) {
            qint64 after = 0;
            for (;;) {
                // Reads through the container's own connection, on this thread, and within the
                // bound the plan gives for the type.
                StoredRows rows = readStoredRows(container->database(), *type.entity, after, type.storedBelow, 2048, texts);
                // Worked out before adopt, because rows is moved from there and its size and keys
                // can no longer be relied on.
                const bool last = rows.size() < 2048;
                if (!rows.empty()) after = rows.keys.back();
                context.adopt(std::move(rows));
                // Lets the heartbeat run between pieces, so a gap spans about one read and one
                // adopt.
                QCoreApplication::processEvents();
                // Comes once per type, after its last piece is adopted and before its owners are
                // linked.
                if (last) { context.endRows(*type.entity); break; }
            }
            // Repeats in steps of up to 65,536 until a call reports 0. No events are processed
            // between the steps, so a type's whole linking can show up as one gap.
            while (context.linkOwners(*type.entity, 65536) > 0) {}
        }
        std::printf("main thread pieces: %lld ms, longest gap %lld ms, peak %ld MB\n", t.elapsed(), heartbeat.longest(), peakMemoryMB());
        t.restart();
        container.reset();
        std::printf("container freed: %lld ms\n", t.elapsed());
    }
    FileWork::finish();
    return 0;
}
