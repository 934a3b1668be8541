// Recovering a file from the ledger by its PCM hash, against an index of 10,000 rows whose matching
// row comes last, and the PCM hash of the same file alone, in one run (goal: the whole recovery takes
// at most 1.2 times the hash). The file is a one-minute 48 kHz 24-bit stereo WAV without a stamp in
// its name or a token in a bext chunk, whose content signature is in no row: the recovery reads its
// bext, takes its signature, scans the index for it, hashes the samples, scans the index again and
// reads the one record.

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_sound_files.h"
#include "foundation/file_helpers.h"
#include "foundation/path_parts.h"
#include "foundation/text_encoding.h"
#include "provenance/ledger/ledger_files.h"
#include "provenance/ledger/ledger_paths.h"
#include "provenance/ledger/ledger_recovery.h"
#include "provenance/ledger/pcm_hash.h"

namespace {

constexpr int kIndexRows = 10000;
constexpr sf_count_t kFileFrames = sf_count_t(48000) * 60;

BenchFolder& RecoveryFolder() {
    static BenchFolder folder("qv_bench_ledger_recovery");
    return folder;
}

const std::string& MinuteFile() {
    static const std::string path = [] {
        const std::string file = (RecoveryFolder().path / "Door slam take 3.wav").string();
        WriteRandomStereo24Wav(file, kFileFrames, 987654321u);
        return file;
    }();
    return path;
}

std::string RowId(int i) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x%08x%016llx", unsigned(i), unsigned(i * 2654435761u),
                  static_cast<unsigned long long>(i) * 0x9e3779b97f4a7c15ULL);
    return text;
}

// A ledger whose index holds kIndexRows rows, the last one the file's, with that row's record.
const std::string& RecoveryUser() {
    static const std::string user = [] {
        const std::string folder = (RecoveryFolder().path / "user").string();
        const std::string pcmHash = FormatPcmHash(HashPcm(MinuteFile()));
        std::string index = std::string(kPrintIndexHeader) + "\n";
        for (int i = 0; i < kIndexRows; ++i) {
            const bool target = i == kIndexRows - 1;
            PrintIndexRow row;
            row.printId = RowId(i);
            row.printToken = "~QV" + row.printId.substr(0, 8);
            row.createdUTC = "2024-05-17T09:03:41Z";
            row.operation = "export_stem";
            row.outputName = "Reel 1 stem " + std::to_string(i);
            row.outputPath = "/home/user/Exports/Reel 1/Stems/" + row.outputName + ".wav";
            row.durationSec = 93.5f;
            row.startTC = 3600.0f;
            row.sampleRate = 48000;
            row.channels = 2;
            row.channelLayout = "stereo";
            row.projectName = "Reel 1";
            row.outputHash = FormatHex64(0x1000000000000000ULL + std::uint64_t(i));
            row.pcmHash = target ? pcmHash : FormatHex64(0x2000000000000000ULL + std::uint64_t(i));
            row.recordPath = MakeRecordPath(row.printId, row.createdUTC);
            index += FormatPrintIndexRow(row) + "\n";
            if (target) {
                const std::string record = GetPrintsDir(folder) + "/" + row.recordPath;
                CreateFolders(PathParent(record));
                WriteFileAtomic(record, "{\n  \"printId\": \"" + row.printId + "\",\n  \"printToken\": \"" +
                                            row.printToken + "\",\n  \"operation\": \"export_stem\",\n"
                                            "  \"events\": [\n    {\n      \"time\": 4\n    }\n  ],\n"
                                            "  \"results\": [\n    {\n      \"startTime\": 4,\n"
                                            "      \"filepath\": \"/lib/SFX/door.wav\"\n    }\n  ]\n}\n");
            }
        }
        WriteFileAtomic(GetPrintIndexPath(folder), index);
        return folder;
    }();
    return user;
}

void BM_HashPcmAlone(benchmark::State& state) {
    const std::string& path = MinuteFile();
    for (auto _ : state) benchmark::DoNotOptimize(HashPcm(path));
}

void BM_RecoverByPcmHash(benchmark::State& state) {
    const std::string& user = RecoveryUser();
    const std::string& path = MinuteFile();
    for (auto _ : state) {
        ProvenanceInfo info;
        FileIdRegistry registry;
        const bool found = RecoverFromLedger(user, path, info, "", registry);
        if (!found) state.SkipWithError("the print was not recovered");
        benchmark::DoNotOptimize(info.layers.size());
    }
}

}  // namespace

BENCHMARK(BM_HashPcmAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_RecoverByPcmHash)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RecoveryUser();  // the ledger and the file are made before any timing
    MeanReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double hash = reporter.meanTime["BM_HashPcmAlone/iterations:10/real_time"];
    const double recover = reporter.meanTime["BM_RecoverByPcmHash/iterations:10/real_time"];
    if (hash > 0.0 && recover > 0.0) {
        std::printf("recovery by PCM hash %.2f ms / PCM hash alone %.2f ms: %.3f (goal: at most 1.2)\n", recover, hash,
                    recover / hash);
    }
    benchmark::Shutdown();
    return 0;
}
