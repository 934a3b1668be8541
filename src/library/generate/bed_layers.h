#pragma once
// Keeping a Bed event's layers in line with its member files (pinnedFiles): one looping fill layer
// per member, in member order, covering the event plus one crossfade.
//
// Design note: the sync holds the document's layers mutex for the whole call. The layer generator
// calls it with the mutex already held (it is recursive); every other caller (project commands,
// recipe placement, the frame loop) thereby waits for a running build instead of changing the
// layer list under it. The commands that reach it are refused while a busy task runs, so the UI
// thread does not normally wait here.

struct ProjectDocument;

// Brings the Bed event's layers in line with its members; true when anything changed (layers
// added, removed, moved, reordered, lengthened or their looping switched). The member lists kept
// beside pinnedFiles are resized to it, `pinned` follows whether there are members, and a member
// with a file id takes the id's present path. A layer matches a member by its non-empty file id or
// its path; layers of the event that match no member go. A member without a layer gets one (a file
// that does not open still gets one, marked missing). Every member's layer spans the event plus
// the crossfade (the linked scene's crossfade frames, else one frame; frames of 1/fps, 0.04 s
// when fps is not positive) with that crossfade as fades, and takes the member's weight (0.5 when
// unset) and looping; a weight alone is no change. After a change the tracks are repacked. False
// at once for an invalid index or an event that is not a Bed.
bool SyncBedLayers(ProjectDocument& document, int eventIndex);
