/*
 * Answers from the environment and the file system alone, without connecting to a service.
 */
#include "support/required_services.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace qvtest {

bool ServicesRequired() {
    const char* value = std::getenv("QV_REQUIRE_SERVICES");
    return value && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

bool JackServerRunning() {
    const std::string uid = std::to_string(getuid());
    // The socket can be in either of two places; F_OK asks only whether the path exists.
    for (const std::string& socket : {"/dev/shm/jack-" + uid + "/default/jack_0", "/dev/shm/jack_default_" + uid + "_0"}) {
        if (access(socket.c_str(), F_OK) == 0) return true;
    }
    return false;
}

}  // namespace qvtest
