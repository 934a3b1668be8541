#pragma once
// Puts the document, the engine, the undo history, the application state and the recipe and chain lists back
// to a fresh start, so each test that touches the globals begins from the same place.

void ResetDocumentGlobals();

// Closes the global output device and puts its list, selection and stream figures back to a fresh start.
void ResetDeviceGlobal();
