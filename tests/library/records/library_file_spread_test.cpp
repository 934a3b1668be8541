// A library text read on several threads gives what the same text read in order gives: every row
// field to the bit, the multi-mono groups, the read's report, and the id registry down to the order
// of its entries, its aliases and its content index.
#include "library/records/library_file_reader.h"
#include "library/records/library_file_writer.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/file_identity.h"
#include "support/registry_dump.h"

// Named, so that its helpers keep apart from those of the other tests of this program.
namespace library_spread_test {
namespace {

// Gives the bit pattern as eight hex digits, so 1.0f becomes "3f800000". Texts made this way tell
// 0 from -0 and let two NaNs with the same bits match, neither of which == on floats would do.
std::string Hex(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    char text[16];
    std::snprintf(text, sizeof text, "%08" PRIx32, bits);
    return text;
}

// Every field of the palette and its rows, floats by their bits.
std::string DumpPalette(const LibraryPalette& palette) {
    std::string out = palette.folder + "|" + palette.name + "|" + std::to_string(palette.scanned) + "|" +
                      std::to_string(palette.savedPalette) + std::to_string(palette.mmDisableGrouping) + "|" +
                      std::to_string(palette.paletteInterpret) + "|" + std::to_string(palette.schema) + "\n";
    for (const std::string& name : palette.previousName) out += "previous " + name + "\n";
    // Rows go in as they stand in the palette, so a read that changed their order would show up
    // here. The group hash and channel are included although reading rebuilds them, since the
    // rebuilt groups must agree too.
    for (const LibraryFile& row : palette.files) {
        out += row.path + "|" + row.name + "|" + row.description + "|" + row.tags + "|" + row.fileId + "|" +
               std::to_string(row.hash) + "|" + std::to_string(row.size) + "|" + std::to_string(row.mtime) + "|" +
               std::to_string(row.channels) + "|" + std::to_string(row.bits) + "|" + std::to_string(row.groupHash) +
               "|" + std::to_string(row.groupChannel) + "|" + std::to_string(row.layoutClass) + "|" +
               std::to_string(row.interpret) + "|" + std::to_string(row.midiNote);
        for (const float value :
             {row.duration, row.sampleRate, row.bandEnergy[0], row.bandEnergy[1], row.bandEnergy[2], row.bandEnergy[3],
              row.bandEnergy[4], row.weight, row.highRatio, row.bandCentre, row.peakToRmsDb, row.peakPos,
              row.zeroCrossRate, row.crestDb, row.rmsDb, row.temporalCentroid, row.spectralFlux, row.pitchHz,
              row.pitchCents, row.pitchConfidence, row.flatness, row.harmonicRatio, row.onsetPos, row.riseTime,
              row.inharmonicity}) {
            out += "|" + Hex(value);
        }
        out += "\n";
    }
    return out;
}

// Holds the registry's mutex for the whole dump. The caller must not hold it already, because a
// std::mutex cannot be locked twice by one thread.
std::string DumpRegistry(FileIdRegistry& registry) {
    std::lock_guard<std::mutex> lock(registry.mutex);
    return qvtest::DumpFileIdRegistry(registry);
}

// Rows of every kind the reader meets: ids repeated and missing, mono rows that form multi-mono
// sets, texts with escapes, numbers in the writer's forms and beyond them.
LibraryPalette VariedPalette(int rows, unsigned seed) {
    // The same seed gives the same sequence of numbers on each run. Adding, removing or moving a
    // draw shifts what all later draws are used for, including whether a row gets the long id that
    // a test below looks for.
    std::mt19937 random(seed);
    const auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    LibraryPalette palette = InitLibraryPalette();
    palette.folder = "/sfx/Varied";
    palette.scanned = 1700000000;
    palette.previousName = {"Older"};
    const char* const suffixes[] = {"_L", "_R", ".C", "-LFE", "_x", ""};
    for (int i = 0; i < rows; ++i) {
        LibraryFile row = InitLibraryFile();
        // Three neighbours share a number: rows 0 to 2 are take0 with suffixes drawn apart.
        // take0_L, take0_R and take0.C can thus come together, and so can doubled suffixes or
        // none.
        const std::string stem = "take" + std::to_string(i / 3) + suffixes[below(6)];
        row.name = below(10) == 0 ? "tab\there\\" + stem : stem;
        row.path = "/sfx/Varied/" + std::to_string(below(4)) + "/" + row.name + ".wav";
        row.description = below(5) == 0 ? "line\nbreak and \\ back" : "plain words " + std::to_string(i);
        row.tags = below(3) == 0 ? "" : "door slam";
        char id[32];
        // The number has 32 bits, so the first eight of the sixteen digits are 0. About one row in
        // six takes 7 and so gets "0000000000000007", which is how ids repeat.
        std::snprintf(id, sizeof id, "%016x", below(6) == 0 ? 7u : unsigned(random()));
        // About one row in eight has no id, one in twenty of the others gets the long ending, and
        // the rest keep the sixteen digits. A long id made from 7 is the very one that KnowSomeIds
        // registers.
        row.fileId = below(8) == 0 ? std::string() : below(20) == 0 ? std::string(id) + "-longer-than-inline-keys" : id;
        // Apart from the zeros, the draw fills bits 20 to 51 and the last two bits take 0 to 3.
        // The sizes below take 0 or one of five values, so many rows agree in size but not in
        // hash.
        row.hash = below(5) == 0 ? 0 : (std::uint64_t(random()) << 20) ^ std::uint64_t(below(4));
        row.size = below(4) == 0 ? 0 : std::uint64_t(1000 + below(5));
        row.mtime = 1600000000 + below(1000);
        row.channels = below(3) == 0 ? 2 : 1;
        row.bits = 24;
        row.duration = static_cast<float>(random()) / 1e6f;
        row.sampleRate = below(2) ? 48000.0f : 96000.0f;
        // The quotients have long decimals that the writer shortens to six digits, so a value read
        // back may differ from the one set here. Two reads of one text can be compared by bits; a
        // read and this palette cannot.
        for (float& energy : row.bandEnergy) energy = static_cast<float>(below(1000000)) / 999983.0f;
        row.weight = below(7) == 0 ? 1e-7f : static_cast<float>(below(1000)) / 7.0f;
        row.rmsDb = -static_cast<float>(below(100000)) / 1000.0f;
        row.pitchHz = below(9) == 0 ? 123456789.0f : 440.0f;
        row.midiNote = below(128);
        row.layoutClass = row.channels;
        row.inharmonicity = 0.25f;
        palette.files.push_back(row);
    }
    return palette;
}

std::string TextOf(const LibraryPalette& palette) {
    std::string text;
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns a string. After a refusal the test has failed but goes on with
    // whatever text is there.
    EXPECT_TRUE(BuildLibraryFileText(palette, text));
    return text;
}

// The text's lines; the last one keeps what follows the last line break.
std::vector<std::string> Lines(const std::string& text) {
    // "a\nb\n" gives "a", "b" and an empty last line. Joined puts breaks between lines but none
    // after the last, so it turns this list back into exactly the same text.
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
        lines.push_back(text.substr(start, lf - start));
    }
    lines.push_back(text.substr(start));
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i + 1 < lines.size() ? "\n" : "");
    return text;
}

// Some ids of the text known before it is read, under other paths, one without its signature, and
// one that a few rows share (longer than a key holds inline) an alias of another id of the same
// content.
void KnowSomeIds(FileIdRegistry& registry) {
    RegisterFileRef(FileRef{"0000000000000007", "/elsewhere/seven.wav", 0, 0, 0}, registry);
    RegisterFileRef(FileRef{"00000000deadbeef", "/elsewhere/other.wav", 42, 1000, 0}, registry);
    // This entry and the next have the same hash 43 and size 1000, which makes them one content
    // under two ids.
    RegisterFileRef(FileRef{"00000000cafef00d", "/elsewhere/same.wav", 43, 1000, 0xc0}, registry);
    RegisterFileRef(FileRef{"0000000000000007-longer-than-inline-keys", "/elsewhere/same-too.wav", 43, 1000, 0xc0},
                    registry);
}

// The outcome of one read, with palette and registry already turned to text. The registry holds a
// mutex and so cannot be moved out of Read; its dump can, and two dumps compare with ==.
struct ReadResult {
    bool ok = false;
    LibraryReadReport report;
    std::string palette;
    std::string registry;
};

// Starts from a new registry on each call. Reading registers the ids of the rows, so a registry
// shared by two reads would give the second one a different start and make the comparison
// worthless.
ReadResult Read(const std::string& text, LibraryReadThreads threads, bool knownIds) {
    FileIdRegistry registry;
    if (knownIds) KnowSomeIds(registry);
    LibraryPalette palette = InitLibraryPalette();
    palette.name = "Varied";
    ReadResult result;
    result.ok = ReadLibraryText(text, palette, registry, &result.report, threads);
    result.palette = DumpPalette(palette);
    result.registry = DumpRegistry(registry);
    return result;
}

// Takes one healthy text, derives damaged and older ones from it, and reads each of them in order
// and spread. The in-order read is the measure: a case may well fail to read, as long as both ways
// fail alike.
TEST(LibraryFileSpread, EveryTextReadsOnSeveralThreadsAsInOrder) {
    const std::string healthy = TextOf(VariedPalette(600, 11));
    const std::vector<std::string> lines = Lines(healthy);
    const std::size_t firstRow = 6;  // after the header lines the writer puts first
    // rfind from position 0 can match nowhere but at the start, so this holds just when the line
    // begins with "/sfx/".
    ASSERT_EQ(lines[firstRow].rfind("/sfx/", 0), 0u) << lines[firstRow];
    // The tabs on both sides make this match a whole column. Without such a row, the runs with
    // known ids would never meet the alias.
    ASSERT_NE(healthy.find("\t0000000000000007-longer-than-inline-keys\t"), std::string::npos) << "an aliased id in rows";
    // Works on its own copy, so the edits of one case do not carry over into the next.
    const auto edited = [&lines](const std::function<void(std::vector<std::string>&)>& edit) {
        std::vector<std::string> copy = lines;
        edit(copy);
        return Joined(copy);
    };
    // Keeps the line up to and including the given number of tabs: "a\tb\tc" cut after 2 gives
    // "a\tb\t". The id is column 30, so 29 tabs end the row at an empty id and 28 end it one
    // column earlier. The line must have that many tabs, since a failed find makes the search
    // start over at 0.
    const auto cutAfterTabs = [](std::string line, int tabs) {
        std::size_t at = 0;
        for (int i = 0; i < tabs; ++i) at = line.find('\t', at) + 1;
        return line.substr(0, at);
    };
    // Written in the newest form; the schema cases replace just the version line. The rows then
    // hold more columns than the stated schema knows, and both reads must treat that surplus
    // alike.
    LibraryPalette oldSchema = VariedPalette(300, 5);
    const struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"healthy", healthy},
        {"windows line ends", edited([](auto& l) { for (std::string& line : l) line += "\r"; })},
        {"rows without a path", edited([&](auto& l) { l[firstRow + 3] = "\t" + l[firstRow + 3]; l[200] = "\tx"; })},
        {"blank lines and lone returns", edited([&](auto& l) { l[100] = ""; l[101] = "\r"; l[102] = "\rrow"; })},
        {"a line too long", edited([&](auto& l) { l[150] = std::string(kMaxLibraryLineBytes + 1, 'x'); })},
        {"a header line among the rows", edited([&](auto& l) { l[300] = "# Quorvane SFX Library v3"; })},
        {"a comment line among the rows", edited([&](auto& l) { l[300] = "# a note"; })},
        {"rows cut before and inside their id column",
         edited([&](auto& l) { l[50] = cutAfterTabs(l[50], 29); l[51] = cutAfterTabs(l[51], 28); l[52] = cutAfterTabs(l[52], 12) + "x"; })},
        {"an empty id column before other columns",
         edited([&](auto& l) { const std::string cut = cutAfterTabs(l[60], 29); l[60] = cut + l[60].substr(l[60].find('\t', cut.size())); })},
        {"cut inside the last row", healthy.substr(0, healthy.size() - 40)},
        {"a byte-order mark", "\xEF\xBB\xBF" + healthy},
        {"no rows", Joined(std::vector<std::string>(lines.begin(), lines.begin() + firstRow)) + "\n"},
        {"only rows without a path", Joined(std::vector<std::string>(lines.begin(), lines.begin() + firstRow)) + "\n\tx\n\ty\n"},
        {"schema 3", [&] { std::string text = TextOf(oldSchema); return "# Quorvane SFX Library v3" + text.substr(text.find('\n')); }()},
        {"schema 8", [&] { std::string text = TextOf(oldSchema); return "# Quorvane SFX Library v8" + text.substr(text.find('\n')); }()},
    };
    for (const Case& c : cases) {
        for (const bool knownIds : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (knownIds ? ", some ids known" : ""));
            // kNever reads in order and kAlways spreads whatever the size of the text, so even
            // these short texts go through the threads.
            const ReadResult inOrder = Read(c.text, LibraryReadThreads::kNever, knownIds);
            const ReadResult spread = Read(c.text, LibraryReadThreads::kAlways, knownIds);
            EXPECT_EQ(spread.ok, inOrder.ok);
            EXPECT_EQ(spread.report.damaged, inOrder.report.damaged);
            EXPECT_EQ(spread.report.refused, inOrder.report.refused);
            EXPECT_EQ(spread.report.rowsRead, inOrder.report.rowsRead);
            EXPECT_EQ(spread.report.rowsStated, inOrder.report.rowsStated);
            EXPECT_EQ(spread.palette, inOrder.palette);
            EXPECT_EQ(spread.registry, inOrder.registry);
        }
    }
}

// Leaves the choice to the reader with kAuto. Where it decides not to spread, the test still
// passes but compares two reads in order.
TEST(LibraryFileSpread, ALargeTextSpreadsOnItsOwnAndReadsAlike) {
    // Large enough that an unforced read spreads where more than one CPU is allowed.
    const std::string text = TextOf(VariedPalette(12000, 3));
    // Guards the premise of the test: should rows become shorter in the text, this fails at 1 MiB
    // instead of letting the automatic read quietly stay in order.
    ASSERT_GT(text.size(), std::size_t(1) << 20);
    const ReadResult inOrder = Read(text, LibraryReadThreads::kNever, true);
    const ReadResult automatic = Read(text, LibraryReadThreads::kAuto, true);
    EXPECT_FALSE(inOrder.report.damaged);
    EXPECT_EQ(automatic.report.rowsRead, 12000u);
    EXPECT_EQ(automatic.palette, inOrder.palette);
    EXPECT_EQ(automatic.registry, inOrder.registry);
}

// Builds about half a million rows of two bytes each, which the reader refuses. The folder line
// comes before them, so the test also shows that header values do not reach the palette when the
// rows are refused.
TEST(LibraryFileSpread, ARefusedTextLeavesThePaletteAsItWas) {
    // One-byte rows: each would make a whole row record.
    std::string text = "# Quorvane SFX Library v10\n# folder: /should/not/be/read\n";
    while (text.size() < (std::size_t(1) << 20)) text += "a\n";
    for (const LibraryReadThreads threads : {LibraryReadThreads::kNever, LibraryReadThreads::kAlways}) {
        FileIdRegistry registry;
        LibraryPalette palette = InitLibraryPalette();
        palette.folder = "/kept";
        LibraryReadReport report;
        EXPECT_FALSE(ReadLibraryText(text, palette, registry, &report, threads));
        EXPECT_TRUE(report.refused);
        EXPECT_EQ(palette.folder, "/kept");
        EXPECT_TRUE(palette.files.empty());
    }
}

}  // namespace
}  // namespace library_spread_test
