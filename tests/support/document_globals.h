#pragma once
// Puts the document, the engine, the undo history and the save state back to a fresh start, so
// each test that touches the globals begins from the same place.

void ResetDocumentGlobals();
