// The session-text clip reader against a plain line-by-line reading of the same rules, over large
// generated texts full of odd rows: every field of the import must be equal, read from memory and
// from a file (whose lines cross the reader's block boundaries), and appended to an import that
// already holds clips.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "aaf/reconform/session_text_clips.h"
#include "support/temp_dir.h"

namespace {

// ---- The plain reading: one string per line and per column, a hash map per track. ----

std::string_view PlainTrim(std::string_view text) {
    // A row that ended in "\r\r\n" still carries one '\r' after PlainRead drops the other, and
    // trimming takes it off the last column. A name of spaces alone trims to empty, which
    // PlainRead then skips.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The key must match case and all at column 0. The value starts after the first tab past the key,
// or right after the key when there is no tab, so "SESSION NAME: A\tB" gives "B". On a mismatch
// value keeps its old content.
bool PlainHeader(std::string_view line, std::string_view key, std::string& value) {
    if (line.size() < key.size() || line.substr(0, key.size()) != key) return false;
    std::string_view rest = line.substr(key.size());
    const std::size_t tab = rest.find('\t');
    if (tab != std::string_view::npos) rest = rest.substr(tab + 1);
    value = std::string(PlainTrim(rest));
    return true;
}

std::vector<std::string> PlainColumns(const std::string& line) {
    std::vector<std::string> columns;
    std::istringstream in(line);
    std::string column;
    while (std::getline(in, column, '\t')) columns.emplace_back(PlainTrim(column));
    // getline gives no field after a trailing tab and none at all for an empty line, so the last
    // empty column is added here. Without it a row ending in an empty duration would have five
    // columns and be skipped.
    if (line.empty() || line.back() == '\t') columns.emplace_back();
    return columns;
}

// No closing parenthesis is needed: "(fade" is a fade row, while "(" is too short and "fade away"
// lacks the opening one. Only ASCII letters are folded.
bool PlainFade(const std::string& name) {
    if (name.size() < 2 || name.front() != '(') return false;
    std::string lower = name;
    for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return lower.find("fade") != std::string::npos;
}

// Reads four digit runs with ':' or ';' between them and ignores what follows the fourth, so
// "1:2:3:4x" and a ".50" subframe suffix both parse. On failure parts may be partly filled.
bool PlainTimecodeParts(std::string_view text, std::uint32_t (&parts)[4]) {
    text = PlainTrim(text);
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (at >= text.size() || (text[at] != ':' && text[at] != ';')) return false;
            ++at;
        }
        if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
        std::uint64_t value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
            // Tested after each digit, so value is at most 4294967295 before the next
            // multiplication by ten and the 64-bit sum cannot wrap.
            if (value > UINT32_MAX) return false;
            ++at;
        }
        parts[i] = static_cast<std::uint32_t>(value);
    }
    return true;
}

// A frame rate as the header states it, and whether it names drop-frame.
struct PlainRate {
    double fps = 24.0;
    bool drop = false;
};

// Real seconds: the 1000/1001 rates count frames at the whole rate of their labels.
double PlainTimecode(std::string_view text, const PlainRate& rate) {
    std::uint32_t parts[4] = {};
    if (!PlainTimecodeParts(text, parts)) return -1.0;
    const double labelSeconds = parts[0] * 3600.0 + parts[1] * 60.0 + parts[2];
    // The tolerance tells the pulled-down rates from the whole ones: 23.976 is within 0.01 of 24 /
    // 1.001, but 24 is about 0.024 away and falls through to the plain division below.
    for (const double whole : {24.0, 30.0, 48.0, 60.0}) {
        if (std::fabs(rate.fps - whole / 1.001) > 0.01) continue;
        double frames = labelSeconds * whole + parts[3];
        if (rate.drop && (whole == 30.0 || whole == 60.0)) {
            // Drop-frame skips two labels (four at 60) in each minute except every tenth. For
            // 00:01:00;15 the label count is 60 x 30 + 15 = 1815, less 2 x (1 - 0), which is frame
            // 1813. The 60ull keeps large hour values from wrapping in 32 bits.
            const std::uint64_t minutes = parts[0] * 60ull + parts[1];
            frames -= static_cast<double>((whole == 30.0 ? 2 : 4) * (minutes - minutes / 10));
        }
        // ExpectSameImport compares startSeconds exactly, so regrouping this arithmetic can change
        // the last bit and fail the test.
        return frames * 1001.0 / (whole * 1000.0);
    }
    // The rate must not be zero; PlainRead stores a stated rate only when it is above zero.
    return labelSeconds + parts[3] / rate.fps;
}

// from_chars takes no leading '+', so one is removed first. Parsing stops at the first character
// that does not fit, so "24 Frame" gives 24; "abc", "1e400" and non-finite values give 0, which
// callers treat as no rate.
double PlainDecimal(std::string text) {
    if (!text.empty() && text.front() == '+') text.erase(0, 1);
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec != std::errc() || !std::isfinite(value) ? 0.0 : value;
}

// Fails only when the number is out of range. Text with no leading number counts as 0 and
// succeeds, so event "x" shares a group with event "0", and "12abc" reads as 12.
bool PlainInteger(const std::string& text, std::int64_t& value) {
    value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) return false;
    if (result.ec != std::errc()) value = 0;
    return true;
}

std::int64_t PlainSamples(double seconds, double rate) {
    double samples = seconds * rate;
    // Written as a negated comparison so that NaN is clamped too. The bound lies below the int64
    // limit of about 9.22e18, which keeps llround in range.
    if (!(samples < 9.0e18)) samples = 9.0e18;
    if (samples < -9.0e18) samples = -9.0e18;
    return std::llround(samples);
}

// Walks the lines once, carrying the current track, rates and table state forward, then settles
// the groups in a second pass. Without a session name line it returns false before that pass and
// adds no message.
bool PlainRead(const std::string& text, SessionImport& session) {
    // Marks where this read's clips begin. Group numbers restart at 1 here, so counting a held
    // clip of group 1 would make a lone new clip look like one of a pair.
    const std::size_t firstClip = session.clips.size();
    bool sawName = false, inListing = false, tableOpen = false;
    int track = -1;
    double rate = 48000.0, fps = 24.0;
    PlainRate frames;
    std::string startText;
    bool listingSeen = false;
    std::int64_t nextGroup = 1;
    std::unordered_map<std::int64_t, std::int64_t> groupOfEvent;
    std::istringstream in(text);
    std::string line, value;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Header lines are tested before the listing state, so they count anywhere in the text,
        // even between clip rows, and affect the rows after them.
        if (PlainHeader(line, "SESSION NAME:", value)) {
            session.sessionName = value;
            sawName = true;
            continue;
        }
        if (PlainHeader(line, "SAMPLE RATE:", value)) {
            // A bad rate goes back to 48000 even after a good one, whereas a bad frame rate below
            // leaves the previous one in force.
            rate = PlainDecimal(value) > 0 ? PlainDecimal(value) : 48000.0;
            continue;
        }
        if (PlainHeader(line, "TIMECODE FORMAT:", value)) {
            if (PlainDecimal(value) > 0) {
                fps = PlainDecimal(value);
                std::string lower = value;
                for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
                frames = {fps, lower.find("drop") != std::string::npos && lower.find("non") == std::string::npos};
                // The start line may come before the frame rate, so its text is read again at the
                // new rate: 00:00:01:12 is 1.5 s at the default 24 but 1.48 s at 25. Once a track
                // listing has begun, a change of frame rate no longer moves the start.
                if (!listingSeen && PlainTimecode(startText, frames) >= 0) {
                    session.startSeconds = PlainTimecode(startText, frames);
                }
            }
            continue;
        }
        if (PlainHeader(line, "SESSION START TIMECODE:", value)) {
            startText = value;
            if (PlainTimecode(value, frames) >= 0) session.startSeconds = PlainTimecode(value, frames);
            continue;
        }
        // Dropping blanks and folding case makes "T R A C K  L I S T I N G" and "track listing"
        // the same heading. '\v' and '\f' are dropped here although PlainTrim keeps them.
        std::string compact;
        for (const char c : line) {
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') continue;
            compact.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        }
        if (compact == "TRACKLISTING") {
            inListing = true;
            listingSeen = true;
            continue;
        }
        // This looks at clip rows as well: one named "LISTING" ends the listing, while
        // "trackLISTING" does not. The track and its open table are kept, so a later track listing
        // heading resumes rows under the same track.
        if (compact.size() > 6 && compact.find("LISTING") != std::string::npos &&
            compact.find("TRACK") == std::string::npos) {
            inListing = false;
            continue;
        }
        if (!inListing) continue;
        if (PlainHeader(line, "TRACK NAME:", value)) {
            session.trackNames.push_back(value);
            // The index counts tracks the import already held, so after one held track the first
            // new one is 1.
            track = static_cast<int>(session.trackNames.size()) - 1;
            // Event numbers start afresh on each track, so event 3 on two tracks must not share a
            // group. nextGroup keeps counting across tracks.
            groupOfEvent.clear();
            tableOpen = false;
            continue;
        }
        // A prefix test at column 0: "CHANNELS" opens the table too, " CHANNEL" does not.
        if (line.rfind("CHANNEL", 0) == 0) {
            tableOpen = true;
            continue;
        }
        if (!tableOpen || track < 0) continue;
        const std::vector<std::string> columns = PlainColumns(line);
        // The duration is the sixth column and must exist, though it may be empty; the state
        // column is optional. The digit test refuses "-1" and "+1" before they reach PlainInteger.
        if (columns.size() < 6 || columns[0].empty() || columns[0][0] < '0' || columns[0][0] > '9') continue;
        if (columns[2].empty() || PlainFade(columns[2])) continue;
        const double start = PlainTimecode(columns[3], frames);
        if (start < 0) continue;
        std::int64_t channel = 0, eventNumber = 0;
        if (!PlainInteger(columns[0], channel) || channel > INT32_MAX) continue;
        if (!PlainInteger(columns[1], eventNumber)) continue;
        const double end = PlainTimecode(columns[4], frames);
        // An unreadable end is -1 and can never pass start, so it also falls back to the duration
        // column. If that is unreadable as well, the length becomes 0 and the clip is kept.
        double length = end > start ? end - start : PlainTimecode(columns[5], frames);
        if (length < 0) length = 0;
        // Reached only after every skip test, so a refused row uses up no group number. The
        // numbers are compared exactly with the tested reader's.
        const auto [entry, added] = groupOfEvent.try_emplace(eventNumber, nextGroup);
        if (added) ++nextGroup;
        SessionClip clip;
        InitSessionClip(clip);
        clip.trackIndex = track;
        clip.trackName = session.trackNames[static_cast<std::size_t>(track)];
        clip.clipName = columns[2];
        clip.sourceName = columns[2];
        clip.start = PlainSamples(start, rate);
        clip.length = PlainSamples(length, rate);
        clip.sampleRate = rate;
        clip.channel = static_cast<int>(channel) - 1;
        clip.groupId = entry->second;
        session.clips.push_back(clip);
    }
    if (!sawName) return false;
    std::unordered_map<std::int64_t, int> members;
    // Whether a clip stands alone is known only once all rows are read, as its partner may come
    // much later. Rows are counted, not distinct channels, so two rows of one event on the same
    // channel also stay grouped.
    for (std::size_t i = firstClip; i < session.clips.size(); ++i) ++members[session.clips[i].groupId];
    for (std::size_t i = firstClip; i < session.clips.size(); ++i) {
        if (members[session.clips[i].groupId] > 1) continue;
        session.clips[i].groupId = -1;
        session.clips[i].channel = -1;
    }
    char message[128];
    // The totals cover the whole import, including tracks and clips held before this read.
    std::snprintf(message, sizeof message, "session info: %d track(s), %d clip(s), %g fps",
                  static_cast<int>(session.trackNames.size()), static_cast<int>(session.clips.size()), fps);
    session.messages.push_back(message);
    return true;
}

// ---- Generated texts ----

class TextMaker {
public:
    // The seed alone decides the random sequence, so a failing seed named in the trace can be run
    // again. One added or removed Pick changes all the text after it.
    explicit TextMaker(unsigned seed) : random_(seed) {}

    std::string Make(int lines) {
        std::string text;
        for (int i = 0; i < lines; ++i) text += Line() + Ending();
        return text;
    }

private:
    int Pick(int count) { return static_cast<int>(random_() % static_cast<unsigned>(count)); }
    template <std::size_t N>
    std::string From(const char* const (&options)[N]) {
        return options[Pick(static_cast<int>(N))];
    }
    std::string Pad() { return std::string(static_cast<std::size_t>(Pick(3) == 0 ? Pick(6) : 0), ' '); }
    std::string Ending() {
        static const char* const endings[] = {"\n", "\r\n", "\r\n", "\n", "\r\r\n"};
        return From(endings);
    }

    std::string Number(int digits) {
        std::string text;
        for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + Pick(10));
        return text;
    }

    std::string Timecode() {
        // Not all of these are refused: "00:00:00:00:00" and "1:2:3:4x" parse from their first
        // four numbers. 4294967296 is one more than a part can hold.
        static const char* const odd[] = {"", "01:00:00", "a1:00:00:00", "00:00:00:-1", "4294967296:00:00:00",
                                          "99999999999:00:00:00", "00::00:00", "00:00:00:00:00", "1:2:3:4x"};
        if (Pick(12) == 0) return From(odd);
        const char separators[] = {':', ':', ':', ';'};
        std::string text = Number(Pick(4) == 0 ? 1 : 2);
        for (int i = 0; i < 3; ++i) text += std::string(1, separators[Pick(4)]) + Number(Pick(5) == 0 ? 3 : 2);
        if (Pick(6) == 0) text += "." + Number(2);
        return Pad() + text + Pad();
    }

    std::string ClipName() {
        // The '\r' inside "x\ry" must survive, since only the ends of a column are trimmed.
        static const char* const names[] = {"(fade in)", "(Cross FADE)", "(fade", "(", "fade away", "(cut)",
                                            "", "  ", "Door-t000012500", "LISTING", "trackLISTING",
                                            "Line A.L", "Hit 3-17-t00010017", "x\ry", "Ünïcødé clip"};
        if (Pick(3) == 0) return From(names);
        return "Clip " + Number(1 + Pick(8)) + (Pick(4) == 0 ? "-t000" + Number(5) : "");
    }

    std::string Row() {
        static const char* const channels[] = {"1", "2", "3", "x", "-1", "0", "2147483648", "99999999999999999999",
                                               " 2", "", "12abc", "+1"};
        static const char* const events[] = {"1", "2", "3", "-4", "x", "", "99999999999999999999", "7 "};
        std::string channel = Pick(3) == 0 ? From(channels) : std::to_string(1 + Pick(4));
        // A small event range makes numbers repeat within a track, which is what forms groups;
        // each new track line draws a new range from 1 to 40.
        std::string eventNumber = Pick(4) == 0 ? From(events) : std::to_string(1 + Pick(eventRange_));
        std::vector<std::string> columns = {channel, eventNumber, ClipName(), Timecode(), Timecode(), Timecode(),
                                            Pick(2) == 0 ? "Unmuted" : "Muted"};
        // One row in eight is cut to between 0 and 7 columns, to land on both sides of the
        // six-column minimum.
        const int kept = Pick(8) == 0 ? Pick(8) : 7;
        std::string row;
        for (int i = 0; i < kept; ++i) row += (i > 0 ? "\t" : "") + Pad() + columns[static_cast<std::size_t>(i)] + Pad();
        if (Pick(10) == 0) row += "\t\textra";
        return row;
    }

    std::string Line() {
        static const char* const headings[] = {"T R A C K  L I S T I N G", "TRACK LISTING", "track listing",
                                               "M A R K E R S  L I S T I N G", "PLUG-INS LISTING", "LISTING",
                                               "O N L I N E  C L I P S  I N  S E S S I O N  L I S T I N G",
                                               "TRACK LISTING AGAIN", "\tT R A C K\tL I S T I N G\v"};
        static const char* const rates[] = {"48000.000000", "44100", "+96000.5", "-5", "abc", "1e400", "0", ""};
        static const char* const frames[] = {"24 Frame", "25 Frame", "29.97 Drop Frame", "30", "0", "-24", "x"};
        static const char* const other[] = {"COMMENTS:\t", "USER DELAY:\t0 Samples", "", "SESSION NAME",
                                            "CHANNEL", "CHANNELS", " CHANNEL", "TRACK NAME:", "\x01\xff\t\t\t\t\t\t"};
        // Out of 100 lines about 70 are rows, 6 open a table and 5 start a track; the rest are
        // headings, header lines and oddments.
        const int kind = Pick(100);
        if (kind < 70) return Row();
        if (kind < 76) return "CHANNEL \tEVENT   \tCLIP NAME\tSTART TIME\tEND TIME\tDURATION\tSTATE";
        if (kind < 81) {
            eventRange_ = 1 + Pick(40);
            return "TRACK NAME:" + std::string(Pick(2) == 0 ? "\t" : " ") + "Track " + Number(1 + Pick(2)) + Pad();
        }
        if (kind < 85) return From(headings);
        if (kind < 87) return "SESSION NAME:" + Pad() + "\tRecut " + Number(2) + Pad();
        if (kind < 89) return "SAMPLE RATE:\t" + From(rates);
        if (kind < 91) return "TIMECODE FORMAT:\t" + From(frames);
        if (kind < 93) return "SESSION START TIMECODE:\t" + Timecode();
        return From(other);
    }

    std::mt19937 random_;
    int eventRange_ = 8;
};

void ExpectSameImport(const SessionImport& got, const SessionImport& want) {
    EXPECT_EQ(got.sessionName, want.sessionName);
    EXPECT_EQ(got.startSeconds, want.startSeconds);
    EXPECT_EQ(got.trackNames, want.trackNames);
    EXPECT_EQ(got.messages, want.messages);
    // Stops before the loop indexes both lists, but leaves only this function; the calling test
    // goes on.
    ASSERT_EQ(got.clips.size(), want.clips.size());
    for (std::size_t i = 0; i < want.clips.size(); ++i) {
        const SessionClip& a = got.clips[i];
        const SessionClip& b = want.clips[i];
        SCOPED_TRACE("clip " + std::to_string(i) + " " + b.clipName);
        EXPECT_EQ(a.trackIndex, b.trackIndex);
        EXPECT_EQ(a.trackName, b.trackName);
        EXPECT_EQ(a.clipName, b.clipName);
        EXPECT_EQ(a.sourceName, b.sourceName);
        EXPECT_EQ(a.start, b.start);
        EXPECT_EQ(a.length, b.length);
        EXPECT_EQ(a.sourceOffset, b.sourceOffset);
        EXPECT_EQ(a.sampleRate, b.sampleRate);
        EXPECT_EQ(a.gain, b.gain);
        EXPECT_EQ(a.mediaPath, b.mediaPath);
        EXPECT_EQ(a.embedded, b.embedded);
        EXPECT_EQ(a.channel, b.channel);
        EXPECT_EQ(a.groupId, b.groupId);
        // HasFailure covers the whole running test, so an earlier mismatch also ends the loop
        // after its first clip.
        if (::testing::Test::HasFailure()) return;  // one clip's report is enough
    }
}

// An import that already holds a clip, as a second read appends to the first.
SessionImport HeldImport() {
    SessionImport held;
    SessionClip clip;
    InitSessionClip(clip);
    clip.clipName = "held";
    // Group 1 is also the first number a new read gives out, so this clip shows whether a read
    // disturbs clips it did not add.
    clip.groupId = 1;
    clip.channel = 0;
    held.clips.push_back(clip);
    held.trackNames = {"Held"};
    return held;
}

}  // namespace

TEST(SessionTextGenerated, MatchesThePlainReadingFromMemoryAndFromFiles) {
    qvtest::TempDir dir;
    int clipsSeen = 0;
    for (unsigned seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Every fourth seed makes 6000 lines; the others make from 313 to 599.
        const std::string text = TextMaker(seed).Make(seed % 4 == 0 ? 6000 : 300 + static_cast<int>(seed) * 13);
        for (const bool held : {false, true}) {
            SessionImport want = held ? HeldImport() : SessionImport{};
            const bool wantRead = PlainRead(text, want);
            SessionImport fromMemory = held ? HeldImport() : SessionImport{};
            EXPECT_EQ(ParseProToolsSessionTextData(text, fromMemory), wantRead);
            ExpectSameImport(fromMemory, want);
            const std::string path = qvtest::PutFile(dir, "s" + std::to_string(seed) + ".txt", text);
            SessionImport fromFile = held ? HeldImport() : SessionImport{};
            EXPECT_EQ(ParseProToolsSessionText(path, fromFile), wantRead);
            ExpectSameImport(fromFile, want);
            clipsSeen += static_cast<int>(want.clips.size());
        }
    }
    // Two readers that both skipped every row would agree, so this guards against a generator that
    // no longer produces valid clips.
    EXPECT_GT(clipsSeen, 5000);  // the texts do reach the clip rows
}

TEST(SessionTextGenerated, TextsWithoutAFinalLineEndAndWithLongLines) {
    qvtest::TempDir dir;
    const std::string table = "SESSION NAME:\tS\nTRACK LISTING\nTRACK NAME:\tA\nCHANNEL\n";
    const std::string longName(200000, 'n');
    // The second case ends in a lone '\r', which must not become part of the empty sixth column.
    // In the third, the second row shares event 1, so the very long row stays grouped.
    const std::string cases[] = {
        table + "1\t1\tLast\t00:00:01:00\t00:00:02:00\t",
        table + "1\t1\tLast\t00:00:01:00\t00:00:02:00\t\r",
        table + "1\t1\t" + longName + "\t00:00:01:00\t00:00:02:00\t\n2\t1\tR\t00:00:01:00\t00:00:02:00\t\n",
        std::string(300000, '\n') + table + "1\t1\tLate\t00:00:01:00\t00:00:02:00\t\n",
        "SESSION NAME:\tS",
        "",
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        SessionImport want;
        const bool wantRead = PlainRead(cases[i], want);
        SessionImport got;
        EXPECT_EQ(ParseProToolsSessionText(qvtest::PutFile(dir, "c" + std::to_string(i) + ".txt", cases[i]), got),
                  wantRead);
        ExpectSameImport(got, want);
    }
}
