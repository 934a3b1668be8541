#pragma once
// Bouncing the selected events into one Clip event.

// Renders the selected events into one file and replaces them with a Clip that plays it. False, with
// the reason on the status toast, when it cannot.
bool BounceToClip();
