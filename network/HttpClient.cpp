/*
 * Carries HTTP requests from the main thread to worker threads, runs each as one blocking libcurl
 * transfer and returns the filled response through the scheduler. The queued and the immediate
 * path meet in processResponse, which has performTransfer set the options and run the transfer,
 * then records code, success and error text. Ownership goes by counts: references keep request and
 * response alive across threads, and userCount keeps the client alive, so a share must be taken
 * before another thread can rely on it. Workers reach the scheduler through postToMainThread; when
 * that fails, the response reaches no callback.
 */
#include "network/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <thread>

#include "base/FileUtils.h"
#include "base/Scheduler.h"
#include "network/CurlGlobal.h"
#include "network/HttpLog.h"
#include "platform/Application.h"

namespace korrin::network {

namespace {

HttpClient* instance = nullptr;
std::mutex defaultSchedulerMutex;
std::shared_ptr<Scheduler> presetScheduler;
std::atomic<int> runningThreads{0};

// One easy handle and its header list; both are freed when the transfer ends
// (the library writes the cookie file, when one is set, at this clean-up).
struct CurlHandle {
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlHandle() {
        // The list goes after the handle, since libcurl keeps only a pointer to it and the handle
        // must not outlive what it points to.
        if (curl) curl_easy_cleanup(curl);
        if (headers) curl_slist_free_all(headers);
    }
};

// Where one receive function appends, and how much it may keep.
struct ReceiveTarget {
    std::vector<char>* bytes;
    size_t limit;
    bool overflowed = false;
};

// Stopping (returning less than given) ends the transfer with a write error.
size_t receive(char* data, size_t size, size_t count, void* userdata) {
    ReceiveTarget* target = static_cast<ReceiveTarget*>(userdata);
    const size_t length = size * count;
    // The inner min keeps the subtraction from wrapping below zero. With a limit of 10 and 8 bytes
    // held, 2 more fit while 3 are refused whole, so what is kept never passes the limit.
    if (length > target->limit - std::min(target->limit, target->bytes->size())) {
        target->overflowed = true;
        return 0;
    }
    target->bytes->insert(target->bytes->end(), data, data + length);
    return length;
}

// Every checked option goes through here, so one refusal fails the transfer.
template <class Value>
bool setOption(CURL* curl, CURLoption option, Value value) {
    return curl_easy_setopt(curl, option, value) == CURLE_OK;
}

// GET and DELETE follow redirects, at most kMaxRedirects of them.
bool followRedirects(CURL* curl) {
    return setOption(curl, CURLOPT_FOLLOWLOCATION, 1L) && setOption(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
}

// A share of the client held by a main-thread delivery: released however the
// delivery ends (run, or dropped by the scheduler unrun).
class ClientShare {
public:
    // Held through a shared_ptr, because std::function needs copyable captures and this class
    // forbids copies; the last copy of the delivery to go runs release once.
    explicit ClientShare(std::function<void()> release) : release(std::move(release)) {}
    ~ClientShare() { release(); }
    ClientShare(const ClientShare&) = delete;
    ClientShare& operator=(const ClientShare&) = delete;

private:
    std::function<void()> release;
};

// A copy is called: the callback may empty or replace the request's own one
// (XMLHttpRequest does when it is aborted or destroyed from a handler).
void deliver(HttpClient* client, HttpResponse* response) {
    const HttpRequest::Callback callback = response->getRequest()->getCallback();
    if (callback) callback(client, response);
}

}  // namespace

HttpClient* HttpClient::getInstance() {
    if (!instance) {
        ensureCurlGlobalInit();
        instance = new HttpClient();
    }
    return instance;
}

void HttpClient::destroyInstance() {
    HttpClient* client = instance;
    if (!client) return;
    // Cleared before anything else, so a later getInstance builds a new client while the old one
    // winds down on its remaining shares.
    instance = nullptr;
    {
        // Under this mutex a worker has either finished posting or will find no scheduler, so
        // nothing new is posted once the block ends.
        std::lock_guard<std::mutex> lock(client->schedulerMutex);
        if (std::shared_ptr<Scheduler> live = client->scheduler.lock()) live->unscheduleAllForTarget(client);
        client->scheduler.reset();
    }
    {
        std::lock_guard<std::mutex> lock(client->requestQueueMutex);
        // The extra reference belongs to the queue, as a request's would. The constructor's own
        // one lasts until the destructor, so the loop may still compare against the pointer after
        // dropping the queue's.
        client->sentinel->retain();
        client->requestQueue.push_back(client->sentinel);
    }
    client->wakeUp.notify_one();
    // Comes last, because the client is deleted here when no thread or delivery holds a share, and
    // the notify above still needs it alive.
    client->releaseUser();
}

void HttpClient::setDefaultScheduler(std::shared_ptr<Scheduler> scheduler) {
    std::lock_guard<std::mutex> lock(defaultSchedulerMutex);
    presetScheduler = std::move(scheduler);
}

std::shared_ptr<Scheduler> HttpClient::defaultScheduler() {
    {
        std::lock_guard<std::mutex> lock(defaultSchedulerMutex);
        if (presetScheduler) return presetScheduler;
    }
    Application* application = Application::getInstance();
    return application ? application->getScheduler() : nullptr;
}

int HttpClient::runningThreadCount() { return runningThreads.load(); }

HttpClient::HttpClient() : scheduler(defaultScheduler()), sentinel(new HttpRequest()) {}

HttpClient::~HttpClient() {
    sentinel->release();
    for (HttpRequest* request : requestQueue) request->release();
    for (HttpResponse* response : responseQueue) response->release();
}

void HttpClient::addUser() {
    std::lock_guard<std::mutex> lock(userCountMutex);
    ++userCount;
}

void HttpClient::releaseUser() {
    bool last;
    {
        std::lock_guard<std::mutex> lock(userCountMutex);
        // The count is settled under the mutex but the delete waits until the lock is gone, since
        // the mutex is a member and would otherwise be destroyed while held.
        last = --userCount == 0;
    }
    if (last) delete this;
}

bool HttpClient::postToMainThread(const std::function<void()>& function) {
    std::lock_guard<std::mutex> lock(schedulerMutex);
    std::shared_ptr<Scheduler> live = scheduler.lock();
    if (!live) return false;
    live->performFunctionInMainThread(function);
    return true;
}

// A null request still starts the thread but queues nothing. For a real one two references are
// taken: the loop drops the queue's when it takes the request out, and the other lasts until the
// callback has run or the request is discarded.
void HttpClient::send(HttpRequest* request) {
    if (!networkThreadStarted) {
        // The thread's share is taken here, before it can run: a destroyInstance
        // right after this call must not delete the client under it.
        addUser();
        ++runningThreads;
        std::thread([this] {
            networkThreadLoop();
            // The loop's last act may have deleted the client, so only the file-level counter is
            // touched here.
            --runningThreads;
        }).detach();
        networkThreadStarted = true;
    }
    if (!request) return;
    request->retain();
    {
        std::lock_guard<std::mutex> lock(requestQueueMutex);
        request->retain();
        requestQueue.push_back(request);
    }
    wakeUp.notify_one();
}

void HttpClient::networkThreadLoop() {
    for (;;) {
        HttpRequest* request;
        {
            std::unique_lock<std::mutex> lock(requestQueueMutex);
            wakeUp.wait(lock, [this] { return !requestQueue.empty(); });
            request = requestQueue.front();
            requestQueue.erase(requestQueue.begin());
        }
        // The queue's reference; send's own one is dropped after delivery.
        request->release();
        if (request == sentinel) break;

        HttpResponse* response = new HttpResponse(request);
        processResponse(response, errorBuffer);
        {
            std::lock_guard<std::mutex> lock(responseQueueMutex);
            responseQueue.push_back(response);
        }
        addUser();
        auto share = std::make_shared<ClientShare>([this] { releaseUser(); });
        if (!postToMainThread([this, share] { dispatchResponseCallbacks(); })) {
            share.reset();
        }
    }
    // Requests queued behind the sentinel are never performed, and responses
    // that were never delivered go with them; each still holds send's reference.
    std::vector<HttpRequest*> leftRequests;
    {
        std::lock_guard<std::mutex> lock(requestQueueMutex);
        leftRequests.swap(requestQueue);
    }
    for (HttpRequest* request : leftRequests) {
        // A request left here holds both references from send, the sentinel only the queue's.
        if (request != sentinel) request->release();
        request->release();
    }
    std::vector<HttpResponse*> leftResponses;
    {
        std::lock_guard<std::mutex> lock(responseQueueMutex);
        leftResponses.swap(responseQueue);
    }
    for (HttpResponse* response : leftResponses) {
        response->getRequest()->release();
        response->release();
    }
    releaseUser();
}

// Takes one response per call, matching the one post made for each. The callback runs with the
// mutex released, so the network thread can queue further responses meanwhile.
void HttpClient::dispatchResponseCallbacks() {
    HttpResponse* response = nullptr;
    {
        std::lock_guard<std::mutex> lock(responseQueueMutex);
        if (!responseQueue.empty()) {
            response = responseQueue.front();
            responseQueue.erase(responseQueue.begin());
        }
    }
    if (!response) return;
    HttpRequest* request = response->getRequest();
    deliver(this, response);
    response->release();
    request->release();
}

void HttpClient::sendImmediate(HttpRequest* request) {
    if (!request) return;
    request->retain();
    HttpResponse* response = new HttpResponse(request);
    addUser();
    ++runningThreads;
    std::thread([this, request, response] {
        immediateThread(request, response);
        --runningThreads;
    }).detach();
}

void HttpClient::immediateThread(HttpRequest* request, HttpResponse* response) {
    // Immediate transfers run side by side, so none of them can use the client's errorBuffer,
    // which belongs to the network thread.
    char ownErrorBuffer[kErrorBufferSize] = {};
    processResponse(response, ownErrorBuffer);

    // The delivery owns the response, the request and a share of the client;
    // all three are let go however it ends.
    addUser();
    auto delivery = std::make_shared<ClientShare>([this, request, response] {
        response->release();
        request->release();
        releaseUser();
    });
    const bool posted = postToMainThread([this, response, delivery] {
        deliver(this, response);
    });
    if (!posted) delivery.reset();
    // Drops the thread's share. A delivery still held by the local pointer is let go after this,
    // but it has a share of its own, so the client is still there for it.
    releaseUser();
}

// A completed transfer with a status outside 200..299 also counts as a failure: a 404 leaves
// succeeded false and the code 404, normally with an empty text, since libcurl itself reported no
// error. A transfer that did not complete leaves the code at -1.
void HttpClient::processResponse(HttpResponse* response, char* buffer) {
    long code = -1;
    // The network thread's buffer still holds the previous transfer's message.
    buffer[0] = '\0';
    const bool ok = performTransfer(response, buffer, &code);
    response->setResponseCode(code);
    if (ok) {
        response->setSucceeded(true);
    } else {
        response->setSucceeded(false);
        buffer[kErrorBufferSize - 1] = '\0';
        response->setErrorText(buffer);
    }
}

bool HttpClient::performTransfer(HttpResponse* response, char* buffer, long* responseCode) {
    const HttpRequest* request = response->getRequest();
    const HttpRequest::Type type = request->getType();
    if (type == HttpRequest::Type::UNKNOWN) return false;

    CurlHandle handle;
    CURL* curl = handle.curl;
    if (!curl) return false;
    if (!setOption(curl, CURLOPT_ERRORBUFFER, buffer)) return false;

    if (request->hasTimeLimit()) {
        // Milliseconds keep a fractional time-out's fraction; at least 1 ms,
        // since 0 would mean no limit. One past the milliseconds a long holds
        // (a script's time-out of -1 ms is 2^64 - 1) is the largest limit.
        const double rounded = double(request->getTimeout()) * 1000.0 + 0.5;
        // A time-out of 2.5 s gives 2500 ms, and one of 0.0004 s is raised to 1 ms. The comparison
        // with 2^63 comes before the cast because converting a double outside the range of long is
        // undefined.
        const long milliseconds = rounded < 1.0 ? 1L : rounded < 9223372036854775808.0 ? long(rounded) : LONG_MAX;
        if (!setOption(curl, CURLOPT_CONNECTTIMEOUT_MS, milliseconds) || !setOption(curl, CURLOPT_TIMEOUT_MS, milliseconds)) {
            return false;
        }
    }

    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string caBundle = request->getCaFile().empty() ? getSSLVerification() : request->getCaFile();
    if (!caBundle.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caBundle.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    if (!setOption(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1))) return false;

    for (const std::string& line : request->getHeaders()) {
        if (holdsLineBreakOrNul(line)) {
            HTTP_LOG_ERROR("HttpClient", "header line refused: it holds a line break or a NUL byte");
            continue;
        }
        // On failure the append returns null and leaves the old list as it was, so the result is
        // checked before it replaces the pointer that the clean-up frees.
        curl_slist* extended = curl_slist_append(handle.headers, line.c_str());
        if (!extended) return false;
        handle.headers = extended;
    }
    if (handle.headers && !setOption(curl, CURLOPT_HTTPHEADER, handle.headers)) return false;

    const std::string cookies = getCookieFile();
    if (!cookies.empty()) {
        if (!setOption(curl, CURLOPT_COOKIEFILE, cookies.c_str()) || !setOption(curl, CURLOPT_COOKIEJAR, cookies.c_str())) {
            return false;
        }
    }
    if (!setOption(curl, CURLOPT_URL, request->getUrl().c_str())) return false;

    ReceiveTarget body{&response->getBody(), kMaxBodyBytes};
    ReceiveTarget headers{&response->getHeaderBytes(), kMaxHeaderBytes};
    if (!setOption(curl, CURLOPT_WRITEFUNCTION, receive) || !setOption(curl, CURLOPT_WRITEDATA, &body)
        || !setOption(curl, CURLOPT_HEADERFUNCTION, receive) || !setOption(curl, CURLOPT_HEADERDATA, &headers)) {
        return false;
    }

    bool typeOptionsSet = true;
    // GET and DELETE switch redirects on; the other methods keep libcurl's default of not
    // following, so a 302 answer to a POST ends as a failure with code 302.
    switch (type) {
        case HttpRequest::Type::GET:
            typeOptionsSet = followRedirects(curl);
            break;
        case HttpRequest::Type::POST:
            typeOptionsSet = setOption(curl, CURLOPT_POST, 1L) && setOption(curl, CURLOPT_POSTFIELDS, request->getBody())
                             && setOption(curl, CURLOPT_POSTFIELDSIZE, long(request->getBodySize()));
            break;
        case HttpRequest::Type::PUT:
            // Setting the post fields sends the body from memory, and the custom name replaces
            // POST on the request line. libcurl does not copy these bytes, so the request must not
            // change during the transfer; the explicit size lets the body hold NUL bytes.
            typeOptionsSet = setOption(curl, CURLOPT_CUSTOMREQUEST, "PUT")
                             && setOption(curl, CURLOPT_POSTFIELDS, request->getBody())
                             && setOption(curl, CURLOPT_POSTFIELDSIZE, long(request->getBodySize()));
            break;
        case HttpRequest::Type::HEAD:
            typeOptionsSet = setOption(curl, CURLOPT_NOBODY, 1L);
            break;
        case HttpRequest::Type::DELETE:
            typeOptionsSet = setOption(curl, CURLOPT_CUSTOMREQUEST, "DELETE") && followRedirects(curl);
            break;
        case HttpRequest::Type::UNKNOWN:
            typeOptionsSet = false;
            break;
    }
    if (!typeOptionsSet) return false;

    const CURLcode performed = curl_easy_perform(curl);
    if (performed != CURLE_OK) {
        if (performed == CURLE_TOO_MANY_REDIRECTS) {
            HTTP_LOG_ERROR("HttpClient", "%s: %s", buffer, request->getUrl().c_str());
        }
        // A receive that stopped early shows up only as a write error, so libcurl's text is
        // replaced by the limit that was hit, for example "response header larger than 1048576
        // bytes".
        if (body.overflowed || headers.overflowed) {
            snprintf(buffer, kErrorBufferSize, "response %s larger than %zu bytes", body.overflowed ? "body" : "header",
                     body.overflowed ? kMaxBodyBytes : kMaxHeaderBytes);
            HTTP_LOG_ERROR("HttpClient", "%s: %s", buffer, request->getUrl().c_str());
        }
        return false;
    }
    long code = -1;
    if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) return false;
    *responseCode = code;
    return code >= 200 && code <= 299;
}

// A transfer copies the path when it begins, so a change reaches requests that are still queued
// but not one already running.
void HttpClient::enableCookies(const char* path) {
    std::lock_guard<std::mutex> lock(cookieFileMutex);
    cookieFile = path ? std::string(path) : FileUtils::getInstance()->getWritablePath() + "cookieFile.txt";
}

void HttpClient::setSSLVerification(const std::string& path) {
    std::lock_guard<std::mutex> lock(caFileMutex);
    caFile = path;
}

std::string HttpClient::getCookieFile() {
    std::lock_guard<std::mutex> lock(cookieFileMutex);
    return cookieFile;
}

std::string HttpClient::getSSLVerification() {
    std::lock_guard<std::mutex> lock(caFileMutex);
    return caFile;
}

}  // namespace korrin::network
