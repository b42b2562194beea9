// SIGTERM and SIGINT ask the program to close its window, as a click on the
// window's close button would: the handler only sets a flag that the run
// loop reads on every pass.
//
// A main thread stuck in a long driver call (a shader the compiler chews on
// for minutes) or a script that never returns reads no flag, so the handler
// also arms a watchdog: when the program is still running
// kTerminationGraceSeconds after the signal, it ends at once with status 0
// (the status of an ordinary signalled end), after one line on standard
// error. A second signal in the grace period does not move the deadline.
//
// Threading: install from the main thread before the run loop starts; the
// flag may be read on any thread.
#pragma once

namespace korrin {

constexpr unsigned kTerminationGraceSeconds = 3;

void installTerminationHandler();
bool terminationRequested();
// Forgets an earlier request and disarms its watchdog (tests).
void clearTerminationRequest();

}  // namespace korrin
