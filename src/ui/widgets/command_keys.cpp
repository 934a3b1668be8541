/*
 * Finds the one command that this frame's key presses stand for. The Ctrl state picks between two
 * sets of tables, the trace mode flag picks the map within the set, and each table is searched
 * from its top, so table order and call order together make up the priority. Zero means no command
 * throughout, which lets the searches be chained. Nothing is stored between calls; a separate
 * check of the focused window tells the caller whether plain keys should count.
 */
#include "ui/widgets/command_keys.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>

#include "app/state/ui_commands.h"

namespace {

// One row of a key map. Without a value for repeats, holding the key gives the command once per
// press.
struct KeyEntry {
    SDL_Keycode key;
    SDL_Scancode fallback;  // the key's place on a US keyboard, when the layout is not known
    UICommand command;
    bool repeats = false;
};

// The UI library keeps keys by scan code; a key named by what it types is looked up in the
// keyboard's layout, so that the letters follow the user's keyboard as the labels say.
int ScanCodeOf(const KeyEntry& entry) {
    const SDL_Scancode code = SDL_GetScancodeFromKey(entry.key);
    return code != SDL_SCANCODE_UNKNOWN ? code : entry.fallback;
}

bool Pressed(const KeyEntry& entry) { return ImGui::IsKeyPressed(ScanCodeOf(entry), entry.repeats); }

// Returns the command code of the first entry pressed, or 0. Callers test the result as a truth
// value, so a command whose code was 0 would pass for no key.
template <int N>
int FirstPressed(const KeyEntry (&entries)[N]) {
    for (const KeyEntry& entry : entries) {
        if (Pressed(entry)) return CommandCode(entry.command);
    }
    return 0;
}

using C = UICommand;

// Ctrl+1 .. Ctrl+7 select the tabs in both maps, Shift or not.
constexpr KeyEntry kDigitTabs[] = {
    {SDLK_1, SDL_SCANCODE_1, C::ShowEvents},  {SDLK_2, SDL_SCANCODE_2, C::ShowProject},
    {SDLK_3, SDL_SCANCODE_3, C::ShowTrace},   {SDLK_4, SDL_SCANCODE_4, C::ShowMixer},
    {SDLK_5, SDL_SCANCODE_5, C::ShowLibrary}, {SDLK_6, SDL_SCANCODE_6, C::ShowExportTab},
    {SDLK_7, SDL_SCANCODE_7, C::ShowSettingsTab},
};

// These keys stand outside the tables because their outcome hangs on a modifier: Shift turns Undo
// into Redo and Group into Ungroup and blocks clearing the work area, while F asks for the Ctrl
// flag.
constexpr KeyEntry kKeyZ{SDLK_z, SDL_SCANCODE_Z, C::Undo};
constexpr KeyEntry kKeyG{SDLK_g, SDL_SCANCODE_G, C::Group};
constexpr KeyEntry kKeyF{SDLK_f, SDL_SCANCODE_F, C::CtrlF};
constexpr KeyEntry kKeyX{SDLK_x, SDL_SCANCODE_X, C::ClearWorkArea};

// The Ctrl entries of the normal map after Ctrl+Shift+Z and Ctrl+Z, up to Ctrl+F.
constexpr KeyEntry kNormalCtrlBeforeF[] = {
    {SDLK_x, SDL_SCANCODE_X, C::Cut},         {SDLK_c, SDL_SCANCODE_C, C::Copy},
    {SDLK_v, SDL_SCANCODE_V, C::Paste},       {SDLK_o, SDL_SCANCODE_O, C::OpenProject},
    {SDLK_n, SDL_SCANCODE_N, C::NewProject},  {SDLK_w, SDL_SCANCODE_W, C::CloseProject},
};
// The Ctrl tables are split so that F and G keep their place in the order. With S and F pressed in
// the same frame, F wins here, while in trace mode S does.
constexpr KeyEntry kNormalCtrlAfterF[] = {
    {SDLK_s, SDL_SCANCODE_S, C::Save}, {SDLK_a, SDL_SCANCODE_A, C::SelectAll},
};
constexpr KeyEntry kNormalCtrlAfterGroup[] = {
    {SDLK_l, SDL_SCANCODE_L, C::ToggleLock},
};
constexpr KeyEntry kTraceCtrlBeforeF[] = {
    {SDLK_s, SDL_SCANCODE_S, C::Save},         {SDLK_a, SDL_SCANCODE_A, C::TraceSelectAll},
    {SDLK_o, SDL_SCANCODE_O, C::OpenProject},  {SDLK_n, SDL_SCANCODE_N, C::NewProject},
    {SDLK_w, SDL_SCANCODE_W, C::CloseProject},
};

// The same letters mean other things with Ctrl: S saves a scene here and the project there. Ctrl
// is handled before this table is reached.
constexpr KeyEntry kNormalBeforeX[] = {
    {SDLK_SPACE, SDL_SCANCODE_SPACE, C::PlayPause},
    {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, C::Escape},
    {SDLK_d, SDL_SCANCODE_D, C::ToggleDrawMode},
    {SDLK_p, SDL_SCANCODE_P, C::TogglePanner},
    {SDLK_t, SDL_SCANCODE_T, C::ZoomIn},
    {SDLK_r, SDL_SCANCODE_R, C::ZoomOut},
    {SDLK_a, SDL_SCANCODE_A, C::AudioFocus},
    {SDLK_s, SDL_SCANCODE_S, C::SaveScene},
    {SDLK_e, SDL_SCANCODE_E, C::ToggleEventLane},
    {SDLK_UP, SDL_SCANCODE_UP, C::PreviousEvent, true},
    {SDLK_DOWN, SDL_SCANCODE_DOWN, C::NextEvent, true},
    {SDLK_m, SDL_SCANCODE_M, C::ToggleMute},
    {SDLK_b, SDL_SCANCODE_B, C::Render},
    {SDLK_i, SDL_SCANCODE_I, C::SetInPoint},
    {SDLK_o, SDL_SCANCODE_O, C::SetOutPoint},
};
constexpr KeyEntry kNormalAfterX[] = {
    {SDLK_1, SDL_SCANCODE_1, C::CreateSpot},     {SDLK_2, SDL_SCANCODE_2, C::CreateBloom},
    {SDLK_3, SDL_SCANCODE_3, C::CreateContour},  {SDLK_4, SDL_SCANCODE_4, C::CreateFill},
    {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, C::Delete}, {SDLK_DELETE, SDL_SCANCODE_DELETE, C::Delete},
};
// Trace mode has no nearby entries for creating, deleting or stepping events, so those keys give
// nothing there.
constexpr KeyEntry kTracePlain[] = {
    {SDLK_SPACE, SDL_SCANCODE_SPACE, C::PlayPause},   {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, C::Escape},
    {SDLK_t, SDL_SCANCODE_T, C::ZoomIn},              {SDLK_r, SDL_SCANCODE_R, C::ZoomOut},
    {SDLK_b, SDL_SCANCODE_B, C::Render},              {SDLK_MINUS, SDL_SCANCODE_MINUS, C::TraceReject},
    {SDLK_EQUALS, SDL_SCANCODE_EQUALS, C::TraceAccept}, {SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, C::TraceHandOff},
};
// Space is kept apart as well because it must still play when plain keys do not reach the
// commands.
constexpr KeyEntry kSpace{SDLK_SPACE, SDL_SCANCODE_SPACE, C::PlayPause};
constexpr KeyEntry kPeriod{SDLK_PERIOD, SDL_SCANCODE_PERIOD, C::NudgeForward, true};
constexpr KeyEntry kComma{SDLK_COMMA, SDL_SCANCODE_COMMA, C::NudgeBack, true};

bool CtrlKeyDown() {
    return ImGui::IsKeyDown(SDL_SCANCODE_LCTRL) || ImGui::IsKeyDown(SDL_SCANCODE_RCTRL);
}

// Ctrl+Z with Shift is Redo, without it Undo.
int UndoRedo(bool shift) {
    if (!Pressed(kKeyZ)) return 0;
    return CommandCode(shift ? C::Redo : C::Undo);
}

// The map was chosen by the state of the two Ctrl keys; F asks for the library's own Ctrl flag on
// top, so both must agree.
int CtrlF() {
    return Pressed(kKeyF) && ImGui::GetIO().KeyCtrl ? CommandCode(C::CtrlF) : 0;
}

// Shift matters only for Z and G. The other entries ignore it, so Ctrl+Shift+S saves just as
// Ctrl+S does.
int NormalMapWithCtrl(bool shift) {
    if (int command = UndoRedo(shift)) return command;
    if (int command = FirstPressed(kNormalCtrlBeforeF)) return command;
    if (int command = CtrlF()) return command;
    if (int command = FirstPressed(kNormalCtrlAfterF)) return command;
    if (Pressed(kKeyG)) return CommandCode(shift ? C::Ungroup : C::Group);
    if (int command = FirstPressed(kNormalCtrlAfterGroup)) return command;
    return FirstPressed(kDigitTabs);
}

int TraceMapWithCtrl(bool shift) {
    if (int command = UndoRedo(shift)) return command;
    if (int command = FirstPressed(kTraceCtrlBeforeF)) return command;
    if (int command = CtrlF()) return command;
    return FirstPressed(kDigitTabs);
}

// Shift+X goes on to the last table, which has no X, so on its own it gives nothing.
int NormalMapPlain(bool shift) {
    if (int command = FirstPressed(kNormalBeforeX)) return command;
    if (!shift && Pressed(kKeyX)) return CommandCode(C::ClearWorkArea);
    return FirstPressed(kNormalAfterX);
}

}  // namespace

// The main window must match by its full name, the two panels by a part of it:
// "##main/##timeline_1A2B" passes, and so does a deeper child, whose name contains its parent's.
// With no focused window the answer is false.
bool PlainKeysReachCommands() {
    const ImGuiWindow* focused = ImGui::GetCurrentContext()->NavWindow;
    if (focused == nullptr) return false;
    const char* name = focused->Name;
    if (std::strcmp(name, "##main") == 0) return true;
    // Child windows are named "<parent>/<child>_<id>": a window inside the two is theirs too.
    return std::strstr(name, "/##timeline_") != nullptr || std::strstr(name, "/##eventlist_") != nullptr;
}

// The tests run from the strongest bar to the weakest: a text field or busy task silences
// everything, Ctrl then skips the plain keys, and only after that does the focus count. Keeping
// Ctrl ahead of the focus test is what lets Ctrl shortcuts work from any panel.
int MapShortcutToCommand(bool traceMode, bool textFieldHasKeyboard, bool busy, bool plainKeysReach) {
    if (textFieldHasKeyboard || busy) return 0;
    const bool ctrl = CtrlKeyDown();
    const bool shift = ImGui::GetIO().KeyShift;
    if (ctrl) return traceMode ? TraceMapWithCtrl(shift) : NormalMapWithCtrl(shift);
    if (!plainKeysReach) return Pressed(kSpace) ? CommandCode(C::PlayPause) : 0;
    int command = traceMode ? FirstPressed(kTracePlain) : NormalMapPlain(shift);
    // The nudges override whatever the map found.
    if (Pressed(kPeriod)) {
        command = CommandCode(C::NudgeForward);
    } else if (Pressed(kComma)) {
        command = CommandCode(C::NudgeBack);
    }
    return command;
}
