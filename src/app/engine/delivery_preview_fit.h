#pragma once
// The delivery preview's audio: a plan built with its fold comps rendered, installed into the
// engine so that playback sounds as delivered. UI thread only.
//
// Design note: the comp render reads the engine's Voices without the engine mutex (holding it
// would stall the audio thread for the render). Only busy tasks and the export replace Voices off
// the UI thread, so the preview is not built while either runs, nor before the engine's voices are
// rendered and normalised; the next frame asks again. Installing takes the engine mutex itself.

struct DeliveryPlan;

// Builds a plan of the document with comps rendered and installs its comps as the engine's
// delivery preview, hiding the voices of folded members and deferred layers. Nothing while the
// current plan (currentPlan, valid when currentPlanValid) is not valid or not fitted, the voices
// are not ready, a busy task or an export runs, or the layers mutex is held elsewhere.
void PreviewDeliveryFit(const DeliveryPlan& currentPlan, bool currentPlanValid);
