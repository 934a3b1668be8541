#pragma once
// Copying a layer over an earlier copy of it.

#include "project/layer.h"

// Makes `to` a copy of `from`, as assignment does, but leaves unwritten the texts, curves and alloy
// settings that already match: a copy over an earlier copy of the same layer then writes only what
// changed, which spares memory bandwidth when thousands of kilobyte-sized layers are copied again.
void AssignLayer(Layer& to, const Layer& from);
