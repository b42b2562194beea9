/*
 * Builds script classes as V8 function templates and keeps the process-wide lists that tie their
 * lifetime to one engine start. A class goes through fixed stages: create makes the template, the
 * define calls and setConstructor fill it in, and install turns it into a constructor function on
 * the parent object. Definitions must precede install, because V8 does not take template changes
 * into a function it has already instantiated. The find functions map a native type or a prototype
 * object back to its class. Teardown has two steps: cleanup drops the V8 handles and lookups at
 * once, and a later hook deletes the class objects and member data.
 */
#include "korrin/scripting/js-bindings/jswrapper/v8/Class.h"

#include <algorithm>
#include <memory>
#include <typeindex>
#include <unordered_map>

#include "korrin/scripting/js-bindings/jswrapper/v8/ScriptEngine.h"

namespace se {

namespace {

// Templates, names and handle scopes below are all made in this isolate, so setIsolate has to run
// before the first create.
v8::Isolate* classIsolate = nullptr;
// Owns the classes: the constructor appends each one, and only a failed create or the
// after-cleanup hook removes and deletes them.
std::vector<ScriptClass*> classes;
// Member data of the rows registered since the last clean-up; freed with the classes.
std::vector<std::unique_ptr<MemberData>> memberData;
std::unordered_map<std::type_index, ScriptClass*> dynamicTypeClasses;
// Addresses of variables owned elsewhere. They are written through during cleanup, so each
// variable must still exist then.
std::vector<ScriptClass**> classSlotsToClear;
std::vector<Object**> objectSlotsToClear;

// Gives an empty result when V8 cannot make the string, for example when it is too long. The
// handle belongs to the caller's scope, so a HandleScope must be open.
v8::MaybeLocal<v8::String> makeName(const char* name)
{
    return v8::String::NewFromUtf8(classIsolate, name, v8::NewStringType::kInternalized);
}

} // namespace

ScriptClass::ScriptClass()
{
    // V8 callbacks receive the address of this field, which stays fixed because a class is created
    // on the heap and is not moved.
    _defaultMemberData.cls = this;
    classes.push_back(this);
}

// A v8::Persistent does not reset itself on destruction by default, hence the explicit call. After
// destroy the handle is already empty and this does nothing.
ScriptClass::~ScriptClass() { _functionTemplate.Reset(); }

ScriptClass* ScriptClass::create(const std::string& className, Object* parent, Object* parentProto,
                                 v8::FunctionCallback ctor)
{
    auto* cls = new ScriptClass();
    if (!cls->init(className, parent, parentProto, ctor)) {
        // init may have taken references before it failed, so they are released first. The class
        // must also leave the list, or cleanup would reach a deleted object.
        cls->destroy();
        classes.erase(std::remove(classes.begin(), classes.end(), cls), classes.end());
        delete cls;
        return nullptr;
    }
    return cls;
}

bool ScriptClass::init(const std::string& className, Object* parent, Object* parentProto, v8::FunctionCallback ctor)
{
    _name = className;
    _parent = parent;
    if (_parent != nullptr) {
        // Both references are taken before any step that can fail, so destroy can release whatever
        // is set, however far init got.
        _parent->incRef();
    }
    _parentProto = parentProto;
    if (_parentProto != nullptr) {
        _parentProto->incRef();
        _parentClass = _parentProto->getClass();
    }
    _constructorCallback = ctor;

    v8::HandleScope scope(classIsolate);
    v8::Local<v8::FunctionTemplate> tmpl = v8::FunctionTemplate::New(classIsolate, _constructorCallback);
    _functionTemplate.Reset(classIsolate, tmpl);
    v8::Local<v8::String> name;
    if (!makeName(_name.c_str()).ToLocal(&name)) {
        return false;
    }
    tmpl->SetClassName(name);
    // The count is part of the template's shape and has to be set before the first instance is
    // made.
    tmpl->InstanceTemplate()->SetInternalFieldCount(kInternalFieldCount);
    return true;
}

v8::Local<v8::FunctionTemplate> ScriptClass::getFunctionTemplate() const
{
    return v8::Local<v8::FunctionTemplate>::New(classIsolate, _functionTemplate);
}

// Runs `define` with the member's name as a V8 string; false only when the name cannot be made.
template <class Define>
bool ScriptClass::defineMember(const char* name, Define define)
{
    // Covers the key, the template handle and whatever `define` creates, so registering many
    // members does not pile up handles in the caller's scope.
    v8::HandleScope scope(classIsolate);
    v8::Local<v8::String> key;
    if (!makeName(name).ToLocal(&key)) {
        return false;
    }
    define(getFunctionTemplate(), key);
    return true;
}

bool ScriptClass::defineFunction(const char* name, v8::FunctionCallback func)
{
    return defineFunction(name, func, &_defaultMemberData);
}

bool ScriptClass::defineProperty(const char* name, v8::AccessorNameGetterCallback getter,
                                 v8::AccessorNameSetterCallback setter)
{
    return defineProperty(name, getter, setter, &_defaultMemberData);
}

bool ScriptClass::defineStaticFunction(const char* name, v8::FunctionCallback func)
{
    // There is no receiver to check, so no data is passed: dataValue turns null into an empty
    // handle, and V8 then hands the callback undefined.
    return defineStaticFunction(name, func, nullptr);
}

bool ScriptClass::defineStaticProperty(const char* name, v8::AccessorNameGetterCallback getter,
                                       v8::AccessorNameSetterCallback setter)
{
    return defineStaticProperty(name, getter, setter, nullptr);
}

namespace {

v8::Local<v8::Value> dataValue(MemberData* data)
{
    return data != nullptr ? memberDataValue(data) : v8::Local<v8::Value>();
}

} // namespace

bool ScriptClass::defineFunction(const char* name, v8::FunctionCallback func, MemberData* data)
{
    return defineMember(name, [func, data](v8::Local<v8::FunctionTemplate> tmpl, v8::Local<v8::String> key) {
        // Placing the function on the prototype template lets instances of inheriting classes find
        // it too. No V8 signature is given, so V8 itself does not check the receiver.
        tmpl->PrototypeTemplate()->Set(key, v8::FunctionTemplate::New(classIsolate, func, dataValue(data)));
    });
}

bool ScriptClass::defineProperty(const char* name, v8::AccessorNameGetterCallback getter,
                                 v8::AccessorNameSetterCallback setter, MemberData* data)
{
    return defineMember(name, [getter, setter, data](v8::Local<v8::FunctionTemplate> tmpl, v8::Local<v8::String> key) {
        tmpl->PrototypeTemplate()->SetAccessor(key, getter, setter, dataValue(data));
    });
}

bool ScriptClass::defineStaticFunction(const char* name, v8::FunctionCallback func, MemberData* data)
{
    return defineMember(name, [func, data](v8::Local<v8::FunctionTemplate> tmpl, v8::Local<v8::String> key) {
        // Set on the function template itself, the member becomes a property of the constructor
        // function, not of instances.
        tmpl->Set(key, v8::FunctionTemplate::New(classIsolate, func, dataValue(data)));
    });
}

bool ScriptClass::defineStaticProperty(const char* name, v8::AccessorNameGetterCallback getter,
                                       v8::AccessorNameSetterCallback setter, MemberData* data)
{
    return defineMember(name, [getter, setter, data](v8::Local<v8::FunctionTemplate> tmpl, v8::Local<v8::String> key) {
        tmpl->SetNativeDataProperty(key, getter, setter, dataValue(data));
    });
}

void ScriptClass::setConstructor(v8::FunctionCallback ctor, MemberData* data)
{
    _constructorCallback = ctor;
    v8::HandleScope scope(classIsolate);
    // Changes the handler of the existing template, so members defined earlier stay. registerClass
    // relies on this: it creates the class with a null callback and lets a constructor row supply
    // the real one.
    getFunctionTemplate()->SetCallHandler(ctor, dataValue(data));
}

MemberData* ScriptClass::newMemberData()
{
    // Each entry is allocated separately because its address goes to V8 as callback data; growing
    // the vector moves only the owning pointers.
    memberData.push_back(std::make_unique<MemberData>());
    return memberData.back().get();
}

ScriptClass* ScriptClass::findByDynamicType(const std::type_info& type)
{
    if (dynamicTypeClasses.empty()) {
        return nullptr;
    }
    auto it = dynamicTypeClasses.find(std::type_index(type));
    return it != dynamicTypeClasses.end() ? it->second : nullptr;
}

void ScriptClass::addDynamicType(const std::type_info& type, ScriptClass* cls)
{
    // emplace keeps the first entry: if class A and then class B are added for the same type,
    // lookups go on returning A.
    dynamicTypeClasses.emplace(std::type_index(type), cls);
}

ScriptClass* ScriptClass::findByPrototype(const Object* object)
{
    v8::HandleScope scope(classIsolate);
    const v8::Local<v8::Object> target = object->getJSObject();
    if (target.IsEmpty()) {
        return nullptr;
    }
    for (ScriptClass* cls : classes) {
        // Compares the script objects, not the wrappers, since several wrappers can stand for one
        // object. `_proto` is null before install and when setCreateProto(false) was called.
        if (cls->_proto != nullptr && cls->_proto->getJSObject() == target) {
            return cls;
        }
    }
    return nullptr;
}

void ScriptClass::clearAtCleanup(ScriptClass** slot) { classSlotsToClear.push_back(slot); }
void ScriptClass::clearAtCleanup(Object** slot) { objectSlotsToClear.push_back(slot); }

bool ScriptClass::defineFinalizeFunction(FinalizeFunction func)
{
    _finalizeFunction = func;
    return true;
}

bool ScriptClass::install()
{
    v8::HandleScope scope(classIsolate);
    v8::Local<v8::FunctionTemplate> tmpl = getFunctionTemplate();
    if (_parentProto != nullptr && _parentProto->getClass() != nullptr) {
        // Inheritance must be set before GetFunction below, which fixes the prototype chain of the
        // constructor.
        tmpl->Inherit(_parentProto->getClass()->getFunctionTemplate());
    }
    v8::Local<v8::Context> context = classIsolate->GetCurrentContext();
    v8::Local<v8::Function> ctor;
    if (!tmpl->GetFunction(context).ToLocal(&ctor)) {
        return false;
    }
    v8::Local<v8::Object> parent = _parent != nullptr ? _parent->getJSObject() : v8::Local<v8::Object>();
    v8::Local<v8::String> name;
    // The order of these tests matters: Set needs both a non-empty parent handle and the name that
    // makeName has just filled in.
    if (parent.IsEmpty() || !makeName(_name.c_str()).ToLocal(&name)
        || parent->Set(context, name, ctor).IsNothing()) {
        return false;
    }
    v8::Local<v8::Value> proto;
    if (!ctor->Get(context, v8::String::NewFromUtf8Literal(classIsolate, "prototype")).ToLocal(&proto)
        || !proto->IsObject()) {
        return false;
    }
    // The wrapper's creation reference is held in `_proto` until destroy gives it back. Without it
    // getProto returns null, and findByPrototype skips this class.
    if (_createProto) {
        _proto = Object::createFromJSObject(this, proto.As<v8::Object>());
        _proto->root();
    }
    return true;
}

v8::Local<v8::Object> ScriptClass::createJSObject(ScriptClass* cls)
{
    v8::EscapableHandleScope scope(classIsolate);
    v8::Local<v8::Object> obj;
    // Instantiating the template directly gives the object its internal fields and prototype
    // without running the constructor callback, so no native object is made here.
    if (!cls->getFunctionTemplate()->InstanceTemplate()->NewInstance(classIsolate->GetCurrentContext()).ToLocal(&obj)) {
        return v8::Local<v8::Object>();
    }
    // Handles made inside the scope die with it; Escape moves this one to the caller's scope.
    return scope.Escape(obj);
}

void ScriptClass::destroy()
{
    // Each pointer is nulled after its release, so a second destroy releases nothing twice. A root
    // class has a null `_parentProto`, which is skipped.
    for (Object** held : {&_parent, &_proto, &_parentProto}) {
        if (*held != nullptr) {
            (*held)->decRef();
            *held = nullptr;
        }
    }
    _functionTemplate.Reset();
}

void ScriptClass::cleanup()
{
    // Classes stay in the list after this loop because the hook below still needs them for
    // deletion.
    for (ScriptClass* cls : classes) {
        cls->destroy();
    }
    for (ScriptClass** slot : classSlotsToClear) {
        *slot = nullptr;
    }
    for (Object** slot : objectSlotsToClear) {
        *slot = nullptr;
    }
    classSlotsToClear.clear();
    objectSlotsToClear.clear();
    dynamicTypeClasses.clear();
    // The class objects and their member data go once the context is gone.
    ScriptEngine::getInstance()->addAfterCleanupHook([] {
        // `_parentClass` pointers and callback data may refer to any class or member data until
        // now, so everything is deleted together, in one place.
        for (ScriptClass* cls : classes) {
            delete cls;
        }
        classes.clear();
        memberData.clear();
    });
}

void ScriptClass::setIsolate(v8::Isolate* isolate) { classIsolate = isolate; }

const std::vector<ScriptClass*>& ScriptClass::allClasses() { return classes; }

} // namespace se
