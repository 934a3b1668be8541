/*
 * Writes AAF files from short clip lists with WriteAafWithHandles, reads them back and compares
 * the stored objects with what the sequence rules should give. Most tests fill a Session and pass
 * it to WriteSession, which spreads it over the writer's parallel lists, captures the printed
 * output and checks the structure of the file before returning the parsed content.
 * DescribeSequence then turns one slot into short texts that can be compared as a list. The last
 * test calls the overload that takes AafClip objects, and checks the notes it returns against its
 * printed output.
 */
#include "aaf/file/aaf_ids.h"
#include "support/aaf_clip_lists.h"
#include "aaf/write/aaf_read_back.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace {

// Times are in samples at 48000 per second. The cases fill this by position, as in {0, 100, 0, 0,
// 0, 0.5f} for a gain, so reordering the fields would silently change what they mean.
struct ClipEntry {
    std::int64_t pos;
    std::int64_t len;
    std::int64_t offset = 0;
    std::int32_t fadeIn = 0;
    std::int32_t fadeOut = 0;
    float gain = 1.0f;
    bool envelope = false;
    std::int32_t track = 0;
};

struct Session {
    std::vector<ClipEntry> clips;
    std::vector<std::string> trackNames;
    std::vector<AafMarker> markers;
    AafChannelLayout layout;
    float fps = 25.0f;
    float startSeconds = 0.0f;
};

struct Result {
    AafStoredFile file;
    std::string out;
    std::vector<std::string> problems;
};

// Writes the session with handles (clip k named "c<k>", its own essence file) and reads it back.
Result WriteSession(const Session& s) {
    // The directory belongs to this call alone, so the file is read and checked here, and callers
    // work on the parsed copy in the Result.
    qvtest::TempDir dir;
    std::vector<std::string> paths, names;
    std::vector<std::int64_t> positions, lengths, offsets, essence;
    std::vector<std::int32_t> tracks, fadeIns, fadeOuts;
    std::vector<float> gains;
    std::vector<AafVolumeEnvelope> envelopes;
    for (std::size_t k = 0; k < s.clips.size(); ++k) {
        const ClipEntry& c = s.clips[k];
        // No WAV is created under these paths. The writer is told the essence length separately,
        // and every clip has 1000 samples of source left after its end.
        paths.push_back("/e/" + std::to_string(k) + ".wav");
        names.push_back("c" + std::to_string(k));
        positions.push_back(c.pos);
        lengths.push_back(c.len);
        offsets.push_back(c.offset);
        essence.push_back(c.len + c.offset + 1000);
        tracks.push_back(c.track);
        fadeIns.push_back(c.fadeIn);
        fadeOuts.push_back(c.fadeOut);
        gains.push_back(c.gain);
        AafVolumeEnvelope e;
        e.enabled = c.envelope;
        // The points are filled in for disabled envelopes as well, so a clip that is wrapped
        // although its envelope is off would show up in the described sequence.
        for (int i = 0; i < 64; ++i) e.points[i] = 0.5f;
        envelopes.push_back(e);
    }
    Result r;
    const std::string path = dir.File("session.aaf");
    testing::internal::CaptureStdout();
    bool ok = WriteAafWithHandles(path, paths, names, positions, lengths, offsets, essence, tracks, s.trackNames, 48000,
                                  fadeIns, fadeOuts, s.markers, envelopes, gains, s.layout, s.fps, s.startSeconds);
    // The capture is ended before the first check, so the printed text is at hand for the failure
    // message.
    r.out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << r.out;
    std::string error;
    EXPECT_TRUE(ReadAafStoredFile(path, r.file, error)) << error;
    r.problems = aaftest::CheckStoredStructure(path);
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list. The two checks below rely on the same thing.
    EXPECT_TRUE(r.problems.empty()) << r.problems.front();
    std::vector<std::string> missing = aaftest::MissingRequiredProperties(r.file);
    EXPECT_TRUE(missing.empty()) << missing.front();
    std::vector<std::string> unresolved = aaftest::UnresolvedWeakReferences(r.file);
    EXPECT_TRUE(unresolved.empty()) << unresolved.front();
    return r;
}

using Texts = std::vector<std::string>;

}  // namespace

TEST(AafCompositionTest, SequenceRulesGiveTheExpectedComponents) {
    // A head cut moves the source offset along with the start: position -100 and length 1000
    // become C900@100. Fades are held to half the clip, so 700 of 1000 becomes 500 and 90 of 100
    // becomes 50. Gains are stored as fractions over 85899345: 0.5 gives 42949672.5, stored as
    // 42949673, and the upper limit of 25 gives 2147483625, which still fits a signed 32-bit
    // integer. A gain as near to 1 as 1.0005 counts as unity and adds no wrapper.
    struct Case {
        const char* what;
        std::vector<ClipEntry> clips;
        // C1000@0:c0 is a clip of 1000 samples read from source offset 0, F300 a filler, T500/250
        // a transition of 500 samples with its cut point at 250, and G a gain wrapped around what
        // stands in the brackets. A transition overlaps both neighbours, so its length is
        // subtracted from the total: C1000, T500 and C1500 last 2000 samples. That is why a
        // fade-in needs a filler in front of it and a fade-out one behind it.
        Texts sequence;
        Texts lines;  // parts of the printed warnings, in order
    } cases[] = {
        {"crossfade of two overlapping clips", {{0, 1000}, {500, 1500}}, {"C1000@0:c0", "T500/250", "C1500@0:c1"}, {}},
        {"clip inside the earlier one is dropped", {{0, 1000}, {200, 600}}, {"C1000@0:c0"},
         {"clip 1 fully overlapped on its track - dropped (600 samples)"}},
        {"dropped, then head trimmed",
         {{0, 1000}, {100, 100}, {500, 1000}},
         {"C1000@0:c0", "C500@500:c2"},
         {"clip 1 fully overlapped on its track - dropped (100 samples)",
          "clip 2 overlaps the previous clip by 500 samples - head trimmed to stay at timecode"}},
        {"negative position trimmed", {{-100, 1000, 0}}, {"C900@100:c0"}, {}},
        {"a head cut at zero takes its fade-in", {{-100, 1000, 0, 300}}, {"C900@100:c0"}, {}},
        {"fade-in at the start", {{0, 1000, 0, 300}}, {"F300", "T300/0", "C1000@0:c0"}, {}},
        {"fade-in held to half the clip", {{0, 1000, 0, 700}}, {"F500", "T500/0", "C1000@0:c0"}, {}},
        {"fade-in after a gap", {{2000, 1000, 0, 100}}, {"F2100", "T100/0", "C1000@0:c0"}, {}},
        {"fade-out", {{0, 1000, 0, 0, 200}}, {"C1000@0:c0", "T200/200", "F200"}, {}},
        {"fade-out held to half the clip", {{0, 100, 0, 0, 90}}, {"C100@0:c0", "T50/50", "F50"}, {}},
        {"zero and negative lengths skipped", {{0, 0}, {10, -5}, {100, 50}}, {"F100", "C50@0:c2"}, {}},
        {"clip wholly before zero skipped", {{-500, 400}, {0, 10}}, {"C10@0:c1"}, {}},
        // The earlier clip's fade-in leaves the crossfade 600 of the 800 overlap: the later clip
        // loses 200 more of its head, so it still starts at 200 + 200 in the sequence.
        {"crossfade shorter than the overlap",
         {{0, 1000, 0, 400}, {200, 2000}},
         {"F400", "T400/0", "C1000@0:c0", "T600/300", "C1800@200:c1"},
         {}},
        {"equal positions keep clip order", {{0, 500}, {0, 1000}}, {"C500@0:c0", "C500@500:c1"},
         {"clip 1 overlaps the previous clip by 500 samples"}},
        {"unity gain not wrapped", {{0, 100, 0, 0, 0, 1.0005f}}, {"C100@0:c0"}, {}},
        {"half gain", {{0, 100, 0, 0, 0, 0.5f}}, {"G100{V0}(G100{K42949673/85899345}(C100@0:c0))"}, {}},
        {"gain held at 25", {{0, 100, 0, 0, 0, 30.0f}}, {"G100{V0}(G100{K2147483625/85899345}(C100@0:c0))"}, {}},
        {"negative gain is unity", {{0, 100, 0, 0, 0, -1.0f}}, {"C100@0:c0"}, {}},
        {"not-a-number gain is unity", {{0, 100, 0, 0, 0, std::numeric_limits<float>::quiet_NaN()}}, {"C100@0:c0"}, {}},
        {"envelope at unity gain", {{0, 100, 0, 0, 0, 1.0f, true}}, {"G100{V64}(C100@0:c0)"}, {}},
    };
    for (const Case& c : cases) {
        Session s;
        s.clips = c.clips;
        Result r = WriteSession(s);
        EXPECT_EQ(aaftest::DescribeSequence(r.file, 1), c.sequence) << c.what;
        // Each search starts where the last one matched, so warnings printed in another order
        // fail.
        std::size_t at = 0;
        for (const std::string& line : c.lines) {
            at = r.out.find(line, at);
            EXPECT_NE(at, std::string::npos) << c.what << ": " << line << "\n" << r.out;
            if (at == std::string::npos) break;
        }
        // The sequence's length is where its last clip ends on the timeline.
        const AafObject* slot = aaftest::SlotById(*aaftest::CompositionMob(r.file), 1);
        std::int64_t length = 0, end = 0;
        GetAafInt(*AafChild(*slot, kPidMobSlotSegment), kPidComponentLength, length);
        for (const ClipEntry& clip : c.clips) end = std::max(end, clip.pos + clip.len);
        // A sequence that closes with a filler, as after a fade-out, is left out of this
        // comparison.
        if (c.sequence.back().front() != 'F') {
            EXPECT_EQ(length, end) << c.what;
        }
    }
}

TEST(AafCompositionTest, ManyClipsAtOnePositionKeepTheirClipOrder) {
    // Each later clip overlaps all before it but its own last sample: kept in clip order, every one
    // after the first is trimmed to that sample, one after another.
    Session s;
    // Clip k covers samples 0 to 99 + k. Clip 1 has 101 samples and the one before it ends at 100,
    // so only its sample 100 is left, written as C1@100. An unstable sort by position could put a
    // longer clip first and swallow the shorter ones.
    for (int k = 0; k < 40; ++k) s.clips.push_back({0, 100 + k});
    Result r = WriteSession(s);
    Texts expected = {"C100@0:c0"};
    for (int k = 1; k < 40; ++k) expected.push_back("C1@" + std::to_string(99 + k) + ":c" + std::to_string(k));
    EXPECT_EQ(aaftest::DescribeSequence(r.file, 1), expected);
}

TEST(AafCompositionTest, GainCountersReportWrappedSegments) {
    Session s;
    // The middle clip keeps unity gain, so three segments are counted but only two have a gain to
    // wrap. The spaces between the clips keep the overlap rules out of the count.
    s.clips = {{0, 100, 0, 0, 0, 0.5f}, {200, 100}, {400, 100, 0, 0, 0, 2.0f}};
    Result r = WriteSession(s);
    EXPECT_NE(r.out.find("[AAF] 3 clip segment(s): 2 with gain, 2 wrapped\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("MISMATCH"), std::string::npos);
}

TEST(AafCompositionTest, TheMobHoldsTimecodeTracksAndMarkers) {
    Session s;
    // The only clip is on track index 2. Tracks 0 and 3 have neither a name nor a clip and get no
    // slot, so slot ids run behind the track indices: track 1 is slot 1 and track 2 is slot 2.
    s.clips = {{0, 48000, 0, 0, 0, 1.0f, false, 2}};
    s.trackNames = {"", "Dialog", "", ""};
    s.markers = {{96000, "second"}, {-10, "gone"}, {48000, "first \xC3\xA9"}};
    s.fps = 29.97f;
    s.startSeconds = 10.0f;
    Result r = WriteSession(s);
    const AafObject* mob = aaftest::CompositionMob(r.file);
    ASSERT_NE(mob, nullptr);
    EXPECT_EQ(aaftest::Name(*mob, kPidMobName), "Quorvane Timeline");

    const AafObject* tc = aaftest::SlotById(*mob, 100);
    ASSERT_NE(tc, nullptr);
    EXPECT_EQ(aaftest::Name(*tc, kPidMobSlotSlotName), "TC");
    const AafObject* timecode = AafChild(*tc, kPidMobSlotSegment);
    ASSERT_TRUE(timecode && timecode->classId == kClassTimecode);
    std::int64_t start = 0, length = 0;
    std::uint64_t fps = 0;
    GetAafInt(*timecode, kPidTimecodeStart, start);
    GetAafUInt(*timecode, kPidTimecodeFPS, fps);
    GetAafInt(*timecode, kPidComponentLength, length);
    // The rate 29.97 is stored as the whole number 30, and the start is counted in frames: 10 s at
    // 30 per second gives 300. The length stays in samples.
    EXPECT_EQ(start, 300);
    EXPECT_EQ(fps, 30u);
    EXPECT_EQ(length, 48000);

    // The named track without clips gets one filler as long as the latest clip end.
    EXPECT_EQ(aaftest::Name(*aaftest::SlotById(*mob, 1), kPidMobSlotSlotName), "Dialog");
    EXPECT_EQ(aaftest::DescribeSequence(r.file, 1), Texts{"F48000"});
    // The default name counts from the track's index, 2 + 1, and not from the slot id.
    EXPECT_EQ(aaftest::Name(*aaftest::SlotById(*mob, 2), kPidMobSlotSlotName), "Track 3");
    EXPECT_EQ(aaftest::DescribeSequence(r.file, 2), Texts{"C48000@0:c0"});

    // The event slot takes the number of slots before it plus one: the timecode and two tracks
    // make 3, so its id is 4.
    const AafObject* events = aaftest::SlotById(*mob, 4);
    ASSERT_TRUE(events && events->classId == kClassEventMobSlot);
    EXPECT_EQ(FindAafProperty(*events, kPidMobSlotSlotName), nullptr);
    const auto* markers = AafElements(*AafChild(*events, kPidMobSlotSegment), kPidSequenceComponents);
    // The marker at -10 is dropped, and the other two come out sorted by position although the
    // later one was given first.
    ASSERT_TRUE(markers && markers->size() == 2);
    std::int64_t first = 0, second = 0;
    GetAafInt(*(*markers)[0], kPidEventPosition, first);
    GetAafInt(*(*markers)[1], kPidEventPosition, second);
    EXPECT_EQ(first, 48000);
    EXPECT_EQ(second, 96000);
    // The two UTF-8 bytes of the accented letter have to survive being written and read back.
    EXPECT_EQ(aaftest::Name(*(*markers)[0], kPidEventComment), "first \xC3\xA9");

    // Every definition is registered once (every weak reference resolves: WriteSession checks).
    const AafObject* dictionary = AafChild(*AafChild(r.file.root, kPidRootHeader), kPidHeaderDictionary);
    // One set serves all properties of the dictionary, so a key repeated in two different lists
    // fails as well as one repeated within a list.
    std::set<std::vector<std::uint8_t>> seen;
    for (const AafProperty& p : dictionary->properties)
        for (const auto& key : p.keys) EXPECT_TRUE(seen.insert(key).second);
}

TEST(AafCompositionTest, AnEmptySessionHoldsOnlyTheTimecodeSlot) {
    Session s;
    // A frame rate of 0 cannot be stored as it is; the writer falls back to 24. With no clips to
    // set the length, the timecode lasts 60 s.
    s.fps = 0.0f;
    Result r = WriteSession(s);
    const AafObject* mob = aaftest::CompositionMob(r.file);
    ASSERT_NE(mob, nullptr);
    const auto* slots = AafElements(*mob, kPidMobSlots);
    // Without markers there is no event slot either.
    ASSERT_TRUE(slots && slots->size() == 1);
    const AafObject* timecode = AafChild(*aaftest::SlotById(*mob, 100), kPidMobSlotSegment);
    std::int64_t length = 0;
    std::uint64_t fps = 0;
    GetAafInt(*timecode, kPidComponentLength, length);
    GetAafUInt(*timecode, kPidTimecodeFPS, fps);
    EXPECT_EQ(length, 48000 * 60);
    EXPECT_EQ(fps, 24u);
}

TEST(AafCompositionTest, SixChannelGroupsBecomeCombinersWithTheirAttributes) {
    Session s;
    // Group 7: four clips on channels 0, 1, 1 (taken: set aside) and 4; group 9: one clip.
    s.clips = {{0, 100, 0, 0, 0, 1.0f, false, 0}, {0, 100, 0, 0, 0, 1.0f, false, 0},
               {0, 100, 0, 0, 0, 1.0f, false, 0}, {0, 100, 0, 0, 0, 1.0f, false, 0},
               {500, 100, 0, 0, 0, 1.0f, false, 0}};
    s.layout.enabled = true;
    // The two lists run parallel to the clips. Clip 2 asks for channel 1, which clip 1 already
    // holds, and ends up on channel 2, the first free one; clip 3 keeps channel 4. Channels 3 and
    // 5 are filled with silence of the same length, so each M group has six inputs. The second
    // group starts at 500, hence the F400 between them.
    s.layout.clipGroups = {7, 7, 7, 7, 9};
    s.layout.clipChannels = {0, 1, 1, 4, 0};
    s.layout.trackChannels = {{0, 6}};
    Result r = WriteSession(s);
    EXPECT_EQ(aaftest::DescribeSequence(r.file, 1),
              (Texts{"M100(C100@0:c0,C100@0:c1,C100@0:c2,F100,C100@0:c3,F100)", "F400",
                     "M100(C100@0:c4,F100,F100,F100,F100,F100)"}));

    const AafObject* mob = aaftest::CompositionMob(r.file);
    const AafObject* slot = aaftest::SlotById(*mob, 1);
    // These two properties are extensions, so their ids are assigned within the file, from 0x8000
    // up, and have to be looked up there.
    std::uint16_t trackFormat = AafLocalPid(r.file, kAafTimelineMobAttributeList);
    std::uint16_t ignoreTracking = AafLocalPid(r.file, kAafComponentAttributeList);
    ASSERT_GE(trackFormat, 0x8000);
    ASSERT_GE(ignoreTracking, 0x8000);
    // Succeeds only if the list holds exactly one tagged value, so an additional attribute fails
    // the test too.
    auto tagged = [](const AafObject& object, std::uint16_t pid, std::string& name, std::int32_t& value) {
        const auto* list = AafElements(object, pid);
        if (!list || list->size() != 1) return false;
        name = aaftest::Name(*list->front(), kPidTaggedValueName);
        const AafProperty* v = FindAafProperty(*list->front(), kPidTaggedValueValue);
        // The number is the last four of the 21 bytes, low byte first. The top byte is widened to
        // unsigned before the shift, so a set high bit does not land in the sign of an int.
        if (!v || v->data.size() != 21) return false;
        value = static_cast<std::int32_t>(v->data[17] | v->data[18] << 8 | v->data[19] << 16 |
                                          std::uint32_t(v->data[20]) << 24);
        return true;
    };
    std::string name;
    std::int32_t value = -1;
    ASSERT_TRUE(tagged(*slot, trackFormat, name, value));
    EXPECT_EQ(name, "_TRACK_FORMAT");
    EXPECT_EQ(value, 3);
    // The second attribute sits on the combiner inside the sequence, not on the slot; component 0
    // is the first group.
    const AafObject* combiner = (*AafElements(*AafChild(*slot, kPidMobSlotSegment), kPidSequenceComponents))[0].get();
    ASSERT_TRUE(tagged(*combiner, ignoreTracking, name, value));
    EXPECT_EQ(name, "_IGNORE_TRACKING");
    EXPECT_EQ(value, 0);
}

TEST(AafCompositionTest, SlotIdsStayUniqueWithManyTracks) {
    // 98 tracks: the event slot's count + 1 is the timecode's 100; 100 tracks: so is a track's.
    for (int trackCount : {98, 100}) {
        Session s;
        // One clip per track gives each track a slot. The marker adds the event slot and the
        // timecode adds its own, hence the count of trackCount + 2.
        for (int t = 0; t < trackCount; ++t) s.clips.push_back({0, 10, 0, 0, 0, 1.0f, false, t});
        s.markers = {{0, "m"}};
        Result r = WriteSession(s);
        std::set<std::uint64_t> ids;
        const auto* slots = AafElements(*aaftest::CompositionMob(r.file), kPidMobSlots);
        ASSERT_TRUE(slots && slots->size() == static_cast<std::size_t>(trackCount) + 2);
        for (const auto& slot : *slots) {
            std::uint64_t id = 0;
            ASSERT_TRUE(GetAafUInt(*slot, kPidMobSlotSlotID, id));
            EXPECT_TRUE(ids.insert(id).second) << trackCount << " tracks, id " << id;
        }
        // Track index 99 would take id 100, which belongs to the timecode, so it moves on to 101
        // while its name still says 100.
        if (trackCount == 100) {
            EXPECT_EQ(aaftest::Name(*aaftest::SlotById(*aaftest::CompositionMob(r.file), 101), kPidMobSlotSlotName),
                      "Track 100");
        }
    }
}

// Every clip the sequence rules cut or leave out is named in the notes, with the clip it lies under
// and its track, and only those: a crossfade cuts nothing. A clip without a name of its own goes by
// its source's.
TEST(AafCompositionTest, EveryClipCutOrLeftOutIsNamed) {
    struct Case {
        const char* what;
        std::vector<ClipEntry> clips;
        // The milliseconds follow from 48000 samples per second: 500 samples are 10.4 ms and 96
        // samples are 2.0 ms.
        Texts notes;
    } cases[] = {
        {"inside the one before", {{0, 1000}, {200, 600}}, {"n1: lies wholly inside n0 on Dialog - left out"}},
        {"at the position of the one before",
         {{0, 500}, {0, 1000}},
         {"n1: overlaps n0 on Dialog - its first 500 samples (10.4 ms) are cut"}},
        {"before zero",
         {{-96, 1000}},
         {"n0: starts before the timeline's start on Dialog - its first 96 samples (2.0 ms) are cut"}},
        {"wholly before zero", {{-500, 400}, {0, 10}}, {"n0: lies wholly before the timeline's start on Dialog - left out"}},
        {"a crossfade", {{0, 1000}, {500, 1500}}, {}},
        {"without a name", {{0, 1000}, {200, 600, 0, 0, 0, 1.0f, false, 1}, {300, 100, 0, 0, 0, 1.0f, false, 1}},
         {"c2: lies wholly inside c1 on Track 2 - left out"}},
    };
    qvtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<AafClip> clips;
        for (std::size_t k = 0; k < c.clips.size(); ++k) {
            const ClipEntry& entry = c.clips[k];
            AafClip clip;
            clip.essencePath = "/e/" + std::to_string(k) + ".wav";
            clip.sourceName = "c" + std::to_string(k);
            // Only clips on track 0 get a name of their own. Those on track 1 must show up as c1
            // and c2, and their track, which trackNames does not cover, as Track 2.
            if (entry.track == 0) clip.name = "n" + std::to_string(k);
            clip.position = entry.pos;
            clip.length = entry.len;
            clip.essenceLength = entry.len + 1000;
            clip.track = entry.track;
            clips.push_back(clip);
        }
        AafSession session;
        session.trackNames = {"Dialog"};
        std::string error;
        std::vector<std::string> notes;
        testing::internal::CaptureStdout();
        const bool written = WriteAafWithHandles(dir.File("notes.aaf"), clips, session, error, &notes);
        // The capture ends before the assertion, so a failed write does not leave stdout
        // redirected for later tests.
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(written) << error;
        // The whole list is compared, so an unneeded note fails as well; the crossfade case
        // expects none. Each note must also be printed as a line of its own behind the [AAF]
        // prefix.
        EXPECT_EQ(notes, c.notes);
        for (const std::string& note : c.notes) EXPECT_NE(out.find("[AAF] " + note + "\n"), std::string::npos) << out;
    }
}
