// Registering the "fileRefs" of a project whose 80,000 references share one signature: the cases a
// file can hold (one file under many ids, many files of one signature and other sizes, and ids
// that learn their signature only from a later item). Each run registers into a fresh registry.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "foundation/file_identity.h"
#include "foundation/file_ref_json.h"
#include "foundation/json_reader.h"

namespace {

constexpr int kRefCount = 80000;
constexpr const char* kSharedHash = "5eed5eed5eed5eed";

std::string IdOf(int i) {
    char id[17];
    std::snprintf(id, sizeof id, "%016x", unsigned(i + 1));
    return id;
}

void AppendRef(std::string& text, int i, const char* hash, std::uint64_t size) {
    if (text.size() > 1) text += ',';
    text += "{\"id\":\"" + IdOf(i) + "\"";
    if (hash) text += std::string(",\"hash\":\"") + hash + "\",\"size\":\"" + std::to_string(size) + "\"";
    text += ",\"path\":\"/library/sound_" + std::to_string(i) + ".wav\"}";
}

enum class Pattern { SameFile, OtherSizes, LateSignature };

JsonValue BuildRefs(Pattern pattern) {
    std::string text = "[";
    for (int i = 0; i < kRefCount; ++i) {
        switch (pattern) {
        case Pattern::SameFile: AppendRef(text, i, kSharedHash, 4096); break;
        case Pattern::OtherSizes: AppendRef(text, i, kSharedHash, 4096 + std::uint64_t(i)); break;
        case Pattern::LateSignature: AppendRef(text, i, nullptr, 0); break;
        }
    }
    if (pattern == Pattern::LateSignature) {
        for (int i = 0; i < kRefCount; ++i) AppendRef(text, i, kSharedHash, 4096);
    }
    text += ']';
    JsonValue refs;
    const char* cursor = text.c_str();
    ParseJsonValue(refs, cursor, 0);
    return refs;
}

void RegisterRefs(benchmark::State& state, Pattern pattern) {
    const JsonValue refs = BuildRefs(pattern);
    for (auto _ : state) {
        auto registry = std::make_unique<FileIdRegistry>();
        benchmark::DoNotOptimize(RegisterStoredFileRefs(refs, {}, *registry));
        state.PauseTiming();
        registry.reset();  // freeing is not registration
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(refs.elements().size()));
}

void BM_FileRefsOneFileManyIds(benchmark::State& state) { RegisterRefs(state, Pattern::SameFile); }
void BM_FileRefsOneSignatureManySizes(benchmark::State& state) { RegisterRefs(state, Pattern::OtherSizes); }
void BM_FileRefsSignatureLearnedLater(benchmark::State& state) { RegisterRefs(state, Pattern::LateSignature); }

}  // namespace

BENCHMARK(BM_FileRefsOneFileManyIds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileRefsOneSignatureManySizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileRefsSignatureLearnedLater)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
