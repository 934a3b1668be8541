#include "support/document_globals.h"

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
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
