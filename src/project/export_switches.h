#pragma once
// The export switches: how the project is exported (handles, fades, formats, which files), kept in
// the project file and in the preferences. One record for the file's writer, its reader and the
// application state; the key table below is the file's view of it.

#include <variant>
#include <vector>

#include "project/pref_ranges.h"

// The member initializers are what the project file's reader takes for a missing key.
struct ExportSwitches {
    bool exportWithHandles = true;
    float handleDuration = 1.0f;
    bool handleFullSource = false;
    float fadeInDuration = 0.01f;
    float fadeOutDuration = 0.05f;
    bool snapToFrames = true;
    bool exportAAFMarkers = false;
    bool exportAAFVolAuto = true;
    bool exportFillVirtual = false;
    bool exportFormatAAF = true;
    bool exportFormatWAV = true;
    bool exportWavMixdown = true;
    bool exportWavStems = false;
    bool exportWavTracks = false;
    bool exportWavClips = false;
    bool exportReverbStem = true;
    bool exportAAFSourceChannels = true;
};

using ExportSwitchField = std::variant<bool ExportSwitches::*, float ExportSwitches::*>;

// One key of the project file: the field it fills and, for a number, the range a read value is
// clamped to. A key the file lacks keeps the field's value in a default ExportSwitches.
struct ExportSwitchKey {
    const char* key;
    ExportSwitchField field;
    ValueRange<float> range{0.0f, 0.0f};
};

// Every export switch in the order the project file is written.
const std::vector<ExportSwitchKey>& GetExportSwitchKeys();
