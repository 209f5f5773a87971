// The image hotspot: a picture filling the object, a marker placed where the learner clicks (the
// release, or the right release when the object takes right clicks), the point kept in "_XPos" and
// "_YPos", and the answer item whose region symbol lies under the marker, the earlier item first.

#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/objects/ObjectsSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/MovieClip.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxSprite.h"
#include "generated/courseplayer/library/Ids/qxImageLoader.h"
#include "generated/courseplayer/library/Ids/qxLoader.h"
#include "generated/courseplayer/library/Ids/qxSwfLoader.h"
#include "generated/courseplayer/model/Ids/qdEmfData.h"
#include "generated/courseplayer/model/Ids/qdImageData.h"
#include "generated/courseplayer/model/Ids/qdListItemData.h"
#include "generated/courseplayer/model/Ids/qdObjImageHotspot.h"
#include "generated/courseplayer/model/Ids/qdObjectData.h"
#include "generated/courseplayer/model/Ids/qdRectData.h"
#include "generated/courseplayer/model/Ids/qdStageObject.h"
#include "generated/courseplayer/model/Slots/qdEmfData.h"
#include "generated/courseplayer/model/Slots/qdListItemData.h"
#include "generated/courseplayer/model/Slots/qdObjImageHotspot.h"
#include "generated/courseplayer/model/Slots/qdObjectData.h"
#include "generated/courseplayer/model/Slots/qdRectData.h"
#include "generated/courseplayer/model/Slots/qdStageObject.h"
#include "generated/courseplayer/objects/Ids/qxIcon.h"
#include "generated/courseplayer/objects/Ids/qxImageHotspot.h"
#include "generated/courseplayer/objects/Scripts.h"
#include "generated/courseplayer/objects/qxImageHotspot.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Ids/qxVariable.h"
#include "generated/courseplayer/triggers/Ids/qxVariableManager.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

using tapestry::SpriteObject;

namespace {

namespace kit = tapestry::kit;
namespace ob = tapestry::objects;

namespace imagehotspot {

namespace so = tapestry::stageobjects;
namespace P = mvmplus::api::Member;
namespace PT = mvmplus::api::Type;
using so::present;

// LoadResource and HandleLoadComplete both pass this name, one to start listening and one to stop,
// so the two must keep using the same text for the listener to come off.
const char* const kHotspotLoadComplete = "evt_load_complete";

// Absent until the constructor stores the icon, which happens after the base constructor has run.
// That is why the helpers below test the result before using it.
Atom marker(MethodEnv* env, SpriteObject* self) { return ob::imageHotspotFields(env, self)->m_spMarker; }

void addMarker(MethodEnv* env, SpriteObject* self)
{
    Atom icon = marker(env, self);
    if (present(icon))
        kit::call(env, Member::qxSprite_addChild, self->toAtom(), icon);
}

// Positions are in this object's own coordinates, since the marker becomes its child. The marker
// is moved even when it is not shown, because SelectedItemData reads the chosen point back from
// the icon's x and y.
void moveMarker(MethodEnv* env, SpriteObject* self, Atom x, Atom y)
{
    Atom icon = marker(env, self);
    if (!present(icon))
        return;
    kit::set(env, P::DisplayObject_x, icon, x);
    kit::set(env, P::DisplayObject_y, icon, y);
}

Atom pointVariable(MethodEnv* env, SpriteObject* self, const char* name)
{
    return kit::call(env, Member::qxObjectSprite_GetVariable, self->toAtom(), kit::textAtom(env, name), trueAtom);
}

// A missing variable gives -1, the same number the constructor uses as the starting value, so
// callers need one test for "no point yet".
double pointValue(MethodEnv* env, SpriteObject* self, const char* name)
{
    Atom variable = pointVariable(env, self, name);
    return present(variable) ? kit::toNumber(kit::get(env, Member::qxVariable_Value, variable)) : -1;
}

// Gives the picture once HandleLoadComplete has set the loaded flag and the loader reports
// success, otherwise null. Redraw can therefore run before, during or after loading and simply
// skip the scaling.
Atom loadedPicture(MethodEnv* env, SpriteObject* self)
{
    Atom loader = ob::imageHotspotFields(env, self)->m_ldrImage;
    if (!bool(ob::imageHotspotFields(env, self)->m_bLoaded) || !present(loader)
        || !atomToBoolean(kit::get(env, Member::qxLoader_LoadSuccess, loader)))
        return nullObjectAtom;
    Atom picture = kit::get(env, Member::qxSwfLoader_LoaderObj, loader);
    return present(picture) ? picture : nullObjectAtom;
}

// Builds one clip for each item that has a usable symbol and appends it in item order, which is
// what lets SelectedItemData prefer the earlier item. Skipped items leave no gap, so an index into
// the regions need not match the index in the item list: if item 0 has no emf data, item 1 becomes
// region 0. A missing list gives no regions.
void makeRegions(MethodEnv* env, SpriteObject* self, Atom items)
{
    Atom regions = kit::A(ob::imageHotspotFields(env, self)->m_arrHotspots);
    uint32_t count = present(items) ? kit::lengthOf(env, items) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom item = kit::itemOf(env, items, i);
        Atom emf = kit::optionalField(env, item, &qdObjectDataInstanceSlots::emfdata);
        if (!present(emf))
            continue;
        std::u16string linkid = so::textOf(env, kit::optionalField(env, emf, &qdEmfDataInstanceSlots::linkid));
        // An empty linkid is never looked up. It stays undefined, so no clip is built and the item
        // ends in the trace and skip below, as does a linkid for which no class is found.
        Atom cls = linkid.empty() ? undefinedAtom : ob::symbolClass(env, linkid);
        Atom clip = atomIsObject(cls) ? kit::constructClass(env, static_cast<ClassClosure*>(atomObject(cls)), {})
                                      : nullObjectAtom;
        // A symbol that is not a movie clip cannot be a region either.
        if (!present(clip) || !kit::isA(env, clip, PT::MovieClip)) {
            tapestry::triggers::trace(env,
                u"ERROR: The emf text with linkid '" + linkid + u"' is not defined. "
                    + so::textOf(env, kit::get(env, Member::qxObjectSprite_AbsoluteId, self->toAtom())));
            continue;
        }
        Atom rect = kit::optionalField(env, item, &qdObjectDataInstanceSlots::rectdata);
        kit::set(env, P::DisplayObject_x, clip,
            kit::num(env, so::numberOf(kit::optionalField(env, rect, &qdRectDataInstanceSlots::xpos))));
        kit::set(env, P::DisplayObject_y, clip,
            kit::num(env, so::numberOf(kit::optionalField(env, rect, &qdRectDataInstanceSlots::ypos))));
        // Regions serve as shapes for the hit test and are not to be mouse targets themselves;
        // clicks are handled by the listener on the whole object.
        kit::set(env, P::InteractiveObject_mouseEnabled, clip, falseAtom);
        // The region's item, kept on the clip as a property of its own.
        kit::setDynamicProperty(env, clip, kit::newText(env, "DataId"),
            kit::textAtom(env, so::textOf(env, kit::optionalField(env, item, &qdListItemDataInstanceSlots::itemdata))));
        // The clip is stored here without being put on the display list. SelectedItemData attaches
        // each one just for the time of its test.
        kit::push(env, regions, clip);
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

// The order matters. The fields get their defaults and the record is stored before the base
// constructor runs, because InitData reads that record and fills the same fields; setting the
// defaults later would wipe its results. The marker, the loading and the two variables come after
// it.
void qxImageHotspot_constructor(SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    Atom me = self->toAtom();
    kit::store(self, &ob::imageHotspotFields(env, self)->m_strFileName, kit::newText(env, u""));
    // A default that InitData replaces with the record's own flag.
    ob::imageHotspotFields(env, self)->m_bShowMarker = true;
    ob::imageHotspotFields(env, self)->m_nImageWidth = -1;
    ob::imageHotspotFields(env, self)->m_nImageHeight = -1;
    // The array has to exist before makeRegions pushes into it.
    kit::store(self, &ob::imageHotspotFields(env, self)->m_arrHotspots, kit::newArray(env));
    kit::store(self, &ob::imageHotspotFields(env, self)->m_dataHotspot, data);
    kit::constructBase(env, self, { handler, parent, data, slide, trueAtom, nullStringAtom });
    // The trigger the object's own click listener fires (its record asks for the right button or not).
    bool right = kit::optionalFlag(env, data, &qdObjImageHotspotInstanceSlots::rightclick);
    ob::listenOn(env, self, me, right ? "onrightrelease" : "onrelease", Member::qxImageHotspot_OnHotspotClicked);
    // The marker is built once and kept for the object's life here; clicks and resuming just
    // attach and move it. With the mouse disabled, the icon does not become the target of a later
    // click on the same spot.
    Atom icon = kit::construct(env, Type::qxIcon);
    kit::set(env, Member::qxIcon_IconId, icon, kit::textAtom(env, "icon_marker"));
    kit::set(env, mvmplus::api::Member::InteractiveObject_mouseEnabled, icon, falseAtom);
    kit::store(self, &ob::imageHotspotFields(env, self)->m_spMarker, icon);
    // The name is still empty if InitData found no picture, and then nothing is loaded.
    if (!so::textOf(env, kit::A(ob::imageHotspotFields(env, self)->m_strFileName)).empty())
        kit::call(env, Member::qxImageHotspot_LoadResource, me);
    // A variable manager that is already there is reused, so the point variables join whatever it
    // holds. Otherwise a new one is made and stored, so that later lookups through the object can
    // find it.
    Atom manager = kit::A(ob::objectSpriteFields(env, self)->m_oVariableManager);
    if (!ih::present(manager)) {
        manager = kit::construct(env, Type::qxVariableManager, nullObjectAtom, me);
        kit::store(self, &ob::objectSpriteFields(env, self)->m_oVariableManager, manager);
    }
    // Both start at -1, a value that SetResumeData rejects, so an object that was never clicked
    // does not get a marker on resume.
    for (const char* name : { "_XPos", "_YPos" })
        kit::call(env, Member::qxVariableManager_AddVariable, manager, kit::textAtom(env, name),
            kit::textAtom(env, "number"), kit::textAtom(env, "-1"), trueAtom);
}

// Reads the record stored by the constructor. The marker and right click settings are taken first,
// so they hold even for a record without a picture. In that case the method stops before the base
// InitData, and the file name, size and regions keep their defaults.
void qxImageHotspot_InitData(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    Atom record = ob::imageHotspotFields(env, self)->m_dataHotspot;
    Atom content = kit::optionalField(env, record, &qdStageObjectInstanceSlots::data);
    Atom picture = ih::present(content) ? kit::optionalField(env, content, &qdObjectDataInstanceSlots::imagedata)
                                        : nullObjectAtom;
    kit::store(
        self, &ob::imageHotspotFields(env, self)->m_dataImageData, ih::present(picture) ? picture : nullObjectAtom);
    ob::imageHotspotFields(env, self)->m_bShowMarker
        = kit::optionalFlag(env, record, &qdObjImageHotspotInstanceSlots::showmarker);
    bool right = kit::optionalFlag(env, record, &qdObjImageHotspotInstanceSlots::rightclick);
    ob::imageHotspotFields(env, self)->m_bRightEnabled = right;
    Atom owner = ob::stageObjectFields(env, self)->m_oSlideOwner;
    // This listener sits on the slide owner and leads to the base class handler. It is separate
    // from the one the constructor puts on the object itself, which records the point.
    if (right && ih::present(owner))
        ob::listenOn(env, self, owner, "onrightrelease", Member::qxStageObject_HandleRightRelease);
    if (!ih::present(picture))
        return;
    // Both flags are set ahead of the base InitData so that they are already true while it runs.
    ob::stageObjectFields(env, self)->m_bInternalOverride = true;
    ob::stageObjectFields(env, self)->m_bInternalRelease = true;
    kit::callSuper(env, Member::qxStageObject_InitData, self);
    // The constructor tests this name afterwards to decide whether to load.
    kit::store(self, &ob::imageHotspotFields(env, self)->m_strFileName,
        kit::newText(env, so::textOf(env, kit::get(env, Member::qdImageData_url, picture))));
    // The picture's own size, by which Redraw divides to get the scale. An unreadable value falls
    // back to -1, like the constructor's default.
    ob::imageHotspotFields(env, self)->m_nImageWidth = so::intOf(kit::get(env, Member::qdImageData_width, picture), -1);
    ob::imageHotspotFields(env, self)->m_nImageHeight
        = so::intOf(kit::get(env, Member::qdImageData_height, picture), -1);
    ih::makeRegions(env, self, kit::optionalField(env, content, &qdObjectDataInstanceSlots::itemlist));
}

// Extends the base type with one more path step, so a base of "a/b" would give "a/b/hotspotimage".
String* qxImageHotspot_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    Atom base = kit::callBase(env, self, Dispatch::qxStageObject_ObjectType_get);
    return kit::newText(env, tapestry::stageobjects::textOf(env, base) + u"/hotspotimage");
}

// ---- the picture ----

String* qxImageHotspot_FileName_get(SpriteObject* self, MethodEnv* env)
{
    return kit::newText(
        env, tapestry::stageobjects::textOf(env, kit::A(ob::imageHotspotFields(env, self)->m_strFileName)));
}
// Stores the name and nothing more. A picture already loaded stays until LoadResource is called,
// which reads the name at that moment.
void qxImageHotspot_FileName_set(SpriteObject* self, String* value, MethodEnv* env)
{
    kit::store(self, &ob::imageHotspotFields(env, self)->m_strFileName, value);
}
int32_t qxImageHotspot_ImageWidth_get(SpriteObject* self, MethodEnv* env)
{
    return ob::imageHotspotFields(env, self)->m_nImageWidth;
}
// Takes effect at the next Redraw, which uses it as the divisor for the horizontal scale; nothing
// is redrawn here.
void qxImageHotspot_ImageWidth_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    ob::imageHotspotFields(env, self)->m_nImageWidth = value;
}
int32_t qxImageHotspot_ImageHeight_get(SpriteObject* self, MethodEnv* env)
{
    return ob::imageHotspotFields(env, self)->m_nImageHeight;
}
void qxImageHotspot_ImageHeight_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    ob::imageHotspotFields(env, self)->m_nImageHeight = value;
}

// The loader is stored and listened to before Load is called, because the handler fetches it from
// the field and a completion that came during Load would otherwise be missed.
void qxImageHotspot_LoadResource(SpriteObject* self, MethodEnv* env)
{
    Atom path = ob::adjustedPath(env, self, kit::A(ob::imageHotspotFields(env, self)->m_strFileName));
    Atom loader = kit::construct(env, Type::qxImageLoader, path);
    kit::store(self, &ob::imageHotspotFields(env, self)->m_ldrImage, loader);
    ob::listenOn(env, self, loader, ih::kHotspotLoadComplete, Member::qxImageHotspot_HandleLoadComplete);
    kit::call(env, Member::qxLoader_Load, loader);
}

void qxImageHotspot_HandleLoadComplete(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom loader = ob::imageHotspotFields(env, self)->m_ldrImage;
    if (!ih::present(loader))
        return;
    // The listener comes off before the result is checked, so a failed load is cleaned up in the
    // same way. After a failure the loaded flag stays false and the object goes on without a
    // picture.
    ob::stopListening(env, self, loader, ih::kHotspotLoadComplete, Member::qxImageHotspot_HandleLoadComplete);
    if (!atomToBoolean(kit::get(env, Member::qxLoader_LoadSuccess, loader)))
        return;
    Atom picture = kit::get(env, Member::qxSwfLoader_LoaderObj, loader);
    if (!ih::present(picture))
        return;
    // Index 0 puts the picture behind the other children, so a marker added earlier, for instance
    // on resume, is not covered by it.
    kit::call(env, Member::qxSprite_addChildAt, self->toAtom(), picture, kit::Ai(env, 0));
    kit::set(env, ih::P::InteractiveObject_mouseEnabled, picture, falseAtom);
    // Must be set before the Redraw below, since loadedPicture tests it and the picture would
    // otherwise stay unscaled.
    ob::imageHotspotFields(env, self)->m_bLoaded = true;
    kit::callWithFrame(env, Member::qxSprite_Redraw, self->toAtom());
}

void qxImageHotspot_Redraw(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    kit::callSuper(env, Member::qxStageObject_Redraw, self);
    Atom picture = ih::loadedPicture(env, self);
    if (ih::present(picture)) {
        auto* f = kit::slots<qxSpriteInstanceSlots>(env, self);
        // Stretches the picture to the object's size, each axis on its own, so proportions may
        // change. An object 300 wide with a picture 600 wide gives 0.5. The cast keeps the
        // fraction, which whole number division would drop to 0.
        kit::set(env, ih::P::DisplayObject_scaleX, picture,
            kit::num(env, static_cast<double>(f->m_nWidth) / ob::imageHotspotFields(env, self)->m_nImageWidth));
        kit::set(env, ih::P::DisplayObject_scaleY, picture,
            kit::num(env, static_cast<double>(f->m_nHeight) / ob::imageHotspotFields(env, self)->m_nImageHeight));
    }
    // In review the marker is shown for a recorded point without asking the show marker flag, so a
    // point that was hidden while answering becomes visible.
    if (bool(ob::stageObjectFields(env, self)->m_bReviewMode)
        && bool(ob::imageHotspotFields(env, self)->m_bPointClicked))
        ih::addMarker(env, self);
    Atom regions = kit::A(ob::imageHotspotFields(env, self)->m_arrHotspots);
    uint32_t count = ih::present(regions) ? kit::lengthOf(env, regions) : 0;
    // Goes on to the cleanup when the first region is on the stage; with no regions, or with the
    // first one detached, there is nothing further to do.
    if (count == 0 || !ih::present(kit::get(env, ih::P::DisplayObject_stage, kit::itemOf(env, regions, 0))))
        return;
    for (uint32_t i = 0; i < count; ++i) {
        Atom clip = kit::itemOf(env, regions, i);
        // Removes just the clips whose parent is this object, since removing a clip that is not a
        // child is an error on a display list.
        if (kit::get(env, ih::P::DisplayObject_parent, clip) == self->toAtom())
            kit::call(env, Member::qxSprite_removeChild, self->toAtom(), clip);
    }
}

// ---- the point ----

void qxImageHotspot_OnHotspotClicked(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    Atom at = kit::callStatic(env, Member::qxUtils_static_GetMousePos, self->toAtom());
    auto* point = kit::slotsOf<mvmplus::api::PointInstanceSlots>(env, at);
    Atom x = kit::num(env, point->x), y = kit::num(env, point->y);
    if (bool(ob::imageHotspotFields(env, self)->m_bShowMarker))
        ih::addMarker(env, self);
    ob::imageHotspotFields(env, self)->m_bPointClicked = true;
    ih::moveMarker(env, self, x, y);
    Atom xpos = ih::pointVariable(env, self, "_XPos"), ypos = ih::pointVariable(env, self, "_YPos");
    if (ih::present(xpos))
        kit::set(env, Member::qxVariable_Value, xpos, kit::num(env, so::numberOf(x)));
    if (ih::present(ypos))
        kit::set(env, Member::qxVariable_Value, ypos, kit::num(env, so::numberOf(y)));
}

// Finds the answer by hit testing the regions at the marker, so the result follows the icon's
// position and not the variables. Reading this property briefly changes the display list. The text
// is empty when nothing was clicked or no region lies under the point.
String* qxImageHotspot_SelectedItemData_get(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    Atom me = self->toAtom();
    Atom icon = ih::marker(env, self);
    Atom regions = kit::A(ob::imageHotspotFields(env, self)->m_arrHotspots);
    if (!bool(ob::imageHotspotFields(env, self)->m_bPointClicked) || !ih::present(icon) || !ih::present(regions))
        return kit::newText(env, "");
    uint32_t count = kit::lengthOf(env, regions);
    for (uint32_t i = 0; i < count; ++i) {
        Atom clip = kit::itemOf(env, regions, i);
        // The region must be attached to this object for the test, so that its position counts
        // within the object's place on the stage.
        kit::call(env, Member::qxSprite_addChild, me, clip);
        Atom local = kit::construct(env, ih::PT::Point, kit::get(env, ih::P::DisplayObject_x, icon),
            kit::get(env, ih::P::DisplayObject_y, icon));
        // The hit test expects stage coordinates while the marker's are local. For an unscaled
        // object whose corner is at 100, 50 on the stage, a marker at 20, 30 becomes 120, 80.
        Atom global = kit::call(env, ih::P::DisplayObject_localToGlobal, me, local);
        auto* at = kit::slotsOf<mvmplus::api::PointInstanceSlots>(env, global);
        // The last argument asks for a test against the drawn shape instead of its bounding box,
        // so a click in an empty corner of a round region does not count.
        bool hit = atomToBoolean(kit::call(
            env, ih::P::DisplayObject_hitTestPoint, clip, kit::num(env, at->x), kit::num(env, at->y), trueAtom));
        // Detached before the result is looked at, so the early return on a hit leaves no region
        // behind. If regions 0 and 1 overlap at the point, region 0 answers and region 1 is never
        // tested.
        kit::call(env, Member::qxSprite_removeChild, me, clip);
        if (hit)
            return kit::newText(env, so::textOf(env, kit::dynamicProperty(env, clip, kit::newText(env, "DataId"))));
    }
    return kit::newText(env, "");
}

// Rebuilds the clicked state from the variables. The base call comes first, so the values are read
// after it has dealt with the resume data.
void qxImageHotspot_SetResumeData(SpriteObject* self, String* data, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    kit::callSuper(env, Member::qxStageObject_SetResumeData, self, kit::A(data));
    double x = ih::pointValue(env, self, "_XPos"), y = ih::pointValue(env, self, "_YPos");
    // Zero is a valid coordinate: 0, 45 is restored, while -1, -1 is not. Written as a negated
    // test, it also turns away values that are not numbers, for which every comparison is false.
    if (!(x >= 0 && y >= 0))
        return;
    if (bool(ob::imageHotspotFields(env, self)->m_bShowMarker))
        ih::addMarker(env, self);
    // Leaves the same flag and marker position as a real click, so SelectedItemData and review
    // work as before. The variables already hold the point and are not written again.
    ob::imageHotspotFields(env, self)->m_bPointClicked = true;
    ih::moveMarker(env, self, kit::num(env, x), kit::num(env, y));
}

} // namespace mvmplus::courseplayer::compiled
