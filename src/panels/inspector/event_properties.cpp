/*
 * Draws the property body of one event and turns its widgets into edits. The body is laid out from
 * both ends: the bottom row, the tool row and an optional linked-scene row have fixed places
 * counted up from the panel's lower edge, while text lines, file lists and curves flow down from
 * the given top into what is left. With the panner open, the panner and its placement toggle
 * replace the curves and tools. Widgets work on values read afresh from the event and mostly call
 * a command by event index, but keywords and the palette filter are edited in place. Hover and
 * offset typing live in one shared gesture record between frames.
 */
#include "panels/inspector/event_properties.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/edit/event_property_commands.h"
#include "app/edit/palette_filter_text.h"
#include "app/edit/pan_commands.h"
#include "app/edit/trace_curves.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "app/state/timecode_text.h"
#include "foundation/short_text.h"
#include "library/records/sound_library.h"
#include "panels/common/palette_filter_button.h"
#include "panels/common/spatial_panner.h"
#include "panels/inspector/inspector_controls.h"
#include "panels/inspector/inspector_regions.h"
#include "project/bus_layout.h"
#include "project/event.h"
#include "project/project_document.h"
#include "ui/widgets/keyword_autocomplete.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/style_scopes.h"
#include "ui/widgets/theme.h"

namespace {

constexpr const char* kPaletteGlyph = "\uE51E";
constexpr const char* kPinGlyph = "\uF276";
constexpr const char* kClapperGlyph = "\uE131";
constexpr const char* kMoreGlyph = "\uF141";
constexpr const char* kTraceGlyph = "\uF140";
constexpr const char* kPlacementGlyph = "\uF192";

// Colours the body names by value.
const ImVec4 kNoLibrariesColour(0.8f, 0.5f, 0.5f, 0.6f);
const ImVec4 kPinnedColour(0.4f, 0.7f, 1.0f, 0.7f);
constexpr int kLibraryColour = kPaletteAccentBright;
constexpr int kCardColour = kPaletteSurface;
constexpr int kFieldColour = kPaletteFrame;

// The body's state between frames: the hover of the two value fields and the offset box's typing
// and dragging, which belongs to one event at a time (keyed by the box's id).
struct PropertiesGesture {
    // Hover as found after the field was drawn in the previous frame. The style has to be set
    // before the field exists in this frame, so it runs one frame behind.
    bool gainHovered = false;
    bool pitchHovered = false;
    // 0 while nothing is being typed; otherwise the id of the box that shows a text field instead
    // of its button.
    ImGuiID offsetEditId = 0;
    char offsetText[32] = {};
    bool offsetFocusPending = false;
    int offsetEditStartFrame = 0;
    int offsetEditSeenFrame = 0;  // the last frame that drew the text field
    // The part of a frame that dragging has built up but not yet applied, always less than one
    // frame after a step.
    float offsetDragAccum = 0;
};

PropertiesGesture gesture;
void NoteRect(const char* id, ImVec2 min, ImVec2 max) { NoteInspectorControl(id, min, max); }
// Takes the rectangle of the last submitted item, so it has to follow its widget before another
// one is drawn.
void Note(const char* id) { NoteRect(id, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

// TextColored wants a float colour, while the palette hands out packed ones.
ImVec4 Colour(int entry, int alpha) { return ImGui::ColorConvertU32ToFloat4(PaletteColor(entry, alpha)); }

bool HoveredEvenDisabled() { return ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled); }

bool IconButton(const char* label, float b) { return ImGui::Button(label, ImVec2(b, b)); }

int SceneCount() { return static_cast<int>(gDoc.scenes.size()); }

// Drops whole UTF-8 characters from the end of text while it is wider than width and longer than
// eight characters.
std::string FitSceneLabel(std::string text, float width) {
    // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so a two-byte "é" counts
    // as one character.
    auto characters = [](const std::string& s) {
        return std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    };
    // At eight characters the loop stops even if the text is still too wide. The scene row passes
    // a glyph, two spaces and the name, so at least five characters of a long name stay. More than
    // eight characters also means the text is not empty when the last byte is looked up.
    while (ImGui::CalcTextSize(text.c_str()).x > width && characters(text) > 8) {
        // Steps back over continuation bytes to the lead byte, so the erase never leaves half a
        // character.
        std::size_t cut = text.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.erase(cut);
    }
    return text;
}

void DrawKeywords(Event& event, const InspectorMetrics& m) {
    StyleScope field;
    field.Color(ImGuiCol_FrameBg, PaletteColor(kFieldColour, 255));
    // Typed straight into the event; only the unsaved mark follows, so a close asks to save them.
    if (InputTextWithAutocomplete("##evkeywords", "keywords…", event.keywords, static_cast<int>(sizeof event.keywords),
                                  gLibrary.keywordIndex, m.innerWidth, 0)) {
        gApp.projectDirty = true;
    }
    Note("##evkeywords");
}

void DrawLibraryLine(int eventIndex, const Event& event) {
    // An empty filter takes no line at all, which leaves its height to the curves below.
    if (event.libFilter[0] == '\0') return;
    const bool none = std::string(event.libFilter) == kNoPalettesFilter;
    if (none) {
        ImGui::TextColored(kNoLibrariesColour, "%s  No libraries assigned", kPaletteGlyph);
    } else {
        ImGui::TextColored(Colour(kLibraryColour, 153), "%s  %s", kPaletteGlyph, event.libFilter);
    }
    Note("##libline");
    if (HoveredEvenDisabled()) ShowTooltip("Click to clear palette filter");
    // In a muted event's disabled scope the tooltip still shows, but IsItemClicked does not fire,
    // so the filter can be cleared only while the event is unmuted.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) ClearSelectedPaletteFilters(eventIndex);
}

void DrawPinnedChip(int eventIndex, const Event& event) {
    if (event.pinnedFiles.empty()) return;
    ImGui::TextColored(kPinnedColour, "%s %d pinned", kPinGlyph, static_cast<int>(event.pinnedFiles.size()));
    Note("##pinned");
    if (HoveredEvenDisabled()) {
        std::string text = "Pinned files - click to unpin all:\n";
        for (const std::string& path : event.pinnedFiles) {
            // Shows just the file name: "a/b/kick.wav" becomes "kick.wav", and a path without a
            // slash is shown whole.
            const std::size_t slash = path.find_last_of('/');
            text += "  " + (slash == std::string::npos ? path : path.substr(slash + 1)) + "\n";
        }
        // Passed through "%s" so that a percent sign in a file name is not read as a format.
        ShowTooltip("%s", text.c_str());
    }
    // Comes after the loop over pinnedFiles, so the list is not cleared while it is being walked.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) ClearEventPinnedFiles(eventIndex);
}

// One list in two forms: menu items for the overflow menu, selectables for the scene button's own
// popup. A negative linked index means no link, and Unlink is offered only when there is one.
void DrawSceneLinkChoices(int eventIndex, const Event& event, bool asMenu) {
    const int linked = LinkedScene(event, SceneCount());
    if (linked >= 0) {
        const bool unlink = asMenu ? ImGui::MenuItem("Unlink") : ImGui::Selectable("Unlink");
        if (unlink) SetEventSceneLink(eventIndex, -1);
        if (asMenu) ImGui::Separator();
    }
    for (int s = 0; s < SceneCount(); ++s) {
        // Scenes may share a name, and ImGui derives an item's id from its label; the index keeps
        // the rows apart.
        ImGui::PushID(s);
        const char* name = gDoc.scenes[s].name;
        const bool chosen = asMenu ? ImGui::MenuItem(name, nullptr, linked == s) : ImGui::Selectable(name, linked == s);
        ImGui::PopID();
        if (chosen) SetEventSceneLink(eventIndex, s);
    }
}

void DrawSpectralLayerDrag(int eventIndex, const Event& event, const char* label, float width) {
    // Without a stored count the drag starts from 3 but stores nothing until the value changes, so
    // merely showing it leaves the event on Auto. The range starts at 1, so dragging cannot return
    // to Auto. At 0.15 per pixel, one layer takes about 7 pixels.
    int layers = event.fillLayers > 0 ? event.fillLayers : 3;
    ImGui::SetNextItemWidth(width);
    if (ImGui::DragInt(label, &layers, 0.15f, 1, 24, "%d",
                       ImGuiSliderFlags_AlwaysClamp)) {
        SetEventFillLayers(eventIndex, layers);
    }
}

// The Fill and Bed tools: scene link, spectral layers (Fill), trace; or one overflow button.
void DrawFillBedTools(int eventIndex, Event& event, const InspectorMetrics& m, float x, float y) {
    const float b = m.button;
    const bool fill = event.shape == kShapeFill;
    // The room needed for the buttons and the gaps between them: with 24 pixel buttons and a
    // spacing of 4, Fill needs 3 * 24 + 2 * 4 = 80 and Bed 2 * 24 + 4 = 52. If less is left up to
    // the right edge, one button with a menu takes their place.
    const int count = fill ? 3 : 2;
    const float need = static_cast<float>(count) * b + static_cast<float>(count - 1) * m.spacing;
    const float room = m.pad + m.innerWidth - x;
    const bool scenes = SceneCount() > 0;
    bool fontPushed = false;
    if (room < need) {
        ImGui::SetCursorPos(ImVec2(x, y));
        {
            StyleScope style = PushToolbarButtonStyle();
            if (IconButton((std::string(kMoreGlyph) + "##ctxovf").c_str(), b)) ImGui::OpenPopup("##ctxovfpop");
        }
        Note("##ctxovf");
        if (HoveredEvenDisabled()) ShowTooltip("More tools");
        StyleScope popup = PushPopupStyle(fontPushed);
        // ImGui finds a popup by its name under the current id stack, so OpenPopup and BeginPopup
        // must run at the same id level, as they do here.
        if (ImGui::BeginPopup("##ctxovfpop")) {
            if (ImGui::MenuItem("Trace picture to curves", nullptr, false, TraceCurvesAvailable())) TraceCurvesFromPicture(event);
            if (fill) DrawSpectralLayerDrag(eventIndex, event, "Spectral layers", 120);
            if (ImGui::BeginMenu("Link to scene", scenes)) {
                DrawSceneLinkChoices(eventIndex, event, true);
                ImGui::EndMenu();
            }
            ImGui::EndPopup();
        }
        return;
    }
    ImGui::SetCursorPos(ImVec2(x, y));
    {
        StyleScope style = PushToolbarButtonStyle();
        ImGui::BeginDisabled(!scenes);
        if (IconButton((std::string(kClapperGlyph) + "##scenelink").c_str(), b)) ImGui::OpenPopup("##scenelinkpop");
        ImGui::EndDisabled();
    }
    Note("##scenelink");
    // Looks at the last item, which is still the scene button: ending the disabled scope and the
    // style submits nothing. A widget drawn in between would take over the tooltip.
    ShowSceneLinkTooltip(event);
    {
        StyleScope popup = PushPopupStyle(fontPushed);
        if (ImGui::BeginPopup("##scenelinkpop")) {
            DrawSceneLinkChoices(eventIndex, event, false);
            ImGui::EndPopup();
        }
    }
    x += b + m.spacing;
    if (fill) {
        ImGui::SetCursorPos(ImVec2(x, y));
        {
            StyleScope field;
            field.Color(ImGuiCol_FrameBg, PaletteColor(kPaletteFrame, 255))
                .Color(ImGuiCol_FrameBgHovered, PaletteColor(kPaletteFrameHovered, 255));
            DrawSpectralLayerDrag(eventIndex, event, "##layers", b);
        }
        Note("##layers");
        if (HoveredEvenDisabled()) {
            char count[16];
            std::snprintf(count, sizeof count, "%d", event.fillLayers);
            // Uses the stored count, not the drag's starting value: for 0 the field shows 3 and
            // the tooltip says Auto.
            ShowTooltip("Spectral layers: %s", event.fillLayers > 0 ? count : "Auto");
        }
        x += b + m.spacing;
    }
    ImGui::SetCursorPos(ImVec2(x, y));
    {
        StyleScope style = PushToolbarButtonStyle();
        ImGui::BeginDisabled(!TraceCurvesAvailable());
        if (IconButton((std::string(kTraceGlyph) + "##sample").c_str(), b)) TraceCurvesFromPicture(event);
        ImGui::EndDisabled();
    }
    Note("##sample");
    if (HoveredEvenDisabled()) ShowTooltip("Trace picture to weight/intensity curves");
}

// Places the tools from left to right, advancing x by a button and a gap. The second slot depends
// on the shape, and a Clip gets no draw mode button. For Fill and Bed four slots come first: with
// a pad of 8, buttons of 24 and a spacing of 4 the remaining tools start at 8 + 4 * 28 = 120.
void DrawToolRow(int eventIndex, Event& event, const InspectorMetrics& m, float y) {
    const float b = m.button;
    float x = m.pad;
    ImGui::SetCursorPos(ImVec2(x, y));
    DrawRecipeButton(eventIndex, m);
    x += b + m.spacing;
    ImGui::SetCursorPos(ImVec2(x, y));
    if (event.shape == kShapeClip) {
        DrawClipReplaceButton(eventIndex, m);
    } else if (event.shape == kShapeBed) {
        DrawBedAddButton(eventIndex, m);
    } else {
        // Taken before the call, so the noted rectangle is the button's place whatever item the
        // filter widget submits last.
        const ImVec2 buttonMin = ImGui::GetCursorScreenPos();
        if (DrawPaletteFilter("##libfilterpanel", event.libFilter, static_cast<int>(sizeof event.libFilter), gLibrary, b,
                              8000)) {
            // The widget has already changed this event's filter in place; this passes the change
            // on to the rest of the selection.
            CopyPaletteFilterToSelection(eventIndex);
        }
        NoteRect("##libfilterpanel", buttonMin, ImVec2(buttonMin.x + b, buttonMin.y + b));
    }
    x += b + m.spacing;

    ImGui::SetCursorPos(ImVec2(x, y));
    // 2 means forced off and dims the button; 0 and 1 both read as following the project.
    const bool forcedOff = event.scaleTuneOverride == 2;
    {
        StyleScope style = PushToolbarButtonStyle();
        style.Color(ImGuiCol_Text, PaletteColor(forcedOff ? kPaletteDimText : kPaletteText, 255));
        if (forcedOff) style.Color(ImGuiCol_Button, PaletteColor(kCardColour, 255));
        if (IconButton("\uF001##scaletune", b)) ToggleEventScaleTune(eventIndex);
    }
    Note("##scaletune");
    if (HoveredEvenDisabled()) {
        const bool follows = event.scaleTuneOverride == 0 || event.scaleTuneOverride == 1;
        ShowTooltip("Pitch-tune to scale: %s - click to toggle", follows ? "Follow Project" : "Force Off");
    }
    x += b + m.spacing;

    if (event.shape != kShapeClip) {
        ImGui::SetCursorPos(ImVec2(x, y));
        DrawDrawModeButton(eventIndex, m);
        x += b + m.spacing;
    }
    if (event.shape == kShapeFill || event.shape == kShapeBed) DrawFillBedTools(eventIndex, event, m, x, y);
}

// Drawn in the tool row's place while the panner is open. The accent colour marks automatic
// placement.
void DrawPlacementToggle(int eventIndex, const Event& event, const InspectorMetrics& m, float y) {
    ImGui::SetCursorPos(ImVec2(m.pad, y));
    {
        StyleScope style = PushToolbarButtonStyle();
        if (!event.panManual) {
            style.Color(ImGuiCol_Text, PaletteColor(kPaletteAccent, 255)).Color(ImGuiCol_Button, PaletteColor(kPaletteAccent, 90));
        }
        if (IconButton((std::string(kPlacementGlyph) + "##spaceauto").c_str(), m.button)) ToggleEventPlacement(eventIndex);
    }
    Note("##spaceauto");
    if (HoveredEvenDisabled()) ShowTooltip("%s", event.panManual ? "Manual placement" : "Auto placement");
}

void DrawPannerArea(int eventIndex, const Event& event, ImVec2 min, ImVec2 max) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    DrawRoundedOutline(draw, min, max, PaletteColor(kPaletteAccent, 255), 150);
    const float w = max.x - min.x, h = max.y - min.y;
    // Keeps 18 pixels of the width and an 8 pixel margin free: an area of 200 by 120 gives
    // min(182, 120) / 2 - 8 = 52. At 16 or less, which is a height of 48 or a width of 66, only
    // the outline is drawn.
    const float radius = std::min(w - 18, h) / 2 - 8;
    if (radius <= 16) return;
    const ImVec2 centre(0.5f * (min.x + max.x), 0.5f * (min.y + max.y));
    // The callbacks hold the event's index rather than a reference, and each edit goes through a
    // command.
    DrawPanner(kPannerAccent, centre, radius, "##spacepan", event.panManual, event.panX, event.panY, event.panZ,
               event.shape, [eventIndex](float x, float y) { MoveEventPan(eventIndex, x, y); },
               [eventIndex] { ResetEventPanToAuto(eventIndex); }, [eventIndex](float v) { SetEventPanZ(eventIndex, v); });
    // Drawn after the panner so that the tint lies over it.
    if (event.muted) draw->AddRectFilled(min, max, PaletteColor(kPaletteOverlayTint, 150), 5.0f);
}

void DrawBusButton(int eventIndex, const Event& event, const InspectorMetrics& m) {
    const TrackLayout& layout = gDoc.trackLayout;
    const int live = LiveBusCount(layout);
    // The resolved index is clamped to the live buses, so 5 with four buses becomes 3. With no
    // live bus the clamp is skipped, since its upper bound would fall below its lower one, and -1
    // leads to the "?" label and palette colour 0.
    const int bus = live > 0 ? std::clamp(ResolveEventBus(layout, event), 0, live - 1) : -1;
    const int home = live > 0 ? std::clamp(ResolveShapeHomeBus(layout, event.shape), 0, live - 1) : -1;
    char initials[8] = "?";
    const char* busName = bus >= 0 ? layout.buses[bus].name : "";
    if (bus >= 0) MakeInitials(busName, initials, sizeof initials);
    const uint32_t colour = GetTrackPaletteColor(bus >= 0 ? layout.buses[bus].colorIdx : 0);
    const float dim = event.muted ? 0.35f : 1.0f;
    // Scales the alphas down for a muted event: 0.55 gives 140 normally and 49 at the 0.35
    // dimming.
    auto alpha = [&](float a) { return ColorWithAlpha(colour, static_cast<int>(a * dim * 255.0f + 0.5f)); };
    {
        StyleScope style;
        style.Value(ImGuiStyleVar_FrameRounding, 3.0f)
            .Color(ImGuiCol_Button, alpha(0.55f))
            .Color(ImGuiCol_ButtonHovered, alpha(0.75f))
            .Color(ImGuiCol_ButtonActive, alpha(0.45f))
            .Color(ImGuiCol_Text, PaletteColor(kPaletteText, 255));
        if (ImGui::Button((std::string(initials) + "##busmenu").c_str(), ImVec2(m.button, m.button))) {
            ImGui::OpenPopup("##buspick");
        }
    }
    Note("##busmenu");
    if (HoveredEvenDisabled()) ShowTooltip("Bus: %s", busName);
    bool fontPushed = false;
    StyleScope popup = PushPopupStyle(fontPushed);
    if (!ImGui::BeginPopup("##buspick")) return;
    for (int p = 0; p < live; ++p) {
        // The menu follows the display order, so the position is mapped to a bus index first;
        // marks and names use that index.
        const int b = std::clamp(GetBusAtOrderPosition(layout, p), 0, live - 1);
        ImGui::PushID(p);
        const bool mine = b == bus;
        // "Auto" stands beside the current bus while the event has no override of its own.
        const bool chosen = ImGui::MenuItem(layout.buses[b].name, mine && event.groupOverride < 0 ? "Auto" : nullptr, mine);
        ImGui::PopID();
        // Hands over the bus's busId, not its index in the layout.
        if (chosen) SetEventBus(eventIndex, layout.buses[b].busId);
    }
    // The way back to automatic routing, offered only while an override is set. It names the
    // shape's home bus, and -1 removes the override.
    if (event.groupOverride >= 0 && home >= 0) {
        ImGui::Separator();
        char autoLabel[64];
        std::snprintf(autoLabel, sizeof autoLabel, "Auto (%s)", layout.buses[home].name);
        if (ImGui::MenuItem(autoLabel)) SetEventBus(eventIndex, -1);
    }
    ImGui::EndPopup();
}

// Shows the sync offset as a timecode box with two modes: a button that is dragged up or down, and
// a text field after a double-click. Typing survives only if the field was drawn in the previous
// frame: at frame 100 a last sighting at 99 is kept and one at 98 is dropped.
void DrawOffsetBox(int eventIndex, const Event& event, float width, float b) {
    // The fallback also keeps the frame-to-seconds division in the drag away from a zero rate.
    const float rate = gDoc.fps > 0 ? gDoc.fps : 25.0f;
    // Makes the box's id differ between events, which is what ties a typing state to its event.
    // Both ways out of the function must pop it.
    ImGui::PushID(eventIndex);
    const ImGuiID id = ImGui::GetID("##evoffTC");
    // Typing left behind when another event was shown is dropped, never applied later.
    if (gesture.offsetEditId == id && gesture.offsetEditSeenFrame < ImGui::GetFrameCount() - 1) gesture.offsetEditId = 0;
    if (gesture.offsetEditId == id) {
        gesture.offsetEditSeenFrame = ImGui::GetFrameCount();
        if (gesture.offsetFocusPending) {
            ImGui::SetKeyboardFocusHere();
            gesture.offsetFocusPending = false;
        }
        ImGui::SetNextItemWidth(width);
        const bool enter = ImGui::InputText("##evoffTC", gesture.offsetText, sizeof gesture.offsetText,
                                            ImGuiInputTextFlags_CallbackCharFilter | ImGuiInputTextFlags_EnterReturnsTrue,
                                            TimecodeCharFilter);
        Note("##evoffTC");
        const bool escape = ImGui::IsKeyDown(ImGui::GetKeyIndex(ImGuiKey_Escape));
        // The focus request takes effect only after the field is submitted, so an inactive field
        // in the first two frames does not count as lost focus.
        const bool lostFocus = !ImGui::IsItemActive() && ImGui::GetFrameCount() - gesture.offsetEditStartFrame > 2;
        // Enter or clicking elsewhere applies the text, Escape drops it. A negative parse result
        // changes nothing, but typing still ends.
        if (enter || (lostFocus && !escape)) {
            const float parsed = ParseTimecode(rate, gesture.offsetText);
            if (parsed >= 0) SetEventSyncOffset(eventIndex, parsed);
            gesture.offsetEditId = 0;
        } else if (lostFocus || (escape && !ImGui::IsItemActive())) {
            gesture.offsetEditId = 0;
        }
        ImGui::PopID();
        return;
    }
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##evoffTC", ImVec2(width, b));
    Note("##evoffTC");
    const ImVec2 max = ImGui::GetItemRectMax();
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(min, max, PaletteColor(hovered ? kPaletteFrameHovered : kPaletteFrame, 255), 3.0f);
    char text[32];
    FormatTimecode(rate, event.syncOffset, text, sizeof text);
    const ImVec2 size = ImGui::CalcTextSize(text);
    draw->PushClipRect(min, max, true);
    // Centres the text but keeps it at least 2 pixels from the left edge: 80 pixels of text in a
    // 60 pixel box would start at -10 and starts at 2, with the clip rectangle cutting off the
    // rest.
    draw->AddText(ImVec2(min.x + std::max(0.5f * (width - size.x), 2.0f), min.y + 0.5f * (b - size.y)),
                  PaletteColor(kPaletteText, 255), text);
    draw->PopClipRect();
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
        ShowTooltip("Drag: frame-by-frame  |  Double-click: type");
    }
    if (ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        // Moving up raises the offset by half a frame per pixel. Three pixels up give 1.5: one
        // whole frame is applied, 0.04 s at 25 fps, and 0.5 waits for the next movement.
        // Truncation goes towards zero, so both directions behave alike.
        gesture.offsetDragAccum -= ImGui::GetIO().MouseDelta.y * 0.5f;
        const float frames = std::trunc(gesture.offsetDragAccum);
        gesture.offsetDragAccum -= frames;
        if (frames != 0) {
            // Keeps the dragged offset inside the event; the inner max keeps the clamp's bounds in
            // order if the duration is negative.
            SetEventSyncOffset(eventIndex, std::clamp(event.syncOffset + frames / rate, 0.0f, std::max(event.duration, 0.0f)));
        }
    } else {
        gesture.offsetDragAccum = 0;
    }
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        // The text field appears in the next frame. It starts from the timecode just shown, and
        // setting the seen frame now keeps the stale check from dropping it before its first draw.
        gesture.offsetEditId = id;
        std::snprintf(gesture.offsetText, sizeof gesture.offsetText, "%s", text);
        gesture.offsetFocusPending = true;
        gesture.offsetEditStartFrame = ImGui::GetFrameCount();
        gesture.offsetEditSeenFrame = ImGui::GetFrameCount();
    }
    ImGui::PopID();
}


// Sets the bus button at the left, the panner toggle at the right, and the value fields between
// them. A Bed has no second field, so its gain takes the full width; other shapes except Clip
// split it in half, and 204 pixels with a spacing of 4 make two fields of 100.
void DrawBottomRow(int eventIndex, Event& event, const InspectorMetrics& m, float y) {
    const float b = m.button;
    float x = m.pad;
    ImGui::SetCursorPos(ImVec2(x, y));
    DrawBusButton(eventIndex, event, m);
    x += b + m.spacing;
    const float toggleX = m.pad + m.innerWidth - b;
    const float fieldsW = std::max(toggleX - m.spacing - x, 2 * b);
    const bool second = event.shape != kShapeBed;
    float fieldW = second ? (fieldsW - m.spacing) / 2 : fieldsW;
    // A Clip's offset needs the label and a whole timecode; the gain field gives up the room.
    const float labelW = ImGui::CalcTextSize("Offset").x + 4;
    const float timecodeW = ImGui::CalcTextSize("00:00:00:00").x + 2 * ImGui::GetStyle().FramePadding.x;
    // With 204 pixels of fields, a spacing of 4, a label of 40 and a timecode of 80, the gain gets
    // 204 - 4 - 40 - 80 = 80, but never less than two buttons. The offset part then gets 120,
    // which leaves 80 for its box.
    const float gainW = event.shape == kShapeClip ? std::max(fieldsW - m.spacing - labelW - timecodeW, 2 * b) : fieldW;
    if (event.shape == kShapeClip) fieldW = std::max(fieldsW - m.spacing - gainW, labelW + b);

    ImGui::SetCursorPos(ImVec2(x, y));
    float dB = EventGainDb(event);
    {
        StyleScope style = InspectorFieldStyle(gesture.gainHovered);
        ImGui::SetNextItemWidth(gainW);
        if (ImGui::DragFloat("##evgain", &dB, 0.1f, -24.0f, 0.0f, "%.1f dB", ImGuiSliderFlags_AlwaysClamp)) {
            SetEventGainDb(eventIndex, dB);
        }
    }
    Note("##evgain");
    gesture.gainHovered = ImGui::IsItemHovered();
    if (HoveredEvenDisabled()) ShowTooltip("Event volume (dB)");
    x += gainW + m.spacing;

    if (event.shape == kShapeClip) {
        ImGui::SetCursorPos(ImVec2(x, y + 0.5f * (b - ImGui::GetFontSize())));
        ImGui::TextColored(Colour(kPaletteDimText, 255), "Offset");
        ImGui::SetCursorPos(ImVec2(x + labelW, y));
        DrawOffsetBox(eventIndex, event, std::max(fieldW - labelW, b), b);
    } else if (second) {
        ImGui::SetCursorPos(ImVec2(x, y));
        // The event stores the variation as a fraction of 24 semitones, so 0.25 shows as 6. The
        // setter is given semitones.
        float semitones = 24.0f * event.pitchVariation;
        {
            StyleScope style = InspectorFieldStyle(gesture.pitchHovered);
            ImGui::SetNextItemWidth(fieldW);
            if (ImGui::DragFloat("##evpitch", &semitones, 0.5f, 0.0f, 24.0f, "±%.0f semi", ImGuiSliderFlags_AlwaysClamp)) {
                SetEventPitchVariation(eventIndex, semitones);
            }
        }
        Note("##evpitch");
        gesture.pitchHovered = ImGui::IsItemHovered();
        if (HoveredEvenDisabled()) ShowTooltip("Pitch variation (± semitones, 0=off)");
    }

    const ImVec2 origin = ImGui::GetWindowPos();
    // The toggle is drawn through the draw list in screen coordinates, so the window position is
    // added and the scroll taken off by hand.
    const ImVec2 at(origin.x + toggleX - ImGui::GetScrollX(), origin.y + y - ImGui::GetScrollY());
    if (DrawPannerToggle(ImGui::GetWindowDrawList(), kPannerAccent, at, event.panManual, event.panX, event.panY,
                         event.shape)) {
        // The body has already copied the flag, so the present frame finishes in its old layout
        // and the next one switches.
        gApp.pannerOpen = !gApp.pannerOpen;
    }
    Note("##spacemode");
    if (HoveredEvenDisabled()) ShowTooltip("%s", gApp.pannerOpen ? "Close Panner (P)" : "Open Panner (P)");
}

void DrawLinkedSceneRow(int eventIndex, Event& event, const InspectorMetrics& m, float y) {
    const int scene = LinkedScene(event, SceneCount());
    if (scene < 0) return;
    // Wide enough for "120f", the longest value in the drag's range, and at least two and a half
    // buttons; the scene label gets the rest.
    const float xfW = std::max(2.5f * m.button, ImGui::CalcTextSize("120f").x + 12);
    const float labelW = m.innerWidth - xfW - m.spacing;
    const std::string label = FitSceneLabel(std::string(kClapperGlyph) + "  " + gDoc.scenes[scene].name, labelW);
    ImGui::SetCursorPos(ImVec2(m.pad, y + 0.5f * (m.button - ImGui::GetFontSize())));
    ImGui::TextColored(Colour(kPaletteSecondaryText, 255), "%s", label.c_str());
    Note("##scenelabel");
    if (HoveredEvenDisabled()) ShowTooltip("Linked scene - use the clapperboard to change or unlink");
    ImGui::SetCursorPos(ImVec2(m.pad + m.innerWidth - xfW, y));
    int frames = event.sceneCrossfade;
    {
        StyleScope style = InspectorFieldStyle(false);
        ImGui::SetNextItemWidth(xfW);
        if (ImGui::DragInt("##scenexf", &frames, 0.2f, 0, 120, "%df")) SetEventSceneCrossfade(eventIndex, frames);
    }
    Note("##scenexf");
    if (HoveredEvenDisabled()) ShowTooltip("Crossfade at scene boundaries (frames)");
}

}  // namespace

// Describes the item submitted just before the call, so it must directly follow the scene link
// button. The flag lets it explain the button even when it is disabled for lack of scenes.
void ShowSceneLinkTooltip(const Event& event) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    const int scene = LinkedScene(event, SceneCount());
    if (scene < 0) {
        ShowTooltip("%s", SceneCount() == 0 ? "Link to scene (no scenes available)" : "Link to scene");
    } else {
        ShowTooltip("Linked: %s", gDoc.scenes[scene].name);
    }
}

// Expects top from the header row, and disabledScope must tell whether that row left a disabled
// scope open.
void DrawEventInspectorBody(int eventIndex, const InspectorMetrics& m, float top, bool disabledScope) {
    ClearInspectorControls();
    // Used until the end of the body, so no command called from here may move the event in memory
    // during the frame.
    Event& event = gDoc.events[eventIndex];
    const int shape = event.shape;
    const bool clip = shape == kShapeClip, bed = shape == kShapeBed;
    const bool open = gApp.pannerOpen;
    const float b = m.button;
    // The fixed rows are counted upwards. For a height of 300, a pad of 8, buttons of 24 and a
    // spacing of 4, the bottom row is at 268, the tools at 240 and the linked scene at 212. The
    // flowing part ends at 208 with the linked row and at 236 without it.
    const float bottomY = m.height - m.pad - b;
    const float toolY = bottomY - m.spacing - b;
    const bool linkedRow = !open && (shape == kShapeFill || bed) && LinkedScene(event, SceneCount()) >= 0;
    const float linkedY = toolY - m.spacing - b;
    const float freeBottom = (linkedRow ? linkedY : toolY) - m.spacing;

    ImGui::SetCursorPos(ImVec2(m.pad, top));
    if (!clip && !bed && !open) {
        DrawKeywords(event, m);
        ImGui::SetCursorPosX(m.pad);
        DrawLibraryLine(eventIndex, event);
    }
    // Unlike the keywords and the library line, the pinned chip stays while the panner is open,
    // and the panner area starts below it.
    if (!clip && !bed) {
        ImGui::SetCursorPosX(m.pad);
        DrawPinnedChip(eventIndex, event);
    }
    if (!open) {
        ImGui::SetCursorPosX(m.pad);
        if (clip) DrawClipFilePanel(eventIndex, m);
        if (bed) DrawBedFileList(eventIndex, m, freeBottom);
        if (!clip) {
            const float curvesTop = ImGui::GetCursorPosY();
            // The curves take what the flowing content leaves, and are skipped when that is no
            // taller than a button: with a free bottom of 236, a start at 100 gives 136 pixels, a
            // start at 215 only 21 and no curves.
            if (freeBottom - curvesTop > b) {
                const ImVec2 origin = ImGui::GetCursorScreenPos();
                const ImVec2 min(origin.x, origin.y);
                DrawInspectorCurves(eventIndex, min, ImVec2(min.x + m.innerWidth, min.y + freeBottom - curvesTop));
            }
        }
        DrawToolRow(eventIndex, event, m, toolY);
    } else {
        const ImVec2 origin = ImGui::GetWindowPos();
        const float areaTop = ImGui::GetCursorPosY();
        const ImVec2 min(origin.x + m.pad, origin.y + areaTop - ImGui::GetScrollY());
        const ImVec2 max(min.x + m.innerWidth, origin.y + toolY - m.spacing - ImGui::GetScrollY());
        // Long content above can leave no height; the panner is then not drawn, while its
        // placement toggle still is.
        if (max.y > min.y) DrawPannerArea(eventIndex, event, min, max);
        DrawPlacementToggle(eventIndex, event, m, toolY);
    }
    DrawBottomRow(eventIndex, event, m, bottomY);
    if (linkedRow) DrawLinkedSceneRow(eventIndex, event, m, linkedY);
    // Closes the scope the header row opened for a muted event. It has to be reached on every
    // path, so an early return above would leave ImGui's disabled stack unbalanced.
    if (disabledScope) ImGui::EndDisabled();
}
