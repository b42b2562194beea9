/*
 * Chooses between an installed scheduler and the application's, handing out a shared pointer that
 * the caller holds only as long as it needs.
 */
#include "audio/AudioMainThread.h"

#include <mutex>

#include "base/Scheduler.h"
#include "platform/Application.h"

namespace korrin {

namespace {

std::mutex installedMutex;
std::weak_ptr<Scheduler> installed;
// Tells an installed scheduler that has since expired, which gives null, from none installed,
// which falls back to the application's.
bool hasInstalled = false;

}  // namespace

std::shared_ptr<Scheduler> audioMainScheduler() {
    {
        std::lock_guard<std::mutex> lock(installedMutex);
        if (hasInstalled) return installed.lock();
    }
    Application* application = Application::getInstance();
    return application ? application->getScheduler() : nullptr;
}

void setAudioMainScheduler(const std::shared_ptr<Scheduler>& scheduler) {
    std::lock_guard<std::mutex> lock(installedMutex);
    installed = scheduler;
    hasInstalled = scheduler != nullptr;
}

}  // namespace korrin
