/*
 * Keeps one process-wide failure text behind a mutex and judges the free space of a volume.
 * CheckExportDiskSpace queries the volume, has DiskSpaceRefusal word the refusal and stores it;
 * DescribeWriteFailure only returns its text and leaves storing it to the caller. The threshold
 * decisions take the byte count as an argument, so they touch no volume themselves.
 */
#include "export/wav/export_failure.h"

#include <sys/statvfs.h>

#include <cstdio>
#include <mutex>

#include "foundation/path_parts.h"

namespace {

constexpr uint64_t kMinimumExportSpace = 0x4000000;   // 64 MiB
constexpr uint64_t kNearlyFullVolume = 0x10000000;    // 256 MiB

struct FailureReason {
    std::mutex mutex;
    std::string text;
};

FailureReason& Reason() {
    static FailureReason reason;
    return reason;
}

double Megabytes(uint64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

}  // namespace

void SetExportFailureReason(const std::string& reason) {
    if (reason.empty()) return;
    FailureReason& stored = Reason();
    std::lock_guard<std::mutex> lock(stored.mutex);
    // Test and store share one lock, so of two threads failing at the same moment only one gets
    // its text kept and printed.
    if (!stored.text.empty()) return;
    stored.text = reason;
    std::printf("[Export] failure reason: %s\n", reason.c_str());
}

std::string ExportFailureReason() {
    FailureReason& stored = Reason();
    std::lock_guard<std::mutex> lock(stored.mutex);
    return stored.text;
}

void ClearExportFailureReason() {
    FailureReason& stored = Reason();
    std::lock_guard<std::mutex> lock(stored.mutex);
    stored.text.clear();
}

std::function<bool(const std::string& folder, uint64_t& bytes)> availableBytesProbe;

bool QueryAvailableBytes(const std::string& folder, uint64_t& bytes) {
    if (availableBytesProbe) return availableBytesProbe(folder, bytes);
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return false;
    // Both factors are widened before the multiplication, so it cannot wrap at 32 bits: 20000000
    // blocks of 4096 bytes give 81920000000.
    bytes = static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
    return true;
}

std::string DiskSpaceRefusal(uint64_t available, const char* what) {
    // Exactly 67108864 bytes pass; one byte less is refused, and %.0f rounds that to "64 MB free".
    if (available >= kMinimumExportSpace) return {};
    char text[128];
    std::snprintf(text, sizeof(text), "disk full (%.0f MB free) - %s refused before writing anything",
                  Megabytes(available), what ? what : "");
    return text;
}

bool CheckExportDiskSpace(const std::string& folder, const char* what) {
    uint64_t available = 0;
    if (!QueryAvailableBytes(folder, available)) return true;
    const std::string refusal = DiskSpaceRefusal(available, what);
    if (refusal.empty()) return true;
    SetExportFailureReason(refusal);
    return false;
}

std::string WriteFailureText(bool queried, uint64_t available, const char* fallback) {
    if (!queried || available >= kNearlyFullVolume) return fallback ? fallback : "";
    char text[96];
    std::snprintf(text, sizeof(text), "disk full (%.0f MB free)", Megabytes(available));
    return text;
}

std::string DescribeWriteFailure(const std::string& path, const char* fallback) {
    std::string folder = PathParent(path);
    // statvfs fails on an empty path, which would hide a full disk behind the fallback text.
    if (folder.empty()) folder = ".";
    uint64_t available = 0;
    const bool queried = QueryAvailableBytes(folder, available);
    return WriteFailureText(queried, available, fallback);
}
