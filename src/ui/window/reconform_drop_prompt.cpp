/*
 * Turns a flag in the application state into a modal question: the flag opens the popup, and
 * either answer goes to AnswerReconformDrop before the popup closes.
 */
#include "ui/window/reconform_drop_prompt.h"

#include <imgui.h>

#include <string>

#include "app/frame/pending_work.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"

namespace {

constexpr const char* kPromptId = "Reconform Dropped Session##reconformDrop";
constexpr float kTextWidthInFonts = 28.0f;

}  // namespace

void DrawReconformDropPrompt() {
    if (!gApp.reconformDropPrompt) return;
    // The flag stays set over many frames while OpenPopup is a single request, so it is made only
    // while the popup is closed.
    if (!ImGui::IsPopupOpen(kPromptId)) ImGui::OpenPopup(kPromptId);
    if (!ImGui::BeginPopupModal(kPromptId, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * kTextWidthInFonts);
    ImGui::TextUnformatted(ReconformDropQuestion().c_str());
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    if (ImGui::Button("Reconform")) {
        AnswerReconformDrop(true);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // The false turns key repeat off, so a held Escape counts as one press.
    if (ImGui::Button("Cancel") || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
        AnswerReconformDrop(false);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
