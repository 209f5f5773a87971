// The root's own display objects: the global clock, the loading icon and the version screen.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/api/ApiLibrary/Ids/ApplicationDomain.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/MovieClip.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/Stage.h"
#include "generated/api/ApiLibrary/Ids/TextField.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/courseplayer/animation/Ids/qxAnimationManager.h"
#include "generated/courseplayer/engine/Ids/icon_preloader_ios.h"
#include "generated/courseplayer/engine/Ids/icon_slide_loader_ios.h"
#include "generated/courseplayer/engine/Ids/qxGlobalClock.h"
#include "generated/courseplayer/engine/Ids/qxLoadingIcon.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxVersion.h"
#include "generated/courseplayer/engine/Scripts.h"
#include "generated/courseplayer/engine/Slots/qxGlobalClock.h"
#include "generated/courseplayer/engine/Slots/qxLoadingIcon.h"
#include "generated/courseplayer/engine/Slots/qxSprite.h"
#include "generated/courseplayer/engine/Slots/qxVersion.h"
#include "generated/courseplayer/engine/icon_preloader_ios.h"
#include "generated/courseplayer/engine/icon_slide_loader_ios.h"
#include "generated/courseplayer/engine/qxGlobalClock.h"
#include "generated/courseplayer/engine/qxLoadingIcon.h"
#include "generated/courseplayer/engine/qxVersion.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "runtime/api/natives/MovieClipObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/TextFieldObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>
#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace kit = tapestry::kit;
namespace api = mvmplus::api;
using tapestry::SpriteObject;
using tapestry::triggers::trace;

// A class of the application's own movie by name, or undefined when it has none of that name.
Atom applicationClass(MethodEnv* env, const char* name)
{
    // The two lookups are tried in turn, the global function first and the current application
    // domain second. A name that neither of them knows comes back as undefined, so callers must
    // test the result with isNothing before constructing from it.
    MvmCore* core = env->core();
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The guard is created anew on each pass, so a lookup that throws ends only its own
        // attempt. A throw on the first pass leads to the second, and a throw on the second leads
        // to the undefined return.
        ExceptionFrame guard(core);
        try {
            Atom found = attempt == 0
                ? kit::callFunction(
                    env, kit::definition(env, "lumen.utils", "getDefinitionByName"), { kit::textAtom(env, name) })
                : kit::call(env, api::Member::ApplicationDomain_getDefinition,
                    kit::getStatic(env, api::Member::ApplicationDomain_static_currentDomain), kit::textAtom(env, name));
            // The try frame is ended before the result is judged, so both the early return and the
            // next pass leave with the frame already closed.
            guard.endTryFrame();
            if (!kit::isNothing(found))
                return found;
        } catch (Exception*) {
            guard.beginCatchFrame();
        }
    }
    return undefinedAtom;
}

qxGlobalClockInstanceSlots* clockFields(BaseObject* self, MethodEnv* env)
{
    return kit::slots<qxGlobalClockInstanceSlots>(env, self);
}
qxLoadingIconInstanceSlots* iconFields(BaseObject* self, MethodEnv* env)
{
    return kit::slots<qxLoadingIconInstanceSlots>(env, self);
}
qxVersionInstanceSlots* versionFields(BaseObject* self, MethodEnv* env)
{
    return kit::slots<qxVersionInstanceSlots>(env, self);
}

// The sprite's size, as its accessors answer it.
double widthOf(MethodEnv* env, Atom sprite)
{
    return kit::toNumber(kit::get(env, api::Member::DisplayObject_width, sprite));
}
double heightOf(MethodEnv* env, Atom sprite)
{
    return kit::toNumber(kit::get(env, api::Member::DisplayObject_height, sprite));
}
void setSize(MethodEnv* env, Atom sprite, double width, double height)
{
    kit::set(env, api::Member::DisplayObject_width, sprite, kit::num(env, width));
    kit::set(env, api::Member::DisplayObject_height, sprite, kit::num(env, height));
}
void setPosition(MethodEnv* env, Atom object, Atom x, Atom y)
{
    kit::set(env, api::Member::DisplayObject_x, object, x);
    kit::set(env, api::Member::DisplayObject_y, object, y);
}

// `text` with the first `token` replaced by `value`.
std::u16string replaceFirst(std::u16string text, const std::u16string& token, const std::u16string& value)
{
    // The text is taken by value, so the caller's string keeps its tokens. A token that does not
    // occur leaves the text as it was, and a second occurrence of the same token stays in place.
    size_t at = text.find(token);
    if (at != std::u16string::npos)
        text.replace(at, token.size(), value);
    return text;
}

} // namespace

void script_qxRootDisplays_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(
        self, env, { ClassNumber::qxGlobalClock, ClassNumber::qxLoadingIcon, ClassNumber::qxVersion });
}

// ---- qxGlobalClock ----

void qxGlobalClock_classInit(ClassClosure* self, MethodEnv*)
{
    // Null is the state in which Now falls through to getTimer. Storing a number or a function
    // here changes the time source for every later call of Now.
    kit::storeAtom(self, &kit::classSlots<qxGlobalClockClassSlots>(self)->ClockSource, nullObjectAtom);
}

void qxGlobalClock_constructor(SpriteObject* self, MethodEnv* env)
{
    kit::constructBase(env, self, {});
    qxGlobalClockInstanceSlots* f = clockFields(self, env);
    // The list has to exist before AddAnimationManager is called, because that method pushes to it
    // without a null check.
    kit::storeObject(self, &f->m_vectAnimationManagers, atomObject(kit::newArray(env)));
    f->Time = 0;
    // From here on UpdateTime runs on each enterFrame event, which is what drives the animation
    // managers without an outside caller.
    kit::call(env, api::Member::EventDispatcher_addEventListener, self->toAtom(), kit::textAtom(env, "enterFrame"),
        kit::boundMethod(env, self, spriteFields(self, env)->m_oOwnHandlers, Member::qxGlobalClock_UpdateTime));
}

double qxGlobalClock_static_Now(ClassClosure* self, MethodEnv* env)
{
    // ClockSource is read in three ways: a number is the time itself, any other value that is not
    // null or undefined is called without arguments, and otherwise getTimer answers. The number
    // test must come first, since a number would otherwise be called as a function. A stored 5000
    // gives 5000 on each call and so holds the clock still; a stored 0 also counts as a time and
    // not as "no source".
    Atom source = kit::classSlots<qxGlobalClockClassSlots>(self)->ClockSource;
    if (atomIsNumber(source))
        return kit::toNumber(source);
    if (!kit::isNothing(source))
        return kit::toNumber(kit::callFunction(env, source, {}));
    return kit::toNumber(kit::callFunction(env, kit::definition(env, "lumen.utils", "getTimer"), {}));
}

// Steps the animations to a time given by the caller, without asking Now or ClockSource. The value
// lasts until the next enterFrame, when UpdateTime writes Time again from Now.
void qxGlobalClock_UpdateAutomationTime(SpriteObject* self, uint32_t time, MethodEnv* env)
{
    trace(env, u"UpdateAutomationTime: " + kit::numberText(env, time));
    // Time is stored before the managers are stepped, so whatever reads it during the step sees
    // the new value.
    clockFields(self, env)->Time = time;
    qxGlobalClock_StepAnimations(self, env);
}

void qxGlobalClock_UpdateTime(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    double now = kit::toNumber(kit::callStatic(env, Member::qxGlobalClock_static_Now));
    // The conversion goes through a signed integer because casting a negative double straight to
    // an unsigned type is undefined in C++. A time of 1234.9 is stored as 1234, and -1 becomes
    // 4294967295.
    clockFields(self, env)->Time = static_cast<uint32_t>(doubleToInt32(now));
    qxGlobalClock_StepAnimations(self, env);
}

// Each manager in list order, the length read again at every step.
void qxGlobalClock_StepAnimations(SpriteObject* self, MethodEnv* env)
{
    // The loop has no fixed bound because a manager's step may change the list. With two managers,
    // one that is added during the step at index 1 raises the length to 3 and is itself stepped at
    // index 2 in the same pass. If the list shrinks, the fresh length check ends the loop before
    // an index past the end is read.
    for (uint32_t i = 0;; ++i) {
        BaseObject* managers = clockFields(self, env)->m_vectAnimationManagers;
        if (!managers || i >= kit::lengthOf(env, managers->toAtom()))
            return;
        kit::call(env, Member::qxAnimationManager_StepAnimations, kit::itemOf(env, managers->toAtom(), i));
    }
}

// Linear search that gives the index of the manager, or -1 when it is not listed or there is no
// list. The result is signed to leave room for that -1.
int32_t qxGlobalClock_FindManagerIndex(SpriteObject* self, Atom manager, MethodEnv* env)
{
    BaseObject* managers = clockFields(self, env)->m_vectAnimationManagers;
    if (!managers)
        return -1;
    for (uint32_t i = 0; i < kit::lengthOf(env, managers->toAtom()); ++i) {
        // Atoms are compared directly, so an object matches only itself and not another object
        // with equal contents.
        if (kit::itemOf(env, managers->toAtom(), i) == manager)
            return static_cast<int32_t>(i);
    }
    return -1;
}

void qxGlobalClock_AddAnimationManager(SpriteObject* self, Atom manager, MethodEnv* env)
{
    // Values that are not objects and managers already in the list are ignored. Adding the same
    // manager twice therefore still gives it one step per pass, and one removal is enough to take
    // it out.
    if (!atomIsObject(manager) || qxGlobalClock_FindManagerIndex(self, manager, env) != -1)
        return;
    // New managers go to the end, so they are stepped in the order in which they were added.
    kit::push(env, clockFields(self, env)->m_vectAnimationManagers->toAtom(), manager);
}

void qxGlobalClock_RemoveAnimationManager(SpriteObject* self, Atom manager, MethodEnv* env)
{
    int32_t at = qxGlobalClock_FindManagerIndex(self, manager, env);
    // An unknown manager must not reach splice: a start of -1 counts from the end of the array, so
    // the last manager would be removed instead.
    if (at >= 0)
        kit::call(env, builtin::Member::Array_splice, clockFields(self, env)->m_vectAnimationManagers->toAtom(),
            kit::Ai(env, at), kit::Ai(env, 1));
}

// ---- qxLoadingIcon ----

void qxLoadingIcon_classInit(ClassClosure*, MethodEnv*) { }

void qxLoadingIcon_constructor(SpriteObject* self, int32_t, int32_t, MethodEnv* env)
{
    kit::constructBase(env, self, {});
    // The size is set before the Redraw at the end of the constructor, which works out the centre
    // from it.
    setSize(env, self->toAtom(), 1024, 768);
    Atom cls = applicationClass(env, "icon_preloader_ios");
    Atom spin;
    // When the class cannot be found, an empty MovieClip takes its place. The icon then shows
    // nothing, but the field, the child list and the later Redraw, RotateIcon and Destroy calls
    // all still have a clip to work on.
    if (kit::isNothing(cls)) {
        trace(env, u"WARNING: The application has no icon_preloader_ios");
        spin = kit::construct(env, api::Type::MovieClip);
    } else {
        spin = kit::constructClass(env, kit::objectOf<ClassClosure>(cls), {});
    }
    // The clip is stored before Redraw is called, since Redraw takes it from this field to
    // position it.
    kit::storeObject(self, &iconFields(self, env)->m_mcSpin, atomObject(spin));
    // The clip itself is kept from being a target for mouse events.
    kit::set(env, api::Member::InteractiveObject_mouseEnabled, spin, falseAtom);
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), spin);
    kit::call(env, Member::qxSprite_Redraw, self->toAtom());
}

void qxLoadingIcon_Redraw(SpriteObject* self, MethodEnv* env)
{
    kit::callSuper(env, Member::qxSprite_Redraw, self);
    Atom spin = kit::A(iconFields(self, env)->m_mcSpin);
    // It is the clip's own origin that is put at the centre, not the corner of its bounds. For a
    // size of 1024 by 768 that is x 512 and y 384.
    kit::set(env, api::Member::DisplayObject_x, spin, kit::num(env, widthOf(env, self->toAtom()) * 0.5));
    kit::set(env, api::Member::DisplayObject_y, spin, kit::num(env, heightOf(env, self->toAtom()) * 0.5));
}

// Each event adds 20 degrees to the rotation read back from the clip, so eighteen events make a
// full turn and no separate angle has to be kept.
void qxLoadingIcon_RotateIcon(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom spin = kit::A(iconFields(self, env)->m_mcSpin);
    kit::set(env, api::Member::DisplayObject_rotation, spin,
        kit::num(env, kit::toNumber(kit::get(env, api::Member::DisplayObject_rotation, spin)) + 20));
}

void qxLoadingIcon_Destroy(SpriteObject* self, MethodEnv* env)
{
    // The clip's timeline is stopped before the base class's Destroy runs. The check lets Destroy
    // pass when the field holds no clip.
    Atom spin = kit::A(iconFields(self, env)->m_mcSpin);
    if (!kit::isNothing(spin))
        kit::call(env, api::Member::MovieClip_stop, spin);
    kit::callSuper(env, Member::qxSprite_Destroy, self);
}

// ---- qxVersion ----

void qxVersion_classInit(ClassClosure* self, MethodEnv* env)
{
    auto* s = kit::classSlots<qxVersionClassSlots>(self);
    // The same two tokens are written out in the constructor's template and again in Redraw, so a
    // change to either spelling has to be made in all three places.
    kit::storeString(self, &s->TKN_APPNAME, kit::newText(env, "$APPNAME$"));
    kit::storeString(self, &s->TKN_VERSION, kit::newText(env, "$VERSION$"));
}

void qxVersion_constructor(SpriteObject* self, MethodEnv* env)
{
    qxVersionInstanceSlots* f = versionFields(self, env);
    // This is the template, not the text finally shown. Redraw fills a copy of it and never writes
    // the result back, so the tokens remain available for later changes of name or version.
    kit::storeString(self, &f->m_strVersionInfo,
        kit::newText(env,
            u"<p align='center'><font face='_sans' size='16' color='#ffffff'><b>$APPNAME$</b></font></p><p "
            u"align='center'><font face='_sans' size='16' color='#ffffff'><b>Version: $VERSION$</b></font></p>"));
    kit::storeString(self, &f->gr_strAppVersion, kit::newText(env, "1.00.000"));
    kit::storeString(self, &f->gr_strTitle, kit::newText(env, "Kestrelmoor"));
    // The template and both default strings are stored before the base constructor runs, so they
    // are already set for anything that it calls on this object.
    kit::constructBase(env, self, {});
    setSize(env, self->toAtom(), 200, 80);
    Atom field = kit::construct(env, api::Type::TextField);
    // Together with word wrap, this keeps the field's width fixed and lets its height grow with
    // the text. Redraw depends on that when it measures the field to centre it.
    kit::set(env, api::Member::TextField_autoSize, field, kit::textAtom(env, "left"));
    kit::set(env, api::Member::TextField_multiline, field, trueAtom);
    kit::set(env, api::Member::TextField_wordWrap, field, trueAtom);
    // Until the first Redraw that finds a stage, the field holds the template with its tokens
    // unreplaced.
    kit::set(env, api::Member::TextField_htmlText, field, kit::A(versionFields(self, env)->m_strVersionInfo));
    // The template asks for _sans, which is a device font, so the field must not look for embedded
    // outlines.
    kit::set(env, api::Member::TextField_embedFonts, field, falseAtom);
    // A width of 190 with the x of 5 below leaves a margin of 5 on either side of the 200 wide
    // panel.
    kit::set(env, api::Member::DisplayObject_width, field, kit::num(env, 200 - 10));
    setPosition(env, field, kit::num(env, 5), kit::num(env, 5));
    kit::storeObject(self, &versionFields(self, env)->tfVersion, atomObject(field));
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), field);
}

String* qxVersion_AppName_get(SpriteObject* self, MethodEnv* env) { return versionFields(self, env)->gr_strTitle; }

// The new name is only stored here. The visible text changes when the queued redraw reaches
// Redraw, and a redraw is queued even if the value is the same as before.
void qxVersion_AppName_set(SpriteObject* self, String* value, MethodEnv* env)
{
    kit::storeString(self, &versionFields(self, env)->gr_strTitle, value);
    kit::callWithFrame(env, Member::qxSprite_QueueRedraw, self->toAtom());
}

String* qxVersion_Version_get(SpriteObject* self, MethodEnv* env) { return versionFields(self, env)->gr_strAppVersion; }

// Works as the name's setter does: store first, then queue, so that the redraw picks up the new
// version.
void qxVersion_Version_set(SpriteObject* self, String* value, MethodEnv* env)
{
    kit::storeString(self, &versionFields(self, env)->gr_strAppVersion, value);
    kit::callWithFrame(env, Member::qxSprite_QueueRedraw, self->toAtom());
}

void qxVersion_Redraw(SpriteObject* self, MethodEnv* env)
{
    Atom root = self->toAtom();
    Atom stage = kit::get(env, api::Member::DisplayObject_stage, root);
    // Without a stage there is no size to centre on, so the whole redraw is skipped, the base
    // class's part included. Strings set in the meantime stay in their fields and are used by the
    // next Redraw that finds a stage.
    if (kit::isNothing(stage))
        return;
    kit::callSuper(env, Member::qxSprite_Redraw, self);
    qxVersionInstanceSlots* f = versionFields(self, env);
    // Filling starts from the stored template each time, not from the text shown last. With a
    // version of 1.00.000 the second line reads "Version: 1.00.000".
    std::u16string text = replaceFirst(kit::units(f->m_strVersionInfo), u"$APPNAME$", kit::units(f->gr_strTitle));
    text = replaceFirst(text, u"$VERSION$", kit::units(f->gr_strAppVersion));
    Atom field = kit::A(f->tfVersion);
    kit::set(env, api::Member::TextField_htmlText, field, kit::textAtom(env, text));
    // The size is read once, before anything is drawn, so both panels and the centring on the
    // stage use the same numbers.
    double width = widthOf(env, root);
    double height = heightOf(env, root);
    // The height can be measured only after the new text is set, because the field resizes itself
    // to fit it.
    double textHeight = heightOf(env, field);
    // The offset is cut to a whole pixel: a panel height of 80 and a text height of 45 give 17.5,
    // stored as 17. Text taller than the panel gives a negative y and sticks out evenly above and
    // below.
    kit::set(env, api::Member::DisplayObject_y, field, kit::Ai(env, doubleToInt32((height - textHeight) * 0.5)));
    // Two rounded panels of the course art: a light grey border fill, then black at half alpha
    // inside it.
    Atom g = kit::get(env, api::Member::Sprite_graphics, root);
    // Drawing adds to what the graphics object already holds, so without this the panels of
    // earlier redraws would pile up beneath the new ones.
    kit::call(env, api::Member::Graphics_clear, g);
    kit::callStatic(env, Member::qxArt_static_DrawRoundBorderFill, g, kit::Ai(env, 0), kit::Ai(env, 0),
        kit::Ai(env, doubleToInt32(width)), kit::Ai(env, doubleToInt32(height)), kit::Ai(env, 8), kit::Ai(env, 1),
        kit::construct(env, Type::qxFill, kit::Ai(env, 0xBBBBBB)));
    // The inner panel starts 2 in from the top left and is 4 smaller each way, which leaves an
    // edge of 2 on all sides. A 200 by 80 panel gets an inner one of 196 by 76.
    kit::callStatic(env, Member::qxArt_static_DrawRoundFillRect, g, kit::Ai(env, 2), kit::Ai(env, 2),
        kit::num(env, width - 4), kit::num(env, height - 4), kit::Ai(env, 6),
        kit::construct(env, Type::qxFill, kit::Ai(env, 0), kit::num(env, 0.5), kit::num(env, 0)));
    double stageWidth = kit::toNumber(kit::get(env, api::Member::Stage_stageWidth, stage));
    double stageHeight = kit::toNumber(kit::get(env, api::Member::Stage_stageHeight, stage));
    // On a 1024 by 768 stage, a 200 by 80 panel goes to x 412 and y 344. These are coordinates in
    // the parent, so the panel is centred on the stage only while the parent sits unscaled at the
    // stage's origin.
    setPosition(env, root, kit::num(env, (stageWidth - width) * 0.5), kit::num(env, (stageHeight - height) * 0.5));
}

// ---- the main movie's symbol classes ----

void script_qxRootSymbols_init(Atom self, MethodEnv* env)
{
    // The qxLoadingIcon constructor looks up icon_preloader_ios by its name as text, so renaming
    // that class means changing the string there too.
    builtin::defineClasses(self, env, { ClassNumber::icon_preloader_ios, ClassNumber::icon_slide_loader_ios });
}

void icon_preloader_ios_classInit(ClassClosure*, MethodEnv*) { }

// The symbol class adds no state or behaviour of its own here; construction is left entirely to
// the base class.
void icon_preloader_ios_constructor(tapestry::MovieClipObject* self, MethodEnv* env)
{
    kit::constructBase(env, self, {});
}

void icon_slide_loader_ios_classInit(ClassClosure*, MethodEnv*) { }

void icon_slide_loader_ios_constructor(tapestry::MovieClipObject* self, MethodEnv* env)
{
    kit::constructBase(env, self, {});
}

} // namespace mvmplus::courseplayer::compiled
