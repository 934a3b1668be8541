#pragma once
// The program's own caption: geometry that the UI writes every frame and the window's hit test reads,
// and the hooks through which the UI draws the caption controls and quits.

#include <functional>
#include <string>

// A rectangle in window pixels: left and top inclusive, right and bottom exclusive.
struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

struct CustomTitleBar {
    bool enabled = false;
    float leftInset = 0;      // left margin of the caption content, UI units
    float rightReserve = 0;   // room kept at the right for the caption buttons, UI units
    std::function<float(float& x, float height)> drawMenuButton;
    std::function<void(float height)> drawCaptionButtons;
    float bandLeft = 0;       // draggable caption band, UI units from the window's left
    float bandRight = 0;
    float bandHeight = 0;     // title-bar height, UI units; 0 or less means no caption
    std::function<void()> quitApp;
    // Minimise, maximise, close, as last drawn; empty (never hit) before the first drawing.
    PixelRect captionButtonRects[3];
    int hoveredCaptionButton = 0;  // 0 none, 1 minimise, 2 maximise, 3 close
    // The menu button asks for the main menu at this point (UI units from the window's top-left).
    bool menuPopupRequested = false;
    float menuPopupX = 0;
    float menuPopupY = 0;
};

// The project's name as the caption shows it: the path's file name without its last extension.
std::string ProjectNameFromPath(const std::string& path);

// Moves a full-labels factor (1 full labels, 0 icons) toward the target by min(deltaTime, 0.025) x 13
// of the difference, snapping within 0.004. True while it still differs from the target.
bool EaseLabelFactor(float& factor, float target, float deltaTime);
