// Sprite assemblers against real script arrays and the batcher's buffer:
// the vertices each kind writes (corners with trim under a rotated world,
// the sliced grid), when they are regenerated, the counts checked before a
// write or copy, the shared words staying in place across collections, and
// the node's sprite bit.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "renderer/AssemblerSprite.h"
#include "renderer/MaskAssembler.h"
#include "renderer/MeshAssembler.h"
#include "renderer/NodeMemPool.h"
#include "renderer/Particle3DAssembler.h"
#include "renderer/TiledMapAssembler.h"
#include "support/AssemblerTestSupport.h"

namespace {

using namespace korrin;
using namespace korrin::renderer;
using korrin::testing::captureScriptLog;
using korrin::testing::Rgba8;
using Xyz = std::array<float, 3>;

// Rotation by 90 degrees about z, then a move by (100, 50, 5): (x, y, z) -> (100 - y, 50 + x, z + 5).
const std::vector<float> kTurned = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 100, 50, 5, 1};
const std::vector<float> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// One node is shared by all the assemblers of a test, and make() builds an assembler ready to
// commit on it. The members are public because the factories from kind() call make() from outside
// the class.
class SpriteAssemblerTest : public korrin::testing::AssemblerFrameTest {
public:
    void SetUp() override {
        AssemblerFrameTest::SetUp();
        makeUnit(0, 8);
        sprite = node(0, 0, 0, 0);
    }

    // An assembler of kind T over mesh `mesh` with one slot and local data `local`.
    template <typename T>
    T* make(int mesh, const std::vector<float>& local) {
        auto* made = keep(new T());
        made->setVertexFormat(quadFormat());
        made->setRenderDataList(renderData({mesh}));
        made->updateEffect(0, effect(1));
        made->setLocalData(localData(local));
        return made;
    }

    // Every position of mesh `mesh` gets z = `z`, so a kept third float shows.
    void setMeshZ(int mesh, float z) {
        // A vertex takes six floats with z third, so z sits at floats 2, 8, 14 and so on. The
        // function wrapper keeps f and i out of the scripts' global scope.
        eval("(function(){ var f = new Float32Array(meshes[" + std::to_string(mesh) +
             "].v.buffer); for (var i = 2; i < f.length; i += 6) f[i] = " + std::to_string(z) + "; })()");
    }

    NodeProxy* sprite = nullptr;
};

using Factory = std::function<AssemblerSprite*(SpriteAssemblerTest&, int, const std::vector<float>&)>;

// Turns an assembler type into a value a table row can hold. Nothing is built until the row is
// run, when its own mesh index and local data are passed in.
template <typename T>
Factory kind() {
    return [](SpriteAssemblerTest& test, int mesh, const std::vector<float>& local) -> AssemblerSprite* {
        return test.make<T>(mesh, local);
    };
}

// Only some vertices need be listed in expected; the total written is checked separately as
// columns * rows.
struct VertexCase {
    const char* name;
    Factory make;
    int columns, rows;
    std::vector<float> local;
    std::vector<float> world;
    std::vector<std::pair<int, Xyz>> expected;  // vertex -> world position
};

TEST_F(SpriteAssemblerTest, each_kind_writes_its_vertices_in_world_space) {
    // A trimmed frame: left -10, bottom -20, right 30, top 40.
    const std::vector<float> trimmed = {-10, -20, 30, 40};
    // The eight floats are four (x, y) pairs: pair i gives the x of column i and the y of row i,
    // and a vertex's index is row * 4 + column. Vertex 9 is row 2, column 1, hence (10, 40).
    const std::vector<float> sliced = {0, 0, 10, 10, 90, 40, 100, 50};  // x = 0 10 90 100, y = 0 10 40 50
    // Under kTurned the trimmed corner (-10, -20) goes to (100 + 20, 50 - 10) = (120, 40). The
    // kinds differ in z: simple 2D leaves the mesh's 7 alone, sliced 2D moves it to 7 + 5 = 12,
    // and the 3D kinds start from 0 and end at 5.
    const VertexCase cases[] = {
        {"simple 2D: corners (l,b) (r,b) (l,t) (r,t) turned, z kept", kind<SimpleSprite2D>(), 2, 2, trimmed,
         kTurned, {{0, {120, 40, 7}}, {1, {120, 80, 7}}, {2, {60, 40, 7}}, {3, {60, 80, 7}}}},
        {"simple 3D: the same corners with z 0, moved to 5", kind<SimpleSprite3D>(), 2, 2, trimmed, kTurned,
         {{0, {120, 40, 5}}, {1, {120, 80, 5}}, {2, {60, 40, 5}}, {3, {60, 80, 5}}}},
        {"sliced 2D: vertices 5 and 15 before any move", kind<SlicedSprite2D>(), 4, 4, sliced, kIdentity,
         {{0, {0, 0, 7}}, {5, {10, 10, 7}}, {6, {90, 10, 7}}, {9, {10, 40, 7}}, {15, {100, 50, 7}}}},
        {"sliced 2D turned: x and y written, the kept z moved too", kind<SlicedSprite2D>(), 4, 4, sliced, kTurned,
         {{5, {90, 60, 12}}, {15, {50, 150, 12}}}},
        {"sliced 3D turned, z 0 moved to 5", kind<SlicedSprite3D>(), 4, 4, sliced, kTurned,
         {{5, {90, 60, 5}}, {15, {50, 150, 5}}, {12, {50, 50, 5}}}},
    };
    for (const VertexCase& c : cases) {
        SCOPED_TRACE(c.name);
        int mesh = gridMesh(c.columns, c.rows, {255, 255, 255, 255});
        // A z that is neither 0 nor the world's 5 tells a kept value from a written or a moved
        // one.
        setMeshZ(mesh, 7);
        AssemblerSprite* assembler = c.make(*this, mesh, c.local);
        // The changed flag is what calls for the vertices to be generated, since make() sets no
        // dirty word.
        setWorld(0, 0, c.world, WORLD_TRANSFORM_CHANGED);
        MeshBuffer* buffer = commitOnce(sprite, assembler)->getBuffer(quadFormat());
        EXPECT_EQ(buffer->vertexOffset, uint32_t(c.columns * c.rows));
        for (const auto& [v, xyz] : c.expected) {
            SCOPED_TRACE("vertex " + std::to_string(v));
            for (int k = 0; k < 3; ++k) {
                // The world positions must appear in both places: in the mesh the scripts own and
                // in the buffer the batcher fills.
                EXPECT_NEAR(meshPosition(mesh, v)[k], xyz[k], 1e-4) << "in the script's mesh, component " << k;
                EXPECT_NEAR(bufferPosition(v)[k], xyz[k], 1e-4) << "in the batcher's buffer, component " << k;
            }
        }
    }
}

TEST_F(SpriteAssemblerTest, the_quad_indices_are_rebased_after_earlier_vertices) {
    int first = gridMesh(2, 2, {255, 255, 255, 255});
    int second = gridMesh(2, 2, {255, 255, 255, 255});
    SimpleSprite2D* a = make<SimpleSprite2D>(first, {0, 0, 1, 1});
    SimpleSprite2D* b = make<SimpleSprite2D>(second, {0, 0, 1, 1});
    ModelBatcher* batcher = flow->getModelBatcher();
    // Both commits have to fall in the same batch to share one buffer, so the batch is started by
    // hand here in place of commitOnce().
    batcher->startBatch();
    batcher->commit(sprite, a, 1);
    batcher->commit(sprite, b, 1);
    MeshBuffer* buffer = batcher->getBuffer(quadFormat());
    // Fatal on a mismatch, because the comparison below reads twelve indices straight from the
    // buffer.
    ASSERT_EQ(buffer->indexOffset, 12u);
    // The second quad's indices are the first's plus the four vertices already in the buffer: 0,
    // 1, 3 becomes 4, 5, 7.
    const std::vector<uint16_t> expected = {0, 1, 3, 0, 3, 2, 4, 5, 7, 4, 7, 6};
    EXPECT_EQ(std::vector<uint16_t>(buffer->getIndexData(), buffer->getIndexData() + 12), expected);
}

// The two ways to ask for new vertices: nodeFlags is passed with the node's world matrix, and
// dirtyWord is written by the script into the array it shares with the assembler.
struct RefreshCase {
    const char* name;
    uint32_t nodeFlags;
    uint32_t dirtyWord;
    bool regenerated;
};

// Each case commits twice. The first commit places vertex 0 at x = 1; then the local data changes
// to 50 behind the assembler's back, so the x after the second commit tells whether the vertices
// were generated again.
TEST_F(SpriteAssemblerTest, vertices_are_regenerated_only_when_the_node_or_the_scripts_call_for_it) {
    const RefreshCase cases[] = {
        {"still node, clean vertices: the previous corners", 0, 0, false},
        {"VERTICES_DIRTY from the scripts", 0, AssemblerBase::VERTICES_DIRTY, true},
        {"the node moved", WORLD_TRANSFORM_CHANGED, 0, true},
        {"the node's opacity changed", OPACITY_CHANGED, 0, true},
    };
    for (bool sliced : {false, true}) {
        for (const RefreshCase& c : cases) {
            SCOPED_TRACE(std::string(sliced ? "sliced: " : "simple: ") + c.name);
            int mesh = sliced ? gridMesh(4, 4, {255, 255, 255, 255}) : gridMesh(2, 2, {255, 255, 255, 255});
            AssemblerSprite* assembler =
                sliced ? static_cast<AssemblerSprite*>(make<SlicedSprite2D>(mesh, {1, 2, 3, 4, 5, 6, 7, 8}))
                       : make<SimpleSprite2D>(mesh, {1, 2, 3, 4});
            // The node is passed as unchanged for the first commit, so this bit alone brings about
            // the first generation.
            assembler->setDirty(dirtyWord(AssemblerBase::VERTICES_DIRTY));
            setWorld(0, 0, kIdentity, 0);
            commitOnce(sprite, assembler);
            ASSERT_NEAR(bufferPosition(0)[0], 1, 1e-6);
            EXPECT_FALSE(assembler->isDirty(AssemblerBase::VERTICES_DIRTY)) << "cleared by the regeneration";

            // Writing to the shared array raises no flag by itself, which is why the first case
            // must still show the old corner.
            eval("locals[locals.length - 1][0] = 50;");
            // Written for every case, zero included, so that only the row's own cause can be at
            // work in the second commit.
            eval("dirtyWords[dirtyWords.length - 1][0] = " + std::to_string(c.dirtyWord) + ";");
            setWorld(0, 0, kIdentity, c.nodeFlags);
            commitOnce(sprite, assembler);
            EXPECT_NEAR(bufferPosition(0)[0], c.regenerated ? 50 : 1, 1e-6);
            EXPECT_NEAR(meshPosition(mesh, 0)[0], c.regenerated ? 50 : 1, 1e-6);
        }
    }
}

// line is the message expected in the log, and reservedVertices is what the buffer holds after the
// commit: 0 when the whole sprite was refused.
struct CountCase {
    const char* name;
    std::function<AssemblerSprite*()> make;
    uint32_t reservedVertices;
    const char* line;
};

// The short inputs are mostly just under what is needed, such as 3 floats for 4 or 7 for 8, to
// catch a check that is off by one.
TEST_F(SpriteAssemblerTest, counts_are_checked_against_the_data_before_any_write) {
    const Rgba8 white = {255, 255, 255, 255};
    const CountCase cases[] = {
        {"simple: 3 local floats", [&]() -> AssemblerSprite* {
             return make<SimpleSprite2D>(gridMesh(2, 2, white), {1, 2, 3});
         }, 0, "Sprite local data holds 3 floats, 4 needed, skipped"},
        {"sliced: 7 local floats", [&]() -> AssemblerSprite* {
             return make<SlicedSprite2D>(gridMesh(4, 4, white), {1, 2, 3, 4, 5, 6, 7});
         }, 0, "Sprite local data holds 7 floats, 8 needed, skipped"},
        {"simple: a mesh of 3 vertices", [&]() -> AssemblerSprite* {
             // A grid of 3 by 1 has no cells, so the mesh has three vertices and no indices at
             // all. The 2D kind also asks for 6 indices, while the 3D kind in the next case asks
             // for none.
             return make<SimpleSprite2D>(gridMesh(3, 1, white), {1, 2, 3, 4});
         }, 0, "Sprite mesh 0 holds 3 vertices and 0 indices, 4 and 6 needed, skipped"},
        {"simple 3D: a mesh of 3 vertices", [&]() -> AssemblerSprite* {
             return make<SimpleSprite3D>(gridMesh(3, 1, white), {1, 2, 3, 4});
         }, 0, "Sprite mesh 0 holds 3 vertices and 0 indices, 4 and 0 needed, skipped"},
        {"sliced: a mesh of 12 vertices", [&]() -> AssemblerSprite* {
             // 4 by 3 vertices make 3 * 2 cells of 6 indices each, the 36 in the message. The
             // indices are plentiful and only the vertex count is short.
             return make<SlicedSprite3D>(gridMesh(4, 3, white), {1, 2, 3, 4, 5, 6, 7, 8});
         }, 0, "Sprite mesh 0 holds 12 vertices and 36 indices, 16 and 0 needed, skipped"},
        {"sliced: a vertex range past the mesh", [&]() -> AssemblerSprite* {
             AssemblerSprite* made = make<SlicedSprite2D>(gridMesh(4, 4, white), {1, 2, 3, 4, 5, 6, 7, 8});
             // Vertices 10 to 19 are asked of a mesh that ends at 15. The local data is sound
             // here, so it is the slot's range that gets the commit refused.
             made->updateVerticesRange(0, 10, 10);
             return made;
         }, 0, "Assembler slot 0 asks for vertices [10, +10) and indices [0, +54) of a mesh of 16 vertices"},
        {"sliced: a second slot naming a mesh past the list", [&]() -> AssemblerSprite* {
             AssemblerSprite* made = make<SlicedSprite2D>(gridMesh(4, 4, white), {1, 2, 3, 4, 5, 6, 7, 8});
             // Slot 0 remains valid, so its 16 vertices still reach the buffer and only the second
             // slot is skipped.
             made->updateMeshIndex(1, 5);
             return made;
         }, 16, "Sprite slot 1 names mesh 5 past the 1 meshes, skipped"},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        AssemblerSprite* assembler = c.make();
        setWorld(0, 0, kTurned, WORLD_TRANSFORM_CHANGED);
        // Declared outside the lambda so the buffer can still be examined once the log has been
        // captured.
        MeshBuffer* buffer = nullptr;
        std::string out = captureScriptLog([&] { buffer = commitOnce(sprite, assembler)->getBuffer(quadFormat()); }).out;
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(buffer->vertexOffset, c.reservedVertices);
    }
}

TEST_F(SpriteAssemblerTest, the_dirty_word_and_local_data_stay_in_place_across_collections) {
    int mesh = gridMesh(2, 2, {255, 255, 255, 255});
    SimpleSprite2D* assembler = nullptr;
    {
        // Local handles opened while building the assembler end with this block, so none of them
        // is still held when the collections run.
        v8::HandleScope inner(engine->getIsolate());
        // Small arrays start on V8's moving heap.
        assembler = make<SimpleSprite2D>(mesh, {1, 2, 3, 4});
        assembler->setDirty(dirtyWord(0));
    }
    // Many short-lived arrays of the same small kind put pressure on the heap, to give the
    // collector cause to move the ones still in use.
    eval("var junk = []; for (var i = 0; i < 200000; ++i) junk.push(new Float32Array(4)); junk = null;");
    collectGarbage();
    collectGarbage();
    // The script writes through its own arrays only and no setter is called, so the assembler sees
    // the values only if both sides still share the same memory.
    eval("dirtyWords[0][0] = 6; locals[0].set([20, 30, 40, 50]);");
    EXPECT_TRUE(assembler->isDirty(AssemblerBase::VERTICES_DIRTY));
    // With no node flag set, the regeneration can come only from the bit the script has just
    // written.
    setWorld(0, 0, kIdentity, 0);
    commitOnce(sprite, assembler);
    // Vertex 3 is the right top corner, which takes the third and fourth floats: (40, 50).
    EXPECT_NEAR(bufferPosition(3)[0], 40, 1e-6);
    EXPECT_NEAR(bufferPosition(3)[1], 50, 1e-6);
    // Only VERTICES_DIRTY is removed from the 6 written above; the other bit stays, leaving 4.
    EXPECT_EQ(number("dirtyWords[0][0]"), 4) << "the script sees VERTICES_DIRTY cleared in its own array";
}

TEST_F(SpriteAssemblerTest, a_null_local_array_keeps_the_bound_one) {
    int mesh = gridMesh(2, 2, {255, 255, 255, 255});
    SimpleSprite2D* assembler = make<SimpleSprite2D>(mesh, {1, 2, 3, 4});
    assembler->setLocalData(nullptr);
    // The length is in bytes: four floats of 4 bytes each.
    EXPECT_EQ(assembler->getLocalData().getLength(), 16u);
}

TEST_F(SpriteAssemblerTest, sprite_kinds_set_the_nodes_sprite_bit) {
    // The order matters, as one node takes each assembler in turn. The plain Assembler follows the
    // sprite kinds, so its row also shows that replacing a sprite clears the bit.
    struct Kind {
        const char* name;
        AssemblerBase* assembler;
        bool sprite;
    } kinds[] = {
        {"SimpleSprite2D", keep(new SimpleSprite2D()), true},
        {"SimpleSprite3D", keep(new SimpleSprite3D()), true},
        {"SlicedSprite2D", keep(new SlicedSprite2D()), true},
        {"SlicedSprite3D", keep(new SlicedSprite3D()), true},
        {"MaskAssembler", keep(new MaskAssembler()), true},
        {"Assembler", keep(new Assembler()), false},
        {"TiledMapAssembler", keep(new TiledMapAssembler()), false},
        {"MeshAssembler", keep(new MeshAssembler()), false},
        {"Particle3DAssembler", keep(new Particle3DAssembler()), false},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        sprite->setAssembler(k.assembler);
        // The bit is read from the script's side of the node's shared dirty word, masked because
        // other flags may be set in it too.
        EXPECT_EQ((uint32_t(number("units[0].dirty[0]")) & ASSEMBLER_SPRITE) != 0, k.sprite);
    }
}

}  // namespace
