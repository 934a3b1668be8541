/*
 * Turns an opened compound file into a tree of AafObject, one object per storage, and answers
 * later questions about that tree. ReadFromCompound first loads the table of referenced paths,
 * because weak references index into it, then lets ReadObject descend from the root storage
 * through ReadChild and ReadCollection. A single ReadState travels with the recursion and carries
 * the running totals and the first error. Once the tree stands, the class definitions in it are
 * mined for dynamic pids and extension classes. Streams left unread are reached later through the
 * compound file that the result keeps alive.
 */
#include "aaf/read/aaf_stored_reader.h"

#include "aaf/file/aaf_ids.h"
#include "aaf/file/aaf_model.h"
#include "aaf/read/aaf_compound_reader.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

// Bounds the recursion of ReadObject and ReadChild, and so the stack. The root is read at depth 0,
// so an object 64 levels below it is accepted and one at 65 fails the read.
constexpr int kMaxDepth = 64;
// A session of 50,000 clips holds some 580,000 objects; each object is a storage and a stream of
// the file, so the bound is met only by a file of tens of megabytes at least.
constexpr std::size_t kMaxObjects = 2000000;
// 64 MiB for one stream read into memory. A deferred stream does not pass through ReadWhole, so
// neither this limit nor the total below applies to it.
constexpr std::uint64_t kMaxStreamBytes = 64 << 20;
// 256 MiB for the sum of the streams read into memory in one run, so many streams that each fit
// the limit above cannot add up without end.
constexpr std::uint64_t kMaxTotalBytes = 256ull << 20;

// State of one read, shared by the whole recursion. Both pointers are borrowed from
// ReadFromCompound, whose shared pointer keeps the compound file alive while the tree is built.
struct ReadState {
    AafStoredFile* file = nullptr;
    const CompoundFile* compound = nullptr;
    AafReadOptions options;
    std::size_t objects = 0;
    std::uint64_t bytes = 0;
    std::string error;
};

// Keeps the first reason, which is the one nearest the cause, and ignores what callers add while
// the recursion unwinds. It returns false so that a check can fail and leave in one statement.
bool Fail(ReadState& state, const std::string& why) {
    if (state.error.empty()) state.error = why;
    return false;
}

// Both limits are tested on the size in the directory, before any byte is read. The sum cannot
// wrap, since each addend is at most 64 MiB and the read ends once the total passes 256 MiB. A
// stream read twice counts twice.
bool ReadWhole(ReadState& state, std::uint32_t entry, std::vector<std::uint8_t>& out) {
    const std::uint64_t size = state.compound->entries[entry].size;
    if (size > kMaxStreamBytes) return Fail(state, "stream too large");
    state.bytes += size;
    if (state.bytes > kMaxTotalBytes) return Fail(state, "file too large");
    std::string error;
    return ReadCompoundStream(*state.compound, entry, out, error) || Fail(state, error);
}

// A stored UTF-16 name (NUL-terminated within the value) as the UTF-8 name of the directory.
bool StoredName(const std::uint8_t* data, std::size_t size, std::string& out) {
    // An empty name is refused because the name is the key by which the child storage, index or
    // stream is then looked up.
    return CompoundUtf16Name(data, size, out) && !out.empty();
}

// Little-endian whatever the host, and fit for unaligned addresses: bytes 34 12 give 0x1234. The
// caller must have checked that two bytes are there, or four for Get32.
std::uint32_t Get16(const std::uint8_t* p) { return p[0] | p[1] << 8; }
std::uint32_t Get32(const std::uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }

// The stream `name` of `storage`; -1, failing the read, when there is no such stream.
int StreamNamed(ReadState& state, std::uint32_t storage, const std::string& name) {
    // A missing entry leaves -1 in `entry`, which the last return passes on after the failure is
    // recorded; an entry that is not a stream needs its own return, as its index is valid.
    const int entry = FindCompoundChild(*state.compound, storage, name);
    if (entry < 0) {
        Fail(state, "missing stream " + name);
    } else if (state.compound->entries[static_cast<std::size_t>(entry)].type != kCompoundStream) {
        Fail(state, name + " is a storage");
        return -1;
    }
    return entry;
}

bool ReadStreamNamed(ReadState& state, std::uint32_t storage, const std::string& name,
                     std::vector<std::uint8_t>& out) {
    const int entry = StreamNamed(state, storage, name);
    return entry >= 0 && ReadWhole(state, static_cast<std::uint32_t>(entry), out);
}

bool ReadObject(ReadState& state, std::uint32_t storage, AafObject& object, int depth);

// A data stream left unread: the file keeps the compound file open to read it later.
bool KeepStreamOpen(ReadState& state, std::uint32_t storage, AafProperty& p) {
    const int entry = StreamNamed(state, storage, p.storedName);
    if (entry < 0) return false;
    // The property stores a position in the file's deferredStreams, not the compound entry itself,
    // so a reader goes through two steps: property to list, list to directory entry. p.data stays
    // empty.
    p.deferredStream = static_cast<int>(state.file->deferredStreams.size());
    state.file->deferredStreams.push_back(static_cast<std::uint32_t>(entry));
    return true;
}

// The class of a child object comes from the class id in its storage's directory entry, not from
// the parent's property. This is the one place where depth grows, so each level of nesting is
// counted once, for single references and collections alike.
bool ReadChild(ReadState& state, std::uint32_t storage, const std::string& name,
               std::unique_ptr<AafObject>& out, int depth) {
    const int child = FindCompoundChild(*state.compound, storage, name);
    if (child < 0) return Fail(state, "missing storage " + name);
    const CompoundEntry& entry = state.compound->entries[static_cast<std::size_t>(child)];
    if (entry.type != kCompoundStorage) return Fail(state, name + " is not a storage");
    out = std::make_unique<AafObject>();
    out->classId = AafAuidFromBytes(entry.classId.data());
    return ReadObject(state, static_cast<std::uint32_t>(child), *out, depth + 1);
}

// Reads a strong vector or set from its index stream: a 4-byte count, 8 bytes passed over here,
// then for a set a 2-byte key pid and a 1-byte key size. The entries follow at byte 12 for a
// vector and at byte 15 for a set.
bool ReadCollection(ReadState& state, std::uint32_t storage, AafProperty& p, int depth) {
    std::vector<std::uint8_t> index;
    if (!ReadStreamNamed(state, storage, p.storedName + " index", index)) return false;
    if (index.size() < 12) return Fail(state, "collection index too short");
    std::uint32_t count = Get32(index.data());
    std::size_t at = 12;
    std::size_t keySize = 0;
    bool set = p.form == kAafFormStrongSet;
    if (set) {
        if (index.size() < 15) return Fail(state, "set index too short");
        p.keyPid = static_cast<std::uint16_t>(Get16(index.data() + 12));
        keySize = index[14];
        at = 15;
    }
    // A vector entry is the 4-byte element number. A set entry adds 4 bytes passed over here and
    // the key. With 16-byte keys an entry is 24 bytes, so a set of 3 needs 15 + 72 = 87 bytes.
    std::size_t entry = 4 + (set ? 4 + keySize : 0);
    // The division comes first so that a huge count is refused before it is multiplied. The second
    // test then demands an exact fit, with no bytes left over.
    if (count > (index.size() - at) / entry || index.size() - at != count * entry)
        return Fail(state, "collection index of the wrong size");
    for (std::uint32_t i = 0; i < count; ++i, at += entry) {
        char suffix[16];
        // The storage is named by the number stored in the entry, not by its position, in
        // lower-case hex without padding: element 26 of collection "X" is the storage "X{1a}". The
        // longest suffix, "{ffffffff}", takes 11 bytes with its NUL.
        std::snprintf(suffix, sizeof suffix, "{%x}", static_cast<unsigned>(Get32(index.data() + at)));
        std::unique_ptr<AafObject> element;
        if (!ReadChild(state, storage, p.storedName + suffix, element, depth)) return false;
        // Objects and keys grow together, so in a set keys[i] belongs to objects[i]; a vector
        // leaves keys empty.
        p.objects.push_back(std::move(element));
        if (set) p.keys.emplace_back(index.begin() + static_cast<long>(at + 8),
                                     index.begin() + static_cast<long>(at + 8 + keySize));
    }
    return true;
}

// Copies the path into the property, so the reference can be followed without going back to the
// table. It needs referencedPaths filled beforehand, and a file without the table fails at its
// first weak reference.
bool TablePath(ReadState& state, std::uint32_t tableIndex, AafProperty& p) {
    if (tableIndex >= state.file->referencedPaths.size())
        return Fail(state, "weak reference outside the referenced properties");
    p.weakTableIndex = static_cast<int>(tableIndex);
    p.targetPath = state.file->referencedPaths[tableIndex];
    return true;
}

// Reads the "properties" stream of one storage: a 4-byte head (two fixed bytes and a count),
// `count` entries of 6 bytes (pid, form, value size), then the values back to back in the order of
// the entries. With 3 entries the values start at 4 + 18 = 22. Child objects are read depth first,
// as their properties are met.
bool ReadObject(ReadState& state, std::uint32_t storage, AafObject& object, int depth) {
    if (depth > kMaxDepth) return Fail(state, "objects nested too deeply");
    // Counted before anything is read, the root included, so the limit holds for the tree as a
    // whole and not for one branch.
    if (++state.objects > kMaxObjects) return Fail(state, "too many objects");
    std::vector<std::uint8_t> stream;
    if (!ReadStreamNamed(state, storage, "properties", stream)) return false;
    if (stream.size() < 4 || stream[0] != 0x4c || stream[1] != 32) return Fail(state, "bad properties stream");
    std::size_t count = Get16(stream.data() + 2);
    std::size_t at = 4 + count * 6;
    if (at > stream.size()) return Fail(state, "properties stream cut short");
    for (std::size_t e = 0; e < count; ++e) {
        const std::uint8_t* entry = stream.data() + 4 + e * 6;
        std::size_t size = Get16(entry + 4);
        // `at` never passes the end of the stream, by the check before the loop and by this one on
        // each turn, so the subtraction cannot wrap.
        if (size > stream.size() - at) return Fail(state, "property value outside its stream");
        const std::uint8_t* value = stream.data() + at;
        at += size;
        AafProperty p;
        p.pid = static_cast<std::uint16_t>(Get16(entry));
        p.form = static_cast<std::uint16_t>(Get16(entry + 2));
        switch (p.form) {
        case kAafFormStrongRef: {
            if (!StoredName(value, size, p.storedName)) return Fail(state, "bad child name");
            std::unique_ptr<AafObject> child;
            if (!ReadChild(state, storage, p.storedName, child, depth)) return false;
            p.objects.push_back(std::move(child));
            break;
        }
        case kAafFormStrongVector:
        case kAafFormStrongSet:
            if (!StoredName(value, size, p.storedName)) return Fail(state, "bad collection name");
            if (!ReadCollection(state, storage, p, depth)) return false;
            break;
        // The value is a 2-byte table index, a 2-byte key pid, a 1-byte key size and the key; a
        // 16-byte key makes 21 bytes. The size is tested against 5 first, because value[4] is read
        // in the same condition.
        case kAafFormWeakRef: {
            if (size < 5 || size != 5u + value[4]) return Fail(state, "bad weak reference");
            if (!TablePath(state, Get16(value), p)) return false;
            p.keyPid = static_cast<std::uint16_t>(Get16(value + 2));
            p.keys.emplace_back(value + 5, value + size);
            break;
        }
        case kAafFormWeakVector:
        case kAafFormWeakSet: {
            if (!StoredName(value, size, p.storedName)) return Fail(state, "bad collection name");
            std::vector<std::uint8_t> index;
            if (!ReadStreamNamed(state, storage, p.storedName + " index", index)) return false;
            if (index.size() < 9) return Fail(state, "weak collection index too short");
            std::uint32_t n = Get32(index.data());
            std::size_t keySize = index[8];
            // The index has a 9-byte head (4-byte count, 2-byte table index, 2-byte key pid,
            // 1-byte key size) and then the bare keys: 2 keys of 16 bytes make 41. A key size of
            // zero is taken apart to avoid dividing by it, and passes only with a count of zero.
            if (keySize == 0 ? n != 0 : (index.size() - 9) / keySize < n || index.size() - 9 != n * keySize)
                return Fail(state, "weak collection index of the wrong size");
            if (!TablePath(state, Get16(index.data() + 4), p)) return false;
            p.keyPid = static_cast<std::uint16_t>(Get16(index.data() + 6));
            for (std::uint32_t i = 0; i < n; ++i)
                p.keys.emplace_back(index.begin() + static_cast<long>(9 + i * keySize),
                                    index.begin() + static_cast<long>(9 + (i + 1) * keySize));
            break;
        }
        case kAafFormDataStream:
            // The stream's name follows one leading byte, which is why the name is read from value
            // + 1.
            if (size < 3 || value[0] != 0x55 || !StoredName(value + 1, size - 1, p.storedName))
                return Fail(state, "bad stream name");
            // Either way the stream must exist, so a missing one fails the read now and not when
            // it is copied. Deferring changes only where the bytes are found later.
            if (state.options.deferDataStreams) {
                if (!KeepStreamOpen(state, storage, p)) return false;
            } else if (!ReadStreamNamed(state, storage, p.storedName, p.data)) {
                return false;
            }
            break;
        default:
            p.data.assign(value, value + size);  // data, and forms no writer uses, kept as they are
            break;
        }
        // Reached only when the property was read whole, so the object lists complete properties
        // in the order the file stores them.
        object.properties.push_back(std::move(p));
    }
    return true;
}

// Collects pid and AUID pairs from the property definitions of every class in the dictionary. Pids
// below 0x8000 are left out, since AafLocalPid finds those in the model. A missing dictionary or
// an incomplete definition is passed over without failing the read.
void MapDynamicPids(AafStoredFile& file) {
    const AafObject* meta = AafChild(file.root, kPidRootMetaDictionary);
    const auto* classes = meta ? AafElements(*meta, kPidMetaDictionaryClassDefinitions) : nullptr;
    if (!classes) return;
    for (const auto& cls : *classes) {
        const auto* props = AafElements(*cls, kPidClassDefinitionProperties);
        if (!props) continue;
        for (const auto& prop : *props) {
            std::uint64_t pid = 0;
            AafAuid auid;
            if (GetAafUInt(*prop, kPidPropertyDefinitionLocalIdentification, pid) && pid >= 0x8000 &&
                GetAafAuid(*prop, kPidMetaDefinitionIdentification, auid))
                file.dynamicPids.emplace_back(static_cast<std::uint16_t>(pid), auid);
        }
    }
}

// Every class the MetaDictionary declares beyond the model, with its nearest known ancestor, sorted
// by AUID bytes. Each class's parent chain is followed once (a loop ends it), so a file with many
// classes costs n log n.
void MapExtensionClasses(AafStoredFile& file) {
    const AafObject* meta = AafChild(file.root, kPidRootMetaDictionary);
    const auto* classes = meta ? AafElements(*meta, kPidMetaDictionaryClassDefinitions) : nullptr;
    if (!classes) return;
    std::map<AafAuidBytes, AafAuidBytes> parents;  // class -> parent, for classes outside the model
    for (const auto& cls : *classes) {
        AafAuid id;
        // Classes the model knows stay out of `parents`. The walk below relies on this: an id not
        // found there is either a model class, where the chain ends well, or one nobody declares.
        if (!GetAafAuid(*cls, kPidMetaDefinitionIdentification, id) || FindAafClass(id) >= 0) continue;
        const AafProperty* parent = FindAafProperty(*cls, kPidClassDefinitionParentClass);
        // The parent is taken only from a single 16-byte key. Otherwise the class stays its own
        // parent, which the walk sees as a loop and resolves to -1.
        AafAuidBytes parentId = AafAuidToBytes(id);  // a class without a parent names itself
        if (parent && parent->keys.size() == 1 && parent->keys.front().size() == 16)
            std::copy(parent->keys.front().begin(), parent->keys.front().end(), parentId.begin());
        // If the file declares a class twice, emplace keeps the first declaration.
        parents.emplace(AafAuidToBytes(id), parentId);
    }
    std::map<AafAuidBytes, int> known;  // resolved classes; -2 while a chain is being followed
    for (const auto& entry : parents) {
        std::vector<AafAuidBytes> chain;
        AafAuidBytes at = entry.first;
        int result = -1;
        // Climbs until it meets a resolved class, a loop, or an id outside `parents`. With A under
        // B under model class 7, the walk from A marks A and B, then resolves both to 7; the later
        // walk from B finds its answer at once.
        for (;;) {
            auto done = known.find(at);
            if (done != known.end()) {
                result = done->second == -2 ? -1 : done->second;  // -2: a loop
                break;
            }
            auto next = parents.find(at);
            if (next == parents.end()) {
                result = FindAafClass(AafAuidFromBytes(at.data()));
                break;
            }
            known[at] = -2;
            chain.push_back(at);
            at = next->second;
        }
        // Replaces each -2 of this walk before the next one starts, so a -2 met while climbing can
        // only come from the same chain, which is what makes it proof of a loop.
        for (const AafAuidBytes& cls : chain) known[cls] = result;
    }
    // The map iterates in the order of the AUID bytes, and that gives extensionClasses the order
    // the binary search in AafClassIndex depends on.
    for (const auto& [id, index] : known)
        if (parents.count(id)) file.extensionClasses.emplace_back(AafAuidFromBytes(id.data()), index);
}

bool ReadFromCompound(std::shared_ptr<CompoundFile> compound, AafStoredFile& out, std::string& error,
                      const AafReadOptions& options) {
    std::memcpy(out.headerClassId.data(), compound->header.data() + 8, 16);
    // The header stores the size as a power of two: a shift of 9 gives 512 bytes, 12 gives 4096.
    out.sectorSize = 1 << compound->sectorShift;
    out.rootClassId = AafAuidFromBytes(compound->entries[0].classId.data());
    out.root.classId = out.rootClassId;

    ReadState state;
    state.file = &out;
    state.compound = compound.get();
    state.options = options;
    bool ok = true;
    std::vector<std::uint8_t> table;
    const int tableStream = FindCompoundChild(*compound, 0, "referenced properties");
    // A file without this table is not refused here, since only weak references need it.
    if (tableStream >= 0) {
        ok = compound->entries[static_cast<std::size_t>(tableStream)].type == kCompoundStream
                 ? ReadWhole(state, static_cast<std::uint32_t>(tableStream), table)
                 : Fail(state, "referenced properties is a storage");
        // The table has a 7-byte head: one fixed byte, a 2-byte number of paths and a 4-byte
        // number of pids. The pids follow, 2 bytes each, and a zero ends each path. Paths {3} and
        // {5, 6} are stored as 3 0 5 6 0, which is 2 paths, 5 pids and 17 bytes.
        if (ok && (table.size() < 7 || table[0] != 0x4c)) ok = Fail(state, "bad referenced properties");
        if (ok) {
            std::size_t paths = Get16(table.data() + 1);
            std::uint32_t pids = Get32(table.data() + 3);
            if (pids > (table.size() - 7) / 2) ok = Fail(state, "referenced properties cut short");
            std::vector<std::uint16_t> path;
            for (std::uint32_t i = 0; ok && i < pids; ++i) {
                std::uint16_t pid = static_cast<std::uint16_t>(Get16(table.data() + 7 + 2 * i));
                if (pid == 0) {
                    out.referencedPaths.push_back(std::move(path));
                    // The vector was just moved from, so it is cleared to be surely empty for the
                    // next path.
                    path.clear();
                } else {
                    path.push_back(pid);
                }
            }
            // A path still open here lacks its closing zero, so the table is refused even if the
            // number of paths matches.
            if (ok && (out.referencedPaths.size() != paths || !path.empty()))
                ok = Fail(state, "referenced properties of the wrong count");
        }
    }
    ok = ok && ReadObject(state, 0, out.root, 0);
    if (ok) MapDynamicPids(out);
    if (ok) MapExtensionClasses(out);
    // The compound file is handed over only when a deferred stream needs it; otherwise it is
    // released on return. This comes last because state.compound points into it during the read.
    if (ok && !out.deferredStreams.empty()) out.compound = std::move(compound);
    // On failure `out` may hold part of a tree. With the list empty, its deferred properties
    // report size 0 and copy nothing.
    if (!ok) out.deferredStreams.clear();
    error = state.error;
    return ok;
}

}  // namespace

bool ReadAafStoredFile(const std::string& path, AafStoredFile& out, std::string& error) {
    return ReadAafStoredFile(path, out, error, AafReadOptions{});
}

bool ReadAafStoredMemory(const std::uint8_t* data, std::size_t size, AafStoredFile& out, std::string& error) {
    return ReadAafStoredMemory(data, size, out, error, AafReadOptions{});
}

bool ReadAafStoredFile(const std::string& path, AafStoredFile& out, std::string& error, const AafReadOptions& options) {
    // Starts from a fresh value, so the vectors filled by push_back hold nothing from an earlier
    // read, even when opening fails.
    out = AafStoredFile{};
    auto compound = std::make_shared<CompoundFile>();
    if (!OpenCompoundFile(path, *compound, error)) return false;
    return ReadFromCompound(std::move(compound), out, error, options);
}

bool ReadAafStoredMemory(const std::uint8_t* data, std::size_t size, AafStoredFile& out, std::string& error,
                         const AafReadOptions& options) {
    out = AafStoredFile{};
    auto compound = std::make_shared<CompoundFile>();
    if (!OpenCompoundMemory(data, size, *compound, error)) return false;
    return ReadFromCompound(std::move(compound), out, error, options);
}

// The file's own mapping is searched first, then the model. The first match wins if the dictionary
// names the AUID twice.
std::uint16_t AafLocalPid(const AafStoredFile& file, const AafAuid& auid) {
    for (const auto& [pid, property] : file.dynamicPids)
        if (property == auid) return pid;
    int index = FindAafPropertyByAuid(auid);
    return index >= 0 ? kAafProperties[index].pid : 0;
}

std::uint64_t AafDataStreamSize(const AafStoredFile& file, const AafProperty& stream) {
    if (stream.deferredStream < 0) return stream.data.size();
    // Covers a property whose read failed, or one paired with a different AafStoredFile that has
    // too few streams: the answer is 0 bytes, not an access out of range.
    if (!file.compound || static_cast<std::size_t>(stream.deferredStream) >= file.deferredStreams.size()) return 0;
    return file.compound->entries[file.deferredStreams[static_cast<std::size_t>(stream.deferredStream)]].size;
}

std::uint64_t CopyAafDataStream(const AafStoredFile& file, const AafProperty& stream, std::size_t pieceSize,
                                const std::function<bool(const std::uint8_t* data, std::size_t size)>& sink) {
    // A piece of zero bytes would never advance the loop below.
    if (pieceSize == 0) return 0;
    if (stream.deferredStream < 0) {
        std::uint64_t done = 0;
        while (done < stream.data.size()) {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(pieceSize, stream.data.size() - done));
            // The piece a sink refuses counts as handed out. With pieces of 1 MiB, a stream of
            // 2,500,000 bytes comes as 1048576, 1048576 and 402848; refusing the second returns
            // 2097152.
            if (!sink(stream.data.data() + done, n)) return done + n;
            done += n;
        }
        return done;
    }
    if (!file.compound || static_cast<std::size_t>(stream.deferredStream) >= file.deferredStreams.size()) return 0;
    return CopyCompoundStream(*file.compound, file.deferredStreams[static_cast<std::size_t>(stream.deferredStream)],
                              pieceSize, sink);
}

// The model answers first, so a file cannot redefine a class the model knows. The search must
// compare stored bytes, the order MapExtensionClasses left. lower_bound may stop at the next
// greater class, hence the equality test. A class that is found can still give -1, when its chain
// led to no known ancestor.
int AafClassIndex(const AafStoredFile& file, const AafAuid& classId) {
    int index = FindAafClass(classId);
    if (index >= 0 || file.extensionClasses.empty()) return index;
    const AafAuidBytes key = AafAuidToBytes(classId);
    auto found = std::lower_bound(file.extensionClasses.begin(), file.extensionClasses.end(), key,
                                  [](const std::pair<AafAuid, int>& entry, const AafAuidBytes& k) {
                                      return AafAuidToBytes(entry.first) < k;
                                  });
    return found != file.extensionClasses.end() && found->first == classId ? found->second : -1;
}

// An extension class stands in as its nearest known ancestor, so an object of a class unknown to
// the model still counts as every model class above it.
bool AafObjectIsA(const AafStoredFile& file, const AafObject& object, int ancestor) {
    return AafClassIsA(AafClassIndex(file, object.classId), ancestor);
}
