/*
 * Holds the program's one event clipboard and empties it by assigning a freshly constructed value,
 * which also puts baseTime back to the largest float.
 */
#include "app/event_clipboard.h"
#include "app/globals.h"

EventClipboard gEventClipboard;

void ClearEventClipboard() { gEventClipboard = EventClipboard{}; }
