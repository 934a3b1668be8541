/*
 * Derives what the export controls show from the export switches, the running job and a few flags
 * passed in, and changes no state. The functions are ladders of early returns, so the order of the
 * checks decides which text wins when several conditions hold. The button's refusal and its label
 * both test the atomic running flag before the switches, so a running export overrides the format
 * choice in both.
 */
#include "app/frame/export_tab_rules.h"

#include <algorithm>

#include "app/state/app_state.h"
#include "export/render/output_format_info.h"
#include "project/bus_layout.h"

const char* ExportButtonRefusal(const AppState& app, bool hasLayers, bool audioCacheReady) {
    const ExportSwitches& sw = app.exportSwitches;
    if (app.exportJob.running.load()) return "Export in progress…";
    if (!hasLayers || !app.exportSaveDialog) return "Build the timeline first";
    if (!sw.exportFormatAAF && !sw.exportFormatWAV) return "Select at least one format";
    if (sw.exportFormatWAV && !sw.exportWavMixdown && !sw.exportWavStems && !sw.exportWavTracks && !sw.exportWavClips) {
        return "Select at least one WAV output type";
    }
    // Only WAV waits for the cache: with AAF alone selected the button is enabled even while
    // audioCacheReady is false.
    if (sw.exportFormatWAV && !audioCacheReady) return "Waiting for audio cache…";
    return nullptr;
}

const char* ExportButtonText(const AppState& app) {
    const ExportSwitches& sw = app.exportSwitches;
    if (app.exportJob.running.load()) return " Exporting…";
    if (sw.exportFormatAAF && sw.exportFormatWAV) return " Export AAF + WAV";
    if (sw.exportFormatAAF) return " Export AAF";
    if (sw.exportFormatWAV) return " Export WAV";
    return " Export";
}

bool ReverbStemEnabled(const AppState& app, bool reverbOn) {
    return reverbOn && (app.exportSwitches.exportFormatAAF || app.exportSwitches.exportFormatWAV);
}

const char* ReverbStemTooltip(const AppState& app, bool reverbOn, const TrackLayout& layout) {
    if (!reverbOn) return "Enable reverb in the Mixer tab first";
    if (!app.exportSwitches.exportFormatAAF && !app.exportSwitches.exportFormatWAV) return "Select a format above first";
    // Bounds the loop by kMaxBusses whatever count is stored; a negative count looks at no bus.
    const int busCount = std::clamp(layout.busCount, 0, kMaxBusses);
    for (int b = 0; b < busCount; ++b) {
        if (layout.buses[b].slotCount > 0) return "Wet reverb as its own track,\nadded after your declared busses";
    }
    return "Wet reverb as its own track";
}

std::string ExportWavChannelLine(int wavLayout) {
    if (wavLayout == 0) return {};
    const OutputFormatInfo info = GetOutputFormatInfo(wavLayout);
    if (info.isAmbiX) return "W Y Z X (ACN / SN3D)";
    static const char* const kNames[] = {"L", "R", "C", "LFE", "Ls", "Rs", "Lrs", "Rrs", "Ltf", "Rtf", "Ltr", "Rtr"};
    std::string line;
    for (int role : info.channelOrder) {
        if (!line.empty()) line += ' ';
        // A role outside 0..11 prints "?" instead of reading past the table: the order 0, 1, 7
        // gives "L R Rrs".
        line += role >= 0 && role < 12 ? kNames[role] : "?";
    }
    return line;
}
