/*
 * Runs one HTTP request at a time for its owner and turns the answer into a status, headers and a
 * text or binary body. open() stores method and URL in a long-lived settings request; the send()
 * overloads copy those settings into a fresh transfer and hand it to the HTTP client. The answer
 * comes back through onResponse(), which either loads it and raises the load events or, after a
 * timeout or an abort, reports only the end. A scheduler timer keyed by the object's address runs
 * beside the transfer; a response, abort() and destruction each cancel it. A response is loaded
 * only if open() came before the send, because ready state 0 counts as not opened.
 */
#include "network/XMLHttpRequest.h"

#include <algorithm>
#include <cstdio>

#include "base/Scheduler.h"
#include "network/HttpClient.h"
#include "network/HttpLog.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"

namespace korrin::network {

namespace {

constexpr const char* kTimerKey = "XMLHttpRequest";

// Matches only all-lower or all-upper spellings: "get" and "GET" give GET, while "Get" falls
// through to UNKNOWN.
HttpRequest::Type typeOfMethod(const std::string& method) {
    static const struct {
        const char* lower;
        const char* upper;
        HttpRequest::Type type;
    } kMethods[] = {
        {"get", "GET", HttpRequest::Type::GET},       {"post", "POST", HttpRequest::Type::POST},
        {"put", "PUT", HttpRequest::Type::PUT},       {"head", "HEAD", HttpRequest::Type::HEAD},
        {"delete", "DELETE", HttpRequest::Type::DELETE},
    };
    for (const auto& entry : kMethods) {
        if (method == entry.lower || method == entry.upper) return entry.type;
    }
    return HttpRequest::Type::UNKNOWN;
}

// Decides whether sendWithBody() stores the bytes it was given; for a DELETE or GET they are
// dropped without an error.
bool methodCarriesBody(const std::string& method) {
    return method == "post" || method == "POST" || method == "put" || method == "PUT";
}

// Changes only A to Z, whatever the locale. Header names pass through here both when stored and
// when looked up, which makes the lookup ignore case.
std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return text;
}

// The target must be the same pointer that sendWithBody() scheduled with, the object itself.
// Without a scheduler there is nothing to do.
void unscheduleTimers(void* target) {
    if (std::shared_ptr<Scheduler> scheduler = HttpClient::defaultScheduler()) scheduler->unscheduleAllForTarget(target);
}

}  // namespace

// Fallback phrases for status lines that carry none. The table is built on the first call and
// lives until the process ends, so the reference stays valid.
const std::unordered_map<int, std::string>& XMLHttpRequest::statusTextTable() {
    static const std::unordered_map<int, std::string> table = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "Request-URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Requested Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {444, "Connection Closed Without Response"},
        {451, "Unavailable For Legal Reasons"},
        {499, "Client Closed Request"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
        {599, "Network Connect Timeout Error"},
    };
    return table;
}

XMLHttpRequest::XMLHttpRequest() : request(new HttpRequest()) {}

// Both the timer and the transfer's callback hold a bare `this`, so both are cut off before the
// object goes.
XMLHttpRequest::~XMLHttpRequest() {
    unscheduleTimers(this);
    forgetTransfer();
    request->release();
}

// Clears the callback before releasing, since another holder may keep the record alive and would
// otherwise call into this object later. Does nothing when no transfer is held.
void XMLHttpRequest::forgetTransfer() {
    if (!transfer) return;
    transfer->setCallback(nullptr);
    transfer->release();
    transfer = nullptr;
}

// Notifies only on a real change. The resets to 0 after a timeout or an abort assign the field
// directly and so raise no event.
void XMLHttpRequest::changeReadyState(int8_t state) {
    if (readyState == state) return;
    readyState = state;
    call(onReadyStateChange);
}

// Accepted only in state 0; otherwise it returns false and leaves everything as it was. The state
// handler runs before this returns true.
bool XMLHttpRequest::open(const std::string& newMethod, const std::string& newUrl) {
    if (readyState != 0) return false;
    method = newMethod;
    url = newUrl;
    request->setType(typeOfMethod(method));
    request->setUrl(url);
    status = 0;
    aborted = false;
    timedOut = false;
    changeReadyState(1);
    return true;
}

// A repeated name is joined with a comma: "a" and then "b" is sent as "a,b". Line breaks are
// refused because each entry becomes one "name: value" line.
void XMLHttpRequest::setRequestHeader(const std::string& name, const std::string& value) {
    if (holdsLineBreakOrNul(name) || holdsLineBreakOrNul(value)) {
        HTTP_LOG_ERROR("XMLHttpRequest", "setRequestHeader refused: the header's name or value holds a line break or a NUL byte");
        return;
    }
    auto found = requestHeaders.find(name);
    if (found != requestHeaders.end()) {
        found->second += "," + value;
    } else {
        requestHeaders.emplace(name, value);
    }
}

void XMLHttpRequest::send() { sendWithBody(nullptr, 0); }

void XMLHttpRequest::send(const std::string& body) {
    sendWithBody(reinterpret_cast<const unsigned char*>(body.data()), body.size());
}

void XMLHttpRequest::send(const Data& body) { sendWithBody(body.getBytes(), size_t(body.getSize())); }

// Common path of the send() overloads. A call while `sending` is set is ignored, and an empty body
// stores nothing in the settings request.
void XMLHttpRequest::sendWithBody(const unsigned char* bytes, size_t size) {
    if (sending) return;
    if (bytes && size != 0 && methodCarriesBody(method)) request->setBody(bytes, size);
    timedOut = false;
    transferTimedOut = false;
    sending = true;

    if (timeoutMs > 0) {
        if (std::shared_ptr<Scheduler> scheduler = HttpClient::defaultScheduler()) {
            scheduler->schedule([this](float) { onTimeoutTimer(); }, this, float(timeoutMs) / 1000.0f, 0, 0.0f, false,
                                kTimerKey);
        }
    }
    if (!requestHeaders.empty()) {
        std::vector<std::string> lines;
        lines.reserve(requestHeaders.size());
        for (const auto& entry : requestHeaders) lines.push_back(entry.first + ": " + entry.second);
        request->setHeaders(lines);
    }

    // The transfer gets a record of its own; see the header.
    forgetTransfer();
    transfer = new HttpRequest();
    transfer->setType(request->getType());
    transfer->setUrl(request->getUrl());
    transfer->setBody(request->getBody(), request->getBodySize());
    transfer->setHeaders(request->getHeaders());
    if (request->isTimeoutSet()) transfer->setTimeout(request->getTimeout());
    // The bare `this` stays valid because forgetTransfer() removes the callback before the object
    // is destroyed.
    transfer->setCallback([this](HttpClient* client, HttpResponse* response) { onResponse(client, response); });
    HttpClient::getInstance()->sendImmediate(transfer);

    call(onLoadStart);
    sent = true;
}

// The transfer is not cancelled here, and `sending` stays set until its response arrives. open()
// clears `timedOut` but not `transferTimedOut`, so a late response is still recognised after the
// object was opened again.
void XMLHttpRequest::onTimeoutTimer() {
    call(onTimeout);
    timedOut = true;
    transferTimedOut = true;
    readyState = 0;
}

// Does nothing before the first send. Handlers see state 4 during the events; afterwards the state
// is 0, so open() works again, and the dropped callback keeps a late response out.
void XMLHttpRequest::abort() {
    if (!sent) return;
    unscheduleTimers(this);
    aborted = true;
    sending = false;
    changeReadyState(4);
    call(onAbort);
    call(onLoadEnd);
    readyState = 0;
    forgetTransfer();
}

void XMLHttpRequest::onResponse(HttpClient* client, HttpResponse* response) {
    // A handler may drop the last outside reference to this object.
    retain();
    unscheduleTimers(this);
    sending = false;
    // Dropped before any handler runs, so a send() made inside a handler starts a transfer that is
    // not discarded afterwards.
    forgetTransfer();

    if (timedOut || transferTimedOut || aborted || readyState == 0) {
        // Every start gets its end, a transfer sent without open included:
        // the binding unroots the script object there.
        call(onLoadEnd);
    } else {
        loadResponse(response);
    }
    // This may destroy the object, so no member may be touched after it.
    release();
}

void XMLHttpRequest::loadResponse(HttpResponse* response) {
    responseText.clear();
    responseData.clear();

    if (!response->succeeded()) {
        HTTP_LOG_DEBUG("XMLHttpRequest", "Response failed, error buffer: %s", response->getErrorText().c_str());
        const long code = response->getResponseCode();
        // No HTTP status was received: the load ends with onError and onLoadEnd, and the ready
        // state does not move to 4. A failed response with code 404 skips this branch and loads
        // with status 404.
        if (code == 0 || code == -1) {
            status = 0;
            statusText.clear();
            call(onError);
            call(onLoadEnd);
            return;
        }
        // Any other code is an HTTP status: a completed load.
    }

    const std::vector<char>& headerBytes = response->getHeaderBytes();
    parseResponseHeaders(headerBytes.data(), headerBytes.size(), &responseHeaders, &statusText);

    const std::vector<char>& body = response->getBody();
    if (responseType == ResponseType::TEXT || responseType == ResponseType::JSON) {
        responseText.assign(body.begin(), body.end());
    } else if (!body.empty()) {
        responseData.copy(reinterpret_cast<const unsigned char*>(body.data()), int32_t(body.size()));
    }
    status = uint16_t(response->getResponseCode());

    // Status, headers and body are all filled in by now, so the handlers can read them.
    changeReadyState(4);
    call(onLoad);
    call(onLoadEnd);
}

// Splits the block at '\n' and drops a trailing '\r'; a last line without '\n' still counts.
// "Content-Length: 5" is stored as "content-length" with "5", only one space after the colon being
// removed. A repeated name keeps its last value, and a later status line replaces the earlier
// phrase.
void XMLHttpRequest::parseResponseHeaders(const char* bytes, size_t size, HeaderMap* headers, std::string* statusText) {
    const char* end = bytes + size;
    for (const char* lineStart = bytes; lineStart < end;) {
        const char* lineEnd = std::find(lineStart, end, '\n');
        std::string line(lineStart, lineEnd);
        lineStart = lineEnd == end ? end : lineEnd + 1;

        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            size_t valueStart = colon + 1;
            if (valueStart < line.size() && line[valueStart] == ' ') ++valueStart;
            (*headers)[lowerAscii(line.substr(0, colon))] = line.substr(valueStart);
        } else if (line.compare(0, 4, "HTTP") == 0) {
            int major = 0, minor = 0, code = 0;
            char reason[64] = {};
            // A NUL inside the line ends what the format reads; nothing runs past it.
            std::sscanf(line.c_str(), "HTTP/%d.%d %d %63[^\n]", &major, &minor, &code, reason);
            *statusText = reason;
            // "HTTP/1.1 404" has no phrase, so the table supplies "Not Found"; a code the table
            // lacks leaves the text empty.
            if (statusText->empty()) {
                auto phrase = statusTextTable().find(code);
                if (phrase != statusTextTable().end()) *statusText = phrase->second;
            }
        }
    }
}

std::string XMLHttpRequest::getAllResponseHeaders() const {
    std::string all;
    for (const auto& entry : responseHeaders) all += entry.first + ": " + entry.second + "\r\n";
    return all;
}

// An absent header and one with an empty value both give an empty string.
std::string XMLHttpRequest::getResponseHeader(const std::string& name) const {
    auto found = responseHeaders.find(lowerAscii(name));
    return found != responseHeaders.end() ? found->second : std::string();
}

// An overriding type wins over the server's content-type; "text" is the answer when neither has a
// value.
std::string XMLHttpRequest::getMimeType() const {
    if (!overriddenMimeType.empty()) return overriddenMimeType;
    auto found = responseHeaders.find("content-type");
    if (found != responseHeaders.end() && !found->second.empty()) return found->second;
    return "text";
}

// The transfer's own limit is set two seconds later than the timer, so the timer comes first: 5000
// ms gives a timer at 5 s and a transfer limit of 7 s. Zero turns both off for the next send.
void XMLHttpRequest::setTimeout(unsigned long milliseconds) {
    timeoutMs = milliseconds;
    if (milliseconds == 0) {
        request->resetTimeout();
    } else {
        request->setTimeout(float(milliseconds) / 1000.0f + 2.0f);
    }
}

}  // namespace korrin::network
