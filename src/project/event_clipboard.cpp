/*
 * Holds the program-wide event clipboard and empties it by assignment.
 */
#include "project/event_clipboard.h"

EventClipboard gEventClipboard;

void ClearEventClipboard() { gEventClipboard = EventClipboard{}; }
