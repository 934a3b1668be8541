// Ten minutes of 48 kHz audio written as 24-bit Broadcast WAV by WriteBWFStereo and by
// WriteBWFMulti (six channels), beside libsndfile's plain sf_writef_float of the same interleaved
// samples and beside sox converting the same float samples (a raw file) to 24-bit WAV. Prints our
// time over sox's and over libsndfile's after the runs (goal: within 1.2 x of sox).
//
// sox is a benchmark-only tool (Debian's sox package); its runs are left out when it is missing.

#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench_run_times.h"
#include "export/wav/bwf_writers.h"

namespace {

constexpr int kRate = 48000;
constexpr int64_t kFrames = int64_t{kRate} * 600;

struct Audio {
    std::vector<std::vector<float>> channels;  // six planar channels
    std::vector<float> stereo;                 // the first two interleaved
    std::vector<float> six;                    // all six interleaved
    std::string rawStereo;                     // the interleaved floats as files for sox
    std::string rawSix;
};

std::string Folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/qvbench-bwf-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

bool WriteRaw(const std::string& path, const std::vector<float>& samples) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(samples.data(), sizeof(float), samples.size(), file) == samples.size();
    return std::fclose(file) == 0 && ok;
}

const Audio& TenMinutes() {
    static const Audio audio = [] {
        Audio a;
        a.channels.assign(6, std::vector<float>(static_cast<size_t>(kFrames)));
        uint32_t state = 2463534242u;
        for (int c = 0; c < 6; ++c) {
            for (int64_t i = 0; i < kFrames; ++i) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                const float noise = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
                a.channels[c][i] = 0.5f * std::sin(0.01f * static_cast<float>(i % 100000) * (c + 1)) + 0.3f * noise;
            }
        }
        a.stereo.resize(static_cast<size_t>(kFrames) * 2);
        a.six.resize(static_cast<size_t>(kFrames) * 6);
        for (int64_t i = 0; i < kFrames; ++i) {
            for (int c = 0; c < 2; ++c) a.stereo[i * 2 + c] = a.channels[c][i];
            for (int c = 0; c < 6; ++c) a.six[i * 6 + c] = a.channels[c][i];
        }
        a.rawStereo = Folder() + "/stereo.f32";
        a.rawSix = Folder() + "/six.f32";
        if (!WriteRaw(a.rawStereo, a.stereo) || !WriteRaw(a.rawSix, a.six)) std::fprintf(stderr, "raw files failed\n");
        return a;
    }();
    return audio;
}

void BM_WriteBWFStereo(benchmark::State& state) {
    const Audio& a = TenMinutes();
    const std::string path = Folder() + "/ours_stereo.wav";
    for (auto _ : state) {
        // Our writers never replace a file they were not told to: the last run's goes first.
        state.PauseTiming();
        ::unlink(path.c_str());
        state.ResumeTiming();
        if (!WriteBWFStereo(path, a.channels[0].data(), a.channels[1].data(), kFrames, kRate, 0.0, "bench", nullptr)) {
            state.SkipWithError("write failed");
        }
    }
    ::unlink(path.c_str());
}

void BM_WriteBWFMulti(benchmark::State& state) {
    const Audio& a = TenMinutes();
    const std::string path = Folder() + "/ours_six.wav";
    for (auto _ : state) {
        // Our writers never replace a file they were not told to: the last run's goes first.
        state.PauseTiming();
        ::unlink(path.c_str());
        state.ResumeTiming();
        if (!WriteBWFMulti(path, a.channels, 0x3F, kRate, 0.0, "bench", false, true, nullptr)) {
            state.SkipWithError("write failed");
        }
    }
    ::unlink(path.c_str());
}

void WritePlain(benchmark::State& state, const std::vector<float>& interleaved, int channels, const char* name) {
    const std::string path = Folder() + "/" + name;
    for (auto _ : state) {
        SF_INFO info {};
        info.samplerate = kRate;
        info.channels = channels;
        info.format = (channels > 2 ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | SF_FORMAT_PCM_24;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        if (!file || sf_writef_float(file, interleaved.data(), kFrames) != kFrames) state.SkipWithError("write failed");
        if (file) sf_close(file);
    }
    ::unlink(path.c_str());
}

void BM_SfWritefStereo(benchmark::State& state) { WritePlain(state, TenMinutes().stereo, 2, "plain_stereo.wav"); }
void BM_SfWritefSix(benchmark::State& state) { WritePlain(state, TenMinutes().six, 6, "plain_six.wav"); }

void RunSox(benchmark::State& state, const std::string& raw, int channels) {
    if (std::system("command -v sox > /dev/null 2>&1") != 0) {
        state.SkipWithError("sox is not installed");
        return;
    }
    const std::string out = Folder() + "/sox.wav";
    const std::string command = "sox -t f32 -r 48000 -c " + std::to_string(channels) + " '" + raw +
                                "' -b 24 -e signed-integer '" + out + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("sox failed");
    }
    ::unlink(out.c_str());
}

void BM_SoxStereo(benchmark::State& state) { RunSox(state, TenMinutes().rawStereo, 2); }
void BM_SoxSix(benchmark::State& state) { RunSox(state, TenMinutes().rawSix, 6); }

#define QV_WRITE_BENCH(name) \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3)
QV_WRITE_BENCH(BM_WriteBWFStereo);
QV_WRITE_BENCH(BM_SfWritefStereo);
QV_WRITE_BENCH(BM_SoxStereo);
QV_WRITE_BENCH(BM_WriteBWFMulti);
QV_WRITE_BENCH(BM_SfWritefSix);
QV_WRITE_BENCH(BM_SoxSix);

void PrintRatio(const RunTimesReporter& t, const char* ours, const char* theirs) {
    if (const double ratio = t.RealRatio(ours, theirs); ratio > 0) {
        std::printf("%s / %s = %.2f (goal against sox: 1.2 or less)\n", ours, theirs, ratio);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RunTimesReporter t("mean");
    benchmark::RunSpecifiedBenchmarks(&t);
    PrintRatio(t, "BM_WriteBWFStereo", "BM_SoxStereo");
    PrintRatio(t, "BM_WriteBWFMulti", "BM_SoxSix");
    PrintRatio(t, "BM_WriteBWFStereo", "BM_SfWritefStereo");
    PrintRatio(t, "BM_WriteBWFMulti", "BM_SfWritefSix");
    const std::string folder = Folder();
    ::unlink((folder + "/stereo.f32").c_str());
    ::unlink((folder + "/six.f32").c_str());
    ::rmdir(folder.c_str());
    benchmark::Shutdown();
    return 0;
}
