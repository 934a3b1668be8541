// The stream thread mixing the global engine while the UI thread creates, saves, backs up and opens
// projects: the events the voices point into are replaced, the voices emptied, the rate and the
// reverb changed. Built under ThreadSanitizer by scripts/test as well.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/edit/event_commands.h"
#include "app/project/autosave.h"
#include "app/project/project_new.h"
#include "app/project/project_open.h"
#include "app/project/project_save.h"
#include "app/project/project_lock.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/dsp/reverb.h"
#include "audio/mix/mix_engine.h"
#include "concurrency/engine_stream_thread.h"
#include "support/document_globals.h"
#include "support/temp_dir.h"

namespace {

// A voice of the open document's event, as a render would add it: under the engine mutex.
void AddLinkedVoices() {
    std::lock_guard<std::recursive_mutex> layers(gDoc.layersMutex);
    std::lock_guard<std::mutex> lock(gEngine.mutex);
    for (int i = 0; i < static_cast<int>(gDoc.events.size()); ++i) {
        Voice voice;
        voice.frameCount = 4800;
        voice.duration = 0.1f;
        voice.left.resize(4800);
        for (int k = 0; k < 4800; ++k) voice.left[k] = 0.1f * std::sin(k * 0.05f);
        voice.eventIdx = i;
        voice.eventIntensity = gDoc.events[i].intensity;
        voice.eventIntensityCount = kCurvePoints;
        gEngine.voices.push_back(voice);
        gEngine.attackTimes.push_back(0.01f);
        gEngine.releaseTimes.push_back(0.05f);
    }
    gEngine.voiceCount.store(static_cast<int>(gEngine.voices.size()));
    gEngine.voicesReady.store(true);
}

TEST(ProjectLifecycleThreads, TheStreamThreadMixesWhileProjectsAreCreatedSavedAndOpened) {
    ResetDocumentGlobals();
    qvtest::TempDir dir;
    SetReverbSampleRate(gEngine.reverb, 48000);
    gEngine.playing.store(true);
    for (int i = 0; i < 4; ++i) AddEvent(gDoc, 0.02f * static_cast<float>(i), kShapeSpot, 0.5f);
    const std::string path = dir.File("P/P.qvproj");
    ASSERT_TRUE(SaveProject(path));

    EngineStreamThread stream(gEngine, 512, std::chrono::microseconds(200));
    while (stream.Blocks() == 0) std::this_thread::yield();

    for (int round = 0; round < 24; ++round) {
        AddLinkedVoices();
        switch (round % 4) {
        case 0:
            NewProject();
            AddEvent(gDoc, 0.01f, kShapeSpot, 0.5f);
            break;
        case 1:
            EXPECT_TRUE(OpenProject(path));  // the saved rate may differ from the engine's
            break;
        case 2:
            gApp.projectSampleRate = round % 8 == 2 ? 96000 : 48000;
            gApp.projectDirty = true;
            EXPECT_TRUE(AutoSave(path));
            break;
        default:
            EXPECT_TRUE(SaveProject(path));
            break;
        }
    }
    stream.Stop();
    EXPECT_GT(stream.Blocks(), 0);

    {
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        for (const Voice& voice : gEngine.voices) {
            if (!voice.eventIntensity) continue;
            ASSERT_LT(voice.eventIdx, static_cast<int>(gDoc.events.size()));
            EXPECT_EQ(voice.eventIntensity, gDoc.events[voice.eventIdx].intensity);
        }
    }
    ReleaseCrashLock();
    ResetDocumentGlobals();
}

}  // namespace
