#include "platform/linux/Termination.h"

#include <signal.h>

namespace korrin {

namespace {

volatile sig_atomic_t requested = 0;

void onTerminationSignal(int) { requested = 1; }

}  // namespace

void installTerminationHandler() {
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool terminationRequested() { return requested != 0; }

void clearTerminationRequest() { requested = 0; }

}  // namespace korrin
