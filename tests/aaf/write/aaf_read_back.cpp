/*
 * Checks a written AAF file at two levels and turns parts of it into short texts a test can
 * compare. CheckStoredStructure works on the raw header and, through libgsf, on the storages,
 * while CheckStorage descends the tree with one Walk that collects the problems. The other
 * functions take an AafStoredFile that has already been read: lookups by class, mob id and slot id
 * narrow down the mobs, and DescribeSequence chains them to describe a slot's components. Two more
 * recursive passes over that object tree look for absent required properties and unresolved weak
 * references. The checks return strings and assert nothing, so the calling test decides what
 * counts as a failure.
 */
#include "aaf/write/aaf_read_back.h"

#include "aaf/file/aaf_ids.h"
#include "aaf/file/aaf_model.h"
#include "aaf/file/aaf_stored_writer.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>

#include <cstring>
#include <fstream>

namespace aaftest {

namespace {

// Little-endian whatever the host: bytes 34 12 give 0x1234. There is no bounds check, so the
// caller must know that two bytes are there.
std::uint32_t U16(const std::uint8_t* p) { return p[0] | p[1] << 8; }
std::uint32_t U32(const std::uint8_t* p) { return U16(p) | U16(p + 2) << 16; }

// Sizes the buffer from the whole stream, so it expects an input that has just been opened and not
// yet read from. The reference stays with the caller, who must release it.
std::vector<std::uint8_t> ReadInput(GsfInput* input) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(gsf_input_size(input)));
    if (!bytes.empty()) gsf_input_read(input, bytes.size(), bytes.data());
    return bytes;
}

// Keeps the low byte of each 16-bit unit and stops at the terminator, so 41 00 62 00 00 00 gives
// "Ab". That suits plain ASCII names; a unit above 0xFF would lose its high byte.
std::string NameOf(const std::uint8_t* value, std::size_t size) {
    std::string name;
    // Testing i + 1 against size leaves out an odd last byte and, unlike size - 1, cannot wrap
    // round when size is zero.
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        std::uint32_t unit = U16(value + i);
        if (unit == 0) break;
        name.push_back(static_cast<char>(unit));
    }
    return name;
}

// State shared by the whole recursion. With tablePaths at 0 every weak reference index counts as
// outside the table, so it has to be set before the walk starts.
struct Walk {
    std::size_t tablePaths = 0;
    std::vector<std::string> problems;
};

// Checks one storage's properties stream, then recurses into the child storages its entries name.
// A bad header or size sum ends the check of this storage only, because later offsets would mean
// nothing; its siblings are still visited. The storage is borrowed, and where is the path put in
// front of each message.
void CheckStorage(Walk& walk, GsfInfile* storage, const std::string& where) {
    GsfInput* props = gsf_infile_child_by_name(storage, "properties");
    if (!props) {
        walk.problems.push_back(where + ": no properties stream");
        return;
    }
    std::vector<std::uint8_t> s = ReadInput(props);
    g_object_unref(props);
    if (s.size() < 4 || s[0] != 0x4c || s[1] != 32) {
        walk.problems.push_back(where + ": properties stream header");
        return;
    }
    std::size_t count = U16(s.data() + 2);
    // The stream is a 4-byte header, 6 bytes per entry, then the values in entry order. Two
    // entries with values of 4 and 10 bytes need 4 + 12 + 14 = 30 bytes.
    std::size_t total = 4 + 6 * count;
    for (std::size_t e = 0; e < count; ++e) total += U16(s.data() + 4 + 6 * e + 4);
    // An exact match is required because the loop below takes value pointers from these sizes
    // without checking them against the end again.
    if (total != s.size()) {
        walk.problems.push_back(where + ": entry sizes do not add up to the stream");
        return;
    }
    std::size_t at = 4 + 6 * count;
    for (std::size_t e = 0; e < count; ++e) {
        std::uint32_t form = U16(s.data() + 4 + 6 * e + 2);
        std::size_t size = U16(s.data() + 4 + 6 * e + 4);
        const std::uint8_t* value = s.data() + at;
        // Advanced before any of the continue statements below, so that a skipped entry does not
        // shift the values of those after it.
        at += size;
        if (form == 0x02 && U16(value) >= walk.tablePaths)
            walk.problems.push_back(where + ": weak reference outside the table");
        // The value of this form is the name of a single child storage, which must exist and carry
        // the id of a known class that is not abstract.
        if (form == 0x22) {
            std::string name = NameOf(value, size);
            GsfInput* child = gsf_infile_child_by_name(storage, name.c_str());
            if (!child) {
                walk.problems.push_back(where + ": missing " + name);
                continue;
            }
            std::uint8_t cls[16];
            gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(child), cls);
            int index = FindAafClass(AafAuidFromBytes(cls));
            if (index < 0 || !kAafClasses[index].concrete) walk.problems.push_back(where + "/" + name + ": class id");
            // The recursion reads from the child, so the reference is dropped only afterwards.
            CheckStorage(walk, GSF_INFILE(child), where + "/" + name);
            g_object_unref(child);
        }
        // These four forms are collections whose value names a separate "<name> index" stream. For
        // 0x32 and 0x3a the elements are child storages as well; for 0x12 and 0x1a the index
        // stream is all there is to check.
        if (form == 0x32 || form == 0x3a || form == 0x12 || form == 0x1a) {
            std::string name = NameOf(value, size);
            GsfInput* indexStream = gsf_infile_child_by_name(storage, (name + " index").c_str());
            if (!indexStream) {
                walk.problems.push_back(where + ": missing index of " + name);
                continue;
            }
            std::vector<std::uint8_t> index = ReadInput(indexStream);
            g_object_unref(indexStream);
            if (form == 0x12 || form == 0x1a) {
                // The length test comes first so that a short stream is reported without its path
                // index, at bytes 4 and 5, being read.
                if (index.size() < 9 || U16(index.data() + 4) >= walk.tablePaths)
                    walk.problems.push_back(where + ": weak collection index outside the table");
                continue;
            }
            std::uint32_t listed = U32(index.data());
            int storages = 0;
            int children = gsf_infile_num_children(storage);
            for (int i = 0; i < children; ++i) {
                std::string childName = gsf_infile_name_by_index(storage, i);
                // The brace belongs to the prefix: for a collection "Slots" it accepts "Slots{0}"
                // but neither "Slots index" nor the elements of a collection whose name merely
                // begins with "Slots".
                if (childName.rfind(name + "{", 0) != 0) continue;
                ++storages;
                GsfInput* child = gsf_infile_child_by_index(storage, i);
                std::uint8_t cls[16];
                gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(child), cls);
                int classIndex = FindAafClass(AafAuidFromBytes(cls));
                if (classIndex < 0 || !kAafClasses[classIndex].concrete)
                    walk.problems.push_back(where + "/" + childName + ": class id");
                CheckStorage(walk, GSF_INFILE(child), where + "/" + childName);
                g_object_unref(child);
            }
            // Catches a difference either way: an index listing 3 elements beside 2 storages, or a
            // storage the index does not list. Elements with a bad class id still count as
            // storages.
            if (static_cast<int>(listed) != storages)
                walk.problems.push_back(where + ": index of " + name + " lists " + std::to_string(listed) +
                                        " elements for " + std::to_string(storages) + " storages");
        }
    }
}

}  // namespace

// Reads the first 512 bytes directly, then opens the file again through libgsf. A file that is too
// short or cannot be opened as a compound file returns just that one message, in place of anything
// gathered so far.
std::vector<std::string> CheckStoredStructure(const std::string& path) {
    Walk walk;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> head(512);
    if (!in.read(reinterpret_cast<char*>(head.data()), 512)) return {"file shorter than a header"};
    AafAuidBytes kind = AafFileKind512Bytes();
    if (std::memcmp(head.data() + 8, kind.data(), 16) != 0) walk.problems.push_back("header class id");
    // The compound file header stores the sector size as a power of two, so 9 means 512 bytes.
    if (U16(head.data() + 30) != 9) walk.problems.push_back("sector size");
    EnsureGsfReady();
    GsfInput* input = gsf_input_stdio_new(path.c_str(), nullptr);
    GsfInfile* ole = input ? gsf_infile_msole_new(input, nullptr) : nullptr;
    if (!ole) {
        if (input) g_object_unref(input);
        return {"not a compound file"};
    }
    std::uint8_t cls[16];
    gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(ole), cls);
    if (!(AafAuidFromBytes(cls) == kClassRoot)) walk.problems.push_back("root class id");
    // Has to be read before CheckStorage, which compares each weak reference index with the count.
    // The count is the 16-bit value after the first byte; without a table it stays 0 and any weak
    // reference is reported.
    GsfInput* table = gsf_infile_child_by_name(ole, "referenced properties");
    if (table) {
        std::vector<std::uint8_t> t = ReadInput(table);
        g_object_unref(table);
        if (t.size() >= 3) walk.tablePaths = U16(t.data() + 1);
    }
    CheckStorage(walk, ole, "");
    g_object_unref(ole);
    g_object_unref(input);
    return walk.problems;
}

// Returns pointers into file, which must outlive them. A missing header, content storage or mob
// list gives an empty result.
std::vector<const AafObject*> Mobs(const AafStoredFile& file) {
    std::vector<const AafObject*> out;
    const AafObject* header = AafChild(file.root, kPidRootHeader);
    const AafObject* content = header ? AafChild(*header, kPidHeaderContent) : nullptr;
    const auto* mobs = content ? AafElements(*content, kPidContentStorageMobs) : nullptr;
    if (mobs)
        for (const auto& mob : *mobs) out.push_back(mob.get());
    return out;
}

const AafObject* CompositionMob(const AafStoredFile& file) {
    for (const AafObject* mob : Mobs(file))
        if (mob->classId == kClassCompositionMob) return mob;
    return nullptr;
}

// The id is compared only after it was read, so a mob without one is passed over.
const AafObject* MobById(const AafStoredFile& file, const AafMobId& id) {
    for (const AafObject* mob : Mobs(file)) {
        AafMobId own;
        if (GetAafMobId(*mob, kPidMobMobID, own) && own == id) return mob;
    }
    return nullptr;
}

const AafObject* SlotById(const AafObject& mob, std::uint32_t slotId) {
    const auto* slots = AafElements(mob, kPidMobSlots);
    if (!slots) return nullptr;
    for (const auto& slot : *slots) {
        std::uint64_t id = 0;
        if (GetAafUInt(*slot, kPidMobSlotSlotID, id) && id == slotId) return slot.get();
    }
    return nullptr;
}

std::string Name(const AafObject& object, std::uint16_t pid) {
    std::string name;
    GetAafStringUtf8(object, pid, name);
    return name;
}

// The class picks the letter. Besides the forms listed in the header, D is a dissolve, O any other
// operation, S a nested sequence given by length alone and "?" any other class. Inputs of an
// operation are described by recursion, so a gain over a clip reads like
// "G1000{K1/2}(C1000@0:one)".
std::string DescribeComponent(const AafStoredFile& file, const AafObject& c) {
    std::int64_t length = 0;
    GetAafInt(c, kPidComponentLength, length);
    std::string len = std::to_string(length);
    if (c.classId == kClassFiller) return "F" + len;
    if (c.classId == kClassTransition) {
        std::int64_t cut = 0;
        GetAafInt(c, kPidTransitionCutPoint, cut);
        return "T" + len + "/" + std::to_string(cut);
    }
    if (c.classId == kClassSourceClip) {
        std::int64_t start = 0;
        GetAafInt(c, kPidSourceClipStartTime, start);
        AafMobId id{};
        GetAafMobId(c, kPidSourceReferenceSourceID, id);
        const AafObject* master = MobById(file, id);
        // A "?" in place of the name means no mob in the file has the id the clip refers to.
        return "C" + len + "@" + std::to_string(start) + ":" + (master ? Name(*master, kPidMobName) : "?");
    }
    if (c.classId == kClassOperationGroup) {
        AafAuid op;
        const AafProperty* operation = FindAafProperty(c, kPidOperationGroupOperation);
        std::string inputs;
        const auto* segments = AafElements(c, kPidOperationGroupInputSegments);
        if (segments)
            for (const auto& s : *segments) inputs += (inputs.empty() ? "" : ",") + DescribeComponent(file, *s);
        // The operation is a weak reference, so its name comes from the definition its first key
        // leads to. If that is not found the name becomes "?" and the prefix below falls to "O".
        const AafObject* def = operation ? ResolveAafWeak(file.root, operation->targetPath, operation->keys.front()) : nullptr;
        std::string opName = def ? Name(*def, kPidDefinitionObjectName) : "?";
        if (opName == "Audio Channel Combiner") return "M" + len + "(" + inputs + ")";
        std::string params;
        const auto* list = AafElements(c, kPidOperationGroupParameters);
        if (list)
            for (const auto& p : *list) {
                if (p->classId == kClassConstantValue) {
                    const AafProperty* v = FindAafProperty(*p, kPidConstantValueValue);
                    // The two 32-bit halves of the rational sit at bytes 17 and 21, which makes 17
                    // + 4 + 4 = 25 bytes in all. A value of another size adds nothing to the text.
                    if (v && v->data.size() == 25)
                        params += "K" + std::to_string(static_cast<std::int32_t>(U32(v->data.data() + 17))) + "/" +
                                  std::to_string(static_cast<std::int32_t>(U32(v->data.data() + 21)));
                } else if (p->classId == kClassVaryingValue) {
                    const auto* points = AafElements(*p, kPidVaryingValuePointList);
                    params += "V" + std::to_string(points ? points->size() : 0);
                }
            }
        std::string prefix = opName == "Mono Audio Gain" ? "G" : opName == "Mono Audio Dissolve" ? "D" : "O";
        return prefix + len + "{" + params + "}(" + inputs + ")";
    }
    if (c.classId == kClassSequence) return "S" + len;
    return "?" + len;
}

// A missing mob, slot, segment or component list all end in the single text "no sequence", so a
// caller may probe slot ids that do not exist.
std::vector<std::string> DescribeSequence(const AafStoredFile& file, std::uint32_t slotId) {
    std::vector<std::string> out;
    const AafObject* mob = CompositionMob(file);
    const AafObject* slot = mob ? SlotById(*mob, slotId) : nullptr;
    const AafObject* sequence = slot ? AafChild(*slot, kPidMobSlotSegment) : nullptr;
    const auto* components = sequence ? AafElements(*sequence, kPidSequenceComponents) : nullptr;
    if (!components) return {"no sequence"};
    for (const auto& c : *components) out.push_back(DescribeComponent(file, *c));
    return out;
}

}  // namespace aaftest

namespace aaftest {

namespace {

// Climbs from the object's class through its parents, so inherited properties are required too,
// then does the same for every owned object. An object of unknown class reports nothing itself,
// but its children are still checked.
void CheckRequired(const AafObject& object, std::vector<std::string>& missing) {
    for (int cls = FindAafClass(object.classId); cls >= 0; cls = kAafClasses[cls].parent) {
        const AafClassInfo& info = kAafClasses[cls];
        // A class's properties are one contiguous run of kAafProperties: first 10 and count 3
        // cover 10, 11 and 12.
        for (int p = info.firstProperty; p < info.firstProperty + info.propertyCount; ++p) {
            const AafPropertyInfo& prop = kAafProperties[p];
            if (prop.optional || prop.pid == kPidInterchangeObjectObjClass) continue;
            // The message names the object's own class even when a parent declares the property.
            // The lookup cannot fail here, since the loop runs only for a known class.
            if (!FindAafProperty(object, prop.pid))
                missing.push_back(std::string(kAafClasses[FindAafClass(object.classId)].name) + "." + prop.name);
        }
    }
    for (const AafProperty& p : object.properties)
        for (const auto& child : p.objects) CheckRequired(*child, missing);
}

}  // namespace

std::vector<std::string> MissingRequiredProperties(const AafStoredFile& file) {
    std::vector<std::string> missing;
    CheckRequired(file.root, missing);
    return missing;
}

}  // namespace aaftest

namespace aaftest {

namespace {

// Keys are resolved from the file's root whatever object holds them, which is why file is passed
// down unchanged. Each key is tested alone, so a vector with two dead keys adds the same text
// twice.
void CheckWeak(const AafStoredFile& file, const AafObject& object, std::vector<std::string>& unresolved) {
    for (const AafProperty& p : object.properties) {
        if (p.form == 0x02 || p.form == 0x12 || p.form == 0x1a) {
            for (const auto& key : p.keys) {
                if (ResolveAafWeak(file.root, p.targetPath, key)) continue;
                int cls = FindAafClass(object.classId);
                unresolved.push_back(std::string(cls >= 0 ? kAafClasses[cls].name : "?") + "." + std::to_string(p.pid));
            }
        }
        for (const auto& child : p.objects) CheckWeak(file, *child, unresolved);
    }
}

}  // namespace

std::vector<std::string> UnresolvedWeakReferences(const AafStoredFile& file) {
    std::vector<std::string> unresolved;
    CheckWeak(file, file.root, unresolved);
    return unresolved;
}

}  // namespace aaftest
