// The Spine runtime on its own: hostile skeleton files and atlases, atlas
// texture coordinates, clipping coverage, the chain path modes, modes out of
// range, strings and the skins' attachment references.
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>

#include "korrin/editor-support/SpineTestSupport.h"

namespace korrin::testing {
namespace {

// The atlas is built on the first call and shared by later callers in the process, so a test must
// leave its pages and regions as it found them. With a null texture loader and the texture flag
// false, the tests get the page and region numbers without needing a GL texture.
spine::Atlas& figuresAtlas() {
    static spine::Atlas atlas(spine::String((spineFixtureDir() + "/figures.atlas").c_str()), nullptr, false);
    return atlas;
}

// Hands back two results: the reader's error text, and the skeleton through `data`, whose previous
// skeleton is deleted. The text is copied into a std::string because the reader that owns the
// buffer dies on return. A null buffer means no error and comes back as "".
std::string readJson(const std::string& text, std::unique_ptr<spine::SkeletonData>& data) {
    spine::SkeletonJson reader(&figuresAtlas());
    data.reset(reader.readSkeletonData(text.c_str()));
    return reader.getError().buffer() ? reader.getError().buffer() : "";
}

// The mesh has three UV pairs but 15 vertex values, which marks it as weighted: each vertex is a
// bone count, then bone index, x, y and weight per bone. So "1,1,3,4,1" is one bone, index 1, at
// (3, 4) with weight 1. The tests below edit this text by searching for substrings, so its exact
// spelling matters, down to the spaces and the closing bracket after the last vertex.
const char* const validSkeleton = R"({"skeleton":{"spine":"3.8.99"},"bones":[{"name":"root"},{"name":"b","parent":"root"}],
"slots":[{"name":"s","bone":"b","attachment":"m"}],
"skins":[{"name":"default","attachments":{"s":{"m":{"type":"mesh","path":"body","uvs":[0,0,1,0,1,1],"triangles":[0,1,2],
"vertices":[1,0,1,2,1, 1,1,3,4,1, 1,0,5,6,1],"hull":3}}}}]})";

// One edit of the valid skeleton that must make it unreadable. Only the first occurrence of `from`
// is replaced, so it has to be specific enough to hit the intended spot.
struct HostileJson {
    const char* what;
    std::string from, to;  // replaced in the valid skeleton
    const char* error;     // part of the error text
};

TEST(SpineReaders, hostile_json_fails_with_the_readers_error_text) {
    std::unique_ptr<spine::SkeletonData> data;
    // The unedited skeleton has to read first; otherwise a failure below could come from the base
    // text and not from the edit.
    ASSERT_EQ(readJson(validSkeleton, data), "");
    ASSERT_TRUE(data);
    const HostileJson cases[] = {
        {"another line", "3.8.99", "4.0.64", "version"},
        {"an older line", "3.8.99", "3.7.94", "version"},
        {"a parent no bone has", R"("parent":"root")", R"("parent":"nobody")", "Parent bone not found"},
        {"a slot bone no bone has", R"("bone":"b")", R"("bone":"c")", "Slot bone not found"},
        {"a weight bone past the bone list", "1,0,5,6,1]", "1,7,5,6,1]", "bone index out of range"},
        {"a negative weight bone", "1,0,5,6,1]", "1,-1,5,6,1]", "bone index out of range"},
        {"a weight count past the values", "1,0,5,6,1]", "9,0,5,6,1]", "bone count out of range"},
        {"a triangle index past the vertices", R"("triangles":[0,1,2])", R"("triangles":[0,1,3])", "triangle index out of range"},
        {"a skin slot no slot has", R"({"s":{"m")", R"({"t":{"m")", "Skin slot not found"},
        {"an unknown attachment type", R"("type":"mesh")", R"("type":"sprite")", "Unknown attachment type"},
        {"an unknown transform mode", R"("parent":"root")", R"("parent":"root","transform":"sideways")", "transform mode"},
        {"text that is not JSON", R"({"skeleton")", R"({"skeleton"[)", "Invalid skeleton JSON"},
    };
    // For example, turning the last vertex "1,0,5,6,1]" into "9,0,5,6,1]" announces nine bones,
    // which need 36 values where four remain, while "1,7,5,6,1]" names bone 7 in a list of two.
    for (const HostileJson& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = validSkeleton;
        const size_t at = text.find(c.from);
        // Stops when an edit no longer matches the skeleton text; std::string::replace would throw
        // on npos.
        ASSERT_NE(at, std::string::npos);
        text.replace(at, c.from.size(), c.to);
        const std::string error = readJson(text, data);
        // `data` held the valid skeleton before the loop, so finding it null shows that readJson
        // stored the failed read's null result.
        EXPECT_FALSE(data);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(SpineReaders, mesh_over_65535_vertices_is_refused) {
    std::string uvs, vertices;
    // Writes 65,536 vertices, one more than the limit. Both arrays get two numbers per vertex, and
    // equal lengths make the reader take the mesh as unweighted, so the vertex count is the only
    // thing wrong with it.
    for (int i = 0; i < 65536; ++i) {
        uvs += i ? ",0,0" : "0,0";
        vertices += i ? ",1,1" : "1,1";
    }
    const std::string text = R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root"}],
"skins":[{"name":"default","attachments":{"s":{"m":{"type":"mesh","path":"body","uvs":[)" + uvs + R"(],"triangles":[0,1,2],"vertices":[)" +
                             vertices + "]}}}}]}";
    std::unique_ptr<spine::SkeletonData> data;
    EXPECT_NE(readJson(text, data).find("65535"), std::string::npos);
    EXPECT_FALSE(data);
}

TEST(SpineReaders, region_missing_from_the_atlas_leaves_its_attachment_out) {
    std::string text = validSkeleton;
    // 13 is the length of "path":"body" with its quotes and colon. Only the region name changes,
    // so the rest of the skeleton still reads.
    text.replace(text.find(R"("path":"body")"), 13, R"("path":"nothing")");
    std::unique_ptr<spine::SkeletonData> data;
    // A missing region is not a read error: the skeleton loads, the skin has no entry for "m", and
    // the slot that names "m" in its setup pose starts with no attachment.
    EXPECT_EQ(readJson(text, data), "");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->getDefaultSkin()->getAttachment(0, spine::String("m")), nullptr);
    spine::Skeleton skeleton(data.get());
    EXPECT_EQ(skeleton.getSlots()[0]->getAttachment(), nullptr);
}

// A binary file cut anywhere fails cleanly (the sanitizer builds watch the reads).
TEST(SpineReaders, truncated_binary_fails_at_every_length) {
    const std::string& dir = scratchDir();
    // The script has to run before the atlas is opened, since it puts generated.atlas and the seed
    // files into the scratch directory. A non-zero exit status, for instance without python3, ends
    // the test here.
    ASSERT_EQ(std::system((std::string("python3 '") + KORRIN_SOURCE_DIR + "/tools/fixtures/spine_skeletons.py' " + dir + " 3 2").c_str()), 0);
    spine::Atlas atlas(spine::String((dir + "/generated.atlas").c_str()), nullptr, false);
    // Reads seed_3.skel and seed_4.skel, in step with the arguments "3 2" given to the script.
    for (int seed = 3; seed < 5; ++seed) {
        const std::string bytes = readTextFile(dir + "/seed_" + std::to_string(seed) + ".skel");
        spine::SkeletonBinary reader(&atlas);
        std::unique_ptr<spine::SkeletonData> whole(
            reader.readSkeletonData(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size())));
        // The full file must read, or the failures of the cut copies would prove nothing about the
        // cuts.
        ASSERT_TRUE(whole) << reader.getError().buffer();
        // Every cut, animations included.
        for (size_t length = 0; length < bytes.size(); ++length) {
            // Each cut is copied into an allocation of exactly its own length. Passing `bytes`
            // with a smaller size would let a read past the cut land in valid memory, where a
            // sanitizer sees nothing. At length 0 the vector is empty and its data pointer may be
            // null.
            std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + length);
            std::unique_ptr<spine::SkeletonData> data(reader.readSkeletonData(cut.data(), static_cast<int>(cut.size())));
            EXPECT_FALSE(data) << "cut at " << length;
            EXPECT_GT(reader.getError().length(), 0u);
        }
    }
}

TEST(SpineReaders, binary_indexes_past_their_lists_are_refused) {
    // Header "3.8.99", no strings, two bones where the second names parent 5.
    std::vector<unsigned char> bytes = {0, 7, '3', '.', '8', '.', '9', '9'};
    // Four floats of four zero bytes each.
    for (int i = 0; i < 16; ++i) bytes.push_back(0);  // x, y, width, height
    bytes.push_back(0);                               // nonessential
    bytes.push_back(0);                               // strings
    bytes.push_back(2);                               // bones
    const auto addBone = [&](const char* name, int parent) {
        // A string is stored as its length plus one, then its characters: "root" becomes 5 and
        // four bytes. The 7 in the header stands for the six characters of the version in the same
        // way, and a 0 for no string. One byte is enough only while the value stays below 128.
        bytes.push_back(static_cast<unsigned char>(std::strlen(name) + 1));
        for (const char* c = name; *c; ++c) bytes.push_back(static_cast<unsigned char>(*c));
        // The first bone has no parent field in the format, so -1 leaves the byte out. Writing one
        // for the root would shift everything after it.
        if (parent >= 0) bytes.push_back(static_cast<unsigned char>(parent));
        // Rotation, x, y, scale x, scale y, shear x, shear y and length, in the order the reader
        // takes them.
        const float values[] = {0, 0, 0, 1, 1, 0, 0, 0};
        for (float v : values) {
            uint32_t bits;
            std::memcpy(&bits, &v, 4);
            // Floats are stored high byte first whatever the host's byte order: 1.0f goes out as
            // 3F 80 00 00.
            for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<unsigned char>(bits >> shift));
        }
        bytes.push_back(0);  // transform mode
        bytes.push_back(0);  // skin required
    };
    addBone("root", -1);
    // Only "root" exists when this bone is read, so parent 5 is past the list.
    addBone("child", 5);
    spine::SkeletonBinary reader(&figuresAtlas());
    std::unique_ptr<spine::SkeletonData> data(reader.readSkeletonData(bytes.data(), static_cast<int>(bytes.size())));
    EXPECT_FALSE(data);
    EXPECT_GT(reader.getError().length(), 0u);
}

TEST(SpineAtlas, regions_take_their_texture_coordinates_from_the_page) {
    spine::Atlas& atlas = figuresAtlas();
    ASSERT_EQ(atlas.getPages().size(), 1u);
    const spine::AtlasPage& page = *atlas.getPages()[0];
    EXPECT_EQ(page.width, 256);
    EXPECT_EQ(page.height, 128);
    EXPECT_EQ(page.minFilter, spine::TextureFilter_Linear);
    EXPECT_EQ(page.uWrap, spine::TextureWrap_ClampToEdge);
    struct Expected {
        const char* name;
        bool rotate;
        float u, v, u2, v2;
        int width, height, originalWidth, originalHeight;
        float offsetX, offsetY;
    };
    // Texture coordinates are pixel positions over the page size of 256 x 128. "head" starts at
    // (2, 2) and is 60 x 40, so it ends at 62/256 and 42/128. Its original size of 64 x 48 and its
    // offset describe the untrimmed image and do not enter the coordinates.
    const Expected regions[] = {
        {"head", false, 2 / 256.f, 2 / 128.f, 62 / 256.f, 42 / 128.f, 60, 40, 64, 48, 1, 3},
        {"arm", true, 70 / 256.f, 2 / 128.f, 150 / 256.f, 32 / 128.f, 30, 80, 30, 80, 0, 0},  // stored a quarter turn: 80 x 30 on the page
        {"tail", false, 160 / 256.f, 2 / 128.f, 200 / 256.f, 22 / 128.f, 40, 20, 50, 30, 4, 6},
    };
    for (const Expected& e : regions) {
        SCOPED_TRACE(e.name);
        spine::AtlasRegion* region = atlas.findRegion(spine::String(e.name));
        ASSERT_TRUE(region);
        EXPECT_EQ(region->rotate, e.rotate);
        EXPECT_FLOAT_EQ(region->u, e.u);
        EXPECT_FLOAT_EQ(region->v, e.v);
        EXPECT_FLOAT_EQ(region->u2, e.u2);
        EXPECT_FLOAT_EQ(region->v2, e.v2);
        EXPECT_EQ(region->width, e.width);
        EXPECT_EQ(region->height, e.height);
        EXPECT_EQ(region->originalWidth, e.originalWidth);
        EXPECT_EQ(region->originalHeight, e.originalHeight);
        EXPECT_FLOAT_EQ(region->offsetX, e.offsetX);
        EXPECT_FLOAT_EQ(region->offsetY, e.offsetY);
    }
    EXPECT_EQ(atlas.findRegion(spine::String("nothing")), nullptr);
}

TEST(SpineAtlas, mesh_uvs_of_a_rotated_region_swap_axes) {
    spine::AtlasAttachmentLoader loader(&figuresAtlas());
    spine::Skin skin(spine::String("s"));
    // The loader allocates the mesh and the caller owns it, hence the unique_ptr.
    std::unique_ptr<spine::MeshAttachment> mesh(loader.newMeshAttachment(skin, spine::String("m"), spine::String("arm")));
    ASSERT_TRUE(mesh);
    const float regionUVs[] = {0, 0, 1, 0, 0.25f, 0.5f};
    for (float uv : regionUVs) mesh->getRegionUVs().add(uv);
    // Has to run after the region UVs are filled in, since it computes the page UVs from them.
    mesh->updateUVs();
    const float u = 70 / 256.f, v = 2 / 128.f, u2 = 150 / 256.f, v2 = 32 / 128.f;
    for (int i = 0; i < 3; ++i) {
        // On a turned region the mesh's v runs along the page's u, and its u runs backwards along
        // the page's v. The point (0.25, 0.5) lands at pixel 70 + 0.5 * 80 = 110 across and 2 +
        // 0.75 * 30 = 24.5 down. The short formula holds because "arm" has no trimmed border.
        EXPECT_FLOAT_EQ(mesh->getUVs()[i * 2], u + regionUVs[i * 2 + 1] * (u2 - u));
        EXPECT_FLOAT_EQ(mesh->getUVs()[i * 2 + 1], v + (1 - regionUVs[i * 2]) * (v2 - v));
    }
}

// Even-odd point test, written apart from the runtime.
bool insidePolygon(const std::vector<double>& polygon, double x, double y) {
    bool inside = false;
    // The polygon is a flat list of x, y pairs. `j` trails `i` by one vertex and starts at the
    // last one, so the closing edge is tested too.
    for (size_t i = 0, j = polygon.size() - 2; i < polygon.size(); j = i, i += 2) {
        const double xi = polygon[i], yi = polygon[i + 1], xj = polygon[j], yj = polygon[j + 1];
        // Counts the edges crossed by a ray toward larger x. The first condition also rules out
        // horizontal edges, so yj - yi is not zero in the division. A vertex exactly at height y
        // counts as below it for both of its edges, so it is not counted twice.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
}

TEST(SpineClipping, clipped_region_covers_the_intersection_with_a_concave_polygon) {
    const std::string text = R"({"bones":[{"name":"root"}],"slots":[{"name":"clip","bone":"root","attachment":"clip"},{"name":"s","bone":"root","attachment":"body"}],
"skins":[{"name":"default","attachments":{
 "clip":{"clip":{"type":"clipping","vertexCount":7,"vertices":[-40,-40, 40,-40, 40,40, 10,40, 0,-10, -10,40, -40,40]}},
 "s":{"body":{"width":64,"height":64,"rotation":20,"x":5}}}}]})";
    std::unique_ptr<spine::SkeletonData> data;
    ASSERT_EQ(readJson(text, data), "");
    spine::Skeleton skeleton(data.get());
    // The world vertices below are computed from the bone's world transform, so this has to come
    // first.
    skeleton.updateWorldTransform();
    spine::Slot& clipSlot = *skeleton.getSlots()[0];
    spine::Slot& slot = *skeleton.getSlots()[1];
    auto* region = static_cast<spine::RegionAttachment*>(slot.getAttachment());
    spine::Vector<float> quad;
    region->computeWorldVertices(slot.getBone(), quad, 0, 2);

    spine::SkeletonClipping clipper;
    // The result is the number of convex pieces the polygon was split into. The polygon has a
    // notch from its top edge down to (0, -10), so clipping against its outline as if it were
    // convex would give a wrong area.
    ASSERT_GT(clipper.clipStart(clipSlot, static_cast<spine::ClippingAttachment*>(clipSlot.getAttachment())), 0u);
    // Two triangles sharing the quad's diagonal from corner 0 to corner 2. The 6 passed below
    // counts indexes, and the 2 is the number of floats per vertex.
    unsigned short quadTriangles[] = {0, 1, 2, 2, 3, 0};
    clipper.clipTriangles(quad.buffer(), quadTriangles, 6, region->getUVs().buffer(), 2);
    const spine::Vector<float>& vertices = clipper.getClippedVertices();
    const spine::Vector<unsigned short>& triangles = clipper.getClippedTriangles();
    ASSERT_GT(triangles.size(), 0u);
    double clippedArea = 0;
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        const float* a = &vertices[triangles[t] * 2];
        const float* b = &vertices[triangles[t + 1] * 2];
        const float* c = &vertices[triangles[t + 2] * 2];
        // Half the cross product of two sides is the triangle's area, and fabs makes it
        // independent of winding. Overlapping triangles push the sum above the true area and gaps
        // pull it below.
        clippedArea += std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) / 2;
    }
    // The intersection's area by sampling a fine grid.
    const std::vector<double> clip = {-40, -40, 40, -40, 40, 40, 10, 40, 0, -10, -10, 40, -40, 40};
    std::vector<double> quadPolygon;
    for (size_t i = 0; i < 8; ++i) quadPolygon.push_back(quad[i]);
    // Every cell whose centre lies in both polygons adds 0.01. The clip polygon reaches no further
    // than 40 from either axis, so the range from -50 to 50 holds the whole intersection. A
    // smaller step costs quadratically more samples.
    const double step = 0.1;
    double sampledArea = 0;
    for (double x = -50; x < 50; x += step)
        for (double y = -50; y < 50; y += step)
            if (insidePolygon(clip, x + step / 2, y + step / 2) && insidePolygon(quadPolygon, x + step / 2, y + step / 2))
                sampledArea += step * step;
    // The half percent leaves room for cells the outline cuts through, which count fully or not at
    // all.
    EXPECT_NEAR(clippedArea, sampledArea, sampledArea * 0.005);
    // Clipped UVs stay inside the region's UV rectangle.
    for (size_t i = 0; i < clipper.getClippedUVs().size(); i += 2) {
        // The step of two visits the u of each pair, and the 1e-5 allows for rounding in the
        // interpolation.
        EXPECT_GE(clipper.getClippedUVs()[i], region->getUVs()[spine::RegionAttachment::BLX] - 1e-5f);
        EXPECT_LE(clipper.getClippedUVs()[i], region->getUVs()[spine::RegionAttachment::BRX] + 1e-5f);
    }
    // `vertices` and `triangles` refer to the clipper's own buffers, so they are read before the
    // clip ends.
    clipper.clipEnd();
    EXPECT_FALSE(clipper.isClipping());
}

TEST(SpinePathConstraint, chain_mode_turns_each_bone_toward_the_next_one) {
    std::string text = readTextFile(spineFixtureDir() + "/constraints.json");
    const std::string mixes = R"("rotateMix": 0.9, "translateMix": 0.8)";
    ASSERT_NE(text.find(mixes), std::string::npos);
    // Both mixes go to 1 because a partial mix leaves the bones between their unconstrained pose
    // and the path, where a tip need not meet the next bone.
    text.replace(text.find(mixes), mixes.size(), R"("rotateMode": "chain", "rotateMix": 1, "translateMix": 1)");
    std::unique_ptr<spine::SkeletonData> data;
    ASSERT_EQ(readJson(text, data), "");
    spine::Skeleton skeleton(data.get());
    skeleton.updateWorldTransform();
    spine::Bone& first = *skeleton.findBone(spine::String("chain4"));
    spine::Bone& second = *skeleton.findBone(spine::String("chain5"));
    // A and C are the world direction of the bone's own x axis, so the origin plus that vector
    // times the length is the tip.
    const float tipX = first.getWorldX() + first.getA() * first.getData().getLength();
    const float tipY = first.getWorldY() + first.getC() * first.getData().getLength();
    EXPECT_NEAR(tipX, second.getWorldX(), 1e-3);
    EXPECT_NEAR(tipY, second.getWorldY(), 1e-3);
    // Bones left in a straight row along the x axis would also touch tip to origin. C is about the
    // sine of the bone's world angle, so this shows that the constraint did turn it.
    EXPECT_GT(std::fabs(first.getC()), 0.01f) << "the first bone turned off the x axis";
}

TEST(SpineModes, transform_and_blend_modes_out_of_range_act_as_normal) {
    std::unique_ptr<spine::SkeletonData> data;
    ASSERT_EQ(readJson(validSkeleton, data), "");
    spine::Skeleton skeleton(data.get());
    skeleton.getBones()[1]->setRotation(30);
    skeleton.updateWorldTransform();
    // The reference values from the normal mode: at 30 degrees under an unrotated root, both are
    // cos 30, about 0.866.
    const float a = skeleton.getBones()[1]->getA(), d = skeleton.getBones()[1]->getD();
    // The mode belongs to the shared bone data, and the posed bone takes it from there on the next
    // update. The value is also past the signed 32-bit range, so it would turn negative if read as
    // an int.
    data->getBones()[1]->setTransformMode(static_cast<spine::TransformMode>(4000000000u));
    skeleton.updateWorldTransform();
    EXPECT_FLOAT_EQ(skeleton.getBones()[1]->getA(), a);
    EXPECT_FLOAT_EQ(skeleton.getBones()[1]->getD(), d);
    // 7 is past the last blend mode and falls back to normal; the Screen check shows that valid
    // modes pass through unchanged.
    EXPECT_EQ(spine::blendModeOf(static_cast<spine::BlendMode>(7)), spine::BlendMode_Normal);
    EXPECT_EQ(spine::blendModeOf(spine::BlendMode_Screen), spine::BlendMode_Screen);
}

// The whole-turn wrap of the rotation mixes, keys and constraints: every finite angle lands in
// [-180, 180) on the angle a whole number of turns away (exactly: the reduction is exact), and
// NaN and infinities pass through. Hand-picked angles (the half-turn edges, where the turn count
// stops fitting its integer, the float extremes) and random bit patterns of every size.
TEST(SpineAngles, whole_turns_wrap_any_finite_angle_and_pass_non_finite_ones) {
    const auto expectWrapped = [](float degrees) {
        const float wrapped = spine::MathUtil::wrapTurns(degrees);
        // NaN differs from itself, so it needs isnan; infinities can be compared directly, which
        // checks their sign too.
        if (!std::isfinite(degrees)) {
            EXPECT_TRUE(std::isnan(degrees) ? std::isnan(wrapped) : wrapped == degrees) << degrees;
            return;
        }
        // fmod keeps the sign of its input and gives a value between -360 and 360, so one
        // correction is enough: 359 becomes -1, and 540 leaves 180, which becomes -180.
        double exact = std::fmod(static_cast<double>(degrees), 360.0);
        if (exact >= 180) exact -= 360;
        if (exact < -180) exact += 360;
        EXPECT_EQ(static_cast<double>(wrapped), exact) << "from " << degrees;
    };
    // 5898420 is 16384 turns plus 180 and so wraps to -180, while 5898419.5, the next float below
    // it, stays at 179.5.
    const float picked[] = {0.0f, -0.0f, 179.99998f, 180.0f, -180.0f, -180.00002f, 540.0f, -540.0f, 359.0f, 1e6f,
                            -1e6f, 5898419.5f, 5898420.0f, -5898420.0f, 2147483648.0f, -2147483648.0f, 7.7e11f,
                            1e30f, FLT_MAX, -FLT_MAX, FLT_MIN, -FLT_TRUE_MIN, INFINITY, -INFINITY, NAN};
    for (float degrees : picked) expectWrapped(degrees);
    // The fixed seed gives the same sequence on each run, so a failing angle can be reproduced.
    std::mt19937 random(46);
    for (int i = 0; i < 200000; ++i) {
        const uint32_t bits = static_cast<uint32_t>(random());
        float degrees;
        std::memcpy(&degrees, &bits, sizeof degrees);
        expectWrapped(degrees);
    }
    EXPECT_EQ(spine::MathUtil::wrapTurns(123.25f), 123.25f);
    EXPECT_EQ(spine::MathUtil::wrapTurns(180.0f), -180.0f) << "the half turn counts as its negative";
}

// A transform constraint whose offset no editor writes (1e39 reads as infinity, 7.7e11 is past
// any integer count of turns): the local rotation mix poses without an integer overflow (the
// sanitizer build watches), a huge finite offset less than half a turn either way.
TEST(SpineAngles, local_transform_constraints_take_any_rotation_offset) {
    // Returns the rotation of bone "b" after the constraint, with `offset` pasted into the JSON as
    // raw text so that the reader's own number parsing is part of the test.
    const auto pose = [](const char* offset) {
        std::string text = R"({"bones":[{"name":"root"},{"name":"b","parent":"root","rotation":10},{"name":"t","parent":"root","rotation":40}],
"transform":[{"name":"c","bones":["b"],"target":"t","local":true,"rotation":OFFSET,"rotateMix":0.5,"translateMix":0,"scaleMix":0,"shearMix":0}]})";
        text.replace(text.find("OFFSET"), 6, offset);
        std::unique_ptr<spine::SkeletonData> data;
        EXPECT_EQ(readJson(text, data), "") << offset;
        // The NAN only gives the lambda something to return; the failed expectation above has
        // already marked the test as failed, even where the caller expects NaN.
        if (!data) return NAN;
        spine::Skeleton skeleton(data.get());
        skeleton.updateWorldTransform();
        // The applied rotation is the one the constraint writes; the bone's own rotation would
        // still read 10.
        return skeleton.findBone("b")->getAppliedRotation();
    };
    EXPECT_TRUE(std::isnan(pose("1e39"))) << "an infinite offset gives no turn";
    EXPECT_TRUE(std::isnan(pose("-1e39")));
    for (const char* huge : {"7.7e11", "-3e38", "2147483648"}) {
        const float rotation = pose(huge);
        // The wrapped turn is at least -180 and below 180, and the mix of 0.5 halves it, so the
        // bone ends within 90 degrees of its own 10.
        EXPECT_TRUE(rotation >= 10 - 90 && rotation < 10 + 90) << huge << " turned the bone to " << rotation;
    }
    // The turn is 40 + 20 - 10 = 50, and half of it added to 10 gives 35.
    EXPECT_FLOAT_EQ(pose("20"), 35.0f) << "halfway from 10 toward the target's 40 plus 20";
}

// readJson above depends on this difference: a null buffer there stands for no error at all.
// Copying and assigning have to keep it, or an unset string would turn into an empty one.
TEST(SpineCore, string_tells_no_buffer_from_empty) {
    const spine::String none;
    const spine::String empty("");
    EXPECT_EQ(none.buffer(), nullptr);
    ASSERT_NE(empty.buffer(), nullptr);
    EXPECT_EQ(empty.buffer()[0], 0);
    EXPECT_TRUE(none.isEmpty() && empty.isEmpty());
    EXPECT_FALSE(none == empty);
    spine::String copy(empty);
    EXPECT_NE(copy.buffer(), nullptr);
    copy = none;
    EXPECT_EQ(copy.buffer(), nullptr);
}

TEST(SpineCore, an_attachment_lives_while_a_skin_holds_it) {
    // Creating the attachment takes no reference: the count is 2 once two skins hold it. The test
    // therefore does not delete it, and the pointer must not be used after the skins are gone.
    auto* attachment = new spine::PointAttachment(spine::String("p"));
    {
        spine::Skin first(spine::String("first"));
        first.setAttachment(0, spine::String("p"), attachment);
        spine::Skin second(spine::String("second"));
        second.addSkin(&first);
        EXPECT_EQ(attachment->getRefCount(), 2);
        first.removeAttachment(0, spine::String("p"));
        EXPECT_EQ(attachment->getRefCount(), 1);
        EXPECT_EQ(second.getAttachment(0, spine::String("p")), attachment);
        // Putting the same attachment under its own key again keeps one reference.
        second.setAttachment(0, spine::String("p"), attachment);
        EXPECT_EQ(attachment->getRefCount(), 1);
    }
    // The second skin released the last reference (ASan reports a leak otherwise).
}

}  // namespace
}  // namespace korrin::testing
