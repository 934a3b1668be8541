#include "aaf/reconform/aaf_import_fixtures.h"

#include "aaf/file/aaf_ids.h"
#include "aaf/file/aaf_meta_dictionary.h"
#include "aaf/file/aaf_model.h"
#include "aaf/file/aaf_stored_writer.h"
#include "aaf/reconform/aaf_timeline_import.h"
#include "aaf/write/aaf_source_essence.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace aaftest {

void StartAafFile(AafFileWriter& writer, const std::string& path) {
    AafProductIdentification identity;
    identity.companyName = u"Other Maker";
    identity.productName = u"Other Tool";
    int code = 0;
    ASSERT_TRUE(CreateAafFile(writer, path, identity, code)) << code;
}

bool SaveAafFileWithClasses(AafFileWriter& writer, const std::vector<ExtraClass>& classes, std::string& error) {
    if (classes.empty()) return SaveAafFile(writer, error);
    std::unique_ptr<AafObject> meta = BuildAafMetaDictionary(writer.dynamic);
    for (const ExtraClass& c : classes) {
        auto def = MakeAafObject(kClassClassDefinition);
        SetAafAuidValue(*def, kPidMetaDefinitionIdentification, c.auid);
        SetAafString(*def, kPidMetaDefinitionName, u"ExtendedClass");
        SetAafWeak(*def, kPidClassDefinitionParentClass, AafClassDefinitionsPath(), kPidMetaDefinitionIdentification,
                   AafKeyBytes(c.parent));
        SetAafUInt(*def, kPidClassDefinitionIsConcrete, 1, 1);
        ResetAafProperty(*def, kPidClassDefinitionProperties, kAafFormStrongSet).keyPid = kPidMetaDefinitionIdentification;
        for (const auto& [pid, auid] : c.properties) {
            auto prop = MakeAafObject(kClassPropertyDefinition);
            SetAafAuidValue(*prop, kPidMetaDefinitionIdentification, auid);
            SetAafString(*prop, kPidMetaDefinitionName, u"ExtendedProperty");
            SetAafAuidValue(*prop, kPidPropertyDefinitionType, kTypeInt32);
            SetAafUInt(*prop, kPidPropertyDefinitionIsOptional, 1, 1);
            SetAafUInt(*prop, kPidPropertyDefinitionLocalIdentification, pid, 2);
            AddAafSetElement(*def, kPidClassDefinitionProperties, std::move(prop), kPidMetaDefinitionIdentification,
                             AafKeyBytes(auid));
        }
        AddAafSetElement(*meta, kPidMetaDictionaryClassDefinitions, std::move(def), kPidMetaDefinitionIdentification,
                         AafKeyBytes(c.auid));
    }
    SetAafStrong(*writer.root, kPidRootMetaDictionary, std::move(meta));
    std::swap(writer.root->properties.front(), writer.root->properties.back());
    std::FILE* out = std::fopen(writer.path.c_str(), "wb");
    if (!out) {
        error = "cannot create";
        DiscardAafFile(writer);
        return false;
    }
    bool ok = WriteAafStoredFile(out, writer.path, *writer.root, writer.dynamic, error);
    std::fclose(out);
    DiscardAafFile(writer);
    return ok;
}

std::unique_ptr<AafObject> MakeSoundComponent(const AafAuid& cls, std::int64_t length) {
    auto component = MakeAafObject(cls);
    SetAafDefinitionRef(*component, kPidComponentDataDefinition, kPidDictionaryDataDefinitions, kDataDefSound);
    SetAafInt64(*component, kPidComponentLength, length);
    return component;
}

std::unique_ptr<AafObject> MakeSoundSequence() {
    auto sequence = MakeSoundComponent(kClassSequence, 0);
    ResetAafProperty(*sequence, kPidSequenceComponents, kAafFormStrongVector);
    return sequence;
}

std::unique_ptr<AafObject> MakeLocatedDescriptor(const AafAuid& cls, const std::string& url) {
    auto descriptor = MakeAafObject(cls);
    SetAafRational(*descriptor, kPidFileDescriptorSampleRate, 48000, 1);
    SetAafInt64(*descriptor, kPidFileDescriptorLength, 1000);
    if (!url.empty()) {
        auto locator = MakeAafObject(kClassNetworkLocator);
        SetAafString(*locator, kPidNetworkLocatorURLString, Utf8ToAafString(url));
        AppendAafVector(*descriptor, kPidEssenceDescriptorLocator, std::move(locator));
    }
    return descriptor;
}

AafMobId AddFileSourceMob(AafFileWriter& writer, const std::string& name, std::unique_ptr<AafObject> descriptor,
                          std::int64_t length) {
    std::unique_ptr<AafObject> mob = MakeAafMob(kClassSourceMob);
    SetAafString(*mob, kPidMobName, Utf8ToAafString(name));
    if (descriptor) SetAafStrong(*mob, kPidSourceMobEssenceDescription, std::move(descriptor));
    AppendAafTimelineSlot(*mob, 48000, MakeAafSourceClip(length, AafMobId{}, 0, 0), 1, u"Audio");
    AafMobId id{};
    GetAafMobId(*mob, kPidMobMobID, id);
    AddAafMob(*writer.header, std::move(mob));
    return id;
}

AafMobId AddReferencingMob(AafFileWriter& writer, const AafAuid& cls, const std::string& name, const AafMobId& target,
                           std::int64_t length, std::int64_t start) {
    std::unique_ptr<AafObject> mob = MakeAafMob(cls);
    SetAafString(*mob, kPidMobName, Utf8ToAafString(name));
    AppendAafTimelineSlot(*mob, 48000, MakeAafSourceClip(length, target, 1, start), 1, u"Audio");
    AafMobId id{};
    GetAafMobId(*mob, kPidMobMobID, id);
    AddAafMob(*writer.header, std::move(mob));
    return id;
}

void AddEssenceData(AafFileWriter& writer, const AafMobId& mobId, std::vector<std::uint8_t> bytes) {
    auto data = MakeAafObject(kClassEssenceData);
    SetAafMobIdValue(*data, kPidEssenceDataMobID, mobId);
    AafProperty& stream = ResetAafProperty(*data, kPidEssenceDataData, kAafFormDataStream);
    stream.data = std::move(bytes);
    AddAafSetElement(*writer.content, kPidContentStorageEssenceData, std::move(data), kPidEssenceDataMobID,
                     std::vector<std::uint8_t>(mobId.begin(), mobId.end()));
}

AafObject* AddComposition(AafFileWriter& writer, const std::string& name, std::unique_ptr<AafObject> segment) {
    std::unique_ptr<AafObject> mob = MakeAafMob(kClassCompositionMob);
    SetAafString(*mob, kPidMobName, Utf8ToAafString(name));
    AppendAafTimelineSlot(*mob, 48000, std::move(segment), 1, u"A1");
    return AddAafMob(*writer.header, std::move(mob));
}

Imported ImportFile(const std::string& path, const std::string& mediaFolder) {
    Imported result;
    result.ok = ImportAafTimeline(path, mediaFolder, result.session);
    return result;
}

}  // namespace aaftest
