/*
 * Turns a Clip event into its one layer: source region, fades, format, bus and intensity curve
 * come from the event's fields and the audio header. The layer is first put together as a local
 * value; the layers mutex is taken just for the swap into the document, where the event's first
 * layer is replaced or a new one appended. Packing the tracks and raising the edit generation come
 * last, because they must see the finished list.
 */
#include "library/generate/clip_layer.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "audio/source/audio_file_header.h"
#include "foundation/clamp.h"
#include "foundation/file_relink.h"
#include "foundation/fixed_text.h"
#include "project/bus_layout.h"
#include "project/event.h"
#include "project/project_document.h"
#include "project/track_packing.h"

namespace {

constexpr const char* kMissingPrefix = "[Missing] ";
constexpr float kMissingFadeIn = 0.01f;
constexpr float kMissingFadeOut = 0.05f;
constexpr float kMinClipRoom = 0.01f;

// The bus position of a Clip: its override bus when that still exists, else the Clip's home bus.
int ClipBusPosition(const TrackLayout& layout, int groupOverride) {
    // The override is a bus id while the result is a position: with live bus ids 4, 7 and 9 an
    // override of 7 gives 1. A negative override, or an id that is no longer live, goes to the
    // home bus.
    if (groupOverride >= 0) {
        const int live = LiveBusCount(layout);
        for (int i = 0; i < live; ++i) {
            if (layout.buses[i].busId == groupOverride) return i;
        }
    }
    return ResolveShapeHomeBus(layout, kShapeClip);
}

// An event curve at position u of the event; before the start its first point, past the end its
// last.
float SampleEventCurveClamped(const float* curve, float u) {
    if (u < 0.0f) return curve[0];
    // The curve must hold 256 points. Capping k at 254 keeps k + 1 inside it: u = 1 gives x = 255,
    // k = 254 and a fraction of 1, which is the last point.
    const float x = std::min(u, 1.0f) * 255.0f;
    const int k = std::min(static_cast<int>(x), 254);
    return curve[k] + (curve[k + 1] - curve[k]) * (x - static_cast<float>(k));
}

// The clip's intensity over its own length: the event's intensity (and trace gain) scaled.
void FillClipIntensityGain(const Event& event, Layer& layer) {
    const float eventLength = std::max(0.001f, event.duration);
    float* gain = layer.intGain.Edit();
    for (int i = 0; i < kLayerCurvePoints; ++i) {
        // u is the time in the clip over the event's length: a 1 s clip in a 2 s event ends at u =
        // 0.5, so it gets the first half of the curve and not the whole curve squeezed.
        const float u = (static_cast<float>(i) / 255.0f * layer.duration) / eventLength;
        float value = SampleEventCurveClamped(event.intensity, u) * event.intensityScale;
        if (event.hasTraceGain) value *= SampleEventCurveClamped(event.traceGain, u);
        gain[i] = ClampFloat(value, 0.0f, 1.0f);
    }
    layer.hasIntGain = true;
}

// Length of the clip: the file from the source offset, limited by the clip's region and cut at
// the project's end (keeping at least 0.01 s).
float ClipLength(const AudioFileHeader& header, const Event& event, float start,
                 float totalDuration) {
    const double fileSeconds =
        header.sampleRate < 1 ? 0.0 : static_cast<double>(header.frames) / header.sampleRate;
    float length = std::max(0.0f, static_cast<float>(fileSeconds) - event.clipSourceOffset);
    if (event.clipSourceDuration > 0.0f) length = std::min(length, event.clipSourceDuration);
    // The floor applies to the room, not to the result: at 59.995 s of a 60 s project the room is
    // 0.01 s, but an offset past the file's end still gives length 0.
    const float room = std::max(kMinClipRoom, totalDuration - start);
    return std::min(length, room);
}

int ClipFormat(const Event& event, int channels) {
    if (event.fmtOverride == 0) return kFormatMono;
    if (event.fmtOverride == 1) return kFormatStereo;
    return channels >= 2 ? kFormatStereo : kFormatMono;
}

}  // namespace

bool RebuildClipLayer(ProjectDocument& document, int eventIndex) {
    if (eventIndex < 0 || eventIndex >= static_cast<int>(document.events.size())) return false;
    Event& event = document.events[eventIndex];
    if (event.shape != kShapeClip || event.pinnedFile[0] == '\0') return false;

    if (!event.pinnedFileId.empty()) {
        const std::string resolved = ResolveLayerFileRef(event.pinnedFileId, event.pinnedFile);
        if (!resolved.empty() && resolved != event.pinnedFile) {
            CopyFixedText(event.pinnedFile, resolved);
        }
    }
    // Read after the relink above, so the layer stores the same path that the event now holds.
    const std::string path = event.pinnedFile;
    const float start = EventBlockStart(event);

    Layer layer;
    AudioFileHeader header;
    const bool opens = ReadAudioFileHeader(path, header);
    layer.filepath = path;
    layer.fileId = event.pinnedFileId;
    layer.startTime = start;
    layer.weight = event.clipWeight >= 0.0f ? event.clipWeight : 0.5f;
    layer.eventIdx = eventIndex;
    layer.track = 0;
    layer.group = ClipBusPosition(document.trackLayout, event.groupOverride);
    layer.procMode = kProcClip;
    if (opens) {
        const float length = ClipLength(header, event, start, document.totalDuration);
        layer.name = StoredFileName(path);
        layer.sourceOffset = event.clipSourceOffset;
        layer.sourceDuration = length;
        layer.duration = length;
        // A negative fade means unset and takes a share of the length up to a limit: a 0.2 s clip
        // gets 0.004 s in and 0.01 s out, a clip of 1 s or more 0.01 s and 0.05 s.
        layer.fadeIn = event.clipFadeIn >= 0.0f ? event.clipFadeIn : std::min(0.02f * length, 0.01f);
        layer.fadeOut = event.clipFadeOut >= 0.0f ? event.clipFadeOut : std::min(0.05f * length, 0.05f);
        layer.fmt = ClipFormat(event, header.channels);
        layer.placeholder = false;
    } else {
        layer.name = kMissingPrefix + StoredFileName(path);
        layer.sourceOffset = 0.0f;
        layer.sourceDuration = event.duration;
        layer.duration = event.duration;
        layer.fadeIn = kMissingFadeIn;
        layer.fadeOut = kMissingFadeOut;
        layer.fmt = kFormatMono;
        layer.placeholder = true;
    }
    // Needs layer.duration, so it follows both branches.
    FillClipIntensityGain(event, layer);

    {
        // Other threads read the layers under this mutex while the UI edits.
        std::lock_guard<std::recursive_mutex> lock(document.layersMutex);
        auto existing = std::find_if(document.layers.begin(), document.layers.end(),
                                     [&](const Layer& l) { return l.eventIdx == eventIndex; });
        if (existing != document.layers.end()) {
            // The user's settings go into the new layer before the move overwrites the old one.
            layer.muted = existing->muted;
            layer.layerGain = existing->layerGain;
            layer.userVolume = existing->userVolume;
            *existing = std::move(layer);
        } else {
            document.layers.push_back(std::move(layer));
        }
        document.built = true;
    }
    RepackAllTracks(document);
    document.layersEditGeneration.fetch_add(1);
    return true;
}
