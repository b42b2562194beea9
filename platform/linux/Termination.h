// SIGTERM and SIGINT ask the program to close its window, as a click on the
// window's close button would: the handler only sets a flag that the run
// loop reads on every pass.
//
// Threading: install from the main thread before the run loop starts; the
// flag may be read on any thread.
#pragma once

namespace korrin {

void installTerminationHandler();
bool terminationRequested();
// Forgets an earlier request (tests).
void clearTerminationRequest();

}  // namespace korrin
