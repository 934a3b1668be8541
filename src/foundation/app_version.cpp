/*
 * Defines the version text and the update endpoint, which a build define can override.
 */
#include "foundation/app_version.h"

const char AppVersion[] = "2026.9";

#ifndef QV_UPDATE_ENDPOINT
#define QV_UPDATE_ENDPOINT "https://updates.quorvane.invalid"
#endif
const char kDefaultUpdateEndpoint[] = QV_UPDATE_ENDPOINT;
