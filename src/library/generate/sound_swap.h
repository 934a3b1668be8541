#pragma once
// "Next sound": gives one layer another library sound of the same kind without rebuilding its
// event.
//
// Design note: the swap holds the document's layers mutex for the whole call. It reads the other
// layers of the event and rewrites one layer in place, and it shares the candidate score cache and
// fillPickCounter with the layer generator, which holds the same mutex for its whole run; so a swap
// and a build never overlap, and the timeline's try-lock skips the frames a swap takes. The swap
// changes the layer record only: the caller re-renders the layer's event afterwards.

#include "library/records/sound_library.h"
#include "project/project_document.h"

// Replaces the source of layers[layerIndex] with one of the best eight candidates of its event
// (drawn in proportion to their scores, with the fill pick counter, the layer and the clock mixed
// into the draw) and fits the new source into the layer's place by its event's kind. The old sound
// first becomes the newest entry of the layer's sound history, also when no new sound is found.
// A sound the event already plays elsewhere is not chosen; the current sound comes back only when
// nothing else qualifies. False, changing nothing, for an invalid index, a layer of no valid event,
// an alloy layer or a layer of a Clip or Bed event; false, with only the history entry added, when
// no sound qualifies.
bool SwapLayerSound(ProjectDocument& document, int layerIndex, const SoundLibrary& library);
