// Test helper: a script engine and a NodeMemPool whose units are made of
// typed arrays in V8 (makeUnit), bound the way the scripts bind them.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "korrin/scripting/js-bindings/jswrapper/v8/Object.h"
#include "renderer/NodeMemPool.h"
#include "support/ScriptWrapperEnv.h"

namespace korrin::testing {

using namespace korrin::renderer;

// Script-side units: makeUnit(n) holds the two common arrays and the eleven
// node arrays of n nodes.
inline const char* kUnitScript = R"(
function makeUnit(n) {
  return { data: new Uint16Array([0, 1]), sign: new Uint16Array(2 * n).fill(1),
           dirty: new Uint32Array(n), trs: new Float32Array(10 * n), local: new Float32Array(16 * n),
           world: new Float32Array(16 * n), parent: new Int32Array(2 * n), z: new Int32Array(n),
           cull: new Int32Array(n), opacity: new Uint8Array(n).fill(255), is3D: new Uint8Array(n),
           node: new Uint32Array(2 * n), skew: new Float32Array(2 * n) };
}
var units = [];
)";

class NodeMemoryTest : public ScriptWrapperTest {
protected:
    void SetUp() override {
        ScriptWrapperTest::SetUp();
        eval(kUnitScript);
        pool = std::make_unique<NodeMemPool>();
    }
    void TearDown() override {
        pool.reset();
        values.clear();
        ScriptWrapperTest::TearDown();
    }

    // The wrapper of a script array; the fixture keeps its value (and so the
    // wrapper) alive for the test.
    se::Object* array(const std::string& expression) {
        values.push_back(eval(expression));
        EXPECT_TRUE(values.back().isObject()) << expression;
        return values.back().isObject() ? values.back().toObject() : nullptr;
    }

    void makeUnit(uint32_t unitID, int nodes) {
        std::string unit = "units[" + std::to_string(unitID) + "]";
        eval(unit + " = makeUnit(" + std::to_string(nodes) + ");");
        bindCommon(unitID);
        bindNodes(unitID);
    }

    void bindCommon(uint32_t unitID) {
        std::string unit = "units[" + std::to_string(unitID) + "]";
        pool->updateCommonData(unitID, array(unit + ".data"), array(unit + ".sign"));
    }

    void bindNodes(uint32_t unitID) {
        std::string u = "units[" + std::to_string(unitID) + "].";
        pool->updateNodeData(unitID, array(u + "dirty"), array(u + "trs"), array(u + "local"), array(u + "world"),
                             array(u + "parent"), array(u + "z"), array(u + "cull"), array(u + "opacity"),
                             array(u + "is3D"), array(u + "node"), array(u + "skew"));
    }

    std::vector<uint32_t> usedIDs() const {
        std::vector<uint32_t> ids;
        for (UnitCommon* unit : pool->getCommonList()) ids.push_back(unit->unitID);
        return ids;
    }

    double number(const std::string& expression) { return eval(expression).toNumber(); }

    std::unique_ptr<NodeMemPool> pool;
    std::deque<se::Value> values;
};

}  // namespace korrin::testing
