#pragma once

#include <functional>
#include <mutex>

// Stand-ins for the main queue, the global high-priority queue and one-time initialisation.
// The GUI thread is the thread that created the QCoreApplication.
namespace Dispatch {

// True on the GUI thread (also before a QCoreApplication exists: then the calling thread
// counts as the GUI thread only if it is the process's first thread).
bool isMainThread();

// Ends the process with a message naming what when called off the GUI thread. Kept in every
// build type: objects without a lock that a worker touched would race unseen.
void requireMainThread(const char* what);

// Queues fn to the GUI thread's event loop and returns at once. Never runs fn re-entrantly,
// even when called on the GUI thread.
void mainAsync(std::function<void()> fn);

// Runs fn on the GUI thread and blocks the caller until it has run. Called on the GUI
// thread, runs fn directly, so it never deadlocks.
void mainSync(std::function<void()> fn);

// Runs fn on the process-wide concurrent pool (the "global queue"). The pool grows as
// needed, so work may block on other work queued here.
void globalAsync(std::function<void()> fn);

// Runs fn exactly once per flag, whichever thread gets there first.
template <typename Fn> void once(std::once_flag& flag, Fn&& fn)
{
    std::call_once(flag, std::forward<Fn>(fn));
}

} // namespace Dispatch
