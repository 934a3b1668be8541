#include "app/event_clipboard.h"

EventClipboard gEventClipboard;

void ClearEventClipboard() { gEventClipboard = EventClipboard{}; }
