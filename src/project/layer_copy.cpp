#include "project/layer_copy.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The place in `to` of a byte of `from`.
char* SamePlace(Layer& to, const Layer& from, const void* at) {
    return reinterpret_cast<char*>(&to) + (static_cast<const char*>(at) - reinterpret_cast<const char*>(&from));
}

std::size_t Gap(const void* begin, const void* end) {
    return static_cast<std::size_t>(static_cast<const char*>(end) - static_cast<const char*>(begin));
}

// Copies the bytes of `from` from `begin` up to `end` into the same places of `to`.
void CopyBytes(Layer& to, const Layer& from, const void* begin, const void* end) {
    std::memcpy(SamePlace(to, from, begin), begin, Gap(begin, end));
}

// The same, leaving the bytes unwritten when they already match.
void CopyBytesIfChanged(Layer& to, const Layer& from, const void* begin, const void* end) {
    char* into = SamePlace(to, from, begin);
    const std::size_t bytes = Gap(begin, end);
    if (std::memcmp(into, begin, bytes) != 0) std::memcpy(into, begin, bytes);
}

// Texts are kept on the heap past a few bytes: an equal one is left as it is.
void AssignIfChanged(std::string& to, const std::string& from) {
    if (to != from) to = from;
}

// The same of a further source, whose floats are compared to the bit.
void AssignIfChanged(LayerSource& to, const LayerSource& from) {
#if defined(__x86_64__) && defined(__GLIBCXX__)
    static_assert(sizeof(LayerSource) == 104, "a member was added to LayerSource: compare it here");
#endif
    AssignIfChanged(to.filepath, from.filepath);
    AssignIfChanged(to.fileId, from.fileId);
    if (std::memcmp(&to.offset, &from.offset, sizeof to.offset) != 0) to.offset = from.offset;
    if (std::memcmp(&to.duration, &from.duration, sizeof to.duration) != 0) to.duration = from.duration;
    AssignIfChanged(to.name, from.name);
}

// A curve with the same bytes, shared or not, is left as it is.
template <int N>
void AssignIfChanged(LayerCurve<N>& to, const LayerCurve<N>& from) {
    if (!SameCurveBytes(to, from)) to = from;
}

// Chunks are plain numbers: equal lists are left as they are.
void AssignIfChanged(std::vector<FillChunk>& to, const std::vector<FillChunk>& from) {
    static_assert(sizeof(FillChunk) == 3 * sizeof(int), "FillChunk is compared as its bytes");
    if (to.size() == from.size() && (to.empty() || std::memcmp(to.data(), from.data(), to.size() * sizeof(FillChunk)) == 0)) {
        return;
    }
    to = from;
}

}  // namespace

// The texts, curves and lists are assigned; every byte around them is copied as it stands, so a
// plain member added anywhere is copied without a change here. A text, curve or list added to Layer
// must be assigned here: the size check catches a forgotten one on the usual 64-bit build.
void AssignLayer(Layer& to, const Layer& from) {
#if defined(__x86_64__) && defined(__GLIBCXX__)
    static_assert(sizeof(Layer) == 736, "a member was added to Layer: see whether AssignLayer must assign it");
#endif
    if (&to == &from) return;
    // Only what changed is written: a memory line left unwritten is not written back either.
    const char* const whole = reinterpret_cast<const char*>(&from);
    CopyBytesIfChanged(to, from, whole, &from.name);
    AssignIfChanged(to.name, from.name);
    AssignIfChanged(to.filepath, from.filepath);
    AssignIfChanged(to.fileId, from.fileId);
    // The small settings, which a plan changes in its copy, then those it leaves.
    CopyBytes(to, from, &from.fileId + 1, &from.hasCrowdGain);
    CopyBytesIfChanged(to, from, &from.hasCrowdGain, &from.fillGain);
    AssignIfChanged(to.fillGain, from.fillGain);
    AssignIfChanged(to.deconGain, from.deconGain);
    AssignIfChanged(to.crowdGain, from.crowdGain);
    AssignIfChanged(to.intGain, from.intGain);
    AssignIfChanged(to.alloyWeight, from.alloyWeight);
    AssignIfChanged(to.alloyIntensity, from.alloyIntensity);
    AssignIfChanged(to.fillChunks, from.fillChunks);
    AssignIfChanged(to.alloyMid, from.alloyMid);
    AssignIfChanged(to.alloyHigh, from.alloyHigh);
    AssignIfChanged(to.alloyEnv, from.alloyEnv);
    CopyBytesIfChanged(to, from, &from.alloyEnv + 1, &from.soundHistory);
    if (!to.soundHistory.empty() || !from.soundHistory.empty()) to.soundHistory = from.soundHistory;
    CopyBytesIfChanged(to, from, &from.soundHistory + 1, whole + sizeof(Layer));
}

void CopyLayerSettings(Layer& to, const Layer& from) {
#if defined(__x86_64__) && defined(__GLIBCXX__)
    static_assert(sizeof(Layer) == 736, "a member was added to Layer: see whether CopyLayerSettings must copy it");
#endif
    if (&to == &from) return;
    to.name = from.name;
    to.filepath = from.filepath;
    to.fileId = from.fileId;
    // Up to hasCrowdGain; from hasFillGain to the pitch shift is the layer's own shaping.
    CopyBytes(to, from, &from.fileId + 1, &from.hasFillGain);
    CopyBytes(to, from, &from.pitchShift, &from.fillGain);
    to.crowdGain = from.crowdGain;
    to.alloyWeight = from.alloyWeight;
    to.alloyIntensity = from.alloyIntensity;
    to.alloyMid = from.alloyMid;
    to.alloyHigh = from.alloyHigh;
    to.alloyEnv = from.alloyEnv;
    CopyBytes(to, from, &from.alloyEnv + 1, &from.soundHistory);
}
