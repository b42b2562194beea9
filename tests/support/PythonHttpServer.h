// Test helper: a Python http.server script started for one test on
// 127.0.0.1 with an ephemeral port, stopped when the object goes. The script
// prints "PORT <n>" once it listens. Header-only so that it cannot break
// other test programs' links.
#pragma once

#include <curl/curl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace korrin::testing {

class PythonHttpServer {
public:
    PythonHttpServer(const std::string& script, const std::vector<std::string>& arguments) {
        int output[2];
        if (pipe(output) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(output[1], STDOUT_FILENO);
            close(output[0]);
            close(output[1]);
            std::vector<char*> argv{const_cast<char*>("/usr/bin/python3"), const_cast<char*>(script.c_str())};
            for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(output[1]);
        FILE* stream = fdopen(output[0], "r");
        char line[64] = {};
        if (stream != nullptr && fgets(line, sizeof(line), stream) != nullptr) {
            sscanf(line, "PORT %d", &port_);
        }
        if (stream != nullptr) fclose(stream);
    }
    ~PythonHttpServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    PythonHttpServer(const PythonHttpServer&) = delete;
    PythonHttpServer& operator=(const PythonHttpServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // A plain GET of `path` (the server's own pages), body as text.
    std::string get(const std::string& path) const {
        std::string body;
        CURL* handle = curl_easy_init();
        const std::string address = url(path);
        curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
            static_cast<std::string*>(out)->append(data, size * count);
            return size * count;
        });
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
        curl_easy_perform(handle);
        curl_easy_cleanup(handle);
        return body;
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace korrin::testing
