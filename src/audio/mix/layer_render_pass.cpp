#include "audio/mix/layer_render_pass.h"

#include <algorithm>
#include <atomic>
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

// One fed layer: the copy to render, with what its render needs, and the result. Not file-local:
// LayerRenderFeed, a class of the header, holds them.
struct FedLayer {
    std::optional<Layer> layer;  // a copy keeps its id; a default Layer would take a new one
    std::optional<Event> event;
    float eventGain = 1.0f;
    bool hasEventGain = false;
    std::size_t index = 0;
    RenderedLayerVoice rendered;
    bool ok = false;
};

class LayerRenderFeed {
public:
    LayerRenderFeed(MixEngine& engine, const LayerRenderArgs& args, std::size_t lead)
        : engine_(engine), args_(args), lead_(lead) {}

    void Feed(const Layer& layer, std::size_t index, const Event* event) {
        auto fed = std::make_unique<FedLayer>();
        fed->layer.emplace(layer);
        if (event != nullptr) fed->event.emplace(*event);
        if (args_.eventGains != nullptr && layer.eventIdx >= 0 && layer.eventIdx < args_.eventCount) {
            fed->eventGain = args_.eventGains[layer.eventIdx];
            fed->hasEventGain = true;
        }
        fed->index = index;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (failure_) std::rethrow_exception(failure_);
            jobs_.push_back(std::move(fed));
            slotDone_.push_back(0);
        }
        change_.notify_all();
    }

    void Take(std::vector<Layer>& out) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Layer& layer : handedOver_) out.push_back(std::move(layer));
        handedOver_.clear();
    }

    void Close() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        change_.notify_all();
    }

    // A helper: runs chunks of the producer's spread work before anything else (the producer waits
    // for them) and renders until the feed is closed and nothing is left to take.
    void HelperLoop() {
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            change_.wait(lock, [&] { return SpreadWaiting() || CanTake() || (closed_ && next_ >= jobs_.size()); });
            if (SpreadWaiting()) {
                RunSpreadChunk(lock);
            } else if (CanTake()) {
                RenderNext(lock);
            } else {
                return;
            }
        }
    }

    // The producer: offers the chunks to the helpers, runs those none has taken and waits for the rest.
    void Spread(int count, const std::function<void(int)>& body) {
        SpreadWork work;
        work.body = &body;
        work.count = count;
        std::unique_lock<std::mutex> lock(mutex_);
        spread_ = &work;
        chunksOffered_.store(true, std::memory_order_release);
        change_.notify_all();
        while (SpreadWaiting()) RunSpreadChunk(lock);
        spreadDone_.wait(lock, [&] { return work.done == work.count; });
        spread_ = nullptr;
        lock.unlock();
        if (work.failure) std::rethrow_exception(work.failure);
    }

    // The caller: renders what it can take and waits until everything fed is handed over.
    void Drain() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (CanTake()) {
                RenderNext(lock);
            } else if (handedOverCount_ >= jobs_.size()) {
                return;
            } else {
                change_.wait(lock);
            }
        }
    }

    void NoteFailure() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
    }

    std::exception_ptr Failure() {
        std::lock_guard<std::mutex> lock(mutex_);
        return failure_;
    }

private:
    // The producer's chunks of spread work; everything under mutex_.
    struct SpreadWork {
        const std::function<void(int)>* body = nullptr;
        int count = 0;
        int next = 0;  // the next chunk to take
        int done = 0;  // chunks that have returned
        std::exception_ptr failure;
    };

    // A render's pause: runs the producer's chunks that are still on offer. Called without the lock.
    void RunOfferedChunks() {
        if (!chunksOffered_.load(std::memory_order_acquire)) return;
        std::unique_lock<std::mutex> lock(mutex_);
        while (SpreadWaiting()) RunSpreadChunk(lock);
    }

    // Caller holds mutex_.
    bool CanTake() const { return next_ < jobs_.size() && next_ < handedOverCount_ + lead_; }
    bool SpreadWaiting() const { return spread_ != nullptr && spread_->next < spread_->count; }

    // Takes the next chunk of the spread work and runs it without the lock. Called and returns with
    // `lock` held.
    void RunSpreadChunk(std::unique_lock<std::mutex>& lock) {
        SpreadWork& work = *spread_;
        const int chunk = work.next++;
        if (work.next == work.count) chunksOffered_.store(false, std::memory_order_release);
        lock.unlock();
        std::exception_ptr failure;
        try {
            (*work.body)(chunk);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        if (failure && !work.failure) work.failure = failure;
        if (++work.done == work.count) spreadDone_.notify_all();
    }

    // Takes the next slot, renders it without the lock (unless a cancel skips it), then hands over
    // whatever is next in order. Called and returns with `lock` held.
    void RenderNext(std::unique_lock<std::mutex>& lock) {
        const std::size_t slot = next_++;
        FedLayer* fed = jobs_[slot].get();
        lock.unlock();
        const bool skip = args_.cancelled && args_.cancelled();
        if (!skip) {
            try {
                fed->rendered = RenderResolvedLayerVoice(
                    engine_, *fed->layer, static_cast<int>(fed->index), args_.sampleRate,
                    fed->event ? &*fed->event : nullptr, fed->hasEventGain ? &fed->eventGain : nullptr,
                    args_.scaleType, args_.scaleRoot, args_.refresh, [this] { RunOfferedChunks(); });
                fed->ok = true;
            } catch (...) {
                NoteFailure();
            }
        }
        lock.lock();
        slotDone_[slot] = 1;
        while (handedOverCount_ < jobs_.size() && slotDone_[handedOverCount_]) {
            std::unique_ptr<FedLayer> done = std::move(jobs_[handedOverCount_]);
            ++handedOverCount_;
            if (!done->ok) continue;
            try {
                AppendLayerVoice(engine_, std::move(done->rendered));
                engine_.voicesRendered.store(engine_.voiceCount.load());
                handedOver_.push_back(std::move(*done->layer));
            } catch (...) {
                if (!failure_) failure_ = std::current_exception();
            }
        }
        change_.notify_all();
    }

    MixEngine& engine_;
    const LayerRenderArgs& args_;
    const std::size_t lead_;
    std::mutex mutex_;
    std::condition_variable change_;
    std::condition_variable spreadDone_;  // the producer waits here for the last chunks
    SpreadWork* spread_ = nullptr;        // the producer's, while it spreads work
    std::atomic<bool> chunksOffered_{false};  // spread_ has chunks nobody took; a hint read without the lock
    std::vector<std::unique_ptr<FedLayer>> jobs_;  // per slot until handed over
    std::vector<char> slotDone_;
    std::size_t next_ = 0;             // the next slot to take
    std::size_t handedOverCount_ = 0;  // slots handed over (or skipped), all in order
    std::vector<Layer> handedOver_;    // rendered copies not yet taken by the caller
    bool closed_ = false;
    std::exception_ptr failure_;
};

void FeedLayer(LayerRenderFeed& feed, const Layer& layer, std::size_t index, const Event* event) {
    feed.Feed(layer, index, event);
}

void TakeRenderedLayers(LayerRenderFeed& feed, std::vector<Layer>& out) { feed.Take(out); }

void DrainLayerFeed(LayerRenderFeed& feed) { feed.Drain(); }

void SpreadOverFeedHelpers(LayerRenderFeed& feed, int count, const std::function<void(int chunk)>& body) {
    if (count > 0) feed.Spread(count, body);
}

void RenderLayersWhileFeeding(MixEngine& engine, const LayerRenderArgs& args,
                              const std::function<void(LayerRenderFeed&)>& produce, std::vector<Layer>& rest) {
    const std::size_t workers = static_cast<std::size_t>(LayerRenderWorkerCount());
    LayerRenderFeed feed(engine, args, kLeadPerWorker * workers);
    const std::thread::id caller = std::this_thread::get_id();
    const std::function<void()> work = [&] {
        try {
            if (std::this_thread::get_id() == caller) {
                try {
                    produce(feed);
                } catch (...) {
                    feed.NoteFailure();
                }
                feed.Close();
                feed.Drain();
            } else {
                feed.HelperLoop();
            }
        } catch (...) {
            // Only a failed lock of the feed's own mutex gets here; the feed is closed so helpers end.
            feed.NoteFailure();
            feed.Close();
        }
    };
    if (workers <= 1) {
        work();
    } else {
        GetRenderHelpers().Run(workers - 1, work);
    }
    feed.Take(rest);
    if (const std::exception_ptr failure = feed.Failure()) std::rethrow_exception(failure);
}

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
