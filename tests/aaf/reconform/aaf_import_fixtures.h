#pragma once
// Test helpers that build AAF files through the layer by hand, for the cases the export's writer
// never makes: chains of master mobs, embedded essence, classes declared only in the file's
// MetaDictionary, damaged references.

#include "aaf/file/aaf_file_writer.h"
#include "aaf/reconform/session_import.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace aaftest {

// A class the file declares in its MetaDictionary only, with its parent and its own properties
// (local pids of 0x8000 and above).
struct ExtraClass {
    AafAuid auid;
    AafAuid parent;
    std::vector<std::pair<std::uint16_t, AafAuid>> properties;  // pid, property AUID
};

// A new file at `path` (a fresh writer).
void StartAafFile(AafFileWriter& writer, const std::string& path);
// Saves the writer's tree with the extra classes added to its MetaDictionary.
bool SaveAafFileWithClasses(AafFileWriter& writer, const std::vector<ExtraClass>& classes, std::string& error);

// A file source mob named `name` with `descriptor` and one slot of `length` samples; its id.
AafMobId AddFileSourceMob(AafFileWriter& writer, const std::string& name, std::unique_ptr<AafObject> descriptor,
                          std::int64_t length);
// A master mob (or composition mob, by class) whose slot 1 holds one source clip to (target, 1, start).
AafMobId AddReferencingMob(AafFileWriter& writer, const AafAuid& cls, const std::string& name, const AafMobId& target,
                           std::int64_t length, std::int64_t start);
// Embedded essence for the mob `mobId`.
void AddEssenceData(AafFileWriter& writer, const AafMobId& mobId, std::vector<std::uint8_t> bytes);
// A composition mob with one sound slot (rate 48000/1) holding `segment`; the mob.
AafObject* AddComposition(AafFileWriter& writer, const std::string& name, std::unique_ptr<AafObject> segment);

std::unique_ptr<AafObject> MakeSoundSequence();
// A file descriptor of class `cls` (48000 Hz, 1000 samples) with one network locator of `url`, or
// none when the url is empty.
std::unique_ptr<AafObject> MakeLocatedDescriptor(const AafAuid& cls, const std::string& url);
std::unique_ptr<AafObject> MakeSoundComponent(const AafAuid& cls, std::int64_t length);

// Imports `path` with a fresh SessionImport, stdout kept out of the test's output.
struct Imported {
    bool ok = false;
    SessionImport session;
};
Imported ImportFile(const std::string& path, const std::string& mediaFolder);

}  // namespace aaftest
