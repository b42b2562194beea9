/*
 * Ties script objects to native ones. Each Object wraps a V8 handle that is weak unless rooted,
 * and may carry a native pointer, kept in the script object's internal fields or in a holder
 * object stored under a private key. When V8 collects the script object, a two-pass weak callback
 * runs the finalizer and drops the reference that the pointer map's entry stands for. setup must
 * run before wrappers are made, or they go untracked; cleanup finalizes what is still mapped,
 * frees the holders and resets the static state.
 */
#include "korrin/scripting/js-bindings/jswrapper/v8/Object.h"

#include <cstdlib>
#include <cstring>

#include "korrin/scripting/js-bindings/jswrapper/v8/Class.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Log.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/MappingUtils.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/ScriptEngine.h"

namespace se {

namespace {

v8::Isolate* objectIsolate = nullptr;
// Used as a set: the mapped value is null for every entry. Wrappers enter it in init and leave it
// in their destructor, and cleanup walks it to release their handles.
std::unordered_map<Object*, void*>* allObjects = nullptr;
// The class of holder objects. Its address is what tells a genuine holder from any other script
// object, and how cleanup finds the holders to free.
ScriptClass* privateDataClass = nullptr;

// The engine's isolate; during clean-up, after the wrappers let go of it, the one still entered.
v8::Isolate* activeIsolate() { return objectIsolate != nullptr ? objectIsolate : v8::Isolate::GetCurrent(); }

v8::Local<v8::Context> currentContext() { return activeIsolate()->GetCurrentContext(); }

// Empty when V8 cannot build the string, for instance when the name is too long, so callers must
// check the result.
v8::MaybeLocal<v8::String> makeName(v8::Isolate* isolate, const char* name)
{
    return v8::String::NewFromUtf8(isolate, name, v8::NewStringType::kInternalized);
}

// Every wrapped call asks its receiver for this key, so it is made once per engine start and
// released by Object::cleanup, before the isolate goes.
v8::Global<v8::String> cachedPrivateDataKey;

v8::Local<v8::String> privateDataKey(v8::Isolate* isolate)
{
    if (cachedPrivateDataKey.IsEmpty()) {
        cachedPrivateDataKey.Reset(
            isolate, v8::String::NewFromUtf8Literal(isolate, "__kr_private_data", v8::NewStringType::kInternalized));
    }
    return cachedPrivateDataKey.Get(isolate);
}

// The holder object's block, or null when `obj` carries no holder.
PrivateDataBlock* holderBlockOf(v8::Isolate* isolate, v8::Local<v8::Object> obj)
{
    // One lookup: an absent property reads as undefined, which is no holder.
    v8::Local<v8::Value> holderValue;
    // A getter or proxy that throws gives an empty result, which counts as having no holder.
    if (!obj->Get(isolate->GetCurrentContext(), privateDataKey(isolate)).ToLocal(&holderValue)
        || !holderValue->IsObject()) {
        return nullptr;
    }
    // Only a holder made by setJSPrivateData carries a block: any other object under the key (a
    // script can store one there) would have its own memory read as a block.
    v8::Local<v8::Object> holder = holderValue.As<v8::Object>();
    void* block = PersistentRef::unwrap(holder);
    // The field count is tested before the class field is read, because V8 does not allow reading
    // an internal field beyond the count.
    if (block == nullptr || holder->InternalFieldCount() <= kNativeClassField
        || holder->GetAlignedPointerFromInternalField(kNativeClassField) != privateDataClass) {
        return nullptr;
    }
    return static_cast<PrivateDataBlock*>(block);
}

// Drops the map entry of `nativeObject` only while it is still `wrapper`'s: a finalizer or a later
// attachment may have handed the pointer to another wrapper.
void eraseMappingOf(void* nativeObject, const Object* wrapper)
{
    if (!NativePtrToSeObjectMap::exists()) {
        return;
    }
    auto it = NativePtrToSeObjectMap::find(nativeObject);
    if (it != NativePtrToSeObjectMap::end() && it->second == wrapper) {
        NativePtrToSeObjectMap::erase(it);
    }
}

// The wrapper's own finalize callback, else its class's finalize function; null when neither.
FinalizeFunction finalizerOf(const Object* wrapper)
{
    if (wrapper->getFinalizeCallback() != nullptr) {
        return wrapper->getFinalizeCallback();
    }
    return wrapper->getClass() != nullptr ? wrapper->getClass()->getFinalizeFunction() : nullptr;
}

} // namespace

// ---- RefCounter ----

void RefCounter::decRef()
{
    // Reaching zero destroys the object at once, so a caller must not touch it after giving up its
    // own reference.
    if (--_refCount == 0) {
        delete this;
    }
}

// ---- PersistentRef ----

struct PersistentRef::WeakRecord {
    // Null once the PersistentRef has been destroyed between the two passes; the second pass then
    // has just the record to free.
    PersistentRef* owner;
    // True from the first pass until the second one starts.
    bool secondPassPending;
};

PersistentRef::~PersistentRef()
{
    if (!_persistent.IsEmpty()) {
        _persistent.ClearWeak();
        _persistent.Reset();
    }
    if (_weakRecord != nullptr) {
        // V8 keeps the record's address while a second pass is queued, so deleting the record now
        // would leave that pass reading freed memory. Otherwise the reset above ended its use.
        if (_weakRecord->secondPassPending) {
            _weakRecord->owner = nullptr; // the second pass frees it
        } else {
            delete _weakRecord;
        }
    }
}

// The handle starts weak, so a wrapper alone does not keep its script object alive; that takes a
// ref().
bool PersistentRef::init(v8::Local<v8::Object> object)
{
    _persistent.Reset(object->GetIsolate(), object);
    makeWeak();
    return true;
}

// One record serves every change between strong and weak, so repeated rooting allocates nothing
// more. A handle that is already released is left alone.
void PersistentRef::makeWeak()
{
    if (_persistent.IsEmpty()) {
        return;
    }
    if (_weakRecord == nullptr) {
        _weakRecord = new WeakRecord{this, false};
    }
    _persistent.SetWeak(_weakRecord, weakFirstPass, v8::WeakCallbackType::kParameter);
}

// A positive count means a strong handle. The count rises even when the script object is already
// collected, which keeps a later unref balanced but does not bring the object back.
void PersistentRef::ref()
{
    if (!_persistent.IsEmpty()) {
        _persistent.ClearWeak();
    }
    ++_refs;
}

void PersistentRef::unref()
{
    // An unmatched call is ignored, so the count cannot go negative and make a later ref
    // ineffective.
    if (_refs <= 0) {
        return;
    }
    if (--_refs == 0) {
        makeWeak();
    }
}

// Keeps the pointer in two places: in this object for the finalize pass, which runs when the
// script object can no longer be read, and in the internal fields for lookups that start from
// script. A null pointer clears both, and the class with them.
void PersistentRef::wrap(void* pointer, ScriptClass* nativeClass)
{
    // Stored before the empty check on purpose: after the handle is released, wrap(nullptr) still
    // reaches the pointer that a pending second pass will read, and so cancels the finalization.
    _nativeObject = pointer;
    if (_persistent.IsEmpty()) {
        return;
    }
    v8::Isolate* isolate = v8::Isolate::GetCurrent();
    v8::HandleScope scope(isolate);
    v8::Local<v8::Object> obj = _persistent.Get(isolate);
    const int fields = obj->InternalFieldCount();
    if (fields > kNativeClassField) {
        obj->SetAlignedPointerInInternalField(kNativeClassField, pointer != nullptr ? nativeClass : nullptr);
    }
    if (fields > kPrivateDataField) {
        // V8 requires pointers stored this way to have their lowest bit clear.
        obj->SetAlignedPointerInInternalField(kPrivateDataField, pointer);
    }
}

void* PersistentRef::unwrap(v8::Local<v8::Object> object)
{
    // A field never written holds undefined (instances of classes without a native constructor,
    // or constructed before their body attached anything); that is no pointer.
    if (object->InternalFieldCount() > kPrivateDataField
        && !object->GetInternalField(kPrivateDataField)->IsUndefined()) {
        return object->GetAlignedPointerFromInternalField(kPrivateDataField);
    }
    return nullptr;
}

// The result lives in the caller's handle scope, so one must be open. It is empty once the script
// object was collected or the handle disposed of.
v8::Local<v8::Object> PersistentRef::handle() const
{
    if (_persistent.IsEmpty()) {
        return v8::Local<v8::Object>();
    }
    return v8::Local<v8::Object>::New(v8::Isolate::GetCurrent(), _persistent);
}

// Releases the handle without finalizing. The native pointer stays in place, because cleanup reads
// it afterwards to free the holders' blocks.
void PersistentRef::dispose()
{
    _persistent.Reset();
    _refs = 0;
}

void PersistentRef::weakFirstPass(const v8::WeakCallbackInfo<WeakRecord>& data)
{
    // Only the handle reset and the request for a second pass are allowed here.
    WeakRecord* record = data.GetParameter();
    // From here until the second pass the map can still name a wrapper whose handle is empty;
    // getLiveByNativePtr deals with that window.
    record->owner->_persistent.Reset();
    record->secondPassPending = true;
    data.SetSecondPassCallback(weakSecondPass);
}

void PersistentRef::weakSecondPass(const v8::WeakCallbackInfo<WeakRecord>& data)
{
    WeakRecord* record = data.GetParameter();
    // Cleared before the callback runs: if the callback destroys the owner, the owner's destructor
    // must see that it has to delete the record itself.
    record->secondPassPending = false;
    PersistentRef* owner = record->owner;
    if (owner == nullptr) {
        // The wrapper went away between the two passes.
        delete record;
        return;
    }
    // The callback may destroy the owner (and with it the record): read everything first.
    FinalizeFunction callback = owner->_finalizeCallback;
    void* nativeObject = owner->_nativeObject;
    if (callback != nullptr) {
        callback(nativeObject);
    }
}

// ---- Object: creation ----

Object::~Object()
{
    // However often the wrapper was rooted, it holds a single handle reference, so one unref
    // balances it.
    if (_rootCount > 0) {
        _wrap.unref();
    }
    if (allObjects != nullptr) {
        allObjects->erase(this);
    }
    // Dropping the reference that a map entry stands for must not leave the entry dangling.
    if (_privateData != nullptr) {
        eraseMappingOf(_privateData, this);
    }
}

bool Object::init(ScriptClass* cls, v8::Local<v8::Object> obj)
{
    _cls = cls;
    _wrap.init(obj);
    // The handle gets this hook and not the class's finalizer, so the finalizer is chosen at
    // collection time and a callback set on the wrapper later still counts. Holders replace the
    // hook in setJSPrivateData.
    _wrap.setFinalizeCallback(nativeFinalizeHook);
    if (allObjects != nullptr) {
        allObjects->emplace(this, nullptr);
    }
    return true;
}

// The new wrapper holds its script object weakly. Native code that keeps the wrapper while nothing
// in script refers to the object must root it, or V8 may collect the object.
Object* Object::createFromJSObject(ScriptClass* cls, v8::Local<v8::Object> obj)
{
    Object* wrapper = new Object();
    wrapper->init(cls, obj);
    return wrapper;
}

Object* Object::createPlainObject()
{
    // The local handle may end with this scope, because the wrapper keeps its own persistent
    // handle to the object.
    v8::HandleScope scope(activeIsolate());
    return createFromJSObject(nullptr, v8::Object::New(activeIsolate()));
}

Object* Object::createArrayObject(size_t length)
{
    v8::HandleScope scope(activeIsolate());
    return createFromJSObject(nullptr, v8::Array::New(activeIsolate(), static_cast<int>(length)));
}

namespace {

// A new array buffer filled from `data`, or with zeros when it is null.
v8::Local<v8::ArrayBuffer> newFilledArrayBuffer(const void* data, size_t byteLength)
{
    v8::Local<v8::ArrayBuffer> buffer = v8::ArrayBuffer::New(activeIsolate(), byteLength);
    void* contents = buffer->GetBackingStore()->Data();
    // An empty buffer may have no storage at all, and neither memcpy nor memset may be given a
    // null address.
    if (byteLength > 0 && contents != nullptr) {
        if (data != nullptr) {
            std::memcpy(contents, data, byteLength);
        } else {
            std::memset(contents, 0, byteLength);
        }
    }
    return buffer;
}

// A view of whole elements over the buffer from offset 0; a remainder is not part of it.
template <class View, size_t ElementSize>
v8::Local<v8::Object> makeView(v8::Local<v8::ArrayBuffer> buffer, size_t byteLength)
{
    // The division rounds down: 10 bytes seen as 4-byte elements give a view of 2 elements, or 8
    // bytes, while the buffer keeps all 10.
    return View::New(buffer, 0, byteLength / ElementSize);
}

using ViewMaker = v8::Local<v8::Object> (*)(v8::Local<v8::ArrayBuffer>, size_t);

// Indexed by Object::TypedArrayType; NONE and UINT8_CLAMPED are not made.
const ViewMaker viewMakers[] = {
    nullptr,
    makeView<v8::Int8Array, 1>,
    makeView<v8::Int16Array, 2>,
    makeView<v8::Int32Array, 4>,
    makeView<v8::Uint8Array, 1>,
    nullptr,
    makeView<v8::Uint16Array, 2>,
    makeView<v8::Uint32Array, 4>,
    makeView<v8::Float32Array, 4>,
    makeView<v8::Float64Array, 8>,
};

} // namespace

// The bytes are copied, so the caller may free or reuse its data as soon as this returns.
Object* Object::createArrayBufferObject(const void* data, size_t byteLength)
{
    v8::HandleScope scope(activeIsolate());
    return createFromJSObject(nullptr, newFilledArrayBuffer(data, byteLength));
}

// Copies the data into a new buffer and lays a view of the requested type over it. Null data gives
// a zero-filled array; an unsupported type gives a null result.
Object* Object::createTypedArray(TypedArrayType type, const void* data, size_t byteLength)
{
    if (type == TypedArrayType::NONE) {
        SE_LOG_ERROR("Don't pass se::Object::TypedArrayType::NONE to createTypedArray API!");
        return nullptr;
    }
    if (type == TypedArrayType::UINT8_CLAMPED) {
        SE_LOG_ERROR("Doesn't support to create Uint8ClampedArray with Object::createTypedArray API!");
        return nullptr;
    }
    v8::HandleScope scope(activeIsolate());
    v8::Local<v8::ArrayBuffer> buffer = newFilledArrayBuffer(data, byteLength);
    const auto index = static_cast<size_t>(type);
    // Catches enum values outside the table as well as its null entries. Unlike the checks above,
    // this one logs nothing.
    if (index >= sizeof(viewMakers) / sizeof(viewMakers[0]) || viewMakers[index] == nullptr) {
        return nullptr;
    }
    v8::Local<v8::Object> view = viewMakers[index](buffer, byteLength);
    return createFromJSObject(nullptr, view);
}

Object* Object::createUint8TypedArray(const uint8_t* data, size_t byteLength)
{
    return createTypedArray(TypedArrayType::UINT8, data, byteLength);
}

Object* Object::createJSONObject(const std::string& jsonStr)
{
    v8::HandleScope scope(activeIsolate());
    v8::Local<v8::String> text;
    // The size is checked before it is narrowed to the int that V8 takes. Passing the length
    // explicitly also keeps zero bytes inside the text from ending it early.
    if (jsonStr.size() > static_cast<size_t>(v8::String::kMaxLength)
        || !v8::String::NewFromUtf8(activeIsolate(), jsonStr.data(), v8::NewStringType::kNormal,
                                    static_cast<int>(jsonStr.size()))
                .ToLocal(&text)) {
        return nullptr;
    }
    v8::TryCatch tryCatch(activeIsolate()); // a parse error is a null result, not a report
    v8::Local<v8::Value> parsed;
    // Valid JSON that is not an object or array, such as 42 or null, is rejected too, since a
    // wrapper needs an object to hold.
    if (!v8::JSON::Parse(currentContext(), text).ToLocal(&parsed) || !parsed->IsObject()) {
        return nullptr;
    }
    return createFromJSObject(nullptr, parsed.As<v8::Object>());
}

Object* Object::createObjectWithClass(ScriptClass* cls)
{
    v8::HandleScope scope(activeIsolate());
    v8::Local<v8::Object> obj = ScriptClass::createJSObject(cls);
    if (obj.IsEmpty()) {
        return nullptr;
    }
    // Recording the class lets finalizerOf fall back on the class's finalize function when the
    // wrapper has no callback of its own.
    return createFromJSObject(cls, obj);
}

// Adds a reference that the caller must drop with decRef. The wrapper's script object may already
// be collected and waiting for its second pass; use getLiveByNativePtr where that matters.
Object* Object::getByNativePtr(void* nativePtr)
{
    if (!NativePtrToSeObjectMap::exists()) {
        return nullptr;
    }
    auto it = NativePtrToSeObjectMap::find(nativePtr);
    if (it == NativePtrToSeObjectMap::end()) {
        return nullptr;
    }
    it->second->incRef();
    return it->second;
}

// Like getByNativePtr, but a wrapper whose script object is already collected is retired, so that
// a new one can take its place. Null with `retired` untouched means there was no entry; null with
// its flag set means there was one, whose class and finalize callback are copied out for the
// caller.
Object* Object::getLiveByNativePtr(void* nativePtr, RetiredWrapper* retired)
{
    if (!NativePtrToSeObjectMap::exists()) {
        return nullptr;
    }
    auto it = NativePtrToSeObjectMap::find(nativePtr);
    if (it == NativePtrToSeObjectMap::end()) {
        return nullptr;
    }
    Object* wrapper = it->second;
    if (!wrapper->_wrap.persistent().IsEmpty()) {
        wrapper->incRef();
        return wrapper;
    }
    // The entry must go before a replacement is attached, because emplace keeps an existing entry
    // and would discard the new one.
    NativePtrToSeObjectMap::erase(it);
    retired->retired = true;
    retired->cls = wrapper->_cls;
    retired->finalizeCallback = wrapper->_finalizeCallback;
    // The pending second pass then finalizes nothing: it reads the pointer from the handle's
    // record, and a holder's block no longer names the native object.
    wrapper->_wrap.wrap(nullptr);
    // With null data in the block, privateDataFinalize still frees the block and its holder, but
    // the finalizer of the native object is not run.
    if (wrapper->_privateDataHolder != nullptr) {
        wrapper->_privateDataHolder->data = nullptr;
        wrapper->_privateDataHolder = nullptr;
    }
    wrapper->_privateData = nullptr;
    // The creation reference that the map entry stood for.
    wrapper->decRef();
    return nullptr;
}

// ---- Object: properties and functions ----

v8::Local<v8::Object> Object::getJSObject() const { return _wrap.handle(); }

namespace {

// Runs `use(object, key, context)` inside a handle scope; false when the handle is released or
// the name cannot become a V8 string.
template <class Use>
bool withNamedProperty(v8::Persistent<v8::Object>& persistent, const char* name, Use use)
{
    if (persistent.IsEmpty()) {
        return false;
    }
    v8::Isolate* isolate = activeIsolate();
    v8::HandleScope scope(isolate);
    v8::Local<v8::String> key;
    if (!makeName(isolate, name).ToLocal(&key)) {
        return false;
    }
    // Local handles made by `use` end with this scope, so it has to copy out whatever the caller
    // should keep.
    return use(persistent.Get(isolate), key, isolate->GetCurrentContext());
}

} // namespace

bool Object::getProperty(const char* name, Value* out)
{
    // Set ahead of every exit, so a failed read leaves undefined in `out` and not an earlier
    // value.
    out->setUndefined();
    return withNamedProperty(_wrap.persistent(), name, [out](auto obj, auto key, auto context) {
        v8::Local<v8::Value> result;
        // Has tells an absent property, which fails, from one that exists with the value
        // undefined, which succeeds. It follows the prototype chain, so inherited members are
        // found. A getter that throws also fails.
        if (!obj->Has(context, key).FromMaybe(false) || !obj->Get(context, key).ToLocal(&result)) {
            return false;
        }
        valueFromJS(activeIsolate(), result, out);
        return true;
    });
}

bool Object::setProperty(const char* name, const Value& value)
{
    return withNamedProperty(_wrap.persistent(), name, [&value](auto obj, auto key, auto context) {
        v8::Local<v8::Value> jsValue;
        valueToJS(activeIsolate(), value, &jsValue);
        // V8 cannot take an empty handle, so a value that could not be converted stops here. Set
        // itself gives Nothing when a script setter or proxy throws.
        if (jsValue.IsEmpty() || obj->Set(context, key, jsValue).IsNothing()) {
            SE_LOG_DEBUG("ERROR: %s, Set return nothing ...\n", "se::Object::setProperty");
            return false;
        }
        return true;
    });
}

bool Object::deleteProperty(const char* name)
{
    return withNamedProperty(_wrap.persistent(), name, [](auto obj, auto key, auto context) {
        // As in script, deleting an absent property counts as success, while a property that is
        // not configurable gives false.
        return obj->Delete(context, key).FromMaybe(false);
    });
}

// Members added to a class's prototype after its registration are members of that class and check
// their receiver like the registered ones, whichever wrapper of the prototype they are defined on
// (one read back from the constructor's "prototype" property has no class of its own); members
// of any other object carry no class.
v8::Local<v8::Value> Object::memberCallbackData() const
{
    // The first test settles the wrapper that the class itself holds for its prototype; other
    // wrappers of the same prototype need the lookup.
    ScriptClass* owner = _cls != nullptr && _cls->getProto() == this ? _cls : ScriptClass::findByPrototype(this);
    if (owner != nullptr) {
        return receiverClassData(owner);
    }
    // With an empty handle, V8 gives the callback undefined as its data.
    return v8::Local<v8::Value>();
}

bool Object::defineFunction(const char* name, v8::FunctionCallback func)
{
    return defineFunction(name, func, nullptr);
}

bool Object::defineProperty(const char* name, v8::AccessorNameGetterCallback getter,
                            v8::AccessorNameSetterCallback setter)
{
    return defineProperty(name, getter, setter, nullptr);
}

bool Object::defineFunction(const char* name, v8::FunctionCallback func, MemberData* data)
{
    return withNamedProperty(_wrap.persistent(), name, [this, func, data](auto obj, auto key, auto context) {
        v8::Local<v8::Function> function;
        // Data passed by the caller takes precedence; without it the member gets the data of the
        // class whose prototype this is, if there is one.
        v8::Local<v8::Value> callbackData = data != nullptr ? memberDataValue(data) : memberCallbackData();
        if (!v8::FunctionTemplate::New(activeIsolate(), func, callbackData)->GetFunction(context).ToLocal(&function)) {
            return false;
        }
        // Without this the function would have no name in script or in stack traces.
        function->SetName(key);
        return obj->Set(context, key, function).FromMaybe(false);
    });
}

bool Object::defineProperty(const char* name, v8::AccessorNameGetterCallback getter,
                            v8::AccessorNameSetterCallback setter, MemberData* data)
{
    return withNamedProperty(_wrap.persistent(), name, [this, getter, setter, data](auto obj, auto key, auto context) {
        v8::Local<v8::Value> callbackData = data != nullptr ? memberDataValue(data) : memberCallbackData();
        return obj->SetAccessor(context, key, getter, setter, callbackData).FromMaybe(false);
    });
}

// Appends the object's own enumerable string and index keys to what `keys` already contains. If
// reading a key fails midway the whole vector is emptied, entries of the caller included; earlier
// failures leave it as it was.
bool Object::getAllKeys(std::vector<std::string>* keys) const
{
    v8::HandleScope scope(activeIsolate());
    v8::Local<v8::Object> obj = getJSObject();
    if (obj.IsEmpty()) {
        return false;
    }
    v8::Local<v8::Context> context = currentContext();
    v8::Local<v8::Array> names;
    if (!obj->GetOwnPropertyNames(context).ToLocal(&names)) {
        return false;
    }
    const uint32_t count = names->Length();
    for (uint32_t i = 0; i < count; ++i) {
        v8::Local<v8::Value> key;
        if (!names->Get(context, i).ToLocal(&key)) {
            keys->clear();
            return false;
        }
        Value name;
        valueFromJS(activeIsolate(), key, &name);
        // V8 delivers index keys as numbers, so both kinds must be handled: for {b: 1, 7: 2} the
        // loop pushes "7" and then "b".
        if (name.isString()) {
            keys->push_back(name.toString());
        } else if (name.isNumber()) {
            // Index keys run up to 2^32 - 2: through int32 the larger ones named another property.
            keys->push_back(std::to_string(name.toUint32()));
        }
    }
    return true;
}

// Fails when the function, the receiver or an argument has no script object left, or when the
// function throws. `result` is written on success alone and may be null when the caller does not
// need it.
bool Object::call(const ValueArray& args, Object* thisObject, Value* result)
{
    if (_wrap.persistent().IsEmpty()) {
        SE_LOG_DEBUG("Function object is released!\n");
        return false;
    }
    v8::HandleScope scope(activeIsolate());
    v8::Local<v8::Object> function = getJSObject();
    std::vector<v8::Local<v8::Value>> argv;
    valuesToJSArgs(activeIsolate(), args, &argv);

    // With an undefined receiver, a sloppy-mode function sees the global object as `this` and a
    // strict one sees undefined.
    v8::Local<v8::Value> receiver = v8::Undefined(activeIsolate());
    if (thisObject != nullptr) {
        v8::Local<v8::Object> thisHandle = thisObject->getJSObject();
        if (thisHandle.IsEmpty()) {
            SE_LOG_DEBUG("This object is released!\n");
            return false;
        }
        receiver = thisHandle;
    }
    // Every argument is checked before the call, because V8 cannot accept an empty handle among
    // them.
    for (size_t i = 0; i < argv.size(); ++i) {
        if (argv[i].IsEmpty()) {
            SE_LOG_DEBUG("%s argv[%d] is released!\n", "se::Object::call", static_cast<int>(i));
            return false;
        }
    }

    ScriptEngine* engine = ScriptEngine::getInstance();
    v8::Local<v8::Context> context = engine->getContext();
    if (context.IsEmpty()) {
        context = currentContext();
    }
    v8::Local<v8::Value> returned;
    if (!function->CallAsFunction(context, receiver, static_cast<int>(argv.size()), argv.data()).ToLocal(&returned)) {
        SE_LOG_ERROR("[ERROR] (%s, %d): Invoking function (%p) failed!\n", __FILE__, __LINE__,
                     static_cast<void*>(this));
        engine->discardException();
        return false;
    }
    if (result != nullptr) {
        valueFromJS(activeIsolate(), returned, result);
    }
    return true;
}

bool Object::isFunction() const
{
    v8::HandleScope scope(activeIsolate());
    v8::Local<v8::Object> obj = getJSObject();
    return !obj.IsEmpty() && obj->IsCallable();
}

bool Object::isNativeFunction() const
{
    // Relies on the source text that script engines give for functions without script source, such
    // as "function now() { [native code] }".
    return isFunction() && toString().find("[native code]") != std::string::npos;
}

std::string Object::toString() const
{
    v8::HandleScope scope(activeIsolate());
    v8::Local<v8::Object> obj = getJSObject();
    if (obj.IsEmpty()) {
        return "[object Object]";
    }
    // These kinds are converted by script rules, so an array of 1 and 2 gives "1,2". Other objects
    // get a fixed text, and no toString of theirs is run.
    if (obj->IsFunction() || obj->IsArray() || obj->IsTypedArray()) {
        v8::String::Utf8Value text(activeIsolate(), obj);
        // The text is null when the conversion threw, which gives an empty string.
        return *text != nullptr ? std::string(*text, static_cast<size_t>(text.length())) : std::string();
    }
    if (obj->IsArrayBuffer()) {
        return "[object ArrayBuffer]";
    }
    return "[object Object]";
}

// Compares identity, so two wrappers of one script object are equal, as are two wrappers whose
// handles are both empty. No scope is opened here: the caller needs one, and `other` must not be
// null.
bool Object::strictEquals(Object* other) const { return _wrap.handle() == other->_wrap.handle(); }

// ---- Object: arrays, buffers, typed arrays ----

bool Object::isArray() const
{
    v8::HandleScope scope(activeIsolate());
    v8::Local<v8::Object> obj = getJSObject();
    return !obj.IsEmpty() && obj->IsArray();
}

bool Object::isArrayBuffer() const
{
    v8::HandleScope scope(activeIsolate());
    v8::Local<v8::Object> obj = getJSObject();
    return !obj.IsEmpty() && obj->IsArrayBuffer();
}

bool Object::isTypedArray() const
{
    v8::HandleScope scope(activeIsolate());
    v8::Local<v8::Object> obj = getJSObject();
    return !obj.IsEmpty() && obj->IsTypedArray();
}

bool Object::getArrayLength(uint32_t* length) const
{
    v8::HandleScope scope(activeIsolate());
    v8::Local<v8::Object> obj = getJSObject();
    if (obj.IsEmpty()) {
        return false;
    }
    v8::Local<v8::Context> context = currentContext();
    v8::Local<v8::Value> value;
    v8::Local<v8::Object> asObject;
    // Reading the property makes this work for array-like objects too. ToObject fails on
    // undefined, so an object without a length gives false and not a length of 0.
    if (!obj->Get(context, v8::String::NewFromUtf8Literal(activeIsolate(), "length")).ToLocal(&value)
        || !value->ToObject(context).ToLocal(&asObject)) {
        return false;
    }
    return asObject->Uint32Value(context).To(length);
}

// As in script, an index past the end is no error: it succeeds with undefined.
bool Object::getArrayElement(uint32_t index, Value* out) const
{
    v8::HandleScope scope(activeIsolate());
    v8::Local<v8::Object> obj = getJSObject();
    v8::Local<v8::Value> element;
    if (obj.IsEmpty() || !obj->Get(currentContext(), index).ToLocal(&element)) {
        return false;
    }
    valueFromJS(activeIsolate(), element, out);
    return true;
}

// Writing past the end of an ordinary array makes it longer, as in script.
bool Object::setArrayElement(uint32_t index, const Value& value)
{
    v8::HandleScope scope(activeIsolate());
    v8::Local<v8::Object> obj = getJSObject();
    v8::Local<v8::Value> jsValue;
    valueToJS(activeIsolate(), value, &jsValue);
    if (obj.IsEmpty() || jsValue.IsEmpty()) {
        return false;
    }
    return obj->Set(currentContext(), index, jsValue).FromMaybe(false);
}

// The address belongs to the buffer's backing store and is not kept alive by this call, so the
// script object must stay reachable, for example rooted, while the bytes are used. Any other kind
// of object gives null and 0.
bool Object::getArrayBufferData(uint8_t** data, size_t* byteLength) const
{
    v8::HandleScope scope(activeIsolate());
    v8::Local<v8::Object> obj = getJSObject();
    if (obj.IsEmpty() || !obj->IsArrayBuffer()) {
        *data = nullptr;
        *byteLength = 0;
        return false;
    }
    std::shared_ptr<v8::BackingStore> store = obj.As<v8::ArrayBuffer>()->GetBackingStore();
    *data = static_cast<uint8_t*>(store->Data());
    *byteLength = store->ByteLength();
    return true;
}

Object::TypedArrayType Object::getTypedArrayType() const
{
    v8::HandleScope scope(activeIsolate());
    v8::Local<v8::Object> obj = getJSObject();
    if (obj.IsEmpty() || !obj->IsTypedArray()) {
        return TypedArrayType::NONE;
    }
    // The order of these tests does not matter, since each V8 check matches one exact element
    // type; a clamped array does not pass as a plain Uint8Array.
    if (obj->IsInt8Array()) return TypedArrayType::INT8;
    if (obj->IsInt16Array()) return TypedArrayType::INT16;
    if (obj->IsInt32Array()) return TypedArrayType::INT32;
    if (obj->IsUint8Array()) return TypedArrayType::UINT8;
    if (obj->IsUint8ClampedArray()) return TypedArrayType::UINT8_CLAMPED;
    if (obj->IsUint16Array()) return TypedArrayType::UINT16;
    if (obj->IsUint32Array()) return TypedArrayType::UINT32;
    if (obj->IsFloat32Array()) return TypedArrayType::FLOAT32;
    if (obj->IsFloat64Array()) return TypedArrayType::FLOAT64;
    // Reached by views of kinds not tested above, such as BigInt64Array.
    return TypedArrayType::NONE;
}

// Gives the bytes of the view and not of its whole buffer: four 32-bit floats at offset 8 of a
// 32-byte buffer give the buffer's address plus 8, and 16 bytes. The address is valid under the
// same condition as in getArrayBufferData.
bool Object::getTypedArrayData(uint8_t** data, size_t* byteLength) const
{
    v8::HandleScope scope(activeIsolate());
    v8::Local<v8::Object> obj = getJSObject();
    if (obj.IsEmpty() || !obj->IsTypedArray()) {
        *data = nullptr;
        *byteLength = 0;
        return false;
    }
    v8::Local<v8::TypedArray> view = obj.As<v8::TypedArray>();
    // Buffer() moves an on-heap view's contents off V8's moving heap, so the address is stable.
    std::shared_ptr<v8::BackingStore> store = view->Buffer()->GetBackingStore();
    *data = static_cast<uint8_t*>(store->Data()) + view->ByteOffset();
    *byteLength = view->ByteLength();
    return true;
}

// ---- Object: lifetime ----

void Object::root()
{
    // Only the first root takes a handle reference; further ones just count. Rooting keeps the
    // script object alive, not this wrapper, whose lifetime depends on incRef and decRef.
    if (_rootCount == 0) {
        _wrap.ref();
    }
    ++_rootCount;
}

void Object::unroot()
{
    // A call without a matching root is ignored, so the count cannot wrap or go negative.
    if (_rootCount == 0) {
        return;
    }
    // After three calls of root, the third unroot gets here and makes the handle weak again.
    if (--_rootCount == 0) {
        _wrap.unref();
    }
}

namespace {

// Calls the named function of the script global `jsb` with the owner and the child. The result
// says that the function was found and called, not that it ran without an exception.
bool callOnJsb(const char* functionName, Object* owner, Object* child)
{
    Object* global = ScriptEngine::getInstance()->getGlobalObject();
    if (global == nullptr) {
        return false;
    }
    Value jsb;
    if (!global->getProperty("jsb", &jsb) || !jsb.isObject()) {
        return false;
    }
    Value function;
    if (!jsb.toObject()->getProperty(functionName, &function) || !function.isObject()) {
        return false;
    }
    ValueArray args;
    args.reserve(2);
    args.emplace_back(owner);
    args.emplace_back(child);
    function.toObject()->call(args, global);
    return true;
}

} // namespace

bool Object::attachChild(Object* child) { return callOnJsb("registerNativeRef", this, child); }
bool Object::detachChild(Object* child) { return callOnJsb("unregisterNativeRef", this, child); }

// ---- Object: private data ----

void Object::setPrivateData(void* data)
{
    if (_privateData != nullptr) {
        // A second attachment would orphan the first holder block.
        clearPrivateData(true);
    }
    // The pointer goes into the internal fields when the object has some. Otherwise a holder is
    // made, and its block's address is kept in _privateDataHolder.
    setJSPrivateData(activeIsolate(), &_wrap, data, &_privateDataHolder, _cls);
    // If another wrapper is already recorded for the pointer, that entry stays. This wrapper then
    // carries the pointer without owning the mapping, and eraseMappingOf will leave the other's
    // entry alone.
    NativePtrToSeObjectMap::emplace(data, this);
    _privateData = data;
}

// A wrapper made around an existing script object may not know its pointer yet, so it is read from
// the script object and remembered. A null result is not remembered: the next call looks again.
void* Object::getPrivateData()
{
    if (_privateData == nullptr) {
        v8::HandleScope scope(activeIsolate());
        v8::Local<v8::Object> obj = getJSObject();
        if (!obj.IsEmpty()) {
            _privateData = getJSPrivateData(activeIsolate(), obj);
        }
    }
    return _privateData;
}

// Detaches without finalizing: the native object is not deleted and the wrapper's reference count
// does not change. With clearMapping false, the map entry is left for the caller to deal with.
void Object::clearPrivateData(bool clearMapping)
{
    if (_privateData == nullptr) {
        return;
    }
    if (clearMapping) {
        eraseMappingOf(_privateData, this);
    }
    removeJSPrivateData(activeIsolate(), &_wrap);
    _privateData = nullptr;
    _privateDataHolder = nullptr;
}

// ---- Object: process-wide state ----

void Object::setIsolate(v8::Isolate* isolate) { objectIsolate = isolate; }
v8::Isolate* Object::getIsolate() { return objectIsolate; }

void Object::setup()
{
    // A set left from an earlier start is replaced by an empty one, so wrappers made before this
    // call are no longer tracked.
    delete allObjects;
    allObjects = new std::unordered_map<Object*, void*>();
}

void Object::setPrivateDataClass(ScriptClass* cls) { privateDataClass = cls; }
ScriptClass* Object::getPrivateDataClass() { return privateDataClass; }

// -1 means that setup has not run or cleanup is done, as opposed to 0 for an engine without
// wrappers.
int32_t Object::getAllObjectsCount() { return allObjects != nullptr ? static_cast<int32_t>(allObjects->size()) : -1; }

// Finalizes a native object after its script object was collected. The map decides: a pointer
// without an entry was detached or finalized before, so nothing happens, which prevents a second
// finalization.
void Object::nativeFinalizeHook(void* nativeObject)
{
    if (nativeObject == nullptr || !NativePtrToSeObjectMap::exists()) {
        return;
    }
    auto it = NativePtrToSeObjectMap::find(nativeObject);
    if (it == NativePtrToSeObjectMap::end()) {
        return;
    }
    Object* wrapper = it->second;
    if (FinalizeFunction finalize = finalizerOf(wrapper)) {
        finalize(nativeObject);
    }
    // The finalizer may have changed the map.
    eraseMappingOf(nativeObject, wrapper);
    // The native object is gone; a wrapper that native code still holds must not hand it out.
    wrapper->_privateData = nullptr;
    // Drops the creation reference that the entry stood for. This may delete the wrapper, so it
    // comes after the last access to its members.
    wrapper->decRef();
}

// Takes the block of a holder and not a native object. It finalizes the object that the block
// names, then releases the holder and the block.
void Object::privateDataFinalize(void* blockPointer)
{
    auto* block = static_cast<PrivateDataBlock*>(blockPointer);
    if (block == nullptr) {
        return;
    }
    // The owner wrapper may outlive its script object; it must not keep the block's address.
    if (NativePtrToSeObjectMap::exists()) {
        auto it = NativePtrToSeObjectMap::find(block->data);
        if (it != NativePtrToSeObjectMap::end() && it->second->_privateDataHolder == block) {
            it->second->_privateDataHolder = nullptr;
        }
    }
    Object* holder = block->holder;
    nativeFinalizeHook(block->data);
    // This may delete the holder's wrapper, but the block is a separate allocation and is still
    // there to be freed.
    holder->decRef();
    std::free(block);
}

void Object::cleanup()
{
    if (NativePtrToSeObjectMap::exists()) {
        // Finalizers may erase entries of their own; each recorded native object is finalized once.
        std::vector<std::pair<void*, Object*>> entries(NativePtrToSeObjectMap::instance().begin(),
                                                       NativePtrToSeObjectMap::instance().end());
        for (const auto& [nativeObject, wrapper] : entries) {
            auto it = NativePtrToSeObjectMap::find(nativeObject);
            // An earlier finalizer may have removed or replaced this entry. The wrapper is
            // compared by address only, since it may already be deleted.
            if (it == NativePtrToSeObjectMap::end() || it->second != wrapper) {
                continue;
            }
            if (FinalizeFunction finalize = finalizerOf(wrapper)) {
                finalize(nativeObject);
            }
            // The block itself goes with its holder below, so that blocks of wrappers no longer
            // in the map are freed too, and each exactly once.
            wrapper->_privateDataHolder = nullptr;
            wrapper->_privateData = nullptr;
            // The entry goes before the reference does, because decRef may delete the wrapper and
            // the map must not name it then.
            NativePtrToSeObjectMap::erase(nativeObject);
            wrapper->decRef();
        }
    }
    NativePtrToSeObjectMap::clear();
    CtorOwnedNativeMap::clear();
    InteriorObjectMap::clear();

    if (allObjects != nullptr) {
        // Holders are gathered first and released after the loop: decRef may delete one, and its
        // destructor erases it from allObjects, which would invalidate the iterator in use.
        std::vector<Object*> holders;
        for (auto& entry : *allObjects) {
            Object* wrapper = entry.first;
            // Handles must be released while the isolate still exists. Wrappers that native code
            // still holds live on with an empty handle.
            wrapper->_wrap.dispose();
            // Keeps the count in step with the handle references that dispose has just set to
            // zero.
            wrapper->_rootCount = 0;
            if (wrapper->_cls != nullptr && wrapper->_cls == privateDataClass) {
                holders.push_back(wrapper);
            }
        }
        for (Object* holder : holders) {
            // For a holder the native pointer is its block. A holder that was detached earlier has
            // null here, which free accepts.
            std::free(holder->_wrap.nativeObject());
            holder->decRef();
        }
        // With the set gone, wrappers that are destroyed later skip their bookkeeping.
        delete allObjects;
        allObjects = nullptr;
    }
    privateDataClass = nullptr;
    cachedPrivateDataKey.Reset();
    objectIsolate = nullptr;
}

// ---- RootedObjectHolder ----

RootedObjectHolder::RootedObjectHolder(Object* obj) : _obj(obj)
{
    // Roots without adding a reference, while the destructor both unroots and drops one: the
    // holder takes over the reference that the caller had. Null is allowed and makes both do
    // nothing.
    if (_obj != nullptr) {
        _obj->root();
    }
}

RootedObjectHolder::~RootedObjectHolder()
{
    if (_obj != nullptr) {
        // unroot comes first, because decRef may delete the object.
        _obj->unroot();
        _obj->decRef();
    }
}

// ---- Private data on V8 objects ----

void setJSPrivateData(v8::Isolate* isolate, PersistentRef* wrap, void* data, PrivateDataBlock** outHolder,
                      ScriptClass* nativeClass)
{
    *outHolder = nullptr;
    v8::HandleScope scope(isolate);
    v8::Local<v8::Object> obj = wrap->handle();
    if (obj.IsEmpty()) {
        return;
    }
    // No holder is needed here, so `outHolder` stays null and the object's own weak callback
    // receives the pointer directly.
    if (obj->InternalFieldCount() > 0) {
        wrap->wrap(data, nativeClass);
        return;
    }
    // On this path the owner's handle is not given the pointer. The holder's handle carries the
    // block instead, and finalization follows when the holder is collected, once the owner's
    // script object no longer keeps it reachable.
    if (privateDataClass == nullptr) {
        SE_LOG_ERROR("setJSPrivateData: the \"__PrivateData\" class does not exist\n");
        return;
    }
    Object* holder = Object::createObjectWithClass(privateDataClass);
    if (holder == nullptr) {
        return;
    }
    // Allocated with malloc because the places that release a block use std::free.
    auto* block = static_cast<PrivateDataBlock*>(std::malloc(sizeof(PrivateDataBlock)));
    if (block == nullptr) {
        holder->decRef();
        return;
    }
    block->data = data;
    block->holder = holder;
    // Replaces the hook set by Object::init, which looks its pointer up in the map and would find
    // no entry for a block.
    holder->getPersistentRef().setFinalizeCallback(privateDataClass->getFinalizeFunction());
    holder->getPersistentRef().wrap(block, privateDataClass);
    // Once stored, the holder's script object lives at least as long as the property on the owner
    // does.
    if (obj->Set(isolate->GetCurrentContext(), privateDataKey(isolate), holder->getJSObject()).IsNothing()) {
        // The pointer is cleared before the block is freed, so that the holder's script object,
        // which V8 collects later, does not keep a dangling address.
        holder->getPersistentRef().wrap(nullptr);
        holder->decRef();
        std::free(block);
        return;
    }
    *outHolder = block;
}

void* getJSPrivateData(v8::Isolate* isolate, v8::Local<v8::Value> value)
{
    if (value.IsEmpty() || !value->IsObject()) {
        return nullptr;
    }
    v8::Local<v8::Object> obj = value.As<v8::Object>();
    // An object with internal fields keeps its pointer there, so a holder is not looked for even
    // when the fields are empty.
    if (obj->InternalFieldCount() > 0) {
        return PersistentRef::unwrap(obj);
    }
    v8::HandleScope scope(isolate);
    PrivateDataBlock* block = holderBlockOf(isolate, obj);
    return block != nullptr ? block->data : nullptr;
}

void* getJSPrivateDataOfClass(v8::Isolate* isolate, v8::Local<v8::Value> value, const ScriptClass* cls)
{
    if (value.IsEmpty() || !value->IsObject()) {
        return nullptr;
    }
    v8::Local<v8::Object> obj = value.As<v8::Object>();
    if (obj->InternalFieldCount() > kNativeClassField) {
        // As PersistentRef::unwrap, without asking for the field count again (every call runs this).
        if (obj->GetInternalField(kPrivateDataField)->IsUndefined()) {
            return nullptr;
        }
        void* data = obj->GetAlignedPointerFromInternalField(kPrivateDataField);
        if (data == nullptr) {
            return nullptr;
        }
        auto* nativeClass = static_cast<const ScriptClass*>(obj->GetAlignedPointerFromInternalField(kNativeClassField));
        // An exact match needs no conversion. For any other class castToClass decides whether the
        // object may be used as `cls`.
        if (nativeClass == cls) {
            return data;
        }
        return ScriptClass::castToClass(data, nativeClass, cls);
    }
    // Private data in a holder: the class is that of the wrapper recorded for the pointer.
    void* data = getJSPrivateData(isolate, obj);
    if (data == nullptr || !NativePtrToSeObjectMap::exists()) {
        return nullptr;
    }
    auto it = NativePtrToSeObjectMap::find(data);
    // Without an entry the class of the pointer is unknown, so it is refused and not returned
    // unchecked.
    if (it == NativePtrToSeObjectMap::end()) {
        return nullptr;
    }
    return ScriptClass::castToClass(data, it->second->getClass(), cls);
}

v8::Local<v8::Value> receiverClassData(ScriptClass* cls) { return memberDataValue(cls->defaultMemberData()); }

// The value carries the bare address: V8 neither copies nor frees the data, so it must outlive
// every function and accessor defined with it.
v8::Local<v8::Value> memberDataValue(MemberData* data) { return v8::External::New(activeIsolate(), data); }

// Tells whether the object has a place for private data, not whether a pointer is set: an object
// with internal fields gives true even before anything is attached. Use getJSPrivateData for the
// pointer itself.
bool hasJSPrivateData(v8::Isolate* isolate, v8::Local<v8::Object> obj)
{
    if (obj->InternalFieldCount() > 0) {
        return true;
    }
    return obj->Has(isolate->GetCurrentContext(), privateDataKey(isolate)).FromMaybe(false);
}

void removeJSPrivateData(v8::Isolate* isolate, PersistentRef* wrap)
{
    v8::HandleScope scope(isolate);
    v8::Local<v8::Object> obj = wrap->handle();
    // Also done for an empty handle, because clearing the recorded pointer keeps a pending second
    // pass from finalizing it.
    if (obj.IsEmpty() || obj->InternalFieldCount() > 0) {
        wrap->wrap(nullptr);
        return;
    }
    PrivateDataBlock* block = holderBlockOf(isolate, obj);
    if (block == nullptr) {
        return;
    }
    // Detach the holder from the block before the block goes: the holder's script object lives
    // on until V8 collects it, and that collection must find nothing to finalize.
    Object* holder = block->holder;
    holder->getPersistentRef().wrap(nullptr);
    // The outcome does not matter: if the property stays, the holder behind it has no block any
    // more and reads as no private data.
    obj->Delete(isolate->GetCurrentContext(), privateDataKey(isolate)).FromMaybe(false);
    std::free(block);
    // Drops the holder's creation reference here, since its later collection finds a null block
    // and releases nothing.
    holder->decRef();
}

} // namespace se
