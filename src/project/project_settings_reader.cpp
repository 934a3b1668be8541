/*
 * Reads the application's and engine's settings out of a parsed project file. Each value is looked
 * up on its own, so a missing one costs no other. Export switches are driven by the table from
 * GetExportSwitchKeys, whose entries point at the member to fill; the rest is read by name and
 * mostly held to a range. ReadProjectSettings loads and parses the file, then hands the root to
 * ReadProjectSettingsJson.
 */
#include "project/project_settings_reader.h"

#include <cstdio>

#include "foundation/clamp.h"
#include "foundation/fixed_text.h"
#include "foundation/json_lookup.h"
#include "project/pref_ranges.h"
#include "project/project_file_format.h"

namespace {

// Upper bound for the master, reference and group gains: a stored 250 becomes 100, and a negative
// gain becomes 0.
constexpr float kMaxStoredGain = 100.0f;

float ReadInRange(const JsonValue& object, const char* key, float fallback, ValueRange<float> range) {
    return ReadJsonFloatClamped(object, key, fallback, range.lo, range.hi);
}

// Settings the preferences hold as well take the preferences' bounds.
void ReadReverb(ReverbSettings& reverb, const JsonValue& stored) {
    // Without a "reverb" object the record keeps its initial values. The macro setting is not read
    // here and keeps its initial value in either case.
    if (!IsJsonOfType(stored, JsonType::Object)) return;
    reverb.enabled = ReadJsonBool(stored, "enabled", true);
    reverb.size = ReadInRange(stored, "size", 0.5f, kReverbUnitRange);
    reverb.decay = ReadInRange(stored, "decay", 0.5f, kReverbUnitRange);
    reverb.damping = ReadInRange(stored, "damping", 0.3f, kReverbUnitRange);
    reverb.preDelay = ReadInRange(stored, "preDelay", 0.015f, kReverbPreDelayRange);
    reverb.diffusion = ReadInRange(stored, "diffusion", 0.7f, kReverbUnitRange);
    reverb.modulation = ReadInRange(stored, "modulation", 0.5f, kReverbUnitRange);
    // Every send that is stored; older files hold the first three.
    const auto sends = stored.GetMember("groupSends").elements();
    // Stops at the shorter of the two lists. With three stored sends, groupSends[3] to [15] keep
    // their initial 0.2; an entry that is no number also becomes 0.2.
    for (std::size_t j = 0; j < sends.size() && j < std::size(reverb.groupSends); ++j) {
        reverb.groupSends[j] = ClampFloat(JsonNumberToFloat(sends[j], 0.2f), kReverbUnitRange.lo, kReverbUnitRange.hi);
    }
}

Scene ReadScene(const JsonValue& stored) {
    Scene scene;
    CopyFixedText(scene.name, ReadJsonText(stored, "name"));
    scene.inTime = ReadJsonFloat(stored, "inTime", 0.0f);
    scene.outTime = ReadJsonFloat(stored, "outTime", 0.0f);
    CopyFixedText(scene.keywords, ReadJsonText(stored, "keywords"));
    return scene;
}

}  // namespace

std::vector<Scene> ReadProjectScenes(const JsonValue& root) {
    std::vector<Scene> scenes;
    for (const JsonValue& stored : root.GetMember("scenes").elements()) {
        // The limit counts kept scenes, so stored scenes that are dropped below take up no place.
        if (scenes.size() >= std::size_t(kMaxProjectScenes)) break;
        Scene scene = ReadScene(stored);
        // A scene of no length is dropped too: 5 to 5 fails, 5 to 5.5 passes.
        if (scene.outTime > scene.inTime) scenes.push_back(scene);
    }
    return scenes;
}

ProjectFileSettings ReadProjectSettingsJson(const JsonValue& root) {
    ProjectFileSettings settings;
    ExportSwitches& switches = settings.exportSwitches;
    // A table entry points at either a bool or a float member. The value already in the member
    // serves as the fallback, so the defaults stay in ExportSwitches alone.
    for (const ExportSwitchKey& key : GetExportSwitchKeys()) {
        if (const auto* flag = std::get_if<bool ExportSwitches::*>(&key.field)) {
            switches.*(*flag) = ReadJsonBool(root, key.key, switches.*(*flag));
        } else {
            float ExportSwitches::*number = std::get<float ExportSwitches::*>(key.field);
            switches.*number = ReadInRange(root, key.key, switches.*number, key.range);
        }
    }
    settings.workAreaIn = ReadJsonFloat(root, "workAreaIn", settings.workAreaIn);
    settings.workAreaOut = ReadJsonFloat(root, "workAreaOut", settings.workAreaOut);

    settings.masterGain = ReadJsonFloatClamped(root, "masterGain", 1.0f, 0.0f, kMaxStoredGain);
    settings.refGain = ReadJsonFloatClamped(root, "refGain", 1.0f, 0.0f, kMaxStoredGain);
    for (int i = 0; i < kMaxBusses; ++i) {
        // Nine letters, up to ten digits and the terminator need 20 bytes, so 24 hold any bus
        // index.
        char key[24];
        std::snprintf(key, sizeof key, "groupGain%d", i);
        settings.groupGains[i] = ReadJsonFloatClamped(root, key, 1.0f, 0.0f, kMaxStoredGain);
    }

    settings.scenes = ReadProjectScenes(root);
    ReadReverb(settings.reverb, root.GetMember("reverb"));
    return settings;
}

ProjectFileSettings ReadProjectSettings(const std::string& path) {
    JsonValue root;
    // Any status but Ok gives the defaults for everything, not a partly read record.
    if (LoadProjectJson(path, root) != ProjectTextStatus::Ok) return ProjectFileSettings{};
    return ReadProjectSettingsJson(root);
}
