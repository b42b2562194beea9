/*
 * Binds two script functions to native code and holds the text decoding behind one of them. A
 * script call arrives as a CallState; each function checks the argument count, then the argument
 * types, and returns false after a report if either is wrong. `decode` passes its values through
 * decodeScrambledText and then replaceInvalidUtf8, while `callStaticMethod` forwards to the one
 * dispatcher that setSdkDispatcher stores.
 */
#include "jsbinterface.h"

#include <cstdint>
#include <cstdio>
#include <exception>

#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"

namespace {

SdkDispatcher& sdkDispatcher() {
    // Never deleted, so no static destructor can remove it while a late call still needs it. It
    // starts as an empty std::function.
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

bool js_jsbExtend_decode(se::CallState& s) {
    const se::ValueArray& args = s.args();
    if (args.size() != 2) {
        reportArgumentCount(84, "decode", args.size(), 2);
        return false;
    }
    // The engine's integer-list conversion: an array of numbers, or a typed array of 8, 16 or
    // 32-bit integers; a float typed array is reported and converts to nothing, and another
    // object converts to nothing without a report.
    std::vector<int32_t> data;
    if (!seval_to_std_vector_int(args[0], &data)) {
        reportError(75, "decode", "jsb_decode : Error processing arguments");
        return false;
    }
    if (!args[1].isString()) {
        reportError(77, "decode", "jsb_decode : Error processing arguments");
        return false;
    }
    // Stops a standard exception, such as a failed allocation, from leaving the native callback;
    // the script then receives an empty string and the call still counts as successful.
    try {
        s.returnValue().setString(korrin::decodeScrambledText(data, args[1].toString()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Error: %s\n", error.what());
        s.returnValue().setString(std::string());
    }
    return true;
}
// The wrappers report under the script names, at the lines the reports of these two functions
// have always named (as the body's own report lines do).
constexpr ::se::BindingSite js_jsbExtend_decode_site{"decode", __FILE__, 87};
KR_DETAIL_FUNCTION_WRAPPER(js_jsbExtend_decode)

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
    // Calling an empty std::function would throw. Without a dispatcher the call succeeds and
    // leaves the return value unset.
    if (!dispatch) return true;
    s.returnValue().setString(dispatch(args[0].toString(), args[1].toString()));
    return true;
}
constexpr ::se::BindingSite js_jsbExtend_callStaticMethod_site{"callStaticMethod", __FILE__, 108};
KR_DETAIL_FUNCTION_WRAPPER(js_jsbExtend_callStaticMethod)

}  // namespace

bool js_register_jsbExtend(se::Object* global) {
    se::Value existing;
    se::Object* extend = nullptr;
    // An object already stored under this name is kept and extended, so its other properties
    // survive; a missing or non-object value is replaced. The incRef gives this branch a reference
    // of its own, matching the one from createPlainObject, so that the single decRef below fits
    // both.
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

// Replaces the dispatcher for later script calls; an empty function brings back the state in which
// calls do nothing.
void setSdkDispatcher(SdkDispatcher dispatcher) { sdkDispatcher() = std::move(dispatcher); }

namespace korrin {

std::string replaceInvalidUtf8(const std::string& bytes) {
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string text;
    // A guess at the size only: each bad byte becomes three, so the text can grow beyond it.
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
            // Bytes 0x80 to 0xC1 and 0xF5 to 0xFF match no branch and keep length 0, which marks
            // them invalid: they are continuation bytes, leads of overlong pairs, or leads beyond
            // U+10FFFF.
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, minimum = 0x10000;
        }
        // The length test comes before any continuation byte is read, so a sequence cut off by the
        // end of the input is refused without reading past it.
        bool valid = length != 0 && i + length <= size;
        // Keeps the payload bits of the lead. For E2 82 AC the mask is 0xFF >> 4 = 0x0F, giving 2;
        // the loop then makes 0x82 and finally 0x20AC.
        uint32_t codePoint = valid ? lead & (0xFF >> (length + 1)) : 0;
        for (size_t k = 1; valid && k < length; ++k) {
            valid = (in[i + k] & 0xC0) == 0x80;
            codePoint = (codePoint << 6) | (in[i + k] & 0x3F);
        }
        // The minimum refuses overlong forms: E0 80 80 decodes to 0, below 0x800. ED A0 80 gives
        // 0xD800 and fails as a surrogate.
        valid = valid && codePoint >= minimum && codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF);
        if (valid) {
            text.append(bytes, i, length);
            i += length;
        } else {
            text += kReplacement;
            // Moves on by one byte, not by the expected length, so a valid character right after a
            // broken lead is kept. ED A0 80 therefore yields three replacement characters.
            ++i;
        }
    }
    return text;
}

std::string decodeScrambledText(const std::vector<int32_t>& data, const std::string& key) {
    std::string bytes(data.size(), '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        uint8_t byte = static_cast<uint8_t>(data[i] & 0xFF);
        // The key repeats over the data: with a two-byte key, byte 2 uses key[0] again. The empty
        // test also prevents a modulo by zero. For example, 0x29 with key byte 0x61 gives 0x48,
        // "H".
        if (!key.empty()) byte ^= static_cast<uint8_t>(key[i % key.size()]);
        bytes[i] = static_cast<char>(byte);
    }
    return replaceInvalidUtf8(bytes);
}

}  // namespace korrin
