#include "runtime/player/TouchPointTracker.h"

#include "runtime/player/RollChains.h"

namespace tapestry {

using tbgc::RCObject;

namespace {

// The event names of the touch family and of the proximity family.
struct Names {
    const char* over;
    const char* out;
    const char* rollOver;
    const char* rollOut;
};
constexpr Names kTouchNames { "touchOver", "touchOut", "touchRollOver", "touchRollOut" };
constexpr Names kProximityNames { "proximityOver", "proximityOut", "proximityRollOver", "proximityRollOut" };

// The live entries of a weak list, in order.
std::vector<RCObject*> liveEntries(const mvmplus::WeakRefList<RCObject>& list)
{
    std::vector<RCObject*> out;
    for (uint32_t i = 0; i < list.length(); ++i) {
        if (RCObject* each = list.get(i))
            out.push_back(each);
    }
    return out;
}

} // namespace

struct TouchPointTracker::PointState {
    explicit PointState(tbgc::GC* gc)
        : overChain(gc, 4)
        , beginTarget(gc, 1)
    {
    }
    RCObject* over() const { return overChain.length() ? overChain.get(0) : nullptr; }
    RCObject* began() const { return beginTarget.length() ? beginTarget.get(0) : nullptr; }
    void setOver(const std::vector<RCObject*>& chain)
    {
        overChain.clear();
        for (RCObject* each : chain)
            overChain.add(each);
    }

    // The object under the point and its ancestors when it came under it, the object first.
    mvmplus::WeakRefList<RCObject> overChain;
    mvmplus::WeakRefList<RCObject> beginTarget;
    TouchEventData sample;
};

TouchPointTracker::TouchPointTracker(tbgc::GC* gc)
    : GCRoot(gc, Exact {})
    , m_gc(gc)
{
    // Made once the other members exist: the list's allocation may start a collection, which traces
    // this root.
    m_gestureTarget = std::make_unique<mvmplus::WeakRefList<RCObject>>(gc, 1);
}

TouchPointTracker::~TouchPointTracker() = default;

bool TouchPointTracker::gcTrace(tbgc::GC* gc)
{
    for (const auto& [id, state] : m_points) {
        state->overChain.gcTrace(gc);
        state->beginTarget.gcTrace(gc);
    }
    if (m_proximity) {
        m_proximity->overChain.gcTrace(gc);
        m_proximity->beginTarget.gcTrace(gc);
    }
    if (m_gestureTarget)
        m_gestureTarget->gcTrace(gc);
    return false;
}

void TouchPointTracker::reset()
{
    m_points.clear();
    m_proximity.reset();
    m_gestureTarget->clear();
}

std::unique_ptr<TouchPointTracker::PointState> TouchPointTracker::makeState(const TouchEventData& sample)
{
    auto state = std::make_unique<PointState>(m_gc);
    state->sample = sample;
    // The sample's extra samples are not ours to keep.
    state->sample.samples = nullptr;
    state->sample.samplesLength = 0;
    return state;
}

TouchPointTracker::Outcome TouchPointTracker::handle(const TouchEventData& sample, const Hit& hit)
{
    Outcome outcome;
    std::vector<Event>& out = outcome.events;
    RCObject* target = hit.target;
    uint8_t phases = sample.stage & 0x3f;
    auto copySample = [](PointState& state, const TouchEventData& from) {
        state.sample = from;
        state.sample.samples = nullptr;
        state.sample.samplesLength = 0;
    };
    // One phase bit at a time, in this order.
    while (phases) {
        if (phases & TouchEventData::Begin) {
            phases &= ~TouchEventData::Begin;
            auto state = makeState(sample);
            if (target)
                state->beginTarget.add(target);
            m_points[sample.id] = std::move(state);
            out.push_back({ "touchBegin", target, nullptr, true });
        } else if (phases & TouchEventData::ProximityBegin) {
            phases &= ~TouchEventData::ProximityBegin;
            m_proximity = makeState(sample);
            out.push_back({ "proximityBegin", target, nullptr, true });
        } else if (phases & TouchEventData::ProximityMove) {
            phases &= ~TouchEventData::ProximityMove;
            if (!m_proximity) {
                outcome.endedEarly = true;
                break;
            }
            out.push_back({ "proximityMove", target, nullptr, true });
            copySample(*m_proximity, sample);
            updateOver(sample, hit, *m_proximity, true, out);
        } else if (phases & TouchEventData::ProximityEnd) {
            phases &= ~TouchEventData::ProximityEnd;
            if (!m_proximity) {
                outcome.endedEarly = true;
                break;
            }
            out.push_back({ "proximityEnd", target, nullptr, true });
            dispatchOut(hit, *m_proximity, true, out);
            m_proximity.reset();
        } else if (phases & TouchEventData::Move) {
            phases &= ~TouchEventData::Move;
            auto found = m_points.find(sample.id);
            if (found == m_points.end()) {
                outcome.endedEarly = true;
                break;
            }
            copySample(*found->second, sample);
            if (sample.stage == TouchEventData::Move)
                out.push_back({ "touchMove", target, nullptr, true });
            updateOver(sample, hit, *found->second, false, out);
        } else {
            // The end bit: it is the only one left.
            phases &= ~TouchEventData::End;
            auto found = m_points.find(sample.id);
            if (found == m_points.end()) {
                outcome.endedEarly = true;
                break;
            }
            out.push_back({ "touchEnd", target, nullptr, true });
            if ((target && target == found->second->began()) || hit.trackAsMenu)
                out.push_back({ "touchTap", target, nullptr, true });
            dispatchOut(hit, *found->second, false, out);
            m_points.erase(found);
        }
    }
    return outcome;
}

void TouchPointTracker::updateOver(
    const TouchEventData& sample, const Hit& hit, PointState& state, bool proximity, std::vector<Event>& out)
{
    const Names& names = proximity ? kProximityNames : kTouchNames;
    RCObject* old = state.over();
    RCObject* hitObject = hit.hitSomething ? hit.target : nullptr;
    if (hitObject == old)
        return;
    // The chains below the ancestors they share.
    std::vector<RCObject*> chainA = hit.chain;
    std::vector<RCObject*> chainB = old ? liveEntries(state.overChain) : std::vector<RCObject*> {};
    trimSharedAncestors(chainA, chainB);
    if (old) {
        // The primary point leaving what the proximity point is over takes the proximity over along.
        bool proximityLeft = false;
        if (!proximity && sample.primaryPoint && m_proximity && m_proximity->over() == old) {
            out.push_back({ "proximityOut", old, hitObject, true });
            m_proximity->setOver({});
            proximityLeft = true;
        }
        out.push_back({ names.out, old, hitObject, true });
        for (RCObject* each : chainB) {
            if (proximityLeft)
                out.push_back({ "proximityRollOut", each, hitObject, false });
            out.push_back({ names.rollOut, each, hitObject, false });
        }
    }
    if (hitObject) {
        for (auto each = chainA.rbegin(); each != chainA.rend(); ++each)
            out.push_back({ names.rollOver, *each, old, false });
        out.push_back({ names.over, hitObject, old, true });
        state.setOver(hit.chain);
    } else {
        state.setOver({});
    }
}

void TouchPointTracker::dispatchOut(const Hit& hit, PointState& state, bool proximity, std::vector<Event>& out)
{
    const Names& names = proximity ? kProximityNames : kTouchNames;
    std::vector<RCObject*> chain = liveEntries(state.overChain);
    if (chain.empty() || chain.front() != state.over())
        return;
    RCObject* hitObject = hit.hitSomething ? hit.target : nullptr;
    out.push_back({ names.out, chain.front(), nullptr, true });
    for (RCObject* each : chain)
        out.push_back({ names.rollOut, each, hitObject, false });
}

RCObject* TouchPointTracker::gestureTarget(const GestureEventData& record, RCObject* hitTarget)
{
    RCObject* remembered = m_gestureTarget->length() ? m_gestureTarget->get(0) : nullptr;
    if (record.continuesGesture && remembered)
        return remembered;
    m_gestureTarget->clear();
    if (hitTarget)
        m_gestureTarget->add(hitTarget);
    return hitTarget;
}

} // namespace tapestry
