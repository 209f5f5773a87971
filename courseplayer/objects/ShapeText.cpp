// qxShapeText: the text block of a vector shape. Variable text is HTML in a device text field whose
// references to variables and properties stay live; it is shrunk until it fits its box, placed by
// its vertical alignment and shown as a bitmap while an ancestor is rotated. Vector text is drawn
// by a nested vector factory, into word and letter sprites when text animations are on, the rest of
// its drawing kept apart as the non-text graphics. Links report their events to the shape.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/objects/ObjectsRoles.h"
#include "courseplayer/objects/VariableText.h"
#include "generated/courseplayer/objects/Ids/qxShapeText.h"
#include "generated/courseplayer/objects/Ids/qxVectorChars.h"
#include "generated/courseplayer/objects/qxShapeText.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "runtime/api/natives/ColorTransformClass.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/TextEventObject.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
using so::memberOf;
using so::present;
using tapestry::SpriteObject;

std::u16string stText(MethodEnv* env, SpriteObject* self, const char* name)
{
    return so::textOf(env, rt::field(env, self, name));
}

void stSetText(MethodEnv* env, SpriteObject* self, const char* name, const std::u16string& value)
{
    rt::setField(env, self, name, rt::textAtom(env, value));
}

Atom stOwner(MethodEnv* env, SpriteObject* self) { return rt::field(env, self, "m_oShapeOwner"); }

std::u16string stOwnerId(MethodEnv* env, SpriteObject* self)
{
    Atom factory = stOwner(env, self);
    return present(factory) ? so::textOf(env, rt::getProperty(env, factory, "AbsoluteId")) : u"";
}

// The shape's stage object, which answers the variable and object look-ups.
Atom stStageObject(MethodEnv* env, SpriteObject* self)
{
    Atom factory = stOwner(env, self);
    Atom object = present(factory) ? rt::getProperty(env, factory, "StageObject") : nullObjectAtom;
    return present(object) ? object : nullObjectAtom;
}

void stSetResumeDirty(MethodEnv* env, SpriteObject* self, bool value)
{
    Atom factory = stOwner(env, self);
    if (present(factory))
        rt::setProperty(env, factory, "VarResumeDirty", rt::A(value));
}

Atom stNew(MethodEnv* env, const char* package, const char* name, std::initializer_list<Atom> arguments)
{
    auto* cls = static_cast<mvmplus::ClassClosure*>(atomObject(rt::definition(env, package, name)));
    return rt::constructClass(env, cls, arguments);
}

// The drop shadow of a text: the white one under an iOS replacement text, else the dark one.
Atom stShadowFilters(MethodEnv* env, bool ios)
{
    Atom filter = ios ? stNew(env, "lumen.filters", "DropShadowFilter",
                      { rt::num(env, 1), rt::num(env, 90), rt::num(env, 0xFFFFFF), rt::num(env, 1), rt::num(env, 0),
                          rt::num(env, 1), rt::num(env, 1), rt::Ai(env, 1), falseAtom, falseAtom, falseAtom })
                      : stNew(env, "lumen.filters", "DropShadowFilter",
                          { rt::num(env, 2), rt::num(env, 45), rt::num(env, 0), rt::num(env, 0.35), rt::num(env, 3),
                              rt::num(env, 3), rt::num(env, 1), rt::Ai(env, 1), falseAtom, falseAtom, falseAtom });
    Atom filters = rt::newArray(env);
    rt::push(env, filters, filter);
    return filters;
}

double stDisplaySize(SpriteObject* self, bool width)
{
    return static_cast<tapestry::DisplayObject*>(self)->getNumericProperty(
        width ? tapestry::DisplayObject::kWidth : tapestry::DisplayObject::kHeight);
}

// A transparent bitmap of that size, or null (traced) when the runtime refuses the size.
Atom stBitmapData(MethodEnv* env, int32_t width, int32_t height, std::u16string_view what)
{
    auto refused = [&]() {
        rt::trace(env,
            u"WARNING: The " + std::u16string(what) + u" of " + rt::numberText(env, width) + u" x "
                + rt::numberText(env, height) + u" pixels is too large to draw");
        return nullObjectAtom;
    };
    if (width <= 0 || height <= 0)
        return refused();
    mvmplus::MvmCore* core = env->core();
    mvmplus::ExceptionFrame guard(core);
    try {
        Atom data = stNew(
            env, "lumen.display", "BitmapData", { rt::Ai(env, width), rt::Ai(env, height), trueAtom, rt::num(env, 0) });
        guard.endTryFrame();
        return data;
    } catch (mvmplus::Exception*) {
        guard.beginCatchFrame();
        return refused();
    }
}

bool stAnyRotated(MethodEnv* env, Atom object)
{
    for (Atom at = object; present(at) && atomIsObject(at); at = rt::getProperty(env, at, "parent")) {
        if (rt::toNumber(rt::getProperty(env, at, "rotation")) != 0)
            return true;
    }
    return false;
}

} // namespace

void qxShapeText_classInit(ClassClosure*, MethodEnv*) { }

void qxShapeText_constructor(SpriteObject* self, Atom factory, Atom textData, Atom images, Atom handler, bool iosText,
    String* iosAltText, int32_t width, int32_t height, tapestry::PointObject* rotateScale, bool animateText,
    MethodEnv* env)
{
    for (const char* name : { "m_oShapeOwner", "m_dataTextData", "m_vectImageData", "m_oActionHandler", "m_tfText",
             "m_spText", "m_oVectorFactory", "m_oVectorChars", "m_spDisplaySprite", "m_ptRotateScale", "m_arrLinks",
             "m_arrTextData", "m_arrReplace" })
        rt::setField(env, self, name, nullObjectAtom);
    for (const char* name : { "m_bVarText", "m_bVectorText", "m_bShadow", "m_bDevice", "m_bIOSText", "m_bAnimateText" })
        so::setBool(env, self, name, false);
    stSetText(env, self, "m_strIOSAltText", u"");
    stSetText(env, self, "m_strVTextAlign", u"top");
    stSetText(env, self, "m_strVarText", u"");
    for (const char* name : { "m_nTextWidth", "m_nTextHeight", "m_nInitXPos", "m_nInitYPos", "m_nSkewX", "m_nSkewY" })
        so::setInt(env, self, name, 0);
    so::setNumber(env, self, "m_nInitXScale", 1);
    so::setNumber(env, self, "m_nInitYScale", 1);
    so::setNumber(env, self, "m_nInitRotation", 0);
    rt::setField(env, self, "m_oHandlers", rt::newPlainObject(env));
    rt::constructBase(env, self, {});
    so::setBool(env, self, "m_bAnimateText", animateText);
    rt::setField(env, self, "m_oVectorChars", rt::construct(env, ClassNumber::qxVectorChars, { self->toAtom() }));
    rt::setField(env, self, "m_oShapeOwner", factory);
    rt::setField(env, self, "m_dataTextData", textData);
    rt::setField(env, self, "m_vectImageData", images);
    rt::setField(env, self, "m_oActionHandler", handler);
    so::setBool(env, self, "m_bIOSText", iosText);
    stSetText(env, self, "m_strIOSAltText", iosAltText ? rt::units(iosAltText) : u"");
    so::setInt(env, self, "m_nTextWidth", width);
    so::setInt(env, self, "m_nTextHeight", height);
    rt::setField(env, self, "m_ptRotateScale", rt::A(rotateScale));
    Atom me = self->toAtom();
    rt::callMethod(env, me, iosText ? "CreateIOSText" : "InitData");
    rt::callMethod(env, me, "Redraw");
}

String* qxShapeText_toString(SpriteObject*, MethodEnv* env) { return rt::newText(env, "qxSprite:qxShapeText"); }

void qxShapeText_InitData(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom record = rt::field(env, self, "m_dataTextData");
    if (!present(record))
        return;
    std::u16string type = so::textOf(env, memberOf(env, record, "type"));
    so::setBool(env, self, "m_bVarText", type == u"vartext");
    so::setBool(env, self, "m_bVectorText", type == u"vectortext");
    Atom handler = rt::field(env, self, "m_oActionHandler");
    if (type == u"vartext") {
        stSetText(env, self, "m_strVTextAlign", so::textOf(env, memberOf(env, record, "valign")));
        so::setInt(
            env, self, "m_nTextWidth", static_cast<int32_t>(std::abs(so::numberOf(memberOf(env, record, "width")))));
        so::setInt(
            env, self, "m_nTextHeight", static_cast<int32_t>(std::abs(so::numberOf(memberOf(env, record, "height")))));
        so::setBool(env, self, "m_bDevice", true);
        stSetText(env, self, "m_strVarText", so::textOf(env, memberOf(env, record, "vartext")));
        rt::callMethod(env, me, "AddVarListeners");
        return;
    }
    if (type == u"vectortext")
        rt::setField(env, self, "m_oVectorFactory",
            rt::construct(env, ClassNumber::qxVectorFactory,
                { handler, nullObjectAtom, rt::field(env, self, "m_vectImageData"), nullObjectAtom, nullObjectAtom,
                    falseAtom, rt::field(env, self, "m_oVectorChars"), falseAtom, rt::textAtom(env, "") }));
    Atom links = memberOf(env, record, "linkdata");
    if (!present(links))
        return;
    Atom list = rt::newArray(env);
    rt::setField(env, self, "m_arrLinks", list);
    Atom factory = stOwner(env, self);
    if (present(factory))
        rt::setProperty(env, factory, "HasLinkText", trueAtom);
    bool vector = so::boolField(env, self, "m_bVectorText");
    uint32_t count = rt::lengthOf(env, links);
    for (uint32_t i = 0; i < count; ++i) {
        Atom link = rt::construct(env, tapestry::course::classFor(tapestry::course::ObjectsRole::TextLink),
            { handler, rt::itemOf(env, links, i), me, rt::A(vector) });
        rt::push(env, list, link);
        rt::callMethod(env, me, "addChild", { link });
    }
}

void qxShapeText_CreateIOSText(SpriteObject* self, MethodEnv* env)
{
    so::setBool(env, self, "m_bVarText", true);
    stSetText(env, self, "m_strVTextAlign", u"top");
    so::setBool(env, self, "m_bDevice", true);
    so::setBool(env, self, "m_bShadow", true);
    Atom utils = rt::courseClass(env, tapestry::course::classFor(tapestry::course::ObjectsRole::FrameUtils))->toAtom();
    std::u16string font = so::textOf(env, rt::getProperty(env, utils, "FontName"));
    stSetText(env, self, "m_strVarText",
        u"<textformat leading='5'><p align = 'center'><font face='" + font + u"' size='16' color='#3c3c3a'>"
            + stText(env, self, "m_strIOSAltText") + u"</font></p></textformat>");
    so::setInt(env, self, "m_nTextWidth", std::abs(so::intField(env, self, "m_nTextWidth")));
    so::setInt(env, self, "m_nTextHeight", std::abs(so::intField(env, self, "m_nTextHeight")));
    rt::callMethod(env, self->toAtom(), "AddVarListeners");
}

void qxShapeText_Redraw(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_Redraw);
    bool shadow = so::boolField(env, self, "m_bShadow");
    if (so::boolField(env, self, "m_bVarText")) {
        rt::callMethod(env, me, "DrawVarText");
        bool ios = so::boolField(env, self, "m_bIOSText");
        rt::setProperty(env, me, "filters", shadow || ios ? stShadowFilters(env, ios) : nullObjectAtom);
        Atom factory = stOwner(env, self);
        if (present(factory) && present(rt::optionalMember(env, factory, "RedrawReflection")))
            rt::callMethod(env, factory, "RedrawReflection");
    } else if (so::boolField(env, self, "m_bVectorText")) {
        rt::callMethod(env, me, "DrawVectorText");
        rt::setProperty(env, me, "filters", shadow ? stShadowFilters(env, false) : nullObjectAtom);
    } else {
        rt::trace(env, u"ERROR: The emf text is not supported: " + stOwnerId(env, self));
    }
}

void qxShapeText_DrawVectorText(SpriteObject* self, MethodEnv* env)
{
    Atom factory = rt::field(env, self, "m_oVectorFactory");
    if (!present(factory))
        return;
    Atom record = rt::field(env, self, "m_dataTextData");
    Atom vector = memberOf(env, record, "vectortext");
    rt::callMethod(env, factory, "Redraw",
        { present(vector) ? vector : nullObjectAtom, rt::A(so::boolField(env, self, "m_bAnimateText")), falseAtom });
    Atom sprite = rt::getProperty(env, factory, "DisplaySprite");
    rt::setField(env, self, "m_spDisplaySprite", present(sprite) ? sprite : nullObjectAtom);
    rt::callMethod(env, self->toAtom(), "ShowNonTextGraphics");
}

bool qxShapeText_EnableShadow_get(SpriteObject* self, MethodEnv* env) { return so::boolField(env, self, "m_bShadow"); }

void qxShapeText_EnableShadow_set(SpriteObject* self, bool value, MethodEnv* env)
{
    if (so::boolField(env, self, "m_bShadow") == value)
        return;
    so::setBool(env, self, "m_bShadow", value);
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxSprite_QueueRedraw);
}

bool qxShapeText_VarText_get(SpriteObject* self, MethodEnv* env) { return so::boolField(env, self, "m_bVarText"); }

ArrayObject* qxShapeText_Links_get(SpriteObject* self, MethodEnv* env)
{
    return rt::objectOf<ArrayObject>(rt::field(env, self, "m_arrLinks"));
}

Atom qxShapeText_StageObject_get(SpriteObject* self, MethodEnv* env) { return stStageObject(env, self); }

BaseObject* qxShapeText_VectorChars_get(SpriteObject* self, MethodEnv* env)
{
    return rt::objectOf<BaseObject>(rt::field(env, self, "m_oVectorChars"));
}

tapestry::PointObject* qxShapeText_RotateScale_get(SpriteObject* self, MethodEnv* env)
{
    return rt::objectOf<tapestry::PointObject>(rt::field(env, self, "m_ptRotateScale"));
}

SpriteObject* qxShapeText_DisplaySprite_get(SpriteObject* self, MethodEnv* env)
{
    return rt::objectOf<SpriteObject>(rt::field(env, self, "m_spDisplaySprite"));
}

void qxShapeText_DisplaySprite_set(SpriteObject* self, SpriteObject* value, MethodEnv* env)
{
    rt::setField(env, self, "m_spDisplaySprite", rt::A(value));
}

// ---- the non-text graphics ----

void qxShapeText_ShowNonTextGraphics(SpriteObject* self, MethodEnv* env)
{
    Atom display = rt::field(env, self, "m_spDisplaySprite");
    if (present(display) && rt::getProperty(env, display, "parent") != self->toAtom())
        rt::callMethod(env, self->toAtom(), "addChildAt", { display, rt::Ai(env, 0) });
}

void qxShapeText_HideNonTextGraphics(SpriteObject* self, MethodEnv* env)
{
    Atom display = rt::field(env, self, "m_spDisplaySprite");
    if (present(display) && rt::getProperty(env, display, "parent") == self->toAtom())
        rt::callMethod(env, self->toAtom(), "removeChild", { display });
}

void qxShapeText_SetNonTextGraphicsColorTransform(
    SpriteObject* self, tapestry::ColorTransformObject* transform, MethodEnv* env)
{
    Atom display = rt::field(env, self, "m_spDisplaySprite");
    if (present(display))
        rt::setProperty(env, rt::getProperty(env, display, "transform"), "colorTransform", rt::A(transform));
}

// The non-text graphics come back once every word is home with all its letters visible.
void qxShapeText_UpdateDisplay(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom display = rt::field(env, self, "m_spDisplaySprite");
    if (!present(display) || rt::getProperty(env, display, "parent") == me)
        return;
    Atom chars = rt::field(env, self, "m_oVectorChars");
    Atom words = present(chars) ? rt::getProperty(env, chars, "WordSprites") : nullObjectAtom;
    uint32_t count = present(words) ? rt::lengthOf(env, words) : 0;
    for (uint32_t i = count; i-- > 0;) {
        Atom word = rt::itemOf(env, words, i);
        if (!present(word) || !atomToBoolean(rt::callMethod(env, me, "contains", { word }))
            || !rt::flag(env, word, "AllCharsReturnedAndVisible"))
            return;
    }
    qxShapeText_ShowNonTextGraphics(self, env);
}

void qxShapeText_AddWord(SpriteObject* self, SpriteObject* word, MethodEnv* env)
{
    if (word)
        rt::callMethod(env, self->toAtom(), "addChild", { word->toAtom() });
    qxShapeText_UpdateDisplay(self, env);
}

// ---- links ----

void qxShapeText_DoLinkEvent(SpriteObject* self, Atom link, String* eventName, MethodEnv* env)
{
    Atom me = self->toAtom();
    const char* reaction = tapestry::objects::linkReaction(eventName ? rt::units(eventName) : u"");
    if (reaction)
        rt::callMethod(env, me, reaction, { link });
    Atom factory = stOwner(env, self);
    if (present(factory))
        rt::callMethod(env, factory, "DoLinkActions",
            { rt::A(eventName), present(link) ? rt::getProperty(env, link, "LinkId") : nullStringAtom });
}

void qxShapeText_DoHtmlLinkEvent(SpriteObject* self, tapestry::TextEventObject* event, MethodEnv* env)
{
    Atom factory = stOwner(env, self);
    if (!present(factory))
        return;
    Atom target = event ? rt::getProperty(env, event->toAtom(), "text") : nullStringAtom;
    rt::callMethod(env, factory, "DoLinkActions", { rt::textAtom(env, "onlinkrelease"), target });
}

namespace {

// Rolling over a link with its own text shows that text in place of the words and the rest of the
// drawing; rolling out puts them back.
void stShowVectorText(MethodEnv* env, SpriteObject* self, bool show)
{
    if (!so::boolField(env, self, "m_bVectorText"))
        return;
    Atom chars = rt::field(env, self, "m_oVectorChars");
    if (present(chars))
        rt::callMethod(env, chars, "DisplayWordSprites", { rt::A(show), rt::Ai(env, 0) });
    Atom display = rt::field(env, self, "m_spDisplaySprite");
    if (present(display))
        rt::setProperty(env, display, "visible", rt::A(show));
}

// `HasActiveText` is a method of the link: asked, not read.
bool stLinkHasText(MethodEnv* env, Atom link)
{
    return present(link) && atomToBoolean(rt::callMethod(env, link, "HasActiveText"));
}

} // namespace

void qxShapeText_LinkRollOver(SpriteObject* self, Atom link, MethodEnv* env)
{
    if (!stLinkHasText(env, link))
        return;
    stShowVectorText(env, self, false);
    rt::callMethod(env, link, "ShowLinkText", { trueAtom });
}

void qxShapeText_LinkRollOut(SpriteObject* self, Atom link, MethodEnv* env)
{
    stShowVectorText(env, self, true);
    if (stLinkHasText(env, link))
        rt::callMethod(env, link, "ShowLinkText", { falseAtom });
}

void qxShapeText_LinkPress(SpriteObject*, Atom, MethodEnv*) { }
void qxShapeText_LinkRelease(SpriteObject*, Atom, MethodEnv*) { }
void qxShapeText_LinkReleaseOutside(SpriteObject*, Atom, MethodEnv*) { }

// ---- sizes and the animation target ----

namespace {

double stCachedSize(SpriteObject* self, MethodEnv* env, bool width)
{
    auto* f = tapestry::engine::spriteFields(self, env);
    if ((width ? f->m_nWidth : f->m_nHeight) == 0) {
        Atom chars = rt::field(env, self, "m_oVectorChars");
        Atom bounds = present(chars) ? rt::callMethod(env, chars, "GetBounds") : nullObjectAtom;
        if (present(bounds)) {
            f->m_nWidth = static_cast<int32_t>(rt::toNumber(rt::getProperty(env, bounds, "right")));
            f->m_nHeight = static_cast<int32_t>(rt::toNumber(rt::getProperty(env, bounds, "bottom")));
        }
    }
    return stDisplaySize(self, width);
}

} // namespace

double qxShapeText_width_get(SpriteObject* self, MethodEnv* env) { return stCachedSize(self, env, true); }
double qxShapeText_height_get(SpriteObject* self, MethodEnv* env) { return stCachedSize(self, env, false); }

void qxShapeText_AddActionAnimation(SpriteObject*, BaseObject*, MethodEnv* env)
{
    rt::trace(env, u"Add the animation on the parent shape");
}

void qxShapeText_RemoveActionAnimation(SpriteObject*, BaseObject*, MethodEnv* env)
{
    rt::trace(env, u"Remove the animation on the parent shape");
}

int32_t qxShapeText_InitXPos_get(SpriteObject* self, MethodEnv* env) { return so::intField(env, self, "m_nInitXPos"); }
int32_t qxShapeText_InitYPos_get(SpriteObject* self, MethodEnv* env) { return so::intField(env, self, "m_nInitYPos"); }
int32_t qxShapeText_InitRotation_get(SpriteObject* self, MethodEnv* env)
{
    double rotation = so::numberField(env, self, "m_nInitRotation");
    return std::isfinite(rotation) ? static_cast<int32_t>(rotation) : 0;
}
double qxShapeText_InitXScale_get(SpriteObject* self, MethodEnv* env)
{
    return so::numberField(env, self, "m_nInitXScale");
}
double qxShapeText_InitYScale_get(SpriteObject* self, MethodEnv* env)
{
    return so::numberField(env, self, "m_nInitYScale");
}
int32_t qxShapeText_SkewX_get(SpriteObject* self, MethodEnv* env) { return so::intField(env, self, "m_nSkewX"); }
void qxShapeText_SkewX_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    so::setInt(env, self, "m_nSkewX", value);
}
int32_t qxShapeText_SkewY_get(SpriteObject* self, MethodEnv* env) { return so::intField(env, self, "m_nSkewY"); }
void qxShapeText_SkewY_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    so::setInt(env, self, "m_nSkewY", value);
}

// The animations of a shape text run on its shape: it reports the neutral rotation and scale.
Atom qxShapeText_GetProperty(SpriteObject* self, String* name, MethodEnv* env)
{
    std::u16string wanted = name ? rt::units(name) : u"";
    if (wanted == u"Rotation")
        return rt::num(env, 0);
    if (wanted == u"ScaleX" || wanted == u"ScaleY")
        return rt::num(env, 100);
    if (name && rt::hasPublicMember(env, self->toAtom(), name))
        return rt::getPublicMember(env, self->toAtom(), name);
    return nullObjectAtom;
}

tapestry::EventDispatcherObject* qxShapeText_GetVariable(SpriteObject*, String*, bool, MethodEnv*) { return nullptr; }
bool qxShapeText_BitmapForAnimation_get(SpriteObject*, MethodEnv*) { return false; }
void qxShapeText_BitmapForAnimation_set(SpriteObject*, bool, MethodEnv*) { }
void qxShapeText_DisplayAsBitmap(SpriteObject*, MethodEnv*) { }
void qxShapeText_RevertToVector(SpriteObject*, MethodEnv*) { }

void qxShapeText_Destroy(SpriteObject* self, MethodEnv* env)
{
    Atom records = rt::field(env, self, "m_arrReplace");
    uint32_t count = present(records) ? rt::lengthOf(env, records) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom record = rt::itemOf(env, records, i);
        if (so::textOf(env, rt::getProperty(env, record, "Type")) == u"property")
            rt::callMethod(env, rt::getProperty(env, record, "oObject"), "RemovePropertyListener",
                { rt::getProperty(env, record, "strPropName"), so::objectHandler(env, self, "OnTextPropertyChanged") });
    }
    Atom factory = rt::field(env, self, "m_oVectorFactory");
    if (present(factory))
        rt::callMethod(env, factory, "Destroy");
    rt::setField(env, self, "m_oVectorFactory", nullObjectAtom);
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_Destroy);
}

// ---- variable text ----

void qxShapeText_AddVarListeners(SpriteObject* self, MethodEnv* env)
{
    stSetResumeDirty(env, self, false);
    tapestry::objects::parseTemplate(
        env, self, stText(env, self, "m_strVarText"), stStageObject(env, self), stOwnerId(env, self));
}

void qxShapeText_UpdateAllVars(SpriteObject* self, MethodEnv* env)
{
    stSetResumeDirty(env, self, false);
    tapestry::objects::updateAllValues(env, self);
}

void qxShapeText_OnTextVariableChanged(SpriteObject* self, Atom event, MethodEnv* env)
{
    Atom variable = present(event) ? rt::getProperty(env, event, "Variable") : nullObjectAtom;
    if (tapestry::objects::variableChanged(env, self, variable))
        rt::callMethod(env, self->toAtom(), "Redraw");
}

void qxShapeText_OnTextPropertyChanged(SpriteObject* self, Atom object, String* property, MethodEnv* env)
{
    if (tapestry::objects::propertyChanged(env, self, object, property))
        rt::callMethod(env, self->toAtom(), "Redraw");
}

// The field shrinks in coarse steps until it fits its box, takes one step back (never above 1) and
// shrinks again in fine steps; it never goes below the smallest coarse scale.
void qxShapeText_DrawVarText(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom factory = stOwner(env, self);
    if (present(factory) && rt::flag(env, factory, "VarResumeDirty"))
        rt::callMethod(env, me, "UpdateAllVars");
    Atom field = rt::field(env, self, "m_tfText");
    if (!present(field)) {
        field = stNew(env, "lumen.text", "TextField", {});
        rt::setField(env, self, "m_tfText", field);
        rt::setProperty(env, field, "multiline", trueAtom);
        rt::setProperty(env, field, "tabEnabled", falseAtom);
        rt::setProperty(env, field, "wordWrap", trueAtom);
        rt::setProperty(env, field, "autoSize", rt::textAtom(env, "left"));
        rt::setProperty(env, field, "selectable", falseAtom);
        rt::setProperty(env, field, "antiAliasType", rt::textAtom(env, "advanced"));
        so::listenOn(env, self, field, "link", "DoHtmlLinkEvent");
        rt::setProperty(
            env, field, "mouseEnabled", rt::A(stText(env, self, "m_strVarText").find(u"href") != std::u16string::npos));
    }
    Atom parent = rt::getProperty(env, field, "parent");
    if (present(parent))
        rt::callMethod(env, parent, "removeChild", { field });
    double boxWidth = so::intField(env, self, "m_nTextWidth");
    double boxHeight = so::intField(env, self, "m_nTextHeight");
    rt::setProperty(env, field, "htmlText", rt::textAtom(env, tapestry::objects::joinedHtml(env, self)));
    rt::setProperty(env, field, "width", rt::num(env, boxWidth));
    rt::setProperty(env, field, "embedFonts", rt::A(!so::boolField(env, self, "m_bDevice")));

    bool longText = so::textOf(env, rt::getProperty(env, field, "text")).size() > 2;
    Atom format = longText ? rt::callMethod(env, field, "getTextFormat", { rt::Ai(env, 1), rt::Ai(env, 2) })
                           : rt::callMethod(env, field, "getTextFormat", { rt::Ai(env, -1), rt::Ai(env, -1) });
    Atom leadingValue = present(format) ? rt::getProperty(env, format, "leading") : nullObjectAtom;
    double leading = present(leadingValue) ? std::trunc(rt::toNumber(leadingValue)) : 0;
    if (!std::isfinite(leading))
        leading = 0;
    double scale = 1;
    auto apply = [&]() {
        rt::setProperty(env, field, "scaleX", rt::num(env, scale));
        rt::setProperty(env, field, "scaleY", rt::num(env, scale));
    };
    auto applyWithWidth = [&]() {
        apply();
        rt::setProperty(env, field, "width", rt::num(env, boxWidth / scale));
    };
    auto tooTall = [&]() { return so::numberOf(rt::getProperty(env, field, "height")) - leading * scale > boxHeight; };
    apply();
    constexpr double kSmallestScale = 0.05;
    for (int i = 0; i < 100 && tooTall(); ++i) {
        if (scale - 0.05 < kSmallestScale - 1e-9)
            break;
        scale -= 0.05;
        applyWithWidth();
    }
    scale = std::min(scale + 0.05, 1.0);
    applyWithWidth();
    for (int i = 0; i < 5 && tooTall(); ++i) {
        scale -= 0.01;
        applyWithWidth();
    }
    double h = so::numberOf(rt::getProperty(env, field, "height"));
    double excess = h - leading * scale;
    std::u16string align = stText(env, self, "m_strVTextAlign");
    if (align == u"top")
        rt::setProperty(env, field, "y", rt::num(env, 0));
    else if (align == u"center")
        rt::setProperty(env, field, "y", rt::num(env, std::ceil((boxHeight - excess) * 0.5) + 1));
    else if (align == u"bottom")
        rt::setProperty(env, field, "y", rt::num(env, boxHeight - excess));

    if (present(rt::getProperty(env, me, "stage"))) {
        if (stAnyRotated(env, me)) {
            rt::callMethod(env, me, "UpdateBitmapText", { rt::num(env, scale) });
            return;
        }
    } else {
        tapestry::engine::spriteFields(self, env)->m_bDirty = true;
    }
    rt::callMethod(env, me, "addChild", { field });
}

void qxShapeText_UpdateBitmapText(SpriteObject* self, double scale, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom holder = rt::field(env, self, "m_spText");
    if (!present(holder)) {
        holder = stNew(env, "lumen.display", "Sprite", {});
        rt::setField(env, self, "m_spText", holder);
        rt::setProperty(env, holder, "mouseChildren", falseAtom);
        rt::setProperty(env, holder, "mouseEnabled", falseAtom);
        rt::callMethod(env, me, "addChild", { holder });
    }
    while (rt::toNumber(rt::getProperty(env, holder, "numChildren")) > 0)
        rt::callMethod(env, holder, "removeChildAt", { rt::Ai(env, 0) });
    Atom field = rt::field(env, self, "m_tfText");
    if (!present(field))
        return;
    double w = so::numberOf(rt::getProperty(env, field, "width"));
    double h = so::numberOf(rt::getProperty(env, field, "height"));
    Atom data = stBitmapData(env, std::isfinite(w) ? static_cast<int32_t>(w) : 0,
        std::isfinite(h) ? static_cast<int32_t>(h) : 0, u"bitmap text");
    if (!present(data))
        return;
    Atom matrix = stNew(env, "lumen.geom", "Matrix", {});
    rt::callMethod(env, matrix, "scale", { rt::num(env, scale), rt::num(env, scale) });
    rt::callMethod(env, data, "draw", { field, matrix, nullObjectAtom, nullStringAtom, nullObjectAtom, falseAtom });
    Atom bitmap = stNew(env, "lumen.display", "Bitmap", { data, rt::textAtom(env, "auto"), trueAtom });
    rt::callMethod(env, holder, "addChild", { bitmap });
    rt::setProperty(env, holder, "x", rt::getProperty(env, field, "x"));
    rt::setProperty(env, holder, "y", rt::getProperty(env, field, "y"));
}

} // namespace mvmplus::courseplayer::compiled
