#pragma once
// The MetaDictionary of a written file: a ClassDefinition for every class of the model (the Root
// pseudo-class excepted) with its PropertyDefinitions, and a TypeDefinition for every type. Other
// programs read the file's own definitions; the properties a file adds beyond the model (local pids
// of 0x8000 and above) are declared only here, on the class they extend.

#include "aaf/file/aaf_object.h"

#include <memory>
#include <string>
#include <vector>

struct AafDynamicProperty {
    AafAuid auid;
    std::string name;
    std::uint16_t pid = 0;  // 0x8000 and above
    AafAuid type;
    AafAuid ownerClass;
};

std::unique_ptr<AafObject> BuildAafMetaDictionary(const std::vector<AafDynamicProperty>& dynamic);

// The weak-reference paths of the meta objects and of the dictionary's definition sets.
std::vector<std::uint16_t> AafClassDefinitionsPath();
std::vector<std::uint16_t> AafTypeDefinitionsPath();
