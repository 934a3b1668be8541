#pragma once
// The list of files an export wrote: the record lives with the ledger that records it.

#include "provenance/record/exported_file.h"
