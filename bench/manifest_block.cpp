// Building and reading back the manifest of a large project (2,000 events, 10,000 layers) against
// zlib's own round trip of the same JSON text (compress2 at level 9, then uncompress): the goal is
// the whole block round trip within 1.5 times the bare zlib one, printed after the runs from the
// medians of five each. The block is built from its parts, since a manifest this large is over the
// embedding limit, and read back through the iXML reader.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_random.h"
#include "bench_run_times.h"
#include "foundation/file_identity.h"
#include "foundation/fixed_text.h"
#include "project/event_curves.h"
#include "provenance/embed/manifest_block.h"

namespace {

constexpr int kManifestEvents = 2000;
constexpr int kManifestLayers = 10000;
constexpr int kManifestSources = 200;

struct ManifestProject {
    std::vector<Event> events;
    std::vector<Layer> layers;
    std::string json;
};

const ManifestProject& Project() {
    static const ManifestProject project = [] {
        ManifestProject p;
        BenchRandom random{12345};
        const char* words[] = {"door", "slam", "wood", "metal", "impact", "whoosh", "rain", "wind", "crowd"};
        std::vector<std::string> ids;
        for (int i = 0; i < kManifestSources; ++i) {
            char id[17];
            std::snprintf(id, sizeof id, "%016x", 0x1000 + i);
            ids.push_back(id);
            RegisterFileRef(FileRef{id, "/library/source_" + std::to_string(i) + ".wav", 0x9000u + unsigned(i),
                                    100000u + unsigned(i), 0});
        }
        for (int i = 0; i < kManifestEvents; ++i) {
            Event event;
            event.time = float(i) * 1.7f;
            event.duration = 0.2f + random.Unit() * 6.0f;
            event.shape = random.Below(4);
            event.weightCenter = random.Unit();
            event.spread = random.Unit() * 0.5f;
            event.gain = random.Unit();
            CopyFixedText(event.keywords, std::string(words[random.Below(9)]) + " " + words[random.Below(9)]);
            InitEventCurves(event.shape, event.weightCenter, event.spread, event.weight, event.intensity,
                            random.Unit());
            p.events.push_back(event);
        }
        for (int i = 0; i < kManifestLayers; ++i) {
            Layer layer;
            const int source = random.Below(kManifestSources);
            layer.name = std::string(words[source % 9]) + " " + std::to_string(i);
            layer.filepath = "/library/source_" + std::to_string(source) + ".wav";
            layer.fileId = ids[std::size_t(source)];
            layer.eventIdx = i / (kManifestLayers / kManifestEvents);
            layer.startTime = p.events[std::size_t(layer.eventIdx)].time + random.Unit();
            layer.duration = 0.1f + random.Unit() * 4.0f;
            layer.sourceOffset = random.Unit() * 2.0f;
            layer.sourceDuration = layer.duration;
            layer.weight = random.Unit();
            layer.group = random.Below(3);
            layer.layerGain = random.Unit();
            if (random.Below(10) == 0) {
                layer.procMode = kProcAlloy;
                const int mid = random.Below(kManifestSources);
                layer.alloyMid = LayerSource{"/library/source_" + std::to_string(mid) + ".wav",
                                             ids[std::size_t(mid)], random.Unit(), 1.0f, "mid"};
            }
            if (random.Below(4) == 0) {
                layer.hasIntGain = true;
                float* gain = layer.intGain.Edit();
                for (int k = 0; k < kLayerCurvePoints; ++k) gain[k] = 0.5f + 0.5f * std::sin(float(k) * 0.03f);
            }
            p.layers.push_back(std::move(layer));
        }
        p.json = BuildManifestJson(CopyEventsRebased(p.events, 10.0f), p.layers, {}, 10.0f, "");
        return p;
    }();
    return project;
}

// What BuildManifestBlock does apart from its size check, then the reader of the block.
void BM_ManifestBlockRoundTrip(benchmark::State& state) {
    const ManifestProject& p = Project();
    for (auto _ : state) {
        const std::string json = BuildManifestJson(CopyEventsRebased(p.events, 10.0f), p.layers, {}, 10.0f,
                                                   "0123456789abcdef0123456789abcdef");
        std::string codec;
        const std::string payload = EncodeManifestPayload(json, codec);
        const std::string block = "<QUORVANE_MANIFEST enc=\"" + codec + "\">" + payload + "</QUORVANE_MANIFEST>";
        ProvenanceInfo info;
        if (!ReadManifestFromIXML(block, info) || info.layers.size() != p.layers.size()) {
            state.SkipWithError("manifest did not read back");
            return;
        }
        benchmark::DoNotOptimize(info.layers.data());
    }
    state.counters["json_MB"] = double(p.json.size()) / 1e6;
}
BENCHMARK(BM_ManifestBlockRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

// zlib's work alone: its buffers are had once, outside the timing, so that the figure does not
// depend on what the allocator kept from the runs before.
void BM_BareZlibRoundTrip(benchmark::State& state) {
    const std::string& json = Project().json;
    std::vector<Bytef> packed(compressBound(uLong(json.size())));
    std::vector<Bytef> back(json.size());
    for (auto _ : state) {
        uLongf packedLength = uLongf(packed.size());
        compress2(packed.data(), &packedLength, reinterpret_cast<const Bytef*>(json.data()), uLong(json.size()), 9);
        uLongf length = uLongf(back.size());
        if (uncompress(back.data(), &length, packed.data(), packedLength) != Z_OK) {
            state.SkipWithError("uncompress failed");
            return;
        }
        benchmark::DoNotOptimize(back.data());
        state.counters["packed_MB"] = double(packedLength) / 1e6;
    }
}
BENCHMARK(BM_BareZlibRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RunTimesReporter reporter("median");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double block = reporter.Of("BM_ManifestBlockRoundTrip").real;
    const double zlib = reporter.Of("BM_BareZlibRoundTrip").real;
    if (block > 0.0 && zlib > 0.0) {
        std::printf("manifest block round trip %.0f ms / bare zlib round trip %.0f ms: %.2f (goal: at most 1.5)\n", block,
                    zlib, block / zlib);
    }
    benchmark::Shutdown();
    return 0;
}
