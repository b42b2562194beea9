// Bound classes across engine restarts: every start registers its classes anew, and nothing of a
// previous start (classes, type -> class slots, prototype variables, wrappers) is used again.
#include <gtest/gtest.h>

#include <string>

#include "base/Ref.h"
#include "support/ScriptWrapperEnv.h"

namespace {

// Reference counted, with a natively held instance that outlives every start.
struct Node : korrin::Ref {
    // A Leaf is a Node too and is counted here, so one number covers both classes.
    static inline int liveCount = 0;
    Node() { ++liveCount; }
    ~Node() override { --liveCount; }
    Node* getParent() const { return parent; }
    // The parent is a plain pointer and takes no reference. That is why the script sets
    // held.parent to null before it returns: the held node outlives the start, while the leaf it
    // pointed to is collected.
    void setParent(Node* p) { parent = p; }
    // Each step up adds one. In the script the held node hangs under leaf and leaf under root,
    // which gives 2.
    int depth() const { return parent != nullptr ? parent->depth() + 1 : 0; }
    Node* parent = nullptr;
    int tag = 0;
};

// Not reference counted, a second base before the bound parent.
struct Extra {
    virtual ~Extra() = default;
    int extra = 11;
};
// With Extra first, the Node part does not sit at the start of the object, so a binding that
// reused the Leaf pointer as a Node pointer would read the wrong memory. leafOnly() gives 11 + 1 =
// 12 for the tag set in the script.
struct Leaf : Extra, Node {
    int leafOnly() const { return extra + tag; }
};

struct Box {
    static inline int liveCount = 0;
    explicit Box(int v) : value(v) { ++liveCount; }
    ~Box() { --liveCount; }
    // On a tie or a null argument the receiver itself is returned, so script must get back the
    // same wrapper it called on.
    Box* bigger(Box* other) { return other != nullptr && other->value > value ? other : this; }
    int value;
};

Node* heldNode = nullptr;
Node* getHeldNode() { return heldNode; }
int depthOf(Node* node) { return node != nullptr ? node->depth() : -1; }

// Registration fills both variables, and Leaf takes the prototype as its parent, so Node has to be
// registered first; the && chain keeps that order.
se::ScriptClass* js_test_Node_class = nullptr;
se::Object* js_test_Node_proto = nullptr;

bool registerClasses(se::Object* ns)
{
    using namespace se::binding;
    return registerClass<Node>({"test", "Node", ns, nullptr, &js_test_Node_proto, &js_test_Node_class},
                               KR_CTOR(),
                               KR_PROP(parent, &Node::getParent, &Node::setParent),
                               KR_PROP(tag, &Node::tag, &Node::tag),
                               KR_FUNC(depth, &Node::depth),
                               KR_STATIC_FUNC(held, &getHeldNode),
                               KR_STATIC_FUNC(depthOf, &depthOf))
        && registerClass<Leaf, Node>({"test", "Leaf", ns, js_test_Node_proto}, KR_CTOR(),
                                     KR_FUNC(leafOnly, &Leaf::leafOnly))
        && registerClass<Box>({"test", "Box", ns}, KR_CTOR(int), KR_FUNC(bigger, &Box::bigger),
                              KR_PROP(value, &Box::value));
}

// One start's work: instances made, passed as arguments, returned from natives (the held node gets
// a new script object each start), collected by ordinary and forced collections.
const char* const kGeneration = R"(
    (function () {
        var root = new Node(); root.tag = gen;
        var leaf = new Leaf(); leaf.tag = 1; leaf.parent = root;
        var ok = leaf.parent === root && Node.depthOf(leaf) === 1 && leaf.leafOnly() === 12;
        var held = Node.held(); held.parent = leaf;
        ok = ok && Node.held() === held && held.depth() === 2 && held.parent.parent.tag === gen;
        var a = new Box(1), b = new Box(2);
        ok = ok && a.bigger(b) === b && b.bigger(a) === b && a.bigger(null) === a;
        for (var i = 0; i < 200; ++i) { new Box(i).bigger(new Box(i + 1)); new Leaf().parent = new Node(); }
        held.parent = null;
        return ok;
    })()
)";

TEST(BindingRestart, twenty_restarts_with_bound_classes_use_only_the_classes_of_their_own_start)
{
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    // The test owns this one reference for all twenty starts.
    heldNode = new Node();
    for (int generation = 0; generation < 20; ++generation) {
        // The type registry is set up before the engine and torn down after its clean-up, so it is
        // there whenever classes are registered or released.
        ASSERT_TRUE(ClassTypeRegistry::init());
        ASSERT_TRUE(engine->init());
        {
            // The inner block closes the handle scope before cleanup() takes the isolate down.
            v8::HandleScope scope(engine->getIsolate());
            ASSERT_TRUE(registerClasses(engine->getGlobalObject()));
            EXPECT_EQ(se::binding::NativeClassOf<Node>::cls, js_test_Node_class) << "generation " << generation;
            // Both lookups, by static type and by live object, must lead to the class of this
            // start; an entry left from the previous one would differ.
            EXPECT_EQ(ClassTypeRegistry::findClass(heldNode), js_test_Node_class) << "generation " << generation;
            engine->getGlobalObject()->setProperty("gen", se::Value(generation));
            se::Value ok;
            ASSERT_TRUE(engine->evalString(kGeneration, -1, &ok));
            EXPECT_TRUE(ok.isBoolean() && ok.toBoolean()) << "generation " << generation;
            // The script's locals died with its function, so this forced collection can reach all
            // 402 boxes: a, b and two for each of the 200 rounds. The message loop is then pumped
            // before they are counted.
            engine->getIsolate()->LowMemoryNotification();
            engine->pumpMessageLoop();
            EXPECT_EQ(Box::liveCount, 0) << "generation " << generation;
        }
        korrin::testing::captureScriptLog([&] { engine->cleanup(); });
        ClassTypeRegistry::destroy();
        EXPECT_EQ(js_test_Node_class, nullptr) << "clean-up forgets the class variables";
        EXPECT_EQ(js_test_Node_proto, nullptr);
        EXPECT_EQ(se::binding::NativeClassOf<Node>::cls, nullptr);
        EXPECT_EQ(Node::liveCount, 1) << "only the natively held node is left, generation " << generation;
        // The held node's script object takes a reference while it lives. Falling back to 1 shows
        // that it was returned: a higher count would be a leak, a lower one a double release.
        EXPECT_EQ(heldNode->getReferenceCount(), 1u) << "each start's script object released it once";
    }
    // This gives up the last reference, so the node deletes itself and the count falls to 0.
    heldNode->release();
    EXPECT_EQ(Node::liveCount, 0);
    se::ScriptEngine::destroyInstance();
}

} // namespace
