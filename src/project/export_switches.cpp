/*
 * Builds the table through which code can reach each export switch by its key, without naming the
 * fields one by one. A row holds a pointer to member, and the variant's alternative tells a bool
 * from a float.
 */
#include "project/export_switches.h"

namespace {

// The range stays at its default 0..0, which has no meaning for a bool.
ExportSwitchKey Switch(const char* key, bool ExportSwitches::*field) { return ExportSwitchKey{key, field}; }

ExportSwitchKey Number(const char* key, float ExportSwitches::*field, ValueRange<float> range) {
    return ExportSwitchKey{key, field, range};
}

}  // namespace

const std::vector<ExportSwitchKey>& GetExportSwitchKeys() {
    using S = ExportSwitches;
    // Built on the first call and shared by later ones; rows stand in file order, so a new row's
    // place matters.
    static const std::vector<ExportSwitchKey> keys = {
        Switch("exportWithHandles", &S::exportWithHandles),
        Number("handleDuration", &S::handleDuration, kHandleDurationRange),
        Switch("handleFullSource", &S::handleFullSource),
        Number("fadeInDuration", &S::fadeInDuration, kFadeInDurationRange),
        Number("fadeOutDuration", &S::fadeOutDuration, kFadeOutDurationRange),
        Switch("snapToFrames", &S::snapToFrames),
        Switch("exportAAFMarkers", &S::exportAAFMarkers),
        Switch("exportAAFVolAuto", &S::exportAAFVolAuto),
        Switch("exportFillVirtual", &S::exportFillVirtual),
        Switch("exportFormatAAF", &S::exportFormatAAF),
        Switch("exportFormatWAV", &S::exportFormatWAV),
        Switch("exportWavMixdown", &S::exportWavMixdown),
        Switch("exportWavStems", &S::exportWavStems),
        Switch("exportWavTracks", &S::exportWavTracks),
        Switch("exportWavClips", &S::exportWavClips),
        Switch("exportReverbStem", &S::exportReverbStem),
        Switch("exportAAFSourceChannels", &S::exportAAFSourceChannels),
    };
    return keys;
}
