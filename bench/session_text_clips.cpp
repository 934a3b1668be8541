// Reading a session text of 20,000 clips on 40 tracks for reconform against a plain split of the
// same file into lines and TAB columns (read from disk the same way), in turns on the same run.
// Each turn is timed in this thread's CPU time, so that other work on the machine weighs little.
// Goal: within 3x; the ratio is printed as parse_to_split and, over every run, beside its goal.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "aaf/reconform/session_text_clips.h"

namespace {

namespace fs = std::filesystem;

constexpr int kClipCount = 20000;
constexpr int kTrackCount = 40;

// Every turn of every repetition, for the closing line.
std::vector<double> gAllParse, gAllSplit;

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string Timecode(long frames) {
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld:%02ld", frames / (25 * 3600), frames / (25 * 60) % 60,
                  frames / 25 % 60, frames % 25);
    return text;
}

const std::string& SessionPath() {
    static const std::string path = [] {
        const fs::path file = fs::temp_directory_path() / "qv-bench-session-text.txt";
        std::ofstream out(file, std::ios::binary);
        out << "SESSION NAME:\tBench Recut\r\nSAMPLE RATE:\t48000.000000\r\nBIT DEPTH:\t24-bit\r\n"
               "SESSION START TIMECODE:\t01:00:00:00\r\nTIMECODE FORMAT:\t25 Frame\r\n\r\n"
               "T R A C K  L I S T I N G\r\n";
        const int perTrack = kClipCount / kTrackCount;
        for (int t = 0; t < kTrackCount; ++t) {
            out << "TRACK NAME:\tFX " << t + 1 << "\r\nCOMMENTS:\t\r\nUSER DELAY:\t0 Samples\r\n"
                << "CHANNEL \tEVENT   \tCLIP NAME                     \tSTART TIME    \tEND TIME      \t"
                   "DURATION      \tSTATE\r\n";
            long at = 90000;
            long lastLength = 0;
            for (int c = 0; c < perTrack; ++c) {
                // Every fifth row is the second channel of the row before it (same event number).
                const bool second = c % 5 == 1;
                if (second) at -= lastLength + 5;
                const long length = second ? lastLength : 12 + (c * 7 + t) % 90;
                out << (second ? 2 : 1) << "       \t" << (second ? c : c + 1) << "       \tHit " << t << "-" << c
                    << "-t000" << 10000 + c << "    \t" << Timecode(at) << "   \t" << Timecode(at + length) << "   \t"
                    << Timecode(length) << "   \tUnmuted\r\n";
                lastLength = length;
                at += length + 5;
            }
            out << "\r\n";
        }
        out << "M A R K E R S  L I S T I N G\r\n";
        return file.string();
    }();
    return path;
}

// The yardstick: every line and every TAB column of the file, with nothing interpreted.
std::size_t SplitLinesAndColumns(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::size_t columns = 0;
    while (std::getline(file, line)) {
        std::vector<std::string> parts;
        std::size_t begin = 0;
        while (true) {
            const std::size_t tab = line.find('\t', begin);
            parts.emplace_back(line, begin, tab == std::string::npos ? std::string::npos : tab - begin);
            if (tab == std::string::npos) break;
            begin = tab + 1;
        }
        columns += parts.size();
    }
    return columns;
}

void BM_ParseVersusSplit(benchmark::State& state) {
    const std::string& path = SessionPath();
    std::vector<double> parse, split;
    std::size_t clips = 0;
    for (auto _ : state) {
        double begin = ThreadSeconds();
        benchmark::DoNotOptimize(SplitLinesAndColumns(path));
        double end = ThreadSeconds();
        split.push_back(end - begin);
        begin = end;
        SessionImport session;
        benchmark::DoNotOptimize(ParseProToolsSessionText(path, session));
        clips = session.clips.size();
        end = ThreadSeconds();
        parse.push_back(end - begin);
    }
    gAllParse.insert(gAllParse.end(), parse.begin(), parse.end());
    gAllSplit.insert(gAllSplit.end(), split.begin(), split.end());
    state.counters["clips"] = static_cast<double>(clips);
    state.counters["parse_ms"] = Median(parse) * 1e3;
    state.counters["split_ms"] = Median(split) * 1e3;
    state.counters["parse_to_split"] = Median(split) > 0 ? Median(parse) / Median(split) : 0.0;
}
BENCHMARK(BM_ParseVersusSplit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (Median(gAllSplit) > 0) {
        std::printf("parse %.2f ms / split %.2f ms (CPU, medians) = %.2f (goal: 3 or less)\n", Median(gAllParse) * 1e3,
                    Median(gAllSplit) * 1e3, Median(gAllParse) / Median(gAllSplit));
    }
    return 0;
}
