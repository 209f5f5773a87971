// Timers in script: Timer's events, counts and delay checks over the record the interval manager
// fires (fired here by hand, one due tick at a time), a collected Timer's record, the ids and
// registry of setInterval and setTimeout, and TimerEvent's updateAfterEvent.

#include "generated/api/ApiLibrary/Ids/Timer.h"
#include "generated/api/ApiLibrary/Ids/TimerEvent.h"
#include "generated/api/ApiLibraryScripts.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/TimerObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCObject.h"
#include "runtime/player/IntervalMgr.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/Traits.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
using mvmplus::BaseObject;
namespace Ids = mvmplus::api::ClassNumber;
namespace compiled = mvmplus::api::compiled;

std::vector<std::string>* timerEventJournal = nullptr;
// The recorders that throw. A recorder is made over the plain Object type, whose inline property table
// lies right after the base object, so it keeps no fields of its own.
std::set<const BaseObject*> throwingRecorders;

// A listener that writes the type of each event it gets to the journal, and can throw.
class TypeRecorder final : public BaseObject {
public:
    using BaseObject::BaseObject;
    Atom call(int32_t, Atom* argv) override
    {
        EventObject* event = EventObject::fromAtom(argv[1]);
        mvmplus::Utf8StringBuffer type(event->type());
        timerEventJournal->emplace_back(type.data(), static_cast<size_t>(type.length()));
        if (throwingRecorders.count(this))
            toplevel()->throwRangeError(mvmplus::kErrorIndexOutOfBounds);
        return mvmplus::undefinedAtom;
    }
};

class TimerInScript : public test::PlayerCoreTest {
protected:
    TimerInScript()
    {
        timerEventJournal = &journal;
        makeRemoteContext();
    }
    ~TimerInScript() override
    {
        timerEventJournal = nullptr;
        throwingRecorders.clear();
        player.securityContexts().setCurrent(nullptr);
    }

    Atom num(double value) { return mvmplus::numberAtom(core.get(), value); }
    // A new Timer held by the test, listened to for "timer" and "timerComplete".
    TimerObject* timer(double delay, int32_t repeatCount = 0)
    {
        auto* made = static_cast<TimerObject*>(
            mvmplus::atomObject(construct(Ids::Timer, { num(delay), mvmplus::integerAtom(repeatCount) })));
        hold(made->toAtom());
        for (const char* type : { "timer", "timerComplete" })
            made->addEventListener(core->internConstantString(type), recorder(), false, 0, false);
        return made;
    }
    TypeRecorder* recorder()
    {
        mvmplus::VTable* vtable = toplevel->objectClass()->ivtable();
        size_t size = std::max<size_t>(sizeof(TypeRecorder), vtable->traits()->totalSize());
        auto* made = ::new (BaseObject::allocate(core->gc(), size)) TypeRecorder(vtable, nullptr);
        hold(made->toAtom());
        return made;
    }
    // One due tick of the running timer's record.
    void fire(TimerObject* timer)
    {
        ASSERT_NE(timer->scriptTimer(), nullptr);
        timer->scriptTimer()->fire();
    }
    void set(Atom object, const char* name, Atom value) { toplevel->setPublicProperty(object, name, value); }
    Atom receiver() { return newHeldDispatcher()->toAtom(); }
    // A running Timer made in a frame of its own, so that no word of the test's frame holds it.
    __attribute__((noinline)) tbgc::GCWeakRef* startUnheldTimer()
    {
        Atom made = construct(Ids::Timer, { num(10) });
        callMethod(made, "start");
        return core->gc()->getWeakRef(mvmplus::atomObject(made));
    }

    std::vector<std::string> journal;
};

TEST_F(TimerInScript, ARepeatCountOf3SendsThreeTimerEventsThenTimerComplete)
{
    TimerObject* t = timer(10, 3);
    EXPECT_FALSE(t->isRunning());
    callMethod(t->toAtom(), "start");
    EXPECT_TRUE(mvmplus::atomToBoolean(get(t->toAtom(), "running")));
    EXPECT_EQ(player.intervals()->size(), 1u);
    EXPECT_EQ(t->scriptTimer()->interval(), 10);
    for (int i = 0; i < 3; ++i)
        fire(t);
    EXPECT_EQ(journal, (std::vector<std::string> { "timer", "timer", "timer", "timerComplete" }));
    EXPECT_EQ(number(t->toAtom(), "currentCount"), 3);
    EXPECT_FALSE(t->isRunning());
    EXPECT_TRUE(player.intervals()->find(1)->isDone());
}

TEST_F(TimerInScript, StartTwiceKeepsOneRecordAndResetOnlyClearsTheCount)
{
    TimerObject* t = timer(5);
    callMethod(t->toAtom(), "start");
    ScriptTimer* first = t->scriptTimer();
    callMethod(t->toAtom(), "start");
    EXPECT_EQ(t->scriptTimer(), first);
    EXPECT_EQ(player.intervals()->size(), 1u);
    fire(t);
    callMethod(t->toAtom(), "stop");
    EXPECT_TRUE(first->isDone());
    // A stopped record that still fires reaches nothing.
    first->fire();
    EXPECT_EQ(journal.size(), 1u);
    callMethod(t->toAtom(), "reset");
    EXPECT_EQ(number(t->toAtom(), "currentCount"), 0);
    EXPECT_FALSE(t->isRunning());
}

TEST_F(TimerInScript, ARepeatCountBelowTheCountStopsWithoutTimerComplete)
{
    TimerObject* t = timer(1);
    callMethod(t->toAtom(), "start");
    for (int i = 0; i < 5; ++i)
        fire(t);
    set(t->toAtom(), "repeatCount", mvmplus::integerAtom(2));
    EXPECT_FALSE(t->isRunning());
    EXPECT_EQ(journal, std::vector<std::string>(5, "timer"));
    EXPECT_EQ(number(t->toAtom(), "currentCount"), 5);
    // Started again, the completed timer completes on its next tick.
    callMethod(t->toAtom(), "start");
    fire(t);
    EXPECT_EQ(journal.back(), "timerComplete");
}

TEST_F(TimerInScript, DelaysBelow0OrNotFiniteRaise2066AndKeepTheOldDelay)
{
    TimerObject* t = timer(7);
    for (double bad :
        { -1.0, std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() }) {
        mvmplus::Exception* thrown = thrownBy([&] { set(t->toAtom(), "delay", num(bad)); });
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassRangeError)) << bad;
        EXPECT_EQ(errorIdOf(thrown), 2066) << bad;
        EXPECT_EQ(number(t->toAtom(), "delay"), 7) << bad;
        EXPECT_EQ(errorIdOf(thrownBy([&] { construct(Ids::Timer, { num(bad) }); })), 2066) << bad;
    }
    EXPECT_EQ(thrownBy([&] { set(t->toAtom(), "delay", num(0)); }), nullptr);
    EXPECT_EQ(number(t->toAtom(), "delay"), 0);
    EXPECT_FALSE(t->isRunning());

    // A running timer restarts with the new delay and keeps its count.
    callMethod(t->toAtom(), "start");
    fire(t);
    set(t->toAtom(), "delay", num(40));
    ASSERT_TRUE(t->isRunning());
    EXPECT_EQ(t->scriptTimer()->interval(), 40);
    EXPECT_EQ(number(t->toAtom(), "currentCount"), 1);
    EXPECT_EQ(player.intervals()->size(), 2u);
}

TEST_F(TimerInScript, AnExceptionOfAListenerLeavesTheTimerRunning)
{
    TimerObject* t = timer(3);
    TypeRecorder* thrower = recorder();
    throwingRecorders.insert(thrower);
    t->addEventListener(core->internConstantString("timer"), thrower, false, 0, false);
    callMethod(t->toAtom(), "start");
    fire(t);
    fire(t);
    EXPECT_TRUE(t->isRunning());
    EXPECT_EQ(number(t->toAtom(), "currentCount"), 2);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "timer"), 4);
}

TEST_F(TimerInScript, ACollectedTimerTicksNoMore)
{
    tbgc::GCWeakRef* weak = startUnheldTimer();
    ScriptTimer* record = player.intervals()->find(1);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->isDone());
    core->gc()->collect();
    core->gc()->collect();
    EXPECT_EQ(weak->get(), nullptr);
    EXPECT_TRUE(record->isDone());
    record->fire();
    EXPECT_TRUE(journal.empty());
}

TEST_F(TimerInScript, IntervalIdsCountFrom1AndTheRestArgumentsReachTheClosure)
{
    Atom self = receiver();
    // Array's push method bound to an array: each call appends the rest arguments it is given.
    mvmplus::ArrayObject* calls = mvmplus::ArrayClass::of(toplevel)->newArrayWithCapacity(0);
    hold(calls->toAtom());
    mvmplus::Traits* arrayTraits = toplevel->builtinClass(mvmplus::kClassArray)->ivtable()->traits();
    mvmplus::Multiname pushName = mvmplus::builtin::declaredName(core.get(), arrayTraits, "push");
    Atom bound = toplevel->lookupGetProperty(calls->toAtom(), &pushName, toplevel->toVTable(calls->toAtom()));
    auto* push = reinterpret_cast<mvmplus::FunctionObject*>(mvmplus::atomObject(bound));
    hold(bound);
    Atom rest[2] = { stringAtom("a"), mvmplus::integerAtom(7) };
    EXPECT_EQ(compiled::lumen_utils_setInterval(self, push, 20, rest, 2, nullptr), 1u);
    EXPECT_EQ(compiled::lumen_utils_setTimeout(self, push, 0, rest, 1, nullptr), 2u);
    ASSERT_EQ(player.intervals()->size(), 2u);
    ScriptTimer* interval = player.intervals()->find(1);
    ScriptTimer* timeout = player.intervals()->find(2);
    interval->fire();
    interval->fire();
    timeout->fire();
    EXPECT_EQ(calls->getLength(), 5u);
    EXPECT_EQ(text(calls->getUintProperty(0)), "a");
    EXPECT_EQ(mvmplus::atomToInt32(calls->getUintProperty(1)), 7);
    EXPECT_EQ(text(calls->getUintProperty(4)), "a");
    // The timeout completed and left the registry; clearing its id does nothing.
    EXPECT_TRUE(timeout->isDone());
    compiled::lumen_utils_clearTimeout(self, 2, nullptr);
    // Ids that were never issued, 0 included, do nothing; clearTimeout clears an interval.
    compiled::lumen_utils_clearInterval(self, 0, nullptr);
    compiled::lumen_utils_clearInterval(self, 99, nullptr);
    EXPECT_FALSE(interval->isDone());
    compiled::lumen_utils_clearTimeout(self, 1, nullptr);
    EXPECT_TRUE(interval->isDone());
    EXPECT_EQ(compiled::lumen_utils_setInterval(self, push, 20, rest, 0, nullptr), 3u);
    EXPECT_EQ(errorIdOf(thrownBy([&] { compiled::lumen_utils_setInterval(self, push, -5, rest, 0, nullptr); })), 2066);
    EXPECT_EQ(player.intervals()->size(), 3u);
}

TEST_F(TimerInScript, UpdateAfterEventIsClearedAfterTheTimerEvent)
{
    Atom event = construct(Ids::TimerEvent, { stringAtom("timer") });
    callMethod(event, "updateAfterEvent");
    EXPECT_TRUE(player.pointerSettings().updateAfterEvent);
    EXPECT_EQ(
        text(callMethod(event, "toString")), "[TimerEvent type=\"timer\" bubbles=false cancelable=false eventPhase=2]");
    Atom copy = callMethod(event, "clone");
    EXPECT_NE(copy, event);
    EXPECT_EQ(text(get(copy, "type")), "timer");
    // The class object holds the event-type constants; the events are of the Event part's type.
    Atom cls = toplevel->apiClass(Ids::TimerEvent)->toAtom();
    EXPECT_EQ(text(get(cls, "TIMER")), "timer");
    EXPECT_EQ(text(get(cls, "TIMER_COMPLETE")), "timerComplete");
    EXPECT_NE(dynamic_cast<TimerEventObject*>(mvmplus::atomObject(copy)), nullptr);

    TimerObject* t = timer(1);
    callMethod(t->toAtom(), "start");
    fire(t);
    EXPECT_FALSE(player.pointerSettings().updateAfterEvent);
}

} // namespace
} // namespace tapestry
