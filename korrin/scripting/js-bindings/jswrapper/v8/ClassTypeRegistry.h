// ClassTypeRegistry: process-wide map from a native class's run-time type name to its script
// class, filled by every class registration (ClassTable.h) and read when a native object is
// wrapped. The map exists between init and destroy (the shell ties both to the engine's start
// and clean-up); it holds no references, the engine owns and deletes the classes.
//
// Threading: script engine thread only.
#pragma once

#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>

namespace se {
class ScriptClass;
} // namespace se

class ClassTypeRegistry {
public:
    // True when the map exists afterwards.
    static bool init();
    static void destroy();

    // The map, or null outside init..destroy. Holds no references: the
    // engine owns and deletes the classes.
    static std::unordered_map<std::string, se::ScriptClass*>* instance();

    // Enters T's type name with cls; the first entry for a name stays.
    template <typename T>
    static void registerClass(se::ScriptClass* cls) {
        if (auto* map = instance()) {
            map->emplace(typeid(T).name(), cls);
        }
    }

    // The class of the object's dynamic type (static type for classes without
    // virtual functions), else the one of T itself, else null.
    template <typename T>
    static se::ScriptClass* findClass(const T* object) {
        auto* map = instance();
        if (map == nullptr) {
            return nullptr;
        }
        if constexpr (std::is_polymorphic_v<T>) {
            if (object != nullptr) {
                auto found = map->find(typeid(*object).name());
                if (found != map->end()) {
                    return found->second;
                }
            }
        }
        auto found = map->find(typeid(T).name());
        return found != map->end() ? found->second : nullptr;
    }
};
