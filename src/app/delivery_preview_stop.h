#pragma once
// Ending the delivery preview: the screen flag, the remembered plan and the preview's voices.

// Hash of the delivery declarations the shown preview was built from; -1 builds the next one
// afresh. The delivery preview writes it; UI thread only.
extern int gDeliveryPreviewHash;

// Clears the application's deliveryPreviewShown, forgets the preview's plan and, under the engine
// mutex, drops the preview voices.
void StopDeliveryPreview();
