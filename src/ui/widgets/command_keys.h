#pragma once
// The UI's two key maps (normal and trace mode): the keys pressed in this frame become at most one
// UICommand. Each map is a priority list; the first entry whose key went down wins. Keys count once
// per press, except the event stepping (Up, Down) and the nudges (Comma, Period), which repeat.
// Keys are read from the UI library's input, by the keyboard's own layout where the platform knows
// it. The accelerators (platform/accelerator_keys_gui.h) act before this, whatever has the keyboard.

// The command of the keys pressed in this frame, 0 when none or when the keyboard is not the maps'
// (a text field wants it, or a busy task runs). The keys without Ctrl other than Space act only when
// `plainKeysReach` (see PlainKeysReachCommands); Space, which plays, and the Ctrl keys always do.
int MapShortcutToCommand(bool traceMode, bool textFieldHasKeyboard, bool busy, bool plainKeysReach = true);

// Whether the single-key commands have the keyboard: the focused window is the timeline or the
// events list (or a window inside one), or the main window itself (nothing else took the keyboard).
// Not while no window has it (after a dialog, until a click), nor in another panel, a popup or a list.
bool PlainKeysReachCommands();
