#pragma once
// Keeping the application's list of missing sources current.

// Rebuilds `missingSources` of the application state from the open document and the library when
// `force` is set or 2 seconds of UI time have passed since the last rebuild; else returns at once.
// Each rebuild also forgets the cached answers of HasEmbeddedManifest.
// UI thread, never while a busy task runs.
void RefreshMissingSources(bool force);
