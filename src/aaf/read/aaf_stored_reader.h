#pragma once
// Reads an AAF structured-storage file back into an object tree through libgsf.
//
// Design note: every child name comes from the stored property values (a strong reference's child,
// a collection's name, a data stream's name), never from the property's name in the model. Weak
// references keep the path they select in the "referenced properties" table, so that they resolve
// with ResolveAafWeak. Properties of local pids 0x8000 and above are mapped to their AUIDs through
// the file's MetaDictionary. Collections are read whatever their declared form, so a vector where
// a set was expected (OperationGroup.Parameters) reads the same. The file is outside input: sizes,
// counts, depth and the number of objects are bounded, and any inconsistency fails the read.

#include "aaf/file/aaf_object.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct AafStoredFile {
    AafObject root;
    std::vector<std::vector<std::uint16_t>> referencedPaths;
    AafAuidBytes headerClassId{};  // bytes 8 to 23 of the compound file's header
    int sectorSize = 0;
    AafAuid rootClassId;
    std::vector<std::pair<std::uint16_t, AafAuid>> dynamicPids;  // local pid -> property AUID
};

bool ReadAafStoredFile(const std::string& path, AafStoredFile& out, std::string& error);
bool ReadAafStoredMemory(const std::uint8_t* data, std::size_t size, AafStoredFile& out, std::string& error);

// The local pid a file gives property `auid` (fixed pids from the model, dynamic ones from the
// file's MetaDictionary); 0 when the file does not declare it.
std::uint16_t AafLocalPid(const AafStoredFile& file, const AafAuid& auid);
