#pragma once
// Checks the values the preferences hold against what each key allows, for the tests and the
// fuzz target of the preferences reader.

#include <string>

namespace qvtest {

// Names every bound preference value outside what its key allows (key=value, space-separated);
// empty when all are inside. Floats must be finite and in range; an int kept by a rule is valid
// when the rule keeps it (choose(v, 0) == v).
std::string PrefValuesOutsideTheirRanges();

}  // namespace qvtest
