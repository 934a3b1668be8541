#pragma once
// Writes an object tree as an AAF structured-storage file through libgsf.
//
// Design note: the compound file has 512-byte sectors; the root storage carries the Root class id,
// every object is a storage whose class id is its class AUID, and every object's properties are one
// "properties" stream (0x4c, version 32, entry count, entries, then values). Strong references are
// child storages named "<property>-<pid hex>", collections are element storages "<name>{<key>}" with
// a "<name> index" stream, and weak references index the "referenced properties" table that is
// written beside the root's properties once every path is known. libgsf leaves the header's class id
// (bytes 8 to 23) zero, so the file kind is patched in after libgsf has closed the file.

#include "aaf/file/aaf_meta_dictionary.h"
#include "aaf/file/aaf_object.h"

#include <cstdio>
#include <string>
#include <vector>

// The AAF file kind of 512-byte-sector files, as it stands in the header (AUID byte form).
AafAuidBytes AafFileKind512Bytes();

// A child or collection name: "<property>-<pid hex>", the property name shortened in the middle
// when the whole would exceed `limit` characters (31 for references and streams, 21 for collections).
std::string AafChildName(const std::string& propertyName, std::uint16_t pid, std::size_t limit);

// Calls gsf_init once for the process.
void EnsureGsfReady();

// Writes `root` (a Root object holding the MetaDictionary and the Header) into `file`, which is open
// for writing at offset 0, then patches the file kind into the header. `dynamic` names
// the properties of local pids 0x8000 and above. False with a reason in `error`.
bool WriteAafStoredFile(std::FILE* file, const std::string& displayName, const AafObject& root,
                        const std::vector<AafDynamicProperty>& dynamic, std::string& error);
