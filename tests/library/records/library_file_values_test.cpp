// A large generated library file full of odd rows (numbers in every spelling, escapes, ids of every
// length and shared by several rows, rows cut short, header lines between rows, multi-mono sets),
// read into a registry that already knows some of its ids. Every value read, and the registry after
// the read, must stay what the reader has always given: the expected digests below were taken from
// the reader before it was made faster, and any change to a row, a header field, the report or the
// registry changes them.
#include "library/records/library_file_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "foundation/file_identity.h"
#include "support/temp_dir.h"

namespace {

constexpr int kValueRows = 6000;
constexpr int kRowsPerDigest = 500;

struct ValueRandom {
    std::uint64_t state;
    std::uint32_t Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 33);
    }
    std::uint32_t Below(std::uint32_t n) { return Next() % n; }
    bool OneIn(std::uint32_t n) { return Below(n) == 0; }
    float Unit() { return static_cast<float>(Next() >> 8) / 16777216.0f; }
};

std::string Printed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Hex16(std::uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// A number column 3-29 or 37: the writer's "%g" most of the time, else one of the spellings the
// reader meets in files written by hand or cut short.
std::string FloatText(ValueRandom& random) {
    static const char* const kOdd[] = {"", "x", "-", "+1.5", " 2.5", "1e99", "-1e-50", "nan", "inf", "-inf",
                                       "0x1p3", "1.5abc", "-0", ".5", "5.", "1e", "1e+", "00001.25",
                                       "123456789012", "1e+05", "9999999e10", "1234567e-17", "16777217",
                                       "+-1", "\t", "0.1 ", "3.4028236e38", "1e-45", "7.0e0000000003"};
    const std::uint32_t kind = random.Below(100);
    const float value = (random.Unit() - 0.3f) * std::ldexp(1.0f, static_cast<int>(random.Below(40)) - 20);
    if (kind < 70) return Printed("%g", value);
    if (kind < 80) return Printed("%.9g", value);
    if (kind < 85) return Printed("%e", value);
    if (kind < 90) return Printed("%.12f", value);
    return kOdd[random.Below(sizeof kOdd / sizeof kOdd[0])];
}

std::string IntText(ValueRandom& random, int typical) {
    static const char* const kOdd[] = {"", "x", "-3", "+7", " 9", "99999999999", "12abc", "0x10", "-", "+-2",
                                       "2147483647", "-2147483648", "2147483648", "64", "65", "200", "1 "};
    if (random.Below(100) < 85) return std::to_string(typical);
    return kOdd[random.Below(sizeof kOdd / sizeof kOdd[0])];
}

std::string HashText(ValueRandom& random, std::uint64_t hash) {
    static const char* const kOdd[] = {"", "ff", "zz", "-1", "FFFFFFFFFFFFFFFFF", "00ffzz", "DEADbeef", " 7", "+a",
                                       "0"};
    if (random.Below(100) < 88) return Hex16(hash);
    return kOdd[random.Below(sizeof kOdd / sizeof kOdd[0])];
}

std::string DecimalText(ValueRandom& random, std::uint64_t value) {
    static const char* const kOdd[] = {"", "-1", "abc", "18446744073709551616", "+5", "7x", " 12", "0"};
    if (random.Below(100) < 90) return std::to_string(value);
    return kOdd[random.Below(sizeof kOdd / sizeof kOdd[0])];
}

// Text columns: plain words, escapes the writer makes, escapes it never makes, a trailing backslash.
std::string TextField(ValueRandom& random, const std::string& plain) {
    static const char* const kOdd[] = {"a\\tb",  "line\\nbreak", "back\\\\slash", "cr\\r", "odd\\q escape",
                                       "end\\",  "\\",           "\\\\\\t",       "caf\xc3\xa9", "two  spaces",
                                       "x\\\\n", ""};
    if (random.Below(100) < 80) return plain;
    return plain + kOdd[random.Below(sizeof kOdd / sizeof kOdd[0])];
}

// Ids: the writer's 16 hex digits, drawn from a pool so that many rows share one, and now and then
// none, a short one, a long one or one with odd bytes.
std::string IdText(ValueRandom& random, const std::vector<std::string>& pool) {
    static const char* const kOdd[] = {"",         "abc", "0123456789abcdef0", "0123456789ABCDEF",
                                       "id with spaces and more than twenty-three bytes", "g000000000000000",
                                       "x",        "0000000000000000"};
    if (random.Below(100) < 90) return pool[random.Below(static_cast<std::uint32_t>(pool.size()))];
    return kOdd[random.Below(sizeof kOdd / sizeof kOdd[0])];
}

struct ValueFile {
    std::string text;
    std::vector<std::string> ids;
    std::vector<std::uint64_t> hashes;
};

ValueFile MakeValueFile() {
    ValueRandom random{0x5eed1234abcdull};
    ValueFile file;
    for (int i = 0; i < kValueRows / 8; ++i) file.ids.push_back(Hex16((std::uint64_t(random.Next()) << 32) | random.Next()));
    for (int i = 0; i < kValueRows / 6; ++i) file.hashes.push_back((std::uint64_t(random.Next()) << 32) | random.Next());
    std::string& text = file.text;
    text = "\xEF\xBB\xBF# Quorvane SFX Library v10\n# folder: /lib\n# files: 6000\n# scanned: 1700000000\n"
           "# previousName: Old\n";
    static const char* const kWords[] = {"Door", "Slam", "Wind", "Rain", "Hit", "Glass", "Drone"};
    static const char* const kSuffixes[] = {"L", "R", "C", "LFE", "Ls", "rs", "x", "LTF"};
    for (int i = 0; i < kValueRows; ++i) {
        // Header lines between rows change how the rows after them read.
        if (i == 2000) text += "# Quorvane SFX Library v7\n";
        if (i == 2600) text += "# Quorvane SFX Library v3\n";
        if (i == 3000) text += "# Quorvane SFX Library v12\n# paletteInterpret: 2\n# unknown: header\n";
        if (i == 4000) text += "# Quorvane SFX Library v10\n# scanned: 12x\n";
        if (random.OneIn(150)) text += random.OneIn(2) ? "\n" : "\r\n";
        const std::string word = kWords[random.Below(7)];
        // Runs of mono takes named as channels of one recording, most of them alike enough to group.
        const bool multiMono = random.OneIn(4);
        const std::string name = multiMono ? word + "_Take" + std::to_string(i / 6) + "_" + kSuffixes[random.Below(8)]
                                           : word + "_" + std::to_string(i);
        std::string path = TextField(random, "/lib/" + word + "/" + name + ".wav");
        if (random.OneIn(200)) path.clear();  // a row without a path is dropped
        const std::uint64_t hash = file.hashes[random.Below(static_cast<std::uint32_t>(file.hashes.size()))];
        std::vector<std::string> fields = {path, TextField(random, name)};
        fields.push_back(multiMono ? Printed("%g", 1.5 + (i / 6) % 3) : FloatText(random));
        fields.push_back(multiMono ? "48000" : FloatText(random));
        fields.push_back(IntText(random, multiMono ? 1 : 1 + static_cast<int>(random.Below(8))));
        fields.push_back(IntText(random, 24));
        for (int f = 0; f < 16; ++f) fields.push_back(FloatText(random));
        fields.push_back(IntText(random, static_cast<int>(random.Below(128))));  // midi note
        for (int f = 0; f < 6; ++f) fields.push_back(FloatText(random));
        fields.push_back(IdText(random, file.ids));
        fields.push_back(HashText(random, hash));
        fields.push_back(DecimalText(random, 1000 + hash % 5000000));
        fields.push_back(DecimalText(random, 1600000000 + random.Below(100000000)));
        fields.push_back(random.OneIn(10) ? Hex16(hash ^ 0x77) : "0");
        fields.push_back(IntText(random, static_cast<int>(random.Below(12)) - 1));
        fields.push_back(IntText(random, static_cast<int>(random.Below(4))));
        fields.push_back(FloatText(random));
        fields.push_back(TextField(random, word + " recorded close"));
        fields.push_back(TextField(random, word + " " + kWords[random.Below(7)]));
        // Rows cut short, rows with columns past the last, and lines that end in CR LF.
        std::size_t kept = fields.size();
        if (random.OneIn(40)) kept = random.Below(static_cast<std::uint32_t>(fields.size()));
        for (std::size_t f = 0; f < kept; ++f) {
            if (f) text += '\t';
            text += fields[f];
        }
        if (random.OneIn(60)) text += "\textra\tcolumns";
        text += random.OneIn(30) ? "\r\n" : "\n";
        if (random.OneIn(500)) text += "#" + word + " comment line\n";
    }
    text += "/lib/last/without line break.wav\tlast\t1.5";
    return file;
}

// The ids the registry knows before the read: some without a signature (a row fills it), some with
// one a row shares, and two of the same content, one an alias of the other.
void RegisterKnownIds(FileIdRegistry& registry, const ValueFile& file) {
    for (std::size_t i = 0; i < file.ids.size(); i += 7) RegisterFileRef(FileRef{file.ids[i], "/old/" + file.ids[i], 0, 0}, registry);
    for (std::size_t i = 3; i < file.ids.size(); i += 11) {
        RegisterFileRef(FileRef{file.ids[i], "/known/" + file.ids[i], file.hashes[i % file.hashes.size()], 1000, 0},
                        registry);
    }
    for (std::size_t i = 5; i + 1 < file.ids.size(); i += 29) {
        const std::uint64_t hash = file.hashes[(i * 3) % file.hashes.size()];
        RegisterFileRef(FileRef{file.ids[i], "/content/a" + std::to_string(i), hash, 1000 + hash % 5000000, 99 + i},
                        registry);
        RegisterFileRef(FileRef{file.ids[i + 1], "/content/b" + std::to_string(i), hash, 1000 + hash % 5000000, 99 + i},
                        registry);
    }
}

void Add(std::string& dump, const std::string& text) {
    dump += text;
    dump += '|';
}
void Add(std::string& dump, std::int64_t value) { Add(dump, std::to_string(value)); }
void AddFloat(std::string& dump, float value) { Add(dump, Hex16(std::bit_cast<std::uint32_t>(value))); }

std::string DumpRow(const LibraryFile& row) {
    std::string dump;
    for (const std::string* text : {&row.path, &row.name, &row.description, &row.tags, &row.fileId}) Add(dump, *text);
    Add(dump, Hex16(row.hash));
    Add(dump, Hex16(row.size));
    Add(dump, row.mtime);
    Add(dump, row.channels);
    Add(dump, row.bits);
    Add(dump, Hex16(row.groupHash));
    Add(dump, row.groupChannel);
    Add(dump, row.layoutClass);
    Add(dump, row.interpret);
    Add(dump, row.midiNote);
    for (const float value : row.bandEnergy) AddFloat(dump, value);
    for (const float value :
         {row.duration, row.sampleRate, row.weight, row.highRatio, row.bandCentre, row.peakToRmsDb, row.peakPos,
          row.zeroCrossRate, row.crestDb, row.rmsDb, row.temporalCentroid, row.spectralFlux, row.pitchHz,
          row.pitchCents, row.pitchConfidence, row.flatness, row.harmonicRatio, row.inharmonicity, row.onsetPos,
          row.riseTime}) {
        AddFloat(dump, value);
    }
    return dump;
}

std::string DumpPalette(const LibraryPalette& palette, const LibraryReadReport& report) {
    std::string dump;
    Add(dump, palette.folder);
    Add(dump, palette.scanned);
    Add(dump, palette.savedPalette);
    Add(dump, palette.paletteInterpret);
    Add(dump, palette.mmDisableGrouping);
    Add(dump, palette.schema);
    for (const std::string& name : palette.previousName) Add(dump, name);
    Add(dump, static_cast<std::int64_t>(palette.files.size()));
    Add(dump, report.refused);
    Add(dump, report.damaged);
    Add(dump, static_cast<std::int64_t>(report.rowsRead));
    Add(dump, report.rowsStated);
    return dump;
}

// Entries and aliases by id; the ids of each signature in the order the registry visits them.
std::string DumpRegistry(FileIdRegistry& registry) {
    std::map<std::string, std::string> entries;
    for (const auto& [id, entry] : registry.entries) {
        std::string& dump = entries[std::string(id)];
        for (const std::string& path : entry.knownPaths) Add(dump, path);
        Add(dump, entry.path);
        Add(dump, Hex16(entry.hash));
        Add(dump, Hex16(entry.size));
        Add(dump, Hex16(entry.contentHash));
        Add(dump, entry.checkedGeneration);
        Add(dump, entry.present);
    }
    std::map<std::string, std::string> aliases;
    for (const auto& [id, target] : registry.aliases) aliases[std::string(id)] = std::string(target);
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> signatures;
    for (const auto& [key, id] : registry.contentIndex) {
        std::string& dump = signatures[{key.hash, key.size}];
        if (!dump.empty()) continue;
        VisitFileIdsByContent(registry, key.hash, key.size, [&dump](const auto& visited, FileIdEntry&) {
            Add(dump, std::string(visited));
            return true;
        });
    }
    std::string dump = std::to_string(registry.generation) + "\n";
    for (const auto& [id, entry] : entries) dump += id + ":" + entry + "\n";
    for (const auto& [id, target] : aliases) dump += id + ">" + target + "\n";
    for (const auto& [key, ids] : signatures) dump += Hex16(key.first) + Hex16(key.second) + ":" + ids + "\n";
    return dump;
}

std::uint64_t Digest(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return hash;
}

// The digest of the palette and report, then of each run of kRowsPerDigest rows, then of the registry.
std::vector<std::string> Digests(const LibraryPalette& palette, const LibraryReadReport& report,
                                 FileIdRegistry& registry) {
    std::vector<std::string> digests = {Hex16(Digest(DumpPalette(palette, report)))};
    for (std::size_t begin = 0; begin < palette.files.size(); begin += kRowsPerDigest) {
        std::string dump;
        for (std::size_t i = begin; i < std::min(palette.files.size(), begin + kRowsPerDigest); ++i) {
            dump += DumpRow(palette.files[i]) + "\n";
        }
        digests.push_back(Hex16(Digest(dump)));
    }
    digests.push_back(Hex16(Digest(DumpRegistry(registry))));
    return digests;
}

const std::vector<std::string> kExpectedDigests = {
    "c727551b333888e9", "a5faaa6ea2071c82", "96698e2c29bd5834", "439f887557c388c4", "6fc3f17a00910e27",
    "07b3277c70c1019a", "098769146e9745ee", "eecc56e9ae6be69b", "74e36b57a31be403", "cbb484a287777ffb",
    "279997f12289ee57", "cbf8f45bedf5e3f4", "161bc4fdcc2b642e", "e14a014e48132609"};

void ExpectDigests(const std::vector<std::string>& got, const char* read) {
    ASSERT_EQ(got.size(), kExpectedDigests.size()) << read;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], kExpectedDigests[i]) << read << ": digest " << i << " of " << got.size()
                                                << " (0 the palette, the last the registry)";
    }
}

TEST(LibraryFileValuesTest, EveryValueAndTheRegistryReadAsTheyAlwaysHave) {
    const ValueFile file = MakeValueFile();
    qvtest::TempDir dir;
    const std::string path = qvtest::PutFile(dir, "Values.qvlib", file.text);

    FileIdRegistry registry;
    RegisterKnownIds(registry, file);
    LibraryPalette palette = InitLibraryPalette();
    LibraryReadReport report;
    ASSERT_TRUE(LoadLibraryFile(path, palette, registry, &report));
    EXPECT_EQ(palette.name, "Values");
    ExpectDigests(Digests(palette, report, registry), "file");

    // The same text held in memory reads the same.
    FileIdRegistry textRegistry;
    RegisterKnownIds(textRegistry, file);
    LibraryPalette fromText = InitLibraryPalette();
    LibraryReadReport textReport;
    ASSERT_TRUE(ReadLibraryText(file.text, fromText, textRegistry, &textReport));
    ExpectDigests(Digests(fromText, textReport, textRegistry), "text");

    // A second read into the same registry reads the same rows and tells the registry nothing new.
    LibraryPalette again = InitLibraryPalette();
    LibraryReadReport againReport;
    ASSERT_TRUE(LoadLibraryFile(path, again, registry, &againReport));
    ExpectDigests(Digests(again, againReport, registry), "second read");
}

}  // namespace
