/*
 * Performs one blocking GET through libcurl. HttpRequest checks the parts of the URL, configures a
 * fresh handle and gives curl three callbacks that share one Transfer: WriteBody collects the
 * body, NoteConnected starts the silence clock and WatchProgress can end the transfer. After the
 * perform call, the flags they left behind and curl's result code are turned into the error text.
 * The cancel flag is the one piece of state that requests have in common.
 */
#include "platform/http_client.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

constexpr std::size_t kMaxUrlLength = 1023;
constexpr std::size_t kMaxHostLength = 255;
constexpr std::size_t kMaxPathLength = 767;
constexpr std::size_t kMaxQueryLength = 255;

// Atomic because the cancel comes from another thread while a request blocks its own. Nothing here
// sets it back to false, so a cancel holds for the rest of the process.
std::atomic<bool> requestsCancelled{false};

using Clock = std::chrono::steady_clock;

// Lives on the stack of HttpRequest. The callbacks run inside curl_easy_perform on that same
// thread, so these fields need no lock.
struct Transfer {
    std::string body;
    bool tooLarge = false;
    bool stalled = false;
    int receiveTimeoutMs = 0;
    bool receiving = false;          // the request is sent: the receive time-out applies
    Clock::time_point lastProgress;
    curl_off_t lastReceived = 0;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // Tested before the append, so the body never grows past the limit; one of exactly 4194304
    // bytes still passes.
    if (transfer->body.size() + bytes > kHttpBodyLimit) {
        transfer->tooLarge = true;
        return 0;  // ends the transfer
    }
    transfer->body.append(data, bytes);
    return bytes;
}

// Called often while data moves and about once a second while it does not: ends a transfer whose
// response stays silent for longer than the receive time-out, or every transfer at shut-down.
int WatchProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t uploaded) {
    auto* transfer = static_cast<Transfer*>(user);
    if (requestsCancelled.load()) return 1;
    const Clock::time_point now = Clock::now();
    if (received != transfer->lastReceived || uploaded > 0) {
        transfer->lastReceived = received;
        transfer->lastProgress = now;
    }
    // Until NoteConnected has run, curl's own connect time-out is in charge.
    if (!transfer->receiving) return 0;
    // With 10000 ms and the last progress at 3.0 s, a call at 12.9 s lets the transfer go on and
    // one at 13.5 s ends it. The end can come late by the gap between two calls.
    if (now - transfer->lastProgress > std::chrono::milliseconds(transfer->receiveTimeoutMs)) {
        transfer->stalled = true;
        return 1;
    }
    return 0;
}

// The request goes out once the connection stands; from then on the receive time-out counts.
int NoteConnected(void* user, char*, char*, int, int) {
    auto* transfer = static_cast<Transfer*>(user);
    // curl calls this again for a redirected request, and the flag is not reset in between, so the
    // receive time-out also runs while the next host is being connected.
    transfer->receiving = true;
    // Without this restart the time spent connecting would count as silence.
    transfer->lastProgress = Clock::now();
    return CURL_PREREQFUNC_OK;
}

struct UrlParts {
    std::string scheme, host, path, query;
};

bool SplitUrl(const std::string& url, UrlParts& parts) {
    if (url.size() > kMaxUrlLength) return false;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    // Copies one part out and frees curl's string. A URL without a query is not a failure; that
    // part just stays empty.
    auto part = [&](CURLUPart which, std::string& out) {
        char* text = nullptr;
        const CURLUcode code = curl_url_get(handle.get(), which, &text, 0);
        if (code == CURLUE_OK && text) out = text;
        curl_free(text);
        return code == CURLUE_OK || code == CURLUE_NO_QUERY;
    };
    if (!part(CURLUPART_SCHEME, parts.scheme) || !part(CURLUPART_HOST, parts.host) ||
        !part(CURLUPART_PATH, parts.path) || !part(CURLUPART_QUERY, parts.query)) {
        return false;
    }
    if (parts.scheme != "http" && parts.scheme != "https") return false;
    return !parts.host.empty() && parts.host.size() <= kMaxHostLength && parts.path.size() <= kMaxPathLength &&
           parts.query.size() <= kMaxQueryLength;
}

}  // namespace

HttpResponse HttpRequest(const std::string& url, int timeoutMs, int receiveTimeoutMs) {
    HttpResponse response;
    UrlParts parts;
    if (!SplitUrl(url, parts)) {
        response.error = "Bad URL";
        return response;
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        response.error = "WinHttpOpen failed";
        return response;
    }
    Transfer transfer;
    transfer.receiveTimeoutMs = receiveTimeoutMs > 0 ? receiveTimeoutMs : 1;
    transfer.lastProgress = Clock::now();
    CURL* h = curl.get();
    // Each result is folded into one flag, so an option that cannot be set, such as certificate
    // checking or the protocol list, stops the request before anything is sent.
    bool configured = curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK;
    configured &= curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    // A redirect may go from http to https, never the other way.
    configured &= curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, parts.scheme == "https" ? "https" : "http,https") ==
                  CURLE_OK;
    configured &= curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    configured &= curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L) == CURLE_OK;
    configured &= curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    // 2 is the value that makes curl compare the certificate's name with the host.
    configured &= curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    configured &= curl_easy_setopt(h, CURLOPT_USERAGENT, "Quorvane/1.0") == CURLE_OK;
    // Keeps curl from using signals for its time-outs, which would affect the whole process when
    // requests run on several threads.
    configured &= curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    // curl takes 0 as its default of 300 seconds, so zero and negative values become 1 ms.
    configured &= curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs > 0 ? timeoutMs : 1)) ==
                  CURLE_OK;
    configured &= curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody) == CURLE_OK;
    configured &= curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
    // Progress calls are off by default; without this line WatchProgress would never run.
    configured &= curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    configured &= curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, WatchProgress) == CURLE_OK;
    configured &= curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK;
    configured &= curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, NoteConnected) == CURLE_OK;
    configured &= curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer) == CURLE_OK;
    if (!configured) {
        response.error = "Connection failed";
        return response;
    }

    const CURLcode result = curl_easy_perform(h);
    long status = 0;
    // The status stays 0 when no response came. A 404 is no transfer error: it arrives with status
    // 404, its body and an empty error.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    response.body = std::move(transfer.body);
    // The flags come before the general code, because a callback that ends the transfer also makes
    // curl fail: an oversized body would otherwise read "WinHTTP error 23". Only that case drops
    // the body; after a time-out the part received so far is kept.
    if (transfer.tooLarge) {
        response.error = "Response too large";
        response.body.clear();
    } else if (result == CURLE_OPERATION_TIMEDOUT || transfer.stalled || requestsCancelled.load()) {
        response.error = "Request timed out";
    } else if (result != CURLE_OK) {
        char text[64];
        std::snprintf(text, sizeof text, "WinHTTP error %lu", static_cast<unsigned long>(result));
        response.error = text;
    }
    return response;
}

HttpResponse HttpGet(const std::string& url) {
    return HttpRequest(url, 5000, 10000);
}

// A running request notices the flag at its next progress call, so it may go on for about a
// second.
void CancelHttpRequests() {
    requestsCancelled.store(true);
}
