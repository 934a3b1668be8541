#include "audio/source/sndfile_open.h"

#include <mutex>

SNDFILE* OpenSndFileForRead(const std::string& path, SF_INFO& info) {
    static std::mutex openMutex;
    std::lock_guard<std::mutex> lock(openMutex);
    return sf_open(path.c_str(), SFM_READ, &info);
}
