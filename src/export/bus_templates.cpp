#include "export/bus_templates.h"

#include <cstdio>

// Interim: no templates are read until the bus templates land.
void LoadBusTemplates() { std::printf("[Layout] Bus templates are not available yet\n"); }

// Interim: nothing is migrated until the bus templates land.
void MigrateDeliveryTemplates() {}
