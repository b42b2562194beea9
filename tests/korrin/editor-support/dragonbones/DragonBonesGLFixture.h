// A DragonBones armature on a real GL context: a 64 x 64 page texture, the
// factory with one skeleton and its atlas, the shared middleware manager and
// node memory for display and attached nodes.
//
// The skeleton "cache": armature "main" with bones root > arm > hand and
// slots body (root), glow (arm, additive), holder (hand, alpha 128, holding
// armature "sub") and tail (root, white like glow); armature "sub" with bones
// croot > ctip and slot cimg (ctip, red halved). Animations: "idle" of 45
// frames, "walk" of 20 and "long" of 7,300 at 60 frames a second without
// timelines, and "swing" of 30 that turns arm, moves hand and fades glow.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "korrin/editor-support/IOBuffer.h"
#include "korrin/editor-support/MeshBuffer.h"
#include "korrin/editor-support/MiddlewareMacro.h"
#include "korrin/editor-support/MiddlewareManager.h"
#include "korrin/editor-support/Texture2D.h"
#include "korrin/editor-support/dragonbones-runtime/DragonBonesHeaders.h"
#include "korrin/editor-support/dragonbones/ArmatureCache.h"
#include "korrin/editor-support/dragonbones/KRArmatureCacheDisplay.h"
#include "korrin/editor-support/dragonbones/KRArmatureDisplay.h"
#include "korrin/editor-support/dragonbones/KRFactory.h"
#include "korrin/editor-support/dragonbones/KRSlot.h"
#include "renderer/CustomAssembler.h"
#include "renderer/EffectVariant.h"
#include "renderer/NodeProxy.h"
#include "renderer/Texture2D.h"
#include "support/SceneTestSupport.h"

namespace dragonbones_test {

using namespace dragonBones;
using korrin::middleware::MiddlewareManager;

inline const char* kCacheSke = R"({"name":"cache","version":"5.5","frameRate":60,"armature":[
 {"name":"main","frameRate":60,
  "bone":[{"name":"root"},{"name":"arm","parent":"root","transform":{"x":30,"y":-4}},{"name":"hand","parent":"arm","transform":{"x":20,"skX":30,"skY":30}}],
  "slot":[{"name":"body","parent":"root"},{"name":"glow","parent":"arm","blendMode":"add"},
          {"name":"holder","parent":"hand","color":{"aM":50.2}},{"name":"tail","parent":"root"}],
  "skin":[{"slot":[{"name":"body","display":[{"name":"img"}]},{"name":"glow","display":[{"name":"img"}]},
                   {"name":"holder","display":[{"type":"armature","name":"sub"}]},{"name":"tail","display":[{"name":"img","transform":{"x":-12}}]}]}],
  "animation":[{"name":"idle","duration":45},{"name":"walk","duration":20},{"name":"long","duration":7300},
   {"name":"swing","duration":30,"bone":[
     {"name":"arm","rotateFrame":[{"duration":30,"tweenEasing":0,"rotate":0},{"duration":0,"rotate":90}]},
     {"name":"hand","translateFrame":[{"duration":15,"tweenEasing":0,"x":0},{"duration":15,"tweenEasing":0,"x":12,"y":-6},{"duration":0}]}],
    "slot":[{"name":"glow","colorFrame":[{"duration":30,"tweenEasing":0},{"duration":0,"value":{"aM":40,"rM":60}}]}]}]},
 {"name":"sub","frameRate":60,
  "bone":[{"name":"croot"},{"name":"ctip","parent":"croot","transform":{"x":10,"skX":-20,"skY":-20}}],
  "slot":[{"name":"cimg","parent":"ctip","color":{"rM":50}}],
  "skin":[{"slot":[{"name":"cimg","display":[{"name":"img"}]}]}],
  "animation":[{"name":"sub_idle","duration":10}]}]})";
inline const char* kCacheTex = R"({"name":"cache","width":64,"height":64,"SubTexture":[{"name":"img","x":0,"y":0,"width":10,"height":8}]})";

// Draws the real-time displays it is given inside the manager's render pass.
struct RealTimePass : korrin::middleware::IMiddleware {
    std::vector<KRArmatureDisplay*> displays;
    void update(float) override {}
    void render(float) override {
        for (KRArmatureDisplay* display : displays) display->dbRender();
    }
    uint32_t getRenderOrder() const override { return 0; }
};

// What one render pass left in the shared format-5 buffer and an assembler.
struct Drawn {
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    struct Range {
        int start, count;
    };
    std::vector<Range> ranges;
};

class DragonBonesGLTest : public korrin::testing::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        korrin::renderer::TextureOptions options;
        options.width = options.height = 64;
        options.glInternalFormat = options.glFormat = GL_RGBA;
        options.minFilter = options.magFilter = 0;
        options.mipFilter = -1;
        gpuTexture = keep(new korrin::renderer::Texture2D());
        gpuTexture->init(device, options);
        page = new korrin::middleware::Texture2D();
        page->setPixelsWide(64);
        page->setPixelsHigh(64);
        page->setNativeTexture(gpuTexture);
        KRFactory* factory = KRFactory::getFactory();
        ASSERT_NE(factory->parseDragonBonesData(kCacheSke), nullptr);
        ASSERT_NE(factory->parseTextureAtlasData(kCacheTex, page, "cache"), nullptr);
        makeUnit(0, 32);
        MiddlewareManager::getInstance()->addMiddleware(&pass);
    }
    void TearDown() override {
        MiddlewareManager::getInstance()->removeMiddleware(&pass);
        for (KRArmatureCacheDisplay* display : cacheDisplays) display->release();
        cacheDisplays.clear();
        ArmatureCacheMgr::destroyInstance();
        for (KRArmatureDisplay* display : realTimeDisplays) display->dispose();
        KRFactory::getFactory()->update(0.0f);
        KRFactory::getFactory()->clear(true);
        KRFactory::getFactory()->stopSchedule();
        KRFactory::destroyFactory();
        MiddlewareManager::destroyInstance();
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) (*it)->release();
        nodes.clear();
        page->release();
        SceneTest::TearDown();
    }

    korrin::renderer::NodeProxy* node(uint32_t index, const std::string& name, korrin::renderer::NodeProxy* parent = nullptr) {
        auto* made = new korrin::renderer::NodeProxy(0, index, "id" + std::to_string(index), name);
        nodes.push_back(made);
        if (parent) parent->addChild(made);
        return made;
    }
    // A display node with an assembler of its own.
    korrin::renderer::NodeProxy* displayNode(uint32_t index) {
        korrin::renderer::NodeProxy* made = node(index, "display");
        made->setAssembler(keep(new korrin::renderer::CustomAssembler()));
        return made;
    }
    korrin::renderer::CustomAssembler* assemblerOf(korrin::renderer::NodeProxy* n) {
        return static_cast<korrin::renderer::CustomAssembler*>(n->getAssembler());
    }

    KRArmatureDisplay* realTime(korrin::renderer::NodeProxy* n) {
        Armature* armature = KRFactory::getFactory()->buildArmature("main", "cache", "", "cache");
        EXPECT_NE(armature, nullptr);
        auto* display = static_cast<KRArmatureDisplay*>(armature->getDisplay());
        display->bindNodeProxy(n);
        display->setEffect(effect(7, "transparent", "textured"));
        realTimeDisplays.push_back(display);
        return display;
    }
    KRArmatureCacheDisplay* cacheMode(korrin::renderer::NodeProxy* n, bool share = false) {
        auto* display = new KRArmatureCacheDisplay("main", "cache", "cache", share);
        display->bindNodeProxy(n);
        display->setEffect(effect(7, "transparent", "textured"));
        cacheDisplays.push_back(display);
        return display;
    }

    // The same programmatic pose on an armature and its child armature.
    static void pose(Armature* armature, float turn) {
        armature->getBone("arm")->offset.rotation = turn;
        armature->getBone("hand")->offset.scaleX = 1.5f;
        armature->getBone("hand")->offset.x = 3.0f * turn;
        Armature* sub = armature->getSlot("holder")->getChildArmature();
        sub->getBone("ctip")->offset.rotation = -2.0f * turn;
        armature->invalidUpdate();
        sub->invalidUpdate();
    }

    // One step of a real-time armature as the clock it plays in takes it: the armature, then
    // its child armatures.
    static void step(Armature* armature, float passedTime) {
        WorldClock clock;
        clock.add(armature);
        clock.advanceTime(passedTime);
    }

    // One render pass of the manager; what it wrote.
    Drawn renderFrame(korrin::renderer::CustomAssembler* assembler) {
        MiddlewareManager::getInstance()->render(0.0f);
        Drawn drawn;
        korrin::middleware::MeshBuffer* mb = MiddlewareManager::getInstance()->getMeshBuffer(korrin::middleware::VF_XYUVC);
        const korrin::middleware::IOBuffer& vb = mb->getVB();
        const korrin::middleware::IOBuffer& ib = mb->getIB();
        drawn.vertices.assign(vb.getBuffer(), vb.getBuffer() + vb.length());
        drawn.indices.resize(ib.length() / 2);
        if (ib.length()) std::memcpy(drawn.indices.data(), ib.getBuffer(), ib.length());
        for (std::size_t i = 0; i < assembler->getIACount(); ++i)
            drawn.ranges.push_back({assembler->getIA(i)->getStart(), assembler->getIA(i)->getCount()});
        return drawn;
    }

    static const KRSlot::Vertex* vertexAt(const Drawn& drawn, std::size_t i) {
        return reinterpret_cast<const KRSlot::Vertex*>(drawn.vertices.data()) + i;
    }

    korrin::renderer::Texture2D* gpuTexture = nullptr;
    korrin::middleware::Texture2D* page = nullptr;
    RealTimePass pass;
    std::vector<KRArmatureDisplay*> realTimeDisplays;
    std::vector<KRArmatureCacheDisplay*> cacheDisplays;
    std::vector<korrin::renderer::NodeProxy*> nodes;
};

}  // namespace dragonbones_test
