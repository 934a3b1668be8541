#pragma once
// Events read from another project's file (a print's manifest or ledger record, a bounce's recipe)
// before they join the open project.

struct Event;

// Keeps the event's scene link and user-shape index (and those of its bounce sources) only when
// they name a scene and a user shape of a project with these counts; otherwise they become -1.
void DropForeignEventLinks(Event& event, int sceneCount, int userShapeCount);
