// iosPausePlay: the bottom bar's pause/play button, 64 x 36 points. Exactly one of its two pictures
// is a child: the pause picture while playing, the play picture while paused; both ignore touches,
// so the invisible touch area under them receives the press. A release over the touch area, caught
// on the stage, reports the click; the control's state changes only through Playing.

#include "courseplayer/frame/ControlSupport.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/frame/Ids/iosEventButton.h"
#include "generated/courseplayer/frame/Ids/iosImage.h"
#include "generated/courseplayer/frame/Ids/iosPausePlay.h"
#include "generated/courseplayer/frame/Ids/iosSprite.h"
#include "generated/courseplayer/frame/Slots/iosPausePlay.h"
#include "generated/courseplayer/frame/Slots/iosSprite.h"
#include "generated/courseplayer/frame/iosPausePlay.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace fr = tapestry::frame;

// The picture comes back without a parent. mouseEnabled covers the picture itself and
// mouseChildren what lies inside it; with either left on, a picture above the touch area could
// take the press.
Atom newPicture(MethodEnv* env, const char* name)
{
    Atom picture = kit::construct(env, Type::iosImage, kit::textAtom(env, name), falseAtom);
    kit::call(env, Member::iosImage_LoadImage, picture);
    kit::set(env, api::Member::InteractiveObject_mouseEnabled, picture, falseAtom);
    kit::set(env, api::Member::DisplayObjectContainer_mouseChildren, picture, falseAtom);
    return picture;
}

} // namespace

void iosPausePlay_classInit(ClassClosure*, MethodEnv*) { }

// The names and m_bPlaying are stored before iosSprite_constructor runs, so they are set for
// anything the base does; the touch area and pictures exist only after it returns. m_bPlaying
// starts false and the play picture is added to match, since pictures are swapped only when
// Playing changes.
void iosPausePlay_constructor(tapestry::SpriteObject* self, tapestry::SpriteObject* frame, MethodEnv* env)
{
    MvmCore* core = env->core();
    iosPausePlayInstanceSlots* s = kit::instanceSlots<iosPausePlayInstanceSlots>(self, env);
    kit::storeString(self, &s->IMAGE_PLAY, core->internConstantString("lesson_play_button.png"));
    kit::storeString(self, &s->IMAGE_PAUSE, core->internConstantString("lesson_pause_button.png"));
    kit::storeCoerced(self, &kit::slots<iosPausePlayInstanceSlots>(env, self)->m_bPlaying, falseAtom);
    iosSprite_constructor(self, frame, false, false, env);
    Atom area = kit::construct(env, api::Type::Sprite);
    kit::storeCoerced(self, &kit::slots<iosPausePlayInstanceSlots>(env, self)->m_spClickArea, area);
    kit::storeCoerced(self, &kit::slots<iosPausePlayInstanceSlots>(env, self)->m_shPauseIcon,
        newPicture(env, "lesson_pause_button.png"));
    kit::storeCoerced(self, &kit::slots<iosPausePlayInstanceSlots>(env, self)->m_shPlayIcon,
        newPicture(env, "lesson_play_button.png"));
    // The play picture starts out under the touch area, but UpdateIcon's addChild later puts the
    // new picture on top. Only the cleared mouse flags then keep the press with the area.
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(),
        kit::slotValue(self, &kit::slots<iosPausePlayInstanceSlots>(env, self)->m_shPlayIcon));
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), area);
    // Redraw takes the touch area's size from these two; until it has drawn, the area has no shape
    // to press.
    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth, kit::num(env, 64));
    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight, kit::num(env, 36));
    fr::listenOwn(env, self, area, "mouseDown", Member::iosPausePlay_HandleMouseDown);
}

// An equal value returns at once, so a caller may set it repeatedly without touching the child
// list. The flag is stored before UpdateIcon runs, because UpdateIcon reads it to choose the
// picture.
void iosPausePlay_Playing_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    if (value == (kit::slots<iosPausePlayInstanceSlots>(env, self)->m_bPlaying != 0))
        return;
    kit::storeCoerced(self, &kit::slots<iosPausePlayInstanceSlots>(env, self)->m_bPlaying, kit::A(value));
    kit::call(env, Member::iosPausePlay_UpdateIcon, self->toAtom());
}

bool iosPausePlay_Playing_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return (kit::slots<iosPausePlayInstanceSlots>(env, self)->m_bPlaying != 0);
}

// Listening on the stage, and only after a press here, also catches a finger that slides off the
// button before it lifts.
void iosPausePlay_HandleMouseDown(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    fr::listenOwn(env, self, kit::get(env, api::Member::DisplayObject_stage, self->toAtom()), "mouseUp",
        Member::iosPausePlay_HandleMouseUp);
}

void iosPausePlay_HandleMouseUp(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    // Removed first, whatever the outcome, so one press gives at most one click.
    fr::unlistenOwn(env, self, kit::get(env, api::Member::DisplayObject_stage, self->toAtom()), "mouseUp",
        Member::iosPausePlay_HandleMouseUp);
    // The target is the object under the finger at release. After a slide off the button it is
    // something else and no click follows; a null event leaves it null, which the next test
    // rejects.
    Atom target = event ? kit::get(env, api::Member::Event_target, event->toAtom()) : nullObjectAtom;
    if (!kit::isNothing(target)
        && target == kit::slotValue(self, &kit::slots<iosPausePlayInstanceSlots>(env, self)->m_spClickArea))
        kit::call(env, Member::iosPausePlay_NotifyClicked, self->toAtom());
}

// This leaves m_bPlaying and the picture alone. They follow when Playing is set, as
// iosSeekbar_UpdateTime does when the timeline's state differs from the button's.
void iosPausePlay_NotifyClicked(tapestry::SpriteObject* self, MethodEnv* env)
{
    tapestry::frame::dispatchNew(env, self->toAtom(), Type::iosEventButton, "ios_btn_clicked");
}

void iosPausePlay_UpdateIcon(tapestry::SpriteObject* self, MethodEnv* env)
{
    bool playing = (kit::slots<iosPausePlayInstanceSlots>(env, self)->m_bPlaying != 0);
    iosPausePlayInstanceSlots* s = kit::slots<iosPausePlayInstanceSlots>(env, self);
    // With playing true, the play picture is hidden and the pause picture shown. The old one is
    // removed through its own parent, and only if it has one, because removeChild fails for an
    // object that is not a child.
    Atom hidden = kit::A(playing ? s->m_shPlayIcon : s->m_shPauseIcon);
    Atom shown = kit::A(playing ? s->m_shPauseIcon : s->m_shPlayIcon);
    Atom parent = kit::get(env, api::Member::DisplayObject_parent, hidden);
    if (!kit::isNothing(parent))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, hidden);
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), shown);
}

void iosPausePlay_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    Atom g
        = fr::graphicsOf(env, kit::slotValue(self, &kit::slots<iosPausePlayInstanceSlots>(env, self)->m_spClickArea));
    kit::call(env, api::Member::Graphics_clear, g);
    // Alpha 0 keeps the rectangle invisible yet gives the area a shape that takes touches. The
    // clear before it keeps repeated redraws from piling up.
    kit::call(env, api::Member::Graphics_beginFill, g, kit::num(env, 0xFF0000), kit::num(env, 0));
    kit::call(env, api::Member::Graphics_drawRect, g, kit::num(env, 0), kit::num(env, 0),
        kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth),
        kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight));
    kit::call(env, api::Member::Graphics_endFill, g);
}

} // namespace mvmplus::courseplayer::compiled
