#pragma once
// An AAF file being written: the object tree in memory, kept until it is saved whole.
//
// Design note: creating the file makes an exclusive temporary file beside the target path (nothing
// is written at the path itself); saving writes the whole compound file into it, patches the file
// kind, syncs, and renames it over the path. A write that is abandoned or fails removes the temporary
// file, so the path never holds a half-written file. The bookkeeping that other programs expect is
// filled here: the header (byte order, version, times, identification, operational pattern), the
// dictionary's data definitions, each mob's id and times, and the MetaDictionary at save time.

#include "aaf/file/aaf_meta_dictionary.h"
#include "aaf/file/aaf_object.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct AafProductIdentification {
    std::u16string companyName;
    std::u16string productName;
    std::uint16_t version[4] = {};
    std::uint8_t releaseType = 0;
};

struct AafFileWriter {
    std::unique_ptr<AafObject> root;
    AafObject* header = nullptr;
    AafObject* dictionary = nullptr;
    AafObject* content = nullptr;
    std::vector<AafDynamicProperty> dynamic;
    std::string path;
    std::string temporaryPath;
    std::FILE* temporary = nullptr;
};

// Creates the temporary file beside `path` and the header of a new file. False with the system's
// error code in `code` when the file cannot be created.
bool CreateAafFile(AafFileWriter& writer, const std::string& path, const AafProductIdentification& identity,
                   int& code);
// Writes the file and moves it to its path; the writer is closed either way. False with a reason.
bool SaveAafFile(AafFileWriter& writer, std::string& error);
// Drops an unsaved file: its temporary file is removed.
void DiscardAafFile(AafFileWriter& writer);

// Weak-reference paths of the dictionary's definition sets and of the content's mobs.
std::vector<std::uint16_t> AafDictionaryPath(std::uint16_t setPid);

// The definition of `auid` in the dictionary set `setPid`, or null.
AafObject* LookupAafDefinition(AafObject& dictionary, std::uint16_t setPid, const AafAuid& auid);
// Adds a definition object (its Identification set) to the dictionary set `setPid`.
AafObject* RegisterAafDefinition(AafObject& dictionary, std::uint16_t setPid, std::unique_ptr<AafObject> definition);
// A new DefinitionObject of class `cls` with identification, name and (when not empty) description.
std::unique_ptr<AafObject> MakeAafDefinition(const AafAuid& cls, const AafAuid& auid, const std::u16string& name,
                                             const std::u16string& description);
// Points `object`'s weak reference `pid` at the definition `auid` of dictionary set `setPid`.
void SetAafDefinitionRef(AafObject& object, std::uint16_t pid, std::uint16_t setPid, const AafAuid& auid);

// A new mob of class `cls` with a fresh mob id and its times; null when no id could be made.
std::unique_ptr<AafObject> MakeAafMob(const AafAuid& cls);
// Adds a mob to the header's content storage (keyed by its mob id); returns it.
AafObject* AddAafMob(AafObject& header, std::unique_ptr<AafObject> mob);
// The local pid of an added property (0x8000 and above), registered on first use.
std::uint16_t RegisterAafDynamicProperty(AafFileWriter& writer, const AafAuid& auid, const std::string& name,
                                         const AafAuid& type, const AafAuid& ownerClass);
