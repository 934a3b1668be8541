/*
 * Resets links that would point outside the open project's lists.
 */
#include "project/foreign_events.h"

#include "project/event.h"

void DropForeignEventLinks(Event& event, int sceneCount, int userShapeCount) {
    // With 3 scenes, links 0 to 2 stay and 3 becomes -1.
    if (event.sceneLink < 0 || event.sceneLink >= sceneCount) event.sceneLink = -1;
    if (event.userShapeIdx < 0 || event.userShapeIdx >= userShapeCount) event.userShapeIdx = -1;
    for (Event& source : event.bounceSource) DropForeignEventLinks(source, sceneCount, userShapeCount);
}
