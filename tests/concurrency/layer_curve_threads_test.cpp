// Layers whose curves share blocks, copied on several threads and read there without a lock while the
// owner edits, assigns and resets its own layer's curves, as render snapshots and plan builds copy the
// main thread's layers.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "project/layer.h"
#include "project/layer_copy.h"

namespace {

// Every point of every curve holds one value: a copy sees one round of the owner's writes throughout.
template <int N>
bool CurveHolds(const LayerCurve<N>& curve, float value) {
    for (const float point : curve) {
        if (point != value) return false;
    }
    return true;
}

bool OneRound(const Layer& layer) {
    const float value = layer.intGain[0];
    return CurveHolds(layer.fillGain, value) && CurveHolds(layer.deconGain, value) &&
           CurveHolds(layer.crowdGain, value) && CurveHolds(layer.intGain, value) &&
           CurveHolds(layer.alloyWeight, value) && CurveHolds(layer.alloyIntensity, value);
}

// The owner's writes of one round, each curve by another call.
void WriteRound(Layer& layer, int round) {
    const float value = static_cast<float>(round);
    switch (round % 4) {
        case 0: {
            float* points = layer.fillGain.Edit();
            for (int i = 0; i < kFillGainPoints; ++i) points[i] = value;
            points = layer.intGain.Edit();
            for (int i = 0; i < kLayerCurvePoints; ++i) points[i] = value;
            for (auto curve : {&layer.deconGain, &layer.crowdGain, &layer.alloyWeight, &layer.alloyIntensity}) {
                points = curve->Edit();
                for (int i = 0; i < kShortCurvePoints; ++i) points[i] = value;
            }
            break;
        }
        case 1: {
            float points[kLayerCurvePoints];
            for (float& point : points) point = value;
            layer.fillGain.Assign(points);
            layer.intGain.Assign(points);
            for (auto curve : {&layer.deconGain, &layer.crowdGain, &layer.alloyWeight, &layer.alloyIntensity}) {
                curve->Assign(points);
            }
            break;
        }
        case 2: {
            // Blocks of another layer, which goes away while the owner and the copies still hold them.
            Layer other;
            other.fillGain.Fill(value);
            other.intGain.Fill(value);
            other.deconGain.Fill(value);
            layer.fillGain = other.fillGain;
            layer.intGain = other.intGain;
            layer.deconGain = other.deconGain;
            layer.crowdGain = other.deconGain;
            layer.alloyWeight = other.deconGain;
            layer.alloyIntensity = other.deconGain;
            break;
        }
        default:
            if (round % 8 == 7) {
                for (auto curve : {&layer.deconGain, &layer.crowdGain, &layer.alloyWeight, &layer.alloyIntensity}) {
                    curve->Reset();
                }
                layer.fillGain.Reset();
                layer.intGain.Reset();
            } else {
                layer.fillGain.Fill(value);
                layer.intGain.Fill(value);
                for (auto curve : {&layer.deconGain, &layer.crowdGain, &layer.alloyWeight, &layer.alloyIntensity}) {
                    curve->Fill(value);
                }
            }
            break;
    }
}

TEST(LayerCurveThreads, CopiesReadSharedBlocksWhileTheOwnerRewritesItsCurves) {
    std::mutex ownerMutex;  // guards `owner`, as the layers mutex guards the document's layers
    Layer owner;
    std::mutex slotMutex;   // guards `slot`, through which copies change threads
    Layer slot;
    std::atomic<bool> stop{false};
    std::atomic<int> checked{0};
    std::atomic<int> mixed{0};

    constexpr int kCopiers = 3;
    std::vector<std::thread> copiers;
    for (int c = 0; c < kCopiers; ++c) {
        copiers.emplace_back([&] {
            std::vector<Layer> kept(4);  // earlier copies, copied over as a plan rebuild does
            for (int n = 0; !stop.load() || n < 50; ++n) {
                Layer copy;
                {
                    std::lock_guard<std::mutex> lock(ownerMutex);
                    copy = owner;
                }
                Layer& earlier = kept[static_cast<std::size_t>(n) % kept.size()];
                AssignLayer(earlier, copy);
                if (!OneRound(copy) || !OneRound(earlier)) mixed.fetch_add(1);
                {
                    // The copy lets go of its blocks on another thread, maybe as their last holder.
                    std::lock_guard<std::mutex> lock(slotMutex);
                    std::swap(slot, copy);
                }
                if (!OneRound(copy)) mixed.fetch_add(1);
                checked.fetch_add(1);
            }
        });
    }
    for (int round = 1; round <= 4000; ++round) {
        std::lock_guard<std::mutex> lock(ownerMutex);
        WriteRound(owner, round);
    }
    stop.store(true);
    for (std::thread& copier : copiers) copier.join();

    EXPECT_EQ(mixed.load(), 0) << "a copy saw points of two rounds";
    EXPECT_GE(checked.load(), kCopiers * 50);
    EXPECT_TRUE(OneRound(owner));
    EXPECT_EQ(owner.intGain[0], 4000.0f);
}

}  // namespace
