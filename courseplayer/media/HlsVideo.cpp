// The HLS player over the course's own reader: a connection without a server and a net stream in
// data-generation mode shown in a Video, the playlist, segments fetched one at a time while the
// stream holds less than ten seconds, each handed to the transport stream reader, and every frame
// the tags that arrived since the last one appended in one call (an AAC sequence header before the
// first audio tag). Tags of segments more than one before the one being played are let go once
// appended, with their segments' loaded marks, so that memory stays bounded by a few segments
// instead of growing with the video; a seek back to them loads them again.

#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/media/HlsSupport.h"
#include "courseplayer/media/SoundSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/NetConnection.h"
#include "generated/api/ApiLibrary/Ids/NetStatusEvent.h"
#include "generated/api/ApiLibrary/Ids/NetStream.h"
#include "generated/api/ApiLibrary/Ids/SoundChannel.h"
#include "generated/api/ApiLibrary/Ids/SoundTransform.h"
#include "generated/api/ApiLibrary/Ids/URLLoader.h"
#include "generated/api/ApiLibrary/Ids/Video.h"
#include "generated/api/ApiLibrary/Slots/URLLoader.h"
#include "generated/courseplayer/library/Ids/qxILoader.h"
#include "generated/courseplayer/media/Ids/FLVTag.h"
#include "generated/courseplayer/media/Ids/qxAudioManager.h"
#include "generated/courseplayer/media/Ids/qxAudioSegment.h"
#include "generated/courseplayer/media/Ids/qxFLVData.h"
#include "generated/courseplayer/media/Ids/qxFileInfo.h"
#include "generated/courseplayer/media/Ids/qxHLSIndexData.h"
#include "generated/courseplayer/media/Ids/qxHLSVideo.h"
#include "generated/courseplayer/media/Ids/qxHLSVideoParser.h"
#include "generated/courseplayer/media/Ids/qxIVideo.h"
#include "generated/courseplayer/media/Ids/qxVideoManager.h"
#include "generated/courseplayer/media/Scripts.h"
#include "generated/courseplayer/media/Slots/FLVTag.h"
#include "generated/courseplayer/media/Slots/qxAudioManager.h"
#include "generated/courseplayer/media/Slots/qxFLVData.h"
#include "generated/courseplayer/media/Slots/qxFileInfo.h"
#include "generated/courseplayer/media/Slots/qxHLSVideo.h"
#include "generated/courseplayer/media/Slots/qxHLSVideoParser.h"
#include "generated/courseplayer/media/Slots/qxVideoManager.h"
#include "generated/courseplayer/media/qxFLVData.h"
#include "generated/courseplayer/media/qxHLSVideo.h"
#include "generated/courseplayer/media/qxHLSVideoParser.h"
#include "generated/courseplayer/model/Ids/qdVideoData.h"
#include "generated/courseplayer/model/Slots/qdVideoData.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace hl = tapestry::media::hls;
namespace hv = tapestry::media::video;
using tapestry::SpriteObject;

// In seconds, the unit of the stream's bufferLength it is compared with in
// qxHLSVideo_CheckVideoState.
constexpr double kBufferAheadSeconds = 10;

Atom hlsStream(MethodEnv* env, SpriteObject* self)
{
    return kit::slotValue(self, &kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_oNetStream);
}
Atom hlsIndex(MethodEnv* env, SpriteObject* self)
{
    return kit::slotValue(self, &kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_oHLSIndex);
}
Atom hlsParser(MethodEnv* env, SpriteObject* self)
{
    return kit::slotValue(self, &kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_oHLSVideoParser);
}

// The demultiplexer's current tag list (a reset replaces it), or null.
BaseObject* hlsTagList(MethodEnv* env, SpriteObject* self)
{
    Atom parser = hlsParser(env, self);
    return hv::present(parser) ? kit::objectOf<BaseObject>(kit::get(env, Member::qxHLSVideoParser_FLVData, parser))
                               : nullptr;
}

// Without a playlist the count is 0, which makes qxHLSVideo_LoadVideoIndex and letGoOfPlayedTags
// return before they ask the playlist for an entry.
int32_t hlsFileCount(MethodEnv* env, SpriteObject* self)
{
    Atom index = hlsIndex(env, self);
    return hv::present(index) ? atomToInt32(kit::get(env, Member::qxHLSIndexData_FileCount, index)) : 0;
}

Atom hlsEntry(MethodEnv* env, SpriteObject* self, int32_t i)
{
    return kit::call(env, Member::qxHLSIndexData_GetFileByIndex, hlsIndex(env, self), kit::Ai(env, i));
}

// Own volume times the course's, or its own without an action handler.
double hlsAppliedVolume(MethodEnv* env, SpriteObject* self)
{
    // The own volume is a fraction and the course's a percentage: 0.5 with a course volume of 80
    // gives 0.4.
    double own = kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_nVolume;
    Atom handler = kit::slotValue(self, &kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_oActionHandler);
    return hv::present(handler) ? own * tapestry::media::playerVolume(env, handler) / 100 : own;
}

void applyHlsVolume(MethodEnv* env, SpriteObject* self)
{
    Atom transform = kit::slotValue(self, &kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_oSoundTransform);
    if (!hv::present(transform))
        return;
    kit::set(env, api::Member::SoundTransform_volume, transform, kit::num(env, hlsAppliedVolume(env, self)));
    // The changed transform is assigned to the stream again so that the new level reaches it.
    // Before the stream exists the level is just kept in the transform.
    Atom stream = hlsStream(env, self);
    if (hv::present(stream))
        kit::set(env, api::Member::NetStream_soundTransform, stream, transform);
}

// The slot is chosen by a pointer to member, and a null string reads as empty, so callers can join
// the results directly.
std::u16string hlsText(MethodEnv* env, SpriteObject* self, String* qxHLSVideoInstanceSlots::*text)
{
    return kit::textOrEmpty(env, kit::slotValue(self, &(kit::slots<qxHLSVideoInstanceSlots>(env, self)->*text)));
}

// ---- letting go of played tags ----

Atom segmentTagEnds(MethodEnv* env, SpriteObject* self)
{
    // Entry j is the length of the tag list right after segment j was parsed, that is, the index
    // one past its last tag. The array is made on first use and may have gaps where segments were
    // not loaded.
    Atom ends = kit::slotValue(self, &kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_arrSegmentTagEnds);
    if (!hv::present(ends)) {
        ends = kit::newArray(env);
        kit::storeCoerced(self, &kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_arrSegmentTagEnds, ends);
    }
    return ends;
}

int32_t tagEndOf(MethodEnv* env, Atom ends, int32_t segment)
{
    // -1 stands for no recorded end, whether the segment is outside the array or its place was not
    // filled. Callers must test for it, since 0 is a possible end.
    if (segment < 0 || uint32_t(segment) >= kit::lengthOf(env, ends))
        return -1;
    Atom end = kit::itemOf(env, ends, uint32_t(segment));
    return kit::isNothing(end) ? -1 : atomToInt32(end);
}

// The packet records of the reader are not read once their units are in the tag list.
void dropReaderRecords(MethodEnv* env, Atom parser)
{
    // The arrays are replaced by empty ones, while the unit and the audio frame still being
    // collected sit in slots of their own and are left alone. The reader can therefore go on in
    // the middle of a unit that runs into the next segment.
    kit::setFieldOf(env, parser, TAPESTRY_SLOT(qxHLSVideoParserInstanceSlots, m_arrTags), kit::newArray(env));
    Atom video = kit::fieldOf(env, parser, TAPESTRY_SLOT(qxHLSVideoParserInstanceSlots, m_oVideoManager));
    if (hv::present(video)) {
        kit::setFieldOf(env, video, TAPESTRY_SLOT(qxVideoManagerInstanceSlots, m_arrTags), kit::newArray(env));
        kit::setFieldOf(env, video, TAPESTRY_SLOT(qxVideoManagerInstanceSlots, m_arrSegments), kit::newArray(env));
    }
    Atom audio = kit::fieldOf(env, parser, TAPESTRY_SLOT(qxHLSVideoParserInstanceSlots, m_oAudioManager));
    if (hv::present(audio))
        kit::setFieldOf(env, audio, TAPESTRY_SLOT(qxAudioManagerInstanceSlots, m_arrAudioSegments), kit::newArray(env));
}

// Tags of segments before the one before the segment being played, already appended, leave the
// list (their places stay, empty, so that every tag keeps its index); their segments count as not
// loaded again.
void letGoOfPlayedTags(MethodEnv* env, SpriteObject* self)
{
    BaseObject* list = hlsTagList(env, self);
    if (!list || hlsFileCount(env, self) == 0)
        return;
    // The play head is in milliseconds; the playlist is asked in seconds.
    double seconds = qxHLSVideo_PlayHeadTime_get(self, env) / 1000.0;
    Atom playing
        = kit::call(env, Member::qxHLSIndexData_GetFileByPosition, hlsIndex(env, self), kit::num(env, seconds));
    if (!hv::present(playing))
        return;
    int32_t current = atomToInt32(kit::fieldOf(env, playing, TAPESTRY_SLOT(qxFileInfoInstanceSlots, Index)));
    // The index of the first tag not yet written to the stream; the tags below it have been passed
    // by qxHLSVideo_AppendVideoData.
    int32_t appended = kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_nCurFLVTag;
    Atom ends = segmentTagEnds(env, self);
    Atom tags = kit::fieldOf(env, list->toAtom(), TAPESTRY_SLOT(qxFLVDataInstanceSlots, m_arrFLVTags));
    bool dropped = false;
    // Segments are let go of from the oldest on, so the walk back from the newest candidate stops
    // at the first one already let go of (or never loaded since the last reset).
    for (int32_t j = current - 2; j >= 0; --j) {
        int32_t end = tagEndOf(env, ends, j);
        Atom entry = hlsEntry(env, self, j);
        if (end < 0 || !hv::present(entry)
            || !atomToBoolean(kit::fieldOf(env, entry, TAPESTRY_SLOT(qxFileInfoInstanceSlots, Loaded))))
            break;
        // Some of this segment's tags have still to be written to the stream, so it is kept for
        // now and looked at again on a later frame; older segments may still be let go of in this
        // pass.
        if (end > appended)
            continue;
        // A segment starts where the nearest earlier one with a recorded end stops, or at 0 if
        // there is none. With ends 120, 250 and 400, segment 2 covers the tags 250 to 399.
        int32_t begin = 0;
        for (int32_t before = j - 1; before >= 0; --before) {
            int32_t e = tagEndOf(env, ends, before);
            if (e >= 0) {
                begin = e;
                break;
            }
        }
        // Removing the places would shift the rest of the list, and the recorded ends, the Index
        // of each tag and m_nCurFLVTag all count by position. AppendVideoData steps over the
        // emptied places.
        for (int32_t i = begin; i < end; ++i)
            atomObject(tags)->setUintProperty(uint32_t(i), nullObjectAtom);
        // The mark also ends the walk above on later frames, so a segment is not cleared twice.
        kit::setFieldOf(env, entry, TAPESTRY_SLOT(qxFileInfoInstanceSlots, Loaded), falseAtom);
        dropped = true;
    }
    if (!dropped)
        return;
    // The list of key tags holds references of its own. Unless the dropped ones leave it as well,
    // their tags would stay in memory and could still be found through it.
    Atom keys = kit::fieldOf(env, list->toAtom(), TAPESTRY_SLOT(qxFLVDataInstanceSlots, m_arrKeyTags));
    Atom kept = kit::newArray(env);
    for (uint32_t i = 0; i < kit::lengthOf(env, keys); ++i) {
        Atom key = kit::itemOf(env, keys, i);
        int32_t at = atomToInt32(kit::fieldOf(env, key, TAPESTRY_SLOT(FLVTagInstanceSlots, Index)));
        if (atomIsObject(kit::itemOf(env, tags, uint32_t(at))))
            kit::push(env, kept, key);
    }
    kit::setFieldOf(env, list->toAtom(), TAPESTRY_SLOT(qxFLVDataInstanceSlots, m_arrKeyTags), kept);
    // Reached only when a segment was dropped, so on most frames the reader's records are left as
    // they are.
    dropReaderRecords(env, hlsParser(env, self));
}

// The playlist of the base path and index file, made anew; the video hears when it is loaded.
void openIndex(MethodEnv* env, SpriteObject* self)
{
    qxHLSVideoInstanceSlots* fields = kit::slots<qxHLSVideoInstanceSlots>(env, self);
    // The two parts are joined without a separator, so the base path has to bring its own:
    // "course/video/" and "index.m3u8" give "course/video/index.m3u8". Segment addresses are built
    // on the same base path in qxHLSVideo_LoadVideoIndex.
    std::u16string url = hlsText(env, self, &qxHLSVideoInstanceSlots::m_strBasePath)
        + hlsText(env, self, &qxHLSVideoInstanceSlots::m_strProgIndexFile);
    kit::storeCoerced(
        self, &fields->m_oHLSIndex, kit::construct(env, ClassNumber::qxHLSIndexData, { kit::textAtom(env, url) }));
    hv::listenDirect(env, self, hlsIndex(env, self), "complete", Member::qxHLSVideo_OnIndexesLoaded);
}

} // namespace

void script_qxHLSVideo_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxHLSVideo });
}

void qxHLSVideo_classInit(ClassClosure*, MethodEnv*) { }

void qxHLSVideo_constructor(SpriteObject* self, Atom handler, Atom data, MethodEnv* env)
{
    qxHLSVideoInstanceSlots* fields = kit::slots<qxHLSVideoInstanceSlots>(env, self);
    // Methods of this class test these slots for presence, so they get a defined empty value
    // before the base constructor runs.
    tapestry::media::clearSlots(self,
        { &fields->m_oVideo, &fields->m_oNetConnection, &fields->m_oNetStream, &fields->m_oSoundTransform,
            &fields->m_oHLSIndex, &fields->m_oSegmentLoader, &fields->m_oHLSVideoParser, &fields->m_oActionHandler,
            &fields->m_dataVideo });
    // A fraction, where 1 is full volume; qxHLSVideo_Volume_set takes a percentage and converts
    // it.
    fields->m_nVolume = 1;
    kit::constructBase(env, self, {});
    kit::storeCoerced(self, &fields->m_oActionHandler, handler);
    kit::storeCoerced(self, &fields->m_dataVideo, data);
    kit::storeCoerced(self, &fields->m_oHLSVideoParser, kit::construct(env, ClassNumber::qxHLSVideoParser));

    Atom video = tapestry::media::newOf(env, "lumen.media", "Video", { kit::Ai(env, 320), kit::Ai(env, 240) });
    kit::storeCoerced(self, &fields->m_oVideo, video);
    // A starting size only: qxHLSVideo_Redraw replaces it with the size of the sprite.
    kit::set(env, api::Member::DisplayObject_width, video, kit::num(env, 480));
    kit::set(env, api::Member::DisplayObject_height, video, kit::num(env, 240));
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), video);

    double own = fields->m_nVolume;
    if (hv::present(handler)) {
        kit::storeCoerced(self, &fields->m_oSoundTransform,
            tapestry::media::newTransform(env, own * tapestry::media::playerVolume(env, handler) / 100, 0));
        hv::listenDirect(env, self, handler, "wg_volume_changed", Member::qxHLSVideo_UpdateVolume);
    } else {
        kit::storeCoerced(self, &fields->m_oSoundTransform, tapestry::media::newTransform(env, own, 0));
    }
    hv::listen(env, self, handler, "wg_volume_changed", Member::qxHLSVideo_UpdateVolume);

    Atom connection = tapestry::media::newOf(env, "lumen.net", "NetConnection");
    kit::storeCoerced(self, &fields->m_oNetConnection, connection);
    // The listener is in place before connect is called, so a status sent during that call is not
    // missed. Connecting to null means playing without a media server, and the success status is
    // what leads to qxHLSVideo_InitStream.
    hv::listenDirect(env, self, connection, "netStatus", Member::qxHLSVideo_OnConnectionStatus);
    kit::call(env, api::Member::NetConnection_connect, connection, nullObjectAtom);

    // Fills the base path and the index file name from the video data; openIndex reads both, so it
    // has to come after.
    kit::call(env, Member::qxHLSVideo_InitData, self->toAtom());
    openIndex(env, self);
}

bool qxHLSVideo_static_IsHLSVideo(ClassClosure*, String* url, MethodEnv*)
{
    if (!url)
        return false;
    std::u16string text = kit::units(url);
    // The length is tested first because size() - 5 would wrap for a shorter text. The match is
    // exact and at the very end: "a.m3u8" passes, while "a.M3U8" and "a.m3u8?x=1" do not.
    return text.size() >= 5 && text.compare(text.size() - 5, 5, u".m3u8") == 0;
}

bool qxHLSVideo_static_CompatibleType(ClassClosure*, Atom data, MethodEnv* env)
{
    return kit::textOrEmpty(env, kit::getIfAny(env, Member::qdVideoData_type, data)) == u"hls";
}

bool qxHLSVideo__CompatibleType(SpriteObject*, Atom data, MethodEnv* env)
{
    // The static version does not use its class argument, so null can stand in for it.
    return qxHLSVideo_static_CompatibleType(nullptr, data, env);
}

// Points the player at another playlist: null texts become empty ones, the third text is not used,
// and a new index object replaces the present one.
void qxHLSVideo_InitVideo(SpriteObject* self, String* basePath, String* indexFile, String*, MethodEnv* env)
{
    kit::storeCoerced(self, &kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_strBasePath,
        basePath ? kit::A(basePath) : kit::textAtom(env, ""));
    kit::storeCoerced(self, &kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_strProgIndexFile,
        indexFile ? kit::A(indexFile) : kit::textAtom(env, ""));
    openIndex(env, self);
}

void qxHLSVideo_InitData(SpriteObject* self, MethodEnv* env)
{
    qxHLSVideoInstanceSlots* fields = kit::slots<qxHLSVideoInstanceSlots>(env, self);
    Atom data = kit::slotValue(self, &fields->m_dataVideo);
    // The url of the video data is used as the base path, the folder part, and progindex as the
    // name of the playlist in it.
    kit::storeCoerced(self, &fields->m_strBasePath,
        kit::textAtom(env, kit::textOrEmpty(env, kit::getIfAny(env, Member::qdVideoData_url, data))));
    kit::storeCoerced(self, &fields->m_strProgIndexFile,
        kit::textAtom(env,
            kit::textOrEmpty(env, kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdVideoDataInstanceSlots, progindex)))));
    kit::storeCoerced(self, &fields->m_strType,
        kit::textAtom(env, kit::textOrEmpty(env, kit::getIfAny(env, Member::qdVideoData_type, data))));
    (fields->m_nVideoWidth = hv::intOf(kit::getIfAny(env, Member::qdVideoData_width, data)));
    (fields->m_nVideoHeight = hv::intOf(kit::getIfAny(env, Member::qdVideoData_height, data)));
}

void qxHLSVideo_OnConnectionStatus(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom info = event ? kit::get(env, api::Member::NetStatusEvent_info, event->toAtom()) : nullObjectAtom;
    // Any other status, and an event without an info object, is ignored; the stream is then not
    // created and m_bStreamReady stays as it was.
    if (kit::textOrEmpty(env, kit::dynamicPropertyIfAny(env, info, "code")) == u"NetConnection.Connect.Success")
        kit::call(env, Member::qxHLSVideo_InitStream, self->toAtom());
}

void qxHLSVideo_InitStream(SpriteObject* self, MethodEnv* env)
{
    qxHLSVideoInstanceSlots* fields = kit::slots<qxHLSVideoInstanceSlots>(env, self);
    fields->m_bStreamReady = true;
    Atom stream
        = tapestry::media::newOf(env, "lumen.net", "NetStream", { kit::slotValue(self, &fields->m_oNetConnection) });
    kit::storeCoerced(self, &fields->m_oNetStream, stream);
    hv::listenDirect(env, self, stream, "netStatus", Member::qxHLSVideo_OnNetStreamStatus);
    // With no buffer time the stream starts without first collecting data. It also sends no status
    // for a seek, which is why qxHLSVideo_CheckVideoState calls waitForSeekNotify on each frame of
    // one.
    kit::set(env, api::Member::NetStream_bufferTime, stream, kit::num(env, 0));
    Atom client = kit::newPlainObject(env);
    kit::setDynamicProperty(env, client, "onTest", hv::boundHandler(env, self, Member::qxHLSVideo_onCuePoint));
    // The client object receives the data callbacks of the stream; here it answers to the name
    // onTest with the method qxHLSVideo_onCuePoint.
    kit::set(env, api::Member::NetStream_client, stream, client);
    kit::call(env, api::Member::Video_attachNetStream, kit::slotValue(self, &fields->m_oVideo), stream);
    // Playing null puts the stream into data-generation mode. It must come before the first
    // appendBytes, which takes its data from the program instead of from an address.
    kit::call(env, api::Member::NetStream_play, stream, nullObjectAtom);
    fields->m_bPlaying = false;
    // The header must be the first bytes the stream gets, ahead of any tag that AppendVideoData
    // writes.
    kit::call(env, api::Member::NetStream_appendBytes, stream, qxHLSVideo_GetFLVHeader(self, env)->toAtom());
    // The stream waits, paused, for qxHLSVideo_PlayVideo, in agreement with m_bPlaying being
    // false. Data can be appended in the meantime.
    kit::call(env, api::Member::NetStream_pause, stream);
}

// "FLV", version 1, no presence flags, a 9-byte header, and the first previous-tag size 0.
ByteArrayObject* qxHLSVideo_GetFLVHeader(SpriteObject*, MethodEnv* env)
{
    static const uint8_t header[] = { 0x46, 0x4C, 0x56, 0x01, 0x00, 0, 0, 0, 9, 0, 0, 0, 0 };
    ByteArrayObject* bytes = hl::copyOfBytes(env, header, sizeof header);
    bytes->buffer().setPosition(bytes->buffer().length());
    return bytes;
}

void qxHLSVideo_OnIndexesLoaded(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom index = hlsIndex(env, self);
    // If the handler stayed on, a second "complete" would run StartVideo again and send loading
    // back to segment 0.
    hv::unlistenDirect(env, self, index, "complete", Member::qxHLSVideo_OnIndexesLoaded);
    (kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_bIndexesLoaded = true);
    (kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_nDuration
        = kit::toNumber(kit::get(env, Member::qxHLSIndexData_Duration, index)));
    kit::call(env, Member::qxHLSVideo_StartVideo, self->toAtom());
}

void qxHLSVideo_StartVideo(SpriteObject* self, MethodEnv* env)
{
    // The playlist and the stream become ready independently of each other, so both marks are
    // needed. A call made too early changes nothing and may be repeated through
    // qxHLSVideo_LoadResource.
    if (!kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_bIndexesLoaded
        || !kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_bStreamReady)
        return;
    // Loading starts with the first segment; from then on the frame handler asks for the following
    // ones as the buffer runs down.
    qxHLSVideo_LoadVideoIndex(self, 0, env);
    hv::listen(env, self, self->toAtom(), "enterFrame", Member::qxHLSVideo_CheckVideoState);
}

void qxHLSVideo_LoadResource(SpriteObject* self, MethodEnv* env)
{
    kit::call(env, Member::qxHLSVideo_StartVideo, self->toAtom());
}

void qxHLSVideo_CheckVideoState(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    qxHLSVideoInstanceSlots* fields = kit::slots<qxHLSVideoInstanceSlots>(env, self);
    // During a seek the regular loading, appending and letting go all pause; the segments a seek
    // needs are carried on from qxHLSVideo_HandleSegmentLoaded through continueSeek.
    if (fields->m_bSeeking) {
        hl::waitForSeekNotify(env, self);
        return;
    }
    Atom stream = hlsStream(env, self);
    // The loading mark allows one regular fetch at a time. With 7.5 seconds buffered the next
    // segment is requested, with 12 it is not. After the last segment the request is still made on
    // each frame, and LoadVideoIndex returns at once.
    if (!fields->m_bLoadingSegment && hv::present(stream)
        && kit::toNumber(kit::get(env, api::Member::NetStream_bufferLength, stream)) < kBufferAheadSeconds)
        qxHLSVideo_LoadVideoIndex(self, fields->m_nCurFile + 1, env);
    qxHLSVideo_AppendVideoData(self, false, env);
    // Comes after the append, which has just moved m_nCurFLVTag on; only segments lying wholly
    // below that index are let go of.
    letGoOfPlayedTags(env, self);
}

void qxHLSVideo_LoadVideoIndex(SpriteObject* self, int32_t index, MethodEnv* env)
{
    qxHLSVideoInstanceSlots* fields = kit::slots<qxHLSVideoInstanceSlots>(env, self);
    // Must come before the loading mark is set: with no request under way nothing would clear the
    // mark again, and the fetching of segments would stop.
    if (index >= hlsFileCount(env, self))
        return;
    fields->m_bLoadingSegment = true;
    // The segment being fetched or fetched last, not the one being played. HandleSegmentLoaded
    // uses it to tell which segment the arriving bytes belong to.
    fields->m_nCurFile = index;
    Atom entry = hlsEntry(env, self, index);
    Atom loader = tapestry::media::newOf(env, "lumen.net", "URLLoader");
    kit::storeCoerced(self, &fields->m_oSegmentLoader, loader);
    // The default format would deliver the bytes as text; the transport stream has to arrive
    // unchanged.
    kit::setFieldOf(
        env, loader, TAPESTRY_SLOT(mvmplus::api::URLLoaderInstanceSlots, dataFormat), kit::textAtom(env, "binary"));
    hv::listenDirect(env, self, loader, "complete", Member::qxHLSVideo_HandleSegmentLoaded);
    // Success and failure come to the same handler, which tells them apart by the type of the
    // event.
    hv::listenDirect(env, self, loader, "ioError", Member::qxHLSVideo_HandleSegmentLoaded);
    Atom url = kit::textAtom(env,
        hlsText(env, self, &qxHLSVideoInstanceSlots::m_strBasePath)
            + kit::textOrEmpty(env, kit::fieldOf(env, entry, TAPESTRY_SLOT(qxFileInfoInstanceSlots, Url))));
    kit::call(env, api::Member::URLLoader_load, loader, tapestry::media::newRequest(env, url));
}

void qxHLSVideo_HandleSegmentLoaded(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    qxHLSVideoInstanceSlots* fields = kit::slots<qxHLSVideoInstanceSlots>(env, self);
    Atom loader = kit::slotValue(self, &fields->m_oSegmentLoader);
    // A present loader is needed for everything below: its data, its listeners and its closing.
    if (!hv::present(loader))
        return;
    hv::unlistenDirect(env, self, loader, "complete", Member::qxHLSVideo_HandleSegmentLoaded);
    hv::unlistenDirect(env, self, loader, "ioError", Member::qxHLSVideo_HandleSegmentLoaded);
    if (event && tapestry::media::isIOError(env, event->toAtom())) {
        hv::guarded(env, [&] { kit::call(env, api::Member::URLLoader_close, loader); });
        kit::storeCoerced(self, &fields->m_oSegmentLoader, nullObjectAtom);
    } else {
        int32_t current = fields->m_nCurFile;
        Atom entry = hlsEntry(env, self, current);
        if (hv::present(entry))
            kit::setFieldOf(env, entry, TAPESTRY_SLOT(qxFileInfoInstanceSlots, Loaded), trueAtom);
        Atom parser = hlsParser(env, self);
        if (hv::present(parser))
            kit::call(env, Member::qxHLSVideoParser_ParseData, parser,
                kit::fieldOf(env, loader, TAPESTRY_SLOT(mvmplus::api::URLLoaderInstanceSlots, data)));
        // The list is fetched after the parse, not before, because the demultiplexer may have
        // replaced it by then.
        if (BaseObject* list = hlsTagList(env, self)) {
            Atom ends = segmentTagEnds(env, self);
            // The length after the parse is the end of this segment: if the list grew from 120 to
            // 250 tags while segment 1 was parsed, entry 1 becomes 250. letGoOfPlayedTags depends
            // on this to find which tags belong to which segment.
            atomObject(ends)->setUintProperty(uint32_t(current),
                kit::Ai(env,
                    int32_t(kit::lengthOf(
                        env, kit::fieldOf(env, list->toAtom(), TAPESTRY_SLOT(qxFLVDataInstanceSlots, m_arrFLVTags))))));
        }
        hv::guarded(env, [&] { kit::call(env, api::Member::URLLoader_close, loader); });
        kit::storeCoerced(self, &fields->m_oSegmentLoader, nullObjectAtom);
        // Allows CheckVideoState to request the next segment.
        fields->m_bLoadingSegment = false;
    }
    // Called after a failed load as well, so that a seek does not keep waiting for a segment that
    // will not come.
    if (fields->m_bSeeking)
        tapestry::media::hls::continueSeek(env, self);
}

void qxHLSVideo_CancelSegmentLoad(SpriteObject* self, MethodEnv* env)
{
    Atom loader = kit::slotValue(self, &kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_oSegmentLoader);
    if (!hv::present(loader))
        return;
    // The listeners go first, so that nothing the closing sets off reaches HandleSegmentLoaded.
    // The loader slot and the loading mark keep their values; the next LoadVideoIndex with a valid
    // index overwrites both.
    hv::unlistenDirect(env, self, loader, "complete", Member::qxHLSVideo_HandleSegmentLoaded);
    hv::unlistenDirect(env, self, loader, "ioError", Member::qxHLSVideo_HandleSegmentLoaded);
    hv::guarded(env, [&] { kit::call(env, api::Member::URLLoader_close, loader); });
}

// Everything the list gained since the last call, in one append (an empty one too); an AAC
// sequence header goes before the first audio tag since the start or the last seek.
void qxHLSVideo_AppendVideoData(SpriteObject* self, bool, MethodEnv* env)
{
    qxHLSVideoInstanceSlots* fields = kit::slots<qxHLSVideoInstanceSlots>(env, self);
    BaseObject* list = hlsTagList(env, self);
    if (!list)
        return;
    Atom tags = kit::fieldOf(env, list->toAtom(), TAPESTRY_SLOT(qxFLVDataInstanceSlots, m_arrFLVTags));
    uint32_t n = kit::lengthOf(env, tags);
    ByteArrayObject* out = hl::newBytes(env);
    // With m_nCurFLVTag at 120 and 250 tags in the list, the tags 120 to 249 are written and the
    // next call starts at 250. If the list was replaced by a shorter one, nothing is written and
    // the index falls back to the new length.
    for (uint32_t i = uint32_t(fields->m_nCurFLVTag); i < n; ++i) {
        Atom tag = kit::itemOf(env, tags, i);
        // Places emptied by letGoOfPlayedTags are passed over.
        if (!atomIsObject(tag) || atomIsNullOrUndefined(tag))
            continue;
        // Tag type 8 is audio in FLV. The raw AAC frames cannot be decoded without the
        // configuration in the sequence header, so it has to be written ahead of the first of
        // them.
        if (!fields->m_bAudioHeaderAdded && atomToInt32(kit::get(env, Member::FLVTag_tagType, tag)) == 8) {
            fields->m_bAudioHeaderAdded = true;
            // Built from the ADTS header bytes the audio tag carries, and given that tag's own
            // timestamp so that the times in the stream do not step back.
            BaseObject* header
                = qxFLVData_GetAudioHeader(list, kit::toNumber(kit::get(env, Member::FLVTag_timestamp, tag)),
                    hl::bytesIn(kit::get(env, Member::qxAudioSegment_ByteHeader, tag)), env);
            kit::call(env, Member::FLVTag_write, header->toAtom(), out->toAtom());
        }
        kit::call(env, Member::FLVTag_write, tag, out->toAtom());
    }
    Atom stream = hlsStream(env, self);
    if (hv::present(stream))
        kit::call(env, api::Member::NetStream_appendBytes, stream, out->toAtom());
    fields->m_nCurFLVTag = int32_t(n);
}

void qxHLSVideo_PlayVideo(SpriteObject* self, MethodEnv* env)
{
    // A second call while playing does nothing. A call made before the stream exists only sets the
    // mark, and InitStream clears it again.
    if (kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_bPlaying)
        return;
    (kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_bPlaying = true);
    Atom stream = hlsStream(env, self);
    if (hv::present(stream))
        kit::call(env, api::Member::NetStream_resume, stream);
}

void qxHLSVideo_PauseVideo(SpriteObject* self, MethodEnv* env)
{
    (kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_bPlaying = false);
    Atom stream = hlsStream(env, self);
    // Unlike PlayVideo there is no early return, so the stream is told to pause on each call, even
    // if it is already paused.
    if (hv::present(stream))
        kit::call(env, api::Member::NetStream_pause, stream);
}

int32_t qxHLSVideo_Duration_get(SpriteObject* self, MethodEnv* env)
{
    // Seconds from the playlist to milliseconds, the unit of the play head as well: 12.5 becomes
    // 12500.
    return hv::toInt(kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_nDuration * 1000);
}
int32_t qxHLSVideo_TimeLoaded_get(SpriteObject*, MethodEnv*) { return 0; }

int32_t qxHLSVideo_PlayHeadTime_get(SpriteObject* self, MethodEnv* env)
{
    // The position, in milliseconds, that the stream's own time is counted from. With an offset of
    // 60000 and a stream time of 2.5 seconds the play head is at 62500.
    int32_t offset = kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_nPositionOffset;
    Atom stream = hlsStream(env, self);
    // During a seek the stream's time is left out, so the offset alone is reported, as it also is
    // before there is a stream.
    if (kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_bSeeking || !hv::present(stream))
        return offset;
    return hv::toInt(offset + kit::toNumber(kit::get(env, api::Member::NetStream_time, stream)) * 1000);
}

bool qxHLSVideo_Playing_get(SpriteObject* self, MethodEnv* env)
{
    return (kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_bPlaying != 0);
}
bool qxHLSVideo_BufferLoaded_get(SpriteObject*, MethodEnv*) { return true; }
// Says that the playlist and the stream are ready, the same two marks StartVideo asks for; it does
// not say that the segments have been fetched.
bool qxHLSVideo_IsLoadComplete_get(SpriteObject* self, MethodEnv* env)
{
    return (kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_bIndexesLoaded != 0)
        && kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_bStreamReady;
}
int32_t qxHLSVideo_VideoWidth_get(SpriteObject* self, MethodEnv* env)
{
    // The width given in the video data, as read by InitData, not the size at which the picture is
    // shown; the height below is of the same kind.
    return kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_nVideoWidth;
}
int32_t qxHLSVideo_VideoHeight_get(SpriteObject* self, MethodEnv* env)
{
    return kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_nVideoHeight;
}
String* qxHLSVideo_Url_get(SpriteObject* self, MethodEnv* env)
{
    // The base path alone, without the name of the playlist file, which is kept separately in
    // m_strProgIndexFile.
    return kit::textOrNull(env, kit::slotValue(self, &kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_strBasePath));
}

// Takes a percentage: 50 is stored as 0.5. The division is by 100.0 because a whole-number
// division would turn every value below 100 into 0.
void qxHLSVideo_Volume_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    (kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_nVolume = value / 100.0);
    applyHlsVolume(env, self);
}

// The event is not read; the course's volume is asked for again and combined with the player's
// own, which stays unchanged.
void qxHLSVideo_UpdateVolume(SpriteObject* self, tapestry::EventObject*, MethodEnv* env) { applyHlsVolume(env, self); }

void qxHLSVideo_onCuePoint(SpriteObject*, Atom info, MethodEnv* env)
{
    // Null, undefined and plain values are passed over before the keys are asked for. The result
    // is not kept, so the callback leaves the player's state alone.
    if (atomIsObject(info) && !atomIsNullOrUndefined(info))
        kit::keysOf(env, info);
}

void qxHLSVideo_Redraw(SpriteObject* self, MethodEnv* env)
{
    kit::callSuper(env, Member::qxHLSVideo_Redraw, self);
    Atom video = kit::slotValue(self, &kit::slots<qxHLSVideoInstanceSlots>(env, self)->m_oVideo);
    // A redraw that comes before the constructor has made the video does no more than the base
    // class's part.
    if (!hv::present(video))
        return;
    auto* f = tapestry::engine::spriteFields(self, env);
    // The sprite's size is read after the base class has redrawn, so a change made there is
    // already included. The picture is stretched to fit; its proportions are not kept.
    kit::set(env, api::Member::DisplayObject_width, video, kit::num(env, f->m_nWidth));
    kit::set(env, api::Member::DisplayObject_height, video, kit::num(env, f->m_nHeight));
}

void qxHLSVideo_Destroy(SpriteObject* self, MethodEnv* env)
{
    kit::callSuper(env, Member::qxHLSVideo_Destroy, self);
    Atom parser = hlsParser(env, self);
    // The parser is an object of its own that the base class's Destroy is not handed, so it is
    // told separately.
    if (hv::present(parser))
        kit::call(env, Member::qxHLSVideoParser_Destroy, parser);
}

} // namespace mvmplus::courseplayer::compiled
