/*
 * Turns a tree of AafObjects into a compound file in one depth-first walk. WriteObject goes
 * through an object's properties in order, creates the streams and, through WriteChildObject, the
 * child storages they need, and ends with the "properties" stream that describes them. The two
 * call each other down the tree and share a WriteState, which collects the weak-reference paths
 * met on the way. WriteAafStoredFile drives the walk, writes those paths as a table, closes the
 * compound file and then patches its header; that order is fixed.
 */
#include "aaf/file/aaf_stored_writer.h"

#include "aaf/file/aaf_ids.h"
#include "aaf/file/aaf_model.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <mutex>

AafAuidBytes AafFileKind512Bytes() {
    return AafAuidToBytes(AafAuid{0x42464141, 0x000d, 0x4d4f, {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0xff}});
}

std::string AafChildName(const std::string& propertyName, std::uint16_t pid, std::size_t limit) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%x", pid);
    // The pid suffix is kept whole, so shortened names of different properties stay distinct. Its
    // dash counts in `used`: pid 0x4403 takes 5 characters and leaves 26 of 31.
    std::size_t used = std::string(hex).size() + 1;
    std::size_t room = limit > used ? limit - used : 0;
    std::string name = propertyName;
    if (name.size() > room) {
        // With room 26, a longer name keeps its first 13 and last 12 characters around a dash.
        std::size_t head = room / 2;
        std::size_t tail = room - head - (room > 0 ? 1 : 0);
        name = name.substr(0, head) + "-" + name.substr(name.size() - tail);
    }
    return name + "-" + hex;
}

void EnsureGsfReady() {
    static std::once_flag once;
    // Callers on several threads may arrive at once: one runs gsf_init and the others wait for it.
    std::call_once(once, [] { gsf_init(); });
}

namespace {

struct WriteState {
    const std::vector<AafDynamicProperty>* dynamic = nullptr;
    std::vector<std::vector<std::uint16_t>> paths;  // the referenced-properties table
    std::string error;
};

// A pid found in neither table still gets a usable name, since AafChildName adds the pid to
// "Property".
std::string PropertyName(const WriteState& state, std::uint16_t pid) {
    for (const AafDynamicProperty& d : *state.dynamic)
        if (d.pid == pid) return d.name;
    int index = FindAafPropertyByPid(pid);
    return index >= 0 ? kAafProperties[index].name : "Property";
}

// Equal paths share one entry. Weak references store the returned position, so entries must not
// move before the table is written.
std::uint16_t PathIndex(WriteState& state, const std::vector<std::uint16_t>& path) {
    for (std::size_t i = 0; i < state.paths.size(); ++i)
        if (state.paths[i] == path) return static_cast<std::uint16_t>(i);
    state.paths.push_back(path);
    return static_cast<std::uint16_t>(state.paths.size() - 1);
}

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

void PutName(std::vector<std::uint8_t>& out, const std::string& name) {
    for (char c : name) Put16(out, static_cast<unsigned char>(c));
    Put16(out, 0);
}

bool WriteStream(GsfOutfile* storage, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    GsfOutput* stream = gsf_outfile_new_child(storage, name.c_str(), FALSE);
    if (!stream) return false;
    // Empty bytes still leave a stream, and the close comes before `&& ok` so that it runs after a
    // failed write too.
    bool ok = bytes.empty() || gsf_output_write(stream, bytes.size(), bytes.data());
    ok = gsf_output_close(stream) && ok;
    g_object_unref(stream);
    return ok;
}

bool WriteObject(WriteState& state, GsfOutfile* storage, const AafObject& object, int depth);

bool WriteChildObject(WriteState& state, GsfOutfile* storage, const std::string& name,
                      const AafObject& object, int depth) {
    GsfOutput* child = gsf_outfile_new_child(storage, name.c_str(), TRUE);
    if (!child) {
        state.error = "cannot create storage " + name;
        return false;
    }
    AafAuidBytes cls = AafAuidToBytes(object.classId);
    gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(child), cls.data());
    bool ok = WriteObject(state, GSF_OUTFILE(child), object, depth + 1);
    ok = gsf_output_close(child) && ok;
    g_object_unref(child);
    return ok;
}

bool WriteObject(WriteState& state, GsfOutfile* storage, const AafObject& object, int depth) {
    // Bounds the recursion through WriteChildObject; the root is at depth 0.
    if (depth > 200) {
        state.error = "objects nested too deeply";
        return false;
    }
    // An entry holds pid, form and value size but no offset, so values must be appended in the
    // order of their entries.
    std::vector<std::uint8_t> entries;
    std::vector<std::uint8_t> values;
    for (const AafProperty& p : object.properties) {
        std::vector<std::uint8_t> value;
        switch (p.form) {
        case kAafFormData:
            value = p.data;
            break;
        case kAafFormDataStream: {
            // The bytes go into a stream of their own, so the 16-bit value size does not limit
            // them.
            std::string name = AafChildName(PropertyName(state, p.pid), p.pid, 31);
            value.push_back(0x55);
            PutName(value, name);
            if (!WriteStream(storage, name, p.data)) {
                state.error = "cannot write stream " + name;
                return false;
            }
            break;
        }
        case kAafFormStrongRef: {
            // `continue` goes on to the next property, so a reference without exactly one object
            // gets neither entry nor storage.
            if (p.objects.size() != 1) continue;
            std::string name = AafChildName(PropertyName(state, p.pid), p.pid, 31);
            PutName(value, name);
            if (!WriteChildObject(state, storage, name, *p.objects.front(), depth)) return false;
            break;
        }
        case kAafFormStrongVector:
        case kAafFormStrongSet: {
            // A limit of 21 leaves 10 of a compound file's 31 name characters for the element
            // suffix: two braces and up to 8 hex digits.
            std::string name = AafChildName(PropertyName(state, p.pid), p.pid, 21);
            PutName(value, name);
            std::vector<std::uint8_t> index;
            std::uint32_t count = static_cast<std::uint32_t>(p.objects.size());
            Put32(index, count);
            Put32(index, count);
            Put32(index, 0xffffffffu);
            bool set = p.form == kAafFormStrongSet;
            // One key size holds for the whole set, taken from the first key; a missing or
            // different-sized key then fails the write. A set without keys gets size 0, and its
            // empty keys pass.
            std::size_t keySize = set && !p.keys.empty() ? p.keys.front().size() : 0;
            if (set) {
                Put16(index, p.keyPid);
                index.push_back(static_cast<std::uint8_t>(keySize));
            }
            // Position `i` names the element in both places, in hex in the storage name: element
            // 10 is "{a}".
            for (std::uint32_t i = 0; i < count; ++i) {
                char suffix[16];
                std::snprintf(suffix, sizeof suffix, "{%x}", i);
                if (!WriteChildObject(state, storage, name + suffix, *p.objects[i], depth)) return false;
                Put32(index, i);
                if (set) {
                    Put32(index, 1);
                    const std::vector<std::uint8_t>& key = i < p.keys.size() ? p.keys[i] : std::vector<std::uint8_t>{};
                    if (key.size() != keySize) {
                        state.error = "set keys of unequal size in " + name;
                        return false;
                    }
                    index.insert(index.end(), key.begin(), key.end());
                }
            }
            if (!WriteStream(storage, name + " index", index)) {
                state.error = "cannot write index of " + name;
                return false;
            }
            break;
        }
        case kAafFormWeakRef: {
            if (p.keys.size() != 1) continue;
            // With a 16-byte AUID key the value is 2 + 2 + 1 + 16 = 21 bytes.
            Put16(value, PathIndex(state, p.targetPath));
            Put16(value, p.keyPid);
            value.push_back(static_cast<std::uint8_t>(p.keys.front().size()));
            value.insert(value.end(), p.keys.front().begin(), p.keys.front().end());
            break;
        }
        case kAafFormWeakVector:
        case kAafFormWeakSet: {
            // Elements are keys, not objects, so no storages are made. Three 16-byte keys give an
            // index of 4 + 2 + 2 + 1 + 48 = 57 bytes.
            std::string name = AafChildName(PropertyName(state, p.pid), p.pid, 21);
            PutName(value, name);
            std::vector<std::uint8_t> index;
            Put32(index, static_cast<std::uint32_t>(p.keys.size()));
            Put16(index, PathIndex(state, p.targetPath));
            Put16(index, p.keyPid);
            index.push_back(static_cast<std::uint8_t>(p.keys.empty() ? 0 : p.keys.front().size()));
            for (const std::vector<std::uint8_t>& key : p.keys) index.insert(index.end(), key.begin(), key.end());
            if (!WriteStream(storage, name + " index", index)) {
                state.error = "cannot write index of " + name;
                return false;
            }
            break;
        }
        default:
            state.error = "unknown stored form";
            return false;
        }
        // An entry has 16 bits for the size, so a larger value is refused rather than cut.
        if (value.size() > 0xffff) {
            state.error = "property value too large";
            return false;
        }
        Put16(entries, p.pid);
        Put16(entries, p.form);
        Put16(entries, static_cast<std::uint32_t>(value.size()));
        values.insert(values.end(), value.begin(), value.end());
    }
    // The count comes from the entries, 6 bytes each, since skipped properties have none. Two
    // values of 8 and 21 bytes give 4 + 12 + 29 = 45 bytes.
    std::vector<std::uint8_t> stream;
    stream.reserve(4 + entries.size() + values.size());
    stream.push_back(0x4c);
    stream.push_back(32);
    Put16(stream, static_cast<std::uint32_t>(entries.size() / 6));
    stream.insert(stream.end(), entries.begin(), entries.end());
    stream.insert(stream.end(), values.begin(), values.end());
    if (!WriteStream(storage, "properties", stream)) {
        state.error = "cannot write properties";
        return false;
    }
    return true;
}

}  // namespace

bool WriteAafStoredFile(std::FILE* file, const std::string& displayName, const AafObject& root,
                        const std::vector<AafDynamicProperty>& dynamic, std::string& error) {
    EnsureGsfReady();
    // TRUE keeps `file` open after the sink is closed, as the header patch below still writes to
    // it.
    GsfOutput* sink = gsf_output_stdio_new_FILE(displayName.c_str(), file, TRUE);
    if (!sink) {
        error = "cannot open output";
        return false;
    }
    GsfOutfile* ole = gsf_outfile_msole_new_full(sink, 512, 64);
    if (!ole) {
        g_object_unref(sink);
        error = "cannot start compound file";
        return false;
    }
    AafAuidBytes rootClass = AafAuidToBytes(kClassRoot);
    gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole), rootClass.data());

    WriteState state;
    state.dynamic = &dynamic;
    bool ok = WriteObject(state, ole, root, 0);
    if (ok) {
        // `paths` is complete only after the walk. `pids` counts the closing zeros too: paths of 2
        // and 3 pids give 3 + 4 = 7.
        std::vector<std::uint8_t> table;
        table.push_back(0x4c);
        Put16(table, static_cast<std::uint32_t>(state.paths.size()));
        std::uint32_t pids = 0;
        for (const auto& path : state.paths) pids += static_cast<std::uint32_t>(path.size() + 1);
        Put32(table, pids);
        for (const auto& path : state.paths) {
            for (std::uint16_t pid : path) Put16(table, pid);
            Put16(table, 0);
        }
        ok = WriteStream(ole, "referenced properties", table);
        if (!ok) state.error = "cannot write referenced properties";
    }
    // Runs after a failed walk too; a failed close sets the reason only if the walk and the table
    // succeeded.
    bool closed = gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
    // Closing the compound file closes its sink too.
    if (!gsf_output_is_closed(sink)) closed = gsf_output_close(sink) && closed;
    g_object_unref(sink);
    if (ok && !closed) state.error = "compound file not completed";
    ok = ok && closed;
    if (ok) {
        AafAuidBytes kind = AafFileKind512Bytes();
        // Fills offsets 8 to 23; the flush brings out write errors that stdio could otherwise
        // still hold back.
        ok = std::fseek(file, 8, SEEK_SET) == 0 && std::fwrite(kind.data(), 1, kind.size(), file) == kind.size() &&
             std::fflush(file) == 0;
        if (!ok) state.error = "cannot write the file kind";
    }
    error = state.error;
    return ok;
}
