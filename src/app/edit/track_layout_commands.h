#pragma once
// The Track Layout section's edits of the open project's busses and the layouts menu's commands,
// apart from their drawing. UI thread only.
//
// Undo rules: structural edits (adding, duplicating, reordering busses, adding or removing a track
// group, a format or home choice, applying or importing a layout) push an undo snapshot first;
// renames and label text only mark the project changed; loudness targets and the normalise switch
// take neither. Every change of what a bus declares or holds ends with a repack.

#include <string>
#include <vector>

#include "export/plan/bus_templates.h"
#include "export/plan/channel_conform.h"

// The bus index shown at display position p: busOrder[p] when it is a live index, else p.
int BusAtDisplayPosition(const TrackLayout& layout, int p);

// "+ Add bus": a blank bus "Bus %d" at index busCount (-24 LUFS, a fresh id, a free colour, no
// slots), its mixer state reset and its lanes shown, appended to the order. False at 16 busses.
bool AddBus();

// Duplicate: a copy of bus b named "%.24s copy" with a fresh id and a free colour, the mixer gain
// and send copied, appended to the order, then a repack. False at 16 busses or for a bad index.
bool DuplicateBus(int b);

// The drop index of a reorder drag (0..busCount) for the dragged display position. Dropping on
// the bus's own gap (drop == from or from + 1) changes nothing and returns false; otherwise the
// order entry moves, with an undo snapshot and a repack.
bool MoveBusInOrder(int from, int drop);

// Track groups of bus b. Adding copies the last slot ({2, stereo, ""} without one); false at 8.
bool AddTrackGroup(int b);
bool RemoveTrackGroup(int b, int slot);
// Stores a slot's track count held to 1..32 (no snapshot: the field pushes it when activated).
void SetSlotTrackCount(int b, int slot, int n);
void SetSlotFormat(int b, int slot, int fmt);
// Moves shape's home to the bus with busId.
void SetShapeHome(int shape, int busId);
// A rename: the name cut to 31 bytes, the project marked changed, no snapshot.
void RenameBus(int b, const char* name);
// The normalise switch and a bus's loudness target: copied to the engine, repacked with layers.
void SetNormalizeLoudness(bool on);
void CommitBusTargetLUFS(int b);
// The Track Layout's summary texts of bus b: the declarations (up to 160 bytes) and the tooltip
// (up to 288), the usage figures appended when the current plan has them. warning: layers that do
// not fit; accent: folds; clickable: the plan figures are there.
struct BusSummaryText {
    std::string summary;
    std::string tooltip;
    bool warning = false;
    bool accent = false;
    bool clickable = false;
};
BusSummaryText DescribeBusDeclarations(int b);
// The summary click: ends a running delivery preview or starts one 0.4 s from now.
void ToggleDeliveryPreview(double now);

// The layouts menu.
// "Layout %d" for the smallest j >= 1 no saved layout is named; "Layout" beyond 998.
std::string ProposeLayoutName(const std::vector<BusTemplate>& templates);
// The hover preview of applying a layout (up to 224 bytes, ending "\nUndoable.").
std::string DescribeLayoutApply(const BusTemplate& busTemplate);
// Applies saved layout i: snapshot, apply, repack, and the toast when pinned events re-flowed.
void ApplySavedLayout(int i);
// Removes saved layout i and writes the list.
void DeleteSavedLayout(int i);
// Builds a layout from a session track list and applies it, or shows why not; the layout is left
// unchanged on failure. Returns whether it was applied.
bool ImportTrackListLayout(const std::string& path);
