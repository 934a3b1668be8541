/*
 * Converts between seconds and hours:minutes:seconds:frames text. Formatting rounds to a whole
 * frame count and splits it; parsing reads up to four numbers through ReadTimecodeNumbers, then
 * clamps each to its range. Both directions replace an unusable frame rate with the same fallback.
 */
#include "app/state/timecode_text.h"

#include <algorithm>
#include <cstdio>

#include "foundation/clamp.h"

namespace {

constexpr float kFallbackFps = 25.0f;
constexpr long long kNumberCeiling = 1000000000LL;  // digits beyond this change nothing after the clamps

float UsableFps(float fps) { return fps >= 1.0f ? fps : kFallbackFps; }  // NaN fails the test too

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One signed decimal number at text (leading blanks skipped), saturated; false when none is there.
bool ReadNumber(const char*& text, long long& value) {
    while (*text == ' ' || *text == '\t') ++text;
    const char* at = text;
    const bool negative = *at == '-';
    if (*at == '-' || *at == '+') ++at;
    if (!IsDigit(*at)) return false;
    long long number = 0;
    // Saturating at each digit keeps the product far from overflow, however long the number is.
    for (; IsDigit(*at); ++at) number = std::min(number * 10 + (*at - '0'), kNumberCeiling);
    value = negative ? -number : number;
    text = at;
    return true;
}

}  // namespace

int ReadTimecodeNumbers(const char* text, long long (&parts)[4]) {
    int read = 0;
    if (!text) return 0;
    const char* at = text;
    while (read < 4 && ReadNumber(at, parts[read])) {
        ++read;
        // Reading ends without a colon, and a trailing colon adds no number: "1:2:" gives 2.
        if (*at != ':') break;
        ++at;
    }
    return read;
}

void FormatTimecode(float fps, float seconds, char* out, std::size_t size) {
    if (!out || size == 0) return;
    const float rate = UsableFps(fps);
    // Adding 0.5 rounds to the nearest frame: at 25 fps, 61.5 seconds become 1538 frames, shown as
    // 00:01:01:13.
    const int frames = std::max(0, TruncateToInt32(static_cast<double>(rate) * seconds + 0.5));
    const int perSecond = std::max(1, TruncateToInt32(rate));
    const int perMinute = std::max(1, TruncateToInt32(static_cast<double>(rate) * 60));
    const int perHour = std::max(1, TruncateToInt32(static_cast<double>(rate) * 3600));
    std::snprintf(out, size, "%02d:%02d:%02d:%02d", frames / perHour, (frames / perMinute) % 60,
                  (frames / perSecond) % 60, frames % perSecond);
}

float ParseTimecode(float fps, const char* text) {
    if (!text) return -1.0f;
    // The -1 stands for an absent frame number, which counts as frame 0.
    long long parts[4] = {0, 0, 0, -1};
    const int read = ReadTimecodeNumbers(text, parts);
    if (read < 3) return -1.0f;
    const float rate = UsableFps(fps);
    const long long hours = std::clamp(parts[0], 0LL, 23LL);
    const long long minutes = std::clamp(parts[1], 0LL, 59LL);
    const long long secs = std::clamp(parts[2], 0LL, 59LL);
    const long long lastFrame = std::max(TruncateToInt32(rate) - 1, 0);
    // Frames past the last one are held there: at 25 fps, 0:0:1:30 reads as frame 24, or 1.96
    // seconds.
    const long long frame = read == 4 && parts[3] >= 0 ? std::min(parts[3], lastFrame) : 0;
    return static_cast<float>(hours * 3600 + minutes * 60 + secs) + static_cast<float>(frame) / rate;
}
