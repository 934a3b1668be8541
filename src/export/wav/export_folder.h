#pragma once
// The folders an export writes into: the folder the user chose and the subfolders the export puts
// inside it ("Tracks", "Clips", the AAF session folder and its "Audio Files").
//
// Design note: an export writes only into real folders inside the folder the user chose. The chosen
// folder is the user's own choice and may be reached through a link; a subfolder of the export that
// already exists as a link (or as anything else that is not a folder) is refused with a reason
// naming it, since writing through it would put files, or replace files, in another place. Every
// folder the export creates is recorded in its rollback.

#include <string>

struct ExportRollback;

// Creates `folder` (the chosen export folder) and its missing parents, recording each one created in
// the rollback. False, with a reason, when one cannot be made or a file stands in the way.
bool CreateExportFolder(const std::string& folder, ExportRollback& rollback);

// True, with a reason naming it, when the export's own subfolder `folder` is there already as
// something that is no real folder (a link to a folder or not, a file, a fifo); false when it is
// missing or a real folder.
bool ExportSubfolderRefused(const std::string& folder);

// Creates the export's own subfolder `folder` when it is missing, recording it in the rollback. An
// existing real folder is used as it is; a link (to a folder or not) or any other entry at that name
// is refused with a reason naming it. False then, and nothing is created.
bool CreateExportSubfolder(const std::string& folder, ExportRollback& rollback);
