/*
 * Changes where events sit in the panner and makes their voices follow. Each edit runs in the same
 * order: check the index, take an undo snapshot if the edit has one, change the event's pan
 * fields, place its voices from those fields, and mark the project changed. The single-event and
 * selection functions share the same helpers, so both follow the same rules for manual and
 * automatic placement.
 */
#include "app/edit/pan_commands.h"

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/voice_placement.h"
#include "foundation/clamp.h"
#include "project/project_document.h"

namespace {

bool IsPannedEvent(int eventIndex) { return eventIndex >= 0 && eventIndex < static_cast<int>(gDoc.events.size()); }

// A NaN from a broken caller counts as the centre of the range, not as a position.
float ClampPan(float v, float lo, float hi) { return v == v ? ClampFloat(v, lo, hi) : 0.5f * (lo + hi); }

// Must run after the pan fields are set, because the engine reads the position from the events
// passed here.
void PlaceVoicesOf(int eventIndex) {
    ApplyEventSpatialPosition(gEngine, eventIndex, gDoc.events.data(), static_cast<int>(gDoc.events.size()));
}

void SetManualPosition(Event& event, float x, float y) {
    event.panManual = true;
    event.panX = ClampPan(x, -1, 1);
    event.panY = ClampPan(y, -1, 1);
}

void SetHeight(Event& event, float h) {
    event.panZ = ClampPan(h, 0, 1);
    // Changing the height also takes an automatic event over to manual placement, with the panX
    // and panY it already holds.
    event.panManual = true;
}

void ReturnToAutomatic(Event& event) {
    // Only a manual position is worth remembering. Without this test, resetting an event that was
    // never placed by hand would mark its untouched position as kept, and the toggle would no
    // longer start it at the front centre.
    if (event.panManual) event.panKept = true;
    event.panManual = false;
}

}  // namespace

void MoveEventPan(int eventIndex, float x, float y) {
    if (!IsPannedEvent(eventIndex)) return;
    SetManualPosition(gDoc.events[eventIndex], x, y);
    PlaceVoicesOf(eventIndex);
    gApp.projectDirty = true;
}

void ResetEventPanToAuto(int eventIndex) {
    // Checked before the snapshot, so an event that is already automatic adds no undo step.
    if (!IsPannedEvent(eventIndex) || !gDoc.events[eventIndex].panManual) return;
    PushUndoSnapshot("Pan to Auto");
    ReturnToAutomatic(gDoc.events[eventIndex]);
    PlaceVoicesOf(eventIndex);
    gApp.projectDirty = true;
}

void SetEventPanZ(int eventIndex, float h) {
    if (!IsPannedEvent(eventIndex)) return;
    SetHeight(gDoc.events[eventIndex], h);
    PlaceVoicesOf(eventIndex);
    gApp.projectDirty = true;
}

void ToggleEventPlacement(int eventIndex) {
    if (!IsPannedEvent(eventIndex)) return;
    // Taken before the change, so that undo restores the earlier placement.
    PushUndoSnapshot("Placement");
    Event& event = gDoc.events[eventIndex];
    if (event.panManual) {
        ReturnToAutomatic(event);
    } else {
        // Only panX and panY get starting values; the height stays as it is.
        if (!event.panKept) {
            event.panX = 0;
            event.panY = 1;
        }
        event.panManual = true;
    }
    PlaceVoicesOf(eventIndex);
    gApp.projectDirty = true;
}

void ApplyPanToSelectedEvents(float x, float y, PanApplyMode mode) {
    for (int index : gApp.selectedEvents) {
        // The selection may hold an index outside the event list; it is passed over and the rest
        // still change.
        if (!IsPannedEvent(index)) continue;
        Event& event = gDoc.events[index];
        if (mode == PanApplyMode::Move) {
            SetManualPosition(event, x, y);
        } else {
            ReturnToAutomatic(event);
        }
        PlaceVoicesOf(index);
    }
    gApp.projectDirty = true;
}

void MoveSelectionPan(float x, float y) { ApplyPanToSelectedEvents(x, y, PanApplyMode::Move); }

void ResetSelectionPanToAuto() {
    // One snapshot covers the whole selection, so a single undo brings back every event.
    PushUndoSnapshot("Pan to Auto");
    ApplyPanToSelectedEvents(0, 0, PanApplyMode::Reset);
}

void SetSelectionPanZ(float h) {
    for (int index : gApp.selectedEvents) {
        if (!IsPannedEvent(index)) continue;
        SetHeight(gDoc.events[index], h);
        PlaceVoicesOf(index);
    }
    gApp.projectDirty = true;
}
