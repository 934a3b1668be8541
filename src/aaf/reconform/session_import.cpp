/*
 * Holds the process's single import and the clip reset.
 */
#include "aaf/reconform/session_import.h"

SessionImport gSessionImport;

void InitSessionClip(SessionClip& clip) { clip = SessionClip{}; }
