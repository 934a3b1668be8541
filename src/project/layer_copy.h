#pragma once
// Copying a layer over an earlier copy of it, or all but the curves that shape its own sound.

#include "project/layer.h"

// Makes `to` a copy of `from`, as assignment does, but leaves unwritten what already matches of all
// but the small settings a plan changes in its copies: a copy over an earlier copy of the same layer
// then writes only what changed, and its memory lines stay clean, which spares memory bandwidth when
// thousands of layers are copied again. A curve with the same bytes keeps the block it holds.
void AssignLayer(Layer& to, const Layer& from);

// Makes `to` a copy of `from` except for its id and what shapes the layer's own sound: the fill,
// decon and intensity curves and EQ gains with their flags, the deconOffset, the fill chunks, the
// sound history and its cursor keep what `to` holds. A fold comp, which sets all of those itself,
// is made this way without taking the curves it would throw away.
void CopyLayerSettings(Layer& to, const Layer& from);
