#pragma once
// What the Settings tab drew in its last frame, noted by its drawing helpers, for tests and
// measurements. UI thread.

#include <imgui.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct SettingsItemPlace {
    ImVec2 min;
    ImVec2 max;
    bool enabled = true;
};

struct SettingsTabFrame {
    std::map<std::string, SettingsItemPlace> items;  // by widget label, id part included
    std::vector<std::string> texts;                  // every line of text the tab wrote
    std::string tooltip;                             // the tooltip shown this frame, if any
};

const SettingsTabFrame& LastSettingsTabFrame();

// Starts the notes of a new frame.
void BeginSettingsFrameNotes();
// Notes the last item under its label.
void NoteSettingsItem(const char* label, bool enabled = true);
// Writes one line of text in the colour and notes it.
void SettingsText(uint32_t colour, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Shows the tooltip and notes its text.
void SettingsTooltip(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
