#pragma once
// Ending the delivery preview: the screen flag, the remembered plan and the preview's voices.

// Clears the application's deliveryPreview, forgets the preview's plan and, under the engine
// mutex, drops the preview voices.
void StopDeliveryPreview();
