// A generated project of many events and layers, with what a hostile or old file holds (keys twice,
// values of the wrong type or out of range, curves of every length, objects of a few and of very
// many members, paths relative, absolute and missing), is opened and every field of what the open
// gives is compared with the open of a reference version of the reader: the reader may get faster,
// never different. The reference is kept as digests of a dump of the fields.

#include "project/project_file_reader.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qvtest::TempDir;

// A xorshift generator kept here because the standard distributions may give other numbers with
// another library, and the digests at the end need the same project in each run. One draw more,
// fewer or in another order changes all that is generated after it. The seed must not be 0, since
// shifts and exclusive-ors of 0 stay 0.
class RefRandom {
public:
    explicit RefRandom(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // Gives 0 to n - 1. n must be positive: 0 would divide by zero.
    int Below(int n) { return int(Next() % std::uint64_t(n)); }
    bool OneIn(int n) { return Below(n) == 0; }
    // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2 to the 53rd, so
    // the result can be 0 but stays below 1.
    double Unit() { return double(Next() >> 11) / double(std::uint64_t(1) << 53); }

private:
    std::uint64_t state_;
};

// Builds one JSON object member by member, in the order given.
class RefObject {
public:
    // Neither checks for a key already present nor escapes anything, so the same key can be
    // written twice and a value can be any JSON text. Adding a as 1 and b as 2 and closing gives
    // {"a": 1, "b": 2}.
    void Raw(const std::string& key, const std::string& value) {
        text_ += text_.empty() ? "{" : ", ";
        text_ += "\"" + key + "\": " + value;
    }
    // The opening brace is written with the first member, so an empty text_ means that there are
    // no members yet.
    std::string Close() const { return text_.empty() ? "{}" : text_ + "}"; }

private:
    std::string text_;
};

// Nine significant digits are enough to give back the same float when the text is read.
std::string RefNumber(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.9g", value);
    return buffer;
}

// Escapes nothing: the text must hold no quotes, backslashes or control characters, or the project
// would stop being valid JSON.
std::string RefQuoted(const std::string& text) { return "\"" + text + "\""; }

// A value for a numeric member: mostly a number in a range a writer gives, sometimes one beyond it,
// of the wrong type, or beyond what a float holds.
std::string RefNumericValue(RefRandom& random, double lo, double hi) {
    // Eight of the 24 outcomes are odd ones, so about two thirds of the values lie between lo and
    // hi. For -30 to 120, cases 5 and 6 give 365 and -95. 1e300 fits a double but not a float;
    // 1e999 fits neither.
    switch (random.Below(24)) {
    case 0: return "\"7\"";
    case 1: return "true";
    case 2: return "null";
    case 3: return "1e300";
    case 4: return "-1e300";
    case 5: return RefNumber(hi * 3 + 5);
    case 6: return RefNumber(lo * 3 - 5);
    case 7: return "1e999";
    default: return RefNumber(lo + (hi - lo) * random.Unit());
    }
}

// One in twelve is a number and one in twelve a string, so a reader's handling of both wrong types
// is exercised.
std::string RefBoolValue(RefRandom& random) {
    switch (random.Below(12)) {
    case 0: return "1";
    case 1: return "\"true\"";
    default: return random.OneIn(2) ? "true" : "false";
    }
}

// About one entry in 40 is a string among numbers. A count of 0 gives an empty array.
std::string RefNumberArray(RefRandom& random, int count, double lo, double hi) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        if (i) text += ", ";
        text += random.OneIn(40) ? "\"x\"" : RefNumber(lo + (hi - lo) * random.Unit());
    }
    return text + "]";
}

// Lengths on or next to 32, 128 and 256, where filling or resampling a curve is most likely to be
// off by one, along with empty, very short and overlong curves.
int RefCurveLength(RefRandom& random) {
    const int lengths[] = {0, 1, 2, 5, 31, 32, 33, 127, 128, 255, 256, 300};
    return lengths[random.Below(int(sizeof lengths / sizeof lengths[0]))];
}

// The two lists run in parallel: entry i of both belongs to the same file, so users draw one index
// and apply it to both.
struct RefFiles {
    std::vector<std::string> stored;  // as a project stores them
    std::vector<std::string> ids;     // "" for a path stored without an id
};

// Adds the member unless it is left out; sometimes twice, the second time with another value.
class RefMembers {
public:
    // Keeps references only, so the object and the generator must outlive it.
    RefMembers(RefObject& object, RefRandom& random) : object_(object), random_(random) {}
    // make runs once for each time the member is written and not at all when it is left out, so
    // the draws inside it also depend on that choice. A make that draws nothing, like the one for
    // filepath in RefLayer, repeats the same value.
    template <class Make>
    void Add(const std::string& key, Make make) {
        if (random_.OneIn(9)) return;
        object_.Raw(key, make());
        if (random_.OneIn(15)) object_.Raw(key, make());
    }

private:
    RefObject& object_;
    RefRandom& random_;
};

std::string RefSource(RefRandom& random, const RefFiles& files) {
    // A number where an object belongs.
    if (random.OneIn(10)) return "42";
    RefObject source;
    const int file = random.Below(int(files.stored.size()));
    source.Raw("filepath", RefQuoted(files.stored[std::size_t(file)]));
    // A file without an id gets no fileId member at all, rather than an empty one.
    if (!files.ids[std::size_t(file)].empty()) source.Raw("fileId", RefQuoted(files.ids[std::size_t(file)]));
    source.Raw("offset", RefNumericValue(random, 0, 20));
    source.Raw("duration", RefNumericValue(random, 0, 20));
    source.Raw("name", RefQuoted("src " + std::to_string(random.Below(100))));
    return source.Close();
}

std::string RefLayer(RefRandom& random, const RefFiles& files, int eventCount) {
    // Three in 60 layers are special: a bare number, an array, or an object of just three members.
    switch (random.Below(60)) {
    case 0: return "17";
    case 1: return "[1, 2]";
    case 2: return R"({"name": "few", "duration": 2.5, "eventIdx": 1})";
    default: break;
    }
    RefObject layer;
    RefMembers m(layer, random);
    // Drawn once, outside the lambdas, so that filepath and fileId speak of the same file whenever
    // both are written.
    const int file = random.Below(int(files.stored.size()));
    m.Add("name", [&] { return RefQuoted("layer " + std::to_string(random.Below(1000))); });
    m.Add("filepath", [&] { return RefQuoted(files.stored[std::size_t(file)]); });
    if (!files.ids[std::size_t(file)].empty()) m.Add("fileId", [&] { return RefQuoted(files.ids[std::size_t(file)]); });
    // Not all of these are times: weights, gains and pitch shifts share the same wide range, which
    // takes several of them below zero.
    const char* const seconds[] = {"sourceOffset", "sourceDuration", "startTime", "duration", "weight", "fadeIn",
                                   "fadeOut", "audioSyncOffset", "layerGain", "userVolume", "normGain",
                                   "pitchShift", "pitchVarShift", "deconOffset"};
    for (const char* key : seconds) m.Add(key, [&] { return RefNumericValue(random, -30, 120); });
    // For 90 events the usual range is -2 to 92, so some layers point at an event that does not
    // exist, and the values mostly carry a fraction.
    m.Add("eventIdx", [&] { return RefNumericValue(random, -2, eventCount + 2); });
    const char* const small[] = {"track", "group", "groupTrack", "procMode", "fmt", "srcFmt", "foldPin", "foldTarget"};
    for (const char* key : small) m.Add(key, [&] { return RefNumericValue(random, -2, 9); });
    m.Add("stereo", [&] { return RefBoolValue(random); });
    m.Add("muted", [&] { return RefBoolValue(random); });
    m.Add("fillLoop", [&] { return RefBoolValue(random); });
    // One layer in three tries to have this curve and Add then drops one in nine, which leaves
    // about 8 in 27.
    if (random.OneIn(3)) m.Add("intGain", [&] { return RefNumberArray(random, RefCurveLength(random), -0.5, 1.5); });
    if (random.OneIn(4)) m.Add("fillGain", [&] { return RefNumberArray(random, RefCurveLength(random), -1, 4); });
    if (random.OneIn(4)) m.Add("deconGain", [&] { return RefNumberArray(random, RefCurveLength(random), -1, 2); });
    if (random.OneIn(4)) m.Add("eqGains", [&] { return RefNumberArray(random, random.Below(8), -1, 2); });
    if (random.OneIn(3)) {
        m.Add("fillChunks", [&] {
            std::string chunks = "[";
            // One list in ten has 70 chunks; the others have none to three.
            const int count = random.OneIn(10) ? 70 : random.Below(4);
            for (int i = 0; i < count; ++i) {
                RefObject chunk;
                // Starts go up to 400 million, far past 2 to the 24th, beyond which a float cannot
                // hold each whole number.
                chunk.Raw("s", RefNumericValue(random, -10, 400000000));
                chunk.Raw("l", RefNumericValue(random, -10, 96000));
                chunk.Raw("x", RefNumericValue(random, -10, 96000));
                chunks += (i ? ", " : "") + chunk.Close();
            }
            return chunks + "]";
        });
    }
    m.Add("alloyMorph", [&] { return RefNumericValue(random, 0, 1); });
    m.Add("alloyAlgo", [&] { return RefNumericValue(random, -1, 5); });
    for (const char* key : {"alloyMid", "alloyHigh", "alloyEnv"}) m.Add(key, [&] { return RefSource(random, files); });
    // Members no reader knows: some objects grow past what a member index takes.
    const int extra = random.OneIn(8) ? 40 + random.Below(40) : random.Below(3);
    for (int i = 0; i < extra; ++i) layer.Raw("unknown" + std::to_string(i), RefNumber(i));
    return layer.Close();
}

// depth is 0 for an event of the project and grows by one for each bounceSource around it.
std::string RefEvent(RefRandom& random, const RefFiles& files, int depth) {
    if (random.OneIn(50)) return "\"not an event\"";
    RefObject event;
    RefMembers m(event, random);
    const char* const reals[] = {"time", "duration", "spread", "weightCenter", "intensityScale", "weightOffset",
                                 "syncOffset", "gain", "alloyMorph", "pitchVariation", "reverbSend", "panX",
                                 "panY", "panZ", "clipSourceOffset", "placeSourceDuration", "clipFadeIn",
                                 "placeFadeOut", "clipWeight", "clipPitchRate"};
    for (const char* key : reals) m.Add(key, [&] { return RefNumericValue(random, -2, 40); });
    const char* const ints[] = {"shape", "intensityMode", "userShapeIdx", "fmtOverride", "scaleTuneOverride",
                                "fillLayers", "groupOverride", "sceneLink", "sceneCrossfade", "sceneFill"};
    for (const char* key : ints) m.Add(key, [&] { return RefNumericValue(random, -2, 8); });
    const char* const flags[] = {"locked", "muted", "hero", "stereo", "alloy", "panManual", "exactLayers",
                                 "clipReverse", "hasTraceGain"};
    for (const char* key : flags) m.Add(key, [&] { return RefBoolValue(random); });
    // Up to 299 letters, and sometimes none.
    m.Add("keywords", [&] { return RefQuoted(std::string(random.Below(300), 'k')); });
    m.Add("folder", [&] { return RefQuoted("Group " + std::to_string(random.Below(5))); });
    m.Add("libFilter", [&] { return RefQuoted("pal a, pal b"); });
    // A third of the names are the bare number 5 instead of a string.
    m.Add("presetName", [&] { return random.OneIn(3) ? std::string("5") : RefQuoted("Preset"); });
    if (random.OneIn(4)) {
        const int file = random.Below(int(files.stored.size()));
        m.Add("pinnedFile", [&] { return RefQuoted(files.stored[std::size_t(file)]); });
        // Unlike in RefLayer, a file without an id is written here with an empty string as its id.
        m.Add("pinnedFileId", [&] { return RefQuoted(files.ids[std::size_t(file)]); });
    }
    if (random.OneIn(4)) {
        // The four lists are built together, so entry i of each describes the same pin. Add then
        // decides on each list separately, so a project may hold paths without ids or weights
        // without paths.
        const int count = random.Below(4);
        std::string paths = "[", ids = "[", loops = "[", weights = "[";
        for (int i = 0; i < count; ++i) {
            const int file = random.Below(int(files.stored.size()));
            const std::string comma = i ? ", " : "";
            // One path in six is empty while its id stays, so path and id can disagree.
            paths += comma + (random.OneIn(6) ? std::string("\"\"") : RefQuoted(files.stored[std::size_t(file)]));
            ids += comma + RefQuoted(files.ids[std::size_t(file)]);
            loops += comma + RefNumber(random.Below(2));
            // A quarter are exactly 0.5; the rest run from -0.2 to just under 1.2, past both ends
            // of 0 to 1.
            weights += comma + RefNumber(random.OneIn(4) ? 0.5 : random.Unit() * 1.4 - 0.2);
        }
        m.Add("pinnedFiles", [&] { return paths + "]"; });
        m.Add("pinnedFileIds", [&] { return ids + "]"; });
        m.Add("bedLayerLoop", [&] { return loops + "]"; });
        m.Add("bedLayerWeight", [&] { return weights + "]"; });
    }
    // One in eight is an empty object where an array belongs.
    for (const char* key : {"weight", "intensity", "traceGain"})
        m.Add(key, [&] { return random.OneIn(8) ? std::string("{}") : RefNumberArray(random, RefCurveLength(random), -1, 2); });
    // Bounces nest at most two deep: events at depth 0 and 1 may hold one or two sources, events
    // at depth 2 none. Without this limit nothing but chance would end the recursion.
    if (depth < 2 && random.OneIn(6)) {
        m.Add("bounceSource", [&] {
            std::string sources = "[";
            const int count = 1 + random.Below(2);
            for (int i = 0; i < count; ++i) sources += (i ? ", " : "") + RefEvent(random, files, depth + 1);
            return sources + "]";
        });
    }
    if (random.OneIn(10))
        for (int i = 0; i < 30; ++i) event.Raw("extra" + std::to_string(i), "[]");
    return event.Close();
}

// Files in the project's folder and elsewhere, some there and some missing, some stored with an id.
RefFiles MakeRefFiles(const TempDir& dir, RefRandom& random) {
    RefFiles files;
    // The remainders by 3, 4 and 5 mix the properties independently: i = 3 is absolute and
    // missing, while i = 19 is relative, missing and without an id. In all, 8 of the 24 paths are
    // absolute, 6 files are missing and 4 have no id.
    for (int i = 0; i < 24; ++i) {
        const bool relative = i % 3 != 0;
        const std::string name = "Audio/sound_" + std::to_string(i) + ".wav";
        const std::string absolute = dir.File((relative ? "proj/" : "lib/") + name);
        // Size and letter both depend on i, so no two of the files are alike.
        if (i % 4 != 3) qvtest::PutFile(dir, (relative ? "proj/" : "lib/") + name, std::string(100 + i * 7, char('a' + i)));
        files.stored.push_back(relative ? name : absolute);
        char id[17];
        // Sixteen hex digits and the closing zero fill the 17 characters. The number is drawn even
        // for a file that ends up without an id, so the later draws do not depend on which files
        // have one.
        std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(random.Next()));
        files.ids.push_back(i % 5 == 4 ? std::string() : std::string(id));
    }
    return files;
}

std::string MakeRefProject(const TempDir& dir) {
    // With the seed fixed, the order of the calls below decides the whole text: files first, then
    // events, then layers.
    RefRandom random{0x5eed1234abcdULL};
    const RefFiles files = MakeRefFiles(dir, random);
    constexpr int kEvents = 90;
    constexpr int kLayers = 900;
    RefObject root;
    root.Raw("format", "\"Quorvane\"");
    // Lower than the 9 the writer stores, so the open also has to cope with a file of an earlier
    // version.
    root.Raw("version", "7");
    root.Raw("totalDuration", "600");
    // Two shapes, the second without a weight curve, while the events' userShapeIdx may also point
    // before or past them.
    root.Raw("userShapes", R"([{"name": "Mine", "weight": [0.5, 1]}, {"name": "Yours"}])");
    std::string events = "[";
    for (int i = 0; i < kEvents; ++i) events += (i ? ", " : "") + RefEvent(random, files, 0);
    root.Raw("events", events + "]");
    std::string layers = "[";
    for (int i = 0; i < kLayers; ++i) layers += (i ? ", " : "") + RefLayer(random, files, kEvents);
    root.Raw("results", layers + "]");
    return root.Close();
}

// FNV-1a over the dump of one part of what the open gave.
class RefDigest {
public:
    // The temporary folder is part of the absolute paths and differs between runs, so Text
    // replaces it before hashing. It must not be empty, since an empty string is found at each
    // position and the loop in Text would not end.
    explicit RefDigest(std::string folder) : folder_(std::move(folder)) {}
    void Text(std::string_view text) {
        std::string copy(text);
        for (std::size_t at = copy.find(folder_); at != std::string::npos; at = copy.find(folder_, at))
            copy.replace(at, folder_.size(), "<dir>");
        Bytes(copy);
        // Ends each item, so that "ab" followed by "c" does not hash like "a" followed by "bc".
        Bytes("|");
    }
    // Hashes the exact bits of the value, so the smallest difference shows, even 0 against -0.
    // Integers, flags and floats fit a double without loss; 1 becomes the text
    // 4607182418800017408.
    void Number(double value) { Text(std::to_string(std::bit_cast<std::uint64_t>(value))); }
    void Floats(const float* values, int count) {
        for (int i = 0; i < count; ++i) Number(values[i]);
    }
    std::uint64_t value() const { return hash_; }

private:
    void Bytes(std::string_view bytes) {
        // The cast keeps bytes above 127 from being sign-extended into the upper bits, which would
        // make the digest depend on whether char is signed. The multiplication is meant to wrap at
        // 64 bits.
        for (const char c : bytes) hash_ = (hash_ ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    }
    std::string folder_;
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

void DigestSource(RefDigest& d, const LayerSource& source) {
    d.Text(source.filepath);
    d.Text(source.fileId);
    d.Number(source.offset);
    d.Number(source.duration);
    d.Text(source.name);
}

// The order of the fields is part of the digest: adding, removing or moving one changes the value
// expected at the end even if the reader gives the same layer.
void DigestLayer(RefDigest& d, const Layer& l) {
    d.Text(l.name);
    d.Text(l.filepath);
    d.Text(l.fileId);
    // A braced list in a range for needs elements of one type, hence the separate loops for
    // floats, integers and flags, and the int casts in the second.
    for (const float value : {l.sourceOffset, l.sourceDuration, l.startTime, l.duration, l.weight, l.fadeIn,
                              l.fadeOut, l.sourceCharacter, l.audioSyncOffset, l.layerGain, l.userVolume, l.normGain,
                              l.deconOffset, l.pitchShift, l.pitchVarShift, l.detectedPitch, l.detectedCents,
                              l.pitchConfidence, l.scaleSnap, l.alloyMorph, l.alloyTransferDepth,
                              l.alloyAttackGraft, l.alloyMicroPitch})
        d.Number(value);
    for (const int value : {l.eventIdx, l.track, l.group, l.groupTrack, l.procMode, l.fmt, l.srcFmt, l.foldIndex,
                            int(l.foldPin), int(l.foldState), l.foldTarget, l.detectedNote, l.alloyAlgo,
                            l.alloyFilterBands, l.historyCursor})
        d.Number(value);
    for (const bool value : {l.transient, l.muted, l.placeholder, l.sourceMissing, l.hasFillGain, l.hasDeconGain,
                             l.hasCrowdGain, l.hasIntGain, l.hasEqGains, l.fillLoop, l.alloyCurves})
        d.Number(value);
    // The curves are hashed at full length whether or not their flags are set, so values left in
    // an unused curve count as well.
    d.Floats(l.bandEnergy, kBandCount);
    d.Floats(l.fillGain.data(), kFillGainPoints);
    d.Floats(l.deconGain.data(), kShortCurvePoints);
    d.Floats(l.crowdGain.data(), kShortCurvePoints);
    d.Floats(l.intGain.data(), kLayerCurvePoints);
    d.Floats(l.eqGains, kBandCount);
    d.Floats(l.alloyWeight.data(), kShortCurvePoints);
    d.Floats(l.alloyIntensity.data(), kShortCurvePoints);
    // The count goes in before the items, so that an empty list also leaves its mark.
    d.Number(double(l.fillChunks.size()));
    for (const FillChunk& chunk : l.fillChunks) {
        d.Number(chunk.start);
        d.Number(chunk.length);
        d.Number(chunk.crossfade);
    }
    DigestSource(d, l.alloyMid);
    DigestSource(d, l.alloyHigh);
    DigestSource(d, l.alloyEnv);
    // Only the number of entries is hashed, not what they hold.
    d.Number(double(l.soundHistory.size()));
}

// Calls itself for the events inside a bounce, so a difference at any depth reaches the digest of
// the outermost event.
void DigestEvent(RefDigest& d, const Event& e) {
    for (const float value : {e.time, e.duration, e.spread, e.weightCenter, e.intensityScale, e.weightOffset,
                              e.syncOffset, e.gain, e.alloyMorph, e.pitchVariation, e.reverbSend, e.panX, e.panY,
                              e.panZ, e.clipSourceOffset, e.clipSourceDuration, e.clipFadeIn, e.clipFadeOut,
                              e.clipPitchRate, e.clipWeight})
        d.Number(value);
    for (const int value : {e.shape, e.userShapeIdx, int(e.fmtOverride), e.scaleTuneOverride, e.fillLayers,
                            e.groupOverride, e.sceneLink, e.sceneCrossfade, e.intensityMode})
        d.Number(value);
    for (const bool value : {e.locked, e.muted, e.hero, e.alloy, e.panManual, e.panKept, e.sceneFill, e.pinned,
                             e.exactLayers, e.clipReverse, e.hasTraceGain})
        d.Number(value);
    d.Text(e.keywords);
    d.Text(e.pinnedFile);
    d.Text(e.pinnedFileId);
    d.Text(e.folder);
    d.Text(e.libFilter);
    d.Text(e.presetName);
    // Each of the four pin lists is hashed with its own length, because the project may give them
    // different lengths or leave some out.
    d.Number(double(e.pinnedFiles.size()));
    for (const std::string& path : e.pinnedFiles) d.Text(path);
    d.Number(double(e.pinnedFileIds.size()));
    for (const std::string& id : e.pinnedFileIds) d.Text(id);
    d.Number(double(e.bedLayerLoop.size()));
    for (const std::uint8_t loop : e.bedLayerLoop) d.Number(loop);
    d.Number(double(e.bedLayerWeight.size()));
    for (const float weight : e.bedLayerWeight) d.Number(weight);
    d.Floats(e.weight, kCurvePoints);
    d.Floats(e.intensity, kCurvePoints);
    d.Floats(e.traceGain, kCurvePoints);
    d.Number(double(e.bounceSource.size()));
    for (const Event& source : e.bounceSource) DigestEvent(d, source);
}

TEST(ProjectOpenReference, EveryFieldOfAGeneratedProjectIsWhatTheReferenceReaderGave) {
    TempDir dir;
    const std::string path = dir.File("proj/Film.qvproj");
    // Building the text also puts the sound files on disk, so they are there before the open looks
    // for them.
    ASSERT_TRUE(qvtest::WriteFileBytes(path, MakeRefProject(dir)));

    FileIdRegistry registry;
    std::uint64_t counter = 0;  // ids drawn for files stored without one, the same in every run
    // Each byte is the low byte of the counter times 37: 37, 74, 111 and so on, with 259 stored as
    // 3 for the seventh. As 37 is odd, all 256 values come up before the sequence repeats. The
    // lambda refers to counter, which must therefore live as long as the open uses the registry.
    registry.randomSource = [&counter](void* out, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) static_cast<unsigned char*>(out)[i] = static_cast<unsigned char>(++counter * 37);
        return true;
    };
    ProjectDocument document;
    ProjectFileSettings settings;
    const ProjectLoadResult result = ReadProjectFileAndSettings(path, document, settings, registry);
    // ok and damaged are separate answers: a file with bad values still opens and is only marked.
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.damaged);  // the file holds values of the wrong type
    // The counts match those generated, so an entry that is not an object has to keep its place;
    // dropping it would also shift the later events away from the eventIdx of their layers.
    ASSERT_EQ(document.events.size(), 90u);
    ASSERT_EQ(document.layers.size(), 900u);

    const std::string folder = dir.path().string();
    // Three digests instead of one, so a failure tells whether events, layers, or missing files
    // and ids have changed.
    RefDigest events(folder), layers(folder), rest(folder);
    for (const Event& event : document.events) DigestEvent(events, event);
    for (const Layer& layer : document.layers) DigestLayer(layers, layer);
    // Hashed in the order reported, so that order is part of what is compared.
    for (const std::string& missing : result.missingFiles) rest.Text(missing);
    std::vector<std::string> ids;
    for (const auto& [id, entry] : registry.entries) ids.push_back(id.Text() + " " + entry.path);
    // Sorted so that the digest does not depend on the order in which the registry keeps its
    // entries.
    std::sort(ids.begin(), ids.end());
    for (const std::string& id : ids) rest.Text(id);

    // These values hold for this generator, this field order and this reader together, so a change
    // to any of the three can make them differ. On a mismatch the new value is printed in hex.
    EXPECT_EQ(events.value(), 0xf512011d7e1117dcULL) << std::hex << events.value();
    EXPECT_EQ(layers.value(), 0x95df394cbc3fd12aULL) << std::hex << layers.value();
    EXPECT_EQ(rest.value(), 0xa02ece7e35324592ULL) << std::hex << rest.value();
}

}  // namespace
