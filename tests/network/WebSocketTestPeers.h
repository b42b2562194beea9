// Test peers for the WebSocket tests: a child process (the npm ws server or a
// scripted Python server from websocket_peers/) that prints "port N" and then
// one line per event, and a delegate that records what the client reports.
// The child stops when the peer object goes (its stdin closes, then a kill).
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Scheduler.h"
#include "network/WebSocket.h"

namespace korrin::testing {

// Turns both ends of a WebSocket exchange into text that a test can compare: the server's printed
// lines and the client's delegate calls. The start functions build a command line, and PeerProcess
// runs it and waits for the port line before its constructor returns. A port of 0 means the child
// never announced itself, so test it before connecting. Lines are read on demand with a time
// limit, while the delegate gathers its events as the client calls it.
inline std::string websocketPeersDir() { return std::string(KORRIN_TEST_DIR) + "/network/websocket_peers"; }

class PeerProcess {
public:
    explicit PeerProcess(const std::vector<std::string>& command) {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            close(toChild[1]);
            close(fromChild[0]);
            std::vector<char*> argv;
            for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        // The parent must drop the child's ends. If it kept the write end of fromChild, read would
        // never report the end of output once the child has gone, and a program that failed to
        // start would cost the full 20 seconds.
        close(toChild[0]);
        close(fromChild[1]);
        input = toChild[1];
        output = fromChild[0];
        const std::string first = readLine(std::chrono::seconds(20));
        if (first.rfind("port ", 0) == 0) port = std::atoi(first.c_str() + 5);
    }
    ~PeerProcess() {
        if (input >= 0) close(input);
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        // Closed only after the child was reaped, so that its last output does not hit a broken
        // pipe.
        if (output >= 0) close(output);
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // The next event line, or "" when none came in time.
    std::string readLine(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Text after the newline stays buffered: a chunk "a\nb\n" serves two calls, the second
            // without touching the pipe.
            const size_t newline = buffered.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffered.substr(0, newline);
                buffered.erase(0, newline + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd descriptor{output, POLLIN, 0};
            // The deadline is fixed once, so a peer that trickles bytes cannot stretch the wait.
            // The clamp to 0 matters because poll takes a negative time-out as "wait forever".
            if (poll(&descriptor, 1, int(std::max<long long>(0, left.count()))) <= 0) return "";
            char chunk[4096];
            const ssize_t got = read(output, chunk, sizeof chunk);
            if (got <= 0) return "";
            buffered.append(chunk, size_t(got));
        }
    }
    // Reads lines until one starts with `prefix`; returns it ("" on time-out).
    std::string waitForLine(const std::string& prefix) {
        // Lines that do not match are consumed and lost, so wait for events in the order they are
        // printed. The time limit applies to each line, not to the whole search.
        for (std::string line = readLine(); !line.empty(); line = readLine()) {
            if (line.rfind(prefix, 0) == 0) return line;
        }
        return "";
    }

    int port = 0;

private:
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    std::string buffered;
};

inline std::unique_ptr<PeerProcess> startWsServer(const std::vector<std::string>& options = {}) {
    std::vector<std::string> command = {"node", websocketPeersDir() + "/ws_server.js"};
    command.insert(command.end(), options.begin(), options.end());
    return std::make_unique<PeerProcess>(command);
}

inline std::unique_ptr<PeerProcess> startHostileServer(const std::string& scenario, int seed = 1) {
    return std::make_unique<PeerProcess>(std::vector<std::string>{
        "python3", websocketPeersDir() + "/hostile_server.py", scenario, std::to_string(seed)});
}

// Records delegate calls as text: "open", "text:<bytes>", "binary:<length>",
// "error:1", "close".
class RecordingDelegate : public network::WebSocket::Delegate {
public:
    void onOpen(network::WebSocket*) override { events.push_back("open"); }
    void onMessage(network::WebSocket*, const network::WebSocket::Data& data) override {
        if (data.isBinary) {
            events.push_back("binary:" + std::to_string(data.length));
            lastBinary.assign(data.bytes, data.bytes + data.length);
        } else {
            events.push_back("text:" + std::string(data.bytes, size_t(data.length)));
            // Looks at the byte just past the payload, so the client must keep it readable. The
            // flag describes the latest text message only.
            textTerminated = data.bytes[data.length] == '\0';
        }
    }
    void onClose(network::WebSocket*) override { events.push_back("close"); }
    void onError(network::WebSocket*, const network::WebSocket::ErrorCode& code) override {
        events.push_back("error:" + std::to_string(int(code)));
    }
    bool saw(const std::string& event) const {
        for (const std::string& e : events) {
            if (e == event) return true;
        }
        return false;
    }
    std::vector<std::string> events;
    std::vector<char> lastBinary;
    bool textTerminated = false;
};

}  // namespace korrin::testing
