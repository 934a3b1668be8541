#pragma once
// The figures of the current delivery plan that the footer and the Track Layout panel show, kept
// in the application state by the once-a-frame plan update (app/engine/delivery_preview_plan.h).

struct DeliverySummary {
    int sourceTracks = 0;     // output tracks of the session's layout
    int deliveredTracks = 0;  // output tracks of the delivered layout
    int folds = 0;            // Fold records of the plan
    int deferred = 0;         // layers that fit nowhere
    int hash = -1;            // declaration hash of the plan; -1 none, which rebuilds on the next frame
};
