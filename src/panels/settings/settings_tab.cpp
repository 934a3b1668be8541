/*
 * Draws the settings page in immediate mode: the sections read the shared app state each frame,
 * show it and write changes back to it. DrawSettingsTab clears the frame notes before anything is
 * drawn, so the notes describe this frame alone, then calls the sections in order inside a
 * scrolling child. The export history is the exception to reading afresh: its ledger scan is
 * cached between frames and repeated after an interval.
 */
#include "panels/settings/settings_tab.h"

#include <imgui.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "app/prefs/preferences_write.h"
#include "app/prefs/settings_texts.h"
#include "app/prefs/update_check.h"
#include "app/state/app_folders.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "audio/source/render_preferences.h"
#include "foundation/app_version.h"
#include "panels/settings/audio_output_section.h"
#include "provenance/ledger/ledger_paths.h"
#include "provenance/ledger/ledger_scan.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/style_scopes.h"

namespace {

// The ledger walk touches every file of the ledger: its result is kept and shown between walks.
struct ExportHistoryCache {
    LedgerScanResult scan;
    double scannedAt = -1e9;            // UI time of the last walk; the first frame walks
    const ImGuiContext* context = nullptr;  // whose clock scannedAt reads
};

// Outlives the tab being hidden, so coming back within the interval shows the kept result without
// a new walk.
ExportHistoryCache historyCache;

uint32_t TitleColour() { return PaletteColor(kPaletteText, 255); }
uint32_t BodyColour() { return PaletteColor(kPaletteText, 255); }
uint32_t DisabledTextColour() { return ImGui::GetColorU32(ImGuiCol_TextDisabled); }

// The separator above the heading also closes the section before it, so sections need no closing
// call of their own.
void SectionStart(const char* heading) {
    Gap(6);
    ImGui::Separator();
    Gap(4);
    // Passed as an argument, so a percent sign in a heading is not read as a format.
    SettingsText(HeadingColour(), "%s", heading);
    Gap(4);
}

// Tests ImGui's last item, so it has to follow its widget before another one is drawn.
void HandCursorWhileHovered() {
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

// A checkbox that saves the preferences when it changes.
void SavedCheckbox(const char* label, bool& value, const char* tooltip) {
    // The checkbox writes through the reference, so the new value is in place before SavePrefs
    // runs.
    const bool changed = ImGui::Checkbox(label, &value);
    NoteSettingsItem(label);
    if (changed) SavePrefs();
    // A null tooltip means the checkbox has none.
    if (tooltip && ImGui::IsItemHovered()) SettingsTooltip("%s", tooltip);
}

void DrawExportHistory() {
    const double now = ImGui::GetTime();
    // The context test is needed because a new context starts its clock again: with scannedAt at
    // 500 and now at 2 the difference is -498, and the time test alone would hold the old result
    // for minutes.
    if (historyCache.context != ImGui::GetCurrentContext() || now - historyCache.scannedAt > kExportHistoryScanSeconds) {
        historyCache.scan = ScanLedgerRecords(GetAppDataDir());
        historyCache.scannedAt = now;
        historyCache.context = ImGui::GetCurrentContext();
    }
    const std::string text = ExportHistoryText(historyCache.scan);
    // With nothing to tell, no line is drawn and the rest is skipped.
    if (text.empty()) return;
    SettingsText(DisabledTextColour(), "%s", text.c_str());
    // The text has no id of its own; this key stands for the rectangle of the line just written.
    NoteSettingsItem("##history");
    if (!ImGui::IsItemHovered()) return;
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    SettingsTooltip("Click to show the folder - copy it anywhere to back it up");
    // A text line is no button, so a click is put together from the hover test above and the mouse
    // state. The callback may be unset, and then the click does nothing.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && gApp.revealInExplorer) {
        const std::string folder = GetPrintsDir(GetAppDataDir());
        if (!folder.empty()) gApp.revealInExplorer(folder);
    }
}

void DrawWorkflow() {
    SectionStart("Workflow");
    AppState& app = gApp;
    SavedCheckbox("Follow selection##af", app.audioFocusLatched, "Stay zoomed and follow each event you select (A)");
    SavedCheckbox("Import Chains as groups##chain", app.chainsImportAsGroup, "Place each Chain as one linked group");
    SavedCheckbox("Source stamp in filenames##ptok", app.embedPrintToken,
                  "So Revert to Source survives another program rewriting the file");
    // The generator reads its own atomic copy, which is the preference's only home.
    bool extend = extendShortSources.load();
    if (ImGui::Checkbox("Extend short sources##extshort", &extend)) {
        // ImGui edits a plain bool, so the value passes through a local copy. It is stored before
        // the save, which could otherwise write the old value.
        extendShortSources.store(extend);
        SavePrefs();
    }
    NoteSettingsItem("Extend short sources##extshort");
    if (ImGui::IsItemHovered()) SettingsTooltip("Loop short sources to fill the event");
    DrawExportHistory();
}

// Auto-save edits reach the preferences file with the next save made elsewhere.
void DrawAutoSave(float fieldWidth) {
    SectionStart("Auto-Save");
    AppState& app = gApp;
    // Switching either way restarts the count, so time gathered earlier does not bring the next
    // save forward.
    if (ImGui::Checkbox("Auto-save enabled##as", &app.autoSaveEnabled)) app.autoSaveElapsed = 0.0;
    NoteSettingsItem("Auto-save enabled##as");
    if (ImGui::IsItemHovered()) SettingsTooltip("Save at intervals, keeping rotating backups. Requires a saved project");
    // Covers both the interval and the backup count, down to EndDisabled.
    ImGui::BeginDisabled(!app.autoSaveEnabled);
    const int current = AutoSaveIntervalIndex(app.autoSaveInterval);
    ImGui::SetNextItemWidth(fieldWidth);
    {
        StyleScope frames = PushPopupFrameStyle();
        const bool open = ImGui::BeginCombo("Interval##as", kAutoSaveIntervalLabels[current]);
        NoteSettingsItem("Interval##as", app.autoSaveEnabled);
        if (open) {
            for (int i = 0; i < kAutoSaveIntervalCount; ++i) {
                if (ImGui::Selectable(kAutoSaveIntervalLabels[i], i == current)) ChooseAutoSaveInterval(app, i);
                NoteSettingsItem(kAutoSaveIntervalLabels[i]);
            }
            ImGui::EndCombo();
        }
    }
    // The width set earlier was used up by the combo, as SetNextItemWidth holds for one item.
    ImGui::SetNextItemWidth(fieldWidth);
    ImGui::SliderInt("Backups to keep##as", &app.maxBackups, 1, 20, "%d");
    NoteSettingsItem("Backups to keep##as", app.autoSaveEnabled);
    ImGui::EndDisabled();
    // EndDisabled submits no item, so this still tests the slider. The flag lets the tooltip show
    // while auto-save is off.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        SettingsTooltip("Rotating backups, kept in the project's Backups folder");
    }
}

void DrawVariations(float fieldWidth, float fontSize) {
    SectionStart("Export Variations");
    AppState& app = gApp;
    static const char* const kStyles[] = {"Simple", "UCS-tagged"};
    // A stored value other than 1 counts as 0, so the index stays inside kStyles; 7 would show
    // "Simple".
    const int style = app.varNameStyle == 1 ? 1 : 0;
    ImGui::SetNextItemWidth(fieldWidth);
    {
        StyleScope frames = PushPopupFrameStyle();
        const bool open = ImGui::BeginCombo("Filename style##var", kStyles[style]);
        NoteSettingsItem("Filename style##var");
        if (open) {
            for (int i = 0; i < 2; ++i) {
                if (ImGui::Selectable(kStyles[i], i == style)) {
                    app.varNameStyle = i;
                    SavePrefs();
                }
                NoteSettingsItem(kStyles[i]);
            }
            ImGui::EndCombo();
        }
    }
    // The label runs on into the field beside it, as in "Normalize takes to -6 dBFS".
    if (ImGui::Checkbox("Normalize takes to##var", &app.varNormalize)) SavePrefs();
    NoteSettingsItem("Normalize takes to##var");
    ImGui::SameLine();
    // Switching normalization off greys the level but keeps its value.
    ImGui::BeginDisabled(!app.varNormalize);
    ImGui::SetNextItemWidth(fontSize * 5);
    int level = app.varNormalizeDb;
    // Typed values can pass the drag limits, hence the clamp.
    if (ImGui::DragInt("##vardb", &level, 0.05f, -24, 0, "%d dBFS")) app.varNormalizeDb = ClampVarNormalizeDb(level);
    NoteSettingsItem("##vardb", app.varNormalize);
    if (ImGui::IsItemDeactivatedAfterEdit()) SavePrefs();
    ImGui::EndDisabled();
}

void DrawDemoContent() {
    SectionStart("Demo Content");
    StyleScope style = PushToggleButtonStyle();
    style.Color(ImGuiCol_Text, PaletteColor(kPaletteAccent, 255));
    const bool clicked = ImGui::SmallButton("Restore Demo Content");
    NoteSettingsItem("Restore Demo Content");
    // Popped before the tooltip is drawn, so the accent text colour does not carry over into it.
    style.Pop();
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        SettingsTooltip("Your own files are never overwritten");
    }
    if (clicked) RestoreDemoContent();
}

// Draws the available version, its notes and the two buttons. Button results are carried out of
// their style scopes, so the styles have ended before the items are noted and the actions run.
void DrawUpdateOffer() {
    AppState& app = gApp;
    SettingsText(BodyColour(), "Version %s is available.", app.updateAvailableVersion.c_str());
    SettingsText(HeadingColour(), "You're on %s.", AppVersion);
    for (const std::string& line : app.updateAvailableNote) SettingsText(HeadingColour(), "  \u2022 %s", line.c_str());
    Gap(4);
    bool view = false;
    {
        StyleScope style = PushPanelButtonStyle();
        view = ImGui::Button("View update");
    }
    NoteSettingsItem("View update");
    HandCursorWhileHovered();
    // Does nothing when no openUrl callback is set.
    if (view && app.openUrl) app.openUrl(ReleasePageUrl(app));
    ImGui::SameLine();
    bool dismiss = false;
    {
        StyleScope style = PushToggleButtonStyle();
        dismiss = ImGui::SmallButton("Dismiss");
    }
    NoteSettingsItem("Dismiss");
    HandCursorWhileHovered();
    if (dismiss) {
        DismissUpdate(app);
        // Saved at once, so the dismissal does not wait for another setting to change.
        SavePrefs();
    }
    Gap(4);
}

void DrawUpdates() {
    SectionStart("Updates");
    AppState& app = gApp;
    // The offer needs an update that is available and not dismissed. Otherwise the text depends
    // only on whether automatic checks are on.
    if (!app.updateAvailable || UpdateDismissed(app)) {
        if (app.updateCheckEnabled) {
            SettingsText(HeadingColour(), "You're on %s - the latest version.", AppVersion);
        } else {
            SettingsText(HeadingColour(), "Automatic update checks are off.");
            SettingsText(HeadingColour(), "This app never connects on its own.");
        }
    } else {
        DrawUpdateOffer();
    }
    const std::string checked = LastCheckedText(static_cast<int64_t>(std::time(nullptr)), app.lastUpdateCheck);
    if (!checked.empty()) SettingsText(HeadingColour(), "%s", checked.c_str());
    {
        StyleScope style = PushToggleButtonStyle();
        style.Color(ImGuiCol_Text, PaletteColor(kPaletteAccent, 255));
        // While a check runs, text takes the button's place, so a second check cannot be started
        // from here. The flag is atomic because the check runs asynchronously.
        if (app.updateCheckRunning.load()) {
            ImGui::TextUnformatted("Checking\u2026");
        } else {
            const bool check = ImGui::SmallButton("Check now");
            NoteSettingsItem("Check now");
            HandCursorWhileHovered();
            if (check) StartUpdateCheckAsync(app);
        }
    }
    Gap(2);
    SavedCheckbox("Check for updates automatically", app.updateCheckEnabled, nullptr);
}

}  // namespace

// The passed draw list is not used: the background goes to the child's own list, which lies behind
// the child's widgets.
void DrawSettingsTab(ImDrawList*, const UILayout& layout) {
    BeginSettingsFrameNotes();
    StyleScope font;
    font.Font(gApp.fontBody);
    const ImVec2 size(layout.panelW, layout.topH);
    // The outer child does not scroll, which keeps the title in place while the inner child moves.
    ImGui::BeginChild("##settings_tab", size, false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    const ImVec2 origin = ImGui::GetWindowPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(origin, ImVec2(origin.x + size.x, origin.y + size.y), PaletteColor(kPalettePanelFill, 255));
    ImGui::SetCursorPos(ImVec2(16, 10));
    SettingsText(TitleColour(), "SETTINGS");
    ImGui::SetCursorPos(ImVec2(16, 30));
    const float width = layout.panelW - 32;
    // The 38 px are the 30 above the scrolling part and 8 below it. The floor of 1 matters because
    // ImGui reads a zero or negative child size as relative to the space left.
    ImGui::BeginChild("##settingsscroll", ImVec2(width, std::max(layout.topH - 38, 1.0f)), false);
    const float fontSize = layout.fontSize;
    // Keeps 140 px free for the labels right of the fields. With width 368 and font size 16 this
    // is min(228, 128) = 128; with width 240 it shrinks to 100.
    const float fieldWidth = std::min(width - 140, std::max(fontSize * 8, 120.0f));
    DrawAudioOutputSection(width, fontSize);
    DrawWorkflow();
    DrawAutoSave(fieldWidth);
    DrawVariations(fieldWidth, fontSize);
    DrawDemoContent();
    DrawUpdates();
    // Both children are ended whatever BeginChild returned, as ImGui requires for child windows.
    ImGui::EndChild();
    ImGui::EndChild();
}
