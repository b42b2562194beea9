// Test helper for the codec and container tests: runs a fixture generator
// from tools/fixtures/ into a fresh temporary folder and reads the files it
// wrote. Header-only so that it cannot break other test programs' links.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korrin::testing {

using Bytes = std::vector<unsigned char>;

// A temporary folder removed when the object goes.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/korrin-codecs-XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made != nullptr ? made : "";
    }
    ~TempFolder() {
        if (!path_.empty()) {
            const std::string command = "rm -rf '" + path_ + "'";
            if (std::system(command.c_str()) != 0) {
                fprintf(stderr, "could not remove %s\n", path_.c_str());
            }
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs `python3 tools/fixtures/<script> <args>`; true on exit status 0.
inline bool runFixtureScript(const std::string& script, const std::string& args) {
    const std::string command =
        "python3 '" + std::string(KORRIN_SOURCE_DIR) + "/tools/fixtures/" + script + "' " + args;
    return std::system(command.c_str()) == 0;
}

inline Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

inline Bytes fromHex(const std::string& hex) {
    Bytes bytes;
    if (hex == "-") {
        return bytes;
    }
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

inline Bytes toBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Owns a malloc'd block handed out by a codec.
struct MallocBlock {
    unsigned char* bytes = nullptr;
    ~MallocBlock() { free(bytes); }
    unsigned char** out() {
        free(bytes);
        bytes = nullptr;
        return &bytes;
    }
    Bytes copy(size_t length) const { return bytes ? Bytes(bytes, bytes + length) : Bytes(); }
};

}  // namespace korrin::testing
