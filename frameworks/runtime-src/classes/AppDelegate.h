// The game shell's application: builds the script world at every start of
// the run loop (first pass and every restart) and forwards pause and resume
// to the scripts.
//
// Threading: main thread only.
#pragma once

#include "platform/Application.h"

class AppDelegate : public korrin::Application {
public:
    AppDelegate();
    ~AppDelegate() override;

    bool onStartup() override;
    void onPause() override;
    void onResume() override;
};
