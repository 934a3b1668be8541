/*
 * Draws the audio controls from the global device and engine state and writes the user's choices
 * straight back to it. DrawAudioOutputSection runs the parts from top to bottom; channel
 * identification and routing appear only when the device has more than two channels. The device
 * and format combos hold a pick until their popup is closed and apply it then, while a routing
 * pick takes effect inside the loop. Widgets are noted right after they are drawn, because the
 * note reads the rectangle of ImGui's last item.
 */
#include "panels/settings/audio_output_section.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/engine/audio_output_settings.h"
#include "app/engine/monitor_setup.h"
#include "app/engine/device_channel_map.h"
#include "app/prefs/preferences_write.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "audio/device/audio_device.h"
#include "audio/device/output_stream.h"
#include "audio/mix/mix_engine.h"
#include "panels/settings/settings_frame.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/style_scopes.h"

namespace {

constexpr float kIdentifyButtonWidth = 38;
// With eight channels the first line holds buttons 1 to 6, and the second holds 7, 8 and Off.
constexpr int kIdentifyButtonsPerLine = 6;
constexpr float kRoutingComboWidth = 78;
constexpr int kRoutingCombosPerLine = 3;
const ImVec4 kSoundingChannelColour(0.2f, 0.6f, 0.32f, 1.0f);

// Kept between frames, since the time until the next refresh is counted up from frame deltas.
DeviceListRefreshTimer deviceListTimer;
const ImGuiContext* deviceListTimerContext = nullptr;  // a new UI context starts with the combo closed

uint32_t AudioDimColour() { return ImGui::GetColorU32(ImGuiCol_TextDisabled); }

void DrawDeviceCombo(float comboWidth, float sectionWidth) {
    AudioDevice& device = gDevice;
    if (device.devices.empty()) return;
    // With three devices, indexes 0 to 2 are valid; -1 or 3 shows "Default" instead of reading
    // outside the list.
    const bool valid = device.selectedIndex >= 0 && device.selectedIndex < static_cast<int>(device.devices.size());
    const std::string preview = valid ? device.devices[device.selectedIndex].name : "Default";
    ImGui::SetNextItemWidth(comboWidth);
    // The popup is at least as wide as the combo and at most as wide as the section, so long
    // device names get more room; its height is left free.
    ImGui::SetNextWindowSizeConstraints(ImVec2(comboWidth, 0), ImVec2(sectionWidth, FLT_MAX));
    const bool open = ImGui::BeginCombo("Output##dev", preview.c_str());
    NoteSettingsItem("Output##dev");
    // Enumeration probes the sound system: only while the user looks at the list.
    if (deviceListTimerContext != ImGui::GetCurrentContext()) {
        deviceListTimer = DeviceListRefreshTimer();
        deviceListTimerContext = ImGui::GetCurrentContext();
    }
    // Called on closed frames too, so the timer is told when the combo closes. It stands before
    // the loop so that the entries listed below are the refreshed ones.
    if (DeviceListRefreshDue(deviceListTimer, open, ImGui::GetIO().DeltaTime)) RefreshAudioDeviceList(device);
    if (!open) return;
    // The pick is only remembered here: switching works on the same AudioDevice whose list the
    // loop is walking.
    int chosen = -1;
    for (size_t i = 0; i < device.devices.size(); ++i) {
        const AudioDeviceEntry& entry = device.devices[i];
        // The index after "##dev" keeps the ids apart when two devices share a name. A default
        // device "Speakers" at index 1 becomes "Speakers (Default)##dev1", of which ImGui shows
        // only the part before "##".
        const std::string label = entry.name + (entry.isDefault ? " (Default)" : "") + "##dev" + std::to_string(i);
        const bool selected = static_cast<int>(i) == device.selectedIndex;
        if (ImGui::Selectable(label.c_str(), selected)) chosen = static_cast<int>(i);
        NoteSettingsItem(label.c_str());
        if (selected) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
    // Picking the current device again gets here as well, since Selectable reports the click
    // whatever its selected state.
    if (chosen >= 0) {
        SwitchOutputDevice(device, chosen);
        ApplyDeviceChannelMap();
    }
}

void DrawFormatCombo(float comboWidth, float sectionWidth) {
    const int deviceChannels = SelectedDeviceChannels(gDevice);
    // Both atomics are read once, so the preview and the marked entry agree for the whole frame.
    const bool binaural = gEngine.binaural.load();
    const int format = gEngine.monitorFormat.load();
    ImGui::SetNextItemWidth(comboWidth);
    ImGui::SetNextWindowSizeConstraints(ImVec2(comboWidth, 0), ImVec2(sectionWidth, FLT_MAX));
    const bool open = ImGui::BeginCombo("Format##mon", MonitorFormatPreview(binaural, format));
    NoteSettingsItem("Format##mon");
    if (!open) return;
    int chosen = -1;
    for (int i = 0; i < kMonitorFormatChoiceCount; ++i) {
        const bool enabled = MonitorFormatEnabled(i, deviceChannels);
        // A disabled Selectable never reports a click, so chosen can only become a format that
        // MonitorFormatEnabled accepts.
        ImGui::BeginDisabled(!enabled);
        if (ImGui::Selectable(kMonitorFormatChoices[i].label, MonitorFormatIsCurrent(i, binaural, format))) chosen = i;
        ImGui::EndDisabled();
        NoteSettingsItem(kMonitorFormatChoices[i].label, enabled);
        // Without the flag, ImGui reports a disabled item as not hovered and the reason would
        // never show.
        if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
            SettingsTooltip("%s", MonitorFormatDisabledTooltip(deviceChannels).c_str());
        }
    }
    ImGui::EndCombo();
    if (chosen >= 0) {
        ChooseMonitorFormat(gApp, gEngine, gDevice, chosen);
        SavePrefs();
    }
}

void DrawStreamInformation() {
    const AudioDevice& device = gDevice;
    if (device.bufferFrames > 0) {
        SettingsText(AudioDimColour(), "Playback sample rate: %d Hz, Buffer size: %d", device.deviceRate,
                     static_cast<int>(device.bufferFrames));
    }
    // The audio library reports the system's mix rate only on JACK, where streams run at it.
    if (device.hardwareRate > 0 && device.hardwareRate != device.deviceRate) {
        // A 48000 Hz stream on a device at 44100 Hz gets this line; equal rates or an unreported
        // hardware rate of 0 do not.
        SettingsText(PaletteColor(kPaletteMeterAmber, 255), "device is at %d Hz - the system is resampling",
                     device.hardwareRate);
        if (ImGui::IsItemHovered()) {
            SettingsTooltip("The system is converting between the two rates\nSet the device to the project rate "
                            "for a clean path");
        }
    }
}

void DrawIdentifyButtons(int channels) {
    Gap(3);
    SettingsText(HeadingColour(), "Identify - which speaker is each output channel?");
    // After Off this is -1, which equals no channel index, so no button is coloured.
    const int sounding = gEngine.testNoise.requestedChannel.load();
    for (int ch = 0; ch < channels; ++ch) {
        if (ch % kIdentifyButtonsPerLine != 0) ImGui::SameLine();
        char label[32];
        // Channel index 0 is shown as "1" and has the id part "idt0".
        std::snprintf(label, sizeof label, "%d##idt%d", ch + 1, ch);
        // The scope ends with the iteration, so the colour stays on one button.
        StyleScope colour;
        if (ch == sounding) colour.Color(ImGuiCol_Button, ImGui::ColorConvertFloat4ToU32(kSoundingChannelColour));
        if (ImGui::Button(label, ImVec2(kIdentifyButtonWidth, 0))) ToggleIdentifyChannel(gEngine, ch);
        NoteSettingsItem(label);
    }
    ImGui::SameLine();
    if (ImGui::Button("Off##idtoff")) gEngine.testNoise.requestedChannel.store(-1);
    NoteSettingsItem("Off##idtoff");
}

// Draws one combo per speaker role of the current monitor mode, each listing the device's
// channels. Changes are collected in one flag, so a frame saves the preferences at most once.
void DrawRoutingGrid(int channels) {
    const std::vector<int> roles = RoutingRoles(gEngine.binaural.load(), gEngine.monitorFormat.load());
    const int roleCount = static_cast<int>(roles.size());
    Gap(3);
    SettingsText(HeadingColour(), "Output routing (role \u2192 channel)");
    bool changed = false;
    for (int r = 0; r < roleCount; ++r) {
        const int role = roles[r];
        if (r % kRoutingCombosPerLine != 0) ImGui::SameLine();
        char label[32];
        char preview[16];
        // The id uses the role itself and not its position, so it does not depend on which other
        // roles the mode has.
        std::snprintf(label, sizeof label, "%s##map%d", SpeakerRoleLabel(role), role);
        std::snprintf(preview, sizeof preview, "Ch %d", RoutedChannel(gEngine, role, channels) + 1);
        ImGui::SetNextItemWidth(kRoutingComboWidth);
        const bool open = ImGui::BeginCombo(label, preview);
        NoteSettingsItem(label);
        // EndCombo may only follow a BeginCombo that returned true, hence the jump to the next
        // role.
        if (!open) continue;
        for (int ch = 0; ch < channels; ++ch) {
            char item[16];
            std::snprintf(item, sizeof item, "Ch %d", ch + 1);
            if (ImGui::Selectable(item, RoutedChannel(gEngine, role, channels) == ch)) {
                SetRoutedChannel(gApp, gEngine, gDevice, role, ch, roleCount);
                changed = true;
            }
            NoteSettingsItem(item);
        }
        ImGui::EndCombo();
    }
    Gap(2);
    if (ImGui::Button("Reset map##rstmap")) {
        ResetRouting(gApp, gEngine, gDevice, roleCount);
        changed = true;
    }
    NoteSettingsItem("Reset map##rstmap");
    if (changed) SavePrefs();
}

void DrawVideoSync(float fontSize) {
    ImGui::AlignTextToFramePadding();
    SettingsText(PaletteColor(kPaletteText, 255), "Video Sync Offset");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(fontSize * 5);
    // The stored offset is a float and the field edits whole milliseconds: 12.4 shows as 12, and
    // the fraction is kept until the user changes the field.
    int offset = static_cast<int>(std::lround(gApp.avSyncOffsetMs));
    if (ImGui::DragInt("##avsync", &offset, 0.5f, -500, 500, "%d ms")) {
        // The limits given to DragInt hold for dragging, but a value typed into the field can pass
        // them, so it is clamped again.
        gApp.avSyncOffsetMs = ClampAvSyncOffsetMs(static_cast<float>(offset));
    }
    NoteSettingsItem("##avsync");
    // Still refers to the drag field, because noting an item submits no new one. It is true once,
    // on release, so a drag does not write the file on every frame.
    if (ImGui::IsItemDeactivatedAfterEdit()) SavePrefs();
    ImGui::SameLine();
    SettingsText(AudioDimColour(), "Automatic Compensation: %.0f ms", AutomaticCompensationMs(gDevice));
}

}  // namespace

void DrawAudioOutputSection(float width, float fontSize) {
    SettingsText(HeadingColour(), "Audio");
    Gap(4);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Leaves room for the label that ImGui puts to the right of the combo. With width 400, font
    // size 16, a 42 px label and 4 px spacing this is min(352, 338) = 338.
    const float comboWidth =
        std::min(fontSize * 22, width - ImGui::CalcTextSize("Output").x - 16 - style.ItemInnerSpacing.x);
    {
        StyleScope frames = PushPopupFrameStyle();
        DrawDeviceCombo(comboWidth, width);
        DrawFormatCombo(comboWidth, width);
    }
    DrawStreamInformation();
    const int channels = gDevice.channels;
    if (channels > 2) {
        DrawIdentifyButtons(channels);
        DrawRoutingGrid(channels);
    }
    // The tab's next section opens with the gap and separator that close this one.
    DrawVideoSync(fontSize);
}
