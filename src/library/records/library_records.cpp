/*
 * Makes new records whose values come from the header's member initialisers.
 */
#include "library/records/library_records.h"

LibraryFile InitLibraryFile() {
    return LibraryFile{};
}

LibraryPalette InitLibraryPalette() {
    return LibraryPalette{};
}
