/*
 * Works out the screen density from GLFW's primary monitor, resolves the folder that game files
 * are looked up from, and answers the remaining device queries with constants or empty bodies.
 * getDPI() gets past its fallback only once GLFW is initialised and a monitor is found, and then
 * keeps the result. setGameFolder() and getGameFolder() share one string under a mutex, and the
 * executable's folder is the answer while that string is empty.
 */
#include "platform/Device.h"

#include <GLFW/glfw3.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <mutex>

namespace korrin {

namespace {

// -1 means not computed yet; computeDPI() returns 96 or a number from 0 up, so it cannot clash.
int cachedDPI = -1;

std::mutex gameFolderMutex;
std::string gameFolder;

std::string withTrailingSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

int Device::computeDPI(int pixels, int millimetres) {
    if (millimetres <= 0 || pixels <= 0) return 96;
    // For 1920 pixels across 508 mm: 487680 / 508 = 960, and 960 / 10 = 96.
    return int(std::trunc(float(pixels) * 254.0f / float(millimetres) / 10.0f));
}

int Device::getDPI() {
    if (cachedDPI != -1) return cachedDPI;
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (!mode) return 96;  // no display yet: not cached, a later call may see one
    int widthMM = 0;
    glfwGetMonitorPhysicalSize(monitor, &widthMM, nullptr);
    cachedDPI = computeDPI(mode->width, widthMM);
    return cachedDPI;
}

float Device::getBatteryLevel() { return 1.0f; }
std::string Device::getDeviceModel() { return "Windows"; }
int Device::getDevicePixelRatio() { return 1; }
int Device::getDeviceRotation() { return 0; }
int Device::getNetworkType() { return 1; }
Vec4 Device::getSafeAreaEdge() { return Vec4(0, 0, 0, 0); }

const Device::MotionValue& Device::getDeviceMotionValue() {
    static const MotionValue motion;
    return motion;
}

void Device::setAccelerometerEnabled(bool) {}
void Device::setAccelerometerInterval(float) {}
void Device::setKeepScreenOn(bool) {}
void Device::vibrate(float) {}

std::string getExecutableFolder() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) return "./";
    // readlink() writes no terminating zero, so the string is built from the returned length.
    std::string executable(path, size_t(length));
    return executable.substr(0, executable.rfind('/') + 1);
}

bool setGameFolder(const std::string& folder) {
    char resolved[PATH_MAX];
    struct stat info {};
    if (folder.empty() || !realpath(folder.c_str(), resolved) || stat(resolved, &info) != 0 ||
        !S_ISDIR(info.st_mode)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(gameFolderMutex);
    gameFolder = withTrailingSlash(resolved);
    return true;
}

std::string getGameFolder() {
    {
        std::lock_guard<std::mutex> lock(gameFolderMutex);
        if (!gameFolder.empty()) return gameFolder;
    }
    return getExecutableFolder();
}

}  // namespace korrin
