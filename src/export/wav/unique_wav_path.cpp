#include "export/wav/unique_wav_path.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace {


// Free only when the name is missing; a status that cannot be read counts as taken.
bool IsNameFree(const std::string& folder, const std::string& name) {
    const std::string path = folder + "/" + name + ".wav";
    struct stat info {};
    return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

}  // namespace

std::string MakeUniqueWavPath(const std::string& folder, const std::string& baseName) {
    if (IsNameFree(folder, baseName)) return baseName;
    char candidate[256];
    for (int n = 2; n <= kLastFreeNameNumber; ++n) {
        std::snprintf(candidate, sizeof(candidate), "%s %d", baseName.c_str(), n);
        if (IsNameFree(folder, candidate)) return candidate;
    }
    return {};
}
