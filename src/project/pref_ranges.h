#pragma once
// The ranges that stored settings are limited to when read back, shared by the preferences file
// and the project file so both clamp a value alike. Values are never limited on writing.

template <typename T>
struct ValueRange {
    T lo;
    T hi;
};

// Export.
inline constexpr ValueRange<float> kHandleDurationRange{0.01f, 60.0f};
inline constexpr ValueRange<float> kAvSyncOffsetMsRange{-500.0f, 500.0f};
inline constexpr ValueRange<float> kFadeInDurationRange{0.0f, 30.0f};
inline constexpr ValueRange<float> kFadeOutDurationRange{0.0f, 30.0f};
inline constexpr ValueRange<int> kExportWavLayoutRange{0, 3};
inline constexpr ValueRange<int> kExportWavLUFSIndexRange{0, 4};
inline constexpr ValueRange<int> kExportSpatialModeRange{0, 2};
inline constexpr ValueRange<float> kSpatialAmountRange{0.0f, 1.0f};
inline constexpr ValueRange<float> kSpatialDiffuseRange{0.0f, 1.0f};

// Monitoring.
inline constexpr ValueRange<int> kMonitorLayoutRange{0, 2};
inline constexpr ValueRange<float> kMonitorGainRange{0.0f, 10.0f};

// Variations.
inline constexpr ValueRange<int> kVarCountRange{1, 999};
inline constexpr ValueRange<int> kVarNormalizeDbRange{-24, 0};

// Project and build defaults.
inline constexpr int kSampleRateChoices[] = {44100, 48000, 88200, 96000};
inline constexpr ValueRange<float> kMaxEventDurationRange{0.1f, 600.0f};
inline constexpr ValueRange<int> kChannelOrderFallbackRange{0, 2};
// The decoded-source cache's byte budget, MiB: the default 2 GiB, never below a few long sources.
inline constexpr ValueRange<int> kSourceCacheMegabytesRange{256, 65536};
inline constexpr ValueRange<int> kScaleTypeRange{0, 16};
inline constexpr ValueRange<int> kScaleRootRange{0, 11};
inline constexpr ValueRange<int> kPercentRange{0, 100};  // pitch shift, frequency shift, reverse

// User interface.
inline constexpr ValueRange<int> kFontSizePresetRange{0, 2};
inline constexpr ValueRange<int> kThemeRange{0, 6};
inline constexpr ValueRange<int> kLastIntensityModeRange{0, 2};
inline constexpr ValueRange<float> kAutoSaveIntervalRange{30.0f, 3600.0f};
inline constexpr ValueRange<int> kMaxBackupsRange{1, 50};

// Reverb: every setting is 0..1 except the pre-delay in seconds; the sends are 0..1 too.
inline constexpr ValueRange<float> kReverbUnitRange{0.0f, 1.0f};
inline constexpr ValueRange<float> kReverbPreDelayRange{0.0f, 0.2f};

// True when rate is one of the sample rates a project or a variation may use.
constexpr bool IsSampleRateChoice(int rate) {
    for (int choice : kSampleRateChoices) {
        if (rate == choice) return true;
    }
    return false;
}
