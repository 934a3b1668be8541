#pragma once
// Bus routing queries on a track layout and the track repack of the project.

#include <vector>

#include "project/bus_layout.h"

struct ProjectDocument;

// Installs the default busses: "FX A" (-16 LUFS, id 0), "FX B" (-25, id 1), "FX C" (-48, id 2),
// blank busses after them, the bus order 0..15, nextBusId 3 and the default shape homes.
void ResetDefaultBusses(TrackLayout& layout);

// The live bus count, kept inside the bus arrays whatever a file put there.
int LiveBusCount(const TrackLayout& layout);

// The bus index that takes events of a shape: the live bus named by the shape's home id, else the
// last bus of the bus order for Fill and Bed and the first for every other shape; 0 without busses.
int ResolveShapeHomeBus(const TrackLayout& layout, int shape);

// Sets each live bus's tracksUsed to 1 + the highest groupTrack of the layers on it, 0 for none.
// Layers whose group is not a live bus are ignored.
void CountBusTracksUsed(TrackLayout& layout, const std::vector<Layer>& layers);

// Re-routes every layer to its event's bus and packs the lanes, under the layers mutex.
void RepackAllTracks(ProjectDocument& document);
