/*
 * Runs each download as one or two libcurl requests on a worker thread and hands the outcome to
 * the main thread through locked queues. A header-only request first learns the length and whether
 * byte ranges are accepted, then a body request fills memory or a temporary file, continuing what
 * an earlier run left there. A task moves from requestQueue to activeSet to finishedQueue; one
 * whose setup failed goes straight to finishedQueue. A scheduler timer on the main thread reads
 * progress, renames finished files and calls the notifications. The worker starts on demand and
 * leaves when idle, so detaching and queueing must agree under workerMutex and requestMutex.
 */
#include "network/DownloaderCURL.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/FileUtils.h"
#include "base/Scheduler.h"
#include "network/CurlGlobal.h"

namespace korrin::network {

namespace {

// The temporary paths of every open file task. Main thread only.
std::set<std::string> openTempPaths;

// Shared by every engine: setCABundlePath writes the path while workers may be reading it in
// configureHandle.
std::mutex caBundleMutex;
std::string caBundlePath;

// Starting capacities, not limits: both buffers grow when more arrives.
constexpr size_t kHeaderReserve = 384;
constexpr size_t kMemoryReserve = 16384;
// Longest sleep of a worker in one poll, in milliseconds.
constexpr long kDefaultPollMilliseconds = 1000;

// Global initialisation has to come before the other libcurl calls, so every engine's constructor
// passes here; the once flag lets only the first one do it.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Needed because header lines are split at the line feed and keep their carriage return: "
// bytes\r" becomes "bytes". Text of white space alone gives an empty string.
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The lengths are compared first, so std::equal cannot run past the end of b. The casts matter
// because tolower is undefined for negative char values.
bool equalsIgnoringCase(const std::string& a, const char* b) {
    const size_t length = std::char_traits<char>::length(b);
    return a.size() == length && std::equal(a.begin(), a.end(), b, [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// The text holds the headers of every response in a redirect chain, so only the last response
// counts. A 302 with "Accept-Ranges: bytes" followed by a 200 without that header gives false.
bool headersAcceptByteRanges(const std::string& headers) {
    bool accepts = false;
    size_t start = 0;
    while (start < headers.size()) {
        size_t end = headers.find('\n', start);
        if (end == std::string::npos) {
            end = headers.size();
        }
        const std::string line = headers.substr(start, end - start);
        start = end + 1;
        if (line.rfind("HTTP/", 0) == 0) {
            accepts = false;  // a new response begins
            continue;
        }
        const size_t colon = line.find(':');
        if (colon != std::string::npos && equalsIgnoringCase(trimmed(line.substr(0, colon)), "Accept-Ranges")) {
            accepts = equalsIgnoringCase(trimmed(line.substr(colon + 1)), "bytes");
        }
    }
    return accepts;
}

// The record is shared by two threads: the main thread opens it and finishes it, the worker fills
// it in between. Once queued, the fields both sides touch meanwhile are read and written under its
// mutex.
class DownloadTaskCURL : public IDownloadTask {
public:
    // Has to run on the main thread, because it edits openTempPaths. Only the owner of the path
    // gives it up; a record refused as a duplicate must not release the claim of the first one.
    ~DownloadTaskCURL() override {
        if (ownsTempPath) {
            openTempPaths.erase(tempPath);
        }
        if (file != nullptr) {
            fclose(file);
        }
    }

    // Main thread, before the task is queued.
    void open(const std::string& storagePath, const std::string& suffix) {
        // An empty path marks a memory task; filePath then stays empty, which is what the later
        // steps test.
        if (storagePath.empty()) {
            memoryBuffer.reserve(kMemoryReserve);
            return;
        }
        filePath = storagePath;
        tempPath = storagePath + suffix;
        // Two tasks appending to one temporary file would mix their bytes, so the second is
        // refused while the first holds the path.
        if (openTempPaths.count(tempPath) != 0) {
            setError(DownloadTask::ERROR_FILE_OPERATION, 0,
                     "More than one download file task write to same file:" + tempPath);
            return;
        }
        // Claimed before the steps that can still fail; the destructor gives the claim back in
        // those cases too.
        openTempPaths.insert(tempPath);
        ownsTempPath = true;
        // For "/data/a.zip" and the suffix ".tmp" the folder is "/data/". A bare "a.zip" has no
        // separator and is refused as an invalid argument.
        const size_t separator = tempPath.find_last_of("/\\");
        if (separator == std::string::npos) {
            setError(DownloadTask::ERROR_INVALID_ARGUMENTS, 0, "Can't find dirname in storagePath.");
            return;
        }
        const std::string folder = tempPath.substr(0, separator + 1);
        FileUtils* files = FileUtils::getInstance();
        if (!files->isDirectoryExist(folder) && !files->createDirectory(folder)) {
            setError(DownloadTask::ERROR_FILE_OPERATION, 0, "Can't create dir:" + folder);
            return;
        }
        // Append mode keeps the bytes of an earlier, interrupted run, which readHeaderInfo may
        // then continue from.
        file = fopen(files->getSuitableFOpen(tempPath).c_str(), "ab");
        if (file == nullptr) {
            setError(DownloadTask::ERROR_FILE_OPERATION, 0, "Can't open file:" + tempPath);
        }
    }

    // The worker calls this as it takes the task off the queue, before the task enters activeSet,
    // so the main thread never reports counters from before the reset.
    void resetForTransfer() {
        std::lock_guard<std::mutex> lock(mutex);
        acceptsRanges = false;
        headerDone = false;
        expectedTotal = -1;
        receivedSinceTick = 0;
        receivedTotal = 0;
        errorCode = 0;
        internalCode = 0;
        headerText.clear();
        headerText.reserve(kHeaderReserve);
        resumeFrom = 0;
        restarted = false;
        bodyTooLarge = false;
    }

    // Takes the mutex itself, which is not recursive: a caller already holding it must not come
    // here, which is why refuseLargeBody sets the fields directly.
    void setError(int code, int internal, const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        errorCode = code;
        internalCode = internal;
        errorText = text;
    }

    // Empties the temporary file; the next write lands at byte 0 ("ab" appends).
    void discardFileBytes() {
        std::lock_guard<std::mutex> lock(mutex);
        if (file != nullptr) {
            // Flushed first, or bytes still in the stdio buffer would be written after the
            // truncation and reappear in the emptied file.
            fflush(file);
            if (ftruncate(fileno(file), 0) != 0) {
                errorCode = DownloadTask::ERROR_FILE_OPERATION;
                errorText = "Can't open file:" + tempPath;
            }
        }
        // startBody takes its resume offset from this count, so zero makes the next request ask
        // for the whole body.
        receivedTotal = 0;
    }

    // A memory task's body past kMaxBodyInMemoryBytes (announced or received): the task fails
    // with this error, which the transfer's own ending does not replace, and lets its bytes go.
    // Takes the record's mutex held.
    void refuseLargeBody() {
        bodyTooLarge = true;
        errorCode = DownloadTask::ERROR_TRANSFER;
        internalCode = 0;
        errorText = "response body larger than " + std::to_string(kMaxBodyInMemoryBytes) + " bytes";
        // Swapping with an empty vector gives the memory back at once; clear() would keep the
        // capacity.
        std::vector<unsigned char>().swap(memoryBuffer);
    }

    // Records the library's error for a transfer that ended with one.
    void setTransferError(CURLcode result) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!bodyTooLarge) {
            errorCode = DownloadTask::ERROR_TRANSFER;
            internalCode = result;
            errorText = curl_easy_strerror(result);
        }
    }

    // The header request asks for headers in its output, so they arrive through the write
    // callback. Returning anything but the full byte count would make libcurl abort the transfer.
    static size_t writeHeader(char* data, size_t size, size_t count, void* user) {
        auto* record = static_cast<DownloadTaskCURL*>(user);
        std::lock_guard<std::mutex> lock(record->mutex);
        record->headerText.append(data, size * count);
        return size * count;
    }

    // Returns how many bytes were kept. A smaller number than was offered, as after a short fwrite
    // on a full disk, makes libcurl end the transfer with a write error.
    static size_t writeBody(char* data, size_t size, size_t count, void* user) {
        auto* record = static_cast<DownloadTaskCURL*>(user);
        const size_t bytes = size * count;
        std::lock_guard<std::mutex> lock(record->mutex);
        size_t written = 0;
        if (record->file != nullptr) {
            written = fwrite(data, 1, bytes, record->file);
        } else if (record->filePath.empty()) {
            // Written as a subtraction so that it cannot overflow; the buffer never exceeds the
            // limit, so the difference does not wrap below zero.
            if (bytes > kMaxBodyInMemoryBytes - record->memoryBuffer.size()) {
                record->refuseLargeBody();
                return 0;  // libcurl ends the transfer
            }
            // Doubles the capacity but never reserves past the limit. With 16000 bytes held in
            // 16384 and 1000 more arriving, 17000 does not fit, so 32768 is reserved, or the limit
            // if that is lower.
            if (record->memoryBuffer.size() + bytes > record->memoryBuffer.capacity()) {
                record->memoryBuffer.reserve(std::min(kMaxBodyInMemoryBytes,
                                                      std::max(record->memoryBuffer.capacity() * 2,
                                                               record->memoryBuffer.size() + bytes)));
            }
            record->memoryBuffer.insert(record->memoryBuffer.end(), data, data + bytes);
            written = bytes;
        }
        record->receivedSinceTick += static_cast<int64_t>(written);
        record->receivedTotal += static_cast<int64_t>(written);
        return written;
    }

    // Guards the counters and the error fields while the worker and the main thread's timer both
    // use the record.
    std::mutex mutex;
    bool acceptsRanges = false;
    // Tells the worker which request has just ended: false during the header request, true from
    // the moment its result was accepted.
    bool headerDone = false;
    // Length announced by the server for the whole body; -1 while unknown.
    int64_t expectedTotal = -1;
    std::string headerText;
    // Bytes since the last progress report; the main thread sets it back to zero after reporting.
    int64_t receivedSinceTick = 0;
    // Includes bytes kept from an earlier run: resuming at 600 of 1000 starts this at 600, not at
    // 0.
    int64_t receivedTotal = 0;
    int errorCode = 0;
    int internalCode = 0;
    std::string errorText;
    std::string filePath;
    std::string tempPath;
    std::vector<unsigned char> memoryBuffer;
    bool bodyTooLarge = false;
    FILE* file = nullptr;

    // Worker only.
    int64_t resumeFrom = 0;
    // Allows one restart from byte 0 per task, so a server that keeps refusing cannot cause an
    // endless loop.
    bool restarted = false;

    // Main thread only: this record entered tempPath into openTempPaths.
    bool ownsTempPath = false;
};

// State shared by the engine and its worker. The worker's thread function holds a shared pointer
// to it, so the queues and mutexes outlast the loop that uses them.
class DownloaderCURL::Impl : public std::enable_shared_from_this<DownloaderCURL::Impl> {
public:
    // The owning form of an entry: the task reference keeps the task alive while it waits, runs or
    // is being reported.
    struct Pair {
        std::shared_ptr<const DownloadTask> task;
        DownloadTaskCURL* record = nullptr;
    };
    // What the worker keeps of a task in flight. It holds no reference: the
    // owning pair stays in activeSet, and a reference the worker dropped could
    // be the last one, destroying the task on the wrong thread.
    struct InFlight {
        const DownloadTask* task = nullptr;
        DownloadTaskCURL* record = nullptr;
    };

    explicit Impl(const DownloaderHints& hints) : hints(hints) {}

    ~Impl() {
        if (worker.joinable()) {
            worker.join();
        }
    }

    // A task whose open() failed never reaches the worker. It goes to the finished queue, so its
    // error is still reported from the timer and not from inside the creating call.
    void enqueueTask(const std::shared_ptr<const DownloadTask>& task, DownloadTaskCURL* record) {
        if (record->errorCode == 0) {
            std::lock_guard<std::mutex> lock(requestMutex);
            requestQueue.push_back(Pair{task, record});
        } else {
            std::lock_guard<std::mutex> lock(finishedMutex);
            finishedQueue.push_back(Pair{task, record});
        }
    }

    // Call after the task is queued. The worker detaches only after seeing an empty queue under
    // both locks, so either it still finds the new task or this call sees it detached and starts
    // another.
    void startWorker() {
        std::lock_guard<std::mutex> lock(workerMutex);
        if (attached) {
            // Still null when a new worker has not published its handle yet; its first pass reads
            // the queue before it ever polls, so no wake-up is needed.
            if (wakeHandle != nullptr) {
                curl_multi_wakeup(wakeHandle);
            }
            return;
        }
        if (worker.joinable()) {
            // The previous worker has detached itself and is on its way out.
            worker.join();
        }
        attached = true;
        // Each worker carries its own number and leaves once the current one differs.
        const uint64_t generation = ++workerGeneration;
        worker = std::thread([self = shared_from_this(), generation] { self->workerLoop(generation); });
    }

    // The engine goes: the worker leaves at its next pass; joined here.
    void detachWorker() {
        {
            std::lock_guard<std::mutex> lock(workerMutex);
            attached = false;
            ++workerGeneration;
            if (wakeHandle != nullptr) {
                curl_multi_wakeup(wakeHandle);
            }
        }
        // Joined after workerMutex is released, because a worker told to leave takes that mutex
        // once more on its way out.
        if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) {
            worker.join();
        }
    }

    bool isWorkerStopped() {
        std::lock_guard<std::mutex> lock(workerMutex);
        return !attached;
    }

    // Copied so that the progress callbacks run without activeMutex, and so that the tasks stay
    // alive while the worker moves them on.
    std::vector<Pair> activeCopy() {
        std::lock_guard<std::mutex> lock(activeMutex);
        std::vector<Pair> copy;
        for (const auto& entry : activeSet) {
            copy.push_back(Pair{entry.second, entry.first});
        }
        return copy;
    }

    std::deque<Pair> takeFinished() {
        std::lock_guard<std::mutex> lock(finishedMutex);
        std::deque<Pair> taken;
        taken.swap(finishedQueue);
        return taken;
    }

    DownloaderHints hints;

private:
    void workerLoop(uint64_t generation);
    void configureHandle(CURL* handle, const InFlight& pair, bool headerRequest);
    bool readHeaderInfo(CURL* handle, const std::string& url, DownloadTaskCURL* record);
    // Starts the body request on the handle; false (with the error recorded) when it cannot.
    bool startBody(CURLM* multi, CURL* handle, const InFlight& pair);
    void moveToFinished(DownloadTaskCURL* record);
    void failEverything(CURLM* multi, std::map<CURL*, InFlight>& handles, int code, const char* text,
                        uint64_t generation);

    std::mutex workerMutex;  // taken before requestMutex when both are needed
    std::thread worker;
    bool attached = false;
    // Raised at every start and at detach, which makes an older worker's number out of date.
    uint64_t workerGeneration = 0;
    CURLM* wakeHandle = nullptr;

    std::mutex requestMutex;
    std::deque<Pair> requestQueue;
    std::mutex activeMutex;
    // Holds the owning reference of each task in flight, keyed by its record, because the worker's
    // own map has only raw pointers.
    std::map<DownloadTaskCURL*, std::shared_ptr<const DownloadTask>> activeSet;
    std::mutex finishedMutex;
    std::deque<Pair> finishedQueue;
};

// Sets every option afresh, since startBody resets the handle between the two requests. The record
// is passed to libcurl as a raw pointer and must outlive the transfer; activeSet sees to that.
void DownloaderCURL::Impl::configureHandle(CURL* handle, const InFlight& pair, bool headerRequest) {
    DownloadTaskCURL* record = pair.record;
    curl_easy_setopt(handle, CURLOPT_URL, pair.task->requestURL.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION,
                     headerRequest ? &DownloadTaskCURL::writeHeader : &DownloadTaskCURL::writeBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, record);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L);
    // Statuses of 400 and above become an error result, so a server's error page is not written
    // into the file as if it were the download.
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals for its time-outs, which does not suit a program with
    // several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    if (headerRequest) {
        curl_easy_setopt(handle, CURLOPT_HEADER, 1L);
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (record->resumeFrom > 0) {
        // The body then starts at this offset, which is where the temporary file ends, so appended
        // bytes land in the right place.
        curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(record->resumeFrom));
    }
    if (hints.timeoutInSeconds != 0) {
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(hints.timeoutInSeconds));
    }
    // Ends a transfer that stays below 1 byte per second for 10 seconds. There is no limit on the
    // total time, so a large file on a slow line may take as long as it needs.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 10L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    {
        std::lock_guard<std::mutex> lock(caBundleMutex);
        if (!caBundlePath.empty()) {
            curl_easy_setopt(handle, CURLOPT_CAINFO, caBundlePath.c_str());
        }
    }
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
}

// Uses the finished header request to decide where the body request starts. False ends the task
// with the error recorded here.
bool DownloaderCURL::Impl::readHeaderInfo(CURL* handle, const std::string& url, DownloadTaskCURL* record) {
    long code = 0;
    CURLcode result = curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    if (result != CURLE_OK) {
        record->setError(DownloadTask::ERROR_TRANSFER, result, curl_easy_strerror(result));
        return false;
    }
    if (code != 200) {
        char text[256];
        snprintf(text, sizeof(text), "When request url(%s) header info, return unexcept http response code(%ld)",
                 url.c_str(), code);
        record->setError(DownloadTask::ERROR_TRANSFER, 0, text);
    }
    // Stays negative when the server announces no length; the size checks below then do not apply.
    curl_off_t length = -1;
    result = curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (result != CURLE_OK) {
        record->setError(DownloadTask::ERROR_TRANSFER, result, curl_easy_strerror(result));
        return false;
    }
    std::string headers;
    {
        std::lock_guard<std::mutex> lock(record->mutex);
        headers = record->headerText;
        if (record->filePath.empty() && length > 0 && static_cast<uint64_t>(length) > kMaxBodyInMemoryBytes) {
            record->refuseLargeBody();  // announced too large: not fetched at all
            return false;
        }
    }
    const bool ranges = headersAcceptByteRanges(headers);
    int64_t onDisk = 0;
    if (!record->filePath.empty()) {
        onDisk = FileUtils::getInstance()->getFileSize(record->tempPath);
        // Longer than the whole file: left from another version of it.
        const bool stale = length >= 0 && onDisk > length;
        // With 1000 bytes announced and ranges accepted, 600 on disk are kept and continued, 1000
        // count as complete, and 1200 are thrown away. Without ranges any leftover goes, because
        // the whole body will be sent again and appended.
        if (!ranges || stale || onDisk == 0) {
            record->discardFileBytes();
            onDisk = 0;
        }
    }
    // Locked only now, because discardFileBytes above takes the same mutex.
    std::lock_guard<std::mutex> lock(record->mutex);
    record->expectedTotal = length;
    record->acceptsRanges = ranges;
    if (ranges && onDisk > 0) {
        record->receivedTotal = onDisk;
    }
    record->headerDone = true;
    return true;
}

bool DownloaderCURL::Impl::startBody(CURLM* multi, CURL* handle, const InFlight& pair) {
    DownloadTaskCURL* record = pair.record;
    {
        std::lock_guard<std::mutex> lock(record->mutex);
        // Zero for a memory task and after a restart, since nothing is counted as received then;
        // configureHandle in that case asks for no range.
        record->resumeFrom = record->acceptsRanges ? record->receivedTotal : 0;
    }
    // Clears the header-only options of the first request, which would otherwise suppress the
    // body. The handle must already be out of the multi handle, as it is added again below.
    curl_easy_reset(handle);
    configureHandle(handle, pair, false);
    const CURLMcode added = curl_multi_add_handle(multi, handle);
    if (added != CURLM_OK) {
        record->setError(DownloadTask::ERROR_TRANSFER, added, curl_multi_strerror(added));
        return false;
    }
    return true;
}

// Moves the owning reference instead of copying and dropping it, so the worker never releases the
// last one. The two locks are taken one after the other, never nested. A record no longer in
// activeSet is ignored.
void DownloaderCURL::Impl::moveToFinished(DownloadTaskCURL* record) {
    Pair pair;
    {
        std::lock_guard<std::mutex> lock(activeMutex);
        auto found = activeSet.find(record);
        if (found == activeSet.end()) {
            return;
        }
        pair = Pair{std::move(found->second), record};
        activeSet.erase(found);
    }
    std::lock_guard<std::mutex> lock(finishedMutex);
    finishedQueue.push_back(std::move(pair));
}

// Used when the multi handle itself fails: tasks in flight and tasks still queued all end with the
// same transfer error, through the finished queue like any other.
void DownloaderCURL::Impl::failEverything(CURLM* multi, std::map<CURL*, InFlight>& handles, int code,
                                          const char* text, uint64_t generation) {
    for (auto& entry : handles) {
        curl_multi_remove_handle(multi, entry.first);
        curl_easy_cleanup(entry.first);
        entry.second.record->setError(DownloadTask::ERROR_TRANSFER, code, text);
        moveToFinished(entry.second.record);
    }
    handles.clear();
    // The worker detaches together with its last look at the queue, as when
    // it leaves with nothing to do, so that no task waits without a worker.
    std::deque<Pair> waiting;
    {
        std::lock_guard<std::mutex> workerLock(workerMutex);
        std::lock_guard<std::mutex> requestLock(requestMutex);
        waiting.swap(requestQueue);
        if (workerGeneration == generation) {
            attached = false;
        }
        wakeHandle = nullptr;
    }
    for (Pair& pair : waiting) {
        pair.record->setError(DownloadTask::ERROR_TRANSFER, code, text);
    }
    std::lock_guard<std::mutex> lock(finishedMutex);
    for (Pair& pair : waiting) {
        finishedQueue.push_back(std::move(pair));
    }
}

// Each pass checks whether to leave, drives the transfers, takes new tasks into free slots and,
// with nothing left, detaches. A task keeps one easy handle, and so one slot, for both of its
// requests.
void DownloaderCURL::Impl::workerLoop(uint64_t generation) {
    CURLM* multi = curl_multi_init();
    {
        // Published so that startWorker and detachWorker can cut a poll short.
        std::lock_guard<std::mutex> lock(workerMutex);
        wakeHandle = multi;
    }
    const uint32_t max = hints.countOfMaxProcessingTasks;
    // Easy handle -> its task; the owning pair stays in activeSet.
    std::map<CURL*, InFlight> handles;
    bool detached = false;
    int failure = CURLM_OK;

    while (true) {
        {
            std::lock_guard<std::mutex> lock(workerMutex);
            if (!attached || workerGeneration != generation) {
                detached = true;
                break;
            }
        }
        if (!handles.empty()) {
            long timeout = -1;
            curl_multi_timeout(multi, &timeout);
            // A negative value means libcurl has no timer set. So -1 and 5000 both become 1000,
            // while 200 stays.
            if (timeout < 0 || timeout > kDefaultPollMilliseconds) {
                timeout = kDefaultPollMilliseconds;
            }
            CURLMcode polled = curl_multi_poll(multi, nullptr, 0, static_cast<int>(timeout), nullptr);
            if (polled != CURLM_OK) {
                failure = polled;
                break;
            }
            int running = 0;
            CURLMcode performed;
            do {
                performed = curl_multi_perform(multi, &running);
            } while (performed == CURLM_CALL_MULTI_PERFORM);
            if (performed != CURLM_OK) {
                failure = performed;
                break;
            }
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg != CURLMSG_DONE) {
                    continue;
                }
                // Handle and result are copied out first: the message is no longer valid once the
                // handle is removed from the multi handle.
                CURL* handle = message->easy_handle;
                const CURLcode result = message->data.result;
                auto found = handles.find(handle);
                if (found == handles.end()) {
                    continue;
                }
                const InFlight pair = found->second;
                DownloadTaskCURL* record = pair.record;
                curl_multi_remove_handle(multi, handle);
                long code = 0;
                curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);

                bool goesOn = false;
                if (!record->headerDone) {
                    if (result != CURLE_OK) {
                        record->setError(DownloadTask::ERROR_TRANSFER, result, curl_easy_strerror(result));
                    } else if (readHeaderInfo(handle, pair.task->requestURL, record)) {
                        bool complete = false;
                        {
                            std::lock_guard<std::mutex> lock(record->mutex);
                            // The temporary file already holds everything, for example 1000 of
                            // 1000 bytes, so no body is requested and the task goes on to the
                            // rename. An unknown length of -1 never matches.
                            complete = record->receivedTotal != 0 && record->receivedTotal == record->expectedTotal;
                        }
                        goesOn = !complete && startBody(multi, handle, pair);
                    }
                } else {
                    // libcurl refuses a 200 to a range request (CURLE_RANGE_ERROR)
                    // before it writes any of that body.
                    const bool rangeFailed =
                        result == CURLE_RANGE_ERROR || (result == CURLE_HTTP_RETURNED_ERROR && code == 416);
                    // For example, 600 bytes are on disk but the server answers 416 or sends the
                    // whole file: the 600 are dropped and the same handle asks for everything.
                    if (record->resumeFrom > 0 && rangeFailed && !record->restarted) {
                        // The server would not continue the file: start it again from byte 0.
                        record->restarted = true;
                        record->discardFileBytes();
                        goesOn = startBody(multi, handle, pair);
                    } else if (result != CURLE_OK) {
                        record->setTransferError(result);
                    }
                }
                if (!goesOn) {
                    curl_easy_cleanup(handle);
                    handles.erase(handle);
                    moveToFinished(record);
                }
            }
        }

        // Take new tasks while there is room (the count is read afresh each time).
        while (max == 0 || handles.size() < max) {
            Pair pair;
            {
                std::lock_guard<std::mutex> lock(requestMutex);
                if (requestQueue.empty()) {
                    break;
                }
                pair = std::move(requestQueue.front());
                requestQueue.pop_front();
            }
            // The raw pointer is read before the reference moves into activeSet. That move comes
            // before any step that can fail, because moveToFinished finds the task only there.
            const InFlight inFlight{pair.task.get(), pair.record};
            DownloadTaskCURL* record = pair.record;
            record->resetForTransfer();
            {
                std::lock_guard<std::mutex> lock(activeMutex);
                activeSet[record] = std::move(pair.task);
            }
            CURL* handle = curl_easy_init();
            if (handle == nullptr) {
                record->setError(DownloadTask::ERROR_TRANSFER, 0, "Alloc curl handle failed.");
                moveToFinished(record);
                continue;
            }
            configureHandle(handle, inFlight, true);
            const CURLMcode added = curl_multi_add_handle(multi, handle);
            if (added != CURLM_OK) {
                record->setError(DownloadTask::ERROR_TRANSFER, added, curl_multi_strerror(added));
                curl_easy_cleanup(handle);
                moveToFinished(record);
                continue;
            }
            handles[handle] = inFlight;
        }

        // Checking the queue and detaching happen under both locks as one step. Otherwise a task
        // queued between the two would see an attached worker, start none, and wait with nobody to
        // run it.
        if (handles.empty()) {
            std::lock_guard<std::mutex> workerLock(workerMutex);
            std::lock_guard<std::mutex> requestLock(requestMutex);
            if (requestQueue.empty()) {
                attached = false;
                wakeHandle = nullptr;
                break;
            }
        }
    }

    // Leaving with nothing to do already detached and dropped the wake handle
    // under workerMutex; taking it again here could meet a startWorker that
    // holds it while it joins this thread.
    if (failure != CURLM_OK) {
        // Transfers under way and waiting are reported, not stranded.
        failEverything(multi, handles, failure, curl_multi_strerror(static_cast<CURLMcode>(failure)), generation);
    } else if (detached) {
        // The engine is going away, so the transfers are dropped without a report; their tasks
        // stay in activeSet and are released with it.
        for (auto& entry : handles) {
            curl_multi_remove_handle(multi, entry.first);
            curl_easy_cleanup(entry.first);
        }
        std::lock_guard<std::mutex> lock(workerMutex);
        if (wakeHandle == multi) {
            wakeHandle = nullptr;
        }
    }
    curl_multi_cleanup(multi);
}

// The timer's callback holds a plain pointer to this engine, which is why the destructor must
// unschedule it. The address in the key tells the timers of several engines apart.
DownloaderCURL::DownloaderCURL(const DownloaderHints& hints, std::shared_ptr<Scheduler> scheduler)
    : impl(std::make_shared<Impl>(hints)), scheduler(scheduler) {
    initCurlOnce();
    char key[64];
    snprintf(key, sizeof(key), "DownloaderCURL(%p)", static_cast<void*>(this));
    pollKey = key;
    if (scheduler != nullptr) {
        scheduler->schedule([this](float dt) { pollTasks(dt); }, this, 0.1f, REPEAT_FOREVER, 0.0f, true, pollKey);
    }
}

// The timer goes first, then the worker is woken and joined, so this blocks until the worker has
// left its loop. Tasks not yet reported end without a callback.
DownloaderCURL::~DownloaderCURL() {
    *alive = false;
    if (auto current = scheduler.lock()) {
        current->unschedule(pollKey, this);
    }
    impl->detachWorker();
}

// Applies to requests configured from now on; a task still at its header request picks it up for
// the body. An empty path leaves libcurl's default in place.
void DownloaderCURL::setCABundlePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(caBundleMutex);
    caBundlePath = path;
}

// The order matters: open() must finish before the worker can see the record, and the task must be
// queued before the worker is started or woken. The caller takes over the returned record; the
// engine does not delete it.
IDownloadTask* DownloaderCURL::createEngineTask(const std::shared_ptr<const DownloadTask>& task) {
    auto* record = new DownloadTaskCURL();
    record->open(task->storagePath, impl->hints.tempFileNameSuffix);
    impl->enqueueTask(task, record);
    impl->startWorker();
    if (auto current = scheduler.lock()) {
        current->resumeTarget(this);
    }
    return record;
}

void DownloaderCURL::abortTask(IDownloadTask*) {}

// Runs on the main thread at each timer tick: progress of the active tasks first, then the
// finished ones. Notifications for a task come in order, its last progress before its finish.
void DownloaderCURL::pollTasks(float) {
    // A callback may destroy this engine; the token says when to stop.
    const std::shared_ptr<bool> stillAlive = alive;
    // Keeps the queues and their mutexes alive for the rest of this call, even if a callback drops
    // the engine's own reference.
    const std::shared_ptr<Impl> engine = impl;
    // Gathers everything written since the last tick into one call: three writes of 1000 bytes are
    // reported as 3000. The lock covers reading and zeroing, so bytes arriving in between are not
    // lost from the count.
    auto reportProgress = [this](const Impl::Pair& pair) {
        std::lock_guard<std::mutex> lock(pair.record->mutex);
        if (pair.record->receivedSinceTick != 0) {
            if (onProgress) {
                onProgress(*pair.task, pair.record->receivedSinceTick, pair.record->receivedTotal,
                           pair.record->expectedTotal);
            }
            pair.record->receivedSinceTick = 0;
        }
    };
    for (const Impl::Pair& pair : engine->activeCopy()) {
        reportProgress(pair);
        if (!*stillAlive) {
            return;
        }
    }
    // Read before the finished queue is taken: a worker that leaves idle has already queued its
    // last tasks, so this batch contains them. The other way round, a task finishing in between
    // could be left behind a paused timer.
    const bool stopped = engine->isWorkerStopped();
    std::deque<Impl::Pair> finished = engine->takeFinished();
    if (stopped) {
        if (auto current = scheduler.lock()) {
            // Paused before the callbacks run, so that a task created inside one can resume the
            // timer and keep it running.
            current->pauseTarget(this);
        }
    }
    FileUtils* files = FileUtils::getInstance();
    for (Impl::Pair& pair : finished) {
        DownloadTaskCURL* record = pair.record;
        reportProgress(pair);
        if (!*stillAlive) {
            return;
        }
        // Closed before the rename, which also writes out what stdio still buffers.
        if (record->file != nullptr) {
            fclose(record->file);
            record->file = nullptr;
        }
        // Only a task without an error replaces the target file. After an error the temporary file
        // stays on disk, where a later task for the same path can continue it.
        if (!record->filePath.empty() && record->errorCode == 0) {
            if (files->isFileExist(record->filePath) && !files->removeFile(record->filePath)) {
                record->setError(DownloadTask::ERROR_FILE_OPERATION, 0, "Can't remove old file: " + record->filePath);
            } else if (files->renameFile(record->tempPath, record->filePath)) {
                // The claim ends before onFinish runs, so the callback may start a new download to
                // the same path. A failed task keeps its claim until its record is destroyed.
                openTempPaths.erase(record->tempPath);
                record->ownsTempPath = false;
            } else {
                record->setError(DownloadTask::ERROR_FILE_OPERATION, 0,
                                 "Can't renamefile from: " + record->tempPath + " to: " + record->filePath);
            }
        }
        if (onFinish) {
            // Called through a copy, because the callback may destroy the engine and with it the
            // function object being run.
            auto finish = onFinish;
            finish(*pair.task, record->errorCode, record->internalCode, record->errorText, record->memoryBuffer);
        }
        if (!*stillAlive) {
            return;
        }
    }
}

}  // namespace korrin::network
