#pragma once
// The file identity registry as text, for tests that compare two registries down to the order a
// relink walk visits them in.

#include <string>

#include "foundation/file_identity.h"

namespace qvtest {

// The entries and aliases in the maps' order, with every field, and the content index in its
// order. The caller holds the registry's lock or is its only user.
std::string DumpFileIdRegistry(const FileIdRegistry& registry);

}  // namespace qvtest
