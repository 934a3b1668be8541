/*
 * Runs Dear ImGui frames from a test with no window or graphics device. The constructor creates
 * the context, fills the input record and builds the font atlas; after that every kind of frame
 * goes through Frame, which runs the body between NewFrame and Render and then answers a pending
 * backdrop request in gApp. The mouse and key setters only write the input record, so a change is
 * noticed at the next NewFrame.
 */
#include "ui/ui_harness.h"

#include <cstring>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "ui/window/draw_ui.h"

namespace qvtest {

UiHarness::UiHarness(float width, float height, float fontSize) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Without an ini file name no window layout is loaded or saved, so one test's layout cannot
    // reach another.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    // Named keys map to the first entries of the key-state table, as a platform layer would map them.
    for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
    ImFontConfig config;
    config.SizePixels = fontSize;
    io.Fonts->AddFontDefault(&config);
    unsigned char* pixels = nullptr;
    int atlasWidth = 0, atlasHeight = 0;
    // The pixels are not used: asking for them builds the atlas, and NewFrame asserts when it is
    // not built.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &atlasWidth, &atlasHeight);
}

UiHarness::~UiHarness() { ImGui::DestroyContext(); }

void UiHarness::Frame(const std::function<void()>& body) {
    ImGui::NewFrame();
    if (body) body();
    ImGui::Render();
    BusyTask& busy = gApp.busyTask;
    if (takeBackdrop && busy.backdropPending) {
        busy.backdrop = 1;  // any non-zero name: nothing is drawn
        busy.backdropPending = false;
    }
}

void UiHarness::FrameDrawUI() { Frame(DrawUI); }

void UiHarness::FrameInWindow(const std::function<void()>& body) {
    Frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        ImGui::Begin("Test", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
        if (body) body();
        ImGui::End();
    });
}

void UiHarness::FrameTab(void (*tab)(ImDrawList* drawList, const UILayout& layout)) {
    Frame([tab] { DrawTabInMainWindow(tab); });
}

void UiHarness::SetDeltaTime(float seconds) { ImGui::GetIO().DeltaTime = seconds; }

void UiHarness::MoveMouse(float x, float y) { ImGui::GetIO().MousePos = ImVec2(x, y); }

void UiHarness::SetMouseButton(int button, bool down) { ImGui::GetIO().MouseDown[button] = down; }

void UiHarness::SetKey(ImGuiKey key, bool down) { ImGui::GetIO().KeysDown[ImGui::GetIO().KeyMap[key]] = down; }

// The library sees a press or release as a change between two frames, so each state needs its own
// frame. The button ends up released.
void UiHarness::Click(float x, float y, const std::function<void()>& body) {
    MoveMouse(x, y);
    SetMouseButton(0, true);
    Frame(body);
    SetMouseButton(0, false);
    Frame(body);
}

ImGuiWindow* FindWindowContaining(const char* part) {
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (!context) return nullptr;
    for (ImGuiWindow* window : context->Windows) {
        // The list also keeps windows that were not submitted lately, so a match may be closed;
        // check Active where that matters.
        if (window->Name && std::strstr(window->Name, part)) return window;
    }
    return nullptr;
}

void DrawTabInMainWindow(void (*tab)(ImDrawList* drawList, const UILayout& layout)) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const UILayout layout = ComputeUILayout(display.x, display.y, ImGui::GetFontSize(), false, false, 0);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(display);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("##main", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings);
    // Begin has already read the padding, so popping it here gives the tab's own child windows the
    // normal padding back.
    ImGui::PopStyleVar();
    ImGui::SetCursorPos(ImVec2(layout.videoW, layout.titleH));
    tab(ImGui::GetWindowDrawList(), layout);
    ImGui::End();
}

}  // namespace qvtest
