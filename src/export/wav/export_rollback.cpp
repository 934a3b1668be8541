/*
 * Undoes an uncommitted run by unlinking its files first and then removing its folders newest
 * first, since rmdir takes only an empty folder.
 */
#include "export/wav/export_rollback.h"

#include <unistd.h>

#include <cstdio>

void ExportRollback::RollbackExport() {
    if (rolledBack) return;
    rolledBack = true;
    if (!committed) {
        for (const std::string& file : writtenFiles) ::unlink(file.c_str());
        for (auto it = createdFolders.rbegin(); it != createdFolders.rend(); ++it) ::rmdir(it->c_str());
        std::printf("[Export] Rollback: removed %d files\n", static_cast<int>(writtenFiles.size()));
    }
    writtenFiles.clear();
    createdFolders.clear();
}
