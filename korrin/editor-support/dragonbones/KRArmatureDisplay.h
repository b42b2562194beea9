// The real-time display of one DragonBones armature: the armature's proxy
// for the runtime (events, init/clear, the draw call of the clock's render
// pass) and the writer of its geometry into the middleware's shared mesh
// buffer of vertex format 5. Only a root armature draws; child armatures are
// drawn by the root's walk through its slots, their alpha scaled by the
// holding slot's.
//
// Drawing is the slot walk that the cache's bake shares (SlotWalk.h): a
// render segment (one draw call) opens whenever the texture or the blend
// mode changes or the vertex buffer moved to a new GPU buffer pair; its
// effect is reused across frames and rewritten only when its key changes.
//
// Threading: main thread only.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "base/Ref.h"
#include "base/math/Color.h"
#include "base/math/Vec2.h"
#include "korrin/editor-support/dragonbones-runtime/IArmatureProxy.h"

namespace korrin {
namespace renderer {
class CustomAssembler;
class EffectVariant;
class NodeProxy;
}  // namespace renderer
namespace middleware {
class IOTypedArray;
}
}  // namespace korrin
namespace se {
class Object;
}

namespace dragonBones {

class Armature;
class KRSlot;
class RealTimeAttachUtil;

class KRArmatureDisplay : public korrin::Ref, public virtual IArmatureProxy {
public:
    using DBEventCallback = std::function<void(EventObject*)>;

    // Autoreleased.
    static KRArmatureDisplay* create();
    KRArmatureDisplay();
    ~KRArmatureDisplay() override;

    bool hasDBEventListener(const std::string& type) const override;
    void dispatchDBEvent(const std::string& type, EventObject* value) override;
    void addDBEventListener(const std::string& type, const std::function<void(EventObject*)>& listener) override;
    void removeDBEventListener(const std::string& type, const std::function<void(EventObject*)>& listener) override;
    void dbInit(Armature* armature) override;
    void dbClear() override;
    void dbUpdate() override {}
    void dbRender() override;
    void dispose(bool disposeProxy = true) override;
    Armature* getArmature() const override { return _armature; }
    Animation* getAnimation() const override;
    unsigned getRenderOrder() const override;

    void setEffect(korrin::renderer::EffectVariant* effect);
    void bindNodeProxy(korrin::renderer::NodeProxy* node);
    void setAttachUtil(RealTimeAttachUtil* attachUtil);
    void setColor(const korrin::Color4B& color);
    void setBatchEnabled(bool enabled) { _batch = enabled; }
    void setOpacityModifyRGB(bool value) { _premultipliedAlpha = value; }
    void setDebugBonesEnabled(bool enabled) { _debugDraw = enabled; }
    void setDBEventCallback(DBEventCallback callback) { _dbEventCallback = std::move(callback); }
    se::Object* getDebugData() const;
    KRArmatureDisplay* getRootDisplay();
    korrin::Vec2 convertToRootSpace(const korrin::Vec2& point) const;

private:
    void writeDebugBones();

    bool _debugDraw = false;
    Armature* _armature = nullptr;
    std::map<std::string, bool> _listenerIDMap;
    korrin::middleware::IOTypedArray* _debugBuffer = nullptr;
    float _nodeColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool _batch = false;
    bool _premultipliedAlpha = false;
    DBEventCallback _dbEventCallback;
    korrin::renderer::NodeProxy* _nodeProxy = nullptr;
    korrin::renderer::EffectVariant* _effect = nullptr;
    korrin::renderer::CustomAssembler* _assembler = nullptr;
    RealTimeAttachUtil* _attachUtil = nullptr;
};

}  // namespace dragonBones
