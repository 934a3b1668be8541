#pragma once
// Lengthening the timeline to take imported picture-read events and session markers.

#include <vector>

// Where one imported item lies: a picture-read event (time, suggested duration) or a session
// marker (time, duration).
struct ImportedItemSpan {
    float time = 0.0f;
    float length = 0.0f;
};

// When the imported items end after the project: saves the view and length once (until the
// marker panel restores them), then shows and sets the project from 0 to the last end + 1 s.
void ExtendProjectLength(const std::vector<ImportedItemSpan>& importedItems);
