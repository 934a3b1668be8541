#include "app/prefs/preferences_apply.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/engine/device_channel_map.h"
#include "app/engine/monitor_setup.h"
#include "app/prefs/preferences_write.h"
#include "app/state/app_state.h"
#include "app/state/font_presets.h"
#include "app/state/globals.h"
#include "audio/mix/mix_engine.h"
#include "audio/source/render_preferences.h"

namespace {

constexpr float kSpatialOff = 0.0001f;
constexpr float kSeededSpatialAmount = 0.9f;

// Files written before the diffusion key existed carry the spatial setting in the mode alone.
void SeedSpatialValues(const PrefsReadState& state) {
    if (state.sawSpatialDiffuse) return;
    const int mode = gApp.exportSpatialMode;
    spatialDiffuse.store(state.legacySpatialEnhanced || mode == 2 ? 1.0f : 0.0f);
    if (mode > 0 && spatialAmount.load() <= kSpatialOff) spatialAmount.store(kSeededSpatialAmount);
}

// Only paths known to be gone are dropped; one that cannot be examined stays.
bool PathIsGone(const std::string& path) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    return status.type() == std::filesystem::file_type::not_found;
}

void DropMissingRecentProjects() {
    std::vector<std::string>& recent = gApp.recentProjects;
    const size_t before = recent.size();
    std::erase_if(recent, PathIsGone);
    if (recent.size() != before) SavePrefs();
    if (!recent.empty()) gApp.recentMenuDirty = true;
}

// A stored folder that a palette has sets that palette's flags; any other one waits for a scan.
void HandOverLibraryEntries(const std::vector<PendingLibraryFolder>& entries) {
    for (const PendingLibraryFolder& entry : entries) {
        auto& palettes = gLibrary.palettes;
        const auto palette = std::find_if(palettes.begin(), palettes.end(),
                                          [&](const LibraryPalette& p) { return p.folder == entry.folder; });
        if (palette != palettes.end()) {
            palette->inProject = entry.inProject;
            palette->group = entry.group;
        } else {
            pendingLibraryFolders.push_back(entry);
        }
    }
}

}  // namespace

void ApplyLoadedPrefs(const PrefsReadState& state) {
    SeedSpatialValues(state);
    SetUpMonitorFromPrefs();
    ApplyDeviceChannelMap();
    if (gApp.fontSizeAuto) ApplyFontSizePreset(gApp, gApp.autoFontPreset);
    DropMissingRecentProjects();

    // These start off in every run, whatever the file holds.
    gApp.destructiveEQ = false;
    gApp.showSpectralHeatmap = false;
    gApp.heatmapPreDeconflict = false;
    gEngine.deconBypassRequested.store(false);

    HandOverLibraryEntries(state.libraryEntries);
}
