// A stand-in for the per-user settings store in which an OpenGL ES emulator
// keeps its "hide_gui" value. This platform has no such store, so the
// default store opens nothing and every call is a no-op; a store can be
// installed to see what the run loop would write.
//
// Threading: main thread only.
#pragma once

#include <string>

namespace korrin {

class KeyValueStore {
public:
    enum class ReadResult { FOUND, MISSING, FAILED };

    virtual ~KeyValueStore() = default;
    // Opens or creates the key; false when it cannot be opened.
    virtual bool open(const std::string& key) = 0;
    virtual ReadResult read(const std::string& name, std::string& value) = 0;
    virtual bool write(const std::string& name, const std::string& value) = 0;
    virtual void close() = 0;
};

// The key under which the emulator keeps its start-up settings.
extern const char* const kEmulatorStartupKey;

// Installs the store that setEmulatorGuiVisible uses (null restores the
// default no-op store). The store is not owned.
void setEmulatorSettingsStore(KeyValueStore* store);

// Writes "hide_gui" = "NO" (visible) or "YES" (hidden) when the value is
// missing or differs; other read errors leave it alone.
void setEmulatorGuiVisible(bool visible);

}  // namespace korrin
