/*
 * Turns the model's static tables into a tree of definition objects. BuildAafMetaDictionary walks
 * the classes and then the types, fills one object for each through the SetAaf helpers, and adds
 * it to one of two strong sets keyed by the bytes of its AUID. Definitions refer to each other
 * through weak references, which hold a path and a key instead of a pointer, so a class can name a
 * type or a class that is built later. Table entries link to one another by index, so those
 * indexes have to be in range. Nothing is kept between calls, and the caller owns the finished
 * tree.
 */
#include "aaf/file/aaf_meta_dictionary.h"

#include "aaf/file/aaf_ids.h"
#include "aaf/file/aaf_model.h"

#include <cstring>

// A path lists pids from the root object down: ResolveAafWeak follows every step but the last as a
// single strong reference and searches the last one as a set. The set pid must therefore stay
// last, and be the one BuildAafMetaDictionary adds the class definitions under.
std::vector<std::uint16_t> AafClassDefinitionsPath() {
    return {kPidRootMetaDictionary, kPidMetaDictionaryClassDefinitions};
}

std::vector<std::uint16_t> AafTypeDefinitionsPath() {
    return {kPidRootMetaDictionary, kPidMetaDictionaryTypeDefinitions};
}

// A boolean is stored as exactly one byte, 1 or 0.
static void SetBool(AafObject& object, std::uint16_t pid, bool value) {
    SetAafUInt(object, pid, value ? 1 : 0, 1);
}

// The key has to equal the bytes under which BuildAafMetaDictionary files the class, since a weak
// reference is resolved by comparing keys. Both sides get them from AafKeyBytes.
static void SetClassRef(AafObject& object, std::uint16_t pid, const AafAuid& target) {
    SetAafWeak(object, pid, AafClassDefinitionsPath(), kPidMetaDefinitionIdentification, AafKeyBytes(target));
}

// Here `type` is an index into kAafTypes, not an AUID, and it is used unchecked, so it must be a
// valid index.
static void SetTypeRef(AafObject& object, std::uint16_t pid, int type) {
    SetAafWeak(object, pid, AafTypeDefinitionsPath(), kPidMetaDefinitionIdentification,
               AafKeyBytes(kAafTypes[type].auid));
}

// The type comes as an AUID and not as a table index because an added property carries only the
// AUID of its type. It is stored as a plain AUID value, unlike the weak references that SetTypeRef
// writes.
static std::unique_ptr<AafObject> PropertyDefinition(const AafAuid& auid, const char* name,
                                                     const AafAuid& type, bool optional,
                                                     std::uint16_t pid, bool uniqueKey) {
    auto def = MakeAafObject(kClassPropertyDefinition);
    SetAafAuidValue(*def, kPidMetaDefinitionIdentification, auid);
    SetAafString(*def, kPidMetaDefinitionName, AafAsciiString(name));
    SetAafAuidValue(*def, kPidPropertyDefinitionType, type);
    SetBool(*def, kPidPropertyDefinitionIsOptional, optional);
    SetAafUInt(*def, kPidPropertyDefinitionLocalIdentification, pid, 2);
    SetBool(*def, kPidPropertyDefinitionIsUniqueIdentifier, uniqueKey);
    return def;
}

// Joins the texts into one block in which each keeps its own two-byte terminator, the only thing
// that separates them. "A" and "B" give 41 00 00 00 42 00 00 00; an empty list gives no bytes at
// all.
static std::vector<std::uint8_t> StringArray(const std::vector<const char*>& texts) {
    std::vector<std::uint8_t> out;
    for (const char* text : texts) {
        std::vector<std::uint8_t> one = AafUtf16Bytes(AafAsciiString(text));
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

static const AafAuid& TypeClass(AafTypeKind kind) {
    switch (kind) {
    case AafTypeKind::Integer: return kClassTypeDefinitionInteger;
    case AafTypeKind::Enumeration: return kClassTypeDefinitionEnumeration;
    case AafTypeKind::ExtendibleEnumeration: return kClassTypeDefinitionExtendibleEnumeration;
    case AafTypeKind::Record: return kClassTypeDefinitionRecord;
    case AafTypeKind::FixedArray: return kClassTypeDefinitionFixedArray;
    case AafTypeKind::VariableArray: return kClassTypeDefinitionVariableArray;
    case AafTypeKind::Set: return kClassTypeDefinitionSet;
    case AafTypeKind::String: return kClassTypeDefinitionString;
    case AafTypeKind::Rename: return kClassTypeDefinitionRename;
    case AafTypeKind::StrongReference: return kClassTypeDefinitionStrongObjectReference;
    case AafTypeKind::WeakReference: return kClassTypeDefinitionWeakObjectReference;
    case AafTypeKind::Stream: return kClassTypeDefinitionStream;
    case AafTypeKind::Indirect: return kClassTypeDefinitionIndirect;
    case AafTypeKind::Opaque: return kClassTypeDefinitionOpaque;
    case AafTypeKind::Character: return kClassTypeDefinitionCharacter;
    }
    // Reached only by a value outside the enumerators listed above. The switch has no default, so
    // a compiler can warn when a new kind is left out.
    return kClassTypeDefinitionStream;
}

// Writes the identification and name that all kinds share, then the properties of the one kind.
// The class picked by TypeClass and the case taken below both depend on t.kind, so a new kind
// needs an entry in both switches.
static std::unique_ptr<AafObject> TypeDefinition(const AafTypeInfo& t) {
    auto def = MakeAafObject(TypeClass(t.kind));
    SetAafAuidValue(*def, kPidMetaDefinitionIdentification, t.auid);
    SetAafString(*def, kPidMetaDefinitionName, AafAsciiString(t.name));
    switch (t.kind) {
    case AafTypeKind::Integer:
        SetAafUInt(*def, kPidTypeDefinitionIntegerSize, static_cast<std::uint64_t>(t.integerSize), 1);
        SetBool(*def, kPidTypeDefinitionIntegerIsSigned, t.isSigned);
        break;
    case AafTypeKind::StrongReference:
        SetClassRef(*def, kPidTypeDefinitionStrongObjectReferenceReferencedType,
                    kAafClasses[t.referencedClass].auid);
        break;
    case AafTypeKind::WeakReference: {
        SetClassRef(*def, kPidTypeDefinitionWeakObjectReferenceReferencedType,
                    kAafClasses[t.referencedClass].auid);
        std::vector<std::uint8_t> targets;
        for (int i = 0; i < t.targetCount; ++i) {
            AafAuidBytes b = AafAuidToBytes(kAafTargetSteps[t.firstTarget + t.targetCount + i].propertyAuid);
            targets.insert(targets.end(), b.begin(), b.end());
        }
        SetAafBytes(*def, kPidTypeDefinitionWeakObjectReferenceTargetSet, std::move(targets));
        break;
    }
    case AafTypeKind::Enumeration: {
        SetTypeRef(*def, kPidTypeDefinitionEnumerationElementType, t.elementType);
        // Names and values are parallel lists: the reader pairs them by position, so both must be
        // filled in the same loop and order.
        std::vector<const char*> names;
        std::vector<std::uint8_t> values;
        for (int i = 0; i < t.valueCount; ++i) {
            const AafEnumValue& v = kAafEnumValues[t.firstValue + i];
            names.push_back(v.name);
            // Each value takes eight bytes, lowest first, whatever the size of the element type.
            // The unsigned cast makes the shift well defined for negatives: 258 gives 02 01 and
            // six zero bytes, -1 gives eight ff bytes.
            for (int b = 0; b < 8; ++b)
                values.push_back(static_cast<std::uint8_t>(static_cast<unsigned long long>(v.value) >> (8 * b)));
        }
        SetAafBytes(*def, kPidTypeDefinitionEnumerationElementNames, StringArray(names));
        SetAafBytes(*def, kPidTypeDefinitionEnumerationElementValues, std::move(values));
        break;
    }
    // Values here are AUIDs of 16 bytes each instead of integers, and no element type is written.
    case AafTypeKind::ExtendibleEnumeration: {
        std::vector<const char*> names;
        std::vector<std::uint8_t> values;
        for (int i = 0; i < t.valueCount; ++i) {
            const AafEnumValue& v = kAafEnumValues[t.firstValue + i];
            names.push_back(v.name);
            AafAuidBytes b = AafAuidToBytes(v.auid);
            values.insert(values.end(), b.begin(), b.end());
        }
        SetAafBytes(*def, kPidTypeDefinitionExtendibleEnumerationElementNames, StringArray(names));
        SetAafBytes(*def, kPidTypeDefinitionExtendibleEnumerationElementValues, std::move(values));
        break;
    }
    case AafTypeKind::FixedArray:
        SetTypeRef(*def, kPidTypeDefinitionFixedArrayElementType, t.elementType);
        SetAafUInt(*def, kPidTypeDefinitionFixedArrayElementCount, static_cast<std::uint64_t>(t.count), 4);
        break;
    case AafTypeKind::VariableArray:
        SetTypeRef(*def, kPidTypeDefinitionVariableArrayElementType, t.elementType);
        break;
    case AafTypeKind::Set:
        SetTypeRef(*def, kPidTypeDefinitionSetElementType, t.elementType);
        break;
    case AafTypeKind::String:
        SetTypeRef(*def, kPidTypeDefinitionStringElementType, t.elementType);
        break;
    case AafTypeKind::Rename:
        SetTypeRef(*def, kPidTypeDefinitionRenameRenamedType, t.elementType);
        break;
    case AafTypeKind::Record: {
        std::vector<const char*> names;
        for (int i = 0; i < t.memberCount; ++i) {
            const AafRecordMember& m = kAafRecordMembers[t.firstMember + i];
            names.push_back(m.name);
            // Appends one reference per member, so the order of types matches the order of names
            // written after the loop. This has to be a vector, as two members may share a type and
            // their positions matter. A record without members gets no member types property, but
            // does get an empty names property.
            AddAafWeakElement(*def, kPidTypeDefinitionRecordMemberTypes, kAafFormWeakVector,
                              AafTypeDefinitionsPath(), kPidMetaDefinitionIdentification,
                              AafKeyBytes(kAafTypes[m.type].auid));
        }
        SetAafBytes(*def, kPidTypeDefinitionRecordMemberNames, StringArray(names));
        break;
    }
    // These kinds are fully described by their class, identification and name.
    case AafTypeKind::Stream:
    case AafTypeKind::Indirect:
    case AafTypeKind::Opaque:
    case AafTypeKind::Character:
        break;
    }
    return def;
}

std::unique_ptr<AafObject> BuildAafMetaDictionary(const std::vector<AafDynamicProperty>& dynamic) {
    auto meta = MakeAafObject(kClassMetaDictionary);
    for (int c = 0; c < kAafClassCount; ++c) {
        const AafClassInfo& info = kAafClasses[c];
        if (info.auid == kClassRoot) continue;
        auto def = MakeAafObject(kClassClassDefinition);
        SetAafAuidValue(*def, kPidMetaDefinitionIdentification, info.auid);
        SetAafString(*def, kPidMetaDefinitionName, AafAsciiString(info.name));
        // A class without a parent names itself.
        SetClassRef(*def, kPidClassDefinitionParentClass,
                    info.parent >= 0 ? kAafClasses[info.parent].auid : info.auid);
        SetBool(*def, kPidClassDefinitionIsConcrete, info.concrete);
        // A class owns one contiguous run of kAafProperties: first 5 and count 3 cover entries 5,
        // 6 and 7. Only its own properties are listed; inherited ones are found through the parent
        // class reference.
        for (int p = info.firstProperty; p < info.firstProperty + info.propertyCount; ++p) {
            const AafPropertyInfo& prop = kAafProperties[p];
            if (prop.pid == 0) continue;  // no fixed pid and not used by our files
            AddAafSetElement(*def, kPidClassDefinitionProperties,
                             PropertyDefinition(prop.auid, prop.name, kAafTypes[prop.type].auid,
                                                prop.optional, prop.pid, prop.uniqueKey),
                             kPidMetaDefinitionIdentification, AafKeyBytes(prop.auid));
        }
        // The whole list is scanned for each class, and an entry is added when its owner comes up,
        // so ownerClass must be a class of the model other than the Root. Added properties are
        // declared optional and never as a unique identifier.
        for (const AafDynamicProperty& d : dynamic) {
            if (!(d.ownerClass == info.auid)) continue;
            AddAafSetElement(*def, kPidClassDefinitionProperties,
                             PropertyDefinition(d.auid, d.name.c_str(), d.type, true, d.pid, false),
                             kPidMetaDefinitionIdentification, AafKeyBytes(d.auid));
        }
        // The definition is moved into the set here, which leaves `def` null, so all its
        // properties must be set before this point. AddAafSetElement does not look for duplicates;
        // the AUIDs in the table have to be distinct.
        AddAafSetElement(*meta, kPidMetaDictionaryClassDefinitions, std::move(def),
                         kPidMetaDefinitionIdentification, AafKeyBytes(info.auid));
    }
    for (int t = 0; t < kAafTypeCount; ++t)
        AddAafSetElement(*meta, kPidMetaDictionaryTypeDefinitions, TypeDefinition(kAafTypes[t]),
                         kPidMetaDefinitionIdentification, AafKeyBytes(kAafTypes[t].auid));
    return meta;
}
