// The native half of the scripts' plist parser (jsb.PlistParser.getInstance().parse): a SAX
// delegator that writes JSON text while the XML SAX parser walks a property list; the script
// engine's JSON parser then turns the text into the script object.
//
// Design decisions:
// - The JSON text is built from well-formed tokens only: keys and strings are written as JSON
//   strings (quote, backslash and control characters escaped), reals and integers only when their
//   text (XML white space around it trimmed) is a JSON number, "true"/"false" and brackets as they
//   are. A plist text can therefore change what the result holds only through its elements, never
//   through its character data. A real or integer whose text is not a JSON number makes the whole
//   text empty, so the scripts receive null, as such a number always made them receive.
// - Line feeds in keys and strings become spaces (scripts have always received them so).
// - Elements other than dict, array, key, string, real, integer, true and false (plist, date,
//   data ...) write nothing; a dictionary holding one is unreadable.
//
// Threading: one conversion at a time (the scripts' shared instance is main thread only).
#pragma once

#include <string>

#include "base/SAXParser.h"

namespace korrin {

class JSPlistDelegator : public SAXDelegator {
public:
    JSPlistDelegator() = default;
    ~JSPlistDelegator() override = default;

    // The JSON text of a plist text; what the walk reached when the XML is malformed; empty when a
    // number in it is not a JSON number.
    std::string jsonFromPlistText(const std::string& text);

    void startElement(void* ctx, const char* name, const char** atts) override;
    void endElement(void* ctx, const char* name) override;
    void textHandler(void* ctx, const char* text, size_t len) override;

    // The parser object behind the scripts' "PlistParser" instance.
    SAXParser* getParser() { return &_parser; }

    // `text` as a JSON string with its quotes, line feeds made spaces.
    static std::string jsonQuoted(const std::string& text);
    // True when `text` is a number in JSON's grammar.
    static bool isJsonNumber(const std::string& text);

private:
    SAXParser _parser;
    std::string _result;
    bool _hasForeignNumber = false;
    bool _isStoringCharacters = false;
    std::string _currentValue;
};

}  // namespace korrin
