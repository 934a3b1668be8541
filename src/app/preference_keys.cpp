/*
 * Builds the table that ties each stored preference name to the variable holding its value, with
 * the bounds, conditions and hooks that go with it. Small factory functions make the entries, one
 * function per group appends them, and BuildPrefKeys joins the groups. The table is built once, on
 * first use, and FindPrefKey indexes it by name. Entries hold raw pointers into gApp, gDoc,
 * gEngine and a few other globals, so handling an entry acts on live program state. A new
 * preference needs one line in the fitting group.
 */
#include "app/preference_keys.h"

#include <unordered_map>

#include "app/app_state.h"
#include "app/font_presets.h"
#include "app/globals.h"
#include "audio/mix/mix_engine.h"
#include "audio/source/render_preferences.h"
#include "audio/source/source_cache.h"
#include "project/pref_ranges.h"
#include "project/project_document.h"

namespace {

// Converts megabytes to bytes by shifting 20 bits: 512 becomes 536,870,912. Widening to size_t
// comes first because 2048 << 20 would overflow a 32-bit int.
void ApplySourceCacheBudget(const AppState& app) {
    SetSourceCacheByteBudget(std::size_t(app.sourceCacheMegabytes) << 20);
}

// PrefField accepts pointers of several types, so the compiler does not insist on a flag variable
// here; the caller has to pass one.
PrefKey Flag(std::string key, PrefField field) { return PrefKey{.key = std::move(key), .field = field}; }

// Bounds are kept as double for whole and fractional settings alike; a 32-bit int converts to
// double without loss.
PrefKey Whole(std::string key, PrefField field, ValueRange<int> range) {
    return PrefKey{.key = std::move(key), .field = field, .lo = double(range.lo), .hi = double(range.hi)};
}

// For settings where clamping makes no sense, such as a sample rate. choose gets the number read
// and the current value and returns the one to store; as a plain function pointer it accepts only
// lambdas without captures.
PrefKey Choice(std::string key, int* field, int (*choose)(int, int)) {
    return PrefKey{.key = std::move(key), .field = field, .choose = choose};
}

// decimals is set per setting to suit its scale: 0 for the auto-save interval in seconds, 4 for
// the reverb pre-delay, which ends at a fraction of a second.
PrefKey Number(std::string key, PrefField field, ValueRange<float> range, int decimals) {
    return PrefKey{.key = std::move(key), .field = field, .lo = double(range.lo), .hi = double(range.hi),
                   .decimals = decimals};
}

// A trace-model value: stored whenever it is finite, written only while the model is valid.
PrefKey ModelNumber(std::string key, float* field) {
    return PrefKey{.key = std::move(key), .field = field, .when = PrefWhen::TraceModelValid, .decimals = 6};
}

// Turns zero and negative counts into 0 and has no upper limit: -3 becomes 0 and 7 stays 7. The
// current value is ignored.
PrefKey ModelCount(std::string key, int32_t* field) {
    return PrefKey{.key = std::move(key),
                   .field = field,
                   .when = PrefWhen::TraceModelValid,
                   .choose = [](int read, int) { return read < 1 ? 0 : read; }};
}

// Takes the entry by value and returns it, so that it can wrap another factory call inside
// push_back. The hook is a plain function pointer, which is why the hooks below reach gApp
// directly instead of capturing it.
PrefKey WithAfterRead(PrefKey key, void (*afterRead)(PrefsReadState&)) {
    key.afterRead = afterRead;
    return key;
}

// updateRecord marks the entries that together describe one available update; the note entry in
// AddStartupKeys sets the same mark by hand.
PrefKey UpdateText(std::string key, std::string* field, PrefWhen when) {
    return PrefKey{.key = std::move(key), .field = field, .when = when, .updateRecord = true};
}

// Diffusion outranks amount: amount 0.5 with diffuse 0 gives 1, amount 0 with diffuse 0.3 gives 2,
// and both at or below 0.0001 give 0.
int ExportSpatialModeFromValues() {
    if (spatialAmount.load() <= 0.0001f && spatialDiffuse.load() <= 0.0001f) return 0;
    return spatialDiffuse.load() > 0.0001f ? 2 : 1;
}

void AddExportKeys(std::vector<PrefKey>& keys) {
    AppState& a = gApp;
    keys.push_back(Number("handleDuration", &a.exportSwitches.handleDuration, kHandleDurationRange, 2));
    keys.push_back(Flag("handleFullSource", &a.exportSwitches.handleFullSource));
    keys.push_back(Number("avSyncOffsetMs", &a.avSyncOffsetMs, kAvSyncOffsetMsRange, 2));
    keys.push_back(Number("fadeInDuration", &a.exportSwitches.fadeInDuration, kFadeInDurationRange, 3));
    keys.push_back(Number("fadeOutDuration", &a.exportSwitches.fadeOutDuration, kFadeOutDurationRange, 3));
    keys.push_back(Flag("exportAAFMarkers", &a.exportSwitches.exportAAFMarkers));
    keys.push_back(Flag("exportAAFVolAuto", &a.exportSwitches.exportAAFVolAuto));
    keys.push_back(Flag("exportAAFSourceChannels", &a.exportSwitches.exportAAFSourceChannels));
    keys.push_back(Flag("exportAAFMultichannelTracks", &a.exportAAFMultichannelTracks));
    keys.push_back(Flag("exportFormatAAF", &a.exportSwitches.exportFormatAAF));
    keys.push_back(Flag("exportFormatWAV", &a.exportSwitches.exportFormatWAV));
    keys.push_back(Flag("exportWavMixdown", &a.exportSwitches.exportWavMixdown));
    keys.push_back(Flag("exportWavStems", &a.exportSwitches.exportWavStems));
    keys.push_back(Whole("exportWavLayout", &a.exportWavLayout, kExportWavLayoutRange));
    keys.push_back(Whole("exportWavLUFSIndex", &a.exportWavLUFSIndex, kExportWavLUFSIndexRange));
    PrefKey spatialMode = Whole("exportSpatialMode", &a.exportSpatialMode, kExportSpatialModeRange);
    // Ties the mode to the two spatial values, so that it can be worked out from them instead of
    // from the exportSpatialMode variable.
    spatialMode.derive = ExportSpatialModeFromValues;
    keys.push_back(spatialMode);
    keys.push_back(Number("spatialAmount", &spatialAmount, kSpatialAmountRange, 4));
    // Notes that the key was present; the value alone could not tell a stored 0 from a missing
    // line.
    keys.push_back(WithAfterRead(Number("spatialDiffuse", &spatialDiffuse, kSpatialDiffuseRange, 4),
                                 [](PrefsReadState& state) { state.sawSpatialDiffuse = true; }));
}

void AddMonitorKeys(std::vector<PrefKey>& keys) {
    keys.push_back(Whole("monitorLayout", &gApp.monitorLayout, kMonitorLayoutRange));
    keys.push_back(Flag("monitorBinaural", &gApp.monitorBinaural));
    keys.push_back(PrefKey{.key = "monitorGain",
                           .field = &gEngine.monitorGain,
                           .lo = kMonitorGainRange.lo,
                           .hi = kMonitorGainRange.hi,
                           .decimals = 4});
    // Binds the whole channelMaps object to one entry, with neither bounds nor a chooser.
    keys.push_back(PrefKey{.key = "chmap.", .field = &gApp.channelMaps});
    // These three switches belong to export but sit in this group; moving them to AddExportKeys
    // would change their place in the table.
    keys.push_back(Flag("exportWavTracks", &gApp.exportSwitches.exportWavTracks));
    keys.push_back(Flag("exportWavClips", &gApp.exportSwitches.exportWavClips));
    keys.push_back(Flag("exportReverbStem", &gApp.exportSwitches.exportReverbStem));
}

void AddVariationKeys(std::vector<PrefKey>& keys) {
    AppState& a = gApp;
    keys.push_back(Whole("varCount", &a.varCount, kVarCountRange));
    keys.push_back(Choice("varChannels", &a.varChannels, [](int read, int) { return read == 2 ? 2 : 1; }));
    // An unsupported rate becomes 48000 here, whereas projectSampleRate below keeps the value it
    // already had.
    keys.push_back(Choice("varSampleRate", &a.varSampleRate,
                          [](int read, int) { return IsSampleRateChoice(read) ? read : 48000; }));
    // Only an exact 16 gives 16; another number, such as 20 or 32, becomes 24.
    keys.push_back(Choice("varBitDepth", &a.varBitDepth, [](int read, int) { return read == 16 ? 16 : 24; }));
    keys.push_back(Flag("varReverb", &a.varReverb));
    keys.push_back(Flag("varShowAdvanced", &a.varShowAdvanced));
    keys.push_back(Choice("varNameStyle", &a.varNameStyle, [](int read, int) { return read == 1 ? 1 : 0; }));
    keys.push_back(Flag("varNormalize", &a.varNormalize));
    keys.push_back(Whole("varNormalizeDb", &a.varNormalizeDb, kVarNormalizeDbRange));
}

// Several entries point into gDoc, so reading them changes the document currently held there as
// well as the application's own settings.
void AddProjectDefaultKeys(std::vector<PrefKey>& keys) {
    AppState& a = gApp;
    // Uses the second argument, the current value, so a refused rate leaves the project's rate
    // unchanged.
    keys.push_back(Choice("projectSampleRate", &a.projectSampleRate,
                          [](int read, int current) { return IsSampleRateChoice(read) ? read : current; }));
    keys.push_back(Number("maxEventDuration", &gDoc.maxEventDuration, kMaxEventDurationRange, 1));
    keys.push_back(Flag("protectSilence", &a.protectSilence));
    keys.push_back(Flag("destructiveEQ", &a.destructiveEQ));
    keys.push_back(Flag("chainsImportAsGroup", &a.chainsImportAsGroup));
    keys.push_back(Flag("embedPrintToken", &a.embedPrintToken));
    keys.push_back(Flag("extendShortSources", &extendShortSources));
    keys.push_back(Whole("channelOrderFallback", &channelOrderFallback, kChannelOrderFallbackRange));
    // Storing the megabytes does not reach the cache by itself; the hook passes the new budget on.
    keys.push_back(WithAfterRead(Whole("sourceCacheMB", &a.sourceCacheMegabytes, kSourceCacheMegabytesRange),
                                 [](PrefsReadState&) { ApplySourceCacheBudget(gApp); }));
    keys.push_back(Flag("showSpectralHeatmap", &a.showSpectralHeatmap));
    keys.push_back(Whole("scaleType", &gDoc.scaleType, kScaleTypeRange));
    keys.push_back(Whole("scaleRoot", &gDoc.scaleRoot, kScaleRootRange));
    keys.push_back(Whole("pitchShiftProb", &gDoc.pitchShiftProb, kPercentRange));
    keys.push_back(Whole("freqShiftIntensity", &gDoc.freqShiftIntensity, kPercentRange));
    keys.push_back(Whole("reverseProb", &gDoc.reverseProb, kPercentRange));
}

void AddInterfaceKeys(std::vector<PrefKey>& keys) {
    AppState& a = gApp;
    // The font size and bold entries both run ApplyFontSizePreset. Whichever is read second finds
    // both new values in gApp, so their order does not matter.
    keys.push_back(WithAfterRead(Whole("fontSizePreset", &a.fontSizePreset, kFontSizePresetRange),
                                 [](PrefsReadState&) { ApplyFontSizePreset(gApp, gApp.fontSizePreset); }));
    keys.push_back(Flag("fontSizeAuto", &a.fontSizeAuto));
    keys.push_back(WithAfterRead(Flag("boldFonts", &a.boldFonts),
                                 [](PrefsReadState&) { ApplyFontSizePreset(gApp, gApp.fontSizePreset); }));
    keys.push_back(WithAfterRead(Whole("theme", &a.theme, kThemeRange), [](PrefsReadState&) {
        // applyTheme may be unset, for instance before a window exists; the theme number is then
        // only stored.
        if (gApp.applyTheme) gApp.applyTheme(gApp.theme);
    }));
    keys.push_back(Flag("colorByWeight", &a.colorByWeight));
    keys.push_back(Flag("showAdvancedInspector", &a.showAdvancedInspector));
    keys.push_back(Whole("lastIntensityMode", &a.lastIntensityMode, kLastIntensityModeRange));
    keys.push_back(Flag("autoSaveEnabled", &a.autoSaveEnabled));
    keys.push_back(Flag("audioFocusLatched", &a.audioFocusLatched));
    keys.push_back(Number("autoSaveInterval", &a.autoSaveInterval, kAutoSaveIntervalRange, 0));
    keys.push_back(Whole("maxBackups", &a.maxBackups, kMaxBackupsRange));
    keys.push_back(PrefKey{.key = "weightColorLow", .field = &a.weightColorLow});
    keys.push_back(PrefKey{.key = "weightColorMid", .field = &a.weightColorMid});
    keys.push_back(PrefKey{.key = "weightColorHigh", .field = &a.weightColorHigh});
}

void AddReverbKeys(std::vector<PrefKey>& keys) {
    ReverbSettings& r = gEngine.reverbSettings;
    keys.push_back(Flag("reverbEnabled", &r.enabled));
    keys.push_back(Number("reverbSize", &r.size, kReverbUnitRange, 3));
    keys.push_back(Number("reverbDecay", &r.decay, kReverbUnitRange, 3));
    keys.push_back(Number("reverbDamping", &r.damping, kReverbUnitRange, 3));
    keys.push_back(Number("reverbPreDelay", &r.preDelay, kReverbPreDelayRange, 4));
    keys.push_back(Number("reverbDiffusion", &r.diffusion, kReverbUnitRange, 3));
    keys.push_back(Number("reverbModulation", &r.modulation, kReverbUnitRange, 3));
    keys.push_back(Number("reverbMacro", &r.macro, kReverbUnitRange, 3));
    // Makes reverbSend0 to reverbSend2, each pointing at its own element of groupSends; the loop
    // bound must not exceed that array's size.
    for (int i = 0; i < 3; ++i) {
        keys.push_back(Number("reverbSend" + std::to_string(i), &r.groupSends[i], kReverbUnitRange, 3));
    }
}

// Model values have no range of their own, unlike the other groups. The pointers stay good when a
// finished read is moved into traceAnalysis, because that assigns into the same object instead of
// replacing it.
void AddTraceModelKeys(std::vector<PrefKey>& keys) {
    TraceModel& m = gApp.traceAnalysis.model;
    // Made with Flag, so it does not carry the TraceModelValid condition that the other entries of
    // this group have.
    keys.push_back(Flag("tm_valid", &m.tm_valid));
    keys.push_back(ModelCount("tm_totalSpots", &m.tm_totalSpots));
    // Five numbered keys, tm_w0 to tm_w4, one for each element; the tm_posMean and tm_negMean
    // loops follow the same pattern.
    for (int i = 0; i < 5; ++i) keys.push_back(ModelNumber("tm_w" + std::to_string(i), &m.tm_w[i]));
    keys.push_back(ModelNumber("tm_defaultCompositeMean", &m.tm_defaultCompositeMean));
    keys.push_back(ModelNumber("tm_thresholdScale", &m.tm_thresholdScale));
    keys.push_back(ModelNumber("tm_subtleScale", &m.tm_subtleScale));
    keys.push_back(ModelNumber("tm_spotCutoff", &m.tm_spotCutoff));
    keys.push_back(ModelNumber("tm_gainA", &m.tm_gainA));
    keys.push_back(ModelNumber("tm_gainB", &m.tm_gainB));
    keys.push_back(ModelNumber("tm_weightBias", &m.tm_weightBias));
    keys.push_back(ModelNumber("tm_spotDurScale", &m.tm_spotDurScale));
    keys.push_back(ModelNumber("tm_sweepDurScale", &m.tm_sweepDurScale));
    keys.push_back(ModelNumber("tm_minGap", &m.tm_minGap));
    keys.push_back(ModelCount("tm_posCount", &m.tm_posCount));
    for (int i = 0; i < 5; ++i) keys.push_back(ModelNumber("tm_posMean" + std::to_string(i), &m.tm_posMean[i]));
    keys.push_back(ModelCount("tm_negCount", &m.tm_negCount));
    for (int i = 0; i < 5; ++i) keys.push_back(ModelNumber("tm_negMean" + std::to_string(i), &m.tm_negMean[i]));
}

void AddStartupKeys(std::vector<PrefKey>& keys) {
    AppState& a = gApp;
    keys.push_back(Flag("showLauncherOnStartup", &a.showLauncherOnStartup));
    keys.push_back(Flag("updateCheckEnabled", &a.updateCheckEnabled));
    // NotEmpty ties the entry to there being a dismissed version at all.
    keys.push_back(PrefKey{.key = "dismissedUpdateVersion", .field = &a.dismissedUpdateVersion,
                           .when = PrefWhen::NotEmpty});
    keys.push_back(PrefKey{.key = "lastUpdateCheck", .field = &a.lastUpdateCheck});
    keys.push_back(UpdateText("updateAvailableVersion", &a.updateAvailableVersion, PrefWhen::UpdateAvailable));
    // The page address and the date may be absent from an update, so they have the stricter
    // condition, while the version needs only UpdateAvailable.
    keys.push_back(UpdateText("updateAvailablePageUrl", &a.updateAvailablePageUrl,
                              PrefWhen::UpdateAvailableNotEmpty));
    keys.push_back(UpdateText("updateAvailableDate", &a.updateAvailableDate, PrefWhen::UpdateAvailableNotEmpty));
    PrefKey notes{.key = "updateAvailableNote", .field = &a.updateAvailableNote, .when = PrefWhen::UpdateAvailable,
                  .updateRecord = true};
    keys.push_back(notes);
}

// The order of the calls fixes the order of the entries in the table.
std::vector<PrefKey> BuildPrefKeys() {
    std::vector<PrefKey> keys;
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

// A function-local static is built on the first call, and C++ makes that safe between threads. The
// vector is const afterwards, so pointers to its entries stay valid until the program ends.
const std::vector<PrefKey>& GetPrefKeys() {
    static const std::vector<PrefKey> keys = BuildPrefKeys();
    return keys;
}

// Matches the exact, case-sensitive name and returns nullptr for an unknown one, which callers
// must check.
const PrefKey* FindPrefKey(std::string_view key) {
    static const std::unordered_map<std::string_view, const PrefKey*> byName = [] {
        std::unordered_map<std::string_view, const PrefKey*> map;
        // The map's names are views into the table's own strings, so it must be built from the
        // finished table: a vector that still grew would move them. If a name occurred twice,
        // emplace would keep the first entry.
        for (const PrefKey& entry : GetPrefKeys()) map.emplace(entry.key, &entry);
        return map;
    }();
    const auto found = byName.find(key);
    return found == byName.end() ? nullptr : found->second;
}
