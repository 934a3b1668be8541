/*
 * Carries an event's design into a recipe and back. The field copies are templates over source and
 * destination, so saving and applying share one list of fields. Keywords, curves and clip data are
 * copied beside that list. Of the functions here, only CopyRecipeDesignToEvent hands on a recipe's
 * gain, and it keeps a field list of its own.
 */
#include "project/event_presets.h"

#include <algorithm>

#include "foundation/fixed_text.h"
#include "project/source_relink.h"

namespace {

// The clip's placement after the file: its source region, fades, pitch rate and direction.
template <class From, class To>
void CopyClipPlacement(const From& from, To& to) {
    to.clipSourceOffset = from.clipSourceOffset;
    to.clipSourceDuration = from.clipSourceDuration;
    to.clipFadeIn = from.clipFadeIn;
    to.clipFadeOut = from.clipFadeOut;
    to.clipPitchRate = from.clipPitchRate;
    to.clipReverse = from.clipReverse;
}

// The clip settings after the file: its placement and its measured weight.
template <class From, class To>
void CopyClipSettings(const From& from, To& to) {
    CopyClipPlacement(from, to);
    // Kept out of the placement copy because CopyPresetClipPlacement must leave the event's weight
    // alone.
    to.clipWeight = from.clipWeight;
}

// The design fields that event and recipe share one to one.
template <class From, class To>
void CopyDesignFields(const From& from, To& to) {
    to.shape = from.shape;
    to.intensityMode = from.intensityMode;
    to.duration = from.duration;
    to.syncOffset = from.syncOffset;
    to.spread = from.spread;
    to.weightCenter = from.weightCenter;
    to.intensityScale = from.intensityScale;
    to.weightOffset = from.weightOffset;
    to.alloyMorph = from.alloyMorph;
    to.pitchVariation = from.pitchVariation;
    to.reverbSend = from.reverbSend;
    to.fillLayers = from.fillLayers;
    to.groupOverride = from.groupOverride;
    to.fmtOverride = from.fmtOverride;
    CopyFixedText(to.libFilter, FixedTextView(from.libFilter));
    to.pinnedFiles = from.pinnedFiles;
    to.pinnedFileIds = from.pinnedFileIds;
    to.bedLayerLoop = from.bedLayerLoop;
    to.bedLayerWeight = from.bedLayerWeight;
}

template <class From, class To>
void CopyCurves(const From& from, To& to) {
    // Only the source's length bounds the copy, so the destination arrays must be at least as
    // long.
    std::copy(std::begin(from.weight), std::end(from.weight), to.weight);
    std::copy(std::begin(from.intensity), std::end(from.intensity), to.intensity);
}

}  // namespace

// Leaves duration, syncOffset, pinned files and bed layers as the event has them, unlike
// ApplyPresetToEvent, which replaces these but keeps the event's gain.
void CopyRecipeDesignToEvent(const EventPreset& p, Event& e) {
    CopyFixedText(e.keywords, FixedTextView(p.keywords));
    e.shape = p.shape;
    e.intensityMode = p.intensityMode;
    e.spread = p.spread;
    e.weightCenter = p.weightCenter;
    e.intensityScale = p.intensityScale;
    e.weightOffset = p.weightOffset;
    e.alloyMorph = p.alloyMorph;
    e.pitchVariation = p.pitchVariation;
    e.reverbSend = p.reverbSend;
    e.gain = p.gain;
    e.fillLayers = p.fillLayers;
    e.groupOverride = p.groupOverride;
    e.fmtOverride = p.fmtOverride;
    CopyFixedText(e.libFilter, FixedTextView(p.libFilter));
    CopyCurves(p, e);
}

EventPreset InitEventPreset() {
    return EventPreset{};
}

EventPreset MakeEventPresetFromEvent(const Event& event) {
    EventPreset preset = InitEventPreset();
    CopyFixedText(preset.keywords, FixedTextView(event.keywords));
    CopyDesignFields(event, preset);
    CopyCurves(event, preset);
    // Otherwise the recipe's clip fields stay at their defaults, such as a pitch rate of 1 and a
    // weight of -1.
    if (event.shape == kShapeClip && event.pinnedFile[0] != '\0') {
        CopyFixedText(preset.pinnedFile, FixedTextView(event.pinnedFile));
        preset.pinnedFileId = event.pinnedFileId;
        CopyClipSettings(event, preset);
    }
    return preset;
}

void CopyPresetClipPlacement(const EventPreset& preset, Event& event) { CopyClipPlacement(preset, event); }

void ApplyPresetToEvent(Event& event, const EventPreset& preset) {
    CopyFixedText(event.presetName, FixedTextView(preset.name));
    CopyFixedText(event.keywords, FixedTextView(preset.keywords));
    CopyDesignFields(preset, event);
    // Must follow the design copy, so that it works on the recipe's file and id lists instead of
    // the event's former ones.
    ResolvePinnedFileIds(event);
    // A recipe without pinned files therefore unpins the event, unless the Clip branch below pins
    // it again.
    event.pinned = !event.pinnedFiles.empty();
    CopyCurves(preset, event);
    if (preset.shape == kShapeClip) {
        // A Clip recipe without a file keeps the event's own file and id, though the clip settings
        // below still replace the event's.
        if (preset.pinnedFile[0] != '\0') {
            CopyFixedText(event.pinnedFile, FixedTextView(preset.pinnedFile));
            event.pinnedFileId = preset.pinnedFileId;
        }
        event.pinned = true;
        event.locked = true;
        CopyClipSettings(preset, event);
    } else {
        event.locked = false;
    }
}
