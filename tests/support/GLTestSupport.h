// Test helper: a real window and GL context under Xvfb (one Application per
// test process), the device made on it, read-back of pixels before the swap,
// and the device-layer objects most renderer tests draw with: the 24-byte
// quad format, a full-viewport quad, and programs from the shader fixtures in
// tests/renderer/fixtures/shaders.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/GLView.h"
#include "renderer/DeviceGraphics.h"
#include "renderer/GLStateCache.h"
#include "renderer/IndexBuffer.h"
#include "renderer/Program.h"
#include "renderer/VertexBuffer.h"
#include "renderer/VertexFormat.h"
#include "support/TestWindow.h"

namespace korrin::testing {

using Rgba = std::array<uint8_t, 4>;

inline std::string readShaderFixture(const std::string& name) {
    std::ifstream file(std::string(KORRIN_TEST_DIR) + "/renderer/fixtures/shaders/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The pixel at (x, y) of the bound read framebuffer.
inline Rgba readPixel(int x, int y) {
    Rgba pixel{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    return pixel;
}

inline float readDepth(int x, int y) {
    float depth = -1;
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    return depth;
}

// {position xyz, uv, RGBA8 colour}: 24 bytes, offsets 0, 12, 20.
struct QuadVertex {
    float x, y, z;
    float u, v;
    uint8_t r, g, b, a;
};

inline std::vector<renderer::VertexFormat::Info> quadFormatInfo() {
    return {{"a_position", 3, GL_FLOAT, false}, {"a_uv0", 2, GL_FLOAT, false}, {"a_color", 4, GL_UNSIGNED_BYTE, true}};
}

class GLTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = makeTestWindow("renderer test", 256, 256);
        glcache::reset();
        device = renderer::DeviceGraphics::getInstance();
        glGetIntegerv(GL_VIEWPORT, windowViewport);
    }

    void TearDown() override {
        for (Ref* object : owned) object->release();
        owned.clear();
        renderer::DeviceGraphics::destroy();
        app.reset();
    }

    template <typename T>
    T* keep(T* object) {
        owned.push_back(object);
        return object;
    }

    renderer::VertexFormat* quadFormat() { return keep(new renderer::VertexFormat(quadFormatInfo())); }

    // Two triangles over the rectangle (x0, y0)-(x1, y1) in clip space, uv
    // 0..1 from its lower left, in one colour; with an index buffer of 6.
    renderer::VertexBuffer* quadVertices(float x0, float y0, float x1, float y1, float z = 0,
                                         Rgba color = {255, 255, 255, 255}) {
        const QuadVertex vertices[] = {
            {x0, y0, z, 0, 0, color[0], color[1], color[2], color[3]},
            {x1, y0, z, 1, 0, color[0], color[1], color[2], color[3]},
            {x1, y1, z, 1, 1, color[0], color[1], color[2], color[3]},
            {x0, y1, z, 0, 1, color[0], color[1], color[2], color[3]},
        };
        auto* buffer = keep(new renderer::VertexBuffer());
        buffer->init(device, quadFormat(), GL_STATIC_DRAW, vertices, sizeof(vertices), 4);
        return buffer;
    }

    renderer::IndexBuffer* quadIndices() {
        const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
        auto* buffer = keep(new renderer::IndexBuffer());
        buffer->init(device, GL_UNSIGNED_SHORT, GL_STATIC_DRAW, indices, sizeof(indices), 6);
        return buffer;
    }

    renderer::Program* program(const std::string& vertexFixture, const std::string& fragmentFixture) {
        std::string vertexSource = readShaderFixture(vertexFixture);
        std::string fragmentSource = readShaderFixture(fragmentFixture);
        auto* made = keep(new renderer::Program());
        made->init(device, vertexSource.c_str(), fragmentSource.c_str());
        made->link();
        return made;
    }

    std::unique_ptr<Application> app;
    renderer::DeviceGraphics* device = nullptr;
    GLint windowViewport[4] = {};
    std::vector<Ref*> owned;
};

}  // namespace korrin::testing
