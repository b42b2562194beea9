// The game's application: fixed window settings, and the start-up sequence
// that the run loop calls at its first pass and after every restart of the
// script engine (script key, binding modules, jsbExtend and the SDK dispatcher,
// engine start, launch counter, adapter script, start-up hook, a one-second
// pause, entry script). Pause and resume go to the scripts.
//
// The launch counter ("OVNativeLaunchTime" in the local store) counts runs of
// the start-up; when the stored count is above 4 the hot-update folders
// "remote-asset" and "remote-asset_temp" under the writable path are removed
// and the count starts again at 0.
//
// Threading: main thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/Application.h"

class AppDelegate : public korrin::Application {
public:
    using StartupHook = std::function<void()>;

    AppDelegate(int width, int height);
    ~AppDelegate() override;

    bool onStartup() override;
    void onPause() override;
    void onResume() override;

    void setStartupHook(StartupHook hook);

    // One step of the launch counter: reads the stored count, removes the
    // hot-update folders when it is above 4, stores the next count.
    static void updateLaunchCounter();
    static void removeHotUpdateFolders();

private:
    StartupHook startupHook;
};
