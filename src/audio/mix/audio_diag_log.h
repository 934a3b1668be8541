#pragma once
// The audio diagnostics log: at most one line a second, and only while audio blocks flow, with the
// blocks mixed and dropped since the last line, the voices restored, the eviction pass timing and
// the device's own diagnostics text. A text file in the user's home folder, kept below a size cap
// (the full log moves aside to "<name>.old", replacing an older one). Failing to write is silent:
// the log never affects playback. UI thread.

#include <cstdint>
#include <string>

struct MixEngine;

inline constexpr int64_t kAudioDiagLogCap = 1024 * 1024;  // bytes

// $HOME, else $USERPROFILE, else ".", followed by "/Quorvane_audio_diag.log".
std::string AudioDiagLogPath();

// Appends a line when one is due at `now` (monotonic ns). The first call only sets the reference.
void WriteAudioDiagLog(MixEngine& engine, int64_t now);

// The line without its newline, for the counter deltas given.
std::string FormatAudioDiagLine(const MixEngine& engine, double seconds, uint64_t mixed, uint64_t dropped,
                                uint64_t restored);
