#pragma once
// The one modal background task of the program and the pending build request that becomes one.
// Atomic fields are shared with the worker thread; the others belong to the UI thread.

#include <atomic>
#include <functional>
#include <vector>

#include "foundation/held_thread.h"
#include "foundation/texture.h"

struct BusyTask {
    std::atomic<bool> busy{false};
    bool building = false;
    bool partialBuild = false;
    bool cancellable = false;
    char message[64] = {};
    std::atomic<bool> done{false};
    std::atomic<bool> cancelRequested{false};
    std::atomic<float> progress{-1.0f};  // 0..1; below 0 no progress bar
    std::atomic<int> buildDone{0};
    std::atomic<int> buildTotal{0};
    HeldThread worker;                    // shared with the picture read
    double startTime = 0;
    double doneTime = 0;
    std::atomic<bool> rebuildRequested{false};
    int pendingBedEvent = -1;
    std::function<void()> task;
    bool workerStarted = false;
    bool backdropPending = false;         // the frame renderer copies this frame into backdrop
    TextureId backdrop = 0;
};

// What a build request asks for. The request and the build job hold it as an int.
enum BuildMode : int {
    kBuildNone = 0,
    kBuildAll = 1,             // build every event
    kUnlockAndBuildAll = 2,    // unlock every event, then build them all
    kRebuildOneEvent = 3,      // rebuild eventIndex
    kBuildEventList = 4,       // build the events of eventList (every unlocked event when it is empty)
};

struct BuildRequest {
    int mode = kBuildNone;  // a BuildMode
    bool lockWhenDone = false;
    int eventIndex = -1;
    std::vector<int> eventList;
};
