#include "app/engine/delivery_preview_plan.h"

// Interim: delivery fitting is not available yet, so there is no plan to keep current.
void UpdateDeliveryPlanIfChanged() {}

// Interim: delivery fitting is not available yet; no plan is ever shown.
const DeliveryPlan* GetDeliveryPreviewPlan() { return nullptr; }
