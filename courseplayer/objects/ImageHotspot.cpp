// The image hotspot: a picture filling the object, a marker placed where the learner clicks (the
// release, or the right release when the object takes right clicks), the point kept in "_XPos" and
// "_YPos", and the answer item whose region symbol lies under the marker, the earlier item first.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/objects/Ids/qxIcon.h"
#include "generated/courseplayer/objects/Ids/qxImageHotspot.h"
#include "generated/courseplayer/objects/Scripts.h"
#include "generated/courseplayer/objects/qxImageHotspot.h"
#include "generated/courseplayer/triggers/Ids/qxVariableManager.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

using tapestry::SpriteObject;

namespace {

namespace imagehotspot {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
using so::memberOf;
using so::present;

const char* const kHotspotLoadComplete = "evt_load_complete";

// A class of the course's symbol library by its linkage name, or undefined.
Atom regionSymbolClass(MethodEnv* env, const std::u16string& name)
{
    std::string ascii(name.begin(), name.end());
    size_t dot = ascii.rfind('.');
    if (dot == std::string::npos)
        return rt::definitionIfAny(env, "", ascii.c_str());
    std::string package = ascii.substr(0, dot);
    return rt::definitionIfAny(env, package.c_str(), ascii.c_str() + dot + 1);
}

Atom marker(MethodEnv* env, SpriteObject* self) { return rt::field(env, self, "m_spMarker"); }

void addMarker(MethodEnv* env, SpriteObject* self)
{
    Atom icon = marker(env, self);
    if (present(icon))
        rt::callMethod(env, self->toAtom(), "addChild", { icon });
}

void moveMarker(MethodEnv* env, SpriteObject* self, Atom x, Atom y)
{
    Atom icon = marker(env, self);
    if (!present(icon))
        return;
    rt::setProperty(env, icon, "x", x);
    rt::setProperty(env, icon, "y", y);
}

Atom pointVariable(MethodEnv* env, SpriteObject* self, const char* name)
{
    return rt::callMethod(env, self->toAtom(), "GetVariable", { rt::textAtom(env, name), trueAtom });
}

double pointValue(MethodEnv* env, SpriteObject* self, const char* name)
{
    Atom variable = pointVariable(env, self, name);
    return present(variable) ? rt::toNumber(rt::getProperty(env, variable, "Value")) : -1;
}

Atom loadedPicture(MethodEnv* env, SpriteObject* self)
{
    Atom loader = rt::field(env, self, "m_ldrImage");
    if (!so::boolField(env, self, "m_bLoaded") || !present(loader) || !rt::flag(env, loader, "LoadSuccess"))
        return nullObjectAtom;
    Atom picture = rt::getProperty(env, loader, "LoaderObj");
    return present(picture) ? picture : nullObjectAtom;
}

void makeRegions(MethodEnv* env, SpriteObject* self, Atom items)
{
    Atom regions = rt::field(env, self, "m_arrHotspots");
    uint32_t count = present(items) ? rt::lengthOf(env, items) : 0;
    Atom movieClip = rt::definition(env, "lumen.display", "MovieClip");
    for (uint32_t i = 0; i < count; ++i) {
        Atom item = rt::itemOf(env, items, i);
        Atom emf = memberOf(env, item, "emfdata");
        if (!present(emf))
            continue;
        std::u16string linkid = so::textOf(env, memberOf(env, emf, "linkid"));
        Atom cls = linkid.empty() ? undefinedAtom : regionSymbolClass(env, linkid);
        Atom clip = atomIsObject(cls) && atomIsObject(movieClip)
            ? rt::constructClass(env, static_cast<ClassClosure*>(atomObject(cls)), {})
            : nullObjectAtom;
        // A symbol that is not a movie clip cannot be a region either.
        if (!present(clip) || !static_cast<ClassClosure*>(atomObject(movieClip))->isInstance(clip)) {
            rt::trace(env,
                u"ERROR: The emf text with linkid '" + linkid + u"' is not defined. "
                    + rt::textField(env, self->toAtom(), "AbsoluteId"));
            continue;
        }
        Atom rect = memberOf(env, item, "rectdata");
        rt::setProperty(env, clip, "x", rt::num(env, so::numberOf(memberOf(env, rect, "xpos"))));
        rt::setProperty(env, clip, "y", rt::num(env, so::numberOf(memberOf(env, rect, "ypos"))));
        rt::setProperty(env, clip, "mouseEnabled", falseAtom);
        rt::setPublicMember(
            env, clip, rt::newText(env, "DataId"), rt::textAtom(env, so::textOf(env, memberOf(env, item, "itemdata"))));
        rt::push(env, regions, clip);
    }
}

} // namespace imagehotspot

namespace ih = imagehotspot;

} // namespace

void script_qxImageHotspot_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxImageHotspot });
}

void qxImageHotspot_classInit(ClassClosure*, MethodEnv*) { }

void qxImageHotspot_constructor(SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    Atom me = self->toAtom();
    rt::setField(env, self, "m_strFileName", rt::textAtom(env, u""));
    so::setBool(env, self, "m_bShowMarker", true);
    so::setInt(env, self, "m_nImageWidth", -1);
    so::setInt(env, self, "m_nImageHeight", -1);
    rt::setField(env, self, "m_arrHotspots", rt::newArray(env));
    rt::setField(env, self, "m_dataHotspot", data);
    rt::constructBase(env, self, { handler, parent, data, slide, trueAtom, nullStringAtom });
    // The trigger the object's own click listener fires (its record asks for the right button or not).
    so::listenOn(env, self, me, so::boolOf(so::memberOf(env, data, "rightclick")) ? "onrightrelease" : "onrelease",
        "OnHotspotClicked");
    Atom icon = rt::construct(env, ClassNumber::qxIcon, {});
    rt::setProperty(env, icon, "IconId", rt::textAtom(env, "icon_marker"));
    rt::setProperty(env, icon, "mouseEnabled", falseAtom);
    rt::setField(env, self, "m_spMarker", icon);
    if (!so::textOf(env, rt::field(env, self, "m_strFileName")).empty())
        rt::callMethod(env, me, "LoadResource");
    Atom manager = rt::field(env, self, "m_oVariableManager");
    if (!ih::present(manager)) {
        manager = rt::construct(env, ClassNumber::qxVariableManager, { nullObjectAtom, me });
        rt::setField(env, self, "m_oVariableManager", manager);
    }
    for (const char* name : { "_XPos", "_YPos" })
        rt::callMethod(env, manager, "AddVariable",
            { rt::textAtom(env, name), rt::textAtom(env, "number"), rt::textAtom(env, "-1"), trueAtom });
}

void qxImageHotspot_InitData(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    Atom me = self->toAtom();
    Atom record = rt::field(env, self, "m_dataHotspot");
    Atom content = so::memberOf(env, record, "data");
    Atom picture = ih::present(content) ? so::memberOf(env, content, "imagedata") : nullObjectAtom;
    rt::setField(env, self, "m_dataImageData", ih::present(picture) ? picture : nullObjectAtom);
    so::setBool(env, self, "m_bShowMarker", so::boolOf(so::memberOf(env, record, "showmarker")));
    bool right = so::boolOf(so::memberOf(env, record, "rightclick"));
    so::setBool(env, self, "m_bRightEnabled", right);
    Atom owner = rt::field(env, self, "m_oSlideOwner");
    if (right && ih::present(owner))
        rt::callMethod(env, me, "AddListener",
            { owner, rt::textAtom(env, "onrightrelease"), so::objectHandler(env, self, "HandleRightRelease"),
                rt::Ai(env, 0) });
    if (!ih::present(picture))
        return;
    so::setBool(env, self, "m_bInternalOverride", true);
    so::setBool(env, self, "m_bInternalRelease", true);
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_InitData);
    rt::setField(env, self, "m_strFileName", rt::textAtom(env, so::textOf(env, rt::getProperty(env, picture, "url"))));
    so::setInt(env, self, "m_nImageWidth", so::intOf(rt::getProperty(env, picture, "width"), -1));
    so::setInt(env, self, "m_nImageHeight", so::intOf(rt::getProperty(env, picture, "height"), -1));
    ih::makeRegions(env, self, so::memberOf(env, content, "itemlist"));
}

String* qxImageHotspot_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    Atom base = tapestry::engine::callBase(env, self, Dispatch::qxStageObject_ObjectType_get);
    return tapestry::triggers::newText(env, tapestry::stageobjects::textOf(env, base) + u"/hotspotimage");
}

// ---- the picture ----

String* qxImageHotspot_FileName_get(SpriteObject* self, MethodEnv* env)
{
    return tapestry::triggers::newText(env, tapestry::triggers::textField(env, self->toAtom(), "m_strFileName"));
}
void qxImageHotspot_FileName_set(SpriteObject* self, String* value, MethodEnv* env)
{
    tapestry::triggers::setField(env, self, "m_strFileName", tapestry::triggers::A(value));
}
int32_t qxImageHotspot_ImageWidth_get(SpriteObject* self, MethodEnv* env)
{
    return tapestry::stageobjects::intField(env, self, "m_nImageWidth");
}
void qxImageHotspot_ImageWidth_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    tapestry::stageobjects::setInt(env, self, "m_nImageWidth", value);
}
int32_t qxImageHotspot_ImageHeight_get(SpriteObject* self, MethodEnv* env)
{
    return tapestry::stageobjects::intField(env, self, "m_nImageHeight");
}
void qxImageHotspot_ImageHeight_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    tapestry::stageobjects::setInt(env, self, "m_nImageHeight", value);
}

void qxImageHotspot_LoadResource(SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom path = rt::field(env, self, "m_strFileName");
    Atom handler = rt::field(env, self, "m_oActionHandler");
    Atom adjust = ih::present(handler) ? rt::optionalMember(env, handler, "AdjustPath") : undefinedAtom;
    if (ih::present(adjust))
        path = rt::callFunction(env, adjust, { path });
    Atom cls = rt::definition(env, "com.brightlane.qx.v3_0.loaders", "qxImageLoader");
    Atom loader = rt::constructClass(env, static_cast<ClassClosure*>(atomObject(cls)), { path });
    rt::setField(env, self, "m_ldrImage", loader);
    tapestry::stageobjects::listenOn(env, self, loader, ih::kHotspotLoadComplete, "HandleLoadComplete");
    rt::callMethod(env, loader, "Load");
}

void qxImageHotspot_HandleLoadComplete(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom loader = rt::field(env, self, "m_ldrImage");
    if (!ih::present(loader))
        return;
    tapestry::stageobjects::stopListening(env, self, loader, ih::kHotspotLoadComplete, "HandleLoadComplete");
    if (!rt::flag(env, loader, "LoadSuccess"))
        return;
    Atom picture = rt::getProperty(env, loader, "LoaderObj");
    if (!ih::present(picture))
        return;
    rt::callMethod(env, self->toAtom(), "addChildAt", { picture, rt::Ai(env, 0) });
    rt::setProperty(env, picture, "mouseEnabled", falseAtom);
    tapestry::stageobjects::setBool(env, self, "m_bLoaded", true);
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxSprite_Redraw);
}

void qxImageHotspot_Redraw(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_Redraw);
    Atom picture = ih::loadedPicture(env, self);
    if (ih::present(picture)) {
        auto* f = tapestry::engine::spriteFields(self, env);
        rt::setProperty(env, picture, "scaleX",
            rt::num(env, static_cast<double>(f->m_nWidth) / so::intField(env, self, "m_nImageWidth")));
        rt::setProperty(env, picture, "scaleY",
            rt::num(env, static_cast<double>(f->m_nHeight) / so::intField(env, self, "m_nImageHeight")));
    }
    if (so::boolField(env, self, "m_bReviewMode") && so::boolField(env, self, "m_bPointClicked"))
        ih::addMarker(env, self);
    Atom regions = rt::field(env, self, "m_arrHotspots");
    uint32_t count = ih::present(regions) ? rt::lengthOf(env, regions) : 0;
    if (count == 0 || !ih::present(rt::getProperty(env, rt::itemOf(env, regions, 0), "stage")))
        return;
    for (uint32_t i = 0; i < count; ++i) {
        Atom clip = rt::itemOf(env, regions, i);
        if (rt::getProperty(env, clip, "parent") == self->toAtom())
            rt::callMethod(env, self->toAtom(), "removeChild", { clip });
    }
}

// ---- the point ----

void qxImageHotspot_OnHotspotClicked(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    Atom at = rt::callMethod(env, so::utilsClass(env), "GetMousePos", { self->toAtom() });
    Atom x = rt::getProperty(env, at, "x"), y = rt::getProperty(env, at, "y");
    if (so::boolField(env, self, "m_bShowMarker"))
        ih::addMarker(env, self);
    so::setBool(env, self, "m_bPointClicked", true);
    ih::moveMarker(env, self, x, y);
    Atom xpos = ih::pointVariable(env, self, "_XPos"), ypos = ih::pointVariable(env, self, "_YPos");
    if (ih::present(xpos))
        rt::setProperty(env, xpos, "Value", rt::num(env, so::numberOf(x)));
    if (ih::present(ypos))
        rt::setProperty(env, ypos, "Value", rt::num(env, so::numberOf(y)));
}

String* qxImageHotspot_SelectedItemData_get(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    Atom me = self->toAtom();
    Atom icon = ih::marker(env, self);
    Atom regions = rt::field(env, self, "m_arrHotspots");
    if (!so::boolField(env, self, "m_bPointClicked") || !ih::present(icon) || !ih::present(regions))
        return rt::newText(env, "");
    Atom pointClass = rt::definition(env, "lumen.geom", "Point");
    uint32_t count = rt::lengthOf(env, regions);
    for (uint32_t i = 0; i < count; ++i) {
        Atom clip = rt::itemOf(env, regions, i);
        rt::callMethod(env, me, "addChild", { clip });
        Atom local = rt::constructClass(env, rt::objectOf<ClassClosure>(pointClass),
            { rt::getProperty(env, icon, "x"), rt::getProperty(env, icon, "y") });
        Atom global = rt::callMethod(env, me, "localToGlobal", { local });
        bool hit = atomToBoolean(rt::callMethod(env, clip, "hitTestPoint",
            { rt::getProperty(env, global, "x"), rt::getProperty(env, global, "y"), trueAtom }));
        rt::callMethod(env, me, "removeChild", { clip });
        if (hit)
            return rt::newText(env, so::textOf(env, rt::getPublicMember(env, clip, rt::newText(env, "DataId"))));
    }
    return rt::newText(env, "");
}

void qxImageHotspot_SetResumeData(SpriteObject* self, String* data, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_SetResumeData, { rt::A(data) });
    double x = ih::pointValue(env, self, "_XPos"), y = ih::pointValue(env, self, "_YPos");
    if (!(x >= 0 && y >= 0))
        return;
    if (so::boolField(env, self, "m_bShowMarker"))
        ih::addMarker(env, self);
    so::setBool(env, self, "m_bPointClicked", true);
    ih::moveMarker(env, self, rt::num(env, x), rt::num(env, y));
}

} // namespace mvmplus::courseplayer::compiled
