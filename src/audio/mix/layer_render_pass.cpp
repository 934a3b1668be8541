#include "audio/mix/layer_render_pass.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/mix/layer_render.h"
#include "audio/mix/mix_engine.h"
#include "project/project_document.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

constexpr int kMostRenderWorkers = 16;

// The shared state of one pass over a list of layer positions.
struct PassState {
    const std::vector<std::size_t>* indices = nullptr;
    bool countIsIndex = false;  // voicesRendered = position + 1 (a contiguous run), else the voice count
    std::atomic<std::size_t> nextToTake{0};
    std::mutex handOverMutex;
    std::condition_variable handOverTurn;
    std::size_t nextToHandOver = 0;
    std::exception_ptr failure;
};

void NoteFailure(PassState& state) {
    if (!state.failure) state.failure = std::current_exception();
}

// One worker: take a slot, render a copy of its layer, wait for the slot's turn, hand it over.
void RenderWorker(MixEngine& engine, ProjectDocument& document, const LayerRenderArgs& args, PassState& state) {
    const std::vector<std::size_t>& indices = *state.indices;
    for (;;) {
        if (args.cancelled && args.cancelled()) return;
        const std::size_t slot = state.nextToTake.fetch_add(1);
        if (slot >= indices.size()) return;
        const std::size_t index = indices[slot];
        std::optional<Layer> layer;  // a copy keeps its id; a default Layer would take a new one
        RenderedLayerVoice rendered;
        bool ok = true;
        try {
            layer.emplace(document.layers[index]);
            rendered = RenderLayerVoice(engine, *layer, static_cast<int>(index), args.sampleRate, args.eventGains,
                                        args.eventCount, args.events, args.scaleType, args.scaleRoot, args.refresh);
        } catch (...) {
            ok = false;
            std::lock_guard<std::mutex> lock(state.handOverMutex);
            NoteFailure(state);
        }
        std::unique_lock<std::mutex> turn(state.handOverMutex);
        state.handOverTurn.wait(turn, [&] { return state.nextToHandOver == slot; });
        // The turn passes on even when the hand-over throws, so no worker waits forever.
        try {
            if (ok) {
                {
                    std::lock_guard<std::recursive_mutex> layersLock(document.layersMutex);
                    document.layers[index] = std::move(*layer);
                }
                AppendLayerVoice(engine, std::move(rendered));
                engine.voicesRendered.store(state.countIsIndex ? static_cast<int>(index + 1)
                                                               : engine.voiceCount.load());
            }
        } catch (...) {
            NoteFailure(state);
        }
        ++state.nextToHandOver;
        turn.unlock();
        state.handOverTurn.notify_all();
    }
}

void RunPass(MixEngine& engine, ProjectDocument& document, const LayerRenderArgs& args, PassState& state) {
    const std::size_t count = state.indices->size();
    if (count == 0) return;
    const std::size_t workers = std::min<std::size_t>(static_cast<std::size_t>(LayerRenderWorkerCount()), count);
    std::vector<std::thread> threads;
    // The calling thread is one of the workers; a thread that cannot be started is simply not used.
    for (std::size_t w = 1; w < workers; ++w) {
        try {
            threads.emplace_back(RenderWorker, std::ref(engine), std::ref(document), std::cref(args), std::ref(state));
        } catch (const std::system_error&) {
            break;
        }
    }
    RenderWorker(engine, document, args, state);
    for (std::thread& thread : threads) thread.join();
    if (state.failure) std::rethrow_exception(state.failure);
}

}  // namespace

int LayerRenderWorkerCount() {
    int count = 0;
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
#endif
    if (count < 1) count = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(count, 1, kMostRenderWorkers);
}

void RenderLayerRange(MixEngine& engine, ProjectDocument& document, std::size_t first, std::size_t end,
                      const LayerRenderArgs& args) {
    end = std::min(end, document.layers.size());
    if (first >= end) return;
    std::vector<std::size_t> indices(end - first);
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = first + i;
    PassState state;
    state.indices = &indices;
    state.countIsIndex = true;
    RunPass(engine, document, args, state);
}

void RenderLayerList(MixEngine& engine, ProjectDocument& document, const std::vector<std::size_t>& indices,
                     const LayerRenderArgs& args) {
    std::vector<std::size_t> valid;
    valid.reserve(indices.size());
    for (const std::size_t index : indices) {
        if (index < document.layers.size()) valid.push_back(index);
    }
    PassState state;
    state.indices = &valid;
    RunPass(engine, document, args, state);
}
