/*
 * Connects script display objects to the scene nodes (SObject) that hold their real state.
 * Properties, tree queries, bounds and hit tests read or write the bound node, converting between
 * script pixels and node twips. A node with a 3-D record takes its position, rotations and scales
 * from that matrix, while a flat node goes through ClipProperties and the plain fields. An object
 * obtains its node in the constructor from constructForNode, or later through createNode and
 * setSObject; without one, most calls answer a neutral value. The natives at the end map script
 * accessors onto these methods.
 */
#include "runtime/api/natives/DisplayObject.h"

#include "generated/api/ApiLibrary/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/Vector3D.h"
#include "runtime/api/natives/RectangleClass.h"

#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/Matrix3DObject.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/api/natives/Vector3DClass.h"
#include "runtime/display/Affine2D.h"
#include "runtime/display/HitTesting.h"
#include "runtime/display/Node3D.h"
#include "runtime/display/NodeMatrices.h"
#include "runtime/foundation/containers/NumericRoutines.h"
#include "runtime/movie/ClipProperties.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/Matrix4x4.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/Namespace.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace tapestry {

// Remembers the angles (degrees) and scales behind a 3-D matrix, with the matrix they belong to. A
// matrix alone cannot give them back exactly: 400 and 40 degrees produce the same rotation.
struct DisplayObject::Transform3DCache {
    Matrix4x4 source;
    double rotation[3] = { 0, 0, 0 };
    double scale[3] = { 1, 1, 1 };
};

using mvmplus::Atom;
using mvmplus::BaseObject;

DisplayObject::DisplayObject(mvmplus::VTable* vtable, BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
    // The base took the running code's context; objects are made only while code runs.
    if (auto* core = dynamic_cast<PlayerMvmCore*>(this->core())) {
        // A node is waiting when constructForNode started this construction. Such an object counts
        // as placed by the timeline, and setName later refuses to rename it.
        if (SObject* pending = core->takePendingDisplayNode()) {
            setSObject(pending);
            m_flags |= kTimelinePlaced;
        }
    }
}

// Undoes the links to partners that may outlive the object. Partners that are being finalized in
// the same sweep must not be touched, so each link is checked before use.
DisplayObject::~DisplayObject()
{
    tbgc::GC* gc = tbgc::GCObject::gcOf(this);
    // The bound Matrix3D holds the node by a plain pointer. Dying in a sweep, the node (or the
    // matrix) may be finalized already.
    if (mvmplus::BaseObject* matrix = m_matrix3D.get(); matrix && !gc->isDestroyingAllObjects() && !gc->isDying(matrix))
        static_cast<Matrix3DObject*>(matrix)->detachNode();
    SObject* bound = m_node.get();
    // From here on a null bound means that the node must not be accessed, even though m_node still
    // holds its address.
    if (bound && (gc->isDestroyingAllObjects() || gc->isDying(bound)))
        bound = nullptr;
    // A node that lives on loses its link to the blend shader's instances before they go.
    discardBlendShaders(bound);
    // The node may have been given to another script object in the meantime; its link is cleared
    // just when it still leads here.
    if (bound && bound->getScriptObject() == static_cast<tbgc::RCObject*>(this))
        bound->setScriptObject(nullptr);
    m_flags = 0;
    m_hitArea = nullptr;
    m_cachedLoaderInfo = nullptr;
    m_accessibilityProperties = nullptr;
    m_blendShader = nullptr;
    m_softKeyboardArea = nullptr;
    m_matrix3D = nullptr;
    m_metaData = nullptr;
    m_graphics = nullptr;
    m_node = nullptr;
}

// The object's own references are marked in the first step, and the base class receives the cursor
// in every step. A new collected field has to be marked here as well, or its target could be freed
// while in use.
bool DisplayObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        gc->markObject(m_node.get());
        gc->markObject(m_hitArea.get());
        gc->markObject(m_cachedLoaderInfo.get());
        gc->markObject(m_accessibilityProperties.get());
        gc->markObject(m_blendShader.get());
        gc->markObject(m_softKeyboardArea.get());
        gc->markObject(m_metaData.get());
        gc->markObject(m_matrix3D.get());
        gc->markObject(m_graphics.get());
    }
    return EventDispatcherObject::gcTrace(gc, cursor);
}

// Counts the fixed size of the node along with the object; what the node itself refers to is not
// included.
uint64_t DisplayObject::bytesUsed() const
{
    return EventDispatcherObject::bytesUsed() + (m_node ? sizeof(SObject) : 0);
}

// Null for primitive atoms and for objects of other classes, so callers can use it as a type test.
DisplayObject* DisplayObject::fromAtom(Atom atom)
{
    return mvmplus::atomIsObject(atom) ? dynamic_cast<DisplayObject*>(mvmplus::atomObject(atom)) : nullptr;
}

DisplayObject* DisplayObject::fromNode(const SObject* node)
{
    return node ? dynamic_cast<DisplayObject*>(node->getScriptObject()) : nullptr;
}

// Hands a node to an object under construction. The script constructor's arguments have no place
// for it, so the core carries it until the DisplayObject constructor takes it.
Atom DisplayObject::constructForNode(mvmplus::ClassClosure* cls, SObject* node, int32_t argc, Atom* argv)
{
    auto* core = dynamic_cast<PlayerMvmCore*>(cls->core());
    if (!core)
        return cls->construct(argc, argv);
    core->setPendingDisplayNode(node);
    // Clears the pending node on return and on exceptions alike. Left behind, it would be taken by
    // the next display object constructed.
    struct ClearPending {
        PlayerMvmCore* core;
        ~ClearPending() { core->setPendingDisplayNode(nullptr); }
    } clearPending { core };
    return cls->construct(argc, argv);
}

// Moves this object to another node, or to none with null, and keeps both directions of the link
// in step.
void DisplayObject::setSObject(SObject* bound)
{
    SObject* old = m_node.get();
    if (old == bound)
        return;
    // Must come before m_node changes, because bindMatrix3D compares the matrix's node with m_node
    // to decide whether to release it.
    bindMatrix3D(nullptr);
    if (old && old->getScriptObject() == static_cast<tbgc::RCObject*>(this))
        old->setScriptObject(nullptr);
    m_node = bound;
    if (bound)
        bound->setScriptObject(this);
}

// Gives the object a node if it has none and returns the present one otherwise. Null means that
// there is no player to create it for.
SObject* DisplayObject::createNode()
{
    if (SObject* present = m_node.get())
        return present;
    CorePlayer* owner = player();
    if (!owner)
        return nullptr;
    SObject* made = SObject::create(owner);
    made->setVisible(true);
    made->setFlags(SObject::kDetached);
    setSObject(made);
    return made;
}

SObject* DisplayObject::createNodeWithEmptyCharacter(int32_t kind)
{
    // Unlike createNode, an existing node gives null here, so the caller's kind is not applied to
    // a node that is already in use.
    if (node())
        return nullptr;
    SObject* made = createNode();
    if (!made)
        return nullptr;
    // The memory comes zeroed and no constructor runs, so fields not set below start as zero. If
    // the allocation fails, the node is still returned, without a character.
    auto* character = static_cast<SCharacter*>(tbgc::sysAlloc(sizeof(SCharacter), tbgc::kSysAllocZero));
    if (!character)
        return made;
    character->type = kind;
    character->id = SCharacter::kRetiredId;
    character->bounds.setEmpty();
    character->edgeBounds.setEmpty();
    made->setCharacter(character);
    // Records on the node that this character belongs to it, as it was allocated for this node
    // alone.
    made->setFlags(SObject::kOwnsCharacter);
    return made;
}

DisplayList* DisplayObject::displayList() const { return m_node ? m_node->getDisplayList() : nullptr; }

CorePlayer* DisplayObject::player() const
{
    return PlayerMvmCore::corePlayerFromObject(const_cast<DisplayObject*>(this));
}

PlayerToplevel* DisplayObject::playerToplevel() const { return dynamic_cast<PlayerToplevel*>(toplevel()); }

EventDispatcherObject* DisplayObject::propagationParent()
{
    SObject* parent = m_node ? m_node->parent() : nullptr;
    // Null also when the parent node has no script object, which ends the path there even if a
    // node further up has one.
    return parent ? fromNode(parent) : nullptr;
}

// Drops the node from this side alone. In contrast to setSObject, the node is not accessed and its
// script link stays as it is.
void DisplayObject::unbindNode()
{
    if (auto* matrix = static_cast<Matrix3DObject*>(m_matrix3D.get()))
        matrix->detachNode();
    m_matrix3D = nullptr;
    m_node = nullptr;
}

Matrix3DObject* DisplayObject::boundMatrix3D() const
{
    auto* matrix = static_cast<Matrix3DObject*>(m_matrix3D.get());
    // Both sides must agree: the matrix may have been bound to a different node since it was
    // stored here, and then it no longer describes this object.
    return matrix && m_node && matrix->boundNode() == m_node.get() ? matrix : nullptr;
}

void DisplayObject::bindMatrix3D(Matrix3DObject* matrix)
{
    // The previous matrix is released just when it still belongs to this node, so a binding it has
    // gained elsewhere is left intact.
    if (auto* old = static_cast<Matrix3DObject*>(m_matrix3D.get());
        old && old != matrix && old->boundNode() == m_node.get())
        old->bindNode(nullptr);
    m_matrix3D = matrix;
    if (matrix)
        matrix->bindNode(m_node.get());
}

void DisplayObject::dispatchEvent(const char* type, bool bubbles)
{
    dispatchSimpleEvent(core()->internStringLatin1(type), bubbles, false);
}

void DisplayObject::dispatchRenderState(const char* status, const char* codecInfo)
{
    dispatchVideoEvent(status ? core()->internStringLatin1(status) : nullptr, codecInfo);
}

bool DisplayObject::isOnStage() const
{
    // Having a display list is not enough: the node's topmost ancestor must be the list's root. A
    // node in a removed subtree fails this test.
    DisplayList* list = displayList();
    if (!list || !list->getRoot())
        return false;
    const SObject* top = m_node.get();
    while (top->parent())
        top = top->parent();
    return top == list->getRoot();
}

namespace {

void broadcastUnder(SObject* node, mvmplus::String* type)
{
    // A node without a script object gets no event itself, but its children are still visited.
    // Parents come before their children.
    if (DisplayObject* object = DisplayObject::fromNode(node))
        object->dispatchSimpleEvent(type, false, false);
    for (SObject* child = node->firstChild(); child; child = child->nextSibling())
        broadcastUnder(child, type);
}

} // namespace

void DisplayObject::broadcastToSubtree(const char* type)
{
    // Interned once and shared by the whole walk. The event reaches this object first, even when
    // it has no node.
    mvmplus::String* interned = core()->internStringLatin1(type);
    dispatchSimpleEvent(interned, false, false);
    if (SObject* own = m_node.get()) {
        for (SObject* child = own->firstChild(); child; child = child->nextSibling())
            broadcastUnder(child, interned);
    }
}

} // namespace tapestry

namespace tapestry {

// ---- properties ----

namespace {

// Nodes measure in twips, 20 to a pixel, while scripts see pixels: x = 2.5 is stored as 50.
constexpr double kTwips = 20.0;

using Affine = Affine2D;

// The node's twips to stage twips: its placement (scroll rectangle included) and every ancestor's.
Affine concatenated(const SObject* node)
{
    Affine result;
    // The walk goes upwards and appends, so the node's own placement applies first and the
    // outermost ancestor's last. Reversed, a parent's scale would not affect the child's offset.
    for (const SObject* p = node; p; p = p->parent())
        result = result.then(NodeMatrices::placement(p));
    return result;
}

// Content before version 9 takes a stage point into a node outside every display list through the
// node alone, its ancestors left out (a player without a root movie, version 0, has no such content).
bool walksOnlyItself(const SObject* node)
{
    const CorePlayer* player = node->player();
    const int32_t version = player ? player->getContentVersion() : 0;
    return version > 0 && version < 9 && !node->getDisplayList();
}

// A stage point (twips) into the node's twips through the plane of the first 3-D node on the way
// up; false when there is none on the walk (the caller maps it flat with stageChain).
bool stageToLocalIn3D(SObject* node, double& x, double& y)
{
    // Where ancestors are left out, a 3-D node further up must not take part either; just the
    // node's own 3-D state counts.
    if (walksOnlyItself(node) && !Node3D::is3D(node))
        return false;
    return Node3D::stageToLocal(node, x, y);
}

// The matrix the flat conversion from the stage into the node inverts.
Affine stageChain(const SObject* node)
{
    return walksOnlyItself(node) ? NodeMatrices::placement(node) : concatenated(node);
}

// The bounding box of the rectangle's corners under the matrix.
SRECT mapRect(const SRECT& rect, const Affine& m)
{
    // After rotation or skew an extreme can come from a different corner than before, so the four
    // of them are mapped and compared.
    double xs[4];
    double ys[4];
    m.apply(rect.xmin, rect.ymin, xs[0], ys[0]);
    m.apply(rect.xmax, rect.ymin, xs[1], ys[1]);
    m.apply(rect.xmin, rect.ymax, xs[2], ys[2]);
    m.apply(rect.xmax, rect.ymax, xs[3], ys[3]);
    double x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
    for (int i = 1; i < 4; ++i) {
        x0 = std::min(x0, xs[i]);
        x1 = std::max(x1, xs[i]);
        y0 = std::min(y0, ys[i]);
        y1 = std::max(y1, ys[i]);
    }
    // NaN is caught first because std::clamp would let it through, and converting NaN or an
    // out-of-range double to an integer is undefined.
    auto clamp = [](double v) {
        if (std::isnan(v))
            return 0;
        return static_cast<int32_t>(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
    };
    // The order is xmin, xmax, ymin, ymax, not two corner points.
    return SRECT { clamp(x0), clamp(x1), clamp(y0), clamp(y1) };
}

// The width or height in twips of the node's bounds in its own space, 0 when they are empty.
double localSize(SObject* node, bool horizontal)
{
    MATRIX identity;
    identity.setFixedIdentity();
    SRECT bounds;
    node->calcBounds(identity, bounds, false, 0);
    if (bounds.isEmpty())
        return 0;
    // Converted to double before subtracting, so bounds near opposite ends of the 32-bit range do
    // not overflow.
    return horizontal ? double(bounds.xmax) - bounds.xmin : double(bounds.ymax) - bounds.ymin;
}

// The node's bounds with its children in stage twips (strokes included).
SRECT stageBounds(const SObject* node)
{
    MATRIX identity;
    identity.setFixedIdentity();
    SRECT local;
    const_cast<SObject*>(node)->calcBounds(identity, local, true, 0);
    // An empty rectangle is returned unmapped; mapping its corner values could turn it into one
    // that looks filled.
    return local.isEmpty() ? local : mapRect(local, concatenated(node));
}

// Twips as a whole number (truncated), NaN as 0, saturated.
int32_t saturatedTwips(double twips)
{
    if (std::isnan(twips))
        return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(twips), double(INT32_MIN), double(INT32_MAX)));
}

// Truncation of value × 20 toward zero, NaN as 0, saturated.
int32_t toTwips(double value) { return saturatedTwips(value * kTwips); }

// The root node of the root movie of the node's display list (the player's stage list for a node
// outside every list), or null.
const SObject* rootMovieNode(const SObject* node)
{
    DisplayList* list = node->getDisplayList();
    CorePlayer* owner = node->player();
    if (!list && owner && owner->stageDisplay())
        list = owner->stageDisplay()->displayList();
    ScriptPlayer* movie = list ? list->rootMovie() : nullptr;
    return movie ? movie->rootObject() : nullptr;
}

} // namespace

// Reads a property in script units. A 3-D record answers for position and rotation, while size and
// pointer position fall through to the second switch for both sorts of node. Without a node the
// answer is 0.
double DisplayObject::getNumericProperty(int32_t index)
{
    SObject* own = m_node.get();
    if (!own)
        return 0;
    if (const ProjectedSurfaceRecord* record = Node3D::record(own)) {
        switch (index) {
        case kX:
        case kY:
        case kZ:
            // Elements 12, 13 and 14 are the x, y and z translation in twips. The arithmetic
            // relies on kX being 0 and kY being 1.
            return record->matrix.m[12 + (index == kZ ? 2 : index)] / kTwips;
        case kRotation:
        case kRotationX:
        case kRotationY:
        case kRotationZ:
            // On a 3-D node rotation and rotationZ are the same value, the angle about axis 2.
            return current3D(*record).rotation[index == kRotationX ? 0 : index == kRotationY ? 1 : 2];
        default:
            break;
        }
    }
    switch (index) {
    case kX:
    case kY:
        return ClipProperties::scriptPosition(own, index == kY) / kTwips;
    case kWidth:
    case kHeight:
        return localSize(own, index == kWidth) / kTwips;
    case kRotation:
    case kRotationZ:
        // A flat node has no rotation about the z axis as a 3-D property, so kRotationZ reads 0
        // even when rotation does not.
        return index == kRotation ? ClipProperties::normalizedRotation(own->rotation) : 0;
    case kMouseX:
    case kMouseY:
        return pointerCoordinate(index == kMouseY);
    default:
        return 0;
    }
}

double DisplayObject::pointerCoordinate(bool vertical)
{
    CorePlayer* owner = player();
    if (!owner || !m_node)
        return 0;
    CorePlayer::PointerSettings& pointer = owner->pointerSettings();
    // Notes for the player that a script has asked for the pointer position.
    pointer.readByScript = true;
    double x = pointer.stageX;
    double y = pointer.stageY;
    // Through the plane of a 3-D node on the way up, else flat.
    Affine toLocal;
    // The flat mapping is tried just when no 3-D plane was found. If the chain has no inverse, for
    // instance because of a scale of 0, it is left out.
    if (!stageToLocalIn3D(m_node.get(), x, y) && stageChain(m_node.get()).invert(toLocal))
        toLocal.apply(x, y, x, y);
    return (vertical ? y : x) / kTwips;
}

// Writes a property given in script units. Depending on the node this edits the 3-D matrix,
// rebuilds it from angles and scales, or goes through ClipProperties.
void DisplayObject::setNumericProperty(int32_t index, double value)
{
    SObject* own = m_node.get();
    if (!own)
        return;
    // Writing z or one of the axis rotations turns a flat node into a 3-D one, even when the value
    // is 0. Plain x, y, rotation, width and height leave a flat node flat.
    bool makes3D = index == kZ || index == kRotationX || index == kRotationY || index == kRotationZ;
    ProjectedSurfaceRecord* record = makes3D ? ensureTransform3D(false) : Node3D::record(own);
    if (record && index != kWidth && index != kHeight) {
        if (std::isnan(value))
            value = 0;
        // Position needs no rebuild, since it sits in the matrix on its own: z = 10 writes 200
        // into element 14.
        if (index == kX || index == kY || index == kZ) {
            // The position is the translation of the 3-D matrix.
            record->matrix.m[12 + (index == kZ ? 2 : index)] = static_cast<float>(value * kTwips);
            // The stored product was computed from the old matrix and has to be worked out again.
            record->productValid = false;
            own->invalidate(SObject::kNeedsRedraw);
            reloadBoundMatrix3D();
            return;
        }
        if (index == kRotation || index == kRotationX || index == kRotationY || index == kRotationZ) {
            // Changes one angle in the cache and leaves the other angles and the scales as they
            // were; rebuild3D then makes the matrix from the full set.
            current3D(*record).rotation[index == kRotationX ? 0 : index == kRotationY ? 1 : 2] = value;
            rebuild3D(*record);
            return;
        }
    }
    if (record && (index == kWidth || index == kHeight)) {
        // The scale on the axis that makes the unscaled size the value; the other scales stay.
        if (std::isnan(value))
            value = 0;
        double size = localSize(own, index == kWidth);
        // With a size of 2000 twips, a width of 50 gives 50 * 20 / 2000, a scale of 0.5. A size of
        // 0 would divide by zero, so the scale becomes 0.
        current3D(*record).scale[index == kWidth ? 0 : 1] = size == 0 ? 0 : value * kTwips / size;
        rebuild3D(*record);
        ClipProperties::followFocus(own);
        return;
    }
    switch (index) {
    case kX:
    case kY:
    case kWidth:
    case kHeight:
        ClipProperties::setDisplayProperty(player(), own, index, value);
        break;
    case kRotation:
        // Compared with the stored angle, not with the normalized one that getNumericProperty
        // returns. Writing the stored value again has no effect on the node.
        if (value != own->rotation)
            ClipProperties::setDisplayProperty(player(), own, index, value);
        break;
    default:
        break;
    }
}

// Script scales are factors, with 1 for full size, while a flat node stores percent and alpha as
// parts of 256: an alphaMultiplier of 128 reads as 0.5. Alpha comes from the color transform on
// 3-D nodes too.
double DisplayObject::getScaleProperty(int32_t index)
{
    SObject* own = m_node.get();
    const ProjectedSurfaceRecord* record = own ? Node3D::record(own) : nullptr;
    if (record && index != kAlpha)
        return current3D(*record).scale[index == kScaleX ? 0 : index == kScaleY ? 1 : 2];
    switch (index) {
    case kScaleX:
        return own ? own->xScale / 100.0 : 0;
    case kScaleY:
        return own ? own->yScale / 100.0 : 0;
    case kAlpha:
        return own ? own->colorTransform().alphaMultiplier / 256.0 : 0;
    // A flat node is not scaled in depth, so the neutral factor 1 is the answer, with or without a
    // node.
    case kScaleZ:
        return 1.0;
    default:
        return 0;
    }
}

void DisplayObject::setScaleProperty(int32_t index, double value)
{
    SObject* own = m_node.get();
    if (!own)
        return;
    // Writing scaleZ makes the node 3-D, even with the value 1. The other indexes use a 3-D record
    // just when there already is one.
    ProjectedSurfaceRecord* record = index == kScaleZ ? ensureTransform3D(false) : Node3D::record(own);
    if (record && index != kAlpha) {
        // No 3-D scale is ever exactly 0.
        constexpr double kSmallest = 1.175494351e-36;
        if (std::isnan(value))
            value = 0;
        // A scale of 0 would make the matrix singular, so its rotations could not be recovered.
        // NaN has become 0 above and ends up as kSmallest as well.
        if (std::fabs(value) < kSmallest)
            value = kSmallest;
        current3D(*record).scale[index == kScaleX ? 0 : index == kScaleY ? 1 : 2] = value;
        rebuild3D(*record);
        return;
    }
    switch (index) {
    case kScaleX:
    case kScaleY: {
        // The flat path works in percent, so 0.5 becomes 50. An unchanged scale is dropped before
        // it reaches ClipProperties.
        double percent = value * 100.0;
        double cached = index == kScaleX ? own->xScale : own->yScale;
        if (percent != cached)
            ClipProperties::setDisplayProperty(player(), own, index, percent);
        break;
    }
    case kAlpha:
        ClipProperties::setDisplayProperty(player(), own, index, value * 100.0);
        break;
    default:
        break;
    }
}

// Makes sure that the node has a 3-D surface and returns its record; a node that is 3-D already
// keeps its matrix. Setters pass false because they invalidate the node themselves after writing.
// Null when there is no node.
ProjectedSurfaceRecord* DisplayObject::ensureTransform3D(bool invalidate)
{
    SObject* own = m_node.get();
    if (!own)
        return nullptr;
    if (!Node3D::is3D(own)) {
        Node3D::ensure3DSurface(own);
        // The new surface has to be made known along the tree, from the nearest 3-D ancestor, once
        // it exists.
        Node3D::propagate3D(own, Node3D::find3DAncestor(own));
    }
    if (invalidate)
        own->invalidate(SObject::kNeedsRedraw);
    return Node3D::record(own);
}

// Returns the angles and scales that belong to the record's matrix. They are decomposed again when
// something other than this cache has changed the matrix, such as a Matrix3D written by script.
DisplayObject::Transform3DCache& DisplayObject::current3D(const ProjectedSurfaceRecord& record)
{
    if (!m_cache3D)
        m_cache3D = std::make_unique<Transform3DCache>();
    Transform3DCache& cache = *m_cache3D;
    // The translation (elements 12 to 14) plays no part in the rotations and scales.
    bool current = true;
    // Skipping the translation lets x, y and z change without a new decomposition, which would
    // replace the script's exact angles with computed ones.
    for (int i = 0; i < 16 && current; ++i)
        current = (i >= 12 && i <= 14) || cache.source.m[i] == record.matrix.m[i];
    if (current)
        return cache;
    // Reset first, so a matrix that cannot be decomposed reads as rotation 0 and scale 1 on each
    // axis instead of keeping values from an earlier matrix.
    cache = Transform3DCache {};
    cache.source = record.matrix;
    Matrix4x4::Decomposition parts;
    if (Matrix4x4::orthonormalize(record.matrix, parts)) {
        float euler[3];
        rotationToEuler(parts.basis, euler);
        for (int axis = 0; axis < 3; ++axis) {
            // Radians to degrees, 180 divided by pi.
            cache.rotation[axis] = euler[axis] * 57.29577951308232;
            cache.scale[axis] = parts.scale[axis];
        }
    }
    return cache;
}

// Makes the matrix anew from the cached angles and scales. Callers change the cache first and
// leave the record alone, because current3D would otherwise decompose the matrix and lose the
// change.
void DisplayObject::rebuild3D(ProjectedSurfaceRecord& record)
{
    Transform3DCache& cache = current3D(record);
    constexpr double kRadians = 3.141592653589793 / 180.0;
    Matrix4x4 built;
    // Scale first, then the rotations about axes 0, 1 and 2. This order has to match the
    // decomposition in current3D, or changing one angle would disturb the others after a reload.
    Matrix4x4::scaling(built, static_cast<float>(cache.scale[0]), static_cast<float>(cache.scale[1]),
        static_cast<float>(cache.scale[2]), true);
    for (int axis = 0; axis < 3; ++axis)
        Matrix4x4::axisRotation(built, axis, cache.rotation[axis] * kRadians, false);
    // Scales and angles say nothing about position, so the translation is carried over from the
    // old matrix.
    for (int i = 12; i < 15; ++i)
        built.m[i] = record.matrix.m[i];
    record.matrix = built;
    record.productValid = false;
    // Marks the cache as belonging to the new matrix. A rotationX set to 400 therefore reads back
    // as 400 and not as 40.
    cache.source = built;
    m_node->invalidate(SObject::kNeedsRedraw);
    reloadBoundMatrix3D();
}

void DisplayObject::reloadBoundMatrix3D()
{
    // Lets a Matrix3D held by the script follow a change made through x, rotation or scale
    // properties.
    if (Matrix3DObject* bound = boundMatrix3D())
        bound->pullFromNode();
}

bool DisplayObject::getBooleanProperty(int32_t index) { return index == kVisible && m_node && m_node->isVisible(); }

void DisplayObject::setBooleanProperty(int32_t index, bool value)
{
    if (index == kVisible && m_node)
        ClipProperties::setDisplayProperty(player(), m_node.get(), kVisible, value ? 1 : 0);
}

// ---- the tree ----

mvmplus::String* DisplayObject::name() const
{
    const char* text = m_node ? m_node->instanceName() : nullptr;
    // A node without an instance name gives null, not an empty string; -1 stands for text that
    // ends at its terminator.
    return text ? core()->newStringUTF8(text, -1) : nullptr;
}

bool DisplayObject::nameEquals(mvmplus::String* name) const
{
    const char* text = m_node ? m_node->instanceName() : nullptr;
    if (!text || !name)
        return false;
    // Compares the UTF-8 text directly, without creating a script string for the node's name.
    std::string wanted;
    mvmplus::appendStringText(wanted, name);
    return wanted == text;
}

void DisplayObject::setName(mvmplus::String* value)
{
    // Checked before the node, so null is an error even on an object that has no node and would
    // ignore a valid name.
    if (!value)
        toplevel()->throwNullArgument("name");
    if (!m_node)
        return;
    if (hasFlag(kTimelinePlaced))
        playerToplevel()->throwPlayerError(mvmplus::kClassIllegalOperationError, kErrorTimelineObjectNameReadOnly, {});
    std::string text;
    mvmplus::appendStringText(text, value);
    m_node->setInstanceName(text.c_str());
}

DisplayObject* DisplayObject::stageObject() const
{
    DisplayList* list = displayList();
    if (!list || !list->getRoot() || !m_node)
        return nullptr;
    const SObject* top = m_node.get();
    while (top->parent())
        top = top->parent();
    // Climbs like isOnStage, then returns the script object of the root, or null for a tree that
    // is not attached to it.
    return top == list->getRoot() ? fromNode(top) : nullptr;
}

// Finds the nearest root, starting with the node itself: the display list's root, or a node whose
// kind is a movie root or movie copy. The search ends at the first match, even if that node has no
// script object.
DisplayObject* DisplayObject::rootObject() const
{
    DisplayList* list = displayList();
    for (SObject* p = m_node.get(); p; p = p->parent()) {
        bool isRoot = (list && p == list->getRoot()) || p->kind() == SCharacter::kMovieRoot
            || p->kind() == SCharacter::kMovieCopy;
        if (isRoot)
            return fromNode(p);
    }
    return nullptr;
}

// Returns the parent as script may see it: null if it is not a container, an error if the running
// code may not access its security context.
DisplayObject* DisplayObject::parentObject()
{
    SObject* parentNode = m_node ? m_node->parent() : nullptr;
    DisplayObject* parent = fromNode(parentNode);
    if (!parent || !dynamic_cast<DisplayObjectContainer*>(parent))
        return nullptr;
    DisplayList* list = parentNode->getDisplayList();
    // The root of the display list is handed out without comparing security contexts.
    if (list && parentNode == list->getRoot())
        return parent;
    SecurityContext* target = parent->securityContext();
    if (!target)
        return nullptr;
    PlayerToplevel* top = playerToplevel();
    SecurityContext* caller = top->currentSecurityContext();
    // Code from the parent's own context passes without the canAccess question.
    if (caller != target && !caller->canAccess(target, false)) {
        top->throwPlayerError(mvmplus::kClassSecurityError, kErrorSandboxAccess,
            { "parent", caller->getFinalUrl(), target->getFinalUrl() });
    }
    return parent;
}

// ---- coordinates and bounds ----

namespace {

// The stage bounds (twips) of the local rectangle of a 3-D node, or of a flat node inside one: its
// corners as they show through the perspective. False when the node's chain is flat or a corner
// cannot be projected.
bool projectedStageBounds(SObject* node, const SRECT& local, SRECT& out)
{
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int32_t i = 0; i < 4; ++i) {
        // The two low bits of i pick the corner: i = 2 gives xmin with ymax, i = 3 gives xmax with
        // ymax.
        double x = (i & 1) ? local.xmax : local.xmin;
        double y = (i & 2) ? local.ymax : local.ymin;
        // Gives up at the first corner without a finite projection. The output is untouched then,
        // and the caller falls back to the flat mapping.
        if (!Node3D::localToStage(node, x, y) || !std::isfinite(x) || !std::isfinite(y))
            return false;
        // The first corner sets the start values, so the zeros above do not enter the result.
        minX = i ? std::min(minX, x) : x;
        maxX = i ? std::max(maxX, x) : x;
        minY = i ? std::min(minY, y) : y;
        maxY = i ? std::max(maxY, y) : y;
    }
    // Rounded outwards so the box covers the projected shape: 10.4 to 20.1 becomes 10 to 21.
    out = { saturatedTwips(std::floor(minX)), saturatedTwips(std::ceil(maxX)), saturatedTwips(std::floor(minY)),
        saturatedTwips(std::ceil(maxY)) };
    return true;
}

} // namespace

// Measures in the object's own space and then maps to the target's, by way of the stage. Without a
// target, or with the object itself as target, the own-space result is returned. Missing nodes and
// empty bounds give a rectangle of zeros.
mvmplus::Atom DisplayObject::bounds(DisplayObject* target, bool withStrokes)
{
    PlayerToplevel* top = playerToplevel();
    double zero[4] = { 0, 0, 0, 0 };
    SObject* own = m_node.get();
    if (!own)
        return top->newRectangleFromBounds(zero);
    MATRIX identity;
    identity.setFixedIdentity();
    SRECT local;
    if (player() && player()->getContentVersion() >= 10) {
        own->calcBounds(identity, local, true, withStrokes ? 0 : 1);
    } else {
        // For content before version 10 the node's own matrix is replaced by identity while
        // measuring and put back right after, so it does not enter the bounds.
        MATRIX saved = own->matrix();
        own->matrix() = identity;
        own->calcBounds(identity, local, true, withStrokes ? 0 : 1);
        own->matrix() = saved;
    }
    if (local.isEmpty())
        return top->newRectangleFromBounds(zero);
    SObject* targetNode = target ? target->node() : own;
    if (targetNode && targetNode != own) {
        Affine toTarget;
        SRECT onStage;
        // If the target's chain cannot be inverted, for example at scale 0, the bounds stay in the
        // object's own space.
        if (concatenated(targetNode).invert(toTarget)) {
            // Through a perspective the plane's corners show on the stage first.
            local = projectedStageBounds(own, local, onStage) ? mapRect(onStage, toTarget)
                                                              : mapRect(local, concatenated(own).then(toTarget));
        }
    }
    // Left, top, right and bottom edges in pixels, not position and size: 20 to 220 twips becomes
    // 1 to 11.
    double result[4] = { local.xmin / kTwips, local.ymin / kTwips, local.xmax / kTwips, local.ymax / kTwips };
    return top->newRectangleFromBounds(result);
}

// Maps a script point between the object and the stage, leaving the result in x and y as twips.
// False means that no mapping took place, and x and y then hold the input in twips; localToGlobal
// and globalToLocal return that.
bool DisplayObject::mapPoint(PointObject* point, bool toGlobal, double& x, double& y)
{
    if (!point)
        toplevel()->throwNullArgument("point");
    double px = point->m_slots.x;
    double py = point->m_slots.y;
    // Input snaps to whole twips toward zero: 1.29 becomes 25 twips, which is 1.25 pixels. NaN
    // counts as 0.
    x = toTwips(std::isnan(px) ? 0 : px);
    y = toTwips(std::isnan(py) ? 0 : py);
    if (!m_node)
        return false;
    if (!toGlobal && stageToLocalIn3D(m_node.get(), x, y))
        return true;
    // A point of a 3-D node, or of a flat node inside one, shows through the perspective.
    double sx = x;
    double sy = y;
    // Works on copies, because the flat mapping below still needs the original point if there is
    // no perspective to go through.
    if (toGlobal && Node3D::localToStage(m_node.get(), sx, sy)) {
        x = saturatedTwips(sx);
        y = saturatedTwips(sy);
        return true;
    }
    Affine m = toGlobal ? concatenated(m_node.get()) : stageChain(m_node.get());
    if (!toGlobal && !m.invert(m))
        return false;
    m.apply(x, y, x, y);
    // The flat result is cut to whole twips again; the result of stageToLocalIn3D above is
    // returned with its fraction.
    x = std::trunc(x);
    y = std::trunc(y);
    return true;
}

mvmplus::Atom DisplayObject::localToGlobal(PointObject* point)
{
    double x = 0, y = 0;
    mapPoint(point, true, x, y);
    return playerToplevel()->newPoint(x / kTwips, y / kTwips);
}

mvmplus::Atom DisplayObject::globalToLocal(PointObject* point)
{
    double x = 0, y = 0;
    mapPoint(point, false, x, y);
    return playerToplevel()->newPoint(x / kTwips, y / kTwips);
}

mvmplus::Atom DisplayObject::globalToLocal3D(PointObject* point)
{
    if (!point)
        toplevel()->throwNullArgument("point");
    // A 3-D record counts only while a surface mode is set.
    if (!m_node || !Node3D::is3D(m_node.get()))
        toplevel()->throwArgumentError(mvmplus::kErrorInvalidParameter);
    double x = 0, y = 0;
    mapPoint(point, false, x, y);
    mvmplus::MvmCore* vm = core();
    mvmplus::ClassClosure* cls = playerToplevel()->apiClass(mvmplus::api::ClassNumber::Vector3D);
    // The third coordinate is 0 because mapPoint gives a point on the node's own plane. Slot 0 is
    // the class and is not among the 4 arguments.
    Atom argv[5] = { cls->toAtom(), mvmplus::numberAtom(vm, x / kTwips), mvmplus::numberAtom(vm, y / kTwips),
        mvmplus::numberAtom(vm, 0), mvmplus::numberAtom(vm, 1) };
    return cls->construct(4, argv);
}

// Projects a point in the object's 3-D space to the stage. Without a perspective projection the
// result is the point (0, 0).
mvmplus::Atom DisplayObject::local3DToGlobal(Vector3DObject* position)
{
    if (!position)
        toplevel()->throwNullArgument("position");
    double x = 0, y = 0;
    SObject* own = m_node.get();
    tapestry::PerspectiveRecord* projection = own ? Node3D::findPerspectiveProjection(own) : nullptr;
    // A flat node becomes 3-D here as a side effect of the query, whether or not a projection was
    // found.
    if (own)
        ensureTransform3D(false);
    if (projection) {
        const auto& slots = position->m_slots;
        // projectPoint's result goes into the new point as it is, without the division by kTwips
        // seen in localToGlobal.
        Node3D::projectPoint(own, slots.x, slots.y, slots.z, x, y);
    }
    return playerToplevel()->newPoint(x, y);
}

DisplayObject::PixelRect DisplayObject::softKeyboardArea() const
{
    PixelRect area;
    // A rectangle set by the script wins over the object's own bounds, and its values are already
    // in pixels.
    if (auto* rect = dynamic_cast<tapestry::RectangleObject*>(m_softKeyboardArea.get())) {
        const auto& slots = rect->m_slots;
        area.xmin = truncateToInt32Saturating(slots.x);
        // The edges are added before truncating: x 10.6 with width 5.6 gives 10 and 16, where
        // truncating first would give 15.
        area.xmax = truncateToInt32Saturating(slots.x + slots.width);
        area.ymin = truncateToInt32Saturating(slots.y);
        area.ymax = truncateToInt32Saturating(slots.y + slots.height);
        return area;
    }
    if (!m_node)
        return area;
    SRECT bounds = stageBounds(m_node.get());
    if (bounds.isEmpty())
        return area;
    constexpr int32_t kTwipsPerPixel = 20;
    // Integer division rounds toward zero, so 39 twips becomes 1 pixel and -30 becomes -1.
    area.xmin = bounds.xmin / kTwipsPerPixel;
    area.xmax = bounds.xmax / kTwipsPerPixel;
    area.ymin = bounds.ymin / kTwipsPerPixel;
    area.ymax = bounds.ymax / kTwipsPerPixel;
    return area;
}

// Two tests in one: a point against this object, or the stage bounds of two objects against each
// other. An object without a node hits nothing, and that is decided before the other argument is
// checked.
bool DisplayObject::hitTest(bool usePoint, double x, double y, bool shapeFlag, DisplayObject* other)
{
    SObject* own = m_node.get();
    if (!own)
        return false;
    SRECT mine = stageBounds(own);
    if (!usePoint) {
        if (!other)
            toplevel()->throwNullArgument("hitTestObject");
        if (mine.isEmpty() || !other->node())
            return false;
        SRECT theirs = stageBounds(other->node());
        if (theirs.isEmpty())
            return false;
        // Edges count, so objects that merely touch overlap: one ending at 200 twips hits one
        // starting at 200.
        return theirs.xmax >= mine.xmin && mine.xmax >= theirs.xmin && theirs.ymax >= mine.ymin
            && mine.ymax >= theirs.ymin;
    }
    int32_t px = toTwips(x);
    int32_t py = toTwips(y);
    // The shape test receives the point as given, in twips; the mapping below serves the bounds
    // test.
    if (shapeFlag)
        return hitTestShape(px, py);
    // The point is in the coordinates of the root movie's node.
    if (const SObject* root = rootMovieNode(own)) {
        double sx = px;
        double sy = py;
        // Takes the point to stage twips, the space in which stageBounds has measured this object.
        concatenated(root).apply(sx, sy, sx, sy);
        px = saturatedTwips(sx);
        py = saturatedTwips(sy);
    }
    return !mine.isEmpty() && px >= mine.xmin && px <= mine.xmax && py >= mine.ymin && py <= mine.ymax;
}

} // namespace tapestry

namespace tapestry {

bool DisplayObject::hitTestShape(int32_t x, int32_t y)
{
    return m_node && HitTesting::hitTestShapeAt(m_node.get(), player(), x, y);
}

namespace {

// The position in this list is the kind number used by the two accessors below, so the order must
// stay in line with it.
constexpr const char* kLegacyNames[DisplayObject::kLegacyPropertyCount]
    = { "useHandCursor", "enabled", "trackAsMenu", "tabEnabled", "tabChildren" };

} // namespace

// Stores two bits per kind: 0 for not set, 1 for false and 3 for true. This keeps an explicit
// false apart from a property that was left alone.
void DisplayObject::setLegacyButtonProperty(int32_t kind, bool value)
{
    if (kind < 0 || kind >= kLegacyPropertyCount)
        return;
    // For kind 2 the shift is 4, so true stores 48 and false 16. The old pair is cleared first, or
    // a change from true to false would leave 3 in place.
    uint32_t shift = 2 * static_cast<uint32_t>(kind);
    m_legacyProperties = (m_legacyProperties & ~(3u << shift)) | ((value ? 3u : 1u) << shift);
}

bool DisplayObject::legacyButtonProperty(int32_t kind, bool defaultValue) const
{
    if (kind < 0 || kind >= kLegacyPropertyCount)
        return defaultValue;
    uint32_t bits = (m_legacyProperties >> (2 * static_cast<uint32_t>(kind))) & 3u;
    // An unset pair gives the caller's default, which can differ from one use to the next.
    return bits ? bits == 3u : defaultValue;
}

// Sets the parent's property that carries this object's instance name to null, so the parent does
// not keep a removed child reachable through it. It needs the node's parent link, so it has to run
// before the node is unlinked.
void DisplayObject::clearParentSlot()
{
    SObject* own = m_node.get();
    const char* name = own ? own->instanceName() : nullptr;
    SObject* parent = own ? own->parent() : nullptr;
    auto* owner = parent ? dynamic_cast<BaseObject*>(parent->getScriptObject()) : nullptr;
    if (!name || !*name || !owner)
        return;
    // Errors of the parent's property accessors are dropped: the removal goes on.
    mvmplus::ExceptionFrame frame(core());
    try {
        Atom key = mvmplus::stringAtom(core()->internStringUTF8(name, static_cast<int32_t>(std::strlen(name))));
        Atom present = owner->getAtomProperty(key);
        // A property that is missing or already null is not written, which avoids running a setter
        // or creating a property for nothing.
        if (present != mvmplus::undefinedAtom && present != mvmplus::nullObjectAtom)
            owner->setAtomProperty(key, mvmplus::nullObjectAtom);
        // The frame is closed on both ways out: here after success, and by beginCatchFrame when an
        // accessor throws.
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
    }
}

// Looks a legacy property up by name. Unknown names and values not set give defaultValue, so a
// caller cannot tell the two apart.
bool DisplayObject::getBoolProperty(const char* name, bool defaultValue) const
{
    for (int32_t kind = 0; kind < kLegacyPropertyCount; ++kind) {
        if (std::strcmp(name, kLegacyNames[kind]) == 0)
            return legacyButtonProperty(kind, defaultValue);
    }
    return defaultValue;
}

void DisplayObject::abortWithInvalidMovieData()
{
    CorePlayer* owner = player();
    auto* playerCore = dynamic_cast<PlayerMvmCore*>(core());
    PlayerToplevel* toplevel = playerToplevel();
    if (!owner || !playerCore || !toplevel)
        return;
    // The abort is requested before the error is thrown, since the throw leaves this method.
    owner->requestAbort();
    SecurityContext* running = toplevel->currentSecurityContext();
    // The error names the running code's URL, or empty text when there is no security context or
    // URL.
    const char* url = running ? running->url().url() : nullptr;
    playerCore->throwFormattedError(toplevel->apiClass(playerCore->apiLibrary().invalidSwfError),
        kErrorMovieInvalidData, { playerCore->newStringUTF8(url ? url : "", -1) });
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::DisplayObject;
using tapestry::DisplayObjectContainer;
using tapestry::PointObject;
using tapestry::Vector3DObject;

DisplayObject* DisplayObject_root_get(DisplayObject* self) { return self->rootObject(); }
tapestry::StageObject* DisplayObject_stage_get(DisplayObject* self)
{
    return reinterpret_cast<tapestry::StageObject*>(self->stageObject());
}
String* DisplayObject_name_get(DisplayObject* self) { return self->name(); }
void DisplayObject_name_set(DisplayObject* self, String* value) { self->setName(value); }
DisplayObjectContainer* DisplayObject_parent_get(DisplayObject* self)
{
    // The static cast relies on parentObject, which returns a parent just after checking that it
    // is a DisplayObjectContainer.
    return static_cast<DisplayObjectContainer*>(self->parentObject());
}
bool DisplayObject_visible_get(DisplayObject* self) { return self->getBooleanProperty(DisplayObject::kVisible); }
void DisplayObject_visible_set(DisplayObject* self, bool value)
{
    self->setBooleanProperty(DisplayObject::kVisible, value);
}
double DisplayObject_x_get(DisplayObject* self) { return self->getNumericProperty(DisplayObject::kX); }
void DisplayObject_x_set(DisplayObject* self, double value) { self->setNumericProperty(DisplayObject::kX, value); }
double DisplayObject_y_get(DisplayObject* self) { return self->getNumericProperty(DisplayObject::kY); }
void DisplayObject_y_set(DisplayObject* self, double value) { self->setNumericProperty(DisplayObject::kY, value); }
double DisplayObject_z_get(DisplayObject* self) { return self->getNumericProperty(DisplayObject::kZ); }
double DisplayObject_scaleX_get(DisplayObject* self) { return self->getScaleProperty(DisplayObject::kScaleX); }
void DisplayObject_scaleX_set(DisplayObject* self, double value)
{
    self->setScaleProperty(DisplayObject::kScaleX, value);
}
double DisplayObject_scaleY_get(DisplayObject* self) { return self->getScaleProperty(DisplayObject::kScaleY); }
void DisplayObject_scaleY_set(DisplayObject* self, double value)
{
    self->setScaleProperty(DisplayObject::kScaleY, value);
}
double DisplayObject_scaleZ_get(DisplayObject* self) { return self->getScaleProperty(DisplayObject::kScaleZ); }
double DisplayObject_mouseX_get(DisplayObject* self) { return self->getNumericProperty(DisplayObject::kMouseX); }
double DisplayObject_mouseY_get(DisplayObject* self) { return self->getNumericProperty(DisplayObject::kMouseY); }
double DisplayObject_rotation_get(DisplayObject* self) { return self->getNumericProperty(DisplayObject::kRotation); }
void DisplayObject_rotation_set(DisplayObject* self, double value)
{
    self->setNumericProperty(DisplayObject::kRotation, value);
}
double DisplayObject_rotationX_get(DisplayObject* self) { return self->getNumericProperty(DisplayObject::kRotationX); }
double DisplayObject_rotationY_get(DisplayObject* self) { return self->getNumericProperty(DisplayObject::kRotationY); }
double DisplayObject_rotationZ_get(DisplayObject* self) { return self->getNumericProperty(DisplayObject::kRotationZ); }
double DisplayObject_alpha_get(DisplayObject* self) { return self->getScaleProperty(DisplayObject::kAlpha); }
void DisplayObject_alpha_set(DisplayObject* self, double value)
{
    self->setScaleProperty(DisplayObject::kAlpha, value);
}
double DisplayObject_width_get(DisplayObject* self) { return self->getNumericProperty(DisplayObject::kWidth); }
void DisplayObject_width_set(DisplayObject* self, double value)
{
    self->setNumericProperty(DisplayObject::kWidth, value);
}
double DisplayObject_height_get(DisplayObject* self) { return self->getNumericProperty(DisplayObject::kHeight); }
void DisplayObject_height_set(DisplayObject* self, double value)
{
    self->setNumericProperty(DisplayObject::kHeight, value);
}
PointObject* DisplayObject_globalToLocal(DisplayObject* self, PointObject* point)
{
    // Unwraps the atom made by newPoint; the static cast holds because the method returns nothing
    // else.
    return static_cast<PointObject*>(atomObject(self->globalToLocal(point)));
}
PointObject* DisplayObject_localToGlobal(DisplayObject* self, PointObject* point)
{
    return static_cast<PointObject*>(atomObject(self->localToGlobal(point)));
}
tapestry::RectangleObject* DisplayObject_getBounds(DisplayObject* self, DisplayObject* targetCoordinateSpace)
{
    // getBounds and getRect differ in the flag alone: true includes strokes, false leaves them
    // out.
    return reinterpret_cast<tapestry::RectangleObject*>(atomObject(self->bounds(targetCoordinateSpace, true)));
}
tapestry::RectangleObject* DisplayObject_getRect(DisplayObject* self, DisplayObject* targetCoordinateSpace)
{
    return reinterpret_cast<tapestry::RectangleObject*>(atomObject(self->bounds(targetCoordinateSpace, false)));
}
Vector3DObject* DisplayObject_globalToLocal3D(DisplayObject* self, PointObject* point)
{
    // A flat object does not get this far, because globalToLocal3D throws for it.
    return static_cast<Vector3DObject*>(atomObject(self->globalToLocal3D(point)));
}
tapestry::PointObject* DisplayObject_local3DToGlobal(DisplayObject* self, Vector3DObject* point3d)
{
    return static_cast<tapestry::PointObject*>(atomObject(self->local3DToGlobal(point3d)));
}
bool DisplayObject__hitTest(
    DisplayObject* self, bool useXY, double x, double y, bool useShape, DisplayObject* hitTestObject)
{
    return self->hitTest(useXY, x, y, useShape, hitTestObject);
}

} // namespace mvmplus::api::native

namespace mvmplus::api::native {

using tapestry::DisplayObject;

// The setters from here on turn a flat node into a 3-D one, unlike those for x, y, scaleX, scaleY
// and rotation.
void DisplayObject_z_set(DisplayObject* self, double value) { self->setNumericProperty(DisplayObject::kZ, value); }
void DisplayObject_scaleZ_set(DisplayObject* self, double value)
{
    self->setScaleProperty(DisplayObject::kScaleZ, value);
}
void DisplayObject_rotationX_set(DisplayObject* self, double value)
{
    self->setNumericProperty(DisplayObject::kRotationX, value);
}
void DisplayObject_rotationY_set(DisplayObject* self, double value)
{
    self->setNumericProperty(DisplayObject::kRotationY, value);
}
void DisplayObject_rotationZ_set(DisplayObject* self, double value)
{
    self->setNumericProperty(DisplayObject::kRotationZ, value);
}

} // namespace mvmplus::api::native
