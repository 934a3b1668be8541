#include "app/app_state.h"

#include <memory>

AppState gApp;

void InitAppState(AppState& app) {
    // The atomics make the record non-assignable: rebuild it in place.
    std::destroy_at(&app);
    std::construct_at(&app);
}
