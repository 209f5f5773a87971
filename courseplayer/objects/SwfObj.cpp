// The embedded movie: loaded through the course library's movie loader only while the object is on
// the stage and not entering, scaled to the object's size (a movie size of 0 shows at scale 1) and
// added to the object as soon as it has loaded (at once when its file was loaded already), and
// muted, removed, stopped and unloaded when it is hidden. Course movies are code imports into the
// application's domain; a movie with uncompiled code is refused by the loader.

#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/objects/ObjectsSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Loader.h"
#include "generated/api/ApiLibrary/Ids/SoundTransform.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/animation/Ids/qxAnimation.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxSprite.h"
#include "generated/courseplayer/library/Ids/qxLoader.h"
#include "generated/courseplayer/library/Ids/qxSwfLoader.h"
#include "generated/courseplayer/model/Ids/qdObjectData.h"
#include "generated/courseplayer/model/Ids/qdStageObject.h"
#include "generated/courseplayer/model/Ids/qdSwfData.h"
#include "generated/courseplayer/model/Slots/qdObjectData.h"
#include "generated/courseplayer/model/Slots/qdStageObject.h"
#include "generated/courseplayer/objects/Ids/qxSwfObj.h"
#include "generated/courseplayer/objects/Scripts.h"
#include "generated/courseplayer/objects/qxSwfObj.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

using tapestry::SpriteObject;

namespace {

namespace kit = tapestry::kit;
namespace ob = tapestry::objects;

namespace swfobject {

namespace so = tapestry::stageobjects;
namespace P = mvmplus::api::Member;
using so::present;

// The object's size over the movie's; a movie without a size shows at its own.
double movieScale(int32_t objectSize, int32_t movieSize)
{
    // The zero test keeps the division defined. The cast makes it a division of fractions: an
    // object 300 wide with a movie 200 wide gives 1.5, where whole numbers would give 1.
    return movieSize == 0 ? 1.0 : static_cast<double>(objectSize) / movieSize;
}

const char* const kMovieLoaded = "evt_load_complete";

// The display loader scaled to the object's size over the movie's and added to the object.
void addMovie(MethodEnv* env, SpriteObject* self, Atom display)
{
    // Width and height are scaled apart, so the movie fills the object even if the proportions
    // differ. An object of 400 by 300 with a movie of 200 by 300 gets the scales 2 and 1.
    auto* f = kit::slots<qxSpriteInstanceSlots>(env, self);
    kit::set(env, P::DisplayObject_scaleX, display,
        kit::num(env, movieScale(f->m_nWidth, ob::swfObjFields(env, self)->m_nSwfWidth)));
    kit::set(env, P::DisplayObject_scaleY, display,
        kit::num(env, movieScale(f->m_nHeight, ob::swfObjFields(env, self)->m_nSwfHeight)));
    kit::call(env, Member::qxSprite_addChild, self->toAtom(), display);
}

bool entering(MethodEnv* env, SpriteObject* self)
{
    // An object without an animation is not entering.
    Atom animation = ob::stageObjectFields(env, self)->m_animateAction;
    return present(animation) && atomToBoolean(kit::get(env, Member::qxAnimation_TransitionIn, animation));
}

} // namespace swfobject

namespace sw = swfobject;

} // namespace

void script_qxSwfObj_init(Atom self, MethodEnv* env) { builtin::defineClasses(self, env, { ClassNumber::qxSwfObj }); }

void qxSwfObj_classInit(ClassClosure*, MethodEnv*) { }

void qxSwfObj_constructor(
    SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, String* id, MethodEnv* env)
{
    // Both fields are set before the base constructor, because InitData reads the record from the
    // field and may replace the empty file name.
    kit::store(self, &ob::swfObjFields(env, self)->m_strFileName, kit::newText(env, u""));
    kit::store(self, &ob::swfObjFields(env, self)->m_dataSwfObject, data);
    kit::constructBase(env, self, { handler, parent, data, slide, trueAtom, kit::A(id) });
}

void qxSwfObj_InitData(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    // Each step from the record to its data and on to the movie may be missing. Any gap leaves the
    // movie null, and the file name and sizes then keep their earlier values.
    auto* record = kit::optionalSlotsOf<qdStageObjectInstanceSlots>(env, ob::swfObjFields(env, self)->m_dataSwfObject);
    auto* content = kit::optionalSlotsOf<qdObjectDataInstanceSlots>(env, record ? kit::A(record->data) : undefinedAtom);
    Atom movie = content ? kit::A(content->swfdata) : nullObjectAtom;
    if (sw::present(movie)) {
        kit::store(self, &ob::swfObjFields(env, self)->m_dataSwfData, movie);
        kit::store(self, &ob::swfObjFields(env, self)->m_strFileName,
            kit::newText(env, so::textOf(env, kit::get(env, Member::qdSwfData_url, movie))));
        ob::swfObjFields(env, self)->m_nSwfWidth = so::intOf(kit::get(env, Member::qdSwfData_width, movie));
        ob::swfObjFields(env, self)->m_nSwfHeight = so::intOf(kit::get(env, Member::qdSwfData_height, movie));
        // No movie record has a script version: the movie never counts as of the older scripting model.
        Atom version = kit::optionalMember(env, movie, "asversion");
        // A version has to be present and below 3 to set the flag: 2 would give true, while 3 or
        // no version gives false.
        ob::swfObjFields(env, self)->m_bAS2 = sw::present(version) && so::intOf(version) < 3;
    }
    // Comes last, so the base's own set-up finds the file name and the movie sizes already in
    // place.
    kit::callSuper(env, Member::qxStageObject_InitData, self);
}

void qxSwfObj_Redraw(SpriteObject* self, MethodEnv* env) { kit::callSuper(env, Member::qxStageObject_Redraw, self); }

void qxSwfObj_ShowSwf(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    // Several paths lead here, from the stage, from the end of an animation and from resume data.
    // The flag lets the first one load the movie and makes the others do nothing until HideSwf
    // clears it.
    if (bool(ob::swfObjFields(env, self)->m_bSwfVisible))
        return;
    ob::swfObjFields(env, self)->m_bSwfVisible = true;
    // A loader is still here when HideSwf kept one that had not loaded. The object then counts as
    // shown, but no second load is started.
    if (sw::present(ob::swfObjFields(env, self)->m_ldrSwf))
        return;
    Atom path = ob::adjustedPath(env, self, kit::A(ob::swfObjFields(env, self)->m_strFileName));
    Atom loader = kit::construct(env, Type::qxSwfLoader, path);
    // Stored before the load begins, since HandleSwfLoaded and HideSwf find the loader through
    // this field.
    kit::store(self, &ob::swfObjFields(env, self)->m_ldrSwf, loader);
    kit::call(env, Member::qxSwfLoader_Load, loader);
    Atom display = kit::get(env, Member::qxSwfLoader_LoaderObj, loader);
    // A file that is not loaded yet never completes inside Load: the movie is added once it has.
    if (!sw::present(display)) {
        ob::listenOn(env, self, loader, sw::kMovieLoaded, Member::qxSwfObj_HandleSwfLoaded);
        return;
    }
    sw::addMovie(env, self, display);
}

void qxSwfObj_HandleSwfLoaded(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom loader = ob::swfObjFields(env, self)->m_ldrSwf;
    // HideSwf sets the field to null when it destroys the loader, so a late event finds nothing to
    // do.
    if (!sw::present(loader))
        return;
    ob::stopListening(env, self, loader, sw::kMovieLoaded, Member::qxSwfObj_HandleSwfLoaded);
    // The object may have been hidden while the file was loading. The movie is then not added,
    // though the listener is already off.
    if (!bool(ob::swfObjFields(env, self)->m_bSwfVisible))
        return;
    // A movie that could not be read leaves the object empty.
    Atom display = kit::get(env, Member::qxSwfLoader_LoaderObj, loader);
    // The parent is compared so that a movie already in the object is not scaled and added a
    // second time.
    if (sw::present(display) && kit::get(env, sw::P::DisplayObject_parent, display) != self->toAtom())
        sw::addMovie(env, self, display);
}

void qxSwfObj_HideSwf(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    if (!bool(ob::swfObjFields(env, self)->m_bSwfVisible))
        return;
    // Cleared even if there is no loader, so the next ShowSwf starts afresh.
    ob::swfObjFields(env, self)->m_bSwfVisible = false;
    Atom loader = ob::swfObjFields(env, self)->m_ldrSwf;
    if (!sw::present(loader))
        return;
    bool keep = false;
    ExceptionFrame guard(env->core());
    try {
        // Neither loaded nor loading means that the load came to nothing. A loader still at work
        // is not kept: it goes through the removal below and is destroyed.
        if (!atomToBoolean(kit::get(env, Member::qxLoader_Loaded, loader))
            && !atomToBoolean(kit::get(env, Member::qxLoader_Loading, loader)))
            keep = true;
        Atom display = keep ? nullObjectAtom : kit::get(env, Member::qxSwfLoader_LoaderObj, loader);
        if (sw::present(display)) {
            Atom content = kit::get(env, sw::P::Loader_content, display);
            // The sound setting belongs to sprites, so other content, such as a bitmap, is left
            // alone. The volume of 0 silences the movie before it is taken off the display.
            if (sw::present(content) && kit::isA(env, content, mvmplus::api::Type::Sprite))
                kit::set(env, sw::P::Sprite_soundTransform, content,
                    kit::construct(env, mvmplus::api::Type::SoundTransform, kit::num(env, 0), kit::num(env, 0)));
            // The movie is taken out of whatever parent it has now, and one that was not added yet
            // has none.
            Atom parent = kit::get(env, sw::P::DisplayObject_parent, display);
            if (sw::present(parent))
                kit::call(env, sw::P::DisplayObjectContainer_removeChild, parent, display);
            kit::call(env, sw::P::Loader_unloadAndStop, display, trueAtom);
        }
        guard.endTryFrame();
    } catch (Exception*) {
        // Muting, removing or unloading a movie may fail; the loader goes all the same.
        guard.beginCatchFrame();
    }
    // A loader that never loaded stays, so that a later showing loads nothing.
    if (keep)
        return;
    // The listener goes before the loader is destroyed, and the field is cleared last. With the
    // field null, the next ShowSwf builds a new loader.
    ob::stopListening(env, self, loader, sw::kMovieLoaded, Member::qxSwfObj_HandleSwfLoaded);
    kit::call(env, Member::qxSwfLoader_Destroy, loader);
    kit::store(self, &ob::swfObjFields(env, self)->m_ldrSwf, nullObjectAtom);
}

void qxSwfObj_HandleAddToStage(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom animation = ob::stageObjectFields(env, self)->m_animateAction;
    // While an animation is running the movie waits, and AnimationComplete shows it if that
    // animation was an entrance.
    if (!(sw::present(animation) && atomToBoolean(kit::get(env, Member::qxAnimation_Animating, animation))))
        qxSwfObj_ShowSwf(self, env);
    kit::callSuper(env, Member::qxStageObject_HandleAddToStage, self, kit::A(event));
}

void qxSwfObj_HandleRemoveFromStage(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    qxSwfObj_HideSwf(self, env);
    kit::callSuper(env, Member::qxStageObject_HandleRemoveFromStage, self, kit::A(event));
}

void qxSwfObj_AnimationStart(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    // Any animation other than an entrance unloads the movie before the base starts it, so a
    // leaving object moves without its movie.
    if (!sw::entering(env, self))
        qxSwfObj_HideSwf(self, env);
    kit::callSuper(env, Member::qxStageObject_AnimationStart, self, kit::A(event));
}

void qxSwfObj_AnimationComplete(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    // The counterpart of the wait in HandleAddToStage: the movie is loaded once the entrance is
    // over.
    if (sw::entering(env, self))
        qxSwfObj_ShowSwf(self, env);
    kit::callSuper(env, Member::qxStageObject_AnimationComplete, self, kit::A(event));
}

void qxSwfObj_SetResumeData(SpriteObject* self, String* data, MethodEnv* env)
{
    kit::callSuper(env, Member::qxStageObject_SetResumeData, self, kit::A(data));
    Atom parent = kit::get(env, mvmplus::api::Member::DisplayObject_parent, self->toAtom());
    tapestry::triggers::trace(
        env, u"OnStage: " + (sw::present(parent) ? kit::textOf(env, parent) : std::u16string(u"null")));
    // Having a parent is taken as being on display. If the movie was shown already, the visible
    // flag makes this call do nothing.
    if (sw::present(parent))
        qxSwfObj_ShowSwf(self, env);
}

void qxSwfObj_Destroy(SpriteObject* self, MethodEnv* env)
{
    // The movie is let go before the base tears the object down, while the fields and the display
    // list that HideSwf uses are still there.
    qxSwfObj_HideSwf(self, env);
    kit::callSuper(env, Member::qxStageObject_Destroy, self);
}

} // namespace mvmplus::courseplayer::compiled
