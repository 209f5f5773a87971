// The video object's construction and display: it reads its data, chooses its player in the
// fixed order of the players' class tests, adds it and drives its loading, makes its play
// controls, poster and caption loader, enlarges and clips a cropped video, and counts itself ready
// once the player has buffered and the captions have loaded. A video whose data names no known
// form has no player: it does nothing and reports itself ready.

#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/media/VideoObjectSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/courseplayer/animation/Ids/qxZoomPanEvent.h"
#include "generated/courseplayer/controls/Ids/qxSmoothPlayControls.h"
#include "generated/courseplayer/engine/Ids/qxISlideObject.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/engine/Slots/qxStageObject.h"
#include "generated/courseplayer/library/Ids/qxILoader.h"
#include "generated/courseplayer/library/Ids/qxSwfLoader.h"
#include "generated/courseplayer/media/Ids/qxCaptionLoader.h"
#include "generated/courseplayer/media/Ids/qxFLV.h"
#include "generated/courseplayer/media/Ids/qxIVideo.h"
#include "generated/courseplayer/media/Ids/qxMW2SwfVideoHost.h"
#include "generated/courseplayer/media/Ids/qxMW3SwfVideo.h"
#include "generated/courseplayer/media/Ids/qxStageVideo.h"
#include "generated/courseplayer/media/Ids/qxVideo.h"
#include "generated/courseplayer/media/Ids/qxYouTube.h"
#include "generated/courseplayer/media/Scripts.h"
#include "generated/courseplayer/media/Slots/qxVideo.h"
#include "generated/courseplayer/media/qxVideo.h"
#include "generated/courseplayer/model/Ids/qdImageData.h"
#include "generated/courseplayer/model/Ids/qdObjVideo.h"
#include "generated/courseplayer/model/Ids/qdObjectData.h"
#include "generated/courseplayer/model/Ids/qdStageObject.h"
#include "generated/courseplayer/model/Ids/qdVideoData.h"
#include "generated/courseplayer/model/Slots/qdObjVideo.h"
#include "generated/courseplayer/model/Slots/qdObjectData.h"
#include "generated/courseplayer/model/Slots/qdStageObject.h"
#include "generated/courseplayer/model/Slots/qdVideoData.h"
#include "generated/courseplayer/triggers/Ids/qxActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>
#include <tuple>

namespace tapestry::media::video {

// Holds null until InitData has stored a player, and stays null when no player class accepted the
// data, so callers test the result with present() before using it.
Atom playerOf(MethodEnv* env, BaseObject* self)
{
    return kit::slotValue(self, &kit::slots<mvmplus::courseplayer::qxVideoInstanceSlots>(env, self)->m_oVideo);
}
bool hasPlayer(MethodEnv* env, BaseObject* self) { return present(playerOf(env, self)); }

// A video without a slide owner counts as slid in, so code that waits for the slide's entrance
// doesn't wait on a slide that isn't there. With an owner, the slide's own SlideIn decides.
bool slideIn(MethodEnv* env, BaseObject* self)
{
    Atom slide = kit::slotValue(
        self, &kit::slots<mvmplus::courseplayer::qxStageObjectInstanceSlots>(env, self)->m_oSlideOwner);
    return !present(slide)
        || mvmplus::atomToBoolean(kit::get(env, mvmplus::courseplayer::Member::qxSlideBase_SlideIn, slide));
}

// The default is the reverse of slideIn: without a slide owner nothing can be seeking, so the
// answer is false.
bool slideSeeking(MethodEnv* env, BaseObject* self)
{
    Atom slide = kit::slotValue(
        self, &kit::slots<mvmplus::courseplayer::qxStageObjectInstanceSlots>(env, self)->m_oSlideOwner);
    return present(slide)
        && mvmplus::atomToBoolean(kit::get(env, mvmplus::courseplayer::Member::qxSlideBase_Seeking, slide));
}

// The event is dispatched from the video object itself and carries that object as its second
// argument. Listeners run inside dispatchEvent, so whatever they change has already happened when
// this returns.
void fireComplete(MethodEnv* env, BaseObject* self)
{
    Atom event = kit::construct(env, mvmplus::courseplayer::ClassNumber::qxActionEvent,
        { kit::textAtom(env, "onmediacomplete"), self->toAtom(), mvmplus::nullObjectAtom, mvmplus::falseAtom,
            mvmplus::falseAtom });
    kit::call(env, mvmplus::api::Member::EventDispatcher_dispatchEvent, self->toAtom(), event);
}

// The counterpart of the two increments in InitData. Each increment must be matched by exactly one
// call: one for the player's buffering, one for the captions.
void decrementReady(MethodEnv* env, BaseObject* self)
{
    kit::callWithFrame(env, mvmplus::courseplayer::Member::qxStageObject_DecrementReadyCount, self->toAtom());
}

} // namespace tapestry::media::video

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace vo = tapestry::media::video;
using tapestry::SpriteObject;

// Covers the controls alone. The gap of 5 that layOut leaves between picture and controls is not
// part of it.
constexpr int32_t kVideoControlHeight = 31;

// Null until copyDataFlags has taken the record out of the object's data, so anything that needs
// the picture's size or captions has to run after that.
Atom videoData(MethodEnv* env, SpriteObject* self)
{
    return kit::slotValue(self, &kit::slots<qxVideoInstanceSlots>(env, self)->m_dataVideoData);
}

// Both sizes must be above zero for the video to count as cropped; a size that reads as NaN fails
// the comparison as well. The two outputs are written in either case, but callers use them only
// when the result is true.
bool cropped(MethodEnv* env, SpriteObject* self, double* maskWidth, double* maskHeight)
{
    Atom data = kit::slotValue(self, &kit::slots<qxVideoInstanceSlots>(env, self)->m_dataObjVideo);
    *maskWidth = kit::toNumber(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjVideoInstanceSlots, maskwidth)));
    *maskHeight = kit::toNumber(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjVideoInstanceSlots, maskheight)));
    return *maskWidth > 0 && *maskHeight > 0;
}

// A missing property reads as 0 instead of turning into NaN through the number conversion.
double videoNumber(MethodEnv* env, SpriteObject* self, const auto& property)
{
    Atom value = kit::getIfAny(env, property, videoData(env, self));
    return kit::isNothing(value) ? 0 : kit::toNumber(value);
}

// A player class's own test of the data (its static CompatibleType).
template <class Test> bool accepts(MethodEnv* env, const Test& compatibleType, Atom data)
{
    return atomToBoolean(kit::callStatic(env, compatibleType, data));
}

// The first player class whose test accepts the data, made as that class is made; null for none.
Atom choosePlayer(MethodEnv* env, SpriteObject* self, Atom data, Atom folder)
{
    // The tests run from top to bottom and the first match wins, so data that two classes would
    // accept goes to the earlier one. Moving a test can change which player an existing video
    // gets. The constructors take different arguments: only the first two players receive the
    // slide, and only qxMW2SwfVideoHost receives the content folder.
    qxVideoInstanceSlots* fields = kit::slots<qxVideoInstanceSlots>(env, self);
    Atom handler = kit::slotValue(self, &kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler);
    Atom slide = kit::slotValue(self, &kit::slots<qxStageObjectInstanceSlots>(env, self)->m_oSlideOwner);
    if (accepts(env, Member::qxStageVideo_static_CompatibleType, data))
        return kit::construct(env, ClassNumber::qxStageVideo, { handler, data, slide, nullObjectAtom, falseAtom });
    // The key frame flag is worked out only for this player, from flags that copyDataFlags must
    // already have filled. It is true just for a video that starts by itself, shows no controls
    // and captures no animation; autoplay with visible controls, for instance, gives false.
    if (accepts(env, Member::qxFLV_static_CompatibleType, data)) {
        (fields->m_bSeekKeyFrame = fields->m_bAutoPlay && !fields->m_bShowControls && !fields->m_bCaptureAnimation);
        return kit::construct(env, ClassNumber::qxFLV, { handler, data, slide });
    }
    if (accepts(env, Member::qxMW2SwfVideoHost_static_CompatibleType, data))
        return kit::construct(env, ClassNumber::qxMW2SwfVideoHost, { handler, data, folder });
    if (accepts(env, Member::qxMW3SwfVideo_static_CompatibleType, data))
        return kit::construct(env, ClassNumber::qxMW3SwfVideo, { handler, data });
    if (accepts(env, Member::qxYouTube_static_CompatibleType, data))
        return kit::construct(env, ClassNumber::qxYouTube, { handler, data });
    return nullObjectAtom;
}

// The play controls of the interactive controls' room, made when that room has them.
Atom newControls(MethodEnv* env, SpriteObject* self)
{
    // The class is looked up by name at run time, so a course without it gets null here, and
    // callers then go on without controls.
    Atom cls = kit::definitionIfAny(env, "com.brightlane.qx.v3_0.objects", "qxSmoothPlayControls");
    if (!atomIsObject(cls) || atomIsNullOrUndefined(cls))
        return nullObjectAtom;
    Atom controls = kit::constructClass(env, static_cast<ClassClosure*>(atomObject(cls)), {});
    // The controls are bound to the player held at this moment, which is why InitData stores
    // m_oVideo before it makes them.
    kit::set(env, Member::qxSmoothPlayControls_TargetVideo, controls, vo::playerOf(env, self));
    return controls;
}

// Both switches are needed: mouseEnabled stops the display itself from taking the mouse,
// mouseChildren stops everything inside it. Used for the player and the poster, so that neither
// takes clicks meant for the video object; MouseVideo can turn the player's back on.
void quietDisplay(MethodEnv* env, Atom display)
{
    kit::set(env, api::Member::InteractiveObject_mouseEnabled, display, falseAtom);
    kit::set(env, api::Member::DisplayObjectContainer_mouseChildren, display, falseAtom);
}

// Fills the fields that the rest of InitData depends on: the four flags, the video and image
// records, and the play group. It has to run before enlargeForCrop and choosePlayer, which read
// them.
void copyDataFlags(MethodEnv* env, SpriteObject* self, Atom data)
{
    qxVideoInstanceSlots* fields = kit::slots<qxVideoInstanceSlots>(env, self);
    using Fields = qxVideoInstanceSlots;
    using Record = qdObjVideoInstanceSlots;
    // The record's flags by slot, for a record of another kind by their names.
    const std::tuple<uint32_t Record::*, const char*, uint32_t Fields::*> flags[]
        = { { TAPESTRY_SLOT(Record, captureanimation), &Fields::m_bCaptureAnimation },
              { TAPESTRY_SLOT(Record, autoplay), &Fields::m_bAutoPlay },
              { TAPESTRY_SLOT(Record, showcontrols), &Fields::m_bShowControls },
              { TAPESTRY_SLOT(Record, playwithanimation), &Fields::m_bPlayWithAnimation } };
    for (auto [from, name, to] : flags) {
        // A flag that the record lacks becomes false, so the field never keeps an earlier value.
        Atom value = kit::fieldIfAny(env, data, from, name);
        kit::slots<Fields>(env, self)->*to = !kit::isNothing(value) && atomToBoolean(value);
    }
    // The video and image records sit one level down, inside the stage object's inner data, not on
    // the record that holds the flags.
    Atom inner = kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdStageObjectInstanceSlots, data));
    Atom video = kit::fieldIfAny(env, inner, TAPESTRY_SLOT(qdObjectDataInstanceSlots, videodata));
    Atom image = kit::fieldIfAny(env, inner, TAPESTRY_SLOT(qdObjectDataInstanceSlots, imagedata));
    // An undefined record is stored as null, so later checks have one empty value to deal with.
    kit::storeCoerced(self, &fields->m_dataVideoData, vo::present(video) ? video : nullObjectAtom);
    kit::storeCoerced(self, &fields->m_dataImageData, vo::present(image) ? image : nullObjectAtom);
    kit::storeCoerced(self, &fields->m_strPlayGroupId,
        kit::textAtom(env,
            kit::textOrEmpty(env, kit::fieldIfAny(env, video, TAPESTRY_SLOT(qdVideoDataInstanceSlots, playgroupid)))));
}

// A cropped video's object grows by the cut-off part of the picture at the object's scale.
void enlargeForCrop(MethodEnv* env, SpriteObject* self)
{
    // Changes the object's size in place, so it may run only once per object: a second call would
    // enlarge the already enlarged size. For an object 320 wide, a picture 640 wide and a mask 600
    // wide, the cut-off 40 is scaled by 320 / 640 to 20, and the width becomes 340.
    double maskWidth, maskHeight;
    if (!cropped(env, self, &maskWidth, &maskHeight))
        return;
    auto* f = tapestry::engine::spriteFields(self, env);
    double videoWidth = videoNumber(env, self, Member::qdVideoData_width),
           videoHeight = videoNumber(env, self, Member::qdVideoData_height);
    // The added part is rounded up before the sum is made an integer, so a fraction of a pixel
    // adds a whole one.
    f->m_nWidth = vo::toInt(f->m_nWidth + std::ceil((videoWidth - maskWidth) * (f->m_nWidth / videoWidth)));
    f->m_nHeight = vo::toInt(f->m_nHeight + std::ceil((videoHeight - maskHeight) * (f->m_nHeight / videoHeight)));
}

// The rectangle starts at 0, 0, so a crop cuts from the right and the bottom. Uncropped, it covers
// the whole object.
Atom clipRectangle(MethodEnv* env, SpriteObject* self)
{
    auto* f = tapestry::engine::spriteFields(self, env);
    double width = f->m_nWidth, height = f->m_nHeight;
    double maskWidth, maskHeight;
    if (cropped(env, self, &maskWidth, &maskHeight)) {
        // The mask is scaled by the object's current width, which enlargeForCrop has already
        // raised. With the width of 340 from a 640 wide picture, a mask of 600 gives 600 * (340 /
        // 640) = 318.75.
        width = maskWidth * (f->m_nWidth / videoNumber(env, self, Member::qdVideoData_width));
        height = maskHeight * (f->m_nHeight / videoNumber(env, self, Member::qdVideoData_height));
    }
    return tapestry::media::newOf(env, "lumen.geom", "Rectangle",
        { kit::num(env, 0), kit::num(env, 0), kit::num(env, width), kit::num(env, height) });
}

void layOut(MethodEnv* env, SpriteObject* self)
{
    qxVideoInstanceSlots* fields = kit::slots<qxVideoInstanceSlots>(env, self);
    // The base class redraws first, so the sizes read below are those it leaves behind.
    kit::callSuper(env, Member::qxVideo_Redraw, self);
    Atom player = vo::playerOf(env, self);
    // Without a player there is nothing to place, and the controls and poster are left alone too.
    if (!vo::present(player))
        return;
    auto* f = tapestry::engine::spriteFields(self, env);
    kit::set(env, api::Member::DisplayObject_scrollRect, player, clipRectangle(env, self));
    kit::set(env, api::Member::DisplayObject_width, player, kit::num(env, f->m_nWidth));
    kit::set(env, api::Member::DisplayObject_height, player, kit::num(env, f->m_nHeight));
    Atom controls = kit::slotValue(self, &fields->m_spVideoControls);
    if (vo::present(controls) && fields->m_bShowControls) {
        // The controls go below the picture with a gap of 5, so they lie outside the object's own
        // height.
        kit::set(env, api::Member::DisplayObject_y, controls, kit::num(env, f->m_nHeight + 5));
        kit::set(env, api::Member::DisplayObject_width, controls, kit::num(env, f->m_nWidth));
        // The width is read back after being set, because the controls may end up with another
        // width than the one asked for. The difference is then split to centre them, rounded to
        // the nearest whole number: an object 640 wide with controls 601 wide gives 19.5, so x
        // becomes 20.
        double read = kit::toNumber(kit::get(env, api::Member::DisplayObject_width, controls));
        kit::set(
            env, api::Member::DisplayObject_x, controls, kit::num(env, std::floor((f->m_nWidth - read) * 0.5 + 0.5)));
    }
    Atom poster = kit::slotValue(self, &fields->m_loaderImage);
    if (vo::present(poster)) {
        Atom image = kit::slotValue(self, &fields->m_dataImageData);
        // The poster is scaled from the size in its data, not from the loaded picture: an object
        // 640 wide with image data 1280 wide gives a scale of 0.5. The two axes are scaled
        // separately, so the poster fills the object even when the proportions differ.
        kit::set(env, api::Member::DisplayObject_scaleX, poster,
            kit::num(env, f->m_nWidth / kit::toNumber(kit::getIfAny(env, Member::qdImageData_width, image))));
        kit::set(env, api::Member::DisplayObject_scaleY, poster,
            kit::num(env, f->m_nHeight / kit::toNumber(kit::getIfAny(env, Member::qdImageData_height, image))));
    }
    // Only a video without a slide owner passes the redraw on to its player from here.
    if (!vo::present(kit::slotValue(self, &kit::slots<qxStageObjectInstanceSlots>(env, self)->m_oSlideOwner)))
        kit::call(env, Member::qxSprite_Redraw, player);
}

} // namespace

void script_qxVideo_init(Atom self, MethodEnv* env) { builtin::defineClasses(self, env, { ClassNumber::qxVideo }); }

// There is no static state to set up; the control height is a compile-time constant.
void qxVideo_classInit(ClassClosure*, MethodEnv*) { }

int32_t qxVideo_static_GetControlHeight(ClassClosure*, MethodEnv*) { return kVideoControlHeight; }

void qxVideo_constructor(SpriteObject* self, Atom handler, Atom container, Atom data, Atom slide, MethodEnv* env)
{
    // The record is stored before the base constructor runs, so that an override reached from
    // there, such as InitData, already finds it. Setting these fields afterwards could also
    // overwrite what such an override had stored.
    qxVideoInstanceSlots* fields = kit::slots<qxVideoInstanceSlots>(env, self);
    fields->m_nCompleteTime = -1;
    kit::storeCoerced(self, &fields->m_strPlayGroupId, kit::textAtom(env, ""));
    kit::storeCoerced(self, &fields->m_dataObjVideo, data);
    kit::constructBase(env, self, { handler, container, data, slide, falseAtom, nullStringAtom });
}

// Moves the ready count up and down in pairs. From a base count of n, the player raises it to n +
// 1 and buffering brings it back; the captions then do the same. A player that is already buffered
// and a video without captions settle both pairs before this method returns, leaving n.
void qxVideo_InitData(SpriteObject* self, MethodEnv* env)
{
    qxStageObjectInstanceSlots* fields = kit::slots<qxStageObjectInstanceSlots>(env, self);
    qxVideoInstanceSlots* videoFields = kit::slots<qxVideoInstanceSlots>(env, self);
    // The base class goes first, since enlargeForCrop works on the object's width and height as
    // this call leaves them.
    kit::callSuper(env, Member::qxVideo_InitData, self);
    (fields->m_nReadyCount = fields->m_nReadyCount + 1);
    Atom data = kit::slotValue(self, &videoFields->m_dataObjVideo);
    copyDataFlags(env, self, data);
    enlargeForCrop(env, self);
    Atom handler = kit::slotValue(self, &kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler);
    // Without an action handler the content folder is empty text, not null.
    Atom folder
        = vo::present(handler) ? kit::get(env, Member::qxActionHandler_ContentFolder, handler) : kit::textAtom(env, "");
    Atom video = videoData(env, self);
    // Missing video data skips the class tests and takes the same way out as a format that no
    // player accepts.
    Atom player = vo::present(video) ? choosePlayer(env, self, video, folder) : nullObjectAtom;
    if (!vo::present(player)) {
        tapestry::triggers::trace(env, u"ERROR: Unknown Video Format");
        // Without a player the object plays nothing and holds nobody up.
        vo::decrementReady(env, self);
        return;
    }
    kit::storeCoerced(self, &videoFields->m_oVideo, player);
    // A player that has its buffer already gives back its part of the ready count at once.
    if (atomToBoolean(kit::get(env, Member::qxIVideo_BufferLoaded, player)))
        vo::decrementReady(env, self);
    quietDisplay(env, player);
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), player);
    // The listener is in place before LoadResource starts, so an event the player sends during
    // that call is not missed.
    vo::listen(env, self, player, "qx_evt_video", Member::qxVideo_HandleVideoEvents);
    kit::call(env, Member::qxIVideo_LoadResource, player);
    Atom slide = kit::slotValue(self, &fields->m_oSlideOwner);
    std::u16string group
        = kit::textOrEmpty(env, kit::fieldIfAny(env, video, TAPESTRY_SLOT(qdVideoDataInstanceSlots, playgroupid)));
    // Only a video outside a play group, with the id empty or "none", follows its slide's
    // transition out. One in a group is not tied to the slide that way.
    if (vo::present(slide) && (group.empty() || group == u"none"))
        vo::listen(env, self, slide, "qx_slide_transition_out", Member::qxVideo_HandleSlideOut);
    if (videoFields->m_bShowControls) {
        Atom controls = newControls(env, self);
        kit::storeCoerced(self, &videoFields->m_spVideoControls, controls);
        if (vo::present(controls))
            kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), controls);
    }
    // The poster is not part of the ready count: a slow or failed image doesn't hold the object
    // up.
    if (vo::present(kit::slotValue(self, &videoFields->m_dataImageData)))
        kit::call(env, Member::qxVideo_LoadImageResource, self->toAtom());
    (fields->m_nReadyCount = fields->m_nReadyCount + 1);
    // The count is raised before this call because a video without captions finishes inside it and
    // lowers the count straight away.
    kit::call(env, Member::qxVideo_LoadCaptionData, self->toAtom());
    // Comes last so that the player and any controls exist when they are laid out. A poster that
    // arrives later asks for its own redraw.
    kit::callWithFrame(env, Member::qxVideo_Redraw, self->toAtom());
}

void qxVideo_Redraw(SpriteObject* self, MethodEnv* env)
{
    vo::guarded(env, [&] { layOut(env, self); });
}

void qxVideo_ApplyMasks(SpriteObject* self, MethodEnv* env)
{
    qxStageObjectInstanceSlots* fields = kit::slots<qxStageObjectInstanceSlots>(env, self);
    Atom me = self->toAtom();
    Atom clickArea = kit::slotValue(self, &fields->m_spClickArea);
    Atom clickMask = kit::slotValue(self, &fields->m_spClickMask);
    Atom displayMask = kit::slotValue(self, &fields->m_spDisplayMask);
    // The click area takes the click mask and the player takes the display mask. A mask that is
    // null is assigned all the same, which removes the one set before.
    if (vo::present(clickArea))
        kit::set(env, api::Member::DisplayObject_mask, clickArea, clickMask);
    Atom player = vo::playerOf(env, self);
    if (vo::present(player))
        kit::set(env, api::Member::DisplayObject_mask, player, displayMask);
    // Both masks share one position, so the visible part and the clickable part stay aligned.
    Atom x = kit::slotValue(self, &fields->m_nMaskXPos), y = kit::slotValue(self, &fields->m_nMaskYPos);
    for (Atom mask : { displayMask, clickMask }) {
        if (!vo::present(mask))
            continue;
        kit::set(env, api::Member::DisplayObject_x, mask, x);
        kit::set(env, api::Member::DisplayObject_y, mask, y);
    }
    // The masks are added as children of the video, so they share its coordinates and move and
    // scale with it.
    for (Atom mask : { displayMask, clickMask }) {
        if (vo::present(mask))
            kit::call(env, api::Member::DisplayObjectContainer_addChild, me, mask);
    }
}

String* qxVideo_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    // Extends the base class's type text instead of replacing it: a base of "object" would give
    // "object/video".
    Atom base = kit::getSuper(env, Member::qxVideo_ObjectType, self);
    return kit::newText(env, kit::textOf(env, base) + u"/video");
}

void qxVideo_Destroy(SpriteObject* self, MethodEnv* env)
{
    // The video's own teardown is skipped once the object is marked destroyed, while the base call
    // below runs either way. It comes last, so the slide, player and caption loader are still read
    // from a whole object.
    if (!tapestry::engine::spriteFields(self, env)->m_bObjectDestroyed) {
        Atom slide = kit::slotValue(self, &kit::slots<qxStageObjectInstanceSlots>(env, self)->m_oSlideOwner);
        // Removed whether or not InitData added it, so the play group needn't be checked again.
        if (vo::present(slide))
            vo::unlisten(env, self, slide, "qx_slide_transition_out", Member::qxVideo_HandleSlideOut);
        vo::playerCall(env, self, Member::qxIVideo_Destroy);
        Atom captions = kit::slotValue(self, &kit::slots<qxVideoInstanceSlots>(env, self)->m_oCaptionLoader);
        if (vo::present(captions))
            kit::call(env, Member::qxCaptionLoader_Destroy, captions);
    }
    kit::callSuper(env, Member::qxVideo_Destroy, self);
}

void qxVideo_ShowControls(SpriteObject* self, bool value, MethodEnv* env)
{
    qxVideoInstanceSlots* fields = kit::slots<qxVideoInstanceSlots>(env, self);
    // The flag is a stored integer, so it is compared as a boolean. An unchanged value returns
    // early and costs no redraw.
    if (value == (fields->m_bShowControls != 0))
        return;
    // Set before the redraw at the end, because layOut places the controls only while this flag is
    // on.
    fields->m_bShowControls = value;
    Atom controls = kit::slotValue(self, &fields->m_spVideoControls);
    if (value) {
        // Controls are made on the first showing and kept when hidden, so a later showing adds the
        // same ones again.
        if (!vo::present(controls)) {
            controls = newControls(env, self);
            kit::storeCoerced(self, &fields->m_spVideoControls, controls);
        }
        if (vo::present(controls))
            kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), controls);
    } else if (vo::present(controls)) {
        // The controls are taken out of the parent they actually have, since removeChild fails for
        // a display that is not its child. With no parent they are already off the display.
        Atom parent = kit::get(env, api::Member::DisplayObject_parent, controls);
        if (vo::present(parent))
            kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, controls);
    }
    kit::callWithFrame(env, Member::qxVideo_Redraw, self->toAtom());
}

bool qxVideo_MouseVideo_get(SpriteObject* self, MethodEnv* env)
{
    return (kit::slots<qxVideoInstanceSlots>(env, self)->m_bMouseVideo != 0);
}

void qxVideo_MouseVideo_set(SpriteObject* self, bool value, MethodEnv* env)
{
    (kit::slots<qxVideoInstanceSlots>(env, self)->m_bMouseVideo = value);
    // The flag is kept even when it can't be applied, as with no player or a player that isn't a
    // Sprite.
    Atom player = vo::playerOf(env, self);
    Atom sprite = kit::definition(env, "lumen.display", "Sprite");
    if (vo::present(player) && kit::objectOf<ClassClosure>(sprite)->isInstance(player)) {
        kit::set(env, api::Member::DisplayObjectContainer_mouseChildren, player, kit::A(value));
        kit::set(env, api::Member::InteractiveObject_mouseEnabled, player, kit::A(value));
    }
}

void qxVideo_ListenZoomPan(SpriteObject* self, MethodEnv* env)
{
    // Does nothing unless the player is a qxMW3SwfVideo, so it has an effect only after InitData
    // has chosen one.
    Atom player = vo::playerOf(env, self);
    if (!vo::present(player) || !kit::isInstanceOf(env, player, ClassNumber::qxMW3SwfVideo))
        return;
    kit::call(env, Member::qxMW3SwfVideo_EnableZoomPan, player);
    vo::listen(env, self, player, "qx_evt_zoom_pan", Member::qxVideo_OnZoomPan);
}

void qxVideo_OnZoomPan(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (!event)
        return;
    Atom e = event->toAtom();
    // The video doesn't move or scale itself: position and scale are handed to the slide
    // container, which applies them.
    kit::call(env, Member::qxSlide_VideoZoomPan, kit::get(env, Member::qxISlideObject_SlideContainer, self->toAtom()),
        kit::get(env, Member::qxZoomPanEvent_XPos, e), kit::get(env, Member::qxZoomPanEvent_YPos, e),
        kit::get(env, Member::qxZoomPanEvent_XScale, e), kit::get(env, Member::qxZoomPanEvent_YScale, e));
}

void qxVideo_LoadImageResource(SpriteObject* self, MethodEnv* env)
{
    // An image record without an address yields empty text, and the load is still started.
    Atom url = kit::textAtom(env,
        kit::textOrEmpty(env,
            kit::getIfAny(env, Member::qdImageData_url,
                kit::slotValue(self, &kit::slots<qxVideoInstanceSlots>(env, self)->m_dataImageData))));
    Atom loader = tapestry::media::newOf(env, "com.brightlane.qx.v3_0.loaders", "qxImageLoader", { url });
    // Stored before the load starts, because HandleImageProgress finds the loader through this
    // field and returns early if it is empty. The listener precedes Load for the same reason:
    // completion may come during the call.
    kit::storeCoerced(self, &kit::slots<qxVideoInstanceSlots>(env, self)->m_ldrImage, loader);
    vo::listen(env, self, loader, "evt_load_complete", Member::qxVideo_HandleImageProgress);
    kit::call(env, Member::qxILoader_Load, loader);
}

void qxVideo_HandleImageProgress(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    qxVideoInstanceSlots* fields = kit::slots<qxVideoInstanceSlots>(env, self);
    Atom loader = kit::slotValue(self, &fields->m_ldrImage);
    if (!vo::present(loader))
        return;
    // The listener is dropped before the outcome is checked, so it goes after a failed load as
    // well as a good one.
    vo::unlisten(env, self, loader, "evt_load_complete", Member::qxVideo_HandleImageProgress);
    if (!atomToBoolean(kit::get(env, Member::qxILoader_LoadSuccess, loader))) {
        tapestry::triggers::trace(env,
            u"ERROR: Unable to load image '"
                + kit::textOrEmpty(
                    env, kit::getIfAny(env, Member::qdImageData_url, kit::slotValue(self, &fields->m_dataImageData))));
        return;
    }
    // m_ldrImage holds the loader and m_loaderImage the picture it produced; layOut scales only
    // the latter.
    Atom poster = kit::get(env, Member::qxSwfLoader_LoaderObj, loader);
    kit::storeCoerced(self, &fields->m_loaderImage, poster);
    // When playback has begun before the image arrives, the poster is kept but not added, so it
    // can't cover the moving picture.
    if (vo::present(poster) && !atomToBoolean(kit::get(env, Member::qxVideo_Playing, self->toAtom()))) {
        quietDisplay(env, poster);
        kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), poster);
    }
    kit::callWithFrame(env, Member::qxVideo_Redraw, self->toAtom());
}

void qxVideo_LoadCaptionData(SpriteObject* self, MethodEnv* env)
{
    // Both paths end in OnCaptionLoadComplete, which gives back the ready count: through the
    // loader's event when there is caption text, directly with a null event when it is missing or
    // empty.
    Atom captions = kit::getIfAny(env, Member::qdVideoData_captions, videoData(env, self));
    if (!kit::isNothing(captions) && !kit::textOf(env, captions).empty()) {
        Atom loader = kit::construct(env, ClassNumber::qxCaptionLoader,
            { kit::textAtom(env, kit::textOf(env, captions)), self->toAtom(),
                kit::get(env, Member::qxISlideObject_SlideContainer, self->toAtom()) });
        // Stored and listened to before Load, so that a completion during the call finds the
        // loader and can remove its listener.
        kit::storeCoerced(self, &kit::slots<qxVideoInstanceSlots>(env, self)->m_oCaptionLoader, loader);
        vo::listen(env, self, loader, "captions_loaded", Member::qxVideo_OnCaptionLoadComplete);
        kit::call(env, Member::qxILoader_Load, loader);
        return;
    }
    kit::call(env, Member::qxVideo_OnCaptionLoadComplete, self->toAtom(), nullObjectAtom);
}

void qxVideo_OnCaptionLoadComplete(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // Empty when there were no captions to load; then there is no listener to remove and only the
    // ready count changes.
    Atom loader = kit::slotValue(self, &kit::slots<qxVideoInstanceSlots>(env, self)->m_oCaptionLoader);
    if (vo::present(loader))
        vo::unlisten(env, self, loader, "captions_loaded", Member::qxVideo_OnCaptionLoadComplete);
    vo::decrementReady(env, self);
}

bool qxVideo_DisplayCaptions_get(SpriteObject* self, MethodEnv* env)
{
    // Captions need the video on the stage and not yet complete; both are checked before the
    // player is looked at.
    if (!atomToBoolean(kit::get(env, Member::qxSprite_OnStage, self->toAtom()))
        || kit::slots<qxVideoInstanceSlots>(env, self)->m_bVideoComplete)
        return false;
    Atom player = vo::playerOf(env, self);
    // Only a qxStageVideo player can be suspended and so hide the captions. With any other player,
    // or none, the stage and completion checks alone decide.
    bool suspended = vo::present(player) && kit::isInstanceOf(env, player, ClassNumber::qxStageVideo)
        && atomToBoolean(kit::get(env, Member::qxStageVideo_Suspended, player));
    return !suspended;
}

} // namespace mvmplus::courseplayer::compiled
