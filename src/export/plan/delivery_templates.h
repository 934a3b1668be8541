#pragma once
// The legacy delivery templates of "qv_delivery_templates.json" in the preferences folder: named
// lists of sections (a run of tracks of one channel format) with a bus map that groups sections
// under bus names. The file is only ever read: at every start each of its templates that has no bus
// template of the same name yet becomes one, and the bus template file is saved. A template
// migrated before is found by its name and skipped, so the repeat is harmless.

#include <string>
#include <vector>

#include "export/plan/bus_templates.h"
#include "export/plan/session_track_list.h"

// Busses a converted template may need; a template that needs more stays unmigrated.
constexpr int kMaxMigratedBusses = kMaxBusses;

// Migrates the legacy templates of the folder into templates and saves them when any was added.
// An empty folder, a missing file or one that is not well-formed JSON changes nothing and says
// nothing; a template that needs more than 16 busses is left out with a "[Layout]" line.
void MigrateDeliveryTemplates(const std::string& prefsFolder, std::vector<BusTemplate>& templates);

// One template's busses: every bus-map entry takes the sections from its start up to the next
// entry's start (8 slots at most), and each section no entry took becomes a bus of its own. A slot
// declares the section's count within 1..kMaxSlotTracks. Empty when more than 16 busses are needed.
std::vector<TrackListBus> ConvertDeliveryTemplate(const std::vector<std::string>& sectionNames,
                                                  const std::vector<int>& sectionCounts,
                                                  const std::vector<int>& sectionFormats,
                                                  const std::vector<std::string>& busNames,
                                                  const std::vector<int>& busStarts);

// A template named name of the given busses, in order: colour index = position, the default
// loudness target, every shape homed on the first bus.
BusTemplate BusTemplateFromTrackList(const std::string& name, const std::vector<TrackListBus>& busses);
