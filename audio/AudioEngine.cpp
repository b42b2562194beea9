#include "audio/AudioEngine.h"

namespace korrin {

// The playing side starts lazily and is not part of this build, so there is
// never a sound, thread pool, back end or pause/resume listener to release.
void AudioEngine::end() {}

}  // namespace korrin
