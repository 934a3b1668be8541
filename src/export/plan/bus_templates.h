#pragma once
// Bus templates: named bus layouts of the user, kept apart from any project in
// "qv_bus_templates.json" in the preferences folder, and applied to the open project on request.
//
// Design note: a template names its busses by *position* (its shapeHome holds bus positions, not
// ids), so it carries no bus ids and no lane counts; applying one gives every bus a fresh id.
// Events pinned to a bus are re-pointed by the bus's name, since the ids they held are gone.
//
// The file is read leniently and clamped as it is read. A file that is not one well-formed JSON
// value reads as no templates, silently; a file with members of the wrong type reads with their
// defaults. Either way the file is noted as read damaged, so the next save keeps it aside as
// "<file>.damaged" before replacing it: the user's templates in it are never lost to a save.
//
// The functions take the preferences folder and the template list as parameters; an empty folder
// means that there is no file (never a path relative to the working folder).

#include <string>
#include <string_view>
#include <vector>

#include "project/bus_layout.h"

struct ProjectDocument;

// One bus of a template; it has no bus id and no lane count, which belong to a project.
struct TemplateBus {
    char name[32] = {};
    float targetLUFS = kBlankBusTargetLUFS;
    int colorIdx = 0;
    BusSlot slots[kMaxBusSlots];
    int slotCount = 0;
};

// One saved layout.
struct BusTemplate {
    std::string name;                               // templates without a name are never kept
    int busCount = 3;                               // 1..16
    int busOrder[kMaxBusses] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    int shapeHome[kEventShapeCount] = {};           // a bus *position* per EventShape
    TemplateBus buses[kMaxBusses];
};

// Templates read from one file at most; far more than anyone keeps, and a bound on what a hostile
// file can make the reader allocate.
constexpr int kMaxBusTemplates = 1000;

// The defaults: no name, 3 busses, order 0..15, every shape homed on position 0, blank busses.
void InitBusTemplate(BusTemplate& busTemplate);

// The shape homes of a template of busCount busses that stores none: Spot, Scatter and Clip on
// position 0, Bloom and Contour on position 1 (0 with one bus), Fill and Bed on the last.
void SetDefaultTemplateShapeHomes(BusTemplate& busTemplate);

// "<prefsFolder>/<fileName>"; empty when the folder is empty.
std::string PrefsFolderFile(const std::string& prefsFolder, std::string_view fileName);

// "<prefsFolder>/qv_bus_templates.json"; empty when the folder is empty.
std::string GetBusTemplatesPath(const std::string& prefsFolder);

// Reads the template file text into templates (cleared first), by the lenient rules above.
// damaged, when given, tells whether the text was not well-formed or held values of a wrong type.
void ParseBusTemplatesText(const std::string& text, std::vector<BusTemplate>& templates, bool* damaged = nullptr);

// The whole list as the file holds it, every line ending in CR LF.
std::string BuildBusTemplatesText(const std::vector<BusTemplate>& templates);

// Clears templates and reads the file of the folder into it. A missing, unreadable or broken file
// leaves the list empty and says nothing.
void LoadBusTemplates(const std::string& prefsFolder, std::vector<BusTemplate>& templates);

// Writes the whole list to the file of the folder (nothing when the folder is empty), keeping a file
// that was read damaged aside first. A failed write prints a "[Layout]" line and returns false; the
// list and the old file stay as they were.
bool SaveBusTemplates(const std::string& prefsFolder, const std::vector<BusTemplate>& templates);

// A template of the layout's live busses: names, loudness targets, colours and slots, the bus order,
// and the shape homes turned from bus ids into positions.
BusTemplate MakeBusTemplate(const TrackLayout& layout, std::string_view name);

// Replaces the template of exactly the same name in its place, or appends it.
void StoreBusTemplate(std::vector<BusTemplate>& templates, BusTemplate busTemplate);

// The document side of applying a template: the busses, order and shape homes replaced (every
// applied bus with a fresh id and no lanes), events pinned to a bus re-pointed to the new bus of
// the same name or sent back to their shape home. Takes the layers mutex. Returns how many events
// lost their explicit bus. Neither layers nor the engine are touched: the caller repacks.
int ApplyBusTemplateToDocument(ProjectDocument& document, const BusTemplate& busTemplate);
