#include "jsbinterface.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>

#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"

namespace {

SdkDispatcher& sdkDispatcher() {
    static SdkDispatcher* dispatcher = new SdkDispatcher();  // lives for the process
    return *dispatcher;
}

// The report lines of this file: a location line, then the message line, both
// with the report's own line number.
void reportError(int line, const char* function, const char* message) {
    se::logError("E/jswrapper (%d): jsb: ERROR: File %s: Line: %d, Function: %s\n", line, __FILE__, line, function);
    se::logError("E/jswrapper (%d): %s\n", line, message);
}

void reportArgumentCount(int line, const char* function, size_t given, size_t expected) {
    se::logError("E/jswrapper (%d): jsb: ERROR: File %s: Line: %d, Function: %s\n", line, __FILE__, line, function);
    se::binding::reportArgumentCount(__FILE__, line, given, expected);
}

// Script numbers to int as the language's own ToInt32 (modulo 2^32), so the
// low byte of any finite number is kept; NaN and infinities give 0.
int toIntTruncated(double number) {
    if (!std::isfinite(number)) return 0;
    double wrapped = std::fmod(std::trunc(number), 4294967296.0);
    if (wrapped < 0) wrapped += 4294967296.0;
    return static_cast<int>(static_cast<uint32_t>(wrapped));
}

bool toIntList(const se::Value& value, std::vector<int>* out) {
    if (!value.isObject()) return false;
    se::Object* object = value.toObject();
    if (object->isTypedArray()) {
        uint8_t* bytes = nullptr;
        size_t length = 0;
        if (!object->getTypedArrayData(&bytes, &length)) return false;
        using Type = se::Object::TypedArrayType;
        auto read = [&](auto element) {
            using T = decltype(element);
            const size_t count = length / sizeof(T);
            out->resize(count);
            for (size_t i = 0; i < count; ++i) {
                T item;
                std::memcpy(&item, bytes + i * sizeof(T), sizeof(T));
                (*out)[i] = toIntTruncated(static_cast<double>(item));
            }
            return true;
        };
        switch (object->getTypedArrayType()) {
            case Type::INT8: return read(int8_t{});
            case Type::UINT8:
            case Type::UINT8_CLAMPED: return read(uint8_t{});
            case Type::INT16: return read(int16_t{});
            case Type::UINT16: return read(uint16_t{});
            case Type::INT32: return read(int32_t{});
            case Type::UINT32: return read(uint32_t{});
            case Type::FLOAT32: return read(float{});
            case Type::FLOAT64: return read(double{});
            default: return false;
        }
    }
    uint32_t count = 0;
    if (!object->isArray() || !object->getArrayLength(&count)) return false;
    out->resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        se::Value element;
        if (!object->getArrayElement(i, &element) || !element.isNumber()) return false;
        (*out)[i] = toIntTruncated(element.toNumber());
    }
    return true;
}

bool js_jsbExtend_decode(se::CallState& s) {
    const se::ValueArray& args = s.args();
    if (args.size() != 2) {
        reportArgumentCount(84, "decode", args.size(), 2);
        return false;
    }
    std::vector<int> data;
    if (!toIntList(args[0], &data)) {
        reportError(75, "decode", "jsb_decode : Error processing arguments");
        return false;
    }
    if (!args[1].isString()) {
        reportError(77, "decode", "jsb_decode : Error processing arguments");
        return false;
    }
    try {
        s.returnValue().setString(korrin::decodeScrambledText(data, args[1].toString()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Error: %s\n", error.what());
        s.returnValue().setString(std::string());
    }
    return true;
}
KR_BIND_FUNCTION(js_jsbExtend_decode)

bool js_jsbExtend_callStaticMethod(se::CallState& s) {
    const se::ValueArray& args = s.args();
    if (args.size() != 2) {
        reportArgumentCount(105, "callStaticMethod", args.size(), 2);
        return false;
    }
    if (!args[0].isString()) {
        reportError(95, "callStaticMethod", "callSDKFunc : Error processing funcName");
        return false;
    }
    if (!args[1].isString()) {
        reportError(97, "callStaticMethod", "callSDKFunc : Error processing params");
        return false;
    }
    const SdkDispatcher& dispatch = sdkDispatcher();
    if (!dispatch) return true;
    s.returnValue().setString(dispatch(args[0].toString(), args[1].toString()));
    return true;
}
KR_BIND_FUNCTION(js_jsbExtend_callStaticMethod)

}  // namespace

bool js_register_jsbExtend(se::Object* global) {
    se::Value existing;
    se::Object* extend = nullptr;
    if (global->getProperty("jsbExtend", &existing) && existing.isObject()) {
        extend = existing.toObject();
        extend->incRef();
    } else {
        extend = se::Object::createPlainObject();
        global->setProperty("jsbExtend", se::Value(extend));
    }
    extend->defineFunction("decode", js_jsbExtend_decode_v8);
    extend->defineFunction("callStaticMethod", js_jsbExtend_callStaticMethod_v8);
    extend->decRef();
    return true;
}

void setSdkDispatcher(SdkDispatcher dispatcher) { sdkDispatcher() = std::move(dispatcher); }

namespace korrin {

std::string replaceInvalidUtf8(const std::string& bytes) {
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string text;
    text.reserve(bytes.size());
    const auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t size = bytes.size();
    size_t i = 0;
    while (i < size) {
        const uint8_t lead = in[i];
        size_t length = 0;
        uint32_t minimum = 0;
        if (lead < 0x80) {
            text += static_cast<char>(lead);
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, minimum = 0x10000;
        }
        bool valid = length != 0 && i + length <= size;
        uint32_t codePoint = valid ? lead & (0xFF >> (length + 1)) : 0;
        for (size_t k = 1; valid && k < length; ++k) {
            valid = (in[i + k] & 0xC0) == 0x80;
            codePoint = (codePoint << 6) | (in[i + k] & 0x3F);
        }
        valid = valid && codePoint >= minimum && codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF);
        if (valid) {
            text.append(bytes, i, length);
            i += length;
        } else {
            text += kReplacement;
            ++i;
        }
    }
    return text;
}

std::string decodeScrambledText(const std::vector<int>& data, const std::string& key) {
    std::string bytes(data.size(), '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        uint8_t byte = static_cast<uint8_t>(data[i] & 0xFF);
        if (!key.empty()) byte ^= static_cast<uint8_t>(key[i % key.size()]);
        bytes[i] = static_cast<char>(byte);
    }
    return replaceInvalidUtf8(bytes);
}

}  // namespace korrin
