#pragma once

#include <QCoro/QCoroTask>

#include <cstddef>
#include <memory>

namespace zd {

class ModelContainer;

// Loads a whole store without holding the window: a lead file imported as contacts leaves a
// million records, which take seconds to read. The rows are read on the file-work threads a piece
// at a time and made into records on the main thread, where they live, between the event loop's
// turns (ModelContext::beginLoading). Main thread.
namespace StoreLoading {

// Rows read in one piece on the file-work threads; the next piece is read while this one is made.
inline constexpr std::size_t rowsPerPiece = 8192;
// The main thread's time for making records in one turn of the event loop, in milliseconds, and
// the records made in the first turn, before the pace is known. Making a record touches memory
// the process has not used yet, which costs more on some machines than on others.
inline constexpr int turnMs = 8;
inline constexpr std::size_t firstTurnRows = 256;

// Every record type of the store not loaded yet, loaded whole. Whatever uses a type while it
// loads gets it whole at once (the rest read on the main thread); the pieces still coming for it
// are dropped. Throws FileWork::Stopped when the program ends first, and StoreError when the file
// cannot be read; the store is held until the end.
QCoro::Task<> load(std::shared_ptr<ModelContainer> container);

} // namespace StoreLoading

} // namespace zd
