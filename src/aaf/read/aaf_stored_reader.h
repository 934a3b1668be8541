#pragma once
// Reads an AAF structured-storage file back into an object tree through the compound-file reader.
//
// Design note: every child name comes from the stored property values (a strong reference's child,
// a collection's name, a data stream's name), never from the property's name in the model. Weak
// references keep the path they select in the "referenced properties" table, so that they resolve
// with ResolveAafWeak. Properties of local pids 0x8000 and above are mapped to their AUIDs through
// the file's MetaDictionary. Collections are read whatever their declared form, so a vector where
// a set was expected (OperationGroup.Parameters) reads the same. The file is outside input: sizes,
// counts, depth and the number of objects are bounded, and any inconsistency fails the read.
//
// Data streams (embedded essence) can be far larger than memory: with deferDataStreams the reader
// keeps each one open instead of reading it, and CopyAafDataStream hands it out in pieces later.
// The file then keeps the compound file open (and, for a read from memory, the caller's bytes in
// use) until it is destroyed. Classes a file declares beyond the model are mapped to their nearest
// known ancestor through the ClassDefinitions of its MetaDictionary (AafClassIndex).

#include "aaf/file/aaf_object.h"
#include "aaf/read/aaf_compound_reader.h"

#include <cstdint>
#include <functional>
#include <memory>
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
    // Classes of the file's MetaDictionary outside the model -> index into kAafClasses of their
    // nearest known ancestor (-1 when none is known), sorted by the AUIDs' stored bytes.
    std::vector<std::pair<AafAuid, int>> extensionClasses;
    std::shared_ptr<const CompoundFile> compound;  // kept open for the deferred streams
    std::vector<std::uint32_t> deferredStreams;    // their entries in `compound` (deferDataStreams)
};

struct AafReadOptions {
    bool deferDataStreams = false;
};

bool ReadAafStoredFile(const std::string& path, AafStoredFile& out, std::string& error);
bool ReadAafStoredMemory(const std::uint8_t* data, std::size_t size, AafStoredFile& out, std::string& error);
bool ReadAafStoredFile(const std::string& path, AafStoredFile& out, std::string& error, const AafReadOptions& options);
// `data` must outlive `out` when data streams are deferred.
bool ReadAafStoredMemory(const std::uint8_t* data, std::size_t size, AafStoredFile& out, std::string& error,
                         const AafReadOptions& options);

// The size in bytes of a data stream property, deferred or read.
std::uint64_t AafDataStreamSize(const AafStoredFile& file, const AafProperty& stream);
// Hands the stream's bytes to `sink` from its start, in pieces of at most pieceSize bytes, until the
// end, a read that fails or a sink that returns false. The number of bytes handed out.
std::uint64_t CopyAafDataStream(const AafStoredFile& file, const AafProperty& stream, std::size_t pieceSize,
                                const std::function<bool(const std::uint8_t* data, std::size_t size)>& sink);

// The index into kAafClasses of `classId`, or of its nearest ancestor the model knows when the file
// declares the class in its MetaDictionary; -1 when neither.
int AafClassIndex(const AafStoredFile& file, const AafAuid& classId);
// Whether the object's class is `ancestor` (an index into kAafClasses) or derives from it.
bool AafObjectIsA(const AafStoredFile& file, const AafObject& object, int ancestor);

// The local pid a file gives property `auid` (fixed pids from the model, dynamic ones from the
// file's MetaDictionary); 0 when the file does not declare it.
std::uint16_t AafLocalPid(const AafStoredFile& file, const AafAuid& auid);
