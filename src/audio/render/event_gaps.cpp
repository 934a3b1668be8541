/*
 * Merges the events' time spans to find where silence begins, then shortens or mutes the layers
 * that would ring into it.
 */
#include "audio/render/event_gaps.h"

#include <algorithm>
#include <vector>

#include "project/project_document.h"

namespace {

struct Span {
    float start = 0.0f;
    float end = 0.0f;
};

constexpr float kShortestGap = 0.01f;
constexpr float kShortestKept = 0.05f;

// Needs at least one event, since it reads the first span. Spans 0-1, 0.5-2 and 3-4 give a single
// gap start at 2; the end of the last span is not a gap, so layers may ring on after it.
std::vector<float> FindGapStarts(const std::vector<Event>& events) {
    std::vector<Span> spans;
    spans.reserve(events.size());
    for (const Event& event : events) spans.push_back({EventBlockStart(event), EventBlockEnd(event)});
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    std::vector<float> gaps;
    Span merged = spans.front();
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].start <= merged.end) {
            merged.end = std::max(merged.end, spans[i].end);
            continue;
        }
        if (spans[i].start - merged.end > kShortestGap) gaps.push_back(merged.end);
        merged = spans[i];
    }
    return gaps;
}

}  // namespace

void ComputeEventGaps(ProjectDocumentFields& document) {
    if (document.events.empty() || document.layers.empty()) return;
    const std::vector<float> gaps = FindGapStarts(document.events);
    const int eventCount = static_cast<int>(document.events.size());
    for (Layer& layer : document.layers) {
        if (layer.muted || layer.eventIdx < 0 || layer.eventIdx >= eventCount) continue;
        const Event& event = document.events[static_cast<std::size_t>(layer.eventIdx)];
        const float eventEnd = EventBlockEnd(event);
        const float start = layer.startTime;
        // Gap starts ascend, so the first match is the earliest, and the break keeps later gaps
        // from touching the layer again.
        for (float g : gaps) {
            if (!(start < g && g < start + layer.duration && g >= eventEnd - kShortestGap)) continue;
            const float kept = g - start;
            if (kept < kShortestKept) {
                layer.muted = true;
            } else {
                layer.duration = kept;
                layer.fadeIn = std::min(layer.fadeIn, 0.45f * kept);
                // The fade-out is raised to at least 30 ms to soften the cut, but the 45 % limit
                // wins: with 0.05 s kept it is at most 22.5 ms.
                layer.fadeOut = std::min(0.45f * kept, std::max(layer.fadeOut, 0.03f));
            }
            break;
        }
    }
}
