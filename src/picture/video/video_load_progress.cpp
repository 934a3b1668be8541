/*
 * Holds a single progress value in an atomic, so loader and reader need no lock.
 */
#include "picture/video/video_load_progress.h"

#include <atomic>

namespace {

std::atomic<float> videoLoadProgress{0.0f};

}  // namespace

void ResetVideoLoadProgress() { videoLoadProgress.store(0.0f, std::memory_order_relaxed); }

void RaiseVideoLoadProgress(float value) {
    float now = videoLoadProgress.load(std::memory_order_relaxed);
    // A failed exchange refreshes now, so the loop stops once another writer has gone higher.
    while (value > now && !videoLoadProgress.compare_exchange_weak(now, value, std::memory_order_relaxed)) {
    }
}

float GetVideoLoadProgress() { return videoLoadProgress.load(std::memory_order_relaxed); }
