// The mix reads the published picture sound on its own thread while the UI thread replaces it and
// frees the replaced ones: the mix never reads a freed sound, and every replaced sound is freed by
// the publisher once the mix let go of it. A sound streamed past its held part is read from a ring
// its worker refills while the mix jumps about: the mix never reads a block being written.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "picture/video/reference_audio.h"
#include "picture/video/reference_audio_stream.h"
#include "support/temp_dir.h"

namespace {

std::shared_ptr<VideoRefAudio> ConstantSound(int16_t value, int64_t frames) {
    auto audio = std::make_shared<VideoRefAudio>();
    audio->stereoFrames = frames;
    audio->samples.assign(static_cast<size_t>(frames) * 2, value);
    return audio;
}

TEST(ReferenceAudioThreads, ReplacingTheSoundWhileItIsMixedFreesEachOnceItIsLetGo) {
    SetReferenceAudioGain(1.0f);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> torn{0};
    std::thread mix([&] {
        std::vector<float> left(512), right(512);
        while (!stop.load()) {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            MixVideoRefAudioAtTimelineTime(left.data(), right.data(), 512, 0.01, 48000);
            // Every sound is one constant: a block mixes one sound whole, or none.
            for (int i = 1; i < 512; ++i) {
                if (left[i] != left[0]) torn.fetch_add(1);
            }
            blocks.fetch_add(1);
        }
    });
    std::vector<std::weak_ptr<VideoRefAudio>> replaced;
    for (int k = 0; k < 400; ++k) {
        std::shared_ptr<VideoRefAudio> next = ConstantSound(static_cast<int16_t>(100 + k), 4800);
        replaced.push_back(next);
        PublishReferenceAudio(std::move(next), 0.0f);
        if (k % 7 == 0) std::this_thread::yield();
    }
    while (blocks.load() < 50) std::this_thread::yield();
    stop.store(true);
    mix.join();
    PublishReferenceAudio(nullptr, 0.0f);
    EXPECT_EQ(CollectRetiredReferenceAudio(), 0);
    for (const std::weak_ptr<VideoRefAudio>& sound : replaced) EXPECT_TRUE(sound.expired());
    EXPECT_EQ(torn.load(), 0);
    SetReferenceAudioGain(0.0f);
}

// A sound of a short held part and `blocks` streamed blocks; streamed block k holds the value k + 1.
std::shared_ptr<VideoRefAudio> StreamedSound(int64_t heldFrames, int blocks, const std::string& folder) {
    std::shared_ptr<VideoRefAudio> audio = ConstantSound(-1, heldFrames);
    audio->streamed = CreateReferenceAudioStream(folder, 0);
    if (!audio->streamed) return nullptr;
    std::vector<int16_t> block(static_cast<size_t>(kStreamedBlockFrames) * 2);
    for (int k = 0; k < blocks; ++k) {
        std::fill(block.begin(), block.end(), static_cast<int16_t>(k + 1));
        if (!AppendStreamedFrames(*audio->streamed, block.data(), kStreamedBlockFrames)) return nullptr;
    }
    if (!StartStreamedReadAhead(*audio->streamed)) return nullptr;
    audio->stereoFrames = heldFrames + StreamedFrames(*audio->streamed);
    return audio;
}

TEST(ReferenceAudioThreads, TheMixReadsOnlyWholeBlocksOfAStreamItsWorkerRefillsAsTheMixJumps) {
    qvtest::TempDir scratch;
    constexpr int64_t kHeld = 4800;
    constexpr int kBlocks = 48;  // three times what the ring holds: slots are taken again and again
    std::shared_ptr<VideoRefAudio> sound = StreamedSound(kHeld, kBlocks, scratch.path().string());
    ASSERT_TRUE(sound);
    PublishReferenceAudio(sound, 0.0f);
    sound.reset();
    SetReferenceAudioGain(1.0f);
    int jumps = 0, heard = 0, wrong = 0;
    std::thread mix([&] {
        std::vector<float> left(512), right(512);
        for (int j = 0; j < 120; ++j, ++jumps) {
            const int k = (j * 29 + j / 7) % kBlocks;
            const int64_t offset = 1 + (j * 977) % (kStreamedBlockFrames - 600);
            const double at = static_cast<double>(kHeld + k * kStreamedBlockFrames + offset) / 48000.0;
            const float want = static_cast<float>(k + 1) / 32768.0f;
            for (int tries = 0; tries < 4000; ++tries) {
                std::fill(left.begin(), left.end(), 0.0f);
                std::fill(right.begin(), right.end(), 0.0f);
                MixVideoRefAudioAtTimelineTime(left.data(), right.data(), 512, at, 48000);
                // A block of the stream is heard whole, as it was written, or not yet.
                const int held = static_cast<int>(std::count(left.begin(), left.end(), want));
                const int silent = static_cast<int>(std::count(left.begin(), left.end(), 0.0f));
                if (held + silent != 512) ++wrong;
                if (held == 512) {
                    ++heard;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
    });
    mix.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(heard, jumps) << "every place the mix jumped to was read in";
    PublishReferenceAudio(nullptr, 0.0f);
    EXPECT_EQ(CollectRetiredReferenceAudio(), 0);
    SetReferenceAudioGain(0.0f);
}

}  // namespace
