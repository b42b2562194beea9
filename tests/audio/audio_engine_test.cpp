// Shutting down an audio engine that never started.
#include <gtest/gtest.h>

#include "audio/AudioEngine.h"
#include "korrin/scripting/js-bindings/manual/EventDispatcher.h"

namespace {

TEST(AudioEngine, end_without_use_is_harmless_and_leaves_other_listeners) {
    int pauses = 0;
    uint32_t listener = korrin::EventDispatcher::addCustomEventListener(
        "event_on_pause", [&](const korrin::CustomEvent&) { ++pauses; });
    korrin::AudioEngine::end();
    korrin::AudioEngine::end();
    korrin::EventDispatcher::dispatchCustomEvent(korrin::CustomEvent("event_on_pause"));
    EXPECT_EQ(pauses, 1) << "end() removes only its own listeners";
    korrin::EventDispatcher::removeCustomEventListener("event_on_pause", listener);
}

}  // namespace
