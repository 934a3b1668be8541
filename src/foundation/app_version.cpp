#include "foundation/app_version.h"

const char AppVersion[] = "2026.9";
