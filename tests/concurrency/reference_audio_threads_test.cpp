// The mix reads the published picture sound on its own thread while the UI thread replaces it and
// frees the replaced ones: the mix never reads a freed sound, and every replaced sound is freed by
// the publisher once the mix let go of it.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "picture/video/reference_audio.h"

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

}  // namespace
