/*
 * Forwards downloads to a DownloaderCURL and hands its results to the user's handlers. The create
 * functions fill in a DownloadTask and pass it to startTask, which checks it and attaches the
 * engine task made by _impl; abortTask passes that engine task back. An empty storage path is what
 * marks a data task, both when it starts and when it finishes. Handlers are tested when an event
 * arrives, so they may be set after construction.
 */
#include "network/Downloader.h"

#include <mutex>

#include "network/DownloaderCURL.h"
#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/Settings.h"

namespace korrin::network {

Downloader::Downloader() : Downloader(DownloaderHints()) {}

Downloader::Downloader(const DownloaderHints& hints, std::shared_ptr<Scheduler> scheduler) {
    // The CA bundle of peer verification: a player setting, read once.
    static std::once_flag caBundleRead;
    // Runs before the first DownloaderCURL is created, so the path is already set for it. With an
    // empty setting, setCABundlePath is not called.
    std::call_once(caBundleRead, [] {
        const std::string bundle = loadSetting(getGameFolder(), "KORRIN_CA_BUNDLE", "ca_bundle");
        if (!bundle.empty()) {
            DownloaderCURL::setCABundlePath(bundle);
        }
    });
    // A scheduler passed by the caller takes precedence. Without one and without an Application, a
    // null scheduler goes on to DownloaderCURL.
    if (scheduler == nullptr && Application::getInstance() != nullptr) {
        scheduler = Application::getInstance()->getScheduler();
    }
    _impl = std::make_unique<DownloaderCURL>(hints, std::move(scheduler));
    _impl->onProgress = [this](const DownloadTask& task, int64_t bytesReceived, int64_t totalBytesReceived,
                               int64_t totalBytesExpected) {
        if (onTaskProgress) {
            onTaskProgress(task, bytesReceived, totalBytesReceived, totalBytesExpected);
        }
    };
    // At most one handler is called per finished task, and the error check comes first: a failed
    // file task reaches onTaskError, not onFileTaskSuccess.
    _impl->onFinish = [this](const DownloadTask& task, int errorCode, int errorCodeInternal,
                             const std::string& errorStr, std::vector<unsigned char>& data) {
        if (errorCode != DownloadTask::ERROR_NONE) {
            if (onTaskError) {
                onTaskError(task, errorCode, errorCodeInternal, errorStr);
            }
        } else if (!task.storagePath.empty()) {
            if (onFileTaskSuccess) {
                onFileTaskSuccess(task);
            }
        } else if (onDataTaskSuccess) {
            onDataTaskSuccess(task, data);
        }
    };
}

Downloader::~Downloader() = default;

// Invalid arguments are reported through onTaskError before this returns, so the caller gets the
// error callback first and then a null task. A valid task owns its engine task through engineTask.
std::shared_ptr<const DownloadTask> Downloader::startTask(const std::shared_ptr<DownloadTask>& task, bool fileTask) {
    if (task->requestURL.empty() || (fileTask && task->storagePath.empty())) {
        if (onTaskError) {
            onTaskError(*task, DownloadTask::ERROR_INVALID_ARGUMENTS, 0,
                        fileTask ? "URL or storage path is empty." : "URL or is empty.");
        }
        return nullptr;
    }
    task->engineTask.reset(_impl->createEngineTask(task));
    return task;
}

std::shared_ptr<const DownloadTask> Downloader::createDownloadDataTask(const std::string& srcUrl,
                                                                       const std::string& identifier) {
    auto task = std::make_shared<DownloadTask>();
    task->requestURL = srcUrl;
    task->identifier = identifier;
    return startTask(task, false);
}

std::shared_ptr<const DownloadTask> Downloader::createDownloadFileTask(const std::string& srcUrl,
                                                                       const std::string& storagePath,
                                                                       const std::string& identifier) {
    return createDownloadFileTask(srcUrl, storagePath, {}, identifier);
}

std::shared_ptr<const DownloadTask> Downloader::createDownloadFileTask(
    const std::string& srcUrl, const std::string& storagePath, const std::map<std::string, std::string>& header,
    const std::string& identifier) {
    auto task = std::make_shared<DownloadTask>();
    task->requestURL = srcUrl;
    task->storagePath = storagePath;
    task->identifier = identifier;
    task->requestHeaders = header;
    return startTask(task, true);
}

void Downloader::abortTask(const std::shared_ptr<const DownloadTask>& task) {
    if (task != nullptr) {
        // Passes only a borrowed pointer; the task keeps ownership of its engine task.
        _impl->abortTask(task->engineTask.get());
    }
}

}  // namespace korrin::network
