#pragma once
// Bringing the engine's voices back in line with the open project after an undo, redo or paste,
// and the check that asks for a full re-render when the voice-to-layer mapping is broken.
// UI thread.

// After Undo or Redo of a built project: drops the voices of layers that are gone and refreshes the
// others from their layers and events; events whose layers have no voice are rendered again (many of
// them: the whole project, as "Updating audio…"), and the gains are normalised from their bases as a
// build ends, so the levels an undo gives are those the next build gives. Ends with the integrity
// check and a seek of the engine to the playhead.
void RemapVoicesAfterUndo();

// True when every voice names a valid layer with its id and a valid event, and every layer has a
// voice. Otherwise says why on standard error ("[Cache] ..."), raises the busy task's
// rebuildRequested (a full re-render follows) and returns false.
bool CheckRenderCacheIntegrity();
