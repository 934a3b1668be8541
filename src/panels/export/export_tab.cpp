#include "panels/export/export_tab.h"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/frame/export_start.h"
#include "app/frame/export_tab_rules.h"
#include "app/prefs/preferences_write.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "audio/mix/mix_engine.h"
#include "export/render/loudness_normalise.h"
#include "project/project_document.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/style_scopes.h"

namespace {

constexpr const char* kExportGlyph = "\uE09A";
constexpr float kInset = 16;
constexpr float kContentTop = 30;
constexpr float kDividerGap = 6;
constexpr float kColumnGap = 16;

constexpr const char* kAafTrackItems[] = {"Multi-mono", "Multichannel"};
constexpr const char* kAafChannelItems[] = {"Conform to layout", "Keep source channels"};
constexpr const char* kWavLayoutItems[] = {"Stereo", "5.1", "7.1.4", "AmbiX"};

// The labels of the mixdown's loudness targets, from the table the export job reads its target from.
constexpr auto kLoudnessItems = [] {
    std::array<const char*, kExportLoudnessTargetCount> labels{};
    for (int i = 0; i < kExportLoudnessTargetCount; ++i) {
        labels[static_cast<std::size_t>(i)] = kExportLoudnessTargets[i].label;
    }
    return labels;
}();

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
float WidgetColumn(std::initializer_list<const char*> labels) {
    float widest = 0;
    for (const char* word : labels) widest = std::max(widest, std::ceil(ImGui::CalcTextSize(word).x));
    const ImGuiStyle& style = ImGui::GetStyle();
    return widest + 2 * style.FramePadding.x + style.ItemSpacing.x;
}
constexpr std::initializer_list<const char*> kAafRowLabels = {"Tracks", "Channels", "Handles", "Include", "Reverb"};
constexpr std::initializer_list<const char*> kWavRowLabels = {"Bounce", "Layout", "Normalize"};

float CheckboxWidth(const char* label) {
    return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + std::ceil(ImGui::CalcTextSize(label).x);
}

// The AAF section's combo width, and its handle length field's.
float AafComboWidth(float fontSize) { return std::max(10 * fontSize, 140.0f); }
float HandleFieldWidth(float fontSize) { return std::max(4 * fontSize, 48.0f); }

// The narrowest the WAV section's combos get before the tab falls back to one column.
constexpr float kNarrowestWavCombo = 120;

// Where the options go: beside each other (the AAF section and the reverb row at the left, the WAV
// section at the right) when both fit across the panel, which keeps every option in view in a short
// panel (1280 x 720); else one column, scrolled.
struct OptionsLayout {
    bool twoColumns = false;
    float leftW = 0;      // the left column's width, or the one column's
    float aafColumn = 0;  // the widget column of the AAF and reverb rows
    float wavColumn = 0;  // the widget column of the WAV rows
};

OptionsLayout LayOutOptions(float contentW, float fontSize) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    OptionsLayout layout;
    layout.aafColumn = WidgetColumn(kAafRowLabels);
    layout.wavColumn = WidgetColumn(kWavRowLabels);
    const float aafRows = std::max({AafComboWidth(fontSize),
                                    HandleFieldWidth(fontSize) + spacing + CheckboxWidth("Full source"),
                                    CheckboxWidth("Clip gain") + spacing + CheckboxWidth("Markers")});
    const float left = std::max(layout.aafColumn + aafRows, CheckboxWidth("AAF Session"));
    // The bounce kinds wrap two to a row in a narrow column.
    const float wavRows = std::max({CheckboxWidth("Mix") + spacing + CheckboxWidth("Stems"),
                                    CheckboxWidth("Tracks") + spacing + CheckboxWidth("Clips"), kNarrowestWavCombo});
    const float right = layout.wavColumn + wavRows;
    layout.twoColumns = left + kColumnGap + right <= contentW;
    if (layout.twoColumns) {
        layout.leftW = std::ceil(left);
    } else {
        layout.leftW = contentW;
        layout.aafColumn = layout.wavColumn = WidgetColumn({"Normalize", "Bounce", "Include", "Handles", "Channels"});
    }
    return layout;
}

// SameLine for the next checkbox of a row, or a new line at `column` when it would pass `right`
// (window-local x).
void NextInRow(const char* label, float column, float right) {
    ImGui::SameLine();
    if (ImGui::GetCursorPosX() + CheckboxWidth(label) <= right) return;
    ImGui::NewLine();
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + column);
}

void DrawAafSection(float column, float fontSize) {
    ExportSwitches& sw = gApp.exportSwitches;
    TabCheckbox("AAF Session", &sw.exportFormatAAF, true);
    ImGui::BeginDisabled(!sw.exportFormatAAF);
    const float comboW = AafComboWidth(fontSize);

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
    ImGui::SetNextItemWidth(HandleFieldWidth(fontSize));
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

// The WAV rows in a column `width` wide.
void DrawWavSection(float column, float width) {
    ExportSwitches& sw = gApp.exportSwitches;
    const float right = ImGui::GetCursorPosX() + width;  // window-local, from the section's left edge
    TabCheckbox("WAV Bounce", &sw.exportFormatWAV, true);
    ImGui::BeginDisabled(!sw.exportFormatWAV);
    const float comboW = std::min(width - column - 8, 180.0f);

    RowLabel("Bounce", column);
    TabCheckbox("Mix", &sw.exportWavMixdown, sw.exportFormatWAV);
    Tip("Single mixdown file");
    NextInRow("Stems", column, right);
    TabCheckbox("Stems", &sw.exportWavStems, sw.exportFormatWAV);
    Tip("One file per group");
    NextInRow("Tracks", column, right);
    TabCheckbox("Tracks", &sw.exportWavTracks, sw.exportFormatWAV);
    Tip("One file per track slot");
    NextInRow("Clips", column, right);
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
        // A long line (7.1.4) wraps inside the column.
        ImGui::PushStyleColor(ImGuiCol_Text, LabelColor(0xB2));
        ImGui::PushTextWrapPos(right);
        ImGui::TextUnformatted(frame_.channelLine.c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }

    RowLabel("Normalize", column);
    if (TabCombo("##wavlufs", &gApp.exportWavLUFSIndex, kLoudnessItems.data(), kExportLoudnessTargetCount, comboW)) {
        gApp.exportWavLUFSIndex = std::clamp(gApp.exportWavLUFSIndex, 0, kExportLoudnessTargetCount - 1);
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

// The button bar: a faint line across the panel, then the Export button. True when it was clicked.
bool DrawButtonBar(ImVec2 origin, float width, float top) {
    ImGui::GetWindowDrawList()->AddLine(ImVec2(origin.x, origin.y + top), ImVec2(origin.x + width, origin.y + top),
                                        LabelColor(0x1E));
    const char* refusal = ExportButtonRefusal(gApp, ProjectHasLayers(gDoc), gEngine.voicesReady.load());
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

// The running export's question about files it would replace, in place of the tab's content until it
// is answered: the question and its three answers first, so that they stay in view in a short panel,
// then the files (the first few of them).
void DrawReplaceQuestion(const std::vector<std::string>& files, float width) {
    constexpr std::size_t kShown = 8;
    ImGui::PushTextWrapPos(width);
    ImGui::TextWrapped("%d file%s of this export's names already exist%s. Replace %s, keep both (the new files get "
                       "names beside them), or cancel the export?",
                       static_cast<int>(files.size()), files.size() == 1 ? "" : "s", files.size() == 1 ? "s" : "",
                       files.size() == 1 ? "it" : "them");
    ImGui::PopTextWrapPos();
    {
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
    for (std::size_t i = 0; i < files.size() && i < kShown; ++i) {
        const std::size_t slash = files[i].find_last_of('/');
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(LabelColor(0xFF)), "  %s",
                           files[i].c_str() + (slash == std::string::npos ? 0 : slash + 1));
    }
    if (files.size() > kShown) ImGui::Text("  and %d more", static_cast<int>(files.size() - kShown));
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
        const float contentW = ImGui::GetContentRegionAvail().x;
        const OptionsLayout options = LayOutOptions(contentW, layout.fontSize);
        if (options.twoColumns) {
            ImGui::BeginGroup();
            DrawAafSection(options.aafColumn, layout.fontSize);
            Divider(options.leftW);
            DrawReverbRow(options.aafColumn);
            ImGui::EndGroup();
            const float top = ImGui::GetItemRectMin().y;
            const float bottom = ImGui::GetItemRectMax().y;
            ImGui::SameLine(options.leftW + kColumnGap);
            const float lineX = ImGui::GetCursorScreenPos().x - 0.5f * kColumnGap;
            ImGui::GetWindowDrawList()->AddLine(ImVec2(lineX, top), ImVec2(lineX, bottom),
                                                PaletteColor(kPaletteSeparator, 0x50));
            ImGui::BeginGroup();
            DrawWavSection(options.wavColumn, contentW - options.leftW - kColumnGap);
            ImGui::EndGroup();
        } else {
            DrawAafSection(options.aafColumn, layout.fontSize);
            Divider(contentW);
            DrawWavSection(options.wavColumn, contentW);
            Divider(contentW);
            DrawReverbRow(options.aafColumn);
        }
        ImGui::EndDisabled();
    }
    ImGui::EndChild();

    const bool start = DrawButtonBar(ImGui::GetWindowPos(), size.x, size.y - barH);
    font.Pop();
    ImGui::EndChild();
    if (start) StartExport();
}
