// A lead file's storing stopped late: the rows of a 100 MB file (about 1.3 million leads, made
// as the leads table's import makes them) are stored in batches by RecordBatches::store, and the
// program's end comes when all but the last few batches are saved. Prints the time from the stop
// to the import's end (what the stopped import takes back) beside a plain baseline: the same rows
// deleted by key with one prepared statement in one transaction on another connection to the same
// file. Arguments: the number of rows (default 1,300,000), the leads stored before (10,000).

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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rowCount = argc > 1 ? std::atoi(argv[1]) : 1'300'000;
    const int storedBefore = argc > 2 ? std::atoi(argv[2]) : 10'000;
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

    SQLite::Database plain(path.toStdString(), SQLite::OPEN_READWRITE);
    plain.exec("PRAGMA synchronous=FULL");
    QElapsedTimer storing;
    QElapsedTimer sinceStop;
    qint64 savedAtStop = 0;
    const auto wanted = [&] {
        if (sinceStop.isValid())
            return false;
        if (lastBeforeStop->state() != Record::State::Stored)
            return true;
        // Kept aside for the baseline before the clock starts.
        plain.exec("CREATE TEMP TABLE kept AS SELECT * FROM \"GeneratedLead\" WHERE zd_pk > " + std::to_string(storedBefore));
        savedAtStop = countRows(plain);
        sinceStop.start();
        return false;
    };

    std::optional<RecordBatches::Outcome> outcome;
    double storingMs = 0;
    double takeBackMs = 0;
    {
        QEventLoop loop;
        auto run = [&]() -> QCoro::Task<> {
            QCoro::Task<RecordBatches::Outcome> task = RecordBatches::store(container, std::move(records), wanted);
            outcome = co_await task;
            takeBackMs = sinceStop.nsecsElapsed() / 1e6;
            loop.quit();
        };
        storing.start();
        auto running = run();
        if (!outcome)
            loop.exec();
        storingMs = storing.nsecsElapsed() / 1e6 - takeBackMs;
    }
    const qint64 left = countRows(plain);

    // The baseline: the same rows back in the table, then deleted by key in one transaction.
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
    const double baselineMs = baseline.nsecsElapsed() / 1e6;
    // The floor of any deletion of these rows: one statement over their range of keys.
    plain.exec("INSERT INTO \"GeneratedLead\" SELECT * FROM kept");
    baseline.restart();
    plain.exec("DELETE FROM \"GeneratedLead\" WHERE zd_pk > " + std::to_string(storedBefore));
    const double rangeMs = baseline.nsecsElapsed() / 1e6;

    std::printf("%d leads of a file stored after %d; stopped with %zu saved (%lld rows in the table), storing took %.0f ms\n",
                rowCount, storedBefore, stopAfter, static_cast<long long>(savedAtStop), storingMs);
    std::printf("rows left after the stop: %lld (the %d stored before: %s); stopped: %s\n", static_cast<long long>(left),
                storedBefore, left == storedBefore ? "yes" : "NO", outcome && outcome->stopped ? "yes" : "NO");
    std::printf("stop to the import's end: store %9.1f ms   plain delete by key %9.1f ms   ratio %.2f\n", takeBackMs, baselineMs,
                takeBackMs / baselineMs);
    std::printf("(one DELETE over the range of their keys: %.1f ms)\n", rangeMs);
    return 0;
}
