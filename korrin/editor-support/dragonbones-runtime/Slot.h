// A slot of a live armature: which display it shows (an image, a mesh, a
// child armature, a bounding box), its colour, blend mode and z-order, and
// its global matrix (the display's transform on top of its bone).
//
// The runtime decides what changed; the engine's slot subclass answers the
// hooks below (updateFrame when the texture or mesh changed, updateMesh when
// deform offsets or weighting bones moved, updateTransform when the matrix
// moved, _updateColor, updateBlendMode, updateVisible, updateZOrder ...).
// Displays are opaque pointers the engine gives (the engine's slot passes
// itself as both its raw and its mesh display).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "korrin/editor-support/dragonbones-runtime/DataModel.h"
#include "korrin/editor-support/dragonbones-runtime/TransformObject.h"

namespace dragonBones {

class Bone;
class Armature;
class TextureData;

// The deform state of a mesh or path display: offsets added to the data's
// vertices (x, y pairs) and, for weighted vertices, the live bones.
class DeformVertices : public BaseObject {
    BIND_CLASS_TYPE_A(DeformVertices);

public:
    bool verticesDirty;
    std::vector<float> vertices;
    std::vector<Bone*> bones;
    const VerticesData* verticesData;

    void init(const VerticesData* verticesDataValue, Armature* armature);
    // True when a weighting bone's matrix moved in this pass.
    bool isBonesUpdate() const;

protected:
    void resetForPool() override {
        verticesDirty = false;
        vertices.clear();
        bones.clear();
        verticesData = nullptr;
    }
};

class Slot : public TransformObject {
public:
    void init(const SlotData* slotData, Armature* armatureValue, void* rawDisplay, void* meshDisplay);
    void update(int cacheFrameIndex);
    void updateTransformAndMatrix();
    void invalidUpdate() {
        _displayDirty = true;
        _transformDirty = true;
    }
    // Displays by index, each an engine display or a child armature.
    void setDisplayList(const std::vector<std::pair<void*, DisplayType>>& value);
    const std::vector<std::pair<void*, DisplayType>>& getDisplayList() const { return _displayList; }
    void setRawDisplayDatas(const std::vector<DisplayData*>* value);
    const std::vector<DisplayData*>* getRawDisplayDatas() const { return _rawDisplayDatas; }
    void replaceDisplayData(DisplayData* displayData, int displayIndex = -1);
    bool containsPoint(float x, float y);
    int intersectsSegment(float xA, float yA, float xB, float yB, Point* intersectionPointA = nullptr,
                          Point* intersectionPointB = nullptr, Point* normalRadians = nullptr);

    int getDisplayIndex() const { return _displayIndex; }
    void setDisplayIndex(int value);
    bool _setDisplayIndex(int value, bool isAnimation = false);
    bool _setZorder(int value);
    bool _setColor(const ColorTransform& value);
    bool _setDisplayList(const std::vector<std::pair<void*, DisplayType>>& value);
    bool getVisible() const { return _visible; }
    void setVisible(bool value);
    const SlotData* getSlotData() const { return _slotData; }
    const std::string& getName() const { return _slotData->name; }
    Bone* getParent() const { return _parent; }
    BoundingBoxData* getBoundingBoxData() const { return _boundingBoxData; }
    Armature* getChildArmature() const { return _childArmature; }
    void setChildArmature(Armature* value);
    void* getRawDisplay() const { return _rawDisplay; }
    void* getMeshDisplay() const { return _meshDisplay; }
    void* getDisplay() const { return _display; }
    void setDisplay(void* value, DisplayType displayType);
    int _getZOrder() const { return _zOrder; }

    // What only a change of display reads comes first, beside the
    // transform's own cold members; what an update reads follows, together
    // and up to the engine slot's members: with many armatures a slot's
    // update is a walk through memory no longer cached.
    int _displayIndex;
    int _animationDisplayIndex;
    int _zOrder;
    std::vector<DisplayData*> _displayDatas;
    std::vector<std::pair<void*, DisplayType>> _displayList;
    const SlotData* _slotData;
    const std::vector<DisplayData*>* _rawDisplayDatas;
    BoundingBoxData* _boundingBoxData;
    void* _rawDisplay = nullptr;

    std::string displayController;
    // Flags the engine's slot sets to be asked again on the next update.
    bool _displayDirty;
    bool _zOrderDirty;
    bool _visibleDirty;
    bool _blendModeDirty;
    bool _colorDirty;
    bool _transformDirty;
    bool _visible;
    BlendMode _blendMode;
    void* _display;
    void* _meshDisplay = nullptr;
    DisplayData* _displayData;
    DeformVertices* _deformVertices = nullptr;
    Bone* _parent;
    Armature* _childArmature;
    TextureData* _textureData;
    float _pivotX;
    float _pivotY;
    // The display's transform with the offset, and its matrix: kept until
    // either changes.
    Transform _localTransform;
    Matrix _localMatrix;
    ColorTransform _colorTransform;
    // The offsets of _colorTransform as a colour timeline tweened them,
    // before rounding to its whole numbers: a fade blends on from these
    // while the whole numbers still round from them.
    float _colorOffsetValues[4];

protected:
    virtual void initDisplay(void* value, bool isRetain) = 0;
    virtual void disposeDisplay(void* value, bool isRelease) = 0;
    virtual void onUpdateDisplay() = 0;
    virtual void addDisplay() = 0;
    virtual void replaceDisplay(void* value, bool isArmatureDisplay) = 0;
    virtual void removeDisplay() = 0;
    virtual void updateZOrder() = 0;

public:
    virtual void updateVisible() = 0;
    virtual void updateBlendMode() = 0;
    virtual void _updateColor() = 0;

protected:
    virtual void updateFrame() = 0;
    virtual void updateMesh() = 0;
    virtual void updateTransform() = 0;
    virtual void identityTransform() = 0;

    void resetForPool() override;
    void _updateDisplayData();
    void _updateDisplay();
    void _updateGlobalTransformMatrix();
    bool isMeshDisplayShown() const;
    // A child armature that follows its holder starts playing when shown.
    void playChildArmature();
};

}  // namespace dragonBones
