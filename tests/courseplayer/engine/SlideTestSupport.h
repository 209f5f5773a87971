#pragma once

#include "generated/courseplayer/engine/Ids/qxBackground.h"
#include "generated/courseplayer/engine/Ids/qxGlobalClock.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSlideLayer.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Ids/qxTimelineManager.h"
#include "generated/courseplayer/library/Ids/qxLoadManager.h"
#include "generated/courseplayer/model/Ids/qdSlide.h"
#include "generated/courseplayer/model/Ids/qdSlideLayer.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxActionRouter.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/IntervalMgr.h"
#include "runtime/player/SecurityOrigin.h"
#include "tests/courseplayer/engine/EngineTestSupport.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tapestry::test {

// A course root with its router, the global clock on a virtual time (`advance` moves it and runs a
// frame), the debug trace read back as lines, and slides and slide bases made from slide XML under
// a scene-like parent. Events dispatched on an object are recorded by `record`.
class SlideTest : public EngineTest {
protected:
    SlideTest()
    {
        namespace N = mvmplus::courseplayer::ClassNumber;
        debugWindow = traceRecorder();
        setStatic("DebugWnd", debugWindow);
        setStatic("DebugEnabled", mvmplus::trueAtom);
        setStatic("ClockSource", num(0), N::qxGlobalClock);
        clock = makeCourse(N::qxGlobalClock);
        setStatic("GlobalClock", clock);
        handler = makeCourse(N::qxActionHandler);
        set(handler, "m_oPlayer", newHeldDispatcher()->toAtom());
        router = makeCourse(N::qxActionRouter, { handler, plainObject() });
        set(handler, "m_oActionRouter", router);
        scene = makeCourse(
            N::qxObjectSprite, { handler, handler, mvmplus::nullObjectAtom, mvmplus::trueAtom, stringAtom("scene1") });
    }
    ~SlideTest() override
    {
        namespace N = mvmplus::courseplayer::ClassNumber;
        setStatic("ClockSource", mvmplus::nullObjectAtom, N::qxGlobalClock);
        setStatic("GlobalClock", mvmplus::nullObjectAtom);
        setStatic("LoadManager", mvmplus::nullObjectAtom);
        if (applicationContext)
            player.securityContexts().setCurrent(nullptr);
    }

    mvmplus::Atom makeCourse(uint32_t number, const std::vector<mvmplus::Atom>& arguments = {})
    {
        StackArguments stacked(mvmplus::undefinedAtom, arguments);
        mvmplus::ClassClosure* cls = courseClass(number);
        stacked.setReceiver(cls->toAtom());
        return hold(cls->construct(stacked.argc(), stacked.argv()));
    }
    void setStatic(const char* name, mvmplus::Atom value, uint32_t number = mvmplus::courseplayer::ClassNumber::qxUtils)
    {
        toplevel->setPublicProperty(courseClass(number)->toAtom(), name, value);
    }
    mvmplus::Atom plainObject()
    {
        return hold(toplevel->builtinClass(mvmplus::kClassObject)->construct(0, argvOf(mvmplus::kClassObject)));
    }
    mvmplus::Atom array(const std::vector<mvmplus::Atom>& items)
    {
        mvmplus::Atom list
            = hold(toplevel->builtinClass(mvmplus::kClassArray)->construct(0, argvOf(mvmplus::kClassArray)));
        for (mvmplus::Atom item : items)
            call(list, "push", { item });
        return list;
    }
    std::vector<std::string> texts(mvmplus::Atom list)
    {
        std::vector<std::string> out;
        uint32_t count = mvmplus::atomToUint32(get(list, "length"));
        for (uint32_t i = 0; i < count; ++i)
            out.push_back(text(mvmplus::atomObject(list)->getUintProperty(i)));
        return out;
    }
    std::vector<std::string> traces()
    {
        std::vector<std::string> lines = texts(get(debugWindow, "Lines"));
        set(debugWindow, "Lines", array({}));
        return lines;
    }
    // Moves the virtual clock to `time` and runs one frame: the clock first, then the others.
    void advance(double time, std::initializer_list<mvmplus::Atom> others = {})
    {
        setStatic("ClockSource", num(time), mvmplus::courseplayer::ClassNumber::qxGlobalClock);
        dispatch(clock, "enterFrame");
        for (mvmplus::Atom other : others)
            dispatch(other, "enterFrame");
    }
    // The player's timers (the runtime's Timer) on a virtual clock: from `startTimerClock` on, the
    // system's clocks stand still and only `runTimers` moves them, a millisecond at a time, with the
    // player's timer pass after each step.
    void startTimerClock() { timerClock.emplace(); }
    void runTimers(int32_t ms)
    {
        for (int32_t i = 0; i < ms; ++i) {
            timerClock->advanceMs(1);
            player.intervals()->runFramePass();
        }
    }
    mvmplus::Atom data(uint32_t number, const std::string& xmlText) { return hold(read(number, xmlText.c_str())); }
    // A slide of the data, under the scene, with its display made and, with `show`, shown.
    mvmplus::Atom slide(const std::string& xmlText)
    {
        namespace N = mvmplus::courseplayer::ClassNumber;
        return makeCourse(N::qxSlide, { handler, data(N::qdSlide, xmlText), scene });
    }
    // A bare slide base of the data, set up as its owners set it up.
    mvmplus::Atom slideBase(const std::string& xmlText)
    {
        namespace N = mvmplus::courseplayer::ClassNumber;
        mvmplus::Atom base = makeCourse(N::qxSlideBase, { handler, data(N::qdSlide, xmlText), scene });
        call(base, "InitSlideBase");
        call(base, "InitializeSlide");
        return base;
    }
    // Every event of `type` dispatched on the target is written, as its text, to the lines of the
    // returned recorder (a debug window of its own).
    mvmplus::Atom record(mvmplus::Atom target, const char* type)
    {
        mvmplus::Atom recorder = traceRecorder();
        call(target, "addEventListener", { stringAtom(type), get(recorder, "debug_trace") });
        return recorder;
    }
    // An event keeper: its "listener" keeps every event it hears, in order, in its "events".
    mvmplus::Atom eventKeeper()
    {
        mvmplus::Atom keeper = plainObject();
        set(keeper, "events", array({}));
        set(keeper, "listener", nativeFunction([this, keeper](int32_t, mvmplus::Atom* argv) {
            call(get(keeper, "events"), "push", { argv[1] });
            return mvmplus::undefinedAtom;
        }));
        return keeper;
    }
    // The events themselves: each event of `type` is kept, in order, by the returned keeper.
    mvmplus::Atom keep(mvmplus::Atom target, const char* type)
    {
        mvmplus::Atom keeper = eventKeeper();
        call(target, "addEventListener", { stringAtom(type), get(keeper, "listener") });
        return keeper;
    }
    std::vector<mvmplus::Atom> kept(mvmplus::Atom keeper)
    {
        std::vector<mvmplus::Atom> out;
        mvmplus::Atom events = get(keeper, "events");
        for (uint32_t i = 0; i < mvmplus::atomToUint32(get(events, "length")); ++i)
            out.push_back(mvmplus::atomObject(events)->getUintProperty(i));
        return out;
    }
    // The slides the course root was asked to play into the current window since the last read of
    // the trace: the fixture's course has no window open, so each such jump ends in the root's
    // trace naming its slide.
    std::vector<std::string> jumpsAskedFor()
    {
        const std::string prefix = "ERROR: There is no window to show the slide in: ";
        std::vector<std::string> out;
        for (const std::string& line : traces())
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line.substr(prefix.size()));
        return out;
    }
    // A course load manager that names a server the tests never serve, for what loads pictures or
    // slide data: the course player runs as the application.
    // The context the fixture's objects were made under stays alive: their dispatchers keep it.
    void useLoadManager()
    {
        applicationOrigin.kind = 5;
        applicationOrigin.isApplication = true;
        applicationOrigin.url.set("app:/");
        applicationContext = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "app:/main.mov", 10, 1, false, &applicationOrigin, &applicationOrigin);
        player.securityContexts().setCurrent(applicationContext.get());
        setStatic("LoadManager",
            makeCourse(mvmplus::courseplayer::ClassNumber::qxLoadManager,
                { plainSprite(), stringAtom("P-1"), stringAtom("http://127.0.0.1:9/c/"), mvmplus::falseAtom,
                    mvmplus::nullObjectAtom }));
    }
    // The end of every picture load of a background: no loader is left waiting.
    void loaded(mvmplus::Atom background)
    {
        mvmplus::Atom pictures = get(background, "m_arrBackgrounds");
        for (uint32_t i = 0; i < mvmplus::atomToUint32(get(pictures, "length")); ++i)
            set(mvmplus::atomObject(pictures)->getUintProperty(i), "BgLoader", mvmplus::nullObjectAtom);
        call(background, "HandleLoadComplete", { mvmplus::nullObjectAtom });
    }
    uint32_t count(mvmplus::Atom recorder) { return mvmplus::atomToUint32(get(get(recorder, "Lines"), "length")); }
    double numberOf(mvmplus::Atom value) { return mvmplus::atomToNumber(value); }
    SecurityOrigin applicationOrigin;
    std::unique_ptr<SecurityContext> applicationContext;
    std::optional<VirtualClock> timerClock;
    mvmplus::Atom debugWindow = mvmplus::nullObjectAtom;
    mvmplus::Atom clock = mvmplus::nullObjectAtom;
    mvmplus::Atom handler = mvmplus::nullObjectAtom;
    mvmplus::Atom router = mvmplus::nullObjectAtom;
    mvmplus::Atom scene = mvmplus::nullObjectAtom;

private:
    mvmplus::Atom* argvOf(uint32_t number)
    {
        m_argv[0] = toplevel->builtinClass(number)->toAtom();
        return m_argv;
    }
    mvmplus::Atom m_argv[1] = {};
};

} // namespace tapestry::test
