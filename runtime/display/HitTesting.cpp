#include "runtime/display/HitTesting.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/ScriptObject.h"

#include "runtime/display/MovieTextField.h"
#include "runtime/display/Node3D.h"
#include "runtime/display/NodeMatrices.h"
#include "runtime/display/RenderObjectBuilder.h"
#include "runtime/movie/ButtonStates.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/NearSearch.h"
#include "runtime/movie/NodeScriptObject.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/Scale9Mapping.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/QuadraticCurve.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RenderContext.h"
#include "runtime/text/NodeTextField.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tapestry {

namespace {

// A node drawn through a surface of its own hits only inside the surface's place in its parent target
// and, with a scroll rectangle, inside its scroll clip. Inside, the node and its descendants are
// tested in the space they are drawn in: the surface's (its content matrix, or its placement with
// the point moved by its origin), or, for a surface drawn directly, under its scroll offset.
bool throughSurface(SObject* node, RenderContext& context, SPOINT& point)
{
    DisplaySurface* own = node->surfaceModeActive() ? node->filterSurface() : nullptr;
    if (!own || !node->getDisplayList())
        return true;
    // A 3-D node drawn as a plane: the point goes through its projection onto the plane; a flat 3-D
    // node out of view is not hit.
    if (const ProjectedSurfaceRecord* record = own->record3D()) {
        // A 3-D container drawn through its bitmap holds its flat content and its children's planes
        // there: inside the bitmap's place the point moves into the bitmap, the content is tested
        // under its content matrix, and each child takes the point through its own plane.
        if (record->kind == ProjectedSurfaceRecord::kContainer && own->enabled()) {
            const SRECT& place = own->placementRect;
            if (place.isEmpty() || point.x < place.xmin || point.x >= place.xmax || point.y < place.ymin
                || point.y >= place.ymax)
                return false;
            point.x -= own->originX;
            point.y -= own->originY;
            context.matrix = own->contentMatrix;
            return true;
        }
        // Children projected one by one take the point as it is, each through its own plane.
        if (record->projectsChildren)
            return true;
        if (own->enabled() && own->drawsAsPlane())
            return Node3D::mapPointThroughProjection(*record, node, context.matrix, point, point);
        if (record->kind == ProjectedSurfaceRecord::kFlattened && !record->projectsChildren && !record->inView())
            return false;
    }
    return own->hitTestPoint(
        context.matrix, point, NodeMatrices::getCacheAsBitmapMatrix(node) != nullptr, !own->enabled());
}

// The flag that ends the walk for a button-mode ancestor.
constexpr uint32_t kEndsButtonModeWalk = 0x80;
// The record flag of a button's hit-test state.
constexpr uint8_t kHitTestState = 0x08;

// Raises the player's busy count for the outermost traversal, so that render objects built while it
// runs take the software form, and lowers it again on every way out.
class HitTestScope {
public:
    explicit HitTestScope(SObject* node)
        : m_player(node->player())
    {
        if (m_player && m_player->busyCount() == 0)
            m_player->changeBusyCount(0);
        else
            m_player = nullptr;
    }
    ~HitTestScope()
    {
        if (m_player)
            m_player->changeBusyCount(1);
    }
    HitTestScope(const HitTestScope&) = delete;
    HitTestScope& operator=(const HitTestScope&) = delete;

private:
    CorePlayer* m_player;
};

// Puts a node's cached bounds back when a test that recomputed them ends.
class SavedBounds {
public:
    explicit SavedBounds(SObject* node)
        : m_node(node)
        , m_bounds(node->boundsCache())
    {
    }
    ~SavedBounds() { m_node->setBoundsCache(m_bounds); }
    SavedBounds(const SavedBounds&) = delete;
    SavedBounds& operator=(const SavedBounds&) = delete;

private:
    SObject* m_node;
    SRECT m_bounds;
};

RasterHost* hostOf(const SObject* node)
{
    if (RRaster* raster = node->getRaster())
        return raster->host;
    DisplayList* list = node->getDisplayList();
    return list && list->raster() ? list->raster()->host : nullptr;
}

bool contains(const SRECT& r, SPOINT p)
{
    return !r.isEmpty() && p.x >= r.xmin && p.x <= r.xmax && p.y >= r.ymin && p.y <= r.ymax;
}

bool isSpriteKind(int32_t kind) { return kind == SCharacter::kSprite || kind == SCharacter::kMovieCopy; }

bool runsBytecode(const SObject* node) { return node->movie() && node->movie()->isBytecodeContent(); }

NodeScriptObject* scriptOf(const SObject* node) { return node ? node->nodeScriptObject() : nullptr; }

// A node whose script object has mouseChildren clear keeps pointer input from its children.
bool blocksChildren(const SObject* node)
{
    NodeScriptObject* object = scriptOf(node);
    return object && !object->mouseChildren();
}

SObject* displayRootOf(const SObject* node)
{
    DisplayList* list = node->getDisplayList();
    return list ? list->getRoot() : nullptr;
}

// The parent's or the display list root's mouseChildren is clear.
bool childrenBlockedAbove(const SObject* node)
{
    return blocksChildren(node->parent()) || blocksChildren(displayRootOf(node));
}

SObject* firstBeyond(SObject* node, int32_t clipDepth)
{
    SObject* sibling = node->nextSibling();
    while (sibling && sibling->depth() <= clipDepth)
        sibling = sibling->nextSibling();
    return sibling;
}

RenderContext extended(const RenderContext& parent, const SObject* node)
{
    RenderContext context = parent;
    MATRIX matrix = node->matrix();
    context.concat(matrix, &node->colorTransform());
    return context;
}

// The point in the node's own coordinates (the inverse of its context); false for a singular matrix.
bool toLocal(const SObject* node, const RenderContext& context, SPOINT point, MATRIX& inverse, SPOINT& local)
{
    if (!MATRIX::invert(context.matrix, inverse, hostOf(node)))
        return false;
    inverse.transformPoint(point, local);
    return true;
}

// The candidate of a nested search, offered to the caller's record credited to node; node becomes
// the record's container when the best changed and none was set.
void mergeNested(NearSearch* search, const NearSearch& nested, SObject* node)
{
    if (!search || !nested.best)
        return;
    NearCandidate candidate(search->point, search->limit);
    candidate.nearest = nested.bestPoint;
    candidate.distance = nested.bestDistance;
    SObject* before = search->best;
    search->offer(node, candidate);
    if (search->best != before && !search->container)
        search->container = node;
}

// The winding count of the point over the node's edges (the node's own context) and, recursively,
// its children's.
void addWinding(SObject* node, const RenderContext& context, SPOINT point, int32_t mode, int32_t& counter)
{
    RenderContext build = context;
    RenderObjectBuilder::buildRenderObjects(node, build, nullptr, true, mode != 0);
    for (const REdge* edge = node->edges; edge; edge = edge->next) {
        if (point.y < edge->anchor1y || point.y >= edge->anchor2y || !edge->fill1 || edge->fill2)
            continue;
        QuadraticCurve curve;
        curve.set(
            { edge->anchor1x, edge->anchor1y }, { edge->controlx, edge->controly }, { edge->anchor2x, edge->anchor2y });
        curve.isLine = edge->isLine;
        if (curve.crossings(point) & 1)
            counter += edge->dir;
    }
    for (SObject* child = node->firstChild(); child; child = child->nextSibling())
        addWinding(child, extended(context, child), point, mode, counter);
}

// Content of version 5 and older tests clip shapes with their fill rules: the node or a descendant.
bool shapeInside(SObject* node, const RenderContext& context, const Scale9Mapping* scale9, SPOINT point)
{
    SavedBounds saved(node);
    MATRIX matrix = context.matrix;
    NodeMatrices::updateBoundsCache(node, matrix);
    if (HitTesting::hitTestShape(node, context, scale9, point, nullptr, false))
        return true;
    for (SObject* child = node->firstChild(); child; child = child->nextSibling()) {
        if (shapeInside(child, extended(context, child), nullptr, point))
            return true;
    }
    return false;
}

// Whether the point lies inside the node's clip shape (the node's own context).
bool clipInside(SObject* node, const RenderContext& context, const Scale9Mapping* scale9, SPOINT point, int32_t mode,
    int32_t* counter)
{
    if (node->getVersion() <= 5)
        return shapeInside(node, context, scale9, point);
    int32_t local = 0;
    int32_t& count = counter ? *counter : local;
    addWinding(node, context, point, mode, count);
    return count != 0;
}

// The prologue both traversals share: false when the node's mask keeps the point out. A mask node
// itself turns the shape mode to button-shape mode.
bool passesMask(SObject* node, SPOINT point, int32_t& shapeMode)
{
    SObject* mask = node->maskPartner();
    if (node->flags() & SObject::kIsMask) {
        shapeMode = 1;
        return true;
    }
    if (!mask)
        return true;
    RenderContext maskContext;
    NodeMatrices::concatenatedMatrixTo(node, mask, maskContext, false, false, false, false);
    return HitTesting::hitTestClipLayer(mask, maskContext, nullptr, point, 1, nullptr) != nullptr;
}

struct MouseSearch {
    SPOINT point;
    SPOINT untransformed;
    NearSearch* search;
    bool buttonShapeMode;
    bool enterOlderSprites;
};

void searchChildren(SObject* node, SObject*& result, const RenderContext& context, const Scale9Mapping* scale9,
    const MouseSearch& s, bool firstPassOnly)
{
    for (SObject* child = node->firstChild(); child;) {
        if (child->clipDepth()) {
            child = HitTesting::hitTestClipLayer(child, context, scale9, s.point, 0, nullptr);
            continue;
        }
        HitTesting::findMouseTarget(
            child, result, context, scale9, s.point, s.untransformed, s.search, s.buttonShapeMode, s.enterOlderSprites);
        child = child->nextSibling();
    }
    if (firstPassOnly)
        return;
    for (SObject* child = node->firstChild(); child;) {
        if (!child->clipDepth()) {
            child = child->nextSibling();
            continue;
        }
        HitTesting::findMouseTarget(
            child, result, context, scale9, s.point, s.untransformed, s.search, true, s.enterOlderSprites);
        child = firstBeyond(child, child->clipDepth());
    }
}

// node (or the hit area standing for it, tested with invisible nodes) hit as a whole, with a fresh
// copy of the search whose candidate is merged back credited to node.
bool hitsAsWhole(SObject* node, SObject* hitArea, const RenderContext& parentContext, const Scale9Mapping* scale9,
    const MouseSearch& s)
{
    NearSearch nested = s.search ? *s.search : NearSearch();
    NearSearch* nestedSearch = s.search ? &nested : nullptr;
    SObject* hit = nullptr;
    if (hitArea) {
        // The hit area is tested where it stands in the tree.
        RenderContext areaContext;
        if (!NodeMatrices::parentRenderContext(hitArea, areaContext, nullptr, false))
            return false;
        HitTesting::hitTest(hitArea, hit, areaContext, nullptr, s.point, s.untransformed, nestedSearch, true,
            s.buttonShapeMode, nullptr);
    } else {
        HitTesting::hitTest(node, hit, parentContext, scale9, s.point, s.untransformed, nestedSearch, false,
            s.buttonShapeMode, nullptr);
    }
    mergeNested(s.search, nested, node);
    return hit != nullptr;
}

// The nodes of a subtree shown nowhere borrow a surface for a test: those without one take it and
// give it back (with the render objects built on it) when the borrow ends, so that no node off the
// tree keeps a reference to the display's surface.
class BorrowedSurface {
public:
    BorrowedSurface(SObject* top, DisplaySurface* surface)
    {
        if (surface)
            lend(top, surface);
    }
    ~BorrowedSurface()
    {
        for (SObject* node : m_borrowers) {
            node->freeRenderObjects();
            node->setSurface(nullptr);
        }
    }
    BorrowedSurface(const BorrowedSurface&) = delete;
    BorrowedSurface& operator=(const BorrowedSurface&) = delete;

private:
    void lend(SObject* node, DisplaySurface* surface)
    {
        if (!node->surface()) {
            surface->addRef();
            node->setSurface(surface);
            m_borrowers.push_back(node);
        }
        for (SObject* child = node->firstChild(); child; child = child->nextSibling())
            lend(child, surface);
    }

    std::vector<SObject*> m_borrowers;
};

// A script-side button is hit through its hit-test state object, tested under the button's context.
bool scriptButtonHit(SObject* button, const RenderContext& context, const MouseSearch& s)
{
    NodeScriptObject* object = scriptOf(button);
    if (!object || !object->mouseEnabled() || childrenBlockedAbove(button))
        return false;
    SObject* state = object->hitTestStateNode();
    if (!state)
        return false;
    // A state object shown nowhere is tested where the button draws.
    BorrowedSurface borrowed(state, button->surface());
    SavedBounds saved(state);
    MATRIX stateMatrix = state->matrix();
    RenderContext stateContext = context;
    stateContext.concat(stateMatrix, nullptr);
    NodeMatrices::updateBoundsCache(state, stateContext.matrix);
    // Render objects built under another context are not reused for this one.
    state->freeRenderObjects();
    NearSearch nested = s.search ? *s.search : NearSearch();
    SObject* hit = nullptr;
    HitTesting::hitTest(
        state, hit, context, nullptr, s.point, s.untransformed, s.search ? &nested : nullptr, true, 0, nullptr);
    mergeNested(s.search, nested, button);
    return hit != nullptr;
}

// An older button is hit through the hit-test state records of its character: each is tested on a
// temporary node released after its test (a text field's with a field of its own); the first hit
// ends the reading.
bool olderButtonHit(SObject* button, const RenderContext& context, const MouseSearch& s)
{
    ScriptPlayer* movie = button->movie();
    SCharacter* character = button->character();
    if (!movie || !character)
        return false;
    bool hit = false;
    readButtonRecords(character, button->getVersion(), [&](const ButtonRecord& record) {
        if (hit || !(record.flags & kHitTestState))
            return;
        SCharacter* shown = movie->findCharacter(record.characterId);
        if (!shown || shown == character)
            return;
        SObject* temporary = SObject::create(button->player());
        temporary->setCharacter(shown);
        temporary->setMovie(movie);
        // A text field is tested through a field of its own (released with the node).
        if (temporary->kind() == SCharacter::kEditText)
            MovieTextField::create(temporary);
        if (DisplaySurface* surface = button->surface()) {
            surface->addRef();
            temporary->setSurface(surface);
        }
        temporary->setDepth(button->depth() + record.depth);
        temporary->setMatrix(record.matrix);
        RenderContext recordContext = context;
        MATRIX recordMatrix = record.matrix;
        recordContext.concat(recordMatrix, nullptr);
        NodeMatrices::updateBoundsCache(temporary, recordContext.matrix);
        NearCandidate candidate;
        if (s.search)
            candidate = NearCandidate(s.point, s.search->limit);
        hit = HitTesting::hitTestShape(
                  temporary, recordContext, nullptr, s.point, s.search ? &candidate : nullptr, false)
            != 0;
        if (s.search && candidate.distance < candidate.limit)
            s.search->offer(button, candidate);
        temporary->destroy();
    });
    return hit;
}

} // namespace

HitTesting::Hooks& HitTesting::hooks()
{
    static Hooks hooks;
    return hooks;
}

SObject* HitTesting::classicHitArea(SObject* node)
{
    CorePlayer* player = node ? node->player() : nullptr;
    ClassicPlayer* classic = player ? player->existingClassicPlayer() : nullptr;
    ClipScriptObject* peer = classic ? clipPeerOf(*classic, node, false) : nullptr;
    if (!peer)
        return nullptr;
    ClassicPlayer::ContextScope scope(*classic, classic->clipSecurityContext(node));
    ScriptAtom value;
    GetMemberByName(*classic, peer, "hitArea", &value);
    auto* area = static_cast<SObject*>(value.toScriptThread());
    value.release();
    return area;
}

// ---- Geometry ----

void HitTesting::matrixAxisLengths(const MATRIX& matrix, int32_t out[2])
{
    auto fixed = [](double a, double b) {
        double length = std::sqrt(a * a + b * b) * 65536.0;
        return static_cast<int32_t>(std::min(length, 2147483647.0));
    };
    out[0] = fixed(matrix.getA(), matrix.getB());
    out[1] = fixed(matrix.getC(), matrix.getD());
}

SPOINT HitTesting::clampPointToRect(const SRECT& rect, SPOINT point)
{
    return { std::clamp(point.x, rect.xmin, std::max(rect.xmin, rect.xmax)),
        std::clamp(point.y, rect.ymin, std::max(rect.ymin, rect.ymax)) };
}

bool HitTesting::withinSearchRadius(const MATRIX& matrix, int32_t limit, SPOINT point, const SRECT& rect)
{
    int32_t lengths[2];
    matrixAxisLengths(matrix, lengths);
    auto grow = [limit](int32_t length, int32_t lo, int32_t hi) {
        int64_t h = (int64_t { limit } * length + 0x8000) >> 16;
        h -= (int64_t { hi } - lo) / 2;
        return std::max<int64_t>(h, 0);
    };
    const int64_t hx = grow(lengths[0], rect.xmin, rect.xmax);
    const int64_t hy = grow(lengths[1], rect.ymin, rect.ymax);
    return point.x >= rect.xmin - hx && point.x <= rect.xmax + hx && point.y >= rect.ymin - hy
        && point.y <= rect.ymax + hy;
}

bool HitTesting::nearestEdgeEndpoint(const REdge* edges, SPOINT point, SPOINT& out)
{
    bool found = false;
    int64_t best = 0;
    auto consider = [&](int32_t x, int32_t y) {
        const int64_t dx = int64_t { x } - point.x;
        const int64_t dy = int64_t { y } - point.y;
        const int64_t squared = dx * dx + dy * dy;
        if (squared == 0 || (found && squared >= best))
            return;
        found = true;
        best = squared;
        out = { x, y };
    };
    for (const REdge* edge = edges; edge; edge = edge->next) {
        consider(edge->anchor1x, edge->anchor1y);
        consider(edge->anchor2x, edge->anchor2y);
    }
    return found;
}

// ---- Per-node tests ----

int32_t HitTesting::hitTestShape(SObject* node, const RenderContext& context, const Scale9Mapping* scale9, SPOINT point,
    NearCandidate* candidate, bool buttonShapeMode)
{
    const int32_t kind = node->kind();
    if (kind == SCharacter::kTextLine || kind == SCharacter::kEditText) {
        if (kind == SCharacter::kEditText && !node->richEdit())
            return 0;
        MATRIX inverse;
        SPOINT local;
        if (!toLocal(node, context, point, inverse, local))
            return 0;
        SRECT bounds;
        node->getBounds(0, bounds);
        if (contains(bounds, local))
            return 1;
        if (candidate && !bounds.isEmpty() && withinSearchRadius(inverse, candidate->limit, local, bounds)) {
            SPOINT nearest = clampPointToRect(bounds, local);
            context.matrix.transformPoint(nearest, nearest);
            candidate->consider(nearest);
        }
        return 0;
    }
    if (buttonShapeMode) {
        if (!node->wantsButtonEvents())
            return 0;
        return clipInside(node, context, scale9, point, 1, nullptr) ? 1 : 0;
    }
    const SRECT& bounds = node->boundsCache();
    if (contains(bounds, point)) {
        RenderContext build = context;
        RenderObjectBuilder::buildRenderObjects(node, build, scale9, true, false);
        const bool hit = hitTestEdges(node->edges, node->fills, point);
        SPOINT nearest;
        if (candidate && nearestEdgeEndpoint(node->edges, point, nearest))
            candidate->consider(nearest);
        return hit ? 1 : 0;
    }
    if (!candidate || bounds.isEmpty())
        return 0;
    const int32_t limit = candidate->limit;
    const int64_t hx = std::max<int64_t>(0, limit - (int64_t { bounds.xmax } - bounds.xmin) / 2);
    const int64_t hy = std::max<int64_t>(0, limit - (int64_t { bounds.ymax } - bounds.ymin) / 2);
    if (point.x < bounds.xmin - hx || point.x > bounds.xmax + hx || point.y < bounds.ymin - hy
        || point.y > bounds.ymax + hy)
        return 0;
    RenderContext build = context;
    RenderObjectBuilder::buildRenderObjects(node, build, scale9, true, false);
    SPOINT nearest;
    if (nearestEdgeEndpoint(node->edges, point, nearest))
        candidate->consider(nearest);
    return 0;
}

SObject* HitTesting::hitTestClipLayer(SObject* node, const RenderContext& context, const Scale9Mapping* scale9,
    SPOINT point, int32_t mode, int32_t* counter)
{
    const bool inside = clipInside(node, extended(context, node), scale9, point, mode, counter);
    if (mode == 1)
        return inside ? node : nullptr;
    return inside ? node->nextSibling() : firstBeyond(node, node->clipDepth());
}

// ---- Traversals ----

void HitTesting::hitTest(SObject* node, SObject*& result, const RenderContext& parentContext,
    const Scale9Mapping* scale9, SPOINT point, SPOINT untransformedPoint, NearSearch* search, bool includeInvisible,
    int32_t shapeMode, std::vector<SObject*>* hits)
{
    if (!node->isVisible() && !includeInvisible)
        return;
    HitTestScope scope(node);
    if (!passesMask(node, point, shapeMode))
        return;

    RenderContext context = extended(parentContext, node);
    if (!throughSurface(node, context, point))
        return;
    {
        SavedBounds saved(node);
        MATRIX matrix = context.matrix;
        NodeMatrices::updateBoundsCache(node, matrix);
        NearCandidate candidate;
        if (search)
            candidate = NearCandidate(point, search->limit);
        if (hitTestShape(node, context, scale9, point, search ? &candidate : nullptr, shapeMode == 1)) {
            result = node;
            if (hits && node->getScriptObject())
                hits->push_back(node);
        }
        if (search && candidate.distance < candidate.limit)
            search->offer(node, candidate);
    }

    for (SObject* child = node->firstChild(); child;) {
        if (child->clipDepth()) {
            child = hitTestClipLayer(child, context, scale9, point, 0, nullptr);
            continue;
        }
        hitTest(child, result, context, scale9, point, untransformedPoint, search, includeInvisible, shapeMode, hits);
        child = child->nextSibling();
    }
    for (SObject* child = node->firstChild(); child;) {
        if (!child->clipDepth()) {
            child = child->nextSibling();
            continue;
        }
        hitTest(child, result, context, scale9, point, untransformedPoint, search, includeInvisible, 1, hits);
        child = firstBeyond(child, child->clipDepth());
    }
}

void HitTesting::findMouseTarget(SObject* node, SObject*& result, const RenderContext& parentContext,
    const Scale9Mapping* scale9, SPOINT point, SPOINT untransformedPoint, NearSearch* search, bool buttonShapeMode,
    bool enterOlderSprites)
{
    if (!node->isVisible())
        return;
    HitTestScope scope(node);
    int32_t shapeMode = buttonShapeMode ? 1 : 0;
    if (!passesMask(node, point, shapeMode))
        return;
    RenderContext context = extended(parentContext, node);
    if (!throughSurface(node, context, point))
        return;
    const MouseSearch s { point, untransformedPoint, search, shapeMode == 1, enterOlderSprites };
    // A grid of the node's own maps its descendants.
    Scale9Mapping record;
    const Scale9Mapping* childScale9 = scale9;
    if (!node->scale9Grid().isEmpty())
        childScale9
            = node->prepareScale9(hostOf(node), parentContext.matrix, record, const_cast<Scale9Mapping*>(scale9));

    const int32_t kind = node->kind();
    const bool bytecode = runsBytecode(node);
    NodeScriptObject* object = scriptOf(node);
    NodeTextField* field = kind == SCharacter::kEditText ? node->richEdit() : nullptr;
    const uint32_t fieldFlags = field ? field->fieldFlags() : 0;
    bool revertForLinks = false;
    SObject* beforeChildren = result;
    SPOINT local { 0, 0 };
    auto linkUnderPoint = [&]() {
        MATRIX inverse;
        return field && toLocal(node, context, point, inverse, local) && field->linkAtPoint(local.x, local.y);
    };

    if (kind == SCharacter::kEditText) {
        if (bytecode) {
            if ((object && !object->mouseEnabled()) || childrenBlockedAbove(node))
                return;
            if ((fieldFlags & NodeTextField::kFromStaticText) && (fieldFlags & NodeTextField::kNotSelectable)) {
                if (linkUnderPoint())
                    result = node;
                return;
            }
            if (isButtonChild(node))
                return;
        }
        if (!(fieldFlags & NodeTextField::kNotSelectable) || bytecode) {
            MATRIX inverse;
            SRECT bounds;
            node->getBounds(0, bounds);
            if (toLocal(node, context, point, inverse, local) && contains(bounds, local)) {
                result = node;
                if (!field || !field->hasEmbeddedImages())
                    return;
                beforeChildren = result;
                revertForLinks = true;
            }
        } else if (linkUnderPoint()) {
            result = node;
            return;
        }
    }

    if (!object && !bytecode) {
        if (enterOlderSprites && isSpriteKind(kind) && node->movie()) {
            SObject* childTarget = nullptr;
            searchChildren(node, childTarget, context, childScale9, s, true);
            if (childTarget && !isSpriteKind(childTarget->kind())) {
                result = childTarget;
                return;
            }
            NearSearch nested = search ? *search : NearSearch();
            SObject* hit = nullptr;
            hitTest(node, hit, parentContext, scale9, point, untransformedPoint, search ? &nested : nullptr, false,
                s.buttonShapeMode, nullptr);
            if (hit)
                result = node;
            else if (childTarget)
                result = childTarget;
            return;
        }
        if (node->wantsButtonEvents()) {
            SObject* area = hooks().olderHitArea ? hooks().olderHitArea(node) : nullptr;
            if (hitsAsWhole(node, area, parentContext, scale9, s))
                result = node;
            return;
        }
    } else if (isSpriteKind(kind) && node->movie() && bytecode) {
        if (childrenBlockedAbove(node) || isButtonChild(node))
            return;
        if (object && object->mouseChildren()) {
            SObject* childTarget = nullptr;
            NearSearch nested = search ? *search : NearSearch();
            MouseSearch inner = s;
            inner.search = search ? &nested : nullptr;
            searchChildren(node, childTarget, context, childScale9, inner, false);
            if (childTarget) {
                result = childTarget;
                if (search)
                    *search = nested;
                return;
            }
        }
        if (object && (!object->mouseEnabled() || kind == SCharacter::kMovieCopy))
            return;
        if (hitsAsWhole(node, object ? object->hitAreaNode() : nullptr, parentContext, scale9, s))
            result = node;
        return;
    }

    if (kind == SCharacter::kTextLine && hitsAsWhole(node, nullptr, parentContext, scale9, s))
        result = node;
    if (kind == SCharacter::kButton) {
        const bool hit = bytecode ? scriptButtonHit(node, context, s) : olderButtonHit(node, context, s);
        if (hit)
            result = node;
    }
    searchChildren(node, result, context, childScale9, s, false);

    if (revertForLinks && result && result != beforeChildren && !result->wantsButtonEvents()
        && result->kind() != SCharacter::kButton && linkUnderPoint())
        result = beforeChildren;
}

bool HitTesting::isButtonChild(const SObject* node)
{
    const SObject* parent = node->parent();
    if (!parent)
        return false;
    if (parent->kind() == SCharacter::kButton)
        return true;
    NodeScriptObject* object = scriptOf(parent);
    return object && object->isSimpleButton();
}

bool HitTesting::hasButtonModeAncestor(const SObject* node)
{
    const SObject* root = displayRootOf(node);
    for (const SObject* parent = node->parent(); parent && parent != root; parent = parent->parent()) {
        if (parent->flags() & kEndsButtonModeWalk)
            break;
        NodeScriptObject* object = scriptOf(parent);
        if (object && object->isSprite() && object->buttonMode())
            return true;
    }
    return false;
}

bool HitTesting::hitTestShapeAt(SObject* node, CorePlayer* player, int32_t x, int32_t y)
{
    DisplayList* list = node->getDisplayList();
    // Only a player with a stage tests shapes; a node without a parent holds no point.
    if ((!list && !(player && player->stageDisplay())) || !node->parent())
        return false;
    SPOINT point { x, y };
    if (list) {
        // The point is in the coordinates of the list's root, then taken to its device space.
        SPOINT stagePoint;
        list->getRoot()->matrix().transformPoint(point, stagePoint);
        list->stageMatrix().transformPoint(stagePoint, point);
    }
    RenderContext context;
    NodeMatrices::parentRenderContext(node, context, nullptr, false);
    SObject* hit = nullptr;
    hitTest(node, hit, context, nullptr, point, point, nullptr, false, 0, nullptr);
    return hit != nullptr;
}

} // namespace tapestry
