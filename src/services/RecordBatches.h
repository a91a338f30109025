#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace zd {

class ModelContainer;
class Record;

// Records made elsewhere (a file import's, on the file work's threads) stored into the main
// context a batch at a time: each batch inserted and saved in one save, the event loop running
// between batches, so a million rows never hold the window. Main thread.
namespace RecordBatches {

// How long one batch may take on the main thread, in milliseconds: batches are sized to it.
inline constexpr int turnMs = 25;
// The records of the first batch, before the pace is known.
inline constexpr std::size_t firstBatch = 256;

struct Outcome {
    std::vector<std::shared_ptr<Record>> records;  // as handed in
    std::size_t inserted = 0;   // records inserted, from the first; all saved unless `failure`
    std::exception_ptr failure; // the save that failed: its batch is inserted and unsaved
    // `wanted` said no, or the program is ending: the rest were not inserted and the batches
    // saved were taken back (`inserted` is 0).
    bool stopped = false;
};

// Inserts and saves the records in order, in batches, at least one save even for none. Asks
// `wanted` before each batch (the account's generation) and stops when it says no or the program
// ends; what was stopped lands nothing: the records saved are deleted again in one more save (one
// that fails leaves the deletions to the context's next save). The context's `changed` is held
// back until the end, so the lists over it are rebuilt once, not once per batch. The store is held
// while the records are stored.
QCoro::Task<Outcome> store(std::shared_ptr<ModelContainer> container, std::vector<std::shared_ptr<Record>> records,
                           std::function<bool()> wanted);

// Drops the references to the records on the file work's threads: a million of them take 40 ms
// and more to let go of, and those a stopped storing took back are freed with them. What holds
// a record elsewhere (the context, a list) keeps it on the main thread.
void release(std::vector<std::shared_ptr<Record>>&& records);

} // namespace RecordBatches

} // namespace zd
