#pragma once
// A few helper threads kept for the life of the program, parked between uses, that lend themselves
// to pieces of work short enough that starting threads for each would cost more than it saves (a
// plan rebuilt within a frame).
//
// Design note: the caller always works. SpreadOverParkedHelpers queues its work, wakes helpers and
// then takes chunks itself like any helper; when none are left to take it waits only for the
// chunks that helpers already run. A helper never waits on anything but the queue, so a spread
// called from a worker thread, from a chunk of another spread, or from two threads at once always
// finishes, at worst with the callers doing every chunk themselves. All the queue's state is under
// one mutex, never held while a chunk runs.

#include <functional>

// Calls body(0) ... body(count - 1), each exactly once, on the calling thread and on at most
// `most` - 1 parked helpers at a time (fewer when fewer are free or can be started), and returns
// once every call has returned; what the first failing call threw is raised again then. With
// `most` <= 1 or count <= 1 it calls them in order on the calling thread.
void SpreadOverParkedHelpers(int count, int most, const std::function<void(int chunk)>& body);
