#pragma once
// The program's own version text, shown to the user and written into saved files.

extern const char AppVersion[];

// Scheme and host of the release manifest and change-log pages, set when the program is packaged.
extern const char kDefaultUpdateEndpoint[];
