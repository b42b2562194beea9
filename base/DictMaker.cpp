/*
 * Builds nested maps and vectors from the parser's start, text and end calls. startElement opens
 * containers and notes which kind of text follows, textHandler gathers that text, and endElement
 * turns it into a value that storeValue puts into the innermost container. _stateStack holds the
 * kind of each open container, while _dictStack and _arrayStack hold the pointers, null for a
 * container that has no place in the result. The static readers ignore the parse result and return
 * what was built up to then.
 */
#include "base/DictMaker.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace korrin {

namespace {

// atoi without its undefined overflow: out-of-range numbers saturate.
int parseInteger(const std::string& text) {
    // strtoll stops at the first character that is no digit and itself saturates at the long long
    // range; the tests below then cut to int, so "3000000000" gives 2147483647.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

// Leaves the innermost container: its state and pointer are popped and the
// enclosing container of the same kind, if any, becomes the current one.
template <typename Container, typename State>
void closeContainer(std::deque<State>* states, std::deque<Container*>* stack, Container** current) {
    if (!states->empty()) {
        states->pop_back();
    }
    if (!stack->empty()) {
        stack->pop_back();
    }
    // *current stays as it is when the stack runs empty, so after the outermost dictionary closes
    // _curDict still points at it, which storeValue uses when no container is open.
    if (!stack->empty()) {
        *current = stack->back();
    }
}

}  // namespace

DictMaker::DictMaker(SAXResult resultType) : _resultType(resultType) {}

bool DictMaker::readFile(const std::string& fullPath) {
    SAXParser parser;
    parser.setDelegator(this);
    return parser.parse(fullPath);
}

bool DictMaker::readData(const char* bytes, int size) {
    SAXParser parser;
    parser.setDelegator(this);
    return bytes != nullptr && size > 0 && parser.parse(bytes, static_cast<size_t>(size));
}

ValueMap DictMaker::readDictionaryFromFile(const std::string& fullPath) {
    DictMaker maker(SAXResult::DICTIONARY);
    maker.readFile(fullPath);
    // A member is not moved implicitly on return; without std::move the whole map would be copied.
    return std::move(maker._rootDict);
}

ValueMap DictMaker::readDictionaryFromData(const char* bytes, int size) {
    DictMaker maker(SAXResult::DICTIONARY);
    maker.readData(bytes, size);
    return std::move(maker._rootDict);
}

ValueVector DictMaker::readArrayFromFile(const std::string& fullPath) {
    DictMaker maker(SAXResult::ARRAY);
    maker.readFile(fullPath);
    return std::move(maker._rootArray);
}

void DictMaker::startElement(void* ctx, const char* name, const char** atts) {
    if (std::strcmp(name, "dict") == 0) {
        _state = SAXState::DICT;
        ValueMap* dict = nullptr;
        if (_stateStack.empty()) {
            // Outermost: only the kind asked for has a place to go.
            dict = _resultType == SAXResult::DICTIONARY ? &_rootDict : nullptr;
        } else if (_stateStack.back() == SAXState::ARRAY) {
            // The parent can be null, being itself a skipped container; dict then stays null, and
            // the whole subtree is dropped the same way.
            if (ValueVector* parent = _arrayStack.back()) {
                parent->emplace_back(ValueMap());
                dict = &parent->back().asValueMap();
            }
        } else if (ValueMap* parent = _dictStack.back()) {
            // operator[] finds or makes the slot, so a repeated key overwrites the earlier value.
            Value& slot = (*parent)[_curKey];
            slot = ValueMap();
            dict = &slot.asValueMap();
        }
        _curDict = dict;
        // Pushed even when dict is null, so that each end tag pops exactly what its start tag
        // pushed.
        _stateStack.push_back(_state);
        _dictStack.push_back(dict);
    } else if (std::strcmp(name, "key") == 0) {
        _state = SAXState::KEY;
    } else if (std::strcmp(name, "integer") == 0) {
        _state = SAXState::INT;
    } else if (std::strcmp(name, "real") == 0) {
        _state = SAXState::REAL;
    } else if (std::strcmp(name, "string") == 0) {
        _state = SAXState::STRING;
    } else if (std::strcmp(name, "array") == 0) {
        _state = SAXState::ARRAY;
        ValueVector* array = nullptr;
        if (_stateStack.empty()) {
            array = _resultType == SAXResult::ARRAY ? &_rootArray : nullptr;
        } else if (_stateStack.back() == SAXState::DICT) {
            if (ValueMap* parent = _dictStack.back()) {
                Value& slot = (*parent)[_curKey];
                slot = ValueVector();
                array = &slot.asValueVector();
            }
        } else if (ValueVector* parent = _arrayStack.back()) {
            // The pointer into the parent stays valid while the child is open: values go to the
            // child, so the parent vector does not grow until the child has closed.
            parent->emplace_back(ValueVector());
            array = &parent->back().asValueVector();
        }
        _curArray = array;
        _stateStack.push_back(_state);
        _arrayStack.push_back(array);
    } else {
        _state = SAXState::NONE;
    }
}

void DictMaker::storeValue(SAXState enclosing, Value&& value) {
    // The innermost open container of the enclosing kind; outside every
    // container, the dictionary last read.
    if (enclosing == SAXState::ARRAY) {
        if (ValueVector* array = _arrayStack.empty() ? nullptr : _arrayStack.back()) {
            array->push_back(std::move(value));
        }
    } else if (enclosing == SAXState::DICT) {
        ValueMap* dict = _stateStack.empty() ? _curDict : _dictStack.back();
        if (dict != nullptr) {
            (*dict)[_curKey] = std::move(value);
        }
    }
}

void DictMaker::endElement(void* ctx, const char* name) {
    const SAXState enclosing = _stateStack.empty() ? SAXState::DICT : _stateStack.back();
    if (std::strcmp(name, "dict") == 0) {
        closeContainer(&_stateStack, &_dictStack, &_curDict);
    } else if (std::strcmp(name, "array") == 0) {
        closeContainer(&_stateStack, &_arrayStack, &_curArray);
    } else if (std::strcmp(name, "true") == 0) {
        storeValue(enclosing, Value(true));
    } else if (std::strcmp(name, "false") == 0) {
        storeValue(enclosing, Value(false));
    } else if (std::strcmp(name, "string") == 0 || std::strcmp(name, "integer") == 0 ||
               std::strcmp(name, "real") == 0) {
        Value value;
        // The three names differ in their first letter, so one character decides.
        if (name[0] == 's') {
            value = _curValue;
        } else if (name[0] == 'i') {
            value = parseInteger(_curValue);
        } else {
            value = std::atof(_curValue.c_str());
        }
        storeValue(enclosing, std::move(value));
        // textHandler appends, so leftover text would run into the next value.
        _curValue.clear();
    }
    // Text between elements, such as indentation, is then ignored.
    _state = SAXState::NONE;
}

void DictMaker::textHandler(void* ctx, const char* text, size_t len) {
    switch (_state) {
        case SAXState::KEY:
            _curKey.assign(text, len);
            break;
        case SAXState::INT:
        case SAXState::REAL:
        case SAXState::STRING:
            // The parser may deliver one element's text in pieces: "12" and "34" inside an integer
            // add up to 1234.
            _curValue.append(text, len);
            break;
        default:
            break;
    }
}

}  // namespace korrin
