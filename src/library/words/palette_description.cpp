/*
 * Writes the short texts that describe a palette: a line with file count, spectral balance,
 * typical length and topics, and a separate count of channel layouts. DescribeLibrary drives this,
 * clearing the old texts first and letting helpers append their parts to one string. The helpers
 * that average over the rows are reached only when there are rows. An ordering of palettes by name
 * stands apart from this.
 */
#include "library/words/palette_description.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "audio/source/channel_interpret_map.h"
#include "audio/source/channel_roles.h"
#include "audio/source/render_preferences.h"
#include "library/records/multi_mono_groups.h"
#include "library/words/palette_topics.h"

namespace {

// The order must match the indices of bandEnergy, and neighbouring entries count as neighbouring
// bands below.
constexpr std::array<const char*, 5> kBandWords = {"sub-heavy", "low-end", "mid-range", "bright", "airy"};
constexpr std::array<const char*, 3> kLengthWords = {"transient", "medium", "sustained"};
constexpr int kMaxChannels = 64;

void AppendSpectralBalance(std::string& summary, const std::vector<LibraryFile>& rows) {
    std::array<double, 5> average{};
    for (const LibraryFile& row : rows) {
        for (std::size_t b = 0; b < average.size(); ++b) average[b] += row.bandEnergy[b];
    }
    // Divides by the row count, so the caller must not pass an empty list.
    for (double& value : average) value /= static_cast<double>(rows.size());
    std::size_t strongest = 0;
    for (std::size_t b = 1; b < average.size(); ++b) {
        if (average[b] > average[strongest]) strongest = b;
    }
    const double largest = average[strongest];
    // Written as a negation so that a NaN average is turned away too; nothing is added then, and
    // the division below never sees a value near zero.
    if (!(largest > 1e-6)) return;
    for (double& value : average) value /= largest;
    // The strongest band is now 1, so this asks whether even the weakest reaches more than 70
    // percent of it.
    if (*std::min_element(average.begin(), average.end()) > 0.7) {
        summary += ", balanced";
        return;
    }
    summary += ", ";
    summary += kBandWords[strongest];
    for (std::size_t b = 0; b < average.size(); ++b) {
        const std::size_t distance = b > strongest ? b - strongest : strongest - b;
        // A direct neighbour of the strongest band adds little, so it is skipped. Shares of 1.0,
        // 0.8, 0.3, 0.65 and 0.1 give "sub-heavy and bright". The lowest band that qualifies is
        // taken, even if a later one is stronger.
        if (b != strongest && average[b] > 0.6 && distance > 1) {
            summary += " and ";
            summary += kBandWords[b];
            break;
        }
    }
}

void AppendLengthProfile(std::string& summary, const std::vector<LibraryFile>& rows) {
    std::array<std::size_t, 3> counts{};
    for (const LibraryFile& row : rows) {
        // The limits belong to the longer class: exactly 0.5 is medium and exactly 3 is sustained.
        ++counts[row.duration < 0.5f ? 0 : row.duration < 3.0f ? 1 : 2];
    }
    std::array<std::size_t, 3> order = {0, 1, 2};
    // The stable sort lets the shorter class lead when two counts are equal.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return counts[a] > counts[b]; });
    if (counts[order[0]] == 0) return;
    const double n = static_cast<double>(rows.size());
    summary += ", ";
    // Of 10 files, 7 transient and 3 medium give "mostly transient, medium", as 0.7 exceeds 0.65
    // and 0.3 exceeds 0.25.
    if (static_cast<double>(counts[order[0]]) / n > 0.65) summary += "mostly ";
    summary += kLengthWords[order[0]];
    if (static_cast<double>(counts[order[1]]) / n > 0.25) {
        summary += ", ";
        summary += kLengthWords[order[1]];
    }
}

// The layout class that a channel count alone implies, for 0..64 channels.
std::array<int, kMaxChannels + 1> LayoutClassesByChannelCount() {
    // Read once, so the whole table follows one setting even if it changes meanwhile.
    const int channelOrder = channelOrderFallback.load(std::memory_order_relaxed);
    std::array<int, kMaxChannels + 1> classes{};
    for (int channels = 0; channels <= kMaxChannels; ++channels) {
        const ChannelRoles roles = ResolveChannelRolesFromMap(nullptr, false, channels, channelOrder, kInterpretAuto);
        classes[static_cast<std::size_t>(channels)] = ChannelLayoutClass(channels, roles);
    }
    return classes;
}

}  // namespace

std::string FormatFileCount(std::size_t n) {
    char text[48];
    if (n < 1000) {
        std::snprintf(text, sizeof text, "%zu", n);
    } else if (n < 1000000) {
        std::snprintf(text, sizeof text, "%zu,%03zu", n / 1000, n % 1000);
    } else {
        // The middle group needs both the division and the remainder: 1234567 gives 1, 234 and
        // 567. Zero padding keeps 1000045 as "1,000,045".
        std::snprintf(text, sizeof text, "%zu,%03zu,%03zu", n / 1000000, n / 1000 % 1000, n % 1000);
    }
    return text;
}

void CountChannelLayouts(LibraryPalette& palette) {
    palette.detailText.clear();
    std::array<std::size_t, kLayoutAmbisonic + 1> counts{};
    std::size_t multi = 0;
    bool haveClasses = false;
    std::array<int, kMaxChannels + 1> classesByCount{};
    for (const LibraryFile& row : palette.files) {
        int layoutClass = row.layoutClass;
        if (layoutClass == kLayoutUndetermined) {
            // The table is built at the first undetermined row and reused, so a palette whose rows
            // all have a class never pays for it.
            if (!haveClasses) {
                classesByCount = LayoutClassesByChannelCount();
                haveClasses = true;
            }
            // Clamping keeps the index inside the table: a count above 64 uses the entry for 64, a
            // negative one the entry for 0.
            layoutClass = classesByCount[static_cast<std::size_t>(std::clamp(row.channels, 0, kMaxChannels))];
        }
        if (layoutClass >= kLayoutMono && layoutClass <= kLayoutAmbisonic) {
            ++counts[static_cast<std::size_t>(layoutClass)];
        } else if (row.channels < 3) {
            ++counts[kLayoutMono];
        } else {
            ++multi;
        }
    }
    std::string& text = palette.detailText;
    for (int layoutClass = kLayoutMono; layoutClass <= kLayoutAmbisonic; ++layoutClass) {
        const std::size_t count = counts[static_cast<std::size_t>(layoutClass)];
        if (count == 0) continue;
        if (!text.empty()) text += ", ";
        text += std::to_string(count) + " " + ChannelLayoutLabel(layoutClass, 0);
    }
    if (multi > 0) {
        if (!text.empty()) text += ", ";
        text += std::to_string(multi) + " multi";
    }
}

void DescribeLibrary(LibraryPalette& palette) {
    palette.summary.clear();
    // Runs before the empty check so that an empty palette also loses its old detailText.
    CountChannelLayouts(palette);
    const std::vector<LibraryFile>& rows = palette.files;
    if (rows.empty()) {
        palette.keywordSummary.clear();
        return;
    }
    std::string summary = FormatFileCount(rows.size()) + " files";
    AppendSpectralBalance(summary, rows);
    AppendLengthProfile(summary, rows);
    palette.keywordSummary = DescribePaletteTopics(rows);
    if (!palette.keywordSummary.empty()) summary += ", " + palette.keywordSummary;
    palette.summary = std::move(summary);
}

bool ComparePaletteNames(const std::vector<LibraryPalette>& palettes, std::size_t a, std::size_t b) {
    // An index out of range sorts after every valid one, and two such indices are equivalent,
    // which keeps this usable as a sort order.
    if (a >= palettes.size() || b >= palettes.size()) return a < palettes.size() && b >= palettes.size();
    const std::string& left = palettes[a].name;
    const std::string& right = palettes[b].name;
    // Folds ASCII letters only and compares unsigned bytes, so bytes from 0x80 up sort after
    // ASCII. Names that differ only in case are equivalent.
    const auto lower = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
    };
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
                                        [&](char x, char y) { return lower(x) < lower(y); });
}
