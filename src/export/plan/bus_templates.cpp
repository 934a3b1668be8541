#include "export/plan/bus_templates.h"

// Interim: no templates are read until the bus templates land; every start would say so, so it is
// not said.
void LoadBusTemplates() {}

// Interim: nothing is migrated until the bus templates land.
void MigrateDeliveryTemplates() {}
