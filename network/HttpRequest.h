// One HTTP exchange as a caller describes it to the HttpClient: method, URL,
// body, extra header lines, a time limit and the callback that receives the
// HttpResponse on the main thread.
//
// Design decisions:
// - Requests and responses are counted with HttpRecordRef, whose count is
//   atomic: the caller, the client's queue and its worker threads all retain
//   and release them. They are never handed to the autorelease pool.
// - `timeout` is 10 s until set, and only a time-out that was set (and is
//   above 0) limits a transfer; an unset one lets it run as long as it needs.
// - Header lines are whole lines ("Name: value", no line end). The client
//   refuses a line holding CR, LF or NUL rather than let it split the request.
//
// Threading: filled on the main thread; read by a worker thread while its
// transfer runs, so nothing may change it between HttpClient::send* and its
// callback.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korrin::network {

class HttpClient;
class HttpResponse;

// True when the text holds CR, LF or NUL: as part of a header line it would
// end the line early or add lines of its own.
bool holdsLineBreakOrNul(const std::string& text);

// Reference counting as Ref does it (a new object holds 1, the last release
// deletes), with an atomic count so that any thread may retain and release.
class HttpRecordRef {
public:
    HttpRecordRef(const HttpRecordRef&) = delete;
    HttpRecordRef& operator=(const HttpRecordRef&) = delete;

    void retain() { referenceCount.fetch_add(1, std::memory_order_relaxed); }
    void release() {
        if (referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
        }
    }
    uint32_t getReferenceCount() const { return referenceCount.load(std::memory_order_relaxed); }

protected:
    HttpRecordRef() = default;
    virtual ~HttpRecordRef() = default;

private:
    std::atomic<uint32_t> referenceCount{1};
};

class HttpRequest : public HttpRecordRef {
public:
    // The values are fixed: stored and compared by number.
    enum class Type : int32_t { GET = 0, POST = 1, PUT = 2, HEAD = 3, DELETE = 4, UNKNOWN = 5 };
    using Callback = std::function<void(HttpClient*, HttpResponse*)>;

    static constexpr float kDefaultTimeoutSeconds = 10.0f;

    HttpRequest() = default;

    void setType(Type value) { type = value; }
    Type getType() const { return type; }
    void setUrl(const std::string& value) { url = value; }
    const std::string& getUrl() const { return url; }
    // Copies `size` bytes, replacing the old body; size 0 empties it.
    void setBody(const void* data, size_t size);
    // The first byte, or null when the body is empty.
    const char* getBody() const { return body.empty() ? nullptr : body.data(); }
    size_t getBodySize() const { return body.size(); }
    void setTag(const std::string& value) { tag = value; }
    const std::string& getTag() const { return tag; }
    void setCallback(const Callback& value) { callback = value; }
    const Callback& getCallback() const { return callback; }
    void setHeaders(const std::vector<std::string>& value) { headers = value; }
    const std::vector<std::string>& getHeaders() const { return headers; }
    // Seconds; marks the time-out as set.
    void setTimeout(float seconds) {
        timeout = seconds;
        timeoutSet = true;
    }
    float getTimeout() const { return timeout; }
    // Back to the unset 10 s default (no limit on the transfer).
    void resetTimeout() {
        timeout = kDefaultTimeoutSeconds;
        timeoutSet = false;
    }
    bool isTimeoutSet() const { return timeoutSet; }
    // A CA file for this request only, preferred over the client's
    // (setSSLVerification); empty: the client's.
    void setCaFile(const std::string& path) { caFile = path; }
    const std::string& getCaFile() const { return caFile; }
    // True when the transfer is to be limited: a time-out was set and is above 0.
    bool hasTimeLimit() const { return timeoutSet && timeout > 0.0f; }

private:
    ~HttpRequest() override = default;

    Type type = Type::UNKNOWN;
    std::string url;
    std::vector<char> body;
    std::string tag;
    Callback callback;
    std::vector<std::string> headers;
    float timeout = kDefaultTimeoutSeconds;
    bool timeoutSet = false;
    std::string caFile;
};

}  // namespace korrin::network
