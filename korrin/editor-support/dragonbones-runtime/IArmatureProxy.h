// What the runtime asks of the display that shows an armature: event
// dispatch, init/clear/update/render notifications. The engine's armature
// display implements it.
#pragma once

#include <functional>
#include <string>

namespace dragonBones {

class Armature;
class Animation;
class EventObject;

class IEventDispatcher {
public:
    virtual ~IEventDispatcher() = default;
    virtual bool hasDBEventListener(const std::string& type) const = 0;
    virtual void dispatchDBEvent(const std::string& type, EventObject* value) = 0;
    virtual void addDBEventListener(const std::string& type, const std::function<void(EventObject*)>& listener) = 0;
    virtual void removeDBEventListener(const std::string& type, const std::function<void(EventObject*)>& listener) = 0;
};

class IArmatureProxy : virtual public IEventDispatcher {
public:
    virtual void dbInit(Armature* armature) = 0;
    virtual void dbClear() = 0;
    virtual void dbUpdate() = 0;
    virtual void dbRender() = 0;
    virtual void dispose(bool disposeProxy = true) = 0;
    virtual Armature* getArmature() const = 0;
    virtual Animation* getAnimation() const = 0;
    virtual unsigned getRenderOrder() const = 0;
};

}  // namespace dragonBones
