#pragma once

#include "platform/FileWorkStop.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zd {

class ModelContainer;
class ModelContext;
class Record;

// Records made elsewhere (a file import's, on the file work's threads) stored into the main
// context a batch at a time: each batch inserted and saved in one save, the event loop running
// between batches, so a million rows never hold the window. Main thread.
namespace RecordBatches {

// How long one batch may take on the main thread, in milliseconds: batches are sized to it.
inline constexpr int turnMs = 25;
// The records of the first batch, before the pace is known.
inline constexpr std::size_t firstBatch = 256;

// Records a stop may take back within the program's end: deleting rows costs about what storing
// them did (1.2 million leads, 6 s; SQLite alone, 3 s), so a stop after more keeps what was saved
// and leaves the store's note of the file cut short for the next start.
inline constexpr std::size_t takeBackLimit = 65536;

// The store's note of a file whose records were being stored: written in the same transaction as
// each batch and cleared with the last, so a program that ended (or was killed) midway leaves it
// behind with what landed.
struct Unfinished {
    QString file;       // the path of the file
    qint64 landed = 0;  // its records saved
    qint64 records = 0; // its records to store (the file's rows but its duplicates)

    QByteArray encoded() const;
    static std::optional<Unfinished> decode(const QByteArray& bytes);
    friend bool operator==(const Unfinished&, const Unfinished&) = default;
};

// The store value that holds it; an empty value is no note.
inline constexpr char unfinishedKey[] = "import.unfinished";

// The note the store holds, if any. Throws StoreError when the store cannot be read.
std::optional<Unfinished> unfinished(ModelContext& context);
// Clears the note with the context's next save.
void forgetUnfinished(ModelContext& context);

struct Outcome {
    std::vector<std::shared_ptr<Record>> records;  // as handed in
    std::size_t inserted = 0;   // records inserted, from the first; all saved unless `failure`
    std::exception_ptr failure; // the save that failed: its batch is inserted and unsaved
    // `wanted` said no, or the program is ending: the rest were not inserted and the batches
    // saved were taken back (`inserted` is 0), but for a program ending after more than
    // `takeBackLimit` were saved: those stay, and so does the store's note (`kept`).
    bool stopped = false;
    bool kept = false;
};

// What a failed save leaves: the records inserted wait in the context for its next save (the
// leads table's edits are saved later, as any), or they are taken back as a stop takes them back
// (`inserted` is 0), so nothing of the file stays behind (the contact import).
enum class AfterFailure { keepForNextSave, takeBack };

// Inserts and saves the records in order, in batches, at least one save even for none. Asks
// `wanted` before each batch (the account's generation, the import cancelled) and stops when it
// says no or the program ends; what was stopped lands nothing: the records saved are deleted
// again, in batches from the last with the event loop running between them (one save that fails
// leaves the deletions of the rest to the context's next save), unless the program is ending with
// more than `takeBackLimit` still saved (see `Outcome::kept`). `stop` ("Отмена") is heard at once
// while a batch waits for the store's log to be copied, as the program's end is. Each batch's save notes `file` and
// what landed in the store (`Unfinished`); the end clears the note. The context's `changed` is
// held back until the end, so the lists over it are rebuilt once, not once per batch. The store
// is held while the records are stored. It ends with the log synced and copied back into the store
// file (the window alive), so the store's close right after has nothing to copy.
QCoro::Task<Outcome> store(std::shared_ptr<ModelContainer> container, std::vector<std::shared_ptr<Record>> records,
                           std::function<bool()> wanted, QString file,
                           AfterFailure afterFailure = AfterFailure::keepForNextSave, FileWork::StopRequest stop = {});

struct Removal {
    std::size_t removed = 0;    // records deleted and saved
    std::exception_ptr failure; // the save that failed: its batch was rolled back
    bool stopped = false;       // `wanted` said no, or the program is ending
};

// Deletes the records (with what they own), given in their storage order, in batches paced as
// store()'s from the last, each batch deleted and
// saved in one save, the event loop running between them and the context's `changed` held back
// until the end: a million contacts deleted in one save held the window five seconds. A record
// deleted already, or that `still` no longer wants gone when its batch comes, stays as it is.
// Asks `wanted` before each batch but the first and stops when it says no or the program ends. A
// save that fails is rolled back and ends the deletion: what the batches before deleted stays
// deleted. Everything in one save when the records fit the first batch. Ends as store() does,
// the log copied back.
QCoro::Task<Removal> remove(std::shared_ptr<ModelContainer> container, std::vector<std::shared_ptr<Record>> records,
                            std::function<bool(const Record&)> still, std::function<bool()> wanted);

// Drops the references to the records on the file work's threads: a million of them take 40 ms
// and more to let go of, and those a stopped storing took back are freed with them. What holds
// a record elsewhere (the context, a list) keeps it on the main thread.
void release(std::vector<std::shared_ptr<Record>>&& records);

} // namespace RecordBatches

} // namespace zd
