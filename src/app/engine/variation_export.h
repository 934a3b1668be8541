#pragma once
// Rendering alternative takes of the chosen events into their own files.

// The body of the busy task "Rendering %d variations…": polls cancelRequested, writes progress and
// sets the busy task's done flag at its end.
void ExportVariations();
