// The presenter video: the slide's presenter video data made into the data of a video object at
// the video area's size (auto-play, no controls, no crop, poster or captions), the video object
// shown as the only child and started, every medium call handed to it (a seek past its end pauses
// it and reads as playing), and fixed answers as the video object's container.

#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/media/VideoSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Stage.h"
#include "generated/api/ApiLibrary/Ids/TextField.h"
#include "generated/courseplayer/media/Ids/qxIMedia.h"
#include "generated/courseplayer/media/Ids/qxPresenterVideo.h"
#include "generated/courseplayer/media/Ids/qxVideo.h"
#include "generated/courseplayer/media/Scripts.h"
#include "generated/courseplayer/media/Slots/qxPresenterVideo.h"
#include "generated/courseplayer/media/qxPresenterVideo.h"
#include "generated/courseplayer/model/Ids/qdDisplayObject.h"
#include "generated/courseplayer/model/Ids/qdObjVideo.h"
#include "generated/courseplayer/model/Ids/qdObjectData.h"
#include "generated/courseplayer/model/Ids/qdStageObject.h"
#include "generated/courseplayer/model/Ids/qdVideoData.h"
#include "generated/courseplayer/model/Slots/qdDisplayObject.h"
#include "generated/courseplayer/model/Slots/qdObjVideo.h"
#include "generated/courseplayer/model/Slots/qdObjectData.h"
#include "generated/courseplayer/model/Slots/qdStageObject.h"
#include "generated/courseplayer/model/Slots/qdVideoData.h"
#include "runtime/api/natives/MovieClipObject.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace pvv = tapestry::media::video;
using tapestry::MovieClipObject;

// Reads the slot on each call and caches nothing. The slot stays empty until the constructor has
// finished building the video, so the helpers below test the result before using it.
Atom presented(MethodEnv* env, MovieClipObject* self)
{
    return kit::slotValue(self, &kit::slots<qxPresenterVideoInstanceSlots>(env, self)->m_oVideo);
}

// The presented video's members, each reached only while there is a video.
Atom presentedGet(MethodEnv* env, MovieClipObject* self, const auto& property)
{
    // The video's constructor is handed this object before the slot is filled, so a read made from
    // there finds no video and gets undefined. presentedInt and presentedFlag turn that into 0 or
    // false.
    Atom video = presented(env, self);
    return pvv::present(video) ? kit::get(env, property, video) : undefinedAtom;
}

// Without a video the value is dropped, not kept for later, so a setter called too early has no
// effect on a video that appears afterwards.
void presentedSet(MethodEnv* env, MovieClipObject* self, const auto& property, Atom value)
{
    Atom video = presented(env, self);
    if (pvv::present(video))
        kit::set(env, property, video, value);
}

// Passes on however many arguments the method takes. Undefined can mean either that there is no
// video or that the method returned nothing, so a caller that needs a real answer must supply its
// own fallback, as GetAdjustedPosition does.
template <class Method, class... Arguments>
Atom presentedCall(MethodEnv* env, MovieClipObject* self, const Method& method, Arguments... arguments)
{
    Atom video = presented(env, self);
    return pvv::present(video) ? kit::call(env, method, video, arguments...) : undefinedAtom;
}

// No video and an empty value both read as 0, so a duration of 0 does not prove that a video
// exists. A fractional value loses its fraction: 12.9 becomes 12.
int32_t presentedInt(MethodEnv* env, MovieClipObject* self, const auto& property)
{
    Atom value = presentedGet(env, self, property);
    return kit::isNothing(value) ? 0 : atomToInt32(value);
}

// A missing value counts as false, so without a video Complete, SeekKeyFrame, ResumeOnSeek and
// TimelineMedia all read false.
bool presentedFlag(MethodEnv* env, MovieClipObject* self, const auto& property)
{
    Atom value = presentedGet(env, self, property);
    return !kit::isNothing(value) && atomToBoolean(value);
}

} // namespace

void script_qxPresenterVideo_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxPresenterVideo });
}

void qxPresenterVideo_classInit(ClassClosure*, MethodEnv*) { }

// The order here is fixed by what each step reads: the fields are copied from the data,
// CreateVideoObj builds the record from those fields, the video is constructed from that record,
// and only then is it stored, shown, set to its volume and started.
void qxPresenterVideo_constructor(
    MovieClipObject* self, Atom handler, Atom data, int32_t width, int32_t height, Atom slide, MethodEnv* env)
{
    qxPresenterVideoInstanceSlots* fields = kit::slots<qxPresenterVideoInstanceSlots>(env, self);
    kit::constructBase(env, self, {});
    // The whole data object is kept as well as the copies below, because CreateVideoObj goes back
    // to it for the asset id.
    kit::storeCoerced(self, &fields->m_dataVideoData, data);
    // The url, type, version and play group id go through textOrEmpty, so the slots receive text
    // even where the data has none to give.
    kit::storeCoerced(self, &fields->m_strUrl,
        kit::textAtom(env, kit::textOrEmpty(env, kit::getIfAny(env, Member::qdVideoData_url, data))));
    kit::storeCoerced(self, &fields->m_strType,
        kit::textAtom(env, kit::textOrEmpty(env, kit::getIfAny(env, Member::qdVideoData_type, data))));
    kit::storeCoerced(self, &fields->m_strMWVersion,
        kit::textAtom(env, kit::textOrEmpty(env, kit::getIfAny(env, Member::qdVideoData_mwversion, data))));
    (fields->m_nFramerate = pvv::intOf(kit::getIfAny(env, Member::qdVideoData_framerate, data)));
    // The duration slot holds an atom, unlike the plain integer frame rate above, which is why it
    // is stored by coercion and why CreateVideoObj tests it for nothing before converting it.
    kit::storeCoerced(
        self, &fields->m_nDuration, kit::Ai(env, pvv::intOf(kit::getIfAny(env, Member::qdVideoData_duration, data))));
    kit::storeCoerced(self, &fields->m_strPlayGroupId,
        kit::textAtom(env,
            kit::textOrEmpty(env, kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdVideoDataInstanceSlots, playgroupid)))));
    qxPresenterVideoInstanceSlots* own = fields;
    // Both pairs start out equal: a 320 by 240 area gives 320 in m_nWidth and m_nAdjustedWidth,
    // and 240 in both heights. They stay separate because CreateVideoObj puts the adjusted pair on
    // the display record and the plain pair on the video data.
    own->m_nWidth = own->m_nAdjustedWidth = width;
    own->m_nHeight = own->m_nAdjustedHeight = height;
    // Returns nothing; its result is left in m_dataObjVideoData, which the next statement reads.
    // Swapping the two would hand the video an unfilled record.
    kit::call(env, Member::qxPresenterVideo_CreateVideoObj, self->toAtom());
    // This object passes itself as the second argument, so the video can ask it the container
    // questions answered further down. The arguments are matched by position.
    Atom video = kit::construct(env, ClassNumber::qxVideo,
        { handler, self->toAtom(), kit::slotValue(self, &fields->m_dataObjVideoData), slide });
    // Storing comes before adding and starting the video, so calls that arrive here as a result of
    // those steps already reach it through the presented helpers.
    kit::storeCoerced(self, &fields->m_oVideo, video);
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), video);
    // The volume is set before playback starts, so the first sound is already at the chosen level.
    kit::set(env, Member::qxIMedia_Volume, video, kit::Ai(env, fields->m_nVolume));
    // The argument is the restart flag that PlayMedia below also forwards. The call goes directly
    // to the video and not through this object's own PlayMedia.
    kit::call(env, Member::qxIMedia_PlayMedia, video, trueAtom);
}

// Builds three nested objects: the stage record holds an object data, which in turn holds the
// video data. It reads this object's size, url, type, version, frame rate, duration and play group
// fields, so those must be set beforehand. Each call builds a new tree and replaces the stored
// one, but a video already constructed is not told of it.
void qxPresenterVideo_CreateVideoObj(MovieClipObject* self, MethodEnv* env)
{
    using Object = qdStageObjectInstanceSlots;
    using Display = qdDisplayObjectInstanceSlots;
    using Video = qdObjVideoInstanceSlots;
    qxPresenterVideoInstanceSlots* own = kit::slots<qxPresenterVideoInstanceSlots>(env, self);
    // The record and the two inner objects are constructed from null instead of from parsed
    // source, so the values that matter here are set one by one afterwards.
    Atom record = kit::construct(env, ClassNumber::qdObjVideo, { nullObjectAtom });
    kit::setFieldOf(env, record, TAPESTRY_SLOT(Display, width), kit::Ai(env, own->m_nAdjustedWidth));
    kit::setFieldOf(env, record, TAPESTRY_SLOT(Display, height), kit::Ai(env, own->m_nAdjustedHeight));
    Object* object = kit::slotsOf<Object>(env, record);
    // The stores in the loop write into the record's slots, so the record has to be named as their
    // owner, not self.
    BaseObject* owner = mvmplus::atomObject(record);
    // The slots are held as untyped pointers because their declared types may differ; storeCoerced
    // converts each number to what its slot expects. A further numeric field of the record can be
    // set by adding a pair to this list.
    for (auto [field, value] : { std::pair<void*, double> { &object->xpos, 0 }, { &object->ypos, 0 },
             { &object->rotatexpos, 0 }, { &object->rotateypos, 0 }, { &object->xscale, 100 }, { &object->yscale, 100 },
             { &object->alpha, 100 }, { &object->rotation, 0 }, { &object->depth, 1 } })
        kit::storeCoerced(owner, field, kit::num(env, value));
    kit::setFieldOf(env, record, TAPESTRY_SLOT(Display, resume), falseAtom);
    kit::setFieldOf(env, record, TAPESTRY_SLOT(Object, scrolling), trueAtom);
    kit::setFieldOf(env, record, TAPESTRY_SLOT(Object, shufflelock), falseAtom);
    // Auto-play and the controls follow this object's own fields, while the neighbouring flags are
    // constants. Changing a field before this method runs is enough to change the record.
    kit::setFieldOf(env, record, TAPESTRY_SLOT(Video, autoplay), kit::A(own->m_bAutoPlay != 0));
    kit::setFieldOf(env, record, TAPESTRY_SLOT(Video, showcontrols), kit::A(own->m_bShowControls != 0));
    kit::setFieldOf(env, record, TAPESTRY_SLOT(Video, autorewind), falseAtom);
    kit::setFieldOf(env, record, TAPESTRY_SLOT(Video, loop), falseAtom);
    kit::setFieldOf(env, record, TAPESTRY_SLOT(Video, usedefaultcontrols), falseAtom);
    Atom inner = kit::construct(env, ClassNumber::qdObjectData, { nullObjectAtom });
    Atom video = kit::construct(env, ClassNumber::qdVideoData, { nullObjectAtom });
    // The asset id has no field of its own in this class, so it is taken from the original data
    // and reduced to an integer.
    kit::setFieldOf(env, video, TAPESTRY_SLOT(qdVideoDataInstanceSlots, assetId),
        kit::Ai(env,
            pvv::intOf(kit::fieldIfAny(
                env, kit::slotValue(self, &own->m_dataVideoData), TAPESTRY_SLOT(qdVideoDataInstanceSlots, assetId)))));
    // These members are written through their properties, while the asset id and play group id are
    // plain slots and are written directly. The values are the constructor's copies, not a second
    // read of the data.
    kit::set(env, Member::qdVideoData_url, video, kit::slotValue(self, &own->m_strUrl));
    kit::set(env, Member::qdVideoData_type, video, kit::slotValue(self, &own->m_strType));
    kit::set(env, Member::qdVideoData_mwversion, video, kit::slotValue(self, &own->m_strMWVersion));
    kit::setFieldOf(
        env, video, TAPESTRY_SLOT(qdVideoDataInstanceSlots, playgroupid), kit::slotValue(self, &own->m_strPlayGroupId));
    // The unadjusted size goes here, in contrast to the adjusted one on the outer record.
    kit::set(env, Member::qdVideoData_width, video, kit::Ai(env, own->m_nWidth));
    kit::set(env, Member::qdVideoData_height, video, kit::Ai(env, own->m_nHeight));
    kit::set(env, Member::qdVideoData_framerate, video, kit::Ai(env, own->m_nFramerate));
    // An empty duration slot is written as 0, so the video data receives an integer in either
    // case.
    kit::set(env, Member::qdVideoData_duration, video,
        kit::Ai(env, kit::isNothing(own->m_nDuration) ? 0 : atomToInt32(own->m_nDuration)));
    // The tree is joined from the inside out once the video data is complete.
    kit::setFieldOf(env, inner, TAPESTRY_SLOT(qdObjectDataInstanceSlots, videodata), video);
    kit::setFieldOf(env, record, TAPESTRY_SLOT(Object, data), inner);
    // Stored last, so the slot never shows a partly filled record.
    kit::storeCoerced(self, &own->m_dataObjVideoData, record);
}

// Leaves m_bSeekPast alone. SeekMedia is the method that sets and clears it, so playing or pausing
// after a seek past the end does not change what Playing reports on account of that flag.
void qxPresenterVideo_PlayMedia(MovieClipObject* self, bool restart, MethodEnv* env)
{
    presentedCall(env, self, Member::qxVideo_PlayMedia, kit::A(restart));
}
void qxPresenterVideo_PauseMedia(MovieClipObject* self, MethodEnv* env)
{
    presentedCall(env, self, Member::qxVideo_PauseMedia);
}

// A seek past the video's end pauses it; the slide then sees it as playing until the next seek.
void qxPresenterVideo_SeekMedia(MovieClipObject* self, int32_t position, MethodEnv* env)
{
    // The video is given the requested position even if it lies past the end; the check comes
    // afterwards, so the pause below acts on a video that has already handled the seek.
    presentedCall(env, self, Member::qxVideo_SeekMedia, kit::Ai(env, position));
    (kit::slots<qxPresenterVideoInstanceSlots>(env, self)->m_bSeekPast = false);
    // The comparison is strict: with a duration of 10000, a seek to 10000 is still inside and
    // 10001 is past the end. Without a video the duration reads 0, so a positive position sets the
    // flag although there is nothing to pause.
    if (presentedInt(env, self, Member::qxVideo_Duration) < position) {
        (kit::slots<qxPresenterVideoInstanceSlots>(env, self)->m_bSeekPast = true);
        // Only the video is paused. The flag set just before makes Playing_get answer true
        // regardless, so the slide does not take this pause for a stop.
        presentedCall(env, self, Member::qxVideo_PauseMedia);
    }
}

// The level goes straight to the video. m_nVolume, which the constructor used for the first
// setting, is not updated.
void qxPresenterVideo_Volume_set(MovieClipObject* self, int32_t value, MethodEnv* env)
{
    presentedSet(env, self, Member::qxVideo_Volume, kit::Ai(env, value));
}
// The time comes from the video at each read, so after a seek past the end it is the video's own
// position and not the one requested.
int32_t qxPresenterVideo_PlayheadTime_get(MovieClipObject* self, MethodEnv* env)
{
    return presentedInt(env, self, Member::qxVideo_PlayheadTime);
}
bool qxPresenterVideo_Complete_get(MovieClipObject* self, MethodEnv* env)
{
    return presentedFlag(env, self, Member::qxVideo_Complete);
}
int32_t qxPresenterVideo_Duration_get(MovieClipObject* self, MethodEnv* env)
{
    return presentedInt(env, self, Member::qxVideo_Duration);
}
bool qxPresenterVideo_SeekKeyFrame_get(MovieClipObject* self, MethodEnv* env)
{
    return presentedFlag(env, self, Member::qxVideo_SeekKeyFrame);
}
// The flag is tested first and overrides the video: after a seek to 10001 in a video of 10000 the
// video is paused, yet this returns true. A later seek to 5000 clears the flag and the video's own
// state counts again.
bool qxPresenterVideo_Playing_get(MovieClipObject* self, MethodEnv* env)
{
    return (kit::slots<qxPresenterVideoInstanceSlots>(env, self)->m_bSeekPast != 0)
        || presentedFlag(env, self, Member::qxVideo_Playing);
}
bool qxPresenterVideo_DisplayCaptions_get(MovieClipObject*, MethodEnv*) { return false; }
bool qxPresenterVideo_ResumeOnSeek_get(MovieClipObject* self, MethodEnv* env)
{
    return presentedFlag(env, self, Member::qxVideo_ResumeOnSeek);
}
// The value lives in the video alone, so setting true while there is no video is lost and the
// getter still gives false.
void qxPresenterVideo_ResumeOnSeek_set(MovieClipObject* self, bool value, MethodEnv* env)
{
    presentedSet(env, self, Member::qxVideo_ResumeOnSeek, kit::A(value));
}
bool qxPresenterVideo_TimelineMedia_get(MovieClipObject* self, MethodEnv* env)
{
    return presentedFlag(env, self, Member::qxVideo_TimelineMedia);
}
// Held by the video in the same way as ResumeOnSeek, with no copy here.
void qxPresenterVideo_TimelineMedia_set(MovieClipObject* self, bool value, MethodEnv* env)
{
    presentedSet(env, self, Member::qxVideo_TimelineMedia, kit::A(value));
}
void qxPresenterVideo_CheckSlideIn(MovieClipObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    presentedCall(env, self, Member::qxVideo_CheckSlideIn, kit::A(event));
}
// Without an answer from the video the position comes back unchanged, so 4200 stays 4200.
// presentedInt would not do here, since its fallback of 0 would send the caller to the start.
int32_t qxPresenterVideo_GetAdjustedPosition(MovieClipObject* self, int32_t position, MethodEnv* env)
{
    Atom adjusted = presentedCall(env, self, Member::qxVideo_GetAdjustedPosition, kit::Ai(env, position));
    return kit::isNothing(adjusted) ? position : atomToInt32(adjusted);
}
// The caller's flag is ignored and the video is reset with false in both cases.
void qxPresenterVideo_ResetObject(MovieClipObject* self, bool, MethodEnv* env)
{
    presentedCall(env, self, Member::qxVideo_ResetObject, falseAtom);
}
String* qxPresenterVideo_Id_get(MovieClipObject*, MethodEnv* env) { return kit::newText(env, ""); }

// The video's container is this clip itself, whatever the flag says.
tapestry::DisplayObjectContainer* qxPresenterVideo_GetContainer(MovieClipObject* self, bool, MethodEnv*)
{
    return self;
}
// Reports the whole stage, not the video area: on a stage of 1280 by 720 the result is 0, 0, 1280,
// 720 even for a presenter video of 320 by 240. A display object has no stage until it is on the
// display list, and then the size is 0 by 0.
tapestry::RectangleObject* qxPresenterVideo_GetRect(MovieClipObject* self, MethodEnv* env)
{
    Atom stage = kit::get(env, api::Member::DisplayObject_stage, self->toAtom());
    double width = pvv::present(stage) ? kit::toNumber(kit::get(env, api::Member::Stage_stageWidth, stage)) : 0;
    double height = pvv::present(stage) ? kit::toNumber(kit::get(env, api::Member::Stage_stageHeight, stage)) : 0;
    // A new rectangle is made for each call, so a caller may change the one it gets without
    // affecting later answers.
    return kit::objectOf<tapestry::RectangleObject>(tapestry::media::newOf(env, "lumen.geom", "Rectangle",
        { kit::num(env, 0), kit::num(env, 0), kit::num(env, width), kit::num(env, height) }));
}
// Children offered through the container calls are ignored, so the video added by the constructor
// is not joined by others this way.
void qxPresenterVideo_AddChildObject(MovieClipObject*, BaseObject*, MethodEnv*) { }
void qxPresenterVideo_RemoveChildObject(MovieClipObject*, BaseObject*, MethodEnv*) { }
void qxPresenterVideo_AddToStage(MovieClipObject*, BaseObject*, MethodEnv*) { }
void qxPresenterVideo_Highlight(MovieClipObject*, bool, MethodEnv*) { }
// The value is discarded, in keeping with GetProperty, which answers null for each name.
void qxPresenterVideo_SetProperty(MovieClipObject*, String*, Atom, MethodEnv*) { }
// Listeners are not recorded, so nobody is notified of a property change and there is nothing for
// the remove and update calls to do.
void qxPresenterVideo_AddPropertyListener(MovieClipObject*, String*, FunctionObject*, MethodEnv*) { }
void qxPresenterVideo_RemovePropertyListener(MovieClipObject*, String*, FunctionObject*, MethodEnv*) { }
void qxPresenterVideo_UpdatePropertyListeners(MovieClipObject*, MethodEnv*) { }
void qxPresenterVideo_ExecuteDeferredActions(MovieClipObject*, MethodEnv*) { }
void qxPresenterVideo_PassParentEvents(MovieClipObject*, BaseObject*, MethodEnv*) { }
void qxPresenterVideo_AdjustVar(MovieClipObject*, String*, String*, String*, MethodEnv*) { }
// The listener is attached directly to the target and no record is kept here, so whoever adds one
// must also remove it. The first false registers it outside the capture phase; the last asks for a
// strong reference, so the target keeps the listener alive until it is removed. A null target is
// skipped.
void qxPresenterVideo_AddListener(
    MovieClipObject*, BaseObject* target, String* type, FunctionObject* listener, int32_t priority, MethodEnv* env)
{
    if (target)
        kit::call(env, api::Member::EventDispatcher_addEventListener, target->toAtom(), kit::A(type), kit::A(listener),
            falseAtom, kit::Ai(env, priority), falseAtom);
}
// The false must match the capture argument used in AddListener, because an event dispatcher
// treats capture and non-capture registrations as separate and would otherwise leave the listener
// in place.
void qxPresenterVideo_RemoveListener(
    MovieClipObject*, BaseObject* target, String* type, FunctionObject* listener, MethodEnv* env)
{
    if (target)
        kit::call(env, api::Member::EventDispatcher_removeEventListener, target->toAtom(), kit::A(type),
            kit::A(listener), falseAtom);
}
// Constant, so it stays true even after Destroy; ObjectDestroyed is the property that reflects the
// end of life.
bool qxPresenterVideo_ObjectReady_get(MovieClipObject*, MethodEnv*) { return true; }
bool qxPresenterVideo_Active_get(MovieClipObject*, MethodEnv*) { return true; }
Atom qxPresenterVideo_GetValue(MovieClipObject*, String*, String*, MethodEnv*) { return nullObjectAtom; }
Atom qxPresenterVideo_GetProperty(MovieClipObject*, String*, MethodEnv*) { return nullObjectAtom; }
tapestry::EventDispatcherObject* qxPresenterVideo_GetVariable(MovieClipObject*, String*, bool, MethodEnv*)
{
    return nullptr;
}
// The lists are null and not empty arrays, so a caller has to test the result before looping over
// it.
ArrayObject* qxPresenterVideo_GetVariableList(MovieClipObject*, MethodEnv*) { return nullptr; }
ArrayObject* qxPresenterVideo_GetObjectList(MovieClipObject*, MethodEnv*) { return nullptr; }
Atom qxPresenterVideo_GetObjectByReference(MovieClipObject*, String*, bool, MethodEnv*) { return nullObjectAtom; }
Atom qxPresenterVideo_ObjectParent_get(MovieClipObject*, MethodEnv*) { return nullObjectAtom; }
// Stays null even after a set, since the setter below discards its value.
Atom qxPresenterVideo_EventController_get(MovieClipObject*, MethodEnv*) { return nullObjectAtom; }
void qxPresenterVideo_EventController_set(MovieClipObject*, Atom, MethodEnv*) { }
Atom qxPresenterVideo_GetActionGroupActions(MovieClipObject*, String*, MethodEnv*) { return nullObjectAtom; }
String* qxPresenterVideo_GetPropertyType(MovieClipObject*, String*, MethodEnv* env) { return kit::newText(env, ""); }
String* qxPresenterVideo_ResponseData_get(MovieClipObject*, MethodEnv* env) { return kit::newText(env, ""); }
String* qxPresenterVideo_ObjectType_get(MovieClipObject*, MethodEnv* env) { return kit::newText(env, ""); }
String* qxPresenterVideo_AbsoluteId_get(MovieClipObject*, MethodEnv* env) { return kit::newText(env, ""); }
String* qxPresenterVideo_LMSId_get(MovieClipObject*, MethodEnv* env) { return kit::newText(env, ""); }
// False for each name, which agrees with the null answers of GetVariable and GetValue.
bool qxPresenterVideo_VariableExists(MovieClipObject*, String*, MethodEnv*) { return false; }
bool qxPresenterVideo_ActionGroupExists(MovieClipObject*, String*, MethodEnv*) { return false; }
// Answers from the copy made in the constructor, the same value that was written into the video's
// data, so it does not depend on a video being present.
String* qxPresenterVideo_PlayGroupId_get(MovieClipObject* self, MethodEnv* env)
{
    return kit::textOrNull(
        env, kit::slotValue(self, &kit::slots<qxPresenterVideoInstanceSlots>(env, self)->m_strPlayGroupId));
}
bool qxPresenterVideo_ObjectDestroyed_get(MovieClipObject* self, MethodEnv* env)
{
    return (kit::slots<qxPresenterVideoInstanceSlots>(env, self)->m_bObjectDestroyed != 0);
}
// The video is torn down first and the flag set afterwards, so code running during the video's own
// Destroy still reads ObjectDestroyed as false. The slot keeps its reference, and a second call is
// forwarded again.
void qxPresenterVideo_Destroy(MovieClipObject* self, MethodEnv* env)
{
    presentedCall(env, self, Member::qxVideo_Destroy);
    (kit::slots<qxPresenterVideoInstanceSlots>(env, self)->m_bObjectDestroyed = true);
}
// Writes the newest message on top: with a in the field, tracing b leaves b, a line break, then a.
// A null text adds just an empty line.
void qxPresenterVideo_debug_trace(MovieClipObject* self, String* text, MethodEnv* env)
{
    // Without a debug field the message is dropped, so tracing costs little when no field has been
    // set up.
    Atom field = kit::slotValue(self, &kit::slots<qxPresenterVideoInstanceSlots>(env, self)->tfDebug);
    if (!pvv::present(field))
        return;
    kit::set(env, api::Member::TextField_text, field,
        kit::textAtom(env,
            (text ? kit::units(text) : u"") + u"\n"
                + kit::textOf(env, kit::get(env, api::Member::TextField_text, field))));
}

} // namespace mvmplus::courseplayer::compiled
