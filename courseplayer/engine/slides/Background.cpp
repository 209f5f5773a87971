// qxBackground and its pictures (qxBgInfo): the four kinds of background, the zoom pictures
// added once per distinct area and picture, loaded together and announced ready when the last has
// loaded, shown over their zoom area at its position and scale, hidden again and unloaded.

#include "courseplayer/engine/slides/SlideBaseSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/engine/Ids/qxBackground.h"
#include "generated/courseplayer/engine/Ids/qxBgInfo.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Slots/qxBackground.h"
#include "generated/courseplayer/engine/Slots/qxBgInfo.h"
#include "generated/courseplayer/engine/qxBackground.h"
#include "generated/courseplayer/engine/qxBgInfo.h"
#include "generated/courseplayer/library/Ids/qxImageLoader.h"
#include "generated/courseplayer/library/Ids/qxLoader.h"
#include "generated/courseplayer/library/Ids/qxSwfLoader.h"
#include "generated/courseplayer/model/Ids/qdActZoomPan.h"
#include "generated/courseplayer/model/Ids/qdBackground.h"
#include "generated/courseplayer/model/Ids/qdEmfData.h"
#include "generated/courseplayer/model/Ids/qdFill.h"
#include "generated/courseplayer/model/Ids/qdImageData.h"
#include "generated/courseplayer/model/Slots/qdActZoomPan.h"
#include "generated/courseplayer/model/Slots/qdBackground.h"
#include "generated/courseplayer/model/Slots/qdEmfData.h"
#include "generated/courseplayer/model/Slots/qdFill.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "runtime/api/natives/MovieClipObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/ClassClosure.h"

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;
namespace triggers = tapestry::triggers;

namespace {

// Gives the methods below the fields they share. m_arrBackgrounds holds one entry per picture,
// m_doCurrentBg the picture put up last, and m_bReady whether the background still waits for
// pictures. The constructor fills the list through InitData and AddBg, InitBg gives each entry a
// loader, HandleLoadComplete waits for the loaders and redraws, and UnloadBg drops the loaders but
// keeps the entries.
qxBackgroundInstanceSlots* backgroundFields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxBackgroundInstanceSlots>(env, self);
}

using namespace tapestry::slides;
using tapestry::SpriteObject;

// An absent value reads as empty text, so callers need only test for empty text and not for null
// as well.
std::u16string bgText(MethodEnv* env, Atom value) { return present(value) ? kit::textOf(env, value) : u""; }
Atom bgList(MethodEnv* env, BaseObject* self) { return kit::A(backgroundFields(env, self)->m_arrBackgrounds); }
// A list that is not there counts as empty, so the loops over it simply do nothing.
uint32_t bgCount(MethodEnv* env, Atom list) { return present(list) ? kit::lengthOf(env, list) : 0; }
// Goes from an entry to its loader and on to the object that loader displays. The result is null
// when the entry is null or has no loader, as before InitBg and after UnloadBg.
Atom loaderObject(MethodEnv* env, Atom info)
{
    Atom loader = present(info) ? kit::get(env, Member::qxBgInfo_BgLoader, info) : nullObjectAtom;
    return present(loader) ? kit::get(env, Member::qxSwfLoader_LoaderObj, loader) : nullObjectAtom;
}

// Takes the picture shown at present off the display, unless it is the base picture.
void removeCurrent(MethodEnv* env, BaseObject* self)
{
    Atom current = kit::A(backgroundFields(env, self)->m_doCurrentBg);
    if (!present(current))
        return;
    Atom list = bgList(env, self);
    // When InitData added a base picture it is entry 0, because the constructor runs InitData on a
    // list it has just created. Leaving that picture in place lets a zoom picture come and go
    // without the base being added again.
    Atom base = bgCount(env, list) > 0 ? loaderObject(env, kit::itemOf(env, list, 0)) : nullObjectAtom;
    // A picture that is not on the stage is left alone too; there is nothing visible to take away.
    if (current == base || !present(kit::get(env, api::Member::DisplayObject_stage, current)))
        return;
    Atom parent = kit::get(env, api::Member::DisplayObject_parent, current);
    if (present(parent))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, current);
}

// The field is stored even when the picture is null, so a failed lookup also makes the next
// removeCurrent return at once. Callers run removeCurrent first, since this overwrites the only
// record of the previous picture.
void showPicture(MethodEnv* env, SpriteObject* self, Atom picture)
{
    kit::store(self, &backgroundFields(env, self)->m_doCurrentBg, picture);
    if (present(picture))
        kit::call(env, Member::qxSprite_addChild, self->toAtom(), picture);
}

} // namespace

// ---- the picture ----

void qxBgInfo_classInit(ClassClosure*, MethodEnv*) { }

// The scales are fixed numbers from here on, while position and address are read from the action
// each time they are asked for. Changing the action's width later would therefore not change the
// scale.
void qxBgInfo_constructor(BaseObject* self, Atom action, double xScale, double yScale, MethodEnv* env)
{
    kit::storeCoerced(self, &kit::slots<qxBgInfoInstanceSlots>(env, self)->m_dataActZoomPan,
        present(action) ? action : nullObjectAtom);
    kit::storeAtom(self, &kit::slots<qxBgInfoInstanceSlots>(env, self)->m_ldrBg, nullObjectAtom);
    kit::slots<qxBgInfoInstanceSlots>(env, self)->m_nXScale = xScale;
    kit::slots<qxBgInfoInstanceSlots>(env, self)->m_nYScale = yScale;
}

double qxBgInfo_XPos_get(BaseObject* self, MethodEnv* env)
{
    return kit::toNumber(kit::fieldIfAny(env, kit::slots<qxBgInfoInstanceSlots>(env, self)->m_dataActZoomPan,
        TAPESTRY_SLOT(qdActZoomPanInstanceSlots, xpos)));
}
double qxBgInfo_YPos_get(BaseObject* self, MethodEnv* env)
{
    return kit::toNumber(kit::fieldIfAny(env, kit::slots<qxBgInfoInstanceSlots>(env, self)->m_dataActZoomPan,
        TAPESTRY_SLOT(qdActZoomPanInstanceSlots, ypos)));
}
// An action without a picture address gives an empty string, not null.
String* qxBgInfo_Url_get(BaseObject* self, MethodEnv* env)
{
    return kit::newText(env,
        bgText(env,
            kit::fieldIfAny(env, kit::slots<qxBgInfoInstanceSlots>(env, self)->m_dataActZoomPan,
                TAPESTRY_SLOT(qdActZoomPanInstanceSlots, staticimage))));
}
double qxBgInfo_XScale_get(BaseObject* self, MethodEnv* env)
{
    return kit::slots<qxBgInfoInstanceSlots>(env, self)->m_nXScale;
}
double qxBgInfo_YScale_get(BaseObject* self, MethodEnv* env)
{
    return kit::slots<qxBgInfoInstanceSlots>(env, self)->m_nYScale;
}
// Null until InitBg stores a loader, and null again after UnloadBg.
Atom qxBgInfo_BgLoader_get(BaseObject* self, MethodEnv* env)
{
    return kit::slots<qxBgInfoInstanceSlots>(env, self)->m_ldrBg;
}
void qxBgInfo_BgLoader_set(BaseObject* self, Atom value, MethodEnv* env)
{
    kit::storeCoerced(
        self, &kit::slots<qxBgInfoInstanceSlots>(env, self)->m_ldrBg, present(value) ? value : nullObjectAtom);
}

// The same area and picture.
bool qxBgInfo_CompareValues(BaseObject* self, Atom action, MethodEnv* env)
{
    Atom own = kit::slots<qxBgInfoInstanceSlots>(env, self)->m_dataActZoomPan;
    // A missing action on either side never matches, not even when both are missing.
    if (!present(own) || !present(action))
        return false;
    // The slot macro supplies both arguments, the field and its name. The comparison is the loose
    // one, so a number and a text holding the same number count as equal. The entry's scales are
    // not compared.
    auto same = [&](auto field, const char* name) {
        return kit::looseEquals(env, kit::fieldIfAny(env, own, field, name), kit::fieldIfAny(env, action, field, name));
    };
    return same(TAPESTRY_SLOT(qdActZoomPanInstanceSlots, xpos)) && same(TAPESTRY_SLOT(qdActZoomPanInstanceSlots, ypos))
        && same(TAPESTRY_SLOT(qdActZoomPanInstanceSlots, width))
        && same(TAPESTRY_SLOT(qdActZoomPanInstanceSlots, height))
        && same(TAPESTRY_SLOT(qdActZoomPanInstanceSlots, staticimage));
}

// ---- the background ----

void qxBackground_classInit(ClassClosure*, MethodEnv*) { }

// Fields get their starting values before the base constructor runs, so that code reached from
// there would find them set. InitData comes last because it reads the background data and, through
// AddBg, pushes onto the list, and both must exist by then.
void qxBackground_constructor(
    SpriteObject* self, Atom handler, Atom data, double width, double height, bool handCursor, MethodEnv* env)
{
    Atom me = self->toAtom();
    kit::storeString(self, &backgroundFields(env, self)->m_strType, kit::newText(env, ""));
    // Ready is the starting state; it turns false only when a picture has to be loaded.
    backgroundFields(env, self)->m_bReady = true;
    kit::storeObject(self, &backgroundFields(env, self)->m_mcEmf, nullptr);
    kit::storeAtom(self, &backgroundFields(env, self)->m_oVector, nullObjectAtom);
    kit::storeObject(self, &backgroundFields(env, self)->m_doCurrentBg, nullptr);
    kit::storeAtom(self, &backgroundFields(env, self)->m_oCurrentBgInfo, nullObjectAtom);
    kit::storeObject(self, &backgroundFields(env, self)->m_spBg, nullptr);
    kit::storeObject(self, &backgroundFields(env, self)->m_arrBackgrounds, nullptr);
    kit::storeAtom(self, &backgroundFields(env, self)->m_oHandlers, kit::newPlainObject(env));
    kit::constructBase(env, self, {});
    kit::set(env, api::Member::Sprite_useHandCursor, me, kit::A(handCursor));
    kit::set(env, api::Member::Sprite_buttonMode, me, kit::A(handCursor));
    kit::storeCoerced(
        self, &backgroundFields(env, self)->m_oActionHandler, present(handler) ? handler : nullObjectAtom);
    // The pictures and clips inside are never mouse targets themselves; mouse events over them go
    // to the background as a whole.
    kit::set(env, api::Member::DisplayObjectContainer_mouseChildren, me, falseAtom);
    kit::set(env, api::Member::InteractiveObject_mouseEnabled, me, trueAtom);
    kit::storeCoerced(self, &backgroundFields(env, self)->m_dataBackground, present(data) ? data : nullObjectAtom);
    auto* f = tapestry::engine::spriteFields(self, env);
    // The size is kept in whole numbers, so 720.9 becomes 720. The fill branch of Redraw uses
    // these two values for its rectangle.
    f->m_nWidth = doubleToInt32(width);
    f->m_nHeight = doubleToInt32(height);
    // This child sprite is the surface that fills are drawn on. It is added before any picture.
    Atom sprite = kit::construct(env, api::Type::Sprite);
    kit::store(self, &backgroundFields(env, self)->m_spBg, sprite);
    kit::call(env, Member::qxSprite_addChild, me, sprite);
    kit::store(self, &backgroundFields(env, self)->m_arrBackgrounds, kit::newArray(env));
    kit::call(env, Member::qxBackground_InitData, me);
}

// Copies the type out of the data and, for a picture background, describes the base picture as a
// zoom action at 0,0, so that it goes through the same list and loading as the zoom pictures.
void qxBackground_InitData(SpriteObject* self, MethodEnv* env)
{
    Atom data = backgroundFields(env, self)->m_dataBackground;
    std::u16string type = bgText(env, kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdBackgroundInstanceSlots, type)));
    kit::storeString(self, &backgroundFields(env, self)->m_strType, kit::newText(env, type));
    // The other types have no base picture to load and stay ready, unless a zoom picture is added
    // to them later.
    if (type != u"swf")
        return;
    backgroundFields(env, self)->m_bReady = false;
    Atom action = kit::construct(env, Type::qdActZoomPan);
    // The picture's address, read only when the background has picture data.
    Atom image = kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdBackgroundInstanceSlots, imagedata));
    // The address is asked for only if the picture data has such a member; otherwise it stays
    // undefined, becomes empty text below, and AddBg then refuses the entry.
    Atom url = present(image) && kit::answers(env, Member::qdImageData_url, image)
        ? kit::get(env, Member::qdImageData_url, image)
        : undefinedAtom;
    qdActZoomPanInstanceSlots* zoom = kit::slotsOf<qdActZoomPanInstanceSlots>(env, action);
    kit::storeString(kit::objectOf<BaseObject>(action), &zoom->staticimage, kit::newText(env, bgText(env, url)));
    zoom->xpos = 0;
    zoom->ypos = 0;
    // The two ones are only divisors for the scale. ShowBg, which displays this entry, sets
    // neither position nor scale.
    Atom base = kit::call(env, Member::qxBackground_AddBg, self->toAtom(), action, kit::Ai(env, 1), kit::Ai(env, 1));
    kit::storeCoerced(self, &backgroundFields(env, self)->m_oCurrentBgInfo, base);
    // A picture background that names no picture has nothing to wait for.
    if (!present(base))
        backgroundFields(env, self)->m_bReady = true;
}

bool qxBackground_Ready_get(SpriteObject* self, MethodEnv* env) { return backgroundFields(env, self)->m_bReady; }

// Returns the first entry with the same area and picture, or null. A null action matches nothing,
// as CompareValues rejects it.
Atom qxBackground_FindBgByAction(SpriteObject* self, Atom action, MethodEnv* env)
{
    Atom list = bgList(env, self);
    for (uint32_t i = 0; i < bgCount(env, list); ++i) {
        Atom info = kit::itemOf(env, list, i);
        if (present(info) && atomToBoolean(kit::call(env, Member::qxBgInfo_CompareValues, info, action)))
            return info;
    }
    return nullObjectAtom;
}

// A zoom picture is scaled to its area's share of the slide; an area already listed, or one
// without a picture, adds nothing.
Atom qxBackground_AddBg(SpriteObject* self, Atom action, int32_t width, int32_t height, MethodEnv* env)
{
    // The null test must come first, since the other two read the action. All three cases return
    // the same null, so a caller cannot tell a duplicate from an action without a picture.
    if (!present(action)
        || bgText(env, kit::fieldIfAny(env, action, TAPESTRY_SLOT(qdActZoomPanInstanceSlots, staticimage))).empty()
        || present(qxBackground_FindBgByAction(self, action, env)))
        return nullObjectAtom;
    // One new entry is enough to make the whole background wait again, until HandleLoadComplete
    // finds the loaders finished.
    backgroundFields(env, self)->m_bReady = false;
    // An area 200 wide with a width of 800 gives 200 / 800 = 0.25, so the picture is later shown
    // at a quarter of its own width. The cast keeps the fraction, and the height works the same
    // way.
    double sx = kit::toNumber(kit::fieldIfAny(env, action, TAPESTRY_SLOT(qdActZoomPanInstanceSlots, width)))
        / static_cast<double>(width);
    double sy = kit::toNumber(kit::fieldIfAny(env, action, TAPESTRY_SLOT(qdActZoomPanInstanceSlots, height)))
        / static_cast<double>(height);
    Atom info = kit::construct(env, Type::qxBgInfo, action, kit::num(env, sx), kit::num(env, sy));
    kit::push(env, bgList(env, self), info);
    return info;
}

// Gives every entry in the list a new loader and starts it. The list must be filled beforehand: an
// entry added afterwards has no loader until this runs again.
void qxBackground_InitBg(SpriteObject* self, MethodEnv* env)
{
    Atom list = bgList(env, self);
    Atom handler = backgroundFields(env, self)->m_oActionHandler;
    for (uint32_t i = 0; i < bgCount(env, list); ++i) {
        Atom info = kit::itemOf(env, list, i);
        Atom path = kit::get(env, Member::qxBgInfo_Url, info);
        // The handler, when there is one, may change the address; without it the entry's address
        // is used as it stands.
        if (present(handler))
            path = kit::call(env, Member::qxActionHandler_AdjustPath, handler, path);
        Atom loader = kit::construct(env, Type::qxImageLoader, path);
        // The loader is stored in its entry and listened to before Load is called, so that its
        // completion, however soon it comes, finds both in place.
        kit::set(env, Member::qxBgInfo_BgLoader, info, loader);
        listen(env, self, loader, "evt_load_complete", Member::qxBackground_HandleLoadComplete);
        kit::call(env, Member::qxSwfLoader_Load, loader);
    }
}

// Runs once for each loader that finishes, and goes past the loop only when no loader is still
// busy. With three pictures, the first two completions normally return early and the third one
// redraws and announces.
void qxBackground_HandleLoadComplete(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom me = self->toAtom();
    // Without an event there is no loader to stop listening to, but the check of the list still
    // takes place.
    if (event) {
        Atom loader = kit::get(env, api::Member::Event_target, event->toAtom());
        if (present(loader))
            unlisten(env, self, loader, "evt_load_complete", Member::qxBackground_HandleLoadComplete);
    }
    Atom list = bgList(env, self);
    for (uint32_t i = 0; i < bgCount(env, list); ++i) {
        Atom loader = kit::get(env, Member::qxBgInfo_BgLoader, kit::itemOf(env, list, i));
        // Entries without a loader are passed over and do not hold the others up.
        if (present(loader) && !atomToBoolean(kit::get(env, Member::qxLoader_Loaded, loader)))
            return;
    }
    // Redraw returns at once unless the dirty flag is set. The picture is put up and m_bReady set
    // before the announcement, so a listener that reacts immediately finds the background drawn
    // and Ready true.
    tapestry::engine::spriteFields(self, env)->m_bDirty = true;
    kit::call(env, Member::qxBackground_Redraw, me);
    backgroundFields(env, self)->m_bReady = true;
    dispatchReady(env, self);
}

// Draws according to the type text that InitData stored; an unknown type gets only the base
// class's redraw. The fill and emf branches mark the background ready themselves, without
// announcing it, whereas the swf branch leaves that to the loading.
void qxBackground_Redraw(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (!tapestry::engine::spriteFields(self, env)->m_bDirty)
        return;
    kit::callSuper(env, Member::qxSprite_Redraw, self);
    Atom data = backgroundFields(env, self)->m_dataBackground;
    std::u16string type = bgText(env, kit::A(backgroundFields(env, self)->m_strType));
    if (type == u"fill") {
        // A fill without its fill data (or without colours) draws nothing rather than failing on
        // every frame.
        Atom fillData = kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdBackgroundInstanceSlots, fill));
        Atom graphics = kit::get(env, api::Member::Sprite_graphics, kit::A(backgroundFields(env, self)->m_spBg));
        // Clearing comes before the test of the fill data, so an earlier fill disappears even when
        // there is nothing new to draw.
        kit::call(env, api::Member::Graphics_clear, graphics);
        if (present(fillData) && present(kit::fieldIfAny(env, fillData, TAPESTRY_SLOT(qdFillInstanceSlots, colors)))) {
            Atom fill = kit::construct(env, Type::qxFill);
            kit::call(env, Member::qxFill_SetFillData, fill, fillData);
            auto* f = tapestry::engine::spriteFields(self, env);
            kit::callStatic(env, Member::qxArt_static_DrawRoundFillRect, graphics, kit::Ai(env, 0), kit::Ai(env, 0),
                kit::num(env, f->m_nWidth), kit::num(env, f->m_nHeight), kit::Ai(env, 0), fill);
        }
        backgroundFields(env, self)->m_bReady = true;
    } else if (type == u"swf") {
        // Shows the base entry again, which also takes down a zoom picture that is up at that
        // moment. If there is no base entry, ShowBg only does the taking down.
        kit::call(env, Member::qxBackground_ShowBg, me, backgroundFields(env, self)->m_oCurrentBgInfo);
    } else if (type == u"emf") {
        // The clip is made once and kept, also across UnloadBg. If its class was not found the
        // field stays null, and the next dirty redraw tries again.
        if (!present(kit::A(backgroundFields(env, self)->m_mcEmf))) {
            std::u16string link = bgText(env,
                kit::fieldIfAny(env, kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdBackgroundInstanceSlots, emfdata)),
                    TAPESTRY_SLOT(qdEmfDataInstanceSlots, linkid)));
            Atom cls = nullObjectAtom;
            // An empty link id skips the lookup and ends in the warning below, just like a class
            // that is not found.
            if (!link.empty()) {
                Atom lookup = kit::definitionIfAny(env, "lumen.utils", "getDefinitionByName");
                if (present(lookup))
                    cls = kit::callFunction(env, lookup, { kit::textAtom(env, link) });
            }
            if (present(cls)) {
                Atom clip = kit::constructClass(env, static_cast<ClassClosure*>(atomObject(cls)), {});
                kit::set(env, api::Member::InteractiveObject_mouseEnabled, clip, falseAtom);
                kit::set(env, api::Member::DisplayObjectContainer_mouseChildren, clip, falseAtom);
                kit::store(self, &backgroundFields(env, self)->m_mcEmf, clip);
                kit::call(env, Member::qxSprite_addChild, me, clip);
            } else
                triggers::trace(env, u"WARNING: The background class '" + link + u"' does not exist");
        }
        backgroundFields(env, self)->m_bReady = true;
    } else if (type == u"vector") {
        // The factory is built once and reused until UnloadBg destroys it and clears the field;
        // the next dirty redraw then builds a new one from the same data.
        if (!present(backgroundFields(env, self)->m_oVector)) {
            Atom factory = kit::construct(env, Type::qxVectorFactory, backgroundFields(env, self)->m_oActionHandler,
                nullObjectAtom, kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdBackgroundInstanceSlots, imagelib)),
                kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdBackgroundInstanceSlots, textlib)));
            kit::storeCoerced(self, &backgroundFields(env, self)->m_oVector, factory);
            kit::call(
                env, Member::qxSprite_addChild, me, kit::get(env, Member::qxVectorFactory_DisplaySprite, factory));
            kit::call(env, Member::qxVectorFactory_Redraw, factory,
                kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdBackgroundInstanceSlots, vectordata)));
        }
    }
}

// A null entry still takes the current zoom picture down, so this call can be used just to clear
// it.
void qxBackground_ShowBg(SpriteObject* self, Atom info, MethodEnv* env)
{
    removeCurrent(env, self);
    if (!present(info))
        return;
    showPicture(env, self, loaderObject(env, info));
}

// Swaps the zoom picture in a single step; nothing here changes its transparency over time. An
// action that is not in the list still removes the picture shown before, and then shows nothing
// new.
void qxBackground_FadeInZoomBg(SpriteObject* self, Atom action, MethodEnv* env)
{
    Atom info = qxBackground_FindBgByAction(self, action, env);
    removeCurrent(env, self);
    if (!present(info))
        return;
    Atom picture = loaderObject(env, info);
    showPicture(env, self, picture);
    // The entry can exist while its loader does not, and then there is no object to place.
    if (!present(picture))
        return;
    kit::set(env, api::Member::DisplayObject_x, picture, kit::get(env, Member::qxBgInfo_XPos, info));
    kit::set(env, api::Member::DisplayObject_y, picture, kit::get(env, Member::qxBgInfo_YPos, info));
    kit::set(env, api::Member::DisplayObject_scaleX, picture, kit::get(env, Member::qxBgInfo_XScale, info));
    kit::set(env, api::Member::DisplayObject_scaleY, picture, kit::get(env, Member::qxBgInfo_YScale, info));
}

// Takes down the entries from index 1 upwards and spares the one whose index is given. With four
// entries and keep 2, pictures 1 and 3 go. A keep of 0 or below spares none of them, because entry
// 0 is not visited at all.
void qxBackground_HideAllZoom(SpriteObject* self, int32_t keep, MethodEnv* env)
{
    Atom list = bgList(env, self);
    for (uint32_t i = 1; i < bgCount(env, list); ++i) {
        if (static_cast<int32_t>(i) == keep)
            continue;
        Atom picture = loaderObject(env, kit::itemOf(env, list, i));
        // Only a picture that has a parent can be removed, and it is removed from that parent,
        // whichever container it is.
        if (present(picture) && present(kit::get(env, api::Member::DisplayObject_parent, picture)))
            kit::call(env, api::Member::DisplayObjectContainer_removeChild,
                kit::get(env, api::Member::DisplayObject_parent, picture), picture);
    }
}

// Releases what was loaded or built but keeps the entries with their actions and scales, so that
// InitBg can load the same pictures again. The dirty flag makes the next Redraw do its work
// instead of returning early.
void qxBackground_UnloadBg(SpriteObject* self, MethodEnv* env)
{
    tapestry::engine::spriteFields(self, env)->m_bDirty = true;
    Atom vector = backgroundFields(env, self)->m_oVector;
    // The factory is destroyed while the field still holds it, and only then is the field cleared.
    if (present(vector))
        kit::call(env, Member::qxVectorFactory_Destroy, vector);
    kit::storeAtom(self, &backgroundFields(env, self)->m_oVector, nullObjectAtom);
    Atom current = kit::A(backgroundFields(env, self)->m_doCurrentBg);
    // Unlike removeCurrent, this makes no exception for the base picture, since its loader is
    // about to be destroyed as well.
    if (present(current) && present(kit::get(env, api::Member::DisplayObject_stage, current))) {
        Atom parent = kit::get(env, api::Member::DisplayObject_parent, current);
        if (present(parent))
            kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, current);
    }
    Atom list = bgList(env, self);
    for (uint32_t i = 0; i < bgCount(env, list); ++i) {
        Atom info = kit::itemOf(env, list, i);
        Atom loader = kit::get(env, Member::qxBgInfo_BgLoader, info);
        if (present(loader)) {
            // Listening stops before the loader is destroyed, so a late completion from it cannot
            // reach HandleLoadComplete.
            unlisten(env, self, loader, "evt_load_complete", Member::qxBackground_HandleLoadComplete);
            kit::call(env, Member::qxSwfLoader_Destroy, loader);
        }
        kit::set(env, Member::qxBgInfo_BgLoader, info, nullObjectAtom);
    }
    // A picture background has lost its pictures and must wait for them again. The other types
    // keep the ready state they had.
    if (bgText(env, kit::A(backgroundFields(env, self)->m_strType)) == u"swf")
        backgroundFields(env, self)->m_bReady = false;
}

// Builds the id from the parent's: under an engine object with the id slide1 the result is
// slide1.background. With no parent, or one that is not an engine object, it is just background.
String* qxBackground_AbsoluteId_get(SpriteObject* self, MethodEnv* env)
{
    Atom parent = kit::get(env, api::Member::DisplayObject_parent, self->toAtom());
    bool engineObject = present(parent)
        && (kit::isInstanceOf(env, parent, ClassNumber::qxObjectSprite) || kit::isA(env, parent, Type::qxIObject));
    if (!engineObject)
        return kit::newText(env, "background");
    return kit::newText(env, bgText(env, kit::get(env, Member::qxIObject_AbsoluteId, parent)) + u".background");
}

} // namespace mvmplus::courseplayer::compiled
