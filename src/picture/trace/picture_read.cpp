/*
 * Casts each callback's untyped context back to its type, so each must be registered with its own
 * context.
 */
#include "picture/trace/picture_read.h"

#include "picture/trace/frame_features.h"

void OnTraceFrame(int index, float time, const uint8_t* rgba, int width, int height, void* context) {
    if (!context) return;
    AnalyseVideoFrame(*static_cast<TraceAnalysis*>(context), index, time, rgba, width, height);
}

float OnTraceProgress(float fraction, void* context) {
    const auto* read = static_cast<const TraceReadProgress*>(context);
    if (!read) return fraction;
    if (read->progress) read->progress->store(fraction);
    // The fraction is stored first, so progress is updated even on a cancelling call.
    if (read->cancelRequested && read->cancelRequested->load()) return -1.0f;
    return fraction;
}
