#pragma once
// The frame function of the main window, called once per frame between the UI library's new-frame
// and render steps.

void DrawUI();
