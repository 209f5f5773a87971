#pragma once

#include "runtime/foundation/containers/GCList.h"
#include "runtime/foundation/memory/GCObject.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/player/InputEventData.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace tapestry {

// The touch memory of a player: one state per active touch point (the object it began on, the
// object under it, its last sample), the one proximity point, and the target of the gesture in
// progress. It turns one touch sample (already hit-tested) into the touch and proximity events the
// display list's script objects receive, in the order they are dispatched: begin, the proximity
// phases, move with over and out processing, end with a tap when the point ends on the object it
// began on. The objects are held weakly. Main thread only.
class TouchPointTracker final : public tbgc::GCRoot {
public:
    // One event to send: its type, the object that receives it, the related object (or null) and
    // whether it bubbles.
    struct Event {
        const char* type;
        tbgc::RCObject* target;
        tbgc::RCObject* related;
        bool bubbles;
    };

    // What the dispatcher knows about the object under the point for one sample.
    struct Hit {
        // The script object of the hit, or of the stage root when nothing was hit; null without one.
        tbgc::RCObject* target = nullptr;
        // Something was hit (the target is not the stage root taken for want of a hit).
        bool hitSomething = false;
        // The hit object is a button that tracks as a menu: an end on it taps wherever it began.
        bool trackAsMenu = false;
        // The target and the script objects of its ancestors on the stage, the target first.
        std::vector<tbgc::RCObject*> chain;
    };

    // The events of one sample; endedEarly is set when a move or end found no state for its point
    // (or a proximity phase no proximity state), which ends the sample's processing.
    struct Outcome {
        std::vector<Event> events;
        bool endedEarly = false;
    };

    explicit TouchPointTracker(tbgc::GC* gc);
    ~TouchPointTracker() override;

    Outcome handle(const TouchEventData& sample, const Hit& hit);

    // The target of a gesture: the remembered one when the record continues a gesture and it is
    // alive, else the hit's target, which is remembered for the gesture's later reports.
    tbgc::RCObject* gestureTarget(const GestureEventData& record, tbgc::RCObject* hitTarget);

    bool hasPoint(int32_t id) const { return m_points.count(id) != 0; }
    size_t pointCount() const { return m_points.size(); }
    bool hasProximity() const { return m_proximity != nullptr; }
    // Forgets every point, the proximity point and the gesture target (a movie reset).
    void reset();

    bool gcTrace(tbgc::GC* gc) override;

private:
    struct PointState;

    void updateOver(
        const TouchEventData& sample, const Hit& hit, PointState& state, bool proximity, std::vector<Event>& out);
    void dispatchOut(const Hit& hit, PointState& state, bool proximity, std::vector<Event>& out);
    std::unique_ptr<PointState> makeState(const TouchEventData& sample);

    tbgc::GC* m_gc;
    std::map<int32_t, std::unique_ptr<PointState>> m_points;
    std::unique_ptr<PointState> m_proximity;
    std::unique_ptr<mvmplus::WeakRefList<tbgc::RCObject>> m_gestureTarget;
};

} // namespace tapestry
