#pragma once
// The A/V diagnostics line that the audio diagnostics log appends to each entry: the stream's
// rates, buffer, latency and interface, the frames waiting in the conversion rings, and how far
// the shown picture is ahead of the sound being heard.

#include <string>

#include "audio/device/audio_device.h"
#include "audio/mix/mix_engine.h"

// The picture reference as the line needs it; the main window fills it from the shown picture.
struct PictureClock {
    bool loaded = false;
    double startTime = 0.0;  // where the picture starts on the timeline, seconds
    double frameTime = 0.0;  // time of the shown frame within the picture, seconds
};

// "av[proj=%d dev=%d hw=%d buf=%d lat=%.1fms api=%s bal=%+.1f" then " picSnd=%+.0fms]" while a
// picture is loaded and the transport plays, else " picSnd=n/a]". "av[fmt-error]" when the head
// does not fit 223 characters.
std::string FormatAvDiagnostics(const AudioDevice& device, const MixEngine& engine, float avSyncOffsetMs,
                                const PictureClock& picture);

// The line for the global device and engine with the application's sync offset; the main window
// installs it as the engine's avDiagnostics with the shown picture's clock.
std::string AvDiagnosticsCallback(const PictureClock& picture);
