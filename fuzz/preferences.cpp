// Arbitrary bytes as a preferences file: reading must never crash or hang, every value must end
// inside its range, and what is written from the result must read back to the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/prefs/preferences_read.h"
#include "app/prefs/preferences_write.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/mix/mix_engine.h"
#include "project/project_document.h"
#include "support/pref_range_check.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// Back to defaults; of the engine only what the preferences hold, since rebuilding it is slow.
void Reset() {
    InitAppState(gApp);
    InitProjectDocument(gDoc);
    gEngine.monitorGain.store(1.0f);
    gEngine.reverbSettings = ReverbSettings{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reset();
    PrefsReadState state;
    ReadPrefsText(std::string_view(reinterpret_cast<const char*>(data), size), state);
    Check(qvtest::PrefValuesOutsideTheirRanges().empty());
    const std::string written = BuildPrefsText();

    Reset();
    PrefsReadState again;
    ReadPrefsText(written, again);
    Check(BuildPrefsText() == written);
    return 0;
}
