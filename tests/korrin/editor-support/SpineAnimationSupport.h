// Helpers of the Spine animation tests: jobs for the JavaScript 3.8 runtime
// run under Node as the oracle (spine_peer/animate.js), the same record from
// our runtime (bone world transforms, slots in draw order with colours, dark
// colours, attachments, deform values and world vertices, fired events and
// constraint values) and their comparison within float tolerance.
#pragma once

#include "korrin/editor-support/SpineTestSupport.h"

namespace korrin::testing {

// The arguments of one Animation::apply call. The steps of a job run in turn on the same skeleton,
// so without a reset a step blends onto the pose the previous one left.
struct AnimateStep {
    float lastTime, time;
    bool loop;
    float alpha;
    spine::MixBlend blend;
    spine::MixDirection direction;
    bool reset;  // the setup pose before the step
};

// A skin of "-" stands for no skin: our side then does not call setSkin, and the peer receives the
// text as it is.
struct AnimateJob {
    std::string skeleton, atlas;
    float scale = 1;
    std::string skin = "-";
    std::string animation;
    std::vector<AnimateStep> steps;
    // When this is false our record leaves the vertex lists empty as well. Such poses should be
    // compared without the world part.
    bool vertices = true;  // the peer records world vertices
};

// Values are kept as doubles so that the peer's numbers are not rounded before the comparison.
struct AnimatedSlot {
    std::string name, attachment;  // attachment empty: none
    double color[4] = {0, 0, 0, 0};
    // Our side copies the dark colour even when the slot has none. The comparison therefore goes
    // by this flag of the peer's record.
    bool hasDark = false;
    double dark[3] = {0, 0, 0};
    std::vector<double> deform, vertices;
};

// A missing string and an empty one are different results, which the flag keeps apart. Volume and
// balance can be NaN in the peer's record and are then left out of the comparison.
struct FiredEvent {
    std::string name, string;
    bool hasString = false;
    double time = 0, floatValue = 0, volume = 0, balance = 0;
    int intValue = 0;
};

// The record of one step. Entry i of the bones and of the locals belong to the same bone, while
// the position of a slot in its list is its place in the draw order.
struct AnimatedPose {
    std::vector<BonePose> bones;
    std::vector<std::vector<double>> locals;  // per bone x, y, rotation, scaleX, scaleY, shearX, shearY
    std::vector<AnimatedSlot> slots;
    std::vector<FiredEvent> events;
    // The rows have no names and are matched by position alone. An IK row has five values, a
    // transform or path row four.
    std::vector<std::vector<double>> constraints;  // IK, then transform, then path values
};

// With an error set, the duration stays 0 and there are no steps.
struct AnimateResult {
    std::string error;
    double duration = 0;
    std::vector<AnimatedPose> steps;
};

// Escapes just the quote and the backslash. Control characters pass through unchanged, so names
// and paths must not contain them: a line break would also split the job line.
inline std::string jsonQuoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Writes a job as one line of JSON, since the peer gets one job per line. A step becomes an array
// of seven numbers without names, so their order is part of the agreement with the peer's script.
inline std::string jobLine(const AnimateJob& job) {
    std::ostringstream out;
    out.precision(17);  // a float time reaches the peer exactly
    out << "{\"skeleton\":" << jsonQuoted(job.skeleton) << ",\"atlas\":" << jsonQuoted(job.atlas) << ",\"scale\":" << job.scale
        << ",\"skin\":" << jsonQuoted(job.skin) << ",\"animation\":" << jsonQuoted(job.animation)
        << ",\"vertices\":" << (job.vertices ? "true" : "false") << ",\"steps\":[";
    for (size_t i = 0; i < job.steps.size(); ++i) {
        const AnimateStep& s = job.steps[i];
        // The two enums travel as their integer values, which must mean the same to the peer. A
        // looping step from 0 to 0.5 with alpha 1, both enums at 0 and no reset is written as
        // [0,0.5,1,1,0,0,0].
        out << (i ? "," : "") << '[' << s.lastTime << ',' << s.time << ',' << (s.loop ? 1 : 0) << ',' << s.alpha << ','
            << static_cast<int>(s.blend) << ',' << static_cast<int>(s.direction) << ',' << (s.reset ? 1 : 0) << ']';
    }
    out << "]}";
    return out.str();
}

// A number of the peer's record; NaN where it printed none (its NaN is null).
inline double peerNumber(const rapidjson::Value& v) { return v.IsNumber() ? v.GetDouble() : NAN; }

// Turns one step of the peer's output into the form that recordAnimated builds from our skeleton.
// The members read here must be present, at least as null, because rapidjson asserts when a
// constant object lacks the name.
inline AnimatedPose animatedPoseFromJson(const rapidjson::Value& step) {
    AnimatedPose pose;
    for (const auto& b : step["bones"].GetArray()) {
        BonePose bone;
        bone.name = b["name"].GetString();
        bone.a = peerNumber(b["a"]), bone.b = peerNumber(b["b"]), bone.c = peerNumber(b["c"]), bone.d = peerNumber(b["d"]);
        bone.x = peerNumber(b["x"]), bone.y = peerNumber(b["y"]);
        pose.bones.push_back(bone);
        std::vector<double> local;
        for (const auto& v : b["local"].GetArray()) local.push_back(peerNumber(v));
        pose.locals.push_back(local);
    }
    // A null in a list becomes NaN instead of being skipped, so the later values keep their
    // positions and the count stays right.
    auto numbers = [](const rapidjson::Value& list, std::vector<double>& out) {
        for (const auto& v : list.GetArray()) out.push_back(peerNumber(v));
    };
    for (const auto& s : step["slots"].GetArray()) {
        AnimatedSlot slot;
        slot.name = s["name"].GetString();
        for (int i = 0; i < 4; ++i) slot.color[i] = peerNumber(s["color"][i]);
        // The peer gives null instead of an array for a slot without a dark colour.
        if (s["dark"].IsArray()) {
            slot.hasDark = true;
            for (int i = 0; i < 3; ++i) slot.dark[i] = peerNumber(s["dark"][i]);
        }
        if (s["attachment"].IsString()) slot.attachment = s["attachment"].GetString();
        numbers(s["deform"], slot.deform);
        numbers(s["vertices"], slot.vertices);
        pose.slots.push_back(slot);
    }
    for (const auto& e : step["events"].GetArray()) {
        FiredEvent event;
        event.name = e["name"].GetString();
        event.time = peerNumber(e["time"]);
        // A value that is no integer, null or a fraction for instance, becomes the smallest int,
        // so that it shows up as a difference against an ordinary value of ours.
        event.intValue = e["int"].IsInt() ? e["int"].GetInt() : INT32_MIN;
        event.floatValue = peerNumber(e["float"]);
        event.hasString = e["string"].IsString();
        if (event.hasString) event.string = e["string"].GetString();
        // The peer leaves both unset (null) on events without audio.
        event.volume = peerNumber(e["volume"]);
        event.balance = peerNumber(e["balance"]);
        pose.events.push_back(event);
    }
    // The order of the three kinds has to be the one in which recordAnimated appends them, since
    // the rows are later compared by index.
    for (const char* kind : {"ik", "transform", "path"})
        for (const auto& c : step["constraints"][kind].GetArray()) {
            std::vector<double> values;
            numbers(c, values);
            pose.constraints.push_back(values);
        }
    return pose;
}

// Runs every job through the peer in one Node process.
inline std::vector<AnimateResult> peerAnimations(const std::vector<AnimateJob>& jobs, const std::string& scratchDir) {
    // Jobs and results pass through two files in the scratch folder, one line each, so that result
    // i belongs to job i.
    const std::string jobsPath = scratchDir + "/animate_jobs.txt", outPath = scratchDir + "/animate_out.txt";
    {
        // The block closes the stream, which writes out its buffer before Node opens the file.
        std::ofstream out(jobsPath);
        for (const AnimateJob& job : jobs) out << jobLine(job) << '\n';
    }
    // The redirections are resolved after the change of folder, so the scratch path has to be
    // absolute. Both paths stand in single quotes and must not contain one themselves.
    const std::string command = "cd '" + spinePeerDir() + "' && node animate.js < '" + jobsPath + "' > '" + outPath + "'";
    std::vector<AnimateResult> results;
    // If Node cannot be run or exits with an error, the list is empty, which a caller can tell
    // from its size being unlike that of the jobs.
    if (std::system(command.c_str()) != 0) return results;
    std::ifstream in(outPath);
    std::string line;
    while (std::getline(in, line)) {
        AnimateResult result;
        rapidjson::Document doc;
        doc.Parse(line.c_str());
        // A line that cannot be parsed still yields a result, with up to 200 characters of it as
        // the error. Dropping it would shift the later results against their jobs.
        if (doc.HasParseError() || !doc.IsObject()) {
            result.error = "peer printed no JSON: " + line.substr(0, 200);
        } else if (doc.HasMember("error")) {
            result.error = doc["error"].GetString();
        } else {
            result.duration = peerNumber(doc["duration"]);
            for (const auto& step : doc["steps"].GetArray()) result.steps.push_back(animatedPoseFromJson(step));
        }
        results.push_back(std::move(result));
    }
    return results;
}

// The skeleton must already have its world transforms updated, as nothing is computed from the
// local pose here. The events are those of the step just applied.
inline AnimatedPose recordAnimated(spine::Skeleton& skeleton, const spine::Vector<spine::Event*>& events, bool vertices) {
    AnimatedPose pose;
    const SkeletonPose still = posedSkeleton(skeleton);
    pose.bones = still.bones;
    for (size_t i = 0; i < skeleton.getBones().size(); ++i) {
        spine::Bone& b = *skeleton.getBones()[i];
        // The order has to follow the peer's "local" array, because the comparison cuts this list
        // by position and leaves the last value, shear Y, out when the world part is not compared.
        pose.locals.push_back({b.getX(), b.getY(), b.getRotation(), b.getScaleX(), b.getScaleY(), b.getShearX(), b.getShearY()});
    }
    for (size_t i = 0; i < skeleton.getDrawOrder().size(); ++i) {
        spine::Slot& slot = *skeleton.getDrawOrder()[i];
        AnimatedSlot out;
        out.name = slot.getData().getName().buffer();
        const spine::Color& color = slot.getColor();
        out.color[0] = color.r, out.color[1] = color.g, out.color[2] = color.b, out.color[3] = color.a;
        out.hasDark = slot.hasDarkColor();
        out.dark[0] = slot.getDarkColor().r, out.dark[1] = slot.getDarkColor().g, out.dark[2] = slot.getDarkColor().b;
        // The slots of the still pose are read with the draw order's index, so posedSkeleton has
        // to list them in draw order too.
        out.attachment = still.slots[i].attachment;
        if (vertices) out.vertices = still.slots[i].vertices;
        for (size_t v = 0; v < slot.getDeform().size(); ++v) out.deform.push_back(slot.getDeform()[v]);
        pose.slots.push_back(out);
    }
    for (size_t i = 0; i < events.size(); ++i) {
        const spine::Event& e = *events[i];
        FiredEvent event;
        event.name = e.getData().getName().buffer();
        event.time = e.getTime();
        event.intValue = e.getIntValue();
        event.floatValue = e.getFloatValue();
        // An unset spine string has a null buffer, and building a std::string from null is
        // undefined, so the flag is tested before the copy.
        event.hasString = e.getStringValue().buffer() != nullptr;
        if (event.hasString) event.string = e.getStringValue().buffer();
        event.volume = e.getVolume();
        event.balance = e.getBalance();
        pose.events.push_back(event);
    }
    for (size_t i = 0; i < skeleton.getIkConstraints().size(); ++i) {
        spine::IkConstraint& c = *skeleton.getIkConstraints()[i];
        // Flags and the bend direction become numbers, so a constraint is one row for sameValues.
        // The order within the row must match the one the peer prints.
        pose.constraints.push_back({c.getMix(), c.getSoftness(), static_cast<double>(c.getBendDirection()),
                                    c.getCompress() ? 1.0 : 0.0, c.getStretch() ? 1.0 : 0.0});
    }
    for (size_t i = 0; i < skeleton.getTransformConstraints().size(); ++i) {
        spine::TransformConstraint& c = *skeleton.getTransformConstraints()[i];
        pose.constraints.push_back({c.getRotateMix(), c.getTranslateMix(), c.getScaleMix(), c.getShearMix()});
    }
    for (size_t i = 0; i < skeleton.getPathConstraints().size(); ++i) {
        spine::PathConstraint& c = *skeleton.getPathConstraints()[i];
        pose.constraints.push_back({c.getPosition(), c.getSpacing(), c.getRotateMix(), c.getTranslateMix()});
    }
    return pose;
}

// Our runtime through the same steps.
inline AnimateResult ourAnimation(const AnimateJob& job, spine::SkeletonData& data) {
    AnimateResult result;
    // An unknown name gives a null pointer. It is reported as the error of the result, before a
    // skeleton is made.
    spine::Animation* animation = data.findAnimation(spine::String(job.animation.c_str()));
    if (!animation) {
        result.error = "no animation " + job.animation;
        return result;
    }
    result.duration = animation->getDuration();
    spine::Skeleton skeleton(&data);
    if (job.skin != "-") skeleton.setSkin(spine::String(job.skin.c_str()));
    // This follows setSkin because the setup pose looks up the slots' attachments in the current
    // skin. In the reverse order, slots filled by that skin could stay empty.
    skeleton.setToSetupPose();
    spine::Vector<spine::Event*> events;
    for (const AnimateStep& step : job.steps) {
        if (step.reset) skeleton.setToSetupPose();
        // Applying an animation appends to the list, so without clearing it the events of earlier
        // steps would be recorded again.
        events.clear();
        animation->apply(skeleton, step.lastTime, step.time, step.loop, &events, step.alpha, step.blend, step.direction);
        // The timelines set local values and constraint settings. The bones' world transforms and
        // the vertices computed from them follow from this call, so it has to come before the
        // record.
        skeleton.updateWorldTransform();
        result.steps.push_back(recordAnimated(skeleton, events, job.vertices));
    }
    return result;
}

// With `extent`, the tolerance is relative to the largest value of the list:
// world vertices are sums of terms as large as the attachment, so a vertex
// near the origin carries the float error of its terms, not of its own size.
inline ::testing::AssertionResult sameValues(const char* what, const std::string& owner, const std::vector<double>& ours,
                                             const std::vector<double>& peer, bool extent = false) {
    if (ours.size() != peer.size())
        return ::testing::AssertionFailure() << owner << " " << what << " count " << ours.size() << " vs " << peer.size();
    // Taken from the peer's values, where fmax passes over a NaN. A largest value of 500 allows a
    // difference of 0.05, while one of 5 would allow 0.0005 and is raised to the floor of 0.001.
    // The two limits meet at 10.
    double largest = 0;
    if (extent)
        for (double v : peer) largest = std::fmax(largest, std::fabs(v));
    for (size_t k = 0; k < ours.size(); ++k) {
        // A NaN on either side fails the extent comparison, as a comparison with NaN is false.
        // Without extent, near decides for each pair of values alone.
        const bool close = extent ? !std::isnan(ours[k]) && std::fabs(ours[k] - peer[k]) <= std::fmax(1e-3, 1e-4 * largest)
                                  : static_cast<bool>(near(ours[k], peer[k]));
        if (!close)
            return ::testing::AssertionFailure() << owner << " " << what << " value " << k << ": ours " << ours[k] << " peer "
                                                 << peer[k];
    }
    return ::testing::AssertionSuccess();
}

// Everything the timelines set: the bones' local poses, the slots' colours,
// attachments and deform values, the draw order, the fired events and the
// constraint values. With `world`, also the bones' world transforms and the
// attachments' world vertices (where constraints amplify the float error of
// our runtime against the peer's doubles, the callers leave them out).
inline ::testing::AssertionResult sameAnimatedPose(const AnimatedPose& ours, const AnimatedPose& peer, bool world) {
    // The counts are compared before each loop because the loops read both records with one index.
    if (ours.bones.size() != peer.bones.size()) return ::testing::AssertionFailure() << "bone count differs";
    for (size_t i = 0; i < ours.bones.size(); ++i) {
        const BonePose &o = ours.bones[i], &p = peer.bones[i];
        // Transform constraints also write the local shear Y: only the world
        // comparison (skeletons without constraints) covers it.
        const size_t localCount = world ? 7 : 6;
        // The cut never reaches past the end of a shorter list. Such a list then fails in
        // sameValues as a difference in count, not as a read out of range.
        const std::vector<double> ol(ours.locals[i].begin(), ours.locals[i].begin() + static_cast<long>(std::min(localCount, ours.locals[i].size()))),
            pl(peer.locals[i].begin(), peer.locals[i].begin() + static_cast<long>(std::min(localCount, peer.locals[i].size())));
        if (auto result = sameValues("local pose (x y rotation scaleX scaleY shearX shearY)", "bone " + o.name, ol, pl); !result)
            return result;
        if (!world) continue;
        const std::vector<double> os{o.a, o.b, o.c, o.d, o.x, o.y}, ps{p.a, p.b, p.c, p.d, p.x, p.y};
        if (auto result = sameValues("world transform (a b c d x y)", "bone " + o.name, os, ps); !result) return result;
    }
    if (ours.slots.size() != peer.slots.size()) return ::testing::AssertionFailure() << "slot count differs";
    for (size_t i = 0; i < ours.slots.size(); ++i) {
        const AnimatedSlot &o = ours.slots[i], &p = peer.slots[i];
        // Both lists are in draw order, so comparing the names place by place checks the order
        // itself. It also makes sure that the values below belong to the same slot.
        if (o.name != p.name) return ::testing::AssertionFailure() << "draw order " << i << ": " << o.name << " vs " << p.name;
        if (o.attachment != p.attachment)
            return ::testing::AssertionFailure() << "slot " << o.name << " attachment '" << o.attachment << "' vs '" << p.attachment << "'";
        const std::string owner = "slot " + o.name;
        if (auto r = sameValues("colour", owner, {o.color, o.color + 4}, {p.color, p.color + 4}); !r) return r;
        if (p.hasDark)
            if (auto r = sameValues("dark colour", owner, {o.dark, o.dark + 3}, {p.dark, p.dark + 3}); !r) return r;
        if (auto r = sameValues("deform", owner, o.deform, p.deform); !r) return r;
        // Extent is passed for the vertices alone. The other values are compared each at its own
        // size.
        if (world)
            if (auto r = sameValues("world vertices", owner, o.vertices, p.vertices, true); !r) return r;
    }
    if (ours.events.size() != peer.events.size())
        return ::testing::AssertionFailure() << "fired " << ours.events.size() << " events, the peer " << peer.events.size();
    for (size_t i = 0; i < ours.events.size(); ++i) {
        const FiredEvent &o = ours.events[i], &p = peer.events[i];
        // Names, integers and strings must match exactly, while times and floats go through the
        // tolerance below.
        if (o.name != p.name || o.intValue != p.intValue || o.hasString != p.hasString || o.string != p.string)
            return ::testing::AssertionFailure() << "event " << i << ": " << o.name << " int " << o.intValue << " '" << o.string
                                                 << "' vs " << p.name << " int " << p.intValue << " '" << p.string << "'";
        std::vector<double> os{o.time, o.floatValue}, ps{p.time, p.floatValue};
        // Volume and balance are added to both lists or to neither, so the lists stay the same
        // length and the values stay in pairs.
        if (!std::isnan(p.volume)) os.push_back(o.volume), ps.push_back(p.volume);
        if (!std::isnan(p.balance)) os.push_back(o.balance), ps.push_back(p.balance);
        if (auto r = sameValues("values (time float volume balance)", "event " + o.name, os, ps); !r) return r;
    }
    if (ours.constraints.size() != peer.constraints.size()) return ::testing::AssertionFailure() << "constraint count differs";
    // Rows of different kinds at the same index are not told apart by name. A difference shows up
    // in their length or their values.
    for (size_t i = 0; i < ours.constraints.size(); ++i)
        if (auto r = sameValues("values", "constraint " + std::to_string(i), ours.constraints[i], peer.constraints[i]); !r) return r;
    return ::testing::AssertionSuccess();
}

// Every number a timeline holds: its frames, curves (type and two sampled
// percents per curve), attachment names, deform keys, draw orders and events.
inline std::vector<double> timelineNumbers(spine::Timeline& timeline, std::string& names) {
    using namespace spine;
    // The tests below are not alternatives: a rotate timeline passes as a curve timeline and again
    // as itself, adding curves first and frames after. Scale and shear timelines derive from the
    // translate timeline and are covered by its branch. Names are gathered separately because the
    // result holds only numbers.
    std::vector<double> out;
    auto add = [&](const Vector<float>& values) {
        for (size_t i = 0; i < values.size(); ++i) out.push_back(values[i]);
    };
    // A curve lies between two frames, so three frames give two curves and six numbers. Writing i
    // + 1 on the left keeps the loop from running on an empty timeline, where an unsigned count
    // minus one would wrap round.
    if (auto* t = dynamic_cast<CurveTimeline*>(&timeline))
        for (size_t i = 0; i + 1 < t->getFrameCount(); ++i) {
            out.push_back(t->getCurveType(i));
            // Two samples are taken because the type alone does not tell one Bezier curve from
            // another.
            out.push_back(t->getCurvePercent(i, 0.3f));
            out.push_back(t->getCurvePercent(i, 0.7f));
        }
    if (auto* t = dynamic_cast<RotateTimeline*>(&timeline)) add(t->getFrames()), out.push_back(t->getBoneIndex());
    if (auto* t = dynamic_cast<TranslateTimeline*>(&timeline)) add(t->getFrames()), out.push_back(t->getBoneIndex());
    if (auto* t = dynamic_cast<ColorTimeline*>(&timeline)) add(t->getFrames()), out.push_back(t->getSlotIndex());
    if (auto* t = dynamic_cast<TwoColorTimeline*>(&timeline)) add(t->getFrames()), out.push_back(t->getSlotIndex());
    if (auto* t = dynamic_cast<IkConstraintTimeline*>(&timeline)) add(t->getFrames());
    if (auto* t = dynamic_cast<TransformConstraintTimeline*>(&timeline)) add(t->getFrames());
    if (auto* t = dynamic_cast<PathConstraintPositionTimeline*>(&timeline)) add(t->getFrames());
    if (auto* t = dynamic_cast<PathConstraintMixTimeline*>(&timeline)) add(t->getFrames());
    if (auto* t = dynamic_cast<AttachmentTimeline*>(&timeline)) {
        add(t->getFrames());
        // A null name is a key that removes the attachment and is written as "(none)". The comma
        // keeps names apart, so "a" and "bc" cannot look like "ab" and "c".
        for (size_t i = 0; i < t->getAttachmentNames().size(); ++i)
            names += std::string(t->getAttachmentNames()[i].buffer() ? t->getAttachmentNames()[i].buffer() : "(none)") + ",";
    }
    if (auto* t = dynamic_cast<DeformTimeline*>(&timeline)) {
        add(t->getFrames());
        // The vertex lists of all the frames follow one another without their lengths.
        for (size_t i = 0; i < t->getVertices().size(); ++i) add(t->getVertices()[i]);
        names += t->getAttachment() ? t->getAttachment()->getName().buffer() : "(none)";
        out.push_back(t->getSlotIndex());
    }
    if (auto* t = dynamic_cast<DrawOrderTimeline*>(&timeline)) {
        add(t->getFrames());
        // An empty list is the setup order, as the identity the binary form spells out.
        for (size_t i = 0; i < t->getDrawOrders().size(); ++i) {
            const Vector<int>& order = t->getDrawOrders()[i];
            // An empty list leaves this true, as does 0, 1, 2, and neither adds a number, so both
            // spellings of the setup order compare equal. An order such as 1, 0, 2 is added in
            // full.
            bool identity = true;
            for (size_t k = 0; k < order.size(); ++k) identity = identity && order[k] == static_cast<int>(k);
            if (!identity)
                for (size_t k = 0; k < order.size(); ++k) out.push_back(order[k]);
        }
    }
    if (auto* t = dynamic_cast<EventTimeline*>(&timeline)) {
        add(t->getFrames());
        for (size_t i = 0; i < t->getEvents().size(); ++i) {
            const Event& e = *t->getEvents()[i];
            // The integer is cast because a braced list of doubles does not accept a narrowing
            // conversion from int.
            out.insert(out.end(), {e.getTime(), static_cast<double>(e.getIntValue()), e.getFloatValue(), e.getVolume(), e.getBalance()});
            names += std::string(e.getData().getName().buffer()) + ":" + (e.getStringValue().buffer() ? e.getStringValue().buffer() : "(none)") + ",";
        }
    }
    return out;
}

// The two readers must build the same animations from the two forms of a skeleton.
inline ::testing::AssertionResult sameAnimations(spine::SkeletonData& a, spine::SkeletonData& b) {
    // The animations and their timelines are compared by position, so the two readers must also
    // create them in the same order.
    if (a.getAnimations().size() != b.getAnimations().size()) return ::testing::AssertionFailure() << "animation count differs";
    for (size_t i = 0; i < a.getAnimations().size(); ++i) {
        spine::Animation &x = *a.getAnimations()[i], &y = *b.getAnimations()[i];
        const std::string name = x.getName().buffer();
        // Durations, like the numbers below, must be exactly equal: both sides come from our own
        // runtime, so no tolerance is given.
        if (!(x.getName() == y.getName()) || x.getDuration() != y.getDuration() || x.getTimelines().size() != y.getTimelines().size())
            return ::testing::AssertionFailure() << "animation " << name << ": name, duration or timeline count differs";
        for (size_t t = 0; t < x.getTimelines().size(); ++t) {
            spine::Timeline &p = *x.getTimelines()[t], &q = *y.getTimelines()[t];
            std::string pNames, qNames;
            const std::vector<double> pNumbers = timelineNumbers(p, pNames), qNumbers = timelineNumbers(q, qNames);
            // A deform key's id holds its attachment's, which counts attachments as they are made.
            const bool deform = p.getRTTI().isExactly(spine::DeformTimeline::rtti);
            // Deform timelines are left out of the property id test alone. Their slot index,
            // attachment name, frames and vertices are still compared through the gathered names
            // and numbers.
            if (!p.getRTTI().isExactly(q.getRTTI()) || (!deform && p.getPropertyId() != q.getPropertyId()) ||
                pNames != qNames || pNumbers != qNumbers) {
                auto failure = ::testing::AssertionFailure() << "animation " << name << " timeline " << t << " ("
                                                             << p.getRTTI().getClassName() << ") differs";
                if (pNames != qNames) failure << ": names " << pNames << " / " << qNames;
                // Stops at the first number that differs, which points to the frame or curve at
                // fault.
                for (size_t k = 0; k < std::min(pNumbers.size(), qNumbers.size()); ++k)
                    if (pNumbers[k] != qNumbers[k]) return failure << ": number " << k << " " << pNumbers[k] << " / " << qNumbers[k];
                // Reached when the common part of the numbers is equal. The two counts then show a
                // longer list, or are the same when the type, property id or names made the
                // difference.
                return failure << ": " << pNumbers.size() << " / " << qNumbers.size() << " numbers";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace korrin::testing
