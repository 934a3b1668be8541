#pragma once
// The program's own caption: geometry that the UI writes every frame and the window's hit test reads,
// and the hooks through which the UI draws the caption controls and quits.

#include <functional>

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
};
