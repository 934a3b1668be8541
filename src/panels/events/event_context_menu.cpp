/*
 * Builds the context menu of the selected events, including the submenu that sets up and queues
 * variation exports. DrawEventContextMenu wraps the popup, and DrawMenuItems computes one
 * EventMenuState per frame, enables its entries from that and passes the clicks on to the edit
 * commands. The option rows write straight into gApp and save the preferences after a change.
 * Entries that replace or remove events set the returned flag, because event indices taken earlier
 * may no longer fit.
 */
#include "panels/events/event_context_menu.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/edit/bounce_to_clip.h"
#include "app/edit/clip_revert_commands.h"
#include "app/edit/event_clipboard.h"
#include "app/edit/event_list_edits.h"
#include "app/edit/event_menu_commands.h"
#include "app/edit/scene_group_commands.h"
#include "app/frame/variation_export_queue.h"
#include "app/prefs/preferences_write.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "project/event.h"
#include "project/project_document.h"
#include "provenance/ledger/file_provenance.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/style_scopes.h"

namespace {

constexpr int kMinVarCount = 1;
constexpr int kMaxVarCount = 999;

// A disabled item normally reports no hover, yet several tooltips here explain just why an entry
// is disabled.
bool MenuItemHovered() { return ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled); }

// A rate other than the three known ones reads as 48 kHz, the value DrawVariationsMenu also falls
// back to.
const char* RateLabel(int rate) { return rate == 44100 ? "44.1 kHz" : rate == 96000 ? "96 kHz" : "48 kHz"; }

// Cycles 44100, 48000, 96000 and back to 44100.
int NextRate(int rate) { return rate == 44100 ? 48000 : rate == 48000 ? 96000 : 44100; }

// A compact selectable of the option rows; true when clicked.
bool OptionSelectable(const char* label, float width) {
    // The fixed width keeps the neighbouring cells in place when a label changes, and the flag
    // keeps the menu open so that several options can be set in a row.
    return ImGui::Selectable(label, false, ImGuiSelectableFlags_DontClosePopups, ImVec2(width, 0));
}

void DrawVariationOptions() {
    const char* rates[] = {"44.1 kHz", "48 kHz", "96 kHz"};
    const char* depths[] = {"24-bit"};
    const char* channels[] = {"Mono", "Stereo"};
    const char* tails[] = {"Reverb", "Dry"};
    const float gap = 6.0f;
    // Cells are measured over lists of labels, not the one now showing, so a click that cycles the
    // text does not move the row.
    const float rateW = MeasureWidestLabel(rates, 3);
    const float depthW = MeasureWidestLabel(depths, 1);
    const float channelW = MeasureWidestLabel(channels, 2);
    const float tailW = MeasureWidestLabel(tails, 2);
    const float secondRow = rateW + depthW + channelW + tailW + 3 * gap;
    const float square = ImGui::GetFontSize() + 2 * ImGui::GetStyle().FramePadding.x;

    // First row: name, count, decrement and increment.
    ImGui::SetNextItemWidth(std::max(secondRow - 40.0f - 2 * square - 14.0f, 1.0f));
    const bool entered = ImGui::InputText("##varName", gApp.variationName, sizeof(gApp.variationName),
                                          ImGuiInputTextFlags_EnterReturnsTrue);
    // Enter on an empty name does nothing and leaves the menu open, the same condition that
    // disables the Export entry.
    if (entered && gApp.variationName[0] != '\0') {
        QueueVariationExport();
        // Enter in a text field does not close a menu as a click on a MenuItem does, so it is
        // closed by hand.
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine(0, gap);
    ImGui::SetNextItemWidth(40.0f);
    // Steps of 0 hide InputInt's own buttons. A typed 0 becomes 1 and 5000 becomes 999.
    if (ImGui::InputInt("##varCount", &gApp.varCount, 0, 0)) {
        gApp.varCount = std::clamp(gApp.varCount, kMinVarCount, kMaxVarCount);
        SavePrefs();
    }
    ImGui::SameLine(0, gap);
    if (ImGui::Selectable("-##varDec", false, ImGuiSelectableFlags_DontClosePopups, ImVec2(square, 0))) {
        gApp.varCount = std::max(gApp.varCount - 1, kMinVarCount);
        SavePrefs();
    }
    ImGui::SameLine(0, 2.0f);
    if (ImGui::Selectable("+##varInc", false, ImGuiSelectableFlags_DontClosePopups, ImVec2(square, 0))) {
        gApp.varCount = std::min(gApp.varCount + 1, kMaxVarCount);
        SavePrefs();
    }

    // Second row: rate, depth, channels, tail.
    if (OptionSelectable(RateLabel(gApp.varSampleRate), rateW)) {
        gApp.varSampleRate = NextRate(gApp.varSampleRate);
        SavePrefs();
    }
    ImGui::SameLine(0, gap);
    if (OptionSelectable(gApp.varBitDepth == 16 ? "16-bit" : "24-bit", depthW)) {
        // A depth other than 16 is shown as 24-bit and so changes to 16 on the first click.
        gApp.varBitDepth = gApp.varBitDepth == 16 ? 24 : 16;
        SavePrefs();
    }
    ImGui::SameLine(0, gap);
    if (OptionSelectable(gApp.varChannels == 1 ? "Mono" : "Stereo", channelW)) {
        gApp.varChannels = gApp.varChannels == 1 ? 2 : 1;
        SavePrefs();
    }
    ImGui::SameLine(0, gap);
    if (OptionSelectable(gApp.varReverb ? "Reverb" : "Dry", tailW)) {
        gApp.varReverb = !gApp.varReverb;
        SavePrefs();
    }
}

void DrawVariationsMenu(const EventMenuState& s) {
    // The result is kept so that the hover test can follow directly on the entry; EndMenu may be
    // called only when this was true.
    const bool open = ImGui::BeginMenu("Export Variations", s.canBounce);
    if (!s.canBounce && MenuItemHovered()) ShowTooltip("Build the selection first");
    if (!open) return;
    // Done just in the frame in which the submenu appears; repeated in each frame, the suggestion
    // could replace a name while it is being typed.
    if (ImGui::IsWindowAppearing()) SuggestVariationNameForSelection();
    // An unsupported rate is replaced before the options or an export use it. This alone does not
    // save the preferences.
    if (gApp.varSampleRate != 44100 && gApp.varSampleRate != 48000 && gApp.varSampleRate != 96000) {
        gApp.varSampleRate = 48000;
    }
    char label[64];
    std::snprintf(label, sizeof(label), "\uE4C0  Export %d", gApp.varCount);
    if (ImGui::MenuItem(label, nullptr, false, gApp.variationName[0] != '\0')) QueueVariationExport();
    ImGui::Separator();
    {
        StyleScope compact;
        compact.Value(ImGuiStyleVar_FrameBorderSize, 0.0f).Value(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));
        DrawVariationOptions();
    }
    ImGui::EndMenu();
}

void GroupSelection() {
    const std::string name = GroupSelectedEvents();
    if (name.empty()) return;
    // Taken out before the rename starts, so that an entry left under the same name does not apply
    // to the new group.
    gApp.collapsedGroups.erase(name);
    StartGroupRename(gApp, name);
}

// The items; true when one replaced or removed events.
bool DrawMenuItems() {
    // Taken once before the entries run, so the later entries still go by the state from before a
    // click.
    const EventMenuState s = ComputeEventMenuState();
    bool changed = false;
    // The flag that picks the label also goes to the command, so what runs matches the text that
    // was clicked. The Hero entry works alike.
    if (ImGui::MenuItem(s.allLocked ? "\uF09C  Unlock" : "\uF023  Lock")) ToggleLockSelectedEvents(s.allLocked);
    if (ImGui::MenuItem(s.allHero ? "\uF621  Remove Hero" : "\uF621  Hero")) ToggleHeroSelectedEvents(s.allHero);
    if (ImGui::MenuItem("\uF021  Rebuild", nullptr, false, s.canBuild || s.anyClip)) RebuildSelectedEvents();
    if (ImGui::MenuItem("\uE47A  Bounce to Clip", nullptr, false, s.canBounce)) {
        BounceToClip();
        changed = true;
    }
    if (MenuItemHovered()) {
        ShowTooltip("%s", s.canBounce ? "Build the selection to one dry stereo clip, in place. Reversible."
                                      : "Nothing to bounce yet");
    }
    // A negative single means there is no single event to act on, and must be ruled out before it
    // is used as an index.
    if (s.single >= 0 && gDoc.events[s.single].shape == kShapeClip) {
        const int single = s.single;
        // Read before the revert runs: afterwards the index may belong to another event, and the
        // tooltip below still needs the answer.
        const bool hasManifest = HasEmbeddedManifest(gDoc.events[single]);
        if (ImGui::MenuItem("\uE477  Revert to Source", nullptr, false, hasManifest)) {
            RevertClipToSource(single);
            changed = true;
        }
        if (MenuItemHovered()) {
            ShowTooltip("%s", hasManifest
                                  ? "Rebuild the original events and the exact layers inside this file -\n"
                                    "the same sources, regions, fades and levels, all still editable.\n"
                                    "Missing sources are flagged, not dropped."
                                  : "This file carries no record of its layers.\n"
                                    "Only files exported from Quorvane can be reverted.");
        }
        // !changed has to stand first. Once an entry above has replaced events, single may point
        // at another event or past the end, and the short circuit keeps it from being read.
        const bool hasRecipe = !changed && !gDoc.events[single].bounceSource.empty();
        if (ImGui::MenuItem("\uF074  Revert to Recipe", nullptr, false, hasRecipe)) {
            RevertClipToRecipe(single);
            changed = true;
        }
        if (MenuItemHovered()) {
            ShowTooltip("%s", hasRecipe ? "Replace this clip with the events that made it, and roll a\n"
                                          "fresh take from your library. Use this when you want variations."
                                        : "This file carries no recipe to re-roll from.");
        }
    }
    DrawVariationsMenu(s);
    ImGui::Separator();
    if (ImGui::MenuItem("Group")) GroupSelection();
    if (ImGui::MenuItem("Ungroup", nullptr, false, s.anyGrouped)) UngroupSelectedEvents();
    ImGui::Separator();
    {
        // A scope of its own, so that the danger colour stays on this entry.
        StyleScope danger;
        danger.Color(ImGuiCol_Text, PaletteColor(kPaletteDanger, 255));
        if (ImGui::MenuItem("Delete", nullptr, false, !s.exportRunning)) {
            DeleteSelectedEvents();
            changed = true;
        }
    }
    return changed;
}

}  // namespace

// Widths of 31.2 and 40.5 give 41 + 16 = 57. A null array or a count of 0 gives 16.
float MeasureWidestLabel(const char* const* labels, int count) {
    float widest = 0.0f;
    for (int i = 0; i < count; ++i) {
        if (labels == nullptr || labels[i] == nullptr) continue;
        widest = std::max(widest, std::ceil(ImGui::CalcTextSize(labels[i]).x));
    }
    return widest + 16.0f;
}

bool DrawEventContextMenu(const char* popupId) {
    bool fontPushed = false;
    // Pushed before BeginPopup, because the window takes its padding and border from the style at
    // that point. The scope also covers the early return, where no EndPopup may follow.
    StyleScope style = PushPopupStyle(fontPushed);
    if (!ImGui::BeginPopup(popupId)) return false;
    const bool changed = DrawMenuItems();
    ImGui::EndPopup();
    return changed;
}
