#pragma once
// A UI context without a renderer for the window layer's tests: frames are built and inspected,
// nothing is drawn. The font atlas is built from the UI library's own font at the chosen size; mouse
// and keys go in through the library's input record, and the shell's backdrop snapshot is emulated
// after each frame. One harness at a time; it owns the current UI context.

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>

#include "ui/widgets/ui_layout.h"

namespace qvtest {

class UiHarness {
public:
    explicit UiHarness(float width = 1280, float height = 720, float fontSize = 17);
    ~UiHarness();
    UiHarness(const UiHarness&) = delete;
    UiHarness& operator=(const UiHarness&) = delete;

    // One frame: new frame, body, render; then the backdrop request is answered as the shell would.
    void Frame(const std::function<void()>& body);
    // One frame of the main window.
    void FrameDrawUI();
    // One frame with body inside a plain window "Test" at the top left (for single widgets).
    void FrameInWindow(const std::function<void()>& body);
    // One frame of a tab panel alone in a full-screen main window, at the tab panel's place of a
    // layout without a picture.
    void FrameTab(void (*tab)(ImDrawList* drawList, const UILayout& layout));

    void SetDeltaTime(float seconds);
    void MoveMouse(float x, float y);
    void SetMouseButton(int button, bool down);
    // Presses or releases a named key (Escape, Enter, ...).
    void SetKey(ImGuiKey key, bool down);
    // Clicks at a point: a frame with the button down, then a frame with it up, each running body.
    void Click(float x, float y, const std::function<void()>& body);

    // Whether the shell's snapshot is emulated: with false, backdropPending stays set.
    bool takeBackdrop = true;
};

// Inside a frame: a full-screen main window without padding with the tab drawn at the tab panel's
// top left, as the main window places it, laid out for the display and the current font.
void DrawTabInMainWindow(void (*tab)(ImDrawList* drawList, const UILayout& layout));

// The window whose name contains part (child windows are named "<parent>/<child>_<id>"); null when none.
ImGuiWindow* FindWindowContaining(const char* part);

}  // namespace qvtest
