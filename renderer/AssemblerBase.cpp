/*
 * Reads and changes flag bits in a word bound from the scripts, and owns an optional custom world
 * matrix. With fewer than four bound bytes the word counts as absent: isDirty is false and
 * changing a flag does nothing.
 */
#include "renderer/AssemblerBase.h"

namespace korrin {
namespace renderer {

AssemblerBase::~AssemblerBase() {
    dirtyWord.unbind();
    clearWorldMatrix();
}

uint32_t* AssemblerBase::dirtyData() const {
    return hasDirtyWord() ? reinterpret_cast<uint32_t*>(dirtyWord.getData()) : nullptr;
}

bool AssemblerBase::isDirty(uint32_t flag) const {
    uint32_t* word = dirtyData();
    return word && (*word & flag) != 0;
}

void AssemblerBase::disableDirty(uint32_t flag) {
    if (uint32_t* word = dirtyData()) *word &= ~flag;
}

void AssemblerBase::enableDirty(uint32_t flag) {
    if (uint32_t* word = dirtyData()) *word |= flag;
}

void AssemblerBase::setCustomWorldMatrix(const Mat4& matrix) {
    // The matrix is allocated once and then overwritten, so its pointer holds until
    // clearWorldMatrix.
    if (!customWorldMatrix) customWorldMatrix = new Mat4();
    *customWorldMatrix = matrix;
}

void AssemblerBase::clearWorldMatrix() {
    delete customWorldMatrix;
    customWorldMatrix = nullptr;
}

}  // namespace renderer
}  // namespace korrin
