/*
 * Turns the text of a session export, or a plain list of names, into proposed busses. The text is
 * split into views of its lines, the part to read is chosen, and a name is parsed into a
 * TrackEntry by taking off its format, its channel suffix or number, and its label.
 * TrackListGrouper takes the entries in file order and appends a bus only when a different name
 * arrives or Close is called, so the reading has to end with Close or the last bus is lost. The
 * line views point into the caller's text, which must outlive them.
 */
#include "export/plan/session_track_list.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "foundation/file_helpers.h"
#include "foundation/fixed_text.h"
#include "foundation/text_helpers.h"

namespace {

// Session texts of large sessions run to a few megabytes, mostly clip and marker listings.
constexpr std::uint64_t kMaxTrackListFileBytes = 64ull << 20;

// The position in this table is the suffix index handed out, so reordering changes results. Each
// ending starts with its own dot, so none is the tail of another: "fx.lrs" matches ".lrs" but
// neither ".rs" nor ".l".
constexpr std::string_view kChannelSuffixes[] = {".l", ".r", ".c", ".lfe", ".ls", ".rs", ".lrs", ".rrs"};

struct FormatWord {
    std::string_view word;
    int format;
};

// Formats in parentheses and format words at the end of a name.
constexpr FormatWord kNameFormatWords[] = {
    {"mono", kFormatMono}, {"stereo", kFormatStereo}, {"lcr", kFormat51},   {"quad", kFormat51},
    {"5.0", kFormat51},    {"5.1", kFormat51},        {"6.0", kFormat51},   {"6.1", kFormat51},
    {"7.0", kFormat71},    {"7.1", kFormat71},        {"7.1.2", kFormat71}, {"7.1.4", kFormat71},
    {"9.1.4", kFormat71},  {"9.1.6", kFormat71},
};

// The format column of a plain list.
constexpr FormatWord kColumnFormatWords[] = {
    {"mono", kFormatMono}, {"stereo", kFormatStereo}, {"5.1", kFormat51}, {"7.1", kFormat71}};

// The comparison is exact, so the caller lowers the word first. An unknown or empty word gives -1.
template <std::size_t N>
int LookUpFormat(const FormatWord (&words)[N], std::string_view lowered) {
    for (const FormatWord& entry : words)
        if (entry.word == lowered) return entry.format;
    return -1;
}

// Plain range checks, because the <cctype> calls are undefined for negative char values such as
// the bytes of accented letters.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLineBlank(char c) { return c == ' ' || c == '\t'; }
char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string_view StripTrailing(std::string_view text, std::string_view characters) {
    while (!text.empty() && characters.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
    return text;
}

// The name is the key that entries are grouped by, and it is compared exactly: "FX" and "Fx" are
// two busses.
struct TrackEntry {
    std::string name;
    std::string label;
    int suffix = -1;  // channel suffix index, -1 none
    int format = -1;  // ChannelFormat, -1 unknown
};

// A trailing format word: "FX_Mono" is FX in mono; "FX 2_Stereo" is FX 2 when the track is known
// to be stereo. True when the name was shortened.
bool CutFormatWord(std::string& name, int& format) {
    std::size_t at = std::string::npos;
    // Finds the last separator with at least one character on either side: the search starts at
    // the last but one character and stops at index 1. A name of two characters or fewer starts at
    // 0 and skips the loop.
    for (std::size_t i = name.size() < 2 ? 0 : name.size() - 2; i >= 1 && i < name.size(); --i) {
        if (name[i] != ' ' && name[i] != '_' && name[i] != '-') continue;
        at = i;
        break;
    }
    if (at == std::string::npos) return false;
    const int wordFormat = LookUpFormat(kNameFormatWords, ToLowerString(name.substr(at + 1)));
    // With no known format only a mono word is accepted, so "FX_Stereo" stays whole unless the
    // parentheses or the column said stereo. A known format has to agree with the word.
    if (wordFormat < 0 || wordFormat != (format >= 0 ? format : kFormatMono)) return false;
    // "FX - Mono" splits at the blank before Mono and leaves "FX -", so the dash is stripped too.
    // For "- Mono" nothing remains, and the name stays untouched because it is written only after
    // that test.
    const std::string before = TrimmedCopy(StripTrailing(TrimmedCopy(std::string_view(name).substr(0, at)), " _-"));
    if (before.empty()) return false;
    name = before;
    if (format < 0) format = wordFormat;
    return true;
}

// "FX 1 Hits": the words after the last word that ends in a digit become the label.
void SplitLabel(TrackEntry& entry) {
    const std::string_view name = entry.name;
    std::vector<std::size_t> wordEnds;
    // Collects the position just past each word: "FX 1 Hits" gives 2, 4 and 9.
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != ' ' && (i + 1 == name.size() || name[i + 1] == ' ')) wordEnds.push_back(i + 1);
    }
    if (wordEnds.empty() || IsDigit(name[wordEnds.back() - 1])) return;
    // Starts at the word before the last and counts down without wrapping the unsigned index. In
    // "FX 1 Hits" it stops at w = 1, whose end is 4, giving the name "FX 1" and the label "Hits".
    for (std::size_t w = wordEnds.size() - 1; w-- > 0;) {
        if (!IsDigit(name[wordEnds[w] - 1])) continue;
        // The label is cut first because name is a view of entry.name, whose text the next
        // statement replaces.
        entry.label = TrimmedCopy(name.substr(wordEnds[w]));
        entry.name = TrimmedCopy(name.substr(0, wordEnds[w]));
        return;
    }
}

// Parentheses outrank the column, which is consulted only when they gave no format. Cutting a
// format word ends the shortening, so "FX 2_Stereo" on a stereo track keeps its 2, while "Music
// 3.L" loses both suffix and number and becomes "Music".
TrackEntry MakeTrackEntry(std::string_view line, std::string_view formatColumn) {
    TrackEntry entry;
    entry.name = ParseChannelFormat(line, entry.format);
    if (entry.format < 0) entry.format = LookUpFormat(kColumnFormatWords, ToLowerString(std::string(formatColumn)));
    if (!CutFormatWord(entry.name, entry.format)) {
        std::string base = ParseSessionTrackName(entry.name, entry.suffix);
        // A name of digits alone, such as "12", would shrink to nothing and is kept whole.
        if (!base.empty()) entry.name = std::move(base);
    }
    SplitLabel(entry);
    return entry;
}

// The busses as entries arrive: consecutive entries of one name make one bus. Only what the slots
// need is kept of a bus's entries, so a bus of any length takes a fixed amount of memory.
class TrackListGrouper {
public:
    explicit TrackListGrouper(std::vector<TrackListBus>& out) : out_(out) {}

    // False once the list is full: nothing more is taken.
    bool Add(const TrackEntry& entry) {
        // Only the open bus is compared, so FX, Music, FX makes three busses, two of them named
        // FX.
        if (open_ && entry.name == name_) {
            Continue(entry);
            return true;
        }
        // Closing comes before the count because it appends the previous bus, which may be the one
        // that fills the list. When false is returned no bus is open, so a later Close adds
        // nothing.
        Close();
        if (out_.size() >= std::size_t(kMaxTrackListBusses)) return false;
        Open(entry);
        return true;
    }

    void Close() {
        if (!open_) return;
        open_ = false;
        TrackListBus bus;
        bus.name = std::move(name_);
        if (multiMono_) {
            bus.slots.push_back(MultiMonoSlot());
        } else {
            // The last run is still pending here, since Continue ends a run only when the format
            // or label changes.
            EndRun();
            bus.slots = std::move(runs_);
        }
        // A moved-from vector has unspecified contents, and a multi-mono bus leaves its unused
        // runs behind; either would leak into the next bus.
        runs_.clear();
        out_.push_back(std::move(bus));
    }

private:
    void Open(const TrackEntry& entry) {
        open_ = true;
        name_ = entry.name;
        // The first entry alone decides this; later entries of the bus cannot change it.
        multiMono_ = entry.format < 0 && entry.suffix >= 0;
        firstSuffix_ = entry.suffix;
        entries_ = 1;
        repeatDistance_ = 0;
        runFormat_ = entry.format < 0 ? kFormatMono : entry.format;
        runLabel_ = entry.label;
        runLength_ = 1;
    }

    void Continue(const TrackEntry& entry) {
        // entries_ still counts only the earlier entries here, so L, R, L records 2 at the third
        // entry. Later returns are ignored.
        if (repeatDistance_ == 0 && entry.suffix == firstSuffix_) repeatDistance_ = entries_;
        // The counters stop at the maximum because signed overflow is undefined.
        if (entries_ < INT64_MAX) ++entries_;
        const int format = entry.format < 0 ? kFormatMono : entry.format;
        if (format == runFormat_ && entry.label == runLabel_) {
            if (runLength_ < INT64_MAX) ++runLength_;
            return;
        }
        EndRun();
        runFormat_ = format;
        runLabel_ = entry.label;
        runLength_ = 1;
    }

    // Runs beyond the eighth are dropped.
    void EndRun() {
        if (runs_.size() >= std::size_t(kMaxBusSlots)) return;
        runs_.push_back(MakeSlot(runLength_, runFormat_, runLabel_));
    }

    // The tracks of one multi-mono bus: a suffix that comes back after 2, 6 or 8 entries marks
    // stereo, 5.1 or 7.1 tracks when the entries fill them exactly; anything else is mono.
    BusSlot MultiMonoSlot() const {
        const std::int64_t q = entries_;
        // If the first suffix never returns, the whole bus is one period: six such entries make
        // one 5.1 track. L, R, L, R has q = 4 and k = 2 and makes two stereo tracks; L, R, L has q
        // = 3 and falls through to three mono tracks.
        const std::int64_t k = repeatDistance_ > 0 ? repeatDistance_ : q;
        if (k == 2 && q % 2 == 0) return MakeSlot(q / 2, kFormatStereo, {});
        if (k == 6 && q % 6 == 0) return MakeSlot(q / 6, kFormat51, {});
        if (k == 8 && q % 8 == 0) return MakeSlot(q / 8, kFormat71, {});
        return MakeSlot(q, kFormatMono, {});
    }

    // A slot declares at most kMaxSlotTracks tracks, as a saved layout holds them.
    static BusSlot MakeSlot(std::int64_t tracks, int format, std::string_view label) {
        BusSlot slot;
        // The limits are applied to the 64-bit count, before the cast to int could cut it.
        slot.trackCount = tracks < 1 ? 1 : (tracks > kMaxSlotTracks ? kMaxSlotTracks : int(tracks));
        slot.fmt = format;
        CopyFixedText(slot.label, label);
        return slot;
    }

    std::vector<TrackListBus>& out_;
    bool open_ = false;
    std::string name_;
    bool multiMono_ = false;
    int firstSuffix_ = -1;
    std::int64_t entries_ = 0;
    std::int64_t repeatDistance_ = 0;  // entries from the first to the next of its suffix; 0 none yet
    std::vector<BusSlot> runs_;
    int runFormat_ = kFormatMono;
    std::string runLabel_;
    std::int64_t runLength_ = 0;
};

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    // Text after the last newline still forms a line, so an empty text yields one empty line. The
    // CR of a CRLF ending stays in the view.
    while (true) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

std::string TrimmedCopy(std::string_view text) { return TrimWhitespace(text); }

// Dropping everything but letters lets "T R A C K  L I S T I N G" and "Track Listing" match the
// same heading.
std::string LettersUpper(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c >= 'a' && c <= 'z') out.push_back(char(c - 'a' + 'A'));
        if (c >= 'A' && c <= 'Z') out.push_back(c);
    }
    return out;
}

int MatchKeywordPrefix(std::string_view keyword, std::string_view line) {
    std::size_t at = 0;
    while (at < line.size() && IsLineBlank(line[at])) ++at;
    // The length test keeps the comparison inside the line. For "  Track Name: FX" and the keyword
    // "track name:" the result is 2 + 11 = 13.
    if (at == line.size() || line.size() - at < keyword.size()) return -1;
    for (std::size_t i = 0; i < keyword.size(); ++i)
        if (LowerChar(keyword[i]) != LowerChar(line[at + i])) return -1;
    const std::size_t end = at + keyword.size();
    return end > std::size_t(INT32_MAX) ? -1 : int(end);
}

std::string ParseChannelFormat(std::string_view name, int& fmt) {
    fmt = -1;
    std::string trimmed = TrimmedCopy(name);
    if (trimmed.size() <= 2 || trimmed.back() != ')') return trimmed;
    // In "Music (5.1)" the parenthesis is at 6 of 11 characters, so the word is 11 - 6 - 2 = 3
    // long. One at index 0 is refused, as no name would be left.
    const std::size_t open = trimmed.rfind('(', trimmed.size() - 2);
    if (open == std::string::npos || open < 1) return trimmed;
    const std::string word = ToLowerString(TrimmedCopy(std::string_view(trimmed).substr(open + 1, trimmed.size() - open - 2)));
    const int format = LookUpFormat(kNameFormatWords, word);
    if (format < 0) return trimmed;
    fmt = format;
    return TrimmedCopy(std::string_view(trimmed).substr(0, open));
}

std::string ParseSessionTrackName(std::string_view name, int& suffix) {
    suffix = -1;
    const std::string lowered = ToLowerString(std::string(name));
    for (int i = 0; i < int(std::size(kChannelSuffixes)); ++i) {
        const std::string_view ending = kChannelSuffixes[i];
        // A suffix has to leave at least one character of the name. It goes before the digits
        // because in "Music 3.L" it hides them.
        if (ending.size() >= name.size() || !std::string_view(lowered).ends_with(ending)) continue;
        suffix = i;
        name.remove_suffix(ending.size());
        break;
    }
    while (!name.empty() && IsDigit(name.back())) name.remove_suffix(1);
    return TrimmedCopy(StripTrailing(name, " _-."));
}

std::vector<TrackListBus> ParseSessionTrackListText(std::string_view text) {
    const std::vector<std::string_view> lines = SplitLines(text);

    // The track listing: after the last "TRACK LISTING" heading, up to the next markers or plug-ins
    // heading; the whole text when there is no such heading.
    std::size_t first = 0;
    std::size_t end = lines.size();
    bool started = false;
    bool ended = false;
    // Each track heading restarts the range and reopens its end, so the last one wins. A markers
    // or plug-ins heading ahead of the first track heading is ignored.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string heading = LettersUpper(lines[i]);
        if (heading == "TRACKLISTING") {
            first = i + 1;
            end = lines.size();
            started = true;
            ended = false;
        } else if (started && !ended && (heading == "MARKERSLISTING" || heading == "PLUGINSLISTING")) {
            end = i;
            ended = true;
        }
    }
    constexpr std::string_view kTrackName = "track name:";
    bool sessionMode = false;
    for (std::size_t i = first; i < end && !sessionMode; ++i) sessionMode = MatchKeywordPrefix(kTrackName, lines[i]) >= 0;

    std::vector<TrackListBus> out;
    TrackListGrouper grouper(out);
    auto take = [&](std::string_view name, std::string_view column) {
        // True means carry on: an empty name is skipped without closing the open bus, and false
        // comes only from a full list.
        return name.empty() || grouper.Add(MakeTrackEntry(name, column));
    };
    if (sessionMode) {
        for (std::size_t i = first; i < end; ++i) {
            const int at = MatchKeywordPrefix(kTrackName, lines[i]);
            if (at >= 0 && !take(TrimmedCopy(lines[i].substr(std::size_t(at))), {})) break;
        }
    } else {
        // A plain list is read from the first line; the range found above applies to session mode
        // only.
        for (const std::string_view line : lines) {
            const std::size_t tab = line.find('\t');
            const std::string name = TrimmedCopy(line.substr(0, tab));
            const std::string column = tab == std::string_view::npos ? std::string() : TrimmedCopy(line.substr(tab + 1));
            if (name.starts_with('#')) continue;
            if (!take(name, column)) break;
        }
    }
    grouper.Close();
    return out;
}

std::vector<TrackListBus> ParseSessionTrackList(const std::string& path, bool& found) {
    found = false;
    std::string text;
    if (ReadWholeFile(path, kMaxTrackListFileBytes, text) != FileReadStatus::Ok) return {};
    std::vector<TrackListBus> busses = ParseSessionTrackListText(text);
    // A file that was read can still give false, for instance when its lines are all blank or
    // start with "#".
    found = !busses.empty();
    return busses;
}
