// Test helper for the concrete assemblers: whole frames as in
// RenderFlowTest, plus script meshes laid out as sprites expect them (a grid
// of vertices in the 24-byte quad format, one colour, two triangles per
// cell), local data and dirty words as script typed arrays, and reading
// positions back from a script mesh or from the batcher's buffer.
#pragma once

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "renderer/MeshBuffer.h"
#include "renderer/ModelBatcher.h"
#include "support/RenderFlowTestSupport.h"

namespace korrin::testing {

inline const char* kAssemblerScript = R"(
var locals = [];
var dirtyWords = [];
function gridMesh(columns, rows, r, g, b, a, x0, y0, cell) {
  var n = columns * rows;
  var buffer = new ArrayBuffer(n * 24);
  var f = new Float32Array(buffer), bytes = new Uint8Array(buffer);
  for (var v = 0; v < n; ++v) {
    var c = v % columns, row = Math.floor(v / columns);
    f[v * 6] = x0 + c * cell; f[v * 6 + 1] = y0 + row * cell; f[v * 6 + 2] = 0;
    f[v * 6 + 3] = c / Math.max(1, columns - 1); f[v * 6 + 4] = row / Math.max(1, rows - 1);
    bytes.set([r, g, b, a], v * 24 + 20);
  }
  var indices = [];
  for (var row = 0; row + 1 < rows; ++row)
    for (var c = 0; c + 1 < columns; ++c) {
      var p = row * columns + c;
      indices.push(p, p + 1, p + columns + 1, p, p + columns + 1, p + columns);
    }
  meshes.push({ v: bytes, i: new Uint16Array(indices) });
  return meshes.length - 1;
}
)";

// The colour most assembler scenes draw their plain quads in.
constexpr Rgba8 kWhite = {255, 255, 255, 255};

class AssemblerFrameTest : public RenderFlowTest {
protected:
    void SetUp() override {
        RenderFlowTest::SetUp();
        eval(kAssemblerScript);
    }

    // A mesh of columns x rows vertices at (x0 + c * cell, y0 + r * cell, 0).
    int gridMesh(int columns, int rows, Rgba8 color, float x0 = 0, float y0 = 0, float cell = 1) {
        return int(number("gridMesh(" + std::to_string(columns) + "," + std::to_string(rows) + "," +
                          std::to_string(color[0]) + "," + std::to_string(color[1]) + "," +
                          std::to_string(color[2]) + "," + std::to_string(color[3]) + "," + std::to_string(x0) +
                          "," + std::to_string(y0) + "," + std::to_string(cell) + ")"));
    }

    // A Float32Array of `values`, kept by the script in `locals`.
    se::Object* localData(const std::vector<float>& values) {
        std::string list;
        for (float v : values) list += std::to_string(v) + ",";
        return array("(locals[locals.length] = new Float32Array([" + list + "]))");
    }

    // A one-element Uint32Array holding `word`, kept by the script in `dirtyWords`.
    se::Object* dirtyWord(uint32_t word) {
        return array("(dirtyWords[dirtyWords.length] = new Uint32Array([" + std::to_string(word) + "]))");
    }

    // Position (x, y, z) of vertex v of script mesh `mesh`.
    std::array<float, 3> meshPosition(int mesh, int v) {
        std::string at = "new Float32Array(meshes[" + std::to_string(mesh) + "].v.buffer)[" + std::to_string(v * 6);
        return {float(number(at + "]")), float(number(at + " + 1]")), float(number(at + " + 2]"))};
    }

    // Position (x, y, z) of vertex v of the batcher's buffer for the quad format.
    std::array<float, 3> bufferPosition(int v) {
        renderer::MeshBuffer* buffer = flow->getModelBatcher()->getBuffer(quadFormat());
        float xyz[3];
        std::memcpy(xyz, buffer->getVertexData() + size_t(v) * 24, sizeof(xyz));
        return {xyz[0], xyz[1], xyz[2]};
    }

    // Writes node (unit, index)'s world matrix (column-major) and flag word
    // from script, as the world pass would leave them.
    void setWorld(uint32_t unit, uint32_t index, const std::vector<float>& m, uint32_t flags) {
        std::string values;
        for (float v : m) values += std::to_string(v) + ",";
        std::string u = "units[" + std::to_string(unit) + "]";
        eval(u + ".world.set([" + values + "], " + std::to_string(index * 16) + "); " + u + ".dirty[" +
             std::to_string(index) + "] = " + std::to_string(flags) + ";");
    }

    // One frame's matrices and traversal of `root` without drawing; the
    // batcher's models stay readable until the next batch.
    renderer::ModelBatcher* traverse(renderer::NodeProxy* root) {
        renderer::ModelBatcher* batcher = flow->getModelBatcher();
        flow->calculateMatrices();
        renderer::NodeProxy::resetRenderOrder();
        batcher->startBatch();
        root->getTraverseHandle()(root, batcher, scene.get());
        batcher->terminateBatch();
        return batcher;
    }

    // One batch of `assembler` on `node`, as the traversal would commit it.
    renderer::ModelBatcher* commitOnce(renderer::NodeProxy* on, renderer::Assembler* assembler) {
        renderer::ModelBatcher* batcher = flow->getModelBatcher();
        batcher->startBatch();
        batcher->commit(on, assembler, 1);
        return batcher;
    }
};

}  // namespace korrin::testing
