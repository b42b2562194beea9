// The window (and GL context) that every drawing fixture makes first, under Xvfb.
//
// Fixtures build on one another, and a derived fixture's SetUp goes on after its base's returns:
// a failed assertion in the base would leave the rest of the set-up, and then the test, calling GL
// without a context and reading what the base never made, which crashes. So a window that cannot
// be made (no display, a context the driver refuses on a loaded machine) ends the test program at
// once with the reason and a failing exit status, before anything else runs; every case runs in a
// process of its own, so no other case is lost.
//
// Threading: main thread, in a fixture's SetUp.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/Application.h"
#include "platform/GLView.h"

namespace korrin::testing {

inline std::unique_ptr<Application> makeTestWindow(const char* title, int width, int height) {
    auto app = std::make_unique<Application>(title, width, height);
    if (!app->getView()->isGLReady()) {
        ADD_FAILURE() << "the test window could not be made, so the test cannot run (the window system's "
                         "reason is above)";
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILURE);
    }
    return app;
}

}  // namespace korrin::testing
