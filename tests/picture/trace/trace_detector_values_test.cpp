// The trace detector's exact results on generated tables (noise, hits, swells, cuts, a restless
// picture, the model's composite, short and long windows), held as digests of every event field
// and of every column the detector writes. The detector's inner steps (window order statistics,
// box sums, peak measuring, curve sampling) have fast forms; these digests were taken from the
// plain forms, so any change of a single bit in any field shows here, named by its field.
//
// When a change of the results is meant, the failure message prints the new table row.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "picture/trace/trace_detector.h"

namespace {

// Rows are 0.1 s apart, and this one rate sets the frame times, the duration and analysisFps, so
// the three always agree. A 3000-row table lasts 300 s, and windowSec values of 0.5, 2.3 and 12
// span the time of 5, 23 and 120 rows. Changing the rate changes the times and so the digests.
constexpr float kValuesFps = 10.0f;

// The recipe for one table. The three "Every" members are periods that FillValuesTable uses as
// divisors, so it tests each against 0 first. Adding a member at the end with a default value, as
// quantum has, leaves the existing rows below valid.
struct ValuesTable {
    const char* name;
    int rows;
    unsigned seed;
    float noise;        // level of the restless features
    int flashEvery;     // rows between flashes, 0 for none
    int swellEvery;     // rows between slow swells, 0 for none
    int cutEvery;       // rows between cuts, 0 for none
    bool model;         // the model's composite instead of the default one
    float windowSec;    // the adaptive window
    float quantum = 0;  // features rounded to steps of this, so equal values abound (0: none)
};

// The order here is the order of kValuesExpected, because the test pairs the two by index. A new
// recipe needs a new expected row at the same place. The two quantum values are powers of two, so
// the rounded features are exact floats and equal steps compare equal bit for bit.
const ValuesTable kValuesTables[] = {
    {"noise", 3000, 1, 0.08f, 0, 0, 0, false, 4.0f},
    {"hits", 3000, 2, 0.02f, 23, 0, 0, false, 4.0f},
    {"swells", 3000, 3, 0.02f, 0, 170, 0, false, 4.0f},
    {"cuts", 3000, 4, 0.05f, 0, 0, 311, false, 4.0f},
    {"restless", 4000, 5, 0.06f, 37, 300, 457, false, 4.0f},
    {"model", 3000, 6, 0.05f, 29, 230, 401, true, 4.0f},
    {"short window", 3000, 7, 0.05f, 31, 190, 277, false, 0.5f},
    {"odd window", 3000, 8, 0.05f, 19, 260, 350, false, 2.3f},
    {"long window", 3000, 9, 0.05f, 43, 210, 290, false, 12.0f},
    {"steps", 3000, 10, 0.08f, 41, 220, 330, false, 4.0f, 0.0625f},
    {"steps with model", 3000, 11, 0.08f, 0, 240, 0, true, 3.0f, 0.125f},
};

// Fills ta with the table that t describes, the same one for the same recipe. The random draws
// come from a single generator in a fixed order: nine per row, two more on a cut row and two more
// on a flash row. Adding, removing or reordering a draw shifts the values after it, so the digests
// would have to be taken again.
void FillValuesTable(TraceAnalysis& ta, const ValuesTable& t) {
    // Starting from default frames matters: columns that are not set below, such as panY and
    // saturation, keep their defaults instead of values from an earlier use of ta.
    ta.frames.assign(static_cast<size_t>(t.rows), TraceFrame{});
    ta.analysisFps = kValuesFps;
    ta.durationSec = static_cast<float>(t.rows) / kValuesFps;
    ta.events.clear();
    // The C++ standard fixes the numbers mt19937 produces for a seed but leaves the algorithm of
    // uniform_real_distribution to the library, so the expected digests belong to the library they
    // were taken with.
    std::mt19937 random(t.seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    // The picture's base level. It lives outside the loop because it holds from one cut to the
    // next; only a cut row gives it a new value.
    float brightness = 0.4f;
    for (int i = 0; i < t.rows; ++i) {
        TraceFrame& f = ta.frames[i];
        f.time = static_cast<float>(i) / kValuesFps;
        float swell = 0;
        if (t.swellEvery > 0) {
            // The distance in rows from the middle of the current period. With swellEvery 170, row
            // 85 gives d = 0 and a swell of 1, row 96 gives d = 11 and about 0.6, and row 0 gives
            // d = -85 and practically nothing. The swell is thus a bell some tens of rows wide
            // with quiet rows between one and the next.
            const float d = std::fmod(static_cast<float>(i), static_cast<float>(t.swellEvery)) - 0.5f * t.swellEvery;
            swell = std::exp(-0.5f * d * d / 120.0f);
        }
        f.motion = t.noise * u(random) + 0.3f * swell;
        f.localMotionPeak = 2.0f * t.noise * u(random) + 0.5f * swell;
        f.foregroundMass = std::min(1.0f, 0.5f * u(random) + 0.5f * swell);
        f.histogramDiff = 0.4f * t.noise * u(random);
        f.colorTemp = u(random) - 0.5f;
        f.panX = u(random) - 0.5f;
        f.spatialSpread = u(random);
        f.cameraMotion = 0.2f * u(random);
        // Cuts fall in the middle of their period, so the table doesn't open with one: with
        // cutEvery 311 they come at rows 155, 466, 777 and so on.
        if (t.cutEvery > 0 && i % t.cutEvery == t.cutEvery / 2) {
            // This replaces the ordinary value drawn above, whose draw has still been used. A cut
            // lands at 0.6 or more, while ordinary rows stay below 0.4 times the noise, which is
            // 0.02 at a noise of 0.05.
            f.histogramDiff = 0.6f + 0.3f * u(random);
            brightness = 0.2f + 0.5f * u(random);
        }
        f.brightness = brightness + 0.01f * u(random);
        // With flashEvery 23 the flashes come at rows 3, 26, 49 and so on.
        if (t.flashEvery > 0 && i % t.flashEvery == 3) {
            // The flash is added to the frame and not to the base level, so the next row falls
            // back. One flash therefore gives a rise in brightnessDelta followed by a drop, where
            // a cut gives a single lasting step.
            f.brightness += 0.1f + 0.3f * u(random);
            f.motion += 0.2f * u(random);
        }
        // Rounding has to come after the swell, cut and flash terms and before brightnessDelta, so
        // that the delta is the difference of two rounded values. With a quantum of 0.0625, a
        // brightness of 0.41 is 6.56 steps, rounds to 7 and becomes 0.4375.
        if (t.quantum > 0) {
            for (float* v : {&f.motion, &f.localMotionPeak, &f.foregroundMass, &f.histogramDiff, &f.brightness}) {
                *v = t.quantum * std::round(*v / t.quantum);
            }
        }
        // Row 0 has no row before it and gets 0. For the others the previous brightness is already
        // final, flash and rounding included.
        f.brightnessDelta = i > 0 ? f.brightness - ta.frames[i - 1].brightness : 0.0f;
    }
    // The model is reset even for recipes without one, so that a model left in ta can't take part
    // in the result.
    ta.model = TraceModel{};
    if (t.model) {
        ta.model.tm_valid = true;
        // The five weights add up to 1.
        ta.model.tm_w[0] = 0.5f;
        ta.model.tm_w[1] = 0.3f;
        ta.model.tm_w[2] = 0.1f;
        ta.model.tm_w[3] = 0.05f;
        ta.model.tm_w[4] = 0.05f;
        ta.model.tm_defaultCompositeMean = 0.08f;
        ta.model.tm_weightBias = 0.05f;
        ta.model.tm_spotDurScale = 1.2f;
        ta.model.tm_sweepDurScale = 0.9f;
        ta.model.tm_minGap = 0.4f;
    }
    ta.framesRead.store(t.rows);
}

// FNV-1a over bytes, carried across calls.
struct ValuesDigest {
    // The starting value goes into each digest, so changing it invalidates the whole expected
    // table. A digest over no bytes equals it, which is what an event field would show if the
    // detector found no events.
    uint64_t h = 1469598103934665603ull;
    void Add(const void* data, size_t size) {
        const auto* b = static_cast<const unsigned char*>(data);
        // The multiplication wraps modulo 2^64, which is well defined for unsigned numbers.
        // Because each step feeds the next, the same bytes in another order give another digest.
        for (size_t k = 0; k < size; ++k) h = (h ^ b[k]) * 1099511628211ull;
    }
};

// The digest of one member over all events (or all frames), in their order.
template <typename Record, typename Member>
uint64_t ValuesDigestOf(const std::vector<Record>& records, Member Record::*member) {
    ValuesDigest d;
    // The raw bytes are digested, which is stricter than ==: 0.0 and -0.0 compare equal but differ
    // here. An array member is taken whole through sizeof. This suits only members whose bytes are
    // their value; a std::string or a pointer would put an address into the digest and change from
    // run to run.
    for (const Record& r : records) d.Add(&(r.*member), sizeof(r.*member));
    return d.h;
}

// Pairs a printed name with a plain function pointer. The members have different types, so each
// gets its own instance of ValuesDigestOf behind the common signature, and one loop can go through
// them.
struct ValuesField {
    const char* name;
    uint64_t (*digest)(const TraceAnalysis&);
};

// The member's name is both the printed label and the member pointer, so the two can't drift
// apart. The lambda captures nothing, which is what lets it convert to the function pointer.
#define QV_EVENT_FIELD(m) {#m, [](const TraceAnalysis& ta) { return ValuesDigestOf(ta.events, &TraceEvent::m); }}
// The "frames." prefix tells a detector column from an event field in a failure message.
#define QV_FRAME_FIELD(m) {"frames." #m, [](const TraceAnalysis& ta) { return ValuesDigestOf(ta.frames, &TraceFrame::m); }}

// The position in this list is the position in each row of digests. Append, remove or move an
// entry only together with the expected rows, or digests are compared under the wrong name.
const ValuesField kValuesFields[] = {
    QV_EVENT_FIELD(time), QV_EVENT_FIELD(type), QV_EVENT_FIELD(confidence), QV_EVENT_FIELD(tier),
    QV_EVENT_FIELD(suggestedDuration), QV_EVENT_FIELD(suggestedShape), QV_EVENT_FIELD(intensity),
    QV_EVENT_FIELD(suggestedGain), QV_EVENT_FIELD(suggestedSyncOffset), QV_EVENT_FIELD(suggestedWeightCenter),
    QV_EVENT_FIELD(suggestedSpread), QV_EVENT_FIELD(intensityCurve), QV_EVENT_FIELD(hasIntensityCurve),
    QV_EVENT_FIELD(keywords), QV_EVENT_FIELD(presetName), QV_EVENT_FIELD(accepted), QV_EVENT_FIELD(peelLayer),
    QV_EVENT_FIELD(objForegroundMass), QV_EVENT_FIELD(objPanX), QV_EVENT_FIELD(objSpatialSpread),
    QV_EVENT_FIELD(objCameraMotion), QV_EVENT_FIELD(objBrightness), QV_EVENT_FIELD(layer), QV_EVENT_FIELD(shotIndex),
    QV_EVENT_FIELD(depthSalience), QV_EVENT_FIELD(keepScore),
    QV_FRAME_FIELD(impact), QV_FRAME_FIELD(flow), QV_FRAME_FIELD(composite), QV_FRAME_FIELD(adaptiveThr),
    QV_FRAME_FIELD(accentThr),
};

#undef QV_EVENT_FIELD
#undef QV_FRAME_FIELD

// Sizes the digest array of an expected row. A row with too many digests doesn't compile, while
// one with too few is filled up with zeros and fails in the comparison.
constexpr size_t kValuesFieldCount = sizeof(kValuesFields) / sizeof(kValuesFields[0]);

// One row of results, in the form ValuesRowOf prints. In each row below, the second and sixth
// digests (type and suggestedShape) are equal, as are the thirteenth and sixteenth
// (hasIntensityCurve and accepted). That is no copying slip: the fields of each pair hold the same
// bytes for these tables.
struct ValuesExpected {
    const char* table;
    size_t events;
    float maxComposite;
    uint64_t digests[kValuesFieldCount];
};

// Taken from the plain forms of the detector's steps.
const ValuesExpected kValuesExpected[] = {
    {"noise", 517, 0x1.9f746ap-2f, {
        0x7ee55aea3d2f9c39ull, 0xbbd0fb49cc41f752ull, 0x2a72acb8db8050ccull, 0xa1103d1dacbe41f2ull,
        0xe644d9bf4d173846ull, 0xbbd0fb49cc41f752ull, 0xc61e623424115d23ull, 0x69e6a224969fdd08ull,
        0xd5243f061261d96cull, 0xf897d37897927bb2ull, 0xcc431ee6fc80216cull, 0x83959eb6d1c26bb8ull,
        0x982fde9a6ab09ca2ull, 0x386984d8a2d1a183ull, 0x8918f7dad711d283ull, 0x982fde9a6ab09ca2ull,
        0x6bd713258c476f62ull, 0xf62becaa124ca76cull, 0xb59531130dd50207ull, 0x81b8e36d1d9fa141ull,
        0xfbc8994590563c2full, 0xd4db3e606d0187a0ull, 0x1fe68d29d1b310f3ull, 0xad9a937ba4d0a5f3ull,
        0x0e5d3549bde2e60aull, 0x7539ff4e54d217e6ull, 0x6fb223848099a4f5ull, 0x8dbabc0b9f38e0b0ull,
        0xe66492aa2b6d8fcfull, 0x4ee0e8de95cf3d8eull, 0xa601da742fca1123ull}},
    {"hits", 576, 0x1.587efap-2f, {
        0xb4eaf3ce9c60f091ull, 0x6a48b051627baa33ull, 0xa4c59a256925a068ull, 0xd4079e12fc8fa613ull,
        0x799ba1c490851898ull, 0x6a48b051627baa33ull, 0x81fb5760dca05310ull, 0x790aa04c991d088dull,
        0x2f9b17fc5f8f8d20ull, 0x8cc01092b15908f5ull, 0xe83efbcc77907408ull, 0x99d385da55cda37aull,
        0x31a4072bfcd5a8c3ull, 0x3452ac1b08ca8383ull, 0x4b3133762633c383ull, 0x31a4072bfcd5a8c3ull,
        0x2aa8c49cede00743ull, 0x1c87c5c30656f494ull, 0xabe21d340ec5ce94ull, 0xcabba0bd15ecadbcull,
        0x2d7248e7c09d942cull, 0xac29d3314e2b7f94ull, 0xd4079e12fc8fa613ull, 0xc35e893d64de6f83ull,
        0x3ef7aa68e94c36bfull, 0xa4f50aec2e05ea31ull, 0xbc75b17410f814ccull, 0x295e4461546a4900ull,
        0xdec6d81469b70b75ull, 0xfce2d5461b1e9a90ull, 0x2544f9c84ab8cce8ull}},
    {"swells", 429, 0x1.0a9c66p-1f, {
        0xf79010399996ac48ull, 0x2fe8f6b23c771c33ull, 0xd058ea1c6f10c805ull, 0x9ef14ba951a58393ull,
        0xf5acb4d48d4a7416ull, 0x2fe8f6b23c771c33ull, 0x2d3b179c177dd98cull, 0xb8087d40762ec5abull,
        0xcf913d70cd04c599ull, 0x812b65161da6db37ull, 0xe0a971f98b34ef8dull, 0x9a76b4430b8ac124ull,
        0x56ced32f8f4dc4baull, 0x071fd9ee98039183ull, 0x4cbeb1f5fd72ca83ull, 0x56ced32f8f4dc4baull,
        0xd5c27bc63c1aaef3ull, 0xd16b810373bd20c1ull, 0x143cb79291f7c482ull, 0x7b46d19ddfa43976ull,
        0xebc3abce624887ffull, 0x8738a2a57dd94675ull, 0xcc1884fa82f7a1a2ull, 0xa0719fa89cb72d73ull,
        0xc2dbd77e4e371478ull, 0xfe54c0bf25142befull, 0x502ce664f0a87bf7ull, 0x734e0968c4c28d66ull,
        0x08a4134fc3a5baf7ull, 0xbd17e5ef95660bacull, 0x0b707ce5ea972845ull}},
    {"cuts", 513, 0x1.fb1cd8p-2f, {
        0xa34debda6266dcbaull, 0x3bae451cf7ed9d92ull, 0x62e863d94dff3e3dull, 0x59534e6e8b79ca33ull,
        0x77eb167bb67c1207ull, 0x3bae451cf7ed9d92ull, 0x57c55cde7a683418ull, 0x7aa57634c36043c0ull,
        0x19457315ca68e2d7ull, 0x977fb00e0056d341ull, 0x1bf27e6c2d5801b6ull, 0x2d856d95736179c4ull,
        0x3aa06db412a4e3e6ull, 0x114b6f0fe8ff8983ull, 0xa133accfa84cc683ull, 0x3aa06db412a4e3e6ull,
        0xe991c9c6b83fdde2ull, 0x60ae5b47058093ceull, 0x49cede39de995076ull, 0x63d54d9513628da9ull,
        0x07ef2f6868bae4b3ull, 0x688943a2247a42e5ull, 0x20a1d67f6fb04a62ull, 0x87ee9cbbdbdbb0a5ull,
        0x34bb97d69f2c10dcull, 0xbcbcfff054dfcce9ull, 0xf1097ea1b8ed630dull, 0xf3f147e96e69eb64ull,
        0xe50af6029fd674d9ull, 0x32a726d329a83758ull, 0xaa2e25d2322af02eull}},
    {"restless", 741, 0x1.37c6f2p-1f, {
        0xc623fa5f25b60762ull, 0x010e971728da6983ull, 0x8663dd63734b99c9ull, 0x4cbc914a62f07682ull,
        0xc630ea729fbd0ed5ull, 0x010e971728da6983ull, 0xa528546a686007c9ull, 0x68c9a51253deebc3ull,
        0x2a784283e771384dull, 0x188101334edaf064ull, 0xa3adf08a7e8ea7a5ull, 0x93154fb661923591ull,
        0x4be92b54b53e5ec2ull, 0x27287ba2f5c6e183ull, 0xd38fc1043d6c7283ull, 0x4be92b54b53e5ec2ull,
        0x5c172a8b089213e1ull, 0x43ddf52104bb75e5ull, 0x1cf1a52e6648fb93ull, 0x18848c7a3d66eac7ull,
        0x973d587193392053ull, 0x8c771efb050faa5dull, 0x4cbc914a62f07682ull, 0x15a75f2afafb8cb6ull,
        0x634e4d120fcee718ull, 0xf61bec34e5aaa768ull, 0xf3c068f1799cb35aull, 0x154567f9d7ecdd0dull,
        0x24b37e40f091560dull, 0xb4bfc867448180dbull, 0x6528eec04b25eee1ull}},
    {"model", 368, 0x1.02bc84p-1f, {
        0xf6f034f51b4c3cfaull, 0x943f879bc27c68c3ull, 0x4c8ac58d0dfe049dull, 0x4fb25c522ad2f2e2ull,
        0x4d5b75c8b8a77872ull, 0x943f879bc27c68c3ull, 0x5fc1b1c7b5be4529ull, 0x7197ba5831dbd854ull,
        0xdb2cbed660f2ea8aull, 0x8e20451ef2f9b693ull, 0x028b48a0a92da3b3ull, 0xcbf4f27ffe58a597ull,
        0x5c721a7b286e1633ull, 0x0867f6e86d5da383ull, 0x09f19dfad6fd5383ull, 0x5c721a7b286e1633ull,
        0xd21fcadb29889640ull, 0xec7260000e4336f3ull, 0xf15cdf46fb62c704ull, 0xa11c662cbba3c970ull,
        0x9bdf7e84ec31ada0ull, 0x7d637747099b9e92ull, 0x4fb25c522ad2f2e2ull, 0x4c2dba55b21f5e82ull,
        0xae6ff2b6634aaeceull, 0x4e45837efd071ca7ull, 0x7504d5e23b1f0a63ull, 0x9ae2034620ae556aull,
        0x0489cb66d2472e84ull, 0xba389520e1354548ull, 0x0cc633ccc55792d0ull}},
    {"short window", 557, 0x1.5d85b6p-1f, {
        0x4816d24027412bdcull, 0x5e7da41bb8f80ba3ull, 0xa9b01633f546a650ull, 0x255ba79ef3d47f12ull,
        0x5b7fa0de765a2fd8ull, 0x5e7da41bb8f80ba3ull, 0x83d20f6b6fb6e40eull, 0xcaaa0104ea3bdf0bull,
        0xb8d37d30322bbe6aull, 0xed38eadac1239e60ull, 0xd3872bcdd144335cull, 0xd80611defbb342f8ull,
        0xf0186316df00e83aull, 0x6d66dfc14e469183ull, 0x49ccea43b5144a83ull, 0xf0186316df00e83aull,
        0x39569f8e017441f2ull, 0x34d8df03388ebf67ull, 0x21f18e2058d73750ull, 0xe1e797deccb73059ull,
        0x3e1a6a73bc8dd280ull, 0x0792af44c84f4b8dull, 0x255ba79ef3d47f12ull, 0x17fbce77ea36ab35ull,
        0x7acc555b35c98f96ull, 0x242d354ac144203full, 0x35a484b00f2861fcull, 0x1188b8c882c51e60ull,
        0xf2f65b0a9229a710ull, 0xb9467fdea116a1a5ull, 0xd0ec631ec56c23a3ull}},
    {"odd window", 484, 0x1.2b0706p-1f, {
        0xe505b07ea9935947ull, 0x5f1a25fc016de543ull, 0x6280c03ef65b3aa1ull, 0x7b6b8988c3b8e772ull,
        0xac02a58a13b126caull, 0x5f1a25fc016de543ull, 0x083c339976ab549dull, 0xc64b762d2ceb674aull,
        0xc792f0f8f1f09af1ull, 0x41abf682e053db20ull, 0x91fd348ec8433567ull, 0xc9753ea008e9bb80ull,
        0xec4f0cd1faeaf437ull, 0x15c51024563a5b83ull, 0xbc7651be4053af83ull, 0xec4f0cd1faeaf437ull,
        0xa726c8380ac05fc2ull, 0x838a95aa76e86f77ull, 0xbebb6b8c4a2c1e1full, 0x21c0e7dbd20236a0ull,
        0x0c66d1f49ae24a4eull, 0xadf094eb8d0706a0ull, 0x91d967bc4c316ca3ull, 0x890a7d7b9da30abfull,
        0xd4a7d2eef1159b5aull, 0xa9f6572d47655918ull, 0xedf997b998d15297ull, 0x8458fb6159fb92ccull,
        0xf1b5d5c55e7abb8eull, 0x2633555d6caefef0ull, 0x0c7922a9b56712a8ull}},
    {"long window", 505, 0x1.300e6ap-1f, {
        0x2dd8262dcb21d51aull, 0x3b6c713a864dffc3ull, 0xe786582f8e7233f0ull, 0xb077274d9ce72233ull,
        0xfc49f672f3df6645ull, 0x3b6c713a864dffc3ull, 0xd4929c4444269c1full, 0xd32e7b4a1dd0564aull,
        0x47586e2913d9366full, 0x82052c7a8820af2bull, 0xa975057e6b68aca6ull, 0x3d5413cdf5c4cae8ull,
        0xc7182c4c6b962faeull, 0x870268bab79b5983ull, 0xaa6555ac8b52ae83ull, 0xc7182c4c6b962faeull,
        0x0c0b9959b7419b90ull, 0x355f495a614a7f03ull, 0xe6ea2c563fa6c8c5ull, 0x81643b93646b4241ull,
        0x81c084a1ba3b08eeull, 0xc114aaf35b8bcdd7ull, 0x09c379401cea14d3ull, 0x24dcc12c3550347bull,
        0x0b3c2d5bf40da105ull, 0xf1fbd1550ebc5de2ull, 0x59ffac6a5fef2b86ull, 0x53b467fcce75f2e6ull,
        0x14e3ca7bfe015849ull, 0xf71d725fbfe41d15ull, 0x39c9d5416b5af028ull}},
    {"steps", 578, 0x1.1f0f98p-1f, {
        0xe87c41b3691dfaddull, 0xa45bdd16820786a3ull, 0xf1d70e6217e64f57ull, 0xf30dcdcf5801a273ull,
        0x1cfba6ce20aa5f31ull, 0xa45bdd16820786a3ull, 0x5ffb5f3fc539f10cull, 0x01eb1885669b2f7eull,
        0x01c6d33098cebc3aull, 0xa1263a27554fe9cfull, 0x3ad902da587baf5eull, 0x780d44e438f16702ull,
        0x8f7c6de844600ec5ull, 0x009e103ec3838f83ull, 0xc9c7a710f00a4983ull, 0x8f7c6de844600ec5ull,
        0x42c833672466d683ull, 0xb73c5f08843c913dull, 0x8ef68ca5fdb22b38ull, 0x13347a65ec7d2a0dull,
        0x0906ca8c1a3f4157ull, 0x7e11a1b43185db53ull, 0xf753b5b12e45fc02ull, 0x86bb72c2e6eccb8cull,
        0xac89ad77a491d647ull, 0xc373e5eca52b62d0ull, 0xbe073e054a6fa5a7ull, 0xa0a25ec5c51a779cull,
        0xe639eabfee77d6b3ull, 0xe5f7beb135a7d0aaull, 0x7796e0374e4b1ac3ull}},
    {"steps with model", 367, 0x1.6999d6p-2f, {
        0x64649440c1634323ull, 0x9b614e83ebd36633ull, 0x89d5b1319712a177ull, 0x6be2746f8487aa02ull,
        0x495d9ba2a4c621d1ull, 0x9b614e83ebd36633ull, 0xf8a50b7a4dbfe646ull, 0x01ce958165668aa4ull,
        0xb9cb5f065384576full, 0x7a63a4f3de0b4234ull, 0x311316f002d39423ull, 0x0c6fc416123e079eull,
        0xa773fdffb1d25980ull, 0x95357c9613d31d83ull, 0x23c4d2b7a9869083ull, 0xa773fdffb1d25980ull,
        0xb1666746f6cb5490ull, 0x5b97871cbb0ec47dull, 0x5e5bd4a306f8aa85ull, 0xa4741ddbd661e09dull,
        0xda17859ac4a19b2dull, 0x6a44d4ce7bc2472dull, 0x37defa18bb313243ull, 0x8025f702136acdd3ull,
        0x5869891c01781facull, 0xa2206621aa15f4ffull, 0x79a15ba1e8538907ull, 0x31336b71f700ca23ull,
        0xdbfd9a27d194f3e3ull, 0x1ca95f5eec469a7aull, 0x036ff5e8d3d23ad0ull}},
};

// Builds the source text of one expected row, ready to paste into kValuesExpected.
std::string ValuesRowOf(const char* name, const TraceAnalysis& ta) {
    // Holds one formatted piece at a time, the longest being a separator with one digest, about 31
    // characters. The table's name has no fixed length and is joined as a std::string instead.
    char text[64];
    std::string row = "    {\"" + std::string(name) + "\", ";
    // %a prints the float in hexadecimal, which loses nothing, so the pasted literal is the same
    // value to the last bit; the f after it is literal text that makes it a float constant. The
    // noise row's 0x1.9f746ap-2f is about 0.4057.
    std::snprintf(text, sizeof text, "%zu, %af, {", ta.events.size(), static_cast<double>(ta.maxComposite));
    row += text;
    for (size_t k = 0; k < kValuesFieldCount; ++k) {
        // Sets four digests to a line: k = 0 opens a line without a comma, k = 1 to 3 follow on
        // the same line, and k = 4 ends that line with a comma and starts the next.
        std::snprintf(text, sizeof text, "%s0x%016llxull", k == 0 ? "\n        " : k % 4 ? ", " : ",\n        ",
                      static_cast<unsigned long long>(kValuesFields[k].digest(ta)));
        row += text;
    }
    return row + "}},";
}

TEST(TraceDetectorValues, EveryFieldOfEveryTableMatchesThePlainForms) {
    // Only the adaptive window differs between tables; the other parameters keep their defaults,
    // so changing a default of TraceParams can show up as changed digests. Each call gets a fresh
    // TraceAnalysis, since the detector writes its results into the object it reads from.
    auto analyse = [](const ValuesTable& table, TraceAnalysis& ta) {
        FillValuesTable(ta, table);
        TraceParams params;
        params.adaptiveWindowSec = table.windowSec;
        AnalyseTraceFrames(ta, params);
    };
    // The loop further down indexes both tables with t, so unequal lengths have to stop the test
    // here. This is also the way to add a table: extend kValuesTables, run the test and paste the
    // printed rows. FAIL returns from the test.
    if (std::size(kValuesExpected) != std::size(kValuesTables)) {
        std::string rows;
        for (const ValuesTable& table : kValuesTables) {
            TraceAnalysis ta;
            analyse(table, ta);
            rows += ValuesRowOf(table.name, ta) + "\n";
        }
        FAIL() << "a row per table:\n" << rows;
    }
    for (size_t t = 0; t < std::size(kValuesTables); ++t) {
        const ValuesTable& table = kValuesTables[t];
        const ValuesExpected& expected = kValuesExpected[t];
        // Catches rows that were reordered or inserted in one table only. It ends the test,
        // because the digests after a wrong pairing would say nothing about the detector.
        ASSERT_STREQ(expected.table, table.name);
        TraceAnalysis ta;
        analyse(table, ta);
        EXPECT_GT(ta.events.size(), 5u) << table.name;  // a table that shows something
        EXPECT_EQ(ta.events.size(), expected.events) << table.name;
        // Compared exactly and without a tolerance, since a single changed bit is meant to count.
        EXPECT_EQ(ta.maxComposite, expected.maxComposite) << table.name;
        bool same = true;
        // EXPECT lets the loop go on after a mismatch, so one run names each field that changed,
        // which helps to tell which step of the detector caused it.
        for (size_t k = 0; k < kValuesFieldCount; ++k) {
            const uint64_t digest = kValuesFields[k].digest(ta);
            EXPECT_EQ(digest, expected.digests[k]) << table.name << ": " << kValuesFields[k].name;
            same = same && digest == expected.digests[k];
        }
        // Printed once per table, after the single mismatches, so that an intended change can be
        // pasted as a whole row.
        if (!same || ta.events.size() != expected.events) ADD_FAILURE() << "now:\n" << ValuesRowOf(table.name, ta);
    }
}

}  // namespace
