// What one transfer of an HttpRequest produced: body, raw header bytes,
// final status code, success flag and the transfer library's error text.
//
// Invariants once the client has filled it: succeeded implies a code in
// 200..299; a code of -1 (no HTTP status) implies failure; errorText is empty
// on success.
//
// Threading: written only by the transfer's worker thread until the client
// hands it to the main thread, read only there afterwards. The count is
// atomic (HttpRecordRef).
#pragma once

#include <string>
#include <vector>

#include "network/HttpRequest.h"

namespace korrin::network {

class HttpResponse : public HttpRecordRef {
public:
    // Retains `request` when not null; the destructor releases it.
    explicit HttpResponse(HttpRequest* request);

    HttpRequest* getRequest() const { return request; }
    bool succeeded() const { return succeededFlag; }
    // Filled in place by the client's receive function.
    std::vector<char>& getBody() { return body; }
    const std::vector<char>& getBody() const { return body; }
    // Every header line as delivered, each with its line end: status lines,
    // header lines and the empty line closing each block, redirects included.
    std::vector<char>& getHeaderBytes() { return headerBytes; }
    const std::vector<char>& getHeaderBytes() const { return headerBytes; }
    long getResponseCode() const { return responseCode; }
    const std::string& getErrorText() const { return errorText; }

    void setSucceeded(bool value) { succeededFlag = value; }
    void setResponseCode(long value) { responseCode = value; }
    // Clears the text, then copies `text` when it is not null.
    void setErrorText(const char* text);

private:
    ~HttpResponse() override;

    HttpRequest* request = nullptr;
    bool succeededFlag = false;
    std::vector<char> body;
    std::vector<char> headerBytes;
    long responseCode = -1;
    std::string errorText;
};

}  // namespace korrin::network
