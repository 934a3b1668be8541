// Threads meeting on the document and the engine: an audio-like thread following voice links
// while the UI side replaces events, a reader of the layers while undo and redo run, and layers
// built on several threads at once. Built under ThreadSanitizer by scripts/test as well.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "project/project_document.h"
#include "support/document_globals.h"

namespace {

constexpr float kCurveValue = 0.5f;
constexpr int kTryLockAttempts = 4096;

Event FillEvent() {
    Event event;
    event.shape = kShapeFill;
    std::fill(std::begin(event.intensity), std::end(event.intensity), kCurveValue);
    return event;
}

Voice LinkedVoice(int eventIdx) {
    Voice voice;
    voice.eventIdx = eventIdx;
    voice.eventIntensityCount = kCurvePoints;
    voice.eventIntensity = gDoc.events[eventIdx].intensity;
    return voice;
}

// Plays the audio thread: try-locks the engine as the mix does and reads every linked curve.
class AudioReader {
public:
    // Returns once the first block has been read, so the writer's rounds always overlap reads.
    void Start() {
        thread_ = std::thread([this] { Run(); });
        while (blocksRead_.load() == 0) std::this_thread::yield();
    }
    void Stop() {
        stop_ = true;
        thread_.join();
    }
    int blocksRead() const { return blocksRead_.load(); }
    int badValues() const { return badValues_.load(); }

private:
    void Run() {
        while (!stop_) {
            bool locked = false;
            for (int attempt = 0; attempt <= kTryLockAttempts && !locked; ++attempt) {
                locked = gEngine.mutex.try_lock();
            }
            if (!locked) continue;
            ReadVoices(gEngine.voices);
            ReadVoices(gEngine.previewVoices);
            gEngine.mutex.unlock();
            blocksRead_.fetch_add(1);
            std::this_thread::yield();
        }
    }
    void ReadVoices(const std::vector<Voice>& voices) {
        for (const Voice& voice : voices) {
            if (!voice.eventIntensity) continue;
            // A few points, the last among them, are enough to touch the curve's memory.
            for (int i = voice.eventIntensityCount - 1; i >= 0; i -= 51) {
                const float v = voice.eventIntensity[i];
                if (v != kCurveValue) badValues_.fetch_add(1);
            }
        }
    }

    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> blocksRead_{0};
    std::atomic<int> badValues_{0};
};

class DocumentEngineThreads : public ::testing::Test {
protected:
    void SetUp() override { ResetDocumentGlobals(); }
    void TearDown() override { ResetDocumentGlobals(); }
};

TEST_F(DocumentEngineThreads, AudioThreadNeverFollowsALinkIntoReplacedEvents) {
    gDoc.events.assign(6, FillEvent());
    for (int i = 0; i < 12; ++i) gEngine.voices.push_back(LinkedVoice(i % 6));
    for (int i = 0; i < 3; ++i) gEngine.previewVoices.push_back(LinkedVoice(5 - i));

    AudioReader audio;
    audio.Start();
    for (int round = 0; round < 600; ++round) {
        LockEngine();
        switch (round % 4) {
        case 0:  // grow: the vector may move
            gDoc.events.push_back(FillEvent());
            break;
        case 1:  // a new, shorter list: the old storage is freed and some indices vanish
            gDoc.events = std::vector<Event>(2 + round % 5, FillEvent());
            break;
        case 2:  // an erase at the front keeps the storage but shortens the list
            if (gDoc.events.size() > 1) gDoc.events.erase(gDoc.events.begin());
            break;
        default:  // a longer list, and every voice linked again as a remap would
            gDoc.events = std::vector<Event>(6 + round % 3, FillEvent());
            for (Voice& voice : gEngine.voices) {
                voice.eventIntensity = gDoc.events[voice.eventIdx].intensity;
            }
            break;
        }
        UnlockEngine();
    }
    audio.Stop();

    EXPECT_GT(audio.blocksRead(), 0);
    EXPECT_EQ(audio.badValues(), 0);
    for (const Voice& voice : gEngine.voices) {
        if (!voice.eventIntensity) continue;
        ASSERT_LT(voice.eventIdx, static_cast<int>(gDoc.events.size()));
        EXPECT_EQ(voice.eventIntensity, gDoc.events[voice.eventIdx].intensity);
    }
}

TEST_F(DocumentEngineThreads, UndoAndRedoReplaceLayersUnderTheLayersMutex) {
    // Two states whose layers are told apart by name: a reader must never see a mix of both.
    gDoc.events.assign(4, FillEvent());
    for (int i = 0; i < 40; ++i) {
        Layer layer;
        layer.name = "first";
        layer.eventIdx = i % 4;
        gDoc.layers.push_back(layer);
    }
    for (int i = 0; i < 8; ++i) gEngine.voices.push_back(LinkedVoice(i % 4));
    PushUndoSnapshot();
    gDoc.events.assign(3, FillEvent());
    gDoc.layers.assign(25, Layer{});
    for (Layer& layer : gDoc.layers) layer.name = "second";

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> mixedReads{0};
    std::thread layerReader([&] {
        while (!stop) {
            std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
            std::set<std::string> names;
            for (const Layer& layer : gDoc.layers) names.insert(layer.name);
            if (names.size() > 1) mixedReads.fetch_add(1);
            reads.fetch_add(1);
        }
    });
    AudioReader audio;
    audio.Start();
    // In an optimised build the rounds can end before the reader is scheduled at all.
    while (reads.load() == 0) std::this_thread::yield();

    for (int round = 0; round < 200; ++round) {
        if (round % 2 == 0) {
            Undo();
        } else {
            Redo();
        }
        // What the remap after an undo does: link the voices to the restored events again.
        LockEngine();
        const int eventCount = static_cast<int>(gDoc.events.size());
        for (Voice& voice : gEngine.voices) {
            voice.eventIntensity = gDoc.events[voice.eventIdx % eventCount].intensity;
        }
        UnlockEngine();
    }
    stop = true;
    layerReader.join();
    audio.Stop();

    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(mixedReads.load(), 0);
    EXPECT_EQ(audio.badValues(), 0);
    EXPECT_EQ(gDoc.layers.size(), 25u);  // an even number of steps ends on a redo
    EXPECT_EQ(UndoStack.size(), 1u);
    EXPECT_TRUE(RedoStack.empty());
}

TEST_F(DocumentEngineThreads, LayerIdsAreUniqueAcrossThreads) {
    constexpr int kThreads = 8;
    constexpr int kLayersEach = 2000;
    const int firstId = layerIdCounter.load();
    std::vector<std::vector<int>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&ids, t] {
            for (int i = 0; i < kLayersEach; ++i) {
                Layer layer;
                const Layer copy = layer;  // a copy takes no id
                ids[t].push_back(copy.id);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::set<int> all;
    for (const std::vector<int>& list : ids) {
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        all.insert(list.begin(), list.end());
    }
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kLayersEach));
    EXPECT_EQ(*all.begin(), firstId);
    EXPECT_EQ(*all.rbegin(), firstId + kThreads * kLayersEach - 1);
    EXPECT_EQ(layerIdCounter.load(), firstId + kThreads * kLayersEach);
}

}  // namespace
