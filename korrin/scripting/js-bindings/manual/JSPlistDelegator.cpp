/*
 * Turns a property list into JSON text by appending to one result string as the SAX callbacks
 * arrive. An opening tag writes a comma where one is due and any opening bracket; character data
 * is gathered until the closing tag, which writes the finished token. jsonFromPlistText resets the
 * result, runs the walk with this object as delegator and withdraws the text if a number was
 * refused.
 */
#include "korrin/scripting/js-bindings/manual/JSPlistDelegator.h"

#include <algorithm>
#include <cstring>

#include "korrin/scripting/js-bindings/manual/ModuleLoader.h"

namespace korrin {

namespace {

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string trimmedXmlSpace(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && isXmlSpace(text[begin])) ++begin;
    while (end > begin && isXmlSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string JSPlistDelegator::jsonQuoted(const std::string& text) {
    std::string spaced = text;
    // Has to precede the quoting, which would otherwise turn each line feed into an escape.
    std::replace(spaced.begin(), spaced.end(), '\n', ' ');
    // A script string literal with only JSON's escapes in it is a JSON string.
    return toScriptStringLiteral(spaced);
}

// Consumes sign, integer part, fraction and exponent in turn and accepts only if nothing is left.
// "-0.5e+3" passes; "01" stops after the zero and fails, as do "+5", ".5" and "1.".
bool JSPlistDelegator::isJsonNumber(const std::string& text) {
    size_t i = 0;
    const size_t n = text.size();
    if (i < n && text[i] == '-') ++i;
    if (i >= n) return false;
    if (text[i] == '0') {
        ++i;
    } else if (isDigit(text[i])) {
        while (i < n && isDigit(text[i])) ++i;
    } else {
        return false;
    }
    if (i < n && text[i] == '.') {
        ++i;
        if (i >= n || !isDigit(text[i])) return false;
        while (i < n && isDigit(text[i])) ++i;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        if (i >= n || !isDigit(text[i])) return false;
        while (i < n && isDigit(text[i])) ++i;
    }
    return i == n;
}

std::string JSPlistDelegator::jsonFromPlistText(const std::string& text) {
    _result.clear();
    _hasForeignNumber = false;
    SAXParser parser;
    parser.init("UTF-8");
    parser.setDelegator(this);
    parser.parse(text.data(), text.size());
    if (_hasForeignNumber) {
        // Cleared only after the walk, because elements behind the refused number go on appending.
        _result.clear();
    }
    return _result;
}

void JSPlistDelegator::startElement(void*, const char* name, const char**) {
    _isStoringCharacters = true;
    _currentValue.clear();
    if (!_result.empty()) {
        // The last character decides: after {"a":1 a new key needs a comma, after {"a": the value
        // does not. String contents cannot mislead this test, since a written string ends in its
        // quote.
        const char last = _result.back();
        if (last != '{' && last != '[' && last != ':') {
            _result += ',';
        }
    }
    if (std::strcmp(name, "dict") == 0) {
        _result += '{';
    } else if (std::strcmp(name, "array") == 0) {
        _result += '[';
    }
}

void JSPlistDelegator::endElement(void*, const char* name) {
    _isStoringCharacters = false;
    if (std::strcmp(name, "dict") == 0) {
        _result += '}';
    } else if (std::strcmp(name, "array") == 0) {
        _result += ']';
    } else if (std::strcmp(name, "key") == 0) {
        _result += jsonQuoted(_currentValue);
        _result += ':';
    } else if (std::strcmp(name, "string") == 0) {
        _result += jsonQuoted(_currentValue);
    } else if (std::strcmp(name, "true") == 0 || std::strcmp(name, "false") == 0) {
        _result += name;
    } else if (std::strcmp(name, "real") == 0 || std::strcmp(name, "integer") == 0) {
        const std::string number = trimmedXmlSpace(_currentValue);
        if (isJsonNumber(number)) {
            _result += number;
        } else {
            _hasForeignNumber = true;
        }
    }
}

void JSPlistDelegator::textHandler(void*, const char* text, size_t len) {
    if (_isStoringCharacters) {
        // Appended because a SAX parser may deliver one element's text in pieces.
        _currentValue.append(text, len);
    }
}

}  // namespace korrin
