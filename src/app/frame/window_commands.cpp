/*
 * Sorts command ids: exit and clearing the recent list act at once, while others wait in
 * pendingCommand, where a newer id replaces an unread one.
 */
#include "app/frame/window_commands.h"

#include "app/prefs/preferences_write.h"

void RouteWindowCommand(AppState& app, int commandId) {
    if (commandId == 0) return;
    if (commandId == kCommandExit) {
        app.quitRequested = true;
    } else if (commandId == kCommandClearRecent) {
        app.recentProjects.clear();
        app.recentMenuDirty = true;
        SavePrefs();
    } else {
        app.pendingCommand.store(commandId);
    }
}
