#include "runtime/stage/PointerDrag.h"

#include "runtime/display/Affine2D.h"
#include "runtime/display/Node3D.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TargetPath.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/render/bitmaps/Matrix4x4.h"
#include "runtime/render/bitmaps/ProjectedSurface.h"
#include "runtime/render/raster/MATRIX.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tapestry {

namespace {

// Clamped into the 32-bit range (a NaN gives 0): a far-away bound must not wrap around.
int32_t toTwips(double pixels)
{
    double twips = std::trunc(pixels * 20);
    if (!(twips == twips))
        return 0;
    return static_cast<int32_t>(std::clamp(twips, -2147483648.0, 2147483647.0));
}

// A movie clip of the older script model (a sprite whose movie carries no bytecode).
bool isOlderModelClip(const SObject* node)
{
    const ScriptPlayer* movie = node->movie();
    return node->kind() == SCharacter::kSprite && movie && !movie->isBytecodeContent();
}

// The display root of the running code's movie, or null.
const SObject* runningCodeRoot(const SObject* node)
{
    CorePlayer* player = node->player();
    SecurityContext* context = player ? player->securityContexts().current() : nullptr;
    ScriptPlayer* movie = context ? context->getScriptPlayer() : nullptr;
    return movie ? movie->rootObject() : nullptr;
}

// Whether the node hangs under the root of its display list.
bool onDisplayList(SObject* node, DisplayList* list)
{
    SObject* top = node;
    while (top->parent())
        top = top->parent();
    return list && top == list->getRoot();
}

// A player that is closing moves no dragged node and looks for no drop target.
bool playerClosing(const SObject* node)
{
    CorePlayer* player = node->player();
    return player && player->isClosing();
}

} // namespace

PointerDrag::PointerDrag(tbgc::GC* gc)
    : GCRoot(gc, Exact {})
{
}

PointerDrag::~PointerDrag() = default;

bool PointerDrag::gcTrace(tbgc::GC* gc)
{
    if (m_target)
        gc->markObject(m_target);
    return false;
}

void PointerDrag::start(SObject* node, const SPOINT& pointer, bool lockCenter, bool hasBounds, double left, double top,
    double right, double bottom)
{
    if (!node)
        return;
    if (m_target && m_target != node)
        m_target->clearFlags(kDragged | kLockCenter);
    m_target = node;
    m_active = true;
    m_touchPoint = -1;
    node->setFlags(kDragged);
    if (lockCenter)
        node->setFlags(kLockCenter);
    else
        node->clearFlags(kLockCenter);
    m_anchor = pointer;
    if (hasBounds) {
        int32_t x1 = toTwips(left);
        int32_t x2 = toTwips(right);
        int32_t y1 = toTwips(top);
        int32_t y2 = toTwips(bottom);
        m_bounds = SRECT { std::min(x1, x2), std::max(x1, x2), std::min(y1, y2), std::max(y1, y2) };
    } else {
        m_bounds = SRECT::empty();
    }
}

void PointerDrag::stop()
{
    if (m_target)
        m_target->clearFlags(kDragged | kLockCenter);
    m_target = nullptr;
    m_active = false;
    m_touchPoint = -1;
}

void PointerDrag::updateDropTarget(const SPOINT& point)
{
    if (!m_target || playerClosing(m_target))
        return;
    DisplayList* list = m_target->getDisplayList();
    SObject* hit = nullptr;
    if (list) {
        // Hidden for one hit test so that the object under the dragged one is found.
        bool visible = m_target->isVisible();
        m_target->setVisible(false);
        hit = list->objectAtPoint(point);
        m_target->setVisible(visible);
    }
    // The older model names the clip under the dragged node by its slash path.
    m_target->setDropTargetPath(nullptr);
    if (hit && isOlderModelClip(hit))
        m_target->setDropTargetPath(TargetPath::of(hit, '/', runningCodeRoot(m_target), false).c_str());
    tbgc::RCObject* target = nullptr;
    for (SObject* each = hit; each && !target; each = each->parent())
        target = each->getScriptObject();
    m_target->setDropTarget(target);
}

bool PointerDrag::update(SPOINT& point)
{
    if (!m_active || !m_target || playerClosing(m_target))
        return false;
    DisplayList* list = m_target->getDisplayList();
    if (!onDisplayList(m_target, list)) {
        stop();
        return false;
    }
    if (Node3D::is3D(m_target) || Node3D::find3DAncestor(m_target))
        return update3D(point, *list);
    // M maps the node's parent space to window pixels: the ancestors' matrices, then the stage's.
    MATRIX toWindow;
    toWindow.setFixedIdentity();
    for (SObject* parent = m_target->parent(); parent && parent != list->getRoot(); parent = parent->parent()) {
        MATRIX own = parent->matrix();
        MATRIX::concat(toWindow, own, toWindow);
    }
    MATRIX stage;
    list->getRasterMatrix(stage);
    MATRIX::concat(toWindow, stage, toWindow);
    MATRIX fromWindow;
    if (!MATRIX::invert(toWindow, fromWindow, nullptr))
        return false;

    bool lockCenter = m_target->flags() & kLockCenter;
    const MATRIX& current = m_target->matrix();
    SPOINT position;
    if (lockCenter) {
        fromWindow.transformPoint(point, position);
    } else {
        SPOINT moved;
        fromWindow.transformPointDelta(SPOINT { m_anchor.x - point.x, m_anchor.y - point.y }, moved);
        position = SPOINT { current.tx - moved.x, current.ty - moved.y };
    }
    if (!m_bounds.isEmpty()) {
        SPOINT clamped { std::clamp(position.x, m_bounds.xmin, m_bounds.xmax),
            std::clamp(position.y, m_bounds.ymin, m_bounds.ymax) };
        if (clamped.x != position.x || clamped.y != position.y) {
            position = clamped;
            if (lockCenter) {
                toWindow.transformPoint(position, point);
            } else {
                SPOINT back;
                toWindow.transformPointDelta(SPOINT { current.tx - position.x, current.ty - position.y }, back);
                point = SPOINT { m_anchor.x - back.x, m_anchor.y - back.y };
            }
        }
    }
    MATRIX placed = current;
    placed.tx = position.x;
    placed.ty = position.y;
    m_target->setMatrix(placed);
    m_target->invalidate(SObject::kNeedsRedraw);
    m_anchor = point;
    updateDropTarget(point);
    return true;
}

bool PointerDrag::update3D(SPOINT& point, DisplayList& list)
{
    // The pointer and the anchor as points of the node's own space: window units back to stage
    // twips, then onto the node's plane through the perspective.
    MATRIX stage;
    list.getRasterMatrix(stage);
    Affine2D fromWindow;
    if (!Affine2D::of(stage).invert(fromWindow))
        return false;
    double px, py, ax, ay;
    fromWindow.apply(point.x, point.y, px, py);
    fromWindow.apply(m_anchor.x, m_anchor.y, ax, ay);
    if (!Node3D::stageToLocal(m_target, px, py) || !Node3D::stageToLocal(m_target, ax, ay))
        return false;

    // Those points through the node's placement: its 3-D matrix, or the 2-D one of a flat node
    // inside a 3-D parent (z 0).
    ProjectedSurfaceRecord* record = Node3D::record(m_target);
    Matrix4x4 placement;
    if (record)
        placement = record->matrix;
    else
        Matrix4x4::fromMATRIX(placement, m_target->matrix(), 1.0f);
    const float* m = placement.m;
    bool lockCenter = m_target->flags() & kLockCenter;
    double dx = lockCenter ? px : px - ax;
    double dy = lockCenter ? py : py - ay;
    double moved[3] = { dx * m[0] + dy * m[4], dx * m[1] + dy * m[5], dx * m[2] + dy * m[6] };
    // With lock-centre the translation becomes the pointer's point in the parent's space; otherwise
    // it moves by where the pointer went.
    double position[3];
    for (int i = 0; i < 3; ++i)
        position[i] = m[12 + i] + moved[i];
    bool clamped[2] = { false, false };
    if (!m_bounds.isEmpty()) {
        const double low[2] = { double(m_bounds.xmin), double(m_bounds.ymin) };
        const double high[2] = { double(m_bounds.xmax), double(m_bounds.ymax) };
        for (int i = 0; i < 2; ++i) {
            double kept = std::clamp(position[i], low[i], high[i]);
            clamped[i] = kept != position[i];
            position[i] = kept;
        }
    }
    if (!std::isfinite(position[0]) || !std::isfinite(position[1]) || !std::isfinite(position[2]))
        return false;
    if (record) {
        for (int i = 0; i < 3; ++i)
            record->matrix.m[12 + i] = static_cast<float>(position[i]);
        record->productValid = false;
    } else {
        MATRIX placed = m_target->matrix();
        placed.tx = static_cast<int32_t>(std::clamp(position[0], -2147483648.0, 2147483647.0));
        placed.ty = static_cast<int32_t>(std::clamp(position[1], -2147483648.0, 2147483647.0));
        m_target->setMatrix(placed);
    }
    m_target->invalidate(SObject::kNeedsRedraw);
    // The anchor follows the pointer, except on an axis held by the bounds while the offset is kept.
    if (lockCenter || !clamped[0])
        m_anchor.x = point.x;
    if (lockCenter || !clamped[1])
        m_anchor.y = point.y;
    updateDropTarget(point);
    return true;
}

} // namespace tapestry
