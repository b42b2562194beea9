// se::Object: the native handle on one V8 object.
//
// A wrapper ties two lifetimes together: its native reference count (se::RefCounter), used by
// native code, and V8's collector, which only sees a weak or strong persistent handle. It is weak
// from creation on and strong while rooted. It may carry private data, a native pointer attached
// to the script object; when V8 collects such an object the finalization path calls the class's
// finalize function on that pointer and drops the wrapper's creation reference.
//
// Design decisions:
// - Weak handles use WeakCallbackType::kParameter. The first pass only resets the handle and asks
//   for a second pass; native finalization runs in the second pass, where V8 calls are allowed.
//   Forced collections run the second pass synchronously; others post it to the platform's
//   foreground task runner of the isolate.
// - Typed array data handed to native code is taken through Buffer()->GetBackingStore() plus the
//   view's byte offset: that moves small on-heap typed arrays off V8's moving heap for good, so
//   the address stays valid while the script object lives.
// - Clearing private data of a script object without internal fields first detaches the holder
//   object from its heap block and drops the holder, then frees the block, so a later collection
//   of the holder's script object never touches freed memory.
//
// Threading: script engine thread only; reference counts, root counts and maps are unlocked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <v8.h>

#include "korrin/scripting/js-bindings/jswrapper/v8/Value.h"

namespace se {

class ScriptClass;
struct MemberData;

class RefCounter {
public:
    void incRef() { ++_refCount; }
    void decRef();
    int32_t getRefCount() const { return _refCount; }

protected:
    RefCounter() = default;
    virtual ~RefCounter() = default;
    RefCounter(const RefCounter&) = delete;
    RefCounter& operator=(const RefCounter&) = delete;

private:
    int32_t _refCount = 1;
};

using FinalizeFunction = void (*)(void* nativeObject);

// One persistent handle with its weak/strong state and the pointer last stored with wrap().
class PersistentRef {
public:
    PersistentRef() = default;
    ~PersistentRef();
    PersistentRef(const PersistentRef&) = delete;
    PersistentRef& operator=(const PersistentRef&) = delete;

    bool init(v8::Local<v8::Object> object);
    void makeWeak();
    void ref();
    void unref();
    // Stores the pointer in nativeObject and, when the object has internal fields, in field 0;
    // `nativeClass` goes into field 1 (when there is one) in the same step, so the class field is
    // valid whenever the pointer field has been written.
    void wrap(void* pointer, ScriptClass* nativeClass = nullptr);
    static void* unwrap(v8::Local<v8::Object> object);

    v8::Local<v8::Object> handle() const;
    v8::Persistent<v8::Object>& persistent() { return _persistent; }
    void* nativeObject() const { return _nativeObject; }
    void setFinalizeCallback(FinalizeFunction cb) { _finalizeCallback = cb; }
    int32_t refs() const { return _refs; }
    // Resets the handle without any callback (engine clean-up).
    void dispose();

private:
    struct WeakRecord;
    static void weakFirstPass(const v8::WeakCallbackInfo<WeakRecord>& data);
    static void weakSecondPass(const v8::WeakCallbackInfo<WeakRecord>& data);

    int32_t _refs = 0;
    v8::Persistent<v8::Object> _persistent;
    void* _nativeObject = nullptr;
    FinalizeFunction _finalizeCallback = nullptr;
    // Parameter of the weak callbacks. It outlives this PersistentRef when a second pass is
    // already scheduled; the second pass frees it then.
    WeakRecord* _weakRecord = nullptr;
};

// Heap block {data, holder wrapper} of private data on a script object without internal fields.
struct PrivateDataBlock {
    void* data;
    Object* holder;
};

class Object final : public RefCounter {
public:
    enum class TypedArrayType : uint8_t {
        NONE = 0,
        INT8 = 1,
        INT16 = 2,
        INT32 = 3,
        UINT8 = 4,
        UINT8_CLAMPED = 5,
        UINT16 = 6,
        UINT32 = 7,
        FLOAT32 = 8,
        FLOAT64 = 9,
    };

    // Creation: a new wrapper with one reference owned by the caller, weak, not rooted.
    static Object* createFromJSObject(ScriptClass* cls, v8::Local<v8::Object> obj);
    static Object* createPlainObject();
    static Object* createArrayObject(size_t length);
    static Object* createArrayBufferObject(const void* data, size_t byteLength);
    static Object* createTypedArray(TypedArrayType type, const void* data, size_t byteLength);
    static Object* createUint8TypedArray(const uint8_t* data, size_t byteLength);
    static Object* createJSONObject(const std::string& jsonStr);
    static Object* createObjectWithClass(ScriptClass* cls);

    // The wrapper recorded for a native pointer, with one reference added; null when none.
    static Object* getByNativePtr(void* nativePtr);
    // What a retired wrapper leaves to the one made next for its native object.
    struct RetiredWrapper {
        bool retired = false;
        ScriptClass* cls = nullptr;
        FinalizeFunction finalizeCallback = nullptr;
    };
    // As getByNativePtr, for a wrapper whose script object is still alive. A wrapper whose script
    // object V8 has collected, its native finalization still waiting for the second weak pass
    // (ordinary collections post it to a later task), is retired instead: it leaves the map, its
    // pending finalization no longer reaches the native object, and the ownership it stood for
    // passes to the next wrapper made for the pointer (`retired` says so). Null then.
    static Object* getLiveByNativePtr(void* nativePtr, RetiredWrapper* retired);

    // Properties and functions.
    bool getProperty(const char* name, Value* out);
    bool setProperty(const char* name, const Value& value);
    bool deleteProperty(const char* name);
    bool defineFunction(const char* name, v8::FunctionCallback func);
    bool defineProperty(const char* name, v8::AccessorNameGetterCallback getter,
                        v8::AccessorNameSetterCallback setter);
    // The same with callback data of their own (rows of a namespace table, ClassTable.h).
    bool defineFunction(const char* name, v8::FunctionCallback func, MemberData* data);
    bool defineProperty(const char* name, v8::AccessorNameGetterCallback getter,
                        v8::AccessorNameSetterCallback setter, MemberData* data);
    bool getAllKeys(std::vector<std::string>* keys) const;
    bool call(const ValueArray& args, Object* thisObject, Value* result = nullptr);
    bool isFunction() const;
    bool isNativeFunction() const;
    std::string toString() const;
    bool strictEquals(Object* other) const;

    // Arrays, buffers, typed arrays.
    bool isArray() const;
    bool isArrayBuffer() const;
    bool isTypedArray() const;
    bool getArrayLength(uint32_t* length) const;
    bool getArrayElement(uint32_t index, Value* out) const;
    bool setArrayElement(uint32_t index, const Value& value);
    bool getArrayBufferData(uint8_t** data, size_t* byteLength) const;
    TypedArrayType getTypedArrayType() const;
    bool getTypedArrayData(uint8_t** data, size_t* byteLength) const;

    // Lifetime and identity.
    void root();
    void unroot();
    bool isRooted() const { return _rootCount > 0; }
    uint32_t getRootCount() const { return _rootCount; }
    ScriptClass* getClass() const { return _cls; }
    v8::Local<v8::Object> getJSObject() const;
    PersistentRef& getPersistentRef() { return _wrap; }
    void setFinalizeCallback(FinalizeFunction cb) { _finalizeCallback = cb; }
    FinalizeFunction getFinalizeCallback() const { return _finalizeCallback; }
    bool attachChild(Object* child);
    bool detachChild(Object* child);

    // Private data.
    void setPrivateData(void* data);
    void* getPrivateData();
    void clearPrivateData(bool clearMapping = true);
    PrivateDataBlock* getPrivateDataHolder() const { return _privateDataHolder; }

    // Process-wide state, driven by the engine's init and clean-up.
    static void setIsolate(v8::Isolate* isolate);
    static v8::Isolate* getIsolate();
    static void setup();
    static void cleanup();
    static void nativeFinalizeHook(void* nativeObject);
    // The "__PrivateData" holder class; set by the engine's init, cleared by cleanup.
    static void setPrivateDataClass(ScriptClass* cls);
    static ScriptClass* getPrivateDataClass();
    // Finalize function of the "__PrivateData" class (called with the holder's block).
    static void privateDataFinalize(void* block);
    // Size of the all-objects map; -1 when it does not exist.
    static int32_t getAllObjectsCount();

private:
    Object() = default;
    ~Object() override;
    bool init(ScriptClass* cls, v8::Local<v8::Object> obj);
    v8::Local<v8::Value> memberCallbackData() const;

    ScriptClass* _cls = nullptr;
    PersistentRef _wrap;
    uint32_t _rootCount = 0;
    void* _privateData = nullptr;
    FinalizeFunction _finalizeCallback = nullptr;
    PrivateDataBlock* _privateDataHolder = nullptr;
};

// Keeps a freshly created object rooted while it is filled. Owns the reference handed to it.
class RootedObjectHolder {
public:
    explicit RootedObjectHolder(Object* obj);
    ~RootedObjectHolder();
    RootedObjectHolder(const RootedObjectHolder&) = delete;
    RootedObjectHolder& operator=(const RootedObjectHolder&) = delete;

    Object* get() const { return _obj; }
    Object* operator->() const { return _obj; }

private:
    Object* _obj;
};

// Internal fields of instances of script classes.
constexpr int kPrivateDataField = 0; // the native pointer
constexpr int kNativeClassField = 1; // the ScriptClass of that native object
constexpr int kInternalFieldCount = 2;

// Private data on a V8 object: internal field 0 when the object has one, else a holder object
// under the property "__kr_private_data". `nativeClass` is the class of the native object.
void setJSPrivateData(v8::Isolate* isolate, PersistentRef* wrap, void* data, PrivateDataBlock** outHolder,
                      ScriptClass* nativeClass = nullptr);
void* getJSPrivateData(v8::Isolate* isolate, v8::Local<v8::Value> value);
// The receiver check of bound members: the private data, as a pointer of `cls`'s native type,
// when the native object's class is `cls` or a class registered below it; null otherwise (no
// private data, another class, or a native object of unknown class such as one attached to a
// plain object by a wrapper without class). One pointer compare for instances of `cls` itself.
void* getJSPrivateDataOfClass(v8::Isolate* isolate, v8::Local<v8::Value> value, const ScriptClass* cls);
// The same, with the common case inline: an instance whose native object is of `cls` itself.
inline void* getJSPrivateDataOfClassFast(v8::Isolate* isolate, v8::Local<v8::Object> obj, const ScriptClass* cls)
{
#if !defined(V8_ENABLE_CHECKS)
    // A field never written holds undefined, a tagged value with its low bit set: never a class.
    // The class field is written with the pointer field (PersistentRef::wrap), so a match means
    // the pointer field holds this class's native pointer.
    if (obj->InternalFieldCount() > kNativeClassField
        && obj->GetAlignedPointerFromInternalField(kNativeClassField) == cls) {
        return obj->GetAlignedPointerFromInternalField(kPrivateDataField);
    }
#endif
    return getJSPrivateDataOfClass(isolate, obj, cls);
}

// Callback data of bound members (an External pointing to it): the class their receivers must be
// of (null for static members and namespace functions), and where the member was bound, for its
// reports. `extra` holds constants of a row (default arguments).
struct MemberData {
    ScriptClass* cls = nullptr;
    std::string name;       // report name of the function or getter
    std::string setterName; // report name of a property's setter
    const char* file = "";
    int line = 0;
    std::shared_ptr<const void> extra;
};

// Callback data of members defined on a class's prototype: the class their receivers must be of.
v8::Local<v8::Value> receiverClassData(ScriptClass* cls);
v8::Local<v8::Value> memberDataValue(MemberData* data);
// The member data of a callback; null for callbacks without one (plain functions).
inline MemberData* memberDataFrom(v8::Local<v8::Value> data)
{
    return data->IsExternal() ? static_cast<MemberData*>(data.As<v8::External>()->Value()) : nullptr;
}
// The receiver class from a callback's data; null for callbacks without one (static members,
// plain functions).
inline ScriptClass* receiverClassFromData(v8::Local<v8::Value> data)
{
    MemberData* member = memberDataFrom(data);
    return member != nullptr ? member->cls : nullptr;
}
bool hasJSPrivateData(v8::Isolate* isolate, v8::Local<v8::Object> obj);
void removeJSPrivateData(v8::Isolate* isolate, PersistentRef* wrap);

} // namespace se
