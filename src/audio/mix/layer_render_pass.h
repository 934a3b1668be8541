#pragma once
// Rendering a run of the document's layers into the engine on several workers at once.
//
// Design note: order and ownership. Workers take layer positions in turn and render a private copy
// of each layer outside every lock. A finished layer is parked in its slot; whichever worker
// finishes then hands over every parked slot that is next in order: it writes the layer copy back
// under the document's layers mutex, appends the voice under the engine mutex (in that lock order)
// and raises voicesRendered. No worker waits for another's turn (on a busy machine a chain of
// wake-ups would cost more than the renders), so voices still follow the layers one to one by
// position, the timeline (which try-locks the layers mutex and draws only voicesRendered layers)
// never sees a layer half written, and rendering runs at most a few layers per worker ahead of the
// hand-over, which bounds the parked voices. The layer list must not change length meanwhile.

#include <cstddef>
#include <functional>
#include <vector>

struct Event;
struct MixEngine;
struct ProjectDocument;

struct LayerRenderArgs {
    int sampleRate = 48000;
    const float* eventGains = nullptr;  // each event's gain; null with events
    int eventCount = 0;
    const Event* events = nullptr;
    int scaleType = 0;
    int scaleRoot = 0;
    bool refresh = false;               // passed to every RenderLayer
    std::function<bool()> cancelled;    // asked before each layer is taken; may be empty
};

// Renders layers [first, end) of the document into the engine in layer order, setting voicesRendered
// to index + 1 after each hand-over. Stops taking layers once `cancelled` answers true; layers
// already taken are still handed over. Anything a worker throws is raised again here after every
// worker has stopped.
void RenderLayerRange(MixEngine& engine, ProjectDocument& document, std::size_t first, std::size_t end,
                      const LayerRenderArgs& args);

// The same for the listed layer positions (valid ones only), handed over in list order; voicesRendered
// becomes the engine's voice count after each hand-over.
void RenderLayerList(MixEngine& engine, ProjectDocument& document, const std::vector<std::size_t>& indices,
                     const LayerRenderArgs& args);

// The workers a render pass uses: the processors this process may run on (at least 1, at most 16).
int LayerRenderWorkerCount();
