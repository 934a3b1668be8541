#pragma once
// What the delivery fit knows of one layer: its band profile, whether its lowest band dominates,
// its transient class and placement tier, and how much of it another layer overlaps in time.
// Pure; any thread.

#include <vector>

#include "project/event.h"
#include "project/layer.h"

// Fractions of a layer's energy per band, lowest band first, summing to 1.
struct BandProfile {
    float bands[kBandCount] = {};
};

// Placement class of a layer in the fit; lower tiers are placed first.
enum FoldTier : int {
    kTierHero = 0,       // the layer's event is a hero event
    kTierOrdinary = 1,   // no event, or an event that is not a hero
    kTierSustained = 2,  // a fill, or longer than 0.75 s without being fitted around a sync point
    kTierLowBand = 3,    // lowest-band dominant
};

// Layers at most this long (seconds) count as transients even without a sync point.
constexpr float kTransientMaxSeconds = 0.75f;

// From bandEnergy when it holds energy, else a synthetic profile peaking at the layer's weight
// (0 the lowest band, 1 the highest).
BandProfile ComputeBandProfile(const Layer& layer);

// Euclidean distance of two profiles.
float BandProfileDistance(const BandProfile& a, const BandProfile& b);

// The lowest band holds the most energy (within 0.0001) and more than 0.3 of it.
bool IsFirstBandDominant(const Layer& layer);
bool IsFirstBandDominant(const BandProfile& profile);

// Not a fill, and fitted around a sync point or at most 0.75 s long.
bool IsTransientClass(const Layer& layer);

// The layer's tier: low-band dominant, else sustained, else hero, else ordinary.
FoldTier GetFoldTier(const std::vector<Layer>& layers, const std::vector<Event>& events, int layerIndex);
// The same from what is known of a layer: IsFirstBandDominant, IsTransientClass and IsHeroLayer.
FoldTier FoldTierOf(bool firstBandDominant, bool transientClass, bool hero);

// The time `a` and `b` share divided by max(0.01, a's duration), in 0..1; 0 when they do not
// overlap or a time is not a number. Not symmetric.
float OverlapFraction(const Layer& a, const Layer& b);
// The same from the layers' startTime and duration.
float OverlapFraction(float startA, float durationA, float startB, float durationB);
