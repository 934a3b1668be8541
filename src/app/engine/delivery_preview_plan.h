#pragma once
// The program's current delivery plan: kept up to date once a frame for the Track Layout panel's
// figures, the footer's summary and the timeline's delivery view, and handed to the delivery
// preview. UI thread only.
//
// Design note: when the plan is rebuilt. The declaration hash folds the two change counters of the
// document (a repack that changes the layout, any change of the layers) with every bus's declared
// slots; slot labels and bus names do not enter it. A changed hash rebuilds the plan, without comp
// renders, on the first frame in which the left mouse button is up (a slider drag rebuilds once, on
// release) and the layers mutex is free (only try-locked: the UI never waits for a build).
// Setting gApp.deliverySummary.hash to -1 forces the next rebuild. With the preview on, the
// engine's preview is (re)installed whenever it is missing or was built for another hash, never
// before gApp.deliveryPreviewNotBefore (a start's delay) nor gApp.previewHoldUntil (the blocks'
// move); with the preview off an installed preview is removed.
// The hash is summed in unsigned 32-bit arithmetic, so it wraps as a signed sum would without the
// undefined behaviour of signed overflow.

struct DeliveryPlan;
struct ProjectDocument;

// The last plan the update built (no comps rendered) and whether it belongs to the present
// declarations. UI thread only.
extern DeliveryPlan gCurrentDeliveryPlan;
extern bool gDeliveryPlanValid;

// What the Track Layout panel shows of one bus.
struct BusUsage {
    bool declares = false;  // the bus has a declaration
    int declared = 0;       // tracks it declares
    int used = 0;           // distinct delivered tracks in use
    int folds = 0;          // live Folds on the bus
    int deferred = 0;       // deferred layers of the bus
};

// The declaration hash of the document's layout and change counters.
int DeliveryDeclarationHash(const ProjectDocument& document);

// Once a frame: rebuilds the current plan and the summary when the declarations changed, and keeps
// the engine's delivery preview in step with gApp.deliveryPreview. Cheap when nothing changed.
void UpdateDeliveryPlanIfChanged();

// The current plan while the delivery preview is on and the plan is valid and fitted; else null.
// The timeline then draws the plan's layout and layers instead of the project's.
const DeliveryPlan* GetDeliveryPreviewPlan();

// The current plan's figures for bus `busIndex`; all zero outside the live busses, and all but
// `declares` zero for a bus without a declaration or without a valid plan.
BusUsage CountBusUsage(int busIndex);
