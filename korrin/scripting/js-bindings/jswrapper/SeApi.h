// The script wrapper in one include: values, objects, classes, native pointer maps, call states,
// binding shapes, the engine and its log. Binding sources include this and nothing else of it.
//
// Threading: everything here belongs to the script engine's thread.
#pragma once

#include "korrin/scripting/js-bindings/jswrapper/v8/Class.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/HelperMacros.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Log.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/MappingUtils.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Object.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/ScriptEngine.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/State.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Value.h"
