#pragma once

#include <functional>

// What the copy and unpack loops ask of the file work (FileWork.h) between their chunks, in a
// header of its own that brings no coroutines with it.
namespace zd::FileWork {

// Asked between chunks, on whatever thread the loop runs: true when the program is ending
// (FileWork::finish) and the loop should stop, remove what it wrote and fail.
bool shouldStop();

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
