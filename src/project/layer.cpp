/*
 * Numbers layers from one atomic counter and tells which way a layer's sound history can be
 * stepped.
 */
#include "project/layer.h"

// Constant-initialised, so layers built during static initialisation already count from 1.
constinit std::atomic<int> layerIdCounter{1};

int TakeLayerId() {
    return layerIdCounter.fetch_add(1, std::memory_order_relaxed);
}

Layer::Layer() = default;
Layer::Layer(const Layer&) = default;
Layer::Layer(Layer&&) noexcept = default;
Layer& Layer::operator=(const Layer&) = default;
Layer& Layer::operator=(Layer&&) noexcept = default;
Layer::~Layer() = default;

void InitLayer(Layer& layer) {
    // The temporary takes a new id, which the assignment carries over.
    layer = Layer{};
}

bool CanStepSoundBack(const Layer& layer) {
    // The live sound counts as one past the last entry: with 2 entries, -1 becomes 2.
    const int c = layer.historyCursor >= 0 ? layer.historyCursor
                                           : static_cast<int>(layer.soundHistory.size());
    return c >= 1;
}

bool CanStepSoundForward(const Layer& layer) {
    return layer.historyCursor >= 0 &&
           layer.historyCursor < static_cast<int>(layer.soundHistory.size()) - 1;
}
