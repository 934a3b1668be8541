#pragma once
// The program's own version text, shown to the user and written into saved files.

extern const char AppVersion[];
