// Static queries about the device, published to the scripts. On the desktop
// most of them are constants; the screen density comes from the primary
// monitor's video mode and physical size and is computed once per process.
//
// Threading: main thread (the DPI cache and motion record have no lock);
// the game folder may be read on any thread.
#pragma once

#include <string>

#include "base/math/Vec4.h"

namespace korrin {

class Device {
public:
    struct MotionValue {
        float accelerationIncludingGravityX = 0, accelerationIncludingGravityY = 0,
              accelerationIncludingGravityZ = 0;
        float accelerationX = 0, accelerationY = 0, accelerationZ = 0;
        float rotationRateAlpha = 0, rotationRateBeta = 0, rotationRateGamma = 0;
    };

    Device() = delete;

    // trunc(pixels * 254 / millimetres / 10) in float32; 96 when the
    // physical size is unknown (0 mm).
    static int computeDPI(int pixels, int millimetres);

    static int getDPI();
    static float getBatteryLevel();
    static std::string getDeviceModel();
    static int getDevicePixelRatio();
    static int getDeviceRotation();
    static int getNetworkType();
    static Vec4 getSafeAreaEdge();
    static const MotionValue& getDeviceMotionValue();
    static void setAccelerometerEnabled(bool enabled);
    static void setAccelerometerInterval(float interval);
    static void setKeepScreenOn(bool keepScreenOn);
    static void vibrate(float duration);
};

// The folder that stands for "the executable's folder": the game folder named
// on the command line, or else the folder of the running executable. Ends
// with "/". FileUtils takes it as the default search path and writable path.
// setGameFolder makes the folder absolute; false (nothing changed) when it is
// not an existing folder.
bool setGameFolder(const std::string& folder);
std::string getGameFolder();
// The folder of the running executable, ending with "/".
std::string getExecutableFolder();

}  // namespace korrin
