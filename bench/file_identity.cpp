// Hashing and registering a library of 20,000 files of mixed sizes, against the time that `cat`
// takes to read the same files and against reading only the bytes the signature needs. The files
// are made once under the system temporary folder (or QV_BENCH_DIR) and read once before any
// measurement, so every case runs with the page cache warm.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/file_identity.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFileCount = 20000;

// Sizes as a sound library has them: many short effects, fewer long ones.
std::size_t PickSize(std::mt19937_64& random) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double kind = unit(random);
    auto between = [&](double low, double high) { return static_cast<std::size_t>(low + (high - low) * unit(random)); };
    if (kind < 0.35) return between(512, 16 << 10);
    if (kind < 0.80) return between(16 << 10, 128 << 10);
    if (kind < 0.97) return between(128 << 10, 512 << 10);
    return between(512 << 10, 2 << 20);
}

struct Library {
    fs::path folder;
    std::vector<std::string> paths;
    std::uint64_t totalBytes = 0;
    std::uint64_t signatureBytes = 0;  // what QuickFileHash reads
    std::string listFile;              // NUL-separated paths for xargs

    Library() {
        const char* base = std::getenv("QV_BENCH_DIR");
        folder = fs::path(base ? base : fs::temp_directory_path().string()) /
                 ("qv-bench-file-identity-" + std::to_string(getpid()));
        fs::create_directories(folder);
        std::mt19937_64 random(20000);
        std::vector<char> bytes(2 << 20);
        for (char& b : bytes) b = static_cast<char>(random());
        for (int i = 0; i < kFileCount; ++i) {
            const fs::path sub = folder / std::to_string(i / 500);
            if (i % 500 == 0) fs::create_directories(sub);
            const std::size_t size = PickSize(random);
            // A different start in the shared bytes per file, so every file has its own content.
            const std::size_t start = static_cast<std::size_t>(random() % (bytes.size() - size + 1));
            const std::string path = (sub / ("sound " + std::to_string(i) + ".wav")).string();
            std::ofstream(path, std::ios::binary).write(bytes.data() + start, static_cast<std::streamsize>(size));
            paths.push_back(path);
            totalBytes += size;
            signatureBytes += size <= 65536 ? size : 2 * 65536;
        }
        listFile = (folder / "list").string();
        std::ofstream list(listFile, std::ios::binary);
        for (const std::string& path : paths) list << path << '\0';
        list.close();
        Cat();  // warm the page cache
    }
    ~Library() {
        std::error_code error;
        fs::remove_all(folder, error);
    }

    bool Cat() const {
        const std::string command = "xargs -0 cat < '" + listFile + "' > /dev/null";
        return std::system(command.c_str()) == 0;
    }
};

Library& GetLibrary() {
    static Library library;
    return library;
}

void ReportSize(benchmark::State& state, const Library& library, std::uint64_t bytesPerPass) {
    state.SetItemsProcessed(state.iterations() * kFileCount);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytesPerPass));
    state.counters["library_MiB"] = static_cast<double>(library.totalBytes) / (1 << 20);
}

// What the library's id job does for every row: hash the file, then find or make its id.
void BM_HashAndRegister(benchmark::State& state) {
    const Library& library = GetLibrary();
    for (auto _ : state) {
        FileIdRegistry registry;
        for (const std::string& path : library.paths) benchmark::DoNotOptimize(GetFileId(path, registry));
    }
    ReportSize(state, library, library.signatureBytes);
}
BENCHMARK(BM_HashAndRegister)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The registry's own share: ids for signatures already known.
void BM_RegisterKnownSignatures(benchmark::State& state) {
    const Library& library = GetLibrary();
    std::vector<FileRef> signed_;
    for (const std::string& path : library.paths) {
        FileRef ref{{}, path, 0, 0};
        QuickFileHash(path, ref.hash, ref.size);
        signed_.push_back(ref);
    }
    for (auto _ : state) {
        FileIdRegistry registry;
        for (const FileRef& ref : signed_) benchmark::DoNotOptimize(GetOrCreateFileId(ref.path, ref.hash, ref.size, registry));
    }
    state.SetItemsProcessed(state.iterations() * kFileCount);
}
BENCHMARK(BM_RegisterKnownSignatures)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The floor for the signature: open, read the same head and tail blocks, close; no hashing.
void BM_ReadSignatureBytesOnly(benchmark::State& state) {
    const Library& library = GetLibrary();
    std::unique_ptr<char[]> buffer(new char[65536]);
    for (auto _ : state) {
        for (const std::string& path : library.paths) {
            int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            const off_t size = lseek(fd, 0, SEEK_END);
            benchmark::DoNotOptimize(pread(fd, buffer.get(), 65536, 0));
            if (size > 65536) benchmark::DoNotOptimize(pread(fd, buffer.get(), 65536, size - 65536));
            close(fd);
        }
    }
    ReportSize(state, library, library.signatureBytes);
}
BENCHMARK(BM_ReadSignatureBytesOnly)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The physical yardstick: `cat` reading every whole file (through xargs, a few processes in all).
void BM_CatWholeFiles(benchmark::State& state) {
    const Library& library = GetLibrary();
    for (auto _ : state) {
        if (!library.Cat()) state.SkipWithError("cat failed");
    }
    ReportSize(state, library, library.totalBytes);
}
BENCHMARK(BM_CatWholeFiles)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
