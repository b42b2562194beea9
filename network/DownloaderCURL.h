// korrin::network::DownloaderCURL: the libcurl transfer engine behind every
// Downloader.
//
// One worker thread and one multi handle per engine run all its transfers.
// Each task makes two requests on one easy handle: a header request that
// learns the length and whether the server takes byte ranges, then the body
// request, which resumes a partly downloaded temporary file where it can.
// File tasks write "<storagePath><suffix>" and move it into place at the
// end; memory tasks collect the body in memory. A main-thread scheduler
// timer every 0.1 s reports progress and finished tasks, so no callback ever
// runs on the worker.
//
// Design decisions:
// - The worker waits in curl_multi_poll (no descriptor-set limit) and is
//   woken by curl_multi_wakeup when a task arrives or the engine goes.
// - Requests are HTTP/1.1 (the header texts read here are HTTP/1.1's); peer
//   and host verification stay on; only http and https are followed.
// - A resumed body that the server answers with anything but 206, or a range
//   error, restarts the file from byte 0 once. A temporary file longer than
//   the announced length is stale and is emptied first.
// - A failed file task keeps its temporary file, so a later task can resume.
// - The CA bundle is a process setting (setCABundlePath, which the first
//   Downloader fills from the player setting KORRIN_CA_BUNDLE / "ca_bundle";
//   empty: libcurl's default store).
//
// Threading: construction, createEngineTask, the tick and destruction on the
// main thread; the worker touches only the records' guarded fields and the
// engine's queues under their mutexes. The destructor wakes the worker and
// joins it; unfinished tasks end without callbacks.
#pragma once

#include <memory>
#include <string>

#include "network/Downloader.h"

namespace korrin::network {

class DownloaderCURL : public IDownloaderImpl {
public:
    DownloaderCURL(const DownloaderHints& hints, std::shared_ptr<Scheduler> scheduler);
    ~DownloaderCURL() override;

    IDownloadTask* createEngineTask(const std::shared_ptr<const DownloadTask>& task) override;
    void abortTask(IDownloadTask* task) override;

    static void setCABundlePath(const std::string& path);

    class Impl;

private:
    void pollTasks(float dt);

    std::shared_ptr<Impl> impl;
    std::string pollKey;
    std::weak_ptr<Scheduler> scheduler;
    // Cleared by the destructor, so that a tick whose callback destroyed the
    // engine stops at once.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

// True when the last response in `headers` (a redirect chain puts several in
// one text) has an "Accept-Ranges" field, named in any case, whose value is
// "bytes".
bool headersAcceptByteRanges(const std::string& headers);

}  // namespace korrin::network
