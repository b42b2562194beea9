// The native object behind the script class XMLHttpRequest: ready state,
// method and URL, request headers, response type, time-out, response headers,
// status and body of one script-visible request object, sent through
// HttpClient::sendImmediate and answered on the main thread.
//
// Seven event callbacks report progress; the script binding connects them to
// the script object's handlers. Every send is paired with exactly one
// onLoadEnd (on load, error, abort, or when a timed-out or an unopened
// transfer ends), which the binding relies on to root the script object
// while a transfer is in flight.
//
// Design decisions:
// - Each send hands the client a fresh HttpRequest copied from `request`,
//   the object's configuration record. An aborted or timed-out transfer keeps
//   reading its own record, and its result can never be taken for a later
//   transfer's: abort and destruction empty that record's callback.
// - Ready states are 0, 1 and 4 only; an object that has loaded stays at 4
//   and refuses open until abort returns it to 0.
// - Request header names or values holding CR, LF or NUL are refused with a
//   log line: they would split the request.
// - A script time-out of 0 leaves the transfer without a time limit.
// - A timed-out transfer only ever ends with onLoadEnd, even when the object
//   was opened again meanwhile.
//
// Threading: main thread only; only the transfer runs on the client's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "base/Data.h"
#include "base/Ref.h"

namespace korrin::network {

class HttpClient;
class HttpRequest;
class HttpResponse;

class XMLHttpRequest : public korrin::Ref {
public:
    enum class ResponseType : uint8_t { TEXT = 0, ARRAY_BUFFER = 1, DOCUMENT = 3, JSON = 4 };
    using EventCallback = std::function<void()>;

    using HeaderMap = std::unordered_map<std::string, std::string>;

    // Status code to reason phrase, used when a status line carries none.
    static const std::unordered_map<int, std::string>& statusTextTable();
    // Reads raw response header bytes (every block, status lines included)
    // line by line: "name: value" lines go into `headers` under the
    // lower-cased name, replacing earlier values; each status line sets
    // `statusText` (from the table when it has no reason). Other lines are
    // ignored. Any bytes are safe here: they come from the server.
    static void parseResponseHeaders(const char* bytes, size_t size, HeaderMap* headers, std::string* statusText);

    XMLHttpRequest();

    // Event callbacks; an empty one is skipped.
    EventCallback onLoadStart;
    EventCallback onLoad;
    EventCallback onLoadEnd;
    EventCallback onReadyStateChange;
    EventCallback onAbort;
    EventCallback onError;
    EventCallback onTimeout;

    // False, changing nothing, unless the ready state is 0.
    bool open(const std::string& method, const std::string& url);
    void send();
    void send(const std::string& body);
    void send(const Data& body);
    void abort();

    // A second value for the same (case-sensitive) name is appended after a comma.
    void setRequestHeader(const std::string& name, const std::string& value);
    // "name: value\r\n" per stored header, names in lower case, in no set order.
    std::string getAllResponseHeaders() const;
    // The value stored under the lower-cased name, or "".
    std::string getResponseHeader(const std::string& name) const;

    void overrideMimeType(const std::string& mimeType) { overriddenMimeType = mimeType; }
    // The override, else the "content-type" header, else "text".
    std::string getMimeType() const;

    // Milliseconds; the transfer's own limit becomes that plus 2 seconds.
    void setTimeout(unsigned long milliseconds);
    unsigned long getTimeout() const { return timeoutMs; }
    void setResponseType(ResponseType type) { responseType = type; }
    ResponseType getResponseType() const { return responseType; }

    int8_t getReadyState() const { return readyState; }
    uint16_t getStatus() const { return status; }
    const std::string& getStatusText() const { return statusText; }
    const std::string& getResponseText() const { return responseText; }
    const Data& getResponseData() const { return responseData; }
    // The configuration record every send copies.
    const HttpRequest* getRequest() const { return request; }

    // Set when the script side of this object is gone (engine restart).
    void setDiscardedByReset(bool discarded) { discardedByReset = discarded; }
    bool isDiscardedByReset() const { return discardedByReset; }
    // True while a transfer of this object is in flight.
    bool isSending() const { return sending; }

private:
    ~XMLHttpRequest() override;

    void sendWithBody(const unsigned char* bytes, size_t size);
    void onResponse(HttpClient* client, HttpResponse* response);
    // A response with an HTTP status (or a network failure) for an open object.
    void loadResponse(HttpResponse* response);
    void onTimeoutTimer();
    void changeReadyState(int8_t state);
    // Empties the in-flight record's callback and lets it go.
    void forgetTransfer();
    static void call(const EventCallback& callback) {
        if (callback) callback();
    }

    HeaderMap responseHeaders;
    HeaderMap requestHeaders;
    std::string url;
    std::string method;
    std::string responseText;
    std::string statusText;
    std::string overriddenMimeType;
    Data responseData;
    HttpRequest* request = nullptr;
    HttpRequest* transfer = nullptr;
    unsigned long timeoutMs = 0;
    uint16_t status = 0;
    ResponseType responseType = ResponseType::TEXT;
    int8_t readyState = 0;
    bool aborted = false;
    bool sent = false;
    bool discardedByReset = false;
    bool timedOut = false;
    bool sending = false;
    // The transfer in flight timed out. Unlike timedOut, a later open does not
    // clear it: that transfer's late answer must not count as a load.
    bool transferTimedOut = false;
};

}  // namespace korrin::network
