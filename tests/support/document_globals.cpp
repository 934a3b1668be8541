/*
 * Puts the shared globals back in place through the program's own initialisers; the device has a
 * reset of its own, so a test that touches both calls both.
 */
#include "support/document_globals.h"

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/device/audio_device.h"
#include "audio/mix/mix_engine.h"
#include "project/chain_file.h"
#include "project/project_document.h"

void ResetDocumentGlobals() {
    InitProjectDocument(gDoc);
    InitMixEngine(gEngine);
    UndoStack.clear();
    RedoStack.clear();
    InitAppState(gApp);
    RecipeList.clear();
    ChainList.clear();
}

void ResetDeviceGlobal() {
    // Closing comes first, while the fields still describe the stream being closed.
    CloseAudioDevice(gDevice);
    gDevice.devices.clear();
    gDevice.selectedIndex = 0;
    gDevice.deviceId = 0;
    gDevice.channels = 0;
    gDevice.channelsRequested = 2;
    gDevice.bufferFrames = 0;
    gDevice.latencyFrames = 0;
    gDevice.playingFlag = nullptr;
    gDevice.statusMessage.clear();
}
