// 2D textures on a real context: glGetTexImage round trips per format, the
// compressed formats Mesa has, NPOT and mip-chain rules with their texts,
// unpack alignment, flip and premultiply from the options (without touching
// the scripts' switches), short data, and render and frame buffers.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "renderer/FrameBuffer.h"
#include "renderer/RenderBuffer.h"
#include "renderer/Texture2D.h"
#include "support/GLCallCounter.h"
#include "support/GLTestSupport.h"

namespace {

using namespace korrin;
using namespace korrin::renderer;
using korrin::testing::GLCallCounter;
using Bytes = std::vector<uint8_t>;

// Builds options for a texture with the same internal and external format, nearest filtering and
// no mip filter (-1). The image list stays empty, and callers add a pointer and a length to it.
// The pixels are not owned by the options, so the caller's buffer has to live until the upload is
// done.
TextureOptions optionsFor(uint16_t width, uint16_t height, GLenum format, GLenum type = GL_UNSIGNED_BYTE) {
    TextureOptions options;
    options.width = width;
    options.height = height;
    options.glInternalFormat = options.glFormat = format;
    options.glType = type;
    options.minFilter = options.magFilter = 0;
    options.mipFilter = -1;
    return options;
}

// Reads one level back from GL. The buffer starts as 0xEE, so that bytes GL did not write are not
// mistaken for black. The size must cover the whole level in the requested format, because
// glGetTexImage is not told how large the buffer is. The texture stays bound to the active unit
// afterwards.
Bytes levelOf(const Texture2D& texture, GLenum format, GLenum type, size_t bytes, GLint level = 0) {
    Bytes content(bytes, 0xEE);
    glBindTexture(GL_TEXTURE_2D, texture.getHandle());
    // GL's default pack alignment of 4 would pad rows whose size is not a multiple of 4, such as
    // 3-byte rows, and shift the bytes after them.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, format, type, content.data());
    return content;
}

// Asks GL itself for a property of one level, so that a test does not depend on what the texture
// object remembers. The result stays -1 if GL rejects the query.
GLint levelParameter(const Texture2D& texture, GLint level, GLenum name) {
    GLint value = -1;
    glBindTexture(GL_TEXTURE_2D, texture.getHandle());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, name, &value);
    return value;
}

// Works as levelParameter does, but for settings of the whole texture such as wrap modes and
// filters.
GLint parameter(const Texture2D& texture, GLenum name) {
    GLint value = -1;
    glBindTexture(GL_TEXTURE_2D, texture.getHandle());
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    return value;
}

class TextureTest : public korrin::testing::GLTest {
protected:
    // Runs `body` with standard output captured and returns what it printed.
    template <typename F>
    std::string printed(F body) {
        ::testing::internal::CaptureStdout();
        body();
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(TextureTest, uncompressed_formats_read_back_as_uploaded) {
    struct Case { const char* name; GLenum format; GLenum type; uint16_t width, height; Bytes texels; };
    // The texel lists are tightly packed. The 1x2 RGB case has rows of 3 bytes, so an upload that
    // assumed 4-byte rows would look for its second row at byte 4 instead of byte 3.
    const std::vector<Case> cases = {
        {"RGBA8", GL_RGBA, GL_UNSIGNED_BYTE, 2, 1, {1, 2, 3, 4, 250, 251, 252, 253}},
        {"RGB8", GL_RGB, GL_UNSIGNED_BYTE, 1, 2, {10, 20, 30, 40, 50, 60}},
        {"RGB565", GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, 1, {0x1F, 0xF8, 0xE0, 0x07}},
        {"RGBA4444", GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2, 1, {0x21, 0x43, 0xED, 0xFE}},
        {"luminance", GL_LUMINANCE, GL_UNSIGNED_BYTE, 2, 2, {0, 85, 170, 255}},
        {"luminance-alpha", GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 2, 1, {17, 34, 51, 68}},
        {"alpha", GL_ALPHA, GL_UNSIGNED_BYTE, 3, 1, {9, 99, 199}},
    };
    for (const Case& c : cases) {
        TextureOptions options = optionsFor(c.width, c.height, c.format, c.type);
        options.images.push_back({c.texels.data(), uint32_t(c.texels.size())});
        Texture2D texture;
        texture.init(device, options);
        EXPECT_EQ(levelOf(texture, c.format, c.type, c.texels.size()), c.texels) << c.name;
    }
    // GL keeps an error flag until it is read, so one check after the loop covers all the cases.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureTest, compressed_formats_the_driver_lists_decode_to_their_texels) {
    // The driver is asked for the number of formats first, because the second query writes that
    // many values into the buffer. A negative count is raised to 0 before it becomes a size.
    GLint formatCount = 0;
    glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &formatCount);
    std::vector<GLint> formats(size_t(std::max(formatCount, 0)));
    glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats.data());
    auto listed = [&](GLenum format) { return std::find(formats.begin(), formats.end(), GLint(format)) != formats.end(); };

    // Here needs is the format looked up in the driver's list. It differs from the uploaded one
    // for ETC1 only: ETC2 decoders read ETC1 blocks, so a driver that lists ETC2 is enough.
    struct Case { const char* name; GLenum format; GLenum needs; Bytes block; korrin::testing::Rgba texel; };
    // The expected texels follow from the notes on the blocks. For ETC1, 15 x 17 + 2 is limited to
    // 255, 8 x 17 + 2 is 138 and 0 + 2 is 2. The 4-bit alpha 8 of DXT3 widens to 8 x 17 = 136.
    const std::vector<Case> cases = {
        // colour0 = pure red in 5:6:5, every index 0
        {"DXT1", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGB_S3TC_DXT1_EXT,
         {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0}, {255, 0, 0, 255}},
        // explicit alpha 0x8 everywhere, then a DXT1 block of pure green
        {"DXT3", GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT,
         {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0xE0, 0x07, 0x00, 0x00, 0, 0, 0, 0}, {0, 255, 0, 136}},
        // ETC1 individual mode, base (15, 8, 0) x 17, table 0, index 0 (+2)
        {"ETC1 as ETC2", GL_COMPRESSED_RGB_ETC1, GL_COMPRESSED_RGB8_ETC2,
         {0xFF, 0x88, 0x00, 0x00, 0, 0, 0, 0}, {255, 138, 2, 255}},
        {"ETC2 RGB8", GL_COMPRESSED_RGB8_ETC2, GL_COMPRESSED_RGB8_ETC2, {0xFF, 0x88, 0x00, 0x00, 0, 0, 0, 0},
         {255, 138, 2, 255}},
        // RGTC1: red 200 at both ends
        {"RGTC1", GL_COMPRESSED_RED_RGTC1, GL_COMPRESSED_RED_RGTC1, {200, 200, 0, 0, 0, 0, 0, 0}, {200, 0, 0, 255}},
    };
    int checked = 0;
    for (const Case& c : cases) {
        if (!listed(c.needs)) continue;
        // The count of formats tried keeps the test from passing when every case was skipped.
        ++checked;
        // One block of these formats covers 4x4 texels, so a single block fills the level. Only
        // the internal format is replaced by the compressed one.
        TextureOptions options = optionsFor(4, 4, GL_RGBA);
        options.glInternalFormat = c.format;
        options.compressed = true;
        options.images.push_back({c.block.data(), uint32_t(c.block.size())});
        Texture2D texture;
        EXPECT_EQ(printed([&] { texture.init(device, options); }), "") << c.name;
        // Reading a compressed level as GL_RGBA makes the driver decode it. The 16 texels take 4
        // bytes each, 64 in all.
        Bytes texels = levelOf(texture, GL_RGBA, GL_UNSIGNED_BYTE, 4 * 16);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ((korrin::testing::Rgba{texels[4 * i], texels[4 * i + 1], texels[4 * i + 2], texels[4 * i + 3]}),
                      c.texel) << c.name << " texel " << i;
    }
    EXPECT_GE(checked, 1) << "Mesa lists S3TC and ETC2";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureTest, pvrtc_the_driver_lacks_is_refused) {
    // The refusal can be seen only on a driver without the extension; elsewhere the upload would
    // go ahead, so the test is skipped.
    if (GLEW_IMG_texture_compression_pvrtc) GTEST_SKIP() << "this driver has PVRTC";
    // An 8x8 image at 4 bits per texel takes 64 x 4 / 8 = 32 bytes, so the length is right and the
    // format is the reason for the refusal.
    const Bytes block(32, 0);
    TextureOptions options = optionsFor(8, 8, GL_RGBA);
    options.glInternalFormat = 0x8C02;  // RGB 4 bpp
    options.compressed = true;
    options.images.push_back({block.data(), uint32_t(block.size())});
    Texture2D texture;
    EXPECT_EQ(printed([&] { texture.init(device, options); }),
              "E/renderer (160): PVRTC texture format 0x8c02 is not supported by this GL driver; the data is not "
              "uploaded\n");
    // A clean error flag shows that the unsupported format was not handed to GL, which would have
    // answered with an error.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureTest, npot_textures_are_clamped_and_lose_their_mip_filter) {
    struct Case {
        const char* name;
        uint16_t width, height;
        bool hasMipmap;
        std::string lines;
        GLint wrap, minFilter;
    };
    const std::string wrapLine = "W/renderer (270): WebGL1 doesn't support all wrap modes with NPOT textures\n";
    const std::string mipLine = "W/renderer (278): NPOT textures do not support mipmap filter\n";
    // All cases ask for repeat and a linear mip filter. At 100x60 the wrap mode becomes clamp and
    // the mip filter is dropped, with a message for the latter only when the texture has mipmaps.
    // At 64x64 both requests are kept and nothing is printed.
    const Case cases[] = {
        {"100x60 repeat", 100, 60, false, wrapLine, GL_CLAMP_TO_EDGE, GL_LINEAR},
        {"100x60 repeat with mipmaps", 100, 60, true, wrapLine + mipLine, GL_CLAMP_TO_EDGE, GL_LINEAR},
        {"64x64 repeat with mipmaps", 64, 64, true, "", GL_REPEAT, GL_LINEAR_MIPMAP_LINEAR},
    };
    for (const Case& c : cases) {
        TextureOptions options = optionsFor(c.width, c.height, GL_RGBA);
        options.wrapS = options.wrapT = GL_REPEAT;
        options.minFilter = options.magFilter = 1;
        options.mipFilter = 1;
        options.hasMipmap = c.hasMipmap;
        Texture2D texture;
        EXPECT_EQ(printed([&] { texture.init(device, options); }), c.lines) << c.name;
        // The wrap mode is checked in the texture object and in GL, so that the getter reports the
        // mode in use and not the one asked for.
        EXPECT_EQ(texture.getWrapS(), c.wrap) << c.name;
        EXPECT_EQ(parameter(texture, GL_TEXTURE_WRAP_S), c.wrap) << c.name;
        EXPECT_EQ(parameter(texture, GL_TEXTURE_WRAP_T), c.wrap) << c.name;
        EXPECT_EQ(parameter(texture, GL_TEXTURE_MIN_FILTER), c.minFilter) << c.name;
    }
}

TEST_F(TextureTest, filters_map_to_gl_and_unknown_ones_fall_back_to_linear) {
    struct Case { uint8_t filter; int8_t mip; GLenum gl; const char* line; };
    // The mip value -1 means no mip filter, 0 the nearest level and 1 a blend of two levels. An
    // unknown value on either side makes the whole result linear: filter 0 with mip 2 gives
    // GL_LINEAR_MIPMAP_LINEAR and loses the valid nearest part.
    const Case cases[] = {
        {0, -1, GL_NEAREST, ""}, {0, 0, GL_NEAREST_MIPMAP_NEAREST, ""}, {0, 1, GL_NEAREST_MIPMAP_LINEAR, ""},
        {1, -1, GL_LINEAR, ""}, {1, 0, GL_LINEAR_MIPMAP_NEAREST, ""}, {1, 1, GL_LINEAR_MIPMAP_LINEAR, ""},
        {2, -1, GL_LINEAR, "W/renderer (106): Unknown filter: 2\n"},
        {0, 2, GL_LINEAR_MIPMAP_LINEAR, "W/renderer (112): Unknown mipFilter: 2\n"},
    };
    for (const Case& c : cases) {
        GLenum gl = 0;
        EXPECT_EQ(printed([&] { gl = Texture::glFilter(c.filter, c.mip); }), c.line);
        EXPECT_EQ(gl, c.gl) << int(c.filter) << "/" << int(c.mip);
    }
}

TEST_F(TextureTest, mip_levels_upload_and_a_chain_short_of_1x1_is_reported) {
    // The levels are 8x4, 4x2 and 2x1 with 4 bytes per texel, so 128, 32 and 8 bytes. Each has its
    // own fill value, so that a level uploaded in the wrong place would show. The 1x1 level that
    // would end the chain is left out on purpose.
    const Bytes level0(8 * 4 * 4, 1), level1(4 * 2 * 4, 2), level2(2 * 1 * 4, 3);
    TextureOptions options = optionsFor(8, 4, GL_RGBA);
    options.hasMipmap = true;
    options.images = {{level0.data(), uint32_t(level0.size())}, {level1.data(), uint32_t(level1.size())},
                      {level2.data(), uint32_t(level2.size())}};
    Texture2D texture;
    EXPECT_EQ(printed([&] { texture.init(device, options); }),
              "E/renderer (86): texture-2d mipmap is invalid, should have a 1x1 mipmap.\n");
    // The message does not stop the upload: the three levels given must still be there with their
    // sizes and, for the last one, its bytes.
    const GLint sizes[][2] = {{8, 4}, {4, 2}, {2, 1}};
    for (GLint level = 0; level < 3; ++level) {
        EXPECT_EQ(levelParameter(texture, level, GL_TEXTURE_WIDTH), sizes[level][0]) << level;
        EXPECT_EQ(levelParameter(texture, level, GL_TEXTURE_HEIGHT), sizes[level][1]) << level;
    }
    EXPECT_EQ(levelOf(texture, GL_RGBA, GL_UNSIGNED_BYTE, level2.size(), 2), level2);
}

TEST_F(TextureTest, one_image_with_mipmaps_is_mipmapped_when_power_of_two) {
    struct Case { uint16_t width; size_t generated; };
    // 64 is a power of two and 60 is not. The height stays 64, so one side that is no power of two
    // is enough to prevent the generation.
    const Case cases[] = {{64, 1}, {60, 0}};
    for (const Case& c : cases) {
        TextureOptions options = optionsFor(c.width, 64, GL_RGBA);
        options.hasMipmap = true;
        Texture2D texture;
        // The counter is made before init, so that the calls init makes are counted. The printed
        // text is dropped, since only the number of calls matters here.
        GLCallCounter counter;
        printed([&] { texture.init(device, options); });
        EXPECT_EQ(counter.count("glGenerateMipmap"), c.generated) << c.width;
    }
}

TEST_F(TextureTest, a_texture_without_images_still_allocates_level_0) {
    Texture2D texture;
    GLCallCounter counter;
    texture.init(device, optionsFor(4, 4, GL_RGBA));
    // Without an image the texture still needs storage of the requested size, so exactly one call
    // for level 0 is expected.
    EXPECT_EQ(counter.count("glTexImage2D"), 1u);
    EXPECT_EQ(levelParameter(texture, 0, GL_TEXTURE_WIDTH), 4);
    EXPECT_EQ(texture.getTarget(), GLenum(GL_TEXTURE_2D));
}

TEST_F(TextureTest, unpack_alignment_follows_the_row_size_only_for_mipmapped_uncompressed_data) {
    struct Case { uint16_t width; bool hasMipmap; int alignment; };
    // At 24 bits per pixel the row sizes are 3 x 3 = 9, 4 x 3 = 12, 8 x 3 = 24 and 2 x 3 = 6
    // bytes. The alignment is the largest of 8, 4, 2 and 1 that divides the row, which gives 1, 4,
    // 8 and 2. Such an alignment adds no padding between rows.
    const Case cases[] = {{3, false, 1}, {3, true, 1}, {4, true, 4}, {8, true, 8}, {2, true, 2}};
    for (const Case& c : cases) {
        TextureOptions options = optionsFor(c.width, 2, GL_RGB);
        options.bpp = 24;
        options.hasMipmap = c.hasMipmap;
        // The buffer holds two rows of 3-byte texels and 8 spare bytes, so it is never too short
        // for the level.
        const Bytes texels(size_t(c.width) * 2 * 3 + 8, 7);
        options.images.push_back({texels.data(), uint32_t(texels.size())});
        Texture2D texture;
        printed([&] { texture.init(device, options); });
        // The value is read from the state cache after init, so uploads have to set the alignment
        // through the cache for this to match.
        EXPECT_EQ(glcache::getUnpackAlignment(), c.alignment) << c.width << (c.hasMipmap ? " with mipmaps" : "");
    }
}

TEST_F(TextureTest, flip_and_premultiply_come_from_the_options_and_leave_the_scripts_switches_alone) {
    // The flip switch is turned on as a script would do it. Uploads that follow their options must
    // neither obey it nor change it.
    glcache::pixelStorei(glcache::UNPACK_FLIP_Y_WEBGL, 1);
    Bytes texels = {200, 100, 0, 128, 10, 20, 30, 255};  // bottom row, top row
    const Bytes original = texels;
    TextureOptions options = optionsFor(1, 2, GL_RGBA);
    options.images.push_back({texels.data(), uint32_t(texels.size())});
    Texture2D plain;
    plain.init(device, options);
    EXPECT_EQ(levelOf(plain, GL_RGBA, GL_UNSIGNED_BYTE, 8), original) << "the scripts' flip switch does not apply";

    // Flipping swaps the two rows. Premultiplying turns 200 x 128 / 255 = 100.4 into 101 and 100 x
    // 128 / 255 = 50.2 into 51, rounded up; alpha stays 128, and the opaque texel does not change.
    options.flipY = options.premultiplyAlpha = true;
    Texture2D rewritten;
    rewritten.init(device, options);
    EXPECT_EQ(levelOf(rewritten, GL_RGBA, GL_UNSIGNED_BYTE, 8), (Bytes{10, 20, 30, 255, 101, 51, 0, 128}));
    EXPECT_EQ(texels, original) << "the caller's pixels are unchanged";
    // If the first upload had rewritten the caller's pixels in place, this one would flip them
    // back and multiply them by alpha again.
    rewritten.update(options);
    EXPECT_EQ(levelOf(rewritten, GL_RGBA, GL_UNSIGNED_BYTE, 8), (Bytes{10, 20, 30, 255, 101, 51, 0, 128}))
        << "uploading the same bytes twice gives the same texture";
    // The flip switch is still on as set above, and the premultiply switch, which the test did not
    // touch, is still off although the options asked for it.
    EXPECT_TRUE(glcache::isUnpackFlipY());
    EXPECT_FALSE(glcache::isUnpackPremultiplyAlpha());
}

TEST_F(TextureTest, sub_images_update_their_rectangle_and_short_data_is_not_read) {
    const Bytes black(4 * 4 * 4, 0);
    TextureOptions options = optionsFor(4, 4, GL_RGBA);
    options.images.push_back({black.data(), uint32_t(black.size())});
    Texture2D texture;
    texture.init(device, options);
    const Bytes patch = {9, 9, 9, 9, 8, 8, 8, 8};
    TextureSubImageOption sub;
    // The rectangle is two texels wide and one high, from column 1 of row 2. In the 4x4 level read
    // back it starts at byte (2 x 4 + 1) x 4 = 36 and ends before byte 44.
    sub.x = 1, sub.y = 2, sub.width = 2, sub.height = 1;
    sub.data = patch.data();
    sub.length = uint32_t(patch.size());
    texture.updateSubImage(sub);
    Bytes texels = levelOf(texture, GL_RGBA, GL_UNSIGNED_BYTE, black.size());
    EXPECT_EQ(Bytes(texels.begin() + (2 * 4 + 1) * 4, texels.begin() + (2 * 4 + 3) * 4), patch);

    // Two RGBA texels need 8 bytes. The buffer still has them, but the stated length is one short,
    // and it is the length that decides.
    sub.length = 7;
    EXPECT_EQ(printed([&] { texture.updateSubImage(sub); }),
              "E/renderer (150): Texture data of 7 bytes does not fill a 2x1 image of format 0x1908 type 0x1401 (8 "
              "bytes)\n");
    // A 4x4 RGBA level needs 64 bytes and only 10 are given. Passing the pointer on to GL would
    // make it read past the end of the buffer.
    const Bytes shortLevel(10, 5);
    TextureImageOption image;
    image.data = shortLevel.data();
    image.length = uint32_t(shortLevel.size());
    image.width = image.height = 4;
    EXPECT_NE(printed([&] { texture.updateImage(image); }), "");
    EXPECT_EQ(levelParameter(texture, 0, GL_TEXTURE_WIDTH), 4) << "the level is allocated without the data";
}

TEST_F(TextureTest, an_upload_gives_unit_0_back_to_the_texture_the_device_holds) {
    Program* program = this->program("quad.vert", "textured.frag");
    const Bytes texel = {1, 2, 3, 4};
    TextureOptions options = optionsFor(1, 1, GL_RGBA);
    options.images.push_back({texel.data(), 4});
    auto* held = keep(new Texture2D());
    held->init(device, options);
    device->setVertexBuffer(0, quadVertices(-1, -1, 1, 1));
    device->setProgram(program);
    device->setTexture(hashName("u_texture"), held, 0);
    // A draw of zero vertices makes the device bind its state, including the held texture on unit
    // 0, without drawing anything.
    device->draw(0, 0);
    Texture2D other;
    // This upload has to bind another texture for a while. The device still counts on its own
    // texture being on unit 0, so the binding must be back when init returns.
    other.init(device, options);
    // GL reports the binding of the active unit only, so unit 0 is selected before the query.
    glActiveTexture(GL_TEXTURE0);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, GLint(held->getHandle()));
}

TEST_F(TextureTest, render_buffers_keep_the_previous_binding_and_bad_names_are_reported) {
    GLuint previous = 0;
    glGenRenderbuffers(1, &previous);
    // The buffer is bound directly in GL, as code outside the device would do. Creating a render
    // buffer needs the same binding point, so init has to put this one back.
    glBindRenderbuffer(GL_RENDERBUFFER, previous);
    auto* buffer = keep(new RenderBuffer());
    buffer->init(device, GL_DEPTH_COMPONENT16, 32, 16);
    GLint bound = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, GLint(previous));
    buffer->update(8, 8);
    // The size can be queried only for the bound render buffer. The update must have changed the
    // width from 32 to 8 in GL, not just in the object.
    glBindRenderbuffer(GL_RENDERBUFFER, buffer->getHandle());
    GLint width = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    EXPECT_EQ(width, 8);
    glDeleteRenderbuffers(1, &previous);

    // Neither object was initialised, so neither has a GL name, and both destructors report it.
    // The messages contain a pointer that differs from run to run, so only the fixed parts are
    // searched for.
    std::string lines = printed([] {
        delete new RenderBuffer();
        delete new Texture2D();
    });
    EXPECT_NE(lines.find("E/renderer (43): The render-buffer (0x"), std::string::npos) << lines;
    EXPECT_NE(lines.find(") is invalid!\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("E/renderer (68): Invalid texture: 0x"), std::string::npos) << lines;
}

TEST_F(TextureTest, frame_buffers_hold_their_targets_until_destroyed) {
    auto* color = keep(new Texture2D());
    color->init(device, optionsFor(16, 16, GL_RGBA));
    auto* depth = keep(new RenderBuffer());
    depth->init(device, GL_DEPTH24_STENCIL8, 16, 16);
    {
        FrameBuffer fb;
        fb.init(device, 16, 16);
        // Setting slot 1 makes the list two entries long, with slot 0 left empty. The second call
        // puts the same texture in the same slot: it must neither add a reference nor drop the one
        // it needs, so the count stays at 1 + 1 = 2.
        fb.setColorBuffer(color, 1);
        fb.setColorBuffer(color, 1);
        fb.setDepthStencilBuffer(depth);
        EXPECT_EQ(fb.getColorBuffers().size(), 2u);
        EXPECT_EQ(color->getReferenceCount(), 2u);
        EXPECT_EQ(depth->getReferenceCount(), 2u);
        // Replacing the whole list moves the texture to slot 0. The reference of the old list is
        // given back as the new one is taken, so the count is unchanged.
        fb.setColorBuffers({color});
        EXPECT_EQ(color->getReferenceCount(), 2u);
        device->setFrameBuffer(&fb);
        // The status belongs to the frame buffer that is bound, so the check has to follow
        // setFrameBuffer.
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        GLint stencilType = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &stencilType);
        EXPECT_EQ(stencilType, GL_RENDERBUFFER) << "a depth-stencil target takes both points";
        // The frame buffer is a local object that ends with this block, so the device is switched
        // away from it first.
        device->setFrameBuffer(nullptr);
    }
    // The destroyed frame buffer has given up its references, and the textures and buffers are
    // left with the one they were created with.
    EXPECT_EQ(color->getReferenceCount(), 1u);
    EXPECT_EQ(depth->getReferenceCount(), 1u);
}

TEST_F(TextureTest, an_incomplete_frame_buffer_is_reported) {
    auto* fb = keep(new FrameBuffer());
    // No colour or depth target is attached, so GL cannot call the frame buffer complete. That
    // shows when the device binds it, not in init.
    fb->init(device, 16, 16);
    EXPECT_EQ(printed([&] { device->setFrameBuffer(fb); }),
              "E/renderer (127): Framebuffer status error: 0x8cd7\n");
    device->setFrameBuffer(nullptr);
}

// A script binds through the state cache (the WebGL binding's activeTexture and bindTexture are
// the cache's): red on unit 0, then unit 1 made active; a device upload happens in between (a
// label's atlas, a texture the scripts made); the script's next bind, green, must land on unit 1
// and red must still be on unit 0. The picture samples both units.
TEST_F(TextureTest, uploads_give_back_the_scripts_active_unit_and_its_binding) {
    // The shader takes red from one sampler and green from the other, so a texture on the wrong
    // unit changes the final pixel.
    const char* fragment =
        "#version 120\nuniform sampler2D u_a;\nuniform sampler2D u_b;\nvarying vec2 v_uv;\nvarying vec4 v_color;\n"
        "void main() { gl_FragColor = vec4(texture2D(u_a, v_uv).r, texture2D(u_b, v_uv).g, 0.0, 1.0); }\n";
    auto* twoUnits = keep(new Program());
    twoUnits->init(device, korrin::testing::readShaderFixture("quad.vert").c_str(), fragment);
    twoUnits->link();
    ASSERT_TRUE(twoUnits->isLinked());

    // Creates a 1x1 texture on whichever unit is active and leaves it bound there. The bind goes
    // through the cache, while the rest are plain GL calls.
    const auto scriptTexture = [](const Bytes& texel) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glcache::bindTexture(GL_TEXTURE_2D, name);
        // GL's default minifying filter expects mipmaps. With a single level the texture would be
        // incomplete and would not give its colour when sampled.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel.data());
        return name;
    };
    glcache::activeTexture(GL_TEXTURE0);
    const GLuint red = scriptTexture({255, 0, 0, 255});
    glcache::activeTexture(GL_TEXTURE1);
    const GLuint spare = scriptTexture({0, 0, 255, 255});  // unit 1 holds something of its own first

    const Bytes blue = {0, 0, 255, 255};
    TextureOptions options = optionsFor(1, 1, GL_RGBA);
    options.images.push_back({blue.data(), 4});
    auto* deviceTexture = keep(new Texture2D());
    // Both kinds of upload, a whole level here and a sub-image below, run while unit 1 is active,
    // and each has to restore the unit and its binding.
    deviceTexture->init(device, options);
    Texture2D::SubImageOption sub;
    sub.data = blue.data();
    sub.length = 4;
    sub.width = sub.height = 1;
    deviceTexture->updateSubImage(sub);

    // No activeTexture call comes before this bind, just as a script would rely on the unit it
    // chose last. Had the upload left unit 0 active, green would replace red there.
    const GLuint green = scriptTexture({0, 255, 0, 255});
    GLint active = 0, onUnit0 = 0, onUnit1 = 0;
    // The active unit and its binding are read before anything is switched. Unit 0 is then
    // selected directly in GL, behind the cache's back, so the old unit has to be put back at once
    // or the cache would be wrong.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &onUnit1);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &onUnit0);
    glActiveTexture(GLenum(active));
    EXPECT_EQ(active, GLint(GL_TEXTURE1)) << "the upload kept the script's unit";
    EXPECT_EQ(glcache::getActiveTextureUnit(), 1u) << "the cache tells the unit GL has";
    EXPECT_EQ(onUnit1, GLint(green));
    EXPECT_EQ(onUnit0, GLint(red)) << "the upload gave unit 0 its binding back";
    EXPECT_EQ(glcache::getTextureBinding(1)->texture, green);

    // A sampler uniform takes the number of a texture unit as an integer. The textures belong to
    // the script and not to the device, so the units are set as plain integers instead of through
    // setTexture.
    const int units[2] = {0, 1};
    device->setViewport(windowViewport[0], windowViewport[1], windowViewport[2], windowViewport[3]);
    device->setVertexBuffer(0, quadVertices(-1, -1, 1, 1));
    device->setIndexBuffer(quadIndices());
    device->setProgram(twoUnits);
    device->setUniformiv(hashName("u_a"), 1, &units[0], 1);
    device->setUniformiv(hashName("u_b"), 1, &units[1], 1);
    device->draw(0, 6);
    EXPECT_EQ(korrin::testing::readPixel(128, 128), (korrin::testing::Rgba{255, 255, 0, 255}))
        << "red from unit 0 and green from unit 1";
    // These names came straight from glGenTextures and no texture object owns them, so the test
    // deletes them itself, including the spare one that green replaced on unit 1.
    const GLuint scripts[3] = {red, spare, green};
    glDeleteTextures(3, scripts);
}

// The device binds its textures through the cache too, so that the cache's unit is GL's after a
// draw.
TEST_F(TextureTest, device_draws_leave_the_cache_on_the_unit_gl_has) {
    const Bytes texel = {1, 2, 3, 4};
    TextureOptions options = optionsFor(1, 1, GL_RGBA);
    options.images.push_back({texel.data(), 4});
    auto* first = keep(new Texture2D());
    first->init(device, options);
    auto* second = keep(new Texture2D());
    second->init(device, options);
    // The cache starts on unit 0, while the second texture is assigned to unit 3, so the draw has
    // a reason to switch units.
    glcache::activeTexture(GL_TEXTURE0);
    device->setVertexBuffer(0, quadVertices(-1, -1, 1, 1));
    device->setProgram(program("quad.vert", "textured.frag"));
    device->setTexture(hashName("u_texture"), first, 0);
    device->setTexture(hashName("u_other"), second, 3);
    device->draw(0, 0);
    GLint active = 0, bound = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // GL reports the active unit as an enum and the cache as an index, so GL_TEXTURE0 is added
    // before comparing. The test does not fix which unit is left active, only that both agree on
    // it and on the texture bound there.
    EXPECT_EQ(GLint(GL_TEXTURE0 + glcache::getActiveTextureUnit()), active);
    EXPECT_EQ(glcache::getTextureBinding(glcache::getActiveTextureUnit())->texture, GLuint(bound));
}

}  // namespace
