#pragma once
// The result of one HTTP request, as the platform's client hands it to the core.

#include <string>

struct HttpResponse {
    int status = 0;       // HTTP status code; 0 when no response arrived
    std::string body;     // the response body, as far as it could be read
    std::string error;    // empty on success
};
