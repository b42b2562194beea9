// se::ScriptClass: a native class as the scripts see it, built over a V8 function template.
//
// A class is a constructor function on a namespace object (the global object or "jsb"), with
// functions and accessors on its prototype, static members on the constructor, and a finalize
// function that runs when V8 collects an instance. Instances made from the template have two
// internal fields: the private data, and the class of the native object it points to (Object.h).
//
// Functions and accessors defined on a class's prototype carry the class as their callback data
// (a MemberData, Object.h), so the binding wrappers can refuse a receiver whose native object is
// of another class (HelperMacros.h). Static members carry one without a class.
//
// The private data of an instance is a pointer to the native type the class was registered with
// (ClassTable.h). A class registered below another one knows how to turn its pointer into one of
// the parent's native type (setNativeUpcast); castToClass walks those steps, so a member of a base
// receives its own sub-object even with several or virtual bases.
//
// Classes are created by the module registrations that the engine's start runs, once per start;
// every class appends itself to a process-wide list that the engine's clean-up destroys.
//
// Threading: script engine thread only.
#pragma once

#include <string>
#include <typeinfo>
#include <vector>

#include <v8.h>

#include "korrin/scripting/js-bindings/jswrapper/v8/Object.h"

namespace se {

class ScriptClass final {
public:
    // A new class, or null when the name cannot become a V8 string.
    static ScriptClass* create(const std::string& className, Object* parent, Object* parentProto,
                               v8::FunctionCallback ctor);

    bool defineFunction(const char* name, v8::FunctionCallback func);
    bool defineProperty(const char* name, v8::AccessorNameGetterCallback getter,
                        v8::AccessorNameSetterCallback setter);
    bool defineStaticFunction(const char* name, v8::FunctionCallback func);
    bool defineStaticProperty(const char* name, v8::AccessorNameGetterCallback getter,
                              v8::AccessorNameSetterCallback setter);
    bool defineFinalizeFunction(FinalizeFunction func);
    FinalizeFunction getFinalizeFunction() const { return _finalizeFunction; }

    bool install();
    Object* getProto() const { return _proto; }
    void setCreateProto(bool createProto) { _createProto = createProto; }
    const std::string& getName() const { return _name; }
    // The class of the parent prototype given at creation; null for a root class.
    ScriptClass* getParentClass() const { return _parentClass; }
    // True for this class and for every class registered below it through parent prototypes.
    bool isSameOrDerivedFrom(const ScriptClass* base) const
    {
        for (const ScriptClass* cls = this; cls != nullptr; cls = cls->_parentClass) {
            if (cls == base) {
                return true;
            }
        }
        return false;
    }
    v8::Local<v8::FunctionTemplate> getFunctionTemplate() const;

    // Member definitions with callback data of their own (the class tables' rows).
    bool defineFunction(const char* name, v8::FunctionCallback func, MemberData* data);
    bool defineProperty(const char* name, v8::AccessorNameGetterCallback getter,
                        v8::AccessorNameSetterCallback setter, MemberData* data);
    bool defineStaticFunction(const char* name, v8::FunctionCallback func, MemberData* data);
    bool defineStaticProperty(const char* name, v8::AccessorNameGetterCallback getter,
                              v8::AccessorNameSetterCallback setter, MemberData* data);
    // Replaces the constructor callback given at creation, with callback data; before install.
    void setConstructor(v8::FunctionCallback ctor, MemberData* data);
    // The data of members defined without data of their own: this class as the receiver class.
    MemberData* defaultMemberData() { return &_defaultMemberData; }

    // Turns this class's native pointer into one of the parent class's native type; null when the
    // two are the same address (single inheritance, or no native parent).
    using NativeUpcast = void* (*)(void*);
    void setNativeUpcast(NativeUpcast upcast) { _nativeUpcast = upcast; }
    // `data` (a native pointer of class `from`) as a pointer of `to`'s native type: each step up
    // from `from` to `to` applies its upcast. Null when `to` is not `from` or above it.
    static void* castToClass(void* data, const ScriptClass* from, const ScriptClass* to)
    {
        for (const ScriptClass* cls = from; cls != nullptr; cls = cls->_parentClass) {
            if (cls == to) {
                return data;
            }
            if (cls->_nativeUpcast != nullptr) {
                data = cls->_nativeUpcast(data);
            }
        }
        return nullptr;
    }

    // The class registered in this engine start for a polymorphic native type, found by the
    // dynamic type of an object; null when there is none. No allocation per lookup.
    static ScriptClass* findByDynamicType(const std::type_info& type);
    static void addDynamicType(const std::type_info& type, ScriptClass* cls);
    // The class whose installed prototype is the script object `object` wraps (through any of its
    // wrappers); null when it is no class's prototype. A walk over the classes: for definitions.
    static ScriptClass* findByPrototype(const Object* object);
    // Member data that lives as long as the classes of this engine start (deleted with them).
    static MemberData* newMemberData();
    // A process-wide variable that names a class of this start (a type's class slot, a binding
    // file's `_class` / `_proto` variable): nulled by cleanup, so nothing reads a deleted class
    // after a restart and the next registration fills it anew.
    static void clearAtCleanup(ScriptClass** slot);
    static void clearAtCleanup(Object** slot);

    // A new instance of the class's instance template in the current context; empty on failure.
    static v8::Local<v8::Object> createJSObject(ScriptClass* cls);

    void destroy();
    // Destroys the V8 state of every class; the class objects are deleted by an after-cleanup
    // hook of the engine, once the context is gone.
    static void cleanup();
    static void setIsolate(v8::Isolate* isolate);
    static const std::vector<ScriptClass*>& allClasses();

private:
    ScriptClass();
    ~ScriptClass();
    bool init(const std::string& className, Object* parent, Object* parentProto, v8::FunctionCallback ctor);
    template <class Define>
    bool defineMember(const char* name, Define define);

    std::string _name;
    Object* _parent = nullptr;
    Object* _parentProto = nullptr;
    // Not counted: the classes of one engine start are deleted together, after the last call.
    ScriptClass* _parentClass = nullptr;
    Object* _proto = nullptr;
    v8::FunctionCallback _constructorCallback = nullptr;
    v8::Persistent<v8::FunctionTemplate> _functionTemplate;
    FinalizeFunction _finalizeFunction = nullptr;
    bool _createProto = true;
    NativeUpcast _nativeUpcast = nullptr;
    MemberData _defaultMemberData;
};

} // namespace se
