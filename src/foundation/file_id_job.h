#pragma once
// The background job that gives library files their ids. The sound library owns one FileIdJob,
// collects the rows that lack an id or a signature, and merges the results once a frame.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/file_identity.h"
#include "foundation/held_thread.h"

struct FileIdWorkItem {
    std::string paletteName;
    std::string path;
};

struct FileIdResult {
    std::string paletteName;
    std::string path;
    std::string id;
    std::uint64_t hash = 0;
    std::uint64_t size = 0;
};

struct FileIdJob {
    std::atomic<bool> running{false};  // set by the starter; cleared to stop, and by the job at its end
    std::atomic<int> done{0};          // items handled, hashed or not
    std::atomic<int> total{0};         // items handed to the job
    HeldThread thread;                 // touched only by the thread that starts and stops the job
    std::mutex resultMutex;            // guards `results`; never held together with the registry mutex
    std::vector<FileIdResult> results;
};

// The job's body: registers the items in order while `running` is set, counts every item in `done`,
// appends a result for each file that got an id, and clears `running` at the end. The files are
// hashed ahead on helper threads (one per further core) and on this one, several side by side per
// thread; registration, counting and results stay on this thread and in item order, so the outcome
// is the one hashing each item in turn gives. Helpers stop with `running` and are joined before
// the function returns.
void AssignFileIdsWorker(FileIdJob& job, const std::vector<FileIdWorkItem>& items,
                         FileIdRegistry& registry = GetFileIdRegistry());

// Starts the job on its own thread unless it is running or there is nothing to do: sets `running`,
// `done` 0 and `total`, and joins a finished earlier thread first. True when a thread was started.
bool LaunchFileIdJob(FileIdJob& job, std::vector<FileIdWorkItem> items,
                     FileIdRegistry& registry = GetFileIdRegistry());

// Stops the job for quitting: clears `running` first, so the job ends after its current file rather
// than after the whole list, then joins the thread when it is joinable.
void StopFileIdJob(FileIdJob& job);

// Moves the finished results out under the result mutex.
std::vector<FileIdResult> TakeFileIdResults(FileIdJob& job);
