// What the renderer benchmarks share: typed arrays made natively in the
// script engine, the binding of one unit of `count` nodes the way the
// scripts bind theirs, the 24-byte quad format and a one-pass "color"
// effect.
#pragma once

#include <cstdint>
#include <vector>

#include <GL/glew.h>

#include "korrin/scripting/js-bindings/jswrapper/v8/Object.h"
#include "renderer/Effect.h"
#include "renderer/EffectVariant.h"
#include "renderer/NodeMemPool.h"
#include "renderer/Pass.h"
#include "renderer/Technique.h"
#include "renderer/VertexFormat.h"

namespace korrin::bench {

// A rooted typed array: a new wrapper is weak, and making the next array may collect it.
inline se::Object* typed(se::Object::TypedArrayType type, size_t bytes, const void* data = nullptr) {
    se::Object* array = se::Object::createTypedArray(type, data, bytes);
    array->root();
    return array;
}

// Binds unit `id` of `count` nodes (opacity 255) in `pool`; the arrays are
// added to `arrays`, still rooted.
inline void bindUnit(renderer::NodeMemPool& pool, uint32_t id, int count, std::vector<se::Object*>& arrays) {
    using T = se::Object::TypedArrayType;
    const uint16_t inUse[2] = {0, 1};
    std::vector<uint16_t> sign(2 * size_t(count), 1);
    se::Object* common[] = {typed(T::UINT16, 4, inUse), typed(T::UINT16, sign.size() * 2, sign.data())};
    pool.updateCommonData(id, common[0], common[1]);
    std::vector<uint8_t> opacity(size_t(count), 255);
    se::Object* a[] = {typed(T::UINT32, 4 * count),  typed(T::FLOAT32, 40 * count), typed(T::FLOAT32, 64 * count),
                       typed(T::FLOAT32, 64 * count), typed(T::INT32, 8 * count),  typed(T::INT32, 4 * count),
                       typed(T::INT32, 4 * count),  typed(T::UINT8, count, opacity.data()),
                       typed(T::UINT8, count),        typed(T::UINT32, 8 * count), typed(T::FLOAT32, 8 * count)};
    pool.updateNodeData(id, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]);
    arrays.insert(arrays.end(), std::begin(common), std::end(common));
    arrays.insert(arrays.end(), std::begin(a), std::end(a));
}

// {x, y, z, u, v, rgba8}: 24 bytes.
inline renderer::VertexFormat* quadFormat() {
    return new renderer::VertexFormat(
        {{"a_position", 3, GL_FLOAT, false}, {"a_uv0", 2, GL_FLOAT, false}, {"a_color", 4, GL_UNSIGNED_BYTE, true}});
}

// A variant of hash 1 over one "color" pass in the "opaque" stage; the
// effect and the variant are added to `owned`.
inline renderer::EffectVariant* colorEffect(std::vector<Ref*>& owned) {
    auto* pass = new renderer::Pass("color", {}, {});
    pass->setStage("opaque");
    auto* technique = new renderer::Technique("main", {pass});
    pass->release();
    auto* effect = new renderer::Effect();
    effect->init({technique});
    technique->release();
    auto* variant = new renderer::EffectVariant(effect);
    variant->updateHash(1);
    owned.push_back(effect);
    owned.push_back(variant);
    return variant;
}

}  // namespace korrin::bench
