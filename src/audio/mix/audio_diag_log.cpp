/*
 * Turns the engine's running block counters into periodic text lines. WriteAudioDiagLog compares
 * the counters with the values it stored in the engine at the previous interval, has the
 * differences formatted, moves a full log aside and appends the line. The file is opened and
 * closed for each line, so no handle is held between calls.
 */
#include "audio/mix/audio_diag_log.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "audio/mix/mix_engine.h"

namespace {

constexpr int64_t kSecond = 1000000000;

// Two decimals in fixed notation, whatever the process locale.
void AppendFixed(std::string& text, double value) {
    char buffer[64];
    // A value too long for the buffer in fixed notation makes to_chars fail, and the text falls
    // back to 0.00.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    if (result.ec == std::errc()) {
        text.append(buffer, result.ptr);
    } else {
        text += "0.00";
    }
}

void AppendCount(std::string& text, uint64_t value) {
    // The largest 64-bit count has 20 digits, so this conversion cannot run out of room.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text.append(buffer, result.ptr);
}

// Moves a log that reached the cap aside, so the next line starts a fresh one.
void KeepBelowCap(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // An error here includes the log not existing yet. The size is tested before the append, so a
    // log can pass the cap by its last line.
    if (ec || size < static_cast<std::uintmax_t>(kAudioDiagLogCap)) return;
    std::filesystem::rename(path, path + ".old", ec);
    // If the log cannot be renamed it is deleted instead, so it does not keep growing.
    if (ec) std::filesystem::remove(path, ec);
}

}  // namespace

std::string AudioDiagLogPath() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) home = std::getenv("USERPROFILE");
    std::string path = home ? home : ".";
    if (path.empty()) path = ".";
    return path + "/Quorvane_audio_diag.log";
}

std::string FormatAudioDiagLine(const MixEngine& engine, double seconds, uint64_t mixed, uint64_t dropped,
                                uint64_t restored) {
    std::string line = "t=";
    AppendFixed(line, seconds);
    line += "s buffers=";
    AppendCount(line, mixed);
    line += " dropouts=";
    AppendCount(line, dropped);
    line += " (";
    const uint64_t total = mixed + dropped;
    // Share of dropped blocks: 95 mixed and 5 dropped give 5.00; the test avoids dividing 0 by 0.
    AppendFixed(line, total > 0 ? static_cast<double>(dropped) * 100.0 / static_cast<double>(total) : 0.0);
    line += "%) restores=";
    AppendCount(line, restored);
    line += " evictPass[last=";
    AppendFixed(line, engine.evictLastMs);
    line += "ms max=";
    AppendFixed(line, engine.evictMaxMs);
    line += "ms] pendingRestores=";
    line += std::to_string(engine.pendingRestores);
    return line;
}

void WriteAudioDiagLog(MixEngine& engine, int64_t now) {
    const uint64_t mixed = engine.blocksMixed.load();
    const uint64_t dropped = engine.blocksDropped.load();
    const uint64_t restored = engine.voicesRestored.load();
    if (!engine.diagStarted) {
        engine.diagStarted = true;
        engine.diagStartTime = now;
        engine.diagLastTime = now;
        engine.diagPrevMixed = mixed;
        engine.diagPrevDropped = dropped;
        engine.diagPrevRestored = restored;
        return;
    }
    // Returning before the stored values change lets the counts build up until a full second has
    // passed.
    if (now - engine.diagLastTime < kSecond) return;
    const uint64_t mixedDelta = mixed - engine.diagPrevMixed;
    const uint64_t droppedDelta = dropped - engine.diagPrevDropped;
    const uint64_t restoredDelta = restored - engine.diagPrevRestored;
    // The reference moves on before the idle test and the file access, so an interval that writes
    // no line is left out of the next one's counts, its restores included.
    engine.diagLastTime = now;
    engine.diagPrevMixed = mixed;
    engine.diagPrevDropped = dropped;
    engine.diagPrevRestored = restored;
    if (mixedDelta == 0 && droppedDelta == 0) return;  // no audio flowed

    std::string line = FormatAudioDiagLine(engine, static_cast<double>(now - engine.diagStartTime) / kSecond,
                                           mixedDelta, droppedDelta, restoredDelta);
    if (engine.avDiagnostics) {
        line += ' ';
        line += engine.avDiagnostics();
    }
    line += '\n';
    const std::string path = AudioDiagLogPath();
    KeepBelowCap(path);
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (!file) return;
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
}
