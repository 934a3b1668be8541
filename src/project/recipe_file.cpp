/*
 * Turns a recipe into its JSON text and back, and loads a folder of them. BuildRecipeFileText
 * writes the members in a fixed order, leaving out an empty library filter and empty pinned lists.
 * LoadRecipe starts from the initial preset and overwrites what the text holds, so a damaged file
 * still gives a usable record. LoadRecipesFolder runs it on each file found and then sorts the
 * list.
 */
#include "project/recipe_file.h"

#include "foundation/app_version.h"
#include "foundation/fixed_text.h"
#include "foundation/json_lookup.h"
#include "foundation/json_member_writers.h"
#include "foundation/json_reader.h"
#include "foundation/json_writer.h"
#include "foundation/shared_sorts.h"
#include "foundation/stored_path.h"
#include "project/preset_files.h"
#include "project/preset_json.h"
#include "project/project_limits.h"

std::string SanitiseRecipeFileName(const EventPreset& p) {
    return SanitisePresetFileStem(FixedTextView(p.name), "recipe");
}

std::string BuildRecipeFileText(const EventPreset& p, FileIdRegistry& registry) {
    JsonWriter writer;
    // The outermost object is opened by hand, so depth is set to 1 for its members and back to 0
    // before the closing brace.
    writer.out.put('{');
    writer.depth = 1;
    WriteJsonTextMember(writer, "format", "QuorvaneRecipe");
    writer.WriteInt("formatVersion", kPresetFormatVersion);
    WriteJsonTextMember(writer, "createdBy", AppVersion);
    WriteJsonTextMember(writer, "name", FixedTextView(p.name));
    WriteJsonTextMember(writer, "keywords", FixedTextView(p.keywords));
    writer.WriteInt("shape", p.shape);
    writer.WriteInt("intensityMode", p.intensityMode);
    writer.WriteNumber("duration", p.duration);
    writer.WriteNumber("syncOffset", p.syncOffset);
    WritePresetShapeNumbers(writer, p);
    writer.WriteInt("fillLayers", p.fillLayers);
    writer.WriteInt("groupOverride", p.groupOverride);
    writer.WriteInt("fmtOverride", p.fmtOverride);
    WritePresetClipBlock(writer, p, true);
    if (p.libFilter[0] != '\0') WriteJsonTextMember(writer, "libFilter", FixedTextView(p.libFilter));
    // The identities and the bed layer lists accompany the pinned files; without pinned files
    // neither is written, even if the record holds some.
    if (!p.pinnedFiles.empty()) {
        WriteJsonPathArray(writer, "pinnedFiles", p.pinnedFiles);
        if (!p.pinnedFileIds.empty()) WritePinnedFileIdentities(writer, p.pinnedFileIds, registry);
        WriteBedLayerLists(writer, p);
    }
    writer.WriteCurve256("weight", p.weight);
    writer.WriteCurve256("intensity", p.intensity);
    writer.depth = 0;
    writer.out << "\n}";
    return std::move(writer.out).str();
}

EventPreset LoadRecipe(const std::string& path, FileIdRegistry& registry, bool* damaged) {
    // Cleared first, so the early returns below report no damage.
    if (damaged) *damaged = false;
    EventPreset p = InitEventPreset();
    p.filePath = path;
    std::string text;
    const PresetFileRead read = ReadPresetFileText(path, text);
    if (read == PresetFileRead::CannotOpen) return p;
    if (read == PresetFileRead::OutOfRange) return InitEventPreset();

    // Must exist before the parse and the reads it watches; it is asked about refused values after
    // the last of them.
    const JsonTypeCheck typeCheck;
    JsonValue root;
    const bool wellFormed = ParseJsonDocument(text, root);  // a damaged text still gives what it holds
    CheckPresetFormatVersion(root, "Recipe", path);
    CopyFixedText(p.name, ReadJsonText(root, "name"));
    ReadPresetDesign(root, p);
    // Comes after ReadPresetDesign because the fallback uses the duration p holds by then: for 4
    // seconds a missing offset becomes 2. Offsets may be negative, down to minus six hours.
    p.syncOffset = ReadJsonFloatClamped(root, "syncOffset", p.duration * 0.5f, -kMaxProjectSeconds, kMaxProjectSeconds);
    // The test relies on p.shape, so it too must follow ReadPresetDesign. A clip block stored with
    // another shape is not read.
    if (p.shape == kShapeClip) ReadPresetClipBlock(root, p, true, registry);
    ReadPresetPinnedLists(root, p, true, registry);
    // Either a malformed text or a value of a refused type counts as damage; p is returned all the
    // same.
    NotePresetFileDamage("Recipe", path, !wellFormed || typeCheck.FoundRefused(), damaged);
    return p;
}

void LoadRecipesFolder(const std::string& folder, std::vector<EventPreset>& out, FileIdRegistry& registry,
                       std::vector<std::string>* damagedPaths) {
    LoadPresetFolder(
        folder, kRecipeExtension, out,
        [&registry](const std::string& path, bool* damaged) { return LoadRecipe(path, registry, damaged); },
        damagedPaths);
    // Sorts the whole of out, including entries the caller had put there before.
    StableSortRecords(out, [](const EventPreset& a, const EventPreset& b) {
        return PresetNameLess(FixedTextView(a.name), FixedTextView(b.name));
    });
}
