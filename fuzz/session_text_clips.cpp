// Arbitrary bytes as a session text's clip listing: reading must never crash, hang or throw, and
// every clip it accepts must be one the matcher can take: a named clip of a listed track, a
// positive rate, a length of at least 0, and a channel only within a shared group.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "aaf/reconform/session_text_clips.h"
#include "reader_checks.h"

#define Check(condition) FuzzCheckAt("session_text_clips", (condition), __LINE__)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SessionImport session;
    const bool read = ParseProToolsSessionTextData(std::string_view(reinterpret_cast<const char*>(data), size), session);
    Check(read || session.messages.empty());
    Check(session.startSeconds >= 0);
    for (const SessionClip& clip : session.clips) {
        Check(clip.trackIndex >= 0 && std::size_t(clip.trackIndex) < session.trackNames.size());
        Check(clip.trackName == session.trackNames[std::size_t(clip.trackIndex)]);
        Check(!clip.clipName.empty() && clip.sourceName == clip.clipName);
        Check(clip.sampleRate > 0);
        Check(clip.start >= 0 && clip.length >= 0);
        if (read && clip.groupId < 0) Check(clip.channel == -1);
    }
    return 0;
}
