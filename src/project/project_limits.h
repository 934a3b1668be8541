#pragma once
// Bounds that stored times are held to when a file is read, so no stored value can turn into a
// sample count that overflows or an allocation that cannot succeed.

// Six hours: the longest time or length whose sample count at the highest project rate (96 kHz)
// still fits a 32-bit int. Stored times, offsets, lengths and fades are clamped to it.
constexpr float kMaxProjectSeconds = 21600.0f;

// The shortest timeline a project has: the length the project settings accept at least.
constexpr float kMinProjectSeconds = 1.0f;
// Frame rates a project can have: a timecode needs at least one whole frame per second.
constexpr float kMinProjectFps = 1.0f;
constexpr float kMaxProjectFps = 1000.0f;
// A start timecode lies within a day either way.
constexpr float kMaxStartTimecodeSeconds = 86400.0f;
