#include "audio/source/channel_interpret_map.h"

ChannelInterpretMap& GetChannelInterpretMap() {
    static ChannelInterpretMap map;
    return map;
}

int GetFileChannelInterpret(const std::string& path) {
    if (path.empty()) return kInterpretAuto;
    ChannelInterpretMap& map = GetChannelInterpretMap();
    std::lock_guard<std::mutex> lock(map.mutex);
    const auto it = map.entries.find(path);
    return it == map.entries.end() ? kInterpretAuto : it->second;
}
