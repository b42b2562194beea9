// Helpers of the audio tests: the generated fixtures (tools/fixtures/
// audio_fixtures.py, built into KORRIN_AUDIO_FIXTURES), a capture of the
// audio debug log, and OpenAL Soft set up to write what it plays to a wave
// file (the "wave" driver), which is read back as float frames.
// Header-only so that it cannot break other test programs' links.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "audio/AudioDecoder.h"
#include "platform/Log.h"
#include "support/ThreadTestSupport.h"

namespace korrin::testing {

inline std::string audioFixture(const std::string& name) { return std::string(KORRIN_AUDIO_FIXTURES) + "/" + name; }

inline std::vector<char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The reference decoder's PCM of a fixture (NAME.pcm beside it).
inline std::vector<char> referencePcm(const std::string& name) { return readBytes(audioFixture(name) + ".pcm"); }

// Every frame the decoder delivers from where it stands, in reads of `chunk`.
inline std::vector<char> decodeRest(AudioDecoder& decoder, uint32_t chunk = 4096) {
    std::vector<char> pcm;
    std::vector<char> buffer(size_t(chunk) * decoder.getBytesPerFrame());
    for (;;) {
        const uint32_t frames = decoder.read(chunk, buffer.data());
        if (frames == 0) break;
        pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + size_t(frames) * decoder.getBytesPerFrame());
    }
    return pcm;
}

// The largest difference between two 16-bit sample streams of one length
// (65536 when the lengths differ). The mpg123 program decodes through its own
// output conversion, which rounds an odd sample 1 off the library's 16-bit
// output; Ogg output is bit-identical.
inline int largestSampleDifference(const std::vector<char>& a, const std::vector<char>& b) {
    if (a.size() != b.size()) return 65536;
    const int16_t* x = reinterpret_cast<const int16_t*>(a.data());
    const int16_t* y = reinterpret_cast<const int16_t*>(b.data());
    int largest = 0;
    for (size_t i = 0; i < a.size() / 2; ++i) largest = std::max(largest, std::abs(int(x[i]) - int(y[i])));
    return largest;
}

inline int sampleTolerance(const std::string& name) { return name.find(".mp3") != std::string::npos ? 1 : 0; }

// Collects the lines written to the debugger output while it lives.
class DebugLogCapture {
public:
    DebugLogCapture() {
        setDebugOutputSink([this](const std::u16string& piece) {
            std::lock_guard<std::mutex> lock(mutex);
            text += wideToUtf8(piece);
        });
    }
    ~DebugLogCapture() { setDebugOutputSink(nullptr); }
    std::string all() {
        std::lock_guard<std::mutex> lock(mutex);
        return text;
    }
    bool contains(const std::string& part) { return all().find(part) != std::string::npos; }

private:
    std::mutex mutex;
    std::string text;
};

// OpenAL Soft writing its mix to a wave file: 44.1 kHz stereo float, no
// dither, no limiter and the nearest-sample resampler, so that a stereo
// 44.1 kHz source comes out as its samples / 32768 times its gain. Must be
// set up before the first OpenAL call of the process.
class WaveOutput {
public:
    explicit WaveOutput(const std::string& name) {
        folder = std::filesystem::temp_directory_path() / ("korrin-audio-" + std::to_string(getpid()) + "-" + name);
        std::filesystem::create_directories(folder);
        path = (folder / "out.wav").string();
        const std::string config = (folder / "alsoft.conf").string();
        std::ofstream(config) << "[general]\ndrivers=wave\nfrequency=44100\nchannels=stereo\nsample-type=float32\n"
                                 "resampler=point\ndither=false\noutput-limiter=false\n[wave]\nfile="
                              << path << "\n";
        setenv("ALSOFT_CONF", config.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
    }
    ~WaveOutput() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // The interleaved stereo float samples written so far (the header's sizes
    // are filled in only when the device closes, so the data chunk is taken to
    // run to the end of the file).
    std::vector<float> samples() const {
        const std::vector<char> bytes = readBytes(path);
        size_t at = 12;
        while (at + 8 <= bytes.size()) {
            uint32_t size = 0;
            memcpy(&size, &bytes[at + 4], 4);
            if (memcmp(&bytes[at], "data", 4) == 0) {
                const size_t begin = at + 8;
                const size_t count = (bytes.size() - begin) / sizeof(float);
                std::vector<float> out(count);
                memcpy(out.data(), &bytes[begin], count * sizeof(float));
                return out;
            }
            at += 8 + size + (size & 1);
        }
        return {};
    }

    std::string path;

private:
    std::filesystem::path folder;
};

// Where `expected` (16-bit stereo PCM times gain) starts in the played
// samples, searched around the first sound at or after sample `from`; -1
// when it is not there within `tolerance` per sample.
inline long findPlayed(const std::vector<float>& played, const std::vector<char>& expected, float gain,
                       size_t from = 0, float tolerance = 1.5f / 32768.0f) {
    const size_t count = expected.size() / 2;
    const int16_t* pcm = reinterpret_cast<const int16_t*>(expected.data());
    size_t first = from - from % 2;
    while (first < played.size() && played[first] == 0.0f) ++first;
    first -= first % 2;
    for (size_t start = first >= 64 ? first - 64 : 0; start <= first + 64 && start + count <= played.size(); start += 2) {
        bool match = true;
        for (size_t i = 0; i < count && match; ++i) {
            match = std::fabs(played[start + i] - gain * float(pcm[i]) / 32768.0f) <= tolerance;
        }
        if (match) return long(start / 2);
    }
    return -1;
}

}  // namespace korrin::testing

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "audio/AudioEngine.h"
#include "audio/AudioMainThread.h"
#include "base/Scheduler.h"

namespace korrin::testing {

// The audio engine driven the way the run loop drives it: a scheduler that
// the test advances in frames of 10 ms, OpenAL Soft writing to a wave file
// (or on the named driver), and AudioEngine::end() when the test is over.
// OpenAL reads its configuration once per process: one per test.
class AudioEngineEnv {
public:
    explicit AudioEngineEnv(const std::string& name, const char* driver = nullptr) : wave(name) {
        if (driver) setenv("ALSOFT_DRIVERS", driver, 1);
        setAudioMainScheduler(scheduler);
    }
    ~AudioEngineEnv() {
        AudioEngine::end();
        setAudioMainScheduler(nullptr);
    }

    // Runs frames until the condition holds; false after `seconds`.
    bool pumpUntil(const std::function<bool()>& condition, double seconds = 20.0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            frame();
        }
        return true;
    }
    void pumpFor(double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) frame();
    }
    void frame() {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        scheduler->update(0.01f);
    }
    bool started(int audioId) {
        return pumpUntil([audioId] { return AudioEngine::getState(audioId) == AudioEngine::AudioState::PLAYING; });
    }
    bool gone(int audioId, double seconds = 20.0) {
        return pumpUntil([audioId] { return AudioEngine::getState(audioId) == AudioEngine::AudioState::ERROR; },
                         seconds);
    }

    WaveOutput wave;
    std::shared_ptr<Scheduler> scheduler = std::make_shared<Scheduler>();
};

// The frames of a stereo 16-bit PCM stream that are not silent, as floats.
inline std::vector<float> audibleFrames(const std::vector<float>& stereo) {
    std::vector<float> out;
    for (size_t i = 0; i + 1 < stereo.size(); i += 2) {
        if (stereo[i] != 0.0f || stereo[i + 1] != 0.0f) {
            out.push_back(stereo[i]);
            out.push_back(stereo[i + 1]);
        }
    }
    return out;
}

inline std::vector<float> toFloat(const std::vector<char>& pcm, float gain = 1.0f) {
    std::vector<float> out(pcm.size() / 2);
    const int16_t* samples = reinterpret_cast<const int16_t*>(pcm.data());
    for (size_t i = 0; i < out.size(); ++i) out[i] = gain * float(samples[i]) / 32768.0f;
    return out;
}

inline float largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return 1e9f;
    float largest = 0.0f;
    for (size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::fabs(a[i] - b[i]));
    return largest;
}

}  // namespace korrin::testing
