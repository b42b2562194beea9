/*
 * Holds the out-of-line parts of the request and response records: the header-line check, the
 * copying of bodies and the response's counted hold on its request.
 */
#include "network/HttpRequest.h"

#include "network/HttpResponse.h"

namespace korrin::network {

bool holdsLineBreakOrNul(const std::string& text) {
    // The explicit length 3 keeps the NUL in the search set; a plain literal would end before it.
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

void HttpRequest::setBody(const void* data, size_t size) {
    if (data == nullptr || size == 0) {
        body.clear();
        return;
    }
    const char* bytes = static_cast<const char*>(data);
    body.assign(bytes, bytes + size);
}

HttpResponse::HttpResponse(HttpRequest* request) : request(request) {
    if (request) request->retain();
}

HttpResponse::~HttpResponse() {
    if (request) request->release();
}

void HttpResponse::setErrorText(const char* text) {
    errorText.clear();
    if (text) errorText = text;
}

}  // namespace korrin::network
