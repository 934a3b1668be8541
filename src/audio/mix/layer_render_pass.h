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
//
// Design note: rendering while the layers are generated (RenderLayersWhileFeeding). The calling
// thread generates and may re-sort, grow and rewrite the layer list; the helpers never touch it nor
// the events. The caller hands each new layer over as a copy (FeedLayer), with a copy of its event
// and its event's gain, after taking the render's first step (ResolveLayerPaths) on the live layer
// itself, since generation reads the path. Helpers take copies in feed order, render them outside
// every lock and hand the voices to the engine in feed order, as above; the rendered copies wait in
// the feed until the caller takes them (TakeRenderedLayers) and writes back, on its own thread and
// under the layers mutex, the fields a render sets, finding each layer by its id. So the render of
// a layer sees the layer as it stood when it was fed, and a generation step that runs meanwhile
// must neither read what a render sets nor depend on its voices; where one does, the caller waits
// for everything fed (DrainLayerFeed) before it goes on. Everything the feed shares lives under its
// own mutex; its lock is taken before the engine mutex, and after the layers mutex when the producer
// spreads work (below) while it holds that one, never the other way round.
//
// Design note: lending the helpers to the producer (SpreadOverFeedHelpers). The producer's work is
// the longest path of the pass, so it may hand a piece of its own work, cut into chunks, to the
// helpers: a free helper takes a chunk before any layer, a rendering helper takes chunks in the
// pauses between the steps of its render (so that a spread need not wait for whole renders to
// end), and the producer runs the chunks nobody has taken and then waits only for those already
// running. A chunk must touch nothing a render writes; the chunks share the feed's mutex only to
// be taken and counted, never while they run.

#include <cstddef>
#include <functional>
#include <vector>

struct Event;
struct Layer;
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

class LayerRenderFeed;

// Hands a copy of `layer` (paths resolved) to the feed, with a copy of `event` (may be null) and the
// layer's position in the live list, which its voice keeps. Called by the producing thread only.
// Raises here what a render threw, so the producer stops early.
void FeedLayer(LayerRenderFeed& feed, const Layer& layer, std::size_t index, const Event* event);

// Moves the rendered copies handed over since the last call into `out`, in feed order. Copies of
// layers skipped after a cancel are not among them.
void TakeRenderedLayers(LayerRenderFeed& feed, std::vector<Layer>& out);

// Renders on the calling thread what no helper has taken and returns once everything fed so far is
// handed over.
void DrainLayerFeed(LayerRenderFeed& feed);

// Runs body(0) ... body(count - 1) on the producing thread and on whichever helpers are free, each
// chunk once, and returns when all have returned; raises here the first thing a chunk threw.
// Called by the producing thread only, never from inside a chunk.
void SpreadOverFeedHelpers(LayerRenderFeed& feed, int count, const std::function<void(int chunk)>& body);

// Runs `produce` on the calling thread while up to LayerRenderWorkerCount() - 1 helpers render what
// it feeds (none on one processor: then only DrainLayerFeed renders). When `produce` returns, the
// calling thread helps with what is left; the copies it did not take are appended to `rest`. After a
// cancel (`args.cancelled`) the layers not yet taken are skipped. Anything `produce` or a render
// throws is raised again here after every helper has stopped.
void RenderLayersWhileFeeding(MixEngine& engine, const LayerRenderArgs& args,
                              const std::function<void(LayerRenderFeed&)>& produce, std::vector<Layer>& rest);

// The workers a render pass uses: the processors this process may run on (at least 1, at most 16).
int LayerRenderWorkerCount();
