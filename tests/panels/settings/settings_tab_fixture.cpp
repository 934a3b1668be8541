/*
 * Draws the Settings tab without a window, over fake audio devices and temporary user folders, for
 * the tests of its sections. The input helpers pass mouse and key events to the harness and draw
 * frames, and the lookups then read the items and texts of the last frame drawn. A change to the
 * state is therefore visible to a lookup only after another frame. Saved settings are checked in
 * the preferences file itself. SetUp redirects the user folders before it initialises the global
 * state, and TearDown restores both.
 */
#include "panels/settings/settings_tab_fixture.h"

#include <cstdlib>
#include <sstream>

#include "app/engine/device_channel_map.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "audio/device/audio_device.h"
#include "audio/mix/mix_engine.h"
#include "audio/source/render_preferences.h"
#include "panels/settings/settings_tab.h"
#include "support/document_globals.h"

namespace {

constexpr float kDisplayW = 1280;
constexpr float kDisplayH = 3000;  // a top row of 1140: the whole tab fits


// No value means the variable is removed, which is not the same as setting it to an empty text.
void SetVariable(const char* name, const std::optional<std::string>& value) {
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

}  // namespace

void SettingsTabTest::SetUp() {
    // The old values are kept before they are overwritten; a variable that was not set is
    // remembered as such and removed again in TearDown.
    for (const char* name : {"APPDATA", "USERPROFILE"}) {
        const char* value = std::getenv(name);
        savedVariables_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    SetVariable("APPDATA", folders_.File("appdata"));
    SetVariable("USERPROFILE", folders_.File("profile"));
    InitAppState(gApp);
    InitMixEngine(gEngine);
    ResetThemePalette();
    extendShortSources.store(true);
    gApp.prefsLoaded = true;
    ui_.emplace(kDisplayW, kDisplayH, 17);
}

void SettingsTabTest::TearDown() {
    ui_.reset();
    ResetDeviceGlobal();
    InitAppState(gApp);
    InitMixEngine(gEngine);
    extendShortSources.store(true);
    for (const auto& [name, value] : savedVariables_) SetVariable(name.c_str(), value);
}

void SettingsTabTest::OpenDevices(const std::vector<int>& channelCounts) {
    fake_->devices.clear();
    for (size_t i = 0; i < channelCounts.size(); ++i) {
        FakeOutputDevice device;
        // Ids count from 1 and names come from the channel count: {2, 6} gives "Device 2" with id
        // 1, the default, and "Device 6" with id 2. Equal counts would give equal names, and so
        // the same key for the saved maps.
        device.id = static_cast<uint32_t>(i + 1);
        device.name = "Device " + std::to_string(channelCounts[i]);
        device.outputChannels = channelCounts[i];
        device.sampleRates = {44100, 48000};
        fake_->devices.push_back(device);
    }
    fake_->defaultId = 1;
    OpenAudioDeviceOn(gDevice, MakeFakeBackend(fake_), [](float*, float*, int) {}, &playing_, 48000,
                      [](float*, int, int) {});
    ApplyDeviceChannelMap();
    Frames(2);
}

void SettingsTabTest::Frames(int count) {
    for (int i = 0; i < count; ++i) ui_->FrameTab(DrawSettingsTab);
}

void SettingsTabTest::MoveTo(ImVec2 at) {
    ui_->MoveMouse(at.x, at.y);
    Frames();
}

// The mouse arrives in a frame of its own, so that ImGui already has the item under it when the
// button goes down.
void SettingsTabTest::Click(ImVec2 at) {
    MoveTo(at);
    ui_->SetMouseButton(0, true);
    Frames();
    ui_->SetMouseButton(0, false);
    Frames();
    // A pause, so that the next click is not taken for the second half of a double click.
    ui_->SetDeltaTime(0.5f);
    Frames();
    ui_->SetDeltaTime(1.0f / 60);
}

void SettingsTabTest::DragBy(ImVec2 from, float dx) {
    MoveTo(from);
    ui_->SetMouseButton(0, true);
    Frames();
    for (int step = 1; step <= 8; ++step) MoveTo(ImVec2(from.x + dx * step / 8, from.y));
    ui_->SetMouseButton(0, false);
    Frames(2);
}

void SettingsTabTest::Key(ImGuiKey key) {
    ui_->SetKey(key, true);
    Frames();
    ui_->SetKey(key, false);
    Frames();
}

void SettingsTabTest::ClosePopups() { Click(ImVec2(5, 5)); }

bool SettingsTabTest::Shown(const std::string& label) const {
    return LastSettingsTabFrame().items.count(label) != 0;
}

// A label that is not shown also gives false, so a false result alone does not prove that the
// control is there and disabled.
bool SettingsTabTest::Enabled(const std::string& label) const {
    const auto found = LastSettingsTabFrame().items.find(label);
    return found != LastSettingsTabFrame().items.end() && found->second.enabled;
}

ImVec2 SettingsTabTest::Item(const std::string& label) const {
    const auto found = LastSettingsTabFrame().items.find(label);
    // A point outside the window, where a click hits nothing. ClickItem asks Shown first and
    // reports the missing item instead.
    if (found == LastSettingsTabFrame().items.end()) return ImVec2(-1, -1);
    const SettingsItemPlace& place = found->second;
    return ImVec2(0.5f * (place.min.x + place.max.x), 0.5f * (place.min.y + place.max.y));
}

bool SettingsTabTest::ClickItem(const std::string& label) {
    if (!Shown(label)) return false;
    Click(Item(label));
    return true;
}

bool SettingsTabTest::Choose(const std::string& combo, const std::string& entry) {
    // The order matters: the entry is looked up only after the click has opened the list and drawn
    // it.
    return ClickItem(combo) && ClickItem(entry);
}

bool SettingsTabTest::HasText(const std::string& text) const {
    for (const std::string& line : LastSettingsTabFrame().texts) {
        if (line == text) return true;
    }
    return false;
}

std::string SettingsTabTest::TextStartingWith(const std::string& prefix) const {
    for (const std::string& line : LastSettingsTabFrame().texts) {
        if (line.rfind(prefix, 0) == 0) return line;
    }
    // Empty when no text matches, which the tests use to check that a line is absent.
    return {};
}

std::optional<std::string> SettingsTabTest::SavedPref(const std::string& key) const {
    std::istringstream lines(qvtest::ReadFileBytes(PrefsFile()));
    std::string line;
    while (std::getline(lines, line)) {
        // The '=' must follow the key directly, or varNormalize would also match the line of
        // varNormalizeDb. The first matching line counts, and a missing key gives no value instead
        // of an empty one.
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=') {
            return line.substr(key.size() + 1);
        }
    }
    return std::nullopt;
}
