#pragma once
// Bus templates kept in the per-user folder.

// Reads the bus template file of the per-user folder into the template list.
void LoadBusTemplates();

// Turns the legacy delivery templates into bus templates once and saves them.
void MigrateDeliveryTemplates();
