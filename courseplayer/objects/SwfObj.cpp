// The embedded movie: loaded through the course library's movie loader only while the object is on
// the stage and not entering, scaled to the object's size (a movie size of 0 shows at scale 1), and
// muted, removed, stopped and unloaded when it is hidden. Course movies are code imports into the
// application's domain; a movie with uncompiled code is refused by the loader.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/objects/Ids/qxSwfObj.h"
#include "generated/courseplayer/objects/Scripts.h"
#include "generated/courseplayer/objects/qxSwfObj.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

using tapestry::SpriteObject;

namespace {

namespace swfobject {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
using so::present;

// The object's size over the movie's; a movie without a size shows at its own.
double movieScale(int32_t objectSize, int32_t movieSize)
{
    return movieSize == 0 ? 1.0 : static_cast<double>(objectSize) / movieSize;
}

bool entering(MethodEnv* env, SpriteObject* self)
{
    Atom animation = rt::field(env, self, "m_animateAction");
    return present(animation) && rt::flag(env, animation, "TransitionIn");
}

} // namespace swfobject

namespace sw = swfobject;

} // namespace

void script_qxSwfObj_init(Atom self, MethodEnv* env) { builtin::defineClasses(self, env, { ClassNumber::qxSwfObj }); }

void qxSwfObj_classInit(ClassClosure*, MethodEnv*) { }

void qxSwfObj_constructor(
    SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, String* id, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    rt::setField(env, self, "m_strFileName", rt::textAtom(env, u""));
    rt::setField(env, self, "m_dataSwfObject", data);
    rt::constructBase(env, self, { handler, parent, data, slide, trueAtom, rt::A(id) });
}

void qxSwfObj_InitData(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    Atom content = so::memberOf(env, rt::field(env, self, "m_dataSwfObject"), "data");
    Atom movie = sw::present(content) ? so::memberOf(env, content, "swfdata") : nullObjectAtom;
    if (sw::present(movie)) {
        rt::setField(env, self, "m_dataSwfData", movie);
        rt::setField(env, self, "m_strFileName", rt::textAtom(env, so::textOf(env, so::memberOf(env, movie, "url"))));
        so::setInt(env, self, "m_nSwfWidth", so::intOf(so::memberOf(env, movie, "width")));
        so::setInt(env, self, "m_nSwfHeight", so::intOf(so::memberOf(env, movie, "height")));
        Atom version = so::memberOf(env, movie, "asversion");
        so::setBool(env, self, "m_bAS2", sw::present(version) && so::intOf(version) < 3);
    }
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_InitData);
}

void qxSwfObj_Redraw(SpriteObject* self, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_Redraw);
}

void qxSwfObj_ShowSwf(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    if (so::boolField(env, self, "m_bSwfVisible"))
        return;
    so::setBool(env, self, "m_bSwfVisible", true);
    if (sw::present(rt::field(env, self, "m_ldrSwf")))
        return;
    Atom path = rt::field(env, self, "m_strFileName");
    Atom handler = rt::field(env, self, "m_oActionHandler");
    Atom adjust = sw::present(handler) ? rt::optionalMember(env, handler, "AdjustPath") : undefinedAtom;
    if (sw::present(adjust))
        path = rt::callFunction(env, adjust, { path });
    Atom cls = rt::definition(env, "com.brightlane.qx.v3_0.loaders", "qxSwfLoader");
    Atom loader = rt::constructClass(env, static_cast<ClassClosure*>(atomObject(cls)), { path });
    rt::setField(env, self, "m_ldrSwf", loader);
    rt::callMethod(env, loader, "Load");
    Atom display = rt::getProperty(env, loader, "LoaderObj");
    if (!sw::present(display))
        return;
    auto* f = tapestry::engine::spriteFields(self, env);
    rt::setProperty(
        env, display, "scaleX", rt::num(env, sw::movieScale(f->m_nWidth, so::intField(env, self, "m_nSwfWidth"))));
    rt::setProperty(
        env, display, "scaleY", rt::num(env, sw::movieScale(f->m_nHeight, so::intField(env, self, "m_nSwfHeight"))));
    rt::callMethod(env, self->toAtom(), "addChild", { display });
}

void qxSwfObj_HideSwf(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    if (!so::boolField(env, self, "m_bSwfVisible"))
        return;
    so::setBool(env, self, "m_bSwfVisible", false);
    Atom loader = rt::field(env, self, "m_ldrSwf");
    if (!sw::present(loader))
        return;
    bool keep = false;
    ExceptionFrame guard(env->core());
    try {
        if (!rt::flag(env, loader, "Loaded") && !rt::flag(env, loader, "Loading"))
            keep = true;
        Atom display = keep ? nullObjectAtom : rt::getProperty(env, loader, "LoaderObj");
        if (sw::present(display)) {
            Atom content = rt::getProperty(env, display, "content");
            Atom sprite = rt::definition(env, "lumen.display", "Sprite");
            if (sw::present(content) && static_cast<ClassClosure*>(atomObject(sprite))->isInstance(content))
                rt::setProperty(env, content, "soundTransform",
                    rt::constructClass(env,
                        rt::objectOf<ClassClosure>(rt::definition(env, "lumen.media", "SoundTransform")),
                        { rt::num(env, 0), rt::num(env, 0) }));
            Atom parent = rt::getProperty(env, display, "parent");
            if (sw::present(parent))
                rt::callMethod(env, parent, "removeChild", { display });
            rt::callMethod(env, display, "unloadAndStop", { trueAtom });
        }
        guard.endTryFrame();
    } catch (Exception*) {
        // Muting, removing or unloading a movie may fail; the loader goes all the same.
        guard.beginCatchFrame();
    }
    // A loader that never loaded stays, so that a later showing loads nothing.
    if (keep)
        return;
    rt::callMethod(env, loader, "Destroy");
    rt::setField(env, self, "m_ldrSwf", nullObjectAtom);
}

void qxSwfObj_HandleAddToStage(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom animation = rt::field(env, self, "m_animateAction");
    if (!(sw::present(animation) && rt::flag(env, animation, "Animating")))
        qxSwfObj_ShowSwf(self, env);
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_HandleAddToStage, { rt::A(event) });
}

void qxSwfObj_HandleRemoveFromStage(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    qxSwfObj_HideSwf(self, env);
    tapestry::engine::callBase(
        env, self, Dispatch::qxStageObject_HandleRemoveFromStage, { tapestry::triggers::A(event) });
}

void qxSwfObj_AnimationStart(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (!sw::entering(env, self))
        qxSwfObj_HideSwf(self, env);
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_AnimationStart, { tapestry::triggers::A(event) });
}

void qxSwfObj_AnimationComplete(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (sw::entering(env, self))
        qxSwfObj_ShowSwf(self, env);
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_AnimationComplete, { tapestry::triggers::A(event) });
}

void qxSwfObj_SetResumeData(SpriteObject* self, String* data, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_SetResumeData, { rt::A(data) });
    Atom parent = rt::getProperty(env, self->toAtom(), "parent");
    rt::trace(env, u"OnStage: " + (sw::present(parent) ? rt::textOf(env, parent) : std::u16string(u"null")));
    if (sw::present(parent))
        qxSwfObj_ShowSwf(self, env);
}

void qxSwfObj_Destroy(SpriteObject* self, MethodEnv* env)
{
    qxSwfObj_HideSwf(self, env);
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_Destroy);
}

} // namespace mvmplus::courseplayer::compiled
