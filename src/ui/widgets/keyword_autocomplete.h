#pragma once
// Keyword fields that complete the word under the cursor from the library's keyword index, and
// three small text-input helpers of the panels. UI thread, inside a frame.
//
// Design note: the proposal list is a window without mouse input drawn under the field. While it
// shows, the keys it uses (Up, Down, Tab, Enter, Esc) and a click inside it are hidden from the text
// field for that frame, so the field keeps the keyboard; an accepted proposal waits in the field's
// state and is written into the text by the field's always-called callback (in the same frame for
// a key, in the next for a click).

#include <imgui.h>

#include <string>
#include <vector>

#include "library/words/keyword_completions.h"

// The per-field state, kept by the id of the field's label for the run of the program.
struct AutocompleteState {
    int selected = -1;
    // Up or Down moved the highlight since the word was last typed: only then does Enter take the
    // highlighted proposal; otherwise Enter keeps what was typed and goes to the field. Tab always
    // completes.
    bool chosenWithArrows = false;
    int count = 0;
    std::string pendingCompletion;
    std::vector<std::string> proposals;
    int cursor = 0;
    bool popupShown = false;
    bool refocus = false;
    bool scrollToSelected = false;
    float popupRect[4] = {0, 0, 0, 0};
};

// The state of the field with that label in the current id scope (made on first use).
AutocompleteState& AutocompleteStateFor(const char* label);

// A text field whose current word is completed from the index. Returns the text field's result.
// width > 0 sets the field's width; flags are added to the field's own.
bool InputTextWithAutocomplete(const char* label, const char* hint, char* buf, int bufSize, const KeywordIndex& index,
                               float width, int flags);

// The field's callback: forwards to ApplyCompletion; returns 0.
int KeywordAutocompleteCallback(ImGuiInputTextCallbackData* data);

// Records the cursor and writes a pending completion over the word around it.
int ApplyCompletion(ImGuiInputTextCallbackData* data);

// Selects the whole text once when the bool its user data points to is set, and clears it.
int SelectAllCallback(ImGuiInputTextCallbackData* data);

// A character filter that keeps ASCII digits and ':' only.
int TimecodeCharFilter(ImGuiInputTextCallbackData* data);

// A name field "##nm" with a button-like selectable beside it. True when Enter was pressed in the
// field or the button was clicked, and the text is not empty.
bool NameInputWithButton(const char* id, char* buf, int bufSize, const char* buttonLabel, float width, bool* focusRequest);
