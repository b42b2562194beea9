// Keeps the OpenGL driver modules that the context loaded in memory until
// the process ends. glfwTerminate would otherwise unload them; loading a
// driver again for a later window gains nothing, and some drivers leave
// exit handlers or allocations behind that then point into unmapped code
// (which also leaves leak reports without a module name to suppress).
//
// Threading: main thread, once a GL context is current.
#pragma once

namespace korrin {

void keepGLDriverLoaded();

}  // namespace korrin
