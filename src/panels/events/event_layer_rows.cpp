/*
 * Draws the layers of one event as rows of controls and passes the clicks on to the layer
 * commands. DrawEventLayerRows walks gDoc.layers inside WithLayersIfFree, and DrawLayerRow lays
 * out each card from both ends, with the name taking the width left between. Mute, volume, like,
 * dislike and the menu entries run their commands while the row is drawn. History steps and the
 * next sound are collected in a DeferredSoundChange instead and started after the walk. The
 * rectangles of the drawn controls go into the shared rowControls list.
 */
#include "panels/events/event_layer_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/edit/layer_row_commands.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "foundation/text_helpers.h"
#include "library/records/multi_mono_groups.h"
#include "library/records/sound_library.h"
#include "audio/source/channel_interpret_map.h"
#include "project/event.h"
#include "project/layer.h"
#include "project/project_document.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/style_scopes.h"

namespace {

constexpr float kRowInset = 28.0f;
constexpr float kVolumeWidth = 78.0f;
constexpr const char* kBackGlyph = "\uF053";
constexpr const char* kForwardGlyph = "\uF054";
constexpr const char* kSoundingGlyph = "\uF028";
constexpr const char* kLayerMutedGlyph = "\uF6A9";
constexpr const char* kMenuGlyph = "\uF142";
constexpr const char* kLikeGlyph = "\uF164";
constexpr const char* kDislikeGlyph = "\uF165";
constexpr uint32_t kBannedRed = IM_COL32(220, 60, 60, 255);

// The position in this table is the layout value that LayerChannelLayout returns and
// SetLayerChannelLayout takes, so the order must not change.
const char* const kLayoutNames[] = {"Auto", "Surround", "Discrete (multi-mono)", "Ambisonic"};

// The layer sound changes asked for while the rows are drawn; the first that holds runs afterwards.
struct DeferredSoundChange {
    // Each field holds a layer index, or -1 when nothing was asked for.
    int stepBack = -1;
    int stepForward = -1;
    int nextSound = -1;
};

// Refilled by each DrawEventLayerRows call with a valid event index. It stays empty when the
// layers were not free in that frame.
std::vector<LayerRowControlPlace> rowControls;

// Reads the rectangle of the last item, so it must be called right after the control and before
// another item is submitted.
void NoteRowControl(int layerIndex, const char* id) {
    rowControls.push_back({layerIndex, id, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
}

bool HoveredAlways() { return ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled); }

// A square glyph button on a transparent face with the glyph in `colour`; true when clicked.
bool GlyphButton(const char* glyph, const char* id, int layerIndex, uint32_t colour, float b) {
    char label[48];
    // The part after ## is hidden and makes the id: "mute" on layer 3 gives "##mute3".
    std::snprintf(label, sizeof(label), "%s##%s%d", glyph, id, layerIndex);
    StyleScope style = PushToggleButtonStyle();
    style.Color(ImGuiCol_Text, colour);
    const bool clicked = ImGui::Button(label, ImVec2(b, b));
    // Adds no item of its own, so callers can still ask for the button's hover state after this
    // returns.
    NoteRowControl(layerIndex, id);
    return clicked;
}

// The name cut from the end with "…" while it is wider than `width`, never below 3 characters.
std::string FitName(const std::string& name, float width) {
    if (ImGui::CalcTextSize(name.c_str()).x <= width) return name;
    std::string cut = name;
    while (cut.size() > 3) {
        cut.pop_back();
        while (cut.size() > 3 && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80) cut.pop_back();
        // The "…" is measured along with the name, so its own width counts. When the loop stops at
        // its length limit instead, the result may still be wider than asked.
        if (ImGui::CalcTextSize((cut + "…").c_str()).x <= width) break;
    }
    return cut + "…";
}

void NameTooltip(const Layer& layer) {
    const std::string channels = GetFileChannelLabel(gLibrary, layer.filepath);
    const char* sep = channels.empty() ? "" : ", ";
    // Shifts of up to 0.01 semitones count as none. A shift of 2 reads "(+2.0 semi)", since the
    // format always writes the sign.
    if (std::fabs(layer.pitchShift) > 0.01f) {
        ShowTooltip("%s (%+.1f semi)%s%s", layer.name.c_str(), layer.pitchShift, sep, channels.c_str());
    } else {
        ShowTooltip("%s%s%s", layer.name.c_str(), sep, channels.c_str());
    }
}

void DrawDeliveryMenu(int layerIndex) {
    if (!ImGui::BeginMenu("Delivery")) return;
    const Layer& layer = gDoc.layers[layerIndex];
    if (ImGui::MenuItem("Never fold", nullptr, layer.foldPin == kFoldPinNever)) ToggleLayerNeverFold(layerIndex);
    if (HoveredAlways()) {
        ShowTooltip("This layer always gets a delivery track\nof its own, however tight the template.");
    }
    // The result is kept so that the tooltip can be tested on the entry itself before the
    // submenu's items follow.
    const bool open = ImGui::BeginMenu("Fold into…");
    if (HoveredAlways()) {
        ShowTooltip("Fold this layer into another one first,\nwhenever the delivery needs a track back.");
    }
    if (open) {
        bool any = false;
        for (int j = 0; j < static_cast<int>(gDoc.layers.size()); ++j) {
            const Layer& other = gDoc.layers[j];
            // Folding is offered only into the other layers of the same event.
            if (j == layerIndex || other.eventIdx != gDoc.layers[layerIndex].eventIdx) continue;
            any = true;
            // Layers may share a name, which would otherwise give their entries the same id.
            ImGui::PushID(j);
            // Looked up again in each pass, so no reference is held across a toggle command.
            const Layer& self = gDoc.layers[layerIndex];
            // The target is stored as a layer id, while the command takes the index j. It counts
            // just while foldPin says that a target is in use.
            const bool ticked = self.foldPin == kFoldPinTarget && self.foldTarget == other.id;
            if (ImGui::MenuItem(other.name.c_str(), nullptr, ticked)) ToggleLayerFoldTarget(layerIndex, j);
            ImGui::PopID();
        }
        if (!any) {
            ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(PaletteColor(kPaletteDimText, 255)),
                               "No other layer on this event");
        }
        ImGui::EndMenu();
    }
    ImGui::EndMenu();
}

// Draws the popup of one row while it is open. It must run in the same id scope as the OpenPopup
// call in DrawLayerRow, with the same id text.
void DrawLayerMenu(int layerIndex) {
    char id[32];
    std::snprintf(id, sizeof(id), "##laymenu%d", layerIndex);
    bool fontPushed = false;
    StyleScope style = PushPopupStyle(fontPushed);
    if (!ImGui::BeginPopup(id)) return;
    // A copy, so the entries below can run commands on the layer without changing the path in use
    // here.
    const std::string path = gDoc.layers[layerIndex].filepath;
    DrawDeliveryMenu(layerIndex);
    // The layout is looked up by file path, not by layer. With fewer than two channels there is
    // nothing to choose, so the submenu is left out.
    if (LayerFileChannels(path) >= 2 && ImGui::BeginMenu("Channel layout")) {
        const int current = LayerChannelLayout(path);
        for (int value = 0; value < 4; ++value) {
            // Picking the layout that is already set runs no command.
            if (ImGui::MenuItem(kLayoutNames[value], nullptr, value == current) && value != current) {
                SetLayerChannelLayout(layerIndex, value);
            }
        }
        ImGui::EndMenu();
    }
    // The callback is optional; without one the entry does not appear.
    if (gApp.revealInExplorer && ImGui::MenuItem("Show in Folder")) gApp.revealInExplorer(path);
    ImGui::EndPopup();
}

// One row; its clicks that change the sound go into `deferred`.
void DrawLayerRow(int layerIndex, const Event& event, ImVec2 min, ImVec2 max, DeferredSoundChange& deferred) {
    Layer& layer = gDoc.layers[layerIndex];
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const bool soloed = gApp.auditionLayer == layerIndex;
    // The weaker outline marks the layer auditioned last, and gives way to the accent outline
    // while that layer is soloed.
    const bool lastSoloed = !soloed && gApp.lastAuditionLayer == layerIndex;
    // Has to come before muted is read below, so that the row already shows a mute this call sets.
    MuteBannedLayer(layerIndex);
    const bool banned = IsLayerBanned(layer);
    const bool muted = layer.muted;

    // Card.
    const ImVec2 cardMin(min.x + kRowInset, min.y + 2);
    const ImVec2 cardMax(max.x - 4, max.y - 2);
    draw->AddRectFilled(cardMin, cardMax, PaletteColor(kPaletteSurface, muted ? 40 : 90), 4);
    if (soloed) {
        draw->AddRect(cardMin, cardMax, PaletteColor(kPaletteAccent, 230), 4, 0, 1.5f);
    } else if (lastSoloed) {
        draw->AddRect(cardMin, cardMax, PaletteColor(kPaletteText, 160), 4);
    }

    const float b = ImGui::GetFrameHeight();
    const float spacing = 4.0f;
    // Centres the controls in the row: with a row 60 high and b = 20 they start 20 below its top.
    const float y = 0.5f * (min.y + max.y) - 0.5f * b;
    float x = cardMin.x + 6;
    // Clip and bed events and kProcAlloy layers get no history, like or dislike buttons. The same
    // flag decides below whether room is kept for the last two.
    const bool ownSound = event.shape != kShapeClip && event.shape != kShapeBed && layer.procMode != kProcAlloy;

    // History.
    if (ownSound) {
        const bool canBack = CanStepSoundBack(layer);
        ImGui::SetCursorScreenPos(ImVec2(x, y));
        // The button is drawn and clickable even without history, so canBack is tested after it.
        // The other way round, the short circuit would leave the button out.
        if (GlyphButton(kBackGlyph, "bk", layerIndex,
                        PaletteColor(canBack ? kPaletteSecondaryText : kPaletteDimText, 255), b) &&
            canBack) {
            deferred.stepBack = layerIndex;
        }
        if (HoveredAlways()) ShowTooltip("%s", canBack ? "Previous sound" : "No history");
        x += b + spacing;
        const bool canForward = CanStepSoundForward(layer);
        ImGui::SetCursorScreenPos(ImVec2(x, y));
        // Steps forward through the history while there is something ahead, and otherwise asks for
        // a new sound.
        if (GlyphButton(kForwardGlyph, "fw", layerIndex, PaletteColor(kPaletteSecondaryText, 255), b)) {
            (canForward ? deferred.stepForward : deferred.nextSound) = layerIndex;
        }
        if (HoveredAlways()) ShowTooltip("%s", canForward ? "Next sound (history)" : "Next sound");
        x += b + spacing;
    }

    // Mute.
    const uint32_t muteColour = muted    ? PaletteColor(kPaletteDimText, 80)
                                : soloed ? PaletteColor(kPaletteAccent, 220)
                                         : PaletteColor(kPaletteText, 200);
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    // A click on a banned layer is ignored here; the tooltip points to the thumbs-down button,
    // which lifts the ban.
    if (GlyphButton(muted ? kLayerMutedGlyph : kSoundingGlyph, "mute", layerIndex, muteColour, b) && !banned) {
        ToggleLayerMute(layerIndex);
    }
    if (HoveredAlways()) {
        ShowTooltip("%s", banned ? "Banned - click thumbs-down to restore" : muted ? "Unmute layer" : "Mute layer");
    }
    x += b + spacing;

    // Right side, from the card's right edge: dislike, like, volume, menu.
    float right = cardMax.x - 6;
    if (ownSound) right -= 2 * (b + spacing);
    const float volumeX = right - kVolumeWidth;
    const bool hasFile = !layer.filepath.empty();
    const float menuX = volumeX - spacing - (hasFile ? b : 0.0f);
    // At least 1, because Selectable takes a width of 0 as a request to choose its own.
    const float nameWidth = std::max(menuX - spacing - x, 1.0f);

    // Name: audition toggle.
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    {
        char label[32];
        // The Selectable carries a hidden label and serves as the click area and highlight. The
        // name is drawn over it afterwards, so cutting the text does not change the id.
        std::snprintf(label, sizeof(label), "##name%d", layerIndex);
        StyleScope text;
        text.Color(ImGuiCol_Text, PaletteColor(muted ? kPaletteDimText : kPaletteText, 255));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        if (ImGui::Selectable(label, soloed, 0, ImVec2(nameWidth, b))) ToggleLayerAudition(layerIndex);
        NoteRowControl(layerIndex, "name");
        if (HoveredAlways()) NameTooltip(layer);
        // 4 less than the area, which leaves a margin of 2 on both sides of the text.
        const std::string shown = FitName(layer.name, nameWidth - 4);
        draw->AddText(ImVec2(at.x + 2, at.y + 0.5f * (b - ImGui::GetFontSize())),
                      PaletteColor(muted ? kPaletteDimText : kPaletteText, 255), shown.c_str());
    }

    // Menu.
    if (hasFile) {
        // A file with a non-zero channel interpretation is marked by the accent colour on the menu
        // glyph.
        const bool customLayout = GetFileChannelInterpret(layer.filepath) != 0;
        ImGui::SetCursorScreenPos(ImVec2(menuX, y));
        const uint32_t colour = customLayout ? PaletteColor(kPaletteAccent, 220) : PaletteColor(kPaletteDimText, 150);
        char popup[32];
        // The same text as in DrawLayerMenu. Both are hashed within the row's id scope, and the
        // popup opens only if they match.
        std::snprintf(popup, sizeof(popup), "##laymenu%d", layerIndex);
        if (GlyphButton(kMenuGlyph, "lm", layerIndex, colour, b)) ImGui::OpenPopup(popup);
        if (HoveredAlways()) ShowTooltip("More…");
        // Called in each frame, not just on the click, because an open popup has to be submitted
        // again every frame.
        DrawLayerMenu(layerIndex);
    }

    // Volume.
    ImGui::SetCursorScreenPos(ImVec2(volumeX, y));
    ImGui::SetNextItemWidth(kVolumeWidth);
    char volumeId[32];
    std::snprintf(volumeId, sizeof(volumeId), "##vol%d", layerIndex);
    // DragFloat edits this local value in dB; the layer changes only through SetLayerVolumeDb.
    // AlwaysClamp also covers typed values, so 20 becomes 6.
    float dB = LayerVolumeDb(layer);
    if (ImGui::DragFloat(volumeId, &dB, 0.1f, -24.0f, 6.0f, "%.1f dB", ImGuiSliderFlags_AlwaysClamp)) {
        SetLayerVolumeDb(layerIndex, dB);
    }
    NoteRowControl(layerIndex, "vol");
    if (HoveredAlways()) ShowTooltip("Layer volume");

    // Like and dislike.
    if (ownSound) {
        const Layer& current = gDoc.layers[layerIndex];
        // A like belongs to the event and the file path, so two layers of one event that use the
        // same file show it together.
        const bool liked = ContainsString(event.pinnedFiles, current.filepath);
        float lx = right + spacing;
        ImGui::SetCursorScreenPos(ImVec2(lx, y));
        if (GlyphButton(kLikeGlyph, "up", layerIndex, PaletteColor(liked ? kPaletteAccent : kPaletteDimText, 255), b)) {
            ToggleLayerLike(layerIndex);
        }
        if (HoveredAlways()) ShowTooltip("%s", liked ? "Unpin this sound" : "Like - always use this sound");
        lx += b + spacing;
        ImGui::SetCursorScreenPos(ImVec2(lx, y));
        // Read after the like button's command and before the dislike one, so in the frame of a
        // dislike click the colour and the tooltip still show the state before it.
        const bool isBanned = IsLayerBanned(gDoc.layers[layerIndex]);
        const uint32_t colour = isBanned ? kBannedRed : PaletteColor(kPaletteDimText, 100);
        // Copied for the tooltip, which is written after ToggleLayerDislike may have run.
        const std::string name = gDoc.layers[layerIndex].name;
        if (GlyphButton(kDislikeGlyph, "dn", layerIndex, colour, b)) ToggleLayerDislike(layerIndex);
        if (HoveredAlways()) {
            if (isBanned) {
                ShowTooltip("Unban this sound");
            } else {
                ShowTooltip("Dislike - ban '%s' from project", name.c_str());
            }
        }
    }

    // Scrolls once to bring the row to the middle of the view, then clears the request so that the
    // user can scroll freely again.
    if (gApp.scrollToLayer == layerIndex) {
        ImGui::SetScrollHereY(0.5f);
        gApp.scrollToLayer = -1;
    }
}

}  // namespace

// A font size of 13 gives 22 + 38 = 60, one of 20 gives 26 + 38 = 64.
float EventLayerRowHeight(float fontSize) { return std::max(1.3f * fontSize, 22.0f) + 38; }

// A reference to the shared list: the next draw replaces its contents.
const std::vector<LayerRowControlPlace>& LastLayerRowControls() { return rowControls; }

void DrawEventLayerRows(int eventIndex, ImVec2 topLeft, float width) {
    // An index out of range draws nothing and leaves the controls of the previous call on record.
    if (eventIndex < 0 || eventIndex >= static_cast<int>(gDoc.events.size())) return;
    rowControls.clear();
    DeferredSoundChange deferred;
    const bool drawn = WithLayersIfFree(gDoc, [&] {
        const float rowH = EventLayerRowHeight(ImGui::GetFontSize());
        float top = topLeft.y;
        for (int i = 0; i < static_cast<int>(gDoc.layers.size()); ++i) {
            if (gDoc.layers[i].eventIdx != eventIndex) continue;
            const ImVec2 min(topLeft.x, top);
            const ImVec2 max(topLeft.x + width, top + rowH);
            // Moved on before the visibility test, so that rows out of view still take up their
            // height.
            top += rowH;
            // Rows out of view are skipped, except one that is to be scrolled to: the request is
            // handled in DrawLayerRow, so that row has to be drawn.
            if (!ImGui::IsRectVisible(min, max) && gApp.scrollToLayer != i) continue;
            ImGui::PushID(1000 + i);
            DrawLayerRow(i, gDoc.events[eventIndex], min, max, deferred);
            ImGui::PopID();
        }
    });
    if (!drawn) return;  // a build or a sound change holds the layers: no rows this frame
    // Runs after the walk over the layers has ended, so a sound change does not start while the
    // rows are still being read. In most frames all three are -1.
    StartLayerSoundChange(deferred.stepBack, deferred.stepForward, deferred.nextSound);
}
