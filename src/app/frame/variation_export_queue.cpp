/*
 * Records a variation export for a later step; the name is cleaned first because the folder is
 * resolved from it, and the flag follows the fields it covers.
 */
#include "app/frame/variation_export_queue.h"

#include "app/edit/event_menu_commands.h"
#include "app/prefs/preferences_write.h"
#include "app/state/app_folders.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "foundation/fixed_text.h"

void QueueVariationExport() {
    CopyFixedText(gApp.variationName, CleanVariationName(gApp.variationName));
    gApp.variationEvents = gApp.selectedEvents;
    gApp.variationFolder = GetVariationsDir(gApp.variationName);
    gApp.variationExportRequested = true;
    SavePrefs();
}
