// The process-wide HTTP client: performs HttpRequest records with libcurl on
// threads of its own and hands each HttpResponse back to the main thread
// through the scheduler's main-thread queue, where the request's callback
// runs with (client, response).
//
// Two ways of sending:
// - send: one long-lived network thread serves a queue, one transfer at a
//   time, in the order sent; callbacks run in that order.
// - sendImmediate: a detached thread per request, concurrent with all others;
//   callbacks run in the order the transfers finish.
//
// Design decisions:
// - HTTP/1.1 is pinned: the response headers are parsed as HTTP/1.x lines.
// - TLS peer and host verification are always on; setSSLVerification names a
//   CA bundle to verify against instead of the system's.
// - A time-out applies only when the request's was set (HttpRequest), to the
//   connection and to the whole transfer, in milliseconds.
// - What is kept of a response is bounded (kMaxBodyBytes after decoding,
//   kMaxHeaderBytes of header lines): a larger one fails the transfer rather
//   than exhaust memory, whatever its encoding claims.
// - GET and DELETE follow at most kMaxRedirects redirects (as the downloader
//   does); one more fails the transfer with the library's message, logged.
// - Header lines holding CR, LF or NUL are refused with a log line.
// - Each worker holds a share of the client (userCount), as does every
//   delivery queued on the main thread, so the client is deleted only when
//   destroyInstance has run and the last of them is done.
//
// Threading: getInstance, destroyInstance, send, sendImmediate and the
// setters are main thread only; callbacks run on the main thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "network/CurlGlobal.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"

namespace korrin {
class Scheduler;
}

namespace korrin::network {

class HttpClient {
public:
    static constexpr size_t kErrorBufferSize = 256;
    static constexpr size_t kMaxBodyBytes = kMaxBodyInMemoryBytes;
    static constexpr size_t kMaxHeaderBytes = size_t(1) << 20;

    // Creates the client on the first call.
    static HttpClient* getInstance();
    // Drops the singleton's share; requests already queued are still performed
    // but reach no callback. Nothing when there is no instance.
    static void destroyInstance();

    // The scheduler that clients (and XMLHttpRequest timers) use: the one set
    // here, else the application's. Set one where no application runs; null
    // forgets it.
    static void setDefaultScheduler(std::shared_ptr<Scheduler> scheduler);
    static std::shared_ptr<Scheduler> defaultScheduler();
    // Transfer threads of every client that have not finished yet; a process
    // that ends waits for 0 so that no detached thread outlives it.
    static int runningThreadCount();

    void send(HttpRequest* request);
    void sendImmediate(HttpRequest* request);

    // Null: the writable path followed by "cookieFile.txt".
    void enableCookies(const char* path);
    void setSSLVerification(const std::string& caFile);
    std::string getCookieFile();
    std::string getSSLVerification();

    // Main thread: delivers the first queued response of the network thread.
    void dispatchResponseCallbacks();

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

private:
    HttpClient();
    virtual ~HttpClient();

    void networkThreadLoop();
    void immediateThread(HttpRequest* request, HttpResponse* response);
    // Fills the response by one transfer of its request.
    void processResponse(HttpResponse* response, char* errorBuffer);
    bool performTransfer(HttpResponse* response, char* errorBuffer, long* responseCode);
    // Posts `function` to the main thread when the scheduler still lives;
    // false when it is gone.
    bool postToMainThread(const std::function<void()>& function);
    void addUser();
    void releaseUser();

    bool networkThreadStarted = false;
    int userCount = 1;
    std::mutex userCountMutex;
    std::weak_ptr<Scheduler> scheduler;
    std::mutex schedulerMutex;
    std::vector<HttpRequest*> requestQueue;
    std::mutex requestQueueMutex;
    std::vector<HttpResponse*> responseQueue;
    std::mutex responseQueueMutex;
    std::string cookieFile;
    std::mutex cookieFileMutex;
    std::string caFile;
    std::mutex caFileMutex;
    std::condition_variable wakeUp;
    char errorBuffer[kErrorBufferSize] = {};
    HttpRequest* sentinel = nullptr;
};

}  // namespace korrin::network
