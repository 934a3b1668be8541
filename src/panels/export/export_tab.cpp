#include "panels/export/export_tab.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "app/frame/export_start.h"
#include "app/frame/export_tab_rules.h"
#include "app/prefs/preferences_write.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "audio/mix/mix_engine.h"
#include "project/project_document.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/style_scopes.h"

namespace {

constexpr const char* kExportGlyph = "\uE09A";
constexpr float kInset = 16;
constexpr float kContentTop = 30;
constexpr float kDividerGap = 6;

constexpr const char* kAafTrackItems[] = {"Multi-mono", "Multichannel"};
constexpr const char* kAafChannelItems[] = {"Conform to layout", "Keep source channels"};
constexpr const char* kWavLayoutItems[] = {"Stereo", "5.1", "7.1.4", "AmbiX"};
constexpr const char* kLoudnessItems[] = {"Off", "-14 LUFS (streaming)", "-16 LUFS", "-18 LUFS", "-23 LUFS (EBU R128)"};

ExportTabFrame frame_;

uint32_t LabelColor(int alpha) { return PaletteColor(kPaletteSecondaryText, alpha); }

// Notes the item just drawn for the frame record.
void NoteItem(const char* id) {
    const bool enabled = (GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled) == 0;
    frame_.items.push_back({id, enabled, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
}

// The item's tooltip while it is hovered; with whenDisabled also while it is disabled.
void Tip(const char* text, bool whenDisabled = false) {
    if (!ImGui::IsItemHovered(whenDisabled ? ImGuiHoveredFlags_AllowWhenDisabled : ImGuiHoveredFlags_None)) return;
    frame_.tooltip = text;
    ShowTooltip("%s", text);
}

// A checkbox in the tab's look: off in an enabled section, its label and mark are faint; inside a
// disabled section it keeps the label colour and takes the disabled dimming.
bool TabCheckbox(const char* label, bool* value, bool sectionEnabled) {
    StyleScope look;
    if (!sectionEnabled || !*value) {
        const uint32_t colour = LabelColor(sectionEnabled ? 0x60 : 0xFF);
        look.Color(ImGuiCol_Text, colour).Color(ImGuiCol_CheckMark, colour);
    }
    const bool changed = ImGui::Checkbox(label, value);
    NoteItem(label);
    return changed;
}

void RowLabel(const char* label, float column) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(LabelColor(0xFF)), "%s", label);
    ImGui::SameLine(column);
}

// A combo over a fixed list; true when an item was chosen.
bool TabCombo(const char* id, int* current, const char* const* items, int count, float width) {
    StyleScope frameStyle = PushPopupFrameStyle();
    ImGui::SetNextItemWidth(width);
    const bool changed = ImGui::Combo(id, current, items, count);
    frameStyle.Pop();
    NoteItem(id);
    return changed;
}

void Divider(float width) {
    ImGui::Dummy(ImVec2(0, kDividerGap - ImGui::GetStyle().ItemSpacing.y));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(at, ImVec2(at.x + width, at.y), PaletteColor(kPaletteSeparator, 0x50));
    ImGui::Dummy(ImVec2(width, 1 + kDividerGap - ImGui::GetStyle().ItemSpacing.y));
}

// The widget column: right of the widest row label, with the frame margins and item spacing.
float WidgetColumn() {
    float widest = 0;
    for (const char* word : {"Normalize", "Placement", "Bounce", "Include", "Handles"}) {
        widest = std::max(widest, std::ceil(ImGui::CalcTextSize(word).x));
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    return widest + 2 * style.FramePadding.x + style.ItemSpacing.x;
}

void DrawAafSection(float column, float fontSize) {
    ExportSwitches& sw = gApp.exportSwitches;
    TabCheckbox("AAF Session", &sw.exportFormatAAF, true);
    ImGui::BeginDisabled(!sw.exportFormatAAF);
    const float comboW = std::max(10 * fontSize, 140.0f);

    RowLabel("Tracks", column);
    int tracks = gApp.exportAAFMultichannelTracks ? 1 : 0;
    if (TabCombo("##aaftracklayout", &tracks, kAafTrackItems, 2, comboW)) {
        gApp.exportAAFMultichannelTracks = tracks == 1;
        gApp.deliverySummary.hash = -1;
    }
    Tip("Multi-mono - one mono track per channel\nMultichannel - one stereo / 5.1 / 7.1 track");

    RowLabel("Channels", column);
    int channels = sw.exportAAFSourceChannels ? 1 : 0;
    if (TabCombo("##aafchannelmode", &channels, kAafChannelItems, 2, comboW)) {
        sw.exportAAFSourceChannels = channels == 1;
        gApp.deliverySummary.hash = -1;
    }
    Tip("Conform to layout - folds and converts to your declared tracks\nKeep source channels - every layer as it is, nothing folded");

    RowLabel("Handles", column);
    ImGui::BeginDisabled(sw.handleFullSource);
    ImGui::SetNextItemWidth(std::max(4 * fontSize, 48.0f));
    ImGui::DragFloat("##hdl", &sw.handleDuration, 0.1f, 0.1f, 10.0f, "%.1fs", ImGuiSliderFlags_AlwaysClamp);
    NoteItem("##hdl");
    Tip("Handle length (each side)", true);
    ImGui::EndDisabled();
    ImGui::SameLine();
    TabCheckbox("Full source", &sw.handleFullSource, sw.exportFormatAAF);
    Tip("Include entire source file as handles");

    RowLabel("Include", column);
    TabCheckbox("Clip gain", &sw.exportAAFVolAuto, sw.exportFormatAAF);
    Tip("Intensity curves as clip gain automation");
    ImGui::SameLine();
    TabCheckbox("Markers", &sw.exportAAFMarkers, sw.exportFormatAAF);
    Tip("Include sync point markers");
    ImGui::EndDisabled();
}

void DrawWavSection(float column) {
    ExportSwitches& sw = gApp.exportSwitches;
    TabCheckbox("WAV Bounce", &sw.exportFormatWAV, true);
    ImGui::BeginDisabled(!sw.exportFormatWAV);
    const float comboW = std::min(ImGui::GetContentRegionAvail().x - column - 8, 180.0f);

    RowLabel("Bounce", column);
    TabCheckbox("Mix", &sw.exportWavMixdown, sw.exportFormatWAV);
    Tip("Single mixdown file");
    ImGui::SameLine();
    TabCheckbox("Stems", &sw.exportWavStems, sw.exportFormatWAV);
    Tip("One file per group");
    ImGui::SameLine();
    TabCheckbox("Tracks", &sw.exportWavTracks, sw.exportFormatWAV);
    Tip("One file per track slot");
    ImGui::SameLine();
    TabCheckbox("Clips", &sw.exportWavClips, sw.exportFormatWAV);
    Tip("Each layer as a timestamped BWF");

    RowLabel("Layout", column);
    if (TabCombo("##wavlayout", &gApp.exportWavLayout, kWavLayoutItems, 4, comboW)) {
        gApp.exportWavLayout = std::clamp(gApp.exportWavLayout, 0, 3);
    }
    Tip("Channel layout for Mix and Stems. Tracks and Clips are unaffected.");
    if (gApp.exportWavLayout != 0) {
        frame_.channelLine = "Channels: " + ExportWavChannelLine(gApp.exportWavLayout);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + column);
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(LabelColor(0xB2)), "%s", frame_.channelLine.c_str());
    }

    RowLabel("Normalize", column);
    if (TabCombo("##wavlufs", &gApp.exportWavLUFSIndex, kLoudnessItems, 5, comboW)) {
        gApp.exportWavLUFSIndex = std::clamp(gApp.exportWavLUFSIndex, 0, 4);
        SavePrefs();
    }
    Tip("Loudness-match the Mixdown on export. Stems, Tracks and Clips are unaffected.");
    ImGui::EndDisabled();
}

void DrawReverbRow(float column) {
    const bool reverbOn = gEngine.reverbSettings.enabled;
    RowLabel("Reverb", column);
    const bool enabled = ReverbStemEnabled(gApp, reverbOn);
    ImGui::BeginDisabled(!enabled);
    TabCheckbox("Wet stem", &gApp.exportSwitches.exportReverbStem, enabled);
    Tip(ReverbStemTooltip(gApp, reverbOn, gDoc.trackLayout), true);
    ImGui::EndDisabled();
}

// Whether the project has a layer; while another thread holds the layers, the count it published.
bool ProjectHasLayers() {
    std::unique_lock<std::recursive_mutex> lock(gDoc.layersMutex, std::try_to_lock);
    if (lock.owns_lock()) return !gDoc.layers.empty();
    return gDoc.stableLayerCount.load(std::memory_order_acquire) > 0;
}

// The button bar: a faint line across the panel, then the Export button. True when it was clicked.
bool DrawButtonBar(ImVec2 origin, float width, float top) {
    ImGui::GetWindowDrawList()->AddLine(ImVec2(origin.x, origin.y + top), ImVec2(origin.x + width, origin.y + top),
                                        LabelColor(0x1E));
    const char* refusal = ExportButtonRefusal(gApp, ProjectHasLayers(), gEngine.voicesReady.load());
    frame_.buttonLabel = ExportButtonText(gApp);
    const std::string label = std::string(kExportGlyph) + frame_.buttonLabel + "###exportbutton";
    ImGui::SetCursorPos(ImVec2(kInset, top + 8));
    ImGui::BeginDisabled(refusal != nullptr);
    bool clicked = false;
    {
        StyleScope button = PushPanelButtonStyle();
        clicked = ImGui::Button(label.c_str());
    }
    NoteItem("Export");
    if (refusal) Tip(refusal, true);
    ImGui::EndDisabled();
    return clicked && refusal == nullptr;
}

// The running export's question about files it would replace: the files (the first few of them)
// and the three answers, in place of the tab's content until it is answered.
void DrawReplaceQuestion(const std::vector<std::string>& files, float width) {
    constexpr std::size_t kShown = 8;
    ImGui::TextWrapped("%d file%s of this export's names already exist%s:", static_cast<int>(files.size()),
                       files.size() == 1 ? "" : "s", files.size() == 1 ? "s" : "");
    for (std::size_t i = 0; i < files.size() && i < kShown; ++i) {
        const std::size_t slash = files[i].find_last_of('/');
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(LabelColor(0xFF)), "  %s",
                           files[i].c_str() + (slash == std::string::npos ? 0 : slash + 1));
    }
    if (files.size() > kShown) ImGui::Text("  and %d more", static_cast<int>(files.size() - kShown));
    ImGui::PushTextWrapPos(width);
    ImGui::TextWrapped("Replace them, keep both (the new files get names beside them), or cancel the export?");
    ImGui::PopTextWrapPos();
    StyleScope button = PushPanelButtonStyle();
    if (ImGui::Button("Replace")) AnswerExportReplace(ExportReplaceChoice::Replace);
    NoteItem("Replace");
    ImGui::SameLine();
    if (ImGui::Button("Keep both")) AnswerExportReplace(ExportReplaceChoice::KeepBoth);
    NoteItem("Keep both");
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) AnswerExportReplace(ExportReplaceChoice::Cancel);
    NoteItem("Cancel");
}

}  // namespace

const ExportTabFrame& LastExportTabFrame() { return frame_; }

void DrawExportTab(ImDrawList* draw, const UILayout& layout) {
    frame_ = ExportTabFrame();
    const ImVec2 size(layout.panelW, layout.topH);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    draw->AddRectFilled(origin, ImVec2(origin.x + size.x, origin.y + size.y), PaletteColor(kPalettePanelFill, 0xFF));
    ImGui::BeginChild("##export_panel", size, false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    StyleScope font;
    font.Font(gApp.fontBody);

    ImGui::SetCursorPos(ImVec2(kInset, 10));
    {
        StyleScope heading;
        heading.Font(gApp.fontEmphasis);
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(PaletteColor(kPaletteText, 0xFF)), "EXPORT");
    }
    if (HasExportWorkArea(gApp.workAreaIn, gApp.workAreaOut)) {
        ImGui::SameLine(size.x - 80);
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(PaletteColor(kPaletteAccent, 0xA0)), "work area");
        frame_.workAreaMark = true;
    }

    const float barH = ImGui::GetFrameHeight() + 16;
    const bool running = gApp.exportJob.running.load();
    ImGui::SetCursorPos(ImVec2(kInset, kContentTop));
    ImGui::BeginChild("##exp_content", ImVec2(size.x - 2 * kInset, std::max(size.y - kContentTop - barH, 1.0f)), false);
    std::vector<std::string> replaced;
    if (running && PendingExportReplaceFiles(replaced)) {
        DrawReplaceQuestion(replaced, ImGui::GetContentRegionAvail().x);
    } else {
        // While an export runs its settings are the job's snapshot: the tab's own stay untouched.
        ImGui::BeginDisabled(running);
        const float column = WidgetColumn();
        const float contentW = ImGui::GetContentRegionAvail().x;
        DrawAafSection(column, layout.fontSize);
        Divider(contentW);
        DrawWavSection(column);
        Divider(contentW);
        DrawReverbRow(column);
        ImGui::EndDisabled();
    }
    ImGui::EndChild();

    const bool start = DrawButtonBar(ImGui::GetWindowPos(), size.x, size.y - barH);
    font.Pop();
    ImGui::EndChild();
    if (start) StartExport();
}
