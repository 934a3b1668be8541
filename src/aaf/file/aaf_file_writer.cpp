/*
 * Builds an AAF file as an object tree in memory and saves it through a temporary file.
 * CreateAafFile opens the temporary file and lays down the header, content storage and dictionary;
 * definitions and mobs are then added to that tree, and SaveAafFile serializes it and moves the
 * result to the final path. The writer owns the tree through root, while header, content and
 * dictionary are plain pointers into it. Saving ends in DiscardAafFile whether it succeeds or not,
 * so another file needs a new CreateAafFile call.
 */
#include "aaf/file/aaf_file_writer.h"

#include "aaf/file/aaf_ids.h"
#include "aaf/file/aaf_model.h"
#include "aaf/file/aaf_stored_writer.h"
#include "foundation/file_helpers.h"
#include "foundation/random_bytes.h"

#include <cerrno>
#include <unistd.h>

// Property ids leading from the root object to one definition set in the dictionary; weak
// references store this path together with the key of their target.
std::vector<std::uint16_t> AafDictionaryPath(std::uint16_t setPid) {
    return {kPidRootHeader, kPidHeaderDictionary, setPid};
}

AafObject* LookupAafDefinition(AafObject& dictionary, std::uint16_t setPid, const AafAuid& auid) {
    AafProperty* set = FindAafProperty(dictionary, setPid);
    if (!set) return nullptr;
    // Keys and objects are parallel lists, so the key found at index i belongs to object i. The
    // scan is linear and stops at the shorter list.
    std::vector<std::uint8_t> key = AafKeyBytes(auid);
    for (std::size_t i = 0; i < set->objects.size() && i < set->keys.size(); ++i)
        if (set->keys[i] == key) return set->objects[i].get();
    return nullptr;
}

// The set key is read from the definition's own identification property, so the two can't
// disagree. A null definition or one without that property gives nullptr, and since ownership was
// passed in, the refused object is destroyed.
AafObject* RegisterAafDefinition(AafObject& dictionary, std::uint16_t setPid, std::unique_ptr<AafObject> definition) {
    AafAuid auid;
    if (!definition || !GetAafAuid(*definition, kPidDefinitionObjectIdentification, auid)) return nullptr;
    return AddAafSetElement(dictionary, setPid, std::move(definition), kPidDefinitionObjectIdentification,
                            AafKeyBytes(auid));
}

std::unique_ptr<AafObject> MakeAafDefinition(const AafAuid& cls, const AafAuid& auid, const std::u16string& name,
                                             const std::u16string& description) {
    auto def = MakeAafObject(cls);
    SetAafAuidValue(*def, kPidDefinitionObjectIdentification, auid);
    SetAafString(*def, kPidDefinitionObjectName, name);
    // An empty description, or one starting with a NUL, leaves the property out altogether.
    if (!description.empty() && description[0] != 0)
        SetAafString(*def, kPidDefinitionObjectDescription, description);
    return def;
}

void SetAafDefinitionRef(AafObject& object, std::uint16_t pid, std::uint16_t setPid, const AafAuid& auid) {
    SetAafWeak(object, pid, AafDictionaryPath(setPid), kPidDefinitionObjectIdentification, AafKeyBytes(auid));
}

std::unique_ptr<AafObject> MakeAafMob(const AafAuid& cls) {
    AafMobId id;
    // The id is drawn before anything is built, so a failed random source gives nullptr and no mob
    // without an id.
    if (!NewAafMobId(id)) return nullptr;
    auto mob = MakeAafObject(cls);
    SetAafMobIdValue(*mob, kPidMobMobID, id);
    SetAafTimeStampNow(*mob, kPidMobLastModified);
    SetAafTimeStampNow(*mob, kPidMobCreationTime);
    return mob;
}

// Needs a header whose content storage is already in place, as CreateAafFile leaves it. The mob is
// filed under its own 32-byte id; one without an id is refused and destroyed.
AafObject* AddAafMob(AafObject& header, std::unique_ptr<AafObject> mob) {
    AafProperty* content = FindAafProperty(header, kPidHeaderContent);
    if (!mob || !content || content->objects.empty()) return nullptr;
    AafMobId id;
    if (!GetAafMobId(*mob, kPidMobMobID, id)) return nullptr;
    return AddAafSetElement(*content->objects.front(), kPidContentStorageMobs, std::move(mob), kPidMobMobID,
                            std::vector<std::uint8_t>(id.begin(), id.end()));
}

// Registering the same auid again returns the pid it already has and ignores the other arguments.
// New ones get 0xffff, then 0xfffe and so on, which relies on entries never being removed singly
// from the list.
std::uint16_t RegisterAafDynamicProperty(AafFileWriter& writer, const AafAuid& auid, const std::string& name,
                                         const AafAuid& type, const AafAuid& ownerClass) {
    for (const AafDynamicProperty& d : writer.dynamic)
        if (d.auid == auid) return d.pid;
    // Counting down from 0xffff, as other writers do, keeps clear of pids a reader may number up.
    AafDynamicProperty d{auid, name, static_cast<std::uint16_t>(0xffff - writer.dynamic.size()), type, ownerClass};
    writer.dynamic.push_back(d);
    return d.pid;
}

bool CreateAafFile(AafFileWriter& writer, const std::string& path, const AafProductIdentification& identity,
                   int& code) {
    // Drops whatever the writer still holds, so an earlier file that was not saved loses its tree
    // and its temporary file.
    DiscardAafFile(writer);
    int fd = CreateUniqueTempFile(path, writer.temporaryPath);
    if (fd < 0) {
        code = errno;
        writer.temporaryPath.clear();
        return false;
    }
    writer.temporary = fdopen(fd, "wb");
    if (!writer.temporary) {
        // errno is taken before the cleanup calls, which may overwrite it. The descriptor needs
        // its own close because DiscardAafFile closes only the stream, which is null here; it does
        // remove the temporary file.
        code = errno;
        close(fd);
        DiscardAafFile(writer);
        return false;
    }
    writer.path = path;
    writer.root = MakeAafObject(kClassRoot);
    writer.header = SetAafStrong(*writer.root, kPidRootHeader, MakeAafObject(kClassHeader));
    AafObject& header = *writer.header;
    SetAafUInt(header, kPidHeaderByteOrder, 0x4949, 2);
    SetAafTimeStampNow(header, kPidHeaderLastModified);
    SetAafBytes(header, kPidHeaderVersion, {1, 2});
    SetAafUInt(header, kPidHeaderObjectModelVersion, 1, 4);
    SetAafAuidValue(header, kPidHeaderOperationalPattern, kOpPatternEditProtocol);

    auto ident = MakeAafObject(kClassIdentification);
    SetAafString(*ident, kPidIdentificationCompanyName, identity.companyName);
    SetAafString(*ident, kPidIdentificationProductName, identity.productName);
    // Each version part is stored low byte first, so 0x0102 becomes 02 01, and the release type
    // follows as a single byte.
    std::vector<std::uint8_t> version;
    for (std::uint16_t part : identity.version) {
        version.push_back(static_cast<std::uint8_t>(part));
        version.push_back(static_cast<std::uint8_t>(part >> 8));
    }
    version.push_back(identity.releaseType);
    SetAafBytes(*ident, kPidIdentificationProductVersion, std::move(version));
    SetAafString(*ident, kPidIdentificationProductVersionString, u"");
    SetAafAuidValue(*ident, kPidIdentificationProductID, AafAuid{});
    SetAafTimeStampNow(*ident, kPidIdentificationDate);
    AafAuidBytes generation{};
    GenRandomBytes(generation.data(), generation.size());
    SetAafAuidValue(*ident, kPidIdentificationGenerationAUID, AafAuidFromBytes(generation.data()));
    AppendAafVector(header, kPidHeaderIdentificationList, std::move(ident));

    writer.content = SetAafStrong(header, kPidHeaderContent, MakeAafObject(kClassContentStorage));
    // Sets up the mob set with its key property before any mob exists; AddAafMob files mobs under
    // the same property.
    ResetAafProperty(*writer.content, kPidContentStorageMobs, kAafFormStrongSet).keyPid = kPidMobMobID;
    writer.dictionary = SetAafStrong(header, kPidHeaderDictionary, MakeAafObject(kClassDictionary));
    for (int i = 0; i < kAafDefinitionCount; ++i) {
        const AafDefinitionInfo& d = kAafDefinitions[i];
        if (d.group != AafDefinitionGroup::DataDefinitions) continue;
        // The stored name is the part after the last underscore, so "A_B" gives "B"; a name
        // without one is kept whole.
        const char* name = d.name;
        for (const char* c = d.name; *c; ++c)
            if (*c == '_') name = c + 1;
        RegisterAafDefinition(*writer.dictionary, kPidDictionaryDataDefinitions,
                              MakeAafDefinition(kClassDataDefinition, d.auid, AafAsciiString(name), AafAsciiString(d.description)));
    }
    return true;
}

void DiscardAafFile(AafFileWriter& writer) {
    if (writer.temporary) std::fclose(writer.temporary);
    writer.temporary = nullptr;
    // SaveAafFile clears this path after a successful move, so only an unfinished file is deleted
    // here.
    if (!writer.temporaryPath.empty()) unlink(writer.temporaryPath.c_str());
    writer.temporaryPath.clear();
    writer.root.reset();
    // These point into the tree just freed, so they must be cleared along with it.
    writer.header = writer.dictionary = writer.content = nullptr;
    writer.dynamic.clear();
}

bool SaveAafFile(AafFileWriter& writer, std::string& error) {
    if (!writer.root || !writer.temporary) {
        error = "no file open";
        return false;
    }
    // Built only now because it has to cover every dynamic property registered up to the save.
    SetAafStrong(*writer.root, kPidRootMetaDictionary, BuildAafMetaDictionary(writer.dynamic));
    // The MetaDictionary comes first among the root's properties, as readers expect it.
    std::swap(writer.root->properties.front(), writer.root->properties.back());
    bool ok = WriteAafStoredFile(writer.temporary, writer.temporaryPath, *writer.root, writer.dynamic, error);
    // A failed sync counts as a failed save: the move is skipped and the file at the final path is
    // not replaced.
    if (ok && fsync(fileno(writer.temporary)) != 0) {
        error = "cannot sync the file";
        ok = false;
    }
    std::fclose(writer.temporary);
    writer.temporary = nullptr;
    if (ok) {
        ok = CommitTempFile(writer.temporaryPath, writer.path);
        if (!ok) error = "cannot move the file to its path";
        if (ok) writer.temporaryPath.clear();
    }
    // After a failure the temporary path is still set, so this also deletes the partial file.
    DiscardAafFile(writer);
    return ok;
}
