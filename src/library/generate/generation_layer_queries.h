#pragma once
// What the layer generator asks of the layers already in the document: the band load that other
// events' layers put on a time range, and which layers its removal pass takes out before it
// regenerates.

#include <vector>

#include "project/event.h"
#include "project/layer.h"

struct ProjectDocumentFields;

// The five-band load of the unmuted layers of events other than eventIndex over [start, end):
// each overlapping layer adds its weight's band shares times its share of the range times
// its level (LayerLevel). Zeros when nothing overlaps.
void SumOverlapBandUse(const ProjectDocumentFields& document, float start, float end,
                       int eventIndex, float out[5]);

// The removal pass's view of the document: its events and the generation window.
struct LayerRebuildScope {
    const std::vector<Event>* events = nullptr;
    bool windowActive = false;
    float windowStart = 0.0f;
    float windowEnd = 0.0f;
};

// True when the layer belongs to a valid, unlocked event that, with an active window, overlaps
// it: such a layer is removed and built again. Every other layer stays.
bool IsLayerToRebuild(const LayerRebuildScope& scope, const Layer& layer);
