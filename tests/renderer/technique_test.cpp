// Techniques, passes and parameters: state, stage, property and define
// fallback through the parent chain, defines keys, parameter storage and
// copies, texture properties with the alpha-atlas define, and a parameter
// sharing a script typed array.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstring>

#include "korrin/scripting/js-bindings/jswrapper/v8/Object.h"
#include "base/math/MathBase.h"
#include "renderer/HashName.h"
#include "renderer/Pass.h"
#include "renderer/Technique.h"
#include "renderer/Texture2D.h"
#include "support/ScriptWrapperEnv.h"

namespace {

using namespace korrin;
using namespace korrin::renderer;
using Parameter = Technique::Parameter;
using Type = Parameter::Type;

// Runs the body with standard output captured and returns the text. Googletest allows one capture
// at a time, so calls must not be nested. Some tests compare the text, while others drop it to
// keep expected messages out of the test output.
std::string printedBy(const std::function<void()>& body) {
    ::testing::internal::CaptureStdout();
    body();
    return ::testing::internal::GetCapturedStdout();
}

TEST(Pass, states_fall_back_through_the_chain_to_the_defaults) {
    Pass root("sprite", {}, {});
    Pass child("sprite", &root);
    struct Case { size_t state; int32_t value; };
    // Neither pass has set anything yet, so each lookup passes through child and root before it
    // ends at the default. The stencil test starts at 2, which is neither the 0 nor the 1 that an
    // explicit setting gives.
    const Case defaults[] = {{Pass::CULL_MODE, GL_BACK}, {Pass::BLEND, 0}, {Pass::BLEND_SRC, GL_SRC_ALPHA},
                             {Pass::BLEND_DST, GL_ONE_MINUS_SRC_ALPHA}, {Pass::BLEND_COLOR, -1},
                             {Pass::DEPTH_FUNC, GL_LESS}, {Pass::STENCIL_TEST, 2},
                             {Pass::STENCIL_MASK_FRONT, 255}, {Pass::STENCIL_WRITE_MASK_BACK, 255}};
    for (const Case& c : defaults) EXPECT_EQ(child.getState(c.state), c.value) << "default of state " << c.state;

    root.setCullMode(GL_FRONT);
    root.setBlend(true, GL_FUNC_ADD, GL_ONE, GL_ZERO, GL_FUNC_ADD, GL_ONE, GL_ZERO, 0x11223344);
    EXPECT_EQ(child.getState(Pass::CULL_MODE), GL_FRONT);
    EXPECT_EQ(child.getState(Pass::BLEND_COLOR), 0x11223344);
    // The child's own factors now hide the root's, but its colour does not: 0xFFFFFFFF read as a
    // signed 32-bit value is -1, so the lookup goes on to the root.
    child.setBlend(true, GL_FUNC_ADD, GL_ONE, GL_ONE, GL_FUNC_ADD, GL_ONE, GL_ONE, 0xFFFFFFFF);
    EXPECT_EQ(child.getState(Pass::BLEND_DST), GL_ONE);
    EXPECT_EQ(child.getState(Pass::BLEND_COLOR), 0x11223344) << "every byte 255 is -1, which means not set";
    EXPECT_EQ(root.getState(Pass::BLEND_DST), GL_ZERO) << "the parent is untouched";

    // 0x1FF & 0xFF is 0xFF and 0x3F0 & 0xFF is 0xF0. Setting the front face also switches the
    // stencil test on, but leaves the back function at its default.
    child.setStencilFront(GL_EQUAL, 3, 0x1FF, GL_KEEP, GL_KEEP, GL_REPLACE, 0x3F0);
    EXPECT_EQ(child.getState(Pass::STENCIL_TEST), 1);
    EXPECT_EQ(child.getState(Pass::STENCIL_MASK_FRONT), 0xFF) << "masks keep their low 8 bits";
    EXPECT_EQ(child.getState(Pass::STENCIL_WRITE_MASK_FRONT), 0xF0);
    EXPECT_EQ(child.getState(Pass::STENCIL_FUNC_BACK), GL_ALWAYS);
    // STATE_COUNT is used as an index that names no state; the answer is -1 rather than a value
    // from outside the states.
    EXPECT_EQ(child.getState(Pass::STATE_COUNT), -1);
}

TEST(Pass, stage_properties_and_defines_come_from_the_first_pass_that_has_them) {
    Pass root("sprite", {}, {{"USE_TINT", Value(true)}});
    root.setStage("opaque");
    root.setProperty("tint", Parameter("tint", Type::COLOR4));
    Pass child("sprite", &root);
    EXPECT_EQ(child.getStage(), "opaque");
    child.setStage("transparent");
    EXPECT_EQ(child.getStage(), "transparent");
    ASSERT_NE(child.getProperty("tint"), nullptr);
    // The child has no property of its own, so both lookups return the same pointer into the root.
    // One goes by name and the other by the name's hash.
    EXPECT_EQ(child.getProperty("tint"), root.getProperty(hashName("tint")));
    EXPECT_EQ(child.getProperty("missing"), nullptr);
    ASSERT_NE(child.getDefine("USE_TINT"), nullptr);
    EXPECT_TRUE(child.getDefine("USE_TINT")->asBool());
    // Defining on the child adds an entry there that hides the root's. The root, and with it other
    // children of the root, keeps its value.
    child.define("USE_TINT", Value(false));
    EXPECT_FALSE(child.getDefine("USE_TINT")->asBool());
    EXPECT_TRUE(root.getDefine("USE_TINT")->asBool());
    EXPECT_EQ(child.getDefine("NOPE"), nullptr);
}

TEST(Pass, defines_keys_ignore_order_and_change_only_with_a_value) {
    Pass ab("p", {}, {{"A", Value(1)}, {"B", Value(2)}});
    Pass ba("p", {}, {{"B", Value(2)}, {"A", Value(1)}});
    EXPECT_EQ(ab.getDefinesKey(), ba.getDefinesKey());
    size_t key = ab.getDefinesKey();
    ab.define("A", Value(1));
    EXPECT_EQ(ab.getDefinesKey(), key) << "the same value again";
    ab.define("A", Value(3));
    EXPECT_NE(ab.getDefinesKey(), key);
    // The expected key is built by hand. After the redefinition A is 3 and B is 2, so name and
    // value strung together give "A3B2". Its hash is combined into a 32-bit seed of 0 and only
    // then widened to size_t; combining in 64 bits could give another number.
    uint32_t expected = 0;
    hashCombine(expected, uint32_t(hashName("A3B2")));
    EXPECT_EQ(ab.getDefinesKey(), size_t(expected)) << "names and unsigned values in name order";
    // A pass without defines has the key 0, since nothing is combined into the seed.
    EXPECT_EQ(Pass("p", nullptr).getDefinesKey(), 0u);
}

TEST(Pass, extract_defines_walks_from_the_root) {
    Pass root("p", {}, {{"A", Value(1)}});
    Pass child("p", &root);
    child.define("B", Value(true));
    // The key is passed in and out: the passes' keys are combined into whatever it holds already,
    // so a start value other than 0 shows that it is not overwritten.
    size_t key = 7;
    std::vector<const Pass::Defines*> maps;
    child.extractDefines(key, maps);
    ASSERT_EQ(maps.size(), 2u);
    // The list receives the addresses of the passes' own maps, root first, so it is of use only
    // while the passes live. With that order, a reader who applies the maps one after the other
    // lets a child's define win over its parent's.
    EXPECT_EQ(maps[0], &root.getDefines());
    EXPECT_EQ(maps[1], &child.getDefines());
    uint32_t expected = 7;
    hashCombine(expected, uint32_t(root.getDefinesKey()));
    hashCombine(expected, uint32_t(child.getDefinesKey()));
    EXPECT_EQ(key, size_t(expected));
}

TEST(Parameter, storage_follows_type_and_count) {
    // Twenty INT4 elements are 80 ints of 4 bytes, which makes 320 bytes.
    std::vector<int> values(20 * 4);
    for (size_t i = 0; i < values.size(); ++i) values[i] = int(i);
    Parameter int4("u_ints", Type::INT4, values.data(), 20);
    EXPECT_EQ(int4.getBytes(), 320u);
    Parameter copied(int4);
    EXPECT_EQ(copied.getBytes(), 320u);
    EXPECT_NE(copied.getValue(), int4.getValue()) << "a copy owns its bytes";
    EXPECT_EQ(std::memcmp(copied.getValue(), values.data(), 320), 0);
    // Assignment is tried on a default-made parameter, which has to take on type, count and
    // storage before the bytes can match.
    Parameter assigned;
    assigned = int4;
    EXPECT_EQ(std::memcmp(assigned.getValue(), values.data(), 320), 0);

    struct Case { Type type; uint16_t bytes; };
    // The sizes are for one element of 4-byte numbers: MAT3 has 9 of them and takes 36 bytes, MAT4
    // has 16 and takes 64. Textures are held as references, not as bytes, so their size is 0.
    const Case cases[] = {{Type::INT, 4}, {Type::FLOAT3, 12}, {Type::MAT3, 36}, {Type::MAT4, 64}, {Type::COLOR3, 12},
                          {Type::COLOR4, 16}, {Type::TEXTURE_2D, 0}, {Type::UNKNOWN, 0}};
    for (const Case& c : cases) EXPECT_EQ(Parameter("p", c.type).getBytes(), c.bytes) << int(c.type);
    Parameter color("c", Type::COLOR4);
    const float* rgba = static_cast<const float*>(color.getValue());
    EXPECT_EQ((std::vector<float>(rgba, rgba + 4)), (std::vector<float>{0, 0, 0, 1})) << "opaque black";
}

TEST(Parameter, typed_constructors_refuse_the_other_kind) {
    const int ints[] = {1, 2};
    const float floats[] = {1, 2};
    struct Case { const char* name; std::function<Parameter()> make; std::string line; };
    // Each case holds a function instead of a finished parameter, so that the constructor runs,
    // and prints, inside the capture. The whole line is compared, including the number in
    // brackets.
    const Case cases[] = {
        {"ints for a float", [&] { return Parameter("p", Type::FLOAT, ints, 1); },
         "W/renderer (139): This constructor only supports INT/INT2/INT3/INT4.\n"},
        {"floats for an int", [&] { return Parameter("p", Type::INT2, floats, 1); },
         "W/renderer (191): This constructor only supports FLAOT/FLOAT2/FLOAT3/FLOAT4/MAT2/MAT3/MAT4/COLOR3/COLOR4.\n"},
    };
    for (const Case& c : cases) {
        std::string printed = printedBy([&] {
            Parameter made = c.make();
            EXPECT_EQ(made.getValue(), nullptr) << c.name;
        });
        EXPECT_EQ(printed, c.line) << c.name;
    }
    // The parameter is made outside the capture, so only the text of setValue is compared. The
    // cast picks the overload that takes a texture.
    Parameter number("n", Type::FLOAT, floats, 2);
    EXPECT_EQ(printedBy([&] { number.setValue(static_cast<Texture*>(nullptr)); }),
              "D/renderer (412): Not support Parameter::setValue with type : 13\n");
}

// Each parameter holds one reference for each texture it contains. With the creating reference, a
// has 1 + single + array = 3, and b has 1 + array + copy = 3 once the array has been copied.
TEST(Parameter, textures_are_retained_while_held) {
    auto* a = new Texture2D();
    auto* b = new Texture2D();
    {
        Parameter single("t", Type::TEXTURE_2D, a);
        Parameter array("ts", Type::TEXTURE_2D, std::vector<Texture*>{a, b});
        EXPECT_EQ(a->getReferenceCount(), 3u);
        Parameter copy(array);
        EXPECT_EQ(copy.getTextureArray(), (std::vector<Texture*>{a, b}));
        EXPECT_EQ(b->getReferenceCount(), 3u);
        // Just before this call a stands at 4. Replacing it in single gives that reference back,
        // which leaves the creator, array and copy.
        single.setTexture(b);
        EXPECT_EQ(a->getReferenceCount(), 3u);
        EXPECT_EQ(single.getValue(), b);
    }
    // The three parameters are gone with the block, so only the creating references are left for
    // the release calls below.
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(b->getReferenceCount(), 1u);
    printedBy([&] {  // never initialised: their destructors report the missing GL name
        a->release();
        b->release();
    });
}

TEST(Pass, a_texture_property_defines_its_alpha_atlas_flag) {
    auto* atlas = new Texture2D();
    atlas->setAlphaAtlas(true);
    auto* plain = new Texture2D();
    // The define's name is a fixed prefix followed by the property's name, so each texture
    // property has a flag of its own.
    const std::string define = "KR_USE_ALPHA_ATLAS_mainTexture";
    {
        // The root declares the property without a texture. The declaration is what lets the child
        // set it; a name that is declared nowhere in the chain is ignored, as the last step shows.
        Pass root("sprite", {{hashName("mainTexture"), Parameter("mainTexture", Type::TEXTURE_2D)}}, {});
        Pass child("sprite", &root);
        child.setProperty("mainTexture", plain);
        EXPECT_EQ(child.getDefine(define), nullptr) << "no flag and no define yet: nothing defined";
        child.setProperty("mainTexture", atlas);
        ASSERT_NE(child.getDefine(define), nullptr);
        EXPECT_TRUE(child.getDefine(define)->asBool());
        // Once the define exists it has to be written again as false. Leaving it out, as for the
        // first plain texture, would keep the old true.
        child.setProperty("mainTexture", plain);
        EXPECT_FALSE(child.getDefine(define)->asBool()) << "redefined as false";
        EXPECT_EQ(root.getProperty("mainTexture")->getValue(), nullptr) << "the child took its own copy";
        child.setProperty("unknown", atlas);
        EXPECT_EQ(child.getProperty("unknown"), nullptr) << "nobody in the chain has it";
    }
    // The releases come after the passes have gone, so they drop the last references and the
    // destructors run inside the capture.
    printedBy([&] {
        atlas->release();
        plain->release();
    });
}

TEST(Technique, copies_have_their_own_passes_and_ids_count_up) {
    auto* pass = new Pass("sprite", {}, {{"A", Value(1)}});
    pass->setCullMode(GL_FRONT);
    Technique first("t", {pass});
    Technique second("t", {pass});
    EXPECT_EQ(second.getId(), first.getId() + 1);
    pass->release();
    // The count went from 1 to 3 with the two techniques and back to 2 with the release. The
    // pointer therefore stays usable below.
    EXPECT_EQ(pass->getReferenceCount(), 2u);
    Technique copy("c", {});
    copy.copy(first);
    // A copy takes over the id of its source, so an id alone does not tell two technique objects
    // apart; the passes are new objects with the same states and defines key.
    EXPECT_EQ(copy.getId(), first.getId());
    ASSERT_EQ(copy.getPasses().size(), 1u);
    EXPECT_NE(copy.getPasses()[0], pass);
    EXPECT_EQ(copy.getPasses()[0]->getState(Pass::CULL_MODE), GL_FRONT);
    EXPECT_EQ(copy.getPasses()[0]->getDefinesKey(), pass->getDefinesKey());
}

class SharedParameter : public korrin::testing::ScriptWrapperTest {};

TEST_F(SharedParameter, a_typed_array_is_shared_in_place_and_kept_alive) {
    se::Value array = eval("var shared = new Float32Array([1, 2, 3, 4]); shared");
    ASSERT_TRUE(array.isObject());
    se::Object* object = array.toObject();
    // The array may have roots already, so the counts below are compared with this start value
    // instead of fixed numbers.
    uint32_t rootsBefore = object->getRootCount();
    {
        // One FLOAT4 element covers the four floats of the array, 4 x 4 = 16 bytes. The parameter
        // adds a root to the script object for as long as it lives.
        Parameter parameter("u_color", Type::FLOAT4, object, 1);
        EXPECT_EQ(parameter.getBytes(), 16u);
        EXPECT_EQ(object->getRootCount(), rootsBefore + 1);
        eval("shared[2] = 30;");
        collectGarbage();
        // The pointer is read after the script's write and a collection, so it has to lead to the
        // array's current memory.
        const float* value = static_cast<const float*>(parameter.getValue());
        EXPECT_EQ(value[2], 30.0f) << "the script's bytes, in place";
        // Unlike a parameter made from plain numbers, whose copy has its own bytes, this copy
        // points at the same memory and adds a root of its own. Both roots must be gone after the
        // block.
        Parameter copy(parameter);
        EXPECT_EQ(copy.getValue(), parameter.getValue()) << "a copy shares the same array";
        EXPECT_EQ(object->getRootCount(), rootsBefore + 2);
    }
    EXPECT_EQ(object->getRootCount(), rootsBefore);
}

}  // namespace
