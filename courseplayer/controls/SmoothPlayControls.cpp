// qxSmoothPlayControls: the control bar of a course video. A button that plays or pauses, a seek
// track whose elapsed part follows the playhead and that seeks where it is pressed and dragged, and
// the elapsed and total times, laid out from the right and dropped one by one when the bar is too
// narrow for them. The video is reached only through its video interface, late-bound.

#include "courseplayer/controls/DragControls.h"
#include "courseplayer/controls/ListText.h"
#include "courseplayer/engine/display/SpriteSupport.h"
#include "generated/courseplayer/controls/Ids/qxSmoothPlayControls.h"
#include "generated/courseplayer/controls/Scripts.h"
#include "generated/courseplayer/controls/qxSmoothPlayControls.h"
#include "generated/courseplayer/objects/Ids/qxIcon.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace playbar {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
namespace ctl = tapestry::controls;
using tapestry::SpriteObject;

constexpr int32_t kControlHeight = 26;
constexpr int32_t kButtonWidth = 24;
constexpr int32_t kMinWidth = 28;
// The track starts right of the button and its separator.
constexpr int32_t kTrackX = kButtonWidth + 4;
constexpr int32_t kTextMargin = 5;
constexpr uint32_t kPressAreaColor = 0xFF0000;

Atom part(MethodEnv* env, BaseObject* self, const char* name) { return rt::field(env, self, name); }
Atom video(MethodEnv* env, BaseObject* self) { return rt::field(env, self, "m_oVideo"); }
Atom art(MethodEnv* env) { return rt::courseClass(env, ClassNumber::qxArt)->toAtom(); }
Atom fillOf(MethodEnv* env, BaseObject* self, const char* key)
{
    return rt::getProperty(env, rt::field(env, self, "m_listColors"), key);
}
Atom graphicsOf(MethodEnv* env, Atom display) { return rt::getProperty(env, display, "graphics"); }

int32_t barWidth(MethodEnv* env, BaseObject* self) { return tapestry::engine::spriteFields(self, env)->m_nWidth; }
// The width of the track and of the press area over it.
int32_t trackWidth(MethodEnv* env, BaseObject* self)
{
    return doubleToInt32(double(barWidth(env, self)) - (kButtonWidth + 6));
}

// What the bar reads of its video: nothing without one.
bool videoPlaying(MethodEnv* env, BaseObject* self)
{
    Atom v = video(env, self);
    return so::present(v) && rt::flag(env, v, "Playing");
}
double videoTime(MethodEnv* env, BaseObject* self, const char* name)
{
    Atom v = video(env, self);
    return so::present(v) ? rt::toNumber(rt::getProperty(env, v, name)) : 0;
}
void videoCall(MethodEnv* env, BaseObject* self, const char* name, std::initializer_list<Atom> arguments = {})
{
    Atom v = video(env, self);
    if (so::present(v))
        rt::callMethod(env, v, name, arguments);
}

void listen(MethodEnv* env, BaseObject* self, Atom target, const char* type, const char* handler)
{
    if (so::present(target))
        rt::callMethod(env, self->toAtom(), "AddListener",
            { target, rt::textAtom(env, type), ctl::controlHandler(env, self, handler), rt::Ai(env, 0) });
}
void unlisten(MethodEnv* env, BaseObject* self, Atom target, const char* type, const char* handler)
{
    if (so::present(target))
        rt::callMethod(env, self->toAtom(), "RemoveListener",
            { target, rt::textAtom(env, type), ctl::controlHandler(env, self, handler) });
}
Atom stageOf(MethodEnv* env, BaseObject* self)
{
    Atom stage = rt::getProperty(env, self->toAtom(), "stage");
    return so::present(stage) ? stage : nullObjectAtom;
}

void fillRect(MethodEnv* env, Atom g, double x, double y, double w, double h, Atom fill)
{
    rt::callMethod(env, art(env), "DrawRoundFillRect",
        { g, rt::Ai(env, int32_t(x)), rt::Ai(env, int32_t(y)), rt::num(env, w), rt::num(env, h), rt::Ai(env, 0),
            fill });
}

bool shown(MethodEnv* env, BaseObject* self, Atom child)
{
    return so::present(child) && rt::getProperty(env, child, "parent") == self->toAtom();
}
void hide(MethodEnv* env, BaseObject* self, Atom child)
{
    if (shown(env, self, child))
        rt::callMethod(env, self->toAtom(), "removeChild", { child });
}
void show(MethodEnv* env, BaseObject* self, Atom child)
{
    if (!shown(env, self, child))
        rt::callMethod(env, self->toAtom(), "addChild", { child });
}

double number(MethodEnv* env, Atom object, const char* name)
{
    return rt::toNumber(rt::getProperty(env, object, name));
}
void setNumber(MethodEnv* env, Atom object, const char* name, double value)
{
    rt::setProperty(env, object, name, rt::num(env, value));
}

Atom timeText(MethodEnv* env, double milliseconds)
{
    return rt::callMethod(env, so::utilsClass(env), "GetTimeString", { rt::num(env, milliseconds), trueAtom });
}

Atom instanceOf(MethodEnv* env, const char* package, const char* name, std::initializer_list<Atom> arguments = {})
{
    return rt::constructClass(env, rt::objectOf<ClassClosure>(rt::definition(env, package, name)), arguments);
}

Atom newTimeField(MethodEnv* env, const char* align)
{
    Atom field = instanceOf(env, "lumen.text", "TextField");
    Atom format = instanceOf(env, "lumen.text", "TextFormat",
        { rt::textAtom(env, "Brightlane"), rt::Ai(env, 12), rt::Ai(env, 0xFFFFFF), trueAtom });
    rt::setProperty(env, format, "align", rt::textAtom(env, align));
    rt::setProperty(env, field, "defaultTextFormat", format);
    rt::setProperty(env, field, "selectable", falseAtom);
    rt::setProperty(env, field, "autoSize", rt::textAtom(env, "left"));
    rt::setProperty(env, field, "mouseEnabled", falseAtom);
    return field;
}

// The times laid out from the right edge: duration, slash, elapsed; those that do not fit right of
// the track's start are taken off, the duration and slash first.
void placeTexts(MethodEnv* env, BaseObject* self)
{
    Atom duration = part(env, self, "m_tfDuration");
    Atom slash = part(env, self, "m_tfSlash");
    Atom elapsed = part(env, self, "m_tfElapsed");
    double width = barWidth(env, self);
    double durationX = width - number(env, duration, "width") - kTextMargin;
    setNumber(env, duration, "x", durationX);
    double slashX = durationX - number(env, slash, "width");
    setNumber(env, slash, "x", slashX);
    rt::setProperty(env, elapsed, "text", timeText(env, videoTime(env, self, "PlayHeadTime")));
    double elapsedX = slashX - number(env, elapsed, "width");
    setNumber(env, elapsed, "x", elapsedX);
    if (elapsedX >= kTrackX) {
        for (Atom text : { duration, slash, elapsed })
            show(env, self, text);
        return;
    }
    hide(env, self, duration);
    hide(env, self, slash);
    elapsedX = width - number(env, elapsed, "width") - kTextMargin;
    setNumber(env, elapsed, "x", elapsedX);
    if (elapsedX < kTrackX)
        hide(env, self, elapsed);
    else
        show(env, self, elapsed);
}

void showDuration(MethodEnv* env, BaseObject* self)
{
    rt::setProperty(env, part(env, self, "m_tfDuration"), "text", timeText(env, videoTime(env, self, "Duration")));
}

void drawProgress(MethodEnv* env, BaseObject* self)
{
    double fraction = ctl::scriptMin(videoTime(env, self, "PlayHeadTime") / videoTime(env, self, "Duration"), 1);
    double track = trackWidth(env, self);
    Atom g = graphicsOf(env, part(env, self, "m_shProgress"));
    rt::callMethod(env, g, "clear");
    fillRect(env, g, kTrackX, 2, track, kControlHeight - 4, fillOf(env, self, "bg"));
    // A video of no duration at its start has no elapsed part.
    double elapsed = std::isnan(fraction) ? 0 : track * fraction;
    fillRect(env, g, kTrackX, 2, elapsed, kControlHeight - 4, fillOf(env, self, "seek_elapsed"));
}

void setSmallMode(MethodEnv* env, BaseObject* self, bool small)
{
    if (so::boolField(env, self, "m_bSmallPlayer") == small)
        return;
    if (small) {
        for (const char* name : { "m_shProgress", "m_spSeekClickArea", "m_tfDuration", "m_tfSlash", "m_tfElapsed" })
            hide(env, self, part(env, self, name));
    } else {
        for (const char* name : { "m_shProgress", "m_spSeekClickArea", "m_tfDuration", "m_tfElapsed", "m_tfSlash" })
            show(env, self, part(env, self, name));
    }
    so::setBool(env, self, "m_bSmallPlayer", small);
}

} // namespace playbar

} // namespace

void script_qxSmoothPlayControls_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxSmoothPlayControls });
}

void qxSmoothPlayControls_classInit(ClassClosure*, MethodEnv*) { }

void qxSmoothPlayControls_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace pb = playbar;
    namespace rt = tapestry::triggers;
    namespace lt = tapestry::listtext;
    rt::constructBase(env, self, {});
    Atom me = self->toAtom();
    rt::setField(env, self, "m_shBg", lt::newDisplay(env, "Shape"));
    rt::setField(env, self, "m_shProgress", lt::newDisplay(env, "Shape"));
    rt::setField(env, self, "m_spPlayButton", lt::newDisplay(env, "Sprite"));
    rt::setField(env, self, "m_spSeekClickArea", lt::newDisplay(env, "Sprite"));
    rt::setField(env, self, "m_spIcon", rt::construct(env, ClassNumber::qxIcon, {}));
    rt::setField(env, self, "m_tfDuration", pb::newTimeField(env, "left"));
    rt::setField(env, self, "m_tfElapsed", pb::newTimeField(env, "right"));
    rt::setField(env, self, "m_tfSlash", pb::newTimeField(env, "center"));
    for (const char* name : { "m_shBg", "m_shProgress", "m_spSeekClickArea", "m_spPlayButton", "m_spIcon",
             "m_tfDuration", "m_tfElapsed", "m_tfSlash" })
        rt::callMethod(env, me, "addChild", { pb::part(env, self, name) });

    Atom slash = pb::part(env, self, "m_tfSlash");
    rt::setProperty(env, slash, "text", rt::textAtom(env, "/"));
    double y = (pb::kControlHeight - pb::number(env, slash, "height")) * 0.5 - 1;
    for (const char* name : { "m_tfSlash", "m_tfDuration", "m_tfElapsed" })
        pb::setNumber(env, pb::part(env, self, name), "y", y);

    pb::listen(env, self, pb::part(env, self, "m_spPlayButton"), "click", "HandlePlayClicked");
    pb::listen(env, self, pb::part(env, self, "m_spSeekClickArea"), "mouseDown", "StartSeekDrag");
    qxSmoothPlayControls_BuildColorList(self, env);
}

double qxSmoothPlayControls_width_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return playbar::barWidth(env, self);
}

void qxSmoothPlayControls_width_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    namespace pb = playbar;
    int32_t width = doubleToInt32(value);
    bool small = width < pb::kMinWidth;
    tapestry::engine::spriteFields(self, env)->m_nWidth = small ? pb::kMinWidth : width;
    pb::setSmallMode(env, self, small);
}

void qxSmoothPlayControls_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace pb = playbar;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    tapestry::engine::callBase(env, self, Dispatch::qxSmoothPlayControls_Redraw);
    Atom icon = pb::part(env, self, "m_spIcon");
    rt::setProperty(env, icon, "IconFill", pb::fillOf(env, self, "icon"));
    pb::setNumber(env, icon, "x", int32_t(pb::kButtonWidth * 0.5) + 2);
    pb::setNumber(env, icon, "y", int32_t(pb::kControlHeight * 0.5));

    double width = pb::barWidth(env, self);
    constexpr double h = pb::kControlHeight;
    Atom bg = pb::graphicsOf(env, pb::part(env, self, "m_shBg"));
    rt::callMethod(env, bg, "clear");
    rt::callMethod(env, pb::art(env), "DrawRoundBorderFill",
        { bg, rt::Ai(env, 0), rt::Ai(env, 0), rt::num(env, width), rt::num(env, h), rt::Ai(env, 0), rt::Ai(env, 1),
            pb::fillOf(env, self, "border") });
    pb::fillRect(env, bg, 1, 1, width - 2, h - 2, pb::fillOf(env, self, "inner"));
    pb::fillRect(env, bg, 2, 2, width - 4, h - 4, pb::fillOf(env, self, "empty_bg"));
    if (!so::boolField(env, self, "m_bSmallPlayer")) {
        pb::fillRect(env, bg, pb::kButtonWidth + 2, 2, 1, h - 4, pb::fillOf(env, self, "text"));
        pb::fillRect(env, bg, pb::kButtonWidth + 3, 2, 1, h - 4, pb::fillOf(env, self, "text_shadow"));
    }

    Atom face = pb::graphicsOf(env, pb::part(env, self, "m_spPlayButton"));
    rt::callMethod(env, face, "clear");
    pb::fillRect(env, face, 2, 2, pb::kButtonWidth, h - 4, pb::fillOf(env, self, "button_bg"));

    Atom area = pb::part(env, self, "m_spSeekClickArea");
    pb::setNumber(env, area, "x", pb::kTrackX);
    pb::setNumber(env, area, "y", 0);
    Atom g = pb::graphicsOf(env, area);
    rt::callMethod(env, g, "clear");
    rt::callMethod(env, g, "beginFill", { rt::Ai(env, int32_t(pb::kPressAreaColor)), rt::num(env, 0) });
    rt::callMethod(env, g, "drawRect",
        { rt::num(env, 0), rt::num(env, 0), rt::num(env, pb::trackWidth(env, self)), rt::num(env, h) });
    rt::callMethod(env, g, "endFill");

    Atom colour = rt::getProperty(env, pb::fillOf(env, self, "text"), "Color");
    for (const char* name : { "m_tfDuration", "m_tfSlash", "m_tfElapsed" })
        rt::setProperty(env, pb::part(env, self, name), "textColor", colour);
    pb::showDuration(env, self);
    pb::placeTexts(env, self);
    qxSmoothPlayControls_UpdateStatus(self, nullptr, env);
}

void qxSmoothPlayControls_StartSeekDrag(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    namespace pb = playbar;
    Atom stage = pb::stageOf(env, self);
    pb::listen(env, self, stage, "mouseUp", "EndSeekDrag");
    pb::listen(env, self, stage, "mouseMove", "SeekDragging");
    tapestry::stageobjects::setBool(env, self, "m_bSeekPlaying", pb::videoPlaying(env, self));
    pb::videoCall(env, self, "PauseVideo");
    qxSmoothPlayControls_SeekDragging(self, nullptr, env);
}

void qxSmoothPlayControls_SeekDragging(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    namespace pb = playbar;
    namespace rt = tapestry::triggers;
    namespace ctl = tapestry::controls;
    Atom at = rt::callMethod(
        env, tapestry::stageobjects::utilsClass(env), "GetMousePos", { pb::part(env, self, "m_spSeekClickArea") });
    double fraction = pb::number(env, at, "x") / pb::trackWidth(env, self);
    fraction = ctl::scriptMax(ctl::scriptMin(fraction, 1), 0);
    pb::videoCall(env, self, "SeekTo", { rt::Ai(env, doubleToInt32(fraction * pb::videoTime(env, self, "Duration"))) });
    qxSmoothPlayControls_UpdateStatus(self, nullptr, env);
}

void qxSmoothPlayControls_EndSeekDrag(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    namespace pb = playbar;
    Atom stage = pb::stageOf(env, self);
    pb::unlisten(env, self, stage, "mouseUp", "EndSeekDrag");
    pb::unlisten(env, self, stage, "mouseMove", "SeekDragging");
    qxSmoothPlayControls_SeekDragging(self, nullptr, env);
    if (tapestry::stageobjects::boolField(env, self, "m_bSeekPlaying"))
        pb::videoCall(env, self, "PlayVideo");
}

void qxSmoothPlayControls_TargetVideo_set(tapestry::SpriteObject* self, Atom value, MethodEnv* env)
{
    namespace pb = playbar;
    namespace rt = tapestry::triggers;
    pb::unlisten(env, self, pb::video(env, self), "qx_evt_video", "HandleVideoEvent");
    rt::setField(env, self, "m_oVideo", value);
    pb::listen(env, self, value, "qx_evt_video", "HandleVideoEvent");
    pb::listen(env, self, self->toAtom(), "enterFrame", "UpdateStatus");
    pb::showDuration(env, self);
    pb::placeTexts(env, self);
    qxSmoothPlayControls_UpdateStatus(self, nullptr, env);
}

void qxSmoothPlayControls_HandleVideoEvent(tapestry::SpriteObject* self, Atom event, MethodEnv* env)
{
    namespace pb = playbar;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    if (so::present(event) && so::textOf(env, rt::getProperty(env, event, "Action")) == u"start")
        pb::listen(env, self, self->toAtom(), "enterFrame", "UpdateStatus");
    qxSmoothPlayControls_UpdateStatus(self, nullptr, env);
}

void qxSmoothPlayControls_UpdateStatus(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace pb = playbar;
    namespace rt = tapestry::triggers;
    const char* icon = pb::videoPlaying(env, self) ? "smooth_video_icon_pause" : "smooth_video_icon_play";
    rt::setProperty(env, pb::part(env, self, "m_spIcon"), "IconId", rt::textAtom(env, icon));
    pb::drawProgress(env, self);
    pb::placeTexts(env, self);
}

void qxSmoothPlayControls_HandlePlayClicked(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace pb = playbar;
    namespace rt = tapestry::triggers;
    if (pb::videoPlaying(env, self)) {
        pb::videoCall(env, self, "PauseVideo");
        return;
    }
    if (pb::videoTime(env, self, "PlayHeadTime") >= pb::videoTime(env, self, "Duration"))
        pb::videoCall(env, self, "SeekTo", { rt::Ai(env, 0) });
    pb::videoCall(env, self, "PlayVideo");
}

void qxSmoothPlayControls_BuildColorList(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    struct Entry {
        const char* key;
        uint32_t top;
        int64_t bottom; // -1: a solid fill of the top colour
    };
    static constexpr Entry entries[] = {
        { "bg", 0xC3C3C3, 0xACACAC },
        { "empty_bg", 0xEEEEEE, 0xCCCCCC },
        { "border", 0xB7B7B7, -1 },
        { "inner", 0xFFFFFF, -1 },
        { "icon", 0xFFFFFF, -1 },
        { "button_bg", 0x868686, 0x5C5C5C },
        { "seek_elapsed", 0xA6A6A6, 0x7C7C7C },
        { "text", 0x454545, -1 },
        { "text_shadow", 0xD4D4D4, -1 },
    };
    Atom list = rt::field(env, self, "m_listColors");
    if (!so::present(list)) {
        list = rt::newPlainObject(env);
        rt::setField(env, self, "m_listColors", list);
    }
    for (const Entry& e : entries) {
        String* key = rt::newText(env, e.key);
        if (rt::hasPublicMember(env, list, key))
            continue;
        Atom fill = e.bottom < 0 ? rt::construct(env, ClassNumber::qxFill, { rt::Ai(env, int32_t(e.top)) })
                                 : rt::construct(env, ClassNumber::qxFill,
                                     { rt::Ai(env, int32_t(e.top)), rt::num(env, 1), rt::num(env, 0),
                                         rt::Ai(env, int32_t(e.bottom)), rt::num(env, 1), rt::num(env, 255) });
        rt::setPublicMember(env, list, key, fill);
    }
}

} // namespace mvmplus::courseplayer::compiled
