#pragma once

#include "platform/FileWork.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

// Work on the files the user picked or owns (a lead file, a beat, a kit's archive, a cover, an
// attachment): a drive that stopped answering holds a read for a minute or for ever, and neither
// the program's end nor "Отмена" may wait for it. The work runs on a thread of its own that
// nothing joins; its task ends without it when it is let go of.
namespace zd::FileWork {

// How long the program's end waits for work on the user's files to hear it and stop: a copy hears
// it within a chunk, a read that blocks does not within any time.
inline constexpr int endGraceMs = 500;

// Requests `stop` ("Отмена") and lets go at once of the work of runOnUserFiles that hears it: its
// task resumes with Stopped from the event loop, the work goes on alone until it hears the stop.
void cancel(const StopRequest& stop);

// Whether the program is ending (finish() under way), on any thread.
bool ending();

// A file or folder that work on the user's files (runOnUserFiles, below) writes under a name
// of its own until it is whole (a copy's hidden part): while it lives, the program's end removes it
// if it lets the work go on alone, since a read that never comes back would leave it for good.
class PartUnderWay {
public:
    explicit PartUnderWay(const QString& path);
    ~PartUnderWay();
    PartUnderWay(const PartUnderWay&) = delete;
    PartUnderWay& operator=(const PartUnderWay&) = delete;

private:
    QString path_; // empty when not on a thread of runOnUserFiles
};

// The program's end: `closing` (a store's close: the last copy of its log into its file, the
// file's sync) runs on a thread of its own that nothing joins, and closingsEnded() waits for the
// closings only a while. A disk that stopped answering then holds that thread, not the end; what
// the store committed is in its log, which its next opening plays back, so a close left half-way
// loses nothing.
void closeAlone(std::function<void()> closing);
// Whether every closing of closeAlone ended within `limitMs`.
bool closingsEnded(int limitMs);

namespace detail {

// One piece of work of runOnUserFiles between its thread and the task awaiting it on the main
// thread. Whichever comes first decides, under one lock: the work coming back (its outcome goes to
// the task) or the task let go of (the program's end, the work's StopRequest: the task resumes with
// Stopped from the event loop and the outcome, whenever it comes, is the thread's to drop).
class Handover : public std::enable_shared_from_this<Handover> {
public:
    explicit Handover(StopRequest stop);
    // On the work's thread, its outcome kept: true when the task takes it, false when the task was
    // let go of.
    bool finished();
    // Main thread, once resumed: whether the task was let go of before the work came back.
    bool leftBehind() const;
    // Main thread: the task awaits here until the work comes back or it is let go of.
    void suspend(std::coroutine_handle<> task);
    void letGo();
    const std::atomic<bool>* stopFlag() const { return stop_.flag(); }
    bool running() const;

private:
    void resumeLater();
    void resume();

    StopRequest stop_;
    enum class State { running, finished, leftBehind } state_ = State::running; // under the lock
    std::coroutine_handle<> task_;
};

struct AwaitHandover {
    std::shared_ptr<Handover> handover;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> task) const { handover->suspend(task); }
    void await_resume() const noexcept { }
};

// Runs `body` on a thread of its own that nothing joins, counted until it ends.
void startAlone(std::function<void()> body);

// Whether the calling thread is one of startAlone's.
bool runsAlone();

// Tests: waits until every thread of startAlone has ended; false when one is still running after
// `limitMs` (a read held for ever).
bool waitForWorkLeftBehind(int limitMs);

// Tests: waits until the parts the program's end left behind are removed (the end itself waits
// for that only a while); false when their removal still runs after `limitMs`.
bool waitForPartsRemoved(int limitMs);

// Whether the work on this thread was asked to stop (its StopRequest, the program's end), asked
// without telling the observer: a wait for a turn is no chunk of a copy.
bool stopHeard();

// What a result nobody takes needs undone: nothing, by default.
struct KeepNothing {
    template <typename Result>
    void operator()(Result&) const
    {
    }
};

} // namespace detail

// Work on the user's files that runs one piece at a time, in the order it was asked for (a kit's
// imports and releases: each reserves its names on the disk as it runs, and the screen that asked
// for two hears of them in that order). Each piece runs on a thread of runOnUserFiles of its own;
// there it waits for the pieces before it, hearing its stop and the program's end, so a piece held
// by a drive that stopped answering holds the pieces after it, never the program's end nor their
// "Отмена".
class Turns {
public:
    Turns();
    // `work` taking its turn (asked for now, on the main thread) before it runs, and passing the
    // turn on when it ends, whatever its end. One let go of while it waits throws Stopped.
    template <typename Work>
    auto inTurn(Work work)
    {
        auto turn = std::make_shared<Turn>(line_);
        return [work = std::move(work), turn]() mutable {
            turn->wait();
            const std::shared_ptr<Turn> passed = std::exchange(turn, nullptr);
            return work();
        };
    }

private:
    struct Line {
        std::mutex lock;
        std::condition_variable moved;
        std::deque<std::uint64_t> waiting; // the turns not ended, in the order asked
        std::uint64_t next = 0;
    };
    // One place in the line, given up when it ends: on the work's end, or unused.
    class Turn {
    public:
        explicit Turn(std::shared_ptr<Line> line);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        // Until the turns before it ended; throws Stopped when the work is asked to stop first.
        void wait();

    private:
        std::shared_ptr<Line> line_;
        std::uint64_t number_;
    };

    std::shared_ptr<Line> line_;
};

// Runs `work`, which reads files the user picked or owns, on a thread of its own: a drive that
// stopped answering may hold a read for a minute or for ever, and neither the program's end nor
// `stop` ("Отмена") waits for it. The task ends with the result as run() gives it, or with Stopped
// at once when `stop` is requested (within endGraceMs when the program ends) before the work came
// back. Work let go of runs on to its end alone, hearing shouldStop() say yes; whatever result it
// then has is handed to `undo` on its thread (copies no record will name are removed there) and
// dropped, so nothing of it lands.
template <typename Work, typename Undo = detail::KeepNothing>
QCoro::Task<std::invoke_result_t<Work&>> runOnUserFiles(Work work, StopRequest stop = {}, Undo undo = {})
{
    using Result = std::invoke_result_t<Work&>;
    auto kept = std::make_shared<std::optional<WorkOutcome::Outcome<Result>>>();
    auto handover = std::make_shared<detail::Handover>(stop);
    auto thread = [work = std::optional<Work>(std::move(work)), undo = std::move(undo), kept, stop, handover]() mutable {
        {
            const detail::HeardStop heard(stop.flag());
            notifyObserver(Moment::starting);
            kept->emplace(WorkOutcome::capture(*work));
            // What the work holds (the caller's records, its store's lists) goes before the task
            // may go on with the result and let go of the same things on the main thread.
            work.reset();
        }
        if (handover->finished())
            return;
        if constexpr (!std::is_void_v<Result>) {
            if ((*kept)->index() == 0)
                undo(std::get<0>(**kept));
        }
        kept->reset();
    };
    detail::startAlone([thread = std::make_shared<decltype(thread)>(std::move(thread))] { (*thread)(); });
    {
        const detail::Awaiting awaiting;
        // Named: GCC 12 destroys a temporary in a co_await operand twice.
        const detail::AwaitHandover handed { handover };
        co_await handed;
    }
    if (handover->leftBehind())
        throw Stopped();
    co_return WorkOutcome::take<Result>(std::move(**kept));
}

} // namespace zd::FileWork
