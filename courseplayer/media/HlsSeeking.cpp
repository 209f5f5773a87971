// Seeking of the HLS player: the stream cannot jump, so the player makes sure the segment that
// holds the target and the one before it are parsed, has the stream drop what it holds, and
// appends the tags from the last sequence header at or before the target up to the target, all
// stamped with the target's time, then the rest of the list. The seek completes when both the
// segments are parsed and the stream has acknowledged it, whichever comes second.
//
// Decided where the reader is open: a seek on an empty playlist is refused; a seek that has no
// segment left to request (the request it cancelled was for the last one) completes with the tags
// at hand; without a sequence header at or before the target nothing is sent ahead of the target's
// tag, and without a video tag at or after it the burst runs to the end of the list, stamped with
// the target. A stream that never acknowledges (one with no buffer time sends no status at all)
// is waited for five frames after the segments are parsed.

#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/media/HlsSupport.h"
#include "generated/api/ApiLibrary/Ids/NetStatusEvent.h"
#include "generated/api/ApiLibrary/Ids/NetStream.h"
#include "generated/courseplayer/library/Ids/qxILoader.h"
#include "generated/courseplayer/media/Ids/FLVTag.h"
#include "generated/courseplayer/media/Ids/FLVTagVideo.h"
#include "generated/courseplayer/media/Ids/qxFLVData.h"
#include "generated/courseplayer/media/Ids/qxFileInfo.h"
#include "generated/courseplayer/media/Ids/qxHLSIndexData.h"
#include "generated/courseplayer/media/Ids/qxHLSVideo.h"
#include "generated/courseplayer/media/Ids/qxHLSVideoParser.h"
#include "generated/courseplayer/media/Slots/qxFLVData.h"
#include "generated/courseplayer/media/Slots/qxFileInfo.h"
#include "generated/courseplayer/media/Slots/qxHLSVideo.h"
#include "generated/courseplayer/media/qxFLVData.h"
#include "generated/courseplayer/media/qxHLSVideo.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace hl = tapestry::media::hls;
namespace hsk = tapestry::media::video;
using tapestry::SpriteObject;

// Frames a seek waits for the stream's acknowledgement once its segments are parsed.
constexpr int32_t kSeekNotifyFrames = 5;

Atom seekIndex(MethodEnv* env, SpriteObject* self)
{
    return kit::slotValue(self, &kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_oHLSIndex);
}

int32_t seekFileCount(MethodEnv* env, SpriteObject* self)
{
    Atom index = seekIndex(env, self);
    return hsk::present(index) ? atomToInt32(kit::get(env, Member::qxHLSIndexData_FileCount, index)) : 0;
}

bool seekEntryLoaded(MethodEnv* env, SpriteObject* self, int32_t i)
{
    Atom entry = kit::call(env, Member::qxHLSIndexData_GetFileByIndex, seekIndex(env, self), kit::Ai(env, i));
    return hsk::present(entry)
        && atomToBoolean(
            kit::fieldOf(env, entry, TAPESTRY_SLOT(mvmplus::courseplayer::qxFileInfoInstanceSlots, Loaded)));
}

// The needed segments are parsed: the append follows once the stream has acknowledged.
void seekLoaded(MethodEnv* env, SpriteObject* self)
{
    (kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_bSeekLoaded = true);
    if (kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_bSeekNotify)
        qxHLSVideo_AppendSeekData(self, env);
}

// The next segment after the current one; none left means the seek goes on with what it has.
void seekLoadNext(MethodEnv* env, SpriteObject* self)
{
    int32_t next = kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_nCurFile + 1;
    if (next >= seekFileCount(env, self)) {
        seekLoaded(env, self);
        return;
    }
    qxHLSVideo_LoadVideoIndex(self, next, env);
}

BaseObject* seekTagList(MethodEnv* env, SpriteObject* self)
{
    Atom parser = kit::slotValue(self, &kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_oHLSVideoParser);
    return hsk::present(parser) ? kit::objectOf<BaseObject>(kit::get(env, Member::qxHLSVideoParser_FLVData, parser))
                                : nullptr;
}

} // namespace

} // namespace mvmplus::courseplayer::compiled

namespace tapestry::media::hls {

void continueSeek(MethodEnv* env, BaseObject* player)
{
    auto* self = static_cast<SpriteObject*>(player);
    namespace pv = tapestry::media::video;
    if (kit::slots<mvmplus::courseplayer::qxHLSVideoInstanceSlots>(env, self)->m_nCurFile
        < kit::slots<mvmplus::courseplayer::qxHLSVideoInstanceSlots>(env, self)->m_nSeekEndIndex)
        mvmplus::courseplayer::compiled::seekLoadNext(env, self);
    else
        mvmplus::courseplayer::compiled::seekLoaded(env, self);
}

void waitForSeekNotify(MethodEnv* env, BaseObject* player)
{
    namespace pv = tapestry::media::video;
    auto* self = static_cast<SpriteObject*>(player);
    mvmplus::courseplayer::qxHLSVideoInstanceSlots* fields
        = kit::slots<mvmplus::courseplayer::qxHLSVideoInstanceSlots>(env, self);
    if (!fields->m_bSeekLoaded || fields->m_bSeekNotify)
        return;
    int32_t waited = fields->m_nSeekWaitFrames + 1;
    fields->m_nSeekWaitFrames = waited;
    if (waited < mvmplus::courseplayer::compiled::kSeekNotifyFrames)
        return;
    fields->m_bSeekNotify = true;
    mvmplus::courseplayer::compiled::qxHLSVideo_AppendSeekData(self, env);
}

} // namespace tapestry::media::hls

namespace mvmplus::courseplayer::compiled {

void qxHLSVideo_SeekTo(SpriteObject* self, int32_t position, MethodEnv* env)
{
    qxHLSVideoInstanceSlots* fields = kit::slots<qxHLSVideoInstanceSlots>(env, self);
    if (!qxHLSVideo_IsLoadComplete_get(self, env) || seekFileCount(env, self) == 0)
        return;
    int32_t pos = position < 0 ? 0 : position;
    fields->m_nPositionOffset = pos;
    fields->m_bSeeking = true;
    Atom index = seekIndex(env, self);
    Atom holder = kit::call(env, Member::qxHLSIndexData_GetFileByPosition, index, kit::num(env, pos / 1000.0));
    int32_t b = hsk::present(holder)
        ? atomToInt32(kit::fieldOf(env, holder, TAPESTRY_SLOT(qxFileInfoInstanceSlots, Index)))
        : 0;
    fields->m_nSeekStartIndex = b > 0 ? b - 1 : b;
    fields->m_nSeekEndIndex = b;
    fields->m_nSeekPosition = pos;
    fields->m_bSeekNotify = false;
    fields->m_bSeekLoaded = false;
    fields->m_nSeekWaitFrames = 0;
    Atom stream = kit::slotValue(self, &fields->m_oNetStream);
    if (hsk::present(stream))
        kit::call(env, api::Member::NetStream_seek, stream, kit::num(env, 0));

    int32_t start = fields->m_nSeekStartIndex;
    if (seekEntryLoaded(env, self, start)) {
        if (seekEntryLoaded(env, self, b)) {
            seekLoaded(env, self);
            return;
        }
        if (fields->m_bLoadingSegment)
            qxHLSVideo_CancelSegmentLoad(self, env);
        seekLoadNext(env, self);
        return;
    }
    if (fields->m_bLoadingSegment)
        qxHLSVideo_CancelSegmentLoad(self, env);
    for (int32_t i = 0; i < seekFileCount(env, self); ++i) {
        Atom entry = kit::call(env, Member::qxHLSIndexData_GetFileByIndex, index, kit::Ai(env, i));
        kit::setFieldOf(env, entry, TAPESTRY_SLOT(qxFileInfoInstanceSlots, Loaded), falseAtom);
    }
    Atom parser = kit::slotValue(self, &fields->m_oHLSVideoParser);
    if (hsk::present(parser))
        kit::call(env, Member::qxHLSVideoParser_Reset, parser);
    kit::storeCoerced(self, &fields->m_arrSegmentTagEnds, kit::newArray(env));
    qxHLSVideo_LoadVideoIndex(self, start, env);
}

void qxHLSVideo_OnNetStreamStatus(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom info = event ? kit::get(env, api::Member::NetStatusEvent_info, event->toAtom()) : nullObjectAtom;
    if (kit::textOrEmpty(env, kit::dynamicPropertyIfAny(env, info, "code")) != u"NetStream.Seek.Notify")
        return;
    (kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_bSeekNotify = true);
    if (kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_bSeekLoaded)
        qxHLSVideo_AppendSeekData(self, env);
}

void qxHLSVideo_AppendSeekData(SpriteObject* self, MethodEnv* env)
{
    qxHLSVideoInstanceSlots* fields = kit::slots<qxHLSVideoInstanceSlots>(env, self);
    // A notify of a seek that has already completed (or of none) appends nothing more.
    if (!fields->m_bSeeking)
        return;
    Atom stream = kit::slotValue(self, &fields->m_oNetStream);
    if (hsk::present(stream))
        kit::call(env, api::Member::NetStream_appendBytesAction, stream, kit::textAtom(env, "resetSeek"));
    int32_t target = fields->m_nSeekPosition;
    BaseObject* list = seekTagList(env, self);
    ByteArrayObject* burst = hl::newBytes(env);
    int32_t e = 0;
    if (list) {
        Atom tags = kit::fieldOf(env, list->toAtom(), TAPESTRY_SLOT(qxFLVDataInstanceSlots, m_arrFLVTags));
        int32_t n = int32_t(kit::lengthOf(env, tags));
        int32_t k = qxFLVData_FindKeyFrameByPosition(list, target, env);
        e = qxFLVData_FindVideoTagByPosition(list, target, k < 0 ? 0 : k, env);
        uint32_t stamp = uint32_t(target);
        if (e < 0)
            e = n;
        else
            stamp = atomToUint32(kit::get(env, Member::FLVTag_timestamp, kit::itemOf(env, tags, uint32_t(e))));
        fields->m_nPositionOffset = int32_t(stamp);
        for (int32_t i = k < 0 ? e : k; i < e; ++i) {
            Atom tag = kit::itemOf(env, tags, uint32_t(i));
            if (!atomIsObject(tag) || atomIsNullOrUndefined(tag)
                || atomToInt32(kit::get(env, Member::FLVTag_tagType, tag)) != 9)
                continue;
            Atom time = kit::get(env, Member::FLVTag_timestamp, tag);
            Atom offset = kit::get(env, Member::FLVTagVideo_avcCompositionTimeOffset, tag);
            kit::set(env, Member::FLVTag_timestamp, tag, hl::uintValue(env, stamp));
            if (i > k)
                kit::set(env, Member::FLVTagVideo_avcCompositionTimeOffset, tag, kit::Ai(env, 0));
            kit::call(env, Member::FLVTag_write, tag, burst->toAtom());
            kit::set(env, Member::FLVTag_timestamp, tag, time);
            kit::set(env, Member::FLVTagVideo_avcCompositionTimeOffset, tag, offset);
        }
    } else {
        fields->m_nPositionOffset = target;
    }
    if (hsk::present(stream))
        kit::call(env, api::Member::NetStream_appendBytes, stream, burst->toAtom());
    fields->m_nCurFLVTag = e;
    fields->m_bAudioHeaderAdded = false;
    qxHLSVideo_AppendVideoData(self, false, env);
    fields->m_bSeeking = false;
}

} // namespace mvmplus::courseplayer::compiled
