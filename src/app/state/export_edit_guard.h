#pragma once
// The one refusal of an edit while an export runs: the export worker reads the engine's Voices and
// the document's events without a lock then, so every command and setter that would change them
// waits for the export's end.

struct AppState;

inline constexpr const char* kEditDuringExportToast = "Editing resumes when the export finishes";

// True while the app's export runs, with the toast kEditDuringExportToast shown for 3 seconds (the
// footer shows the export's own status meanwhile); false, and nothing shown, otherwise.
bool EditRefusedByExport(AppState& app);
