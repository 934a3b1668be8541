/*
 * Draws the parts of the single-event inspector that depend on the event's shape: curves, the
 * Clip's file details, the Bed's file list, and the buttons for recipes, files and draw mode. The
 * functions draw at a given rectangle or at the cursor, note where their controls landed and pass
 * edits to app/edit; the plots also write a few event fields directly. Drags of the sync marker
 * and of a Bed card span frames, so file-level variables hold them together with the event they
 * belong to. Edits that change a list's length or order wait for its loop to end or leave it at
 * once.
 */
#include "panels/inspector/inspector_regions.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/edit/bed_file_commands.h"
#include "app/edit/clip_file_commands.h"
#include "app/edit/clip_file_info.h"
#include "app/edit/curve_edits.h"
#include "app/edit/name_suggestions.h"
#include "app/edit/recipe_commands.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "app/state/undo.h"
#include "foundation/file_relink.h"
#include "foundation/path_parts.h"
#include "library/records/multi_mono_groups.h"
#include "library/records/sound_library.h"
#include "panels/inspector/inspector_controls.h"
#include "project/project_document.h"
#include "ui/widgets/curve_editor.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/style_scopes.h"

namespace {

constexpr float kPlotGap = 4.0f;
constexpr float kMarkerReach = 6.0f;  // pixels either side of the sync marker that grab it
// Pixels the mouse must travel before a press on a Bed card counts as a drag, so a plain click
// leaves the order alone.
constexpr float kDragThreshold = 4.0f;
constexpr const char* kEllipsis = "\u2026";
constexpr const char* kAddBedGlyph = "\uF65E";
// One glyph per event kind, Spot to Bed.
constexpr const char* kShapeGlyphs[] = {"\uF0E7", "\uF185", "\uF201", "\uF1FE", "\uF74D", "\uF1C7", "\uF5FD"};

// The event whose sync marker is being dragged, -1 none.
int syncDragEvent = -1;
// The Bed card being dragged and the event it belongs to.
int bedDragIndex = -1;
// A press on a card sets both and the release sets both back to -1; the event is kept so that a
// drag cannot act on another event's list.
int bedDragEvent = -1;

void DimLine(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, PaletteColor(kPaletteDimText, 255));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

bool RegionIconButton(const char* label, const InspectorMetrics& m) {
    StyleScope style = PushToolbarButtonStyle();
    return ImGui::Button(label, ImVec2(m.button, m.button));
}

// Reads the rectangle of ImGui's last item, so it has to come before the next item is drawn.
void NoteLast(const char* id) { NoteInspectorControl(id, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

// Handles and draws the marker over the intensity plot; called only when ShowsSyncMarker holds.
// The offset is mapped by its share of the duration: offset 1 of duration 4 on a plot 200 wide
// lies 50 pixels from the left edge.
void DrawSyncMarker(int eventIndex, Event& event, ImVec2 min, ImVec2 max) {
    const float width = max.x - min.x;
    const float x = min.x + event.syncOffset / event.duration * width;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // The marker is no ImGui item, so hovering is tested by hand. AllowWhenBlockedByActiveItem
    // keeps the test true while another item, such as the plot beneath, holds the mouse.
    const bool hovered = std::abs(mouse.x - x) <= kMarkerReach && mouse.y >= min.y && mouse.y <= max.y &&
                         ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    if (hovered && !ImGui::GetIO().KeyAlt && !event.muted) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && syncDragEvent != gApp.selectedEvent) {
            // Taken before the first move, and once per drag because syncDragEvent is set right
            // after it, so one undo brings back the offset from before the press.
            PushUndoSnapshot("Move Sync Point");
            syncDragEvent = gApp.selectedEvent;
        }
    }
    // The drag acts only while the drawn event is both the one it began on and still the selected
    // one.
    const bool dragging = syncDragEvent >= 0 && syncDragEvent == eventIndex && syncDragEvent == gApp.selectedEvent;
    if (dragging) {
        if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
            // The mouse's share of the plot width: 50 pixels into 200 gives 0.25. It runs below 0
            // or above 1 when the mouse leaves the plot, and a plot without width gives 0.
            MoveSyncPointAlongPlot(eventIndex, width > 0 ? (mouse.x - min.x) / width : 0.0f);
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        } else {
            syncDragEvent = -1;
        }
    }
    // Read again after the move, and the position worked out anew, so the line follows the mouse
    // in this frame and not one frame late.
    const Event& shown = gDoc.events[eventIndex];
    const float drawnX = min.x + shown.syncOffset / shown.duration * width;
    const uint32_t colour = shown.muted ? PaletteColor(kPaletteDimText, 40)
                                        : PaletteColor((hovered || dragging) ? kPaletteAccentBright : kPaletteAccent, 255);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddLine(ImVec2(drawnX, min.y), ImVec2(drawnX, max.y), colour, 2.0f);
    draw->AddTriangleFilled(ImVec2(drawnX, min.y + 5), ImVec2(drawnX + 4, min.y), ImVec2(drawnX - 4, min.y), colour);
    // The noted place is the grab area, 6 pixels to either side, and not the 2 pixel line.
    NoteInspectorControl("##syncmarker", ImVec2(drawnX - kMarkerReach, min.y), ImVec2(drawnX + kMarkerReach, max.y));
}

// Writes straight to the draw list and adds no item, so the plot stays the last item for the hover
// tests that follow. A muted event's alpha of 0.25 gives the text an alpha of 50.
void PlotLabel(const char* label, ImVec2 min, float alpha) {
    ImGui::GetWindowDrawList()->AddText(ImVec2(min.x + 4, min.y + 2),
                                        PaletteColor(kPaletteDimText, static_cast<int>(200 * alpha)), label);
}

// The editor changes the curve's bands itself and reports a drag of the whole curve in moved,
// which DragWeightOffset turns into an offset using the plot's height.
void DrawWeightPlot(Event& event, ImVec2 min, ImVec2 size, float alpha) {
    float moved = 0;
    SpectralBandEditor("##cW", event.weight, min, size, PaletteColor(kPaletteBand, 255), ImGui::GetWindowDrawList(),
                       event.weightOffset, 1.0f, event.shape == kShapeSpot, true, &moved, false, alpha);
    NoteLast("##cW");
    PlotLabel("WEIGHT", min, alpha);
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        // A double click sets the offset back to 0 and skips the drag for this frame, which could
        // otherwise shift it again.
        event.weightOffset = 0;
    } else {
        DragWeightOffset(event, moved, size.y);
    }
}

// Fill and Bed are the free shapes: they are drawn at scale 1 and get no pointer for the drag, so
// their curve is edited but not scaled. The others are drawn at intensityScale, which a drag
// changes.
void DrawIntensityPlot(int eventIndex, Event& event, ImVec2 min, ImVec2 size, float alpha) {
    const int shape = event.shape;
    const bool free = shape == kShapeFill || shape == kShapeBed;
    if (free) event.intensityMode = 2;
    const char* label = shape == kShapeBed ? "VOLUME" : "INTENSITY";
    // For these shapes the editor is told not to change the bands; the scale can still be dragged,
    // since that depends on moved alone.
    const bool readOnly = shape == kShapeSpot || shape == kShapeBloom || shape == kShapeContour;
    const ImVec2 max(min.x + size.x, min.y + size.y);
    const bool marker = ShowsSyncMarker(event);
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const float markerX = marker ? min.x + event.syncOffset / event.duration * size.x : -1e9f;
    // Worked out before the plot is drawn, because the plot sees the mouse first. While the marker
    // is under the mouse or held, the editor gets no pointer, moved stays 0, and pulling the
    // marker does not scale the curve too.
    const bool markerHeld = marker && ((std::abs(mouse.x - markerX) <= kMarkerReach && mouse.y >= min.y &&
                                        mouse.y <= max.y) ||
                                       (syncDragEvent >= 0 && syncDragEvent == eventIndex));
    float moved = 0;
    SpectralBandEditor("##cI", event.intensity, min, size, PaletteColor(kPaletteIntensityCurve, 255),
                       ImGui::GetWindowDrawList(), 0.0f, free ? 1.0f : event.intensityScale, readOnly, false,
                       (free || markerHeld) ? nullptr : &moved, false, alpha);
    NoteLast("##cI");
    PlotLabel(label, min, alpha);
    const bool doubleClicked = ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    if (doubleClicked && syncDragEvent != eventIndex) {
        event.intensityScale = 1.0f;
    } else if (!free) {
        DragIntensityScale(event, moved, size.y);
    }
    // Drawn after the plot so that the line lies over the curve.
    if (marker) DrawSyncMarker(eventIndex, event, min, max);
}

// Shortens the file's stem until it fits or has at most six characters, so the result can still be
// wider than the space. If nothing fits, ForestAmbience becomes ForestAmbi…, then Forest…, which
// has seven characters, and ends as Fo….
std::string BedCardLabel(const std::string& path, float space) {
    std::string label = PathStem(path);
    auto characters = [](const std::string& s) {
        // Counts the bytes that begin a UTF-8 sequence, so an accented letter of two bytes counts
        // once.
        return std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    };
    // The text without the ellipsis; cutting from label would remove the ellipsis of the round
    // before.
    std::string body = label;
    while (ImGui::CalcTextSize(label.c_str()).x > space && characters(label) > 6) {
        // Drop four characters (whole UTF-8 sequences) from the end, then add the ellipsis.
        for (int k = 0; k < 4 && !body.empty(); ++k) {
            std::size_t at = body.size() - 1;
            while (at > 0 && (static_cast<unsigned char>(body[at]) & 0xC0) == 0x80) --at;
            body.erase(at);
        }
        label = body + kEllipsis;
        if (body.empty()) break;
    }
    return label;
}

// A file with an id is missing when the id and path resolve to nothing. One without an id, or
// beyond the end of a shorter id list, is looked up on disk.
bool BedFileMissing(const Event& bed, std::size_t i) {
    const std::string& path = bed.pinnedFiles[i];
    if (i < bed.pinnedFileIds.size() && !bed.pinnedFileIds[i].empty()) {
        return ResolveLayerFileRef(bed.pinnedFileIds[i], path).empty();
    }
    std::error_code error;
    // The overload with an error code does not throw; a failed lookup gives false and so counts as
    // missing.
    return !std::filesystem::exists(path, error);
}

// Must be called while the card's button is the last item.
void BedCardTooltip(const Event& bed, std::size_t i, bool missing) {
    if (!ImGui::IsItemHovered()) return;
    const std::string& path = bed.pinnedFiles[i];
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(26 * ImGui::GetFontSize());
    if (missing) {
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(PaletteColor(kPaletteDanger, 255)),
                           "Missing - relink from the Library tab");
    } else {
        const auto [channels, seconds] = GetAudioFileDurationCached(path);
        std::string label = GetFileChannelLabel(gLibrary, path);
        // The library's own label comes first; the name for the channel count is used when it has
        // none.
        if (label.empty()) label = ChannelCountName(channels);
        const bool loop = i < bed.bedLayerLoop.size() && bed.bedLayerLoop[i];
        ImGui::Text("%s, %.1fs%s", label.c_str(), seconds, loop ? ", loop" : "");
    }
    ImGui::PushStyleColor(ImGuiCol_Text, PaletteColor(kPaletteDimText, 255));
    ImGui::TextUnformatted(path.c_str());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// The clip's name, shortened to head … tail when it does not fit the width.
std::string ClipNameToFit(const std::string& name, float width) {
    if (ImGui::CalcTextSize(name.c_str()).x <= width) return name;
    // The tail is half the name but at most 12 bytes. For thunder_close_take_04.wav, 25 bytes
    // long, it is _take_04.wav, which keeps the take number and the extension in view.
    const std::size_t k = std::min<std::size_t>(name.size() / 2, 12);
    const std::string tail = name.substr(name.size() - k);
    // The shortest form, returned even when it is wider than the space.
    std::string best = kEllipsis + tail;
    // Adds to the head one byte at a time and stops at the first candidate that is too wide,
    // keeping the one before. The limit makes the head and tail together shorter than the name.
    for (std::size_t head = 1; head + k < name.size(); ++head) {
        const std::string candidate = name.substr(0, head) + kEllipsis + tail;
        if (ImGui::CalcTextSize(candidate.c_str()).x > width) break;
        best = candidate;
    }
    return best;
}

// Loop takes effect at once, but Replace and Remove just report the index: the caller is still
// walking the list and makes the change after its loop.
void DrawBedCardMenu(int eventIndex, const Event& bed, int i, bool missing, int& removeAt, int& replaceAt) {
    bool fontPushed = false;
    StyleScope popup = PushPopupStyle(fontPushed);
    if (!ImGui::BeginPopup("##bedlayermenu")) return;
    const bool loop = static_cast<std::size_t>(i) < bed.bedLayerLoop.size() && bed.bedLayerLoop[i];
    if (ImGui::MenuItem("Loop", nullptr, loop)) ToggleBedFileLoop(eventIndex, i);
    if (ImGui::IsItemHovered()) ShowTooltip("Loop this file end-to-end. Off: shuffle.");
    if (ImGui::MenuItem("Replace\u2026")) replaceAt = i;
    if (ImGui::MenuItem("Remove")) removeAt = i;
    // Needs both a file that was found and a reveal callback, which may be unset.
    if (!missing && gApp.revealInExplorer) {
        ImGui::Separator();
        if (ImGui::MenuItem("Show in Folder")) gApp.revealInExplorer(bed.pinnedFiles[i]);
    }
    ImGui::EndPopup();
}

}  // namespace

// A Clip draws nothing and a Bed gets the intensity plot at full height. Other shapes stack two
// plots with a gap of 4: a height of 204 gives 100 to each, the second starting at 104.
void DrawInspectorCurves(int eventIndex, ImVec2 min, ImVec2 max) {
    Event& event = gDoc.events[eventIndex];
    const float alpha = event.muted ? 0.25f : 1.0f;
    const float width = max.x - min.x;
    const bool weight = event.shape != kShapeClip && event.shape != kShapeBed;
    if (event.shape == kShapeClip) return;
    if (weight) {
        const float h = std::max(0.0f, (max.y - min.y - kPlotGap) / 2);
        DrawWeightPlot(event, min, ImVec2(width, h), alpha);
        DrawIntensityPlot(eventIndex, event, ImVec2(min.x, min.y + h + kPlotGap), ImVec2(width, h), alpha);
    } else {
        DrawIntensityPlot(eventIndex, event, min, ImVec2(width, max.y - min.y), alpha);
    }
}

// Draws the file's name, its format line and a box with description and keywords, and returns the
// height used from the cursor's start. It stops early, with the height so far, when there is no
// file or no valid information on it.
float DrawClipFilePanel(int eventIndex, const InspectorMetrics& m) {
    const float top = ImGui::GetCursorPosY();
    const Event& clip = gDoc.events[eventIndex];
    if (clip.pinnedFile[0] == '\0') {
        DimLine("No file assigned");
        NoteLast("##clipname");
        return ImGui::GetCursorPosY() - top;
    }
    const std::string path = clip.pinnedFile;
    const std::size_t slash = path.find_last_of('/');
    // Without a slash the whole path serves as the name.
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    ImGui::PushStyleColor(ImGuiCol_Text, PaletteColor(kPaletteSecondaryText, 255));
    ImGui::TextUnformatted(ClipNameToFit(name, m.innerWidth).c_str());
    ImGui::PopStyleColor();
    NoteLast("##clipname");
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ShowTooltip("%s", path.c_str());
    const ClipFileInfo info = LookUpClipFileInfo(gLibrary, path);
    if (!info.valid) return ImGui::GetCursorPosY() - top;
    // ImGui starts a new line at the window's own left edge, so the pad has to be set again.
    ImGui::SetCursorPosX(m.pad);
    DimLine(ClipFormatLine(info).c_str());
    NoteLast("##clipformat");
    if (!info.description.empty() || !info.keywords.empty()) {
        ImGui::SetCursorPosX(m.pad);
        // The top of the tool row, counted up from the child's bottom. With height 300, pad 10,
        // button 20 and spacing 6 it is 244; the box then ends at 238, so from a cursor at 120 it
        // is 118 tall. It keeps at least 2.5 font sizes, and longer text scrolls.
        const float toolY = m.height - m.pad - 2 * m.button - m.spacing;
        const float height = std::max(2.5f * ImGui::GetFontSize(), toolY - m.spacing - ImGui::GetCursorPosY());
        ImGui::BeginChild("##clipmeta", ImVec2(m.innerWidth, height), false);
        ImGui::PushTextWrapPos(0.0f);
        if (!info.description.empty()) {
            ImGui::PushStyleColor(ImGuiCol_Text, PaletteColor(kPaletteSecondaryText, 255));
            ImGui::TextUnformatted(info.description.c_str());
            ImGui::PopStyleColor();
            NoteLast("##clipdescription");
        }
        if (!info.description.empty() && !info.keywords.empty()) ImGui::Separator();
        if (!info.keywords.empty()) {
            DimLine(info.keywords.c_str());
            NoteLast("##clipkeywords");
        }
        ImGui::PopTextWrapPos();
        ImGui::EndChild();
    }
    return ImGui::GetCursorPosY() - top;
}

// Draws the cards in a scrolling child and returns the height taken with the spacing below it. A
// press on a card arms a drag, moving far enough shows the drop line, and the release moves the
// file. Menu choices are gathered in removeAt and replaceAt and carried out after the child has
// ended, since the loop relies on n and the list staying as they are.
float DrawBedFileList(int eventIndex, const InspectorMetrics& m, float bottom) {
    const float top = ImGui::GetCursorPosY();
    // The list takes the upper half of the free space; the VOLUME plot the rest.
    const float height = std::max(m.button, 0.5f * (bottom - top));
    const Event& bed = gDoc.events[eventIndex];
    const int n = static_cast<int>(bed.pinnedFiles.size());
    // The card's height plus a gap of 3, in which the drop line is drawn.
    const float rowHeight = m.button + 3;
    int removeAt = -1;
    int replaceAt = -1;
    ImGui::BeginChild("##bedfiles", ImVec2(m.innerWidth, height), false);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetWindowPos();
    const float scroll = ImGui::GetScrollY();
    // The farthest the mouse went since the press: kept through the release frame.
    const bool draggedFar = ImGui::GetIO().MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] >= kDragThreshold * kDragThreshold;
    // The drag counts only for the event it began on, while that event is still selected and the
    // index still names a card.
    const bool ours = bedDragIndex >= 0 && bedDragEvent == gApp.selectedEvent && bedDragEvent == eventIndex &&
                      bedDragIndex < n;
    const bool dragging = ours && draggedFar && ImGui::IsMouseDown(ImGuiMouseButton_Left);
    // The mouse's position is turned into list units by taking off the window's top and adding the
    // scroll. The result is a gap between cards, not a card.
    const int boundary = BedDropBoundary(ImGui::GetIO().MousePos.y - origin.y + scroll, rowHeight, n);
    for (int i = 0; i < n; ++i) {
        ImGui::PushID(i);
        const bool missing = BedFileMissing(bed, static_cast<std::size_t>(i));
        const bool dragged = dragging && i == bedDragIndex;
        ImGui::SetCursorPos(ImVec2(0, static_cast<float>(i) * rowHeight));
        const ImVec2 cardMin = ImGui::GetCursorScreenPos();
        const ImVec2 cardMax(cardMin.x + m.innerWidth, cardMin.y + m.button);
        draw->AddRectFilled(cardMin, cardMax, PaletteColor(kPaletteSurface, dragged ? 90 : 255), 3.0f);
        // The weight list can be shorter than the file list; -1 then selects the grey strip.
        const float w = static_cast<std::size_t>(i) < bed.bedLayerWeight.size() ? bed.bedLayerWeight[i] : -1.0f;
        // Clears the top byte of the colour, which holds the alpha, and puts in 80 or 230, so the
        // strip fades with a dragged card.
        const uint32_t strip = w >= 0 ? (WeightColor(w) & 0x00FFFFFFu) | (static_cast<uint32_t>(dragged ? 80 : 230) << 24)
                                      : IM_COL32(140, 140, 145, dragged ? 80 : 200);
        draw->AddRectFilled(cardMin, ImVec2(cardMin.x + 3, cardMax.y), strip);
        // Leaves 9 pixels before the text and the menu button's square after it.
        const float textSpace = m.innerWidth - 9 - m.button;
        const std::string label = BedCardLabel(bed.pinnedFiles[i], textSpace);
        const uint32_t text = missing ? PaletteColor(kPaletteDimText, 200) : PaletteColor(kPaletteText, dragged ? 90 : 255);
        draw->AddText(ImVec2(cardMin.x + 9, cardMin.y + 0.5f * (m.button - ImGui::GetFontSize())), text, label.c_str());
        // Covers the card except for the menu button's square, so a press there opens the menu and
        // does not start a drag.
        ImGui::InvisibleButton("##bedcard", ImVec2(m.innerWidth - m.button, m.button));
        NoteLast(("##bedcard" + std::to_string(i)).c_str());
        if (!dragging) BedCardTooltip(bed, static_cast<std::size_t>(i), missing);
        // Fires on the press itself; whether it becomes a drag is decided later by the distance
        // moved.
        if (ImGui::IsItemActivated()) {
            bedDragIndex = i;
            bedDragEvent = gApp.selectedEvent;
        }
        ImGui::SetCursorPos(ImVec2(m.innerWidth - m.button, static_cast<float>(i) * rowHeight));
        {
            StyleScope style = PushToolbarButtonStyle();
            style.Color(ImGuiCol_Text, PaletteColor(kPaletteDimText, 255));
            if (ImGui::Button("\uF142##lmenu", ImVec2(m.button, m.button))) ImGui::OpenPopup("##bedlayermenu");
        }
        NoteLast(("##lmenu" + std::to_string(i)).c_str());
        DrawBedCardMenu(eventIndex, bed, i, missing, removeAt, replaceAt);
        ImGui::PopID();
    }
    if (dragging) {
        // Lifted by 1.5 pixels to the middle of the gap above the card.
        const float y = origin.y - scroll + static_cast<float>(boundary) * rowHeight - 1.5f;
        draw->AddLine(ImVec2(origin.x, y), ImVec2(origin.x + m.innerWidth, y), PaletteColor(kPaletteAccent, 255), 2.0f);
    }
    if (bedDragIndex >= 0 && ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
        // Copied before the variables are reset. The reset happens for any release, but the file
        // is moved only when the drag was ours and went far enough, and after the cards were drawn
        // in their old order.
        const int from = bedDragIndex;
        bedDragIndex = -1;
        bedDragEvent = -1;
        if (ours && draggedFar) MoveBedFile(eventIndex, from, boundary);
    }
    if (n == 0) {
        const std::string hint = std::string("Drop audio files here, or use ") + kAddBedGlyph;
        const ImVec2 size = ImGui::CalcTextSize(hint.c_str());
        draw->AddText(ImVec2(origin.x + 0.5f * (m.innerWidth - size.x), origin.y + 0.5f * (height - size.y)),
                      PaletteColor(kPaletteDimText, 255), hint.c_str());
        NoteInspectorControl("##beddrophint", origin, ImVec2(origin.x + m.innerWidth, origin.y + height));
    }
    ImGui::EndChild();
    if (removeAt >= 0) {
        RemoveBedFile(eventIndex, removeAt);
    } else if (replaceAt >= 0) {
        ReplaceBedFile(eventIndex, replaceAt);
    }
    // Sets the cursor from the planned height, so what follows sits right below the list however
    // many cards it holds.
    ImGui::SetCursorPosY(top + height + m.spacing);
    return height + m.spacing;
}

// The name and the edit mode are static because the popup lives over many frames; there is one of
// each, whichever event is shown.
void DrawRecipeButton(int eventIndex, const InspectorMetrics& m) {
    static char recipeNameBuffer[64] = {};
    static bool recipeEditMode = false;
    const ImVec2 rowLeft = ImGui::GetCursorScreenPos();
    const bool opening = RegionIconButton("\uF682##presetdrop", m);
    const ImVec2 buttonMax = ImGui::GetItemRectMax();
    NoteLast("##presetdrop");
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ShowTooltip("Select or save recipe");
    if (opening) {
        // Suggested once on opening; doing so later would overwrite what the user types.
        SuggestRecipeName(gDoc.events[eventIndex], gApp.selectedEvent, recipeNameBuffer, sizeof recipeNameBuffer);
        ImGui::OpenPopup("##presetpanel");
        const float width = std::max(buttonMax.x - rowLeft.x, 160.0f);
        ImGui::SetNextWindowPos(ImVec2(rowLeft.x, buttonMax.y));
        ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, 0.5f * ImGui::GetIO().DisplaySize.y));
    }
    bool fontPushed = false;
    StyleScope popupStyle = PushPopupStyle(fontPushed);
    if (!ImGui::BeginPopup("##presetpanel", ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
        // Reached while the popup is closed, however it was closed, so it next opens for choosing
        // and not for deleting.
        recipeEditMode = false;
        return;
    }
    Event& event = gDoc.events[eventIndex];
    const ImGuiStyle& style = ImGui::GetStyle();
    const int count = static_cast<int>(RecipeList.size());
    // Room for every recipe, or for one line when there are none, limited to the space the popup
    // has left.
    const float listHeight = std::min(ImGui::GetContentRegionAvail().y,
                                      (ImGui::GetFontSize() + style.ItemSpacing.y) * static_cast<float>(std::max(count, 1)) +
                                          2 * style.WindowPadding.y + 2);
    bool close = false;
    ImGui::BeginChild("##reciplist", ImVec2(0, listHeight), false);
    if (count == 0) DimLine("No recipes saved yet");
    for (int i = 0; i < count; ++i) {
        ImGui::PushID(5000 + i);
        if (recipeEditMode) {
            StyleScope heading = PushHeaderTextStyle();
            const std::string label = std::string("\uF00D  ") + RecipeList[i].name;
            const bool clicked = ImGui::Selectable(label.c_str());
            NoteLast(("##recipe" + std::to_string(i)).c_str());
            if (clicked) {
                DeleteRecipe(i);
                // With no recipes left the Edit button is disabled and could not be used to leave
                // the edit mode.
                if (RecipeList.empty()) recipeEditMode = false;
                // The break skips the PopID at the end of the loop, so it is done here. Going on
                // would use a count that the deletion has made too large.
                ImGui::PopID();
                break;
            }
        } else {
            // Holds the shape to the seven glyphs, 0 to 6, so the lookup stays inside the table.
            const int shape = std::clamp(RecipeList[i].shape, 0, 6);
            const bool current = std::string(RecipeList[i].name) == event.presetName;
            const bool clicked = IconSelectableEx(kShapeGlyphs[shape], RecipeList[i].name, current, i);
            NoteLast(("##recipe" + std::to_string(i)).c_str());
            if (clicked) {
                ApplyRecipeToEvent(eventIndex, i);
                close = true;
                ImGui::PopID();
                break;
            }
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    const float saveWidth = ImGui::CalcTextSize("\uF067 Save").x + 2 * style.FramePadding.x;
    const float editWidth = ImGui::CalcTextSize("Done").x + 2 * style.FramePadding.x;
    // The name field takes what the two buttons and their gaps leave, but at least 40. The width
    // of Done is set aside in both modes, so the field does not change size when Edit is pressed.
    ImGui::SetNextItemWidth(std::max(40.0f, ImGui::GetContentRegionAvail().x - saveWidth - editWidth - 2 * style.ItemSpacing.x));
    const bool entered = ImGui::InputText("##pname", recipeNameBuffer, sizeof recipeNameBuffer,
                                          ImGuiInputTextFlags_EnterReturnsTrue);
    NoteLast("##pname");
    ImGui::SameLine();
    bool save = false;
    {
        StyleScope button = PushPanelButtonStyle();
        save = ImGui::Button("\uF067 Save##ps");
    }
    NoteLast("##ps");
    if (entered || save) {
        SaveEventAsRecipe(eventIndex, recipeNameBuffer);
        close = true;
    }
    ImGui::SameLine();
    {
        StyleScope edit;
        edit.Color(ImGuiCol_Text, PaletteColor(recipeEditMode ? kPaletteAccent : kPaletteDimText, 255));
        ImGui::BeginDisabled(RecipeList.empty());
        if (ImGui::SmallButton(recipeEditMode ? "Done##pe" : "Edit##pe")) recipeEditMode = !recipeEditMode;
        ImGui::EndDisabled();
    }
    NoteLast("##pe");
    // Closed after the other controls are drawn, so the frame's popup is complete and its places
    // are noted.
    if (close) {
        recipeEditMode = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void DrawClipReplaceButton(int eventIndex, const InspectorMetrics& m) {
    if (RegionIconButton("\uF141##clipreplace", m)) ReplaceClipFile(eventIndex);
    NoteLast("##clipreplace");
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ShowTooltip("Replace file");
}

void DrawBedAddButton(int eventIndex, const InspectorMetrics& m) {
    if (RegionIconButton((std::string(kAddBedGlyph) + "##bedaddcol").c_str(), m)) AddBedFileFromDialog(eventIndex);
    NoteLast("##bedaddcol");
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ShowTooltip("Add a file as a bed layer");
}

// Disabled for a Spot, with the tooltip giving the reason. While draw mode is on, the accent
// colours are laid over the toolbar style.
void DrawDrawModeButton(int eventIndex, const InspectorMetrics& m) {
    const bool spot = gDoc.events[eventIndex].shape == kShapeSpot;
    bool clicked = false;
    {
        StyleScope style = PushToolbarButtonStyle();
        if (gApp.drawMode) {
            style.Color(ImGuiCol_Button, PaletteColor(kPaletteAccent, 130))
                .Color(ImGuiCol_ButtonHovered, PaletteColor(kPaletteAccent, 175))
                .Color(ImGuiCol_ButtonActive, PaletteColor(kPaletteAccent, 175))
                .Color(ImGuiCol_Text, PaletteColor(kPaletteText, 255));
        }
        ImGui::BeginDisabled(spot);
        clicked = ImGui::Button("\uF303##drawmode", ImVec2(m.button, m.button));
        ImGui::EndDisabled();
    }
    NoteLast("##drawmode");
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ShowTooltip("%s", spot ? "Draw mode not available" : gApp.drawMode ? "Exit draw mode (D)" : "Draw mode (D)");
    }
    // Acted on last, so the colours and the tooltip of this frame both show the mode from before
    // the click.
    if (clicked) ToggleInspectorDrawMode();
}
