/*
 * Turns drags on a Clip's edges and fades into matching changes of the event and its layer, and
 * switches the solo playback of one layer. DragClipFade and TrimClipEdge take timeline positions
 * and write both records together, so they agree during a drag. FinishClipEdit makes the layer
 * again from the event, refreshes its voices and seeks the engine. ToggleAudition keeps its state
 * in the app record and in the engine's isolatedVoice.
 */
#include "app/edit/block_edits.h"

#include <algorithm>
#include <mutex>

#include "app/edit/selection_gestures.h"
#include "app/engine/clip_layers.h"
#include "app/engine/voice_refresh.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/transport.h"
#include "project/event.h"
#include "project/layer.h"
#include "project/project_document.h"
#include "project/track_packing.h"

namespace {

constexpr float kMinClipLength = 0.01f;

// v kept within [lo, hi]; lo wins when the two cross.
float Limit(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

// Moves the end and leaves the start alone. With the start at 2, a source offset of 1 and a source
// of 5 s, 4 s remain, so t = 9 stops at 6 and the length becomes 4. A source length of 0 or less
// counts as unknown and kUnknownSourceLength takes its place.
void TrimTail(Event& event, Layer& layer, float t, float totalDuration, float sourceLength) {
    const float s = layer.startTime;
    const float room = sourceLength > 0 ? sourceLength - event.clipSourceOffset : kUnknownSourceLength;
    const float newEnd = Limit(t, s + kMinClipLength, std::min(totalDuration, s + room));
    const float d = newEnd - s;
    const float k = Limit(event.syncOffset, 0, d);
    // The event's time moves only when the shorter clip no longer reaches the sync point, which is
    // then pulled back to the new end.
    if (k != event.syncOffset) event.time = s + k;
    event.syncOffset = k;
    event.clipSourceDuration = std::max(d, kMinClipLength);
    layer.sourceDuration = layer.duration = event.duration = d;
}

// Moves the start while the end stays put. For a clip from 4 to 7 with offset 1 in a 10 s source,
// t = 2 stops at 3, where the source begins: the offset becomes 0 and the length 4.
void TrimHead(Event& event, Layer& layer, float t, float sourceLength) {
    const float s = layer.startTime;
    const float end = s + layer.duration;
    const float cap = sourceLength > 0 ? sourceLength : kUnknownSourceLength;
    // The start stops where the source starts, so the audio never slides against the timeline.
    const float sourceStart = s - std::max(0.0f, event.clipSourceOffset);
    const float n = Limit(t, std::max({0.0f, end - cap, sourceStart}), end - kMinClipLength);
    const float o = std::max(0.0f, event.clipSourceOffset + (n - s));
    float d = end - n;
    if (sourceLength > 0) d = std::min(d, sourceLength - o);
    d = std::max(d, 0.0f);
    // Offset plus sync offset is the sync point's place in the source, which a trim must not move.
    // In the example above a sync offset of 0.5 becomes 1.5, so the event's time stays at 4.5
    // until the start passes it.
    const float k = Limit(event.clipSourceOffset + event.syncOffset - o, 0, d);
    event.clipSourceOffset = o;
    event.clipSourceDuration = std::max(d, kMinClipLength);
    event.syncOffset = k;
    event.time = n + k;
    event.duration = d;
    layer.startTime = n;
    layer.sourceOffset = o;
    layer.sourceDuration = layer.duration = d;
}

}  // namespace

// Writes the fade to the event and the layer, limited to a share of the layer's length. Edge 1 is
// the fade-in, edge 2 the fade-out, and other values change nothing.
void DragClipFade(Event& event, Layer& layer, int edge, float t) {
    const float most = std::max(0.0f, kMaxClipFadeShare * layer.duration);
    if (edge == 2) {
        const float v = Limit(layer.startTime + layer.duration - t, 0, most);
        event.clipFadeOut = layer.fadeOut = v;
    } else if (edge == 1) {
        const float v = Limit(t - layer.startTime, 0, most);
        event.clipFadeIn = layer.fadeIn = v;
    }
}

void TrimClipEdge(ProjectDocument& document, int layerIndex, int edge, float t, float totalDuration,
                  float sourceLength) {
    if (layerIndex < 0 || layerIndex >= static_cast<int>(document.layers.size())) return;
    Layer& layer = document.layers[layerIndex];
    if (layer.eventIdx < 0 || layer.eventIdx >= static_cast<int>(document.events.size())) return;
    Event& event = document.events[layer.eventIdx];
    if (edge == 2) {
        TrimTail(event, layer, t, totalDuration, sourceLength);
    } else if (edge == 1) {
        TrimHead(event, layer, t, sourceLength);
    } else {
        return;
    }
    // A negative event fade means automatic and is worked out again from the new length. A 0.3 s
    // clip gets 0.006 s in and 0.015 s out, a 2 s clip reaches the caps of 0.01 and 0.05.
    layer.fadeIn = event.clipFadeIn >= 0 ? event.clipFadeIn : std::min(0.01f, 0.02f * layer.duration);
    layer.fadeOut = event.clipFadeOut >= 0 ? event.clipFadeOut : std::min(0.05f * layer.duration, 0.05f);
    document.eventsEditGeneration.fetch_add(1);
    RepackAllTracks(document);
}

void FinishClipEdit(int eventIndex, float playhead) {
    // The layer has to be remade first, because the refresh binds the voices to it.
    RebuildClipLayer(gDoc, eventIndex);
    RefreshAfterEventEdit(eventIndex);
    CheckRenderCacheIntegrity();
    SeekEngine(gEngine, playhead);
}

// The event is selected even when no audition starts. Calling again with the auditioned layer ends
// the isolation but leaves playback running.
void ToggleAudition(AppState& app, MixEngine& engine, const std::vector<Layer>& layers, int i, int eventIndex) {
    SelectEvent(app, eventIndex);
    if (i == app.auditionLayer) {
        engine.isolatedVoice.store(-1);
        app.auditionLayer = -1;
        app.lastAuditionLayer = i;
        return;
    }
    if (i < 0 || i >= static_cast<int>(layers.size())) return;
    int voice = -1;
    {
        // Guards the walk over the voices; the lock is released before SeekEngine is called.
        std::lock_guard<std::mutex> lock(engine.mutex);
        for (int v = 0; v < static_cast<int>(engine.voices.size()); ++v) {
            if (engine.voices[v].layerIndex == i) {
                voice = v;
                break;
            }
        }
    }
    // A layer without a voice leaves the current audition and the playhead as they were.
    if (voice < 0) return;
    const float start = layers[i].startTime;
    engine.isolatedVoice.store(voice);
    app.auditionLayer = app.lastAuditionLayer = i;
    SeekEngine(engine, start);
    app.playhead = start;
    if (!app.playing) {
        app.playing = true;
        engine.playing.exchange(true);
    }
    app.expandedEvent = eventIndex;
    app.scrollToLayer = i;
}
