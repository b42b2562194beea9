// Test helper: a private Xvfb display (1920 x 1080) for one test, so that the input it sends
// through the X server (XTEST, by xdotool) reaches only its own window even when other window
// tests run at the same time. DISPLAY points at it while it lives. Header-only.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace korrin::testing {

class PrivateDisplay {
public:
    PrivateDisplay() {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        server = fork();
        if (server == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char number[32] = {};
        size_t used = 0;
        while (used + 1 < sizeof(number)) {
            const ssize_t got = read(fds[0], number + used, 1);
            if (got <= 0 || number[used] == '\n') {
                break;
            }
            ++used;
        }
        number[used] = '\0';
        close(fds[0]);
        if (used > 0) {
            display = std::string(":") + number;
            setenv("DISPLAY", display.c_str(), 1);
        }
    }
    ~PrivateDisplay() {
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }
    bool ready() const { return !display.empty(); }

private:
    pid_t server = -1;
    std::string display;
};

}  // namespace korrin::testing
