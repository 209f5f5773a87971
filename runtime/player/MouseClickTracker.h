#pragma once

#include "runtime/foundation/containers/GCList.h"
#include "runtime/foundation/memory/GCObject.h"
#include "runtime/foundation/memory/GCRoot.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tapestry {

// The pointer's button memory of a player: which object each button went down on and which object
// took the last click of each button, with the time of the last left click on the runtime clock. It
// turns one pointer event (already hit-tested) into the mouse events that the display list's script
// objects receive: clicks only when a button goes up on the object it went down on, double clicks
// on a second left release on the same object within 500 ms when that object allows them, and
// "releaseOutside" to the pressed object from content version 16. Moves roll the pointer over and
// out of objects: "mouseOut" and "mouseOver" to the object left and the one reached, "rollOut" and
// "rollOver" along their chains of ancestors below the ones both share. The objects are held weakly.
// Main thread only.
class MouseClickTracker final : public tbgc::GCRoot {
public:
    // The pointer event kinds of the player's mouse dispatch.
    enum Kind : int32_t {
        Move = 1,
        StillPointer = 2,
        LeftDown = 3,
        LeftUp = 4,
        OverNothing = 5,
        RightDown = 6,
        RightUp = 7,
        MiddleDown = 8,
        MiddleUp = 9,
        DoubleClick = 10,
        MoveWithButton = 11,
    };
    // Two left releases on one object closer than this (ms) make a double click.
    static constexpr int32_t kDoubleClickMs = 500;

    // One mouse event to send: its type, the object that receives it and the click count it carries
    // (-1: the event carries none). buttonDown is set for the move with a button held; related is the
    // object the pointer comes from or goes to (over and out events), or null. Roll events go to each
    // object of a chain in turn and do not bubble.
    struct Event {
        const char* type;
        tbgc::RCObject* target;
        int32_t clickCount;
        bool buttonDown = false;
        tbgc::RCObject* related = nullptr;
        bool bubbles = true;
    };

    // What the dispatcher knows about the object under the pointer for one event.
    struct Hit {
        // The script object of the hit, or of the stage root when nothing was hit; null without one.
        tbgc::RCObject* target = nullptr;
        // The target's doubleClickEnabled.
        bool doubleClickEnabled = false;
        // The hit object is a button that tracks as a menu: its release counts as a click even when the
        // press was elsewhere.
        bool trackAsMenu = false;
        // Something was hit (the target is not the stage root taken for want of a hit).
        bool hitSomething = false;
        // The roll chain of the target (RollChains.h): the target and its ancestors up to the stage
        // root, ending before the first ancestor that the target and it cannot both reach.
        std::vector<tbgc::RCObject*> chain;
        // The roll chain of the object the pointer was over (mouseOver()) while it is still on the
        // stage; unset when it is not (or there is none): the chain it last had is used instead.
        std::optional<std::vector<tbgc::RCObject*>> overChain;
    };

    explicit MouseClickTracker(tbgc::GC* gc);
    ~MouseClickTracker() override;

    // The events of one pointer event of the kind at time now (ms, the player's clock) for content of
    // the version, in the order they are dispatched. clickCount -1 on a left release asks for double
    // clicks to be told by time. Kinds without click handling give what their moves give; unknown
    // kinds give nothing.
    std::vector<Event> handle(int32_t kind, const Hit& hit, int32_t clickCount, int32_t now, int32_t version);

    // Forgets every object and time (a movie reset).
    void reset();

    tbgc::RCObject* leftDownTarget() const { return get(LeftDownSlot); }
    tbgc::RCObject* lastLeftClick() const { return get(LastLeftSlot); }
    // The object the pointer is over, or null.
    tbgc::RCObject* mouseOver() const { return get(OverSlot); }
    int32_t lastLeftClickTime() const { return m_lastLeftClickTime; }

    bool gcTrace(tbgc::GC* gc) override;

private:
    enum Slot {
        LeftDownSlot,
        LastLeftSlot,
        RightDownSlot,
        LastRightSlot,
        MiddleDownSlot,
        LastMiddleSlot,
        OverSlot,
        SlotCount
    };

    tbgc::RCObject* get(Slot slot) const;
    void set(Slot slot, tbgc::RCObject* object);
    void forgetLastLeftClick();
    void leftUp(const Hit& hit, int32_t clickCount, int32_t now, int32_t version, std::vector<Event>& out);
    void otherUp(Slot down, Slot last, const char* up, const char* click, const Hit& hit, int32_t clickCount,
        std::vector<Event>& out);
    void rollOverAndOut(const Hit& hit, int32_t version, std::vector<Event>& out);

    std::array<std::unique_ptr<mvmplus::WeakRefList<tbgc::RCObject>>, SlotCount> m_slots;
    int32_t m_lastLeftClickTime = 0;
    // The roll chain the over object had when it was last seen on the stage (the object first).
    std::unique_ptr<mvmplus::WeakRefList<tbgc::RCObject>> m_savedRollChain;
};

} // namespace tapestry
