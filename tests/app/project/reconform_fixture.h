#pragma once
// What the reconform tests share: a test whose globals start and end clean with the ledger in a
// folder of its own, the document text one undo must give back, and a reconform run as the frame
// runs it (the busy task, then the apply step).

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "aaf/reconform/reconform_match.h"
#include "aaf/reconform/session_import.h"
#include "app/project/reconform.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "project/bus_layout.h"
#include "project/event.h"
#include "project/project_document.h"
#include "provenance/embed/provenance_json.h"
#include "provenance/ledger/ledger_paths.h"
#include "support/busy_task_runner.h"
#include "support/document_globals.h"
#include "support/json_text.h"
#include "support/temp_dir.h"

namespace qvtest {

// A stored event of the given shape at `time`, half a second long, as the reconform tests place them.
inline Event ReconformEvent(int shape, float time) {
    Event event;
    InitEvent(event);
    event.shape = shape;
    event.time = time;
    event.duration = 0.5f;
    return event;
}

// Every persisted field of events and layers and the bus table: what one undo must give back.
inline std::string ReconformDocumentText() {
    std::string text;
    for (const Event& event : gDoc.events) {
        text += WriteJsonObjectText([&](JsonWriter& w) { WriteEventJson(w, event); }) + "\n";
    }
    for (const Layer& layer : gDoc.layers) {
        text += WriteJsonObjectText([&](JsonWriter& w) { WriteLayerJson(w, layer); }) + "\n";
    }
    const TrackLayout& layout = gDoc.trackLayout;
    text += std::to_string(layout.busCount) + "/" + std::to_string(layout.nextBusId);
    for (int b = 0; b < layout.busCount; ++b) {
        text += std::string(" ") + layout.buses[b].name + "#" + std::to_string(layout.buses[b].busId) + ":" +
                std::to_string(layout.buses[b].slotCount);
    }
    return text;
}

// Reconforms the file through the busy task and the apply step, as the frame does; the apply step's
// log goes to `log` when given.
inline void RunReconform(const std::string& path, std::string* log = nullptr) {
    StartAAFReconform(path);
    ASSERT_TRUE(gApp.busyTask.busy.load());
    ASSERT_TRUE(RunBusyTaskToEnd());
    ASSERT_TRUE(gApp.reconformReady.load(std::memory_order_acquire));
    testing::internal::CaptureStdout();
    ApplyReconformResult();
    const std::string text = testing::internal::GetCapturedStdout();
    if (log != nullptr) *log = text;
}

// Clean globals, the ledger below user_ and a project `seconds` long.
class ReconformTestBase : public ::testing::Test {
protected:
    explicit ReconformTestBase(float seconds) {
        ResetDocumentGlobals();
        gSessionImport = SessionImport{};
        gReconformResult = ReconformResult{};
        SetLedgerUserFolder(user_.path().string());
        gDoc.totalDuration = seconds;
    }
    ~ReconformTestBase() override {
        SetLedgerUserFolder("");
        gSessionImport = SessionImport{};
        gReconformResult = ReconformResult{};
        ResetDocumentGlobals();
    }

    TempDir user_;
};

}  // namespace qvtest
