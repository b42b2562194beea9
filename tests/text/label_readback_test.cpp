// One outlined label drawn under Xvfb and read back: "Hello, world" wrapped
// in a 120-pixel box, centred, with a 2-pixel red outline from a distance-
// field atlas. The pixels must show white text and red outline, on two lines,
// and nothing outside the label's box.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "korrin/editor-support/MeshBuffer.h"
#include "renderer/IndexBuffer.h"
#include "renderer/Program.h"
#include "renderer/Texture2D.h"
#include "support/GLTestSupport.h"
#include "text/FontAtlas.h"
#include "text/LabelLayout.h"
#include "text/TextAssembler.h"

namespace {

using namespace korrin;
using korrin::renderer::hashName;

class LabelReadbackTest : public korrin::testing::GLTest {
protected:
    void TearDown() override
    {
        TTFLabelAtlasCache::destroyInstance();
        GLTest::TearDown();
    }
};

TEST_F(LabelReadbackTest, an_outlined_wrapped_label_shows_text_and_outline_inside_its_box)
{
    LabelLayoutInfo info{};
    initLabelBlocks(nullptr, &info);
    info.lineHeight = 30;
    info.width = 120;
    info.overflow = 3;  // wraps, height follows the text
    info.outlineSize = 2;
    info.color = Color4B(255, 255, 255, 255);
    info.outlineColor = Color4B(255, 0, 0, 255);
    LabelLayout layout;
    ASSERT_TRUE(layout.init("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "Hello, world", 24, 0, &info));
    ASSERT_TRUE(layout.getAtlas()->getFontAtlas()->isSDF());
    ASSERT_EQ(layout.getLines().size(), 2u);
    TextDrawList drawList;
    layout.fillAssembler(&drawList, nullptr);
    ASSERT_EQ(drawList.getRangeCount(), 1u);

    renderer::Program* labelProgram = program("label.vert", "label_outline.frag");
    ASSERT_TRUE(labelProgram->isLinked());
    device->setFrameBuffer(nullptr);
    device->setViewport(0, 0, 256, 256);
    const Color4F black(0, 0, 0, 1);
    device->clear(renderer::DeviceGraphics::CLEAR_COLOR, &black, 1, 0);
    TextRenderGroupItem* item = layout.getTextGroup()->items().at(0);
    const TextDrawList::Range& range = drawList.getRange(0);
    device->setVertexBuffer(0, range.vb);
    device->setIndexBuffer(range.ib);
    device->setProgram(labelProgram);
    device->setTexture(hashName("texture"), item->getTexture(), 0);
    device->setUniformf(hashName("u_scale"), 1.0f / 128);  // 256 x 256 window: one label pixel per pixel
    device->setUniformf(hashName("outlineSize"), info.outlineSize);
    device->setUniformf(hashName("outlineColor"), 1, 0, 0, 1);
    device->setCullMode(GL_NONE);  // quads wind clockwise in y-up label space
    device->draw(size_t(range.start), range.count);

    std::vector<uint8_t> pixels(256 * 256 * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 256, 256, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    int white = 0, red = 0, outside = 0, upper = 0, lower = 0;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const uint8_t* p = &pixels[(y * 256 + x) * 4];
            if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
            const int lx = x - 128, ly = y - 128;  // label coordinates, y up
            if (std::abs(lx) > 60 + 4 || std::abs(ly) > 30 + 12) ++outside;
            if (p[0] == 255 && p[1] == 255 && p[2] == 255) ++white;
            if (p[0] == 255 && p[1] == 0 && p[2] == 0) ++red;
            (ly > 0 ? upper : lower) += 1;
        }
    }
    EXPECT_EQ(outside, 0) << "lit pixels beyond the 120-pixel box and its two lines";
    EXPECT_GT(white, 300) << "the glyphs' insides";
    EXPECT_GT(red, 300) << "the outline around them";
    EXPECT_GT(upper, 200) << "\"Hello,\" on the upper line";
    EXPECT_GT(lower, 200) << "\"world\" on the lower line";
}

}  // namespace
