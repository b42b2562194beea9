/*
 * Turns termination signals into a flag, and into an alarm that ends the process if the flag is
 * not acted on in time. The handlers and ordinary code share only requested.
 */
#include "platform/linux/Termination.h"

#include <signal.h>
#include <unistd.h>

namespace korrin {

namespace {

volatile sig_atomic_t requested = 0;

// Only async-signal-safe calls below: alarm, write, _exit.
void onTerminationSignal(int) {
    if (requested == 0) alarm(kTerminationGraceSeconds);
    requested = 1;
}

void onWatchdog(int) {
    static const char message[] = "The run loop did not end after the termination signal; ending now\n";
    ssize_t ignored = write(STDERR_FILENO, message, sizeof(message) - 1);
    (void)ignored;
    _exit(0);
}

void handle(int signalNumber, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void installTerminationHandler() {
    // The alarm handler goes in first; otherwise an early SIGTERM could set off an alarm whose
    // default action kills the process without the message and status 0.
    handle(SIGALRM, onWatchdog);
    handle(SIGTERM, onTerminationSignal);
    handle(SIGINT, onTerminationSignal);
}

bool terminationRequested() { return requested != 0; }

void clearTerminationRequest() {
    alarm(0);
    requested = 0;
}

}  // namespace korrin
