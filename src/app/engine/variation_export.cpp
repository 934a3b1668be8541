/*
 * Runs a batch of takes from start to finish on the calling thread. ExportVariations copies its
 * inputs and sets up a private engine and a print job; then, for each take, it has RegenerateTake
 * build the layers, renders them to voices, composes metadata and file name, writes the WAV and
 * records it in the ledger. One print identity per take links the file's metadata with its ledger
 * record. The open project is shared, so its layers are changed only under the layers mutex and
 * are put back before it is released.
 */
#include "app/engine/variation_export.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "app/engine/render_passes.h"
#include "app/engine/render_print_job.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/voice_maps.h"
#include "audio/render/deconfliction.h"
#include "audio/render/event_gaps.h"
#include "export/wav/bext_provenance.h"
#include "export/wav/ixml_document.h"
#include "export/wav/variation_metadata.h"
#include "export/wav/variation_wav.h"
#include "foundation/app_version.h"
#include "foundation/fixed_text.h"
#include "foundation/thrown_error.h"
#include "library/generate/layer_generation.h"
#include "library/words/ucs_names.h"
#include "project/project_document.h"
#include "provenance/embed/manifest_block.h"
#include "provenance/embed/recipe_block.h"
#include "provenance/record/print_identity.h"

namespace {

constexpr std::size_t kMaxVariationPath = 511;
constexpr uint32_t kTakeSeedStep = 0x9E3779B1u;
constexpr const char* kRefusedNameCharacters = "/\\:*?\"<>|";

std::function<void(int)> takeHook;

// What the run reads of the application state, copied once at its start.
struct VariationSettings {
    int count = 1;
    int channels = 1;
    int sampleRate = 48000;
    int bitDepth = 24;
    bool reverb = false;
    int nameStyle = 0;
    bool normalize = true;
    float normalizeDb = -1.0f;
    bool embedPrintToken = false;
    bool protectSilence = true;
};

VariationSettings ReadVariationSettings(const AppState& app) {
    VariationSettings s;
    // The upper bound keeps take numbers to three digits.
    s.count = std::clamp(app.varCount, 1, 999);
    s.channels = app.varChannels;
    s.sampleRate = app.varSampleRate;
    s.bitDepth = app.varBitDepth;
    s.reverb = app.varReverb;
    s.nameStyle = app.varNameStyle;
    s.normalize = app.varNormalize;
    s.normalizeDb = static_cast<float>(app.varNormalizeDb);
    s.embedPrintToken = app.embedPrintToken;
    s.protectSilence = app.protectSilence;
    return s;
}

std::string WithoutRefusedCharacters(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (std::string_view(kRefusedNameCharacters).find(c) == std::string_view::npos) out += c;
    }
    return out;
}

// The private engine: the main engine's limiter, reverb and bus gains, the project's loudness
// settings.
void SetUpPrivateEngine(MixEngine& engine, ReverbSettings& reverb) {
    {
        // The engine mutex covers only the limiter and reverb values; the bus gains below are read
        // one by one through load() after it is released.
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        engine.limiterThreshold = gEngine.limiterThreshold;
        engine.limiterAttack = gEngine.limiterAttack;
        engine.limiterRelease = gEngine.limiterRelease;
        reverb = gEngine.reverbSettings;
    }
    // The project's bus count may differ from the size of the engine's gain array, so the smaller
    // one bounds the loop.
    const int buses = std::min(gDoc.trackLayout.busCount, kEngineBusses);
    for (int b = 0; b < buses; ++b) engine.groupGain[b].store(gEngine.groupGain[b].load());
    SyncEngineLoudnessSettings(engine, gDoc);
}

// Regenerates the chosen events with the take's seed and returns their layers; the project's
// layers and what the generation changes beside them are put back before the lock is released.
std::vector<Layer> RegenerateTake(const std::set<int>& chosen, int take, bool protectSilence) {
    // Held from the first copy to the put-back, so a thread that takes this mutex never finds a
    // take's layers in the project.
    std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
    const std::vector<Layer> savedLayers = gDoc.layers;
    const int savedStable = gDoc.stableLayerCount.load();
    const TrackLayout savedLayout = gDoc.trackLayout;
    const uint64_t savedHash = gDoc.layoutHash;
    const bool savedBuilt = gDoc.built;

    // Shared by the normal and the throwing exit. The layer count is stored with release order
    // after the layers are back. The edit generation is advanced instead of restored, because the
    // layers were rewritten even though their content is the same again.
    const auto putBack = [&] {
        gDoc.layers = savedLayers;
        gDoc.trackLayout = savedLayout;
        gDoc.layoutHash = savedHash;
        gDoc.built = savedBuilt;
        gDoc.stableLayerCount.store(savedStable, std::memory_order_release);
        gDoc.layersEditGeneration.fetch_add(1);
    };

    // Depends only on the take's index, so a take gets the same seed in every run. The + 1 keeps
    // take 0 from getting seed 0, and the unsigned product simply wraps on overflow.
    const uint32_t seed = static_cast<uint32_t>(take + 1) * kTakeSeedStep;
    std::vector<Layer> takeLayers;
    try {
        for (const int index : chosen) {
            const int shape = gDoc.events[static_cast<size_t>(index)].shape;
            // Clips and Beds are not regenerated. Their present layers stay in the project's list
            // and are still copied into the take below.
            if (shape == kShapeClip || shape == kShapeBed) continue;
            BuildEventLayers(gDoc, gLibrary, index, -1.0f, -1.0f, false, true, seed);
        }
        // The gaps and the staggering work on the whole project, with the events that were not
        // chosen still in it, so the copying of the chosen layers has to come after both.
        if (protectSilence) ComputeEventGaps(gDoc);
        StaggerLayersAndMask(gDoc);
        for (const Layer& layer : gDoc.layers) {
            if (chosen.count(layer.eventIdx) != 0) takeLayers.push_back(layer);
        }
    } catch (...) {
        // Without this the project would keep a half-built take once the lock is gone.
        putBack();  // the project's own layers come back whatever stopped the take
        throw;
    }
    putBack();
    return takeLayers;
}

std::string TakeName(const VariationMetadata& metadata, const std::string& baseName, const VariationSettings& s) {
    // With base name "door" and reverb on, this gives "door_reverb". Style 1 composes its name
    // from the metadata instead and falls back to the base name when nothing usable is left, which
    // gives "door_Reverb_QV".
    if (s.nameStyle != 1) return baseName + (s.reverb ? "_reverb" : "");
    std::string name = WithoutRefusedCharacters(
        ComposeUcsFileName(metadata.keywords, metadata.keywords, metadata.catIdCandidate, 4));
    if (name.empty()) name = baseName;
    if (s.reverb) name += "_Reverb";
    return name + "_QV";
}

std::string TakeIXML(const VariationMetadata& metadata, const std::string& description, const std::string& keywords,
                     const std::vector<Event>& rebased, const std::vector<Event>& events,
                     const std::vector<int>& indices, const std::vector<Layer>& layers, const std::string& printId) {
    // Built in layers, each call taking the document so far: first the descriptive fields, then
    // the recipe with event times counted from the earliest event, last the manifest with the
    // events at their project times.
    std::string ixml = BuildVariationIXML(description, keywords, metadata.catId, metadata.category,
                                          metadata.subCategory);
    ixml = BuildIXMLWithRecipe(ixml, rebased);
    // The manifest's origin is the earliest layer start, which need not be the earliest event
    // time; it is 0 for a take without layers.
    float origin = 0.0f;
    if (!layers.empty()) {
        origin = layers.front().startTime;
        for (const Layer& layer : layers) origin = std::min(origin, layer.startTime);
    }
    return BuildIXMLWithManifest(ixml, events, layers, gDoc.bannedFileIds, origin, printId, indices);
}

double TakeLength(const std::vector<Layer>& layers) {
    double length = 0.0;
    for (const Layer& layer : layers) length = std::max(length, static_cast<double>(layer.startTime) + layer.duration);
    return length;
}

}  // namespace

std::string CleanVariationBaseName(const std::string& name) {
    // The refused characters go first, since removing one can bring a dot to the front:
    // "/..my:take " becomes "..mytake ", then "mytake " and at last "mytake".
    std::string clean = WithoutRefusedCharacters(name);
    const std::size_t first = clean.find_first_not_of(". \t");
    clean = first == std::string::npos ? std::string() : clean.substr(first);
    while (!clean.empty() && (clean.back() == ' ' || clean.back() == '\t')) clean.pop_back();
    return clean.empty() ? std::string("variation") : clean;
}

int VariationNumberWidth(int count) {
    // log10 of 99 is just under 2, which gives 1 + 1 = 2 digits; 100 gives 2 + 1 = 3; 7 would give
    // 1 and is raised to 2. The inner max keeps log10 away from 0 and negative counts.
    return std::max(2, static_cast<int>(std::floor(std::log10(std::max(count, 1)))) + 1);
}

std::string VariationTakePath(const std::string& folder, const std::string& name, int width, int take,
                              const std::string& suffix) {
    char number[16];
    // Take 4 at width 2 becomes "05".
    std::snprintf(number, sizeof number, "%0*d", width, take + 1);
    std::string path = folder + "/" + name + "_" + number + suffix + ".wav";
    return path.size() > kMaxVariationPath ? std::string() : path;
}

void SetVariationTakeHook(std::function<void(int take)> hook) { takeHook = std::move(hook); }

void ExportVariations() {
    BusyTask& busy = gApp.busyTask;
    const std::set<int> requested = gApp.variationEvents;
    const std::string folder = gApp.variationFolder;
    const std::string rawName(FixedTextView(gApp.variationName));
    // Cleared before the early return, so a run that does nothing does not leave the previous
    // run's outcome on show.
    gApp.variationsFolder.clear();
    gApp.variationsWritten = 0;
    gApp.variationsFailure.clear();
    if (requested.empty() || folder.empty() || rawName.empty()) {
        // The done flag is set on this path too, or whoever waits for the task would wait on.
        busy.done.store(true);
        return;
    }
    const VariationSettings settings = ReadVariationSettings(gApp);
    const std::string baseName = CleanVariationBaseName(rawName);
    const int width = VariationNumberWidth(settings.count);

    // Indices outside the event list are dropped. The set is ordered and free of duplicates, so
    // indices ascends and events[k] is the event at indices[k].
    std::set<int> chosen;
    for (const int index : requested) {
        if (index >= 0 && index < static_cast<int>(gDoc.events.size())) chosen.insert(index);
    }
    const std::vector<int> indices(chosen.begin(), chosen.end());
    std::vector<Event> events;
    for (const int index : indices) events.push_back(gDoc.events[static_cast<size_t>(index)]);
    // The earliest chosen event becomes time 0 in the rebased copies: events at 12 and 15 seconds
    // move to 0 and 3. The events vector keeps the project times for the manifest and the ledger.
    float t0 = 0.0f;
    for (size_t k = 0; k < events.size(); ++k) t0 = k == 0 ? events[k].time : std::min(t0, events[k].time);
    std::vector<Event> rebased = events;
    for (Event& event : rebased) event.time -= t0;

    auto engine = std::make_unique<MixEngine>();
    ReverbSettings reverb;
    SetUpPrivateEngine(*engine, reverb);
    RenderPrintJob print;
    // Captured once before the loop, so every take of the run is recorded against the same project
    // fields and mix values.
    CaptureRenderPrintJob(print);

    int written = 0;
    std::string firstPath;
    std::string unfinished;  // the take being written, when this run created its file
    try {
        // If no valid event is left, the loop is skipped and the run ends normally with nothing
        // written.
        for (int take = 0; take < settings.count && !chosen.empty(); ++take) {
            if (busy.cancelRequested.load()) break;
            if (takeHook) takeHook(take);
            std::vector<Layer> layers = RegenerateTake(chosen, take, settings.protectSilence);
            const std::vector<float> gains = EventGainList(gDoc);
            // The private engine is reused from take to take; each chosen event has its voices
            // rendered again from this take's layers before the file is written.
            for (const int index : indices) {
                RerenderEventVoices(*engine, index, layers, settings.sampleRate, gains.data(),
                                    static_cast<int>(gDoc.events.size()), gDoc.events.data(), gDoc.scaleType,
                                    gDoc.scaleRoot);
            }
            engine->voicesReady.store(true);

            const VariationMetadata metadata = BuildVariationMetadata(layers, chosen, gDoc.events, gLibrary);
            std::string description = metadata.description;
            std::string keywords = metadata.keywordText;
            if (settings.reverb) {
                description += ", Reverb";
                keywords += keywords.empty() ? "Reverb" : ", Reverb";
            }
            // The same identity goes into the iXML, the optional token in the file name, the bext
            // data and the ledger, so it must be made once per take and before any of them.
            const PrintIdentity identity = NewPrintIdentity();
            const std::string ixml =
                TakeIXML(metadata, description, keywords, rebased, events, indices, layers, identity.printId);
            const std::string suffix = settings.embedPrintToken ? " " + identity.printToken : std::string();
            const std::string path =
                VariationTakePath(folder, TakeName(metadata, baseName, settings), width, take, suffix);
            bool ok = false;
            // A path that is too long costs only this take: the run goes on with the next one and
            // progress still advances.
            if (path.empty()) {
                std::printf("[Audio] variation %d not written: its path would pass %zu characters\n", take + 1,
                            kMaxVariationPath);
            } else {
                // Has to be set before the write and is cleared on both ways out, after the write
                // and in the catch block, so that it does not outlast this take.
                SetBextProvenance(identity, "variation", AppVersion, settings.sampleRate, settings.channels,
                                  settings.bitDepth);
                struct stat taken {};
                // Only a path where nothing was found is marked for removal, so a failure does not
                // delete a file that stood there before the run. lstat does not follow links, so
                // even a dangling link counts as present.
                if (::lstat(path.c_str(), &taken) != 0) unfinished = path;
                ok = WriteVariationWav(*engine, chosen, path, settings.channels, settings.bitDepth, settings.reverb,
                                       reverb, settings.normalize ? settings.normalizeDb : -1.0f, settings.normalize,
                                       &description, &ixml);
                ClearBextProvenance();
            }
            if (ok) {
                // unfinished is still set here: if recording throws, a file this run created is
                // removed again, and the take is not counted because written goes up only
                // afterwards.
                RecordRenderInLedger(print.job, identity, path, "variation", events, layers, settings.sampleRate,
                                     settings.channels, settings.bitDepth, TakeLength(layers), std::string());
                if (firstPath.empty()) firstPath = path;
                ++written;
            }
            // From here on an exception in a later take can no longer remove this file.
            unfinished.clear();
            busy.progress.store(static_cast<float>(take + 1) / static_cast<float>(settings.count));
        }
    } catch (...) {
        // The worker's edge: the takes written and recorded stay, the one being written goes, and
        // the run ends with its reason.
        ClearBextProvenance();
        if (!unfinished.empty()) ::unlink(unfinished.c_str());
        gApp.variationsFailure = ThrownErrorText(std::current_exception());
        std::printf("[Audio] variations stopped after %d: %s\n", written, gApp.variationsFailure.c_str());
    }

    // The results are stored and the engine released before the done flag is raised, so a reader
    // that waits for the flag finds them complete.
    gApp.variationsWritten = written;
    gApp.variationsFolder = firstPath;
    engine.reset();
    busy.done.store(true);
}
