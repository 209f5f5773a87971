// iosPausePlay: the bottom bar's pause/play button, 64 x 36 points. Exactly one of its two pictures
// is a child: the pause picture while playing, the play picture while paused; both ignore touches,
// so the invisible touch area under them receives the press. A release over the touch area, caught
// on the stage, reports the click; the control's state changes only through Playing.

#include "courseplayer/frame/ControlSupport.h"
#include "generated/courseplayer/frame/Ids/iosImage.h"
#include "generated/courseplayer/frame/Ids/iosPausePlay.h"
#include "generated/courseplayer/frame/Slots/iosPausePlay.h"
#include "generated/courseplayer/frame/iosPausePlay.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

namespace {

namespace tr = tapestry::triggers;
namespace fr = tapestry::frame;

Atom playField(MethodEnv* env, BaseObject* self, const char* name) { return tr::field(env, self, name); }

Atom newPicture(MethodEnv* env, const char* name)
{
    Atom picture = tr::construct(env, ClassNumber::iosImage, { tr::textAtom(env, name), falseAtom });
    tr::callMethod(env, picture, "LoadImage");
    tr::setProperty(env, picture, "mouseEnabled", falseAtom);
    tr::setProperty(env, picture, "mouseChildren", falseAtom);
    return picture;
}

} // namespace

void iosPausePlay_classInit(ClassClosure*, MethodEnv*) { }

void iosPausePlay_constructor(tapestry::SpriteObject* self, tapestry::SpriteObject* frame, MethodEnv* env)
{
    MvmCore* core = env->core();
    iosPausePlayInstanceSlots* s = tapestry::model::instanceSlots<iosPausePlayInstanceSlots>(self, env);
    tapestry::model::storeString(self, &s->IMAGE_PLAY, core->internConstantString("lesson_play_button.png"));
    tapestry::model::storeString(self, &s->IMAGE_PAUSE, core->internConstantString("lesson_pause_button.png"));
    tr::setField(env, self, "m_bPlaying", falseAtom);
    iosSprite_constructor(self, frame, false, false, env);
    Atom area = fr::makeOf(env, "lumen.display", "Sprite");
    tr::setField(env, self, "m_spClickArea", area);
    tr::setField(env, self, "m_shPauseIcon", newPicture(env, "lesson_pause_button.png"));
    tr::setField(env, self, "m_shPlayIcon", newPicture(env, "lesson_play_button.png"));
    tr::callMethod(env, self->toAtom(), "addChild", { playField(env, self, "m_shPlayIcon") });
    tr::callMethod(env, self->toAtom(), "addChild", { area });
    tr::setField(env, self, "m_nWidth", tr::num(env, 64));
    tr::setField(env, self, "m_nHeight", tr::num(env, 36));
    fr::listenOwn(env, self, area, "mouseDown", ClassNumber::iosPausePlay, "HandleMouseDown");
}

void iosPausePlay_Playing_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    if (value == tr::flag(env, self->toAtom(), "m_bPlaying"))
        return;
    tr::setField(env, self, "m_bPlaying", tr::A(value));
    tr::callMethod(env, self->toAtom(), "UpdateIcon");
}

bool iosPausePlay_Playing_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tr::flag(env, self->toAtom(), "m_bPlaying");
}

void iosPausePlay_HandleMouseDown(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    fr::listenOwn(env, self, tr::getProperty(env, self->toAtom(), "stage"), "mouseUp", ClassNumber::iosPausePlay,
        "HandleMouseUp");
}

void iosPausePlay_HandleMouseUp(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    fr::unlistenOwn(env, self, tr::getProperty(env, self->toAtom(), "stage"), "mouseUp", ClassNumber::iosPausePlay,
        "HandleMouseUp");
    Atom target = event ? tr::getProperty(env, event->toAtom(), "target") : nullObjectAtom;
    if (!tr::isNothing(target) && target == playField(env, self, "m_spClickArea"))
        tr::callMethod(env, self->toAtom(), "NotifyClicked");
}

void iosPausePlay_NotifyClicked(tapestry::SpriteObject* self, MethodEnv* env)
{
    fr::dispatchNew(env, self->toAtom(), "com.brightlane.ios.v2_0.controls", "iosEventButton", "ios_btn_clicked");
}

void iosPausePlay_UpdateIcon(tapestry::SpriteObject* self, MethodEnv* env)
{
    bool playing = tr::flag(env, self->toAtom(), "m_bPlaying");
    Atom hidden = playField(env, self, playing ? "m_shPlayIcon" : "m_shPauseIcon");
    Atom shown = playField(env, self, playing ? "m_shPauseIcon" : "m_shPlayIcon");
    Atom parent = tr::getProperty(env, hidden, "parent");
    if (!tr::isNothing(parent))
        tr::callMethod(env, parent, "removeChild", { hidden });
    tr::callMethod(env, self->toAtom(), "addChild", { shown });
}

void iosPausePlay_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    Atom g = fr::graphicsOf(env, playField(env, self, "m_spClickArea"));
    tr::callMethod(env, g, "clear");
    tr::callMethod(env, g, "beginFill", { tr::num(env, 0xFF0000), tr::num(env, 0) });
    tr::callMethod(env, g, "drawRect",
        { tr::num(env, 0), tr::num(env, 0), playField(env, self, "m_nWidth"), playField(env, self, "m_nHeight") });
    tr::callMethod(env, g, "endFill");
}

} // namespace mvmplus::courseplayer::compiled
