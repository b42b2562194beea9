/*
 * Puts the native renderer classes on the script object "renderer", one class table each, so that
 * scripts can create and drive them. A script call enters through a class table and goes straight
 * to a native member or first through a small adapter that narrows numbers, keeps out null or
 * builds plain script objects for the result. The tables share pairs of global class and prototype
 * pointers: registering a class fills its pair, and a derived class reads its parent's prototype
 * while its own table is built. Parents must therefore be registered before their children, an
 * order the module function at the end keeps.
 */
#include "korrin/scripting/js-bindings/auto/jsb_renderer_auto.h"

#include "korrin/scripting/js-bindings/auto/jsb_gfx_auto.h"
#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"
#include "korrin/scripting/js-bindings/manual/ModuleLoader.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"
#include "korrin/scripting/js-bindings/manual/jsb_renderer_conversions.h"
#include <cstring>

#include "base/IntegerConversion.h"
#include "renderer/Assembler.h"
#include "renderer/AssemblerBase.h"
#include "renderer/AssemblerSprite.h"
#include "renderer/BaseRenderer.h"
#include "renderer/Camera.h"
#include "renderer/CustomAssembler.h"
#include "renderer/DeviceGraphics.h"
#include "renderer/ForwardRenderer.h"
#include "renderer/FrameBuffer.h"
#include "renderer/Light.h"
#include "renderer/MaskAssembler.h"
#include "renderer/MeshAssembler.h"
#include "renderer/Particle3DAssembler.h"
#include "renderer/RenderFlow.h"
#include "renderer/Scene.h"
#include "renderer/Texture2D.h"
#include "renderer/TiledMapAssembler.h"
#include "renderer/VertexBuffer.h"
#include "renderer/IndexBuffer.h"
#include "renderer/View.h"
#include "renderer/Effect.h"
#include "renderer/EffectBase.h"
#include "renderer/EffectVariant.h"
#include "renderer/MemPool.h"
#include "renderer/NodeMemPool.h"
#include "renderer/NodeProxy.h"
#include "renderer/Pass.h"
#include "renderer/ProgramLib.h"

using namespace korrin::renderer;
using korrin::bindings::NonNull;
using korrin::bindings::NumberSize;
using korrin::bindings::SlotIndex;
using korrin::bindings::TypedArrayArg;
using korrin::bindings::releaseAfterFrame;

// Each class has a pair of globals, null until its registration function hands their addresses to
// registerClass. A child's table takes the parent's prototype by value, so a parent registered too
// late would be read as null and the child would lose the inherited functions. The pairs stand
// outside the unnamed namespace and so can be used from other sources.
se::ScriptClass* js_korrin_renderer_ProgramLib_class = nullptr;
se::Object* js_korrin_renderer_ProgramLib_proto = nullptr;
se::ScriptClass* js_korrin_renderer_EffectBase_class = nullptr;
se::Object* js_korrin_renderer_EffectBase_proto = nullptr;
se::ScriptClass* js_korrin_renderer_MemPool_class = nullptr;
se::Object* js_korrin_renderer_MemPool_proto = nullptr;
se::ScriptClass* js_korrin_renderer_NodeProxy_class = nullptr;
se::Object* js_korrin_renderer_NodeProxy_proto = nullptr;
se::ScriptClass* js_korrin_renderer_Effect_class = nullptr;
se::Object* js_korrin_renderer_Effect_proto = nullptr;
se::ScriptClass* js_korrin_renderer_NodeMemPool_class = nullptr;
se::Object* js_korrin_renderer_NodeMemPool_proto = nullptr;
se::ScriptClass* js_korrin_renderer_EffectVariant_class = nullptr;
se::Object* js_korrin_renderer_EffectVariant_proto = nullptr;

// The parent links that fix the order among these: Assembler and CustomAssembler sit under
// AssemblerBase; AssemblerSprite, TiledMapAssembler and Particle3DAssembler under Assembler; the
// simple and sliced sprites under AssemblerSprite; MaskAssembler under SimpleSprite2D;
// MeshAssembler under CustomAssembler; ForwardRenderer under BaseRenderer.
se::ScriptClass* js_korrin_renderer_Camera_class = nullptr;
se::Object* js_korrin_renderer_Camera_proto = nullptr;
se::ScriptClass* js_korrin_renderer_AssemblerBase_class = nullptr;
se::Object* js_korrin_renderer_AssemblerBase_proto = nullptr;
se::ScriptClass* js_korrin_renderer_Assembler_class = nullptr;
se::Object* js_korrin_renderer_Assembler_proto = nullptr;
se::ScriptClass* js_korrin_renderer_AssemblerSprite_class = nullptr;
se::Object* js_korrin_renderer_AssemblerSprite_proto = nullptr;
se::ScriptClass* js_korrin_renderer_SimpleSprite3D_class = nullptr;
se::Object* js_korrin_renderer_SimpleSprite3D_proto = nullptr;
se::ScriptClass* js_korrin_renderer_SimpleSprite2D_class = nullptr;
se::Object* js_korrin_renderer_SimpleSprite2D_proto = nullptr;
se::ScriptClass* js_korrin_renderer_SlicedSprite3D_class = nullptr;
se::Object* js_korrin_renderer_SlicedSprite3D_proto = nullptr;
se::ScriptClass* js_korrin_renderer_MeshAssembler_class = nullptr;
se::Object* js_korrin_renderer_MeshAssembler_proto = nullptr;
se::ScriptClass* js_korrin_renderer_MaskAssembler_class = nullptr;
se::Object* js_korrin_renderer_MaskAssembler_proto = nullptr;
se::ScriptClass* js_korrin_renderer_TiledMapAssembler_class = nullptr;
se::Object* js_korrin_renderer_TiledMapAssembler_proto = nullptr;
se::ScriptClass* js_korrin_renderer_Particle3DAssembler_class = nullptr;
se::Object* js_korrin_renderer_Particle3DAssembler_proto = nullptr;
se::ScriptClass* js_korrin_renderer_SlicedSprite2D_class = nullptr;
se::Object* js_korrin_renderer_SlicedSprite2D_proto = nullptr;
se::ScriptClass* js_korrin_renderer_CustomAssembler_class = nullptr;
se::Object* js_korrin_renderer_CustomAssembler_proto = nullptr;
se::ScriptClass* js_korrin_renderer_Light_class = nullptr;
se::Object* js_korrin_renderer_Light_proto = nullptr;
se::ScriptClass* js_korrin_renderer_BaseRenderer_class = nullptr;
se::Object* js_korrin_renderer_BaseRenderer_proto = nullptr;
se::ScriptClass* js_korrin_renderer_ForwardRenderer_class = nullptr;
se::Object* js_korrin_renderer_ForwardRenderer_proto = nullptr;
se::ScriptClass* js_korrin_renderer_View_class = nullptr;
se::Object* js_korrin_renderer_View_proto = nullptr;
se::ScriptClass* js_korrin_renderer_RenderFlow_class = nullptr;
se::Object* js_korrin_renderer_RenderFlow_proto = nullptr;
se::ScriptClass* js_korrin_renderer_Scene_class = nullptr;
se::Object* js_korrin_renderer_Scene_proto = nullptr;
se::ScriptClass* js_korrin_renderer_RenderDataList_class = nullptr;
se::Object* js_korrin_renderer_RenderDataList_proto = nullptr;

namespace {

// Writes one constructor function per class by pasting the class name: Effect gives
// js_renderer_Effect_constructor, which forwards to constructDefault<Effect>. The class tables
// name these functions in KR_CTOR_BODY, so a class missing from the list below fails to compile
// there.
#define KR_RENDERER_DEFAULT_CONSTRUCTOR(Class) \
    bool js_renderer_##Class##_constructor(se::CallState& s) { return korrin::bindings::constructDefault<Class>(s); }
KR_RENDERER_DEFAULT_CONSTRUCTOR(Effect)
KR_RENDERER_DEFAULT_CONSTRUCTOR(MemPool)
KR_RENDERER_DEFAULT_CONSTRUCTOR(NodeMemPool)
KR_RENDERER_DEFAULT_CONSTRUCTOR(AssemblerBase)
KR_RENDERER_DEFAULT_CONSTRUCTOR(Assembler)
KR_RENDERER_DEFAULT_CONSTRUCTOR(CustomAssembler)
KR_RENDERER_DEFAULT_CONSTRUCTOR(AssemblerSprite)
KR_RENDERER_DEFAULT_CONSTRUCTOR(SimpleSprite3D)
KR_RENDERER_DEFAULT_CONSTRUCTOR(SimpleSprite2D)
KR_RENDERER_DEFAULT_CONSTRUCTOR(SlicedSprite3D)
KR_RENDERER_DEFAULT_CONSTRUCTOR(MeshAssembler)
KR_RENDERER_DEFAULT_CONSTRUCTOR(MaskAssembler)
KR_RENDERER_DEFAULT_CONSTRUCTOR(TiledMapAssembler)
KR_RENDERER_DEFAULT_CONSTRUCTOR(Particle3DAssembler)
KR_RENDERER_DEFAULT_CONSTRUCTOR(SlicedSprite2D)
#undef KR_RENDERER_DEFAULT_CONSTRUCTOR

// EffectBase has no finalizer: its own objects never carry a native effect.
void noFinalizer(void*) {}

// ---- Program library ----

void defineProgram(ProgramLib* lib, const std::string& name, const std::string& vert, const std::string& frag,
                   const korrin::ValueVector& defines)
{
    // One record per define, in the same order. A define that is not a map becomes an empty map
    // instead of being dropped, so positions hold: for a map, a number and a map, the result has
    // three records and the second is empty.
    std::vector<korrin::ValueMap> records;
    for (const korrin::Value& define : defines) {
        records.push_back(define.getType() == korrin::Value::Type::MAP ? define.asValueMap() : korrin::ValueMap());
    }
    lib->define(name, vert, frag, records);
}

// ---- Effects: passes, properties and defines as plain script values ----

se::Value passValue(const Pass* pass)
{
    // The object is a snapshot: a script that writes to its fields changes nothing in the pass.
    // The value must be built before decRef, because it takes its own hold on the object while
    // decRef gives back the one from creation; the other way round the object could go before it
    // is returned.
    se::Object* object = se::Object::createPlainObject();
    object->setProperty("_programName", se::Value(pass->getProgramName()));
    object->setProperty("_stage", se::Value(pass->getStage()));
    se::Value value(object);
    object->decRef();
    return value;
}

// Gives scripts a description of the property (name, type and count), not its contents. An unknown
// name or pass gives null instead of an empty object, so scripts can test the result directly. The
// pass index goes on unchanged, and the class table supplies -1 when a script leaves it out.
se::Value getProperty(EffectBase* effect, const std::string& name, int32_t passIdx)
{
    const Technique::Parameter* property = effect->getProperty(name, passIdx);
    if (property == nullptr) {
        return se::Value::Null;
    }
    // Type and count are cast to plain 32-bit numbers because a script value has no form for the
    // native types. The references follow passValue: the value takes hold first, then the creation
    // reference is given back.
    se::Object* object = se::Object::createPlainObject();
    object->setProperty("name", se::Value(property->getName()));
    object->setProperty("type", se::Value(int32_t(property->getType())));
    object->setProperty("count", se::Value(int32_t(property->getCount())));
    se::Value value(object);
    object->decRef();
    return value;
}

// Null has two causes that scripts cannot tell apart: the effect has no such define, or its value
// has no script form. The null pointer test stands first in the condition because the conversion
// reads through the pointer.
se::Value getDefine(EffectBase* effect, const std::string& name, int32_t passIdx)
{
    const korrin::Value* define = effect->getDefine(name, passIdx);
    se::Value value;
    if (define == nullptr || !ccvalue_to_seval(*define, &value)) {
        return se::Value::Null;
    }
    return value;
}

// Builds a new array on each call, with element i describing pass i through passValue. Changing
// the array or its objects does not touch the effect, and an effect without passes gives an empty
// array, not null. The pointers in the list must not be null, as passValue reads through each of
// them.
se::Value getPasses(EffectBase* effect)
{
    const std::vector<Pass*>& passes = effect->getPasses();
    se::Object* array = se::Object::createArrayObject(passes.size());
    for (size_t i = 0; i < passes.size(); ++i) {
        array->setArrayElement(uint32_t(i), passValue(passes[i]));
    }
    // The array is full before the value takes hold of it, and the creation reference goes last,
    // so at no point is the array without an owner.
    se::Value value(array);
    array->decRef();
    return value;
}

// The stencil's masks are bytes to scripts; the same values go to the front and the back.
void setStencil(EffectBase* effect, int32_t func, uint32_t ref, uint8_t mask, int32_t failOp, int32_t zFailOp,
                int32_t zPassOp, uint8_t writeMask, int32_t passIdx)
{
    // The casts bridge the signed and unsigned types of the two sides and keep the bits: a
    // reference of 4294967295 arrives unsigned and goes on as -1. The order of the arguments is
    // the native one, with the write mask after the three operations and not next to the first
    // mask.
    effect->setStencil(uint32_t(func), int32_t(ref), mask, uint32_t(failOp), uint32_t(zFailOp), uint32_t(zPassOp),
                       writeMask, passIdx);
}

// Takes a korrin::Value, so the table can offer one "define" for the kinds of value that the
// conversion accepts; getDefine reads the value back under the same name and pass index. The
// default pass of -1 lives in the class table, so a C++ caller has to give the index.
void defineValue(EffectBase* effect, const std::string& name, const korrin::Value& value, int32_t passIdx)
{
    effect->define(name, value, passIdx);
}

// The NonNull argument type keeps null out before the body runs, which is why the pointer can be
// dereferenced here without a test.
void copyEffect(Effect* effect, NonNull<Effect> other) { effect->copy(*other.ptr); }

// Takes a real effect, in line with the constructor below, which also turns null away. A variant
// without an effect therefore comes from the constructor without arguments, not from passing null
// here.
void setVariantEffect(EffectVariant* variant, NonNull<Effect> effect) { variant->setEffect(effect); }
void copyVariant(EffectVariant* variant, NonNull<EffectVariant> other) { variant->copy(other); }

// No argument: an empty variant; one effect: a variant of it.
bool js_renderer_EffectVariant_constructor(se::CallState& s)
{
    // The variant pointer doubles as the success flag. It stays null for two or more arguments,
    // for an argument that is not an object, for an object that does not convert to an Effect and
    // for one that converts to a null pointer; those cases share the single error exit below.
    const se::ValueArray& args = s.args();
    EffectVariant* variant = nullptr;
    if (args.empty()) {
        variant = new EffectVariant();
    } else if (args.size() == 1) {
        Effect* effect = nullptr;
        // The isObject test comes first so that null, undefined, numbers and strings fail before
        // the converter sees them. The last test is still needed, because a conversion can succeed
        // and yield a null pointer.
        if (args[0].isObject() && se::Converter<Effect*>::fromValue(args[0], &effect) && effect != nullptr) {
            variant = new EffectVariant(effect);
        }
    }
    // Nothing has been allocated on this path, so there is nothing to free. The argument count
    // goes into the report, and false tells the engine that the construction failed.
    if (variant == nullptr) {
        se::binding::reportNoOverloadMatched(__FILE__, __LINE__, args.size());
        return false;
    }
    // Attached only once a variant exists, so a script object whose construction failed carries no
    // native pointer. From here the script object answers for the variant, and the finalizer of
    // the class table gives it back.
    s.thisObject()->setPrivateData(variant);
    return true;
}

// ---- Node memory ----

void removeCommonData(MemPool* pool, NumberSize unitID) { pool->removeCommonData(uint32_t(unitID.value)); }
// The unit is named by number, the same number that removeCommonData takes. The cast brings it to
// the 32 bits of the pool's interface. The two arrays have the same type, so swapping data and
// signData would compile unnoticed.
void updateCommonData(MemPool* pool, NumberSize unitID, TypedArrayArg data, TypedArrayArg signData)
{
    pool->updateCommonData(uint32_t(unitID.value), data, signData);
}
void removeNodeData(NodeMemPool* pool, NumberSize unitID) { pool->removeNodeData(uint32_t(unitID.value)); }
// The eleven arrays share one type, so the compiler cannot catch a wrong order; their positions
// are the contract with the scripts and with NodeMemPool::updateNodeData. Whoever adds or moves an
// array has to change the native function, this adapter and the calling scripts together.
void updateNodeData(NodeMemPool* pool, NumberSize unitID, TypedArrayArg dirty, TypedArrayArg trs,
                    TypedArrayArg localMatrix, TypedArrayArg worldMatrix, TypedArrayArg parent, TypedArrayArg zOrder,
                    TypedArrayArg cullingMask, TypedArrayArg opacity, TypedArrayArg is3D, TypedArrayArg node,
                    TypedArrayArg skew)
{
    pool->updateNodeData(uint32_t(unitID.value), dirty, trs, localMatrix, worldMatrix, parent, zOrder, cullingMask,
                         opacity, is3D, node, skew);
}

// ---- Cameras and lights ----

// The projection type is held in 8 bits: 257 stores 1, -1 stores 255.
void setCameraType(Camera* camera, int32_t type) { camera->setType(uint8_t(type)); }
// Widens the stored byte, so scripts read what was kept and not what they passed: after
// setType(257) this returns 1, and after setType(-1) it returns 255.
int32_t getCameraType(const Camera* camera) { return int32_t(camera->getType()); }

// The light keeps its colour as a vector, while scripts expect a colour object. The type of the
// result selects that conversion; x, y and z become the first, second and third channel without
// scaling or clamping.
korrin::Color3F lightColor(const Light* light)
{
    const korrin::Vec3& c = light->getColor();
    return korrin::Color3F(c.x, c.y, c.z);
}
// The fall-off is a float natively; scripts see and set it as a uint32 (fractions truncate).
uint32_t getFrustumEdgeFalloff(const Light* light)
{
    return korrin::truncateToInteger<uint32_t>(double(light->getFrustumEdgeFalloff()));
}
// A float holds whole numbers exactly up to 16777216. A value of 3 reads back as 3, but 16777217
// is stored as 16777216 and reads back as that.
void setFrustumEdgeFalloff(Light* light, uint32_t value) { light->setFrustumEdgeFalloff(float(value)); }
// The native side keeps the angle in uniform form, as an array; scripts get its first element as a
// plain number.
float getSpotAngleUniform(const Light* light) { return light->getSpotAngleUniform()[0]; }
// Returns the matrix by value, so what the script receives does not follow later changes of the
// light. The Light table offers it under the name "getViewPorjMatrix", beside the directly bound
// "getViewProjMatrix".
korrin::Mat4 copyOfViewProj(const Light* light) { return light->getViewProjMatrix(); }
// The world matrix of the light's node, which "update" copies into the light; the light's own
// without a node.
korrin::Mat4 lightWorldMatrix(const Light* light)
{
    // Starts from the light's own matrix, then overwrites the copy when a node with matrix data is
    // set. The light itself is not changed, so asking for the matrix does not stand in for a call
    // of "update".
    korrin::Mat4 matrix = light->getWorldMatrix();
    // Both tests are needed: the light may have no node, and a node may have no matrix data yet.
    // In either case the light's own matrix is returned. The copy takes the full size of matrix.m,
    // so the node's data must hold at least one whole matrix.
    if (NodeProxy* node = light->getNode(); node != nullptr && node->getWorldMatrixData() != nullptr) {
        std::memcpy(matrix.m, node->getWorldMatrixData(), sizeof(matrix.m));
    }
    return matrix;
}
// The native update reads through the device, so null is kept out by the argument type, as in the
// init adapters below.
void updateLight(Light* light, NonNull<DeviceGraphics> device) { light->update(device); }

// ---- Scenes ----

template <class T>
se::Value nativeList(const std::vector<T*>& list)
{
    // Shared by the camera and light lists. The array gets its full length at once and element i
    // stands for list[i], so scripts see the native order. An empty list gives an empty array, not
    // null.
    se::Object* array = se::Object::createArrayObject(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        // Declared inside the loop so that each turn starts from a fresh value; with one variable
        // for the whole loop, a conversion that left it untouched would repeat the previous
        // element.
        se::Value element;
        native_ptr_to_seval(list[i], &element);
        array->setArrayElement(uint32_t(i), element);
    }
    se::Value value(array);
    array->decRef();
    return value;
}

// Narrowed to 32 bits so that scripts get an ordinary number whatever the width of the native size
// type.
uint32_t cameraCount(const Scene* scene) { return uint32_t(scene->getCameraCount()); }
uint32_t lightCount(const Scene* scene) { return uint32_t(scene->getLightCount()); }
// Gives scripts a new array on each call: removing an entry from it does not take the camera out
// of the scene, for which removeCamera is needed.
se::Value cameraList(const Scene* scene) { return nativeList(scene->getCameras()); }
// A copy of the list, each light held while the array is built.
se::Value lightList(const Scene* scene)
{
    // Both loops run over this copy, so each light that is retained gets exactly one release even
    // if the scene's own list changes while the script objects are made. The releases have to come
    // after nativeList, which reads the pointers.
    std::vector<Light*> lights = scene->getLights();
    for (Light* light : lights) light->retain();
    se::Value value = nativeList(lights);
    for (Light* light : lights) light->release();
    return value;
}
// With a camera count of 3, the indexes that name a camera are 0, 1 and 2. The position is not a
// lasting name for a camera, since sortCameras and removeCamera can change what stands at an
// index.
Camera* cameraAt(const Scene* scene, uint32_t index) { return scene->getCamera(index); }
Light* lightAt(const Scene* scene, uint32_t index) { return scene->getLight(index); }
// This and the five adapters after it exist to keep null out: the native functions take plain
// pointers, and a null entry in a scene list would later be read as a camera, light or view.
void addCamera(Scene* scene, NonNull<Camera> camera) { scene->addCamera(camera); }
void removeCamera(Scene* scene, NonNull<Camera> camera) { scene->removeCamera(camera); }
void addLight(Scene* scene, NonNull<Light> light) { scene->addLight(light); }
void removeLight(Scene* scene, NonNull<Light> light) { scene->removeLight(light); }
void addView(Scene* scene, NonNull<View> view) { scene->addView(view); }
void removeView(Scene* scene, NonNull<View> view) { scene->removeView(view); }

// ---- Renderers and the render flow ----

bool initBase3(BaseRenderer* renderer, NonNull<DeviceGraphics> device,
               const std::vector<ProgramLib::Template>& templates, Texture2D* defaultTexture)
{
    // The overloaded native init cannot be named directly in a class table, so each form gets its
    // own function. Device and templates are required; the default texture is a plain pointer, so
    // a script may pass null for it.
    return renderer->init(device, templates, defaultTexture);
}
bool initBase2(BaseRenderer* renderer, NonNull<DeviceGraphics> device,
               const std::vector<ProgramLib::Template>& templates)
{
    // The form without a texture calls the native overload with two arguments rather than passing
    // null to the other one, so the renderer itself decides what having no default texture means.
    return renderer->init(device, templates);
}
bool initForward(ForwardRenderer* renderer, NonNull<DeviceGraphics> device,
                 const std::vector<ProgramLib::Template>& templates, Texture2D* defaultTexture, int32_t width,
                 int32_t height)
{
    // ForwardRenderer registers this under the same name "init" as its parent. Its own entry is
    // found first on the prototype chain, so on a forward renderer "init" means this form with
    // width and height.
    return renderer->init(device, templates, defaultTexture, width, height);
}
// The time step is optional for scripts: the class table fills in 0 when only the scene is given.
void renderScene(ForwardRenderer* renderer, NonNull<Scene> scene, float deltaTime) { renderer->render(scene, deltaTime); }
void renderCamera(ForwardRenderer* renderer, NonNull<Camera> camera, NonNull<Scene> scene)
{
    // Draws through one given camera, while renderScene leaves the cameras to the renderer. There
    // is no time step here, and both arguments have to be real objects.
    renderer->renderCamera(camera, scene);
}
// The root node is required, but the camera may be null, which is also what the class table passes
// when a script leaves it out. The null goes on unchanged, so the native flow has to accept it.
void renderFlow(RenderFlow* flow, NonNull<NodeProxy> root, float deltaTime, Camera* camera)
{
    flow->render(root, deltaTime, camera);
}
void updateMesh(RenderDataList* list, SlotIndex index, TypedArrayArg vertices, TypedArrayArg indices)
{
    // The index passes as SlotIndex and the two arrays as typed arrays. They have the same type,
    // so only their order tells vertices from indices.
    list->updateMesh(index, vertices, indices);
}

// ---- Assemblers ----

void setDirtyArray(AssemblerBase* assembler, TypedArrayArg dirty) { assembler->setDirty(dirty); }

// The range is a start and a count, not a start and an end. updateIndicesRange has the same
// signature, so exchanging the two functions in the class table would compile without a warning.
void updateVerticesRange(Assembler* assembler, SlotIndex index, int32_t start, int32_t count)
{
    assembler->updateVerticesRange(index, start, count);
}
void updateIndicesRange(Assembler* assembler, SlotIndex index, int32_t start, int32_t count)
{
    assembler->updateIndicesRange(index, start, count);
}
// The two indexes mean different things: the first picks the entry to change, the second is the
// mesh value stored for it. Wrapping the first as SlotIndex also keeps them apart by type.
void updateMeshIndex(Assembler* assembler, SlotIndex index, int32_t meshIndex)
{
    assembler->updateMeshIndex(index, meshIndex);
}
// The effect is a plain pointer and not NonNull, so null reaches the assembler as null. It must be
// an EffectVariant; an Effect has to be wrapped in a variant first.
void updateAssemblerEffect(Assembler* assembler, SlotIndex index, EffectVariant* effect)
{
    assembler->updateEffect(index, effect);
}

void setLocalData(AssemblerSprite* sprite, TypedArrayArg data) { sprite->setLocalData(data); }

// The names arrive as a script array and are converted to a vector of strings that lives for this
// call only, so the map has to copy what it wants to keep.
void updateNodes(TiledMapAssembler* map, NumberSize index, const std::vector<std::string>& nodes)
{
    map->updateNodes(index, nodes);
}
void clearNodes(TiledMapAssembler* map, NumberSize index) { map->clearNodes(index); }

// The spaces are held in 8 bits: 257 stores 1.
void setParticleSpace(Particle3DAssembler* particles, int32_t space) { particles->setParticleSpace(uint8_t(space)); }
void setTrailSpace(Particle3DAssembler* particles, int32_t space) { particles->setTrailSpace(uint8_t(space)); }

// Format and arrays travel in one call, because the vertex bytes mean nothing without the format
// that describes them. The format is a plain pointer, so null is passed on to the assembler.
void updateIAData(MeshAssembler* mesh, SlotIndex index, VertexFormat* format, TypedArrayArg vertices,
                  TypedArrayArg indices)
{
    mesh->updateIAData(index, format, vertices, indices);
}

// Not interchangeable with updateAssemblerEffect: CustomAssembler is not an Assembler, and its
// index passes as NumberSize instead of SlotIndex. Both are called "updateEffect" in scripts, each
// on its own branch of the class tree.
void updateCustomEffect(CustomAssembler* assembler, NumberSize index, EffectVariant* effect)
{
    assembler->updateEffect(index, effect);
}
// Vertex and index buffer are set in one call so that they stay a matching pair. Both are plain
// pointers, and null is passed on as it is.
void updateIABuffer(CustomAssembler* assembler, NumberSize index, VertexBuffer* vb, IndexBuffer* ib)
{
    assembler->updateIABuffer(index, vb, ib);
}

// The same macro for the remaining classes; the first list ended with #undef, so it has to be
// defined again. ProgramLib, NodeProxy and RenderFlow are in neither list because they are
// constructed with arguments, EffectVariant has a constructor of its own and EffectBase has none.
#define KR_RENDERER_DEFAULT_CONSTRUCTOR(Class) \
    bool js_renderer_##Class##_constructor(se::CallState& s) { return korrin::bindings::constructDefault<Class>(s); }
KR_RENDERER_DEFAULT_CONSTRUCTOR(Camera)
KR_RENDERER_DEFAULT_CONSTRUCTOR(Light)
KR_RENDERER_DEFAULT_CONSTRUCTOR(BaseRenderer)
KR_RENDERER_DEFAULT_CONSTRUCTOR(ForwardRenderer)
KR_RENDERER_DEFAULT_CONSTRUCTOR(View)
KR_RENDERER_DEFAULT_CONSTRUCTOR(Scene)
KR_RENDERER_DEFAULT_CONSTRUCTOR(RenderDataList)
#undef KR_RENDERER_DEFAULT_CONSTRUCTOR

// ---- Registration: one table per class, in the module's order ----

bool js_register_renderer_ProgramLib(se::Object* ns)
{
    // The constructor needs a real device and the list of program templates, so a library cannot
    // start out empty by accident. No finalizer is named here, so registerClass's own handling
    // applies. The null in the fourth field says that the class has no parent.
    return se::binding::registerClass<ProgramLib>(
               {"renderer", "ProgramLib", ns, nullptr, &js_korrin_renderer_ProgramLib_proto,
                &js_korrin_renderer_ProgramLib_class},
               KR_CTOR(NonNull<DeviceGraphics>, std::vector<ProgramLib::Template>),
               KR_FUNC(define, &defineProgram))
        != nullptr;
}

// Holds what Effect and EffectVariant have in common; both take its prototype as their parent, so
// the functions here serve both. It has no constructor entry, as scripts are meant to create one
// of the two derived classes.
bool js_register_renderer_EffectBase(se::Object* ns)
{
    using E = EffectBase;
    // Defaults fill the arguments missing at the end of a call. setStencil() runs as 519, 0, 255,
    // 7680, 7680, 7680, 255, -1, and setBlend(true) replaces the leading false and keeps the other
    // eight. Their types follow the parameters, hence the casts and the unsigned suffixes.
    // Changing a default changes the result of existing script calls that leave the argument out.
    return se::binding::registerClass<E>(
               {"renderer", "EffectBase", ns, nullptr, &js_korrin_renderer_EffectBase_proto,
                &js_korrin_renderer_EffectBase_class},
               KR_FINALIZE(noFinalizer),
               KR_FUNC_DEFAULTS(getProperty, &getProperty, int32_t(-1)),
               KR_FUNC_DEFAULTS(setStencilTest, &E::setStencilTest, int32_t(-1)),
               KR_FUNC_DEFAULTS(getDefine, &getDefine, int32_t(-1)),
               KR_FUNC_DEFAULTS(setCullMode, &E::setCullMode, int32_t(-1)),
               KR_FUNC_DEFAULTS(setBlend, &E::setBlend, false, 32774u, 1u, 0u, 32774u, 1u, 0u, 0xFFFFFFFFu,
                                int32_t(-1)),
               KR_FUNC_DEFAULTS(setStencil, &setStencil, int32_t(519), 0u, uint8_t(255), int32_t(7680),
                                int32_t(7680), int32_t(7680), uint8_t(255), int32_t(-1)),
               KR_FUNC(getPasses, &getPasses),
               KR_FUNC_DEFAULTS(setDepth, &E::setDepth, false, false, 513u, int32_t(-1)),
               KR_FUNC_DEFAULTS(define, &defineValue, int32_t(-1)))
        != nullptr;
}

// Has to be registered before NodeMemPool, which inherits the two functions for common data from
// this prototype.
bool js_register_renderer_MemPool(se::Object* ns)
{
    return se::binding::registerClass<MemPool>(
               {"renderer", "MemPool", ns, nullptr, &js_korrin_renderer_MemPool_proto,
                &js_korrin_renderer_MemPool_class},
               KR_CTOR_BODY(js_renderer_MemPool_constructor),
               KR_FUNC(removeCommonData, &removeCommonData),
               KR_FUNC(updateCommonData, &updateCommonData))
        != nullptr;
}

bool js_register_renderer_NodeProxy(se::Object* ns)
{
    using N = NodeProxy;
    // Constructed from two numbers and two strings, in that order; since each pair shares a type,
    // swapped arguments would not be noticed. The functions are native members bound without
    // adapters, and the finalizer hands the node to releaseAfterFrame when its script object goes.
    return se::binding::registerClass<N>(
               {"renderer", "NodeProxy", ns, nullptr, &js_korrin_renderer_NodeProxy_proto,
                &js_korrin_renderer_NodeProxy_class},
               KR_CTOR(NumberSize, NumberSize, std::string, std::string),
               KR_FINALIZE(releaseAfterFrame<N>),
               KR_FUNC(disableVisit, &N::disableVisit),
               KR_FUNC(switchTraverseToRender, &N::switchTraverseToRender),
               KR_FUNC(notifyUpdateParent, &N::notifyUpdateParent),
               KR_FUNC(destroyImmediately, &N::destroyImmediately),
               KR_FUNC(isValid, &N::isValid),
               KR_FUNC(enableVisit, &N::enableVisit),
               KR_FUNC(getLocalMatrix, &N::getLocalMatrix),
               KR_FUNC(setName, &N::setName),
               KR_FUNC(clearAssembler, &N::clearAssembler),
               KR_FUNC(switchTraverseToVisit, &N::switchTraverseToVisit),
               KR_FUNC(setAssembler, &N::setAssembler))
        != nullptr;
}

bool js_register_renderer_Effect(se::Object* ns)
{
    // The table carries two names: "EffectNative" where the other tables put the class name, and
    // "Effect" in an extra last field that otherwise only BaseRenderer's table has. The finalizer
    // must be named here, because the parent's one deliberately does nothing and effects created
    // by scripts would not be given back.
    return se::binding::registerClass<Effect, EffectBase>(
               {"renderer", "EffectNative", ns, js_korrin_renderer_EffectBase_proto, &js_korrin_renderer_Effect_proto,
                &js_korrin_renderer_Effect_class, "Effect"},
               KR_CTOR_BODY(js_renderer_Effect_constructor),
               KR_FINALIZE(releaseAfterFrame<Effect>),
               KR_FUNC(clear, &Effect::clear),
               KR_FUNC(switchTechnique, &Effect::switchTechnique),
               KR_FUNC(copy, &copyEffect))
        != nullptr;
}

bool js_register_renderer_NodeMemPool(se::Object* ns)
{
    // Scripts use one object for both kinds of data: the common-data functions come from MemPool's
    // prototype, the node-data functions from here. The second template argument and the parent
    // prototype in the braces must name the same class, one for the native side and one for the
    // script side.
    return se::binding::registerClass<NodeMemPool, MemPool>(
               {"renderer", "NodeMemPool", ns, js_korrin_renderer_MemPool_proto, &js_korrin_renderer_NodeMemPool_proto,
                &js_korrin_renderer_NodeMemPool_class},
               KR_CTOR_BODY(js_renderer_NodeMemPool_constructor),
               KR_FUNC(removeNodeData, &removeNodeData),
               KR_FUNC(updateNodeData, &updateNodeData))
        != nullptr;
}

// A sibling of Effect, not a child: it shares the EffectBase functions, but "clear" and
// "switchTechnique" do not exist on it, and its "copy" takes another variant. It names its own
// finalizer for the same reason as Effect.
bool js_register_renderer_EffectVariant(se::Object* ns)
{
    using V = EffectVariant;
    return se::binding::registerClass<V, EffectBase>(
               {"renderer", "EffectVariant", ns, js_korrin_renderer_EffectBase_proto,
                &js_korrin_renderer_EffectVariant_proto, &js_korrin_renderer_EffectVariant_class},
               KR_CTOR_BODY(js_renderer_EffectVariant_constructor),
               KR_FINALIZE(releaseAfterFrame<V>),
               KR_FUNC(setEffect, &setVariantEffect),
               KR_FUNC(updateHash, &V::updateHash),
               KR_FUNC(copy, &copyVariant),
               KR_FUNC(getEffect, &V::getEffect))
        != nullptr;
}

bool js_register_renderer_Camera(se::Object* ns)
{
    using C = Camera;
    // Most entries are native members bound directly; the type goes through the two adapters
    // because it is stored in 8 bits. Colour, rectangle and world matrix can be set but have no
    // getter in this table.
    return se::binding::registerClass<C>(
               {"renderer", "Camera", ns, nullptr, &js_korrin_renderer_Camera_proto, &js_korrin_renderer_Camera_class},
               KR_CTOR_BODY(js_renderer_Camera_constructor),
               KR_FINALIZE(releaseAfterFrame<C>),
               KR_FUNC(getClearFlags, &C::getClearFlags),
               KR_FUNC(setClearFlags, &C::setClearFlags),
               KR_FUNC(setColor, &C::setColor),
               KR_FUNC(getCullingMask, &C::getCullingMask),
               KR_FUNC(setCullingMask, &C::setCullingMask),
               KR_FUNC(getDepth, &C::getDepth),
               KR_FUNC(setDepth, &C::setDepth),
               KR_FUNC(getFar, &C::getFar),
               KR_FUNC(setFar, &C::setFar),
               KR_FUNC(getFov, &C::getFov),
               KR_FUNC(setFov, &C::setFov),
               KR_FUNC(getFrameBuffer, &C::getFrameBuffer),
               KR_FUNC(setFrameBuffer, &C::setFrameBuffer),
               KR_FUNC(getNear, &C::getNear),
               KR_FUNC(setNear, &C::setNear),
               KR_FUNC(getOrthoHeight, &C::getOrthoHeight),
               KR_FUNC(setOrthoHeight, &C::setOrthoHeight),
               KR_FUNC(getPriority, &C::getPriority),
               KR_FUNC(setPriority, &C::setPriority),
               KR_FUNC(setRect, &C::setRect),
               KR_FUNC(getStages, &C::getStages),
               KR_FUNC(setStages, &C::setStages),
               KR_FUNC(getStencil, &C::getStencil),
               KR_FUNC(setStencil, &C::setStencil),
               KR_FUNC(getType, &getCameraType),
               KR_FUNC(setType, &setCameraType),
               KR_FUNC(setWorldMatrix, &C::setWorldMatrix))
        != nullptr;
}

// Binds members directly where the native type suits scripts and uses adapters for the colour, the
// fall-off, the spot angle uniform, the world matrix and "update".
bool js_register_renderer_Light(se::Object* ns)
{
    using L = Light;
    // setWorldMatrix and getWorldMatrix are not a plain pair: while the light has a node with
    // matrix data, the getter answers with the node's matrix, so a matrix set just before is not
    // what a script reads back. Both spellings of the view-projection getter are registered, and
    // removing either would break the scripts that call it.
    return se::binding::registerClass<L>(
               {"renderer", "Light", ns, nullptr, &js_korrin_renderer_Light_proto, &js_korrin_renderer_Light_class},
               KR_CTOR_BODY(js_renderer_Light_constructor),
               KR_FINALIZE(releaseAfterFrame<L>),
               KR_FUNC(getColor, &lightColor),
               KR_FUNC(setColor, &L::setColor),
               KR_FUNC(getColorUniform, &L::getColorUniform),
               KR_FUNC(getDirectionUniform, &L::getDirectionUniform),
               KR_FUNC(getPositionUniform, &L::getPositionUniform),
               KR_FUNC(getFrustumEdgeFalloff, &getFrustumEdgeFalloff),
               KR_FUNC(setFrustumEdgeFalloff, &setFrustumEdgeFalloff),
               KR_FUNC(getIntensity, &L::getIntensity),
               KR_FUNC(setIntensity, &L::setIntensity),
               KR_FUNC(getRange, &L::getRange),
               KR_FUNC(setRange, &L::setRange),
               KR_FUNC(getShadowBias, &L::getShadowBias),
               KR_FUNC(setShadowBias, &L::setShadowBias),
               KR_FUNC(getShadowDarkness, &L::getShadowDarkness),
               KR_FUNC(setShadowDarkness, &L::setShadowDarkness),
               KR_FUNC(getShadowDepthScale, &L::getShadowDepthScale),
               KR_FUNC(setShadowDepthScale, &L::setShadowDepthScale),
               KR_FUNC(setShadowFrustumSize, &L::setShadowFrustumSize),
               KR_FUNC(getShadowMap, &L::getShadowMap),
               KR_FUNC(getShadowMaxDepth, &L::getShadowMaxDepth),
               KR_FUNC(setShadowMaxDepth, &L::setShadowMaxDepth),
               KR_FUNC(getShadowMinDepth, &L::getShadowMinDepth),
               KR_FUNC(setShadowMinDepth, &L::setShadowMinDepth),
               KR_FUNC(getShadowResolution, &L::getShadowResolution),
               KR_FUNC(setShadowResolution, &L::setShadowResolution),
               KR_FUNC(getShadowType, &L::getShadowType),
               KR_FUNC(setShadowType, &L::setShadowType),
               KR_FUNC(getSpotAngle, &L::getSpotAngle),
               KR_FUNC(setSpotAngle, &L::setSpotAngle),
               KR_FUNC(getSpotAngleUniform, &getSpotAngleUniform),
               KR_FUNC(getSpotExp, &L::getSpotExp),
               KR_FUNC(setSpotExp, &L::setSpotExp),
               KR_FUNC(getType, &L::getType),
               KR_FUNC(setType, &L::setType),
               KR_FUNC(getViewProjMatrix, &L::getViewProjMatrix),
               KR_FUNC(getViewPorjMatrix, &copyOfViewProj),
               KR_FUNC(getWorldMatrix, &lightWorldMatrix),
               KR_FUNC(setWorldMatrix, &L::setWorldMatrix),
               KR_FUNC(update, &updateLight))
        != nullptr;
}

// The twelve assembler classes can be extended by scripts: "ctor" on each, and the scripts'
// class-extension function as their "extend" when the scripts provide one.
bool extensible(bool made, const char* name)
{
    // The registration is an argument of this function, so it has finished by the time the body
    // runs and the class is there to receive "extend". The name must be the one in the class
    // table, as the class is looked up by it.
    copyClassExtendFunction("renderer", name);
    // Scripts need not provide a class-extension function, and a failed attempt can leave an
    // exception pending. It is dropped here so that it does not surface in the next, unrelated
    // script call. The registration result is returned untouched.
    se::ScriptEngine::getInstance()->discardException();
    return made;
}

bool js_register_renderer_AssemblerBase(se::Object* ns)
{
    using A = AssemblerBase;
    // The root of the assembler classes, so its functions reach each of them. "setDirty" goes
    // through an adapter that takes a typed array. "ctor" is instantiated for this class, and each
    // derived table repeats it with its own type; an inherited "ctor" would be the one made for
    // the parent's native type.
    return extensible(se::binding::registerClass<A>(
                          {"renderer", "AssemblerBase", ns, nullptr, &js_korrin_renderer_AssemblerBase_proto,
                           &js_korrin_renderer_AssemblerBase_class},
                          KR_CTOR_BODY(js_renderer_AssemblerBase_constructor),
                          KR_FINALIZE(releaseAfterFrame<A>),
                          KR_FUNC(disableDirty, &A::disableDirty),
                          KR_FUNC(reset, &A::reset),
                          KR_FUNC(setUseModel, &A::setUseModel),
                          KR_FUNC(isDirty, &A::isDirty),
                          KR_FUNC(setDirty, &setDirtyArray),
                          KR_FUNC(ctor, &se::binding::nativeCtor<A>))
                          != nullptr,
                      "AssemblerBase");
}

bool js_register_renderer_Assembler(se::Object* ns)
{
    using A = Assembler;
    // The functions that take an index go through the SlotIndex adapters, the others are bound
    // directly. Sprites, tiled maps and 3D particles inherit all of them, so a changed signature
    // here affects their scripts too.
    return extensible(se::binding::registerClass<A, AssemblerBase>(
                          {"renderer", "Assembler", ns, js_korrin_renderer_AssemblerBase_proto,
                           &js_korrin_renderer_Assembler_proto, &js_korrin_renderer_Assembler_class},
                          KR_CTOR_BODY(js_renderer_Assembler_constructor),
                          KR_FINALIZE(releaseAfterFrame<A>),
                          KR_FUNC(setVertexFormat, &A::setVertexFormat),
                          KR_FUNC(isIgnoreOpacityFlag, &A::isIgnoreOpacityFlag),
                          KR_FUNC(ignoreWorldMatrix, &A::ignoreWorldMatrix),
                          KR_FUNC(updateVerticesRange, &updateVerticesRange),
                          KR_FUNC(setRenderDataList, &A::setRenderDataList),
                          KR_FUNC(updateMeshIndex, &updateMeshIndex),
                          KR_FUNC(updateEffect, &updateAssemblerEffect),
                          KR_FUNC(updateIndicesRange, &updateIndicesRange),
                          KR_FUNC(ignoreOpacityFlag, &A::ignoreOpacityFlag),
                          KR_FUNC(ctor, &se::binding::nativeCtor<A>))
                          != nullptr,
                      "Assembler");
}

bool js_register_renderer_CustomAssembler(se::Object* ns)
{
    using A = CustomAssembler;
    // Starts a second branch beside Assembler: vertex formats, render data lists and range updates
    // are not available on it. MeshAssembler inherits these functions.
    return extensible(se::binding::registerClass<A, AssemblerBase>(
                          {"renderer", "CustomAssembler", ns, js_korrin_renderer_AssemblerBase_proto,
                           &js_korrin_renderer_CustomAssembler_proto, &js_korrin_renderer_CustomAssembler_class},
                          KR_CTOR_BODY(js_renderer_CustomAssembler_constructor),
                          KR_FINALIZE(releaseAfterFrame<A>),
                          KR_FUNC(clearEffect, &A::clearEffect),
                          KR_FUNC(updateEffect, &updateCustomEffect),
                          KR_FUNC(updateIABuffer, &updateIABuffer),
                          KR_FUNC(ctor, &se::binding::nativeCtor<A>))
                          != nullptr,
                      "CustomAssembler");
}

bool js_register_renderer_AssemblerSprite(se::Object* ns)
{
    using A = AssemblerSprite;
    // Adds the local data to what Assembler offers. The simple and sliced sprites hang on this
    // prototype, and through SimpleSprite2D so does the mask.
    return extensible(se::binding::registerClass<A, Assembler>(
                          {"renderer", "AssemblerSprite", ns, js_korrin_renderer_Assembler_proto,
                           &js_korrin_renderer_AssemblerSprite_proto, &js_korrin_renderer_AssemblerSprite_class},
                          KR_CTOR_BODY(js_renderer_AssemblerSprite_constructor),
                          KR_FINALIZE(releaseAfterFrame<A>),
                          KR_FUNC(setLocalData, &setLocalData),
                          KR_FUNC(ctor, &se::binding::nativeCtor<A>))
                          != nullptr,
                      "AssemblerSprite");
}

// Nothing for scripts but its own native class.
bool js_register_renderer_SimpleSprite3D(se::Object* ns)
{
    using A = SimpleSprite3D;
    // What scripts can call beyond "ctor", such as setLocalData or setVertexFormat, is found
    // further up the prototype chain. The native class still needs its own table, so that
    // constructor, "ctor" and finalizer work on the right type.
    return extensible(se::binding::registerClass<A, AssemblerSprite>(
                          {"renderer", "SimpleSprite3D", ns, js_korrin_renderer_AssemblerSprite_proto,
                           &js_korrin_renderer_SimpleSprite3D_proto, &js_korrin_renderer_SimpleSprite3D_class},
                          KR_CTOR_BODY(js_renderer_SimpleSprite3D_constructor),
                          KR_FINALIZE(releaseAfterFrame<A>),
                          KR_FUNC(ctor, &se::binding::nativeCtor<A>))
                          != nullptr,
                      "SimpleSprite3D");
}

// Nothing for scripts but its own native class.
bool js_register_renderer_SimpleSprite2D(se::Object* ns)
{
    using A = SimpleSprite2D;
    // MaskAssembler takes this prototype as its parent, so this class has to be registered before
    // it.
    return extensible(se::binding::registerClass<A, AssemblerSprite>(
                          {"renderer", "SimpleSprite2D", ns, js_korrin_renderer_AssemblerSprite_proto,
                           &js_korrin_renderer_SimpleSprite2D_proto, &js_korrin_renderer_SimpleSprite2D_class},
                          KR_CTOR_BODY(js_renderer_SimpleSprite2D_constructor),
                          KR_FINALIZE(releaseAfterFrame<A>),
                          KR_FUNC(ctor, &se::binding::nativeCtor<A>))
                          != nullptr,
                      "SimpleSprite2D");
}

// Nothing for scripts but its own native class.
bool js_register_renderer_SlicedSprite3D(se::Object* ns)
{
    using A = SlicedSprite3D;
    return extensible(se::binding::registerClass<A, AssemblerSprite>(
                          {"renderer", "SlicedSprite3D", ns, js_korrin_renderer_AssemblerSprite_proto,
                           &js_korrin_renderer_SlicedSprite3D_proto, &js_korrin_renderer_SlicedSprite3D_class},
                          KR_CTOR_BODY(js_renderer_SlicedSprite3D_constructor),
                          KR_FINALIZE(releaseAfterFrame<A>),
                          KR_FUNC(ctor, &se::binding::nativeCtor<A>))
                          != nullptr,
                      "SlicedSprite3D");
}

// Nothing for scripts but its own native class.
bool js_register_renderer_SlicedSprite2D(se::Object* ns)
{
    using A = SlicedSprite2D;
    // No class here has this one as its parent, so it may be registered late in the module; it
    // only needs AssemblerSprite to be there.
    return extensible(se::binding::registerClass<A, AssemblerSprite>(
                          {"renderer", "SlicedSprite2D", ns, js_korrin_renderer_AssemblerSprite_proto,
                           &js_korrin_renderer_SlicedSprite2D_proto, &js_korrin_renderer_SlicedSprite2D_class},
                          KR_CTOR_BODY(js_renderer_SlicedSprite2D_constructor),
                          KR_FINALIZE(releaseAfterFrame<A>),
                          KR_FUNC(ctor, &se::binding::nativeCtor<A>))
                          != nullptr,
                      "SlicedSprite2D");
}

bool js_register_renderer_MeshAssembler(se::Object* ns)
{
    using A = MeshAssembler;
    // Effects and buffers are handled by the inherited CustomAssembler functions. This table adds
    // the node and updateIAData, which takes raw arrays with a format where the inherited
    // updateIABuffer takes finished buffers.
    return extensible(se::binding::registerClass<A, CustomAssembler>(
                          {"renderer", "MeshAssembler", ns, js_korrin_renderer_CustomAssembler_proto,
                           &js_korrin_renderer_MeshAssembler_proto, &js_korrin_renderer_MeshAssembler_class},
                          KR_CTOR_BODY(js_renderer_MeshAssembler_constructor),
                          KR_FINALIZE(releaseAfterFrame<A>),
                          KR_FUNC(setNode, &A::setNode),
                          KR_FUNC(updateIAData, &updateIAData),
                          KR_FUNC(ctor, &se::binding::nativeCtor<A>))
                          != nullptr,
                      "MeshAssembler");
}

bool js_register_renderer_MaskAssembler(se::Object* ns)
{
    using A = MaskAssembler;
    // The deepest chain in the module: MaskAssembler, SimpleSprite2D, AssemblerSprite, Assembler,
    // AssemblerBase. A mask therefore also answers to the functions of an ordinary sprite, and
    // four classes have to be registered before it.
    return extensible(se::binding::registerClass<A, SimpleSprite2D>(
                          {"renderer", "MaskAssembler", ns, js_korrin_renderer_SimpleSprite2D_proto,
                           &js_korrin_renderer_MaskAssembler_proto, &js_korrin_renderer_MaskAssembler_class},
                          KR_CTOR_BODY(js_renderer_MaskAssembler_constructor),
                          KR_FINALIZE(releaseAfterFrame<A>),
                          KR_FUNC(setMaskInverted, &A::setMaskInverted),
                          KR_FUNC(setImageStencil, &A::setImageStencil),
                          KR_FUNC(setClearSubHandle, &A::setClearSubHandle),
                          KR_FUNC(getMaskInverted, &A::getMaskInverted),
                          KR_FUNC(setRenderSubHandle, &A::setRenderSubHandle),
                          KR_FUNC(ctor, &se::binding::nativeCtor<A>))
                          != nullptr,
                      "MaskAssembler");
}

bool js_register_renderer_TiledMapAssembler(se::Object* ns)
{
    using A = TiledMapAssembler;
    // Node lists are kept per index: updateNodes and clearNodes take the same number, so clearing
    // one index uses the number under which its names were set.
    return extensible(se::binding::registerClass<A, Assembler>(
                          {"renderer", "TiledMapAssembler", ns, js_korrin_renderer_Assembler_proto,
                           &js_korrin_renderer_TiledMapAssembler_proto, &js_korrin_renderer_TiledMapAssembler_class},
                          KR_CTOR_BODY(js_renderer_TiledMapAssembler_constructor),
                          KR_FINALIZE(releaseAfterFrame<A>),
                          KR_FUNC(updateNodes, &updateNodes),
                          KR_FUNC(clearNodes, &clearNodes),
                          KR_FUNC(ctor, &se::binding::nativeCtor<A>))
                          != nullptr,
                      "TiledMapAssembler");
}

bool js_register_renderer_Particle3DAssembler(se::Object* ns)
{
    using A = Particle3DAssembler;
    // The two space setters go through the adapters that narrow to 8 bits; the trail's vertex
    // format is separate from the one set by the inherited setVertexFormat.
    return extensible(se::binding::registerClass<A, Assembler>(
                          {"renderer", "Particle3DAssembler", ns, js_korrin_renderer_Assembler_proto,
                           &js_korrin_renderer_Particle3DAssembler_proto,
                           &js_korrin_renderer_Particle3DAssembler_class},
                          KR_CTOR_BODY(js_renderer_Particle3DAssembler_constructor),
                          KR_FINALIZE(releaseAfterFrame<A>),
                          KR_FUNC(setTrailSpace, &setTrailSpace),
                          KR_FUNC(setTrailVertexFormat, &A::setTrailVertexFormat),
                          KR_FUNC(setParticleSpace, &setParticleSpace),
                          KR_FUNC(setTrailModuleEnable, &A::setTrailModuleEnable),
                          KR_FUNC(ctor, &se::binding::nativeCtor<A>))
                          != nullptr,
                      "Particle3DAssembler");
}

bool js_register_renderer_BaseRenderer(se::Object* ns)
{
    // As with Effect, the table has a second name in its last field: "Base" beside "BaseRenderer".
    // "init" is one script function with two native forms: a call with device and templates ends
    // in initBase2, and one with a texture added in initBase3.
    return se::binding::registerClass<BaseRenderer>(
               {"renderer", "Base", ns, nullptr, &js_korrin_renderer_BaseRenderer_proto,
                &js_korrin_renderer_BaseRenderer_class, "BaseRenderer"},
               KR_CTOR_BODY(js_renderer_BaseRenderer_constructor),
               KR_FINALIZE(releaseAfterFrame<BaseRenderer>),
               KR_FUNC(getProgramLib, &BaseRenderer::getProgramLib),
               KR_FUNC_OVERLOADS(init, &initBase3, &initBase2))
        != nullptr;
}

bool js_register_renderer_ForwardRenderer(se::Object* ns)
{
    // getProgramLib comes from the parent's prototype, while "init" is replaced by the form with
    // five arguments. render(scene) runs with a time step of 0.
    return se::binding::registerClass<ForwardRenderer, BaseRenderer>(
               {"renderer", "ForwardRenderer", ns, js_korrin_renderer_BaseRenderer_proto,
                &js_korrin_renderer_ForwardRenderer_proto, &js_korrin_renderer_ForwardRenderer_class},
               KR_CTOR_BODY(js_renderer_ForwardRenderer_constructor),
               KR_FINALIZE(releaseAfterFrame<ForwardRenderer>),
               KR_FUNC(renderCamera, &renderCamera),
               KR_FUNC(init, &initForward),
               KR_FUNC_DEFAULTS(render, &renderScene, 0.0f))
        != nullptr;
}

bool js_register_renderer_View(se::Object* ns)
{
    // Scripts can create a view and pass it to a scene's addView or removeView, but cannot read or
    // change it, as the table holds no functions.
    return se::binding::registerClass<View>(
               {"renderer", "View", ns, nullptr, &js_korrin_renderer_View_proto, &js_korrin_renderer_View_class},
               KR_CTOR_BODY(js_renderer_View_constructor),
               KR_FINALIZE(releaseAfterFrame<View>))
        != nullptr;
}

bool js_register_renderer_RenderFlow(se::Object* ns)
{
    // Device, scene and forward renderer are required at construction, so "render" does not have
    // to be told about them. The default camera is a typed null pointer because a bare nullptr
    // would not have the parameter's type. No finalizer is named, unlike for the scene and the
    // renderer.
    return se::binding::registerClass<RenderFlow>(
               {"renderer", "RenderFlow", ns, nullptr, &js_korrin_renderer_RenderFlow_proto,
                &js_korrin_renderer_RenderFlow_class},
               KR_CTOR(NonNull<DeviceGraphics>, NonNull<Scene>, NonNull<ForwardRenderer>),
               KR_FUNC_DEFAULTS(render, &renderFlow, static_cast<Camera*>(nullptr)))
        != nullptr;
}

bool js_register_renderer_Scene(se::Object* ns)
{
    using S = Scene;
    // Cameras and lights can be counted, listed and read by index, while views can only be added
    // and removed. The null checks sit in the adapters, except for setDebugCamera, which is bound
    // directly.
    return se::binding::registerClass<S>(
               {"renderer", "Scene", ns, nullptr, &js_korrin_renderer_Scene_proto, &js_korrin_renderer_Scene_class},
               KR_CTOR_BODY(js_renderer_Scene_constructor),
               KR_FINALIZE(releaseAfterFrame<S>),
               KR_FUNC(getCameraCount, &cameraCount),
               KR_FUNC(removeCamera, &removeCamera),
               KR_FUNC(getLightCount, &lightCount),
               KR_FUNC(removeView, &removeView),
               KR_FUNC(getLights, &lightList),
               KR_FUNC(removeLight, &removeLight),
               KR_FUNC(addCamera, &addCamera),
               KR_FUNC(getLight, &lightAt),
               KR_FUNC(addLight, &addLight),
               KR_FUNC(getCameras, &cameraList),
               KR_FUNC(sortCameras, &S::sortCameras),
               KR_FUNC(setDebugCamera, &S::setDebugCamera),
               KR_FUNC(reset, &S::reset),
               KR_FUNC(getCamera, &cameraAt),
               KR_FUNC(addView, &addView))
        != nullptr;
}

bool js_register_renderer_RenderDataList(se::Object* ns)
{
    // Filled by updateMesh and handed to an assembler through setRenderDataList, so both sides
    // have to agree on the indexes used here.
    return se::binding::registerClass<RenderDataList>(
               {"renderer", "RenderDataList", ns, nullptr, &js_korrin_renderer_RenderDataList_proto,
                &js_korrin_renderer_RenderDataList_class},
               KR_CTOR_BODY(js_renderer_RenderDataList_constructor),
               KR_FINALIZE(releaseAfterFrame<RenderDataList>),
               KR_FUNC(updateMesh, &updateMesh),
               KR_FUNC(clear, &RenderDataList::clear))
        != nullptr;
}

} // namespace

// The entry point for the whole module. It has to run before scripts touch the "renderer" classes,
// and it needs a running script engine, since the registrations create classes in it.
bool js_register_module_renderer_auto(se::Object* global)
{
    se::Object* ns = nullptr;
    // Takes up an existing "renderer" object or makes a new one, so classes that other modules
    // have put there stay. The call leaves a reference in ns, which is given back at the end.
    getOrCreatePlainObject("renderer", global, &ns);
    // The module's order (parents first).
    js_register_renderer_ProgramLib(ns);
    // Needed before Effect and EffectVariant, which follow further down and read its prototype.
    js_register_renderer_EffectBase(ns);
    js_register_renderer_Camera(ns);
    // This line and the next two build the chain AssemblerBase, Assembler, AssemblerSprite.
    // Exchanging any two of them would hand a null parent to the later class.
    js_register_renderer_AssemblerBase(ns);
    js_register_renderer_Assembler(ns);
    js_register_renderer_AssemblerSprite(ns);
    js_register_renderer_SimpleSprite3D(ns);
    // Has to stay ahead of NodeMemPool; the classes in between do not depend on it.
    js_register_renderer_MemPool(ns);
    js_register_renderer_NodeProxy(ns);
    // Has to stay ahead of MaskAssembler, its only child here.
    js_register_renderer_SimpleSprite2D(ns);
    js_register_renderer_SlicedSprite3D(ns);
    js_register_renderer_Effect(ns);
    // MeshAssembler on the next line inherits from this class, so the two cannot change places.
    js_register_renderer_CustomAssembler(ns);
    js_register_renderer_MeshAssembler(ns);
    js_register_renderer_MaskAssembler(ns);
    js_register_renderer_Light(ns);
    js_register_renderer_NodeMemPool(ns);
    js_register_renderer_TiledMapAssembler(ns);
    js_register_renderer_Particle3DAssembler(ns);
    // The parent of ForwardRenderer on the next line. RenderFlow takes a forward renderer as an
    // argument, not as a parent, so no prototype ties it to this order.
    js_register_renderer_BaseRenderer(ns);
    js_register_renderer_ForwardRenderer(ns);
    js_register_renderer_View(ns);
    js_register_renderer_RenderFlow(ns);
    js_register_renderer_SlicedSprite2D(ns);
    js_register_renderer_EffectVariant(ns);
    js_register_renderer_Scene(ns);
    js_register_renderer_RenderDataList(ns);
    // Gives back the reference from getOrCreatePlainObject. It comes last because the
    // registrations above use ns; afterwards the global object keeps "renderer" alive.
    ns->decRef();
    return true;
}
