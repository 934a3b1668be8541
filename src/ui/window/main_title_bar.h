#pragma once
// The title bar "##title": the product caption, the shell's menu button, the seven tab buttons and
// the shell's caption buttons, with the drag band for the window's hit test. The same step counts the
// toast down, polls the audio device and runs the autosave check.

#include "ui/widgets/ui_layout.h"

void DrawTitleBar(const UILayout& layout);
