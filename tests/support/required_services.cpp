#include "support/required_services.h"

#include <cstdlib>
#include <cstring>

namespace qvtest {

bool ServicesRequired() {
    const char* value = std::getenv("QV_REQUIRE_SERVICES");
    return value && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

}  // namespace qvtest
