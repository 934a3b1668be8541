#include "library/library_interims.h"

// Interim: the index keeps what it holds ("not available") until the keyword index lands.
void RebuildKeywordIndex(SoundLibrary&) {}
