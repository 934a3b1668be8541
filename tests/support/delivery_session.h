#pragma once
// A session in the program's globals for the delivery plan and its preview: bus 0 ("Hits")
// declares one mono track, event 0 holds two overlapping mono layers (one fold), and the engine
// holds a rendered, ready voice for each layer.

namespace qvtest {

// Resets the document globals and the delivery plan's globals, then builds the session.
void BuildFoldingSessionInGlobals();

// Builds in the globals a session of one rendered half-second hit whose only delivery is a WAV
// mixdown, named without a print stamp (so a second export meets the first one's file), at 48 kHz.
void BuildMixdownSessionInGlobals();

}  // namespace qvtest
