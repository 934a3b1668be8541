#pragma once
// Test helpers that look at written AAF files: a structural walk through libgsf alone (compound
// file header, class ids, "properties" streams, collection indexes, weak reference indexes), and a
// reading of the composition through the layer's reader, described as short texts.

#include "aaf/read/aaf_stored_reader.h"

#include <string>
#include <vector>

namespace aaftest {

// Problems found in the file's stored structure; empty when it is sound.
std::vector<std::string> CheckStoredStructure(const std::string& path);

// The content storage's mobs.
std::vector<const AafObject*> Mobs(const AafStoredFile& file);
const AafObject* CompositionMob(const AafStoredFile& file);
const AafObject* MobById(const AafStoredFile& file, const AafMobId& id);
const AafObject* SlotById(const AafObject& mob, std::uint32_t slotId);
std::string Name(const AafObject& object, std::uint16_t pid);

// One text per component of the slot's sequence: "F<len>" filler, "T<len>/<cut>" transition,
// "C<len>@<start>:<master name>" source clip, "G<len>{K<num>/<den>}(...)" a gain group with a
// constant amplitude, "G<len>{V<points>}(...)" one with a varying amplitude, "M<len>(a,b,...)" a
// channel combiner.
std::vector<std::string> DescribeSequence(const AafStoredFile& file, std::uint32_t slotId);
std::string DescribeComponent(const AafStoredFile& file, const AafObject& component);

}  // namespace aaftest

namespace aaftest {

// "<class>.<property>" for every required property (ObjClass aside, which the storage's class id
// stands for) that an object of the file lacks.
std::vector<std::string> MissingRequiredProperties(const AafStoredFile& file);

}  // namespace aaftest

namespace aaftest {

// "<class>.<pid>" for every weak reference of the file (single, vector or set) whose key finds
// no object in its target set.
std::vector<std::string> UnresolvedWeakReferences(const AafStoredFile& file);

}  // namespace aaftest
