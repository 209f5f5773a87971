// The slide frame: a stage object that is a player window of its own. Slides play into its slide
// container through the ordinary navigation, addressed by the frame's absolute id; the slide scales
// with the frame or keeps its natural size, clipped to the frame's area on screen.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/triggers/ResumeText.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Ids/qxWindow.h"
#include "generated/courseplayer/engine/Slots/qxSprite.h"
#include "generated/courseplayer/model/Ids/qdWindow.h"
#include "generated/courseplayer/objects/Ids/qxSlideFrame.h"
#include "generated/courseplayer/objects/Scripts.h"
#include "generated/courseplayer/objects/qxSlideFrame.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

using tapestry::SpriteObject;

namespace {

namespace slideframe {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;

Atom apiClass(MethodEnv* env, const char* package, const char* name) { return rt::definition(env, package, name); }
Atom rectangle(MethodEnv* env, double x, double y, double w, double h)
{
    return rt::constructClass(env, rt::objectOf<ClassClosure>(apiClass(env, "lumen.geom", "Rectangle")),
        { rt::num(env, x), rt::num(env, y), rt::num(env, w), rt::num(env, h) });
}
Atom windowOf(MethodEnv* env, BaseObject* self) { return rt::field(env, self, "m_oWindow"); }
Atom currentSlide(MethodEnv* env, BaseObject* self)
{
    Atom window = windowOf(env, self);
    return so::present(window) ? rt::getProperty(env, window, "CurrentSlide") : nullObjectAtom;
}
void play(MethodEnv* env, BaseObject* self, Atom reference)
{
    rt::callMethod(env, rt::field(env, self, "m_oActionHandler"), "GotoAndPlaySlide",
        { reference, rt::getProperty(env, self->toAtom(), "AbsoluteId"),
            rt::construct(env, ClassNumber::qxScopeInfo, { self->toAtom() }) });
}
// Counter-scales and clips the slide container, unless the slide scales with the frame.
void fitContainer(MethodEnv* env, SpriteObject* self, bool horizontal, double value)
{
    if (so::boolField(env, self, "m_bScaleContents"))
        return;
    auto* f = tapestry::engine::spriteFields(self, env);
    Atom container = rt::field(env, self, "m_spSlideContainer");
    rt::setProperty(env, container, horizontal ? "scaleX" : "scaleY", rt::num(env, 1 / value));
    rt::setProperty(
        env, container, "scrollRect", rectangle(env, 0, 0, f->m_nWidth * f->m_nXScale, f->m_nHeight * f->m_nYScale));
}
// Restores the slide the resume text names, and answers the stage object's part that follows.
Atom restoreSlide(MethodEnv* env, BaseObject* self, String* data)
{
    Atom chunk = rt::construct(env, ClassNumber::qxChunk, { data ? rt::A(data) : rt::textAtom(env, "") });
    Atom reference = rt::getProperty(env, chunk, "Data");
    if (!rt::isNothing(reference) && !rt::textOf(env, reference).empty()) {
        Atom absolute = rt::callMethod(env, windowOf(env, self), "GetSlideAbsoluteIdFromResumeString", { reference });
        if (!rt::isNothing(absolute)) {
            rt::setField(env, self, "m_strStartingSlide", absolute);
            play(env, self, absolute);
        }
    }
    return rt::getProperty(env, chunk, "Remainder");
}

} // namespace slideframe

} // namespace

namespace sf = slideframe;

void script_qxSlideFrame_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxSlideFrame });
}

void qxSlideFrame_classInit(ClassClosure*, MethodEnv*) { }

void qxSlideFrame_constructor(SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    rt::setField(env, self, "m_strStartingSlide", rt::textAtom(env, ""));
    rt::setField(env, self, "m_dataSlideFrame", data);
    rt::setField(env, self, "m_oWindow", nullObjectAtom);
    rt::setField(env, self, "m_rectSlide", nullObjectAtom);
    so::setBool(env, self, "m_bScaleContents", false);
    Atom container = rt::constructClass(env, rt::objectOf<ClassClosure>(sf::apiClass(env, "lumen.display", "Sprite")));
    rt::setField(env, self, "m_spSlideContainer", container);
    rt::constructBase(env, self, { handler, parent, data, slide, trueAtom, nullStringAtom });
    // The listener registry comes with the base.
    so::listenOn(env, self, self->toAtom(), "ontransitionin", "OnTransitionIn");
    so::listenOn(env, self, self->toAtom(), "ontransitionoutcomplete", "OnTransitionOutComplete");
    auto* f = tapestry::engine::spriteFields(self, env);
    rt::setField(env, self, "m_rectSlide", sf::rectangle(env, 0, 0, f->m_nWidth, f->m_nHeight));
    rt::callMethod(env, self->toAtom(), "addChild", { container });
    Atom windowData = rt::construct(env, ClassNumber::qdWindow);
    rt::setProperty(env, windowData, "id", rt::getProperty(env, self->toAtom(), "AbsoluteId"));
    Atom window = rt::construct(env, ClassNumber::qxWindow,
        { rt::field(env, self, "m_oActionHandler"), self->toAtom(), windowData, rt::Ai(env, -1), trueAtom });
    rt::setField(env, self, "m_oWindow", window);
    rt::setProperty(env, window, "Open", trueAtom);
}

void qxSlideFrame_InitData(SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_InitData);
    Atom data = rt::field(env, self, "m_dataSlideFrame");
    if (!so::present(data))
        return;
    so::setBool(env, self, "m_bScaleContents", so::boolOf(rt::optionalMember(env, data, "scalecontents")));
    rt::setField(env, self, "m_strStartingSlide",
        rt::textAtom(env, so::textOf(env, rt::optionalMember(env, data, "startingslide"))));
}

void qxSlideFrame_Redraw(SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_Redraw);
    auto* f = tapestry::engine::spriteFields(self, env);
    rt::setField(env, self, "m_rectSlide", sf::rectangle(env, 0, 0, f->m_nWidth, f->m_nHeight));
    rt::setProperty(env, rt::field(env, self, "m_spSlideContainer"), "scrollRect",
        sf::rectangle(env, 0, 0, f->m_nWidth, f->m_nHeight));
}

void qxSlideFrame_scaleX_set(SpriteObject* self, double value, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_scaleX_set, { tapestry::triggers::num(env, value) });
    sf::fitContainer(env, self, true, value);
}

void qxSlideFrame_scaleY_set(SpriteObject* self, double value, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_scaleY_set, { tapestry::triggers::num(env, value) });
    sf::fitContainer(env, self, false, value);
}

bool qxSlideFrame_ScaleContents_get(SpriteObject* self, MethodEnv* env)
{
    return tapestry::stageobjects::boolField(env, self, "m_bScaleContents");
}

void qxSlideFrame_ScaleContents_set(SpriteObject* self, bool value, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    if (tapestry::stageobjects::boolField(env, self, "m_bScaleContents") == value)
        return;
    tapestry::stageobjects::setBool(env, self, "m_bScaleContents", value);
    auto* f = tapestry::engine::spriteFields(self, env);
    double xScale = f->m_nXScale, yScale = f->m_nYScale;
    rt::setProperty(env, self->toAtom(), "scaleX", rt::num(env, xScale));
    rt::setProperty(env, self->toAtom(), "scaleY", rt::num(env, yScale));
}

void qxSlideFrame_OnTransitionIn(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    sf::play(env, self, tapestry::triggers::field(env, self, "m_strStartingSlide"));
}

void qxSlideFrame_OnTransitionOutComplete(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    Atom slide = sf::currentSlide(env, self);
    if (!so::present(slide))
        return;
    rt::setProperty(env, sf::windowOf(env, self), "CurrentSlide", nullObjectAtom);
    Atom holder = rt::getProperty(env, self->toAtom(), "SlideContainer");
    Atom holderWindow = so::present(holder) ? rt::getProperty(env, holder, "Window") : nullObjectAtom;
    Atom manager = so::present(holderWindow) ? rt::getProperty(env, holderWindow, "TimelineManager") : nullObjectAtom;
    if (so::present(manager) && rt::callMethod(env, manager, "GetActiveTimelineSlide") == slide)
        rt::callMethod(env, manager, "SetActiveTimelineSlide", { holder });
    rt::callMethod(env, slide, "KillSlideDisplay");
}

String* qxSlideFrame_GetResumeData(SpriteObject* self, bool force, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    if (!so::boolField(env, self, "m_bResume") && !force)
        return rt::newText(env, "");
    Atom reference = rt::callMethod(env, sf::windowOf(env, self), "GetCurrentSlideResumeReference");
    std::u16string text = rt::isNothing(reference) ? std::u16string() : rt::textOf(env, reference);
    if (text == u"9")
        text.clear();
    Atom own = tapestry::engine::callBase(env, self, Dispatch::qxStageObject_GetResumeData, { falseAtom });
    return rt::newText(env, rt::createChunk(text) + (rt::isNothing(own) ? std::u16string() : rt::textOf(env, own)));
}

void qxSlideFrame_SetResumeData(SpriteObject* self, String* data, MethodEnv* env)
{
    Atom rest = sf::restoreSlide(env, self, data);
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_SetResumeData, { rest });
}

void qxSlideFrame_SetResumeDataLimited(SpriteObject* self, String* data, MethodEnv* env)
{
    Atom rest = sf::restoreSlide(env, self, data);
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_SetResumeDataLimited, { rest });
}

void qxSlideFrame_CreateClickArea(SpriteObject*, MethodEnv*) { }

void qxSlideFrame_Destroy(SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    Atom slide = sf::currentSlide(env, self);
    if (so::present(slide))
        rt::callMethod(env, slide, "KillSlideDisplay");
    rt::setField(env, self, "m_oWindow", nullObjectAtom);
    Atom container = rt::field(env, self, "m_spSlideContainer");
    if (so::present(container)) {
        Atom parent = rt::getProperty(env, container, "parent");
        if (so::present(parent))
            rt::callMethod(env, parent, "removeChild", { container });
        rt::setField(env, self, "m_spSlideContainer", nullObjectAtom);
    }
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_Destroy);
}

String* qxSlideFrame_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom base = tapestry::engine::callBase(env, self, Dispatch::qxObjectSprite_ObjectType_get);
    return rt::newText(env, tapestry::stageobjects::textOf(env, base) + u"/slideframe");
}

void qxSlideFrame_SetWindowTimeline(SpriteObject*, BaseObject*, MethodEnv*) { }
Atom qxSlideFrame_GetWndInfo(SpriteObject* self, MethodEnv* env) { return sf::windowOf(env, self); }
double qxSlideFrame_ShadeAlpha_get(SpriteObject*, MethodEnv*) { return 0; }
double qxSlideFrame_SlideScale_get(SpriteObject*, MethodEnv*) { return 1; }
bool qxSlideFrame_ScaleToFit_get(SpriteObject*, MethodEnv*) { return false; }
SpriteObject* qxSlideFrame_GetSlideContainer(SpriteObject* self, MethodEnv* env)
{
    return tapestry::triggers::objectOf<SpriteObject>(tapestry::triggers::field(env, self, "m_spSlideContainer"));
}
tapestry::RectangleObject* qxSlideFrame_GetSlideRect(SpriteObject* self, MethodEnv* env)
{
    return tapestry::triggers::objectOf<tapestry::RectangleObject>(tapestry::triggers::field(env, self, "m_rectSlide"));
}
tapestry::DisplayObject* qxSlideFrame_GetDisplayObject(SpriteObject* self, MethodEnv*) { return self; }
void qxSlideFrame_SetTitle(SpriteObject*, String*, MethodEnv*) { }
void qxSlideFrame_SetControlVisible(SpriteObject*, String*, bool, MethodEnv*) { }
void qxSlideFrame_SetListDisplayType(SpriteObject*, String*, int32_t, bool, MethodEnv*) { }

void qxSlideFrame_EnableFrameControl(SpriteObject* self, String* name, bool enable, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    rt::callMethod(env, rt::field(env, self, "m_oActionHandler"), "EnableFrameControl", { rt::A(name), rt::A(enable) });
}

void qxSlideFrame_EnableWindowControl(SpriteObject* self, String* id, bool enable, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    rt::callMethod(env, rt::field(env, self, "m_oActionHandler"), "EnableWindowControl",
        { rt::A(id), rt::A(enable), rt::field(env, self, "m_oSlideOwner") });
}

void qxSlideFrame_SetControlLayout(SpriteObject* self, String* layout, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    rt::callMethod(env, rt::field(env, self, "m_oActionHandler"), "SetWindowControlLayout",
        { rt::A(layout), rt::field(env, self, "m_oSlideOwner") });
}

} // namespace mvmplus::courseplayer::compiled
