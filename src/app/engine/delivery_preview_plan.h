#pragma once
// The delivery plan the timeline shows while the delivery preview is on. UI thread.

struct DeliveryPlan;

// Keeps the delivery summary current and, while the preview is on, rebuilds the plan when the bus
// declarations or the track layout changed; called once per frame.
void UpdateDeliveryPlanIfChanged();

// The current plan while the delivery preview is on, the plan is valid and its preview is
// installed; else null.
const DeliveryPlan* GetDeliveryPreviewPlan();
