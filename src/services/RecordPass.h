#pragma once

#include "store/ModelContext.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace zd {

// How much one slice of a RecordPass does: records (positions) and time, whichever ends first.
// The time is what keeps the window alive, whatever a record costs (a contact looked up in a hash,
// or its Instagram field read by the extractor: hundreds of times as long); the count lets a test
// act between records.
struct RecordPassTurn {
    std::size_t records = std::numeric_limits<std::size_t>::max();
    std::chrono::milliseconds time { 20 };
};

// A pass over the stored records of one or more types on the main thread, for work a click or a
// keystroke starts over every record (a million contacts read in one turn held the window for
// most of a second): a slice a turn of the event loop (FileWork::yieldTurn), the types one after
// another. When a record of a type it reads changed between two slices (the type's
// contentRevision moved), what it gathered may be stale: `restart` is called and the pass begins
// again from the first record. What fits one slice is done in the calling turn.
class RecordPass {
public:
    using Turn = RecordPassTurn;
    // Everything in the calling turn: the plain pass, as a baseline.
    static constexpr Turn wholePass { std::numeric_limits<std::size_t>::max(), std::chrono::milliseconds::max() };
    static constexpr Turn recordsOnly(std::size_t records) { return { records, std::chrono::milliseconds::max() }; }

    // Works on positions [first, last) and returns how many positions there are: for stored
    // records, the live records at those positions of a type's storage order
    // (ModelContext::forEachBetween). Sets `enough` when it needs no more of them.
    using Slice = std::function<std::size_t(ModelContext& context, std::size_t first, std::size_t last, bool& enough)>;

    explicit RecordPass(Turn turn = {});

    // Adds the records of a type, read by `slice`.
    RecordPass& over(const EntityInfo& entity, Slice slice);
    // Adds the records of T, each given to visit(const std::shared_ptr<T>&), which returns
    // whether it wants more of them.
    template <class T, class Visit>
    RecordPass& over(Visit visit)
    {
        return over(T::entityInfo(), [visit = std::move(visit)](ModelContext& context, std::size_t first, std::size_t last, bool& enough) {
            return context.forEachBetween<T>(first, last, [&](const std::shared_ptr<T>& record) {
                if (!enough)
                    enough = !visit(record);
            });
        });
    }
    // Adds work over what the types before gathered (positions of its own), spread the same way
    // and begun again with them.
    RecordPass& then(Slice slice);

    // Runs the pass; the object is taken, so it lives as long as the task. True once every stage
    // is done; false when `wanted`, asked after every turn given up (before the context is
    // touched again), says no, or the program is ending. The caller keeps `context` alive until
    // `wanted` says no.
    static QCoro::Task<bool> run(RecordPass pass, ModelContext& context, std::function<void()> restart,
                                 std::function<bool()> wanted);

private:
    struct Stage {
        const EntityInfo* entity; // null: work over what the stages before gathered
        Slice slice;
    };

    std::vector<quint64> revisions(ModelContext& context) const;

    Turn turn_;
    std::vector<Stage> stages_;
};

} // namespace zd
