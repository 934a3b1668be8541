/*
 * Samples the picture analysis at even steps across an event and writes its intensity and weight
 * curves.
 */
#include "app/edit/trace_curves.h"

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "foundation/clamp.h"
#include "picture/trace/trace_sampling.h"
#include "project/event.h"

namespace {

constexpr int kBrightnessFeature = 0;

}  // namespace

bool TraceCurvesAvailable() { return gApp.traceAnalysis.valid && gApp.traceAnalysis.frames.size() > 1; }

void TraceCurvesFromPicture(Event& event) {
    const TraceAnalysisHead& analysis = gApp.traceAnalysis;
    // The window starts at the sync point, read on the picture's own time line.
    for (int i = 0; i < kCurvePoints; ++i) {
        // Dividing by one less than the point count puts the last sample at the event's end.
        const float t = event.time + static_cast<float>(i) * event.duration / static_cast<float>(kCurvePoints - 1);
        const float c = SampleTraceComposite(analysis, t);
        // A composite of 0.3 gives 0.6, and 0.5 or more gives full intensity.
        event.intensity[i] = ClampFloat(2 * c, 0.05f, 1.0f);
        const float b = SampleTraceFeature(analysis, t, kBrightnessFeature);
        event.weight[i] = ClampFloat(0.3f + 0.5f * b, 0.05f, 0.95f);
    }
    event.locked = false;
}
