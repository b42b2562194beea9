// Real HTTP peers for the network tests, each started by the test on
// 127.0.0.1 with a port of its own and stopped when the object goes:
// - NginxPeer: Debian's nginx with a configuration and document root of the
//   test's own (optionally also TLS with a self-signed certificate);
// - FaultPeer: tests/network/peers/fault_server.js on Node, for the answers
//   nginx cannot script (cut bodies, resets, malformed status lines, ...).
// And MainThreadLoop: a scheduler standing in for the application's, pumped
// by the test thread (the main thread here) until a condition holds.
// Header-only so that it cannot break other test programs' links.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Scheduler.h"
#include "network/HttpClient.h"

namespace korrin::testing {

// A child process with a pipe on its standard input (closing it tells a
// well-behaved peer to end) and its standard output readable by line.
class PeerProcess {
public:
    PeerProcess() = default;
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    ~PeerProcess() { stop(); }

    bool start(const std::vector<std::string>& arguments) {
        int input[2], output[2];
        if (pipe(input) != 0 || pipe(output) != 0) return false;
        pid = fork();
        if (pid == 0) {
            dup2(input[0], 0);
            dup2(output[1], 1);
            close(input[0]), close(input[1]), close(output[0]), close(output[1]);
            std::vector<char*> argv;
            for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(input[0]);
        close(output[1]);
        toChild = input[1];
        fromChild = output[0];
        return pid > 0;
    }

    // One line of the child's standard output, without its line end; "" at its end.
    std::string readLine() {
        std::string line;
        char c;
        while (read(fromChild, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }

    bool running() {
        if (pid <= 0) return false;
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return false;
        }
        return true;
    }

    void stop() {
        if (toChild >= 0) close(toChild), toChild = -1;
        if (fromChild >= 0) close(fromChild), fromChild = -1;
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }

private:
    pid_t pid = -1;
    int toChild = -1;
    int fromChild = -1;
};

inline bool canConnect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// A port that was free a moment ago (the kernel's pick for port 0).
inline int pickFreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

inline std::string makeTempFolder(const char* stem) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class NginxPeer {
public:
    // The document root holds hello.txt ("abc", text/plain), data.json,
    // blob.bin (every byte value once) and whatever the test adds with
    // addFile() before start().
    NginxPeer() : folder(makeTempFolder("korrin-nginx")) {
        addFile("hello.txt", "abc");
        addFile("data.json", R"({"name":"korrin","values":[1,2,3]})");
        std::string blob;
        for (int i = 0; i < 256; ++i) blob += char(i);
        addFile("blob.bin", blob);
    }
    ~NginxPeer() {
        process.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void addFile(const std::string& name, const std::string& bytes) { writeFile(folder + "/www/" + name, bytes); }

    // With `tls` it also serves HTTPS (HTTP/2 offered) with a self-signed certificate.
    bool start(bool tls = false) {
        if (tls && !makeCertificate()) return false;
        for (int attempt = 0; attempt < 10; ++attempt) {
            port = pickFreePort();
            tlsPort = tls ? pickFreePort() : 0;
            writeFile(folder + "/nginx.conf", configuration());
            process = std::make_unique<PeerProcess>();
            if (!process->start({"nginx", "-p", folder, "-c", folder + "/nginx.conf", "-e", folder + "/error.log"})) {
                return false;
            }
            for (int wait = 0; wait < 500 && process->running(); ++wait) {
                if (canConnect(port) && (!tlsPort || canConnect(tlsPort))) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            process.reset();  // most likely another test took the port: try another
        }
        return false;
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    std::string tlsUrl(const std::string& path) const { return "https://localhost:" + std::to_string(tlsPort) + path; }
    std::string caFile() const { return folder + "/cert.pem"; }
    int getPort() const { return port; }

private:
    bool makeCertificate() {
        const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost"
                                    " -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout '"
                                    + folder + "/key.pem' -out '" + folder + "/cert.pem' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

    std::string configuration() {
        std::string tls;
        if (tlsPort) {
            tls = "    listen 127.0.0.1:" + std::to_string(tlsPort) + " ssl http2;\n    ssl_certificate " + folder
                  + "/cert.pem;\n    ssl_certificate_key " + folder + "/key.pem;\n";
        }
        std::string temp;
        for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
            std::filesystem::create_directories(folder + "/temp/" + kind);
            temp += std::string("  ") + kind + "_temp_path " + folder + "/temp/" + kind + ";\n";
        }
        return "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + folder + "/nginx.pid;\n"
               "worker_rlimit_nofile 8192;\nevents { worker_connections 4096; }\n"
               "http {\n  access_log off;\n" + temp +
               "  types { text/plain txt; application/json json; application/octet-stream bin; }\n"
               "  default_type application/octet-stream;\n"
               "  gzip on; gzip_types application/json; gzip_min_length 1;\n"
               "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n" + tls +
               "    root " + folder + "/www;\n"
               "    location = /method { default_type text/plain; return 200 \"$request_method\"; }\n"
               "    location = /header { default_type text/plain; add_header X-Echo \"$http_x_custom\" always;"
               " return 200 \"$http_x_custom\"; }\n"
               "    location = /redirect { return 302 /hello.txt; }\n"
               "    location = /set-cookie { add_header Set-Cookie \"flavour=oat; Path=/\"; return 204; }\n"
               "    location = /cookie { default_type text/plain; return 200 \"$http_cookie\"; }\n"
               "    location = /redirect-method { return 302 /method; }\n"
               "  }\n}\n";
    }

    std::string folder;
    std::unique_ptr<PeerProcess> process;
    int port = 0;
    int tlsPort = 0;
};

class FaultPeer {
public:
    bool start() {
        const std::string script = std::string(KORRIN_SOURCE_DIR) + "/tests/network/peers/fault_server.js";
        if (!process.start({"node", script})) return false;
        const std::string line = process.readLine();
        if (line.rfind("PORT ", 0) != 0) return false;
        port = std::atoi(line.c_str() + 5);
        return port > 0;
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

private:
    PeerProcess process;
    int port = 0;
};

// Sleeps until no transfer thread of any client runs (30 s at most).
inline bool waitForTransferThreads() {
    for (int wait = 0; wait < 30000; ++wait) {
        if (network::HttpClient::runningThreadCount() == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The test thread plays the main thread: the client and XMLHttpRequest use
// this scheduler, and pumpUntil advances it with the real elapsed time.
class MainThreadLoop {
public:
    MainThreadLoop() : scheduler(std::make_shared<Scheduler>()) { network::HttpClient::setDefaultScheduler(scheduler); }
    // Winds the client down and waits for its threads without delivering
    // anything more (the test's callbacks point into its finished body): no
    // detached thread outlives the test.
    ~MainThreadLoop() {
        network::HttpClient::destroyInstance();
        korrin::testing::waitForTransferThreads();
        scheduler->removeAllFunctionsToBePerformedInMainThread();
        network::HttpClient::setDefaultScheduler(nullptr);
    }

    void pump() {
        const auto now = std::chrono::steady_clock::now();
        scheduler->update(std::chrono::duration<float>(now - last).count());
        last = now;
    }

    // Pumps every millisecond until the condition holds; false after `seconds`.
    template <class Condition>
    bool pumpUntil(Condition condition, double seconds = 20.0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            pump();
        }
        return true;
    }

    // Pumps for a while whatever happens (to show that nothing more arrives).
    void pumpFor(double seconds) {
        pumpUntil([] { return false; }, seconds);
    }

    std::shared_ptr<Scheduler> scheduler;

private:
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
};

}  // namespace korrin::testing
