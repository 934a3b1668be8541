#pragma once
// The two callbacks that connect a picture read (ExtractVideoFrames) to the trace analysis and to
// the progress and cancel flag of the task that runs it.

#include <atomic>
#include <cstdint>

// Where a read reports its progress and finds its cancel request (the busy task's fields).
struct TraceReadProgress {
    std::atomic<float>* progress = nullptr;
    const std::atomic<bool>* cancelRequested = nullptr;
};

// The frame callback of a read; context is the TraceAnalysis (nothing when null).
void OnTraceFrame(int index, float time, const uint8_t* rgba, int width, int height, void* context);

// The progress callback of a read; context is a TraceReadProgress. Stores the fraction and returns
// -1 when a cancel is requested, else the fraction.
float OnTraceProgress(float fraction, void* context);
