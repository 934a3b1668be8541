#pragma once
// Musical scales for snapping pitched layers: the project's scale type picks a semitone set above
// the project's root.

constexpr int kScaleTypeCount = 17;  // 0 "Off" .. 16 "Power (1-5)"

// Display name of a scale type; "" for numbers outside the table.
const char* ScaleTypeName(int type);

// Copies the semitones (ascending, above the root) of a scale type and their count; count 0 for
// "Off" and for numbers outside the table.
void GetScaleIntervals(int type, int (&semitones)[12], int& count);

// Semitones (-6..6) that move a detected note (note + cents / 100, plus the layer's own pitch
// variation) onto the nearest degree of the scale; 0 when the scale has no degrees.
float SnapToScale(int note, float cents, float pitchVarShift, int scaleType, int scaleRoot);
