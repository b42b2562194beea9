// The shape of every script binding: bodies, the wrappers V8 calls, argument converters, reports.
//
// A body is `bool body(se::CallState&)`. A wrapper adapts V8's callback signature to it: it
// converts the arguments, reads the receiver's native pointer, runs the body, writes the failure
// line when the body fails and copies the state's return value back to V8. Wrappers are named
// after their body with the suffix "_v8" and are what a class registers.
//
// Hand-written body + its wrapper:
//     bool js_engine_Foo_bar(se::CallState& s) {
//         KR_CHECK_NATIVE_THIS(s);
//         ...
//     }
//     KR_BIND_FUNCTION(js_engine_Foo_bar)              // defines js_engine_Foo_bar_v8
//
// A body with the standard shape (receiver check, argument count, one converter per argument,
// native call, result conversion) is one line that names the native member:
//     KR_METHOD(js_engine_Foo_bar, &Foo::bar)           // body + wrapper
//     KR_STATIC(js_engine_Foo_make, &Foo::make)
//     KR_BY_COUNT(js_engine_Foo_move, static_cast<void (Foo::*)(int)>(&Foo::move),
//                 static_cast<void (Foo::*)(int, int)>(&Foo::move))  // one member per count
//     KR_OVERLOADS(js_engine_Foo_set, static_cast<void (Foo::*)(Foo*)>(&Foo::set),
//                  static_cast<void (Foo::*)(float)>(&Foo::set))     // tried in turn, same count allowed
//     KR_GETTER(js_engine_Foo_get_size, &Foo::getSize)  // member function or data member
//     KR_SETTER(js_engine_Foo_set_size, &Foo::setSize)  // member function or data member
//     KR_FINALIZER(js_korrin_Foo_finalize, Foo)
//     KR_CONSTRUCTOR(js_engine_Foo_constructor, Foo, js_korrin_Foo_class, js_korrin_Foo_finalize, int, std::string)
//
// Converters are chosen by se::Converter<T> (bool, integers, enumerations, float, double,
// std::string, const char*, se::Value, se::Object*, pointers of native classes). A new native type
// becomes usable in every generated body and table row by specialising se::Converter for it. All
// report texts live in HelperMacros.cpp. Classes are registered from one table (ClassTable.h; the
// shapes are listed in SeApi.h).
//
// Design decisions:
// - Arguments of generated bodies are converted into locals of the decayed parameter types, every
//   converter is attempted and the results combined; then the native member is called.
// - A receiver's private data reaches a body as a pointer of the native type of the class whose
//   prototype holds the member (a receiver of a class registered below it is cast up through the
//   registered parent types, ScriptClass::castToClass); a body casts it to the member's class, so
//   these macros suit members declared in that class. Class tables (ClassTable.h) also reach
//   members of second and virtual bases. Members defined on a class's prototype only get a receiver
//   whose native object is of that class or of one registered below it; any other receiver
//   reaches the body as one without a native object and is refused with "Invalid Native Object".
//   Static members are not checked. A native-pointer argument is refused in the same spirit unless
//   its native object is known to be of the parameter's class or of one registered below it (a
//   type no script class carries is taken from no object). An `se::Object*` argument is held by
//   its local for the whole call (ObjectArg).
// - Overloaded bodies (KR_OVERLOADS) stop converting a signature at its first failing argument;
//   the converter's own two report lines for it are still written.
// - Classes derived from korrin::Ref are owned by their script object through the native object's
//   initial reference (the finalizer releases it); other classes are deleted by their finalizer
//   only when their script constructor made them (se::CtorOwnedNativeMap).
//
// Threading: script engine thread only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>
#include <tuple>
#include <typeinfo>
#include <type_traits>
#include <utility>

#include <v8.h>

#include "base/IntegerConversion.h"
#include "base/Ref.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Class.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/MappingUtils.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Object.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/State.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Value.h"

namespace se {

// Where a binding lives: the body's name, the source file and the line used in its reports.
struct BindingSite {
    const char* name;
    const char* file;
    int line;
};

using BindingBody = bool (*)(CallState&);

namespace binding {

// Report forms (each line goes through se::logError after "E/jswrapper (<line>): ").
// Precondition failure: "jsb: ERROR: File %s: Line: %d, Function: %s\n", then name + " : " + reason.
void reportPrecondition(const char* file, int line, const char* function, const char* reason);
// Report with location: "[ERROR] (" + file + ", " + line + "): " + the formatted text.
void reportWithLocation(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Wrapper failure: "[ERROR] Failed to invoke %s, location: %s:%d\n".
void reportWrapperFailure(const BindingSite& site);
// "wrong number of arguments: %d, was expecting %d\n" as a report with location.
void reportArgumentCount(const char* file, int line, size_t given, size_t expected);
// "wrong number of arguments: %d\n" as a report with location: no signature of an overloaded body
// matched.
void reportNoOverloadMatched(const char* file, int line, size_t given);
// The converters that can reject the kind of a value.
enum class Conversion { Integer, Number, NativePointer, Object };
// The two lines of a converter that rejects the kind of a value: its name, then its message.
void reportConversion(const char* file, int line, Conversion conversion);
// While one lives, converters reject values without their two lines: trying the signatures of an
// overloaded constructor, where a rejected kind only means "the next signature".
class QuietConversions {
public:
    QuietConversions() { ++depth; }
    ~QuietConversions() { --depth; }
    QuietConversions(const QuietConversions&) = delete;
    QuietConversions& operator=(const QuietConversions&) = delete;
    static bool active() { return depth > 0; }

private:
    static int depth;
};

// The reasons of the precondition report.
extern const char* const kInvalidNativeObject;     // "Invalid Native Object"
extern const char* const kErrorProcessingArguments; // "Error processing arguments"
extern const char* const kErrorProcessingNewValue;  // "Error processing new value"

// Wrappers. Each runs the body inside a handle scope of the callback's isolate.
void invokeFunction(const v8::FunctionCallbackInfo<v8::Value>& info, BindingBody body, const BindingSite& site);
void invokeConstructor(const v8::FunctionCallbackInfo<v8::Value>& info, BindingBody body, const BindingSite& site,
                       ScriptClass* cls, FinalizeFunction finalizer);
void invokeFinalizer(void* nativeThis, BindingBody body, const BindingSite& site);
void invokeGetter(const v8::PropertyCallbackInfo<v8::Value>& info, BindingBody body, const BindingSite& site);
void invokeSetter(v8::Local<v8::Value> value, const v8::PropertyCallbackInfo<void>& info, BindingBody body,
                  const BindingSite& site);

// The script class that native objects of type T become when a binding returns them, and that a
// native-pointer parameter of type T accepts. Set by the class registration (registerNativeClass,
// ClassTable.h) at every engine start and nulled by its clean-up; null in between.
template <class T>
struct NativeClassOf {
    static inline ScriptClass* cls = nullptr;
};
template <class T>
void registerNativeClass(ScriptClass* cls)
{
    if (NativeClassOf<T>::cls == nullptr || cls == nullptr) {
        NativeClassOf<T>::cls = cls;
        if (cls != nullptr) {
            ScriptClass::clearAtCleanup(&NativeClassOf<T>::cls);
        }
    }
}

} // namespace binding

// se::Converter<T>: `static bool fromValue(const Value&, T*)` and `static bool toValue(const T&,
// Value*)`. The primary template is left undefined so that a missing converter fails to compile.
template <class T, class Enable = void>
struct Converter;

template <>
struct Converter<bool> {
    // Always succeeds: numbers by their 32-bit truncation, strings when not empty, objects true.
    static bool fromValue(const Value& v, bool* out);
    static bool toValue(bool v, Value* out)
    {
        out->setBoolean(v);
        return true;
    }
};

template <class T>
struct Converter<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    // Numbers truncated toward zero by the one integer rule (korrin::truncateToInteger: 64-bit
    // types straight from the double, no undefined behaviour), booleans 1 or 0; other kinds 0 and
    // false.
    static bool fromValue(const Value& v, T* out)
    {
        if (v.isNumber()) {
            *out = korrin::truncateToInteger<T>(v.toNumber());
            return true;
        }
        if (v.isBoolean()) {
            *out = v.toBoolean() ? 1 : 0;
            return true;
        }
        *out = 0;
        binding::reportConversion(__FILE__, __LINE__, binding::Conversion::Integer);
        return false;
    }
    static bool toValue(T v, Value* out)
    {
        out->setNumber(static_cast<double>(v));
        return true;
    }
};

// Enumerations travel as their underlying integer, both ways.
template <class T>
struct Converter<T, std::enable_if_t<std::is_enum_v<T>>> {
    using Integer = std::underlying_type_t<T>;
    static bool fromValue(const Value& v, T* out)
    {
        Integer raw = 0;
        const bool ok = Converter<Integer>::fromValue(v, &raw);
        *out = static_cast<T>(raw);
        return ok;
    }
    static bool toValue(T v, Value* out) { return Converter<Integer>::toValue(static_cast<Integer>(v), out); }
};

template <class T>
struct Converter<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    // Numbers only; NaN gives 0 and false.
    static bool fromValue(const Value& v, T* out)
    {
        if (v.isNumber() && !std::isnan(v.toNumber())) {
            *out = static_cast<T>(v.toNumber());
            return true;
        }
        *out = 0;
        binding::reportConversion(__FILE__, __LINE__, binding::Conversion::Number);
        return false;
    }
    static bool toValue(T v, Value* out)
    {
        out->setNumber(static_cast<double>(v));
        return true;
    }
};

template <>
struct Converter<std::string> {
    // Always succeeds: the value's text form.
    static bool fromValue(const Value& v, std::string* out)
    {
        *out = v.isString() ? v.toString() : v.toStringAnyType();
        return true;
    }
    static bool toValue(const std::string& v, Value* out)
    {
        out->setString(v);
        return true;
    }
};

// The local a `const char*` parameter is converted into: the text it points to lives as long as
// the call. Undefined and null give a null pointer.
struct CStringArg {
    std::string text;
    bool isNull = true;
    operator const char*() const { return isNull ? nullptr : text.c_str(); }
    // A default argument.
    CStringArg& operator=(const char* v)
    {
        isNull = v == nullptr;
        text = v != nullptr ? v : "";
        return *this;
    }
};

template <>
struct Converter<CStringArg> {
    // Always succeeds: the value's text form; undefined and null give null.
    static bool fromValue(const Value& v, CStringArg* out)
    {
        out->isNull = v.isUndefinedOrNull();
        if (!out->isNull) {
            Converter<std::string>::fromValue(v, &out->text);
        }
        return true;
    }
};

template <>
struct Converter<const char*> {
    static bool toValue(const char* v, Value* out)
    {
        out->setString(v);
        return true;
    }
};

template <>
struct Converter<Value> {
    static bool fromValue(const Value& v, Value* out)
    {
        *out = v;
        return true;
    }
    static bool toValue(const Value& v, Value* out)
    {
        *out = v;
        return true;
    }
};

// A pointer parameter of a type that no script class carries: undefined and null give null;
// anything else is refused without a report of its own, so that an overload tries its next
// signature. `template <> struct Converter<X*> : NullOnlyArgument<X> {};`
template <class T>
struct NullOnlyArgument {
    static bool fromValue(const Value& v, T** out)
    {
        *out = nullptr;
        return v.isUndefinedOrNull();
    }
};

template <>
struct Converter<Object*> {
    // Objects as they are; undefined and null give null; other kinds false.
    static bool fromValue(const Value& v, Object** out);
    static bool toValue(Object* v, Value* out)
    {
        out->setObject(v);
        return true;
    }
};

// The local an `se::Object*` parameter is converted into. It holds its value: the wrapper of a
// plain script object is made for the one conversion and owned by nothing else, so a bare
// pointer would outlive it before the native call reads it.
struct ObjectArg {
    Value value;
    operator Object*() const { return value.isObject() ? value.toObject() : nullptr; }
    // A default argument.
    ObjectArg& operator=(Object* v)
    {
        value.setObject(v);
        return *this;
    }
};

template <>
struct Converter<ObjectArg> {
    // As Converter<Object*>.
    static bool fromValue(const Value& v, ObjectArg* out)
    {
        Object* object = nullptr;
        const bool ok = Converter<Object*>::fromValue(v, &object);
        out->value.setObject(object);
        return ok;
    }
};

namespace binding {
// A native pointer from a value: undefined and null give null and true; an object gives its
// private data as a pointer of `cls`'s native type when its native object is of `cls` or of a
// class registered below it; an object without private data, with a native object of another
// or of no known class, or any object when `cls` is null, gives null and false (reported when
// it carries a native object); other kinds null and false, reported.
bool nativePointerFromValue(const Value& v, const ScriptClass* cls, void** out);
// How the script object made for a native object that a binding hands out holds it. One
// conversion (Converter<T*>::toValue) serves every type; the policy is the type's:
// - Retained (korrin::Ref types): the script object owns one reference (its finalizer releases
//   it) and is rooted only while a value holds it, so the collector decides its end.
// - Plain (other engine types): the same without the reference; nothing is owned.
// - Rooted (objects whose end their native owner decides, such as an animation kit's bones and
//   slots): the script object is rooted from the start and owns nothing; it stays, and comes back
//   for every later hand-out of the address, until the owner announces that it frees the object
//   (the module's dispose hook unmaps and drops it) or the engine is cleaned up.
// - Interior (objects that live inside another native object, such as a colour member of a
//   skeleton): rooted as Rooted, but made only together with their owner (a binding::Interior
//   result); a bare pointer of such a type gives the wrapper that exists, or undefined.
// A module makes its types Rooted or Interior by specialising WrappingOf next to its converters.
enum class Wrapping { Retained, Plain, Rooted, Interior };
template <class T, class Enable = void>
struct WrappingOf {
    static constexpr Wrapping value = std::is_base_of_v<korrin::Ref, T> ? Wrapping::Retained : Wrapping::Plain;
};

// A native object to a value: null gives Null; a pointer recorded in the native-pointer map with a
// live script object gives that wrapper; otherwise a new object of `cls` carries the pointer,
// auto-rooted in `out`, or rooted for good when `rootedForGood` (the Rooted policy; `out` then
// does not root it again). `newOwner` tells whether the new script object needs its own reference
// on the native object (it does not when it takes over from a wrapper whose script object V8 had
// already collected, Object::getLiveByNativePtr). A type without a script class (neither the
// object's dynamic type nor `cls` known) gives undefined, and the hand-out succeeds: the one rule
// for results that the scripts have no class for.
bool nativePointerToValue(void* v, ScriptClass* cls, Value* out, bool* newOwner, bool rootedForGood = false);

// The script class and the address a wrapper of `v` carries: an object of a registered derived
// type is an instance of that class and carries the address of its complete object.
template <class T>
void wrappingClassOf(T* v, ScriptClass** cls, void** native)
{
    using Plain = std::remove_cv_t<T>;
    *native = const_cast<Plain*>(v);
    *cls = NativeClassOf<Plain>::cls;
    if constexpr (std::is_polymorphic_v<Plain>) {
        if (v != nullptr) {
            if (ScriptClass* dynamicClass = ScriptClass::findByDynamicType(typeid(*v)); dynamicClass != nullptr) {
                *cls = dynamicClass;
                *native = const_cast<void*>(dynamic_cast<const void*>(v));
            }
        }
    }
}

// The address a native module reports when it frees `owner`: its complete object.
template <class T>
void* completeObjectOf(T* owner)
{
    if constexpr (std::is_polymorphic_v<T>) {
        return const_cast<void*>(dynamic_cast<const void*>(owner));
    } else {
        return const_cast<std::remove_cv_t<T>*>(owner);
    }
}

// A result that lives inside another native object (a colour member of a skeleton, of a slot,
// of an attachment): a live view whose memory goes with its owner. The wrapper is rooted and
// recorded under the owner (InteriorObjectMap), and the module's hook that hears of the owner's
// end detaches it with the owner's own wrapper; a later object at the same address thus always
// gets a wrapper of its own. Rows make one with interiorOf<&Owner::getMember> (ClassTable.h).
template <class T>
struct Interior {
    void* owner = nullptr; // the owner's complete object (completeObjectOf)
    T* object = nullptr;
};
} // namespace binding

template <class T>
struct Converter<binding::Interior<T>> {
    static bool toValue(const binding::Interior<T>& v, Value* out)
    {
        if (v.object == nullptr) {
            out->setNull();
            return true;
        }
        ScriptClass* cls = nullptr;
        void* native = nullptr;
        binding::wrappingClassOf(v.object, &cls, &native);
        bool newOwner = false;
        if (!binding::nativePointerToValue(native, cls, out, &newOwner, true)) {
            return false;
        }
        if (out->isObject()) {
            InteriorObjectMap::record(v.owner, native);
        }
        return true;
    }
};

template <class T>
struct Converter<T*, std::enable_if_t<std::is_class_v<T> && !std::is_same_v<std::remove_cv_t<T>, Object>>> {
    static bool fromValue(const Value& v, T** out)
    {
        void* p = nullptr;
        const bool ok = binding::nativePointerFromValue(v, binding::NativeClassOf<std::remove_cv_t<T>>::cls, &p);
        *out = static_cast<T*>(p);
        return ok;
    }
    static bool toValue(T* v, Value* out)
    {
        using Plain = std::remove_cv_t<T>;
        constexpr binding::Wrapping wrapping = binding::WrappingOf<Plain>::value;
        if constexpr (wrapping == binding::Wrapping::Interior) {
            // Without its owner no wrapper is made (it could outlive the memory it views): without
            // a class, the existing wrapper or undefined.
            bool newOwner = false;
            return binding::nativePointerToValue(const_cast<Plain*>(v), nullptr, out, &newOwner);
        }
        ScriptClass* cls = nullptr;
        void* native = nullptr;
        binding::wrappingClassOf(v, &cls, &native);
        bool newOwner = false;
        const bool ok =
            binding::nativePointerToValue(native, cls, out, &newOwner, wrapping == binding::Wrapping::Rooted);
        if constexpr (wrapping == binding::Wrapping::Retained) {
            // The new script object owns one reference, released by its finalizer.
            if (newOwner) {
                const_cast<Plain*>(v)->retain();
            }
        }
        return ok;
    }
};

// A pointer parameter that refuses null (and undefined): for calls that would read or write
// through it. Otherwise converted as T*; a null pointer fails the conversion without a report of
// its own, so the row writes "Error processing arguments".
template <class T>
struct NonNull {
    T* pointer = nullptr;
    operator T*() const { return pointer; }
    T* operator->() const { return pointer; }
};
template <class T>
struct Converter<NonNull<T>> {
    static bool fromValue(const Value& v, NonNull<T>* out)
    {
        return Converter<T*>::fromValue(v, &out->pointer) && out->pointer != nullptr;
    }
};

namespace binding {

// The type of the local a parameter is converted into.
template <class T>
struct NativeArgOf {
    using type = std::remove_cv_t<std::remove_reference_t<T>>;
};
template <>
struct NativeArgOf<const char*> {
    using type = CStringArg;
};
template <>
struct NativeArgOf<Object*> {
    using type = ObjectArg;
};
template <class T>
using NativeArg = typename NativeArgOf<std::remove_cv_t<std::remove_reference_t<T>>>::type;
// The type a result is converted from.
template <class T>
using ResultArg = std::remove_cv_t<std::remove_reference_t<T>>;

template <class... Args, size_t... I>
bool convertArguments(const ValueArray& args, std::tuple<NativeArg<Args>...>& locals, std::index_sequence<I...>)
{
    bool ok = true;
    // Every converter runs, even after one failed.
    ((ok = Converter<NativeArg<Args>>::fromValue(args[I], &std::get<I>(locals)) && ok), ...);
    return ok;
}

// Overloads: converters run in order and the first failure abandons the signature.
template <class... Args, size_t... I>
bool convertUntilFailure(const ValueArray& args, std::tuple<NativeArg<Args>...>& locals, std::index_sequence<I...>)
{
    return (Converter<NativeArg<Args>>::fromValue(args[I], &std::get<I>(locals)) && ...);
}

template <class R>
bool storeResult(CallState& s, const BindingSite& site, R&& result)
{
    if (!Converter<ResultArg<R>>::toValue(result, &s.returnValue())) {
        reportPrecondition(site.file, site.line, site.name, kErrorProcessingArguments);
        return false;
    }
    return true;
}

// Calls with the converted locals and stores a non-void result.
template <class R, class Call, class Locals>
bool applyAndStore(CallState& s, const BindingSite& site, Call& call, Locals& locals)
{
    if constexpr (std::is_void_v<R>) {
        std::apply(call, locals);
        return true;
    } else {
        return storeResult(s, site, std::apply(call, locals));
    }
}

// Runs `call(locals...)` after the count check and the conversions; stores a non-void result.
template <class R, class... Args, class Call>
bool callWithArguments(CallState& s, const BindingSite& site, Call&& call)
{
    const ValueArray& args = s.args();
    if (args.size() != sizeof...(Args)) {
        reportArgumentCount(site.file, site.line, args.size(), sizeof...(Args));
        return false;
    }
    std::tuple<NativeArg<Args>...> locals;
    if (!convertArguments<Args...>(args, locals, std::index_sequence_for<Args...>{})) {
        reportPrecondition(site.file, site.line, site.name, kErrorProcessingArguments);
        return false;
    }
    return applyAndStore<R>(s, site, call, locals);
}

// What a bound member is: its class (none for a free function) and, for functions, the
// parameter count.
template <class M>
struct MemberTraits;
template <class C, class R, class... Args>
struct MemberTraits<R (C::*)(Args...)> {
    using Class = C;
    static constexpr size_t arity = sizeof...(Args);
};
template <class C, class R, class... Args>
struct MemberTraits<R (C::*)(Args...) const> : MemberTraits<R (C::*)(Args...)> {};
template <class R, class... Args>
struct MemberTraits<R (*)(Args...)> {
    static constexpr size_t arity = sizeof...(Args);
};
template <class C, class F>
struct MemberTraits<F C::*> {
    using Class = C;
};
template <auto Member>
using MemberClassOf = typename MemberTraits<decltype(Member)>::Class;

template <class C>
C* nativeThisOf(CallState& s, const BindingSite& site)
{
    C* self = static_cast<C*>(s.nativeThis());
    if (self == nullptr) {
        reportPrecondition(site.file, site.line, site.name, kInvalidNativeObject);
    }
    return self;
}

template <class C, class R, class... Args>
bool callMethod(CallState& s, const BindingSite& site, R (C::*method)(Args...))
{
    C* self = nativeThisOf<C>(s, site);
    return self != nullptr
        && callWithArguments<R, Args...>(s, site, [self, method](auto&... a) -> R { return (self->*method)(a...); });
}
template <class C, class R, class... Args>
bool callMethod(CallState& s, const BindingSite& site, R (C::*method)(Args...) const)
{
    C* self = nativeThisOf<C>(s, site);
    return self != nullptr
        && callWithArguments<R, Args...>(s, site, [self, method](auto&... a) -> R { return (self->*method)(a...); });
}

template <auto Method>
bool methodBody(CallState& s, const BindingSite& site)
{
    return callMethod(s, site, Method);
}

template <class R, class... Args>
bool callStatic(CallState& s, const BindingSite& site, R (*function)(Args...))
{
    return callWithArguments<R, Args...>(s, site, [function](auto&... a) -> R { return function(a...); });
}

template <auto Function>
bool staticBody(CallState& s, const BindingSite& site)
{
    return callStatic(s, site, Function);
}

// A receiver is needed when any of the members is a member function; it is checked before the
// count, as in a single-signature body.
template <auto... Members>
bool hasNativeThisFor(CallState& s, const BindingSite& site)
{
    if constexpr ((std::is_member_function_pointer_v<decltype(Members)> || ...)) {
        if (s.nativeThis() == nullptr) {
            reportPrecondition(site.file, site.line, site.name, kInvalidNativeObject);
            return false;
        }
    }
    return true;
}

// Several accepted counts (trailing optional arguments): the member whose parameter count equals
// the argument count runs; any other count reports the largest accepted one.
template <auto... Members>
bool byCountBody(CallState& s, const BindingSite& site)
{
    if (!hasNativeThisFor<Members...>(s, site)) {
        return false;
    }
    const size_t count = s.args().size();
    bool matched = false;
    bool ok = false;
    auto tryOne = [&](auto member) {
        if (!matched && MemberTraits<decltype(member)>::arity == count) {
            matched = true;
            if constexpr (std::is_member_function_pointer_v<decltype(member)>) {
                ok = callMethod(s, site, member);
            } else {
                ok = callStatic(s, site, member);
            }
        }
    };
    (tryOne(Members), ...);
    if (!matched) {
        reportArgumentCount(site.file, site.line, count, std::max({MemberTraits<decltype(Members)>::arity...}));
    }
    return ok;
}

// One signature of an overloaded body: NoMatch when the count differs or an argument does not
// convert (the next signature is tried), else the outcome of the call and its result conversion.
enum class Attempt { NoMatch, Failed, Succeeded };

template <class R, class... Args, class Call>
Attempt attemptSignature(CallState& s, const BindingSite& site, Call&& call)
{
    const ValueArray& args = s.args();
    if (args.size() != sizeof...(Args)) {
        return Attempt::NoMatch;
    }
    std::tuple<NativeArg<Args>...> locals;
    if (!convertUntilFailure<Args...>(args, locals, std::index_sequence_for<Args...>{})) {
        return Attempt::NoMatch;
    }
    return applyAndStore<R>(s, site, call, locals) ? Attempt::Succeeded : Attempt::Failed;
}

template <class C, class R, class... Args>
Attempt attemptOverload(CallState& s, const BindingSite& site, R (C::*method)(Args...))
{
    C* self = static_cast<C*>(s.nativeThis());
    return attemptSignature<R, Args...>(s, site, [self, method](auto&... a) -> R { return (self->*method)(a...); });
}
template <class C, class R, class... Args>
Attempt attemptOverload(CallState& s, const BindingSite& site, R (C::*method)(Args...) const)
{
    const C* self = static_cast<const C*>(s.nativeThis());
    return attemptSignature<R, Args...>(s, site, [self, method](auto&... a) -> R { return (self->*method)(a...); });
}
template <class R, class... Args>
Attempt attemptOverload(CallState& s, const BindingSite& site, R (*function)(Args...))
{
    return attemptSignature<R, Args...>(s, site, [function](auto&... a) -> R { return function(a...); });
}

// Several signatures, possibly of one count: tried in the order given until one converts all of
// its arguments; when none does, "wrong number of arguments: %d\n" with the count given.
template <auto... Members>
bool overloadedBody(CallState& s, const BindingSite& site)
{
    if (!hasNativeThisFor<Members...>(s, site)) {
        return false;
    }
    Attempt outcome = Attempt::NoMatch;
    auto tryOne = [&](auto member) {
        if (outcome == Attempt::NoMatch) {
            outcome = attemptOverload(s, site, member);
        }
    };
    (tryOne(Members), ...);
    if (outcome == Attempt::NoMatch) {
        reportNoOverloadMatched(site.file, site.line, s.args().size());
    }
    return outcome == Attempt::Succeeded;
}

template <auto Getter>
bool getterBody(CallState& s, const BindingSite& site)
{
    using C = typename MemberTraits<decltype(Getter)>::Class;
    C* self = nativeThisOf<C>(s, site);
    if (self == nullptr) {
        return false;
    }
    if constexpr (std::is_member_object_pointer_v<decltype(Getter)>) {
        return storeResult(s, site, self->*Getter);
    } else {
        return storeResult(s, site, (self->*Getter)());
    }
}

template <class C, class R, class A>
bool callSetter(C* self, const Value& v, R (C::*setter)(A))
{
    NativeArg<A> local{};
    if (!Converter<NativeArg<A>>::fromValue(v, &local)) {
        return false;
    }
    (self->*setter)(local);
    return true;
}

template <auto Setter>
bool setterBody(CallState& s, const BindingSite& site)
{
    using C = typename MemberTraits<decltype(Setter)>::Class;
    C* self = nativeThisOf<C>(s, site);
    if (self == nullptr) {
        return false;
    }
    const Value& v = s.args().empty() ? Value::Undefined : s.args()[0];
    bool ok;
    if constexpr (std::is_member_object_pointer_v<decltype(Setter)>) {
        using Field = NativeArg<decltype(self->*Setter)>;
        Field local{};
        ok = Converter<Field>::fromValue(v, &local);
        if (ok) {
            self->*Setter = std::move(local);
        }
    } else {
        ok = callSetter(self, v, Setter);
    }
    if (!ok) {
        reportPrecondition(site.file, site.line, site.name, kErrorProcessingNewValue);
    }
    return ok;
}

template <class T, class... Args>
bool constructorBody(CallState& s, const BindingSite& site)
{
    Object* thisObject = s.thisObject();
    return callWithArguments<void, Args...>(s, site, [thisObject](auto&... a) {
        T* native = new (std::nothrow) T(a...);
        if (native == nullptr) {
            return;
        }
        thisObject->setPrivateData(native);
        if constexpr (!std::is_base_of_v<korrin::Ref, T>) {
            CtorOwnedNativeMap::emplace(native);
        }
    });
}

template <class T>
bool finalizerBody(CallState& s, const BindingSite&)
{
    T* native = static_cast<T*>(s.nativeThis());
    if constexpr (std::is_base_of_v<korrin::Ref, T>) {
        native->release();
    } else {
        auto it = CtorOwnedNativeMap::find(native);
        if (it != CtorOwnedNativeMap::end()) {
            CtorOwnedNativeMap::erase(it);
            delete native;
        }
    }
    return true;
}

} // namespace binding
} // namespace se

// ---- Wrappers of hand-written bodies. Each defines `body##_site` and `body##_v8`. ----

#define KR_BINDING_SITE(body) static constexpr ::se::BindingSite body##_site{#body, __FILE__, __LINE__}

#define KR_DETAIL_FUNCTION_WRAPPER(body)                                                                    \
    void body##_v8(const v8::FunctionCallbackInfo<v8::Value>& info)                                         \
    {                                                                                                       \
        ::se::binding::invokeFunction(info, body, body##_site);                                             \
    }
#define KR_DETAIL_FINALIZE_WRAPPER(body)                                                                    \
    void body##_v8(void* nativeThis) { ::se::binding::invokeFinalizer(nativeThis, body, body##_site); }
#define KR_DETAIL_GETTER_WRAPPER(body)                                                                      \
    void body##_v8(v8::Local<v8::Name>, const v8::PropertyCallbackInfo<v8::Value>& info)                    \
    {                                                                                                       \
        ::se::binding::invokeGetter(info, body, body##_site);                                               \
    }
#define KR_DETAIL_SETTER_WRAPPER(body)                                                                      \
    void body##_v8(v8::Local<v8::Name>, v8::Local<v8::Value> value, const v8::PropertyCallbackInfo<void>& info) \
    {                                                                                                       \
        ::se::binding::invokeSetter(value, info, body, body##_site);                                        \
    }
// `cls`: the se::ScriptClass* variable the registration fills; `finalizeBody`: the class's
// finalizer body (its wrapper becomes every new instance's finalize callback).
#define KR_DETAIL_CTOR_WRAPPER(body, cls, finalizeBody)                                                     \
    void body##_v8(const v8::FunctionCallbackInfo<v8::Value>& info)                                         \
    {                                                                                                       \
        ::se::binding::invokeConstructor(info, body, body##_site, cls, finalizeBody##_v8);                  \
    }

#define KR_BIND_FUNCTION(body) KR_BINDING_SITE(body); KR_DETAIL_FUNCTION_WRAPPER(body)
#define KR_BIND_FINALIZE(body) KR_BINDING_SITE(body); KR_DETAIL_FINALIZE_WRAPPER(body)
#define KR_BIND_GETTER(body) KR_BINDING_SITE(body); KR_DETAIL_GETTER_WRAPPER(body)
#define KR_BIND_SETTER(body) KR_BINDING_SITE(body); KR_DETAIL_SETTER_WRAPPER(body)
#define KR_BIND_CTOR(body, cls, finalizeBody) KR_BINDING_SITE(body); KR_DETAIL_CTOR_WRAPPER(body, cls, finalizeBody)

// ---- Generated bodies: one line each, body + wrapper. ----

#define KR_DETAIL_GENERATED_BODY(body, call)                                                                \
    KR_BINDING_SITE(body);                                                                                  \
    [[maybe_unused]] bool body(::se::CallState& s) { return call(s, body##_site); }

// The wrappers of KR_METHOD, KR_STATIC, KR_GETTER and KR_SETTER convert straight from V8 like the
// rows of a class table (ClassTable.h), with the reports of the body's site.
#define KR_DETAIL_MEMBER_DATA(body)                                                                         \
    static const ::se::MemberData body##_member{nullptr, #body, #body, __FILE__, __LINE__, {}}

#define KR_METHOD(body, member)                                                                             \
    KR_DETAIL_GENERATED_BODY(body, ::se::binding::methodBody<member>)                                       \
    KR_DETAIL_MEMBER_DATA(body);                                                                            \
    void body##_v8(const v8::FunctionCallbackInfo<v8::Value>& info)                                         \
    {                                                                                                       \
        ::se::binding::functionCallback<::se::binding::MemberClassOf<member>, &body##_member, member>(info); \
    }
#define KR_STATIC(body, function)                                                                           \
    KR_DETAIL_GENERATED_BODY(body, ::se::binding::staticBody<function>)                                     \
    KR_DETAIL_MEMBER_DATA(body);                                                                            \
    void body##_v8(const v8::FunctionCallbackInfo<v8::Value>& info)                                         \
    {                                                                                                       \
        ::se::binding::functionCallback<void, &body##_member, function>(info);                              \
    }
// Members with different parameter counts under one script name (static_cast picks an overload).
#define KR_BY_COUNT(body, ...)                                                                              \
    KR_DETAIL_GENERATED_BODY(body, (::se::binding::byCountBody<__VA_ARGS__>)) KR_DETAIL_FUNCTION_WRAPPER(body)
// Signatures tried in turn, several of which may share an argument count (static_cast picks each
// overload); the first whose arguments all convert runs.
#define KR_OVERLOADS(body, ...)                                                                             \
    KR_DETAIL_GENERATED_BODY(body, (::se::binding::overloadedBody<__VA_ARGS__>)) KR_DETAIL_FUNCTION_WRAPPER(body)
#define KR_GETTER(body, member)                                                                             \
    KR_DETAIL_GENERATED_BODY(body, ::se::binding::getterBody<member>)                                       \
    KR_DETAIL_MEMBER_DATA(body);                                                                            \
    void body##_v8(v8::Local<v8::Name> name, const v8::PropertyCallbackInfo<v8::Value>& info)               \
    {                                                                                                       \
        ::se::binding::getterCallback<::se::binding::MemberClassOf<member>, &body##_member, member>(name, info); \
    }
#define KR_SETTER(body, member)                                                                             \
    KR_DETAIL_GENERATED_BODY(body, ::se::binding::setterBody<member>)                                       \
    KR_DETAIL_MEMBER_DATA(body);                                                                            \
    void body##_v8(v8::Local<v8::Name> name, v8::Local<v8::Value> value,                                    \
                   const v8::PropertyCallbackInfo<void>& info)                                              \
    {                                                                                                       \
        ::se::binding::setterCallback<::se::binding::MemberClassOf<member>, &body##_member, member>(name, value, \
                                                                                                    info);   \
    }
#define KR_FINALIZER(body, Type)                                                                            \
    KR_DETAIL_GENERATED_BODY(body, ::se::binding::finalizerBody<Type>) KR_DETAIL_FINALIZE_WRAPPER(body)
#define KR_CONSTRUCTOR(body, Type, cls, finalizeBody, ...)                                                  \
    KR_DETAIL_GENERATED_BODY(body, (::se::binding::constructorBody<Type, ##__VA_ARGS__>))                  \
    KR_DETAIL_CTOR_WRAPPER(body, cls, finalizeBody)

// ---- Checks inside hand-written bodies (report with the body's own name, file and line). ----

#define KR_CHECK(cond, reason)                                                                              \
    do {                                                                                                    \
        if (!(cond)) {                                                                                      \
            ::se::binding::reportPrecondition(__FILE__, __LINE__, __func__, reason);                        \
            return false;                                                                                   \
        }                                                                                                   \
    } while (0)
#define KR_CHECK_NATIVE_THIS(s) KR_CHECK((s).nativeThis() != nullptr, ::se::binding::kInvalidNativeObject)
#define KR_CHECK_ARGUMENTS(ok) KR_CHECK(ok, ::se::binding::kErrorProcessingArguments)
#define KR_CHECK_NEW_VALUE(ok) KR_CHECK(ok, ::se::binding::kErrorProcessingNewValue)
#define KR_REPORT_ERROR(...) ::se::binding::reportWithLocation(__FILE__, __LINE__, __VA_ARGS__)
#define KR_REPORT_ARGUMENT_COUNT(given, expected)                                                           \
    ::se::binding::reportArgumentCount(__FILE__, __LINE__, given, expected)

// The fast wrappers above expand to the class tables' callbacks.
#include "korrin/scripting/js-bindings/jswrapper/v8/ClassTable.h"
