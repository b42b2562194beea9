// korrin::SAXParser: a small SAX layer over tinyxml2.
//
// The parser builds a tinyxml2 document from the bytes (entities processed,
// whitespace preserved) and walks it, turning every element start, element end
// and text node into a call of its SAXDelegator. A parse error of the XML
// library is not reported separately: the walk covers whatever part of the
// document was built. Property lists (DictMaker) and the script plist parser
// are its delegators.
//
// Threading: one parse at a time per parser; parsers on different threads are
// independent. The delegator is neither owned nor cleared by the parser.
#pragma once

#include <cstddef>
#include <string>

namespace korrin {

class SAXDelegator {
public:
    virtual ~SAXDelegator() = default;
    // `ctx` is the parser; `atts` holds attribute names and values alternately
    // and ends with a null pointer.
    virtual void startElement(void* ctx, const char* name, const char** atts) = 0;
    virtual void endElement(void* ctx, const char* name) = 0;
    // A run of character data; exactly `len` bytes count.
    virtual void textHandler(void* ctx, const char* text, size_t len) = 0;
};

class SAXParser {
public:
    SAXParser() = default;

    // Kept for callers that name an encoding; returns true and does nothing.
    bool init(const char* encoding);
    void setDelegator(SAXDelegator* delegator) { _delegator = delegator; }
    SAXDelegator* getDelegator() const { return _delegator; }

    // Reads the file through FileUtils::getDataFromFile (search-path lookup);
    // false when it is missing or empty.
    bool parse(const std::string& filename);
    bool parse(const char* xmlData, size_t dataLength);

    static void startElement(void* ctx, const char* name, const char** atts);
    static void endElement(void* ctx, const char* name);
    static void textHandler(void* ctx, const char* text, size_t len);

private:
    SAXDelegator* _delegator = nullptr;
};

}  // namespace korrin
