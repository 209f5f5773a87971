// qxBackground and its pictures (qxBgInfo): the four kinds of background, the zoom pictures
// added once per distinct area and picture, loaded together and announced ready when the last has
// loaded, shown over their zoom area at its position and scale, hidden again and unloaded.

#include "courseplayer/engine/slides/SlideBaseSupport.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/engine/Ids/qxBackground.h"
#include "generated/courseplayer/engine/Ids/qxBgInfo.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/qxBackground.h"
#include "generated/courseplayer/engine/qxBgInfo.h"
#include "generated/courseplayer/library/Ids/qxImageLoader.h"
#include "generated/courseplayer/model/Ids/qdActZoomPan.h"
#include "generated/courseplayer/triggers/Ids/qxObjectEvent.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/ClassClosure.h"

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::slides;
using tapestry::SpriteObject;

std::u16string bgText(MethodEnv* env, Atom value) { return present(value) ? rt::textOf(env, value) : u""; }
Atom bgList(MethodEnv* env, BaseObject* self) { return rt::field(env, self, "m_arrBackgrounds"); }
uint32_t bgCount(MethodEnv* env, Atom list) { return present(list) ? rt::lengthOf(env, list) : 0; }
Atom loaderObject(MethodEnv* env, Atom info)
{
    Atom loader = present(info) ? rt::getProperty(env, info, "BgLoader") : nullObjectAtom;
    return present(loader) ? rt::getProperty(env, loader, "LoaderObj") : nullObjectAtom;
}

// Takes the picture shown at present off the display, unless it is the base picture.
void removeCurrent(MethodEnv* env, BaseObject* self)
{
    Atom current = rt::field(env, self, "m_doCurrentBg");
    if (!present(current))
        return;
    Atom list = bgList(env, self);
    Atom base = bgCount(env, list) > 0 ? loaderObject(env, rt::itemOf(env, list, 0)) : nullObjectAtom;
    if (current == base || !present(rt::getProperty(env, current, "stage")))
        return;
    Atom parent = rt::getProperty(env, current, "parent");
    if (present(parent))
        rt::callMethod(env, parent, "removeChild", { current });
}

void showPicture(MethodEnv* env, SpriteObject* self, Atom picture)
{
    rt::setField(env, self, "m_doCurrentBg", picture);
    if (present(picture))
        rt::callMethod(env, self->toAtom(), "addChild", { picture });
}

} // namespace

// ---- the picture ----

void qxBgInfo_classInit(ClassClosure*, MethodEnv*) { }

void qxBgInfo_constructor(BaseObject* self, Atom action, double xScale, double yScale, MethodEnv* env)
{
    rt::setField(env, self, "m_dataActZoomPan", present(action) ? action : nullObjectAtom);
    rt::setField(env, self, "m_ldrBg", nullObjectAtom);
    rt::setField(env, self, "m_nXScale", rt::num(env, xScale));
    rt::setField(env, self, "m_nYScale", rt::num(env, yScale));
}

double qxBgInfo_XPos_get(BaseObject* self, MethodEnv* env)
{
    return rt::toNumber(dataField(env, rt::field(env, self, "m_dataActZoomPan"), "xpos"));
}
double qxBgInfo_YPos_get(BaseObject* self, MethodEnv* env)
{
    return rt::toNumber(dataField(env, rt::field(env, self, "m_dataActZoomPan"), "ypos"));
}
String* qxBgInfo_Url_get(BaseObject* self, MethodEnv* env)
{
    return rt::newText(env, bgText(env, dataField(env, rt::field(env, self, "m_dataActZoomPan"), "staticimage")));
}
double qxBgInfo_XScale_get(BaseObject* self, MethodEnv* env) { return rt::toNumber(rt::field(env, self, "m_nXScale")); }
double qxBgInfo_YScale_get(BaseObject* self, MethodEnv* env) { return rt::toNumber(rt::field(env, self, "m_nYScale")); }
Atom qxBgInfo_BgLoader_get(BaseObject* self, MethodEnv* env) { return rt::field(env, self, "m_ldrBg"); }
void qxBgInfo_BgLoader_set(BaseObject* self, Atom value, MethodEnv* env)
{
    rt::setField(env, self, "m_ldrBg", present(value) ? value : nullObjectAtom);
}

// The same area and picture.
bool qxBgInfo_CompareValues(BaseObject* self, Atom action, MethodEnv* env)
{
    Atom own = rt::field(env, self, "m_dataActZoomPan");
    if (!present(own) || !present(action))
        return false;
    for (const char* name : { "xpos", "ypos", "width", "height", "staticimage" }) {
        if (!rt::looseEquals(env, dataField(env, own, name), dataField(env, action, name)))
            return false;
    }
    return true;
}

// ---- the background ----

void qxBackground_classInit(ClassClosure*, MethodEnv*) { }

void qxBackground_constructor(
    SpriteObject* self, Atom handler, Atom data, double width, double height, bool handCursor, MethodEnv* env)
{
    Atom me = self->toAtom();
    rt::setField(env, self, "m_strType", rt::textAtom(env, ""));
    rt::setField(env, self, "m_bReady", trueAtom);
    for (const char* name :
        { "m_mcEmf", "m_oVector", "m_doCurrentBg", "m_oCurrentBgInfo", "m_spBg", "m_arrBackgrounds" })
        rt::setField(env, self, name, nullObjectAtom);
    rt::setField(env, self, "m_oHandlers", rt::newPlainObject(env));
    rt::constructBase(env, self, {});
    rt::setProperty(env, me, "useHandCursor", rt::A(handCursor));
    rt::setProperty(env, me, "buttonMode", rt::A(handCursor));
    rt::setField(env, self, "m_oActionHandler", present(handler) ? handler : nullObjectAtom);
    rt::setProperty(env, me, "mouseChildren", falseAtom);
    rt::setProperty(env, me, "mouseEnabled", trueAtom);
    rt::setField(env, self, "m_dataBackground", present(data) ? data : nullObjectAtom);
    auto* f = tapestry::engine::spriteFields(self, env);
    f->m_nWidth = doubleToInt32(width);
    f->m_nHeight = doubleToInt32(height);
    Atom sprite = rt::constructClass(env, tapestry::engine::apiClass(env, mvmplus::api::ClassNumber::Sprite), {});
    rt::setField(env, self, "m_spBg", sprite);
    rt::callMethod(env, me, "addChild", { sprite });
    rt::setField(env, self, "m_arrBackgrounds", rt::newArray(env));
    rt::callMethod(env, me, "InitData");
}

void qxBackground_InitData(SpriteObject* self, MethodEnv* env)
{
    Atom data = rt::field(env, self, "m_dataBackground");
    std::u16string type = bgText(env, dataField(env, data, "type"));
    rt::setField(env, self, "m_strType", rt::textAtom(env, type));
    if (type != u"swf")
        return;
    rt::setField(env, self, "m_bReady", falseAtom);
    Atom action = rt::construct(env, ClassNumber::qdActZoomPan);
    rt::setProperty(env, action, "staticimage",
        rt::textAtom(env, bgText(env, dataField(env, dataField(env, data, "imagedata"), "url"))));
    rt::setProperty(env, action, "xpos", rt::Ai(env, 0));
    rt::setProperty(env, action, "ypos", rt::Ai(env, 0));
    Atom base = rt::callMethod(env, self->toAtom(), "AddBg", { action, rt::Ai(env, 1), rt::Ai(env, 1) });
    rt::setField(env, self, "m_oCurrentBgInfo", base);
    // A picture background that names no picture has nothing to wait for.
    if (!present(base))
        rt::setField(env, self, "m_bReady", trueAtom);
}

bool qxBackground_Ready_get(SpriteObject* self, MethodEnv* env) { return rt::flag(env, self->toAtom(), "m_bReady"); }

Atom qxBackground_FindBgByAction(SpriteObject* self, Atom action, MethodEnv* env)
{
    Atom list = bgList(env, self);
    for (uint32_t i = 0; i < bgCount(env, list); ++i) {
        Atom info = rt::itemOf(env, list, i);
        if (present(info) && atomToBoolean(rt::callMethod(env, info, "CompareValues", { action })))
            return info;
    }
    return nullObjectAtom;
}

// A zoom picture is scaled to its area's share of the slide; an area already listed, or one
// without a picture, adds nothing.
Atom qxBackground_AddBg(SpriteObject* self, Atom action, int32_t width, int32_t height, MethodEnv* env)
{
    if (!present(action) || bgText(env, dataField(env, action, "staticimage")).empty()
        || present(qxBackground_FindBgByAction(self, action, env)))
        return nullObjectAtom;
    rt::setField(env, self, "m_bReady", falseAtom);
    double sx = rt::toNumber(dataField(env, action, "width")) / static_cast<double>(width);
    double sy = rt::toNumber(dataField(env, action, "height")) / static_cast<double>(height);
    Atom info = rt::construct(env, ClassNumber::qxBgInfo, { action, rt::num(env, sx), rt::num(env, sy) });
    rt::push(env, bgList(env, self), info);
    return info;
}

void qxBackground_InitBg(SpriteObject* self, MethodEnv* env)
{
    Atom list = bgList(env, self);
    Atom handler = rt::field(env, self, "m_oActionHandler");
    for (uint32_t i = 0; i < bgCount(env, list); ++i) {
        Atom info = rt::itemOf(env, list, i);
        Atom path = rt::getProperty(env, info, "Url");
        if (present(handler))
            path = rt::callMethod(env, handler, "AdjustPath", { path });
        Atom loader = rt::construct(env, ClassNumber::qxImageLoader, { path });
        rt::setProperty(env, info, "BgLoader", loader);
        listen(env, self, loader, "evt_load_complete", "HandleLoadComplete");
        rt::callMethod(env, loader, "Load");
    }
}

void qxBackground_HandleLoadComplete(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (event) {
        Atom loader = rt::getProperty(env, event->toAtom(), "target");
        if (present(loader))
            unlisten(env, self, loader, "evt_load_complete", "HandleLoadComplete");
    }
    Atom list = bgList(env, self);
    for (uint32_t i = 0; i < bgCount(env, list); ++i) {
        Atom loader = rt::getProperty(env, rt::itemOf(env, list, i), "BgLoader");
        if (present(loader) && !rt::flag(env, loader, "Loaded"))
            return;
    }
    tapestry::engine::spriteFields(self, env)->m_bDirty = true;
    rt::callMethod(env, me, "Redraw");
    rt::setField(env, self, "m_bReady", trueAtom);
    dispatchReady(env, self);
}

void qxBackground_Redraw(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (!tapestry::engine::spriteFields(self, env)->m_bDirty)
        return;
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_Redraw);
    Atom data = rt::field(env, self, "m_dataBackground");
    std::u16string type = bgText(env, rt::field(env, self, "m_strType"));
    if (type == u"fill") {
        // A fill without its fill data (or without colours) draws nothing rather than failing on
        // every frame.
        Atom fillData = dataField(env, data, "fill");
        Atom graphics = rt::getProperty(env, rt::field(env, self, "m_spBg"), "graphics");
        rt::callMethod(env, graphics, "clear");
        if (present(fillData) && present(dataField(env, fillData, "colors"))) {
            Atom fill = rt::constructClass(env,
                static_cast<ClassClosure*>(atomObject(rt::definition(env, "com.brightlane.qx.v3_0.art", "qxFill"))),
                {});
            rt::callMethod(env, fill, "SetFillData", { fillData });
            auto* f = tapestry::engine::spriteFields(self, env);
            rt::callMethod(env, rt::definition(env, "com.brightlane.qx.v3_0.art", "qxArt"), "DrawRoundFillRect",
                { graphics, rt::Ai(env, 0), rt::Ai(env, 0), rt::num(env, f->m_nWidth), rt::num(env, f->m_nHeight),
                    rt::Ai(env, 0), fill });
        }
        rt::setField(env, self, "m_bReady", trueAtom);
    } else if (type == u"swf") {
        rt::callMethod(env, me, "ShowBg", { rt::field(env, self, "m_oCurrentBgInfo") });
    } else if (type == u"emf") {
        if (!present(rt::field(env, self, "m_mcEmf"))) {
            std::u16string link = bgText(env, dataField(env, dataField(env, data, "emfdata"), "linkid"));
            Atom cls = nullObjectAtom;
            if (!link.empty()) {
                Atom lookup = rt::definitionIfAny(env, "lumen.utils", "getDefinitionByName");
                if (present(lookup))
                    cls = rt::callFunction(env, lookup, { rt::textAtom(env, link) });
            }
            if (present(cls)) {
                Atom clip = rt::constructClass(env, static_cast<ClassClosure*>(atomObject(cls)), {});
                rt::setProperty(env, clip, "mouseEnabled", falseAtom);
                rt::setProperty(env, clip, "mouseChildren", falseAtom);
                rt::setField(env, self, "m_mcEmf", clip);
                rt::callMethod(env, me, "addChild", { clip });
            } else
                rt::trace(env, u"WARNING: The background class '" + link + u"' does not exist");
        }
        rt::setField(env, self, "m_bReady", trueAtom);
    } else if (type == u"vector") {
        if (!present(rt::field(env, self, "m_oVector"))) {
            Atom factory = rt::constructClass(env,
                static_cast<ClassClosure*>(
                    atomObject(rt::definition(env, "com.brightlane.qx.v3_0.vector", "qxVectorFactory"))),
                { rt::field(env, self, "m_oActionHandler"), nullObjectAtom, dataField(env, data, "imagelib"),
                    dataField(env, data, "textlib") });
            rt::setField(env, self, "m_oVector", factory);
            rt::callMethod(env, me, "addChild", { rt::getProperty(env, factory, "DisplaySprite") });
            rt::callMethod(env, factory, "Redraw", { dataField(env, data, "vectordata") });
        }
    }
}

void qxBackground_ShowBg(SpriteObject* self, Atom info, MethodEnv* env)
{
    removeCurrent(env, self);
    if (!present(info))
        return;
    showPicture(env, self, loaderObject(env, info));
}

void qxBackground_FadeInZoomBg(SpriteObject* self, Atom action, MethodEnv* env)
{
    Atom info = qxBackground_FindBgByAction(self, action, env);
    removeCurrent(env, self);
    if (!present(info))
        return;
    Atom picture = loaderObject(env, info);
    showPicture(env, self, picture);
    if (!present(picture))
        return;
    for (const char* name : { "x", "y", "scaleX", "scaleY" }) {
        const char* from = name[0] == 'x' ? "XPos" : name[0] == 'y' ? "YPos" : name[5] == 'X' ? "XScale" : "YScale";
        rt::setProperty(env, picture, name, rt::getProperty(env, info, from));
    }
}

void qxBackground_HideAllZoom(SpriteObject* self, int32_t keep, MethodEnv* env)
{
    Atom list = bgList(env, self);
    for (uint32_t i = 1; i < bgCount(env, list); ++i) {
        if (static_cast<int32_t>(i) == keep)
            continue;
        Atom picture = loaderObject(env, rt::itemOf(env, list, i));
        if (present(picture) && present(rt::getProperty(env, picture, "parent")))
            rt::callMethod(env, rt::getProperty(env, picture, "parent"), "removeChild", { picture });
    }
}

void qxBackground_UnloadBg(SpriteObject* self, MethodEnv* env)
{
    tapestry::engine::spriteFields(self, env)->m_bDirty = true;
    Atom vector = rt::field(env, self, "m_oVector");
    if (present(vector))
        rt::callMethod(env, vector, "Destroy");
    rt::setField(env, self, "m_oVector", nullObjectAtom);
    Atom current = rt::field(env, self, "m_doCurrentBg");
    if (present(current) && present(rt::getProperty(env, current, "stage"))) {
        Atom parent = rt::getProperty(env, current, "parent");
        if (present(parent))
            rt::callMethod(env, parent, "removeChild", { current });
    }
    Atom list = bgList(env, self);
    for (uint32_t i = 0; i < bgCount(env, list); ++i) {
        Atom info = rt::itemOf(env, list, i);
        Atom loader = rt::getProperty(env, info, "BgLoader");
        if (present(loader)) {
            unlisten(env, self, loader, "evt_load_complete", "HandleLoadComplete");
            rt::callMethod(env, loader, "Destroy");
        }
        rt::setProperty(env, info, "BgLoader", nullObjectAtom);
    }
    if (bgText(env, rt::field(env, self, "m_strType")) == u"swf")
        rt::setField(env, self, "m_bReady", falseAtom);
}

String* qxBackground_AbsoluteId_get(SpriteObject* self, MethodEnv* env)
{
    Atom parent = rt::getProperty(env, self->toAtom(), "parent");
    Atom iobject = rt::definitionIfAny(env, "com.brightlane.qx.v3_0.core", "qxIObject");
    bool engineObject = present(parent)
        && (rt::isInstanceOf(env, parent, ClassNumber::qxObjectSprite)
            || (present(iobject) && static_cast<ClassClosure*>(atomObject(iobject))->isInstance(parent)));
    if (!engineObject)
        return rt::newText(env, "background");
    return rt::newText(env, bgText(env, rt::getProperty(env, parent, "AbsoluteId")) + u".background");
}

} // namespace mvmplus::courseplayer::compiled
