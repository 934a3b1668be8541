// The JSON reader and writer on a project-like document of about 20 MB: parse speed
// (bytes_per_second) and the peak heap of one parse (peak_bytes, with tree_bytes still held by the
// finished tree), measured by counting every operator new and delete; and the speed of writing the
// parsed tree back as indented text. With the yardstick library present the same text is also parsed
// by it, and its own tree written with two spaces of indentation, for comparison. Every case runs
// five times and reports its median.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "bench_random.h"
#include "foundation/json_reader.h"
#include "foundation/json_writer.h"
#include "support/json_tree_writer.h"

#ifdef QV_HAVE_NLOHMANN_JSON
#include <nlohmann/json.hpp>
#endif

// ---------------------------------------------------------------------------------------------
// Heap accounting: live bytes as the allocator gives them (usable size), and their peak.

namespace {
// Replacement global new and delete keep two shared counters, which MeasureHeap reads around a
// single parse. A project text is generated from a fixed seed on first use and then handed to each
// benchmark. RunParse first proves that the parser reached all the layers, next measures the heap
// in a parse of its own, and only then times repeated parses. RunWrite times a writer over a tree
// parsed beforehand. The counting stays active during the timed loops, so each parser or writer
// also pays for the atomic updates of its own allocations.
std::atomic<long long> gLiveBytes{0};
// CountedAlloc only raises this value, so MeasureHeap has to lower it to the current live count
// before a new measurement means anything.
std::atomic<long long> gPeakBytes{0};

void* CountedAlloc(std::size_t size) {
    // malloc(0) may return null, which the callers would take for an exhausted heap, so an empty
    // request asks for one byte.
    void* p = std::malloc(size ? size : 1);
    if (!p) return nullptr;
    // fetch_add returns the total before the addition, so the size is added again to get the new
    // one: with 100 bytes live and a block of 24 usable bytes, live is 124. The usable size is
    // counted instead of the requested one because CountedFree has only the pointer and must
    // subtract the same amount.
    const long long live = gLiveBytes.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed) +
                           static_cast<long long>(malloc_usable_size(p));
    long long peak = gPeakBytes.load(std::memory_order_relaxed);
    // A failed exchange reloads peak with the current value, so the loop ends either when this
    // total is stored or when another thread has already stored one at least as high. A plain
    // store could overwrite a higher peak.
    while (live > peak && !gPeakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    return p;
}

void CountedFree(void* p) noexcept {
    if (!p) return;
    // The size must be read before the release, since the pointer may not be examined after free.
    gLiveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}
}  // namespace

// The replaced forms must stay matched: what CountedAlloc hands out has to come back through
// CountedFree, or the live count drifts. The throwing forms turn its null into bad_alloc, while
// the nothrow forms pass the null on.
void* operator new(std::size_t size) {
    if (void* p = CountedAlloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = CountedAlloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
// The size passed by the compiler is ignored, because CountedFree asks the allocator for the
// figure that was added.
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedFree(p); }

namespace {

struct HeapUse {
    long long peak = 0;  // highest live bytes above the starting point while parsing
    long long held = 0;  // live bytes above the starting point once the parse returned
};

// Runs parse once and reports heap use relative to what was live before. With 40 MB live at the
// start, a highest total of 100 MB and 70 MB at the end, peak is 60 MB and held is 30 MB.
template <class Parse>
HeapUse MeasureHeap(Parse&& parse) {
    const long long base = gLiveBytes.load();
    gPeakBytes.store(base);
    auto tree = parse();
    HeapUse use;
    // Both counters are read while tree is still alive; reading them after its destruction would
    // leave its memory out of held.
    use.peak = gPeakBytes.load() - base;
    use.held = gLiveBytes.load() - base;
    benchmark::DoNotOptimize(tree);
    return use;
}

// ---------------------------------------------------------------------------------------------
// The document: written by JsonWriter the way the project writer lays out its files.

constexpr int kEventCount = 2050;
// RunParse compares the parsed layer count with this same constant, so the generator loop and the
// check change together.
constexpr int kLayerCount = 4100;


const char* const kWords[] = {"door", "slam", "wood", "metal", "impact", "whoosh", "rain", "wind", "crowd",
                              "engine", "glass", "debris", "footstep", "gravel", "swell", "riser", "drone",
                              "hit", "scrape", "creak", "thunder", "birds", "traffic", "room tone"};
constexpr int kWordCount = int(sizeof kWords / sizeof kWords[0]);

// About one curve in three is flat at 0.5 and the others are sines, so the text mixes short
// repeated numbers with long varied ones.
void WriteCurve(JsonWriter& w, const char* key, BenchRandom& random) {
    float values[256];
    if (random.Below(3) == 0) {
        for (float& v : values) v = 0.5f;
    } else {
        const float phase = random.Unit() * 6.28f;
        const float rate = 0.01f + random.Unit() * 0.05f;
        // The sine is scaled to stay between 0 and 1. At the lowest rate, 0.01, the 256 points
        // cover about 2.5 radians, less than half a cycle; near 0.06 they cover about 15, a little
        // over two cycles.
        for (int i = 0; i < 256; ++i) values[i] = 0.5f + 0.5f * std::sin(phase + rate * float(i));
    }
    w.WriteCurve256(key, values);
}

void WriteFileRef(JsonWriter& w, BenchRandom& random) {
    // Sixteen hexadecimal digits and the terminating zero fill this exactly.
    char id[17];
    std::snprintf(id, sizeof id, "%08x%08x", random.Next(), random.Next());
    const std::string path = std::string("/home/user/Libraries/Foley/") + kWords[random.Below(kWordCount)] + "/" +
                             kWords[random.Below(kWordCount)] + "_" + std::to_string(random.Below(1000)) + ".wav";
    w.BeginObject();
    w.WriteKey("id");
    w.WriteString(id);
    w.WriteKey("hash");
    w.WriteString(id);
    w.WriteInt("size", 100000 + random.Below(9000000));
    w.WriteKey("path");
    w.WriteString(path);
    w.EndObject();
}

// The index only sets the time, in steps of 1.37, so event 2 starts at 2.74. The other values are
// drawn from random, so adding or removing a draw changes everything generated after it.
void WriteEvent(JsonWriter& w, BenchRandom& random, int index) {
    w.BeginObject();
    w.WriteNumber("time", float(index) * 1.37f);
    w.WriteNumber("duration", 0.2f + random.Unit() * 8.0f);
    w.WriteInt("shape", random.Below(7));
    w.WriteNumber("weightCenter", random.Unit());
    w.WriteNumber("spread", random.Unit());
    w.WriteNumber("density", random.Unit() * 4.0f);
    w.WriteNumber("gainDb", -24.0f + random.Unit() * 24.0f);
    w.WriteNumber("pitchShift", -12.0f + random.Unit() * 24.0f);
    w.WriteNumber("pan", -1.0f + random.Unit() * 2.0f);
    w.WriteNumber("width", random.Unit());
    w.WriteNumber("reverbSend", random.Unit());
    w.WriteNumber("fadeIn", random.Unit() * 0.5f);
    w.WriteNumber("fadeOut", random.Unit() * 2.0f);
    w.WriteInt("seed", random.Next());
    w.WriteInt("busId", random.Below(16));
    // The subtraction lets -1 occur, so the document also holds negative integers.
    w.WriteInt("sceneIdx", random.Below(20) - 1);
    w.WriteBool("locked", random.Below(4) == 0);
    w.WriteBool("muted", random.Below(8) == 0);
    w.WriteKey("folder");
    w.WriteString(kWords[random.Below(kWordCount)]);
    w.WriteKey("presetName");
    w.WriteString(std::string(kWords[random.Below(kWordCount)]) + " preset");
    w.WriteKey("keywords");
    w.BeginArray();
    // The count, 3 to 6, is drawn once in the initialiser and then counted down; a draw in the
    // loop condition would be repeated on each pass. Bare strings need BeginItem before them,
    // whereas objects in arrays start with BeginObject directly.
    for (int k = 3 + random.Below(4); k > 0; --k) {
        w.BeginItem();
        w.WriteString(kWords[random.Below(kWordCount)]);
    }
    w.EndArray();
    w.WriteKey("placement");
    w.BeginObject();
    w.WriteInt("mode", random.Below(3));
    w.WriteNumber("angle", -3.14f + random.Unit() * 6.28f);
    w.WriteNumber("distance", random.Unit() * 10.0f);
    w.EndObject();
    w.WriteKey("generation");
    w.BeginObject();
    w.WriteInt("variations", 1 + random.Below(8));
    w.WriteNumber("stagger", random.Unit() * 0.1f);
    w.WriteBool("bandMask", random.Below(2) == 0);
    w.EndObject();
    w.WriteKey("pinnedFiles");
    w.BeginArray();
    // The count may be 0, which leaves an empty array in the text.
    for (int k = random.Below(3); k > 0; --k) WriteFileRef(w, random);
    w.EndArray();
    WriteCurve(w, "weight", random);
    WriteCurve(w, "intensity", random);
    w.EndObject();
}

void WriteLayer(JsonWriter& w, BenchRandom& random, int index) {
    static const char* const kNumberKeys[] = {
        "startTime", "duration", "regionStart", "regionEnd", "gainDb", "trimDb", "fadeIn", "fadeOut", "fadeInCurve",
        "fadeOutCurve", "pan", "width", "pitch", "rate", "reverbSend", "delaySend", "lowCut", "highCut", "eqLow",
        "eqMid", "eqHigh", "loudness", "peak", "stretch", "offset", "angle", "distance", "spread", "wet", "dry"};
    w.BeginObject();
    w.WriteInt("id", index + 1);
    w.WriteKey("source");
    WriteFileRef(w, random);
    // Layers refer to events by position, so the draw is bounded by the number of events written.
    w.WriteInt("eventIdx", random.Below(kEventCount));
    w.WriteInt("group", random.Below(16));
    w.WriteInt("lane", random.Below(8));
    w.WriteInt("procMode", random.Below(4));
    w.WriteInt("channelFormat", random.Below(4));
    w.WriteBool("muted", random.Below(8) == 0);
    // The thirty keys share one range, -10 to 10, whatever their names suggest.
    for (const char* key : kNumberKeys) w.WriteNumber(key, -10.0f + random.Unit() * 20.0f);
    w.WriteKey("name");
    w.WriteString(std::string(kWords[random.Below(kWordCount)]) + " " + std::to_string(index));
    WriteCurve(w, "traceGain", random);
    w.EndObject();
}

std::string MakeProjectText() {
    BenchRandom random{2024};
    JsonWriter w;
    // The outermost brace goes straight to the stream instead of through BeginObject, so depth is
    // set by hand here and put back to 0 before the closing brace.
    w.out << "{";
    w.depth = 1;
    w.WriteKey("format");
    w.WriteString("Quorvane");
    w.WriteInt("version", 9);
    w.WriteNumber("timelineLength", 3600.0f);
    w.WriteNumber("fps", 24.0f);
    w.WriteKey("events");
    w.BeginArray();
    for (int i = 0; i < kEventCount; ++i) WriteEvent(w, random, i);
    w.EndArray();
    w.WriteKey("results");
    w.BeginArray();
    for (int i = 0; i < kLayerCount; ++i) WriteLayer(w, random, i);
    w.EndArray();
    w.WriteKey("scenes");
    w.BeginArray();
    for (int i = 0; i < 40; ++i) {
        w.BeginObject();
        w.WriteKey("name");
        w.WriteString("Scene " + std::to_string(i + 1));
        // Scenes are 90 long and follow each other without gaps, so the fortieth ends at 3600, the
        // timelineLength written above.
        w.WriteNumber("in", float(i) * 90.0f);
        w.WriteNumber("out", float(i + 1) * 90.0f);
        w.WriteKey("keywords");
        w.BeginArray();
        w.BeginItem();
        w.WriteString(kWords[random.Below(kWordCount)]);
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
    w.WriteKey("trackLayout");
    w.BeginObject();
    w.WriteInt("busCount", 16);
    w.WriteKey("busses");
    w.BeginArray();
    for (int b = 0; b < 16; ++b) {
        w.BeginObject();
        w.WriteInt("id", b);
        w.WriteKey("name");
        w.WriteString("Bus " + std::to_string(b));
        w.WriteInt("colour", random.Next());
        w.WriteNumber("loudnessTarget", -23.0f);
        w.WriteKey("slots");
        w.BeginArray();
        for (int s = 0; s < 2; ++s) {
            w.BeginObject();
            w.WriteInt("trackCount", 1 + s);
            w.WriteInt("format", s);
            w.WriteKey("label");
            w.WriteString("");
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    w.depth = 0;
    w.out << "\n}\n";
    return w.out.str();
}

// The text is built on the first call and kept for the whole process. RunParse and
// BM_WriteJsonValue both call this before their timed loops, which keeps the generation out of the
// results.
const std::string& ProjectText() {
    static const std::string text = MakeProjectText();
    return text;
}

// The cursor points into text, so text must stay alive during the parse. Nothing here reports a
// parse that stopped early; the layer count in RunParse brings that to light.
JsonValue ParseOurs(const std::string& text) {
    JsonValue tree;
    const char* cursor = text.c_str();
    ParseJsonValue(tree, cursor, 0);
    return tree;
}

// Times parse over the document; countLayers tells how many layers the tree holds, to show that
// every parser read the whole document.
template <class Parse, class CountLayers>
void RunParse(benchmark::State& state, Parse&& parse, CountLayers&& countLayers) {
    const std::string& text = ProjectText();
    // The tree made for this check is a temporary that dies with the condition, so it is gone
    // before MeasureHeap takes its base.
    if (countLayers(parse(text)) != std::size_t(kLayerCount)) {
        state.SkipWithError("the document was not read whole");
        return;
    }
    const HeapUse heap = MeasureHeap([&] { return parse(text); });
    for (auto _ : state) {
        auto tree = parse(text);
        benchmark::DoNotOptimize(tree);
        state.PauseTiming();  // only the parse is timed, not the release of the tree
        {
            // Moving the tree into an inner scope destroys its contents while the timer is
            // stopped. Left to the end of the loop body, the release would come after ResumeTiming
            // and be counted.
            auto released = std::move(tree);
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["text_bytes"] = double(text.size());
    state.counters["peak_bytes"] = double(heap.peak);
    state.counters["tree_bytes"] = double(heap.held);
}

void BM_ParseJsonValue(benchmark::State& state) {
    RunParse(state, ParseOurs, [](const JsonValue& tree) { return tree.GetMember("results").elements().size(); });
}
BENCHMARK(BM_ParseJsonValue)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Times write over the tree parsed from the document; text_bytes is the length of what it wrote.
// The text is kept alive until the timer stops so that the work cannot be dropped.
template <class Tree, class Write>
void RunWrite(benchmark::State& state, const Tree& tree, Write&& write) {
    // The tree doesn't change between iterations, so the length from the last one stands for them
    // all.
    std::size_t written = 0;
    for (auto _ : state) {
        std::string text = write(tree);
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
        written = text.size();
        state.PauseTiming();  // only the writing is timed, not the release of the text
        {
            std::string released = std::move(text);
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(written));
    state.counters["text_bytes"] = double(written);
}

void BM_WriteJsonValue(benchmark::State& state) {
    const JsonValue tree = ParseOurs(ProjectText());
    RunWrite(state, tree, [](const JsonValue& root) { return qvtest::WriteJsonTreeText(root); });
}
BENCHMARK(BM_WriteJsonValue)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

#ifdef QV_HAVE_NLOHMANN_JSON
void BM_NlohmannParse(benchmark::State& state) {
    // The library throws on malformed text instead of returning a partial tree. Its const
    // operator[] requires the key to exist, which holds because the generator writes results.
    RunParse(
        state, [](const std::string& text) { return nlohmann::json::parse(text); },
        [](const nlohmann::json& tree) { return tree["results"].size(); });
}
BENCHMARK(BM_NlohmannParse)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_NlohmannDump(benchmark::State& state) {
    const nlohmann::json tree = nlohmann::json::parse(ProjectText());
    // Throughput is worked out from the length of this library's own output, which need not equal
    // that of WriteJsonTreeText, so compare text_bytes along with the speeds.
    RunWrite(state, tree, [](const nlohmann::json& root) { return root.dump(2); });
}
BENCHMARK(BM_NlohmannDump)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
#endif

}  // namespace

BENCHMARK_MAIN();
