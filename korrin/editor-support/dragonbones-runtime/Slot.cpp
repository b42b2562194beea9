/*
 * Keeps a slot's display, mesh offsets and global matrix in step with what timelines and callers
 * ask for. Most setters only store a value and raise a dirty flag. update then settles the flags
 * in a fixed order: display first, because it decides whether there is anything to draw, then
 * z-order, visibility, blend mode, colour, mesh vertices and finally the matrix. The matrix comes
 * from the display's origin, the slot's offset and the parent bone, or from a cached pose when the
 * frame has one. Hit tests reuse that matrix, inverted.
 */
#include "korrin/editor-support/dragonbones-runtime/Slot.h"

#include <cstring>

#include "korrin/editor-support/dragonbones-runtime/Animation.h"
#include "korrin/editor-support/dragonbones-runtime/Armature.h"
#include "korrin/editor-support/dragonbones-runtime/Bone.h"
#include "korrin/editor-support/dragonbones-runtime/EventObject.h"
#include "korrin/editor-support/dragonbones-runtime/Surface.h"
#include "korrin/editor-support/dragonbones-runtime/TextureAtlasData.h"

namespace dragonBones {

// Starts a mesh with zero offsets: four plain vertices give 8 floats, a weighted mesh with a count
// of 10 gives 20. Null data leaves both lists empty, which is how _updateDisplayData switches a
// deform state off without returning it to the pool.
void DeformVertices::init(const VerticesData* verticesDataValue, Armature* armature) {
    verticesData = verticesDataValue;
    vertices.clear();
    bones.clear();
    verticesDirty = true;
    if (!verticesData || !verticesData->data) return;
    // One offset pair per vertex, or per influence of a weighted mesh.
    std::size_t count = 0;
    if (const WeightData* weight = verticesData->weight) {
        count = static_cast<std::size_t>(weight->count) * 2;
        // The lookup result goes in even when it is null, so bones keeps the order and length of
        // the weight's own bone list; isBonesUpdate checks for null.
        for (const BoneData* boneData : weight->bones) bones.push_back(armature->getBone(boneData->name));
    } else {
        count = static_cast<std::size_t>(
                    verticesData->data->intArray[verticesData->offset + static_cast<int>(BinaryOffset::MeshVertexCount)]) * 2;
    }
    vertices.assign(count, 0.0f);
}

bool DeformVertices::isBonesUpdate() const {
    for (const Bone* bone : bones) {
        if (bone && bone->_childrenTransformDirty) return true;
    }
    return false;
}

// Releases what the slot holds first and clears the pointers afterwards, since child armatures are
// found through _displayList and engine displays through _rawDisplay and _meshDisplay.
void Slot::resetForPool() {
    TransformObject::resetForPool();
    for (auto& entry : _displayList) {
        if (entry.second == DisplayType::Armature && entry.first) {
            // The child must not keep pointing at this slot once it is pooled.
            auto* child = static_cast<Armature*>(entry.first);
            // A child that has since moved to another slot keeps its link to that one.
            if (child->getParent() == this) child->_setParent(nullptr);
            child->dispose();
        }
    }
    if (_rawDisplay) disposeDisplay(_rawDisplay, false);
    // Raw and mesh display may be one and the same pointer, which must be disposed of once only.
    if (_meshDisplay && _meshDisplay != _rawDisplay) disposeDisplay(_meshDisplay, false);
    if (_deformVertices) _deformVertices->returnToPool();
    displayController.clear();
    _displayDirty = false;
    _zOrderDirty = false;
    _visibleDirty = false;
    _blendModeDirty = false;
    _colorDirty = false;
    _transformDirty = false;
    _visible = true;
    _blendMode = BlendMode::Normal;
    _displayIndex = -1;
    _animationDisplayIndex = -1;
    _zOrder = 0;
    _cachedFrameIndex = -1;
    _pivotX = 0.0f;
    _pivotY = 0.0f;
    _localTransform.identity();
    // The matrix has to match the reset transform: _updateGlobalTransformMatrix skips rebuilding
    // it when the transform is unchanged, so a leftover matrix would be used for an identity
    // transform.
    _localTransform.toMatrix(_localMatrix);
    _colorTransform.identity();
    for (float& value : _colorOffsetValues) value = 0.0f;
    _displayDatas.clear();
    _displayList.clear();
    // Null here is also what lets init run again, as it returns early while slot data is set.
    _slotData = nullptr;
    _rawDisplayDatas = nullptr;
    _displayData = nullptr;
    _boundingBoxData = nullptr;
    _textureData = nullptr;
    _deformVertices = nullptr;
    _rawDisplay = nullptr;
    _meshDisplay = nullptr;
    _display = nullptr;
    _childArmature = nullptr;
    _parent = nullptr;
}

// Works once per life of the slot. The armature must already hold the parent bone, because it is
// looked up by name here and update reads it without a null check.
void Slot::init(const SlotData* slotData, Armature* armatureValue, void* rawDisplay, void* meshDisplay) {
    if (_slotData) return;
    _slotData = slotData;
    _armature = armatureValue;
    _visibleDirty = true;
    _blendModeDirty = true;
    _colorDirty = true;
    _transformDirty = true;
    _blendMode = slotData->blendMode;
    _zOrder = slotData->zOrder;
    _colorTransform.copyFrom(slotData->color ? *slotData->color : SlotData::DEFAULT_COLOR);
    _rawDisplay = rawDisplay;
    _meshDisplay = meshDisplay;
    _parent = armatureValue->getBone(slotData->parent->name);
    initDisplay(_rawDisplay, false);
    if (_meshDisplay && _meshDisplay != _rawDisplay) initDisplay(_meshDisplay, false);
    // The raw display counts as shown from the start, although the display index is still -1. If
    // no index has been set by the first update, _updateDisplay finds no entry and removes the
    // display again.
    _display = _rawDisplay;
    _armature->_addSlot(this);
    addDisplay();
    _displayDirty = true;
}

// The pointer alone can't tell, since an image may be shown through the same engine display; the
// type of the display data decides.
bool Slot::isMeshDisplayShown() const {
    return _display && _display == _meshDisplay && _displayData && _displayData->type == DisplayType::Mesh;
}

// Resolves the current index in two lists. _displayDatas holds what is shown and may contain
// replacements, while _rawDisplayDatas still holds the entries as set and supplies the placement.
// The earlier values are kept so that the end of the method can tell what really changed.
void Slot::_updateDisplayData() {
    const DisplayData* previousDisplayData = _displayData;
    const VerticesData* previousVertices = _deformVertices ? _deformVertices->verticesData : nullptr;
    const TextureData* previousTexture = _textureData;

    DisplayData* rawDisplayData = nullptr;
    const VerticesData* currentVertices = nullptr;
    _displayData = nullptr;
    _boundingBoxData = nullptr;
    _textureData = nullptr;
    if (_displayIndex >= 0) {
        const auto index = static_cast<std::size_t>(_displayIndex);
        if (_rawDisplayDatas && index < _rawDisplayDatas->size()) rawDisplayData = (*_rawDisplayDatas)[index];
        if (index < _displayDatas.size()) _displayData = _displayDatas[index];
    }
    if (_displayData) {
        switch (_displayData->type) {
        case DisplayType::Image:
            _textureData = static_cast<ImageDisplayData*>(_displayData)->texture;
            break;
        case DisplayType::Mesh:
            _textureData = static_cast<MeshDisplayData*>(_displayData)->texture;
            currentVertices = &static_cast<MeshDisplayData*>(_displayData)->vertices;
            // A mesh without packed data counts as no mesh, so the deform state is emptied below.
            if (!currentVertices->data) currentVertices = nullptr;
            break;
        case DisplayType::BoundingBox:
            _boundingBoxData = static_cast<BoundingBoxDisplayData*>(_displayData)->boundingBox;
            break;
        default:
            break;
        }
    } else if (rawDisplayData && rawDisplayData->type == DisplayType::BoundingBox) {
        // With no display data at the index, a bounding box from the raw list still serves hit
        // tests.
        _boundingBoxData = static_cast<BoundingBoxDisplayData*>(rawDisplayData)->boundingBox;
    }

    // The image's anchor: the pivot fraction of the untrimmed frame, moved by
    // where the packed pixels sit inside it.
    _pivotX = 0.0f;
    _pivotY = 0.0f;
    if (_displayData && _displayData->type == DisplayType::Image && _textureData) {
        const auto* image = static_cast<const ImageDisplayData*>(_displayData);
        const float atlasScale = _textureData->parent ? _textureData->parent->scale : 1.0f;
        const float scale = atlasScale * _armature->_armatureData->scale;
        const Rectangle* frame = _textureData->frame;
        const Rectangle& rect = frame ? *frame : _textureData->region;
        float width = rect.width, height = rect.height;
        // A rotated region is stored turned, so its sides are swapped back: a 20 by 50 region
        // counts as 50 wide and 20 high, and a pivot of 0.5, 0.5 at scale 1 becomes 25, 10. A
        // frame is taken as it is.
        if (_textureData->rotated && !frame) std::swap(width, height);
        _pivotX = image->pivot.x * width * scale;
        _pivotY = image->pivot.y * height * scale;
        if (frame) {
            // With a frame 100 wide, its x at -10, a pivot of 0.5 and scale 1, the anchor is 50 -
            // 10 = 40.
            _pivotX += frame->x * scale;
            _pivotY += frame->y * scale;
        }
    }

    // The raw entry's placement wins, so a replacement appears where the replaced display was.
    // origin points into the data and is not a copy, so the data must stay alive while the slot
    // uses it.
    if (rawDisplayData) origin = &rawDisplayData->transform;
    else if (_displayData) origin = &_displayData->transform;
    else origin = nullptr;

    // init wipes the offsets, so it runs only for different vertices; otherwise what a deform
    // timeline wrote would be lost whenever the display is resolved again.
    if (currentVertices != previousVertices) {
        if (currentVertices) {
            if (!_deformVertices) _deformVertices = BaseObject::borrowObject<DeformVertices>();
            _deformVertices->init(currentVertices, _armature);
        } else if (_deformVertices) {
            _deformVertices->init(nullptr, _armature);
        }
    }
    if (_displayData != previousDisplayData || currentVertices != previousVertices || _textureData != previousTexture) {
        _transformDirty = true;
    }
}

// Swaps the engine display, then the child armature's links. _updateDisplayData must have run
// before, because updateFrame and playChildArmature depend on the data it picked.
void Slot::_updateDisplay() {
    void* previousDisplay = _display;
    Armature* previousChildArmature = _childArmature;
    _display = nullptr;
    _childArmature = nullptr;
    if (_displayIndex >= 0 && static_cast<std::size_t>(_displayIndex) < _displayList.size()) {
        const auto& entry = _displayList[static_cast<std::size_t>(_displayIndex)];
        if (entry.second == DisplayType::Armature) {
            _childArmature = static_cast<Armature*>(entry.first);
            _display = _childArmature ? _childArmature->getDisplay() : nullptr;
        } else {
            _display = entry.first;
        }
    }
    if (_display != previousDisplay) {
        if (!_display) {
            removeDisplay();
        } else if (!previousDisplay) {
            addDisplay();
            onUpdateDisplay();
        } else {
            // A replacement is prepared before it takes the old display's place, while a first
            // display is added before it is updated.
            onUpdateDisplay();
            replaceDisplay(previousDisplay, previousChildArmature != nullptr);
        }
        // The new display has received none of the slot's state yet, so these are all handed over
        // again in the same update.
        _visibleDirty = true;
        _blendModeDirty = true;
        _colorDirty = true;
        _transformDirty = true;
    }
    // Runs even when the pointer is unchanged: going from one image to another on the raw display
    // changes only the texture data.
    if (_display && (_display == _rawDisplay || _display == _meshDisplay) && !_childArmature) updateFrame();

    if (_childArmature != previousChildArmature) {
        if (previousChildArmature) {
            // The old child is released before the new one is linked, and loses both its parent
            // slot and its clock.
            previousChildArmature->_setParent(nullptr);
            previousChildArmature->setClock(nullptr);
        }
        if (_childArmature) {
            _childArmature->_setParent(this);
            _childArmature->setClock(_armature->getClock());
            _childArmature->invalidUpdate("", true);
            if (_childArmature->inheritAnimation) playChildArmature();
        }
    }
}

void Slot::playChildArmature() {
    // The display's actions (played by the holding armature once it has
    // updated), else the child's default animation.
    const auto* display = _displayData && _displayData->type == DisplayType::Armature
                              ? static_cast<const ArmatureDisplayData*>(_displayData)
                              : nullptr;
    // Needs a child armature in place; the only caller checks for one.
    if (!display || display->actions.empty()) {
        _childArmature->getAnimation()->play();
        return;
    }
    for (const ActionData* action : display->actions) {
        EventObject* event = BaseObject::borrowObject<EventObject>();
        EventObject::actionDataToInstance(action, event, _armature);
        event->slot = this;
        _armature->_bufferAction(event, false);
    }
}

void Slot::_updateGlobalTransformMatrix() {
    Transform local = origin ? *origin : Transform();
    // Without display data the offset alone places the slot.
    if (origin) local.add(offset);
    else local = offset;
    // The same numbers, bit for bit, make the same matrix.
    if (std::memcmp(&local, &_localTransform, sizeof local) != 0) {
        _localTransform = local;
        local.toMatrix(_localMatrix);
    }
    globalTransformMatrix = _localMatrix;
    // On a surface, the lattice cell where the display sits places it.
    globalTransformMatrix.concat(parentMatrixAt(*_parent, local.x, local.y));
    // Only the matrix is computed here, so global is marked as out of step with it.
    _globalDirty = true;
}

// Bones must be updated before their slots in a pass, as the mesh and matrix checks below read the
// bones' _childrenTransformDirty.
void Slot::update(int cacheFrameIndex) {
    if (_displayDirty) {
        // Each flag is dropped before its work is done, so a hook that raises it again is asked
        // again on the next update.
        _displayDirty = false;
        _updateDisplayData();
        _updateDisplay();
    }
    if (_zOrderDirty) {
        _zOrderDirty = false;
        updateZOrder();
    }
    // Flags still raised here stay raised, and are settled once a display is shown.
    if (!_display) return;
    if (_visibleDirty) {
        _visibleDirty = false;
        updateVisible();
    }
    if (_blendModeDirty) {
        _blendModeDirty = false;
        updateBlendMode();
    }
    if (_colorDirty) {
        _colorDirty = false;
        _updateColor();
    }
    if (isMeshDisplayShown() && _deformVertices && _deformVertices->verticesData) {
        const bool skinned = _deformVertices->verticesData->weight != nullptr;
        // A mesh on a surface is drawn through the lattice vertex by vertex
        // (Surface::matrixAt); the slot's own matrix stays the identity.
        const bool onSurface = !skinned && _parent->getBoneData()->type == BoneType::Surface;
        if (_deformVertices->verticesDirty || (skinned && _deformVertices->isBonesUpdate()) ||
            (onSurface && _parent->_childrenTransformDirty)) {
            _deformVertices->verticesDirty = false;
            updateMesh();
        }
        if (skinned) return;  // vertices are in armature space already
        if (onSurface) {
            if (_transformDirty) {
                _transformDirty = false;
                // Matrix and global are set together, so neither is out of step and _globalDirty
                // can be dropped.
                globalTransformMatrix.identity();
                global.identity();
                _globalDirty = false;
                identityTransform();
            }
            return;
        }
    }
    const int cached = _cachedPose(cacheFrameIndex);
    if (cached >= 0) {
        // A cached frame: the matrix the slot had when the frame was posed.
        _transformDirty = false;
        // The slot already carries this pose, so the engine needs no new transform.
        if (cached == _cachedFrameIndex) return;
        _loadPose(cached);
        updateTransform();
        return;
    }
    if (_transformDirty || _parent->_childrenTransformDirty || _leavesCachedPose(cacheFrameIndex)) {
        _transformDirty = false;
        // The matrix no longer comes from a cached pose; without this, returning to the same
        // cached index would be mistaken for no change.
        _cachedFrameIndex = -1;
        _updateGlobalTransformMatrix();
        updateTransform();
    }
    _storePose(cacheFrameIndex);
}

void Slot::updateTransformAndMatrix() {
    if (_transformDirty) {
        _transformDirty = false;
        _updateGlobalTransformMatrix();
    }
}

void Slot::setDisplayList(const std::vector<std::pair<void*, DisplayType>>& value) { _setDisplayList(value); }

bool Slot::_setDisplayList(const std::vector<std::pair<void*, DisplayType>>& value) {
    // The list is copied and not compared, so setting an equal list also refreshes the display.
    _displayList = value;
    _displayDirty = true;
    return true;
}

// Compares pointers only, so edits inside the same vector go unnoticed. The entries are copied
// into _displayDatas, where replaceDisplayData can change them without touching the given list; a
// new list drops earlier replacements.
void Slot::setRawDisplayDatas(const std::vector<DisplayData*>* value) {
    if (_rawDisplayDatas == value) return;
    _rawDisplayDatas = value;
    _displayDatas.clear();
    if (_rawDisplayDatas) _displayDatas = *_rawDisplayDatas;
    _displayDirty = true;
}

void Slot::replaceDisplayData(DisplayData* displayData, int displayIndex) {
    if (_armature) _armature->_useData(dataSetOf(displayData));
    // A negative index means the current display, or the first when none is selected.
    if (displayIndex < 0) displayIndex = _displayIndex < 0 ? 0 : _displayIndex;
    const auto index = static_cast<std::size_t>(displayIndex);
    // Gaps are filled with null: a list of one entry and index 3 gives four entries, the middle
    // two empty.
    if (_displayDatas.size() <= index) _displayDatas.resize(index + 1, nullptr);
    _displayDatas[index] = displayData;
    if (displayIndex == _displayIndex) _displayDirty = true;
}

void Slot::setDisplayIndex(int value) {
    if (_setDisplayIndex(value)) update(-1);
}

// With isAnimation, the last index asked for by a timeline is remembered apart from the shown one.
// If a timeline sets 1, a caller sets 0 and the timeline asks for 1 again, the caller's 0 stays
// until the timeline asks for something else.
bool Slot::_setDisplayIndex(int value, bool isAnimation) {
    if (isAnimation) {
        if (_animationDisplayIndex == value) return false;
        _animationDisplayIndex = value;
    }
    if (_displayIndex == value) return false;
    _displayIndex = value;
    _displayDirty = true;
    // The display's data (its mesh and deform offsets) follows at once: a
    // deform timeline of the same update finds the mesh it keys.
    _updateDisplayData();
    return true;
}

bool Slot::_setZorder(int value) {
    if (_zOrder == value) return false;
    _zOrder = value;
    _zOrderDirty = true;
    return _zOrderDirty;
}

bool Slot::_setColor(const ColorTransform& value) {
    if (_colorTransform == value) return false;
    // The exact offsets in _colorOffsetValues are left alone; a colour timeline sees when they no
    // longer round to these whole numbers and then starts from the whole ones.
    _colorTransform.copyFrom(value);
    _colorDirty = true;
    return true;
}

void Slot::setVisible(bool value) {
    if (_visible == value) return;
    _visible = value;
    updateVisible();
}

void Slot::setChildArmature(Armature* value) {
    if (_childArmature == value) return;
    // With no index selected there is no entry to fill, so nothing happens. Otherwise the swap
    // takes effect on the next update, and null puts the raw display back.
    if (_displayIndex < 0) return;
    const auto index = static_cast<std::size_t>(_displayIndex);
    if (_displayList.size() <= index) _displayList.resize(index + 1, {nullptr, DisplayType::Image});
    _displayList[index] = value ? std::make_pair(static_cast<void*>(value), DisplayType::Armature)
                                : std::make_pair(_rawDisplay, DisplayType::Image);
    _displayDirty = true;
}

void Slot::setDisplay(void* value, DisplayType displayType) {
    // Unlike setChildArmature, this selects the first entry when none is selected.
    if (_displayIndex < 0) _displayIndex = 0;
    const auto index = static_cast<std::size_t>(_displayIndex);
    if (_displayList.size() <= index) _displayList.resize(index + 1, {nullptr, DisplayType::Image});
    _displayList[index] = {value, displayType};
    _displayDirty = true;
}

// The point is given in the same space as the global matrix and brought into the box's own space
// by the inverse: with a matrix that only moves by 100 in x, a point at 120 is tested at 20.
bool Slot::containsPoint(float x, float y) {
    if (!_boundingBoxData) return false;
    updateTransformAndMatrix();
    _helpMatrix = globalTransformMatrix;
    _helpMatrix.invert();
    _helpMatrix.transformPoint(x, y, _helpPoint);
    return _boundingBoxData->containsPoint(_helpPoint.x, _helpPoint.y);
}

int Slot::intersectsSegment(float xA, float yA, float xB, float yB, Point* intersectionPointA,
                            Point* intersectionPointB, Point* normalRadians) {
    if (!_boundingBoxData) return 0;
    updateTransformAndMatrix();
    _helpMatrix = globalTransformMatrix;
    _helpMatrix.invert();
    _helpMatrix.transformPoint(xA, yA, _helpPoint);
    // Copied out, because the second end of the segment overwrites _helpPoint.
    const float localXA = _helpPoint.x, localYA = _helpPoint.y;
    _helpMatrix.transformPoint(xB, yB, _helpPoint);
    const int count = _boundingBoxData->intersectsSegment(localXA, localYA, _helpPoint.x, _helpPoint.y,
                                                          intersectionPointA, intersectionPointB, normalRadians);
    if (count > 0) {
        if (intersectionPointA) globalTransformMatrix.transformPoint(intersectionPointA->x, intersectionPointA->y, *intersectionPointA);
        if (intersectionPointB) globalTransformMatrix.transformPoint(intersectionPointB->x, intersectionPointB->y, *intersectionPointB);
        if (normalRadians) {
            // The two normals are angles held in x and y, so each goes through the matrix as a
            // unit vector and is turned back into an angle: under a quarter turn, 0 becomes (1,
            // 0), then (0, 1), then half of pi.
            globalTransformMatrix.transformPoint(std::cos(normalRadians->x), std::sin(normalRadians->x), _helpPoint, true);
            normalRadians->x = std::atan2(_helpPoint.y, _helpPoint.x);
            globalTransformMatrix.transformPoint(std::cos(normalRadians->y), std::sin(normalRadians->y), _helpPoint, true);
            normalRadians->y = std::atan2(_helpPoint.y, _helpPoint.x);
        }
    }
    return count;
}

}  // namespace dragonBones
