// The audio output section of the Settings tab over fake device lists: the monitor formats a
// device can carry, switching between them, identify and routing with the saved maps, the
// picture/sound offset and when the device list is enumerated.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/device/audio_device.h"
#include "audio/mix/mix_engine.h"
#include "panels/settings/settings_tab_fixture.h"

namespace {

// The order matters: FormatStates::enabled is indexed in step with this list, so a new format
// needs an entry in each row of the cases as well.
const char* const kFormats[] = {"Stereo", "5.1", "7.1.4", "Headphones (binaural)"};

struct FormatStates {
    int deviceChannels;
    bool enabled[4];
};

// The rows come in the order of the frame's item map, not in channel order. The expected lists
// below are therefore sorted by label: '#' sorts before letters, so L##map0 stands before
// LFE##map3.
std::vector<std::string> RoutingRows(const SettingsTabFrame& frame) {
    std::vector<std::string> rows;
    for (const auto& [label, place] : frame.items) {
        if (label.find("##map") != std::string::npos) rows.push_back(label);
    }
    return rows;
}

// Counts one button per output channel. The Off button carries the same ##idt mark and has to be
// left out by its full label.
int IdentifyButtons(const SettingsTabFrame& frame) {
    int count = 0;
    for (const auto& [label, place] : frame.items) {
        if (label.find("##idt") != std::string::npos && label != "Off##idtoff") ++count;
    }
    return count;
}

}  // namespace

TEST_F(SettingsTabTest, FormatsTheDeviceCannotCarryAreDisabledAndSaySo) {
    // 5.1 needs 6 channels and 7.1.4 needs 12, so a 4-channel device is treated like a stereo one
    // and an 8-channel device gains only 5.1. The headphone mix needs no more than two.
    const FormatStates cases[] = {
        {2, {true, false, false, true}},
        {4, {true, false, false, true}},
        {6, {true, true, false, true}},
        {8, {true, true, false, true}},
        {12, {true, true, true, true}},
        {16, {true, true, true, true}},
    };
    for (const FormatStates& c : cases) {
        SCOPED_TRACE(c.deviceChannels);
        OpenDevices({c.deviceChannels});
        ASSERT_TRUE(ClickItem("Format##mon"));
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(Shown(kFormats[i])) << kFormats[i];
            EXPECT_EQ(Enabled(kFormats[i]), c.enabled[i]) << kFormats[i];
            // The tooltip belongs to the hovered entry, so the mouse has to rest on each one
            // before the text is read. For an enabled entry the text must be empty, which also
            // shows that the last entry's tooltip is gone.
            MoveTo(Item(kFormats[i]));
            const std::string expected =
                c.enabled[i] ? "" : "This device only has " + std::to_string(c.deviceChannels) + " output channels";
            EXPECT_EQ(LastSettingsTabFrame().tooltip, expected) << kFormats[i];
        }
        // A click on a disabled format changes nothing.
        if (!c.enabled[2]) {
            Click(Item("7.1.4"));
            EXPECT_EQ(gEngine.monitorFormat.load(), 0);
            EXPECT_EQ(gDevice.channels, 2);
        }
        // No entry was chosen, so the list is still open here. Left open, it would meet the next
        // case's click on the combo.
        ClosePopups();
    }
}

TEST_F(SettingsTabTest, ChoosingAFormatReopensTheStreamAndSavesIt) {
    struct Step {
        const char* format;
        int channels;
        const char* layout;
        const char* binaural;
        std::vector<std::string> roles;
    };
    // The steps run on one device in this order, each starting from the format the last one left.
    // Headphones are saved as layout 2 with the binaural flag set, so the two preferences have to
    // be read together.
    const Step steps[] = {
        {"5.1", 6, "1", "0", {"C##map2", "L##map0", "LFE##map3", "Ls##map4", "R##map1", "Rs##map5"}},
        {"7.1.4", 12, "2", "0",
         {"C##map2", "L##map0", "LFE##map3", "Lrs##map6", "Ls##map4", "Ltf##map8", "Ltr##map10", "R##map1",
          "Rrs##map7", "Rs##map5", "Rtf##map9", "Rtr##map11"}},
        // The headphone mix and stereo open every channel the device has, so L and R can go anywhere.
        {"Headphones (binaural)", 12, "2", "1", {"L##map0", "R##map1"}},
        {"Stereo", 12, "0", "0", {"L##map0", "R##map1"}},
    };
    OpenDevices({12});
    // The first stereo stream has no rows even though the device has twelve channels. Stereo
    // chosen in the last step opens all twelve and does show L and R.
    EXPECT_TRUE(RoutingRows(LastSettingsTabFrame()).empty()) << "a stereo stream has no routing rows";
    for (const Step& step : steps) {
        SCOPED_TRACE(step.format);
        ASSERT_TRUE(Choose("Format##mon", step.format));
        EXPECT_EQ(gDevice.channels, step.channels);
        EXPECT_EQ(SavedPref("monitorLayout"), step.layout);
        EXPECT_EQ(SavedPref("monitorBinaural"), step.binaural);
        EXPECT_EQ(RoutingRows(LastSettingsTabFrame()), step.roles);
        // Identify buttons follow the channels of the stream, not the roles of the format: the
        // headphone mix has two routing rows but twelve buttons.
        EXPECT_EQ(IdentifyButtons(LastSettingsTabFrame()), step.channels);
    }
}

TEST_F(SettingsTabTest, AFormatTheDeviceDoesNotDeliverFallsBackToStereo) {
    OpenDevices({8});
    // The device still reports 8 channels, so 5.1 stays on offer and only opening it with 6 fails.
    // This is set after OpenDevices, which rebuilds the device list.
    fake_->devices[0].refusedChannels = {6};
    ASSERT_TRUE(Choose("Format##mon", "5.1"));
    EXPECT_EQ(gDevice.channels, 2);
    EXPECT_EQ(gEngine.monitorFormat.load(), 0);
    EXPECT_EQ(SavedPref("monitorLayout"), "0");
    EXPECT_TRUE(RoutingRows(LastSettingsTabFrame()).empty());
}

TEST_F(SettingsTabTest, AStereoStreamShowsNoIdentifyOrRouting) {
    OpenDevices({2});
    EXPECT_EQ(gDevice.channels, 2);
    EXPECT_EQ(IdentifyButtons(LastSettingsTabFrame()), 0);
    EXPECT_TRUE(RoutingRows(LastSettingsTabFrame()).empty());
    EXPECT_FALSE(Shown("Reset map##rstmap"));
    EXPECT_EQ(TextStartingWith("Playback sample rate"), "Playback sample rate: 48000 Hz, Buffer size: 512");
}

TEST_F(SettingsTabTest, RoutingEditsAndResetAreSavedUnderTheDeviceKey) {
    OpenDevices({6});
    ASSERT_TRUE(Choose("Format##mon", "5.1"));
    ASSERT_EQ(gDevice.channels, 6);
    ASSERT_TRUE(Choose("L##map0", "Ch 3"));
    // The map's index is the role and its value a zero-based output channel, so "Ch 3" is stored
    // as 2. C keeps channel 2 as well: two roles may share an output, and an edit does not swap
    // them.
    EXPECT_EQ(gEngine.channelMap[0].load(), 2);
    // The key joins the device name, which OpenDevices makes from the channel count, with the
    // number of channels.
    EXPECT_EQ(SavedPref("chmap.Device 6|6"), "2,1,2,3,4,5");
    ASSERT_TRUE(Choose("Rs##map5", "Ch 1"));
    EXPECT_EQ(SavedPref("chmap.Device 6|6"), "2,1,2,3,4,0");
    ASSERT_TRUE(ClickItem("Reset map##rstmap"));
    EXPECT_EQ(SavedPref("chmap.Device 6|6"), "0,1,2,3,4,5");
    // The engine's map has twelve entries, and all of them must be back in order, though only the
    // six in use are saved.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(gEngine.channelMap[i].load(), i);
}

TEST_F(SettingsTabTest, TheSavedMapOfADeviceIsAppliedWhenItsFormatOpens) {
    // Set before the device is opened so that the map is there when 5.1 opens. The key here lacks
    // the "chmap." prefix it has in the preferences file.
    gApp.channelMaps["Device 6|6"] = {5, 4, 3, 2, 1, 0};
    OpenDevices({6});
    ASSERT_TRUE(Choose("Format##mon", "5.1"));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(gEngine.channelMap[i].load(), 5 - i);
    // The combo shows the mapped channel of each role.
    ASSERT_TRUE(ClickItem("L##map0"));
    EXPECT_TRUE(Shown("Ch 6"));
}

TEST_F(SettingsTabTest, IdentifyStartsAndStopsTheTestNoise) {
    OpenDevices({6});
    ASSERT_TRUE(Choose("Format##mon", "5.1"));
    // The label counts channels from 1 and the suffix from 0, so "2##idt1" asks for channel 1. A
    // request of -1 means no noise.
    ASSERT_TRUE(ClickItem("2##idt1"));
    EXPECT_EQ(gEngine.testNoise.requestedChannel.load(), 1);
    ASSERT_TRUE(ClickItem("2##idt1"));
    EXPECT_EQ(gEngine.testNoise.requestedChannel.load(), -1) << "a second click on the sounding channel stops it";
    ASSERT_TRUE(ClickItem("4##idt3"));
    EXPECT_EQ(gEngine.testNoise.requestedChannel.load(), 3);
    ASSERT_TRUE(ClickItem("Off##idtoff"));
    EXPECT_EQ(gEngine.testNoise.requestedChannel.load(), -1);
    // Switching the format silences it too.
    ASSERT_TRUE(ClickItem("4##idt3"));
    ASSERT_TRUE(Choose("Format##mon", "Stereo"));
    EXPECT_EQ(gEngine.testNoise.requestedChannel.load(), -1);
}

TEST_F(SettingsTabTest, TheSyncOffsetIsClampedAndSavedOnRelease) {
    OpenDevices({2});
    // 512 + 480 = 992 frames, and 992 / 48 is 20.67 ms, shown rounded as 21.
    const std::string compensation = TextStartingWith("Automatic Compensation");
    // 512 frames of buffer and 480 of the back-end's estimate at 48 kHz.
    EXPECT_EQ(compensation, "Automatic Compensation: 21 ms");
    // The second drag starts at the +500 the first one left, so it has to cross the whole range to
    // reach -500.
    for (const float dx : {3000.0f, -6000.0f}) {
        const float expected = dx > 0 ? 500.0f : -500.0f;
        const std::string stored = dx > 0 ? "500.00" : "-500.00";
        SCOPED_TRACE(dx);
        const ImVec2 field = Item("##avsync");
        MoveTo(field);
        // A pause, so that the press is not taken for a double click (which would type the value).
        ui_->SetDeltaTime(0.5f);
        Frames();
        ui_->SetDeltaTime(1.0f / 60);
        // The drag is spelled out here instead of using DragBy, because the value has to be
        // checked after the last move and before the release.
        ui_->SetMouseButton(0, true);
        Frames();
        for (int step = 1; step <= 8; ++step) MoveTo(ImVec2(field.x + dx * step / 8, field.y));
        EXPECT_EQ(gApp.avSyncOffsetMs, expected);
        // In the second round the file still holds 500.00 from the first, so this also shows that
        // the old value stays until the release.
        EXPECT_NE(SavedPref("avSyncOffsetMs"), stored) << "saved while dragging";
        ui_->SetMouseButton(0, false);
        Frames(2);
        EXPECT_EQ(SavedPref("avSyncOffsetMs"), stored);
    }
}

TEST_F(SettingsTabTest, TheDeviceListIsEnumeratedOnlyWhileItsComboIsOpen) {
    OpenDevices({2, 6});
    // Taken after OpenDevices, so that whatever opening the device enumerated is not counted.
    const int atStart = fake_->enumerations;
    // Ten frames of a second each span several of the three-second intervals, so a refresh that
    // ran with the combo closed would show up in the count.
    ui_->SetDeltaTime(1.0f);
    Frames(10);
    EXPECT_EQ(fake_->enumerations, atStart) << "frames with the combo closed enumerated the devices";

    // A device plugged in meanwhile shows up when the list is opened.
    FakeOutputDevice added;
    added.id = 7;
    added.name = "Interface";
    added.outputChannels = 8;
    fake_->devices.push_back(added);
    ASSERT_TRUE(ClickItem("Output##dev"));
    EXPECT_EQ(fake_->enumerations, atStart + 1);
    // The number after ##dev is the position in the list, not the device id: this device has id 7
    // and index 2.
    EXPECT_TRUE(Shown("Interface##dev2"));
    EXPECT_TRUE(Shown("Device 2 (Default)##dev0"));

    // Open, it is enumerated again at most every three seconds (the click's pause took half a second).
    ui_->SetDeltaTime(1.0f);
    // The 0.5 s of the click plus two frames of 1 s make 2.5 s, still under three. The next frame
    // brings it to 3.5 s and triggers the second enumeration.
    Frames(2);
    EXPECT_EQ(fake_->enumerations, atStart + 1);
    Frames(1);
    EXPECT_EQ(fake_->enumerations, atStart + 2);
    ui_->SetDeltaTime(1.0f / 60);
    ClosePopups();
    EXPECT_FALSE(Shown("Interface##dev2"));
    // Read again after closing, so that frames drawn while the list was still open do not count.
    const int closed = fake_->enumerations;
    ui_->SetDeltaTime(1.0f);
    Frames(5);
    EXPECT_EQ(fake_->enumerations, closed);
    ui_->SetDeltaTime(1.0f / 60);

    // Choosing a device opens it.
    ASSERT_TRUE(Choose("Output##dev", "Interface##dev2"));
    EXPECT_EQ(gDevice.deviceId, 7u);
    EXPECT_EQ(gDevice.selectedIndex, 2);
}
