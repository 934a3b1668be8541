#pragma once
// The program's HTTP client: one GET per call, no state kept between calls. Only http and https are
// spoken, TLS certificates and host names are verified, redirects are followed (never from https to
// http) and the body is capped.

#include <string>

#include "foundation/http_response.h"

// Bodies longer than this are refused with the error "Response too large".
constexpr std::size_t kHttpBodyLimit = 4u << 20;

// One GET. timeoutMs bounds name resolution, connecting (TLS included) and sending; receiveTimeoutMs
// bounds each wait for more of the response. The error is empty on success, otherwise "Bad URL",
// "WinHttpOpen failed", "Connection failed", "Request timed out", "Response too large" or
// "WinHTTP error <code>" with the transfer library's code.
HttpResponse HttpRequest(const std::string& url, int timeoutMs, int receiveTimeoutMs);

// HttpRequest with 5000 ms and 10000 ms: the httpGet hook.
HttpResponse HttpGet(const std::string& url);

// Makes every running and later request end at once with "Request timed out" (shut-down).
void CancelHttpRequests();
