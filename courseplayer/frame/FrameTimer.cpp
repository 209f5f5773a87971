// iosTimer: a course timer in the top bar. A 20-point clock (white and grey rims round a blue disc)
// whose yellow sector ends at twelve o'clock and reaches back over the elapsed share, and to its
// left the time in the format of the frame's options. Of the registered timers the one added last
// is shown; the text changes at most once per elapsed second.

#include "courseplayer/frame/ControlSupport.h"
#include "generated/courseplayer/frame/Ids/iosText.h"
#include "generated/courseplayer/frame/Ids/iosTimer.h"
#include "generated/courseplayer/frame/Slots/iosTimer.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "generated/courseplayer/frame/iosTimer.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/AtomConversions.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace tr = tapestry::triggers;
namespace fr = tapestry::frame;

constexpr double kRadius = 10;
constexpr double kFullTurn = 6.28;
constexpr double kTwelve = 4.71;

iosTimerInstanceSlots* clockSlots(BaseObject* self, MethodEnv* env)
{
    return tapestry::model::instanceSlots<iosTimerInstanceSlots>(self, env);
}

Atom clockTimers(MethodEnv* env, BaseObject* self) { return tr::A(clockSlots(self, env)->m_arrTimers); }
uint32_t clockTimerCount(MethodEnv* env, BaseObject* self)
{
    return static_cast<uint32_t>(tr::toNumber(tr::getProperty(env, clockTimers(env, self), "length")));
}

int32_t clockIndexOf(MethodEnv* env, BaseObject* self, BaseObject* timer)
{
    Atom list = clockTimers(env, self);
    uint32_t n = clockTimerCount(env, self);
    for (uint32_t i = 0; i < n; ++i)
        if (atomObject(list)->getUintProperty(i) == tr::A(timer))
            return static_cast<int32_t>(i);
    return -1;
}

void clockCurve(MethodEnv* env, Atom g, double start, double end, double radius, double width, Atom fill)
{
    fr::drawArt(env, g, "DrawCurveFill", { kRadius, kRadius, start, end, radius, width }, fill);
}

double clockNumber(MethodEnv* env, Atom timer, const char* name)
{
    return tr::toNumber(tr::getProperty(env, timer, name));
}

} // namespace

void iosTimer_classInit(ClassClosure*, MethodEnv*) { }

void iosTimer_constructor(tapestry::SpriteObject* self, tapestry::SpriteObject* frame, MethodEnv* env)
{
    MvmCore* core = env->core();
    iosTimerInstanceSlots* s = clockSlots(self, env);
    s->CLOCK_RADIUS = 10;
    const std::pair<String**, const char*> names[]
        = { { &s->TIME_FORMAT_REMAINING, "remaining" }, { &s->TIME_FORMAT_TOTAL_ELAPSED, "totalelapsed" },
              { &s->TIME_FORMAT_ELAPSED, "elapsed" }, { &s->TIME_FORMAT_NONE, "none" } };
    for (const auto& [slot, value] : names)
        tapestry::model::storeString(self, slot, core->internConstantString(value));
    clockSlots(self, env)->m_nLastElapsed = -1;
    iosSprite_constructor(self, frame, true, true, env);
    tapestry::model::storeObject(self, &clockSlots(self, env)->m_arrTimers, atomObject(tr::newArray(env)));
    tr::setField(env, self, "m_nWidth", tr::num(env, 2 * kRadius));
    tr::setField(env, self, "m_nHeight", tr::num(env, 2 * kRadius));
    Atom clock = fr::makeOf(env, "lumen.display", "Shape");
    Atom elapsed = fr::makeOf(env, "lumen.display", "Shape");
    Atom time = tr::construct(env, ClassNumber::iosText, {});
    tr::setField(env, self, "m_spClock", clock);
    tr::setField(env, self, "m_spElapsed", elapsed);
    tr::setField(env, self, "m_spTime", time);
    tr::setProperty(env, time, "Size", tr::num(env, 14));
    tr::setProperty(env, time, "Autosize", falseAtom);
    tr::setProperty(env, time, "Align", tr::textAtom(env, "right"));
    tr::setProperty(env, time, "width", tr::num(env, 200));
    tr::setProperty(env, time, "height", tr::num(env, 20));
    tr::setProperty(env, time, "y", tr::num(env, 1));
    tr::setProperty(env, time, "x", tr::num(env, tr::toNumber(tr::getProperty(env, clock, "x")) - 205));
    tr::setProperty(env, time, "TextFill", fr::solidFill(env, 0xFFFFFF));
    for (Atom child : { clock, elapsed, time })
        tr::callMethod(env, self->toAtom(), "addChild", { child });
}

void iosTimer_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    Atom g = fr::graphicsOf(env, tr::field(env, self, "m_spClock"));
    tr::callMethod(env, g, "clear");
    clockCurve(env, g, 0, kFullTurn, kRadius, 1, fr::solidFill(env, 0xFFFFFF));
    clockCurve(env, g, 0, kFullTurn, kRadius - 1, 1, fr::solidFill(env, 0xCCCCCC));
    clockCurve(
        env, g, 0, kFullTurn, kRadius - 2, kRadius - 2, fr::gradientFill(env, { 0x00D7FF, 1, 0, 0x00ABFF, 1, 255 }));
    tr::callMethod(env, self->toAtom(), "UpdateTimer", { nullObjectAtom });
}

void iosTimer_SetTimeText(tapestry::SpriteObject* self, Atom elapsedValue, Atom durationValue, MethodEnv* env)
{
    double elapsed = tr::toNumber(elapsedValue);
    double duration = tr::toNumber(durationValue);
    double seconds = std::floor(elapsed / 1000);
    if (seconds == clockSlots(self, env)->m_nLastElapsed)
        return;
    clockSlots(self, env)->m_nLastElapsed = seconds;
    Atom optionManager = tr::field(env, self, "m_oOptionManager");
    std::u16string format = tr::isNothing(optionManager)
        ? std::u16string()
        : tr::textOf(env,
            tr::callMethod(env, optionManager, "GetOptionAsString",
                { tr::textAtom(env, "sidebaroptions"), tr::textAtom(env, "time_enabled.time_format"),
                    tr::textAtom(env, "") }));
    Atom utils = tr::courseClass(env, ClassNumber::iosUtils)->toAtom();
    auto time = [&](double milliseconds, bool floor) {
        return tr::textOf(
            env, tr::callMethod(env, utils, "GetTimeString", { tr::num(env, milliseconds), tr::A(floor) }));
    };
    std::u16string shown;
    if (format == u"remaining")
        shown = time(duration - elapsed, false);
    else if (format == u"totalelapsed")
        shown = time(elapsed, true) + u" / " + time(duration, true);
    else if (format == u"elapsed")
        shown = time(elapsed, true);
    tr::setProperty(env, tr::field(env, self, "m_spTime"), "Text", tr::textAtom(env, shown));
}

int32_t iosTimer_TimerCount_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return static_cast<int32_t>(clockTimerCount(env, self));
}

void iosTimer_AddTimer(tapestry::SpriteObject* self, BaseObject* timer, MethodEnv* env)
{
    if (clockIndexOf(env, self, timer) < 0)
        tr::push(env, clockTimers(env, self), tr::A(timer));
    tr::callMethod(env, self->toAtom(), "addEventListener",
        { tr::textAtom(env, "enterFrame"), fr::ownControlHandler(env, self, ClassNumber::iosTimer, "UpdateTimer") });
}

void iosTimer_RemoveTimer(tapestry::SpriteObject* self, BaseObject* timer, MethodEnv* env)
{
    int32_t index = clockIndexOf(env, self, timer);
    if (index < 0)
        return;
    Atom utils = tr::courseClass(env, ClassNumber::iosUtils)->toAtom();
    Atom rest = tr::callMethod(env, utils, "RemoveArrayItem", { clockTimers(env, self), tr::Ai(env, index) });
    tapestry::model::storeObject(self, &clockSlots(self, env)->m_arrTimers, atomObject(rest));
}

void iosTimer_UpdateTimer(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    uint32_t n = clockTimerCount(env, self);
    if (n == 0)
        return;
    Atom timer = atomObject(clockTimers(env, self))->getUintProperty(n - 1);
    if (tr::isNothing(timer))
        return;
    double e = clockNumber(env, timer, "ElapsedTime");
    double d = clockNumber(env, timer, "Duration");
    // A timer without a duration has no finite share: its clock shows full.
    double share = e / d;
    if (!std::isfinite(share))
        share = 1;
    Atom g = fr::graphicsOf(env, tr::field(env, self, "m_spElapsed"));
    tr::callMethod(env, g, "clear");
    clockCurve(env, g, kTwelve - share * kFullTurn, kTwelve, kRadius - 2, kRadius - 2,
        fr::gradientFill(env, { 0xFEE347, 1, 0, 0xFCCC2A, 1, 255 }));
    tr::callMethod(env, self->toAtom(), "SetTimeText",
        { tr::num(env, clockNumber(env, timer, "ElapsedTime")), tr::num(env, clockNumber(env, timer, "Duration")) });
}

} // namespace mvmplus::courseplayer::compiled
