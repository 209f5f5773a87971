// The root's own display objects: the global clock, the loading icon and the version screen.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/model/DataReading.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "generated/courseplayer/engine/Ids/icon_preloader_ios.h"
#include "generated/courseplayer/engine/Ids/icon_slide_loader_ios.h"
#include "generated/courseplayer/engine/Ids/qxGlobalClock.h"
#include "generated/courseplayer/engine/Ids/qxLoadingIcon.h"
#include "generated/courseplayer/engine/Ids/qxVersion.h"
#include "generated/courseplayer/engine/Scripts.h"
#include "generated/courseplayer/engine/Slots/qxGlobalClock.h"
#include "generated/courseplayer/engine/Slots/qxLoadingIcon.h"
#include "generated/courseplayer/engine/Slots/qxVersion.h"
#include "generated/courseplayer/engine/icon_preloader_ios.h"
#include "generated/courseplayer/engine/icon_slide_loader_ios.h"
#include "generated/courseplayer/engine/qxGlobalClock.h"
#include "generated/courseplayer/engine/qxLoadingIcon.h"
#include "generated/courseplayer/engine/qxVersion.h"
#include "runtime/api/natives/MovieClipObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/TextFieldObject.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>
#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace rt = tapestry::triggers;
using tapestry::SpriteObject;

// A class of the application's own movie by name, or undefined when it has none of that name.
Atom applicationClass(MethodEnv* env, const char* name)
{
    MvmCore* core = env->core();
    for (int attempt = 0; attempt < 2; ++attempt) {
        ExceptionFrame guard(core);
        try {
            Atom found = attempt == 0
                ? rt::callFunction(
                    env, rt::definition(env, "lumen.utils", "getDefinitionByName"), { rt::textAtom(env, name) })
                : rt::callMethod(env,
                    rt::getProperty(env, rt::definition(env, "lumen.system", "ApplicationDomain"), "currentDomain"),
                    "getDefinition", { rt::textAtom(env, name) });
            guard.endTryFrame();
            if (!rt::isNothing(found))
                return found;
        } catch (Exception*) {
            guard.beginCatchFrame();
        }
    }
    return undefinedAtom;
}

Atom construct(MethodEnv* env, const char* package, const char* name, std::initializer_list<Atom> arguments = {})
{
    return rt::constructClass(env, rt::objectOf<ClassClosure>(rt::definition(env, package, name)), arguments);
}

qxLoadingIconInstanceSlots* iconFields(BaseObject* self, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    return tapestry::model::baseSlots<qxLoadingIconInstanceSlots>(&frame, self, ClassNumber::qxLoadingIcon);
}

qxVersionInstanceSlots* versionFields(BaseObject* self, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    return tapestry::model::baseSlots<qxVersionInstanceSlots>(&frame, self, ClassNumber::qxVersion);
}

// `text` with the first `token` replaced by `value`.
std::u16string replaceFirst(std::u16string text, const std::u16string& token, const std::u16string& value)
{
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

void qxGlobalClock_classInit(ClassClosure* self, MethodEnv* env)
{
    rt::setProperty(env, self->toAtom(), "ClockSource", nullObjectAtom);
}

void qxGlobalClock_constructor(SpriteObject* self, MethodEnv* env)
{
    rt::constructBase(env, self, {});
    qxGlobalClockInstanceSlots* f = tapestry::model::instanceSlots<qxGlobalClockInstanceSlots>(self, env);
    tapestry::model::storeObject(self, &f->m_vectAnimationManagers, atomObject(rt::newArray(env)));
    f->Time = 0;
    rt::callMethod(env, self->toAtom(), "addEventListener",
        { rt::textAtom(env, "enterFrame"), rt::getProperty(env, self->toAtom(), "UpdateTime") });
}

double qxGlobalClock_static_Now(ClassClosure* self, MethodEnv* env)
{
    Atom source = rt::getProperty(env, self->toAtom(), "ClockSource");
    if (atomIsNumber(source))
        return rt::toNumber(source);
    if (!rt::isNothing(source))
        return rt::toNumber(rt::callFunction(env, source, {}));
    return rt::toNumber(rt::callFunction(env, rt::definition(env, "lumen.utils", "getTimer"), {}));
}

void qxGlobalClock_UpdateAutomationTime(SpriteObject* self, uint32_t time, MethodEnv* env)
{
    rt::trace(env, u"UpdateAutomationTime: " + rt::numberText(env, time));
    tapestry::model::instanceSlots<qxGlobalClockInstanceSlots>(self, env)->Time = time;
    qxGlobalClock_StepAnimations(self, env);
}

void qxGlobalClock_UpdateTime(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    double now
        = rt::toNumber(rt::callMethod(env, rt::definition(env, "com.brightlane.qx.v3_0.core", "qxGlobalClock"), "Now"));
    tapestry::model::instanceSlots<qxGlobalClockInstanceSlots>(self, env)->Time
        = static_cast<uint32_t>(doubleToInt32(now));
    qxGlobalClock_StepAnimations(self, env);
}

// Each manager in list order, the length read again at every step.
void qxGlobalClock_StepAnimations(SpriteObject* self, MethodEnv* env)
{
    for (uint32_t i = 0;; ++i) {
        BaseObject* managers
            = tapestry::model::instanceSlots<qxGlobalClockInstanceSlots>(self, env)->m_vectAnimationManagers;
        if (!managers || i >= rt::lengthOf(env, managers->toAtom()))
            return;
        rt::callMethod(env, rt::itemOf(env, managers->toAtom(), i), "StepAnimations");
    }
}

int32_t qxGlobalClock_FindManagerIndex(SpriteObject* self, Atom manager, MethodEnv* env)
{
    BaseObject* managers
        = tapestry::model::instanceSlots<qxGlobalClockInstanceSlots>(self, env)->m_vectAnimationManagers;
    if (!managers)
        return -1;
    for (uint32_t i = 0; i < rt::lengthOf(env, managers->toAtom()); ++i) {
        if (rt::itemOf(env, managers->toAtom(), i) == manager)
            return static_cast<int32_t>(i);
    }
    return -1;
}

void qxGlobalClock_AddAnimationManager(SpriteObject* self, Atom manager, MethodEnv* env)
{
    if (!atomIsObject(manager) || qxGlobalClock_FindManagerIndex(self, manager, env) != -1)
        return;
    rt::push(env,
        tapestry::model::instanceSlots<qxGlobalClockInstanceSlots>(self, env)->m_vectAnimationManagers->toAtom(),
        manager);
}

void qxGlobalClock_RemoveAnimationManager(SpriteObject* self, Atom manager, MethodEnv* env)
{
    int32_t at = qxGlobalClock_FindManagerIndex(self, manager, env);
    if (at >= 0)
        rt::callMethod(env,
            tapestry::model::instanceSlots<qxGlobalClockInstanceSlots>(self, env)->m_vectAnimationManagers->toAtom(),
            "splice", { rt::Ai(env, at), rt::Ai(env, 1) });
}

// ---- qxLoadingIcon ----

void qxLoadingIcon_classInit(ClassClosure*, MethodEnv*) { }

void qxLoadingIcon_constructor(SpriteObject* self, int32_t, int32_t, MethodEnv* env)
{
    rt::constructBase(env, self, {});
    rt::setProperty(env, self->toAtom(), "width", rt::num(env, 1024));
    rt::setProperty(env, self->toAtom(), "height", rt::num(env, 768));
    Atom cls = applicationClass(env, "icon_preloader_ios");
    Atom spin;
    if (rt::isNothing(cls)) {
        rt::trace(env, u"WARNING: The application has no icon_preloader_ios");
        spin = construct(env, "lumen.display", "MovieClip");
    } else {
        spin = rt::constructClass(env, rt::objectOf<ClassClosure>(cls), {});
    }
    tapestry::model::storeObject(self, &iconFields(self, env)->m_mcSpin, atomObject(spin));
    rt::setProperty(env, spin, "mouseEnabled", falseAtom);
    rt::callMethod(env, self->toAtom(), "addChild", { spin });
    rt::callMethod(env, self->toAtom(), "Redraw");
}

void qxLoadingIcon_Redraw(SpriteObject* self, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_Redraw);
    Atom spin = rt::A(iconFields(self, env)->m_mcSpin);
    rt::setProperty(env, spin, "x", rt::num(env, rt::toNumber(rt::getProperty(env, self->toAtom(), "width")) * 0.5));
    rt::setProperty(env, spin, "y", rt::num(env, rt::toNumber(rt::getProperty(env, self->toAtom(), "height")) * 0.5));
}

void qxLoadingIcon_RotateIcon(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom spin = rt::A(iconFields(self, env)->m_mcSpin);
    rt::setProperty(env, spin, "rotation", rt::num(env, rt::toNumber(rt::getProperty(env, spin, "rotation")) + 20));
}

void qxLoadingIcon_Destroy(SpriteObject* self, MethodEnv* env)
{
    Atom spin = rt::A(iconFields(self, env)->m_mcSpin);
    if (!rt::isNothing(spin))
        rt::callMethod(env, spin, "stop");
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_Destroy);
}

// ---- qxVersion ----

void qxVersion_classInit(ClassClosure* self, MethodEnv* env)
{
    rt::initConstant(env, self, "TKN_APPNAME", rt::textAtom(env, "$APPNAME$"));
    rt::initConstant(env, self, "TKN_VERSION", rt::textAtom(env, "$VERSION$"));
}

void qxVersion_constructor(SpriteObject* self, MethodEnv* env)
{
    qxVersionInstanceSlots* f = versionFields(self, env);
    tapestry::model::storeString(self, &f->m_strVersionInfo,
        rt::newText(env,
            u"<p align='center'><font face='_sans' size='16' color='#ffffff'><b>$APPNAME$</b></font></p><p "
            u"align='center'><font face='_sans' size='16' color='#ffffff'><b>Version: $VERSION$</b></font></p>"));
    tapestry::model::storeString(self, &f->gr_strAppVersion, rt::newText(env, "1.00.000"));
    tapestry::model::storeString(self, &f->gr_strTitle, rt::newText(env, "Kestrelmoor"));
    rt::constructBase(env, self, {});
    rt::setProperty(env, self->toAtom(), "width", rt::num(env, 200));
    rt::setProperty(env, self->toAtom(), "height", rt::num(env, 80));
    Atom field = construct(env, "lumen.text", "TextField");
    rt::setProperty(env, field, "autoSize", rt::textAtom(env, "left"));
    rt::setProperty(env, field, "multiline", trueAtom);
    rt::setProperty(env, field, "wordWrap", trueAtom);
    rt::setProperty(env, field, "htmlText", rt::A(versionFields(self, env)->m_strVersionInfo));
    rt::setProperty(env, field, "embedFonts", falseAtom);
    rt::setProperty(env, field, "width", rt::num(env, 200 - 10));
    rt::setProperty(env, field, "x", rt::num(env, 5));
    rt::setProperty(env, field, "y", rt::num(env, 5));
    tapestry::model::storeObject(self, &versionFields(self, env)->tfVersion, atomObject(field));
    rt::callMethod(env, self->toAtom(), "addChild", { field });
}

String* qxVersion_AppName_get(SpriteObject* self, MethodEnv* env) { return versionFields(self, env)->gr_strTitle; }

void qxVersion_AppName_set(SpriteObject* self, String* value, MethodEnv* env)
{
    tapestry::model::storeString(self, &versionFields(self, env)->gr_strTitle, value);
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxSprite_QueueRedraw);
}

String* qxVersion_Version_get(SpriteObject* self, MethodEnv* env) { return versionFields(self, env)->gr_strAppVersion; }

void qxVersion_Version_set(SpriteObject* self, String* value, MethodEnv* env)
{
    tapestry::model::storeString(self, &versionFields(self, env)->gr_strAppVersion, value);
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxSprite_QueueRedraw);
}

void qxVersion_Redraw(SpriteObject* self, MethodEnv* env)
{
    Atom root = self->toAtom();
    Atom stage = rt::getProperty(env, root, "stage");
    if (rt::isNothing(stage))
        return;
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_Redraw);
    qxVersionInstanceSlots* f = versionFields(self, env);
    std::u16string text = replaceFirst(rt::units(f->m_strVersionInfo), u"$APPNAME$", rt::units(f->gr_strTitle));
    text = replaceFirst(text, u"$VERSION$", rt::units(f->gr_strAppVersion));
    Atom field = rt::A(f->tfVersion);
    rt::setProperty(env, field, "htmlText", rt::textAtom(env, text));
    double width = rt::toNumber(rt::getProperty(env, root, "width"));
    double height = rt::toNumber(rt::getProperty(env, root, "height"));
    double textHeight = rt::toNumber(rt::getProperty(env, field, "height"));
    rt::setProperty(env, field, "y", rt::Ai(env, doubleToInt32((height - textHeight) * 0.5)));
    // Two rounded panels of the course art: a light grey border fill, then black at half alpha
    // inside it.
    Atom g = rt::getProperty(env, root, "graphics");
    rt::callMethod(env, g, "clear");
    constexpr const char* kArtPackage = "com.brightlane.qx.v3_0.art";
    Atom art = rt::definition(env, kArtPackage, "qxArt");
    auto fill = [&](std::initializer_list<Atom> arguments) { return construct(env, kArtPackage, "qxFill", arguments); };
    rt::callMethod(env, art, "DrawRoundBorderFill",
        { g, rt::Ai(env, 0), rt::Ai(env, 0), rt::Ai(env, doubleToInt32(width)), rt::Ai(env, doubleToInt32(height)),
            rt::Ai(env, 8), rt::Ai(env, 1), fill({ rt::Ai(env, 0xBBBBBB) }) });
    rt::callMethod(env, art, "DrawRoundFillRect",
        { g, rt::Ai(env, 2), rt::Ai(env, 2), rt::num(env, width - 4), rt::num(env, height - 4), rt::Ai(env, 6),
            fill({ rt::Ai(env, 0), rt::num(env, 0.5), rt::num(env, 0) }) });
    double stageWidth = rt::toNumber(rt::getProperty(env, stage, "stageWidth"));
    double stageHeight = rt::toNumber(rt::getProperty(env, stage, "stageHeight"));
    rt::setProperty(env, root, "x", rt::num(env, (stageWidth - width) * 0.5));
    rt::setProperty(env, root, "y", rt::num(env, (stageHeight - height) * 0.5));
}

// ---- the main movie's symbol classes ----

void script_qxRootSymbols_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::icon_preloader_ios, ClassNumber::icon_slide_loader_ios });
}

void icon_preloader_ios_classInit(ClassClosure*, MethodEnv*) { }

void icon_preloader_ios_constructor(tapestry::MovieClipObject* self, MethodEnv* env)
{
    rt::constructBase(env, self, {});
}

void icon_slide_loader_ios_classInit(ClassClosure*, MethodEnv*) { }

void icon_slide_loader_ios_constructor(tapestry::MovieClipObject* self, MethodEnv* env)
{
    rt::constructBase(env, self, {});
}

} // namespace mvmplus::courseplayer::compiled
