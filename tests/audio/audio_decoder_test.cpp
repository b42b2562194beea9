// The MP3 and Ogg decoders against the mpg123 and oggdec programs' output of
// the same files, and their refusals of damaged files.
#include <gtest/gtest.h>

#include <memory>

#include "audio/AudioDebugLog.h"
#include "audio/AudioDecoder.h"
#include "audio/AudioDecoderMp3.h"
#include "audio/AudioDecoderOgg.h"
#include "audio/AudioTestSupport.h"

namespace {

using korrin::AudioDecoder;
using korrin::testing::audioFixture;
using korrin::testing::decodeRest;
using korrin::testing::referencePcm;

// Owns what the factory returns for a path and deletes it at the end of the scope. The constructor
// does not open the file, so tests call open() with the same path. The pointer is null for an
// unsupported extension; check it before using the arrow.
struct Decoder {
    explicit Decoder(const std::string& path) : decoder(korrin::createAudioDecoder(path.c_str())) {}
    ~Decoder() { korrin::deleteAudioDecoder(decoder); }
    AudioDecoder* operator->() const { return decoder; }
    AudioDecoder* decoder;
};

// The format a fixture must report; its samples come from the reference file of the same name.
struct GoodFile {
    const char* name;
    uint32_t sampleRate;
    uint32_t channels;
};

// Checks each file in three stages: the reported format, the announced length before anything is
// read, then the samples read from the start. The allowed difference is 1 for MP3 and 0 for Ogg.
TEST(AudioDecoder, decoded_pcm_equals_the_reference_decoders_output) {
    const GoodFile files[] = {
        {"effect.mp3", 44100, 2},     {"effect.ogg", 44100, 2},     {"music.mp3", 44100, 2},
        {"music.ogg", 44100, 2},      {"mono_8k.mp3", 8000, 1},     {"mono_8k.ogg", 8000, 1},
        {"stereo_48k.mp3", 48000, 2}, {"stereo_48k.ogg", 48000, 2}, {"whole_limit.ogg", 44100, 1},
    };
    for (const GoodFile& file : files) {
        SCOPED_TRACE(file.name);
        Decoder decoder(audioFixture(file.name));
        ASSERT_NE(decoder.decoder, nullptr);
        ASSERT_TRUE(decoder->open(audioFixture(file.name).c_str()));
        EXPECT_TRUE(decoder->isOpen());
        EXPECT_EQ(decoder->getSampleRate(), file.sampleRate);
        EXPECT_EQ(decoder->getChannelCount(), file.channels);
        EXPECT_EQ(decoder->getBytesPerFrame(), 2 * file.channels) << "always 16-bit output";
        const std::vector<char> expected = referencePcm(file.name);
        // A missing reference file reads as an empty vector without an error, and two empty
        // streams would compare as equal. This stops such a case from passing.
        ASSERT_FALSE(expected.empty());
        // The product is widened to 64 bits first, so a long file cannot wrap it. For 22050 stereo
        // frames it is 22050 * 4 = 88200 bytes.
        EXPECT_EQ(uint64_t(decoder->getTotalFrames()) * decoder->getBytesPerFrame(), expected.size())
            << "the announced length is exact";
        const std::vector<char> decoded = decodeRest(*decoder.decoder);
        EXPECT_LE(korrin::testing::largestSampleDifference(decoded, expected), korrin::testing::sampleTolerance(file.name))
            << decoded.size() << " bytes decoded, " << expected.size() << " expected";
        decoder->close();
        EXPECT_FALSE(decoder->isOpen());
    }
}

// None of these paths has to exist, as the factory looks at the name only. "dir.mp3/sound" shows
// that a dot in a folder name does not count, and "sound.mp3.bak" that an earlier extension does
// not either.
TEST(AudioDecoder, factory_chooses_by_the_last_extension_ignoring_case) {
    struct Case {
        const char* path;
        const char* kind;  // "mp3", "ogg" or "" for none
    } cases[] = {
        {"a/b/sound.mp3", "mp3"},   {"SOUND.MP3", "mp3"},   {"x.Ogg", "ogg"},     {"music.ogg", "ogg"},
        {"sound.wav", ""},          {"sound", ""},          {"dir.mp3/sound", ""}, {"sound.mp3.bak", ""},
        {"sound.ogg.mp3", "mp3"},   {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Decoder decoder(c.path);
        // Null is tested first. A decoder of any other type becomes "?", which matches no row and
        // so fails the comparison instead of passing as "none".
        const std::string kind = !decoder.decoder                                              ? ""
                                 : dynamic_cast<korrin::AudioDecoderMp3*>(decoder.decoder) ? "mp3"
                                 : dynamic_cast<korrin::AudioDecoderOgg*>(decoder.decoder) ? "ogg"
                                                                                               : "?";
        EXPECT_EQ(kind, c.kind);
        if (decoder.decoder) {
            EXPECT_FALSE(decoder->isOpen()) << "the factory does not open";
        }
    }
    // Null has to be accepted, since the holder above passes it on for every path without a
    // decoder.
    korrin::deleteAudioDecoder(nullptr);
}

// Even for a missing file the factory must return a decoder, because it judges by the extension;
// the refusal comes from open(). The MP3 messages are given only up to the point where mpg123's
// own text begins.
TEST(AudioDecoder, damaged_or_foreign_files_do_not_open) {
    korrin::testing::DebugLogCapture log;
    struct Case {
        const char* name;
        const char* message;  // in the audio debug log; "" for none
    } cases[] = {
        {"empty.mp3", "E/AudioDecoderMp3 (97): Trouble with mpg123: "},
        {"id3_only.mp3", "E/AudioDecoderMp3 (97): Trouble with mpg123: "},
        {"missing.mp3", "E/AudioDecoderMp3 (97): Trouble with mpg123: "},
        {"empty.ogg", ""},
        {"random.ogg", ""},
        {"missing.ogg", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = log.all();
        Decoder decoder(audioFixture(c.name));
        ASSERT_NE(decoder.decoder, nullptr);
        EXPECT_FALSE(decoder->open(audioFixture(c.name).c_str()));
        EXPECT_FALSE(decoder->isOpen());
        const std::string written = log.all().substr(before.size());
        if (*c.message) {
            // rfind() with position 0 can only match at the very start, so this demands that the
            // message comes first in what this file wrote, not merely somewhere in it.
            EXPECT_EQ(written.rfind(c.message, 0), 0u) << written;
        } else {
            EXPECT_EQ(written, "") << "the Ogg decoder fails silently";
        }
        // Four bytes are room for one 16-bit stereo frame, though a read of 0 frames should leave
        // them alone.
        uint32_t frame = 0;
        EXPECT_EQ(decoder->read(1, reinterpret_cast<char*>(&frame)), 0u) << "a closed decoder reads nothing";
    }
}

TEST(AudioDecoder, random_bytes_named_mp3_never_read_past_the_buffer) {
    // mpg123 may find frame headers in noise; whatever it finds must be
    // consistent with the format it reports.
    Decoder decoder(audioFixture("random.mp3"));
    // Refusing the noise is a correct outcome too, so the test then ends as passed. The checks
    // below apply only when mpg123 accepts something as a stream.
    if (!decoder->open(audioFixture("random.mp3").c_str())) return;
    EXPECT_EQ(decoder->getBytesPerFrame(), 2 * decoder->getChannelCount());
    EXPECT_LE(decoder->getChannelCount(), 2u);
    // Reads of 1000 frames use a buffer of exactly 1000 frames in the reported format, at most
    // 4000 bytes here. A decoder that delivered more than it was asked for, or in another format,
    // would overrun it.
    const std::vector<char> decoded = decodeRest(*decoder.decoder, 1000);
    EXPECT_EQ(decoded.size() % decoder->getBytesPerFrame(), 0u);
}

// Each damaged file is paired with the intact one whose reference it should match up to the
// damage. Both bounds matter: some sound must come out, but less than the whole.
TEST(AudioDecoder, damaged_streams_decode_what_comes_before_the_damage) {
    struct Case {
        const char* name;
        const char* intact;
    } cases[] = {{"truncated.ogg", "music.ogg"}, {"corrupt_page.ogg", "tune.ogg"}, {"truncated.mp3", "effect.mp3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoder decoder(audioFixture(c.name));
        ASSERT_TRUE(decoder->open(audioFixture(c.name).c_str()));
        const std::vector<char> decoded = decodeRest(*decoder.decoder);
        const std::vector<char> intact = referencePcm(c.intact);
        EXPECT_LT(decoded.size(), intact.size());
        EXPECT_GT(decoded.size(), 0u);
        // Only Ogg is compared sample by sample, as its output is bit-identical to the reference.
        // For the truncated MP3 the length bounds are the whole check.
        if (std::string(c.name).find(".ogg") != std::string::npos) {
            EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), intact.begin()))
                << "the frames before the damage are the intact file's";
        }
    }
}

// Asks for 300 frames where 100 are left. In stereo that is a buffer of 1200 bytes: the first 400
// must be the end of the sound and the other 800 zero, while the return value counts the real
// frames only.
TEST(AudioDecoder, padded_read_reports_real_frames_and_zero_fills_the_rest) {
    for (const char* name : {"effect.ogg", "effect.mp3"}) {
        SCOPED_TRACE(name);
        Decoder decoder(audioFixture(name));
        ASSERT_TRUE(decoder->open(audioFixture(name).c_str()));
        const uint32_t total = decoder->getTotalFrames();
        const uint32_t bytesPerFrame = decoder->getBytesPerFrame();
        ASSERT_TRUE(decoder->seek(total - 100));
        EXPECT_EQ(decoder->tell(), total - 100);
        // Filled with 0x7F so that a zero found later was written by the read and was not there
        // before. The buffer is refilled for the same reason before the second read.
        std::vector<char> buffer(size_t(300) * bytesPerFrame, char(0x7F));
        EXPECT_EQ(decoder->readFramesPadded(300, buffer.data()), 100u);
        const std::vector<char> expected = referencePcm(name);
        EXPECT_LE(korrin::testing::largestSampleDifference(
                      std::vector<char>(buffer.begin(), buffer.begin() + 100 * bytesPerFrame),
                      std::vector<char>(expected.end() - 100 * bytesPerFrame, expected.end())),
                  korrin::testing::sampleTolerance(name));
        EXPECT_TRUE(std::all_of(buffer.begin() + 100 * bytesPerFrame, buffer.end(), [](char b) { return b == 0; }));
        std::fill(buffer.begin(), buffer.end(), char(0x7F));
        // The first read used up the stream, so this one starts at the end. It must still clear
        // the whole buffer, which lets a caller play it without looking at the return value.
        EXPECT_EQ(decoder->readFramesPadded(300, buffer.data()), 0u);
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](char b) { return b == 0; })) << "all silence at the end";
    }
}

TEST(AudioDecoder, seek_lands_on_the_frame_asked_for) {
    for (const char* name : {"music.ogg", "music.mp3"}) {
        SCOPED_TRACE(name);
        Decoder decoder(audioFixture(name));
        ASSERT_TRUE(decoder->open(audioFixture(name).c_str()));
        const uint32_t bytesPerFrame = decoder->getBytesPerFrame();
        const std::vector<char> expected = referencePcm(name);
        // Not a multiple of the 1152 samples in an MP3 frame (107 * 1152 = 123264, 193 short of
        // it), so a seek that stopped at a frame boundary would show up in the comparison. In the
        // stereo reference the position is byte 123457 * 4 = 493828.
        ASSERT_TRUE(decoder->seek(123457));
        EXPECT_EQ(decoder->tell(), 123457u);
        std::vector<char> buffer(size_t(4410) * bytesPerFrame);
        ASSERT_EQ(decoder->readFramesPadded(4410, buffer.data()), 4410u);
        const auto from = expected.begin() + size_t(123457) * bytesPerFrame;
        EXPECT_LE(korrin::testing::largestSampleDifference(buffer, std::vector<char>(from, from + buffer.size())),
                  korrin::testing::sampleTolerance(name));
        // Going back after a read must work as well as going forward.
        ASSERT_TRUE(decoder->seek(0));
        EXPECT_EQ(decoder->tell(), 0u);
    }
}

// The decoder does not refuse such a file: 6 channels of 2 bytes make 12 bytes per frame. The
// refusal comes from AudioCache, whose load of this file fails.
TEST(AudioDecoder, more_than_two_channels_are_reported_as_they_are) {
    Decoder decoder(audioFixture("six_channels.ogg"));
    ASSERT_TRUE(decoder->open(audioFixture("six_channels.ogg").c_str()));
    EXPECT_EQ(decoder->getChannelCount(), 6u);
    EXPECT_EQ(decoder->getBytesPerFrame(), 12u);
}

// The inner block ends the capture, and with it the sink, before the second half runs. Exactly one
// destination gets each message, and the expected texts show that the log adds the newline itself.
TEST(AudioDecoder, debug_log_reaches_the_debugger_output_or_else_standard_error) {
    {
        korrin::testing::DebugLogCapture log;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        korrin::audioDebugLog("E/AudioCache (%d): %s", 192, "message");
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(log.all(), "E/AudioCache (192): message\n");
    }
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    korrin::audioDebugLog("W/AudioCache (%d): %s", 109, "no debugger");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "W/AudioCache (109): no debugger\n");
}

}  // namespace
