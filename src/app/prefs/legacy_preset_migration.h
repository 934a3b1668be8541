#pragma once
// Moving the recipes, chains and recipe previews of earlier releases out of the per-user folders
// under the home folder's "Library" tree into the Recipes and Chains folders of the user content
// folder. Nothing is ever overwritten: what cannot move stays and is tried again at the next start.

// Runs on every start before the demo content is installed and the folders are scanned. Needs an
// absolute HOME and a user content folder; otherwise does nothing. Reports nothing.
void MigrateLegacyPresets();
