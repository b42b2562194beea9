// The audio engine's process-wide entry points that the core runtime needs.
// The playing side is built elsewhere; end() is what the application's
// destructor and the script function "AudioEngine.end" call, and it is
// harmless when the audio engine was never used.
//
// Threading: main thread only.
#pragma once

namespace korrin {

class AudioEngine {
public:
    // Stops every sound and releases the engine's threads and back end.
    static void end();
};

}  // namespace korrin
