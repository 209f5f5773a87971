// Video that spans several slides: the course's registry (one HLS player per spanning video, by
// id), each slide's span cut into its video segments with timer segments in the gaps, and the
// span's playhead (the video's own, or the course clock during a timer segment), play, pause and
// seek, the hand-over from segment to segment (a video re-sought only when it is more than 200 ms
// off) and the frame's video area shown or hidden.

#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/media/VideoSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/media/Ids/qxHLSVideo.h"
#include "generated/courseplayer/media/Ids/qxIVideo.h"
#include "generated/courseplayer/media/Ids/qxSlideSpan.h"
#include "generated/courseplayer/media/Ids/qxSpanSegment.h"
#include "generated/courseplayer/media/Ids/qxSpanningVideos.h"
#include "generated/courseplayer/media/Scripts.h"
#include "generated/courseplayer/media/Slots/qxSlideSpan.h"
#include "generated/courseplayer/media/Slots/qxSpanSegment.h"
#include "generated/courseplayer/media/Slots/qxSpanningVideos.h"
#include "generated/courseplayer/media/qxSlideSpan.h"
#include "generated/courseplayer/media/qxSpanSegment.h"
#include "generated/courseplayer/media/qxSpanningVideos.h"
#include "generated/courseplayer/model/Ids/qdSlideSpan.h"
#include "generated/courseplayer/model/Ids/qdSpanSegment.h"
#include "generated/courseplayer/model/Ids/qdSpanningVideos.h"
#include "generated/courseplayer/model/Ids/qdVideoRef.h"
#include "generated/courseplayer/model/Slots/qdSlideSpan.h"
#include "generated/courseplayer/model/Slots/qdSpanSegment.h"
#include "generated/courseplayer/model/Slots/qdSpanningVideos.h"
#include "generated/courseplayer/model/Slots/qdVideoRef.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cstdlib>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace sp = tapestry::media::video;
using tapestry::SpriteObject;

constexpr int32_t kSpanSyncToleranceMs = 200;

// One reading means little by itself. The span uses differences between two readings to tell how
// long a timer segment has been running.
int32_t spanClock(MethodEnv* env)
{
    return sp::toInt(kit::toNumber(kit::callStatic(env, Member::qxUtils_static_GetTime)));
}

Atom spanSegments(MethodEnv* env, SpriteObject* self)
{
    return kit::slotValue(self, &kit::slots<qxSlideSpanInstanceSlots>(env, self)->m_arrSegments);
}
uint32_t spanSegmentCount(MethodEnv* env, SpriteObject* self)
{
    Atom list = spanSegments(env, self);
    return sp::present(list) ? kit::lengthOf(env, list) : 0;
}
Atom spanSegmentAt(MethodEnv* env, SpriteObject* self, int32_t i)
{
    // An index outside the list gives null instead of an error. This matters because m_nCurSegment
    // can be -1 after a seek in a span without segments, and the helpers below accept a null
    // segment.
    if (i < 0 || uint32_t(i) >= spanSegmentCount(env, self))
        return nullObjectAtom;
    return kit::itemOf(env, spanSegments(env, self), uint32_t(i));
}
Atom spanCurrent(MethodEnv* env, SpriteObject* self)
{
    return spanSegmentAt(env, self, kit::slots<qxSlideSpanInstanceSlots>(env, self)->m_nCurSegment);
}

// A segment's (or a video's) whole-number property, 0 without one.
int32_t segInt(MethodEnv* env, Atom segment, const auto& property)
{
    return sp::present(segment) ? atomToInt32(kit::get(env, property, segment)) : 0;
}
// No segment counts as "not a video", so callers fall into their timer branch when the current
// index points at nothing.
bool segIsVideo(MethodEnv* env, Atom segment)
{
    return sp::present(segment) && atomToBoolean(kit::get(env, Member::qxSpanSegment_VideoSegment, segment));
}

// The registry's video of the segment (null when it names none).
Atom segVideo(MethodEnv* env, SpriteObject* self, Atom segment)
{
    Atom videos = kit::slotValue(self, &kit::slots<qxSlideSpanInstanceSlots>(env, self)->m_oSpanningVideos);
    if (!sp::present(videos) || !sp::present(segment))
        return nullObjectAtom;
    return kit::call(
        env, Member::qxSpanningVideos_GetVideoById, videos, kit::get(env, Member::qxSpanSegment_VideoId, segment));
}

int32_t videoPlayhead(MethodEnv* env, Atom video)
{
    return sp::present(video) ? atomToInt32(kit::get(env, Member::qxIVideo_PlayHeadTime, video)) : 0;
}

// The span position a video segment stands at: its start plus how far the video is past the
// segment's video time.
int32_t impliedPosition(MethodEnv* env, Atom segment, Atom video)
{
    // With a start of 5000, a video time of 20000 and a playhead of 21500, the span stands at 5000
    // + 21500 - 20000 = 6500. The sum is done in double so that it cannot overflow before it is
    // cut to a whole number. SeekTo uses the reverse formula.
    return sp::toInt(double(segInt(env, segment, Member::qxSpanSegment_StartTime)) + videoPlayhead(env, video)
        - segInt(env, segment, Member::qxSpanSegment_VideoTime));
}

template <class Method, class... Arguments>
void callIfVideo(MethodEnv* env, Atom video, const Method& method, Arguments... arguments)
{
    // A segment may name a video the registry does not have. Its player is then null and the call
    // is left out, so play, pause and seek need no checks of their own.
    if (sp::present(video))
        kit::call(env, method, video, arguments...);
}

// Switches the per-frame check on or off. Both directions get their handler from the same
// boundHandler call, because a listener is removed by naming the function it was added with.
void onFrames(MethodEnv* env, SpriteObject* self, bool on)
{
    Atom handler = sp::boundHandler(env, self, Member::qxSlideSpan_UpdateSegment);
    if (on)
        kit::call(env, api::Member::EventDispatcher_addEventListener, self->toAtom(), kit::textAtom(env, "enterFrame"),
            handler);
    else
        kit::call(env, api::Member::EventDispatcher_removeEventListener, self->toAtom(),
            kit::textAtom(env, "enterFrame"), handler);
}

} // namespace

void script_qxSpanningVideo_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(
        self, env, { ClassNumber::qxSpanningVideos, ClassNumber::qxSpanSegment, ClassNumber::qxSlideSpan });
}

// ---- the registry ----

void qxSpanningVideos_classInit(ClassClosure*, MethodEnv*) { }

// InitData reads the three slots back, so they must be filled first, and the plain object that
// maps ids to players must already exist.
void qxSpanningVideos_constructor(BaseObject* self, Atom handler, Atom data, MethodEnv* env)
{
    qxSpanningVideosInstanceSlots* fields = kit::slots<qxSpanningVideosInstanceSlots>(env, self);
    kit::storeCoerced(self, &fields->m_oActionHandler, handler);
    kit::storeCoerced(self, &fields->m_dataSpanningVideos, data);
    kit::storeCoerced(self, &fields->m_listVideos, kit::newPlainObject(env));
    qxSpanningVideos_InitData(self, env);
}

void qxSpanningVideos_InitData(BaseObject* self, MethodEnv* env)
{
    qxSpanningVideosInstanceSlots* fields = kit::slots<qxSpanningVideosInstanceSlots>(env, self);
    Atom handler = kit::slotValue(self, &fields->m_oActionHandler);
    Atom data = kit::slotValue(self, &fields->m_dataSpanningVideos);
    Atom list = kit::slotValue(self, &fields->m_listVideos);
    Atom videos = kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSpanningVideosInstanceSlots, videos));
    // A missing list is treated like an empty one. One player is made per entry, and spans that
    // name the same id share it.
    for (uint32_t i = 0; sp::present(videos) && i < kit::lengthOf(env, videos); ++i) {
        Atom reference = kit::itemOf(env, videos, i);
        Atom video = kit::construct(env, ClassNumber::qxHLSVideo,
            { handler, kit::fieldIfAny(env, reference, TAPESTRY_SLOT(qdVideoRefInstanceSlots, videodata)) });
        // The key is the id as text, with a missing id stored under the empty text. If two entries
        // carry the same id, the later one replaces the earlier.
        kit::setDynamicProperty(env, list,
            kit::newText(env,
                kit::textOrEmpty(env, kit::fieldIfAny(env, reference, TAPESTRY_SLOT(qdVideoRefInstanceSlots, id)))),
            video);
    }
    // The spans are built after the players are registered, so a span handed to its slide can
    // already find its videos by id.
    Atom spans = kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSpanningVideosInstanceSlots, slidespans));
    // The new span is not kept in this registry: it gets the registry as an argument and hands
    // itself to its slide in its own InitData.
    for (uint32_t i = 0; sp::present(spans) && i < kit::lengthOf(env, spans); ++i)
        kit::construct(env, ClassNumber::qxSlideSpan, { handler, self->toAtom(), kit::itemOf(env, spans, i) });
}

Atom qxSpanningVideos_GetVideoById(BaseObject* self, String* id, MethodEnv* env)
{
    Atom list = kit::slotValue(self, &kit::slots<qxSpanningVideosInstanceSlots>(env, self)->m_listVideos);
    // A null id is looked up as the text "null", the way a script turns null into a property name.
    // A segment without an id therefore normally finds no video.
    String* key = id ? id : kit::newText(env, "null");
    if (!sp::present(list) || !kit::hasDynamicProperty(env, list, key))
        return nullObjectAtom;
    Atom video = kit::dynamicProperty(env, list, key);
    // A property that is there but holds nothing usable also comes back as null, so callers have
    // one kind of "no video" to test for.
    return sp::present(video) ? video : nullObjectAtom;
}

// ---- segments ----

void qxSpanSegment_classInit(ClassClosure*, MethodEnv*) { }

// Makes one of two kinds of segment. With data it is a video segment, and start and duration come
// from the data instead of the arguments. Without data it is a timer segment that fills the given
// stretch of the span.
void qxSpanSegment_constructor(BaseObject* self, Atom data, int32_t start, int32_t duration, MethodEnv* env)
{
    qxSpanSegmentInstanceSlots* fields = kit::slots<qxSpanSegmentInstanceSlots>(env, self);
    kit::storeCoerced(self, &fields->m_dataSpanSegment, sp::present(data) ? data : nullObjectAtom);
    if (sp::present(data)) {
        qxSpanSegment_InitData(self, env);
        return;
    }
    tapestry::triggers::trace(env, u"Timer");
    fields->m_nStartTime = start;
    fields->m_nDuration = duration;
}

void qxSpanSegment_InitData(BaseObject* self, MethodEnv* env)
{
    qxSpanSegmentInstanceSlots* fields = kit::slots<qxSpanSegmentInstanceSlots>(env, self);
    Atom data = kit::slotValue(self, &fields->m_dataSpanSegment);
    tapestry::triggers::trace(env, u"Video");
    // The presence of data is what makes a segment a video segment; its id is not checked here.
    // The kind decides whether the playhead is asked of a player or worked out from the clock.
    fields->m_bVideoSegment = true;
    (fields->m_nStartTime = sp::intOf(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSpanSegmentInstanceSlots, start))));
    (fields->m_nDuration = sp::intOf(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSpanSegmentInstanceSlots, duration))));
    kit::storeCoerced(self, &fields->m_strVideoId,
        kit::textAtom(
            env, kit::textOrEmpty(env, kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSpanSegmentInstanceSlots, id)))));
    (fields->m_nVideoTime
        = sp::intOf(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSpanSegmentInstanceSlots, videotime))));
}

// Counted from the start of the span, not of the video. The matching place inside the video is
// VideoTime.
int32_t qxSpanSegment_StartTime_get(BaseObject* self, MethodEnv* env)
{
    return kit::slots<qxSpanSegmentInstanceSlots>(env, self)->m_nStartTime;
}
int32_t qxSpanSegment_Duration_get(BaseObject* self, MethodEnv* env)
{
    return kit::slots<qxSpanSegmentInstanceSlots>(env, self)->m_nDuration;
}
String* qxSpanSegment_VideoId_get(BaseObject* self, MethodEnv* env)
{
    return kit::textOrNull(env, kit::slotValue(self, &kit::slots<qxSpanSegmentInstanceSlots>(env, self)->m_strVideoId));
}
// Where in the video this segment begins. One video can serve several segments or slides, each
// with its own VideoTime.
int32_t qxSpanSegment_VideoTime_get(BaseObject* self, MethodEnv* env)
{
    return kit::slots<qxSpanSegmentInstanceSlots>(env, self)->m_nVideoTime;
}
bool qxSpanSegment_VideoSegment_get(BaseObject* self, MethodEnv* env)
{
    return (kit::slots<qxSpanSegmentInstanceSlots>(env, self)->m_bVideoSegment != 0);
}

// ---- the slide span ----

void qxSlideSpan_classInit(ClassClosure*, MethodEnv*) { }

void qxSlideSpan_constructor(SpriteObject* self, Atom handler, BaseObject* videos, Atom data, MethodEnv* env)
{
    qxSlideSpanInstanceSlots* fields = kit::slots<qxSlideSpanInstanceSlots>(env, self);
    kit::constructBase(env, self, {});
    kit::storeCoerced(self, &fields->m_oActionHandler, handler);
    kit::storeCoerced(self, &fields->m_oSpanningVideos, kit::A(videos));
    kit::storeCoerced(self, &fields->m_dataSlideSpan, data);
    // A fresh list per span, filled by InitData. The other slots are set before that call too,
    // since InitData reads the handler and the data from them.
    kit::storeCoerced(self, &fields->m_arrSegments, kit::newArray(env));
    qxSlideSpan_InitData(self, env);
}

// Finds the slide, cuts the span into segments and attaches the span to the slide. Without a
// handler or a matching slide the segments are still built, but the span is attached to nothing.
void qxSlideSpan_InitData(SpriteObject* self, MethodEnv* env)
{
    qxSlideSpanInstanceSlots* fields = kit::slots<qxSlideSpanInstanceSlots>(env, self);
    Atom handler = kit::slotValue(self, &fields->m_oActionHandler);
    Atom data = kit::slotValue(self, &fields->m_dataSlideSpan);
    Atom slide = nullObjectAtom;
    if (sp::present(handler)) {
        Atom scope = kit::construct(env, ClassNumber::qxScopeInfo, { handler });
        slide = kit::call(env, Member::qxActionHandler_GetSlideById, handler,
            kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideSpanInstanceSlots, slideref)), scope, trueAtom);
    }
    kit::storeCoerced(self, &fields->m_oSlide, sp::present(slide) ? slide : nullObjectAtom);
    (fields->m_nDuration = sp::intOf(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideSpanInstanceSlots, duration))));
    Atom list = spanSegments(env, self);
    Atom entries = kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideSpanInstanceSlots, segments));
    // `next` is the end of the segment before. Entries are taken in list order and not sorted, so
    // they are expected in order of their start.
    int32_t next = 0;
    for (uint32_t i = 0; sp::present(entries) && i < kit::lengthOf(env, entries); ++i) {
        Atom segment = kit::construct(env, ClassNumber::qxSpanSegment, { kit::itemOf(env, entries, i) });
        int32_t start = segInt(env, segment, Member::qxSpanSegment_StartTime);
        // With entries 0 to 4000 and 6000 to 9000, the second finds next = 4000, so a timer
        // segment with start 4000 and duration 2000 goes in between. Entries that touch or overlap
        // get none. Just gaps in front of an entry are filled, including one before the first.
        if (next < start)
            kit::push(env, list,
                kit::construct(env, ClassNumber::qxSpanSegment,
                    { nullObjectAtom, kit::Ai(env, next), kit::Ai(env, start - next) }));
        kit::push(env, list, segment);
        next = start + segInt(env, segment, Member::qxSpanSegment_Duration);
    }
    // Done last, so that the slide receives a span whose segments are complete.
    if (sp::present(slide))
        kit::set(env, Member::qxSlide_SpanningVideo, slide, self->toAtom());
}

int32_t qxSlideSpan_Duration_get(SpriteObject* self, MethodEnv* env)
{
    return kit::slots<qxSlideSpanInstanceSlots>(env, self)->m_nDuration;
}

// Without a current segment the answer is empty text. During a timer segment it is that segment's
// own id, which the constructor does not set.
String* qxSlideSpan_CurVideoId_get(SpriteObject* self, MethodEnv* env)
{
    Atom segment = spanCurrent(env, self);
    return kit::textOrNull(
        env, sp::present(segment) ? kit::get(env, Member::qxSpanSegment_VideoId, segment) : kit::textAtom(env, ""));
}

// The playhead has three sources: the player in a video segment, the clock in a running timer
// segment, and the stored resume time in a stopped one. A video segment asks its player even while
// paused.
int32_t qxSlideSpan_PlayHeadTime_get(SpriteObject* self, MethodEnv* env)
{
    qxSlideSpanInstanceSlots* fields = kit::slots<qxSlideSpanInstanceSlots>(env, self);
    Atom segment = spanCurrent(env, self);
    if (segIsVideo(env, segment)) {
        Atom video = kit::slotValue(self, &fields->m_oCurVideo);
        // The player is looked up on first need, for instance when the playhead is asked for
        // before the first PlaySpan or SeekTo, and is then kept as the current video.
        if (!sp::present(video)) {
            video = segVideo(env, self, segment);
            kit::storeCoerced(self, &fields->m_oCurVideo, video);
        }
        return impliedPosition(env, segment, video);
    }
    // A running timer segment keeps a start time on the course clock. With a start of 10000 and
    // the clock at 12500 the span stands at 2500.
    if (fields->m_bPlaying)
        return spanClock(env) - fields->m_nStartTime;
    return fields->m_nResumeTime;
}

// Continues from where the span stands: a video segment plays its player on, a timer segment goes
// on from m_nResumeTime. It does not seek, so a jump has to go through SeekTo first.
void qxSlideSpan_PlaySpan(SpriteObject* self, MethodEnv* env)
{
    qxSlideSpanInstanceSlots* fields = kit::slots<qxSlideSpanInstanceSlots>(env, self);
    Atom segment = spanCurrent(env, self);
    // In the timer branch the start time is set back by the time already played. At clock 50000
    // with a resume time of 3000 it becomes 47000, and one second later the playhead reads 51000 -
    // 47000 = 4000.
    if (segIsVideo(env, segment)) {
        Atom video = segVideo(env, self, segment);
        // Stored before ShowFrameVideo is called, because that method takes the video to show from
        // this slot.
        kit::storeCoerced(self, &fields->m_oCurVideo, video);
        callIfVideo(env, video, Member::qxHLSVideo_PlayVideo);
        qxSlideSpan_ShowFrameVideo(self, true, env);
    } else {
        (fields->m_nStartTime = spanClock(env) - fields->m_nResumeTime);
        qxSlideSpan_ShowFrameVideo(self, false, env);
    }
    fields->m_bPlaying = true;
    onFrames(env, self, true);
}

// The frame check goes off first, so that the span no longer changes segments while it is paused.
void qxSlideSpan_PauseSpan(SpriteObject* self, MethodEnv* env)
{
    qxSlideSpanInstanceSlots* fields = kit::slots<qxSlideSpanInstanceSlots>(env, self);
    onFrames(env, self, false);
    // Must be read while m_bPlaying is still true. In a timer segment the playhead would otherwise
    // return the old resume time, and the time played since then would be lost.
    fields->m_nResumeTime = qxSlideSpan_PlayHeadTime_get(self, env);
    callIfVideo(env, kit::slotValue(self, &fields->m_oCurVideo), Member::qxHLSVideo_PauseVideo);
    fields->m_bPlaying = false;
}

// Moves the span to a position without starting it. To play on from there PlaySpan has to follow,
// since it works out a timer segment's clock start from the resume time stored here.
void qxSlideSpan_SeekTo(SpriteObject* self, int32_t position, MethodEnv* env)
{
    qxSlideSpanInstanceSlots* fields = kit::slots<qxSlideSpanInstanceSlots>(env, self);
    // The video that was current is paused first, because the target may lie in another video or
    // in a timer segment.
    callIfVideo(env, kit::slotValue(self, &fields->m_oCurVideo), Member::qxHLSVideo_PauseVideo);
    int32_t duration = fields->m_nDuration;
    // Positions past the end are held to the duration: 12000 in a span of 9000 becomes 9000.
    int32_t resume = position < duration ? position : duration;
    fields->m_nResumeTime = resume;
    int32_t count = int32_t(spanSegmentCount(env, self));
    // The last segment is the answer when the search finds none, as at the very end of the span.
    // In a span without segments this is -1, which spanCurrent turns into null.
    int32_t found = count - 1;
    if (position < 0) {
        found = 0;
    } else {
        for (int32_t i = 0; i < count; ++i) {
            Atom segment = spanSegmentAt(env, self, i);
            int32_t start = segInt(env, segment, Member::qxSpanSegment_StartTime);
            // The start belongs to a segment and the end does not, so with segments 0 to 4000 and
            // 4000 to 6000 the position 4000 selects the second.
            if (start <= resume && resume < start + segInt(env, segment, Member::qxSpanSegment_Duration)) {
                found = i;
                break;
            }
        }
    }
    fields->m_nCurSegment = found;
    Atom segment = spanCurrent(env, self);
    if (!segIsVideo(env, segment)) {
        qxSlideSpan_ShowFrameVideo(self, false, env);
        return;
    }
    Atom video = segVideo(env, self, segment);
    kit::storeCoerced(self, &fields->m_oCurVideo, video);
    // Turns the span position into a place in the video. With a start of 5000, a video time of
    // 20000 and a resume position of 6500, the video is sent to 6500 - 5000 + 20000 = 21500.
    callIfVideo(env, video, Member::qxHLSVideo_SeekTo,
        kit::Ai(env,
            sp::toInt(double(resume) - segInt(env, segment, Member::qxSpanSegment_StartTime)
                + segInt(env, segment, Member::qxSpanSegment_VideoTime))));
    qxSlideSpan_ShowFrameVideo(self, true, env);
}

// Brings the video of a newly reached segment in line with the span and plays it. A video that
// runs on across the border is left alone, which avoids a needless seek on the player.
int32_t qxSlideSpan_PlaySyncVideo(SpriteObject*, BaseObject* segment, Atom video, int32_t position, MethodEnv* env)
{
    Atom seg = kit::A(segment);
    int32_t implied = impliedPosition(env, seg, video);
    // For position 6000, a video that stands at 6150 plays on, as does one at exactly 6200, while
    // one at 6300 is sent back to 6000. The difference is taken in 64 bits so that it cannot
    // overflow.
    if (std::abs(int64_t(implied) - position) > kSpanSyncToleranceMs)
        callIfVideo(env, video, Member::qxHLSVideo_SeekTo,
            kit::Ai(env,
                sp::toInt(double(position) - segInt(env, seg, Member::qxSpanSegment_StartTime)
                    + segInt(env, seg, Member::qxSpanSegment_VideoTime))));
    callIfVideo(env, video, Member::qxHLSVideo_PlayVideo);
    // Read again after the seek and the play call, so the caller gets the position the player now
    // reports, not the one asked for.
    return impliedPosition(env, seg, video);
}

// Asks the action handler to show or hide the frame's video area and, when showing, puts the
// current video into it. m_oCurVideo must be set beforehand.
void qxSlideSpan_ShowFrameVideo(SpriteObject* self, bool show, MethodEnv* env)
{
    Atom handler = kit::slotValue(self, &kit::slots<qxSlideSpanInstanceSlots>(env, self)->m_oActionHandler);
    if (!sp::present(handler))
        return;
    if (!show) {
        kit::call(env, Member::qxActionHandler_ShowFrameVideo, handler, falseAtom, kit::Ai(env, 0), kit::Ai(env, 0));
        return;
    }
    Atom video = kit::slotValue(self, &kit::slots<qxSlideSpanInstanceSlots>(env, self)->m_oCurVideo);
    // The handler is given the video's own width and height, or zeros without a video, and answers
    // with the area to use.
    Atom area = kit::call(env, Member::qxActionHandler_ShowFrameVideo, handler, trueAtom,
        kit::Ai(env, segInt(env, video, Member::qxHLSVideo_VideoWidth)),
        kit::Ai(env, segInt(env, video, Member::qxHLSVideo_VideoHeight)));
    if (!sp::present(area) || !sp::present(video))
        return;
    // The video takes the area's size before it is added. Adding it to the area also takes it out
    // of any earlier parent, as a display object has one parent at a time.
    kit::set(env, api::Member::DisplayObject_width, video, kit::get(env, api::Member::DisplayObject_width, area));
    kit::set(env, api::Member::DisplayObject_height, video, kit::get(env, api::Member::DisplayObject_height, area));
    kit::call(env, api::Member::DisplayObjectContainer_addChild, area, video);
}

// Runs on frames while the span plays and moves on once the playhead has passed the end of the
// current segment. On most calls it leaves at the end test below without changing anything.
void qxSlideSpan_UpdateSegment(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    qxSlideSpanInstanceSlots* fields = kit::slots<qxSlideSpanInstanceSlots>(env, self);
    int32_t count = int32_t(spanSegmentCount(env, self));
    int32_t current = fields->m_nCurSegment;
    if (current >= count)
        return;
    int32_t position = qxSlideSpan_PlayHeadTime_get(self, env);
    Atom segment = spanCurrent(env, self);
    // A position exactly at the segment's end still counts as inside; the change comes with the
    // first frame beyond it.
    if (segInt(env, segment, Member::qxSpanSegment_StartTime) + segInt(env, segment, Member::qxSpanSegment_Duration)
        >= position)
        return;
    Atom video = kit::slotValue(self, &fields->m_oCurVideo);
    // The outgoing video is paused before the next segment is set up. If the next segment uses the
    // same player, PlaySyncVideo starts it again.
    if (current < count - 1 && sp::present(video))
        kit::call(env, Member::qxIVideo_PauseVideo, video);
    // A loop, because a slow frame can jump over a short segment. With ends at 4000, 4100 and
    // 9000, position 4200 leads from the first segment straight to the third.
    while (current < count) {
        Atom at = spanSegmentAt(env, self, current);
        if (segInt(env, at, Member::qxSpanSegment_StartTime) + segInt(env, at, Member::qxSpanSegment_Duration)
            >= position)
            break;
        ++current;
    }
    fields->m_nCurSegment = current;
    if (current < count) {
        Atom next = spanCurrent(env, self);
        if (segIsVideo(env, next)) {
            Atom nextVideo = segVideo(env, self, next);
            // Set before ShowFrameVideo, which would otherwise put the previous video into the
            // area.
            kit::storeCoerced(self, &fields->m_oCurVideo, nextVideo);
            position = qxSlideSpan_PlaySyncVideo(self, kit::objectOf<BaseObject>(next), nextVideo, position, env);
            qxSlideSpan_ShowFrameVideo(self, true, env);
        } else {
            // A timer segment has no picture, so the old video leaves the display list. The
            // current video is then cleared, so a later pause does not reach a player that is no
            // longer part of the segment.
            if (sp::present(video)) {
                Atom parent = kit::get(env, api::Member::DisplayObject_parent, video);
                if (sp::present(parent))
                    kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, video);
            }
            kit::storeCoerced(self, &fields->m_oCurVideo, nullObjectAtom);
            // The timer takes over at the position the span has really reached, not at the
            // segment's start. At clock 80000 and position 4030 the start becomes 75970, so the
            // playhead goes on from 4030 without a jump.
            fields->m_nStartTime = spanClock(env) - position;
            qxSlideSpan_ShowFrameVideo(self, false, env);
        }
        return;
    }
    // The span is over. The index goes back to the last segment so that it names a real one again,
    // the frame check ends, and the resume time is set to the full duration.
    fields->m_nCurSegment = count - 1;
    fields->m_bPlaying = false;
    onFrames(env, self, false);
    (fields->m_nResumeTime = fields->m_nDuration);
}

} // namespace mvmplus::courseplayer::compiled
