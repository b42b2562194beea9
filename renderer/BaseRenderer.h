// The stage-based core of the scene renderer. For one view it binds the
// target, viewport and clear values, collects the draw items of the scene's
// models that the view's culling mask admits, sorts each item's passes into
// the view's stages by stage name and hands every stage's items to the
// callback registered for it. _draw draws one stage item: a program from the
// program library for the pass and its defines, every uniform the pass has
// as a property, the pass's states as device calls, then the draw.
//
// Design decisions:
// - A draw item without an input assembler (a model with a dynamic one) is
//   skipped with a log line.
// - The renderer keeps one program library for its life: a second init
//   renews it in place, since the scripts may hold it (getProgramLib).
//
// Threading: main thread only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Ref.h"
#include "base/Value.h"
#include "base/math/Mat4.h"
#include "renderer/Model.h"
#include "renderer/ProgramLib.h"
#include "renderer/RecyclePool.h"
#include "renderer/Technique.h"
#include "renderer/View.h"

namespace korrin {
namespace renderer {

class DeviceGraphics;
class Pass;
class Program;
class Scene;
class Texture2D;

class BaseRenderer : public Ref {
public:
    struct StageItem {
        Model* model = nullptr;
        InputAssembler* ia = nullptr;
        EffectBase* effect = nullptr;
        std::vector<Pass*> passes;
        int32_t sortKey = -1;
    };
    struct StageInfo {
        std::vector<StageItem> items;
        std::string stage;
        // Pass lists of earlier frames' items, kept so a steady frame allocates none.
        std::vector<std::vector<Pass*>> spare;
    };
    using StageCallback = std::function<void(const View&, std::vector<StageItem>&)>;

    BaseRenderer();
    ~BaseRenderer() override;

    bool init(DeviceGraphics* device, const std::vector<ProgramLib::Template>& programTemplates);
    bool init(DeviceGraphics* device, const std::vector<ProgramLib::Template>& programTemplates,
              Texture2D* defaultTexture);
    ProgramLib* getProgramLib() const { return programLib; }
    DeviceGraphics* getDevice() const { return device; }
    void registerStage(const std::string& name, const StageCallback& callback);

    void setDefine(const std::string& name, const Value& value) { defines[name] = value; }
    const ProgramLib::DefineMap& getDefines() const { return defines; }
    size_t getDefinesKey() const { return definesKey; }
    Program* getCurrentProgram() const { return program; }

    int allocTextureUnit();

protected:
    void _reset();
    View* _requestView();
    void _render(const View& view, Scene* scene);
    void _draw(const StageItem& item);
    void _setProperty(const Technique::Parameter& param);

    int32_t textureUnit = 0;
    DeviceGraphics* device = nullptr;
    ProgramLib* programLib = nullptr;
    Program* program = nullptr;
    Texture2D* defaultTexture = nullptr;
    std::unordered_map<std::string, StageCallback> stageCallbacks;
    RecyclePool<DrawItem>* drawItems = nullptr;
    RecyclePool<StageInfo>* stageInfos = nullptr;
    RecyclePool<View>* views = nullptr;
    Mat4 scratch;
    ProgramLib::DefineMap defines;
    size_t definesKey = 0;
    std::string definesKeyText;

private:
    std::vector<const ProgramLib::DefineMap*> defineList;
    std::vector<Texture*> textureScratch;
    std::vector<int> unitScratch;
};

}  // namespace renderer
}  // namespace korrin
