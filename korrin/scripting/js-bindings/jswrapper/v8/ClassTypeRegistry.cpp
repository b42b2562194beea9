/*
 * Keeps the registry's single map behind a file-local pointer whose null state means not
 * initialised.
 */
#include "korrin/scripting/js-bindings/jswrapper/v8/ClassTypeRegistry.h"

namespace {

std::unordered_map<std::string, se::ScriptClass*>* classTypeMap = nullptr;

} // namespace

bool ClassTypeRegistry::init()
{
    // A repeated init keeps the existing map and its entries.
    if (classTypeMap == nullptr) {
        classTypeMap = new std::unordered_map<std::string, se::ScriptClass*>();
    }
    return classTypeMap != nullptr;
}

void ClassTypeRegistry::destroy()
{
    delete classTypeMap;
    // Without this reset, a later init would keep the freed map.
    classTypeMap = nullptr;
}

std::unordered_map<std::string, se::ScriptClass*>* ClassTypeRegistry::instance() { return classTypeMap; }
