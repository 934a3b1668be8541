#pragma once
// The demo content that ships beside the executable ("DemoContent": Recipes, Chains, Projects and
// Libraries), installed once into the user content folder so a new user has something to build
// from.

// Copies what the user's folders lack, queues the demo libraries for a scan, lists the demo
// projects as recent ones when the user has none, writes the installation marker and saves the
// preferences. Without force it does nothing once the marker exists. Never replaces a user's file
// or folder; a copy that fails is reported and the rest is still installed. True when everything
// was installed; false when there is no demo folder beside the program or no content folder, when
// a copy failed, and (without force) when the marker says it ran before.
bool InstallDemoContent(bool force);
