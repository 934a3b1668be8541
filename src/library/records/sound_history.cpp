/*
 * Saves a layer's sound and its placement values into the layer's own history before another sound
 * takes over.
 */
#include "library/records/sound_history.h"

#include <utility>

void PushLayerSwapHistory(Layer& layer) {
    std::vector<SoundHistoryEntry>& history = layer.soundHistory;
    if (layer.historyCursor >= 0 && layer.historyCursor < static_cast<int>(history.size())) {
        // The entry at the cursor goes too: with five entries and the cursor at 2, entries 0 and 1
        // remain.
        history.erase(history.begin() + layer.historyCursor, history.end());
    }
    layer.historyCursor = -1;
    if (static_cast<int>(history.size()) >= kSoundHistoryMax) {
        // Leaves room for one, so the push below brings the history to kSoundHistoryMax at most.
        history.erase(history.begin(), history.end() - (kSoundHistoryMax - 1));
    }
    SoundHistoryEntry entry;
    entry.name = layer.name;
    entry.filepath = layer.filepath;
    entry.fileId = layer.fileId;
    entry.sourceOffset = layer.sourceOffset;
    entry.sourceDuration = layer.sourceDuration;
    entry.fadeIn = layer.fadeIn;
    entry.fadeOut = layer.fadeOut;
    entry.audioSyncOffset = layer.audioSyncOffset;
    history.push_back(std::move(entry));
}
