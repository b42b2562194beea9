// Runs a call sequence (the format of peer/state.js) on our runtime and
// answers in the same JSON shape: per step the events dispatched (type,
// animation, frame event name, armature index) and, after "advance", each
// armature's states and pose. The armatures get a proxy of ours that listens
// for the sequence's event types and records what the runtime dispatches.
//
// Colour during fades (the runtime's README): ours moves a slot's colour
// towards a colour timeline's by the square of the fade progress, the
// official runtime 5.6.200 by its fourth power. A spy in the colour
// timelines' pool notes every step a colour timeline takes on a slot (a blend
// by the fade or a set, towards which colour, at what progress); the
// comparison expects our colours to follow those steps by the square, and
// holds the peer's colours to ours where its own power explains them from
// its last colours.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "korrin/editor-support/dragonbones-runtime/DragonBonesTestKit.h"

namespace dbtest {

// The power of the fade progress by which the peer blends colours.
constexpr int kPeerColourFadePower = 4;
constexpr int kOurColourFadePower = 2;

using Colour = std::array<double, 8>;

// Multipliers, then offsets at the fraction a colour timeline left them.
inline Colour shownColour(const Slot& slot) {
    const ColorTransform& c = slot._colorTransform;
    const int offsets[4] = {c.alphaOffset, c.redOffset, c.greenOffset, c.blueOffset};
    Colour out{c.alphaMultiplier, c.redMultiplier, c.greenMultiplier, c.blueMultiplier};
    for (int i = 0; i < 4; ++i) {
        const float exact = slot._colorOffsetValues[i];
        out[4 + i] = std::lround(exact) == offsets[i] ? exact : offsets[i];
    }
    return out;
}

struct ColourStep {
    bool blend;
    double progress;
    Colour target;
};

// A slot's steps since the last pose, with its colour before the first.
struct SlotColourSteps {
    Colour before{};
    std::vector<ColourStep> steps;
};

// By slot and hand-out (a slot pooled and handed out again starts afresh).
using ColourLog = std::map<std::pair<const Slot*, uint64_t>, SlotColourSteps>;

class ColourSpy : public SlotColorTimelineState {
public:
    static inline ColourLog* log = nullptr;

    void update(double passedTime) override {
        if (log) {
            // To its time first; the update below then finds it there.
            TimelineState::update(passedTime);
            const ColourChange change = colourChange();
            if (change != ColourChange::None) {
                SlotColourSteps& entry = (*log)[{slot, slot->generation()}];
                if (entry.steps.empty()) entry.before = shownColour(*slot);
                ColourStep step{change == ColourChange::Blend, _playhead->fadeProgress, {}};
                float target[8];
                colourNow(target);
                std::copy(target, target + 8, step.target.begin());
                entry.steps.push_back(step);
            }
        }
        SlotColorTimelineState::update(passedTime);
    }
};

// While it lives, every colour timeline borrowed is a spy noting into `log`.
class ColourSpyPool {
public:
    explicit ColourSpyPool(ColourLog& log) {
        const std::size_t type = SlotColorTimelineState::getTypeIndex();
        BaseObject::clearPool(type);
        _plainBefore = plainCount();
        for (int i = 0; i < 1000; ++i) (new ColourSpy())->returnToPool();
        ColourSpy::log = &log;
    }
    ~ColourSpyPool() { ColourSpy::log = nullptr; }
    // False when a colour timeline that is no spy was made (the pool ran dry).
    bool allSpied() const { return plainCount() == _plainBefore; }

private:
    static std::size_t plainCount() {
        std::size_t count = 0;
        for (BaseObject* object : BaseObject::getAllObjects()) {
            if (dynamic_cast<SlotColorTimelineState*>(object) && !dynamic_cast<ColourSpy*>(object)) ++count;
        }
        return count;
    }
    std::size_t _plainBefore;
};

inline void putColour(rapidjson::Value& out, const Colour& colour, rapidjson::Document::AllocatorType& a) {
    out.SetArray();
    for (double v : colour) out.PushBack(v, a);
}

// Adds to each slot of a pose what the colour comparison reads ("colourSlot":
// its hand-out, "colourFrom": its colour before the steps, "colourSteps") and
// takes the slots' steps out of the log.
inline void annotateColours(const Armature& armature, rapidjson::Value& pose, ColourLog& log,
                            rapidjson::Document::AllocatorType& a) {
    for (Slot* slot : armature.getSlots()) {
        rapidjson::Value& entry = pose["slots"][slot->getName().c_str()];
        const Colour shown = shownColour(*slot);
        const auto found = log.find({slot, slot->generation()});
        rapidjson::Value from, steps(rapidjson::kArrayType);
        putColour(from, found != log.end() ? found->second.before : shown, a);
        if (found != log.end()) {
            for (const ColourStep& step : found->second.steps) {
                rapidjson::Value s(rapidjson::kArrayType), target;
                putColour(target, step.target, a);
                s.PushBack(step.blend, a).PushBack(step.progress, a).PushBack(target, a);
                steps.PushBack(s, a);
            }
            log.erase(found);
        }
        entry.AddMember("colourSlot", static_cast<uint64_t>(slot->generation()), a);
        entry.AddMember("colourFrom", from, a);
        entry.AddMember("colourSteps", steps, a);
        if (const Armature* child = slot->getChildArmature()) {
            if (entry.HasMember("child")) annotateColours(*child, entry["child"], log, a);
        }
    }
}

class RecordingProxy : public IArmatureProxy {
public:
    std::set<std::string> listened;
    std::function<void(const std::string&, EventObject*)> onEvent;
    Armature* armature = nullptr;

    bool hasDBEventListener(const std::string& type) const override { return listened.count(type) != 0; }
    void dispatchDBEvent(const std::string& type, EventObject* value) override {
        if (onEvent) onEvent(type, value);
    }
    void addDBEventListener(const std::string&, const std::function<void(EventObject*)>&) override {}
    void removeDBEventListener(const std::string&, const std::function<void(EventObject*)>&) override {}
    void dbInit(Armature* value) override { armature = value; }
    void dbClear() override { armature = nullptr; }
    void dbUpdate() override {}
    void dbRender() override {}
    void dispose(bool) override {}
    Armature* getArmature() const override { return armature; }
    Animation* getAnimation() const override { return armature ? armature->getAnimation() : nullptr; }
    unsigned getRenderOrder() const override { return 0; }
};

// Builds armatures with a RecordingProxy each (owned here).
class RecordingFactory : public TestFactory {
public:
    std::set<std::string> listened;
    std::function<void(const std::string&, EventObject*)> onEvent;
    mutable std::vector<std::unique_ptr<RecordingProxy>> proxies;

    ~RecordingFactory() override {
        clear(true);
        // Child armatures go back to the pool one advance after their
        // holder: every level before the proxies go.
        for (int level = 0; level < 4; ++level) flush();
    }

protected:
    Armature* _buildArmature(const BuildArmaturePackage& dataPackage) const override {
        proxies.push_back(std::make_unique<RecordingProxy>());
        RecordingProxy* proxy = proxies.back().get();
        proxy->listened = listened;
        proxy->onEvent = [this](const std::string& type, EventObject* event) {
            if (onEvent) onEvent(type, event);
        };
        Armature* armature = BaseObject::borrowObject<Armature>();
        armature->init(dataPackage.armature, proxy, armature, _dragonBones);
        return armature;
    }
};

inline void statesOf(const Armature& armature, rapidjson::Value& out, rapidjson::Document::AllocatorType& a) {
    out.SetArray();
    for (const AnimationState* s : armature.getAnimation()->getStates()) {
        rapidjson::Value entry(rapidjson::kObjectType);
        entry.AddMember("name", rapidjson::Value(s->name.c_str(), a), a);
        entry.AddMember("layer", s->layer, a);
        entry.AddMember("group", rapidjson::Value(s->group.c_str(), a), a);
        entry.AddMember("time", std::round(static_cast<double>(s->_getPlayHead().currentTime) * 1e6) / 1e6, a);
        entry.AddMember("playTimes", s->_getPlayHead().currentPlayTimes, a);
        entry.AddMember("playing", s->isPlaying(), a);
        entry.AddMember("completed", s->isCompleted(), a);
        entry.AddMember("fade", s->isFadeIn() ? -1 : s->isFadeOut() ? 1 : 0, a);
        out.PushBack(entry, a);
    }
}

// The sequence file's results, or an empty document with `error` set.
inline rapidjson::Document runSequence(const std::string& file, std::string* error) {
    rapidjson::Document out;
    out.SetArray();
    auto& a = out.GetAllocator();
    rapidjson::Document sequence;
    sequence.Parse(readFile(file).c_str());
    if (sequence.HasParseError()) {
        *error = "unreadable sequence " + file;
        return out;
    }
    const std::string dir = file.substr(0, file.find_last_of('/'));
    ColourLog colourLog;
    ColourSpyPool spies(colourLog);
    RecordingFactory factory;
    for (const auto& type : sequence["listen"].GetArray()) factory.listened.insert(type.GetString());
    std::vector<Armature*> armatures;
    rapidjson::Value events(rapidjson::kArrayType);
    factory.onEvent = [&](const std::string& type, EventObject* event) {
        rapidjson::Value entry(rapidjson::kObjectType);
        entry.AddMember("type", rapidjson::Value(type.c_str(), a), a);
        const auto at = std::find(armatures.begin(), armatures.end(), event->armature);
        entry.AddMember("arm", at == armatures.end() ? -1 : static_cast<int>(at - armatures.begin()), a);
        entry.AddMember("animation", rapidjson::Value(event->animationState ? event->animationState->name.c_str() : "", a), a);
        const bool named = type == EventObject::FRAME_EVENT || type == EventObject::SOUND_EVENT;
        entry.AddMember("name", rapidjson::Value(named ? event->name.c_str() : "", a), a);
        events.PushBack(entry, a);
    };
    const std::string ske = readFile(dir + "/" + sequence["ske"].GetString());
    const std::string tex = readFile(dir + "/" + sequence["tex"].GetString());
    DragonBonesData* data = factory.parseDragonBonesData(ske.data(), "", 1.0f, ske.size());
    if (!data) {
        *error = "not read: " + BaseFactory::_jsonParser.lastError() + BaseFactory::_binaryParser.lastError();
        return out;
    }
    factory.parseTextureAtlasData(tex.c_str(), nullptr, data->name);
    for (const auto& name : sequence["armatures"].GetArray()) {
        Armature* armature = factory.buildArmature(name.GetString(), data->name);
        if (!armature) {
            *error = std::string("no armature ") + name.GetString();
            return out;
        }
        armatures.push_back(armature);
    }
    // "clock": the armatures (and so their child armatures) run in a world clock.
    WorldClock clock;
    const bool clocked = sequence.HasMember("clock") && sequence["clock"].IsTrue();
    if (clocked) {
        for (Armature* armature : armatures) clock.add(armature);
    }
    DragonBones* runtime = factory.runtime();
    runtime->advanceTime(0.0f);
    events.Clear();
    auto text = [](const rapidjson::Value& step, const char* key) -> std::string {
        return step.HasMember(key) && step[key].IsString() ? step[key].GetString() : "";
    };
    auto number = [](const rapidjson::Value& step, const char* key, double fallback) {
        return step.HasMember(key) && step[key].IsNumber() ? step[key].GetDouble() : fallback;
    };
    for (const auto& step : sequence["steps"].GetArray()) {
        const int arm = static_cast<int>(number(step, "arm", 0));
        Animation* animation = armatures[static_cast<std::size_t>(arm)]->getAnimation();
        const std::string op = text(step, "op");
        const std::string name = text(step, "name");
        const float value = static_cast<float>(number(step, "value", 0));
        const int playTimes = static_cast<int>(number(step, "playTimes", -1));
        AnimationState* state = nullptr;
        if (op == "play") state = animation->play(name, playTimes);
        else if (op == "fadeIn")
            state = animation->fadeIn(name, static_cast<float>(number(step, "fadeInTime", -1)), playTimes,
                                      static_cast<int>(number(step, "layer", 0)), text(step, "group"),
                                      static_cast<AnimationFadeOutMode>(static_cast<int>(number(step, "mode", 3))));
        else if (op == "playConfig") {
            AnimationConfig* config = animation->getAnimationConfig();
            config->clear();
            config->animation = name;
            config->layer = static_cast<int>(number(step, "layer", 0));
            config->group = text(step, "group");
            config->weight = static_cast<float>(number(step, "weight", 1));
            config->fadeInTime = static_cast<float>(number(step, "fadeInTime", -1));
            config->playTimes = playTimes;
            config->fadeOutMode = static_cast<AnimationFadeOutMode>(static_cast<int>(number(step, "mode", 3)));
            config->additiveBlending = step.HasMember("additive") && step["additive"].IsTrue();
            state = animation->playConfig(config);
        } else if (op == "gotoAndPlayByTime") state = animation->gotoAndPlayByTime(name, value, playTimes);
        else if (op == "gotoAndPlayByFrame") state = animation->gotoAndPlayByFrame(name, static_cast<unsigned>(value), playTimes);
        else if (op == "gotoAndPlayByProgress") state = animation->gotoAndPlayByProgress(name, value, playTimes);
        else if (op == "gotoAndStopByTime") state = animation->gotoAndStopByTime(name, value);
        else if (op == "gotoAndStopByFrame") state = animation->gotoAndStopByFrame(name, static_cast<unsigned>(value));
        else if (op == "gotoAndStopByProgress") state = animation->gotoAndStopByProgress(name, value);
        else if (op == "stop") animation->stop(name);
        else if (op == "reset") animation->reset();
        else if (op == "fadeOut") {
            if (AnimationState* s = animation->getState(name))
                s->fadeOut(value, !step.HasMember("pause") || step["pause"].IsTrue());
        } else if (op == "timeScale") animation->timeScale = value;
        else if (op == "stateTimeScale") {
            if (AnimationState* s = animation->getState(name)) s->timeScale = value;
        } else if (op == "stateWeight") {
            if (AnimationState* s = animation->getState(name)) s->weight = value;
        } else if (op == "addBoneMask" || op == "removeBoneMask") {
            const bool recursive = !step.HasMember("recursive") || step["recursive"].IsTrue();
            if (AnimationState* s = animation->getState(name)) {
                if (op == "addBoneMask") s->addBoneMask(text(step, "bone"), recursive);
                else s->removeBoneMask(text(step, "bone"), recursive);
            }
        } else if (op == "cacheFrameRate") {
            armatures[static_cast<std::size_t>(arm)]->setCacheFrameRate(static_cast<unsigned>(value));
        } else if (op == "flipX") {
            armatures[static_cast<std::size_t>(arm)]->setFlipX(value != 0.0f);
        } else if (op == "advance") {
            const int only = static_cast<int>(number(step, "only", -1));
            if (clocked && only < 0) clock.advanceTime(static_cast<float>(number(step, "dt", 0)));
            else for (std::size_t i = 0; i < armatures.size(); ++i) {
                if (only < 0 || static_cast<std::size_t>(only) == i)
                    armatures[i]->advanceTime(static_cast<float>(number(step, "dt", 0)));
            }
        } else {
            *error = "unknown op " + op;
            return out;
        }
        runtime->advanceTime(0.0f);
        rapidjson::Value result(rapidjson::kObjectType);
        result.AddMember("events", events, a);
        events.SetArray();
        if (op == "advance") {
            rapidjson::Value states(rapidjson::kArrayType), poses(rapidjson::kArrayType);
            for (Armature* armature : armatures) {
                rapidjson::Value s, p;
                statesOf(*armature, s, a);
                poseOf(*armature, p, a);
                annotateColours(*armature, p, colourLog, a);
                states.PushBack(s, a);
                poses.PushBack(p, a);
            }
            // What slots that are gone did is of no more use.
            colourLog.clear();
            result.AddMember("states", states, a);
            result.AddMember("poses", poses, a);
        } else if (state) {
            result.AddMember("state", rapidjson::Value(state->name.c_str(), a), a);
        } else {
            result.AddMember("state", rapidjson::Value(), a);
        }
        out.PushBack(result, a);
    }
    clock.clear();
    for (Armature* armature : armatures) armature->dispose();
    if (!spies.allSpied()) *error = "a colour timeline was made that the spies do not see";
    return out;
}

inline std::string eventList(const rapidjson::Value& step) {
    std::string out;
    for (const auto& e : step["events"].GetArray())
        out += std::string(e["type"].GetString()) + "/" + e["animation"].GetString() + "/" + e["name"].GetString() + " ";
    return out;
}

// First difference of two step lists, with the step's index and both
// steps' events.
inline std::string stepDifference(const rapidjson::Value& ours, const rapidjson::Value& peer) {
    if (ours.Size() != peer.Size()) return "step count " + std::to_string(ours.Size()) + " vs " + std::to_string(peer.Size());
    for (rapidjson::SizeType i = 0; i < ours.Size(); ++i) {
        const std::string d = firstDifference(ours[i], peer[i], "step " + std::to_string(i));
        if (!d.empty()) return d + "\n ours: " + eventList(ours[i]) + "\n peer: " + eventList(peer[i]);
    }
    return "";
}

// Colour offsets are whole numbers here (the interface's int fields, rounded
// to the nearest while tweening); the official runtime keeps the fraction.
// Where ours is a nearest whole number to the peer's offset (either one at a
// half, which float and double round apart), the peer's takes our value;
// elsewhere it keeps its fraction and the comparison shows the difference.
inline void settleColorOffsets(const rapidjson::Value& ours, rapidjson::Value& peer) {
    if (!ours.IsObject() || !ours.HasMember("slots")) return;
    for (auto& slot : peer["slots"].GetObject()) {
        if (!ours["slots"].HasMember(slot.name)) continue;
        const rapidjson::Value& mine = ours["slots"][slot.name];
        auto& color = slot.value["color"];
        for (rapidjson::SizeType i = 4; i < color.Size() && i < mine["color"].Size(); ++i) {
            const double whole = mine["color"][i].GetDouble();
            if (std::fabs(whole - color[i].GetDouble()) <= 0.5 + 1e-6) color[i].SetDouble(whole);
        }
        if (slot.value.HasMember("child") && mine.HasMember("child")) settleColorOffsets(mine["child"], slot.value["child"]);
    }
}

inline Colour colourOf(const rapidjson::Value& array) {
    Colour out{};
    for (rapidjson::SizeType i = 0; i < 8 && i < array.Size(); ++i) out[i] = array[i].GetDouble();
    return out;
}

// `from` after the steps, blending by the fade progress to `power`, in the
// runtime's own precision (ours float, the peer's double: a whole-number
// offset rounds from a value at a half as that runtime computes it).
template <class Real>
Colour followedColour(const Colour& start, const rapidjson::Value& steps, int power) {
    std::array<Real, 8> colour;
    std::copy(start.begin(), start.end(), colour.begin());
    for (const auto& step : steps.GetArray()) {
        const Colour target = colourOf(step[2]);
        Real weight = 1;
        if (step[0].GetBool()) {
            for (int k = 0; k < power; ++k) weight *= static_cast<Real>(step[1].GetDouble());
        }
        for (int i = 0; i < 8; ++i) colour[i] += (static_cast<Real>(target[i]) - colour[i]) * weight;
    }
    Colour out;
    std::copy(colour.begin(), colour.end(), out.begin());
    return out;
}

// Per slot path, the slot's hand-out and the peer's colour at the last pose.
using PeerColours = std::map<std::string, std::pair<uint64_t, Colour>>;

// Holds the peer's slot colours to what ours are expected to show (their
// colour steps by our power) where the peer's own power explains them, and
// takes the annotations of annotateColours out of ours.
inline void settleFadedColours(rapidjson::Value& ours, rapidjson::Value* peer, const std::string& path,
                               PeerColours& last) {
    if (!ours.IsObject() || !ours.HasMember("slots")) return;
    for (auto& slot : ours["slots"].GetObject()) {
        rapidjson::Value& mine = slot.value;
        if (!mine.HasMember("colourSteps")) continue;
        const std::string at = path + "/" + slot.name.GetString();
        rapidjson::Value* theirs = peer && peer->IsObject() && peer->HasMember("slots") && (*peer)["slots"].HasMember(slot.name)
                                       ? &(*peer)["slots"][slot.name]
                                       : nullptr;
        const uint64_t id = mine["colourSlot"].GetUint64();
        const Colour from = colourOf(mine["colourFrom"]);
        if (theirs) {
            // A slot the peer showed at the last pose starts from the peer's colour there.
            const auto before = last.find(at);
            const Colour peerFrom = before != last.end() && before->second.first == id ? before->second.second : from;
            const Colour predicted = followedColour<double>(peerFrom, mine["colourSteps"], kPeerColourFadePower);
            rapidjson::Value& colour = (*theirs)["color"];
            const Colour shown = colourOf(colour);
            last[at] = {id, shown};
            bool explained = colour.Size() == 8;
            for (int i = 0; i < 8; ++i) explained = explained && near(predicted[i], shown[i]);
            if (explained) {
                const Colour expected = followedColour<float>(from, mine["colourSteps"], kOurColourFadePower);
                for (rapidjson::SizeType i = 0; i < 8; ++i) colour[i].SetDouble(expected[i]);
            }
        }
        for (const char* key : {"colourSlot", "colourFrom", "colourSteps"}) mine.RemoveMember(key);
        if (mine.HasMember("child"))
            settleFadedColours(mine["child"], theirs && theirs->HasMember("child") ? &(*theirs)["child"] : nullptr, at, last);
    }
}

// Brings the official runtime's steps to our number forms before comparing.
inline void comparedSteps(rapidjson::Value& ours, rapidjson::Value& peer) {
    PeerColours last;
    for (rapidjson::SizeType s = 0; s < ours.Size(); ++s) {
        if (!ours[s].HasMember("poses")) continue;
        rapidjson::Value* step = s < peer.Size() && peer[s].HasMember("poses") ? &peer[s] : nullptr;
        for (rapidjson::SizeType i = 0; i < ours[s]["poses"].Size(); ++i) {
            rapidjson::Value* theirs = step && i < (*step)["poses"].Size() ? &(*step)["poses"][i] : nullptr;
            settleFadedColours(ours[s]["poses"][i], theirs, std::to_string(i), last);
            if (theirs) settleColorOffsets(ours[s]["poses"][i], *theirs);
        }
    }
}

}  // namespace dbtest
