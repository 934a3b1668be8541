/*
 * Carries one background task from request to end, with the UI thread driving each step. Beginning
 * a task fills in the shared BusyTask, starting it hands copies to a worker, and the per-frame
 * advance polls the done flag, joins and resets the state for the next task. Done is the worker's
 * only signal that it has finished, so each way out of a task has to set it. The remaining
 * functions turn the project's placeholder layers and the build counters into text for the user.
 */
#include "app/engine/busy_task_control.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "foundation/fixed_text.h"
#include "library/records/sound_library.h"
#include "project/project_document.h"

namespace {

constexpr double kDoneHoldSeconds = 0.8;
constexpr float kPlaceholderToastSeconds = 8.0f;

// The worker's body: the task, and done set for it when it throws, so the program never stays busy.
void RunTaskOnWorker(const std::function<void()>& task, const std::string& message, BusyTask& busy) {
    try {
        if (task) {
            task();
        } else {
            // An empty task has nobody else to set done, and AdvanceBusyTask would report Running
            // forever.
            busy.done.store(true);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "[UI] The busy task \"%s\" failed: %s\n", message.c_str(), error.what());
        busy.done.store(true);
    } catch (...) {
        std::fprintf(stderr, "[UI] The busy task \"%s\" failed\n", message.c_str());
        busy.done.store(true);
    }
}

}  // namespace

bool IsBusyTaskRefused(const AppState& app) {
    return app.busyTask.busy.load() || app.pictureReadRunning.load() || app.exportJob.running.load();
}

bool BeginBusyTask(const char* message, std::function<void()> task, bool cancellable, float progress) {
    AppState& app = gApp;
    // Checking here and setting busy below needs no lock, since only the UI thread begins tasks.
    if (IsBusyTaskRefused(app)) return false;  // the task is destroyed with the argument
    BusyTask& busy = app.busyTask;
    CopyFixedText(busy.message, message ? message : "");
    busy.progress.store(progress);
    // A done left over from the previous task would make the first AdvanceBusyTask end this one
    // before it ran.
    busy.done.store(false);
    busy.cancelRequested.store(false);
    busy.busy.store(true);
    busy.cancellable = cancellable;
    busy.startTime = app.uiClock;
    busy.workerStarted = false;
    busy.backdropPending = true;
    busy.task = std::move(task);
    return true;
}

void JoinBusyTaskThread(AppState& app) {
    HeldThread& worker = app.busyTask.worker;
    if (worker.joinable()) worker.join();  // from the worker itself join raises the deadlock error
}

void StartBusyWorker(AppState& app) {
    // The previous worker must be gone before its handle is used again; this blocks until it is.
    JoinBusyTaskThread(app);
    BusyTask& busy = app.busyTask;
    // Task and message are captured by value, so the worker never reads those UI-owned fields.
    // BusyTask itself is captured by reference and must outlive the worker.
    busy.worker.Start([task = busy.task, message = std::string(busy.message), &busy] {
        RunTaskOnWorker(task, message, busy);
    });
    busy.workerStarted = true;
}

BusyTaskPhase AdvanceBusyTask(AppState& app, double now) {
    BusyTask& busy = app.busyTask;
    if (!busy.done.load()) return BusyTaskPhase::Running;
    // Waits only for the worker's last steps after done. On later frames of the hold the thread is
    // no longer joinable and this does nothing.
    JoinBusyTaskThread(app);
    if (busy.building) {
        busy.busy.store(false);
        busy.building = false;
        busy.partialBuild = false;
        busy.workerStarted = false;
        busy.doneTime = 0;
        busy.task = nullptr;
        busy.cancelRequested.store(false);
        return BusyTaskPhase::Ended;
    }
    // A negative progress means no bar and stays negative; 0.6 becomes 1.0, so the bar is full
    // during the hold.
    if (busy.progress.load() >= 0.0f) busy.progress.store(1.0f);
    // Zero stands for "done not seen yet", which is why both endings reset it. Seen first at 12.0,
    // the task is still held at 12.5 and ends at 12.9.
    if (busy.doneTime == 0) busy.doneTime = now;
    if (now - busy.doneTime < kDoneHoldSeconds) return BusyTaskPhase::Holding;
    busy.busy.store(false);
    busy.cancellable = false;
    busy.workerStarted = false;
    busy.backdrop = 0;
    busy.doneTime = 0;
    busy.task = nullptr;
    busy.cancelRequested.store(false);
    return BusyTaskPhase::Ended;
}

void FinishBusyTask(AppState& app, ProjectDocument& document, const SoundLibrary& library) {
    // A placeholder with a file is a file that could not be read; one without is a layer the
    // generator found no sound for ("(no match)", "[Sketch] ...").
    int unreadable = 0;
    int unmatched = 0;
    {
        // Held only while counting; the toast is built from the two totals after the lock is
        // released.
        std::lock_guard<std::recursive_mutex> lock(document.layersMutex);
        for (const Layer& layer : document.layers) {
            if (!layer.placeholder) continue;
            ++(layer.filepath.empty() ? unmatched : unreadable);
        }
    }
    char text[128];
    // At most one toast is shown. With 2 unreadable and 1 unmatched layers, an empty palette list
    // reports 3 placeholders; otherwise only the 2 unreadable ones are mentioned.
    if (library.palettes.empty() && unreadable + unmatched > 0) {
        const int placeholders = unreadable + unmatched;
        std::snprintf(text, sizeof text, "No palette - %d placeholder clip%s", placeholders, placeholders == 1 ? "" : "s");
        ShowStatusToast(app.statusToast, text, kPlaceholderToastSeconds, ToastTone::Refused);
    } else if (unreadable > 0) {
        std::snprintf(text, sizeof text, "Some files unreadable - %d placeholder clip%s", unreadable,
                      unreadable == 1 ? "" : "s");
        ShowStatusToast(app.statusToast, text, kPlaceholderToastSeconds);
    } else if (unmatched > 0) {
        std::snprintf(text, sizeof text, "%d layer%s found no matching sound (kept as sketch layers)", unmatched,
                      unmatched == 1 ? "" : "s");
        ShowStatusToast(app.statusToast, text, kPlaceholderToastSeconds);
    }
    // The request works once: clearing it keeps the next task's end from locking the events again.
    if (app.buildRequest.lockWhenDone) {
        for (Event& event : document.events) event.locked = true;
        app.buildRequest.lockWhenDone = false;
    }
}

std::string BuildProgressLine(const BusyTask& busy, int clips) {
    char line[128];
    const int total = busy.buildTotal.load();
    // A total below 1 means there is no event count to show. With 3 of 12 events done and 40
    // clips, the other branch appends "event 3 / 12,  40 clips" to the message.
    if (total < 1) {
        std::snprintf(line, sizeof line, "%s  %d clips", busy.message, clips);
    } else {
        std::snprintf(line, sizeof line, "%s  event %d / %d,  %d clips", busy.message, busy.buildDone.load(), total,
                      clips);
    }
    return line;
}
