#include "app/engine/av_sync_offset.h"

#include "app/state/app_state.h"
#include "app/state/globals.h"

// Interim: the preference alone until the output latency estimate lands.
float GetAvSyncOffsetSeconds() { return gApp.avSyncOffsetMs * 0.001f; }
