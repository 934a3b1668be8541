#include "aaf/reconform/session_text_clips.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "foundation/text_helpers.h"

namespace {

constexpr double kDefaultSessionRate = 48000.0;
constexpr double kDefaultSessionFps = 24.0;
// Sample positions stay far inside int64, whatever rate and timecode a file claims.
constexpr double kMaxSamplePosition = 9.0e18;

bool IsTrimmedByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view TrimView(std::string_view text) {
    while (!text.empty() && IsTrimmedByte(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsTrimmedByte(text.back())) text.remove_suffix(1);
    return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The leading decimal number as atof reads it; 0 when there is none or it is not finite.
double LeadingDecimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || !std::isfinite(value)) return 0.0;
    return value;
}

// The leading integer (an optional '-', then digits); 0 when there are no digits. False when the
// digits do not fit.
bool LeadingInteger(std::string_view text, std::int64_t& value) {
    value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) return false;
    if (result.ec != std::errc()) value = 0;
    return true;
}

// The line without whitespace, upper-cased, into `compact` (kept by the reader so that no line
// allocates).
void CompactHeading(std::string_view line, std::string& compact) {
    compact.clear();
    for (const char c : line) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') continue;
        compact.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
}

// False for most lines, without looking at every byte: a heading's compact form holds "LISTING",
// so the line holds a 'G' or 'g'.
bool MayBeListingHeading(std::string_view line) {
    return line.find('G') != std::string_view::npos || line.find('g') != std::string_view::npos;
}

std::int64_t SecondsToSamples(double seconds, double rate) {
    double samples = seconds * rate;
    if (!(samples < kMaxSamplePosition)) samples = kMaxSamplePosition;
    if (samples < -kMaxSamplePosition) samples = -kMaxSamplePosition;
    return std::llround(samples);
}

// The reader's state during one read.
struct ClipReader {
    explicit ClipReader(SessionImport& target) : session(target), firstClip(target.clips.size()) {}
    SessionImport& session;
    std::size_t firstClip;  // the clips before it were in the import already
    bool sawSessionName = false;
    bool inTrackListing = false;
    bool clipTableOpen = false;
    int currentTrack = -1;
    double sampleRate = kDefaultSessionRate;
    double fps = kDefaultSessionFps;  // as the header states it, for the summary line
    SessionTimecodeRate timecodeRate;
    std::string startTimecode;  // the "SESSION START TIMECODE:" value, read again when the format changes
    bool sawStartTimecode = false;
    bool sawTrackListing = false;  // past the header
    std::vector<std::size_t> relativeClips;  // clips whose times count from the session start
    SessionTimeForm refusedForm = SessionTimeForm::kUnread;  // the first form of time not read
    std::int64_t nextGroupId = 1;
    // This track's event numbers with their groups. Rows come in rising event order as a rule, so
    // they are kept in a sorted list; the first number out of order moves them into a hash map.
    std::vector<std::pair<std::int64_t, std::int64_t>> risingGroups;
    std::unordered_map<std::int64_t, std::int64_t> hashedGroups;
    bool groupsHashed = false;
    std::string compact;  // the line being tested as a heading
    std::string value;  // a header line's value
};

// The group of this track's event number, a new one for a number not met before on the track.
std::int64_t GroupOfEvent(ClipReader& reader, std::int64_t eventNumber) {
    if (!reader.groupsHashed) {
        auto& rising = reader.risingGroups;
        if (rising.empty() || rising.back().first < eventNumber) {
            rising.emplace_back(eventNumber, reader.nextGroupId++);
            return rising.back().second;
        }
        const auto at = std::lower_bound(rising.begin(), rising.end(), eventNumber,
                                         [](const auto& entry, std::int64_t number) { return entry.first < number; });
        if (at->first == eventNumber) return at->second;
        reader.hashedGroups.insert(rising.begin(), rising.end());
        reader.groupsHashed = true;
    }
    const auto [entry, added] = reader.hashedGroups.try_emplace(eventNumber, reader.nextGroupId);
    if (added) ++reader.nextGroupId;
    return entry->second;
}

void StartTrackGroups(ClipReader& reader) {
    reader.risingGroups.clear();
    reader.hashedGroups.clear();
    reader.groupsHashed = false;
}

// The first six TAB columns of a row, trimmed as SplitTabColumns trims them; false when the row
// has fewer.
bool FirstSixColumns(std::string_view line, std::string_view (&columns)[6]) {
    std::size_t begin = 0;
    for (std::string_view& column : columns) {
        if (begin > line.size()) return false;
        const std::size_t tab = line.find('\t', begin);
        const std::size_t end = tab == std::string_view::npos ? line.size() : tab;
        column = TrimView(line.substr(begin, end - begin));
        begin = end + 1;
    }
    return true;
}

// Whole decimal digits of `text` from `at` into `value`; false when there are none or too many.
bool ReadDigits(std::string_view text, std::size_t& at, std::uint64_t& value) {
    if (at >= text.size() || !IsDigit(text[at])) return false;
    const auto result = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (result.ec != std::errc()) return false;
    at = static_cast<std::size_t>(result.ptr - text.data());
    return true;
}

// "m:ss" or "m:ss.fff" in seconds; -1 when the text is not of that form.
double MinSecSeconds(std::string_view text) {
    std::size_t at = 0;
    std::uint64_t minutes = 0;
    std::uint64_t seconds = 0;
    if (!ReadDigits(text, at, minutes) || at >= text.size() || text[at] != ':') return -1.0;
    ++at;
    if (!ReadDigits(text, at, seconds)) return -1.0;
    double value = static_cast<double>(minutes) * 60.0 + static_cast<double>(seconds);
    if (at == text.size()) return value;
    if (text[at] != '.' || at + 1 == text.size()) return -1.0;
    double unit = 1.0;
    for (++at; at < text.size(); ++at) {
        if (!IsDigit(text[at])) return -1.0;
        unit /= 10.0;
        value += unit * (text[at] - '0');
    }
    return value;
}

// "feet+frames" of 35 mm film (16 frames a foot, 24 a second, slowed by 1000/1001 when the
// session's timecode is pulled down) in seconds; -1 when the text is not of that form.
double FeetFramesSeconds(std::string_view text, const SessionTimecodeRate& rate) {
    constexpr std::uint64_t kFramesPerFoot = 16;
    std::size_t at = 0;
    std::uint64_t feet = 0;
    std::uint64_t frames = 0;
    if (!ReadDigits(text, at, feet) || at >= text.size() || text[at] != '+') return -1.0;
    ++at;
    if (!ReadDigits(text, at, frames) || at != text.size() || frames >= kFramesPerFoot) return -1.0;
    const double count = static_cast<double>(feet) * kFramesPerFoot + static_cast<double>(frames);
    return rate.pulldown ? count * 1001.0 / 24000.0 : count / 24.0;
}

// A clip time of a row in seconds (-1 when it does not read), and whether it counts from the
// session start rather than on the session's timecode.
struct RowTime {
    double seconds = -1.0;
    bool fromSessionStart = false;
};

RowTime ReadRowTime(const ClipReader& reader, std::string_view text, SessionTimeForm form) {
    text = TrimView(text);
    RowTime time;
    switch (form) {
        case SessionTimeForm::kTimecode: time.seconds = SessionTimecodeSeconds(text, reader.timecodeRate); break;
        case SessionTimeForm::kSamples: {
            std::size_t at = 0;
            std::uint64_t samples = 0;
            if (ReadDigits(text, at, samples)) time.seconds = static_cast<double>(samples) / reader.sampleRate;
            time.fromSessionStart = true;
            break;
        }
        case SessionTimeForm::kMinSec:
            time.seconds = MinSecSeconds(text);
            time.fromSessionStart = true;
            break;
        case SessionTimeForm::kFeetFrames:
            time.seconds = FeetFramesSeconds(text, reader.timecodeRate);
            time.fromSessionStart = true;
            break;
        default: break;
    }
    return time;
}

// The end or duration column read in the start's form; -1 when it does not read so.
double ReadRowTimeLike(const ClipReader& reader, std::string_view text, const RowTime& start) {
    const RowTime time = ReadRowTime(reader, text, SessionTimeFormOf(text));
    return time.fromSessionStart == start.fromSessionStart ? time.seconds : -1.0;
}

void ReadClipRow(ClipReader& reader, std::string_view line) {
    std::string_view columns[6];
    if (!FirstSixColumns(line, columns) || columns[0].empty() || !IsDigit(columns[0][0])) return;
    if (columns[2].empty() || IsFadeName(columns[2])) return;
    const SessionTimeForm form = SessionTimeFormOf(columns[3]);
    if (form == SessionTimeForm::kBarsBeats) {
        if (reader.refusedForm == SessionTimeForm::kUnread) reader.refusedForm = form;
        return;
    }
    const RowTime startTime = ReadRowTime(reader, columns[3], form);
    const double start = startTime.seconds;
    if (start < 0) return;
    std::int64_t channel = 0;
    std::int64_t eventNumber = 0;
    if (!LeadingInteger(columns[0], channel) || channel > INT32_MAX) return;
    if (!LeadingInteger(columns[1], eventNumber)) return;
    const double end = ReadRowTimeLike(reader, columns[4], startTime);
    double length = end > start ? end - start : ReadRowTimeLike(reader, columns[5], startTime);
    if (length < 0) length = 0;
    if (startTime.fromSessionStart) reader.relativeClips.push_back(reader.session.clips.size());

    SessionClip& clip = reader.session.clips.emplace_back();
    InitSessionClip(clip);
    clip.trackIndex = reader.currentTrack;
    clip.trackName = reader.session.trackNames[static_cast<std::size_t>(reader.currentTrack)];
    clip.clipName.assign(columns[2]);
    clip.sourceName = clip.clipName;
    clip.start = SecondsToSamples(start, reader.sampleRate);
    clip.length = SecondsToSamples(length, reader.sampleRate);
    clip.sampleRate = reader.sampleRate;
    clip.channel = static_cast<int>(channel) - 1;
    clip.groupId = GroupOfEvent(reader, eventNumber);
}

void ReadStartTimecode(ClipReader& reader) {
    const double start = SessionTimecodeSeconds(reader.startTimecode, reader.timecodeRate);
    if (start >= 0) reader.session.startSeconds = start;
}

void ReadLine(ClipReader& reader, std::string_view line) {
    std::string& value = reader.value;
    if (MatchHeaderLine(line, "SESSION NAME:", value)) {
        reader.session.sessionName = value;
        reader.sawSessionName = true;
        return;
    }
    if (MatchHeaderLine(line, "SAMPLE RATE:", value)) {
        const double rate = LeadingDecimal(value);
        reader.sampleRate = rate > 0 ? rate : kDefaultSessionRate;
        return;
    }
    if (MatchHeaderLine(line, "TIMECODE FORMAT:", value)) {
        if (!ReadSessionTimecodeFormat(value, reader.timecodeRate)) return;
        reader.fps = LeadingDecimal(value);
        // The header states the start before the format: the start counts in the header's format.
        if (reader.sawStartTimecode && !reader.sawTrackListing) ReadStartTimecode(reader);
        return;
    }
    if (MatchHeaderLine(line, "SESSION START TIMECODE:", value)) {
        reader.startTimecode = value;
        reader.sawStartTimecode = true;
        ReadStartTimecode(reader);
        return;
    }
    if (MayBeListingHeading(line)) {
        std::string& compact = reader.compact;
        CompactHeading(line, compact);
        if (compact == "TRACKLISTING") {
            reader.inTrackListing = true;
            reader.sawTrackListing = true;
            return;
        }
        if (compact.size() > 6 && compact.find("LISTING") != std::string::npos &&
            compact.find("TRACK") == std::string::npos) {
            reader.inTrackListing = false;
            return;
        }
    }
    if (!reader.inTrackListing) return;
    if (MatchHeaderLine(line, "TRACK NAME:", value)) {
        reader.session.trackNames.push_back(value);
        reader.currentTrack = static_cast<int>(reader.session.trackNames.size()) - 1;
        StartTrackGroups(reader);
        reader.clipTableOpen = false;
        return;
    }
    if (line.size() >= 7 && line.substr(0, 7) == "CHANNEL") {
        reader.clipTableOpen = true;
        return;
    }
    if (reader.clipTableOpen && reader.currentTrack >= 0) ReadClipRow(reader, line);
}

bool FinishRead(ClipReader& reader) {
    if (!reader.sawSessionName) return false;
    std::vector<SessionClip>& clips = reader.session.clips;
    // This read numbered its groups 1, 2, ... in turn.
    std::vector<int> members(static_cast<std::size_t>(reader.nextGroupId - 1), 0);
    for (std::size_t i = reader.firstClip; i < clips.size(); ++i) ++members[static_cast<std::size_t>(clips[i].groupId - 1)];
    for (std::size_t i = reader.firstClip; i < clips.size(); ++i) {
        if (members[static_cast<std::size_t>(clips[i].groupId - 1)] > 1) continue;
        clips[i].groupId = -1;
        clips[i].channel = -1;
    }
    for (const std::size_t i : reader.relativeClips) {
        SessionClip& clip = clips[i];
        const std::int64_t start = SecondsToSamples(reader.session.startSeconds, clip.sampleRate);
        if (__builtin_add_overflow(clip.start, start, &clip.start)) clip.start = static_cast<std::int64_t>(kMaxSamplePosition);
    }
    if (reader.refusedForm != SessionTimeForm::kUnread) {
        reader.session.messages.push_back("clip times are in Bars|Beats, which reconform does not read - export the "
                                          "session info again with Timecode, Samples, Min:Sec or Feet+Frames as its "
                                          "time format");
    }
    char message[128];
    std::snprintf(message, sizeof message, "session info: %d track(s), %d clip(s), %g fps",
                  static_cast<int>(reader.session.trackNames.size()), static_cast<int>(clips.size()), reader.fps);
    reader.session.messages.push_back(message);
    return true;
}

std::string_view WithoutCarriageReturn(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Reads every line of `text` that a LF ends; returns how many bytes that took.
std::size_t ReadEndedLines(ClipReader& reader, std::string_view text) {
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\n', begin)) != std::string_view::npos;) {
        ReadLine(reader, WithoutCarriageReturn(text.substr(begin, end - begin)));
        begin = end + 1;
    }
    return begin;
}

}  // namespace

bool MatchHeaderLine(std::string_view line, std::string_view key, std::string& value) {
    if (line.size() < key.size() || line.substr(0, key.size()) != key) return false;
    std::string_view rest = line.substr(key.size());
    const std::size_t tab = rest.find('\t');
    if (tab != std::string_view::npos) rest = rest.substr(tab + 1);
    value = std::string(TrimView(rest));
    return true;
}

bool IsFadeName(std::string_view name) {
    return name.size() >= 2 && name.front() == '(' && FindNoCase(name, "fade") != std::string::npos;
}

std::vector<std::string> SplitTabColumns(std::string_view line) {
    std::vector<std::string> columns;
    std::size_t begin = 0;
    while (true) {
        const std::size_t tab = line.find('\t', begin);
        const std::size_t end = tab == std::string_view::npos ? line.size() : tab;
        columns.emplace_back(TrimView(line.substr(begin, end - begin)));
        if (tab == std::string_view::npos) break;
        begin = tab + 1;
    }
    return columns;
}

double ParseSessionTimecode(std::string_view text, double fps) {
    SessionTimecodeRate rate;
    rate.labelFps = fps > 0 ? fps : kDefaultSessionFps;
    return SessionTimecodeSeconds(text, rate);
}

bool ReadSessionTimecodeFormat(std::string_view value, SessionTimecodeRate& rate) {
    const double fps = LeadingDecimal(value);
    if (!(fps > 0)) return false;
    // 29.97, 23.976, 59.94 and 47.952 run 1000/1001 slower than the whole rate their labels count.
    const double whole = fps * 1.001;
    rate.pulldown = std::fabs(fps - std::round(fps)) > 0.005 && std::fabs(whole - std::round(whole)) < 0.01;
    rate.labelFps = rate.pulldown ? std::round(whole) : fps;
    rate.dropFrame = rate.pulldown && (rate.labelFps == 30.0 || rate.labelFps == 60.0) &&
                     FindNoCase(value, "drop") != std::string::npos && FindNoCase(value, "non") == std::string::npos;
    return true;
}

double SessionTimecodeSeconds(std::string_view text, const SessionTimecodeRate& rate) {
    text = TrimView(text);
    std::uint32_t parts[4] = {};
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (at == end || (*at != ':' && *at != ';')) return -1.0;
            ++at;
        }
        if (at == end || !IsDigit(*at)) return -1.0;
        const auto result = std::from_chars(at, end, parts[i]);
        if (result.ec != std::errc()) return -1.0;
        at = result.ptr;
    }
    const double labelSeconds = parts[0] * 3600.0 + parts[1] * 60.0 + parts[2];
    if (!rate.pulldown) return labelSeconds + parts[3] / rate.labelFps;
    double frames = labelSeconds * rate.labelFps + parts[3];
    if (rate.dropFrame) {
        // Two labels (four at 60) skipped each minute, but not in the tenth ones.
        const double minutes = parts[0] * 60.0 + parts[1];
        frames -= (rate.labelFps / 15.0) * (minutes - std::floor(minutes / 10.0));
    }
    return frames * 1001.0 / (rate.labelFps * 1000.0);
}

SessionTimeForm SessionTimeFormOf(std::string_view text) {
    text = TrimView(text);
    if (SessionTimecodeSeconds(text, SessionTimecodeRate{}) >= 0) return SessionTimeForm::kTimecode;
    if (text.find('+') != std::string_view::npos) return SessionTimeForm::kFeetFrames;
    if (text.find('|') != std::string_view::npos) return SessionTimeForm::kBarsBeats;
    if (!text.empty() && std::all_of(text.begin(), text.end(), IsDigit)) return SessionTimeForm::kSamples;
    if (MinSecSeconds(text) >= 0) return SessionTimeForm::kMinSec;
    return SessionTimeForm::kUnread;
}

bool ParseProToolsSessionTextData(std::string_view text, SessionImport& session) {
    ClipReader reader(session);
    const std::size_t used = ReadEndedLines(reader, text);
    if (used < text.size()) ReadLine(reader, WithoutCarriageReturn(text.substr(used)));
    return FinishRead(reader);
}

bool ParseProToolsSessionText(const std::string& path, SessionImport& session) {
    // Only a regular file: a fifo or a device picked in the dialog must not block the interface.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    ClipReader reader(session);
    // Read in blocks; the unended line at a block's end moves to the front for the next one.
    constexpr std::size_t kBlockBytes = 1 << 16;
    std::string buffer(kBlockBytes, '\0');
    std::size_t kept = 0;
    while (true) {
        if (kept == buffer.size()) buffer.resize(buffer.size() * 2);  // a line longer than the buffer
        file.read(buffer.data() + kept, static_cast<std::streamsize>(buffer.size() - kept));
        const std::size_t got = static_cast<std::size_t>(file.gcount());
        const std::string_view text(buffer.data(), kept + got);
        if (got == 0) {
            if (!text.empty()) ReadLine(reader, WithoutCarriageReturn(text));
            break;
        }
        const std::size_t used = ReadEndedLines(reader, text);
        kept = text.size() - used;
        std::memmove(buffer.data(), buffer.data() + used, kept);
    }
    return FinishRead(reader);
}

bool SessionTextHasClips(const std::string& path) {
    SessionImport probe;
    return ParseProToolsSessionText(path, probe) && !probe.clips.empty();
}

bool IsSessionText(const std::string& path) {
    SessionImport probe;
    return ParseProToolsSessionText(path, probe);
}
