// korrin::network::Downloader: fetches a URL into a file (a file task) or
// into memory (a memory task) and reports through four callbacks.
//
// The script binding, the hot-update updater and the script image loader use
// it. It checks the request, makes the task record and hands it to its
// transfer engine (DownloaderCURL, one worker thread per downloader), whose
// progress and finish notifications it turns into the public callbacks.
//
// Design decisions:
// - A task is a file task exactly when its storage path is not empty.
// - Only http and https URLs are fetched, also on redirects (URLs can come
//   from a remote manifest); anything else fails as a transfer error.
// - A memory task keeps at most kMaxBodyInMemoryBytes (CurlGlobal.h, the
//   XMLHttpRequest limit too): a body announced or received larger fails as a
//   transfer error, "response body larger than N bytes", and is let go.
// - Failures are values (code, internal code, text) through onTaskError;
//   nothing is thrown. Codes: 0 none, -1 invalid arguments, -2 file
//   operation, -3 transfer.
//
// Threading: create tasks and set the callbacks on the main thread. Every
// callback runs on the main thread, from the engine's scheduler timer; only
// the refusal of an empty URL or storage path calls onTaskError at once, in
// the caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korrin {
class Scheduler;
}

namespace korrin::network {

struct DownloaderHints {
    uint32_t countOfMaxProcessingTasks = 6;  // 0: no limit
    uint32_t timeoutInSeconds = 45;          // connect time-out; 0: libcurl's default
    std::string tempFileNameSuffix = ".tmp";
};

// The engine's record of one task.
class IDownloadTask {
public:
    virtual ~IDownloadTask() = default;
};

class DownloadTask {
public:
    static constexpr int ERROR_NONE = 0;
    static constexpr int ERROR_INVALID_ARGUMENTS = -1;
    static constexpr int ERROR_FILE_OPERATION = -2;
    static constexpr int ERROR_TRANSFER = -3;

    DownloadTask() = default;
    virtual ~DownloadTask() = default;

    std::string identifier;
    std::string requestURL;
    std::string storagePath;
    // Carried with the task; never sent.
    std::map<std::string, std::string> requestHeaders;
    std::unique_ptr<IDownloadTask> engineTask;
};

// A transfer engine: the downloader assigns the two notifications.
class IDownloaderImpl {
public:
    virtual ~IDownloaderImpl() = default;

    std::function<void(const DownloadTask& task, int64_t bytesReceived, int64_t totalBytesReceived,
                       int64_t totalBytesExpected)>
        onProgress;
    std::function<void(const DownloadTask& task, int errorCode, int errorCodeInternal, const std::string& errorStr,
                       std::vector<unsigned char>& data)>
        onFinish;

    virtual IDownloadTask* createEngineTask(const std::shared_ptr<const DownloadTask>& task) = 0;
    virtual void abortTask(IDownloadTask* task) = 0;
};

class Downloader {
public:
    // Both use the application's scheduler unless `scheduler` is given (tests
    // and tools without a window drive their own).
    Downloader();
    explicit Downloader(const DownloaderHints& hints, std::shared_ptr<Scheduler> scheduler = nullptr);
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    std::function<void(const DownloadTask& task, std::vector<unsigned char>& data)> onDataTaskSuccess;
    std::function<void(const DownloadTask& task)> onFileTaskSuccess;
    std::function<void(const DownloadTask& task, int64_t bytesReceived, int64_t totalBytesReceived,
                       int64_t totalBytesExpected)>
        onTaskProgress;
    std::function<void(const DownloadTask& task, int errorCode, int errorCodeInternal, const std::string& errorStr)>
        onTaskError;

    // An empty pointer when the URL is empty.
    std::shared_ptr<const DownloadTask> createDownloadDataTask(const std::string& srcUrl,
                                                               const std::string& identifier = "");
    // An empty pointer when the URL or the storage path is empty.
    std::shared_ptr<const DownloadTask> createDownloadFileTask(const std::string& srcUrl,
                                                               const std::string& storagePath,
                                                               const std::string& identifier = "");
    std::shared_ptr<const DownloadTask> createDownloadFileTask(const std::string& srcUrl,
                                                               const std::string& storagePath,
                                                               const std::map<std::string, std::string>& header,
                                                               const std::string& identifier = "");
    // Does nothing with this engine: the transfer goes on and reports.
    void abortTask(const std::shared_ptr<const DownloadTask>& task);

private:
    std::shared_ptr<const DownloadTask> startTask(const std::shared_ptr<DownloadTask>& task, bool fileTask);

    std::unique_ptr<IDownloaderImpl> _impl;
};

}  // namespace korrin::network
