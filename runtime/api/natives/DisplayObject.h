#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/movie/NodeScriptObject.h"

#include <cstdint>
#include <memory>

namespace tapestry {

class CorePlayer;
class DisplayList;
class Matrix3DObject;
class PlayerToplevel;
class PointObject;
class Vector3DObject;
class SObject;
struct ProjectedSurfaceRecord;
struct DisplayBlendShader;
struct ShaderKernel;

// The native part of every lumen.display::DisplayObject and of all its subclasses: the script object
// of one display node (SObject). The node holds the geometry (matrix, cached scales and rotation,
// colour transform, children, auxiliary record); the object converts between script units (pixels,
// fractions, degrees) and the node's (twips, percent, 8.8 fixed point), checks arguments and sandboxes
// and raises the API's errors.
//
// Binding. Whoever builds a node before its script object (timeline placement, a loader, the stage)
// parks it on the VM core (`PlayerMvmCore::setPendingDisplayNode`, or `constructForNode` here) and
// then constructs the script class: the constructor takes the parked node, binds both ways and marks
// the object timeline-placed. An object that script constructs finds no parked node and has none until
// its class's constructor gives it one (`createNode`). An object is bound to at most one node for its
// life: the node holds the object by a counted reference, the object holds the node by a traced one.
//
// Display objects implement the node's script-object interface (NodeScriptObject): the display list's
// container operations dispatch "added", "removed" and the stage broadcasts through it.
class DisplayObject : public EventDispatcherObject, public NodeScriptObject {
public:
    // The flag word.
    enum Flag : uint32_t {
        kMouseEnabled = 0x1,
        kMouseChildren = 0x2,
        kButtonMode = 0x4,
        kChildrenConstructed = 0x8,
        kIsMovieClip = 0x10,
        kTimelinePlaced = 0x20,
        kDoubleClickEnabled = 0x40,
        kNeedsSoftKeyboard = 0x80,
        kInternalObject = 0x100,
    };

    // Property indices of getNumericProperty and setNumericProperty.
    enum NumericProperty : int32_t {
        kX = 0,
        kY = 1,
        kWidth = 8,
        kHeight = 9,
        kRotation = 10,
        kMouseX = 20,
        kMouseY = 21,
        kZ = 22,
        kRotationX = 23,
        kRotationY = 24,
        kRotationZ = 25,
    };
    // Property indices of getScaleProperty and setScaleProperty.
    enum ScaleProperty : int32_t { kScaleX = 2, kScaleY = 3, kAlpha = 6, kScaleZ = 26 };
    // The index of getBooleanProperty and setBooleanProperty.
    static constexpr int32_t kVisible = 7;

    DisplayObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~DisplayObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;
    // The dispatcher's size and, while one is bound, the node's.
    uint64_t bytesUsed() const override;

    // The display object an atom or a node's script object is, or null.
    static DisplayObject* fromAtom(mvmplus::Atom atom);
    static DisplayObject* fromNode(const SObject* node);

    // Constructs an instance of cls (argc arguments after the receiver slot of argv) bound to node:
    // the node is parked on the VM core for the constructor and the slot is cleared however the
    // construction ends.
    static mvmplus::Atom constructForNode(mvmplus::ClassClosure* cls, SObject* node, int32_t argc, mvmplus::Atom* argv);

    // ---- the node ----
    SObject* node() const { return m_node.get(); }
    // Binds the node and this object both ways (a previous node is unbound first); null unbinds.
    void setSObject(SObject* node);
    // A fresh node of this object's player, bound to it: for display objects that script constructs.
    // The node is visible, has the identity matrix and no character (kind -1); a subclass gives it its
    // character afterwards. Returns the bound node (the present one when the object has one).
    SObject* createNode();
    // For an object without a node: createNode, then an empty character of the kind (no data, empty
    // bounds) that the node owns and frees: the node of a script-made sprite, shape or button. Answers
    // the new node, or null when the object had one already or none could be made.
    SObject* createNodeWithEmptyCharacter(int32_t kind);
    // The display list of the node, or null.
    DisplayList* displayList() const;
    CorePlayer* player() const;

    // ---- flags ----
    uint32_t flags() const { return m_flags; }
    bool hasFlag(uint32_t flag) const { return (m_flags & flag) != 0; }
    void setFlag(uint32_t flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }
    // The security context of the code that made the object (used by every sandbox check).
    void setSecurityContext(SecurityContext* context) { setDispatcherSecurityContext(context); }

    // ---- properties (script units; without a node getters give 0 and setters do nothing) ----
    // Positions, sizes and angles by NumericProperty index.
    double getNumericProperty(int32_t index);
    void setNumericProperty(int32_t index, double value);
    // Fractions by ScaleProperty index.
    double getScaleProperty(int32_t index);
    void setScaleProperty(int32_t index, double value);
    // kVisible.
    bool getBooleanProperty(int32_t index);
    void setBooleanProperty(int32_t index, bool value);

    // The node's 3-D record, made (with the node's cache surface) when missing; with invalidate the
    // node is marked for redraw. Null without a node.
    ProjectedSurfaceRecord* ensureTransform3D(bool invalidate);
    // The Matrix3D that Transform.matrix3D bound to the node, or null.
    Matrix3DObject* boundMatrix3D() const;
    // Binds the matrix to the node in place of the one bound, which lets go keeping the values it
    // showed; null only releases. The binding ends with the node's: a Matrix3D never outlives it bound.
    void bindMatrix3D(Matrix3DObject* matrix);

    // ---- the tree ----
    // The node's name, or null.
    mvmplus::String* name() const;
    bool nameEquals(mvmplus::String* name) const;
    // TypeError 2007 for null; IllegalOperationError 2078 for a timeline-placed object.
    void setName(mvmplus::String* value);
    // The Stage when the node's topmost ancestor is its display list's root, else null.
    DisplayObject* stageObject() const;
    // The nearest movie root at or above the node (the stage's root, a main timeline or a loaded
    // movie's root), or null.
    DisplayObject* rootObject() const;
    // The parent container, or null; SecurityError 2047 when the running code may not reach it.
    DisplayObject* parentObject();

    // ---- coordinates, bounds and hit tests ----
    // A Rectangle of the node's bounds in target's space (null: its own); strokes left out for getRect.
    mvmplus::Atom bounds(DisplayObject* target, bool withStrokes);
    mvmplus::Atom localToGlobal(PointObject* point);
    mvmplus::Atom globalToLocal(PointObject* point);
    // A Vector3D (x, y, 0, 1) of the stage point in the node's space; ArgumentError 2004 for a 2-D node.
    mvmplus::Atom globalToLocal3D(PointObject* point);
    // The stage point (pixels) a local 3-D point (pixels) shows at through the node's perspective:
    // the node becomes 3-D; (0, 0) without a perspective.
    mvmplus::Atom local3DToGlobal(Vector3DObject* position);
    // The work of _hitTest: against another object's stage bounds, or a stage point.
    bool hitTest(bool usePoint, double x, double y, bool shapeFlag, DisplayObject* other);
    // The area the soft keyboard must leave visible, in stage pixels (left, right, top, bottom): the
    // input area of interest with its edges truncated to whole pixels when one is set, else the
    // node's stage bounds in whole pixels (integer division); all zeros without either.
    struct PixelRect {
        int32_t xmin = 0;
        int32_t xmax = 0;
        int32_t ymin = 0;
        int32_t ymax = 0;
    };
    PixelRect softKeyboardArea() const;

    // ---- the older-model mirror ----
    // Boolean settings that the player's button, hand-cursor, menu-tracking and tab-order logic reads
    // by name from the node's script object (SObject::getScriptBoolProperty): "useHandCursor" (kind 0),
    // "enabled" (1), "trackAsMenu" (2), "tabEnabled" (3) and "tabChildren" (4). Unset until written.
    enum LegacyProperty : int32_t {
        kUseHandCursor = 0,
        kEnabled = 1,
        kTrackAsMenu = 2,
        kTabEnabled = 3,
        kTabChildren = 4,
        kLegacyPropertyCount = 5
    };
    void setLegacyButtonProperty(int32_t kind, bool value);
    // The stored value, or the default while unset.
    bool legacyButtonProperty(int32_t kind, bool defaultValue) const;
    bool getBoolProperty(const char* name, bool defaultValue) const override;

    // ---- fields kept for the subclasses and the surface properties ----
    mvmplus::BaseObject* hitArea() const { return m_hitArea.get(); }
    void setHitArea(mvmplus::BaseObject* value) { m_hitArea = value; }
    mvmplus::BaseObject* cachedLoaderInfo() const { return m_cachedLoaderInfo.get(); }
    void setCachedLoaderInfo(mvmplus::BaseObject* value) { m_cachedLoaderInfo = value; }
    mvmplus::BaseObject* accessibilityProperties() const { return m_accessibilityProperties.get(); }
    void setAccessibilityProperties(mvmplus::BaseObject* value) { m_accessibilityProperties = value; }
    mvmplus::BaseObject* blendShader() const { return m_blendShader.get(); }
    void setBlendShader(mvmplus::BaseObject* value) { m_blendShader = value; }
    // The compiled blend shader and the instances the node's layer runs (DisplayObjectSurface.cpp):
    // the node's link to them is cleared and they are freed; the kernel is released.
    void discardBlendShaders() { discardBlendShaders(m_node.get()); }
    void discardBlendShaders(SObject* node);
    // Makes the kernel the node's blend shader: its instances are handed to the node, whose blend
    // mode becomes "shader".
    void useBlendKernel(std::shared_ptr<const ShaderKernel> kernel);
    // Clears blendShader and discards what was made from it.
    void clearBlendShader();
    mvmplus::BaseObject* softKeyboardInputAreaOfInterest() const { return m_softKeyboardArea.get(); }
    void setSoftKeyboardInputAreaOfInterest(mvmplus::BaseObject* value) { m_softKeyboardArea = value; }
    mvmplus::BaseObject* metaData() const { return m_metaData.get(); }
    void setMetaData(mvmplus::BaseObject* value) { m_metaData = value; }
    // The Graphics a Sprite or Shape draws through, made on first request (GraphicsObject::of).
    mvmplus::BaseObject* graphicsObject() const { return m_graphics.get(); }
    void setGraphicsObject(mvmplus::BaseObject* value) { m_graphics = value; }

    // ---- the event chain ----
    // The parent node's script object when it is a display object.
    EventDispatcherObject* propagationParent() override;
    bool hasPropagationChain() override { return true; }
    bool isInternalObject() const override { return hasFlag(kInternalObject); }
    bool isOnStageForEvents() const override { return isOnStage(); }
    DisplayList* displayListOf() const override { return displayList(); }

    // ---- NodeScriptObject ----
    void unbindNode() override;
    SObject* displayNode() const override { return node(); }
    void clearParentSlot() override;
    bool isSprite() const override { return false; }
    bool buttonMode() const override { return hasFlag(kButtonMode); }
    bool mouseEnabled() const override { return hasFlag(kMouseEnabled); }
    bool mouseChildren() const override { return hasFlag(kMouseChildren); }
    // A plain Event of the type (not cancelable) along the chain, built only when somebody listens.
    void dispatchEvent(const char* type, bool bubbles) override;
    void dispatchRenderState(const char* status, const char* codecInfo) override;
    // The node's topmost ancestor is the root of its display list (the stage's node).
    bool isOnStage() const override;
    // The event of the type to this object, then to each descendant (parent before children, in
    // child order); not bubbling.
    void broadcastToSubtree(const char* type) override;
    // The display list's listener counts: touch and proximity (A), gesture (B).
    int32_t listenerCountA() const override { return touchListenerCount(); }
    int32_t listenerCountB() const override { return gestureListenerCount(); }
    void flushPendingRenderRegistrations() override { flushPendingRenderContexts(); }

    // ---- hooks a timeline class overrides (MovieClip) ----
    virtual bool hasFrameScript() { return false; }
    virtual mvmplus::BaseObject* frameScriptFor(int32_t /*frame*/) { return nullptr; }
    virtual void runFrameScript(int32_t /*frame*/) { }
    virtual void applyPendingGoto() { }

protected:
    // Whether the node's shape holds the stage point (twips).
    bool hitTestShape(int32_t x, int32_t y);
    // The toplevel of the object, as the player's (for its error raising and value builders).
    PlayerToplevel* playerToplevel() const;
    // Asks the player to abort the running script and raises InvalidSWFError 2136 naming the running
    // code's URL ("" without one); nothing happens without a player or a toplevel.
    void abortWithInvalidMovieData();

private:
    // The rotations (degrees) and scales of the node's 3-D matrix, decomposed once per matrix.
    struct Transform3DCache;
    Transform3DCache& current3D(const ProjectedSurfaceRecord& record);
    // Rebuilds the 3-D matrix from the cached rotations and scales, keeping the translation.
    void rebuild3D(ProjectedSurfaceRecord& record);
    // The Matrix3D bound to the node takes the node's 3-D record again after a 3-D change.
    void reloadBoundMatrix3D();
    // The player's last pointer position mapped into the node's space, in pixels (mouseX, mouseY); 0
    // without a node or player. Notes on the player that scripts read the pointer.
    double pointerCoordinate(bool vertical);
    // The point mapped into stage twips (toGlobal) or into the node's twips; false when it could not be.
    bool mapPoint(PointObject* point, bool toGlobal, double& x, double& y);

    tbgc::GCPointer<SObject> m_node;
    uint32_t m_flags = kMouseEnabled | kMouseChildren;
    std::unique_ptr<Transform3DCache> m_cache3D;
    // Bit 2k: the legacy property of kind k is set; bit 2k + 1: its value.
    uint32_t m_legacyProperties = 0;
    tbgc::GCMember<mvmplus::BaseObject> m_hitArea;
    tbgc::GCMember<mvmplus::BaseObject> m_cachedLoaderInfo;
    tbgc::GCMember<mvmplus::BaseObject> m_accessibilityProperties;
    tbgc::GCMember<mvmplus::BaseObject> m_blendShader;
    std::shared_ptr<const ShaderKernel> m_blendKernel;
    DisplayBlendShader* m_blendShaders = nullptr;
    tbgc::GCMember<mvmplus::BaseObject> m_softKeyboardArea;
    tbgc::GCMember<mvmplus::BaseObject> m_metaData;
    tbgc::GCMember<mvmplus::BaseObject> m_matrix3D;
    tbgc::GCMember<mvmplus::BaseObject> m_graphics;
};

// The class object of a display class: its prototype is a new plain object; destroying it drops the
// prototype reference first. Each display class keys a type of its own on it.
class DisplayClassObject : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

class DisplayObjectClass final : public DisplayClassObject {
public:
    using DisplayClassObject::DisplayClassObject;
};

} // namespace tapestry
