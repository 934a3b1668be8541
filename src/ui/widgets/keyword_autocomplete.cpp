/*
 * Completes the word under the cursor of a text field from a keyword index, shows the proposals in
 * a list under the field, and adds a few small input helpers. Within one call the list first takes
 * its keys and click, going by what the previous call left in the field's state. Then the field
 * runs, and its callback records the cursor and writes an accepted proposal into the text. Last,
 * the proposals are collected again and drawn. The order matters: the field reads the keys while
 * it runs, so they have to be hidden before it and given back after it.
 */
#include "ui/widgets/keyword_autocomplete.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "ui/widgets/style_scopes.h"

namespace {

constexpr int kMaxProposals = 8;

// Entries are not erased here, and an unordered_map keeps references to its elements valid when it
// grows, so a state reference and the pointer handed to the callback stay good while other fields
// add theirs.
std::unordered_map<ImGuiID, AutocompleteState> states;

// Plus and minus end a word just as a space does, so in "dark+wi" the word being completed is
// "wi".
bool IsSeparator(char c) { return c == ' ' || c == '+' || c == '-'; }

// The token around a cursor: its start and its end (the next separator or the end of the text).
void TokenAround(const char* text, int length, int cursor, int& start, int& end) {
    // The cursor may be older than the text and lie beyond its end, so it is clamped first. With
    // "big door" and cursor 5 the token is 4 to 8, "door"; a cursor between two separators gives
    // an empty token with start equal to end.
    cursor = std::clamp(cursor, 0, length);
    start = cursor;
    while (start > 0 && !IsSeparator(text[start - 1])) --start;
    end = cursor;
    while (end < length && !IsSeparator(text[end])) ++end;
}

// Hides one key from the widgets that run until the returned value is restored.
struct HiddenKey {
    // Index into the key arrays of ImGuiIO. RestoreKey uses it unchecked, so only a value that
    // came from HideKey may be restored.
    int index = -1;
    bool down = false;
    float duration = -1.0f;
};

// A duration of -1 is ImGui's mark for a key that is up; clearing the down flag alone would still
// let IsKeyPressed report the press. The index must lie inside the key arrays, which the caller
// checks.
HiddenKey HideKey(int index) {
    ImGuiIO& io = ImGui::GetIO();
    HiddenKey hidden{index, io.KeysDown[index], io.KeysDownDuration[index]};
    io.KeysDown[index] = false;
    io.KeysDownDuration[index] = -1.0f;
    return hidden;
}

void RestoreKey(const HiddenKey& hidden) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[hidden.index] = hidden.down;
    io.KeysDownDuration[hidden.index] = hidden.duration;
}

bool KeyPressed(ImGuiKey key, bool repeat) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), repeat); }

// Null while bold fonts are switched off, and also when the table slot was left empty because the
// bold font file is missing. The clamp keeps an out-of-range preset from indexing outside the
// table.
ImFont* BoldFont() {
    if (!gApp.boldFonts) return nullptr;
    return gApp.boldFontTable[std::clamp(gApp.fontSizePreset, 0, kFontPresetCount - 1)][1];
}

// What the list took from the frame's input before the field ran: its keys and a click inside it.
struct ListInput {
    std::vector<HiddenKey> hidden;
    bool click = false;
    bool savedClicked = false;
    bool savedDown = false;
};

// While the list shows, its keys move the selection, accept or close it, and are hidden
// from the field, as is a click inside the list.
ListInput TakeListInput(AutocompleteState& state) {
    ListInput input;
    // Both values come from the previous call. With no list on screen nothing is hidden, and the
    // arrow choice is forgotten so that it cannot carry over to the next list.
    if (!state.popupShown || state.count <= 0) {
        state.chosenWithArrows = false;
        return input;
    }
    // A typed character starts the word's choice over.
    if (!ImGui::GetIO().InputQueueCharacters.empty()) state.chosenWithArrows = false;
    // Read before the arrows are handled and kept to the end: the accept branch clears
    // chosenWithArrows, yet the hiding loop below must still know that Enter belonged to the list,
    // or the field would react to it as well.
    const bool enterTaken = state.chosenWithArrows;
    if (KeyPressed(ImGuiKey_DownArrow, true)) {
        // The selection stops at the ends instead of wrapping: with three proposals, Down on row 2
        // stays on row 2.
        state.selected = std::min(state.selected + 1, state.count - 1);
        state.scrollToSelected = true;
        state.chosenWithArrows = true;
    }
    if (KeyPressed(ImGuiKey_UpArrow, true)) {
        state.selected = std::max(state.selected - 1, 0);
        state.scrollToSelected = true;
        state.chosenWithArrows = true;
    }
    const bool enter = KeyPressed(ImGuiKey_Enter, false) || KeyPressed(ImGuiKey_KeyPadEnter, false);
    if (KeyPressed(ImGuiKey_Tab, false) || (enter && enterTaken)) {
        if (state.selected < 0) state.selected = 0;
        if (state.selected < static_cast<int>(state.proposals.size())) {
            // Only stored here. The field runs later in this same call, and its callback then
            // replaces the word with it.
            state.pendingCompletion = state.proposals[state.selected];
        }
        // Picked up right after this function returns, so the field is given the keyboard again
        // before it runs.
        state.refocus = true;
        state.chosenWithArrows = false;
    }
    if (KeyPressed(ImGuiKey_Escape, false)) {
        state.proposals.clear();
        state.count = 0;
        state.selected = -1;
        state.chosenWithArrows = false;
    }
    for (ImGuiKey key : {ImGuiKey_DownArrow, ImGuiKey_UpArrow, ImGuiKey_Tab, ImGuiKey_Enter, ImGuiKey_KeyPadEnter,
                         ImGuiKey_Escape}) {
        // Enter reaches the field, which keeps the typed text, unless the list took it.
        if ((key == ImGuiKey_Enter || key == ImGuiKey_KeyPadEnter) && !enterTaken) continue;
        const int keyIndex = ImGui::GetKeyIndex(key);
        // Keys are hidden whether or not they are pressed in this frame. The range test leaves out
        // a key without a valid index, since HideKey writes to the arrays directly.
        if (keyIndex >= 0 && keyIndex < 512) input.hidden.push_back(HideKey(keyIndex));
    }
    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 mouse = io.MousePos;
    // The rectangle is the one stored when the list was last drawn. The list window takes no mouse
    // input itself, so without this the field would see a click outside its own box and give up
    // the keyboard.
    if (io.MouseClicked[0] && mouse.x >= state.popupRect[0] && mouse.y >= state.popupRect[1] &&
        mouse.x <= state.popupRect[2] && mouse.y <= state.popupRect[3]) {
        input.click = true;
        input.savedClicked = io.MouseClicked[0];
        input.savedDown = io.MouseDown[0];
        io.MouseClicked[0] = false;
        io.MouseDown[0] = false;
    }
    return input;
}

// Gives back what TakeListInput hid, once the field has run.
void RestoreListInput(const ListInput& input) {
    // Code that runs later in the frame sees the real key and mouse state again; only the field
    // was kept from it.
    for (const HiddenKey& key : input.hidden) RestoreKey(key);
    if (input.click) {
        ImGuiIO& io = ImGui::GetIO();
        io.MouseClicked[0] = input.savedClicked;
        io.MouseDown[0] = input.savedDown;
    }
}

// The word under the cursor: what is typed of it and whether nothing of it follows the cursor.
struct TypedWord {
    std::string typed;
    // A byte offset into the whole buffer, not into the word.
    int cursor = 0;
    bool restEmpty = false;
};

// The proposals for the typed part of the word (two bytes at least, while the field
// is active), and the selection kept within them.
TypedWord UpdateProposals(AutocompleteState& state, const KeywordIndex& index, const char* buf, int bufSize,
                          bool active) {
    const int length = static_cast<int>(strnlen(buf, static_cast<std::size_t>(std::max(bufSize, 1))));
    int start = 0, end = 0;
    // The cursor was recorded by the field's callback, which is why this runs after the field. For
    // "dark wind" with the cursor at 7 the token is 5 to 9, typed is "wi" and restEmpty is false
    // because "nd" follows.
    TokenAround(buf, length, state.cursor, start, end);
    TypedWord word;
    word.cursor = std::clamp(state.cursor, 0, length);
    word.typed.assign(buf + start, buf + word.cursor);
    word.restEmpty = end == word.cursor;
    state.proposals.clear();
    // The size counts bytes, so a single accented letter of two UTF-8 bytes is already enough.
    if (active && word.typed.size() >= 2) {
        std::vector<const char*> found;
        CollectCompletions(index, word.typed.c_str(), found, kMaxProposals);
        // Copies the words into strings of the state's own, so later frames do not depend on the
        // pointers the index returned.
        state.proposals.assign(found.begin(), found.end());
    }
    state.count = static_cast<int>(state.proposals.size());
    state.popupShown = active;
    // Keeps the selection a valid index whenever there are proposals: -1 becomes 0, so the first
    // row starts out highlighted, and 5 with three proposals becomes 2. An empty list gives -1.
    state.selected = state.count == 0 ? -1 : std::clamp(state.selected, 0, state.count - 1);
    return word;
}

// The rest of the highlighted word, faintly, after the cursor in the field.
void DrawRestOfChosenWord(const AutocompleteState& state, const char* buf, const TypedWord& word,
                          const ImVec2& fieldMin) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Needs at least one proposal, as selected is -1 otherwise; the caller returns early in that
    // case.
    const std::string& chosen = state.proposals[state.selected];
    // Inside a word the faint text would cover the letters after the cursor, and a proposal no
    // longer than the typed part has no rest to show.
    if (!word.restEmpty || chosen.size() <= word.typed.size()) return;
    // Measured from the start of the buffer, because earlier words push the cursor to the right as
    // well. For "dark wi" and the proposal "wind", "nd" is drawn after the width of "dark wi".
    const float before = std::ceil(ImGui::CalcTextSize(buf, buf + word.cursor).x);
    ImGui::GetWindowDrawList()->AddText(ImVec2(fieldMin.x + style.FramePadding.x + before, fieldMin.y + style.FramePadding.y),
                                        PaletteColor(kPaletteDimText, 0x64), chosen.c_str() + word.typed.size());
}

// The list under the field, its rows with the typed part marked; the row under the
// mouse is selected, and a click on it accepts it.
void DrawProposalList(AutocompleteState& state, const char* label, const std::string& typed, const ImVec2& fieldMin,
                      const ImVec2& fieldMax, bool listClick) {
    ImGuiIO& io = ImGui::GetIO();
    char name[160];
    std::snprintf(name, sizeof name, "##ac_%s", label);
    ImGui::SetNextWindowPos(ImVec2(fieldMin.x, fieldMax.y + 2));
    // At least as wide as the field and never under 160, growing with longer words.
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::max(160.0f, fieldMax.x - fieldMin.x), 0), ImVec2(FLT_MAX, FLT_MAX));
    StyleScope listStyle;
    listStyle.Value(ImGuiStyleVar_WindowPadding, ImVec2(6, 4))
        .Value(ImGuiStyleVar_ItemSpacing, ImVec2(4, 1))
        .Color(ImGuiCol_WindowBg, PaletteColor(kPalettePopup, 255))
        .Color(ImGuiCol_Border, PaletteColor(kPaletteSeparator, 255));
    // NoInputs and NoFocusOnAppearing keep the list from taking the mouse or the focus away from
    // the field. The rows are therefore tested against the mouse position by hand below.
    const ImGuiWindowFlags listFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoInputs |
                                       ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                       ImGuiWindowFlags_AlwaysAutoResize;
    ImGui::Begin(name, nullptr, listFlags);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    const ImVec2 listPos = ImGui::GetWindowPos();
    const ImVec2 listSize = ImGui::GetWindowSize();
    // Kept for the next call, where TakeListInput decides with it whether a click falls inside the
    // list.
    state.popupRect[0] = listPos.x;
    state.popupRect[1] = listPos.y;
    state.popupRect[2] = listPos.x + listSize.x;
    state.popupRect[3] = listPos.y + listSize.y;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float rowHeight = ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;
    // The 12 is the window padding of 6 on both sides: a field 200 wide gives rows of at least
    // 188, one 100 wide gives 148 from the minimum of 160.
    const float rowWidth = std::max(ImGui::GetContentRegionAvail().x, std::max(160.0f, fieldMax.x - fieldMin.x) - 12);
    for (int i = 0; i < state.count; ++i) {
        const ImVec2 corner = ImGui::GetCursorScreenPos();
        const ImVec2 far(corner.x + rowWidth, corner.y + rowHeight);
        // The far edges are excluded, so a mouse exactly on the border of two rows hits just the
        // lower one.
        if (io.MousePos.x >= corner.x && io.MousePos.x < far.x && io.MousePos.y >= corner.y && io.MousePos.y < far.y) {
            // While the mouse rests on a row this overrides the arrows in each frame. It leaves
            // chosenWithArrows alone, so hovering by itself does not make Enter accept the row.
            state.selected = i;
            if (listClick) {
                state.pendingCompletion = state.proposals[i];
                state.refocus = true;
            }
        }
        const bool selected = i == state.selected;
        if (selected) draw->AddRectFilled(corner, far, PaletteColor(kPaletteAccentHovered, 0x50), 3.0f);
        const std::string& word = state.proposals[i];
        const ImVec2 text(corner.x + 4, corner.y + 1);
        const uint32_t colour = PaletteColor(selected ? kPaletteText : kPaletteSecondaryText, 255);
        if (typed.empty() || typed.size() > word.size()) {
            draw->AddText(text, colour, word.c_str());
        } else {
            // The marked part is at most 127 bytes long and, by the test above, no longer than the
            // word. With "wi" typed, "wind" is drawn as "wi" in the accent colour and "nd" from
            // the measured width on.
            const std::size_t head = std::min<std::size_t>(typed.size(), 127);
            draw->AddText(text, PaletteColor(kPaletteAccent, 255), word.c_str(), word.c_str() + head);
            const float headWidth = ImGui::CalcTextSize(word.c_str(), word.c_str() + head).x;
            draw->AddText(ImVec2(text.x + headWidth, text.y), colour, word.c_str() + head);
        }
        // Reserves the row for the layout. ImGui adds the item spacing after it, so the spacing is
        // taken off here to make rows meet without a gap: a line of 13 and a spacing of 1 give
        // rows of 14, made of 13 plus 1.
        ImGui::Dummy(ImVec2(rowWidth, rowHeight - ImGui::GetStyle().ItemSpacing.y));
        // Scrolls once after an arrow key moved the selection; a selection made by the mouse does
        // not move the list.
        if (selected && state.scrollToSelected) {
            ImGui::SetScrollHereY(0.5f);
            state.scrollToSelected = false;
        }
    }
    ImGui::End();
}

}  // namespace

// GetID hashes the label with the current id stack, so the same label inside another PushID scope
// has a separate state.
AutocompleteState& AutocompleteStateFor(const char* label) { return states[ImGui::GetID(label)]; }

int ApplyCompletion(ImGuiInputTextCallbackData* data) {
    auto* state = static_cast<AutocompleteState*>(data->UserData);
    if (!state) return 0;
    // Recorded before the early return, because UpdateProposals needs the cursor in frames without
    // a completion too.
    state->cursor = data->CursorPos;
    if (state->pendingCompletion.empty()) return 0;
    int start = 0, end = 0;
    TokenAround(data->Buf, data->BufTextLen, data->CursorPos, start, end);
    // Removes the entire word, including any part after the cursor. For "dark wi" with "wind"
    // pending, start is 5 and "dark " remains.
    data->DeleteChars(start, end - start);
    // InsertChars moves a cursor at or after the insertion point along by the inserted length, so
    // starting from here it ends behind the new word: 5 becomes 10 after "wind ".
    data->CursorPos = start;
    data->SelectionStart = data->SelectionEnd = data->CursorPos;
    std::string insert = state->pendingCompletion;
    // After the deletion, start is where the text following the word begins. A space already there
    // is used instead of adding a second one.
    if (start >= data->BufTextLen || data->Buf[start] != ' ') insert += ' ';
    // A proposal that does not fit the buffer is cut to the room left.
    const int room = std::max(0, data->BufSize - 1 - data->BufTextLen);
    // ImGui inserts nothing at all when the text does not fit a fixed buffer, hence the cut. A
    // buffer of 16 holding 12 bytes has room for 3, as one byte is for the terminator.
    if (static_cast<int>(insert.size()) > room) insert.resize(static_cast<std::size_t>(room));
    data->InsertChars(start, insert.c_str());
    state->cursor = data->CursorPos;
    // Cleared so that the callback, which runs again in the next frame, does not insert the word
    // twice.
    state->pendingCompletion.clear();
    state->selected = -1;
    return 0;
}

int KeywordAutocompleteCallback(ImGuiInputTextCallbackData* data) {
    // The field also asks for history events; those are ignored here, and the cursor is recorded
    // by the always-called event alone.
    if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways) ApplyCompletion(data);
    return 0;
}

bool InputTextWithAutocomplete(const char* label, const char* hint, char* buf, int bufSize, const KeywordIndex& index,
                               float width, int flags) {
    StyleScope font;
    // Covers the field and the list, so the text widths measured for both use the font they are
    // drawn with.
    font.Font(BoldFont());
    AutocompleteState& state = AutocompleteStateFor(label);

    // 3: the list's keys and clicks, before the text field can see them.
    const ListInput listInput = TakeListInput(state);
    // 4 and 5: the field.
    if (state.refocus) {
        // Applies to the next item, so it has to stay directly before the field.
        ImGui::SetKeyboardFocusHere();
        state.refocus = false;
    }
    if (width > 0) ImGui::SetNextItemWidth(width);
    const bool result = ImGui::InputTextWithHint(
        label, hint, buf, static_cast<std::size_t>(std::max(bufSize, 1)),
        flags | ImGuiInputTextFlags_CallbackAlways | ImGuiInputTextFlags_CallbackHistory, KeywordAutocompleteCallback, &state);
    // These three describe the last item and must be read before the list window adds items of its
    // own.
    const bool active = ImGui::IsItemActive();
    const ImVec2 fieldMin = ImGui::GetItemRectMin();
    const ImVec2 fieldMax = ImGui::GetItemRectMax();
    RestoreListInput(listInput);

    // 6 and 7: the proposals for the word under the cursor.
    const TypedWord word = UpdateProposals(state, index, buf, bufSize, active);
    // From here on selected is a valid index, which both drawing functions rely on.
    if (state.count == 0) return result;
    if (active) {
        // Up and Down stay with the list, Tab with the field.
        GImGui->ActiveIdUsingKeyInputMask |= static_cast<ImU64>(1) << ImGuiKey_Tab;
        // Stops ImGui from deactivating the field when the window focus changes while the list is
        // up.
        GImGui->ActiveIdNoClearOnFocusLoss = true;
        textEntryActive = true;
    }
    // 10: the rest of the highlighted word, faintly, after the cursor.
    DrawRestOfChosenWord(state, buf, word, fieldMin);
    // 11 and 12: the list under the field.
    DrawProposalList(state, label, word.typed, fieldMin, fieldMax, listInput.click);
    return result;
}

int SelectAllCallback(ImGuiInputTextCallbackData* data) {
    auto* pending = static_cast<bool*>(data->UserData);
    // Clearing the flag makes this a single selection; otherwise each later frame would select
    // everything again and typing would replace the text.
    if (pending && *pending) {
        data->SelectionStart = 0;
        data->SelectionEnd = data->BufTextLen;
        data->CursorPos = data->BufTextLen;
        *pending = false;
    }
    return 0;
}

int TimecodeCharFilter(ImGuiInputTextCallbackData* data) {
    const ImWchar c = data->EventChar;
    // Returning 1 makes ImGui drop the character. Pasted text goes through the filter too, so
    // "01:02.5" arrives as "01:025".
    return (c < 256 && ((c >= '0' && c <= '9') || c == ':')) ? 0 : 1;
}

bool NameInputWithButton(const char* id, char* buf, int bufSize, const char* buttonLabel, float width, bool* focusRequest) {
    ImGui::PushID(id);
    const ImGuiStyle& current = ImGui::GetStyle();
    StyleScope style;
    // ImGui extends a selectable's box by the item spacing, half above and half below. Half of
    // that spacing as frame padding gives the field the same height: with a spacing of 8, both are
    // the text height plus 8.
    style.Value(ImGuiStyleVar_FrameBorderSize, 0.0f)
        .Value(ImGuiStyleVar_FramePadding, ImVec2(current.FramePadding.x, current.ItemSpacing.y / 2))
        .Value(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));
    // The request is cleared once served, so the field does not pull the keyboard back in later
    // frames.
    if (focusRequest && *focusRequest) {
        ImGui::SetKeyboardFocusHere();
        *focusRequest = false;
    }
    ImGui::SetNextItemWidth(width);
    const bool entered = ImGui::InputText("##nm", buf, static_cast<std::size_t>(std::max(bufSize, 1)),
                                          ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    ImGui::SameLine(0, 6);
    // Leaves 8 on either side of the centred label; the true argument leaves out whatever follows
    // "##" in it.
    const float buttonW = ImGui::CalcTextSize(buttonLabel, nullptr, true).x + 16;
    // DontClosePopups keeps a popup around this field open on the click, leaving it to the caller
    // to close it.
    const bool clicked = ImGui::Selectable(buttonLabel, false, ImGuiSelectableFlags_DontClosePopups, ImVec2(buttonW, 0));
    style.Pop();
    ImGui::PopID();
    // An empty text gives false even after Enter or a click, so a caller does not receive an empty
    // name.
    return (entered || clicked) && bufSize > 0 && buf[0] != '\0';
}
