// Bounce to clip: the selected events of a built project become one locked Clip event whose file is a
// stereo 24-bit Broadcast WAV of what they sounded like, with its print and ledger record, in one
// undo step; what cannot be bounced changes nothing.

#include "app/edit/bounce_to_clip.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/edit/event_commands.h"
#include "app/edit/name_suggestions.h"
#include "app/engine/bounce_job.h"
#include "app/engine/bounce_render.h"
#include "app/engine/built_session.h"
#include "app/frame/pending_work.h"
#include "app/state/app_folders.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/voice_offline_render.h"
#include "foundation/file_identity.h"
#include "foundation/fixed_text.h"
#include "project/project_document.h"
#include "support/busy_task_runner.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr float kStep24 = 1.0f / 8388608.0f;

struct StereoRender {
    std::vector<float> left, right;
};

// The render of the voices of `events` over `frames` frames from `start`, as the engine holds them;
// `noFades` leaves out each voice's own fades.
StereoRender RenderEvents(const std::set<int>& events, double start, int64_t frames, bool noFades) {
    StereoRender out;
    out.left.assign(static_cast<size_t>(frames), 0.0f);
    out.right.assign(static_cast<size_t>(frames), 0.0f);
    float* outputs[2] = {out.left.data(), out.right.data()};
    for (size_t v = 0; v < gEngine.voices.size(); ++v) {
        const Voice& voice = gEngine.voices[v];
        if (events.count(voice.eventIdx) == 0) continue;
        RenderVoiceToBuffers(voice, static_cast<int>(v), gEngine, outputs, 2, frames, gEngine.sampleRate.load(),
                             gEngine.groupGain[std::clamp(voice.group, 0, kEngineBusses - 1)].load(),
                             static_cast<float>(start), SpatialRenderArgs{}, noFades, noFades, nullptr, nullptr,
                             false);
    }
    return out;
}

StereoRender ReadStereo(const std::string& path, SF_INFO& info) {
    StereoRender out;
    info = SF_INFO{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return out;
    std::vector<float> interleaved(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    for (sf_count_t i = 0; i < info.frames && info.channels == 2; ++i) {
        out.left.push_back(interleaved[static_cast<size_t>(2 * i)]);
        out.right.push_back(interleaved[static_cast<size_t>(2 * i + 1)]);
    }
    return out;
}

float MaxDifference(const StereoRender& a, const StereoRender& b) {
    if (a.left.size() != b.left.size()) return 1e9f;
    float most = 0.0f;
    for (size_t i = 0; i < a.left.size(); ++i) {
        most = std::max({most, std::fabs(a.left[i] - b.left[i]), std::fabs(a.right[i] - b.right[i])});
    }
    return most;
}

// What an undo step gives back, as one comparable text.
std::string DescribeProject() {
    std::string text;
    for (const Event& e : gDoc.events) {
        text += "E" + std::to_string(e.time) + "/" + std::to_string(e.shape) + "/" + std::to_string(e.duration) +
                (e.locked ? "L" : "") + "[" + std::string(FixedTextView(e.keywords)) + "|" +
                std::string(FixedTextView(e.pinnedFile)) + "]" + std::to_string(e.bounceSource.size()) + ";";
    }
    for (const Layer& l : gDoc.layers) {
        text += "L" + std::to_string(l.id) + ":" + std::to_string(l.eventIdx) + l.name + l.filepath +
                std::to_string(l.startTime) + ";";
    }
    return text + (gDoc.built ? "built" : "unbuilt");
}

int CountFilesBelow(const std::string& folder, const std::string& extension) {
    int count = 0;
    std::error_code code;
    for (auto it = fs::recursive_directory_iterator(folder, code); !code && it != fs::recursive_directory_iterator();
         it.increment(code)) {
        if (it->path().extension() == extension) ++count;
    }
    return count;
}

// Waits up to ten seconds for `condition`; whether it came.
bool WaitUntil(const std::function<bool()>& condition) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class BounceToClipTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(qvtest::BuildDoorSession(sounds_.path().string(), 3)); }
    void TearDown() override {
        qvtest::RunBusyTaskToEnd();
        BounceJobResult left;
        TakeBounceResult(left);
        qvtest::EndDoorSession();
    }

    static void Select(const std::set<int>& events) {
        gApp.selectedEvents = events;
        gApp.selectedEvent = events.empty() ? -1 : *events.begin();
    }

    // The bounce as the program runs it: the command, its busy task run to the end as the frames run
    // it (with `whileRunning` on this thread meanwhile), and the frame's step that places the Clip.
    static bool Bounce(const std::function<void()>& whileRunning = {}) {
        if (!BounceToClip()) return false;
        qvtest::RunBusyTaskToEnd(whileRunning);
        return TakeFinishedBounce();
    }

    // A bounce whose render calls `hook` before each block; its log stays out of the test's output.
    static bool BounceWithBlockHook(std::function<void(int64_t first)> hook,
                                    const std::function<void()>& whileRunning = {}) {
        SetBounceBlockHook(std::move(hook));
        testing::internal::CaptureStdout();
        const bool bounced = Bounce(whileRunning);
        testing::internal::GetCapturedStdout();
        SetBounceBlockHook({});
        return bounced;
    }

    // A sound of the door palette, for a drop.
    std::string DoorSound() const {
        for (const std::string& name : qvtest::NamesIn(sounds_.path().string())) {
            if (fs::path(name).extension() == ".wav") return (sounds_.path() / name).string();
        }
        return std::string();
    }

    qvtest::TempDir sounds_;
    qvtest::UserFoldersInTemp folders_;
};

TEST_F(BounceToClipTest, SelectionBecomesOneClipOfItsOwnSoundAndUndoBringsItBack) {
    Select({0, 1});
    double start = 0.0, end = 0.0;
    ASSERT_TRUE(ComputeSelectionSpan(gEngine.voices, {0, 1}, start, end));
    const int64_t frames = BounceFrameCount(start, end, gEngine.sampleRate.load());
    ASSERT_GT(frames, 0);
    const StereoRender before = RenderEvents({0, 1}, start, frames, false);
    const std::string project = DescribeProject();
    const size_t undoDepth = UndoStack.size();

    ASSERT_TRUE(Bounce());

    // The file: stereo 24-bit PCM at the project rate, the span's frames, bext and iXML provenance.
    const std::vector<std::string> files = qvtest::NamesIn(folders_.BouncesFolder());
    ASSERT_EQ(files.size(), 1u);
    const std::string path = folders_.BouncesFolder() + "/" + files[0];
    SF_INFO info;
    const StereoRender written = ReadStereo(path, info);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, gEngine.sampleRate.load());
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    EXPECT_EQ(info.frames, frames);
    EXPECT_LE(MaxDifference(written, before), kStep24);
    const std::string bytes = qvtest::ReadFileBytes(path);
    EXPECT_NE(bytes.find("bounce"), std::string::npos);  // the bext coding history names the operation
    EXPECT_NE(bytes.find("<BWFXML>"), std::string::npos);
    EXPECT_NE(bytes.find("<QUORVANE_MANIFEST"), std::string::npos);

    // Its print in the ledger.
    EXPECT_EQ(CountFilesBelow(folders_.PrintsFolder() + "/records", ".json"), 1);
    const std::string index = qvtest::ReadFileBytes(folders_.PrintsFolder() + "/index.tsv");
    EXPECT_NE(index.find("\tbounce\t"), std::string::npos) << index;
    EXPECT_NE(index.find(path), std::string::npos);

    // The footer says where the file went.
    EXPECT_EQ(gApp.statusToast.text, "Bounced to " + ShortFolderText(folders_.BouncesFolder()));
    EXPECT_EQ(gApp.statusToast.tone, ToastTone::Success);

    // The Clip in place of the two events, alone in the selection.
    ASSERT_EQ(gDoc.events.size(), 2u);
    const int clipIndex = *gApp.selectedEvents.begin();
    EXPECT_EQ(gApp.selectedEvents, std::set<int>{clipIndex});
    const Event& clip = gDoc.events[static_cast<size_t>(clipIndex)];
    EXPECT_EQ(clip.shape, kShapeClip);
    EXPECT_TRUE(clip.locked && clip.pinned);
    EXPECT_EQ(std::string(FixedTextView(clip.pinnedFile)), path);
    EXPECT_FALSE(clip.pinnedFileId.empty());
    EXPECT_FLOAT_EQ(clip.time, static_cast<float>(start));
    EXPECT_NEAR(clip.duration, static_cast<double>(frames) / gEngine.sampleRate.load(), 1e-4);
    ASSERT_EQ(clip.bounceSource.size(), 2u);
    EXPECT_NEAR(clip.bounceSource[0].time, 2.0 - start, 1e-5);
    EXPECT_NEAR(clip.bounceSource[1].time, 3.0 - start, 1e-5);

    // The Clip's own render (without its edge fades) is the sound of the events it replaced.
    const StereoRender after = RenderEvents({clipIndex}, start, frames, true);
    EXPECT_LE(MaxDifference(after, before), 1.5f * kStep24);

    // One undo step brings the project back as it was.
    EXPECT_EQ(UndoStack.size(), undoDepth + 1);
    Undo();
    EXPECT_EQ(DescribeProject(), project);
}

// Voices whose audio eviction gave back are restored first: the bounce is the one of the whole
// voices. A file of the bounce's name already there is left alone and the bounce numbered.
TEST_F(BounceToClipTest, EvictedVoicesBounceAsTheyWouldWhole) {
    Select({1});
    double start = 0.0, end = 0.0;
    ASSERT_TRUE(ComputeSelectionSpan(gEngine.voices, {1}, start, end));
    const int64_t frames = BounceFrameCount(start, end, gEngine.sampleRate.load());
    const StereoRender whole = RenderEvents({1}, start, frames, false);
    {
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        int evicted = 0;
        for (Voice& voice : gEngine.voices) {
            if (voice.eventIdx != 1) continue;
            EvictVoiceAudio(gEngine, voice);
            ++evicted;
        }
        ASSERT_GT(evicted, 0);
    }
    char suggested[64] = {};
    SuggestBounceName({1}, suggested, sizeof suggested);
    const std::string name = CleanBounceName(suggested);
    fs::create_directories(folders_.BouncesFolder());
    const std::string taken = folders_.BouncesFolder() + "/" + name + ".wav";
    ASSERT_TRUE(qvtest::WriteFileBytes(taken, "someone's sound"));

    ASSERT_TRUE(Bounce());
    EXPECT_EQ(qvtest::NamesIn(folders_.BouncesFolder()), (std::vector<std::string>{name + " 2.wav", name + ".wav"}));
    EXPECT_EQ(qvtest::ReadFileBytes(taken), "someone's sound");
    SF_INFO info;
    const StereoRender restored = ReadStereo(folders_.BouncesFolder() + "/" + name + " 2.wav", info);
    EXPECT_EQ(info.frames, frames);
    EXPECT_LE(MaxDifference(restored, whole), kStep24);
}

// The bounce restores only what it reads: the evicted voices of its selection come back, those of
// the other events stay evicted (restoring the whole session held the UI for seconds).
TEST_F(BounceToClipTest, OnlyTheSelectionsEvictedVoicesAreRestored) {
    Select({1});
    {
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        for (Voice& voice : gEngine.voices) EvictVoiceAudio(gEngine, voice);
    }
    std::vector<int> otherLayers;
    for (const Voice& voice : gEngine.voices) {
        if (voice.eventIdx != 1) otherLayers.push_back(voice.layerId);
    }
    ASSERT_FALSE(otherLayers.empty());
    ASSERT_TRUE(Bounce());
    for (const Voice& voice : gEngine.voices) {
        if (std::find(otherLayers.begin(), otherLayers.end(), voice.layerId) == otherLayers.end()) continue;
        EXPECT_TRUE(voice.evicted) << "layer " << voice.layerId;
        EXPECT_TRUE(voice.left.empty());
    }
}

// What the render throws part way (an allocation on a long selection) ends the bounce with its
// reason: the file it had begun is gone, nothing reaches the ledger or the undo history, the project
// is as it was, and the next bounce works.
TEST_F(BounceToClipTest, ARenderThatThrowsLeavesNothingAndSaysWhy) {
    Select({0, 1});
    const std::string project = DescribeProject();
    EXPECT_FALSE(BounceWithBlockHook([](int64_t first) {
        if (first > 0) throw std::bad_alloc();
    }));
    EXPECT_EQ(gApp.statusToast.text, "Bounce failed: out of memory");
    EXPECT_EQ(DescribeProject(), project);
    EXPECT_TRUE(UndoStack.empty());
    EXPECT_TRUE(qvtest::NamesIn(folders_.BouncesFolder()).empty());
    EXPECT_EQ(CountFilesBelow(folders_.PrintsFolder() + "/records", ".json"), 0);
    EXPECT_TRUE(Bounce());
    EXPECT_EQ(qvtest::NamesIn(folders_.BouncesFolder()).size(), 1u);
}

// A file that takes the bounce's free name while the render runs is another's: a render that then
// throws leaves it as it is, and no half-written file of the bounce beside it.
TEST_F(BounceToClipTest, AFileThatTookTheNameDuringAFailedBounceIsKept) {
    Select({1});
    char suggested[64] = {};
    SuggestBounceName({1}, suggested, sizeof suggested);
    const std::string name = CleanBounceName(suggested) + ".wav";
    const std::string taken = folders_.BouncesFolder() + "/" + name;
    EXPECT_FALSE(BounceWithBlockHook([&taken](int64_t first) {
        if (first == 0) return;
        ASSERT_TRUE(qvtest::WriteFileBytes(taken, "someone's sound"));
        throw std::bad_alloc();
    }));
    EXPECT_EQ(gApp.statusToast.text, "Bounce failed: out of memory");
    EXPECT_EQ(qvtest::NamesIn(folders_.BouncesFolder()), std::vector<std::string>{name});
    EXPECT_EQ(qvtest::ReadFileBytes(taken), "someone's sound");
}

// A file the registry cannot give an id still becomes the Clip's file, with an empty id.
TEST_F(BounceToClipTest, FileWithoutAnIdStillBecomesTheClipsFile) {
    Select({2});
    FileIdRegistry& registry = GetFileIdRegistry();
    std::function<bool(void*, std::size_t)> savedSource;
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        savedSource = registry.randomSource;
        registry.randomSource = [](void*, std::size_t) { return false; };
    }
    const bool bounced = Bounce();
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        registry.randomSource = savedSource;
    }
    ASSERT_TRUE(bounced);
    const Event& clip = gDoc.events[static_cast<size_t>(*gApp.selectedEvents.begin())];
    EXPECT_EQ(clip.shape, kShapeClip);
    EXPECT_TRUE(clip.pinnedFileId.empty());
    EXPECT_EQ(std::string(FixedTextView(clip.pinnedFile)).rfind(folders_.BouncesFolder(), 0), 0u);
}

// The window goes on while the bounce renders: the command returns before the first block is
// rendered, with the busy overlay up. What the UI does meanwhile (a drop that adds and selects a
// Clip and renders its voice, the eviction of every voice) reaches neither the file nor the Clip:
// the file is the sound of the selection as it was when the command ran, and the Clip takes the
// place of those very events beside the dropped one.
TEST_F(BounceToClipTest, TheWindowGoesOnWhileTheBounceRendersAndWhatItDoesMeanwhileDoesNotReachIt) {
    Select({0, 1});
    double start = 0.0, end = 0.0;
    ASSERT_TRUE(ComputeSelectionSpan(gEngine.voices, {0, 1}, start, end));
    const int64_t frames = BounceFrameCount(start, end, gEngine.sampleRate.load());
    const StereoRender before = RenderEvents({0, 1}, start, frames, false);
    const std::string dropped = DoorSound();
    ASSERT_FALSE(dropped.empty());

    std::atomic<int> blocks{0};
    std::atomic<bool> edited{false};
    SetBounceBlockHook([&](int64_t) {
        if (blocks.fetch_add(1) == 0) WaitUntil([&] { return edited.load(); });
    });
    testing::internal::CaptureStdout();
    const bool started = BounceToClip();
    const int blocksAtReturn = blocks.load();
    const bool busy = gApp.busyTask.busy.load();
    const std::string message(FixedTextView(gApp.busyTask.message));
    qvtest::RunBusyTaskToEnd([&] {
        const bool rendering = WaitUntil([&] { return blocks.load() > 0; });
        EXPECT_TRUE(rendering);
        if (rendering) {
            {
                std::lock_guard<std::mutex> lock(gEngine.mutex);
                for (Voice& voice : gEngine.voices) EvictVoiceAudio(gEngine, voice);
            }
            gApp.droppedAudioFiles = {dropped};
            TakeDroppedAudio();
        }
        edited.store(true);
    });
    const bool placed = TakeFinishedBounce();
    testing::internal::GetCapturedStdout();
    SetBounceBlockHook({});

    ASSERT_TRUE(started);
    EXPECT_EQ(blocksAtReturn, 0) << "the UI thread rendered the bounce itself";
    EXPECT_TRUE(busy);
    EXPECT_EQ(message, "Bouncing to clip\u2026");
    ASSERT_TRUE(placed) << gApp.statusToast.text;
    const std::vector<std::string> files = qvtest::NamesIn(folders_.BouncesFolder());
    ASSERT_EQ(files.size(), 1u);
    const std::string path = folders_.BouncesFolder() + "/" + files[0];
    SF_INFO info;
    EXPECT_LE(MaxDifference(ReadStereo(path, info), before), kStep24);
    // The third door event, the dropped Clip and the bounce's Clip in place of the first two.
    ASSERT_EQ(gDoc.events.size(), 3u);
    int droppedClips = 0, bounceClips = 0;
    for (const Event& event : gDoc.events) {
        droppedClips += std::string(FixedTextView(event.pinnedFile)) == dropped ? 1 : 0;
        if (std::string(FixedTextView(event.pinnedFile)) == path) {
            ++bounceClips;
            EXPECT_EQ(event.bounceSource.size(), 2u);
            EXPECT_FLOAT_EQ(event.time, static_cast<float>(start));
        }
    }
    EXPECT_EQ(droppedClips, 1);
    EXPECT_EQ(bounceClips, 1);
}

// Esc while the bounce renders: the file it had begun is gone, nothing reaches the ledger or the
// undo history, the project is as it was, and the toast says so.
TEST_F(BounceToClipTest, ACancelledBounceLeavesNoFileAndNoClip) {
    Select({0, 1});
    const std::string project = DescribeProject();
    std::atomic<bool> rendering{false};
    EXPECT_FALSE(BounceWithBlockHook(
        [&](int64_t first) {
            if (first == 0) return;
            rendering.store(true);
            WaitUntil([] { return gApp.busyTask.cancelRequested.load(); });
        },
        [&] {
            EXPECT_TRUE(WaitUntil([&] { return rendering.load(); }));
            gApp.busyTask.cancelRequested.store(true);  // what Esc does under the overlay
        }));
    EXPECT_EQ(gApp.statusToast.text, "Bounce cancelled - nothing was written");
    EXPECT_EQ(DescribeProject(), project);
    EXPECT_TRUE(UndoStack.empty());
    EXPECT_TRUE(qvtest::NamesIn(folders_.BouncesFolder()).empty());
    EXPECT_EQ(CountFilesBelow(folders_.PrintsFolder() + "/records", ".json"), 0);
}

// An event removed while the bounce renders moves the bounced events from their places: the file
// goes, no Clip is placed where they were, and the toast says why.
TEST_F(BounceToClipTest, EventsMovedWhileTheBounceRendersGetNoClipAndLeaveNoFile) {
    Select({1, 2});
    std::atomic<bool> rendering{false};
    std::atomic<bool> edited{false};
    EXPECT_FALSE(BounceWithBlockHook(
        [&](int64_t first) {
            if (first != 0) return;
            rendering.store(true);
            WaitUntil([&] { return edited.load(); });
        },
        [&] {
            EXPECT_TRUE(WaitUntil([&] { return rendering.load(); }));
            EXPECT_EQ(DeleteEventsCommand({0}), 1);  // what the timeline's pending deletion runs
            edited.store(true);
        }));
    EXPECT_EQ(gApp.statusToast.text, "Bounce not placed: its events changed while it rendered - try again");
    EXPECT_TRUE(qvtest::NamesIn(folders_.BouncesFolder()).empty());
    ASSERT_EQ(gDoc.events.size(), 2u);
    for (const Event& event : gDoc.events) EXPECT_NE(event.shape, kShapeClip);
}

TEST_F(BounceToClipTest, WhatCannotBeBouncedChangesNothing) {
    const struct {
        const char* label;
        std::function<void()> arrange;
    } cases[] = {
        {"no selection", [] { Select({}); }},
        {"a selection of removed events", [] { Select({7, 9}); }},
        {"an unbuilt project", [] { Select({0}); gDoc.built = false; }},
        {"a busy task running", [] { Select({0}); gApp.busyTask.busy.store(true); }},
        {"an export running", [] { Select({0}); gApp.exportJob.running.store(true); }},
        {"every voice muted",
         [] {
             Select({0, 2});
             for (Voice& voice : gEngine.voices) voice.muted = voice.muted || voice.eventIdx != 1;
         }},
        {"a span over one hour",
         [] {
             Select({0});
             for (Voice& voice : gEngine.voices) {
                 if (voice.eventIdx == 0) voice.duration = 3700.0f;
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(qvtest::BuildDoorSession(sounds_.path().string(), 3));
        c.arrange();
        const std::string project = DescribeProject();
        EXPECT_FALSE(BounceToClip());
        EXPECT_EQ(DescribeProject(), project);
        EXPECT_TRUE(UndoStack.empty());
        EXPECT_TRUE(qvtest::NamesIn(folders_.BouncesFolder()).empty());
        gApp.busyTask.busy.store(false);
        gApp.exportJob.running.store(false);
    }
}

TEST(BounceNameTest, NamesLoseWhatAFileNameCannotHold) {
    const struct {
        const char* suggested;
        const char* expected;
    } cases[] = {
        {"Door/Slam: Heavy?", "DoorSlam Heavy"},
        {"a|b\"c*d<e>f\\g", "abcdefg"},
        {"Whoosh   ", "Whoosh"},
        {"/:?", "Bounce"},
        {"", "Bounce"},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanBounceName(c.suggested), c.expected) << c.suggested;
}

TEST(BounceSpanTest, FramesOfTheSpanPlusOne) {
    std::vector<Voice> voices(3);
    const float starts[] = {2.0f, 4.0f, 1.0f};
    const float durations[] = {1.5f, 1.5f, 9.0f};
    const int events[] = {0, 1, 2};
    for (int i = 0; i < 3; ++i) {
        voices[static_cast<size_t>(i)].start = starts[i];
        voices[static_cast<size_t>(i)].duration = durations[i];
        voices[static_cast<size_t>(i)].frameCount = 10;
        voices[static_cast<size_t>(i)].eventIdx = events[i];
    }
    voices[2].muted = true;
    double start = 0.0, end = 0.0;
    ASSERT_TRUE(ComputeSelectionSpan(voices, {0, 1, 2}, start, end));
    EXPECT_EQ(start, 2.0);
    EXPECT_EQ(end, 5.5);
    EXPECT_EQ(BounceFrameCount(start, end, 48000), 168001);
    EXPECT_EQ(BounceFrameCount(0.0, 3600.0, 48000), 0);  // an hour and a frame
    EXPECT_FALSE(ComputeSelectionSpan(voices, {2}, start, end));
    EXPECT_FALSE(ComputeSelectionSpan(voices, {5}, start, end));
}

}  // namespace
