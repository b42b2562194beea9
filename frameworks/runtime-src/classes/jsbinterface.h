// The shell's own script object, "jsbExtend": `decode` unscrambles a byte list
// with a key the script gives, and `callStaticMethod` hands a function name and
// a parameter text to the SDK dispatcher (the SDK bridge's operation table).
//
// js_register_jsbExtend runs as the last registration callback of every engine
// start; the dispatcher lives for the process.
//
// Threading: main thread only (script calls).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace se {
class Object;
}

using SdkDispatcher = std::function<std::string(const std::string& funcName, const std::string& params)>;

bool js_register_jsbExtend(se::Object* global);
void setSdkDispatcher(SdkDispatcher dispatcher);

namespace korrin {

// Byte i of the result is (data[i] & 0xFF) ^ key[i % key.size()], read as
// UTF-8 with every invalid sequence replaced by U+FFFD. An empty key leaves
// the bytes as they are.
std::string decodeScrambledText(const std::vector<int32_t>& data, const std::string& key);

// UTF-8 text with each byte that does not begin a valid sequence (including
// encoded surrogates and overlong forms) replaced by U+FFFD.
std::string replaceInvalidUtf8(const std::string& bytes);

}  // namespace korrin
