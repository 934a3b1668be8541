#pragma once
// What one AAF export is given: the export job fills it from its settings and the delivery plan and
// hands it to the AAF writer.

#include <map>
#include <string>
#include <vector>

#include "audio/render/voice.h"
#include "export/wav/exported_file.h"
#include "project/bus_layout.h"
#include "project/layer.h"
#include "project/reverb_settings.h"

struct MixEngine;
struct Event;
struct UserShape;

// Everything one AAF export is given: the job fills it from its settings and the delivery plan.
// Pointers are optional inputs ("none"), owned by the caller for the duration of the call.
struct AafExportArgs {
    std::string outDir;                              // folder chosen for the export
    const std::vector<Layer>* layers = nullptr;      // the delivered layers of the plan
    const MixEngine* engine = nullptr;               // holds the rendered Voice of every session layer
    int sampleRate = 48000;
    std::vector<std::string> busNames;               // by bus index
    bool withHandles = true;
    float handleDuration = 0.0f;                     // seconds; negative: the whole source
    bool snapToFrames = false;
    float fps = 0.0f;
    const std::vector<Event>* events = nullptr;
    const std::vector<UserShape>* userShapes = nullptr;
    bool exportMarkers = false;
    float startTC = 0.0f;                            // whole seconds
    bool volumeAutomation = false;
    float workIn = -1.0f;
    float workOut = -1.0f;
    bool reverbStem = false;
    const ReverbSettings* reverbSettings = nullptr;
    float duration = 0.0f;                           // session length, seconds
    bool fillVirtual = true;
    bool sourceChannels = false;                     // "Keep source channels"; off: "Conform to layout"
    std::string baseName;                            // may be empty
    const std::vector<std::string>* perEventIXML = nullptr;
    const std::string* sessionIXML = nullptr;        // the reverb returns' iXML
    std::vector<ExportedFile>* exportedFiles = nullptr;  // the written AAF is appended here
    // One line per layer or clip the AAF leaves out or cuts, naming it (the log has them too).
    std::vector<std::string>* notes = nullptr;
    std::string appVersion;
    const std::vector<Voice>* compVoices = nullptr;
    const std::map<int, std::string>* compManifests = nullptr;
    const TrackLayout* layout = nullptr;             // only when the delivery was fitted
    bool multichannelTracks = false;                 // "Multichannel"; off: "Multi-mono"
};
