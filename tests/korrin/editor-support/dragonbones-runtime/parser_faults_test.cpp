// Bad data files: every offset, count and index of a ".dbbin" or JSON file
// is checked when it is read, and a bad file fails the parse (null, a log
// line) instead of leaving an offset that a reader would follow later. Also
// the packed-mesh layout that the engine's slot reads at fixed offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include <unistd.h>

#include "korrin/editor-support/dragonbones-runtime/DragonBonesTestKit.h"

namespace {

using namespace dbtest;

// The binary form of fixtures/NAME_ske.json, made by our writer (once per process).
std::string writerBinary(const std::string& name) {
    // One file per process: ctest runs the cases of this program side by side.
    const std::string out = std::string(KORRIN_BINARY_DIR) + "/fixtures/dragonbones-" + name + "_ske." +
                            std::to_string(getpid()) + ".dbbin";
    // Runs the Python fixture writer on the JSON fixture; mkdir -p comes first so that the output
    // directory exists on a fresh build tree and is no error on a used one.
    run("mkdir -p " + std::string(KORRIN_BINARY_DIR) + "/fixtures && python3 " + std::string(KORRIN_SOURCE_DIR) +
        "/tools/fixtures/dragonbones_fixtures.py --dbbin " + fixtureDir() + "/" + name + "_ske.json " + out);
    // The bytes are kept in memory and the file is removed at once, so runs don't pile up files
    // named after their process ids.
    std::string bytes = readFile(out);
    std::remove(out.c_str());
    return bytes;
}

// The static is filled on the first call, so the script runs once per process. The result is
// returned by value, and a caller may change its copy without spoiling the file for later tests.
std::string meshBinary() {
    static const std::string bytes = writerBinary("mesh");
    return bytes;
}

// A file taken apart for damaging: the JSON header as an editable tree and the packed arrays
// behind it as raw bytes. The header's "offset" list gives byte positions within block, not within
// the file.
struct Binary {
    rapidjson::Document header;
    std::string block;
};

// Bytes 8 to 11 hold the header's length, the header starts at 12 and the block follows it: with a
// length of 400 the block starts at byte 412. Nothing is checked here, so the input must be a
// whole file from the writer. The length is copied out with memcpy because the bytes need not be
// aligned for a uint32_t.
Binary split(const std::string& bytes) {
    Binary b;
    uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 8, 4);
    b.header.Parse(bytes.data() + 12, length);
    b.block = bytes.substr(12 + length);
    return b;
}

// Reverses split after the damage. The header is written anew and padded with spaces, which JSON
// ignores, until the block starts at a multiple of four: a header of 101 bytes ends at 113 and
// gets three spaces, so the block starts at 116.
std::string join(const Binary& b) {
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    b.header.Accept(writer);
    std::string header = text.GetString();
    while ((12 + header.size()) % 4) header += ' ';
    // Taken after the padding, so that the stored length covers the spaces; otherwise the block
    // would be looked for too early and each case would fail for that reason instead of its own
    // damage.
    const uint32_t length = static_cast<uint32_t>(header.size());
    std::string out = "DBDT";
    // The length of 4 is given because a plain C string would end at its first zero byte and add
    // nothing.
    out += std::string("\0\0\0\1", 4);
    out.append(reinterpret_cast<const char*>(&length), 4);
    return out + header + b.block;
}

// Returns a reference into the header's tree, so a change made through it ends up in the joined
// file. It finds the slot by name in the first skin and takes its first display. A missing slot
// throws, so a renamed fixture slot stops the test instead of letting a case pass undamaged.
rapidjson::Value& meshDisplay(rapidjson::Document& header, const char* slot) {
    for (auto& s : header["armature"][0]["skin"][0]["slot"].GetArray()) {
        if (std::string(s["name"].GetString()) == slot) return s["display"][0];
    }
    throw std::runtime_error("no slot");
}

// The element is counted in 16-bit units from the start of the block. That makes it an index of
// the int array as well, because the mesh fixture's block begins with that array.
void setInt16(std::string& block, std::size_t element, int16_t value) {
    std::memcpy(&block[element * 2], &value, 2);
}

// Uses a factory of its own for each call, so no data from an earlier case can answer for this
// one. The byte count is passed along because binary data has no terminator.
bool parses(const std::string& bytes) {
    TestFactory factory;
    DragonBonesData* data = factory.parseDragonBonesData(bytes.data(), "", 1.0f, bytes.size());
    return data != nullptr;
}

// The control for the damage cases: if the file failed as written, they would pass without testing
// anything.
TEST(DragonBonesBinaryFaults, the_untouched_file_parses) { EXPECT_TRUE(parses(meshBinary())); }

// Cuts the file at each length short of the whole, so that every header field and array ends too
// early at some point. Lengths below four are not handed to the parser; the parse itself is
// exercised from four bytes up.
TEST(DragonBonesBinaryFaults, every_truncation_fails_cleanly) {
    const std::string bytes = meshBinary();
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        TestFactory factory;
        // A copy of exactly `length` bytes, so that ASan sees any read past it.
        std::unique_ptr<char[]> copy(new char[length ? length : 1]);
        std::memcpy(copy.get(), bytes.data(), length);
        DragonBonesData* data = length >= 4 ? factory.parseDragonBonesData(copy.get(), "", 1.0f, length) : nullptr;
        EXPECT_EQ(data, nullptr) << "a file cut at " << length << " bytes parsed";
    }
}

TEST(DragonBonesBinaryFaults, hostile_offsets_counts_and_indices_fail_the_parse) {
    // Int array of the mesh fixture: "plain" mesh record at 0 (4 vertices,
    // 2 triangles), "skinned" after it with its weight record.
    const struct {
        const char* name;
        // Each function makes one change. Elements 0 to 4 of the block belong to "plain": vertex
        // count, triangle count, float offset, weight offset and first triangle index. Writing 4
        // to element 4 names a fifth vertex where 0 to 3 exist, and -2 in element 2 reads as 65534
        // when taken unsigned, far past the floats.
        std::function<void(Binary&)> damage;
    } cases[] = {
        {"tag", [](Binary& b) { b.header.SetObject(); }},
        {"array offsets missing", [](Binary& b) { b.header.RemoveMember("offset"); }},
        {"int array past the block", [](Binary& b) { b.header["offset"][1].SetInt(1 << 20); }},
        {"float array length not whole floats", [](Binary& b) { b.header["offset"][3].SetInt(b.header["offset"][3].GetInt() - 2); }},
        {"negative offset", [](Binary& b) { b.header["offset"][2].SetInt(-4); }},
        {"mesh offset past the int array", [](Binary& b) { meshDisplay(b.header, "plain")["offset"].SetInt(100000); }},
        {"mesh offset not a number", [](Binary& b) { meshDisplay(b.header, "plain")["offset"].SetString("0"); }},
        {"vertex count beyond the floats", [](Binary& b) { setInt16(b.block, 0, 30000); }},
        {"negative vertex count", [](Binary& b) { setInt16(b.block, 0, -3); }},
        {"triangle count beyond the ints", [](Binary& b) { setInt16(b.block, 1, 20000); }},
        {"triangle index out of the vertices", [](Binary& b) { setInt16(b.block, 4, 4); }},
        {"negative triangle index", [](Binary& b) { setInt16(b.block, 5, -1); }},
        {"float offset beyond the floats", [](Binary& b) { setInt16(b.block, 2, -2); }},
        {"weight offset past the ints", [](Binary& b) {
             // Entry 3 of a mesh record is the position of its weight record in the int array.
             const int o = meshDisplay(b.header, "skinned")["offset"].GetInt();
             setInt16(b.block, o + 3, 30000);
         }},
        {"weight bone index out of the armature", [](Binary& b) {
             // The weight record starts with its bone count and its float offset, so its first
             // bone index is at +2. The record's position is read from the mesh record and not
             // assumed.
             const int o = meshDisplay(b.header, "skinned")["offset"].GetInt();
             int16_t weightOffset;
             std::memcpy(&weightOffset, &b.block[(o + 3) * 2], 2);
             setInt16(b.block, weightOffset + 2, 99);
         }},
        {"vertex weight outside the weight's bones", [](Binary& b) {
             const int o = meshDisplay(b.header, "skinned")["offset"].GetInt();
             int16_t weightOffset;
             std::memcpy(&weightOffset, &b.block[(o + 3) * 2], 2);
             // Skips the two leading entries, the two bone indices and the first vertex's bone
             // count. The value there picks one of the weight's own bones, 0 or 1, so 5 is out of
             // range even if the armature had that many bones.
             setInt16(b.block, weightOffset + 2 + 2 + 1, 5);  // first vertex: its only bone index
         }},
        {"animation timeline past the timeline array", [](Binary& b) {
             rapidjson::Value animation(rapidjson::kObjectType);
             // The new values must come from the header's own allocator, since they become part of
             // its tree and have to live as long as it does.
             auto& a = b.header.GetAllocator();
             animation.AddMember("name", "walk", a);
             rapidjson::Value offsets(rapidjson::kArrayType);
             offsets.PushBack(0, a).PushBack(0, a).PushBack(0, a);
             animation.AddMember("offset", offsets, a);
             // The draw-order timeline is given as a bare position in the timeline array, and 40
             // lies past its end. The three zero offsets above are in range, so the position is
             // what has to fail.
             animation.AddMember("zOrder", 40, a);
             rapidjson::Value list(rapidjson::kArrayType);
             list.PushBack(animation, a);
             b.header["armature"][0].AddMember("animation", list, a);
         }},
    };
    for (const auto& c : cases) {
        // Split anew for each case because the damage changes the tree and the block in place; a
        // shared copy would add up the faults and hide a check that is missing.
        Binary b = split(meshBinary());
        c.damage(b);
        // The join writes a matching header length and padding, so the container is well formed
        // and the failure has to come from the damaged value.
        EXPECT_FALSE(parses(join(b))) << c.name;
    }
}

// Made once per process like the mesh file, from the fixture whose animations have bone, slot,
// deform, IK, draw-order and action timelines.
std::string animationBinary() {
    static const std::string bytes = writerBinary("anim_kinds");
    return bytes;
}

// An element of one of the block's 16-bit arrays (offset index 4: frame
// ints, 8: frames, 10: timelines).
void setElement(Binary& b, int array, std::size_t element, int value) {
    // The header's "offset" entry is a byte position and the element counts 16-bit values, hence
    // the factor of two for the element alone: element 3 of an array at byte 200 is at byte 206.
    const std::size_t at = static_cast<std::size_t>(b.header["offset"][array].GetInt()) + element * 2;
    // Values above 32767 keep their 16 bits: 60000 is stored as -5536 and gives 60000 again when
    // read unsigned, so a case can write an unsigned offset too large for the array.
    const int16_t v = static_cast<int16_t>(value);
    std::memcpy(&b.block[at], &v, 2);
}
// Reads unsigned, because the callers use the values as positions and counts; a stored -1 would
// come back as 65535.
int element(const Binary& b, int array, std::size_t element) {
    const std::size_t at = static_cast<std::size_t>(b.header["offset"][array].GetInt()) + element * 2;
    uint16_t v;
    std::memcpy(&v, &b.block[at], 2);
    return v;
}
// Gives a reference into the tree, so cases can overwrite an animation's offsets and maps through
// it.
rapidjson::Value& animationOf(Binary& b, const char* name) {
    for (auto& a : b.header["armature"][0]["animation"].GetArray()) {
        if (std::string(a["name"].GetString()) == name) return a;
    }
    throw std::runtime_error("no animation");
}
// The timeline-array position of a timeline listed in an animation's map.
int timelineOf(Binary& b, const char* animation, const char* map, const char* name, int type) {
    // The list alternates between a timeline's type and its position in the timeline array, so
    // [12, 40, 11, 60] would put type 12 at 40. The loop steps by two to compare types with types
    // and never a position.
    const rapidjson::Value& list = animationOf(b, animation)[map][name];
    for (rapidjson::SizeType i = 0; i < list.Size(); i += 2) {
        if (list[i].GetInt() == type) return list[i + 1].GetInt();
    }
    throw std::runtime_error("no timeline");
}
// The frame-array position of key `key` of that timeline.
int keyFrameOf(Binary& b, const char* animation, int timeline, int key) {
    // A timeline has five leading entries and then one per key, holding the key's position
    // relative to the animation's own part of the frame array; entry 2 of the animation's "offset"
    // is where that part starts. With a timeline at 100, key 1 is read from element 106 and added
    // to that start.
    return animationOf(b, animation)["offset"][2].GetInt() + element(b, 10, static_cast<std::size_t>(timeline + 5 + key));
}

// The cases follow the chain a reader takes: the animation's offsets, the timeline's position and
// kind, its leading entries, its keys, and the values the keys lead to. Each breaks one link and
// leaves those before it intact, so that the parser gets as far as the check in question.
TEST(DragonBonesBinaryFaults, hostile_animation_sections_fail_the_parse) {
    // Indices into the header's "offset" list; setElement looks up there where each array starts.
    enum { FrameInts = 4, Frames = 8, Timelines = 10 };
    const struct {
        const char* name;
        std::function<void(Binary&)> damage;
    } cases[] = {
        {"animation frames past the frame array", [](Binary& b) { animationOf(b, "a")["offset"][2].SetInt(1 << 20); }},
        {"timeline past the timeline array", [](Binary& b) { animationOf(b, "a")["bone"]["b1"][1].SetInt(60000); }},
        {"timeline of another kind in the bone map", [](Binary& b) { animationOf(b, "a")["bone"]["b1"][0].SetInt(20); }},
        {"timeline of an unknown kind", [](Binary& b) { animationOf(b, "a")["slot"]["s2"][0].SetInt(99); }},
        {"key frame count past the timeline array", [](Binary& b) {
             // Entry 2 of a timeline is its number of keys; 30000 of them would run past the end
             // of the array.
             setElement(b, Timelines, static_cast<std::size_t>(timelineOf(b, "a", "bone", "b1", 12) + 2), 30000);
         }},
        {"no key frames", [](Binary& b) { setElement(b, Timelines, static_cast<std::size_t>(timelineOf(b, "a", "bone", "b1", 12) + 2), 0); }},
        {"time scale of 0", [](Binary& b) { setElement(b, Timelines, static_cast<std::size_t>(timelineOf(b, "a", "bone", "b1", 12)), 0); }},
        {"key frame past the frame array", [](Binary& b) {
             // Entry 5 is the first key's position in the frame array, the first entry after the
             // five leading ones.
             setElement(b, Timelines, static_cast<std::size_t>(timelineOf(b, "a", "bone", "b1", 12) + 5), 30000);
         }},
        {"key frames out of order", [](Binary& b) {
             const int t = timelineOf(b, "a", "bone", "b1", 12);
             // A frame record starts with its frame number, so -1 puts the second key before the
             // first.
             setElement(b, Frames, static_cast<std::size_t>(keyFrameOf(b, "a", t, 1)), -1);
         }},
        {"unknown tween type", [](Binary& b) {
             const int t = timelineOf(b, "a", "bone", "b1", 12);
             // The entry after the frame number is the tween type.
             setElement(b, Frames, static_cast<std::size_t>(keyFrameOf(b, "a", t, 0) + 1), 9);
         }},
        {"curve samples past the frame array", [](Binary& b) {
             const int t = timelineOf(b, "a", "bone", "b1", 12);
             const int f = keyFrameOf(b, "a", t, 0);
             // The type is set to 2, a sampled curve, so that the next entry is read as the number
             // of samples; without this step the 30000 might never be looked at.
             setElement(b, Frames, static_cast<std::size_t>(f + 1), 2);
             setElement(b, Frames, static_cast<std::size_t>(f + 2), 30000);
         }},
        {"rotation values past the frame-float array", [](Binary& b) {
             // Entry 4 is where the timeline's values start; 60000 fits the 16 bits as an unsigned
             // number and still lies past the array.
             setElement(b, Timelines, static_cast<std::size_t>(timelineOf(b, "a", "bone", "b1", 12) + 4), 60000);
         }},
        {"colour record past the int array", [](Binary& b) {
             const int t = timelineOf(b, "a", "slot", "s2", 21);
             // A colour key's value is itself a position in the int array. The place that holds it
             // is the animation's start in the frame-int array plus the timeline's value offset
             // from entry 4.
             const int base = animationOf(b, "a")["offset"][0].GetInt() + element(b, Timelines, static_cast<std::size_t>(t + 4));
             setElement(b, FrameInts, static_cast<std::size_t>(base), 30000);
         }},
        {"deform of no mesh", [](Binary& b) {
             const int t = timelineOf(b, "a", "slot", "m", 22);
             // Entry 3 of a deform timeline leads to a small record in the frame-int array,
             // relative to the animation's start there. Its first value is the position of the
             // mesh record, and no mesh starts at 3.
             const int header = animationOf(b, "a")["offset"][0].GetInt() + element(b, Timelines, static_cast<std::size_t>(t + 3));
             setElement(b, FrameInts, static_cast<std::size_t>(header), 3);
         }},
        {"deform count other than its mesh's", [](Binary& b) {
             const int t = timelineOf(b, "a", "slot", "m", 22);
             const int header = animationOf(b, "a")["offset"][0].GetInt() + element(b, Timelines, static_cast<std::size_t>(t + 3));
             // Both counts get the same value, so that they agree with each other and the
             // comparison with the mesh is what has to fail.
             setElement(b, FrameInts, static_cast<std::size_t>(header + 1), 200);
             setElement(b, FrameInts, static_cast<std::size_t>(header + 2), 200);
         }},
        {"IK values past the frame-int array", [](Binary& b) {
             setElement(b, Timelines, static_cast<std::size_t>(timelineOf(b, "ik", "ik", "ik1", 30) + 4), 60000);
         }},
        {"draw-order frame naming a missing slot", [](Binary& b) {
             // An animation has one draw-order timeline, so its position stands directly under
             // "zOrder" and not in a list of type and position pairs. The same holds for "action"
             // below.
             const int t = animationOf(b, "b")["zOrder"].GetInt();
             // After the frame number and the slot count at +1 come the slots in their new order;
             // 7 names none of the armature's slots.
             setElement(b, Frames, static_cast<std::size_t>(keyFrameOf(b, "b", t, 0) + 2), 7);
         }},
        {"draw-order frame of another slot count", [](Binary& b) {
             const int t = animationOf(b, "b")["zOrder"].GetInt();
             setElement(b, Frames, static_cast<std::size_t>(keyFrameOf(b, "b", t, 0) + 1), 2);
         }},
        {"action frame naming a missing action", [](Binary& b) {
             const int t = animationOf(b, "a")["action"].GetInt();
             // Here +2 is the first action index of the frame.
             setElement(b, Frames, static_cast<std::size_t>(keyFrameOf(b, "a", t, 0) + 2), 40);
         }},
    };
    // Shows that the undamaged file passes, and stops the test if not, as the failures below would
    // then prove nothing.
    ASSERT_TRUE(parses(animationBinary()));
    for (const auto& c : cases) {
        Binary b = split(animationBinary());
        c.damage(b);
        EXPECT_FALSE(parses(join(b))) << c.name;
    }
}

// Kept once per process like the two files above, from the fixture with the surface bone "surf".
std::string surfaceBinary() {
    static const std::string bytes = writerBinary("surface");
    return bytes;
}

rapidjson::Value& boneOf(Binary& b, const char* name) {
    for (auto& bone : b.header["armature"][0]["bone"].GetArray()) {
        if (std::string(bone["name"].GetString()) == name) return bone;
    }
    throw std::runtime_error("no bone");
}

// A surface's lattice follows from its segment counts and must match its own vertices and the
// timelines that deform it. The cases break the counts, the vertices, and the link between
// timeline and lattice.
TEST(DragonBonesBinaryFaults, hostile_surfaces_fail_the_parse) {
    enum { FrameInts = 4 };
    const struct {
        const char* name;
        std::function<void(Binary&)> damage;
    } cases[] = {
        {"no segments", [](Binary& b) { boneOf(b, "surf")["segmentX"].SetInt(0); }},
        {"more segments than vertices", [](Binary& b) { boneOf(b, "surf")["segmentY"].SetInt(3); }},
        {"vertices of text", [](Binary& b) { boneOf(b, "surf")["vertices"][1].SetString("x"); }},
        {"lattice as a record of the int array (not read by the official runtime of this line)", [](Binary& b) {
             rapidjson::Value& surface = boneOf(b, "surf");
             // The vertices go and a position within the int array takes their place. The position
             // itself is valid, so the refusal has to come from the missing vertices.
             surface.RemoveMember("vertices");
             surface.AddMember("offset", 0, b.header.GetAllocator());
         }},
        {"timeline of another kind in the surface map", [](Binary& b) { animationOf(b, "warp")["surface"]["surf"][0].SetInt(22); }},
        {"timeline other than its lattice's size", [](Binary& b) {
             const int t = timelineOf(b, "warp", "surface", "surf", 50);
             const int header = animationOf(b, "warp")["offset"][0].GetInt() + element(b, 10, static_cast<std::size_t>(t + 3));
             // The two counts are changed together, as in the deform case, so that they disagree
             // with the lattice and not with each other.
             setElement(b, FrameInts, static_cast<std::size_t>(header + 1), 12);
             setElement(b, FrameInts, static_cast<std::size_t>(header + 2), 12);
         }},
        {"timeline values past the frame-float array", [](Binary& b) {
             const int t = timelineOf(b, "warp", "surface", "surf", 50);
             const int header = animationOf(b, "warp")["offset"][0].GetInt() + element(b, 10, static_cast<std::size_t>(t + 3));
             // Entry 4 of the record is where the deform values start in the frame-float array.
             setElement(b, FrameInts, static_cast<std::size_t>(header + 4), 30000);
         }},
    };
    ASSERT_TRUE(parses(surfaceBinary()));
    for (const auto& c : cases) {
        Binary b = split(surfaceBinary());
        c.damage(b);
        EXPECT_FALSE(parses(join(b))) << c.name;
    }
}

TEST(DragonBonesBinaryFaults, data_at_an_odd_address_reads_the_same) {
    const std::string bytes = meshBinary();
    // The array from new is suitably aligned, so its second byte has an odd address. Even
    // positions in the file then become odd ones in memory, and a reader that cast the pointer to
    // int16_t or float would make a misaligned access.
    std::unique_ptr<char[]> shifted(new char[bytes.size() + 1]);
    std::memcpy(shifted.get() + 1, bytes.data(), bytes.size());
    TestFactory aligned, odd;
    DragonBonesData* a = aligned.parseDragonBonesData(bytes.data(), "", 1.0f, bytes.size());
    DragonBonesData* b = odd.parseDragonBonesData(shifted.get() + 1, "", 1.0f, bytes.size());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->intArrayStorage, b->intArrayStorage);
    EXPECT_EQ(a->floatArrayStorage, b->floatArrayStorage);
}

// The length can't be found by looking for a terminator, since zero bytes follow right after the
// four-byte tag. A length of 0 therefore has to be refused and not guessed.
TEST(DragonBonesBinaryFaults, binary_data_without_its_length_is_refused) {
    const std::string bytes = meshBinary();
    TestFactory factory;
    EXPECT_EQ(factory.parseDragonBonesData(bytes.data(), "", 1.0f, 0), nullptr);
}

// The fields are pasted in after a comma and before the closing brace, so they need no comma at
// either end. There are two bones, root at 0 and b at 1; weights that name bone 5 or a pose for
// bone 7 are out of range for that reason.
std::string meshJson(const std::string& displayFields) {
    return R"({"name":"t","version":"5.5","armature":[{"name":"a","bone":[{"name":"root"},{"name":"b","parent":"root"}],)"
           R"("slot":[{"name":"s","parent":"root"}],"skin":[{"slot":[{"name":"s","display":[{"type":"mesh","name":"m",)" +
           displayFields + "}]}]}]}]}";
}

// An armature of two slots (one with a mesh "m") and one animation with `timelines`.
std::string animationJson(const std::string& timelines) {
    // Slot s has index 0 and u index 1, and a "zOrder" list holds pairs of slot and offset.
    // [0,1,1,0] moves slot 0 to place 1 and leaves slot 1 there too, so they collide; [1,-1,0,1]
    // would be a valid swap if its slots were in ascending order.
    return R"({"name":"t","version":"5.5","armature":[{"name":"a","bone":[{"name":"r"}],)"
           R"("slot":[{"name":"s","parent":"r"},{"name":"u","parent":"r"}],"skin":[{"slot":[{"name":"s","display":[)"
           R"({"type":"mesh","name":"m","vertices":[0,0,1,0,1,1],"uvs":[0,0,1,0,1,1],"triangles":[0,1,2]}]}]}],)"
           R"("animation":[{"name":"x","duration":4,)" + timelines + "}]}]}";
}

// An armature with a surface bone "f" of `fields` and an animation with `timeline` as its surface timeline.
std::string surfaceJson(const std::string& fields, const std::string& timeline) {
    // An empty timeline leaves the "surface" member out altogether, so that a case about the
    // lattice can't fail over an empty entry. The lattice needs (segmentX + 1) * (segmentY + 1)
    // points: one segment each way takes four, or eight numbers.
    return R"({"name":"t","version":"5.5","armature":[{"name":"a","bone":[{"name":"r"},{"name":"f","type":"surface","parent":"r",)" +
           fields + R"(}],"animation":[{"name":"x","duration":4)" + (timeline.empty() ? "" : ",\"surface\":[" + timeline + "]") +
           "}]}]}";
}

TEST(DragonBonesJsonFaults, hostile_files_fail_the_parse) {
    // Four vertices, 0 to 3, with as many uvs and a trailing comma for the fields that follow.
    // Weights list a count and then bone and weight pairs for each vertex, so one bone per vertex
    // takes twelve numbers: six end after the second vertex, and a last count of 9 runs past the
    // end.
    const std::string square = R"("vertices":[0,0,1,0,1,1,0,1],"uvs":[0,0,1,0,1,1,0,1],)";
    const struct {
        const char* name;
        // The frame limit is met through durations: a first frame of 40000 puts the second key at
        // frame 40000, which a signed 16-bit frame number can't hold.
        std::string json;
    } cases[] = {
        {"not JSON", "{\"name\":"},
        {"old version", R"({"name":"t","version":"4.5","armature":[]})"},
        {"no version", R"({"name":"t","armature":[]})"},
        {"triangle index out of the vertices", meshJson(square + R"("triangles":[0,1,4])")},
        {"fractional triangle index", meshJson(square + R"("triangles":[0,1,2.5])")},
        {"triangle list not whole triangles", meshJson(square + R"("triangles":[0,1])")},
        {"uvs differ from the vertices", meshJson(R"("vertices":[0,0,1,0,1,1],"uvs":[0,0,1,0],"triangles":[0,1,2])")},
        {"odd vertex list", meshJson(R"("vertices":[0,0,1,0,1],"uvs":[0,0,1,0,1],"triangles":[0,1,2])")},
        {"string in the vertices", meshJson(R"("vertices":[0,"x",1,0,1,1],"uvs":[0,0,1,0,1,1],"triangles":[0,1,2])")},
        {"weight names a missing bone", meshJson(square + R"("triangles":[0,1,2],"weights":[1,5,1,1,0,1,1,0,1,1,0,1])")},
        {"weights end early", meshJson(square + R"("triangles":[0,1,2],"weights":[1,0,1,1,0,1])")},
        {"weight count runs past the list", meshJson(square + R"("triangles":[0,1,2],"weights":[1,0,1,1,0,1,1,0,1,9,0,1])")},
        {"bone pose names a missing bone", meshJson(square + R"("triangles":[0,1,2],"weights":[1,0,1,1,0,1,1,0,1,1,0,1],"bonePose":[7,1,0,0,1,0,0])")},
        {"linked mesh without its source", meshJson(R"("share":"nothing")")},
        {"slot on a missing bone", R"({"name":"t","version":"5.5","armature":[{"name":"a","bone":[{"name":"r"}],"slot":[{"name":"s","parent":"x"}]}]})"},
        {"bone parent missing", R"({"name":"t","version":"5.5","armature":[{"name":"a","bone":[{"name":"r","parent":"q"}]}]})"},
        {"bone parents in a cycle", R"({"name":"t","version":"5.5","armature":[{"name":"a","bone":[{"name":"p","parent":"q"},{"name":"q","parent":"p"}]}]})"},
        {"ik target inside its chain", R"({"name":"t","version":"5.5","armature":[{"name":"a","bone":[{"name":"r"},{"name":"u","parent":"r"},{"name":"l","parent":"u"}],"ik":[{"bone":"l","target":"l","chain":1}]}]})"},
        {"ik on a missing bone", R"({"name":"t","version":"5.5","armature":[{"name":"a","bone":[{"name":"r"}],"ik":[{"bone":"x","target":"r"}]}]})"},
        {"draw-order pairs out of slot order", animationJson(R"("zOrder":{"frame":[{"zOrder":[1,-1,0,1]}]})")},
        {"draw-order move past the slots", animationJson(R"("zOrder":{"frame":[{"zOrder":[0,5]}]})")},
        {"two slots moved onto one place", animationJson(R"("zOrder":{"frame":[{"zOrder":[0,1,1,0]}]})")},
        {"draw-order slot past any integer", animationJson(R"("zOrder":{"frame":[{"zOrder":[1e30,0]}]})")},
        {"draw-order move past any integer", animationJson(R"("zOrder":{"frame":[{"zOrder":[0,1e30]}]})")},
        {"draw-order move back past any integer", animationJson(R"("zOrder":{"frame":[{"zOrder":[1,-1e30]}]})")},
        {"curve of three numbers", animationJson(R"("bone":[{"name":"r","translateFrame":[{"duration":2,"curve":[0,1,1]},{"duration":0}]}])")},
        {"curve of text", animationJson(R"("bone":[{"name":"r","rotateFrame":[{"duration":2,"curve":[0,"a",1,1]},{"duration":0}]}])")},
        {"frames beyond frame 32767", animationJson(R"("bone":[{"name":"r","translateFrame":[{"duration":40000},{"duration":1}]}])")},
        {"deform vertices of text", animationJson(R"("ffd":[{"name":"m","slot":"s","frame":[{"vertices":["x"]}]}])")},
        {"surface without segments", surfaceJson(R"("segmentX":0,"segmentY":1,"vertices":[0,0,1,0,0,1,1,1])", "")},
        {"surface vertices short of its lattice", surfaceJson(R"("segmentX":1,"segmentY":1,"vertices":[0,0,1,0,0,1])", "")},
        {"surface vertices of text", surfaceJson(R"("segmentX":1,"segmentY":1,"vertices":[0,0,1,0,0,1,1,"x"])", "")},
        {"surface without vertices", surfaceJson(R"("segmentX":1,"segmentY":1)", "")},
        {"surface timeline vertices of text",
         surfaceJson(R"("segmentX":1,"segmentY":1,"vertices":[0,0,1,0,0,1,1,1])", R"({"name":"f","frame":[{"vertices":["x"]}]})")},
    };
    for (const auto& c : cases) {
        TestFactory factory;
        EXPECT_EQ(factory.parseDragonBonesData(c.json.c_str()), nullptr) << c.name;
    }
    // The same builders with sound fields must parse, or the cases above might fail over a slip in
    // the shared text. Moving slot 0 by 1 is enough for a valid draw order, as slot 1 takes the
    // place left free.
    TestFactory factory;
    EXPECT_NE(factory.parseDragonBonesData(animationJson(R"("zOrder":{"frame":[{"zOrder":[0,1]}]})").c_str()), nullptr)
        << "the well-formed animation the cases break";
    // A surface frame may list fewer numbers than the lattice has: one is accepted here for a
    // lattice of eight.
    EXPECT_NE(factory.parseDragonBonesData(surfaceJson(R"("segmentX":1,"segmentY":1,"vertices":[0,0,1,0,0,1,1,1])",
                                                       R"({"name":"f","frame":[{"vertices":[1]}]})")
                                               .c_str()),
              nullptr)
        << "the well-formed surface the cases break";
}

// These numbers don't fail the file as a bad index does; they are cut toward zero and held at the
// nearest end of the int range, which avoids the undefined conversion of a double that an int
// can't hold.
TEST(DragonBonesJsonFaults, whole_numbers_past_the_int_range_are_held_at_its_ends) {
    // User integers, a display's type and an action's type come as JSON numbers of any size.
    const std::string json =
        R"({"name":"t","version":"5.5","userData":{"ints":[2.9,-2.9,-0,2147483648,-2147483649,1e30,-1e300]},)"
        R"("armature":[{"name":"a","bone":[{"name":"r"}],"slot":[{"name":"s","parent":"r"}],)"
        R"("skin":[{"slot":[{"name":"s","display":[{"type":1e30,"name":"odd"},{"name":"plain"}]}]}],)"
        R"("defaultActions":[{"type":-1e30,"name":"x"}]}]})";
    TestFactory factory;
    DragonBonesData* data = factory.parseDragonBonesData(json.c_str());
    ASSERT_NE(data, nullptr) << BaseFactory::_jsonParser.lastError();
    ASSERT_NE(data->userData, nullptr);
    // 2.9 and -2.9 lose their fraction toward zero, and 2147483648 and -2147483649, one past
    // either end, become the ends themselves, as do 1e30 and -1e300.
    EXPECT_EQ(data->userData->ints, (std::vector<int>{2, -2, 0, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN}));
    ArmatureData* armature = data->getArmature("a");
    ASSERT_NE(armature, nullptr);
    ASSERT_EQ(armature->defaultActions.size(), 1u);
    // The type keeps the held value although it may match no named action, so it is compared as an
    // int.
    EXPECT_EQ(static_cast<int>(armature->defaultActions[0]->type), INT32_MIN);
}

// Runs the same checks on both forms of one fixture, since code that reads the arrays by position
// can't tell which parser filled them. A change to the order of a record's entries has to be made
// in both parsers and in such readers.
TEST(DragonBonesPackedLayout, mesh_records_read_at_fixed_offsets_in_json_and_binary) {
    const std::string json = readFile(fixtureDir() + "/mesh_ske.json");
    const std::string binary = meshBinary();
    for (const bool isBinary : {false, true}) {
        TestFactory factory;
        DragonBonesData* data = isBinary ? factory.parseDragonBonesData(binary.data(), "", 1.0f, binary.size())
                                         : factory.parseDragonBonesData(json.c_str());
        ASSERT_NE(data, nullptr);
        ArmatureData* armature = data->getArmature("main");
        const MeshDisplayData* plain = armature->getMesh("default", "plain", "quad");
        const MeshDisplayData* skinned = armature->getMesh("default", "skinned", "arm");
        ASSERT_TRUE(plain && skinned);
        const int16_t* ints = data->intArray;
        const float* floats = data->floatArray;
        const unsigned o = plain->vertices.offset;
        EXPECT_EQ(ints[o + 0], 4) << "vertex count";
        EXPECT_EQ(ints[o + 1], 2) << "triangle count";
        EXPECT_EQ(ints[o + 3], -1) << "no weights";
        // Float offsets are stored in 16-bit entries and read unsigned, which doubles their reach
        // to 65535.
        const unsigned f = static_cast<uint16_t>(ints[o + 2]);
        EXPECT_FLOAT_EQ(floats[f + 2], 20.0f) << "second vertex x";
        // Each vertex takes two floats, so the four vertices fill f to f + 7 and the uvs start at
        // f + 8; the second vertex and the second uv are two floats into their lists.
        EXPECT_FLOAT_EQ(floats[f + 8 + 2], 1.0f) << "second uv u, after the 4 vertices";
        // The indices start after the four leading entries, and two triangles have six of them, so
        // the last is at +5.
        EXPECT_EQ(ints[o + 4 + 5], 3) << "last triangle index";
        const unsigned s = skinned->vertices.offset;
        ASSERT_NE(skinned->vertices.weight, nullptr);
        const unsigned w = skinned->vertices.weight->offset;
        // The weight's position is kept both in its own object and in entry 3 of the mesh record,
        // and the two must agree; the cast matches the width of the entry.
        EXPECT_EQ(ints[s + 3], static_cast<int16_t>(w));
        EXPECT_EQ(ints[w + 0], 2) << "weight bone count";
        // The sum over all vertices of the bones that act on each, and so the number of weights;
        // it is kept beside the arrays and not in the weight record checked here.
        EXPECT_EQ(skinned->vertices.weight->count, 8u) << "influences";
        const unsigned wf = static_cast<uint16_t>(ints[w + 1]);
        EXPECT_FLOAT_EQ(floats[wf], 1.0f) << "first weight";
        // Past the two leading entries and the two bone indices begin the vertices, each with a
        // bone count followed by that many indices.
        EXPECT_EQ(ints[w + 2 + 2], 1) << "first vertex: one bone";
    }
}

TEST(DragonBonesPackedLayout, float_offsets_past_32767_are_stored_as_int16_and_read_unsigned) {
    // A first mesh of 8,200 vertices fills 32,800 floats: the second mesh's
    // float offset no longer fits a signed 16-bit number.
    std::string vertices, uvs;
    // Each vertex adds two coordinates and two uvs, so 8200 of them take 8200 * 4 = 32800 floats.
    // The values themselves don't matter, as the checks read the second mesh.
    for (int i = 0; i < 8200; ++i) {
        vertices += (i ? "," : "") + std::to_string(i % 50) + "," + std::to_string(i % 7);
        uvs += std::string(i ? "," : "") + "0,0";
    }
    // The big mesh belongs to the first slot, so its floats are packed first and push the small
    // mesh's start past 32767.
    const std::string json = R"({"name":"big","version":"5.5","armature":[{"name":"a","bone":[{"name":"root"}],)"
                             R"("slot":[{"name":"s1","parent":"root"},{"name":"s2","parent":"root"}],"skin":[{"slot":[)"
                             R"({"name":"s1","display":[{"type":"mesh","name":"big","vertices":[)" + vertices +
                             R"(],"uvs":[)" + uvs + R"(],"triangles":[0,1,2]}]},)"
                             R"({"name":"s2","display":[{"type":"mesh","name":"small","vertices":[5,6,7,8,9,10],"uvs":[0,0,1,0,1,1],"triangles":[0,1,2]}]}]}]}]})";
    TestFactory factory;
    DragonBonesData* data = factory.parseDragonBonesData(json.c_str());
    ASSERT_NE(data, nullptr) << BaseFactory::_jsonParser.lastError();
    const MeshDisplayData* small = data->getArmature("a")->getMesh("default", "s2", "small");
    ASSERT_NE(small, nullptr);
    // 32800 doesn't fit a signed 16-bit entry and is stored as 32800 - 65536 = -32736; the
    // unsigned cast below brings 32800 back. Used as it stands, it would index before the array.
    const int16_t stored = data->intArray[small->vertices.offset + 2];
    EXPECT_LT(stored, 0) << "the offset wraps in its int16 entry";
    const unsigned offset = static_cast<uint16_t>(stored);
    EXPECT_EQ(offset, 32800u);
    // The first and last coordinates of the small mesh show that the recovered offset leads to its
    // floats and not into the big mesh's uvs.
    EXPECT_FLOAT_EQ(data->floatArray[offset], 5.0f);
    EXPECT_FLOAT_EQ(data->floatArray[offset + 5], 10.0f);
}

TEST(DragonBonesAtlas, regions_frames_and_bad_files) {
    TestFactory factory;
    // Two regions share the name "in" but differ in size, so the width tells which was kept. Just
    // the third gives frame fields, and its negative frameY has to come through with its sign.
    const char* atlas = R"({"name":"a","width":64,"height":64,"SubTexture":[)"
                        R"({"name":"in","x":0,"y":0,"width":64,"height":64},)"
                        R"({"name":"in","x":9,"y":9,"width":1,"height":1},)"
                        R"({"name":"trimmed","x":4,"y":4,"width":8,"height":8,"frameX":-1,"frameY":-2,"frameWidth":12,"frameHeight":11}]})";
    TextureAtlasData* data = factory.parseTextureAtlasData(atlas, nullptr);
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->getTexture("in"), nullptr);
    EXPECT_FLOAT_EQ(data->getTexture("in")->region.width, 64.0f) << "the first region of a name wins";
    EXPECT_EQ(data->getTexture("in")->frame, nullptr) << "untrimmed";
    ASSERT_NE(data->getTexture("trimmed"), nullptr);
    ASSERT_NE(data->getTexture("trimmed")->frame, nullptr);
    EXPECT_FLOAT_EQ(data->getTexture("trimmed")->frame->y, -2.0f);
    // Well-formed JSON whose root is an array and not an object: it must be refused before any
    // member is looked up.
    EXPECT_EQ(factory.parseTextureAtlasData("[1,2]", nullptr), nullptr);
    EXPECT_EQ(factory.parseTextureAtlasData("", nullptr), nullptr);
}

}  // namespace
