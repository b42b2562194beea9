// Socket.IO packets from a server: any text is read by both protocol
// families' readers without reading past its end, and whatever a reader
// finds lies inside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "network/SocketIOPacket.h"

namespace {

void requireInside(const std::string& part, const std::string& text) {
    if (!part.empty() && part != "/" && text.find(part) == std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (auto version : {korrin::network::SocketIOVersion::V09x, korrin::network::SocketIOVersion::V10x}) {
        const korrin::network::SocketIOMessage message = korrin::network::readSocketIOMessage(text, version);
        if (message.malformed) continue;
        requireInside(message.endpoint, text);
        requireInside(message.payload, text);
        requireInside(message.eventName, text);
        requireInside(message.eventData, text);
    }
    return 0;
}
