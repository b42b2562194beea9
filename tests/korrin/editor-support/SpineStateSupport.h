// Helpers of the animation-state tests: the call sequences of
// spine_peer/state.js run on our runtime with the same JSON output, the peer
// run on the same jobs, and a structural comparison of the two (numbers
// within float tolerance, everything else exact).
#pragma once

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "korrin/editor-support/SpineTestSupport.h"

namespace korrin::testing {

// Runs one job of state.js (its "steps" and "reactions") on our state over
// `data`, printing what state.js prints.
class StateJobRunner {
public:
    // The constructor runs the whole job, so output() is complete as soon as the object exists.
    // The reactions keep pointers into `job`, and the skeleton and state data work on `data`, so
    // both must outlive the runner if state() is driven further.
    StateJobRunner(spine::SkeletonData& data, const rapidjson::Value& job)
        : _entryListener(*this, "e"), _stateListener(*this, "s"), _skeleton(&data), _stateData(&data), _state(&_stateData) {
        // A skin named "-" stands for no choice, the same as leaving the member out: the skeleton
        // then keeps the skin it was built with.
        if (job.HasMember("skin") && std::string(job["skin"].GetString()) != "-")
            _skeleton.setSkin(spine::String(job["skin"].GetString()));
        // The setup pose comes after the skin because slots look up their setup attachments in the
        // skin that is set at that moment.
        _skeleton.setToSetupPose();
        _skeleton.updateWorldTransform();
        _state.setListener(&_stateListener);
        // A reaction is written as "on": [event type, track] and "do": a step in the same form as
        // those of "steps".
        if (job.HasMember("reactions"))
            for (const auto& reaction : job["reactions"].GetArray())
                _reactions.push_back({reaction["on"][0].GetInt(), reaction["on"][1].GetInt(), &reaction["do"], false});
        _out.StartObject();
        _out.Key("steps");
        _out.StartArray();
        for (const auto& step : job["steps"].GetArray()) {
            // Events and result belong to one step. They are cleared here and not in run(),
            // because a reaction calls run() in the middle of a step and its events must join
            // those already heard.
            _events.clear();
            _result.clear();
            // run() writes nothing to _out; it fills _result and _events, and the dumps below read
            // the state as the step left it.
            run(step);
            _out.StartObject();
            _out.Key("result");
            // _result is already JSON text (null, true, false or a quoted name), so it goes out
            // unchanged. The type argument does not convert it.
            _out.RawValue(_result.c_str(), _result.size(), rapidjson::kStringType);
            _out.Key("events");
            _out.StartArray();
            for (const std::string& event : _events) _out.RawValue(event.c_str(), event.size(), rapidjson::kArrayType);
            _out.EndArray();
            _out.Key("tracks");
            dumpTracks();
            // Of the operations in run() only "apply" changes the skeleton, so the pose is printed
            // for those steps alone. The test looks at the job's own step, not at one run by a
            // reaction.
            if (std::string(step[0].GetString()) == "apply") {
                _out.Key("pose");
                dumpPose();
            }
            _out.EndObject();
        }
        _out.EndArray();
        _out.EndObject();
    }

    // The state's destructor still tells the listeners about the entries it frees.
    ~StateJobRunner() { _closing = true; }

    std::string output() const { return _buffer.GetString(); }
    spine::AnimationState& state() { return _state; }

private:
    // One listener type serves both places a listener can be attached; `source` marks in the
    // output whether the entry ("e") or the state ("s") reported the event.
    struct Listener : spine::AnimationStateListenerObject {
        Listener(StateJobRunner& runner, const char* source) : runner(runner), source(source) {}
        void callback(spine::AnimationState*, spine::EventType type, spine::TrackEntry* entry, spine::Event* event) override {
            runner.heard(source, type, entry, event);
        }
        StateJobRunner& runner;
        const char* source;
    };
    // Fires at most once, for the first event of its kind on its track. `step` points into the job
    // and is not owned.
    struct Reaction {
        int kind, track;
        const rapidjson::Value* step;
        bool done;
    };

    // JSON has no form for non-finite numbers and the writer refuses them, so they are printed as
    // strings. The comparison then demands an exact match: "Infinity" agrees with "Infinity" and
    // with no number.
    static void number(rapidjson::Writer<rapidjson::StringBuffer>& w, double value) {
        if (std::isfinite(value))
            w.Double(value);
        else
            w.String(std::isnan(value) ? "NaN" : (value > 0 ? "Infinity" : "-Infinity"));
    }
    static std::string name(spine::TrackEntry* entry) {
        return entry && entry->getAnimation() ? entry->getAnimation()->getName().buffer() : "";
    }

    // Records an event as an array of four values: source, type, track and animation name. A keyed
    // event adds seven more, eleven in all. The record is stored before any reaction runs, so what
    // a reaction causes is listed after the event that set it off.
    void heard(const char* source, spine::EventType type, spine::TrackEntry* entry, spine::Event* event) {
        if (_closing) return;
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
        w.StartArray();
        w.String(source);
        w.Int(static_cast<int>(type));
        w.Int(entry->getTrackIndex());
        w.String(name(entry).c_str());
        if (event) {
            w.String(event->getData().getName().buffer());
            w.Int(event->getIntValue());
            number(w, event->getFloatValue());
            // An empty spine string can have a null buffer, which the writer must not be given, so
            // it is printed as "".
            w.String(event->getStringValue().buffer() ? event->getStringValue().buffer() : "");
            // The peer reads volume and balance only for events with audio.
            if (event->getData().getAudioPath().isEmpty()) {
                // Two nulls hold the places of volume and balance, so the event time is at index
                // 10 with or without audio.
                w.Null();
                w.Null();
            } else {
                number(w, event->getVolume());
                number(w, event->getBalance());
            }
            number(w, event->getTime());
        }
        w.EndArray();
        _events.push_back(buffer.GetString());
        // An entry with its own listener is heard twice for one event. Reacting to the state's
        // report alone makes the moment of the reaction independent of whether the entry listens.
        if (std::string(source) != "s") return;
        for (Reaction& reaction : _reactions) {
            if (!reaction.done && reaction.kind == static_cast<int>(type) && reaction.track == entry->getTrackIndex()) {
                // Marked before the step runs: a step that raises the same event on the same track
                // would otherwise start this reaction again without end.
                reaction.done = true;
                // run() overwrites _result, which must stay that of the outer step. An "update"
                // whose reaction sets "walk" still reports null; without the restore it would
                // report "walk".
                std::string saved = _result;
                run(*reaction.step);
                _result = saved;
            }
        }
    }

    // Reports the entry's name as the result, or null when there is no entry, then applies the
    // optional properties. They are set after the call that made the entry has returned, so a
    // listener attached by "listen" misses events delivered during that call.
    void withProps(spine::TrackEntry* entry, const rapidjson::Value* props) {
        _result = entry ? "\"" + name(entry) + "\"" : "null";
        if (!entry || !props || !props->IsObject()) return;
        for (const auto& member : props->GetObject()) {
            const std::string key = member.name.GetString();
            const rapidjson::Value& v = member.value;
            // Keys not named in this chain are passed over without a failure, and "listen": false
            // does nothing. "mixBlend" carries the number of the enum value.
            if (key == "timeScale") entry->setTimeScale(v.GetFloat());
            else if (key == "alpha") entry->setAlpha(v.GetFloat());
            else if (key == "mixBlend") entry->setMixBlend(static_cast<spine::MixBlend>(v.GetUint()));
            else if (key == "holdPrevious") entry->setHoldPrevious(v.GetBool());
            else if (key == "eventThreshold") entry->setEventThreshold(v.GetFloat());
            else if (key == "attachmentThreshold") entry->setAttachmentThreshold(v.GetFloat());
            else if (key == "drawOrderThreshold") entry->setDrawOrderThreshold(v.GetFloat());
            else if (key == "trackEnd") entry->setTrackEnd(v.GetFloat());
            else if (key == "mixDuration") entry->setMixDuration(v.GetFloat());
            else if (key == "animationStart") entry->setAnimationStart(v.GetFloat());
            else if (key == "animationEnd") entry->setAnimationEnd(v.GetFloat());
            else if (key == "listen" && v.GetBool()) entry->setListener(&_entryListener);
        }
    }

    // Executes one step, an array of the operation's name and its arguments. It is entered from
    // the constructor and again from heard() for reactions, so it may not assume that no other
    // step is in progress.
    void run(const rapidjson::Value& step) {
        const std::string op = step[0].GetString();
        auto arg = [&](rapidjson::SizeType i) -> const rapidjson::Value& { return step[i]; };
        // Properties are an optional last element, so their index depends on the operation.
        // ["set", 0, "walk", true] has four elements and props(4) is null; "add" takes a delay
        // too, which moves them to 5.
        auto props = [&](rapidjson::SizeType i) { return step.Size() > i ? &step[i] : nullptr; };
        auto animation = [&](rapidjson::SizeType i) { return spine::String(arg(i).GetString()); };
        // Operations that yield neither an entry nor a flag leave this null as their result.
        _result = "null";
        if (op == "set") withProps(_state.setAnimation(arg(1).GetUint(), animation(2), arg(3).GetBool()), props(4));
        else if (op == "add")
            withProps(_state.addAnimation(arg(1).GetUint(), animation(2), arg(3).GetBool(), arg(4).GetFloat()), props(5));
        else if (op == "setEmpty") withProps(_state.setEmptyAnimation(arg(1).GetUint(), arg(2).GetFloat()), props(3));
        else if (op == "addEmpty")
            withProps(_state.addEmptyAnimation(arg(1).GetUint(), arg(2).GetFloat(), arg(3).GetFloat()), props(4));
        else if (op == "setEmpties") _state.setEmptyAnimations(arg(1).GetFloat());
        else if (op == "clear") _state.clearTrack(arg(1).GetUint());
        else if (op == "clearAll") _state.clearTracks();
        else if (op == "mix") _stateData.setMix(animation(1), animation(2), arg(3).GetFloat());
        else if (op == "defaultMix") _stateData.setDefaultMix(arg(1).GetFloat());
        else if (op == "timeScale") _state.setTimeScale(arg(1).GetFloat());
        else if (op == "disableQueue") _state.disableQueue();
        else if (op == "enableQueue") _state.enableQueue();
        else if (op == "update") _state.update(arg(1).GetFloat());
        else if (op == "apply") {
            const bool applied = _state.apply(_skeleton);
            // Applying animations changes local bone values only; dumpPose() reads world values,
            // which would be stale without this.
            _skeleton.updateWorldTransform();
            _result = applied ? "true" : "false";
        } else ADD_FAILURE() << "unknown step " << op;
    }

    // Prints one element per track, each a chain from the current entry back through those it is
    // mixing from. While "jump" mixes out "walk", the track is [["jump", ...], ["walk", ...]].
    void dumpTracks() {
        _out.StartArray();
        spine::Vector<spine::TrackEntry*>& tracks = _state.getTracks();
        for (size_t i = 0; i < tracks.size(); ++i) {
            spine::TrackEntry* e = tracks[i];
            if (!e) {
                // An empty track keeps its place, so the position in the array stays the track
                // index.
                _out.Null();
                continue;
            }
            _out.StartArray();
            for (; e; e = e->getMixingFrom()) {
                _out.StartArray();
                _out.String(name(e).c_str());
                number(_out, e->getTrackTime());
                number(_out, e->getAnimationTime());
                number(_out, e->getDelay());
                number(_out, e->getMixTime());
                if (e->getNext() && e->getNext()->getAnimation()) _out.String(name(e->getNext()).c_str()); else _out.Null();
                _out.EndArray();
            }
            _out.EndArray();
        }
        _out.EndArray();
    }

    // Bones are printed without names, in the skeleton's fixed order. Slots follow the draw order,
    // which an animation can change, so each carries its name and a wrong order shows up as a
    // different name.
    void dumpPose() {
        _out.StartObject();
        _out.Key("bones");
        _out.StartArray();
        for (size_t i = 0; i < _skeleton.getBones().size(); ++i) {
            spine::Bone& b = *_skeleton.getBones()[i];
            _out.StartArray();
            for (float v : {b.getA(), b.getB(), b.getC(), b.getD(), b.getWorldX(), b.getWorldY()}) number(_out, v);
            _out.EndArray();
        }
        _out.EndArray();
        _out.Key("slots");
        _out.StartArray();
        for (size_t i = 0; i < _skeleton.getDrawOrder().size(); ++i) {
            spine::Slot& s = *_skeleton.getDrawOrder()[i];
            _out.StartArray();
            _out.String(s.getData().getName().buffer());
            if (s.getAttachment()) _out.String(s.getAttachment()->getName().buffer()); else _out.Null();
            const spine::Color& c = s.getColor();
            for (float v : {c.r, c.g, c.b, c.a}) number(_out, v);
            if (s.hasDarkColor()) {
                const spine::Color& d = s.getDarkColor();
                for (float v : {d.r, d.g, d.b}) number(_out, v);
            } else {
                // Nulls in place of the dark colour keep a slot at nine values, so a missing dark
                // colour is reported at its position and not as a different length.
                for (int k = 0; k < 3; ++k) _out.Null();
            }
            _out.EndArray();
        }
        _out.EndArray();
        _out.EndObject();
    }

    // The order of the members matters. They are destroyed in reverse, so _state goes first, while
    // the listeners it calls, the _closing flag they check and the state data it uses still exist.
    Listener _entryListener, _stateListener;
    std::vector<Reaction> _reactions;
    std::vector<std::string> _events;
    std::string _result;
    bool _closing = false;
    rapidjson::StringBuffer _buffer;
    // Writes into _buffer, which therefore has to be declared before it.
    rapidjson::Writer<rapidjson::StringBuffer> _out{_buffer};
    spine::Skeleton _skeleton;
    spine::AnimationStateData _stateData;
    spine::AnimationState _state;
};

// Every job line through the peer in one Node process; one output line each.
inline std::vector<std::string> peerStateRuns(const std::vector<std::string>& jobs, const std::string& scratchDir) {
    // The file names are fixed, so callers running at the same time need separate scratch
    // directories.
    const std::string jobsPath = scratchDir + "/state_jobs.txt", outPath = scratchDir + "/state_out.txt";
    {
        // The stream closes at the end of this block, which flushes the jobs before the shell
        // opens the file.
        std::ofstream out(jobsPath);
        for (const std::string& job : jobs) out << job << '\n';
    }
    // The redirections are resolved after the cd, while the streams here use the test's own
    // directory, so scratchDir has to be an absolute path.
    const std::string command = "cd '" + spinePeerDir() + "' && node state.js < '" + jobsPath + "' > '" + outPath + "'";
    std::vector<std::string> lines;
    // A failed command gives an empty list, so a caller has to check the number of lines before
    // indexing by job.
    if (std::system(command.c_str()) != 0) return lines;
    std::ifstream in(outPath);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The first difference between two outputs, with its path; empty when they agree.
inline std::string stateRunDifference(const rapidjson::Value& ours, const rapidjson::Value& peer, const std::string& path) {
    if (ours.IsNumber() && peer.IsNumber()) {
        const double o = ours.GetDouble(), p = peer.GetDouble();
        // The tolerance is 0.001 up to a peer value of 10 and relative beyond it: 0.5 may differ
        // by 0.001, 200 by 0.02.
        if (std::fabs(o - p) > std::fmax(1e-3, 1e-4 * std::fabs(p)))
            return path + ": ours " + std::to_string(o) + " peer " + std::to_string(p);
        return "";
    }
    // RapidJSON gives true and false separate types, so two booleans are let through here and
    // compared by value below.
    if (ours.GetType() != peer.GetType() && !(ours.IsBool() && peer.IsBool()))
        return path + ": different kinds of value";
    if (ours.IsString())
        return std::string(ours.GetString()) == peer.GetString()
                   ? ""
                   : path + ": ours \"" + ours.GetString() + "\" peer \"" + peer.GetString() + "\"";
    if (ours.IsBool()) return ours.GetBool() == peer.GetBool() ? "" : path + ": booleans differ";
    if (ours.IsArray()) {
        // Lengths are compared before elements, so a lost event is reported as a count and not as
        // a mismatch of the events that moved up.
        if (ours.Size() != peer.Size())
            return path + ": ours has " + std::to_string(ours.Size()) + " elements, peer " + std::to_string(peer.Size());
        for (rapidjson::SizeType i = 0; i < ours.Size(); ++i) {
            std::string d = stateRunDifference(ours[i], peer[i], path + "[" + std::to_string(i) + "]");
            if (!d.empty()) return d;
        }
        return "";
    }
    if (ours.IsObject()) {
        // Members are looked up by name, so the two sides may print their keys in different
        // orders.
        for (const auto& member : peer.GetObject()) {
            if (!ours.HasMember(member.name)) return path + "." + member.name.GetString() + ": missing in ours";
            std::string d = stateRunDifference(ours[member.name], member.value, path + "." + member.name.GetString());
            if (!d.empty()) return d;
        }
        return "";
    }
    // Reached when both values are null, where equal kinds already mean agreement.
    return "";
}

// Compares one job's outputs; on a difference names the step that made it.
inline ::testing::AssertionResult sameStateRun(const std::string& ours, const std::string& peer,
                                               const rapidjson::Value& job) {
    rapidjson::Document o, p;
    o.Parse(ours.c_str());
    p.Parse(peer.c_str());
    // The peer's output is judged before ours, so a broken peer run is not blamed on the runtime
    // under test.
    if (p.HasParseError() || !p.IsObject()) return ::testing::AssertionFailure() << "peer printed no JSON: " << peer.substr(0, 200);
    // Checked before "steps" is read, since RapidJSON asserts when a missing member is indexed.
    if (p.HasMember("error")) return ::testing::AssertionFailure() << "peer failed: " << p["error"].GetString();
    if (o.HasParseError()) return ::testing::AssertionFailure() << "our output is no JSON";
    const auto& os = o["steps"];
    const auto& ps = p["steps"];
    // Compares the steps both sides have before looking at the counts, so a run that diverges and
    // then stops early is reported at the step where it diverged.
    for (rapidjson::SizeType i = 0; i < ps.Size() && i < os.Size(); ++i) {
        // The path grows from here: "step 3.tracks[0][0][1]" is the track time of the current
        // entry on track 0 after step 3.
        std::string d = stateRunDifference(os[i], ps[i], "step " + std::to_string(i));
        if (!d.empty()) {
            rapidjson::StringBuffer stepText;
            rapidjson::Writer<rapidjson::StringBuffer> w(stepText);
            // The runner prints one output element per step, so the same index finds the step in
            // the job.
            job["steps"][i].Accept(w);
            rapidjson::StringBuffer oursText, peerText;
            rapidjson::Writer<rapidjson::StringBuffer> wo(oursText), wp(peerText);
            os[i].Accept(wo);
            ps[i].Accept(wp);
            return ::testing::AssertionFailure() << d << "\n  step " << stepText.GetString() << "\n  ours " << oursText.GetString()
                                                 << "\n  peer " << peerText.GetString();
        }
    }
    if (os.Size() != ps.Size()) return ::testing::AssertionFailure() << "step counts differ";
    return ::testing::AssertionSuccess();
}

}  // namespace korrin::testing
