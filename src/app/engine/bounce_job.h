#pragma once
// The bounce's run off the UI thread: what it reads is copied on the UI thread when it starts, the
// render, the file and its ledger record are made on the busy-task worker, and the result waits in
// one slot until the UI thread places the Clip.
//
// Design note: the window keeps drawing while a bounce renders (a long selection takes seconds),
// and meanwhile a drop or a re-render may change the project's events and the engine's Voices. So
// the run reads none of them: BounceJobInputs holds copies of the selection's Voices with the fade
// times, bus gains, limiter and rate they are rendered with, of the selected events and their layers,
// and of the print job. The Voices are copied without their samples (a selection of minutes holds
// hundreds of megabytes) and rendered again from their copied layers on the worker, as evicted
// Voices come back; the engine's own Voices stay as they are.

#include <atomic>
#include <string>
#include <vector>

#include "app/engine/render_print_job.h"
#include "audio/dsp/dsp_limiters.h"
#include "audio/mix/mix_engine.h"
#include "audio/render/voice.h"
#include "project/event.h"
#include "project/layer.h"
#include "provenance/record/print_identity.h"

struct BounceJobInputs {
    // What the engine renders the selection with.
    std::vector<Voice> voices;        // the selection's Voices that sound; evicted ones without audio
    std::vector<float> attackTimes;   // per entry of voices
    std::vector<float> releaseTimes;
    std::vector<Layer> voiceLayers;   // the layers of the evicted Voices; their layerIndex points here
    float busGains[kEngineBusses] = {};
    LimiterSettings limiter;
    bool deconBypass = false;
    int sampleRate = 0;
    // What the file's iXML and its ledger record name.
    std::vector<int> eventIndices;    // the selection, ascending
    std::vector<Event> events;        // the selected events as they were, in eventIndices' order
    std::vector<Layer> layers;        // every layer of the selected events
    std::vector<std::string> bannedFileIds;
    RenderPrintJob print;
    PrintIdentity identity;
    std::string folder;
    std::string name;                 // the file's name without ".wav"; free when the bounce starts
};

struct BounceJobResult {
    std::string path;                 // the file written and recorded; empty when none was
    double start = 0.0;               // the span's start, seconds
    double duration = 0.0;            // frames / rate
    bool cancelled = false;
    std::string failure;              // why nothing was written, when the run failed
    std::vector<int> eventIndices;    // the bounced events, for the Clip that replaces them
    std::vector<Event> events;
};

// Copies the Voices of `engine` that belong to inputs.eventIndices, are not muted and have frames,
// with their fade times, and the engine's bus gains, limiter, band-gain bypass and rate, into
// `inputs`. A Voice whose layer is in `layers` is copied without its samples, marked evicted, with
// that layer in voiceLayers, so the UI thread copies no sample however long the selection; only a
// Voice without a layer is copied whole. Each copied Voice that follows its event's intensity curve
// reads the copy in inputs.events, which must be filled first. UI thread: no other thread changes
// the Voices meanwhile; the engine mutex is held for each Voice's copy.
void CopyBounceVoices(MixEngine& engine, const std::vector<Layer>& layers, BounceJobInputs& inputs);

// The run (the busy-task worker): restores the copied evicted Voices, renders the span of the
// selection to "<folder>/<name>.wav" with its bext and iXML (recipe and manifest), and records it in
// the ledger. Before each block it writes `progress` (0 to 1) and stops when `cancel` is set. Never
// throws: a cancel or an error leaves no file and no ledger record, with cancelled or the reason.
BounceJobResult RunBounceJob(BounceJobInputs& inputs, const std::atomic<bool>& cancel, std::atomic<float>& progress);

// The slot of the finished bounce: the worker posts its result, the UI thread takes it (false when
// none waits). Both under the slot's own mutex.
void PostBounceResult(BounceJobResult result);
bool TakeBounceResult(BounceJobResult& out);
bool BounceResultWaiting();
