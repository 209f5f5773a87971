#pragma once

#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/render/raster/SPOINT.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

class DisplayList;
class SObject;

// The pointer drag of one display node (startDrag): the node follows the pointer, either keeping
// its offset to the pointer from the moment the drag started or with its origin under the pointer
// (lock-centre), kept inside optional bounds given in the parent's pixels. The dragged node is held
// (a collector root) until the drag ends; the drag ends by stop, or when the node has left its
// display list. The dragged node carries the dragged mark (0x04) and the lock-centre mark (0x100).
// Main thread only.
class PointerDrag final : public tbgc::GCRoot {
public:
    static constexpr uint32_t kDragged = 0x04;
    static constexpr uint32_t kLockCenter = 0x100;

    explicit PointerDrag(tbgc::GC* gc);
    ~PointerDrag() override;

    // Starts dragging the node from the pointer position (pixels). With bounds, left, top, right and
    // bottom (pixels of the node's parent) become the limits of its translation in twips, each axis
    // ordered min to max; without them the drag is unbounded. Nothing without a node.
    void start(SObject* node, const SPOINT& pointer, bool lockCenter, bool hasBounds, double left, double top,
        double right, double bottom);
    // Ends the drag; the node keeps where it is and loses the dragged mark.
    void stop();
    // The touch point the drag is bound to (-1: the mouse's drag); start binds it to the mouse.
    int32_t touchPoint() const { return m_touchPoint; }
    void setTouchPoint(int32_t touchPoint) { m_touchPoint = touchPoint; }
    // The dragged node's drop target becomes the script object of the topmost object at the point
    // (window pixels), the dragged node and its children left out (null when nothing is there).
    // Nothing while the node's player is closing.
    void updateDropTarget(const SPOINT& point);
    // Moves the node for the pointer at point (window pixels): answers whether it moved. A bounded
    // drag that clamps the node moves the point back to where the clamped node puts it; a node in 3-D
    // keeps the point, and the anchor stays on a clamped axis unless the drag is lock-centre. Nothing
    // while the node's player is closing.
    bool update(SPOINT& point);

    SObject* target() const { return m_target; }
    bool active() const { return m_active; }
    const SPOINT& anchor() const { return m_anchor; }
    // Twips; empty when unbounded.
    const SRECT& bounds() const { return m_bounds; }

    bool gcTrace(tbgc::GC* gc) override;

private:
    // The drag of a 3-D node, or of a node inside a 3-D parent: the pointer is taken onto the node's
    // plane and the node's translation moves in its parent's space (z included).
    bool update3D(SPOINT& point, DisplayList& list);

    SObject* m_target = nullptr;
    bool m_active = false;
    int32_t m_touchPoint = -1;
    SPOINT m_anchor {};
    SRECT m_bounds = SRECT::empty();
};

} // namespace tapestry
