// A process-wide pool of script typed arrays, keyed by typed-array type and
// byte size, so that script-visible middleware buffers (the skeletons' debug
// geometry) do not create a script object each time they grow.
//
// Design decisions:
// - Sizes are rounded up to 1 KB on pop; push files an array under the size
//   it is given. At most 50 arrays wait per key; more are disposed of.
// - Pooled arrays are rooted. The pool follows the script engine: after a
//   clean-up it disposes of everything and pools nothing until the engine has
//   started again (each hook registers the other, the engine runs a hook once).
//
// Threading: script engine thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace se {
class Object;
}

namespace korrin {
namespace middleware {

class TypedArrayPool {
public:
    using ObjectList = std::vector<se::Object*>;
    using SizeMap = std::map<uint32_t, std::unique_ptr<ObjectList>>;

    static TypedArrayPool* getInstance();

    // A rooted typed array of at least `size` bytes (rounded up to 1 KB).
    se::Object* pop(int arrayType, uint32_t size);
    void push(int arrayType, uint32_t size, se::Object* object);
    void clearPool();
    void afterCleanup();
    void afterInit();

    ObjectList& getList(int arrayType, uint32_t size);
    bool isPushAllowed() const { return allowPush; }
    static constexpr size_t maxPerKey = 50;

private:
    TypedArrayPool();
    static void dispose(se::Object* object);

    std::map<int, std::unique_ptr<SizeMap>> pool;
    bool allowPush = true;
};

}  // namespace middleware
}  // namespace korrin
