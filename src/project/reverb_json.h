#pragma once
// The reverb settings as the JSON member "reverb", written alike into the project file and a print
// record.

struct JsonWriter;
struct ReverbSettings;

// Writes "reverb": {enabled, size, decay, damping, preDelay, diffusion, modulation, macro when
// `withMacro`, groupSends}. Every bus's send is kept; readers that know only the first three take
// those. A print record keeps the mixer's one-knob setting (`withMacro`); the project file does not.
void WriteReverbMember(JsonWriter& writer, const ReverbSettings& reverb, bool withMacro);
