/*
 * Turns an event's pinned files into layers and tops up a Spot event with searched sounds,
 * appending both to the document's layer list. BuildPinnedLayers has to run first: it sets
 * build.pinnedCount, which BuildSpotLayers uses as its first layer index and subtracts from its
 * total. Both paths fit a region of a file, place it in the event, take fades from the layer's
 * length and the region, then cap the fade sum. They draw from the one run.random, so reordering
 * or adding a draw changes everything generated after it.
 */
#include "library/generate/spot_layers.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/file_relink.h"
#include "library/analysis/generation_curves.h"
#include "library/analysis/source_region_fit.h"
#include "library/generate/candidate_search.h"
#include "library/generate/layer_variation.h"
#include "library/records/generation_math.h"
#include "project/project_document.h"

namespace {

// Pinned layers of Spot and Bloom events: gentle fades that the material may lengthen.
constexpr float kPinnedFadeInShare = 0.12f, kPinnedFadeInMin = 0.02f;
constexpr float kPinnedFadeOutShare = 0.18f, kPinnedFadeOutMin = 0.04f;
// Pinned layers of Contour and other events: shorter fades that follow the intensity curve.
constexpr float kCurveFadeInShare = 0.08f, kCurveFadeOutShare = 0.12f;
constexpr float kPinnedCurveExtentLevel = 0.01f;
// Share of the layer that both fades together may take: a 2 s layer has at most 1.5 s of fading.
constexpr float kPinnedFadeLimit = 0.75f;

// Spot layers: short fades, at most 80% of the layer together.
constexpr float kSpotFadeInShare = 0.02f, kSpotFadeInMin = 0.01f;
constexpr float kSpotFadeOutShare = 0.04f, kSpotFadeOutMin = 0.03f;
constexpr float kSpotFadeLimit = 0.8f;
// At or below this spread every Spot layer keeps the weight of the sync point.
constexpr float kSpreadFloor = 0.01f;

// The pinned file's row in the pool: by file id first, else by path.
const LibraryFile* FindPinnedFile(const CandidateList& pool, const std::string& id, const std::string& path) {
    // Rows may lack an id, so an empty one must not be compared: it would match the first such
    // row.
    if (!id.empty()) {
        for (const LibraryFile* file : pool) {
            if (file != nullptr && file->fileId == id) return file;
        }
    }
    // Also reached when the id is set but no row carries it.
    for (const LibraryFile* file : pool) {
        if (file != nullptr && file->path == path) return file;
    }
    return nullptr;
}

void PlacePinnedRegion(GenerationRun& run, EventBuild& build, Layer& layer, const LibraryFile& file,
                       float position) {
    const Event& event = *build.event;
    const SourceRegionFit region = FitSourceRegion(file, event.duration, event.shape, run.random,
                                                   event.intensity, event.intensityScale, position,
                                                   nullptr, nullptr);
    layer.sourceOffset = region.offset;
    layer.sourceDuration = region.length;
    layer.audioSyncOffset = region.syncOffset;
    // The pitch is drawn before the length is taken, because the region is placed by its pitched
    // length.
    RandomPitchVariation(layer, event.pitchVariation, run.random);
    const float length = PitchedRegionLength(layer, region.length);

    // A Fill layer spans the whole event whatever the region's length, and returns before any fade
    // is set.
    if (event.shape == kShapeFill) {
        layer.startTime = build.start;
        layer.duration = event.duration;
        layer.fadeIn = 0.0f;
        layer.fadeOut = 0.0f;
        return;
    }
    const RegionPlacement placed = PlaceFittedRegion(layer, build, region.offset, length, region.syncOffset);
    const float d = layer.duration;
    if (event.shape == kShapeSpot || event.shape == kShapeBloom) {
        // The minimums win on short layers: at d = 0.1 s the shares give 0.012 and 0.018 s, so
        // 0.02 and 0.04 s are used unless the region asks for more.
        layer.fadeIn = std::max(std::max(kPinnedFadeInShare * d, kPinnedFadeInMin), region.fadeIn);
        layer.fadeOut = std::max(std::max(kPinnedFadeOutShare * d, kPinnedFadeOutMin), region.fadeOut);
    } else {
        // The floor keeps the divisions below finite for an event of zero length. The extents are
        // shares of the event: one starting at 10 s and lasting 4 s, with a region placed from 11
        // to 13 s, gives 0.25 and 0.75.
        const float span = std::max(0.001f, event.duration);
        float attack = 0.0f;
        float release = 0.0f;
        CurveExtents(event, (placed.start - build.start) / span, (placed.end - build.start) / span,
                     kPinnedCurveExtentLevel, d, attack, release);
        layer.fadeIn = std::max(std::max(kCurveFadeInShare * d, kPinnedFadeInMin), attack);
        layer.fadeOut = std::max(std::max(kCurveFadeOutShare * d, kPinnedFadeOutMin), release);
    }
    // Needed even without long region fades: at d = 0.05 s the minimums alone add up to 0.06 s,
    // over the limit of 0.0375 s.
    LimitFadeSum(layer, kPinnedFadeLimit * d);
}

}  // namespace

int BuildPinnedLayers(GenerationRun& run, EventBuild& build) {
    Event& event = *build.event;
    // Reset before the early return, so that no count from earlier is left for BuildSpotLayers to
    // read.
    build.pinnedCount = 0;
    if (event.pinnedFiles.empty() || build.pool->empty()) return 0;
    const float position = SyncPosition(event);
    const float weight = SampleWeightCurve(event, position);
    for (std::size_t i = 0; i < event.pinnedFiles.size(); ++i) {
        // The id list may be shorter than the file list; a file past its end is looked up by path
        // alone.
        const std::string id = i < event.pinnedFileIds.size() ? event.pinnedFileIds[i] : std::string();
        if (!id.empty()) {
            std::string current = ResolveLayerFileRef(id, event.pinnedFiles[i]);
            // An empty answer keeps the stored path. The new path is written to the event itself,
            // so BuildSpotLayers later excludes the pinned file under it.
            if (!current.empty()) event.pinnedFiles[i] = std::move(current);
        }
        const std::string& path = event.pinnedFiles[i];
        Layer layer = NewEventLayer(build, weight, static_cast<int>(i), kProcClip);
        if (const LibraryFile* file = FindPinnedFile(*build.pool, id, path)) {
            SetLayerFile(layer, *file);
            PlacePinnedRegion(run, build, layer, *file, position);
        } else {
            layer.name = StoredFileName(path);
            layer.filepath = path;
            layer.fileId = id;
            layer.sourceOffset = 0.0f;
            layer.sourceDuration = event.duration;
        }
        layer.fmt = NewLayerFormat(event, layer.filepath);
        BuildLayerIntensityGain(event, layer);
        run.document->layers.push_back(std::move(layer));
        ++build.pinnedCount;
    }
    return build.pinnedCount;
}

void BuildSpotLayers(GenerationRun& run, EventBuild& build) {
    Event& event = *build.event;
    // At least 1 even with a budget or cap of 0, since std::clamp needs its upper bound not to be
    // below the lower.
    const int ceiling = std::max(1, std::min(build.layerBudget, build.layerCap));
    const int count = std::clamp(IntensityLevelFromWeight(build.peak), 1, ceiling);
    // The count includes pinned layers: with a count of 4 and one pinned, j runs from 1 to 3 and
    // at most three are added.
    if ((event.exactLayers && build.pinnedCount > 0) || build.pinnedCount >= count) return;

    const float syncWeight = SampleWeightCurve(event, SyncPosition(event));
    const float spread = ClampUnit(event.spread);
    for (int j = build.pinnedCount; j < count; ++j) {
        float w = syncWeight;
        if (count >= 2 && spread > kSpreadFloor) {
            // Fans the weights evenly around the sync weight, by at most a quarter each way. With
            // count 3, spread 1 and sync weight 0.5, the layers get 0.25, 0.5 and 0.75. Pinned
            // layers take up the low slots. The check for two layers also avoids dividing by zero.
            w = ClampUnit((float(j) / float(count - 1) - 0.5f) * spread * 0.5f + syncWeight);
        }
        Layer layer = NewEventLayer(build, w, j, kProcClip);
        if (build.pool->empty()) {
            MarkSketchLayer(layer, "[Sketch] Spot");
        } else {
            // The jitter moves only the search target; the layer itself keeps w.
            const float target = JitterValue(w, event.pitchVariation, run.random);
            std::vector<ScoredCandidate> found =
                FindCandidatesInPasses(run, build, target, event.duration, kShapeSpot, build.peak);
            if (!event.pinnedFiles.empty()) {
                // A pinned file already has its layer, so it may not be picked again here.
                std::erase_if(found, [&](const ScoredCandidate& c) {
                    return std::find(event.pinnedFiles.begin(), event.pinnedFiles.end(), c.file->path) !=
                           event.pinnedFiles.end();
                });
            }
            SortByScore(found);
            // The slot is not retried, so the event can end up with fewer layers than count.
            // PickWeighted below relies on a list that is not empty.
            if (found.empty()) continue;
            const LibraryFile& file = *found[static_cast<std::size_t>(PickWeighted(found, run.random))].file;
            SetLayerFile(layer, file);
            const std::vector<UsedSource> avoid = EventAvoidList(run, build, file.path);
            // Unlike the pinned path, the fit gets no intensity curve and a fixed position of 0.5.
            const SourceRegionFit region =
                FitSourceRegion(file, event.duration, kShapeSpot, run.random, nullptr, 1.0f, 0.5f, &avoid, nullptr);
            layer.sourceOffset = region.offset;
            layer.sourceDuration = region.length;
            layer.audioSyncOffset = region.syncOffset;
            layer.transient = true;
            PlaceFittedRegion(layer, build, region.offset, region.length, region.syncOffset);
            const float d = layer.duration;
            layer.fadeIn = std::max(std::max(kSpotFadeInShare * d, kSpotFadeInMin), region.fadeIn);
            // The minimum decides for layers under 0.75 s here and under 0.5 s for the fade-in.
            layer.fadeOut = std::max(std::max(kSpotFadeOutShare * d, kSpotFadeOutMin), region.fadeOut);
            LimitFadeSum(layer, kSpotFadeLimit * d);
            RandomPitchVariation(layer, event.pitchVariation, run.random);
            // Booked inside the loop, so the use is recorded before the next layer searches and
            // builds its avoid list.
            BookChosenSource(run, build, file, region.offset, region.length);
        }
        layer.fmt = NewLayerFormat(event, layer.filepath);
        BuildLayerIntensityGain(event, layer);
        run.document->layers.push_back(std::move(layer));
    }
}
