/*
 * Tests how voices far from the playhead give up their samples and get them back, and how the
 * once-a-second diagnostics line is written. The eviction tests build layers from start and length
 * pairs, give an engine one voice per layer, move the playhead and run a pass. A restore finds its
 * audio through the voice's layerIndex, so voices and layers are built in the same order. The log
 * tests hand in the time themselves and read the file back. Where a test may write the log, a
 * HomeGuard comes first, because the log path follows HOME.
 */
#include "audio/mix/voice_eviction.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/mix/audio_diag_log.h"
#include "audio/mix/mix_engine.h"
#include "mix_fixtures.h"
#include "support/test_constants.h"

namespace {

using qvtest::kRate;

// Placeholder layers render as silence of their duration: enough to see a voice come back.
std::vector<Layer> Layers(const std::vector<std::pair<float, float>>& spans) {
    // Each pair is start and duration in seconds, so {60, 15} is a layer sounding from 60 to 75 s.
    std::vector<Layer> layers(spans.size());
    for (size_t i = 0; i < spans.size(); ++i) {
        layers[i].placeholder = true;
        layers[i].startTime = spans[i].first;
        layers[i].duration = spans[i].second;
    }
    return layers;
}

// Gives the engine one voice per layer, filled with a constant 0.1. Placeholder layers render
// silence, so the original samples and restored ones differ, while their lengths must agree.
std::unique_ptr<MixEngine> EngineFor(const std::vector<Layer>& layers, double playheadSeconds) {
    auto engine = std::make_unique<MixEngine>();
    for (size_t i = 0; i < layers.size(); ++i) {
        const int frames = static_cast<int>(layers[i].duration * kRate);
        Voice voice = qvtest::MakeVoice(layers[i].startTime, frames, [](int) { return 0.1f; });
        // The index ties the voice to its layer; a restore cannot find the layer without it.
        voice.layerIndex = static_cast<int>(i);
        qvtest::AddVoice(*engine, std::move(voice), 0.01f, 0.01f);
    }
    // The playhead counts frames, not seconds: 100 s is stored as 100 * kRate.
    engine->playhead.store(static_cast<int64_t>(playheadSeconds * kRate));
    engine->voicesReady.store(true);
    return engine;
}

// Keeps the diagnostics log out of the real home folder.
struct HomeGuard {
    // The earlier HOME value, meaningful only when had is true. An unset HOME must be unset again
    // afterwards, not set to an empty text.
    std::string saved;
    bool had = false;
    std::filesystem::path folder;
    explicit HomeGuard(const std::string& name) {
        if (const char* home = std::getenv("HOME")) {
            had = true;
            saved = home;
        }
        folder = std::filesystem::temp_directory_path() / name;
        // Files left by an interrupted run would upset the tests that expect no log yet, so the
        // folder starts out empty.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        setenv("HOME", folder.c_str(), 1);
    }
    ~HomeGuard() {
        if (had) {
            setenv("HOME", saved.c_str(), 1);
        } else {
            unsetenv("HOME");
        }
        // The overload with an error code does not throw on a file system error; an exception
        // leaving a destructor would end the whole test program.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

// With the playhead at 100 s and a window of 30 s: 60-75 s keeps its audio; 40-65 s ends before
// 70 s and 130-140 s starts where the window ends, so both are evicted.
TEST(EvictAndRestoreVoices, WindowAroundThePlayhead) {
    HomeGuard home("qv_evict_window");
    const std::vector<Layer> layers = Layers({{60, 15}, {40, 25}, {130, 10}, {95, 2}});
    auto engine = EngineFor(layers, 100.0);
    EvictAndRestoreVoices(*engine, layers);
    // The voice at 95 s lies wholly inside the window of 70 to 130 s. The first one starts before
    // it but ends at 75 s, so overlapping is enough to stay.
    const bool expected[] = {false, true, true, false};
    for (size_t i = 0; i < layers.size(); ++i) {
        const Voice& voice = engine->voices[i];
        EXPECT_EQ(voice.evicted, expected[i]) << i;
        EXPECT_EQ(voice.left.empty(), expected[i]) << i;
        // Eviction frees the samples but leaves the length, so an evicted voice still has its
        // extent on the timeline.
        EXPECT_EQ(voice.frameCount, static_cast<int>(layers[i].duration * kRate)) << "frames stay";
    }
    EXPECT_EQ(engine->pendingRestores, 0);

    engine->voicesReady.store(false);  // no pass without ready voices
    // The window would now be 105 to 165 s, which holds the voice at 130 s. Only the cleared flag
    // keeps it evicted.
    engine->playhead.store(135 * kRate);
    EvictAndRestoreVoices(*engine, layers);
    EXPECT_TRUE(engine->voices[2].evicted);

    engine->voicesReady.store(true);
    EvictAndRestoreVoices(*engine, layers);
    EXPECT_FALSE(engine->voices[2].evicted);
    EXPECT_EQ(engine->voices[2].frameCount, 10 * kRate);
    EXPECT_EQ(engine->voices[2].left.size(), static_cast<size_t>(10 * kRate));
    EXPECT_TRUE(engine->voices[3].evicted);  // 95-97 s lies more than 30 s back now
    // The counter holds restores alone: one voice came back, and the evictions of both passes add
    // nothing.
    EXPECT_EQ(engine->voicesRestored.load(), 1u);
}

// Ten evicted voices coming back together: six in the first pass, nearest first, four in the next.
TEST(EvictAndRestoreVoices, RestoresSixPerPassNearestFirst) {
    HomeGuard home("qv_evict_six");
    std::vector<std::pair<float, float>> spans;
    // Voice k starts at 200 + 2 * (9 - k) seconds: voice 0 at 218 s, voice 9 at 200 s. Index order
    // is thus the reverse of distance order, and a pass that simply took the first six would fail.
    for (int k = 0; k < 10; ++k) spans.push_back({200.0f + 2.0f * (9 - k), 1.0f});  // voice 9 nearest
    const std::vector<Layer> layers = Layers(spans);
    auto engine = EngineFor(layers, 0.0);
    EvictAndRestoreVoices(*engine, layers);
    for (const Voice& voice : engine->voices) ASSERT_TRUE(voice.evicted);

    // From 195 s the window reaches 225 s, so all ten voices are due at once and only the limit
    // per pass holds some back.
    engine->playhead.store(195 * kRate);
    EvictAndRestoreVoices(*engine, layers);
    EXPECT_EQ(engine->lastRestored, 6);
    EXPECT_EQ(engine->pendingRestores, 4);
    // Voices 4 to 9, starting at 210 down to 200 s, are back; voices 0 to 3, at 212 to 218 s,
    // still wait.
    for (int k = 0; k < 10; ++k) EXPECT_EQ(engine->voices[k].evicted, k < 4) << k;
    EvictAndRestoreVoices(*engine, layers);
    EXPECT_EQ(engine->lastRestored, 4);
    EXPECT_EQ(engine->pendingRestores, 0);
    EXPECT_EQ(engine->voicesRestored.load(), 10u);
    EXPECT_GE(engine->evictMaxMs, engine->evictLastMs);
}

// A layerIndex past the end or below zero must be skipped by both the windowed pass and the full
// restore, without reading outside the layer list.
TEST(EvictAndRestoreVoices, VoicesWithoutAValidLayerStayEvicted) {
    HomeGuard home("qv_evict_invalid");
    const std::vector<Layer> layers = Layers({{0, 1}, {0, 1}});
    auto engine = EngineFor(layers, 100.0);
    EvictAndRestoreVoices(*engine, layers);
    engine->voices[0].layerIndex = 7;
    engine->voices[1].layerIndex = -1;
    // With the playhead at 0 both voices lie inside the window, so their index is the only reason
    // left to stay evicted.
    engine->playhead.store(0);
    EvictAndRestoreVoices(*engine, layers);
    EXPECT_TRUE(engine->voices[0].evicted);
    EXPECT_TRUE(engine->voices[1].evicted);
    RestoreEvictedVoices(*engine, layers);
    EXPECT_TRUE(engine->voices[0].evicted);
    // Once the index is valid again the same voice can be restored: being skipped earlier left no
    // lasting mark.
    engine->voices[1].layerIndex = 1;
    RestoreEvictedVoices(*engine, layers);
    EXPECT_FALSE(engine->voices[1].evicted);
    EXPECT_FALSE(engine->voices[1].hasChannelData);
    EXPECT_EQ(engine->voices[1].left.size(), static_cast<size_t>(kRate));
}

// Restoring everything brings back every evicted voice, wherever the playhead is.
TEST(RestoreEvictedVoices, RestoresAll) {
    HomeGuard home("qv_restore_all");
    const std::vector<Layer> layers = Layers({{0, 1}, {500, 2}, {900, 1}});
    // At playhead 0 the window ends at 30 s, so voices 1 and 2 are evicted and voice 0 is not. The
    // full restore must cope with that mix.
    auto engine = EngineFor(layers, 0.0);
    EvictAndRestoreVoices(*engine, layers);
    ASSERT_TRUE(engine->voices[1].evicted);
    RestoreEvictedVoices(*engine, layers);
    for (const Voice& voice : engine->voices) EXPECT_FALSE(voice.evicted);
    EXPECT_EQ(engine->voices[1].left.size(), static_cast<size_t>(2 * kRate));
}

// A file that cannot be opened gives an empty string.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Log times are in nanoseconds, so this is one second.
constexpr int64_t kSecond = 1000000000;

TEST(WriteAudioDiagLog, OneLineASecondWhileAudioFlows) {
    HomeGuard home("qv_diag_lines");
    EXPECT_EQ(AudioDiagLogPath(), (home.folder / "Quorvane_audio_diag.log").string());
    auto engine = std::make_unique<MixEngine>();
    engine->blocksMixed.store(100);
    WriteAudioDiagLog(*engine, 5 * kSecond);  // sets the reference only
    EXPECT_TRUE(engine->diagStarted);
    EXPECT_FALSE(std::filesystem::exists(AudioDiagLogPath()));

    // The line reports differences from the reference call: 297 - 100 gives 197 buffers.
    engine->blocksMixed.store(297);
    engine->blocksDropped.store(3);
    engine->voicesRestored.store(4);
    engine->evictLastMs = 1.234;
    engine->evictMaxMs = 7.5;
    engine->pendingRestores = 2;
    WriteAudioDiagLog(*engine, 5 * kSecond + kSecond / 2);  // not yet due
    EXPECT_FALSE(std::filesystem::exists(AudioDiagLogPath()));
    engine->avDiagnostics = [] { return std::string("av[test]"); };
    // At 6.25 s the reference lies 1.25 s back, which gives t=1.25s.
    WriteAudioDiagLog(*engine, 6 * kSecond + kSecond / 4);
    const std::string first = ReadFile(AudioDiagLogPath());
    // Dropouts are a share of mixed and dropped blocks together: 3 / (197 + 3) is 1.50%, where 3 /
    // 197 would print 1.52%. The text of avDiagnostics ends the line.
    EXPECT_EQ(first,
              "t=1.25s buffers=197 dropouts=3 (1.50%) restores=4 evictPass[last=1.23ms max=7.50ms] "
              "pendingRestores=2 av[test]\n");

    // Transport stopped: no blocks, no line, however many passes run.
    for (int k = 2; k < 6; ++k) WriteAudioDiagLog(*engine, (5 + 2 * k) * kSecond);
    EXPECT_EQ(ReadFile(AudioDiagLogPath()), first);
    // Audio again: the next line counts from the last check.
    engine->blocksMixed.store(397);
    WriteAudioDiagLog(*engine, 20 * kSecond);
    // The time still runs from the first call, 20 - 5 = 15 s, while buffers are 397 - 297 = 100
    // and dropouts 3 - 3 = 0. The 32 characters compared end just before the percentage.
    EXPECT_EQ(ReadFile(AudioDiagLogPath()).substr(first.size(), 32), "t=15.00s buffers=100 dropouts=0 ");
}

// With no blocks the percentage would be 0 / 0, so it has to be given as zero. Without an
// avDiagnostics function the line ends after pendingRestores.
TEST(WriteAudioDiagLog, ZeroPercentWithoutBlocks) {
    auto engine = std::make_unique<MixEngine>();
    EXPECT_EQ(FormatAudioDiagLine(*engine, 0.0, 0, 0, 0),
              "t=0.00s buffers=0 dropouts=0 (0.00%) restores=0 evictPass[last=0.00ms max=0.00ms] pendingRestores=0");
}

// The log stays below its cap: a full log moves aside and a fresh one starts.
TEST(WriteAudioDiagLog, KeepsTheLogBelowItsCap) {
    HomeGuard home("qv_diag_cap");
    {
        // The inner block closes the stream, so all bytes are on disk before the log's size is
        // looked at.
        std::ofstream big(AudioDiagLogPath());
        big << std::string(kAudioDiagLogCap, 'x');
    }
    auto engine = std::make_unique<MixEngine>();
    WriteAudioDiagLog(*engine, 0);
    engine->blocksMixed.store(10);
    WriteAudioDiagLog(*engine, 2 * kSecond);
    // Under 200 bytes means the fresh file holds just the new line and none of the old content.
    EXPECT_LT(std::filesystem::file_size(AudioDiagLogPath()), 200u);
    EXPECT_EQ(std::filesystem::file_size(AudioDiagLogPath() + ".old"), static_cast<uintmax_t>(kAudioDiagLogCap));
}

TEST(WriteAudioDiagLog, UnopenableLogIsSilent) {
    HomeGuard home("qv_diag_unopenable");
    // HOME now names a folder that does not exist, so the log cannot be opened. The guard still
    // removes its own folder and puts back the saved HOME.
    setenv("HOME", (home.folder / "missing" / "deeper").c_str(), 1);
    auto engine = std::make_unique<MixEngine>();
    WriteAudioDiagLog(*engine, 0);
    engine->blocksMixed.store(10);
    WriteAudioDiagLog(*engine, 2 * kSecond);
    EXPECT_FALSE(std::filesystem::exists(home.folder / "missing"));
    // The counters move on although nothing was written, so a later line would not count these ten
    // blocks again.
    EXPECT_EQ(engine->diagPrevMixed, 10u);
}

}  // namespace
