#pragma once

#include "base/Error.h"

#include <functional>

// What the copy and unpack loops ask of the file work (FileWork.h) between their chunks, in a
// header of its own that brings no coroutines with it.
namespace zd::FileWork {

// Asked between chunks, on whatever thread the loop runs: true when the program is ending
// (FileWork::finish) and the loop should stop, remove what it wrote and fail.
bool shouldStop();

// What work that heard shouldStop() say yes throws when it has nothing whole to hand over (a
// lead file read halfway): the task awaiting it lands nothing.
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
