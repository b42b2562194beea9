// The renderer's record converters from script values: texture options and the packed sub-image
// record, program templates, effect techniques with their passes and parameters, with the
// messages of rejected values.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "korrin/scripting/js-bindings/manual/jsb_renderer_conversions.h"
#include "renderer/HashName.h"
#include "support/ScriptWrapperEnv.h"

namespace {

using namespace korrin::renderer;
using korrin::testing::captureScriptLog;
using korrin::testing::countOf;
using ParameterType = Technique::Parameter::Type;

// Adds nothing of its own: eval, engine and the script environment come from the base fixture, and
// the name groups these tests.
class RendererConversionsTest : public korrin::testing::ScriptWrapperTest {};

TEST_F(RendererConversionsTest, texture_options_take_typed_arrays_and_null_images_and_keep_defaults)
{
    // One record mixes good, odd and absent values, so the test shows that a bad member does not
    // stop the members after it from being converted.
    se::Value v = eval("({images: [new Uint8Array(16), null, 5], width: 'x', height: 8, anisotropy: undefined,"
                       " minFilter: true, mipFilter: -1, flipY: 1, genMipmaps: 'yes'})");
    TextureOptions options;
    bool ok = false;
    const auto log = captureScriptLog([&] { ok = seval_to_TextureOptions(v, &options); });
    EXPECT_TRUE(ok);
    // Three script entries give two images. The null keeps its place as an empty image, while the
    // 5 is reported and dropped without failing the record.
    ASSERT_EQ(options.images.size(), 2u);
    EXPECT_NE(options.images[0].data, nullptr);
    EXPECT_EQ(options.images[0].length, 16u);
    EXPECT_EQ(options.images[1].data, nullptr);
    EXPECT_EQ(options.images[1].length, 0u);
    EXPECT_EQ(countOf(log.err, "Texture image isn't a typed array object or null!"), 1u);
    EXPECT_EQ(options.width, 0) << "a string width converts to 0";
    EXPECT_EQ(options.height, 8);
    EXPECT_EQ(options.anisotropy, 1) << "undefined keeps the default";
    // A boolean is accepted for a number, so true becomes 1. Below, the conversion also runs the
    // other way: 1 and the non-empty string 'yes' both become true. The script's genMipmaps lands
    // in the field hasMipmap.
    EXPECT_EQ(options.minFilter, 1);
    EXPECT_EQ(options.mipFilter, -1);
    EXPECT_TRUE(options.flipY);
    EXPECT_TRUE(options.hasMipmap);

    // A value that is not an object fails the whole conversion, unlike a bad member inside an
    // object, which left the result true above.
    const auto rejected = captureScriptLog([&] { ok = seval_to_TextureOptions(se::Value(3), &options); });
    EXPECT_FALSE(ok);
    EXPECT_NE(rejected.err.find("Convert parameter to TextureOption failed!"), std::string::npos);
}

TEST_F(RendererConversionsTest, sub_image_record_is_read_from_packed_words_within_its_array)
{
    // Eight header words come first, in the order x, y, width, height, level, flipY,
    // premultiplyAlpha, byte length. The four words after them are the pixel data: 4 * 4 = 16
    // bytes, exactly what the last header word claims.
    se::Value record = eval("var r = new Uint32Array(8 + 4); r.set([5, 6, 7, 8, 0, 1, 0, 16]); r");
    TextureSubImageOption option;
    ASSERT_TRUE(seval_to_TextureSubImageOption(record, &option));
    EXPECT_EQ(option.x, 5);
    EXPECT_EQ(option.y, 6);
    EXPECT_EQ(option.width, 7);
    EXPECT_EQ(option.height, 8);
    EXPECT_EQ(option.level, 0);
    EXPECT_TRUE(option.flipY);
    EXPECT_FALSE(option.premultiplyAlpha);
    EXPECT_EQ(option.length, 16u);
    uint8_t* data = nullptr;
    size_t length = 0;
    record.toObject()->getTypedArrayData(&data, &length);
    // The data pointer goes straight into the script array's own buffer, past 8 * 4 = 32 header
    // bytes. Nothing is copied, so the option may be used only while that array's buffer is alive.
    EXPECT_EQ(option.data, data + 32);

    // Seven words cannot hold the header. Eight plus three words hold it, but leave 3 * 4 = 12
    // bytes where word 7 claims 16. The last two values are not typed arrays at all.
    struct Row {
        const char* value;
    } refused[] = {{"new Uint32Array(7)"}, {"var s = new Uint32Array(8 + 3); s[7] = 16; s"}, {"({})"}, {"3"}};
    for (const Row& row : refused) {
        se::Value v = eval(row.value);
        // Starts as the opposite of the expected result, so the check fails if the converter's
        // answer is not stored.
        bool ok = true;
        const auto log = captureScriptLog([&] { ok = seval_to_TextureSubImageOption(v, &option); });
        EXPECT_FALSE(ok) << row.value;
        EXPECT_NE(log.err.find("Convert parameter to TextureSubImageOption failed!"), std::string::npos) << row.value;
    }
}

TEST_F(RendererConversionsTest, program_templates_strip_precision_and_skip_bad_entries)
{
    // Two of the four entries are good. A string id rejects its entry, yet the last entry has no
    // id at all and is still accepted, so a missing id is not an error. The doubled backslash
    // reaches the script as \n and becomes a newline in the shader text.
    se::Value list = eval("[{id: 1, name: 'quad', vert: 'precision highp float;\\nvoid main() { lowp vec4 c; }',"
                          " frag: 'mediump float x;', defines: [{name: 'USE_TEXTURE'}]},"
                          " {id: 'two', name: 'bad'}, 7, {name: 'bare'}]");
    std::vector<ProgramLib::Template> templates;
    bool ok = false;
    const auto log = captureScriptLog([&] { ok = seval_to_std_vector_ProgramLib_Template(list, &templates); });
    EXPECT_TRUE(ok);
    // Rejected entries leave no gap: 'bare', fourth in the script list, becomes templates[1].
    ASSERT_EQ(templates.size(), 2u);
    // The whole precision statement goes, but the newline after it stays. Inside main the
    // qualifier goes together with one blank, so "{ lowp vec4 c; }" becomes "{ vec4 c; }".
    EXPECT_EQ(templates[0].vert, "\nvoid main() { vec4 c; }");
    EXPECT_EQ(templates[0].frag, "mediump float x;") << "a qualifier at the very start has no blank before it";
    ASSERT_EQ(templates[0].defines.size(), 1u);
    EXPECT_EQ(templates[0].defines[0].at("name").asString(), "USE_TEXTURE");
    EXPECT_EQ(templates[1].name, "bare");
    EXPECT_TRUE(templates[1].defines.empty());
    EXPECT_EQ(countOf(log.err, "Convert id failed!"), 1u);
    EXPECT_EQ(countOf(log.err, "Convert parameter to ProgramLib Template failed!"), 1u);
}

// A list is an array, walked element by element: the template list used to reserve what a plain
// object's "length" claimed (a billion templates), and the other lists walked a sparse array's
// claimed length.
TEST_F(RendererConversionsTest, lists_are_arrays_whose_claimed_length_is_never_taken_on_trust)
{
    // 1e9 is written out in full in the message, so this text has to change together with the
    // lengths in the rows below.
    const char* const tooLong = "Array of 1000000000 elements is too long to convert";
    // Each lambda gives its converter a new output object, so rows cannot affect one another. An
    // object that merely has a length is refused as no array and gets no tooLong message; a real
    // array of that length gets it. In the last two rows the long list is nested in a record,
    // which reports it and still converts.
    struct Row {
        const char* value;
        std::function<bool(const se::Value&)> convert;
        bool ok;
        std::vector<const char*> messages;
    } rows[] = {
        {"({length: 1e9})", [](const se::Value& v) { std::vector<ProgramLib::Template> t; return seval_to_std_vector_ProgramLib_Template(v, &t); },
         false, {"Convert parameter to vector of ProgramLib Template failed!"}},
        {"new Array(1e9)", [](const se::Value& v) { std::vector<ProgramLib::Template> t; return seval_to_std_vector_ProgramLib_Template(v, &t); },
         false, {tooLong, "Convert parameter to vector of ProgramLib Template failed!"}},
        {"new Array(1e9)", [](const se::Value& v) { std::vector<Technique*> t; return seval_to_EffectAsset(v, &t); },
         false, {tooLong, "Convert Effect Asset Failed!"}},
        {"[{_passes: {length: 1e9}}]", [](const se::Value& v) { std::vector<Technique*> t; return seval_to_EffectAsset(v, &t); },
         false, {"Effect Technique Create Failed!"}},
        {"[{_passes: new Array(1e9)}]", [](const se::Value& v) { std::vector<Technique*> t; return seval_to_EffectAsset(v, &t); },
         false, {tooLong, "Effect Technique Create Failed!"}},
        {"({images: new Array(1e9)})", [](const se::Value& v) { TextureOptions o; return seval_to_TextureOptions(v, &o) && o.images.empty(); },
         true, {tooLong}},
        {"({type: 29, value: new Array(1e9)})", [](const se::Value& v) { Technique::Parameter p; return seval_to_TechniqueParameter(v, &p); },
         true, {tooLong}},
    };
    for (const Row& row : rows) {
        // The inner scope frees the local handles a row creates when that row ends, so they do not
        // pile up in an outer scope until the test is over.
        v8::HandleScope inner(engine->getIsolate());
        const se::Value v = eval(row.value);
        bool ok = !row.ok;
        const auto log = captureScriptLog([&] { ok = row.convert(v); });
        EXPECT_EQ(ok, row.ok) << row.value;
        for (const char* message : row.messages) {
            // Exactly one occurrence is required, so a converter that repeated its message for
            // each element would fail here too.
            EXPECT_EQ(countOf(log.err, message), 1u) << row.value << " lacks " << message << "\n" << log.err;
        }
    }
}

TEST_F(RendererConversionsTest, effect_asset_builds_techniques_with_pass_states_and_properties)
{
    // The first pass sets the states and the second has just a program name, which shows that the
    // other members may be left out. The trailing 5 is no technique; it is skipped and the asset
    // still converts.
    se::Value asset = eval(R"(
        [{_name: 'opaque', _passes: [
            {_programName: 'sprite', _stage: 'transparent', _cullMode: 1029, _blend: true, _blendEq: 32774,
             _blendSrc: 770, _blendDst: 771, _blendAlphaEq: 32779, _blendSrcAlpha: 65537, _blendDstAlpha: 772,
             _blendColor: 4294967295, _depthTest: true, _depthWrite: false, _depthFunc: 515,
             _defines: {USE_TEXTURE: true},
             _properties: {color: {name: 'color', type: 100, size: 1, value: new Float32Array([1, 0, 0, 1])}}},
            {_programName: 'other'}]}, 5])");
    std::vector<Technique*> techniques;
    ASSERT_TRUE(seval_to_EffectAsset(asset, &techniques));
    ASSERT_EQ(techniques.size(), 1u);
    ASSERT_EQ(techniques[0]->getPasses().size(), 2u);
    // Passes keep their script order, so index 0 is the 'sprite' pass that carries the states
    // checked below.
    Pass* pass = techniques[0]->getPasses()[0];
    EXPECT_EQ(pass->getProgramName(), "sprite");
    EXPECT_EQ(pass->getStage(), "transparent");
    EXPECT_EQ(pass->getState(Pass::CULL_MODE), 1029);
    EXPECT_EQ(pass->getState(Pass::BLEND), 1);
    // Every blend member into its own field, each distinct; numbers cut to 16 bits.
    EXPECT_EQ(pass->getState(Pass::BLEND_EQ), 32774);
    EXPECT_EQ(pass->getState(Pass::BLEND_SRC), 770);
    EXPECT_EQ(pass->getState(Pass::BLEND_DST), 771);
    EXPECT_EQ(pass->getState(Pass::BLEND_ALPHA_EQ), 32779);
    EXPECT_EQ(pass->getState(Pass::BLEND_SRC_ALPHA), 1) << "65537 cut to 16 bits";
    EXPECT_EQ(pass->getState(Pass::BLEND_DST_ALPHA), 772);
    // The blend colour is not cut to 16 bits like the blend factors: that would turn 4294967295
    // into 65535. The cast compares the value as unsigned.
    EXPECT_EQ(uint32_t(pass->getState(Pass::BLEND_COLOR)), 4294967295u);
    EXPECT_EQ(pass->getState(Pass::DEPTH_FUNC), 515);
    EXPECT_EQ(pass->getState(Pass::DEPTH_WRITE), 0);
    ASSERT_NE(pass->getDefine("USE_TEXTURE"), nullptr);
    const Technique::Parameter* colour = pass->getProperty("color");
    ASSERT_NE(colour, nullptr) << "properties are keyed by the renderer's name hash";
    EXPECT_EQ(colour->getType(), ParameterType::COLOR4);
    EXPECT_EQ(static_cast<const float*>(colour->getValue())[0], 1.0f);
    // The converter leaves the caller with a reference to each technique, which must be released
    // here. pass and colour were reached through the technique, so they must not be used after
    // this loop.
    for (Technique* technique : techniques) technique->release();

    // A technique object without _passes fails the whole asset, unlike the bare 5 above, which was
    // skipped. The second row is an object where a list is required.
    struct Row {
        const char* value;
        const char* message;
    } refused[] = {
        {"[{_name: 'no passes'}]", "Effect Technique Create Failed!"},
        {"({})", "Convert Effect Asset Failed!"},
    };
    for (const Row& row : refused) {
        se::Value v = eval(row.value);
        std::vector<Technique*> none;
        bool ok = true;
        const auto log = captureScriptLog([&] { ok = seval_to_EffectAsset(v, &none); });
        EXPECT_FALSE(ok) << row.value;
        EXPECT_TRUE(none.empty());
        EXPECT_NE(log.err.find(row.message), std::string::npos) << row.value << "\n" << log.err;
    }
}

TEST_F(RendererConversionsTest, technique_parameters_by_type_size_and_value)
{
    // With size 2, eight floats make two FLOAT4 values, but a single number gives count 1 whatever
    // size says. Without a size the count comes from the array: four ints as INT2 are 4 / 2 = 2. A
    // function member named updateSubImage is enough to be taken as a texture. A plain script
    // array is refused where a typed array is accepted.
    struct Row {
        const char* object;
        bool ok;
        ParameterType type;
        uint8_t count;
        const char* message;
    } rows[] = {
        {"({type: 16, size: 2, value: new Float32Array(8)})", true, ParameterType::FLOAT4, 2, nullptr},
        {"({type: 16, size: 2, value: 3})", true, ParameterType::FLOAT4, 1, nullptr},
        {"({type: 6, value: new Int32Array([1, 2, 3, 4])})", true, ParameterType::INT2, 2, nullptr},
        {"({updateSubImage: function () {}})", true, ParameterType::TEXTURE_2D, 1, nullptr},
        {"({type: 13, size: 'x'})", false, ParameterType::UNKNOWN, 0, "Convert Parameter size failed!"},
        {"({type: 'x'})", false, ParameterType::UNKNOWN, 0, "Convert Parameter type failed!"},
        {"({type: 13, value: [1, 2]})", false, ParameterType::UNKNOWN, 0, "Convert Parameter val failed!"},
    };
    for (const Row& row : rows) {
        se::Value v = eval(row.object);
        // A new parameter for each row, so the UNKNOWN type and zero count expected after a
        // failure cannot be left over from the row before.
        Technique::Parameter parameter;
        bool ok = !row.ok;
        const auto log = captureScriptLog([&] { ok = seval_to_TechniqueParameter(v, &parameter); });
        EXPECT_EQ(ok, row.ok) << row.object;
        EXPECT_EQ(parameter.getType(), row.type) << row.object;
        EXPECT_EQ(parameter.getCount(), row.count) << row.object;
        // Rows that succeed carry a null message, and their log is not checked.
        if (row.message != nullptr) {
            EXPECT_NE(log.err.find(row.message), std::string::npos) << row.object;
        }
    }
}

} // namespace
