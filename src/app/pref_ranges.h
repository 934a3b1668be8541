#pragma once
// The ranges that stored settings are held to when read, shared by every reader that holds the same
// setting: the preferences file and the project file clamp a value to the same bounds.

struct PrefRange {
    float lo;
    float hi;
};

struct PrefIntRange {
    int lo;
    int hi;
};

// Export.
inline constexpr PrefRange kHandleDurationRange{0.01f, 60.0f};   // seconds
inline constexpr PrefRange kAvSyncOffsetMsRange{-500.0f, 500.0f};
inline constexpr PrefRange kFadeDurationRange{0.0f, 30.0f};      // fade in and fade out, seconds
inline constexpr PrefIntRange kExportWavLayoutRange{0, 3};
inline constexpr PrefIntRange kExportWavLUFSIndexRange{0, 4};
inline constexpr PrefIntRange kExportSpatialModeRange{0, 2};
inline constexpr PrefRange kSpatialRange{0.0f, 1.0f};            // spatialAmount and spatialDiffuse

// Monitoring.
inline constexpr PrefIntRange kMonitorLayoutRange{0, 2};
inline constexpr PrefRange kMonitorGainRange{0.0f, 10.0f};

// Variations.
inline constexpr PrefIntRange kVarCountRange{1, 999};
inline constexpr PrefIntRange kVarNormalizeDbRange{-24, 0};

// Project and build defaults.
inline constexpr PrefRange kMaxEventDurationRange{0.1f, 600.0f};  // seconds
inline constexpr PrefIntRange kChannelOrderFallbackRange{0, 2};
inline constexpr PrefIntRange kScaleTypeRange{0, 16};
inline constexpr PrefIntRange kScaleRootRange{0, 11};
inline constexpr PrefIntRange kPercentRange{0, 100};  // pitchShiftProb, freqShiftIntensity, reverseProb

// User interface.
inline constexpr PrefIntRange kFontSizePresetRange{0, 2};
inline constexpr PrefIntRange kThemeRange{0, 6};
inline constexpr PrefIntRange kIntensityModeRange{0, 2};
inline constexpr PrefRange kAutoSaveIntervalRange{30.0f, 3600.0f};  // seconds
inline constexpr PrefIntRange kMaxBackupsRange{1, 50};

// Reverb.
inline constexpr PrefRange kReverbUnitRange{0.0f, 1.0f};      // size, decay, damping, diffusion, modulation, macro
inline constexpr PrefRange kReverbPreDelayRange{0.0f, 0.2f};  // seconds
inline constexpr PrefRange kReverbSendRange{0.0f, 1.0f};

// The sample rates a project and a variation may take; anything else is refused.
inline constexpr int kAllowedSampleRates[] = {44100, 48000, 88200, 96000};

inline bool IsAllowedSampleRate(int rate) {
    for (const int allowed : kAllowedSampleRates)
        if (rate == allowed) return true;
    return false;
}
