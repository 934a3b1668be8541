/*
 * Collects what the Settings tab draws into one record, which BeginSettingsFrameNotes empties and
 * the helpers fill as they draw.
 */
#include "panels/settings/settings_frame.h"

#include <cstdarg>
#include <cstdio>

#include "ui/widgets/small_widgets.h"

namespace {

SettingsTabFrame settingsFrame;

std::string FormatSettingsText(const char* fmt, va_list args) {
    // Longer text is cut to 511 characters, as vsnprintf keeps the last byte for the terminator.
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, args);
    return text;
}

}  // namespace

// The reference stays valid, but its contents change with the next frame.
const SettingsTabFrame& LastSettingsTabFrame() { return settingsFrame; }

void BeginSettingsFrameNotes() { settingsFrame = SettingsTabFrame(); }

void NoteSettingsItem(const char* label, bool enabled) {
    // A label noted twice in a frame keeps only its later place.
    settingsFrame.items[label] = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), enabled};
}

void SettingsText(uint32_t colour, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = FormatSettingsText(fmt, args);
    va_end(args);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
    // Moved only after ImGui has read the text.
    settingsFrame.texts.push_back(std::move(text));
}

void SettingsTooltip(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = FormatSettingsText(fmt, args);
    va_end(args);
    ShowTooltip("%s", text.c_str());
    settingsFrame.tooltip = std::move(text);
}
