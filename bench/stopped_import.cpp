// A lead file's storing stopped late: the rows of a 100 MB file (about 1.3 million leads, made
// as the leads table's import makes them) are stored in batches by RecordBatches::store, and the
// stop comes when all but the last few batches are saved. Prints the time from the stop to the
// import's end, ours beside a plain baseline, for two stops:
// - the account moved on: the import takes back what it saved. Baseline: the same rows deleted by
//   key with one prepared statement in one transaction on another connection to the same file
//   (and, for the floor, one DELETE over their range of keys);
// - the program's end (FileWork::finish): the import keeps what landed and the store's note of
//   the file says so. Baseline: the same plain deletion, which a take-back would cost at least.
// Arguments: the number of rows (default 1,300,000), the leads stored before (10,000).

#include "models/LeadGeneratorModels.h"
#include "platform/FileWork.h"
#include "services/Leads/GeneratedLeads.h"
#include "services/RecordBatches.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace zd;

namespace {

std::vector<ImportedLeadRow> rowsOfFile(int count, int first)
{
    std::vector<ImportedLeadRow> rows;
    rows.reserve(static_cast<size_t>(count));
    for (int i = first; i < first + count; ++i) {
        ImportedLeadRow row;
        row.name = QStringLiteral("Артист %1, MC").arg(i);
        if (i % 5 != 0)
            row.email = QStringLiteral("artist.%1@mail.ru").arg(i);
        if (i % 3 != 0 || row.email.isEmpty())
            row.instagram = QStringLiteral("https://instagram.com/artist_%1").arg(i);
        row.tags = QStringLiteral("trap, drill");
        row.country = QStringLiteral("Россия");
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::shared_ptr<Record>> leadsOf(const std::vector<ImportedLeadRow>& rows)
{
    return GeneratedLeads::prepareImport(rows, {}).records;
}

qint64 countRows(SQLite::Database& db)
{
    return db.execAndGet("SELECT COUNT(*) FROM \"GeneratedLead\"").getInt64();
}

enum class Stop { account, programsEnd };

struct Run {
    double storingMs = 0;
    double stopToEndMs = 0;
    double plainByKeyMs = 0;
    double plainRangeMs = 0;
    qint64 savedAtStop = 0;
    qint64 left = 0;
    bool stopped = false;
    bool kept = false;
};

Run run(Stop stop, int rowCount, int storedBefore)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.store"));
    auto container = std::make_shared<ModelContainer>(librarySchema(), path);
    ModelContext& context = container->mainContext();
    context.setAutosaveEnabled(false);
    for (const auto& lead : leadsOf(rowsOfFile(storedBefore, rowCount)))
        context.insert(lead);
    context.save();

    std::vector<std::shared_ptr<Record>> records = leadsOf(rowsOfFile(rowCount, 0));
    // The stop comes once this many are saved: late in the storing, a few batches before its end.
    const size_t stopAfter = records.size() - std::min<size_t>(records.size() / 20, 65536);
    const std::shared_ptr<Record> lastBeforeStop = records[stopAfter - 1];

    Run out;
    SQLite::Database plain(path.toStdString(), SQLite::OPEN_READWRITE);
    plain.exec("PRAGMA synchronous=FULL");
    QElapsedTimer storing;
    QElapsedTimer sinceStop;
    const auto stopNow = [&] {
        // Kept aside for the baseline before the clock starts.
        plain.exec("CREATE TEMP TABLE kept AS SELECT * FROM \"GeneratedLead\" WHERE zd_pk > " + std::to_string(storedBefore));
        out.savedAtStop = countRows(plain) - storedBefore;
        sinceStop.start();
    };
    const auto wanted = [&] {
        if (sinceStop.isValid())
            return stop != Stop::account;
        if (lastBeforeStop->state() != Record::State::Stored)
            return true;
        if (stop == Stop::account) {
            stopNow();
            return false;
        }
        // The program's end comes on the next turn, while the batch after this one waits for it.
        QTimer::singleShot(0, [&] {
            stopNow();
            FileWork::finish();
        });
        return true;
    };

    std::optional<RecordBatches::Outcome> outcome;
    {
        QEventLoop loop;
        auto storeAll = [&]() -> QCoro::Task<> {
            QCoro::Task<RecordBatches::Outcome> task =
                RecordBatches::store(container, std::move(records), wanted, QStringLiteral("leads.csv"));
            outcome = co_await task;
            out.stopToEndMs = sinceStop.nsecsElapsed() / 1e6;
            loop.quit();
        };
        storing.start();
        auto running = storeAll();
        if (!outcome)
            loop.exec();
        out.storingMs = storing.nsecsElapsed() / 1e6 - out.stopToEndMs;
    }
    out.left = countRows(plain) - storedBefore;
    out.stopped = outcome && outcome->stopped;
    out.kept = outcome && outcome->kept;

    // The baseline: the same rows back in the table as they were, then deleted by key in one
    // transaction; the floor: one DELETE over their range of keys.
    plain.exec("DELETE FROM \"GeneratedLead\" WHERE zd_pk > " + std::to_string(storedBefore));
    plain.exec("INSERT INTO \"GeneratedLead\" SELECT * FROM kept");
    std::vector<qint64> keys;
    {
        SQLite::Statement query(plain, "SELECT zd_pk FROM kept");
        while (query.executeStep())
            keys.push_back(query.getColumn(0).getInt64());
    }
    QElapsedTimer baseline;
    baseline.start();
    {
        SQLite::Transaction transaction(plain);
        SQLite::Statement remove(plain, "DELETE FROM \"GeneratedLead\" WHERE zd_pk = ?");
        for (qint64 key : keys) {
            remove.bind(1, static_cast<int64_t>(key));
            remove.exec();
            remove.reset();
        }
        transaction.commit();
    }
    out.plainByKeyMs = baseline.nsecsElapsed() / 1e6;
    plain.exec("INSERT INTO \"GeneratedLead\" SELECT * FROM kept");
    baseline.restart();
    plain.exec("DELETE FROM \"GeneratedLead\" WHERE zd_pk > " + std::to_string(storedBefore));
    out.plainRangeMs = baseline.nsecsElapsed() / 1e6;
    return out;
}

void print(const char* title, const Run& r)
{
    std::printf("%s: stopped with %lld of the file saved (storing took %.0f ms); %lld left after the end; stopped %s, kept %s\n",
                title, static_cast<long long>(r.savedAtStop), r.storingMs, static_cast<long long>(r.left), r.stopped ? "yes" : "NO",
                r.kept ? "yes" : "no");
    std::printf("  stop to the import's end: store %9.1f ms   plain delete by key %9.1f ms   ratio %.3f   (one DELETE over the keys' range %.1f ms)\n",
                r.stopToEndMs, r.plainByKeyMs, r.stopToEndMs / r.plainByKeyMs, r.plainRangeMs);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rowCount = argc > 1 ? std::atoi(argv[1]) : 1'300'000;
    const int storedBefore = argc > 2 ? std::atoi(argv[2]) : 10'000;
    std::printf("%d leads of a file stored after %d\n", rowCount, storedBefore);
    print("another account (taken back)", run(Stop::account, rowCount, storedBefore));
    print("the program's end", run(Stop::programsEnd, rowCount, storedBefore));
    return 0;
}
