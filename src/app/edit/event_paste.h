#pragma once
// Paste of the clipboard's events at the playhead.

// Paste: an undo step, then the clipboard's events, layers and voices are appended at the playhead
// and the pasted events become the selection. Pasted events are locked exactly when the clipboard
// holds layers. An empty clipboard does nothing.
void PasteEvents();
