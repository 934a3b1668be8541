#pragma once
// The question shown when a session dropped on the window would reconform into a project that holds
// events already.

// Draws the prompt while the application state asks for it; its buttons answer it.
void DrawReconformDropPrompt();
