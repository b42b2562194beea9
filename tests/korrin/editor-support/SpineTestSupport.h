// Helpers of the Spine runtime tests: the JavaScript 3.8 runtime run under
// Node as the oracle (spine_peer/pose.js), the same setup-pose dump from our
// runtime, and the comparison of the two within float tolerance.
#pragma once

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "korrin/editor-support/spine-runtime/spine.h"

namespace korrin::testing {

// KORRIN_TEST_DIR has to come from the build as a string; the folder returned ends without a
// slash, so callers add their own.
inline std::string spineFixtureDir() { return std::string(KORRIN_TEST_DIR) + "/korrin/editor-support/fixtures/spine"; }
inline std::string spinePeerDir() { return std::string(KORRIN_TEST_DIR) + "/korrin/editor-support/spine_peer"; }

// A scratch folder of this test process, removed when the process ends: test runs of several
// checkouts share /tmp.
inline const std::string& scratchDir() {
    // Made on the first call and kept for the whole process, so each caller in the process gets
    // the same folder. The destructor runs at normal process exit.
    static const struct Scratch {
        Scratch() {
            // mkdtemp overwrites the six X characters in place, so this must be a writable array
            // and not a pointer to a literal. If it fails, dir stays empty.
            char pattern[] = "/tmp/korrin_spine_XXXXXX";
            if (mkdtemp(pattern)) dir = pattern;
        }
        ~Scratch() {
            // An empty dir means that no folder was made, and then nothing is removed.
            if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
        }
        std::string dir;
    } scratch;
    return scratch.dir;
}

// One line of the peer's job file and, with the same values, one call of ourPose. Both sides must
// get the same scale, or the positions would differ for no fault of the runtime.
struct PoseJob {
    std::string skeleton;
    std::string atlas;
    float scale = 1;
    // A dash means that ourPose sets no skin. An empty string would leave the last field of the
    // space-separated job line blank.
    std::string skin = "-";
};

struct BonePose {
    std::string name;
    bool active = true;
    double a = 0, b = 0, c = 0, d = 0, x = 0, y = 0;
};

// Entries stand in draw order, so a different draw order shows up in samePose as a slot name that
// does not match.
struct SlotPose {
    std::string name;
    double color[4] = {0, 0, 0, 0};
    std::string attachment;  // empty: none
    // Empty without an attachment. The names given in posedSkeleton have to be spelled as the peer
    // spells them, as samePose compares them as text.
    std::string type;
    // World positions as x, y pairs laid end to end: a region has 8 values, a point 2.
    std::vector<double> vertices;
};

struct SkeletonPose {
    // When this is set the lists are of no use; samePose looks at it before it compares anything.
    std::string error;
    std::vector<BonePose> bones;
    std::vector<SlotPose> slots;
};

// A file that cannot be opened gives an empty string and no error. Binary mode keeps the bytes as
// they are on disk.
inline std::string readTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Turns one output line of the peer into a pose. Bad JSON and an error reported by the peer both
// end up in the error field, so one failed job does not hide the others. Past those two checks the
// keys are taken as present, as RapidJSON asserts on a missing one.
inline SkeletonPose poseFromJson(const std::string& line) {
    SkeletonPose pose;
    rapidjson::Document doc;
    doc.Parse(line.c_str());
    if (doc.HasParseError() || !doc.IsObject()) {
        pose.error = "peer printed no JSON: " + line.substr(0, 200);
        return pose;
    }
    // Has to come before the lists are read, since an answer with an error need not have them.
    if (doc.HasMember("error")) {
        pose.error = doc["error"].GetString();
        return pose;
    }
    for (const auto& b : doc["bones"].GetArray()) {
        BonePose bone;
        bone.name = b["name"].GetString();
        bone.active = b["active"].GetBool();
        bone.a = b["a"].GetDouble(), bone.b = b["b"].GetDouble(), bone.c = b["c"].GetDouble(), bone.d = b["d"].GetDouble();
        bone.x = b["x"].GetDouble(), bone.y = b["y"].GetDouble();
        pose.bones.push_back(bone);
    }
    for (const auto& s : doc["slots"].GetArray()) {
        SlotPose slot;
        slot.name = s["name"].GetString();
        for (int i = 0; i < 4; ++i) slot.color[i] = s["color"][i].GetDouble();
        // Any value other than a string, such as null, leaves the name empty, which is how
        // posedSkeleton marks a slot without an attachment.
        if (s["attachment"].IsString()) slot.attachment = s["attachment"].GetString();
        if (s.HasMember("type")) slot.type = s["type"].GetString();
        // JSON has no NaN, and JavaScript writes null in its place. Reading it back as NAN keeps
        // the vertex count right and makes near fail on that very value.
        if (s.HasMember("vertices"))
            for (const auto& v : s["vertices"].GetArray()) slot.vertices.push_back(v.IsNumber() ? v.GetDouble() : NAN);
        pose.slots.push_back(slot);
    }
    return pose;
}

// Runs every job through the peer in one Node process.
inline std::vector<SkeletonPose> peerPoses(const std::vector<PoseJob>& jobs, const std::string& scratchDir) {
    const std::string jobsPath = scratchDir + "/peer_jobs.txt", outPath = scratchDir + "/peer_out.txt";
    {
        // The inner block closes the stream, and so flushes the jobs to disk, before the shell
        // command reads the file.
        std::ofstream out(jobsPath);
        for (const PoseJob& job : jobs) out << job.skeleton << ' ' << job.atlas << ' ' << job.scale << ' ' << job.skin << '\n';
    }
    // The redirections are opened after the cd, so a relative scratch path would be looked up in
    // the peer's folder. Each call overwrites the files of the one before.
    const std::string command = "cd '" + spinePeerDir() + "' && node pose.js < '" + jobsPath + "' > '" + outPath + "'";
    std::vector<SkeletonPose> poses;
    // A failed run gives an empty list, not one error per job, so callers should check the size
    // before they index by job.
    if (std::system(command.c_str()) != 0) return poses;
    std::ifstream in(outPath);
    std::string line;
    while (std::getline(in, line)) poses.push_back(poseFromJson(line));
    return poses;
}

// The twin of a hand-made skeleton that the peer poses in its place, made by
// tools/fixtures/spine_skeletons.py where the skeleton's path constraints need one (see
// peer_divergences.md); the skeleton itself where they do not.
inline std::string peerTwin(const std::string& skeleton, const std::string& skin, const std::string& scratchDir) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // string.
    const std::string name = skeleton.substr(skeleton.find_last_of('/') + 1);
    // The skin is part of the name so that twins of one skeleton for two skins do not overwrite
    // each other: tank.json with skin red becomes peer_twin_red_tank.json.
    const std::string twin = scratchDir + "/peer_twin_" + skin + "_" + name;
    const std::string command = "python3 '" + std::string(KORRIN_SOURCE_DIR) + "/tools/fixtures/spine_skeletons.py' --peer-twin '" +
                                skeleton + "' '" + twin + "' '" + skin + "'";
    if (std::system(command.c_str()) != 0) return "peer twin not made: " + skeleton;
    // The script can succeed without writing a file; that is the case where the skeleton needs no
    // twin.
    return access(twin.c_str(), F_OK) == 0 ? twin : skeleton;
}

inline bool endsWith(const std::string& text, const std::string& suffix) {
    // The size test must come first: with a shorter text the unsigned subtraction would wrap and
    // compare would throw.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Loads skeleton data with our readers; the error text on failure.
inline spine::SkeletonData* loadSkeletonData(const std::string& path, spine::Atlas& atlas, float scale, std::string& error) {
    spine::SkeletonData* data;
    if (endsWith(path, ".json")) {
        spine::SkeletonJson reader(&atlas);
        reader.setScale(scale);
        data = reader.readSkeletonDataFile(spine::String(path.c_str()));
        // The buffer of an empty spine::String can be null, and a std::string must not be assigned
        // from a null pointer.
        if (!data) error = reader.getError().buffer() ? reader.getError().buffer() : "";
    } else {
        spine::SkeletonBinary reader(&atlas);
        reader.setScale(scale);
        data = reader.readSkeletonDataFile(spine::String(path.c_str()));
        if (!data) error = reader.getError().buffer() ? reader.getError().buffer() : "";
    }
    return data;
}

// Reads the skeleton as it stands, so the world transforms must be up to date before the call.
// Bones come in skeleton order and slots in draw order.
inline SkeletonPose posedSkeleton(spine::Skeleton& skeleton) {
    SkeletonPose pose;
    for (size_t i = 0; i < skeleton.getBones().size(); ++i) {
        spine::Bone& b = *skeleton.getBones()[i];
        pose.bones.push_back({b.getData().getName().buffer(), b.isActive(), b.getA(), b.getB(), b.getC(), b.getD(),
                              b.getWorldX(), b.getWorldY()});
    }
    for (size_t i = 0; i < skeleton.getDrawOrder().size(); ++i) {
        spine::Slot& slot = *skeleton.getDrawOrder()[i];
        SlotPose out;
        out.name = slot.getData().getName().buffer();
        const spine::Color& color = slot.getColor();
        out.color[0] = color.r, out.color[1] = color.g, out.color[2] = color.b, out.color[3] = color.a;
        spine::Attachment* attachment = slot.getAttachment();
        if (attachment) {
            out.attachment = attachment->getName().buffer();
            spine::Vector<float> world;
            if (spine::isInstanceOf<spine::RegionAttachment>(attachment)) {
                out.type = "region";
                // Four corners of two floats each; the last two arguments below are the start
                // offset and the stride.
                world.setSize(8, 0);
                static_cast<spine::RegionAttachment*>(attachment)->computeWorldVertices(slot.getBone(), world, 0, 2);
            } else if (spine::isInstanceOf<spine::VertexAttachment>(attachment)) {
                auto* vertexAttachment = static_cast<spine::VertexAttachment*>(attachment);
                // Bounding box is what remains after the three tests, so a further kind of vertex
                // attachment would be reported under that name too.
                out.type = spine::isInstanceOf<spine::MeshAttachment>(attachment)       ? "mesh"
                           : spine::isInstanceOf<spine::ClippingAttachment>(attachment) ? "clipping"
                           : spine::isInstanceOf<spine::PathAttachment>(attachment)     ? "path"
                                                                                        : "boundingbox";
                world.setSize(vertexAttachment->getWorldVerticesLength(), 0);
                vertexAttachment->computeWorldVertices(slot, 0, vertexAttachment->getWorldVerticesLength(), world, 0, 2);
            } else if (spine::isInstanceOf<spine::PointAttachment>(attachment)) {
                out.type = "point";
                float x, y;
                static_cast<spine::PointAttachment*>(attachment)->computeWorldPosition(slot.getBone(), x, y);
                world.add(x);
                world.add(y);
            }
            for (size_t v = 0; v < world.size(); ++v) out.vertices.push_back(world[v]);
        }
        pose.slots.push_back(out);
    }
    return pose;
}

// Loads, poses the setup pose with the skin and dumps.
inline SkeletonPose ourPose(const PoseJob& job) {
    SkeletonPose pose;
    // Declared before the data and the skeleton so that it is destroyed after both. Without a
    // texture loader no images are needed, only the atlas text.
    spine::Atlas atlas(spine::String(job.atlas.c_str()), nullptr, false);
    std::unique_ptr<spine::SkeletonData> data(loadSkeletonData(job.skeleton, atlas, job.scale, pose.error));
    if (!data) return pose;
    spine::Skeleton skeleton(data.get());
    // The skin comes before the setup pose, because resetting the slots looks up their attachments
    // through the current skin. World transforms come last, as they are worked out from the local
    // pose.
    if (job.skin != "-") skeleton.setSkin(spine::String(job.skin.c_str()));
    skeleton.setToSetupPose();
    skeleton.updateWorldTransform();
    return posedSkeleton(skeleton);
}

// The tolerance is the larger of 0.001 and a ten-thousandth of the peer's value: 0.001 for a peer
// value of 5, 0.05 for 500. NaN is tested by name because a comparison with it is false and would
// let it pass.
inline ::testing::AssertionResult near(double ours, double peer) {
    if (std::isnan(ours) || std::isnan(peer) || std::fabs(ours - peer) > std::fmax(1e-3, 1e-4 * std::fabs(peer)))
        return ::testing::AssertionFailure() << "ours " << ours << " peer " << peer;
    return ::testing::AssertionSuccess();
}

// Every bone's world transform, every slot's colour, attachment and world vertices.
inline ::testing::AssertionResult samePose(const SkeletonPose& ours, const SkeletonPose& peer) {
    if (!peer.error.empty()) return ::testing::AssertionFailure() << "peer failed: " << peer.error;
    if (!ours.error.empty()) return ::testing::AssertionFailure() << "ours failed: " << ours.error;
    if (ours.bones.size() != peer.bones.size()) return ::testing::AssertionFailure() << "bone count differs";
    for (size_t i = 0; i < ours.bones.size(); ++i) {
        const BonePose &o = ours.bones[i], &p = peer.bones[i];
        // The order must match the letters in "abcdxy" below, which name the value that differs.
        const double os[] = {o.a, o.b, o.c, o.d, o.x, o.y}, ps[] = {p.a, p.b, p.c, p.d, p.x, p.y};
        if (o.name != p.name || o.active != p.active)
            return ::testing::AssertionFailure() << "bone " << i << " " << o.name << " / " << p.name << " active " << o.active;
        for (int k = 0; k < 6; ++k)
            if (!near(os[k], ps[k])) {
                auto failure = ::testing::AssertionFailure();
                failure << "bone " << o.name << " value " << "abcdxy"[k] << " differs; ours / peer:";
                for (int v = 0; v < 6; ++v) failure << ' ' << os[v] << '/' << ps[v];
                return failure;
            }
    }
    if (ours.slots.size() != peer.slots.size()) return ::testing::AssertionFailure() << "slot count differs";
    for (size_t i = 0; i < ours.slots.size(); ++i) {
        const SlotPose &o = ours.slots[i], &p = peer.slots[i];
        if (o.name != p.name || o.attachment != p.attachment || o.type != p.type)
            return ::testing::AssertionFailure() << "slot " << i << ": " << o.name << "/" << o.attachment << "/" << o.type
                                                 << " vs " << p.name << "/" << p.attachment << "/" << p.type;
        for (int k = 0; k < 4; ++k)
            if (!near(o.color[k], p.color[k])) return ::testing::AssertionFailure() << "slot " << o.name << " colour " << k;
        // Equal lengths are needed before the loop, which indexes both lists with one counter.
        if (o.vertices.size() != p.vertices.size())
            return ::testing::AssertionFailure() << "slot " << o.name << " vertex count " << o.vertices.size() << " vs " << p.vertices.size();
        for (size_t k = 0; k < o.vertices.size(); ++k)
            if (!near(o.vertices[k], p.vertices[k]))
                return ::testing::AssertionFailure() << "slot " << o.name << " (" << o.type << ") vertex value " << k << ": "
                                                     << near(o.vertices[k], p.vertices[k]).message();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace korrin::testing
