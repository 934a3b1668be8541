#pragma once
// The footer "##footer" under the timeline: at the left the progress of a running export, build or
// library scan, or else the status toast; at the right the project's figures and the delivery
// summary. Placed at the cursor where the timeline ended.

#include <cstdint>
#include <string>

#include "app/state/status_toast.h"
#include "ui/widgets/ui_layout.h"

void DrawFooter(const UILayout& layout);

// The toast's colour by its words (case-sensitive), already packed in the drawn byte order
// (0x00BBGGRR, red in the lowest byte): "Error" or "failed" red; else "missing", "unreadable" or
// "sketch" amber; else green.
uint32_t ToastColour(const std::string& text);

// The colour of a shown toast: its tone's (Failed red, Refused amber, Success green), else by its words.
uint32_t ToastColour(const StatusToast& toast);
