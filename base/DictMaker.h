// korrin::DictMaker: reads a property list (the XML form) into a ValueMap or
// ValueVector through SAXParser.
//
// Understood elements: "dict", "array", "key", "string", "integer", "real",
// "true", "false"; every other element (the enclosing "plist", "date", "data")
// is ignored together with its text. Numbers that are not numbers read as 0
// ("12abc" reads as 12). A value that follows another without a new "key"
// replaces it under the same key.
//
// Design decisions:
// - A document whose outermost container is not the kind asked for (an array
//   read as a dictionary or the reverse) gives an empty result; values are
//   only ever stored into a container that exists.
//
// Threading: a DictMaker lives for one read on one thread.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "base/SAXParser.h"
#include "base/Value.h"

namespace korrin {

class DictMaker : public SAXDelegator {
public:
    enum class SAXResult { NONE = 0, DICTIONARY = 1, ARRAY = 2 };
    enum class SAXState { NONE = 0, KEY = 1, DICT = 2, INT = 3, REAL = 4, STRING = 5, ARRAY = 6 };

    // Each call uses a fresh DictMaker. The file is read through
    // SAXParser::parse(filename), so it goes through the FileUtils lookup.
    static ValueMap readDictionaryFromFile(const std::string& fullPath);
    static ValueMap readDictionaryFromData(const char* bytes, int size);
    static ValueVector readArrayFromFile(const std::string& fullPath);

    DictMaker() = default;
    explicit DictMaker(SAXResult resultType);

    void startElement(void* ctx, const char* name, const char** atts) override;
    void endElement(void* ctx, const char* name) override;
    void textHandler(void* ctx, const char* text, size_t len) override;

private:
    bool readFile(const std::string& fullPath);
    bool readData(const char* bytes, int size);
    // Appends to the current array or stores under the current key, as the
    // enclosing state says; dropped when there is no such container.
    void storeValue(SAXState enclosing, Value&& value);

    SAXResult _resultType = SAXResult::NONE;
    ValueMap _rootDict;
    ValueVector _rootArray;
    std::string _curKey;
    std::string _curValue;
    SAXState _state = SAXState::NONE;
    ValueMap* _curDict = nullptr;
    ValueVector* _curArray = nullptr;
    std::deque<ValueMap*> _dictStack;
    std::deque<ValueVector*> _arrayStack;
    std::deque<SAXState> _stateStack;
};

}  // namespace korrin
