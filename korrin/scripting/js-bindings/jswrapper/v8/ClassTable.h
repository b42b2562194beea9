// Class tables: a native class reaches the scripts through one registration call that names the
// class once and lists its members as rows (the shapes and an example are at the top of SeApi.h).
//
// registerClass<C, Parent>(info, rows...) creates the script class, defines every row, installs
// the class on its namespace object, records it for the native type C (the type -> class slot
// used by the converters, the dynamic-type table and ClassTypeRegistry) and fills the binding
// file's `_proto` / `_class` variables; clean-up nulls all of them again, so a restart registers
// everything afresh. registerFunctions(ns, module, rows...) does the same for functions and
// properties of a namespace object (no receiver).
//
// Rows generate V8 callbacks directly from the native member: the receiver is resolved only for
// members that have one, arguments are converted straight from the V8 values into locals of the
// parameter types (types without a fast form go through se::Value and their se::Converter), and
// results of integer, number and boolean types are returned without a se::Value. Every failure
// path writes the same reports as the hand-written shapes of HelperMacros.h, with the row's report
// name ("js_" + module + "_" + class + "_" + name), file and line.
//
// Design decisions:
// - The private data of an instance of C's class is a C*. A member of a base class M of C is
//   called through that C* (the compiler converts C* to M*, also for second and virtual bases);
//   a receiver of a class registered below C is first turned into a C* by the upcasts that
//   registerClass<Derived, Parent> records.
// - Per-member data (class, report name, defaults) lives as long as the classes of one engine
//   start and reaches the callback as its V8 callback data.
//
// Threading: script engine thread only.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include <v8.h>

#include "base/Ref.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Class.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/ClassTypeRegistry.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/HelperMacros.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/MappingUtils.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Object.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/ScriptEngine.h"

namespace se {
namespace binding {

// ---- What a registration names ----

// One class: report names are "js_" + module + "_" + name + "_" + member. `protoVar` and
// `classVar` (either may be null) receive the prototype and the class after the installation.
// `reportName`, when given, stands for the script name in report names (a class published under
// another name than its native one keeps the native name there: "js_gfx_DeviceGraphics_draw").
struct ClassInfo {
    const char* module;
    const char* name;
    Object* ns;
    Object* parentProto = nullptr;
    Object** protoVar = nullptr;
    ScriptClass** classVar = nullptr;
    const char* reportName = nullptr;
};

// The argument types of one constructor signature.
template <class... A>
struct Args {};

// Where a row was written: its script name, the text of its native side, file and line.
// `reportName`, when given, names the member in reports instead of its script name.
struct RowSite {
    const char* name;
    const char* nativeText;
    const char* file;
    int line;
    const char* reportName = nullptr;
};

// What rows define into: a class (static rows go on its constructor) or a namespace object.
struct RowTarget {
    ScriptClass* cls;
    Object* ns;
    const char* module;
    const char* className; // null for a namespace
    // Set when rows extend an installed class: its members go on this prototype object.
    Object* proto = nullptr;
};

// ---- Failure reports of generated callbacks (HelperMacros.cpp; cold) ----

void failPrecondition(const MemberData* d, const std::string& name, const char* reason);
void failArgumentCount(const MemberData* d, size_t given, size_t expected);
void failNoOverload(const MemberData* d, size_t given);
void failWrapper(const MemberData* d, const std::string& name);
// Report name and data of one row; a hand-written body keeps its own name.
MemberData* newRowData(const RowTarget& target, const RowSite& site, bool hasReceiver, const char* kind,
                       bool handWritten);
// Runs the script subclass's "_ctor" with the call's arguments, as constructors do.
void runScriptCtor(const v8::FunctionCallbackInfo<v8::Value>& info, Object* thisObject);

// ---- Kinds of native sides ----

template <class... T>
struct TypeList {};

template <class F>
struct FnTraits {
    static constexpr bool isFunction = false;
};
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
    static constexpr bool isFunction = true;
    static constexpr bool isMember = false;
    using Return = R;
    using Params = TypeList<A...>;
};
template <class R, class... A>
struct FnTraits<R (*)(A...) noexcept> : FnTraits<R (*)(A...)> {};
template <class M, class R, class... A>
struct FnTraits<R (M::*)(A...)> {
    static constexpr bool isFunction = true;
    static constexpr bool isMember = true;
    using Self = M;
    using Return = R;
    using Params = TypeList<A...>;
};
template <class M, class R, class... A>
struct FnTraits<R (M::*)(A...) const> : FnTraits<R (M::*)(A...)> {
    using Self = const M;
};
template <class M, class R, class... A>
struct FnTraits<R (M::*)(A...) noexcept> : FnTraits<R (M::*)(A...)> {};
template <class M, class R, class... A>
struct FnTraits<R (M::*)(A...) const noexcept> : FnTraits<R (M::*)(A...) const> {};

// The object a member getter answers by reference, as a result that lives inside the receiver
// (Interior, HelperMacros.h): KR_FUNC(getColor, &se::binding::interiorOf<&Skeleton::getColor>).
template <auto Getter>
auto interiorOf(typename FnTraits<decltype(Getter)>::Self* owner)
    -> Interior<std::remove_reference_t<typename FnTraits<decltype(Getter)>::Return>>
{
    static_assert(std::is_reference_v<typename FnTraits<decltype(Getter)>::Return>,
                  "an interior object is answered by reference");
    return {completeObjectOf(owner), &(owner->*Getter)()};
}

template <class L>
struct TailOf;
template <class H, class... T>
struct TailOf<TypeList<H, T...>> {
    using Head = H;
    using type = TypeList<T...>;
};
// A free function without parameters has no receiver to take (refused in callNative).
template <>
struct TailOf<TypeList<>> {
    using Head = void;
    using type = TypeList<>;
};

using RawFunction = void (*)(const v8::FunctionCallbackInfo<v8::Value>&);
using RawGetter = void (*)(v8::Local<v8::Name>, const v8::PropertyCallbackInfo<v8::Value>&);
using RawSetter = void (*)(v8::Local<v8::Name>, v8::Local<v8::Value>, const v8::PropertyCallbackInfo<void>&);

template <auto F>
constexpr bool isBody = std::is_same_v<decltype(F), BindingBody>;
template <auto F>
constexpr bool isRawFunction = std::is_same_v<decltype(F), RawFunction>;

// The parameters a call converts: a free function on a receiver takes the receiver first.
template <bool ReceiverFirst, class Params>
struct ConvertedParams {
    using type = Params;
};
template <class Params>
struct ConvertedParams<true, Params> {
    using type = typename TailOf<Params>::type;
};
template <bool HasReceiver, auto F>
struct CallShape {
    using Traits = FnTraits<decltype(F)>;
    static constexpr bool receiverFirst = HasReceiver && !Traits::isMember;
    using Params = typename ConvertedParams<receiverFirst, typename Traits::Params>::type;
};

template <class L>
struct ListSize;
template <class... T>
struct ListSize<TypeList<T...>> {
    static constexpr size_t value = sizeof...(T);
};

template <bool HasReceiver, auto F>
constexpr size_t arityOf = ListSize<typename CallShape<HasReceiver, F>::Params>::value;

// ---- Arguments straight from V8 values ----

// Converts through se::Value and the type's se::Converter: every type, and the reports.
template <class T>
__attribute__((noinline)) bool argThroughValue(v8::Isolate* isolate, v8::Local<v8::Value> v, T* out)
{
    Value value;
    valueFromJS(isolate, v, &value);
    return Converter<T>::fromValue(value, out);
}

inline void utf8Into(v8::Isolate* isolate, v8::Local<v8::String> s, std::string* out)
{
    out->resize(static_cast<size_t>(s->Utf8Length(isolate)));
    s->WriteUtf8(isolate, out->data(), static_cast<int>(out->size()), nullptr, v8::String::NO_NULL_TERMINATION);
}

// The native class a pointer parameter accepts; null for se::Object and non-class pointees.
template <class T>
struct PointeeClass {
    static constexpr bool known = false;
};
template <class T>
struct PointeeClass<T*> {
    using Plain = std::remove_cv_t<T>;
    static constexpr bool known = std::is_class_v<Plain> && !std::is_same_v<Plain, Object>;
};

// One argument: the fast forms for the common kinds, the converter for everything else (and for
// every value the fast form does not take, so the results and reports stay the converter's).
template <class T>
__attribute__((always_inline)) inline bool argFromJS(v8::Isolate* isolate, v8::Local<v8::Value> v, T* out)
{
    if constexpr (std::is_same_v<T, bool>) {
        if (v->IsBoolean()) {
            *out = v->IsTrue();
            return true;
        }
    } else if constexpr (std::is_enum_v<T>) {
        using Integer = std::underlying_type_t<T>;
        Integer raw = 0;
        const bool ok = argFromJS(isolate, v, &raw);
        *out = static_cast<T>(raw);
        return ok;
    } else if constexpr (std::is_integral_v<T>) {
        if (v->IsInt32()) {
            const int32_t i = v.As<v8::Int32>()->Value();
            if constexpr (std::is_signed_v<T>) {
                *out = static_cast<T>(i);
            } else {
                *out = static_cast<T>(static_cast<uint32_t>(i));
            }
            return true;
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        if (v->IsNumber()) {
            const double d = v.As<v8::Number>()->Value();
            if (!std::isnan(d)) {
                *out = static_cast<T>(d);
                return true;
            }
        }
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (v->IsString()) {
            utf8Into(isolate, v.As<v8::String>(), out);
            return true;
        }
    } else if constexpr (std::is_same_v<T, CStringArg>) {
        if (v->IsString()) {
            utf8Into(isolate, v.As<v8::String>(), &out->text);
            out->isNull = false;
            return true;
        }
    } else if constexpr (std::is_same_v<T, ObjectArg>) {
        if (v->IsObject()) {
            valueFromJS(isolate, v, &out->value);
            return true;
        }
    } else if constexpr (PointeeClass<T>::known) {
        using Plain = typename PointeeClass<T>::Plain;
        if (v->IsNullOrUndefined()) {
            *out = nullptr;
            return true;
        }
        if (ScriptClass* cls = NativeClassOf<Plain>::cls; cls != nullptr && v->IsObject()) {
            if (void* p = getJSPrivateDataOfClassFast(isolate, v.As<v8::Object>(), cls)) {
                *out = static_cast<T>(p);
                return true;
            }
        }
    }
    return argThroughValue(isolate, v, out);
}

// ---- Results straight to V8 ----

// Every generated callback is defined with its member data.
inline const MemberData* dataOf(v8::Local<v8::Value> data)
{
    return static_cast<const MemberData*>(data.As<v8::External>()->Value());
}

// A "ctor" row (KR_FUNC(ctor, &nativeCtor<C>)): the constructor's work on an object that a
// script made without the class's constructor (an instance of a script subclass). The object
// gets a new native C and the row's class, and its "_ctor" runs. An object that already carries
// its own native object keeps it: a second one would leave the first without its script owner.
// Private data read through the prototype chain (a prototype given one by "ctor") is not the
// object's own.
template <class C>
void nativeCtor(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    v8::Isolate* isolate = info.GetIsolate();
    v8::HandleScope scope(isolate);
    const MemberData* d = dataOf(info.Data());
    v8::Local<v8::Object> self = info.This();
    if (void* own = getJSPrivateData(isolate, self);
        own != nullptr && own != getJSPrivateData(isolate, self->GetPrototype())) {
        return;
    }
    Object* object = Object::createFromJSObject(d->cls, self);
    object->setFinalizeCallback(d->cls->getFinalizeFunction());
    // The creation reference belongs to the native-pointer map entry from here on.
    object->setPrivateData(new C());
    runScriptCtor(info, object);
}

// The member data of a call, read from V8 only when used: calls without a receiver need it only
// to report a failure. Wrappers of the one-line body macros carry their report site themselves
// (`Site`) and take only the receiver class from the callback data, which they may lack.
template <const MemberData* Site>
class LazyData {
public:
    explicit LazyData(v8::Local<v8::Value> data) : _data(data) {}
    const MemberData* get()
    {
        if constexpr (Site != nullptr) {
            return Site;
        } else {
            if (_member == nullptr) {
                _member = dataOf(_data);
            }
            return _member;
        }
    }
    const MemberData* operator->() { return get(); }
    operator const MemberData*() { return get(); }
    // The class receivers must be of; null: any receiver's private data.
    ScriptClass* receiverClass()
    {
        if constexpr (Site != nullptr) {
            return receiverClassFromData(_data);
        } else {
            return get()->cls;
        }
    }

private:
    v8::Local<v8::Value> _data;
    const MemberData* _member = nullptr;
};


template <class R, class Data>
__attribute__((noinline)) bool resultThroughValue(Data& d, R&& result, v8::ReturnValue<v8::Value> rv,
                                                  v8::Isolate* isolate)
{
    Value value;
    if (!Converter<ResultArg<R>>::toValue(result, &value)) {
        failPrecondition(d, d->name, kErrorProcessingArguments);
        return false;
    }
    v8::Local<v8::Value> js;
    valueToJS(isolate, value, &js);
    if (!js.IsEmpty()) {
        rv.Set(js);
    }
    return true;
}

template <class R, class Data>
inline bool setResult(Data& d, R&& result, v8::ReturnValue<v8::Value> rv, v8::Isolate* isolate)
{
    using T = std::remove_cv_t<std::remove_reference_t<R>>;
    if constexpr (std::is_same_v<T, bool>) {
        rv.Set(static_cast<bool>(result));
        return true;
    } else if constexpr (std::is_enum_v<T>) {
        return setResult(d, static_cast<std::underlying_type_t<T>>(result), rv, isolate);
    } else if constexpr (std::is_integral_v<T> && sizeof(T) <= 4) {
        if constexpr (std::is_signed_v<T>) {
            rv.Set(static_cast<int32_t>(result));
        } else {
            rv.Set(static_cast<uint32_t>(result));
        }
        return true;
    } else if constexpr (std::is_arithmetic_v<T>) {
        rv.Set(static_cast<double>(result));
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        const size_t length = std::min(result.size(), result.find('\0'));
        v8::Local<v8::String> s;
        if (length <= static_cast<size_t>(v8::String::kMaxLength)
            && v8::String::NewFromUtf8(isolate, result.data(), v8::NewStringType::kNormal, static_cast<int>(length))
                   .ToLocal(&s)) {
            rv.Set(s);
            return true;
        }
        return resultThroughValue(d, std::forward<R>(result), rv, isolate);
    } else {
        return resultThroughValue(d, std::forward<R>(result), rv, isolate);
    }
}

// ---- Calls ----

template <class Params>
struct Locals;
template <class... A>
struct Locals<TypeList<A...>> {
    using type = std::tuple<NativeArg<A>...>;
};

template <class Tuple, size_t... I>
__attribute__((always_inline)) inline bool loadAll(const v8::FunctionCallbackInfo<v8::Value>& info, Tuple& locals, std::index_sequence<I...>)
{
    [[maybe_unused]] v8::Isolate* isolate = info.GetIsolate();
    bool ok = true;
    // Every converter runs, even after one failed (each writes its own report).
    ((ok = argFromJS(isolate, info[static_cast<int>(I)], &std::get<I>(locals)) && ok), ...);
    return ok;
}

template <class Tuple, size_t... I>
bool loadUntilFailure(const v8::FunctionCallbackInfo<v8::Value>& info, Tuple& locals, std::index_sequence<I...>)
{
    [[maybe_unused]] v8::Isolate* isolate = info.GetIsolate();
    return (argFromJS(isolate, info[static_cast<int>(I)], &std::get<I>(locals)) && ...);
}

// Arguments present are converted; the missing trailing ones take their defaults.
template <size_t First, class Tuple, class Defaults, size_t... I>
bool loadWithDefaults(const v8::FunctionCallbackInfo<v8::Value>& info, Tuple& locals, const Defaults& defaults,
                      std::index_sequence<I...>)
{
    [[maybe_unused]] v8::Isolate* isolate = info.GetIsolate();
    [[maybe_unused]] const int given = info.Length();
    bool ok = true;
    auto one = [&](auto index) {
        constexpr size_t i = decltype(index)::value;
        if (static_cast<int>(i) < given) {
            ok = argFromJS(isolate, info[static_cast<int>(i)], &std::get<i>(locals)) && ok;
        } else if constexpr (i >= First) {
            std::get<i>(locals) = std::get<i - First>(defaults);
        }
    };
    (one(std::integral_constant<size_t, I>{}), ...);
    return ok;
}

// Calls F with the converted locals (and the receiver, when it has one) and returns its result.
template <bool HasReceiver, auto F, class C, class Tuple, class Data>
bool callNative(const v8::FunctionCallbackInfo<v8::Value>& info, Data& d, C* self, Tuple& locals)
{
    using Shape = CallShape<HasReceiver, F>;
    using R = typename Shape::Traits::Return;
    auto invoke = [&](auto&... a) -> decltype(auto) {
        if constexpr (Shape::Traits::isMember) {
            typename Shape::Traits::Self* target = self; // C* -> base: the compiler's adjustment
            return (target->*F)(a...);
        } else if constexpr (Shape::receiverFirst) {
            using Receiver = typename TailOf<typename Shape::Traits::Params>::Head;
            static_assert(std::is_pointer_v<Receiver> && std::is_convertible_v<C*, Receiver>,
                          "a free function in KR_FUNC takes the receiver first; static functions go in "
                          "KR_STATIC_FUNC rows");
            Receiver target = self;
            return F(target, a...);
        } else {
            return F(a...);
        }
    };
    if constexpr (std::is_void_v<R>) {
        std::apply(invoke, locals);
        return true;
    } else {
        return setResult(d, std::apply(invoke, locals), info.GetReturnValue(), info.GetIsolate());
    }
}

template <class C, class Info, class Data>
inline C* receiverOf(const Info& info, Data& d)
{
    ScriptClass* cls = d.receiverClass();
    if (cls == nullptr) {
        return static_cast<C*>(getJSPrivateData(info.GetIsolate(), info.This()));
    }
    return static_cast<C*>(getJSPrivateDataOfClassFast(info.GetIsolate(), info.This(), cls));
}


// The receiver for a function of class C (null C: none needed); reports a missing one.
template <class C, class Data>
inline bool resolveReceiver(const v8::FunctionCallbackInfo<v8::Value>& info, Data& d, C** self)
{
    if constexpr (!std::is_void_v<C>) {
        *self = receiverOf<C>(info, d);
        if (*self == nullptr) {
            failPrecondition(d, d->name, kInvalidNativeObject);
            failWrapper(d, d->name);
            return false;
        }
    }
    return true;
}

template <class C>
using SelfPointer = std::conditional_t<std::is_void_v<C>, void, C>;

// The member whose parameter count equals the argument count (one member: one signature); every
// converter runs, then the call. Any other count reports the largest one accepted.
template <class C, const MemberData* Site, auto... Fs>
void functionCallback(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    constexpr bool hasReceiver = !std::is_void_v<C>;
    LazyData<Site> d(info.Data());
    SelfPointer<C>* self = nullptr;
    if (!resolveReceiver(info, d, &self)) {
        return;
    }
    const size_t given = static_cast<size_t>(info.Length());
    bool matched = false;
    bool ok = false;
    auto tryOne = [&](auto member) {
        constexpr auto F = decltype(member)::value;
        constexpr size_t arity = arityOf<hasReceiver, F>;
        if (matched || given != arity) {
            return;
        }
        matched = true;
        typename Locals<typename CallShape<hasReceiver, F>::Params>::type locals;
        if (!loadAll(info, locals, std::make_index_sequence<arity>{})) {
            failPrecondition(d, d->name, kErrorProcessingArguments);
            return;
        }
        ok = callNative<hasReceiver, F>(info, d, self, locals);
    };
    (tryOne(std::integral_constant<decltype(Fs), Fs>{}), ...);
    if (!matched) {
        reportArgumentCount(d->file, d->line, given, std::max({arityOf<hasReceiver, Fs>...}));
    }
    if (!ok) {
        failWrapper(d, d->name);
    }
}

// Signatures tried in the order given; the first whose arguments all convert runs. Quiet: a
// signature that does not take the arguments gives way without its converters' reports.
template <class C, const MemberData* Site, bool Quiet, auto... Fs>
void overloadCallback(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    constexpr bool hasReceiver = !std::is_void_v<C>;
    LazyData<Site> d(info.Data());
    SelfPointer<C>* self = nullptr;
    if (!resolveReceiver(info, d, &self)) {
        return;
    }
    const size_t given = static_cast<size_t>(info.Length());
    enum { NoMatch, Failed, Succeeded } outcome = NoMatch;
    auto tryOne = [&](auto member) {
        constexpr auto F = decltype(member)::value;
        constexpr size_t arity = arityOf<hasReceiver, F>;
        if (outcome != NoMatch || given != arity) {
            return;
        }
        typename Locals<typename CallShape<hasReceiver, F>::Params>::type locals;
        std::optional<QuietConversions> quiet;
        if constexpr (Quiet) {
            quiet.emplace();
        }
        if (!loadUntilFailure(info, locals, std::make_index_sequence<arity>{})) {
            return;
        }
        quiet.reset();
        outcome = callNative<hasReceiver, F>(info, d, self, locals) ? Succeeded : Failed;
    };
    (tryOne(std::integral_constant<decltype(Fs), Fs>{}), ...);
    if (outcome == NoMatch) {
        reportNoOverloadMatched(d->file, d->line, given);
    }
    if (outcome != Succeeded) {
        failWrapper(d, d->name);
    }
}

// "n or m arguments": the trailing parameters covered by Defaults may be left out.
template <class C, const MemberData* Site, auto F, class Defaults>
void defaultsCallback(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    constexpr bool hasReceiver = !std::is_void_v<C>;
    LazyData<Site> d(info.Data());
    SelfPointer<C>* self = nullptr;
    if (!resolveReceiver(info, d, &self)) {
        return;
    }
    constexpr size_t arity = arityOf<hasReceiver, F>;
    constexpr size_t first = arity - std::tuple_size_v<Defaults>;
    const size_t given = static_cast<size_t>(info.Length());
    if (given < first || given > arity) {
        failArgumentCount(d, given, arity);
        return;
    }
    typename Locals<typename CallShape<hasReceiver, F>::Params>::type locals;
    if (!loadWithDefaults<first>(info, locals, *static_cast<const Defaults*>(d->extra.get()),
                                 std::make_index_sequence<arity>{})) {
        failPrecondition(d, d->name, kErrorProcessingArguments);
        failWrapper(d, d->name);
        return;
    }
    if (!callNative<hasReceiver, F>(info, d, self, locals)) {
        failWrapper(d, d->name);
    }
}

// A hand-written body, with the row's report name in its wrapper failure line.
template <BindingBody Body>
void bodyCallback(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    LazyData<nullptr> d(info.Data());
    invokeFunction(info, Body, BindingSite{d->name.c_str(), d->file, d->line});
}

// ---- Properties ----

template <class C, const MemberData* Site, auto G>
void getterCallback(v8::Local<v8::Name>, const v8::PropertyCallbackInfo<v8::Value>& info)
{
    LazyData<Site> d(info.Data());
    if constexpr (isBody<G>) {
        invokeGetter(info, G, BindingSite{d->name.c_str(), d->file, d->line});
    } else {
        auto fail = [&](const char* reason) {
            failPrecondition(d, d->name, reason);
            failWrapper(d, d->name);
        };
        bool ok;
        if constexpr (std::is_void_v<C>) {
            // A static property: a function without arguments or a variable.
            if constexpr (FnTraits<decltype(G)>::isFunction) {
                ok = setResult(d, G(), info.GetReturnValue(), info.GetIsolate());
            } else {
                ok = setResult(d, *G, info.GetReturnValue(), info.GetIsolate());
            }
        } else {
            C* self = receiverOf<C>(info, d);
            if (self == nullptr) {
                fail(kInvalidNativeObject);
                return;
            }
            if constexpr (std::is_member_object_pointer_v<decltype(G)>) {
                ok = setResult(d, self->*G, info.GetReturnValue(), info.GetIsolate());
            } else if constexpr (FnTraits<decltype(G)>::isMember) {
                typename FnTraits<decltype(G)>::Self* target = self;
                ok = setResult(d, (target->*G)(), info.GetReturnValue(), info.GetIsolate());
            } else {
                ok = setResult(d, G(self), info.GetReturnValue(), info.GetIsolate());
            }
        }
        if (!ok) {
            failWrapper(d, d->name);
        }
    }
}

// The native type a setter takes.
template <auto S, class = void>
struct SetterValue;
template <auto S>
struct SetterValue<S, std::enable_if_t<std::is_member_object_pointer_v<decltype(S)>>> {
    template <class M, class F>
    static F fieldOf(F M::*);
    using type = NativeArg<decltype(fieldOf(S))>;
};
template <auto S>
struct SetterValue<S, std::enable_if_t<FnTraits<decltype(S)>::isFunction>> {
    using Params = typename FnTraits<decltype(S)>::Params;
    template <class L>
    struct Last;
    template <class A>
    struct Last<TypeList<A>> {
        using type = A;
    };
    template <class P, class A>
    struct Last<TypeList<P, A>> {
        using type = A;
    };
    using type = NativeArg<typename Last<Params>::type>;
};
template <auto S>
struct SetterValue<S, std::enable_if_t<std::is_pointer_v<decltype(S)> && !FnTraits<decltype(S)>::isFunction>> {
    using type = std::remove_pointer_t<decltype(S)>;
};

template <class C, const MemberData* Site, auto S>
void setterCallback(v8::Local<v8::Name>, v8::Local<v8::Value> value, const v8::PropertyCallbackInfo<void>& info)
{
    LazyData<Site> d(info.Data());
    if constexpr (isBody<S>) {
        invokeSetter(value, info, S, BindingSite{d->setterName.c_str(), d->file, d->line});
    } else {
        auto fail = [&](const char* reason) {
            failPrecondition(d, d->setterName, reason);
            failWrapper(d, d->setterName);
        };
        SelfPointer<C>* self = nullptr;
        if constexpr (!std::is_void_v<C>) {
            self = receiverOf<C>(info, d);
            if (self == nullptr) {
                fail(kInvalidNativeObject);
                return;
            }
        }
        typename SetterValue<S>::type local{};
        if (!argFromJS(info.GetIsolate(), value, &local)) {
            fail(kErrorProcessingNewValue);
            return;
        }
        if constexpr (std::is_member_object_pointer_v<decltype(S)>) {
            self->*S = std::move(local);
        } else if constexpr (FnTraits<decltype(S)>::isMember) {
            typename FnTraits<decltype(S)>::Self* target = self;
            (target->*S)(local);
        } else if constexpr (FnTraits<decltype(S)>::isFunction) {
            if constexpr (std::is_void_v<C>) {
                S(local);
            } else {
                S(self, local);
            }
        } else {
            *S = std::move(local);
        }
    }
}

// ---- Constructors and finalizers ----

template <class C, class... A, size_t... I>
bool constructOne(const v8::FunctionCallbackInfo<v8::Value>& info, LazyData<nullptr>& d, Object* thisObject,
                  std::index_sequence<I...>)
{
    std::tuple<NativeArg<A>...> locals;
    if (!loadAll(info, locals, std::index_sequence<I...>{})) {
        failPrecondition(d, d->name, kErrorProcessingArguments);
        return false;
    }
    C* native = new (std::nothrow) C(std::get<I>(locals)...);
    if (native == nullptr) {
        return true;
    }
    thisObject->setPrivateData(native);
    if constexpr (!std::is_base_of_v<korrin::Ref, C>) {
        CtorOwnedNativeMap::emplace(native);
    }
    return true;
}

template <class Sig>
struct SignatureSize;
template <class... A>
struct SignatureSize<Args<A...>> {
    static constexpr size_t value = sizeof...(A);
};

template <class C, class Sig>
struct ConstructWith;
template <class C, class... A>
struct ConstructWith<C, Args<A...>> {
    static bool run(const v8::FunctionCallbackInfo<v8::Value>& info, LazyData<nullptr>& d, Object* thisObject)
    {
        return constructOne<C, A...>(info, d, thisObject, std::index_sequence_for<A...>{});
    }
};

template <class C, class... Sigs>
bool constructByCount(const v8::FunctionCallbackInfo<v8::Value>& info, LazyData<nullptr>& d, Object* thisObject)
{
    const size_t given = static_cast<size_t>(info.Length());
    bool matched = false;
    bool ok = false;
    auto tryOne = [&](auto signature) {
        using Sig = decltype(signature);
        if (matched || given != SignatureSize<Sig>::value) {
            return;
        }
        matched = true;
        ok = ConstructWith<C, Sig>::run(info, d, thisObject);
    };
    (tryOne(Sigs{}), ...);
    if (!matched) {
        reportArgumentCount(d->file, d->line, given, std::max({SignatureSize<Sigs>::value...}));
    }
    return ok;
}

// Constructor signatures as factories `C* make(A...)`, tried in the order given as overloads
// are: the first whose count matches and whose arguments all convert makes the native object. A
// factory that answers null refuses its arguments ("Error processing arguments"); no signature
// matching gives "wrong number of arguments: %d\n".
template <class C, auto... Makers>
bool constructByFactory(const v8::FunctionCallbackInfo<v8::Value>& info, LazyData<nullptr>& d, Object* thisObject)
{
    const size_t given = static_cast<size_t>(info.Length());
    enum { NoMatch, Failed, Succeeded } outcome = NoMatch;
    auto tryOne = [&](auto maker) {
        constexpr auto F = decltype(maker)::value;
        constexpr size_t arity = arityOf<false, F>;
        if (outcome != NoMatch || given != arity) {
            return;
        }
        typename Locals<typename CallShape<false, F>::Params>::type locals;
        {
            QuietConversions quiet;
            if (!loadUntilFailure(info, locals, std::make_index_sequence<arity>{})) {
                return;
            }
        }
        C* native = std::apply(F, locals);
        if (native == nullptr) {
            failPrecondition(d, d->name, kErrorProcessingArguments);
            outcome = Failed;
            return;
        }
        thisObject->setPrivateData(native);
        if constexpr (!std::is_base_of_v<korrin::Ref, C>) {
            CtorOwnedNativeMap::emplace(native);
        }
        outcome = Succeeded;
    };
    (tryOne(std::integral_constant<decltype(Makers), Makers>{}), ...);
    if (outcome == NoMatch) {
        reportNoOverloadMatched(d->file, d->line, given);
    }
    return outcome == Succeeded;
}

using ConstructStep = bool (*)(const v8::FunctionCallbackInfo<v8::Value>&, LazyData<nullptr>&, Object*);

// Wraps the new receiver, constructs, runs "_ctor"; the wrapper failure line when construction
// failed. Without `new` nothing is attached (the receiver is not a fresh instance).
template <ConstructStep Construct>
void constructingCallback(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    LazyData<nullptr> d(info.Data());
    if (!info.IsConstructCall()) {
        failWrapper(d, d->name);
        return;
    }
    Object* thisObject = Object::createFromJSObject(d->cls, info.This());
    thisObject->setFinalizeCallback(d->cls->getFinalizeFunction());
    if (!Construct(info, d, thisObject)) {
        failWrapper(d, d->name);
    }
    runScriptCtor(info, thisObject);
    // With private data the creation reference belongs to the native-pointer map entry.
    if (thisObject->getPrivateData() == nullptr) {
        thisObject->decRef();
    }
}

template <BindingBody Body>
void constructorBodyCallback(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    LazyData<nullptr> d(info.Data());
    invokeConstructor(info, Body, BindingSite{d->name.c_str(), d->file, d->line}, d->cls,
                      d->cls->getFinalizeFunction());
}

// Reference-counted classes release the script object's reference; others are deleted only when
// a script constructor made them.
template <class C>
void finalizeNative(void* nativeThis)
{
    if (nativeThis == nullptr) {
        return;
    }
    ScriptEngine* engine = ScriptEngine::getInstance();
    engine->setGarbageCollecting(true);
    C* native = static_cast<C*>(nativeThis);
    if constexpr (std::is_base_of_v<korrin::Ref, C>) {
        native->release();
    } else {
        auto it = CtorOwnedNativeMap::find(native);
        if (it != CtorOwnedNativeMap::end()) {
            CtorOwnedNativeMap::erase(it);
            if constexpr (std::is_destructible_v<C>) {
                delete native;
            }
        }
    }
    engine->setGarbageCollecting(false);
}

// ---- Rows ----

template <class C, bool Static>
using ReceiverClass = std::conditional_t<Static, void, C>;

inline void defineFunctionOn(const RowTarget& t, bool isStatic, const char* name, v8::FunctionCallback callback,
                             MemberData* d)
{
    if (t.cls == nullptr) {
        t.ns->defineFunction(name, callback, d);
    } else if (t.proto != nullptr && !isStatic) {
        t.proto->defineFunction(name, callback, d);
    } else if (isStatic) {
        t.cls->defineStaticFunction(name, callback, d);
    } else {
        t.cls->defineFunction(name, callback, d);
    }
}

template <bool Static, auto... Fs>
struct FunctionRow {
    RowSite site;
    template <class C>
    void define(const RowTarget& t) const
    {
        using Receiver = ReceiverClass<C, Static>;
        constexpr bool handWritten = sizeof...(Fs) == 1 && ((isRawFunction<Fs> || isBody<Fs>) && ...);
        MemberData* d = newRowData(t, site, !Static, nullptr, handWritten);
        v8::FunctionCallback callback;
        if constexpr (sizeof...(Fs) == 1 && (isRawFunction<Fs> && ...)) {
            callback = std::get<0>(std::make_tuple(Fs...));
        } else if constexpr (sizeof...(Fs) == 1 && (isBody<Fs> && ...)) {
            callback = bodyCallback<Fs...>;
        } else {
            callback = functionCallback<Receiver, nullptr, Fs...>;
        }
        defineFunctionOn(t, Static, site.name, callback, d);
    }
};

template <bool Static, bool Quiet, auto... Fs>
struct OverloadRow {
    RowSite site;
    template <class C>
    void define(const RowTarget& t) const
    {
        MemberData* d = newRowData(t, site, !Static, nullptr, false);
        defineFunctionOn(t, Static, site.name, overloadCallback<ReceiverClass<C, Static>, nullptr, Quiet, Fs...>, d);
    }
};

template <bool Static, auto F, class... D>
struct DefaultsRow {
    RowSite site;
    std::tuple<D...> defaults;
    template <class C>
    void define(const RowTarget& t) const
    {
        static_assert(sizeof...(D) <= arityOf<!Static, F>, "more defaults than parameters");
        MemberData* d = newRowData(t, site, !Static, nullptr, false);
        d->extra = std::make_shared<std::tuple<D...>>(defaults);
        defineFunctionOn(t, Static, site.name, defaultsCallback<ReceiverClass<C, Static>, nullptr, F, std::tuple<D...>>, d);
    }
};
template <bool Static, auto F, class... D>
DefaultsRow<Static, F, std::decay_t<D>...> defaultsRow(const RowSite& site, D&&... defaults)
{
    return {site, std::tuple<std::decay_t<D>...>(std::forward<D>(defaults)...)};
}

template <bool Static, auto G, auto S = nullptr>
struct PropertyRow {
    RowSite site;
    template <class C>
    void define(const RowTarget& t) const
    {
        using Receiver = ReceiverClass<C, Static>;
        MemberData* d = newRowData(t, site, !Static, "get", false);
        RawGetter getter;
        if constexpr (std::is_same_v<decltype(G), RawGetter>) {
            getter = G;
        } else {
            getter = getterCallback<Receiver, nullptr, G>;
        }
        RawSetter setter = nullptr;
        if constexpr (std::is_same_v<decltype(S), RawSetter>) {
            setter = S;
        } else if constexpr (!std::is_same_v<decltype(S), std::nullptr_t>) {
            setter = setterCallback<Receiver, nullptr, S>;
        }
        if (t.cls == nullptr) {
            t.ns->defineProperty(site.name, getter, setter, d);
        } else if (t.proto != nullptr && !Static) {
            t.proto->defineProperty(site.name, getter, setter, d);
        } else if (Static) {
            t.cls->defineStaticProperty(site.name, getter, setter, d);
        } else {
            t.cls->defineProperty(site.name, getter, setter, d);
        }
    }
};

template <class... Sigs>
struct ConstructorRow {
    RowSite site;
    template <class C>
    void define(const RowTarget& t) const
    {
        MemberData* d = newRowData(t, site, true, nullptr, false);
        t.cls->setConstructor(constructingCallback<constructByCount<C, Sigs...>>, d);
    }
};

template <auto... Makers>
struct ConstructorOverloadRow {
    RowSite site;
    template <class C>
    void define(const RowTarget& t) const
    {
        MemberData* d = newRowData(t, site, true, nullptr, false);
        t.cls->setConstructor(constructingCallback<constructByFactory<C, Makers...>>, d);
    }
};

template <auto Ctor>
struct ConstructorBodyRow {
    RowSite site;
    template <class C>
    void define(const RowTarget& t) const
    {
        MemberData* d = newRowData(t, site, true, nullptr, true);
        if constexpr (isRawFunction<Ctor>) {
            t.cls->setConstructor(Ctor, d);
        } else {
            t.cls->setConstructor(constructorBodyCallback<Ctor>, d);
        }
    }
};

template <auto Finalize>
struct FinalizerRow {
    RowSite site;
    template <class C>
    void define(const RowTarget& t) const
    {
        t.cls->defineFinalizeFunction(Finalize);
    }
};

// ---- Registrations ----

template <class C, class Parent = void, class... Rows>
ScriptClass* registerClass(const ClassInfo& info, const Rows&... rows)
{
    static_assert(std::is_void_v<Parent> || std::is_base_of_v<Parent, C>, "the parent type must be a base of C");
    ScriptClass* cls = ScriptClass::create(info.name, info.ns, info.parentProto, nullptr);
    if (cls == nullptr) {
        return nullptr;
    }
    cls->defineFinalizeFunction(finalizeNative<C>);
    if constexpr (!std::is_void_v<Parent>) {
        if constexpr (!std::is_same_v<Parent, C>) {
            cls->setNativeUpcast(
                [](void* p) -> void* { return static_cast<Parent*>(static_cast<C*>(p)); });
        }
    }
    [[maybe_unused]] const RowTarget target{cls, info.ns, info.module,
                                            info.reportName != nullptr ? info.reportName : info.name};
    (rows.template define<C>(target), ...);
    if (!cls->install()) {
        return nullptr;
    }
    registerNativeClass<C>(cls);
    ClassTypeRegistry::registerClass<C>(cls);
    if constexpr (std::is_polymorphic_v<C>) {
        ScriptClass::addDynamicType(typeid(C), cls);
    }
    if (info.protoVar != nullptr) {
        *info.protoVar = cls->getProto();
        ScriptClass::clearAtCleanup(info.protoVar);
    }
    if (info.classVar != nullptr) {
        *info.classVar = cls;
        ScriptClass::clearAtCleanup(info.classVar);
    }
    ScriptEngine::getInstance()->discardException();
    return cls;
}

// Members added to a class that another registration installed (a module's hand-written part):
// function and property rows go on its prototype object, with receivers checked against `cls`
// as the class's own rows are. `reportClass` names the class in report names.
template <class C, class... Rows>
bool extendClass(ScriptClass* cls, Object* proto, const char* module, const char* reportClass, const Rows&... rows)
{
    if (cls == nullptr || proto == nullptr) {
        return false;
    }
    const RowTarget target{cls, nullptr, module, reportClass, proto};
    (rows.template define<C>(target), ...);
    return true;
}

// Functions and properties of a namespace object ("jsb", say): static rows only.
template <class... Rows>
bool registerFunctions(Object* ns, const char* module, const Rows&... rows)
{
    const RowTarget target{nullptr, ns, module, nullptr};
    (rows.template define<void>(target), ...);
    return true;
}

} // namespace binding
} // namespace se

// ---- Row shapes (one line each; see SeApi.h) ----

#define KR_DETAIL_ROW_SITE(name, ...) ::se::binding::RowSite{#name, #__VA_ARGS__, __FILE__, __LINE__}

#define KR_FUNC(name, ...) ::se::binding::FunctionRow<false, __VA_ARGS__>{KR_DETAIL_ROW_SITE(name, __VA_ARGS__)}
// A function whose report name differs from its script name ("setBlendEqSep" reports as
// js_..._setBlendEquationSeparate).
#define KR_FUNC_AS(name, reportName, ...)                                                                  \
    ::se::binding::FunctionRow<false, __VA_ARGS__>{                                                        \
        ::se::binding::RowSite{#name, #__VA_ARGS__, __FILE__, __LINE__, #reportName}}
#define KR_STATIC_FUNC_AS(name, reportName, ...)                                                           \
    ::se::binding::FunctionRow<true, __VA_ARGS__>{                                                         \
        ::se::binding::RowSite{#name, #__VA_ARGS__, __FILE__, __LINE__, #reportName}}
#define KR_FUNC_OVERLOADS(name, ...)                                                                       \
    ::se::binding::OverloadRow<false, false, __VA_ARGS__>{KR_DETAIL_ROW_SITE(name, __VA_ARGS__)}
// The same, the signatures that do not take the arguments giving way silently (a by-object form
// before a by-name form, where a name is the common case).
#define KR_FUNC_QUIET_OVERLOADS(name, ...)                                                                 \
    ::se::binding::OverloadRow<false, true, __VA_ARGS__>{KR_DETAIL_ROW_SITE(name, __VA_ARGS__)}
#define KR_FUNC_DEFAULTS(name, member, ...)                                                                \
    ::se::binding::defaultsRow<false, member>(KR_DETAIL_ROW_SITE(name, member), __VA_ARGS__)
#define KR_PROP(name, ...) ::se::binding::PropertyRow<false, __VA_ARGS__>{KR_DETAIL_ROW_SITE(name, __VA_ARGS__)}

#define KR_STATIC_FUNC(name, ...) ::se::binding::FunctionRow<true, __VA_ARGS__>{KR_DETAIL_ROW_SITE(name, __VA_ARGS__)}
#define KR_STATIC_FUNC_OVERLOADS(name, ...)                                                                \
    ::se::binding::OverloadRow<true, false, __VA_ARGS__>{KR_DETAIL_ROW_SITE(name, __VA_ARGS__)}
#define KR_STATIC_FUNC_DEFAULTS(name, member, ...)                                                         \
    ::se::binding::defaultsRow<true, member>(KR_DETAIL_ROW_SITE(name, member), __VA_ARGS__)
#define KR_STATIC_PROP(name, ...)                                                                          \
    ::se::binding::PropertyRow<true, __VA_ARGS__>{KR_DETAIL_ROW_SITE(name, __VA_ARGS__)}

#define KR_ARGS(...) ::se::binding::Args<__VA_ARGS__>
#define KR_CTOR(...) ::se::binding::ConstructorRow<::se::binding::Args<__VA_ARGS__>>{KR_DETAIL_ROW_SITE(constructor, __VA_ARGS__)}
#define KR_CTORS(...) ::se::binding::ConstructorRow<__VA_ARGS__>{KR_DETAIL_ROW_SITE(constructor, __VA_ARGS__)}
#define KR_CTOR_OVERLOADS(...)                                                                             \
    ::se::binding::ConstructorOverloadRow<__VA_ARGS__>{KR_DETAIL_ROW_SITE(constructor, __VA_ARGS__)}
#define KR_CTOR_BODY(body) ::se::binding::ConstructorBodyRow<body>{KR_DETAIL_ROW_SITE(constructor, body)}
#define KR_FINALIZE(function) ::se::binding::FinalizerRow<function>{KR_DETAIL_ROW_SITE(finalize, function)}
