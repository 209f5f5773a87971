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

#include "courseplayer/media/HlsSupport.h"
#include "generated/courseplayer/media/qxFLVData.h"
#include "generated/courseplayer/media/qxHLSVideo.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace {

namespace hl = tapestry::media::hls;
namespace hsk = tapestry::media::video;
namespace rt = tapestry::triggers;
using tapestry::SpriteObject;

// Frames a seek waits for the stream's acknowledgement once its segments are parsed.
constexpr int32_t kSeekNotifyFrames = 5;

Atom seekIndex(MethodEnv* env, SpriteObject* self) { return rt::field(env, self, "m_oHLSIndex"); }

int32_t seekFileCount(MethodEnv* env, SpriteObject* self)
{
    Atom index = seekIndex(env, self);
    return hsk::present(index) ? atomToInt32(rt::getProperty(env, index, "FileCount")) : 0;
}

bool seekEntryLoaded(MethodEnv* env, SpriteObject* self, int32_t i)
{
    Atom entry = rt::callMethod(env, seekIndex(env, self), "GetFileByIndex", { rt::Ai(env, i) });
    return hsk::present(entry) && rt::flag(env, entry, "Loaded");
}

// The needed segments are parsed: the append follows once the stream has acknowledged.
void seekLoaded(MethodEnv* env, SpriteObject* self)
{
    hsk::setBool(env, self, "m_bSeekLoaded", true);
    if (hsk::boolField(env, self, "m_bSeekNotify"))
        qxHLSVideo_AppendSeekData(self, env);
}

// The next segment after the current one; none left means the seek goes on with what it has.
void seekLoadNext(MethodEnv* env, SpriteObject* self)
{
    int32_t next = hsk::intField(env, self, "m_nCurFile") + 1;
    if (next >= seekFileCount(env, self)) {
        seekLoaded(env, self);
        return;
    }
    qxHLSVideo_LoadVideoIndex(self, next, env);
}

BaseObject* seekTagList(MethodEnv* env, SpriteObject* self)
{
    Atom parser = rt::field(env, self, "m_oHLSVideoParser");
    return hsk::present(parser) ? rt::objectOf<BaseObject>(rt::getProperty(env, parser, "FLVData")) : nullptr;
}

} // namespace

} // namespace mvmplus::courseplayer::compiled

namespace tapestry::media::hls {

void continueSeek(MethodEnv* env, BaseObject* player)
{
    auto* self = static_cast<SpriteObject*>(player);
    namespace pv = tapestry::media::video;
    if (pv::intField(env, self, "m_nCurFile") < pv::intField(env, self, "m_nSeekEndIndex"))
        mvmplus::courseplayer::compiled::seekLoadNext(env, self);
    else
        mvmplus::courseplayer::compiled::seekLoaded(env, self);
}

void waitForSeekNotify(MethodEnv* env, BaseObject* player)
{
    namespace pv = tapestry::media::video;
    auto* self = static_cast<SpriteObject*>(player);
    if (!pv::boolField(env, self, "m_bSeekLoaded") || pv::boolField(env, self, "m_bSeekNotify"))
        return;
    int32_t waited = pv::intField(env, self, "m_nSeekWaitFrames") + 1;
    pv::setInt(env, self, "m_nSeekWaitFrames", waited);
    if (waited < mvmplus::courseplayer::compiled::kSeekNotifyFrames)
        return;
    pv::setBool(env, self, "m_bSeekNotify", true);
    mvmplus::courseplayer::compiled::qxHLSVideo_AppendSeekData(self, env);
}

} // namespace tapestry::media::hls

namespace mvmplus::courseplayer::compiled {

void qxHLSVideo_SeekTo(SpriteObject* self, int32_t position, MethodEnv* env)
{
    if (!qxHLSVideo_IsLoadComplete_get(self, env) || seekFileCount(env, self) == 0)
        return;
    int32_t pos = position < 0 ? 0 : position;
    hsk::setInt(env, self, "m_nPositionOffset", pos);
    hsk::setBool(env, self, "m_bSeeking", true);
    Atom index = seekIndex(env, self);
    Atom holder = rt::callMethod(env, index, "GetFileByPosition", { rt::num(env, pos / 1000.0) });
    int32_t b = hsk::present(holder) ? atomToInt32(rt::getProperty(env, holder, "Index")) : 0;
    hsk::setInt(env, self, "m_nSeekStartIndex", b > 0 ? b - 1 : b);
    hsk::setInt(env, self, "m_nSeekEndIndex", b);
    hsk::setInt(env, self, "m_nSeekPosition", pos);
    hsk::setBool(env, self, "m_bSeekNotify", false);
    hsk::setBool(env, self, "m_bSeekLoaded", false);
    hsk::setInt(env, self, "m_nSeekWaitFrames", 0);
    Atom stream = rt::field(env, self, "m_oNetStream");
    if (hsk::present(stream))
        rt::callMethod(env, stream, "seek", { rt::num(env, 0) });

    int32_t start = hsk::intField(env, self, "m_nSeekStartIndex");
    if (seekEntryLoaded(env, self, start)) {
        if (seekEntryLoaded(env, self, b)) {
            seekLoaded(env, self);
            return;
        }
        if (hsk::boolField(env, self, "m_bLoadingSegment"))
            qxHLSVideo_CancelSegmentLoad(self, env);
        seekLoadNext(env, self);
        return;
    }
    if (hsk::boolField(env, self, "m_bLoadingSegment"))
        qxHLSVideo_CancelSegmentLoad(self, env);
    for (int32_t i = 0; i < seekFileCount(env, self); ++i) {
        Atom entry = rt::callMethod(env, index, "GetFileByIndex", { rt::Ai(env, i) });
        rt::setProperty(env, entry, "Loaded", falseAtom);
    }
    Atom parser = rt::field(env, self, "m_oHLSVideoParser");
    if (hsk::present(parser))
        rt::callMethod(env, parser, "Reset");
    rt::setField(env, self, "m_arrSegmentTagEnds", rt::newArray(env));
    qxHLSVideo_LoadVideoIndex(self, start, env);
}

void qxHLSVideo_OnNetStreamStatus(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom info = event ? rt::getProperty(env, event->toAtom(), "info") : nullObjectAtom;
    if (hsk::textMember(env, info, "code") != u"NetStream.Seek.Notify")
        return;
    hsk::setBool(env, self, "m_bSeekNotify", true);
    if (hsk::boolField(env, self, "m_bSeekLoaded"))
        qxHLSVideo_AppendSeekData(self, env);
}

void qxHLSVideo_AppendSeekData(SpriteObject* self, MethodEnv* env)
{
    // A notify of a seek that has already completed (or of none) appends nothing more.
    if (!hsk::boolField(env, self, "m_bSeeking"))
        return;
    Atom stream = rt::field(env, self, "m_oNetStream");
    if (hsk::present(stream))
        rt::callMethod(env, stream, "appendBytesAction", { rt::textAtom(env, "resetSeek") });
    int32_t target = hsk::intField(env, self, "m_nSeekPosition");
    BaseObject* list = seekTagList(env, self);
    ByteArrayObject* burst = hl::newBytes(env);
    int32_t e = 0;
    if (list) {
        Atom tags = rt::field(env, list, "m_arrFLVTags");
        int32_t n = int32_t(rt::lengthOf(env, tags));
        int32_t k = qxFLVData_FindKeyFrameByPosition(list, target, env);
        e = qxFLVData_FindVideoTagByPosition(list, target, k < 0 ? 0 : k, env);
        uint32_t stamp = uint32_t(target);
        if (e < 0)
            e = n;
        else
            stamp = atomToUint32(rt::getProperty(env, rt::itemOf(env, tags, uint32_t(e)), "timestamp"));
        hsk::setInt(env, self, "m_nPositionOffset", int32_t(stamp));
        for (int32_t i = k < 0 ? e : k; i < e; ++i) {
            Atom tag = rt::itemOf(env, tags, uint32_t(i));
            if (!atomIsObject(tag) || atomIsNullOrUndefined(tag)
                || atomToInt32(rt::getProperty(env, tag, "tagType")) != 9)
                continue;
            Atom time = rt::getProperty(env, tag, "timestamp");
            Atom offset = rt::getProperty(env, tag, "avcCompositionTimeOffset");
            rt::setProperty(env, tag, "timestamp", hl::uintValue(env, stamp));
            if (i > k)
                rt::setProperty(env, tag, "avcCompositionTimeOffset", rt::Ai(env, 0));
            rt::callMethod(env, tag, "write", { burst->toAtom() });
            rt::setProperty(env, tag, "timestamp", time);
            rt::setProperty(env, tag, "avcCompositionTimeOffset", offset);
        }
    } else {
        hsk::setInt(env, self, "m_nPositionOffset", target);
    }
    if (hsk::present(stream))
        rt::callMethod(env, stream, "appendBytes", { burst->toAtom() });
    hsk::setInt(env, self, "m_nCurFLVTag", e);
    hsk::setBool(env, self, "m_bAudioHeaderAdded", false);
    qxHLSVideo_AppendVideoData(self, false, env);
    hsk::setBool(env, self, "m_bSeeking", false);
}

} // namespace mvmplus::courseplayer::compiled
