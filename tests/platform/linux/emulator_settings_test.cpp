// The emulator's "hide_gui" setting: read, compare, write only when needed.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/linux/EmulatorSettings.h"

namespace {

using Read = korrin::KeyValueStore::ReadResult;

// A store that holds one value and records every call.
class RecordingStore : public korrin::KeyValueStore {
public:
    bool open(const std::string& key) override {
        calls.push_back("open " + key);
        return opens;
    }
    Read read(const std::string& name, std::string& value) override {
        calls.push_back("read " + name);
        // The caller's string is written only on FOUND. On MISSING or FAILED it keeps whatever it
        // held before the call, so the result code alone tells whether the value counts.
        if (readResult == Read::FOUND) value = stored;
        return readResult;
    }
    bool write(const std::string& name, const std::string& value) override {
        calls.push_back("write " + name + "=" + value);
        // A write replaces the stored value but not readResult, so a store set to MISSING still
        // reports MISSING if it is read again after a write.
        stored = value;
        return true;
    }
    void close() override { calls.push_back("close"); }

    bool opens = true;
    Read readResult = Read::MISSING;
    std::string stored;
    std::vector<std::string> calls;
};

TEST(EmulatorSettings, hide_gui_is_written_only_when_missing_or_different) {
    const std::string key = std::string("open ") + korrin::kEmulatorStartupKey;
    struct Case {
        const char* name;
        bool opens;
        Read readResult;
        const char* stored;
        bool visible;
        std::vector<std::string> calls;
    };
    // The setting is the inverse of the argument: visible false wants "YES", visible true wants
    // "NO". So a stored "YES" with visible false ends after the read, while the same "YES" with
    // visible true leads to a write of "NO". A failed read is not treated as missing: nothing is
    // written, but the store is still closed. After a failed open there is no close either.
    const Case cases[] = {
        {"missing", true, Read::MISSING, "", false, {key, "read hide_gui", "write hide_gui=YES", "close"}},
        {"different", true, Read::FOUND, "NO", false, {key, "read hide_gui", "write hide_gui=YES", "close"}},
        {"same", true, Read::FOUND, "YES", false, {key, "read hide_gui", "close"}},
        {"visible", true, Read::FOUND, "YES", true, {key, "read hide_gui", "write hide_gui=NO", "close"}},
        {"read error", true, Read::FAILED, "", false, {key, "read hide_gui", "close"}},
        {"cannot open", false, Read::MISSING, "", false, {key}},
    };
    for (const Case& c : cases) {
        RecordingStore store;
        store.opens = c.opens;
        store.readResult = c.readResult;
        store.stored = c.stored;
        korrin::setEmulatorSettingsStore(&store);
        korrin::setEmulatorGuiVisible(c.visible);
        // The store is local to this loop pass, so the registered pointer is cleared before the
        // object goes out of scope.
        korrin::setEmulatorSettingsStore(nullptr);
        EXPECT_EQ(store.calls, c.calls) << c.name;
    }
}

}  // namespace
