// The integrity check of the voice-to-layer mapping: what it says and that it asks for a full
// re-render when the mapping is broken.

#include "app/engine/voice_refresh.h"

#include <gtest/gtest.h>

#include <string>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/mix/mix_engine.h"
#include "project/project_document.h"
#include "support/document_globals.h"

namespace {

// Starts from an intact mapping: three layers over two events, with one voice per layer that
// repeats the layer's index, id and event. The layers 0, 1 and 2 belong to events 0, 1 and 0.
class IntegrityCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDocumentGlobals();
        gDoc.events.resize(2);
        for (int i = 0; i < 3; ++i) {
            Layer layer;
            layer.eventIdx = i % 2;
            gDoc.layers.push_back(layer);
            Voice voice;
            voice.layerIndex = i;
            voice.layerId = layer.id;
            voice.eventIdx = layer.eventIdx;
            gEngine.voices.push_back(voice);
        }
    }
    void TearDown() override { ResetDocumentGlobals(); }

    static std::string Check(bool expected) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(CheckRenderCacheIntegrity(), expected);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(IntegrityCheckTest, ABrokenMappingIsSaidAndAsksForARerender) {
    EXPECT_EQ(Check(true), "");
    EXPECT_FALSE(gApp.busyTask.rebuildRequested.load());

    // Erasing layer 1 moves layer 2 into its slot, so voice 0 still fits and voice 1 is the first
    // that does not: block 1. Event 5 lies outside the two events. Dropping the last voice leaves
    // three layers for two voices, so one is orphaned.
    const struct {
        const char* name;
        void (*breakIt)();
        const char* line;
    } cases[] = {
        {"a voice whose layer was deleted", [] { gDoc.layers.erase(gDoc.layers.begin() + 1); },
         "[Cache] Integrity check failed at block 1, deferring rebuild\n"},
        {"a voice of no event", [] { gEngine.voices[2].eventIdx = 5; },
         "[Cache] Integrity check failed at block 2, deferring rebuild\n"},
        {"a layer without a voice", [] { gEngine.voices.pop_back(); }, "[Cache] 1 orphaned results, deferring rebuild\n"},
    };
    for (const auto& c : cases) {
        // The previous case left the globals broken, so the intact mapping is built again before
        // the next break.
        SetUp();
        c.breakIt();
        EXPECT_EQ(Check(false), c.line) << c.name;
        EXPECT_TRUE(gApp.busyTask.rebuildRequested.load()) << c.name;
    }
}

}  // namespace
