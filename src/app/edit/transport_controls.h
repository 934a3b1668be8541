#pragma once
// What the transport bar's controls do and when they may, apart from their drawing: the timecode,
// the Build and unlock-all buttons with their rules and tooltips, the shape buttons, the monitor
// gain strip and the smoothed meters. UI thread.

#include <string>

struct ProjectDocument;

// "HH:MM:SS:FF" of the playhead shifted by the start timecode: n = int((startTC + playhead) x r +
// 0.5) frames with r = max(fps, 1) (a rate of 0 or less counts as 1), and 0 when n < 1.
std::string TransportTimecode(float startTC, float playhead, float fps);

// The Build button: its label, whether it can be pressed, and its tooltip with whether the tooltip
// shows on the disabled button too.
struct BuildButtonState {
    const char* label = "Build";
    bool enabled = false;
    const char* tooltip = "";
    bool tooltipWhenDisabled = false;
};
BuildButtonState GetBuildButtonState(const ProjectDocument& document, bool hasPalette, bool exportRunning,
                                     bool pictureReadRunning);

// The Build button's click: while no busy task runs, an undo snapshot and a build request of every
// event (none locked) or of the unlocked ones.
void PressBuildButton();

int CountLockedEvents(const ProjectDocument& document);

// Unlock all: an undo snapshot and every event unlocked; nothing without a locked event.
void UnlockAllEvents();

// A shape button (0 Spot, 1 Bloom, 2 Contour, 3 Fill): an event of that shape at the playhead with
// the new-event keywords, selected alone; the project is marked changed. Returns its index.
int AddShapeEventAtPlayhead(int button);

// The event shape of shape button 0..3.
int ShapeOfButton(int button);

// The monitor trim in dB as the strip shows it: 20 log10(gain), -30 at or below 0.0001, within
// -30..+20.
float MonitorGainToDb(float gain);

// One drag step of the monitor strip: the dB value moved by dx x 50 / stripWidth within -30..+20,
// snapped to 0 within +-0.7 dB. Returns the new dB value and stores the gain in gain: 0 (silence)
// at -29.95 dB or below, else 10^(dB / 20).
float DragMonitorGain(float db, float dx, float stripWidth, float& gain);

// A meter value smoothed toward its input: 15 ms attack, 180 ms release.
float SmoothMeter(float value, float input, float deltaTime);

// Palette entry of a meter's level bar: red (62) with the smoothed gain reduction above 0.15,
// amber (61) above 0.03; otherwise red above 0.9, amber above 0.7, else green (60).
int MeterColourEntry(float level, float reduction);
