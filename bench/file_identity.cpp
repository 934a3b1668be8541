// Registering a library of 20,000 files of mixed sizes (2.4 GiB): the library's id job (hashing on
// every core, several files side by side per thread), the same work file by file on one thread, and
// the registry's own share; against plain read loops, one thread each: over the bytes the signature
// covers (the first and last 64 KiB of each file) and over the whole files, which the whole-content
// hash (read only for files that share a signature) is measured against. The files are made once
// per run in the build folder (or under QV_BENCH_DIR), removed at the end, and read once before any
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

#include "foundation/file_id_job.h"
#include "foundation/file_identity.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFileCount = 20000;
constexpr std::size_t kReadBlock = 65536;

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

// Reads the whole file through one buffer; the bytes read.
std::uint64_t ReadWholeFile(const std::string& path, char* buffer) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::uint64_t total = 0;
    for (ssize_t n; (n = read(fd, buffer, kReadBlock)) > 0;) total += static_cast<std::uint64_t>(n);
    close(fd);
    return total;
}

struct Library {
    fs::path folder;
    std::vector<std::string> paths;
    std::vector<FileIdWorkItem> items;
    std::uint64_t totalBytes = 0;
    std::uint64_t signatureBytes = 0;  // what QuickFileHash reads

    Library() {
        const char* base = std::getenv("QV_BENCH_DIR");
        folder = fs::path(base ? base : QV_BENCH_DATA_DIR) / "file-identity-library";
        std::error_code error;
        fs::remove_all(folder, error);  // what a run that was cut short left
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
            items.push_back(FileIdWorkItem{"Library " + std::to_string(i % 20), path});
            totalBytes += size;
            signatureBytes += size <= 65536 ? size : 2 * 65536;
        }
        // Warm the page cache.
        std::unique_ptr<char[]> buffer(new char[kReadBlock]);
        for (const std::string& path : paths) ReadWholeFile(path, buffer.get());
    }
    ~Library() {
        std::error_code error;
        fs::remove_all(folder, error);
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

// What registering a library does: the id job over every row, on the thread that runs it.
void BM_FileIdJob(benchmark::State& state) {
    const Library& library = GetLibrary();
    for (auto _ : state) {
        FileIdRegistry registry;
        FileIdJob job;
        job.running = true;
        AssignFileIdsWorker(job, library.items, registry);
        if (TakeFileIdResults(job).size() != library.items.size()) state.SkipWithError("a file got no id");
    }
    ReportSize(state, library, library.signatureBytes);
}
BENCHMARK(BM_FileIdJob)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The same work file by file on one thread: hash the file, then find or make its id.
void BM_HashAndRegisterOneThread(benchmark::State& state) {
    const Library& library = GetLibrary();
    for (auto _ : state) {
        FileIdRegistry registry;
        for (const std::string& path : library.paths) benchmark::DoNotOptimize(GetFileId(path, registry));
    }
    ReportSize(state, library, library.signatureBytes);
}
BENCHMARK(BM_HashAndRegisterOneThread)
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

// The yardstick: a plain read loop over the bytes the signature covers. Open, size, read the same
// head and tail blocks, close; no hashing.
void BM_ReadLoopSignatureBytes(benchmark::State& state) {
    const Library& library = GetLibrary();
    std::unique_ptr<char[]> buffer(new char[kReadBlock]);
    for (auto _ : state) {
        for (const std::string& path : library.paths) {
            int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            const off_t size = lseek(fd, 0, SEEK_END);
            benchmark::DoNotOptimize(pread(fd, buffer.get(), kReadBlock, 0));
            if (size > off_t(kReadBlock)) benchmark::DoNotOptimize(pread(fd, buffer.get(), kReadBlock, size - off_t(kReadBlock)));
            close(fd);
        }
    }
    ReportSize(state, library, library.signatureBytes);
}
BENCHMARK(BM_ReadLoopSignatureBytes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A plain read loop over every whole file.
void BM_ReadLoopWholeFiles(benchmark::State& state) {
    const Library& library = GetLibrary();
    std::unique_ptr<char[]> buffer(new char[kReadBlock]);
    for (auto _ : state) {
        std::uint64_t total = 0;
        for (const std::string& path : library.paths) total += ReadWholeFile(path, buffer.get());
        if (total != library.totalBytes) state.SkipWithError("a file was not read whole");
    }
    ReportSize(state, library, library.totalBytes);
}
BENCHMARK(BM_ReadLoopWholeFiles)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The whole-content hash that tells apart files of one signature, over every whole file: against
// the read loop over whole files above.
void BM_ContentHashWholeFiles(benchmark::State& state) {
    const Library& library = GetLibrary();
    for (auto _ : state) {
        std::uint64_t total = 0;
        for (const std::string& path : library.paths) {
            std::uint64_t hash = 0, size = 0;
            if (ContentFileHash(path, hash, size)) total += size;
            benchmark::DoNotOptimize(hash);
        }
        if (total != library.totalBytes) state.SkipWithError("a file was not hashed whole");
    }
    ReportSize(state, library, library.totalBytes);
}
BENCHMARK(BM_ContentHashWholeFiles)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
