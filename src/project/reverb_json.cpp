/*
 * Writes the reverb settings as one JSON object.
 */
#include "project/reverb_json.h"

#include "foundation/json_member_writers.h"
#include "foundation/json_writer.h"
#include "project/reverb_settings.h"

// The fields are separate atomics read one after another, so a change made meanwhile can show in
// some members and not in others.
void WriteReverbMember(JsonWriter& writer, const ReverbSettings& reverb, bool withMacro) {
    writer.WriteKey("reverb");
    writer.BeginObject();
    writer.WriteBool("enabled", reverb.enabled);
    writer.WriteNumber("size", reverb.size);
    writer.WriteNumber("decay", reverb.decay);
    writer.WriteNumber("damping", reverb.damping);
    writer.WriteNumber("preDelay", reverb.preDelay);
    writer.WriteNumber("diffusion", reverb.diffusion);
    writer.WriteNumber("modulation", reverb.modulation);
    if (withMacro) writer.WriteNumber("macro", reverb.macro);
    // The array writer takes plain floats, so the atomic sends are copied out first.
    WriteJsonNumberArray(writer, "groupSends", ReverbSendValues(reverb));
    writer.EndObject();
}
