// The script wrapper in one include: values, objects, classes, native pointer maps, call states,
// binding shapes, class tables, the engine and its log. Binding sources include this and nothing
// else of it.
//
// ---- Binding a class: one table (ClassTable.h) ----
//
//     se::ScriptClass* js_korrin_Sprite_class = nullptr;   // read by other bindings
//     se::Object* js_korrin_Sprite_proto = nullptr;        // parent prototype of derived classes
//
//     bool js_register_engine_Sprite(se::Object* ns)
//     {
//         return se::binding::registerClass<Sprite, Node>(   // native type, its bound parent type
//                    {"engine", "Sprite", ns, js_korrin_Node_proto, &js_korrin_Sprite_proto, &js_korrin_Sprite_class},
//                    KR_CTORS(KR_ARGS(), KR_ARGS(const std::string&)),     // new Sprite() / new Sprite(file)
//                    KR_FUNC(setTexture, &Sprite::setTexture),
//                    KR_FUNC(setPosition, static_cast<void (Sprite::*)(float, float)>(&Sprite::setPosition),
//                            static_cast<void (Sprite::*)(float, float, float)>(&Sprite::setPosition)),
//                    KR_FUNC_DEFAULTS(runAction, &Sprite::runAction, 0),   // runAction(a) or runAction(a, tag)
//                    KR_FUNC_OVERLOADS(setColor, ...),                      // same count, tried in turn
//                    KR_FUNC(isFlipped, &isFlippedOf),                      // bool isFlippedOf(const Sprite*)
//                    KR_PROP(opacity, &Sprite::getOpacity, &Sprite::setOpacity),
//                    KR_PROP(tag, &Sprite::tag),                            // read-only data member
//                    KR_STATIC_FUNC(create, &Sprite::create),
//                    KR_STATIC_PROP(count, &Sprite::liveCount))             // variable, or getter[, setter]
//                != nullptr;
//     }
//
// One line per script member; the script name is written once and the report name follows from
// it ("js_engine_Sprite_setTexture", "js_engine_Sprite_get_opacity", "js_engine_Sprite_constructor").
// The registration creates, defines, installs, records the class for the native type (converters,
// ClassTypeRegistry, dynamic types) and fills the two variables; clean-up nulls them again.
// ClassInfo is {module, script name, namespace object, parent prototype or nullptr, &proto var or
// nullptr, &class var or nullptr}; the second template argument (the parent's native type) is
// given whenever a parent prototype is. Without a constructor row the class makes plain
// instances; the finalizer follows the type (korrin::Ref: released; others: deleted when a script
// constructor made them) unless a KR_FINALIZE row names another.
//
// Namespace functions (no receiver), on "jsb" or any object:
//     se::binding::registerFunctions(jsbObject, "engine_jsb",
//                                    KR_STATIC_FUNC(getFrameRate, &getFrameRate),
//                                    KR_STATIC_FUNC_DEFAULTS(vibrate, &vibrate, 0.5f),
//                                    KR_STATIC_PROP(version, &versionText));
//
// Shapes (`member` is a member function of the class or of a base, a data member for properties,
// a free function taking the receiver first (`R f(T*, ...)`), a hand-written body
// `bool body(se::CallState&)`, or a raw V8 callback such as a `body_v8` of the macros below):
//     KR_FUNC(name, member)                    one signature: count, converters, call, result
//     KR_FUNC(name, m1, m2, ...)               one member per argument count
//     KR_FUNC_OVERLOADS(name, m1, m2, ...)     signatures tried in turn (same counts allowed)
//     KR_FUNC_QUIET_OVERLOADS(name, m1, ...)   the same, without the reports of abandoned signatures
//     KR_FUNC_DEFAULTS(name, member, d...)     the last parameters may be left out: d... fill them
//     KR_PROP(name, getter[, setter])          accessor on the prototype
//     KR_STATIC_FUNC / _OVERLOADS / _DEFAULTS  the same on the constructor (or a namespace), no receiver
//     KR_STATIC_PROP(name, getter[, setter])   `R get()`, `void set(A)`, or a variable `&T::counter`
//     KR_CTOR(A...)                            one constructor signature; KR_CTOR() takes none
//     KR_CTORS(KR_ARGS(...), KR_ARGS(...))     several counts
//     KR_CTOR_OVERLOADS(make1, make2, ...)     factories `C* make(A...)` tried in turn (null: refused)
//     KR_CTOR_BODY(body)                       hand-written constructor body (or a KR_CONSTRUCTOR _v8)
//     KR_FINALIZE(function)                    `void f(void*)` (or a KR_FINALIZER _v8)
// Overloaded members are picked with static_cast<R (T::*)(A...)>(&T::f).
//
// Types (se::Converter<T>, HelperMacros.h): bool, every integer, float, double, std::string,
// `const char*` (the text lives for the call; undefined/null give nullptr), se::NonNull<T> (a
// pointer parameter that refuses null where the call would go through it), se::NullOnlyArgument<T>
// (the converter of a pointer to a type with no script class: only undefined/null), enumerations
// (as their underlying integer, both ways), se::Value, se::Object*, and pointers of bound classes
// (the object's registered class, or one below it; undefined/null give nullptr). A new type becomes
// usable in every row by specialising
//     template <> struct se::Converter<Vec2> {
//         static bool fromValue(const se::Value& v, Vec2* out);   // false after a report
//         static bool toValue(const Vec2& v, se::Value* out);
//     };
// Reports: a converter that rejects a value writes its two lines (binding::reportConversion);
// the row then writes "<name> : Error processing arguments" and the wrapper failure line.
//
// Native objects as results: the one wrapper of an address comes back every time; a new one is
// held by its type's policy (binding::WrappingOf: korrin::Ref types retained, other engine types
// plain, a kit's objects rooted until their owner frees them). A result whose type has no script
// class (neither its dynamic nor its static type registered) answers undefined: the call
// succeeds and writes no report. One rule for every binding of the project.
//
// Cost: rows convert straight from V8 and cost within 1.5x of a raw FunctionTemplate callback
// doing the same work by hand (bench/script_binding.cpp); hand-written bodies go through
// se::Value for every argument and result and cost several times more, so they are for
// functions with real logic. Every shape with its reports, ready to copy:
// tests/korrin/scripting/js-bindings/jswrapper/binding_shapes_test.cpp (js_register_test_Tally).
//
// The one-line body macros of HelperMacros.h (KR_METHOD, KR_STATIC, KR_BY_COUNT, KR_OVERLOADS,
// KR_GETTER, KR_SETTER, KR_FINALIZER, KR_CONSTRUCTOR, KR_BIND_*) still define `body` and
// `body_v8`; a `body_v8` can stand in any row, or be registered with ScriptClass calls as before.
// Their members must be declared in the class registered (not in a second or virtual base):
// only the rows above cast through the registered class.
//
// Threading: everything here belongs to the script engine's thread.
#pragma once

#include "korrin/scripting/js-bindings/jswrapper/v8/Class.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/ClassTable.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/ClassTypeRegistry.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/HelperMacros.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Log.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/MappingUtils.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Object.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/ScriptEngine.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/State.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Value.h"
