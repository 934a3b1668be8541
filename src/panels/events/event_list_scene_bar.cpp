/*
 * Puts the scene choice on one line: a combo, or a text field in its place while the chosen scene
 * is renamed, followed by three or four small buttons. The chosen index lives in the app state and
 * is checked against the document as the bar is drawn, so an index that names no scene falls back
 * to "All" and ends a rename. The buttons come after the field, so what they change about the
 * rename shows in the next frame. The field, the buttons and the bar share one small gesture
 * record for this.
 */
#include "panels/events/event_list_scene_bar.h"

#include <imgui.h>

#include <algorithm>

#include "app/edit/event_list_edits.h"
#include "app/edit/scene_edits.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "foundation/fixed_text.h"
#include "project/project_document.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/style_scopes.h"

namespace {

constexpr float kButtonSize = 20;
// A button's 20 plus the gap of 2 that SameLine leaves in front of it; the field's width is worked
// out from it.
constexpr float kButtonStep = 22;
constexpr int kSceneItemIds = 8000;

// The bar's state between frames: the chosen scene's name field and its one-shot focus.
struct SceneBarGesture {
    bool renameActive = false;
    bool renameFocus = false;
    int renameScene = -1;          // the scene nameEdit was filled from
    char nameEdit[64] = {};
};

SceneBarGesture sceneBarGesture;

// A tooltip for the last item, shown while it is disabled too.
void ItemTooltip(const char* text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ShowTooltip("%s", text);
}

// A 20 x 20 button without a fill; the caller pushes its glyph colour.
bool FlatButton(const char* label, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(label, ImVec2(kButtonSize, kButtonSize));
    ImGui::EndDisabled();
    return clicked && enabled;
}

// Needs a valid scene index, because the scene's name is read with it. The bar ends the rename
// before it gets here without one.
void DrawRenameField(int scene, float width) {
    // A scene chosen elsewhere while the field shows gets its own name, never the last one's.
    if (sceneBarGesture.renameFocus || sceneBarGesture.renameScene != scene) {
        CopyFixedText(sceneBarGesture.nameEdit, FixedTextView(gDoc.scenes[scene].name));
        sceneBarGesture.renameScene = scene;
    }
    StyleScope style;
    style.Color(ImGuiCol_FrameBg, PaletteColor(kPaletteSceneRename, 35)).Color(ImGuiCol_Text, PaletteColor(kPaletteText, 240));
    const bool focusFrame = sceneBarGesture.renameFocus;
    if (sceneBarGesture.renameFocus) {
        // Applies to the next widget, so no other one may come between this and the InputText.
        // Asked for once, or the field would take the focus back in each frame.
        ImGui::SetKeyboardFocusHere();
        sceneBarGesture.renameFocus = false;
    }
    ImGui::SetNextItemWidth(width);
    const bool enter = ImGui::InputText("##scnren", sceneBarGesture.nameEdit, sizeof sceneBarGesture.nameEdit,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    const bool active = ImGui::IsItemActive();
    style.Pop();
    // The scene's background events take the name as it is typed.
    RenameSceneLive(scene, sceneBarGesture.nameEdit);
    // In the frame that asks for the focus the field may not be active yet, so a press then must
    // not close it. Closing stores nothing, as the name was already passed on above.
    if (enter || (!focusFrame && !active && ImGui::IsMouseClicked(ImGuiMouseButton_Left))) sceneBarGesture.renameActive = false;
}

void DrawSceneCombo(float width) {
    const int chosen = gApp.selectedScene;
    const bool valid = IsValidSceneIndex(gDoc, chosen);
    StyleScope frame = PushPopupFrameStyle();
    ImGui::SetNextItemWidth(width);
    ImGui::BeginDisabled(gDoc.scenes.empty());
    StyleScope previewColour;
    if (!valid) previewColour.Color(ImGuiCol_Text, PaletteColor(kPaletteDimText, 255));
    const bool open = ImGui::BeginCombo("##scenes", valid ? gDoc.scenes[chosen].name : "All");
    // Popped before the items are drawn, so the dim colour stays on the closed combo's text.
    previewColour.Pop();
    if (open) {
        if (ImGui::Selectable("All", !valid)) ShowAllScenes(gApp, gDoc);
        if (!gDoc.scenes.empty()) ImGui::Separator();
        for (int i = 0; i < static_cast<int>(gDoc.scenes.size()); ++i) {
            const Scene& scene = gDoc.scenes[i];
            ImGui::PushID(kSceneItemIds + i);
            if (ImGui::Selectable(scene.name, i == chosen)) ChooseListScene(gApp, gDoc, i);
            if (ImGui::IsItemHovered()) {
                // Whole seconds, with negative times shown as zero: an inTime of 75.9 is cut to 75
                // and reads 1:15.
                const int in = std::max(0, static_cast<int>(scene.inTime));
                const int out = std::max(0, static_cast<int>(scene.outTime));
                ShowTooltip("%d:%02d \u2013 %d:%02d", in / 60, in % 60, out / 60, out % 60);
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
}

void DrawButtons() {
    const bool chosen = IsValidSceneIndex(gDoc, gApp.selectedScene);
    StyleScope flat;
    flat.Color(ImGuiCol_Button, 0).Value(ImGuiStyleVar_FramePadding, ImVec2(0, 0));

    bool enabled = false;
    const char* addTip = SceneAddTooltip(gApp, gDoc, &enabled);
    ImGui::SameLine(0, 2);
    {
        StyleScope glyph;
        glyph.Color(ImGuiCol_Text, PaletteColor(kPaletteAccent, 200));
        if (FlatButton("\uF067##scadd", enabled)) CreateSceneFromWorkAreaCommand();
    }
    ItemTooltip(addTip);

    ImGui::SameLine(0, 2);
    {
        StyleScope text;
        text.Color(ImGuiCol_Text, PaletteColor(kPaletteSecondaryText, 140));
        if (FlatButton("...##scren", chosen)) {
            sceneBarGesture.renameActive = !sceneBarGesture.renameActive;
            sceneBarGesture.renameFocus = sceneBarGesture.renameActive;
        }
    }
    ItemTooltip(chosen ? "Rename" : "Select a scene first");

    // Reuses the flag the add button was drawn with, so this call has to stay between the two
    // buttons.
    const char* deleteTip = SceneDeleteTooltip(gApp, gDoc, &enabled);
    ImGui::SameLine(0, 2);
    {
        StyleScope danger;
        danger.Color(ImGuiCol_ButtonHovered, ImGui::GetColorU32(ImVec4(0.4f, 0.1f, 0.1f, 0.6f)))
            .Color(ImGuiCol_Text, ImGui::GetColorU32(ImVec4(0.5f, 0.5f, 0.5f, 0.6f)));
        // The command runs on a click alone, and the name field stays open unless the command
        // reports success.
        if (FlatButton("\uF00D##scdel", enabled) && DeleteChosenSceneCommand()) {
            sceneBarGesture.renameActive = false;
        }
    }
    ItemTooltip(deleteTip);

    if (!chosen) return;
    ImGui::SameLine(0, 2);
    {
        StyleScope glyph;
        glyph.Color(ImGuiCol_Text, PaletteColor(kPaletteAccent, 140));
        if (FlatButton("\uF067##addbg", true)) {
            gApp.backgroundChooserScene = gApp.selectedScene;
        }
    }
    ItemTooltip("Add a background (Fill or Bed) to this scene");
}

}  // namespace

void DrawEventListSceneBar(float width) {
    const int scene = gApp.selectedScene;
    const bool chosen = IsValidSceneIndex(gDoc, scene);
    // Must come before the choice below, since the name field would index the scenes with this
    // value.
    if (!chosen) sceneBarGesture.renameActive = false;
    // At a width of 300 a chosen scene leaves 300 - 88 = 212 for the field, and "All" leaves 300 -
    // 66 = 234.
    const float buttons = kButtonStep * (chosen ? 4 : 3);
    const float fieldWidth = std::max(width - buttons, 20.0f);
    if (sceneBarGesture.renameActive) {
        DrawRenameField(scene, fieldWidth);
    } else {
        DrawSceneCombo(fieldWidth);
    }
    DrawButtons();
}

bool EventListSceneRenameActive() { return sceneBarGesture.renameActive; }
