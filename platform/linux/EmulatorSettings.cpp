/*
 * Writes the emulator's "hide_gui" value through a replaceable store, which by default refuses to
 * open, so that nothing is read or written.
 */
#include "platform/linux/EmulatorSettings.h"

namespace korrin {

const char* const kEmulatorStartupKey = "Software\\Imagination Technologies\\PVRVFRame\\STARTUP\\";

namespace {

class NoSettingsStore final : public KeyValueStore {
public:
    bool open(const std::string&) override { return false; }
    ReadResult read(const std::string&, std::string&) override { return ReadResult::FAILED; }
    bool write(const std::string&, const std::string&) override { return false; }
    void close() override {}
};

NoSettingsStore noSettingsStore;
// Never null, since the setter turns null into the no-op store; setEmulatorGuiVisible dereferences
// it unchecked.
KeyValueStore* settingsStore = &noSettingsStore;

}  // namespace

void setEmulatorSettingsStore(KeyValueStore* store) { settingsStore = store ? store : &noSettingsStore; }

void setEmulatorGuiVisible(bool visible) {
    KeyValueStore& store = *settingsStore;
    if (!store.open(kEmulatorStartupKey)) return;
    // The stored value says whether to hide, so it is the inverse of the argument.
    const std::string wanted = visible ? "NO" : "YES";
    std::string current;
    KeyValueStore::ReadResult result = store.read("hide_gui", current);
    // An equal value is not written again.
    if (result == KeyValueStore::ReadResult::MISSING ||
        (result == KeyValueStore::ReadResult::FOUND && current != wanted)) {
        store.write("hide_gui", wanted);
    }
    store.close();
}

}  // namespace korrin
