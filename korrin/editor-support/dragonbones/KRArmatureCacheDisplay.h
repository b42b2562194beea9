// The cache-mode display of a DragonBones armature: plays an animation from
// the frames an ArmatureCache baked (shared through ArmatureCacheMgr or
// private), advancing a frame index in steps of 1/60 s and baking frames as
// playback reaches them. It raises "start", "complete" and "loopComplete" to
// the scripts and each render copies the current frame into the shared
// format-5 mesh buffer, recoloured by the node colour and opacity and, in
// batch mode, moved by the node's world matrix.
//
// Design decisions:
// - An event callback may dispose the display or play another animation:
//   the update stops where the state changed under it.
// - The frame shown is the baked pose nearest the play-through's time (the
//   pose the real-time display shows then), kept between 0 and the bake limit
//   whatever dt and the time scales sum to; a loop goes on from what the step
//   left past the end.
//
// Threading: main thread only.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "base/Ref.h"
#include "base/math/Color.h"
#include "korrin/editor-support/MiddlewareManager.h"
#include "korrin/editor-support/dragonbones/ArmatureCache.h"

namespace korrin {
namespace renderer {
class EffectVariant;
class NodeProxy;
}  // namespace renderer
}  // namespace korrin

namespace dragonBones {

class Animation;
class Armature;
class CacheModeAttachUtil;
class EventObject;

class KRArmatureCacheDisplay : public korrin::middleware::IMiddleware, public korrin::Ref {
public:
    using DBEventCallback = std::function<void(EventObject*)>;

    KRArmatureCacheDisplay(const std::string& armatureName, const std::string& armatureKey, const std::string& atlasUUID,
                           bool isShare);
    ~KRArmatureCacheDisplay() override;

    void update(float dt) override;
    void render(float dt) override;
    uint32_t getRenderOrder() const override;

    void playAnimation(const std::string& name, int playTimes);
    void addDBEventListener(const std::string& type);
    void removeDBEventListener(const std::string& type);
    void dispatchDBEvent(const std::string& type, EventObject* value);
    void setDBEventCallback(DBEventCallback callback) { _dbEventCallback = std::move(callback); }

    void setTimeScale(float scale) { _timeScale = scale; }
    float getTimeScale() const { return _timeScale; }
    void setBatchEnabled(bool enabled) { _batch = enabled; }
    void setOpacityModifyRGB(bool value) { _premultipliedAlpha = value; }
    void setColor(const korrin::Color4B& color);
    void bindNodeProxy(korrin::renderer::NodeProxy* node);
    void setEffect(korrin::renderer::EffectVariant* effect);
    void setAttachUtil(CacheModeAttachUtil* attachUtil);

    Armature* getArmature() const;
    Animation* getAnimation() const;
    void updateAllAnimationCache();
    void updateAnimationCache(const std::string& animationName);

    void beginSchedule();
    void stopSchedule();
    void onEnable() { beginSchedule(); }
    void onDisable() { stopSchedule(); }
    void dispose();

    // The frame render draws, or -1.
    int getCurrentFrameIndex() const { return _curFrameIndex; }
    ArmatureCache* getArmatureCache() const { return _armatureCache; }

private:
    // Raises an event of that type; false when the callback changed what
    // plays (another animation, a dispose).
    bool raise(const char* type);
    // Seconds of one play-through of the animation playing, 0 when unknown.
    double playThroughTime() const;

    float _timeScale = 1.0f;
    int _curFrameIndex = -1;
    float _accTime = 0.0f;
    int _playCount = 0;
    int _playTimes = 0;
    bool _isAniComplete = true;
    std::string _animationName;
    ArmatureCache::AnimationData* _animationData = nullptr;
    std::map<std::string, bool> _listenerIDMap;
    float _nodeColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool _batch = false;
    bool _premultipliedAlpha = false;
    DBEventCallback _dbEventCallback;
    korrin::renderer::NodeProxy* _nodeProxy = nullptr;
    korrin::renderer::EffectVariant* _effect = nullptr;
    ArmatureCache* _armatureCache = nullptr;
    EventObject* _eventObject = nullptr;
    CacheModeAttachUtil* _attachUtil = nullptr;
    // Changes with every playAnimation and dispose.
    unsigned _playGeneration = 0;
};

}  // namespace dragonBones
