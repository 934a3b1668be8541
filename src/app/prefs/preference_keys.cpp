/*
 * Builds one table that ties preference names to the addresses of the live settings, together with
 * bounds, decimals, a condition for writing and a hook to run after reading where a key needs
 * them. The Add functions fill the table group by group through small maker functions, GetPrefKeys
 * builds it on first use, and FindPrefKey indexes it by name. Entries hold addresses, not copies,
 * so the settings in gApp, gDoc, gEngine and the other globals must stay where they are while the
 * table is in use.
 */
#include "app/prefs/preference_keys.h"

#include <unordered_map>
#include <utility>

#include "app/state/app_state.h"
#include "app/state/font_presets.h"
#include "app/state/globals.h"
#include "audio/mix/mix_engine.h"
#include "audio/source/render_preferences.h"
#include "audio/source/source_cache.h"
#include "project/pref_ranges.h"
#include "project/project_document.h"

namespace {

// One compiled append for the hundred keys below: inlined at each of them, the move of a key into
// the list added about 0.4 s to this file's compile, for a list built once per run.
[[gnu::noinline]] void Append(std::vector<PrefKey>& keys, PrefKey&& key) { keys.push_back(std::move(key)); }

void ApplySourceCacheBudget(const AppState& app) {
    // The cast comes before the shift so the arithmetic is done in size_t: 2048 MB gives
    // 2147483648 bytes, one more than a 32-bit int can hold.
    SetSourceCacheByteBudget(std::size_t(app.sourceCacheMegabytes) << 20);
}

// The makers below take the name as a view and are compiled once each: inlined at every key, the
// building and moving of the name's string added about 0.2 s to this file's compile.
[[gnu::noinline]] PrefKey Flag(std::string_view key, PrefField field) {
    return PrefKey{.key = std::string(key), .field = field};
}

[[gnu::noinline]] PrefKey Whole(std::string_view key, PrefField field, ValueRange<int> range) {
    // Bounds are widened to double because PrefKey has one lo and hi pair for whole and fractional
    // fields alike; a double holds every 32-bit int exactly.
    return PrefKey{.key = std::string(key), .field = field, .lo = double(range.lo), .hi = double(range.hi)};
}

// For settings whose valid values are not one continuous range. choose gets the number read and
// the current value and returns the one to store; being a plain function pointer, it accepts only
// lambdas without captures.
[[gnu::noinline]] PrefKey Choice(std::string_view key, int* field, int (*choose)(int, int)) {
    return PrefKey{.key = std::string(key), .field = field, .choose = choose};
}

[[gnu::noinline]] PrefKey Number(std::string_view key, PrefField field, ValueRange<float> range, int decimals) {
    return PrefKey{.key = std::string(key), .field = field, .lo = double(range.lo), .hi = double(range.hi),
                   .decimals = decimals};
}

// A trace-model value: stored whenever it is finite, written only while the model is valid.
[[gnu::noinline]] PrefKey ModelNumber(std::string_view key, float* field) {
    return PrefKey{.key = std::string(key), .field = field, .when = PrefWhen::TraceModelValid, .decimals = 6};
}

[[gnu::noinline]] PrefKey ModelCount(std::string_view key, int32_t* field) {
    // Counts below 1 become 0, so -3 turns into 0 while 12 stays 12. No upper bound is set.
    return PrefKey{.key = std::string(key),
                   .field = field,
                   .when = PrefWhen::TraceModelValid,
                   .choose = [](int read, int) { return read < 1 ? 0 : read; }};
}

// Takes a finished key by value and returns it with the hook added, so it can wrap the result of
// another maker. The hook cannot capture, which is why hooks that need the settings name gApp
// instead of the local reference a.
PrefKey WithAfterRead(PrefKey key, void (*afterRead)(PrefsReadState&)) {
    key.afterRead = afterRead;
    return key;
}

[[gnu::noinline]] PrefKey UpdateText(std::string_view key, std::string* field, PrefWhen when) {
    return PrefKey{.key = std::string(key), .field = field, .when = when, .updateRecord = true};
}

int ExportSpatialModeFromValues() {
    // Anything up to 0.0001 counts as zero, and diffuse outranks amount: amount 0.5 with diffuse 0
    // gives 1, amount 0 with diffuse 0.2 gives 2, and both at 0 give 0.
    if (spatialAmount.load() <= 0.0001f && spatialDiffuse.load() <= 0.0001f) return 0;
    return spatialDiffuse.load() > 0.0001f ? 2 : 1;
}

void AddExportKeys(std::vector<PrefKey>& keys) {
    AppState& a = gApp;
    Append(keys, Number("handleDuration", &a.exportSwitches.handleDuration, kHandleDurationRange, 2));
    Append(keys, Flag("handleFullSource", &a.exportSwitches.handleFullSource));
    Append(keys, Number("avSyncOffsetMs", &a.avSyncOffsetMs, kAvSyncOffsetMsRange, 2));
    Append(keys, Number("fadeInDuration", &a.exportSwitches.fadeInDuration, kFadeInDurationRange, 3));
    Append(keys, Number("fadeOutDuration", &a.exportSwitches.fadeOutDuration, kFadeOutDurationRange, 3));
    Append(keys, Flag("exportAAFMarkers", &a.exportSwitches.exportAAFMarkers));
    Append(keys, Flag("exportAAFVolAuto", &a.exportSwitches.exportAAFVolAuto));
    Append(keys, Flag("exportAAFSourceChannels", &a.exportSwitches.exportAAFSourceChannels));
    Append(keys, Flag("exportAAFMultichannelTracks", &a.exportAAFMultichannelTracks));
    Append(keys, Flag("exportFormatAAF", &a.exportSwitches.exportFormatAAF));
    Append(keys, Flag("exportFormatWAV", &a.exportSwitches.exportFormatWAV));
    Append(keys, Flag("exportWavMixdown", &a.exportSwitches.exportWavMixdown));
    Append(keys, Flag("exportWavStems", &a.exportSwitches.exportWavStems));
    Append(keys, Whole("exportWavLayout", &a.exportWavLayout, kExportWavLayoutRange));
    Append(keys, Whole("exportWavLUFSIndex", &a.exportWavLUFSIndex, kExportWavLUFSIndexRange));
    PrefKey spatialMode = Whole("exportSpatialMode", &a.exportSpatialMode, kExportSpatialModeRange);
    spatialMode.derive = ExportSpatialModeFromValues;
    Append(keys, std::move(spatialMode));
    Append(keys, Number("spatialAmount", &spatialAmount, kSpatialAmountRange, 4));
    // The hook notes that this key was present, which the value alone cannot show: a 0 that was
    // read looks the same as a 0 that was already there.
    Append(keys, WithAfterRead(Number("spatialDiffuse", &spatialDiffuse, kSpatialDiffuseRange, 4),
                               [](PrefsReadState& state) { state.sawSpatialDiffuse = true; }));
}

void AddMonitorKeys(std::vector<PrefKey>& keys) {
    Append(keys, Whole("monitorLayout", &gApp.monitorLayout, kMonitorLayoutRange));
    Append(keys, Flag("monitorBinaural", &gApp.monitorBinaural));
    Append(keys, PrefKey{.key = "monitorGain",
                         .field = &gEngine.monitorGain,
                         .lo = kMonitorGainRange.lo,
                         .hi = kMonitorGainRange.hi,
                         .decimals = 4});
    // The name ends in a dot and FindPrefKey compares whole names, so looking up "chmap." finds
    // this entry while a longer name that starts with it does not.
    Append(keys, PrefKey{.key = "chmap.", .field = &gApp.channelMaps});
    Append(keys, Flag("exportWavTracks", &gApp.exportSwitches.exportWavTracks));
    Append(keys, Flag("exportWavClips", &gApp.exportSwitches.exportWavClips));
    Append(keys, Flag("exportReverbStem", &gApp.exportSwitches.exportReverbStem));
}

void AddVariationKeys(std::vector<PrefKey>& keys) {
    AppState& a = gApp;
    Append(keys, Whole("varCount", &a.varCount, kVarCountRange));
    // Everything except 2 becomes 1, so 6 is stored as 1 rather than clamped to 2.
    Append(keys, Choice("varChannels", &a.varChannels, [](int read, int) { return read == 2 ? 2 : 1; }));
    // A rate that is not a valid choice becomes 48000 whatever the setting held before;
    // projectSampleRate keeps its current value instead.
    Append(keys, Choice("varSampleRate", &a.varSampleRate,
                        [](int read, int) { return IsSampleRateChoice(read) ? read : 48000; }));
    Append(keys, Choice("varBitDepth", &a.varBitDepth, [](int read, int) { return read == 16 ? 16 : 24; }));
    Append(keys, Flag("varReverb", &a.varReverb));
    Append(keys, Flag("varShowAdvanced", &a.varShowAdvanced));
    Append(keys, Choice("varNameStyle", &a.varNameStyle, [](int read, int) { return read == 1 ? 1 : 0; }));
    Append(keys, Flag("varNormalize", &a.varNormalize));
    Append(keys, Whole("varNormalizeDb", &a.varNormalizeDb, kVarNormalizeDbRange));
}

void AddProjectDefaultKeys(std::vector<PrefKey>& keys) {
    AppState& a = gApp;
    Append(keys, Choice("projectSampleRate", &a.projectSampleRate,
                        [](int read, int current) { return IsSampleRateChoice(read) ? read : current; }));
    Append(keys, Number("maxEventDuration", &gDoc.maxEventDuration, kMaxEventDurationRange, 1));
    Append(keys, Flag("protectSilence", &a.protectSilence));
    Append(keys, Flag("destructiveEQ", &a.destructiveEQ));
    Append(keys, Flag("chainsImportAsGroup", &a.chainsImportAsGroup));
    Append(keys, Flag("embedPrintToken", &a.embedPrintToken));
    Append(keys, Flag("extendShortSources", &extendShortSources));
    Append(keys, Whole("channelOrderFallback", &channelOrderFallback, kChannelOrderFallbackRange));
    // Storing the megabytes is not enough: the source cache has its own byte budget, so the hook
    // passes the new value on.
    Append(keys, WithAfterRead(Whole("sourceCacheMB", &a.sourceCacheMegabytes, kSourceCacheMegabytesRange),
                               [](PrefsReadState&) { ApplySourceCacheBudget(gApp); }));
    Append(keys, Flag("showSpectralHeatmap", &a.showSpectralHeatmap));
    Append(keys, Whole("scaleType", &gDoc.scaleType, kScaleTypeRange));
    Append(keys, Whole("scaleRoot", &gDoc.scaleRoot, kScaleRootRange));
    Append(keys, Whole("pitchShiftProb", &gDoc.pitchShiftProb, kPercentRange));
    Append(keys, Whole("freqShiftIntensity", &gDoc.freqShiftIntensity, kPercentRange));
    Append(keys, Whole("reverseProb", &gDoc.reverseProb, kPercentRange));
}

void AddInterfaceKeys(std::vector<PrefKey>& keys) {
    AppState& a = gApp;
    Append(keys, WithAfterRead(Whole("fontSizePreset", &a.fontSizePreset, kFontSizePresetRange),
                               [](PrefsReadState&) { ApplyFontSizePreset(gApp, gApp.fontSizePreset); }));
    Append(keys, Flag("fontSizeAuto", &a.fontSizeAuto));
    // Applies the preset again after the bold flag is read. The two font keys may arrive in either
    // order, and each hook uses the preset that gApp holds at that moment, so the later one
    // settles the result.
    Append(keys, WithAfterRead(Flag("boldFonts", &a.boldFonts),
                               [](PrefsReadState&) { ApplyFontSizePreset(gApp, gApp.fontSizePreset); }));
    Append(keys, WithAfterRead(Whole("theme", &a.theme, kThemeRange), [](PrefsReadState&) {
        // applyTheme may be empty; the number is then kept in gApp.theme without being applied
        // here.
        if (gApp.applyTheme) gApp.applyTheme(gApp.theme);
    }));
    Append(keys, Flag("colorByWeight", &a.colorByWeight));
    Append(keys, Flag("showAdvancedInspector", &a.showAdvancedInspector));
    Append(keys, Whole("lastIntensityMode", &a.lastIntensityMode, kLastIntensityModeRange));
    Append(keys, Flag("autoSaveEnabled", &a.autoSaveEnabled));
    Append(keys, Flag("audioFocusLatched", &a.audioFocusLatched));
    Append(keys, Number("autoSaveInterval", &a.autoSaveInterval, kAutoSaveIntervalRange, 0));
    Append(keys, Whole("maxBackups", &a.maxBackups, kMaxBackupsRange));
    Append(keys, PrefKey{.key = "weightColorLow", .field = &a.weightColorLow});
    Append(keys, PrefKey{.key = "weightColorMid", .field = &a.weightColorMid});
    Append(keys, PrefKey{.key = "weightColorHigh", .field = &a.weightColorHigh});
}

void AddReverbKeys(std::vector<PrefKey>& keys) {
    // This must be a reference: a copy would leave the table pointing at a local that is gone when
    // the function returns. The same holds for a and m in the other Add functions.
    ReverbSettings& r = gEngine.reverbSettings;
    Append(keys, Flag("reverbEnabled", &r.enabled));
    Append(keys, Number("reverbSize", &r.size, kReverbUnitRange, 3));
    Append(keys, Number("reverbDecay", &r.decay, kReverbUnitRange, 3));
    Append(keys, Number("reverbDamping", &r.damping, kReverbUnitRange, 3));
    Append(keys, Number("reverbPreDelay", &r.preDelay, kReverbPreDelayRange, 4));
    Append(keys, Number("reverbDiffusion", &r.diffusion, kReverbUnitRange, 3));
    Append(keys, Number("reverbModulation", &r.modulation, kReverbUnitRange, 3));
    Append(keys, Number("reverbMacro", &r.macro, kReverbUnitRange, 3));
    for (int i = 0; i < 3; ++i) {
        // Makes reverbSend0 to reverbSend2. The joined name is a temporary that ends with this
        // statement, but Number has copied it into the key by then.
        Append(keys, Number("reverbSend" + std::to_string(i), &r.groupSends[i], kReverbUnitRange, 3));
    }
}

void AddTraceModelKeys(std::vector<PrefKey>& keys) {
    TraceModel& m = gApp.traceAnalysis.model;
    Append(keys, Flag("tm_valid", &m.tm_valid));
    Append(keys, ModelCount("tm_totalSpots", &m.tm_totalSpots));
    // Names run from tm_w0 to tm_w4. The index is part of the stored name, so reordering the array
    // would load existing values into the wrong elements.
    for (int i = 0; i < 5; ++i) Append(keys, ModelNumber("tm_w" + std::to_string(i), &m.tm_w[i]));
    Append(keys, ModelNumber("tm_defaultCompositeMean", &m.tm_defaultCompositeMean));
    Append(keys, ModelNumber("tm_thresholdScale", &m.tm_thresholdScale));
    Append(keys, ModelNumber("tm_subtleScale", &m.tm_subtleScale));
    Append(keys, ModelNumber("tm_spotCutoff", &m.tm_spotCutoff));
    Append(keys, ModelNumber("tm_gainA", &m.tm_gainA));
    Append(keys, ModelNumber("tm_gainB", &m.tm_gainB));
    Append(keys, ModelNumber("tm_weightBias", &m.tm_weightBias));
    Append(keys, ModelNumber("tm_spotDurScale", &m.tm_spotDurScale));
    Append(keys, ModelNumber("tm_sweepDurScale", &m.tm_sweepDurScale));
    Append(keys, ModelNumber("tm_minGap", &m.tm_minGap));
    Append(keys, ModelCount("tm_posCount", &m.tm_posCount));
    for (int i = 0; i < 5; ++i) Append(keys, ModelNumber("tm_posMean" + std::to_string(i), &m.tm_posMean[i]));
    Append(keys, ModelCount("tm_negCount", &m.tm_negCount));
    for (int i = 0; i < 5; ++i) Append(keys, ModelNumber("tm_negMean" + std::to_string(i), &m.tm_negMean[i]));
}

void AddStartupKeys(std::vector<PrefKey>& keys) {
    AppState& a = gApp;
    Append(keys, Flag("showLauncherOnStartup", &a.showLauncherOnStartup));
    Append(keys, Flag("updateCheckEnabled", &a.updateCheckEnabled));
    Append(keys, PrefKey{.key = "dismissedUpdateVersion", .field = &a.dismissedUpdateVersion,
                         .when = PrefWhen::NotEmpty});
    Append(keys, PrefKey{.key = "lastUpdateCheck", .field = &a.lastUpdateCheck});
    Append(keys, UpdateText("updateAvailableVersion", &a.updateAvailableVersion, PrefWhen::UpdateAvailable));
    Append(keys, UpdateText("updateAvailablePageUrl", &a.updateAvailablePageUrl,
                            PrefWhen::UpdateAvailableNotEmpty));
    Append(keys, UpdateText("updateAvailableDate", &a.updateAvailableDate, PrefWhen::UpdateAvailableNotEmpty));
    // Built directly, but with the same updateRecord mark that UpdateText sets, so all four
    // updateAvailable keys carry it.
    PrefKey notes{.key = "updateAvailableNote", .field = &a.updateAvailableNote, .when = PrefWhen::UpdateAvailable,
                  .updateRecord = true};
    Append(keys, std::move(notes));
}

std::vector<PrefKey> BuildPrefKeys() {
    std::vector<PrefKey> keys;
    // The call order is the order in which GetPrefKeys lists the keys. If a name were added twice,
    // FindPrefKey would return the earlier entry.
    AddExportKeys(keys);
    AddMonitorKeys(keys);
    AddVariationKeys(keys);
    AddProjectDefaultKeys(keys);
    AddInterfaceKeys(keys);
    AddReverbKeys(keys);
    AddTraceModelKeys(keys);
    AddStartupKeys(keys);
    return keys;
}

}  // namespace

const std::vector<PrefKey>& GetPrefKeys() {
    // Built once, at the first call, and const from then on. FindPrefKey keeps pointers and views
    // into this vector, so it must never grow or be rebuilt.
    static const std::vector<PrefKey> keys = BuildPrefKeys();
    return keys;
}

const PrefKey* FindPrefKey(std::string_view key) {
    static const std::unordered_map<std::string_view, const PrefKey*> byName = [] {
        std::unordered_map<std::string_view, const PrefKey*> map;
        // The view points at the string inside the vector's own entry, so iterating by reference
        // matters: with a copy, both the view and the pointer would dangle.
        for (const PrefKey& entry : GetPrefKeys()) map.emplace(entry.key, &entry);
        return map;
    }();
    const auto found = byName.find(key);
    // An unknown name gives null, so callers must test the result before using it.
    return found == byName.end() ? nullptr : found->second;
}
