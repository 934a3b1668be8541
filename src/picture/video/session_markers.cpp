/*
 * Turns the markers listing of a session text into two lists, scene boundaries and event markers.
 * The text is walked line by line: header lines set the sample and frame rates, the listing's
 * heading and then its column header open the rows, and a following section's heading ends the
 * walk. A row is split at TABs, timed by its sample count or else its timecode, and put in one
 * list by its name. ClassifyMarker picks recipe, kind and band out of event names and keeps the
 * rest as text. No state outlives a call, and a row uses the rates read before it.
 */
#include "picture/video/session_markers.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "foundation/file_helpers.h"
#include "foundation/fixed_text.h"

namespace {

// 64 MiB: the size limit handed to ReadWholeFile, since the whole text is held in memory while it
// is parsed.
constexpr std::uint64_t kMaxSessionTextBytes = 64ull << 20;

bool IsMarkerBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads a signed decimal integer at `pos` (leading blanks skipped) within [lo, hi]; false when there
// are no digits or the value lies outside (the bounded form of a "%d" scan).
bool ReadBoundedInteger(std::string_view text, std::size_t& pos, long long lo, long long hi, long long& value) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n' ||
                                 text[pos] == '\v' || text[pos] == '\f'))
        ++pos;
    // `pos` moves past blanks, sign and digits even when the read fails, so a caller that wants to
    // try again must keep its own copy.
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    if (pos >= text.size() || !std::isdigit(static_cast<unsigned char>(text[pos]))) return false;
    unsigned long long magnitude = 0;
    // The largest magnitude allowed for the sign read. -(lo + 1) is formed first because
    // -LLONG_MIN does not fit a long long; the missing 1 is added back as unsigned, giving
    // 9223372036854775808. This needs a negative `lo`, which both callers pass.
    const unsigned long long limit = static_cast<unsigned long long>(negative ? -(lo + 1) : hi) + (negative ? 1 : 0);
    bool overflow = false;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        const unsigned digit = static_cast<unsigned>(text[pos++] - '0');
        // Tests before multiplying, so the magnitude cannot wrap. With the limit 2147483647 and
        // 214748364 read so far, a digit 7 passes (2147483640 / 10 = 214748364) and an 8 does not
        // (2147483639 / 10 = 214748363). The remaining digits are still consumed after an
        // overflow.
        if (magnitude > (limit - digit) / 10) overflow = true;
        else magnitude = magnitude * 10 + digit;
    }
    if (overflow) return false;
    // Negates one less than the magnitude and then subtracts 1, so that LLONG_MIN is reached
    // without passing through a positive value that does not fit.
    value = negative ? -static_cast<long long>(magnitude - 1) - 1 : static_cast<long long>(magnitude);
    // "-0" would make magnitude - 1 wrap around, so zero is set outright.
    if (negative && magnitude == 0) value = 0;
    return true;
}

// "h:m:s:f" with at least three numbers (a missing frame count is 0); false when it does not read.
bool ReadMarkerTimecode(std::string_view text, float frameRate, double& seconds) {
    long long parts[4] = {0, 0, 0, 0};
    int count = 0;
    std::size_t pos = 0;
    while (count < 4) {
        // A colon must follow the previous number directly. Any other character ends the read,
        // which still succeeds once three numbers are in; what follows them is ignored.
        if (count > 0) {
            if (pos >= text.size() || text[pos] != ':') break;
            ++pos;
        }
        if (!ReadBoundedInteger(text, pos, INT_MIN, INT_MAX, parts[count])) break;
        ++count;
    }
    if (count < 3) return false;
    // Only the frame part depends on the rate: "0:01:30:12" at 24 fps is 60 + 30 + 12 / 24 = 90.5
    // s. `seconds` is written only on success.
    const double rate = frameRate > 0.0f ? frameRate : 25.0;
    seconds = static_cast<double>(parts[0]) * 3600.0 + static_cast<double>(parts[1]) * 60.0 +
              static_cast<double>(parts[2]) + static_cast<double>(parts[3]) / rate;
    return true;
}

// The decimal number after the first ':' of a header line; 0 when none reads.
double HeaderNumber(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return 0.0;
    // strtod needs a terminated string, which a view into the text is not. It stops at the first
    // character that is not part of the number, so "24 Frame" gives 24. Infinity and NaN become 0,
    // which the caller's range check ignores.
    const std::string rest = TrimMarkerWord(line.substr(colon + 1));
    const double value = std::strtod(rest.c_str(), nullptr);
    return std::isfinite(value) ? value : 0.0;
}

// Empty parts are kept, so that column numbers hold when a column is blank: "a\t\tb" gives "a", ""
// and "b". The result has at least one part, even for an empty text, which is why ReadMarkerRow
// may read parts[0] unchecked.
std::vector<std::string> SplitTrimmed(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t cut = text.find(separator, start);
        parts.push_back(TrimMarkerColumn(text.substr(start, cut == std::string_view::npos ? cut : cut - start)));
        if (cut == std::string_view::npos) break;
        start = cut + 1;
    }
    return parts;
}

// Unlike SplitTrimmed, a run of separators counts as one and no empty word comes out.
std::vector<std::string> SplitWords(std::string_view text, std::string_view separators) {
    std::vector<std::string> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && separators.find(text[pos]) != std::string_view::npos) ++pos;
        const std::size_t start = pos;
        while (pos < text.size() && separators.find(text[pos]) == std::string_view::npos) ++pos;
        if (pos > start) words.emplace_back(text.substr(start, pos - start));
    }
    return words;
}

std::string JoinWords(const std::vector<std::string>& words) {
    std::string joined;
    for (const std::string& word : words) {
        // ClassifyMarker clears the words it has used; skipping them here leaves no double blanks
        // in the text.
        if (word.empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += word;
    }
    return joined;
}

// The band of a band word: its weight centre, or below 0 when the word is none.
float BandWordCenter(const std::string& lower) {
    if (lower == "sub") return 0.1f;
    if (lower == "low") return 0.3f;
    if (lower == "mid") return 0.5f;
    if (lower == "high") return 0.7f;
    if (lower == "air") return 0.9f;
    return -1.0f;
}

// The kind of a kind word: 0 or 1, or -1 when the word is none. Layer-style words count as a kind
// word that keeps the default.
int KindWord(const std::string& lower) {
    if (lower == "spot") return 0;
    if (lower == "bloom") return 1;
    if (lower == "contour" || lower == "fill" || lower == "scatter" || lower == "clip" || lower == "bed") return 0;
    return -1;
}

void ReadMarkerRow(std::string_view line, double sampleRate, float frameRate, std::vector<SessionMarker>& markers,
                   std::vector<SceneMarker>& sceneMarkers, const std::vector<std::string>& recipeNames) {
    // TABs alone separate columns, so names and comments may contain blanks and commas. Each
    // column is trimmed, which also drops the CR of a CR LF line end.
    const std::vector<std::string> columns = SplitTrimmed(line, '\t');
    // Column 0 is the marker's number: 1 location, 2 time reference, 4 name, 7 comments.
    if (columns.size() < 5 || columns[4].empty()) return;
    const std::string& name = columns[4];
    const std::string comment = columns.size() >= 8 ? columns[7] : std::string();

    double time = 0.0;
    std::size_t pos = 0;
    long long samples = 0;
    // The sample count is preferred because it does not depend on the frame rate: 96000 at 48000
    // Hz is 2 s. The timecode is used only when that column does not start with a number or the
    // sample rate is 0.
    if (sampleRate > 0.0 && ReadBoundedInteger(columns[2], pos, LLONG_MIN, LLONG_MAX, samples)) {
        time = static_cast<double>(samples) / sampleRate;
    } else if (!ReadMarkerTimecode(columns[1], frameRate, time)) {
        time = 0.0;
    }

    const std::vector<std::string> parts = SplitTrimmed(name, ',');
    // The whole first part must be "scene" in any case: "Scene, Harbour, night, rain" gives the
    // name "Harbour" and the text "night rain", while "scene two" is an ordinary marker.
    if (LowerCaseWord(parts[0]) == "scene") {
        SceneMarker scene;
        scene.time = static_cast<float>(time);
        if (parts.size() > 1) CopyFixedText(scene.name, parts[1]);
        // The min keeps the start iterator within the vector when the name is "scene" alone and
        // there is only one part.
        std::string text = JoinWords(std::vector<std::string>(parts.begin() + std::min<std::size_t>(2, parts.size()), parts.end()));
        if (!comment.empty()) text += (text.empty() ? "" : " ") + comment;
        CopyFixedText(scene.text, text);
        sceneMarkers.push_back(scene);
        return;
    }
    SessionMarker marker;
    // ClassifyMarker writes only kind, weightCenter, text and recipeName; duration, spread, gain
    // and syncRatio keep the defaults of SessionMarker. It sets the text anew, so the comment can
    // only be added after it.
    ClassifyMarker(name, recipeNames, marker);
    marker.time = static_cast<float>(time);
    CopyFixedText(marker.name, name);
    marker.enabled = true;
    if (!comment.empty()) {
        // The text is copied out first, because the joined result is written back into the same
        // array.
        std::string text(FixedTextView(marker.text));
        text += (text.empty() ? "" : " ") + comment;
        CopyFixedText(marker.text, text);
    }
    markers.push_back(marker);
}

}  // namespace

std::string LowerCaseWord(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        // Only A to Z change, so the bytes of UTF-8 letters pass through intact and the length
        // stays the same.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::string TrimMarkerWord(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsMarkerBlank(text[begin])) ++begin;
    while (end > begin && IsMarkerBlank(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

std::string TrimMarkerColumn(std::string_view text) { return TrimMarkerWord(text); }

void ClassifyMarker(std::string_view nameText, const std::vector<std::string>& recipeNames, SessionMarker& marker) {
    // The defaults are set before anything is read, so an empty name, or a marker used before,
    // ends with no leftovers.
    marker.kind = 0;
    marker.weightCenter = 0.3f;
    marker.text[0] = '\0';
    marker.recipeName[0] = '\0';
    const std::string t = TrimMarkerWord(nameText);
    if (t.empty()) return;

    const std::size_t comma = t.find(',');
    const std::string head = comma == std::string::npos ? t : TrimMarkerWord(std::string_view(t).substr(0, comma));
    const std::string tail = comma == std::string::npos ? std::string() : TrimMarkerWord(std::string_view(t).substr(comma + 1));
    const std::string lowerHead = LowerCaseWord(head);
    for (const std::string& recipe : recipeNames) {
        // The whole head must match, not just its beginning, and the first match in the list wins.
        // The recipe is stored in the list's spelling, not the marker's.
        if (LowerCaseWord(recipe) != lowerHead) continue;
        CopyFixedText(marker.recipeName, recipe);
        std::vector<std::string> words = SplitWords(tail, " \t");
        for (std::string& word : words) {
            // Only the first band word is taken out: with a recipe "Rain", the name "rain, high
            // wet" gives weightCenter 0.7 and the text "wet". Kind words are not looked for here,
            // so they stay in the text and kind remains 0.
            const float band = BandWordCenter(LowerCaseWord(word));
            if (band < 0.0f) continue;
            marker.weightCenter = band;
            word.clear();
            break;
        }
        CopyFixedText(marker.text, JoinWords(words));
        return;
    }

    // Without a recipe, commas separate words just as blanks do.
    std::vector<std::string> words = SplitWords(t, " \t,");
    bool kindSeen = false;
    bool bandSeen = false;
    for (std::string& word : words) {
        const std::string lower = LowerCaseWord(word);
        // The first kind word and the first band word are taken, in either order: "high rumble"
        // names a band as much as "spot high rumble" does.
        if (!kindSeen) {
            const int kind = KindWord(lower);
            if (kind >= 0) {
                marker.kind = kind;
                // A layer-style word uses up the one kind too: "contour bloom" gives kind 0 and
                // leaves "bloom" in the text. In the same way "high low rumble" gives 0.7 and the
                // text "low rumble".
                kindSeen = true;
                word.clear();
                continue;
            }
        }
        if (!bandSeen) {
            const float band = BandWordCenter(lower);
            if (band >= 0.0f) {
                marker.weightCenter = band;
                bandSeen = true;
                word.clear();
            }
        }
    }
    CopyFixedText(marker.text, JoinWords(words));
}

void ParseSessionTextMarkers(std::string_view text, float fps, std::vector<SessionMarker>& markers,
                             std::vector<SceneMarker>& sceneMarkers, const std::vector<std::string>& recipeNames) {
    markers.clear();
    sceneMarkers.clear();
    // Used until a "SAMPLE RATE:" line gives another rate.
    double sampleRate = 48000.0;
    float frameRate = fps;
    bool inListing = false;
    bool headerSeen = false;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t cut = text.find('\n', start);
        const std::string_view line = text.substr(start, cut == std::string_view::npos ? cut : cut - start);
        // Moved on before the line is examined, so that each `continue` below goes on to the next
        // line. A last line without a line feed is still read.
        start = cut == std::string_view::npos ? text.size() : cut + 1;

        if (line.find("SAMPLE RATE:") != std::string_view::npos) {
            const double rate = HeaderNumber(line);
            // Values outside the range leave the earlier rate in force. A rate below 1 truncates
            // to 0, and ReadMarkerRow then goes by the timecode.
            if (rate > 0.0 && rate < 1e9) sampleRate = std::trunc(rate);
        }
        if (line.find("TIMECODE FORMAT:") != std::string_view::npos) {
            const double rate = HeaderNumber(line);
            if (rate > 0.0 && rate < 1e6) frameRate = static_cast<float>(rate);
        }
        if (line.find("M A R K E R S  L I S T I N G") != std::string_view::npos ||
            line.find("MARKERS LISTING") != std::string_view::npos) {
            inListing = true;
            // A repeated heading waits for its column header again, so that header is not taken
            // for a marker row.
            headerSeen = false;
            continue;
        }
        if (!inListing) continue;
        // Tested only inside the listing: the same headings before it are passed over, while one
        // after it ends the parse for good.
        if (line.find("T R A C K") != std::string_view::npos || line.find("P L U G-I N S") != std::string_view::npos ||
            line.find("O N L I N E") != std::string_view::npos)
            break;
        if (!headerSeen) {
            if (line.find('#') != std::string_view::npos && line.find("LOCATION") != std::string_view::npos)
                headerSeen = true;
            continue;
        }
        ReadMarkerRow(line, sampleRate, frameRate, markers, sceneMarkers, recipeNames);
    }
}

bool ImportSessionTextMarkers(const std::string& path, float fps, std::vector<SessionMarker>& markers,
                              std::vector<SceneMarker>& sceneMarkers, const std::vector<std::string>& recipeNames,
                              std::string* error) {
    // Emptied before the file is read, so a failed import does not leave the markers of an earlier
    // one.
    markers.clear();
    sceneMarkers.clear();
    std::string text;
    const FileReadStatus status = ReadWholeFile(path, kMaxSessionTextBytes, text);
    if (status != FileReadStatus::Ok) {
        // `error` may be null, and it is left untouched on success.
        if (error) *error = status == FileReadStatus::TooLarge ? "The session text is too large to read" : "Cannot open the session text";
        return false;
    }
    ParseSessionTextMarkers(text, fps, markers, sceneMarkers, recipeNames);
    return true;
}
