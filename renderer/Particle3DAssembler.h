// The assembler of a 3D particle system: slot 0 draws the particles in the
// assembler's vertex format, every other slot a trail in the trail vertex
// format. The simulator writes world- or local-space vertices itself, so
// the fill copies them untransformed and never reads the node. The space
// values and the trail switch are kept for the scripts only.
//
// Design decisions:
// - Opacity rewrites of a trail slot use the trail format's colour offset
//   and vertex size, not the particles'.
//
// Threading: main thread only.
#pragma once

#include <cstdint>

#include "renderer/Assembler.h"

namespace korrin {
namespace renderer {

class Particle3DAssembler : public Assembler {
public:
    Particle3DAssembler() = default;
    ~Particle3DAssembler() override;

    void fillBuffers(NodeProxy* node, ModelBatcher* batcher, size_t index) override;
    void updateOpacity(size_t index, uint8_t opacity) override;

    void setTrailVertexFormat(VertexFormat* format);
    VertexFormat* getTrailVertexFormat() const { return trailFormat; }
    void setParticleSpace(uint8_t space) { particleSpace = space; }
    uint8_t getParticleSpace() const { return particleSpace; }
    void setTrailSpace(uint8_t space) { trailSpace = space; }
    uint8_t getTrailSpace() const { return trailSpace; }
    void setTrailModuleEnable(bool enable) { trailModuleEnabled = enable; }
    bool getTrailModuleEnable() const { return trailModuleEnabled; }

private:
    uint8_t particleSpace = 1;
    uint8_t trailSpace = 1;
    bool trailModuleEnabled = false;
    VertexFormat* trailFormat = nullptr;
    uint32_t trailBytesPerVertex = 0;
    int32_t trailAlphaOffset = -1;
};

}  // namespace renderer
}  // namespace korrin
