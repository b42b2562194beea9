// Decoding speed in seconds of audio per second of work, for the MP3 and Ogg
// decoders beside the mpg123 and oggdec programs decoding the same files
// (their process start-up included), measured in wall-clock time,
// and the main thread's time per audio update with 32 sounds playing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioDecoder.h"
#include "audio/AudioEngine.h"
#include "audio/AudioMainThread.h"
#include "base/Scheduler.h"

namespace {

std::string fixture(const char* name) { return std::string(KORRIN_AUDIO_FIXTURES) + "/" + name; }

// The decoder reads the whole file once per iteration.
void decodeWithEngine(benchmark::State& state, const char* name) {
    const std::string path = fixture(name);
    double seconds = 0.0;
    std::vector<char> buffer(4096 * 4);
    for (auto _ : state) {
        korrin::AudioDecoder* decoder = korrin::createAudioDecoder(path.c_str());
        if (!decoder || !decoder->open(path.c_str())) {
            state.SkipWithError("cannot open the fixture");
            korrin::deleteAudioDecoder(decoder);
            return;
        }
        uint64_t frames = 0;
        while (uint32_t got = decoder->read(4096, buffer.data())) frames += got;
        seconds += double(frames) / decoder->getSampleRate();
        korrin::deleteAudioDecoder(decoder);
    }
    state.counters["audio_seconds"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

void decodeWithProgram(benchmark::State& state, const char* name, const char* command, double fileSeconds) {
    const std::string line = std::string(command) + " '" + fixture(name) + "' > /dev/null 2>&1";
    double seconds = 0.0;
    for (auto _ : state) {
        if (std::system(line.c_str()) != 0) {
            state.SkipWithError("the program failed");
            return;
        }
        seconds += fileSeconds;
    }
    state.counters["audio_seconds"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

constexpr double kMusicSeconds = 7.0;

void BM_DecodeMp3(benchmark::State& state) { decodeWithEngine(state, "music.mp3"); }
void BM_DecodeMp3_Mpg123Program(benchmark::State& state) {
    decodeWithProgram(state, "music.mp3", "mpg123 -q -e s16 -s", kMusicSeconds);
}
void BM_DecodeOgg(benchmark::State& state) { decodeWithEngine(state, "music.ogg"); }
void BM_DecodeOgg_OggdecProgram(benchmark::State& state) {
    decodeWithProgram(state, "music.ogg", "oggdec -Q -R -o -", kMusicSeconds);
}
BENCHMARK(BM_DecodeMp3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeMp3_Mpg123Program)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeOgg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeOgg_OggdecProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

// One scheduler step of 0.05 s fires the audio update once: it reads the
// state of every source and finds nothing to remove.
void BM_UpdateWith32PlayingSources(benchmark::State& state) {
    setenv("ALSOFT_DRIVERS", "null", 1);
    auto scheduler = std::make_shared<korrin::Scheduler>();
    korrin::setAudioMainScheduler(scheduler);
    std::vector<int> ids;
    for (int i = 0; i < 32; ++i) ids.push_back(korrin::AudioEngine::play2d(fixture("effect.ogg"), true));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto allPlaying = [&] {
        for (int id : ids) {
            if (korrin::AudioEngine::getState(id) != korrin::AudioEngine::AudioState::PLAYING) return false;
        }
        return true;
    };
    while (!allPlaying() && std::chrono::steady_clock::now() < deadline) {
        scheduler->update(0.01f);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!allPlaying()) {
        state.SkipWithError("the sounds did not start");
    } else {
        for (auto _ : state) scheduler->update(0.05f);
    }
    korrin::AudioEngine::end();
    korrin::setAudioMainScheduler(nullptr);
}
BENCHMARK(BM_UpdateWith32PlayingSources)->Unit(benchmark::kMicrosecond);

}  // namespace
