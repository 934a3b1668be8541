#pragma once
// The panner: a square pad seen from above with five loudspeaker marks (L, C, R at the front, Ls, Rs
// at the back), the event's position dot and, when a height callback is given, a height strip at
// its right; and the small toggle button that opens it. Both draw into the current window; UI
// thread, inside a frame.
//
// The widget changes nothing itself: every edit goes out through the callbacks. Pressing a
// loudspeaker mark and right-clicking the height strip are discrete and take an undo step here
// before their callback; dragging the pad or the strip calls back every frame without one.

#include <imgui.h>

#include <cstdint>
#include <functional>

// The panner's own accent, RGB (24, 224, 184), opaque.
inline constexpr uint32_t kPannerAccent = 0xFFB8E018u;

// Callbacks of one call: the position (x, y) in -1..1 (+y the front), back to automatic, the
// height in 0..1. An empty onHeight draws no height strip.
using PannerMove = std::function<void(float x, float y)>;
using PannerReset = std::function<void()>;
using PannerHeight = std::function<void(float h)>;

// Draws the pad around centre with radius (the marks take their room inside it) under the id.
// Returns whether the pad is hovered.
bool DrawPanner(uint32_t accent, ImVec2 centre, float radius, const char* id, bool panManual, float panX, float panY,
                float panZ, int shape, const PannerMove& onMove, const PannerReset& onReset,
                const PannerHeight& onHeight);

// The square toggle "##spacemode" at position (screen), the frame height wide: a cross with the
// position dot, in the palette's accent while the panner is open. True on click.
bool DrawPannerToggle(ImDrawList* drawList, uint32_t accent, ImVec2 position, bool panManual, float panX, float panY,
                      int shape);

// Where the last DrawPanner call put its parts, in screen units, for tests.
struct PannerFrame {
    ImVec2 padMin;
    ImVec2 padMax;
    ImVec2 marks[5];       // centres of L, C, R, Ls, Rs
    ImVec2 strip[2];       // the height strip's button (min, max); zero without one
    ImVec2 dot;            // the dot's centre
    float dotRadius = 0;
};
const PannerFrame& LastPannerFrame();
