#pragma once
// The monitor output that the stored monitor preferences ask for.

// Sets up the monitor format and reopens the output for it: the headphone monitor, 5.1 or 7.1.4
// when the device has the channels (else stereo again), or stereo on the device's own channels.
// A failed reopen leaves its message in the device's statusMessage and the previous channel
// count, or else the silent output, running.
void SetUpMonitorFromPrefs();
