#include "audio/mix/layer_render_pass.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/mix/layer_render.h"
#include "audio/mix/mix_engine.h"
#include "foundation/allowed_cpus.h"
#include "project/project_document.h"

namespace {

constexpr int kMostRenderWorkers = 16;
// How far, in layers per worker, rendering may run ahead of the hand-over: enough that no worker
// waits for a slow layer, few enough that finished voices never pile up in memory.
constexpr std::size_t kLeadPerWorker = 4;

// A rendered layer waiting for its turn.
struct FinishedLayer {
    std::optional<Layer> layer;  // a copy keeps its id; a default Layer would take a new one
    RenderedLayerVoice rendered;
    bool ok = false;
};

// The shared state of one pass over a list of layer positions; everything under `mutex`.
struct PassState {
    const std::vector<std::size_t>* indices = nullptr;
    bool countIsIndex = false;  // voicesRendered = position + 1 (a contiguous run), else the voice count
    std::size_t lead = 0;
    std::mutex mutex;
    std::condition_variable room;
    std::size_t nextToTake = 0;
    std::size_t nextToHandOver = 0;
    std::vector<std::unique_ptr<FinishedLayer>> finished;  // per slot, until handed over; null for a failure
    std::vector<char> slotDone;                            // per slot: finished (or failed)
    std::exception_ptr failure;
};

void NoteFailure(PassState& state) {
    if (!state.failure) state.failure = std::current_exception();
}

// Hands over every finished slot that is next in order. Caller holds state.mutex.
void HandOverReady(MixEngine& engine, ProjectDocument& document, PassState& state) {
    const std::vector<std::size_t>& indices = *state.indices;
    while (state.nextToHandOver < indices.size() && state.slotDone[state.nextToHandOver]) {
        std::unique_ptr<FinishedLayer> done = std::move(state.finished[state.nextToHandOver]);
        const std::size_t index = indices[state.nextToHandOver];
        ++state.nextToHandOver;
        if (!done || !done->ok) continue;
        try {
            {
                std::lock_guard<std::recursive_mutex> layersLock(document.layersMutex);
                document.layers[index] = std::move(*done->layer);
            }
            AppendLayerVoice(engine, std::move(done->rendered));
            engine.voicesRendered.store(state.countIsIndex ? static_cast<int>(index + 1) : engine.voiceCount.load());
        } catch (...) {
            NoteFailure(state);
        }
    }
}

// One worker: take a slot (never too far ahead of the hand-over), render a copy of its layer
// without any lock, then hand over whatever is next in order. Nobody waits for a turn.
void RenderWorker(MixEngine& engine, ProjectDocument& document, const LayerRenderArgs& args, PassState& state) {
    const std::vector<std::size_t>& indices = *state.indices;
    for (;;) {
        if (args.cancelled && args.cancelled()) return;
        std::size_t slot = 0;
        {
            std::unique_lock<std::mutex> lock(state.mutex);
            state.room.wait(lock, [&] {
                return state.nextToTake >= indices.size() || state.nextToTake < state.nextToHandOver + state.lead;
            });
            if (state.nextToTake >= indices.size()) return;
            slot = state.nextToTake++;
        }
        std::unique_ptr<FinishedLayer> done;
        try {
            done = std::make_unique<FinishedLayer>();
            done->layer.emplace(document.layers[indices[slot]]);
            done->rendered = RenderLayerVoice(engine, *done->layer, static_cast<int>(indices[slot]), args.sampleRate,
                                              args.eventGains, args.eventCount, args.events, args.scaleType,
                                              args.scaleRoot, args.refresh);
            done->ok = true;
        } catch (...) {
            std::lock_guard<std::mutex> lock(state.mutex);
            NoteFailure(state);
        }
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            state.finished[slot] = std::move(done);
            state.slotDone[slot] = 1;
            HandOverReady(engine, document, state);
        }
        state.room.notify_all();
    }
}

// Helper threads kept for the life of the program. Each thread's allocator arena stays warm between
// passes: threads made afresh for every pass spent more time faulting in new arena pages than
// rendering short layers. One pass runs at a time; the caller of a pass is always one of its workers.
class RenderHelpers {
public:
    ~RenderHelpers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    // Runs `work` on the calling thread and on up to `helpers` kept threads; returns when every
    // copy has returned. `work` must not throw.
    void Run(std::size_t helpers, const std::function<void()>& work) {
        std::lock_guard<std::mutex> pass(passMutex_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            while (threads_.size() < helpers) {
                try {
                    threads_.emplace_back([this] { HelperLoop(); });
                } catch (const std::system_error&) {
                    break;  // a thread that cannot be started is simply not used
                }
            }
            work_ = &work;
            wanted_ = std::min(helpers, threads_.size());
            joined_ = 0;
            ++generation_;
        }
        wake_.notify_all();
        work();
        std::unique_lock<std::mutex> lock(mutex_);
        left_.wait(lock, [&] { return joined_ == wanted_ && running_ == 0; });
        work_ = nullptr;
    }

private:
    void HelperLoop() {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || (generation_ != seen && joined_ < wanted_); });
            if (stop_) return;
            seen = generation_;
            ++joined_;
            ++running_;
            const std::function<void()>* work = work_;
            lock.unlock();
            (*work)();
            lock.lock();
            --running_;
            left_.notify_all();
        }
    }

    std::mutex passMutex_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable left_;
    std::vector<std::thread> threads_;
    const std::function<void()>* work_ = nullptr;
    std::uint64_t generation_ = 0;
    std::size_t wanted_ = 0;
    std::size_t joined_ = 0;
    std::size_t running_ = 0;
    bool stop_ = false;
};

RenderHelpers& GetRenderHelpers() {
    static RenderHelpers helpers;
    return helpers;
}

void RunPass(MixEngine& engine, ProjectDocument& document, const LayerRenderArgs& args, PassState& state) {
    const std::size_t count = state.indices->size();
    if (count == 0) return;
    const std::size_t workers = std::min<std::size_t>(static_cast<std::size_t>(LayerRenderWorkerCount()), count);
    state.lead = kLeadPerWorker * workers;
    state.finished.resize(count);
    state.slotDone.assign(count, 0);
    // Only a failed lock of the pass's own mutex could escape a worker; it is kept like any failure.
    const std::function<void()> work = [&] {
        try {
            RenderWorker(engine, document, args, state);
        } catch (...) {
            NoteFailure(state);
        }
    };
    if (workers <= 1) {
        work();
    } else {
        GetRenderHelpers().Run(workers - 1, work);
    }
    if (state.failure) std::rethrow_exception(state.failure);
}

}  // namespace

int LayerRenderWorkerCount() {
    return std::clamp(AllowedCpuCount(), 1, kMostRenderWorkers);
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
