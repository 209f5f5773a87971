#include "runtime/stage/PointerDrag.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TargetPath.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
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
    if (!m_target)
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
    if (!m_active || !m_target)
        return false;
    DisplayList* list = m_target->getDisplayList();
    if (!onDisplayList(m_target, list)) {
        stop();
        return false;
    }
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

} // namespace tapestry
