/*
 * Draws the scenes as blocks in their lane and runs what can be done with them there: selecting,
 * zooming, creating by drag, moving edges, renaming in place, the context menu and the background
 * chooser. DrawSceneLane calls the steps in a fixed order each frame. The static gesture carries a
 * drag from one frame to the next and is shared with the timeline's overlays, while the selection,
 * the work area and the scene being renamed live in gApp. Scenes are referred to by index, so an
 * index kept over frames is checked again before use.
 */
#include "ui/timeline/timeline_scene_lane.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/edit/event_commands.h"
#include "app/edit/scene_edits.h"
#include "app/edit/scene_group_commands.h"
#include "app/state/app_state.h"
#include "app/state/event_selection.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "app/state/undo.h"
#include "foundation/fixed_text.h"
#include "project/event_label.h"
#include "project/event_presets.h"
#include "project/project_document.h"
#include "ui/timeline/timeline_frame.h"
#include "ui/widgets/event_kind_glyphs.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/style_scopes.h"

namespace {

constexpr float kSceneEdgeReach = 5;        // pixels around the selected scene's edge that grab it
// In pixels, so the pull weakens in time as the view zooms in: 8 pixels are 0.4 when 600 pixels
// show 30, and 0.04 when they show 3.
constexpr float kEdgeSnap = 8;         // pixels within which a dragged edge meets another scene's
constexpr float kMinRenameWidth = 20;  // a narrower block ends the inline rename
constexpr int kEmptyFillId = 100;
constexpr int kEmptyBedId = 101;
// Both recipe sections number their entries by the place in the same list, so entry 5 is 1005 as a
// fill and 2005 as a bed. The ranges stay apart for lists of up to 1000 entries.
constexpr int kFillRecipeIds = 1000;
constexpr int kBedRecipeIds = 2000;

constexpr const char* kMenuIcon = "\uF142";
constexpr const char* kPrevIcon = "\uF137";
constexpr const char* kNextIcon = "\uF138";
constexpr const char* kCloseIcon = "\uF00D";
constexpr const char* kContextId = "##sceneCtx";
constexpr const char* kChooserId = "##sceneRecipe";

// Outlives the frame. A negative edgeScene means that no edge is held; chooserOpenFor names the
// scene whose chooser popup has been opened, -1 for none.
SceneGesture gesture;

int SceneCount() { return static_cast<int>(gDoc.scenes.size()); }
bool ValidScene(int scene) { return IsValidSceneIndex(gDoc, scene); }
// The index may outlive its scene, for instance after a delete, so a rename counts as running only
// while the scene exists.
bool Renaming() { return ValidScene(gApp.renamingScene); }

// Hit tests for a press and the edge positions use the unclipped range; drawing and the menu glyph
// use the clipped one, so they stay in view when the scene runs out of it.
struct Block {
    float x0, x1;      // unclipped
    float left, right; // clipped to the lanes
    bool visible;
};

Block SceneBlock(const TimelineFrame& frame, const Scene& scene) {
    Block block;
    block.x0 = TimeToTimelineX(frame, scene.inTime);
    block.x1 = TimeToTimelineX(frame, scene.outTime);
    block.left = ClipToLanes(frame, block.x0);
    block.right = ClipToLanes(frame, block.x1);
    // A block that merely touches the border of the lanes still counts as visible. For one farther
    // out, left and right collapse onto the same border.
    block.visible = block.x1 >= frame.laneLeft && block.x0 <= frame.LaneRight();
    return block;
}

float LaneBottom(const TimelineFrame& frame) { return frame.sceneLaneTop + frame.sceneLaneHeight; }

bool MouseInLane(const TimelineFrame& frame) {
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // The lower border is excluded, so the first row of the lane below is not taken for this one.
    return mouse.y >= frame.sceneLaneTop && mouse.y < LaneBottom(frame);
}

// Compares coordinates only and does not ask ImGui which item is hovered, so the answer does not
// depend on the items submitted over the lane.
bool MouseOverBlock(const TimelineFrame& frame, const Block& block) {
    const float x = ImGui::GetIO().MousePos.x;
    return MouseInLane(frame) && block.visible && x >= block.left && x <= block.right;
}

// The clipped x range of a set work area, and whether it matches a scene.
struct WorkAreaSpan {
    bool set = false;
    bool matchesScene = false;
    float left = 0;
    float right = 0;
};

WorkAreaSpan WorkAreaInLane(const TimelineFrame& frame) {
    WorkAreaSpan span;
    span.set = HasWorkArea(gApp);
    if (!span.set) return span;
    // A work area that equals a scene's range is that scene's own and is not offered as material
    // for a new one.
    span.matchesScene = SceneMatchingWorkArea(gApp, gDoc) >= 0;
    span.left = ClipToLanes(frame, TimeToTimelineX(frame, gApp.workAreaIn));
    span.right = ClipToLanes(frame, TimeToTimelineX(frame, gApp.workAreaOut));
    return span;
}

void BlockColours(bool selected, uint32_t& fill, uint32_t& outline) {
    // Themes 5 and 6 use the same palette entries at higher alphas, for example 0x6E in place of
    // 0x1E for the selected fill.
    const bool light = gApp.theme == 5 || gApp.theme == 6;
    if (selected) {
        fill = PaletteColor(kPaletteAccentDim, light ? 0x6E : 0x1E);
        outline = PaletteColor(kPaletteAccentDim, light ? 0xB4 : 0x64);
    } else {
        fill = PaletteColor(kPaletteTrack, light ? 0x5A : 0x28);
        outline = PaletteColor(kPaletteDimText, light ? 0x46 : 0x28);
    }
}

uint32_t NameColour(bool selected) {
    const int theme = gApp.theme;
    if (theme == 5 || theme == 6) return selected ? PaletteColor(kPaletteOnAccentText, 0xF0) : PaletteColor(kPaletteText, 0xC8);
    if (theme == 0) return PaletteColor(kPaletteText, selected ? 255 : 0xB4);
    return selected ? PaletteColor(kPaletteAccentBright, 0xC8) : PaletteColor(kPaletteDimText, 0x78);
}

void DrawSceneBlocks(const TimelineFrame& frame) {
    ImDrawList* draw = frame.draw;
    ImFont* font = frame.smallFont;
    const float top = frame.sceneLaneTop;
    const float bottom = LaneBottom(frame);
    const float mouseX = ImGui::GetIO().MousePos.x;
    for (int k = 0; k < SceneCount(); ++k) {
        const Scene& scene = gDoc.scenes[k];
        const Block block = SceneBlock(frame, scene);
        if (!block.visible) continue;
        const bool hovered = MouseOverBlock(frame, block);
        // Set before the outline test below, so the target is marked in the same frame.
        // DrawSceneLane clears it once no audio is being dragged.
        if (gApp.dragHasAudio && hovered) gApp.dropScene = k;
        const bool selected = k == gApp.selectedScene;
        uint32_t fill = 0, outline = 0;
        BlockColours(selected, fill, outline);
        draw->AddRectFilled(ImVec2(block.left, top), ImVec2(block.right, bottom), fill);
        draw->AddRect(ImVec2(block.left, top), ImVec2(block.right, bottom), outline, 0.0f, 0, 1.0f);
        if (k == gApp.dropScene) {
            draw->AddRect(ImVec2(block.left - 1, top - 1), ImVec2(block.right + 1, bottom + 1), PaletteColor(kPaletteAccent, 0xC8),
                          4.0f, 0, 2.0f);
        }
        const bool beingRenamed = k == gApp.renamingScene;
        if (!beingRenamed) {
            const float width = FontTextWidth(font, scene.name);
            // Centres the name on the visible part of the block, but no closer than 3 to its left
            // edge. A name that does not fit is left out, not cut: in a block from 100 to 140, a
            // name 50 wide starts at 103 and would end at 153, beyond the limit of 138.
            const float x = std::max(block.left + 3, 0.5f * (block.left + block.right) - width / 2);
            if (x + width < block.right - 2) {
                draw->AddText(font, font->FontSize, ImVec2(x, top + (frame.sceneLaneHeight - font->FontSize) / 2),
                              NameColour(selected), scene.name);
            }
        }
        if (hovered && !beingRenamed) {
            const float glyphW = FontTextWidth(font, kMenuIcon);
            const float glyphX = block.right - glyphW - 8;
            // The left limit, block.right - glyphW - 12, is the same one OnSceneLeftPress uses to
            // open the menu. Keep the two equal, or the highlight will not show where a press
            // works.
            const bool onGlyph = mouseX >= glyphX - 4 && mouseX <= glyphX + glyphW;
            draw->AddText(font, font->FontSize, ImVec2(glyphX, top + (frame.sceneLaneHeight - font->FontSize) / 2),
                          onGlyph ? PaletteColor(kPaletteText, 255) : PaletteColor(kPaletteDimText, 0xA0), kMenuIcon);
        }
    }
}

// The drag-to-create span between the anchor and the mouse, held inside the free gap.
void CreationSpan(const TimelineFrame& frame, float& a, float& b) {
    float t = TimelineSnappedTime(frame, ImGui::GetIO().MousePos.x);
    // The upper bound is raised to the lower one when the gap is empty, since std::clamp requires
    // an ordered range.
    t = std::clamp(t, gesture.drawMin, std::max(gesture.drawMin, gesture.drawMax));
    // The drag may go either way from the anchor: anchor 10 and mouse at 7 give 7 to 10.
    a = std::min(t, gesture.drawAnchor);
    b = std::max(t, gesture.drawAnchor);
}

void DrawCreationPreview(const TimelineFrame& frame) {
    // On the frame of the release the preview is already gone; RunLaneItem then finishes the drag.
    if (!gesture.drawing || !ImGui::IsMouseDown(ImGuiMouseButton_Left)) return;
    float a = 0, b = 0;
    CreationSpan(frame, a, b);
    // Less than a frame shows nothing. The preview appears from one frame on, although
    // FinishCreationDrag asks for about two before it makes a scene.
    if (b - a < 1.0f / frame.fps) return;
    const ImVec2 p0(ClipToLanes(frame, TimeToTimelineX(frame, a)), frame.sceneLaneTop);
    const ImVec2 p1(ClipToLanes(frame, TimeToTimelineX(frame, b)), LaneBottom(frame));
    frame.draw->AddRectFilled(p0, p1, PaletteColor(kPaletteAccent, 0x28));
    frame.draw->AddRect(p0, p1, PaletteColor(kPaletteAccentBright, 0xB4));
}

// One of the arrows that step to the neighbouring scene while the view is zoomed to a scene.
void NeighbourButton(const TimelineFrame& frame, bool next) {
    // Neighbours are the scenes before and after by index in the document.
    const int neighbour = gApp.selectedScene + (next ? 1 : -1);
    const bool exists = ValidScene(neighbour);
    ImFont* font = frame.smallFont;
    const char* glyph = next ? kNextIcon : kPrevIcon;
    const float glyphW = FontTextWidth(font, glyph);
    const float h = frame.sceneLaneHeight;
    const float glyphX = next ? frame.LaneRight() - 12 - glyphW : frame.laneLeft + 12;
    const ImVec2 glyphPos(glyphX, frame.sceneLaneTop + (h - font->FontSize) / 2);
    bool hovered = false;
    // At either end of the list the arrow is drawn faint and no button is submitted, so a press
    // there goes through to the lane itself.
    if (exists) {
        const float buttonW = h + 24;
        ImGui::SetCursorScreenPos(ImVec2(next ? frame.LaneRight() - buttonW : frame.laneLeft, frame.sceneLaneTop));
        if (ImGui::InvisibleButton(next ? "##scNext" : "##scPrev", ImVec2(buttonW, h))) GoToScene(gApp, gDoc, neighbour);
        hovered = ImGui::IsItemHovered();
        // The index is checked again because GoToScene may have run just above.
        if (hovered && ValidScene(neighbour)) ShowTooltip("%s", gDoc.scenes[neighbour].name);
    }
    const uint32_t colour = hovered ? PaletteColor(kPaletteText, 255)
                            : exists ? PaletteColor(kPaletteText, 0xA0)
                                     : PaletteColor(kPaletteDimText, 0x28);
    frame.draw->AddText(font, font->FontSize, glyphPos, colour, glyph);
}

void DrawNeighbourButtons(const TimelineFrame& frame) {
    // A negative saved start means that the view is not zoomed to a scene. With a single scene
    // there is nowhere to step to.
    if (gApp.sceneViewSaved.start < 0 || !ValidScene(gApp.selectedScene) || SceneCount() < 2) return;
    NeighbourButton(frame, false);
    NeighbourButton(frame, true);
}

void DrawWorkAreaAffordance(const TimelineFrame& frame) {
    // The plus sign would lie over the selected scene, whose selection also sets the work area, so
    // it is shown only with no scene selected.
    if (ValidScene(gApp.selectedScene)) return;
    const WorkAreaSpan span = WorkAreaInLane(frame);
    // A span of 20 pixels or less, which includes one clipped away at the border, has no room for
    // the plus sign.
    if (!span.set || span.right - span.left <= 20) return;
    const float mouseX = ImGui::GetIO().MousePos.x;
    const bool hovered = MouseInLane(frame) && mouseX >= span.left && mouseX <= span.right;
    const ImVec2 p0(span.left, frame.sceneLaneTop);
    const ImVec2 p1(span.right, LaneBottom(frame));
    // The fill marks a span from which a press makes a scene; one that matches a scene gets only
    // the outline and the sign.
    if (hovered && !span.matchesScene) frame.draw->AddRectFilled(p0, p1, PaletteColor(kPaletteAccent, 0x0F));
    frame.draw->AddRect(p0, p1, hovered ? PaletteColor(kPaletteAccentBright, 0x8C) : PaletteColor(kPaletteAccent, 0x3C));
    ImFont* font = frame.smallFont;
    const float plusW = FontTextWidth(font, "+");
    frame.draw->AddText(font, font->FontSize,
                        ImVec2(0.5f * (span.left + span.right) - plusW / 2,
                               frame.sceneLaneTop + (frame.sceneLaneHeight - font->FontSize) / 2),
                        hovered ? PaletteColor(kPaletteAccentBright, 0xF0) : PaletteColor(kPaletteAccent, 0x8C), "+");
}

void DrawLabelAndArm(const TimelineFrame& frame) {
    ImDrawList* draw = frame.draw;
    ImFont* font = frame.labelFont;
    const float size = frame.labelFontSize;
    const ImVec2 text = font->CalcTextSizeA(size, 1e9f, 0, "Scenes");
    const float y = frame.sceneLaneTop + (frame.sceneLaneHeight - text.y) / 2;
    const float x = frame.winX + 12;
    draw->AddText(font, size, ImVec2(x, y), PaletteColor(kPaletteSecondaryText, 255), "Scenes");
    const float glyphX = x + text.x + 6;
    const float glyphW = font->CalcTextSizeA(size, 1e9f, 0, kSceneArmIcon).x;
    // The button is a little wider than the glyph, 2 to the left and 4 to the right, and as high
    // as the lane, which makes the small glyph easier to hit.
    ImGui::SetCursorScreenPos(ImVec2(glyphX - 2, frame.sceneLaneTop));
    if (ImGui::InvisibleButton("##scArm", ImVec2(glyphW + 6, frame.sceneLaneHeight))) {
        gApp.sceneDrawArmed = !gApp.sceneDrawArmed;
    }
    const bool hovered = ImGui::IsItemHovered();
    const uint32_t colour = gApp.sceneDrawArmed ? PaletteColor(kPaletteAccentBright, 255)
                            : hovered           ? PaletteColor(kPaletteSecondaryText, 0xC8)
                                                : PaletteColor(kPaletteDimText, 0x64);
    draw->AddText(font, size, ImVec2(glyphX, y), colour, kSceneArmIcon);
    if (hovered) ShowTooltip("%s", gApp.sceneDrawArmed ? "Disarm scene drawing" : "Arm scene drawing");
    if (gApp.sceneDrawArmed) {
        // Drawn one pixel outside the lane, so the armed frame does not cover the edges of the
        // blocks.
        draw->AddRect(ImVec2(frame.laneLeft - 1, frame.sceneLaneTop - 1), ImVec2(frame.LaneRight() + 1, LaneBottom(frame) + 1),
                      PaletteColor(kPaletteAccent, 0x8C), 3.0f, 0, 2.0f);
    }
}

void UpdateHint(const TimelineFrame& frame, bool laneHovered) {
    // The hint fades at 4 per second, a quarter of a second from hidden to full; at 60 frames per
    // second that is about 0.067 a frame.
    const float step = 4 * ImGui::GetIO().DeltaTime;
    const bool show = SceneCount() == 0 && laneHovered && gApp.sceneDrawArmed;
    // The fade runs down here as well, so the function has to be called on frames where the lane
    // is not hovered.
    gesture.hintAlpha = std::clamp(gesture.hintAlpha + (show ? step : -step), 0.0f, 1.0f);
    if (gesture.hintAlpha <= 0.01f) return;
    ImFont* font = frame.smallFont;
    const char* hint = "Drag to create a scene";
    const ImVec2 size = font->CalcTextSizeA(font->FontSize, 1e9f, 0, hint);
    frame.draw->AddText(font, font->FontSize,
                        ImVec2(frame.laneLeft + (frame.laneWidth - size.x) / 2,
                               frame.sceneLaneTop + (frame.sceneLaneHeight - size.y) / 2),
                        PaletteColor(kPaletteDimText, static_cast<int>(gesture.hintAlpha * 120)), hint);
}

int SceneAt(const TimelineFrame& frame, float x) {
    for (int k = 0; k < SceneCount(); ++k) {
        const Block block = SceneBlock(frame, gDoc.scenes[k]);
        // Both ends count, so at a time shared by two scenes the one with the lower index is hit.
        if (x >= block.x0 && x <= block.x1) return k;
    }
    return -1;
}

// Selects without moving the playhead or the view, unlike SelectSceneAndSeek. The index must be
// valid.
void SelectWithWorkArea(int scene) {
    gApp.selectedScene = scene;
    gApp.workAreaIn = gDoc.scenes[scene].inTime;
    gApp.workAreaOut = gDoc.scenes[scene].outTime;
}

void StartCreationDrag(const TimelineFrame& frame, float x) {
    const float t = TimelineSnappedTime(frame, x);
    // The free gap around the press is looked up once and kept for the whole drag, so moving the
    // mouse over a neighbouring scene cannot stretch the new one into it.
    FreeSceneGap(gDoc, t, frame.totalDuration, &gesture.drawMin, &gesture.drawMax);
    // The anchor is held inside the gap too, because the snap to a frame can carry the press just
    // past its border.
    gesture.drawAnchor = std::clamp(t, gesture.drawMin, std::max(gesture.drawMin, gesture.drawMax));
    gesture.drawing = true;
    gApp.renamingScene = -1;
}

void OnSceneLeftPress(const TimelineFrame& frame) {
    const float x = ImGui::GetIO().MousePos.x;
    const WorkAreaSpan span = WorkAreaInLane(frame);
    if (span.set && !span.matchesScene && x >= span.left && x <= span.right) {
        // A scene made from the work area is an edit of its own: one undo step.
        PushUndoSnapshot("New Scene from Work Area");
        CreateSceneFromRange(gApp, gDoc, gApp.workAreaIn, gApp.workAreaOut, SceneOrigin::WorkArea);
    }
    // The edges of the selected scene are tried before the blocks, so where it meets a neighbour
    // the press takes hold of its edge and does not select the neighbour.
    const int selected = gApp.selectedScene;
    if (ValidScene(selected)) {
        const Scene& scene = gDoc.scenes[selected];
        const bool nearIn = std::fabs(x - TimeToTimelineX(frame, scene.inTime)) <= kSceneEdgeReach;
        if (nearIn || std::fabs(x - TimeToTimelineX(frame, scene.outTime)) <= kSceneEdgeReach) {
            // The snapshot is taken on the press, before RunEdgeDrag changes anything, so the drag
            // becomes a single undo step.
            PushUndoSnapshot("Move Scene Edge");
            gesture.edgeScene = selected;
            // With both edges within reach the in edge is taken, the same choice as in the
            // overlays' grips.
            gesture.edgeIsOut = !nearIn;
            return;
        }
    }
    const int hit = SceneAt(frame, x);
    // On empty ground the press starts a new scene if drawing is armed; otherwise it drops the
    // selection.
    if (hit < 0) {
        if (gApp.sceneDrawArmed) {
            StartCreationDrag(frame, x);
        } else if (ValidScene(selected)) {
            DeselectScene(gApp);
        }
        return;
    }
    // Measured from the clipped right end, where the menu glyph is drawn, so the menu can be
    // reached when the scene runs out of view.
    const float blockRight = ClipToLanes(frame, SceneBlock(frame, gDoc.scenes[hit]).x1);
    if (x >= blockRight - FontTextWidth(frame.smallFont, kMenuIcon) - 12 && x <= blockRight) {
        // The context menu acts on the selected scene, so the selection has to be set before the
        // popup opens.
        SelectWithWorkArea(hit);
        ImGui::OpenPopup(kContextId);
    } else if (hit != selected) {
        // The first press on a block selects it and seeks; a press on the block already selected
        // switches the zoom to it on or off.
        SelectSceneAndSeek(gApp, gDoc, hit);
    } else {
        ToggleSceneZoom(gApp, gDoc);
    }
}

void OnSceneRightPress(const TimelineFrame& frame) {
    const int hit = SceneAt(frame, ImGui::GetIO().MousePos.x);
    // On empty ground the selection stays as it is, and the menu opens for the selected scene, or
    // with its scene entries disabled if there is none.
    if (hit >= 0) SelectWithWorkArea(hit);
    ImGui::OpenPopup(kContextId);
}

// At 25 frames per second the shortest scene is 0.08, tested as 0.0799. A shorter drag is treated
// as a click on empty ground and drops the selection.
void FinishCreationDrag(const TimelineFrame& frame) {
    gesture.drawing = false;
    float a = 0, b = 0;
    CreationSpan(frame, a, b);
    // Two frames, less a rounding step of the snapped times.
    if (b - a >= 2.0f / frame.fps - 1e-4f) {
        // Only a drag long enough to make a scene reaches the undo history.
        PushUndoSnapshot("New Scene");
        CreateSceneFromRange(gApp, gDoc, a, b, SceneOrigin::Drag);
    } else if (ValidScene(gApp.selectedScene)) {
        DeselectScene(gApp);
    }
}

void RunEdgeDrag(const TimelineFrame& frame) {
    if (gesture.edgeScene < 0) return;
    // The drag ends with the release, and also when its scene has vanished in the meantime, so the
    // index is not used after that.
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left) || !ValidScene(gesture.edgeScene)) {
        gesture.edgeScene = -1;
        return;
    }
    float t = TimelineSnappedTime(frame, ImGui::GetIO().MousePos.x);
    // The distance to other edges is measured from the frame-snapped position, not from the raw
    // mouse.
    const float x = TimeToTimelineX(frame, t);
    // The first edge within reach wins, in index order and the in edge before the out edge, even
    // if another one is nearer.
    for (int k = 0; k < SceneCount(); ++k) {
        if (k == gesture.edgeScene) continue;
        const Scene& other = gDoc.scenes[k];
        if (std::fabs(TimeToTimelineX(frame, other.inTime) - x) <= kEdgeSnap) {
            // Takes the other scene's time exactly as stored, so the two meet without a gap even
            // if that time does not lie on a frame.
            t = other.inTime;
            break;
        }
        if (std::fabs(TimeToTimelineX(frame, other.outTime) - x) <= kEdgeSnap) {
            t = other.outTime;
            break;
        }
    }
    // Runs on each frame of the drag and needs no snapshot of its own, because the press that
    // began the drag took one.
    MoveSceneEdge(gApp, gDoc, gesture.edgeScene, gesture.edgeIsOut, t, frame.fps);
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
}

void RunLaneItem(const TimelineFrame& frame) {
    ImGui::SetCursorScreenPos(ImVec2(frame.laneLeft, frame.sceneLaneTop));
    // InvisibleButton answers to the left button alone by default; the right one is added for the
    // context menu.
    ImGui::InvisibleButton("##scenelane", ImVec2(frame.laneWidth, frame.sceneLaneHeight),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool hovered = ImGui::IsItemHovered();
    const float x = ImGui::GetIO().MousePos.x;
    // The hover cursors are held back during a rename or a drag, which set their own.
    if (hovered && !Renaming() && gesture.edgeScene < 0 && !gesture.drawing) {
        bool nearEdge = false;
        if (ValidScene(gApp.selectedScene)) {
            const Scene& scene = gDoc.scenes[gApp.selectedScene];
            nearEdge = std::fabs(x - TimeToTimelineX(frame, scene.inTime)) <= kSceneEdgeReach ||
                       std::fabs(x - TimeToTimelineX(frame, scene.outTime)) <= kSceneEdgeReach;
        }
        if (nearEdge) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        } else if (gApp.sceneDrawArmed) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
        }
    }
    // Called before the press is handled and whatever the hover state, so the hint can fade out
    // after the mouse has left.
    UpdateHint(frame, hovered);
    // Hover is needed only to begin something. A press during a rename is left to the rename
    // field, which ends when it loses focus.
    if (hovered && !Renaming()) {
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
            OnSceneLeftPress(frame);
        } else if (ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
            OnSceneRightPress(frame);
        }
    }
    // A running drag is followed without asking for hover, so it is also completed when the button
    // is released outside the lane.
    if (gesture.drawing) {
        if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        } else {
            FinishCreationDrag(frame);
        }
    }
    // Also continues the drags that the overlays' grips began below this lane.
    RunEdgeDrag(frame);
}

void RunInlineRename(const TimelineFrame& frame) {
    if (!Renaming()) {
        // Clears an index whose scene is gone, so that it cannot start a rename of a later scene
        // that gets the same index.
        gApp.renamingScene = -1;
        return;
    }
    const Block block = SceneBlock(frame, gDoc.scenes[gApp.renamingScene]);
    const float width = block.visible ? block.right - block.left - 4 : 0;
    if (width <= kMinRenameWidth) {
        // Called with false when the block is scrolled away or zoomed too small for the field,
        // while Enter and loss of focus pass true.
        FinishSceneRename(false);
        return;
    }
    ImFont* font = frame.smallFont;
    StyleScope style;
    style.Font(gApp.fontSmall)
        .Value(ImGuiStyleVar_FramePadding, ImVec2(2, std::max(0.0f, (frame.sceneLaneHeight - font->FontSize) / 2 - 1)))
        .Color(ImGuiCol_FrameBg, 0x80000000u)
        .Color(ImGuiCol_Text, PaletteColor(kPaletteText, 255));
    ImGui::SetCursorScreenPos(ImVec2(block.left + 2, frame.sceneLaneTop + 1));
    // The rename is usually started from the context menu, so the field waits until no popup is
    // open before it asks for the keyboard.
    if (gApp.sceneNameFocus && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(width);
    const bool entered = ImGui::InputText("##sceneNameInline", gApp.sceneNameEdit, sizeof gApp.sceneNameEdit,
                                          ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue);
    const bool active = ImGui::IsItemActive();
    // sceneNameFocus means that the field is still waiting for its first focus. It is cleared only
    // once the field is active; without it, the inactive first frame would count as lost focus and
    // end the rename below at once.
    if (active) gApp.sceneNameFocus = false;
    if (entered || (!active && !gApp.sceneNameFocus)) FinishSceneRename(true);
}

void DrawSceneContextMenu() {
    bool fontPushed = false;
    // The style is pushed before BeginPopup because it must apply to the popup window itself; the
    // scope takes it back on the early return too.
    StyleScope style = PushPopupStyle(fontPushed);
    if (!ImGui::BeginPopup(kContextId)) return;
    // With -1 the entries that need a scene are disabled, so the code behind Rename, which indexes
    // the scene, runs only with a valid one.
    const int scene = ValidScene(gApp.selectedScene) ? gApp.selectedScene : -1;
    if (ImGui::MenuItem("New Scene from Work Area", nullptr, false, HasWorkArea(gApp))) {
        PushUndoSnapshot("New Scene from Work Area");
        CreateSceneFromRange(gApp, gDoc, gApp.workAreaIn, gApp.workAreaOut, SceneOrigin::WorkArea);
    }
    if (ImGui::MenuItem("Split Scene at Playhead", nullptr, false, CanSplitScene(gDoc, scene, gApp.playhead, gDoc.fps))) {
        SplitSceneCommand(scene);
    }
    if (ImGui::MenuItem("Rename", nullptr, false, scene >= 0)) {
        gApp.renamingScene = scene;
        CopyFixedText(gApp.sceneNameEdit, FixedTextView(gDoc.scenes[scene].name));
        gApp.sceneNameFocus = true;
        gApp.openBackgroundAfterRename = false;
    }
    // Only notes the scene. RunBackgroundChooser opens its popup later in the same frame, after
    // this one has been ended, so the chooser is not nested in the menu.
    if (ImGui::MenuItem("Set Background\u2026", nullptr, false, scene >= 0)) gApp.backgroundChooserScene = scene;
    ImGui::Separator();
    {
        StyleScope destructive = PushHeaderTextStyle();
        if (ImGui::MenuItem("Delete Scene", nullptr, false, scene >= 0)) {
            DeleteSceneCommand(scene);
        }
    }
    ImGui::EndPopup();
}

// Both values are cleared together. If chooserOpenFor kept the old scene, choosing a background
// for that scene again would not open the popup.
void CloseChooser() {
    gApp.backgroundChooserScene = -1;
    gesture.chooserOpenFor = -1;
}

// The recipe entries of one shape under their heading; true when one was applied.
bool RecipeSection(int scene, int shape, const char* heading, int firstId) {
    // Looks for a matching recipe first, so a shape without any leaves no lonely heading.
    bool any = false;
    for (const EventPreset& recipe : RecipeList) any = any || recipe.shape == shape;
    if (!any) return false;
    ImGui::Spacing();
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(PaletteColor(kPaletteDimText, 0x78)), "%s", heading);
    for (int i = 0; i < static_cast<int>(RecipeList.size()); ++i) {
        if (RecipeList[i].shape != shape) continue;
        ImGui::PushID(firstId + i);
        const bool chosen = IconSelectable(EventKindGlyph(shape), RecipeList[i].name, firstId + i);
        ImGui::PopID();
        if (chosen) {
            const EventPreset recipe = RecipeList[i];  // the list may change under a scan
            ApplySceneRecipe(scene, recipe);
            // Leaves the loop at once, since applying a recipe may have changed the list and the
            // document.
            return true;
        }
    }
    return false;
}

void DrawChooserBody(const TimelineFrame& frame, int scene) {
    const uint32_t dim = PaletteColor(kPaletteDimText, 255);
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(dim), "Background - %s", gDoc.scenes[scene].name);
    const float closeW = ImGui::CalcTextSize(kCloseIcon).x + 8;
    // Places the close glyph at the right end of the line; the maximum with 0 keeps the offset
    // valid in a very narrow popup.
    ImGui::SameLine(std::max(0.0f, ImGui::GetWindowContentRegionMax().x - closeW));
    bool close = false;
    {
        StyleScope style;
        style.Color(ImGuiCol_Text, PaletteColor(kPaletteDimText, 120)).Color(ImGuiCol_HeaderHovered, PaletteColor(kPaletteDimText, 40));
        char label[32];
        std::snprintf(label, sizeof label, "%s##closescenerec", kCloseIcon);
        // The popup is kept open by the flag and closed at the end of this function, where the
        // chooser's own state is reset with it.
        close = ImGui::Selectable(label, false, ImGuiSelectableFlags_DontClosePopups, ImVec2(closeW, 0));
    }
    if (ImGui::IsItemHovered()) ShowTooltip("Done");
    bool listed = false;
    for (int i = 0; i < static_cast<int>(gDoc.events.size()); ++i) {
        const Event& event = gDoc.events[i];
        // Lists just the events that are flagged as scene fills and linked to this scene; other
        // events in its time range are left out.
        if (!event.sceneFill || event.sceneLink != scene) continue;
        listed = true;
        // The remove buttons share one label, so the event's index has to tell their IDs apart.
        ImGui::PushID(i);
        const char* name = event.presetName[0] != '\0' ? event.presetName : FormatEventLabel(gDoc, event);
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(PaletteColor(kPaletteText, 0xDC)), "%s  %s", EventKindGlyph(event.shape),
                           name);
        ImGui::SameLine(std::max(0.0f, ImGui::GetWindowContentRegionMax().x - closeW));
        StyleScope style;
        style.Color(ImGuiCol_Text, PaletteColor(kPaletteDimText, 0x8C));
        char label[32];
        std::snprintf(label, sizeof label, "%s##rmbg", kCloseIcon);
        if (ImGui::Selectable(label, false, ImGuiSelectableFlags_DontClosePopups, ImVec2(closeW, 0))) {
            // Removed at once: the lane clamps the frame's layer count after the chooser.
            DeleteEventsCommand({i});
            // The style and the ID are taken back before leaving the loop, to keep ImGui's stacks
            // balanced. The loop cannot go on, because the delete shifts the indices and event may
            // refer to an element that is gone.
            style.Pop();
            ImGui::PopID();
            break;
        }
        style.Pop();
        if (ImGui::IsItemHovered()) ShowTooltip("Remove this background");
        ImGui::PopID();
    }
    if (listed) {
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
    }
    bool chosen = false;
    if (IconSelectableEx(EventKindGlyph(kShapeFill), "Empty Fill", false, kEmptyFillId)) {
        AddSceneBackgroundCommand(scene, false);
        gApp.projectDirty = true;
        chosen = true;
    }
    if (ImGui::IsItemHovered()) ShowTooltip("Blank Fill - specify from your library");
    if (IconSelectableEx(EventKindGlyph(kShapeBed), "Empty Bed", false, kEmptyBedId)) {
        AddSceneBackgroundCommand(scene, true);
        gApp.projectDirty = true;
        chosen = true;
    }
    if (ImGui::IsItemHovered()) ShowTooltip("Blank Bed - drop your own files onto the scene");
    // RecipeSection stands on the left of the ||, so it is called and drawn even when something
    // has been chosen already; the other way round, the section would be skipped on that frame.
    chosen = RecipeSection(scene, kShapeFill, "FILL RECIPES", kFillRecipeIds) || chosen;
    chosen = RecipeSection(scene, kShapeBed, "BED RECIPES", kBedRecipeIds) || chosen;
    (void)frame;
    // A choice closes the chooser, but removing a background does not, so several can be removed
    // in a row.
    if (close || chosen || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
        CloseChooser();
        ImGui::CloseCurrentPopup();
    }
}

void RunBackgroundChooser(const TimelineFrame& frame) {
    const int scene = gApp.backgroundChooserScene;
    // Covers both the idle state, with -1, and a scene deleted while its chooser was open.
    if (!ValidScene(scene)) {
        gApp.backgroundChooserScene = -1;
        gesture.chooserOpenFor = -1;
        return;
    }
    // Position, size and OpenPopup belong to the frame of opening only; later frames find the
    // scene already noted and just draw the popup.
    if (scene != gesture.chooserOpenFor) {
        const float fontSize = ImGui::GetFontSize();
        // About 17 times the font size, at least 220, but not over 28 percent of the window: at
        // font size 15 that is 255, and with displayW 800 it drops to 224.
        const float width = std::min(0.28f * frame.displayW, std::max(220.0f, 17 * fontSize));
        const float displayH = ImGui::GetIO().DisplaySize.y;
        ImGui::SetNextWindowPos(ImVec2(std::max(frame.laneLeft, TimeToTimelineX(frame, gDoc.scenes[scene].inTime)),
                                       LaneBottom(frame) + 2));
        // Equal minimum and maximum fix the width, while the height follows the content up to half
        // the display.
        ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, 0.5f * displayH));
        ImGui::OpenPopup(kChooserId);
        gesture.chooserOpenFor = scene;
    }
    bool fontPushed = false;
    StyleScope style = PushPopupStyle(fontPushed);
    if (!ImGui::BeginPopup(kChooserId, ImGuiWindowFlags_AlwaysAutoResize)) {
        // ImGui closes a popup by itself on a click outside it; this brings the chooser's state
        // into line.
        CloseChooser();
        return;
    }
    DrawChooserBody(frame, scene);
    ImGui::EndPopup();
}

}  // namespace

// Gives the overlays the same object, not a copy, so an edge grabbed there is moved by RunEdgeDrag
// here.
SceneGesture& TimelineSceneGesture() { return gesture; }

void DrawSceneLane(TimelineFrame& frame) {
    frame.draw->AddRectFilled(ImVec2(frame.laneLeft, frame.sceneLaneTop), ImVec2(frame.LaneRight(), LaneBottom(frame)),
                              PaletteColor(kPaletteSceneLane, 255));
    // Trace mode keeps the lane's background but draws no scenes and runs no gestures.
    if (frame.traceMode) return;
    if (!gApp.dragHasAudio) gApp.dropScene = -1;
    StyleScope font;
    font.Font(gApp.fontSmall);
    DrawSceneBlocks(frame);
    DrawCreationPreview(frame);
    // The arrows are submitted before the lane item that covers the same area, because ImGui gives
    // a press to the first item under the mouse.
    DrawNeighbourButtons(frame);
    DrawWorkAreaAffordance(frame);
    DrawLabelAndArm(frame);
    // Likewise comes before the lane item, so that a click into the name field reaches the field.
    RunInlineRename(frame);
    RunLaneItem(frame);
    font.Pop();
    // The popups follow the lane item, so a menu requested by a press in this frame opens in the
    // same frame.
    DrawSceneContextMenu();
    RunBackgroundChooser(frame);
    // The commands run above may have replaced the document's layers. Lanes drawn later use this
    // count, which must not exceed the layers that exist now.
    frame.drawableLayerCount = std::min(frame.drawableLayerCount, static_cast<int>(gDoc.layers.size()));
}
