#include "app/app_state.h"

AppState gApp;

void InitAppState(AppState& app) {
    app = AppState{};
}
