#pragma once
// A session in the program's globals for the delivery plan and its preview: bus 0 ("Hits")
// declares one mono track, event 0 holds two overlapping mono layers (one fold), and the engine
// holds a rendered, ready voice for each layer.

namespace qvtest {

// Resets the document globals and the delivery plan's globals, then builds the session.
void BuildFoldingSessionInGlobals();

}  // namespace qvtest
