#include "runtime/player/MouseClickTracker.h"

#include "runtime/foundation/memory/GCObject.h"
#include "runtime/player/RollChains.h"

namespace tapestry {

using tbgc::RCObject;

MouseClickTracker::MouseClickTracker(tbgc::GC* gc)
    : GCRoot(gc, Exact {})
{
    // The lists' allocations may start a collection, which traces this root: every list not made yet
    // is null until then.
    m_savedRollChain = std::make_unique<mvmplus::WeakRefList<RCObject>>(gc, 4);
    for (auto& slot : m_slots)
        slot = std::make_unique<mvmplus::WeakRefList<RCObject>>(gc, 1);
}

MouseClickTracker::~MouseClickTracker() = default;

bool MouseClickTracker::gcTrace(tbgc::GC* gc)
{
    for (const auto& slot : m_slots) {
        if (slot)
            slot->gcTrace(gc);
    }
    if (m_savedRollChain)
        m_savedRollChain->gcTrace(gc);
    return false;
}

RCObject* MouseClickTracker::get(Slot slot) const
{
    const auto& list = *m_slots[slot];
    return list.length() ? list.get(0) : nullptr;
}

void MouseClickTracker::set(Slot slot, RCObject* object)
{
    auto& list = *m_slots[slot];
    list.clear();
    if (object)
        list.add(object);
}

void MouseClickTracker::forgetLastLeftClick()
{
    set(LastLeftSlot, nullptr);
    m_lastLeftClickTime = 0;
}

void MouseClickTracker::reset()
{
    for (int32_t slot = 0; slot < SlotCount; ++slot)
        set(static_cast<Slot>(slot), nullptr);
    m_lastLeftClickTime = 0;
    m_savedRollChain->clear();
}

std::vector<MouseClickTracker::Event> MouseClickTracker::handle(
    int32_t kind, const Hit& hit, int32_t clickCount, int32_t now, int32_t version)
{
    std::vector<Event> out;
    RCObject* target = hit.target;
    switch (kind) {
    case LeftDown:
        set(LeftDownSlot, target);
        out.push_back({ "mouseDown", target, clickCount });
        break;
    case RightDown:
    case MiddleDown: {
        Slot down = kind == RightDown ? RightDownSlot : MiddleDownSlot;
        Slot last = kind == RightDown ? LastRightSlot : LastMiddleSlot;
        if (clickCount >= 2 && target != get(last)) {
            set(last, nullptr);
            clickCount = 1;
        }
        set(down, target);
        out.push_back({ kind == RightDown ? "rightMouseDown" : "middleMouseDown", target, clickCount });
        break;
    }
    case LeftUp:
        leftUp(hit, clickCount, now, version, out);
        break;
    case RightUp:
        otherUp(RightDownSlot, LastRightSlot, "rightMouseUp", "rightClick", hit, clickCount, out);
        break;
    case MiddleUp:
        otherUp(MiddleDownSlot, LastMiddleSlot, "middleMouseUp", "middleClick", hit, clickCount, out);
        set(MiddleDownSlot, nullptr);
        break;
    case DoubleClick:
        out.push_back({ "doubleClick", target, 2 });
        forgetLastLeftClick();
        break;
    case Move:
    case StillPointer:
    case OverNothing:
    case MoveWithButton:
        // A click is forgotten once the double-click time has passed; any move forgets its time.
        if (get(LastLeftSlot) && now - m_lastLeftClickTime > kDoubleClickMs)
            forgetLastLeftClick();
        if (kind == Move || kind == MoveWithButton) {
            out.push_back({ "mouseMove", target, -1, kind == MoveWithButton });
            m_lastLeftClickTime = 0;
        }
        rollOverAndOut(hit, version, out);
        break;
    default:
        break;
    }
    return out;
}

void MouseClickTracker::leftUp(
    const Hit& hit, int32_t clickCount, int32_t now, int32_t version, std::vector<Event>& out)
{
    RCObject* over = hit.target;
    RCObject* down = get(LeftDownSlot);
    bool same = over && over == down;
    if (!over) {
        clickCount = 0;
    } else if (clickCount == -1) {
        clickCount = 0;
        if (same || hit.trackAsMenu) {
            if (over == get(LastLeftSlot) && now - m_lastLeftClickTime < kDoubleClickMs && hit.doubleClickEnabled) {
                forgetLastLeftClick();
                clickCount = 2;
            } else if (over == get(LastLeftSlot)) {
                m_lastLeftClickTime = now;
            } else {
                m_lastLeftClickTime = now;
                set(LastLeftSlot, over);
            }
        } else {
            forgetLastLeftClick();
        }
    } else if (clickCount < 2) {
        if (clickCount == 1)
            clickCount = same ? 1 : 0;
    } else if (!same || over != get(LastLeftSlot)) {
        clickCount = same ? 1 : 0;
    }
    out.push_back({ "mouseUp", over, clickCount });
    if (version >= 16 && down && down != over)
        out.push_back({ "releaseOutside", down, -1 });
    if (over && (same || hit.trackAsMenu)) {
        bool doubleClick = clickCount == 2 && hit.doubleClickEnabled;
        out.push_back({ doubleClick ? "doubleClick" : "click", over, -1 });
        set(LastLeftSlot, over);
    }
    set(LeftDownSlot, nullptr);
}

void MouseClickTracker::otherUp(Slot downSlot, Slot lastSlot, const char* up, const char* click, const Hit& hit,
    int32_t clickCount, std::vector<Event>& out)
{
    RCObject* over = hit.target;
    bool same = over && over == get(downSlot);
    if (!over)
        clickCount = 0;
    else if (clickCount < 2)
        clickCount = clickCount == 0 ? 0 : (same ? 1 : 0);
    else if (!(same && over == get(lastSlot)))
        clickCount = same ? 1 : 0;
    out.push_back({ up, over, clickCount });
    if (same) {
        out.push_back({ click, over, -1 });
        set(lastSlot, over);
    }
}

void MouseClickTracker::rollOverAndOut(const Hit& hit, int32_t version, std::vector<Event>& out)
{
    RCObject* old = get(OverSlot);
    RCObject* target = hit.hitSomething ? hit.target : nullptr;
    std::vector<RCObject*> chainA = hit.chain;
    std::vector<RCObject*> chainB;
    if (old && hit.overChain) {
        chainB = *hit.overChain;
    } else if (old) {
        for (uint32_t i = 0; i < m_savedRollChain->length(); ++i) {
            if (RCObject* each = m_savedRollChain->get(i))
                chainB.push_back(each);
        }
    }
    m_savedRollChain->clear();
    trimSharedAncestors(chainA, chainB);
    // Older content rolls from the root-most object down, newer content from the object up.
    bool rootFirst = version < 10;
    auto eachOf = [rootFirst](const std::vector<RCObject*>& chain, auto&& send) {
        if (rootFirst) {
            for (auto each = chain.rbegin(); each != chain.rend(); ++each)
                send(*each);
        } else {
            for (RCObject* each : chain)
                send(each);
        }
    };
    auto remember = [this](const std::vector<RCObject*>& chain) {
        for (RCObject* each : chain)
            m_savedRollChain->add(each);
    };
    if (target) {
        if (!old) {
            set(OverSlot, target);
            eachOf(chainA, [&](RCObject* each) { out.push_back({ "rollOver", each, -1, false, nullptr, false }); });
            out.push_back({ "mouseOver", target, -1, false, nullptr });
        } else if (old != target) {
            set(OverSlot, target);
            out.push_back({ "mouseOut", old, -1, false, target });
            for (RCObject* each : chainB)
                out.push_back({ "rollOut", each, -1, false, target, false });
            eachOf(chainA, [&](RCObject* each) { out.push_back({ "rollOver", each, -1, false, old, false }); });
            out.push_back({ "mouseOver", target, -1, false, old });
        }
        remember(hit.chain);
    } else if (old) {
        set(OverSlot, nullptr);
        out.push_back({ "mouseOut", old, -1, false, nullptr });
        eachOf(chainB, [&](RCObject* each) { out.push_back({ "rollOut", each, -1, false, nullptr, false }); });
    }
}

} // namespace tapestry
