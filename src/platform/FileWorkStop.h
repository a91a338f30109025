#pragma once

#include "base/Error.h"

#include <atomic>
#include <functional>
#include <memory>

// What the copy and unpack loops ask of the file work (FileWork.h) between their chunks, in a
// header of its own that brings no coroutines with it.
namespace zd::FileWork {

// A stop that one piece of work hears besides the program's end: the user cancelled what it was
// for ("Отмена" on an import). Requested on the main thread, heard by shouldStop() on the thread
// the work runs on. Copies share one flag; a default one is never requested.
class StopRequest {
public:
    StopRequest();
    void request() const { flag_->store(true); }
    bool requested() const { return flag_->load(); }
    const std::atomic<bool>* flag() const { return flag_.get(); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

// Asked between chunks, on whatever thread the loop runs: true when the program is ending
// (FileWork::finish), or the work's own StopRequest was made (FileWork::run), and the loop should
// stop, remove what it wrote and fail.
bool shouldStop();

namespace detail {
// While one lives on a thread, shouldStop() there also hears `flag` (FileWork::run).
class HeardStop {
public:
    explicit HeardStop(const std::atomic<bool>* flag);
    ~HeardStop();
    HeardStop(const HeardStop&) = delete;
    HeardStop& operator=(const HeardStop&) = delete;

private:
    const std::atomic<bool>* previous_;
};
} // namespace detail

// What work that heard shouldStop() say yes throws when it has nothing whole to hand over (a
// lead file read halfway): the task awaiting it lands nothing. The text is the program's end's;
// a cancelled import shows none.
class Stopped : public Error {
public:
    Stopped()
        : Error(QStringLiteral("прервано: приложение закрывается"))
    {
    }
};

// Throws Stopped when the program is ending; for loops that ask every so many steps.
inline void stopIfAsked()
{
    if (shouldStop())
        throw Stopped();
}

// Where the work is when the observer (tests) is called: on the worker before each piece of work
// starts, between the chunks of a copy or an unpacking, and on the main thread as finish() asks
// the work to stop.
enum class Moment { starting, betweenChunks, stopping };
// Installs the observer (tests: which thread the work ran on, or a gate that holds it); an empty
// function removes it.
void setObserver(std::function<void(Moment)> observer);
// Runs the observer installed, if any.
void notifyObserver(Moment moment);

} // namespace zd::FileWork
