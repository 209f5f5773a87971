// The payload readers of the HLS transport stream: the H.264 byte stream cut at its start codes
// into NAL units (the scanner's zero count carried from packet to packet), and the ADTS stream cut
// at its headers into raw AAC frames (a header cut off at a packet's end completed with the next
// packet). Finished units go to the FLV tag list. A header whose sampling-frequency index has no
// rate (13 to 15) or whose frame is shorter than its own header starts no frame: its payload is
// skipped up to the next valid header.

#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/media/HlsSupport.h"
#include "generated/courseplayer/media/Ids/qxAudioManager.h"
#include "generated/courseplayer/media/Ids/qxAudioSegment.h"
#include "generated/courseplayer/media/Ids/qxTagAV.h"
#include "generated/courseplayer/media/Ids/qxTagAudio.h"
#include "generated/courseplayer/media/Ids/qxTagVideo.h"
#include "generated/courseplayer/media/Ids/qxVideoManager.h"
#include "generated/courseplayer/media/Ids/qxVideoSegment.h"
#include "generated/courseplayer/media/Slots/qxAudioManager.h"
#include "generated/courseplayer/media/Slots/qxAudioSegment.h"
#include "generated/courseplayer/media/Slots/qxTag.h"
#include "generated/courseplayer/media/Slots/qxTagAV.h"
#include "generated/courseplayer/media/Slots/qxTagAudio.h"
#include "generated/courseplayer/media/Slots/qxTagVideo.h"
#include "generated/courseplayer/media/Slots/qxVideoManager.h"
#include "generated/courseplayer/media/Slots/qxVideoSegment.h"
#include "generated/courseplayer/media/qxAudioManager.h"
#include "generated/courseplayer/media/qxAudioSegment.h"
#include "generated/courseplayer/media/qxFLVData.h"
#include "generated/courseplayer/media/qxTagAudio.h"
#include "generated/courseplayer/media/qxTagVideo.h"
#include "generated/courseplayer/media/qxVideoManager.h"
#include "generated/courseplayer/media/qxVideoSegment.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

namespace tapestry::media::hls {

// While no unit is open, the bytes are dropped. That is how whatever comes before the first start
// code of a stream is discarded, since m_byteCurSegment is filled by
// qxVideoManager_FoundSegmentStart.
void appendToCurrentUnit(MethodEnv* env, BaseObject* manager, const uint8_t* bytes, uint32_t n)
{
    using mvmplus::courseplayer::qxVideoManagerInstanceSlots;
    auto* m = kit::slots<mvmplus::courseplayer::qxVideoManagerInstanceSlots>(env, manager);
    if (m->m_byteCurSegment)
        appendRaw(m->m_byteCurSegment->buffer(), bytes, n);
}

} // namespace tapestry::media::hls

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace hl = tapestry::media::hls;
namespace tv = tapestry::media::video;

constexpr int32_t kAdtsModeHeader = 0;
constexpr int32_t kAdtsModePayload = 1;
constexpr uint32_t kAdtsHeaderBytes = 7;
// Indexed by the four-bit sampling-frequency index of an ADTS header, so the order of the entries
// matters: index 3 is 48000 and index 4 is 44100. The length of the table is also the limit
// qxTagAudio_ParsePayload tests an index against.
const double kAdtsSamplingRates[]
    = { 96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350 };

qxVideoManagerInstanceSlots* esVideo(MethodEnv* env, BaseObject* manager)
{
    return kit::slots<qxVideoManagerInstanceSlots>(env, manager);
}
qxVideoSegmentInstanceSlots* esUnit(MethodEnv* env, BaseObject* record)
{
    return kit::slots<qxVideoSegmentInstanceSlots>(env, record);
}
qxAudioManagerInstanceSlots* esAudio(MethodEnv* env, BaseObject* manager)
{
    return kit::slots<qxAudioManagerInstanceSlots>(env, manager);
}
qxAudioSegmentInstanceSlots* esFrame(MethodEnv* env, BaseObject* frame)
{
    return kit::slots<qxAudioSegmentInstanceSlots>(env, frame);
}

} // namespace

// ---- the video reader ----

void qxVideoSegment_classInit(ClassClosure*, MethodEnv*) { }
void qxVideoSegment_constructor(
    BaseObject* self, uint32_t offset, uint32_t type, double pts, double dts, MethodEnv* env)
{
    qxVideoSegmentInstanceSlots* u = esUnit(env, self);
    u->m_nFOffset = offset;
    u->m_nType = type;
    u->m_nPTS = pts;
    u->m_nDTS = dts;
}
uint32_t qxVideoSegment_FOffset_get(BaseObject* self, MethodEnv* env) { return esUnit(env, self)->m_nFOffset; }
uint32_t qxVideoSegment_Type_get(BaseObject* self, MethodEnv* env) { return esUnit(env, self)->m_nType; }
void qxVideoSegment_Type_set(BaseObject* self, uint32_t value, MethodEnv* env) { esUnit(env, self)->m_nType = value; }
double qxVideoSegment_DTS_get(BaseObject* self, MethodEnv* env) { return esUnit(env, self)->m_nDTS; }
double qxVideoSegment_PTS_get(BaseObject* self, MethodEnv* env) { return esUnit(env, self)->m_nPTS; }
// A unit is stamped with its decode time, not the time it is shown; the difference between the two
// is the composition time below.
double qxVideoSegment_TimeStamp_get(BaseObject* self, MethodEnv* env) { return qxVideoSegment_DTS_get(self, env); }
double qxVideoSegment_CompositionTime_get(BaseObject* self, MethodEnv* env)
{
    // For a unit decoded at 1000 and shown at 1080 this gives 80; it is 0 where both times are
    // equal.
    return qxVideoSegment_PTS_get(self, env) - qxVideoSegment_DTS_get(self, env);
}

void qxVideoManager_classInit(ClassClosure*, MethodEnv*) { }
void qxVideoManager_constructor(BaseObject* self, BaseObject* tags, MethodEnv* env)
{
    qxVideoManagerInstanceSlots* fields = kit::slots<qxVideoManagerInstanceSlots>(env, self);
    kit::storeCoerced(self, &fields->m_arrSegments, kit::newArray(env));
    kit::storeCoerced(self, &fields->m_arrTags, kit::newArray(env));
    kit::storeCoerced(self, &fields->m_oFLVData, kit::A(tags));
}

// Affects the units opened from now on. The record of the unit being collected took its own copy
// of the times when it was constructed, so a new PES does not restamp it.
void qxVideoManager_SetTime(BaseObject* self, double pts, double dts, MethodEnv* env)
{
    qxVideoManagerInstanceSlots* m = esVideo(env, self);
    m->m_nPTS = pts;
    m->m_nDTS = dts;
}

void qxVideoManager_AddTag(BaseObject* self, BaseObject* tag, MethodEnv* env)
{
    if (ArrayObject* tags = esVideo(env, self)->m_arrTags)
        tags->push(kit::A(tag));
}

// Takes a whole byte array along the same path the scanner uses for raw bytes, so it also has no
// effect while no unit is open.
void qxVideoManager_AddSegmentData(BaseObject* self, ByteArrayObject* bytes, MethodEnv* env)
{
    if (bytes)
        hl::appendToCurrentUnit(env, self, bytes->buffer().data(), bytes->buffer().length());
}

// The unit being collected ends before the start code that ended it (its last three bytes) and
// goes to the tag list with the times of the PES it began in; a new unit starts at `offset`.
void qxVideoManager_FoundSegmentStart(BaseObject* self, uint32_t offset, MethodEnv* env)
{
    // A unit is handed over when the start code after it is found, so the newest unit stays open
    // in m_byteCurSegment until more data arrives.
    qxVideoManagerInstanceSlots* m = esVideo(env, self);
    ByteArrayObject* unit = m->m_byteCurSegment;
    BaseObject* record = m->m_oCurSegment;
    uint32_t type = 0;
    if (unit) {
        ByteArrayBuffer& b = unit->buffer();
        // The caller has already appended everything up to and including the 1 of the start code,
        // so 00 00 01 stands at the end of the buffer. A buffer of 103 bytes becomes a unit of
        // 100. The length test keeps the unsigned subtraction from wrapping.
        b.setLength(b.length() >= 3 ? b.length() - 3 : 0);
        // The low five bits of the first byte are the H.264 unit type: 0x65 & 0x1F is 5, an IDR
        // slice. A unit left empty by the cut gets type 0.
        type = b.length() ? b.data()[0] & 0x1F : 0;
        double dts = record ? esUnit(env, record)->m_nDTS : 0;
        double pts = record ? esUnit(env, record)->m_nPTS : 0;
        // The byte array itself is passed on, and the manager then starts a fresh one below, so
        // later bytes are not appended to a unit already handed over. The offset passed is where
        // the next unit starts, not where this one did.
        if (m->m_oFLVData)
            qxFLVData_AddVideoTag(m->m_oFLVData, type, unit, dts, pts - dts, int32_t(offset), env);
    }
    m = esVideo(env, self);
    // The record was constructed with type 0, because the first byte of its unit had not been read
    // yet; the type is filled in here, once the unit is complete.
    if (m->m_oCurSegment)
        esUnit(env, m->m_oCurSegment)->m_nType = type;
    // The times are the manager's present ones, so a unit whose start code ends in this packet is
    // stamped with the times in force for this packet, even if the zeros of that code came in the
    // one before.
    Atom next = kit::construct(env, ClassNumber::qxVideoSegment,
        { hl::uintValue(env, offset), hl::uintValue(env, 0), kit::num(env, m->m_nPTS), kit::num(env, m->m_nDTS) });
    m = esVideo(env, self);
    if (m->m_arrSegments)
        m->m_arrSegments->push(next);
    // The record and the byte array are replaced together: the times used at the next start code
    // come from the record, the bytes from the array, and both must belong to the same unit.
    kit::storeObject(self, &m->m_oCurSegment, kit::objectOf<BaseObject>(next));
    kit::storeObject(self, &m->m_byteCurSegment, hl::newBytes(env));
}

BaseObject* qxVideoManager_SegmentAtIndex(BaseObject* self, int32_t index, MethodEnv* env)
{
    Atom list = kit::slotValue(self, &kit::slots<qxVideoManagerInstanceSlots>(env, self)->m_arrSegments);
    // A negative index or one at or past the end gives null instead of an entry.
    if (index < 0 || uint32_t(index) >= kit::lengthOf(env, list))
        return nullptr;
    return kit::objectOf<BaseObject>(kit::itemOf(env, list, uint32_t(index)));
}
int32_t qxVideoManager_SegmentCount_get(BaseObject* self, MethodEnv* env)
{
    return int32_t(
        kit::lengthOf(env, kit::slotValue(self, &kit::slots<qxVideoManagerInstanceSlots>(env, self)->m_arrSegments)));
}

void qxTagVideo_classInit(ClassClosure*, MethodEnv*) { }
void qxTagVideo_constructor(BaseObject* self, ByteArrayObject* packet, uint32_t offset, bool start, uint32_t pid,
    BaseObject* manager, int32_t timeAdjust, MethodEnv* env)
{
    // ParsePayload returns at once while this slot is null, so the manager has to be stored before
    // the base constructor or any other code can start a parse.
    kit::storeObject(self, &kit::slots<qxTagVideoInstanceSlots>(env, self)->m_oVideoManager, manager);
    kit::storeString(self, &hl::tagSlots(env, self)->m_strTagType, hl::tagConstants(env)->TAG_VIDEO);
    kit::constructBase(env, self,
        { kit::A(packet), hl::uintValue(env, offset), kit::A(start), hl::uintValue(env, pid),
            kit::Ai(env, timeAdjust) });
}

// Every payload byte looked at once: two zeros and a one end a start code (more zeros belong to
// the unit before it); the zero count of a start code cut at the packet's end carries over.
void qxTagVideo_ParsePayload(BaseObject* self, uint32_t position, double, MethodEnv* env)
{
    BaseObject* manager = kit::slots<qxTagVideoInstanceSlots>(env, self)->m_oVideoManager;
    ByteArrayObject* packet = hl::tagSlots(env, self)->m_byteData;
    if (!manager || !packet)
        return;
    qxTagAVInstanceSlots* av = hl::avTagSlots(env, self);
    // A packet without a decode time above zero leaves the manager's times as they are, so units
    // opened in it get the times of the last packet that set them.
    if (av->m_nDecodeTime > 0)
        qxVideoManager_SetTime(manager, av->m_nPresoTime, av->m_nDecodeTime, env);
    // The count of zeros seen in a row, from 0 to 2. It lives in the manager because the scan goes
    // on from one packet's tag to the next.
    uint32_t state = esVideo(env, manager)->State;
    qxVideoManager_AddTag(manager, self, env);
    uint32_t offset = hl::tagSlots(env, self)->m_nByteOffset;
    // The packet is this tag's own copy; nothing the manager does below writes to it.
    const uint8_t* bytes = packet->buffer().data();
    uint32_t end = packet->buffer().length();
    // A position past the end is brought back to it; the loop then does not run and the append
    // after it adds zero bytes.
    uint32_t chunk = position < end ? position : end;
    for (uint32_t i = chunk; i < end; ++i) {
        uint8_t byte = bytes[i];
        // Below two zeros a 1 is an ordinary byte and resets the count, so 00 01 is not taken for
        // a start code.
        if (state < 2) {
            state = byte == 0 ? state + 1 : 0;
            continue;
        }
        // The count stays at 2 however many zeros follow. In 00 00 00 01 it goes 1, 2, 2, and the
        // 1 still ends a start code; the extra zero remains at the end of the unit before.
        if (byte == 0)
            continue;
        // This also covers 00 00 03, the escape H.264 puts inside a unit: the count restarts and
        // all three bytes stay in the unit unchanged.
        if (byte != 1) {
            state = 0;
            continue;
        }
        esVideo(env, manager)->NALUCount += 1;
        // The append includes the 1 and has to come before FoundSegmentStart, which cuts three
        // bytes off the end. When the zeros arrived in the previous packet, they are already in
        // the unit through that packet's tail append, so the same cut is right across packets.
        hl::appendToCurrentUnit(env, manager, bytes + chunk, i + 1 - chunk);
        chunk = i + 1;
        // The first byte after the start code, counted with the packet's own offset added: a 1 at
        // i = 10 in a packet at offset 188 gives 199.
        qxVideoManager_FoundSegmentStart(manager, chunk + offset, env);
        state = 0;
    }
    // The tail belongs to the unit still open, including zeros that may turn out to begin a start
    // code; if they do, the cut in FoundSegmentStart takes them off again.
    hl::appendToCurrentUnit(env, manager, bytes + chunk, end - chunk);
    // Written back once, after the whole packet is scanned, so the next packet goes on with the
    // zeros this one ended in.
    esVideo(env, manager)->State = state;
}

// ---- the audio reader ----

void qxAudioSegment_classInit(ClassClosure*, MethodEnv*) { }
void qxAudioSegment_constructor(
    BaseObject* self, uint32_t index, uint32_t length, double time, ByteArrayObject* header, MethodEnv* env)
{
    qxAudioSegmentInstanceSlots* f = esFrame(env, self);
    f->m_nTimingIndex = index;
    // The payload length announced by the ADTS header, without the header's own bytes. What has
    // arrived so far is ByteCount, which stays below it while the frame is incomplete.
    f->m_nBlockSize = length;
    f->m_nTimeCode = time;
    kit::storeObject(self, &f->m_byteHeader, header);
    ByteArrayObject* data = hl::newBytes(env);
    kit::storeObject(self, &esFrame(env, self)->m_byteData, data);
}
void qxAudioSegment_AddBytes(
    BaseObject* self, ByteArrayObject* source, uint32_t offset, uint32_t length, MethodEnv* env)
{
    ByteArrayObject* data = esFrame(env, self)->m_byteData;
    if (!source || !data)
        return;
    uint32_t size = source->buffer().length();
    // Besides refusing a start outside the source, this keeps size - offset above zero in the next
    // step.
    if (offset >= size)
        return;
    // A length of 0 means everything from the offset on, and a length too large is cut to what is
    // there: with size 188 and offset 180, a length of 20 copies 8 bytes. Comparing with size -
    // offset avoids a sum that could overflow. Callers with nothing to add must not pass 0 with an
    // offset inside the source.
    uint32_t count = length == 0 || length > size - offset ? size - offset : length;
    hl::appendRaw(data->buffer(), source->buffer().data() + offset, count);
}
double qxAudioSegment_TimeCode_get(BaseObject* self, MethodEnv* env) { return esFrame(env, self)->m_nTimeCode; }
uint32_t qxAudioSegment_BlockSize_get(BaseObject* self, MethodEnv* env) { return esFrame(env, self)->m_nBlockSize; }
uint32_t qxAudioSegment_ByteCount_get(BaseObject* self, MethodEnv* env)
{
    ByteArrayObject* data = esFrame(env, self)->m_byteData;
    return data ? data->buffer().length() : 0;
}
ByteArrayObject* qxAudioSegment_ByteData_get(BaseObject* self, MethodEnv* env)
{
    return esFrame(env, self)->m_byteData;
}
ByteArrayObject* qxAudioSegment_ByteHeader_get(BaseObject* self, MethodEnv* env)
{
    return esFrame(env, self)->m_byteHeader;
}

void qxAudioManager_classInit(ClassClosure*, MethodEnv*) { }
void qxAudioManager_constructor(BaseObject* self, BaseObject* tags, MethodEnv* env)
{
    qxAudioManagerInstanceSlots* fields = kit::slots<qxAudioManagerInstanceSlots>(env, self);
    kit::storeCoerced(self, &fields->m_arrAudioSegments, kit::newArray(env));
    // No time is known yet. Adding a frame's duration to NaN gives NaN again, so frames carry no
    // usable time until UpdateTimeCode sets one.
    fields->m_nTimeCode = std::nan("");
    Atom rates = kit::newArray(env);
    for (double rate : kAdtsSamplingRates)
        kit::push(env, rates, kit::num(env, rate));
    kit::storeCoerced(self, &fields->m_arrTimingRates, rates);
    kit::storeCoerced(self, &fields->m_oFLVData, kit::A(tags));
}

void qxAudioManager_UpdateTimeCode(BaseObject* self, double time, MethodEnv* env)
{
    esAudio(env, self)->m_nTimeCode = time;
}

// A new frame (the one being collected handed over first); the next frame's time is 1024 samples
// later.
void qxAudioManager_AddSegmentHeader(
    BaseObject* self, uint32_t index, uint32_t length, ByteArrayObject* header, MethodEnv* env)
{
    // The header of the next frame is what completes the one before, so the last frame received
    // stays with the manager until another header comes.
    if (esAudio(env, self)->m_oCurrentSegment)
        qxAudioManager_SegmentComplete(self, env);
    // The frame gets the running time as it stands; the time is moved on for the next frame after
    // this one has been constructed.
    double time = esAudio(env, self)->m_nTimeCode;
    Atom frame = kit::construct(env, ClassNumber::qxAudioSegment,
        { hl::uintValue(env, index), hl::uintValue(env, length), kit::num(env, time), kit::A(header) });
    qxAudioManagerInstanceSlots* a = esAudio(env, self);
    kit::storeObject(self, &a->m_oCurrentSegment, kit::objectOf<BaseObject>(frame));
    ArrayObject* rates = a->m_arrTimingRates;
    double rate = rates && index < rates->getLength() ? kit::toNumber(rates->getUintProperty(index)) : std::nan("");
    // 1024 samples in milliseconds: at 44100 Hz a frame lasts 1024000 / 44100, about 23.22, and at
    // 48000 Hz about 21.33. An index outside the table makes the running time NaN until the next
    // UpdateTimeCode.
    a->m_nTimeCode = time + 1024000 / rate;
    if (a->m_arrAudioSegments)
        a->m_arrAudioSegments->push(frame);
}

void qxAudioManager_AddSegmentData(
    BaseObject* self, ByteArrayObject* bytes, uint32_t offset, uint32_t length, MethodEnv* env)
{
    // With no current frame the bytes are dropped. ParsePayload relies on this to pass over the
    // payload of a frame whose rate is unknown.
    if (BaseObject* frame = esAudio(env, self)->m_oCurrentSegment)
        qxAudioSegment_AddBytes(frame, bytes, offset, length, env);
}

// Leaves m_oCurrentSegment in place. Callers must replace it or set it to null afterwards, as both
// callers here do, or the same frame would be handed over again at the next header.
void qxAudioManager_SegmentComplete(BaseObject* self, MethodEnv* env)
{
    qxAudioManagerInstanceSlots* a = esAudio(env, self);
    BaseObject* frame = a->m_oCurrentSegment;
    BaseObject* tags = a->m_oFLVData;
    if (!frame || !tags)
        return;
    qxFLVData_AddAudioTag(tags, qxAudioSegment_TimeCode_get(frame, env), qxAudioSegment_ByteData_get(frame, env),
        qxAudioSegment_ByteHeader_get(frame, env), env);
}

BaseObject* qxAudioManager_GetSegmentAtIndex(BaseObject* self, int32_t index, MethodEnv* env)
{
    Atom list = kit::slotValue(self, &kit::slots<qxAudioManagerInstanceSlots>(env, self)->m_arrAudioSegments);
    if (index < 0 || uint32_t(index) >= kit::lengthOf(env, list))
        return nullptr;
    return kit::objectOf<BaseObject>(kit::itemOf(env, list, uint32_t(index)));
}
uint32_t qxAudioManager_SegmentCount_get(BaseObject* self, MethodEnv* env)
{
    return kit::lengthOf(
        env, kit::slotValue(self, &kit::slots<qxAudioManagerInstanceSlots>(env, self)->m_arrAudioSegments));
}

void qxTagAudio_classInit(ClassClosure* self, MethodEnv* env)
{
    kit::storeCoerced(self, &kit::classSlots<qxTagAudioClassSlots>(self)->MODE_HEADER, kit::Ai(env, kAdtsModeHeader));
    kit::storeCoerced(self, &kit::classSlots<qxTagAudioClassSlots>(self)->MODE_PAYLOAD, kit::Ai(env, kAdtsModePayload));
}

void qxTagAudio_constructor(BaseObject* self, ByteArrayObject* packet, uint32_t offset, bool start, uint32_t pid,
    BaseObject* manager, int32_t timeAdjust, MethodEnv* env)
{
    kit::storeObject(self, &kit::slots<qxTagAudioInstanceSlots>(env, self)->m_oAudioManager, manager);
    kit::storeString(self, &hl::tagSlots(env, self)->m_strTagType, hl::tagConstants(env)->TAG_AUDIO);
    kit::constructBase(env, self,
        { kit::A(packet), hl::uintValue(env, offset), kit::A(start), hl::uintValue(env, pid),
            kit::Ai(env, timeAdjust) });
}

// The mode belongs to the manager and not to the packet, because a frame may run over several
// packets. Without a manager the answer is 0, the header mode.
int32_t qxTagAudio_Mode_get(BaseObject* self, MethodEnv* env)
{
    BaseObject* manager = kit::slots<qxTagAudioInstanceSlots>(env, self)->m_oAudioManager;
    return manager ? esAudio(env, manager)->Mode : 0;
}
// The value is the manager's BlockSize: the payload bytes of the current frame still to come, not
// a position in the packet.
uint32_t qxTagAudio_HeaderOffset_get(BaseObject* self, MethodEnv* env)
{
    BaseObject* manager = kit::slots<qxTagAudioInstanceSlots>(env, self)->m_oAudioManager;
    return manager ? esAudio(env, manager)->BlockSize : 0;
}

// The rest of a frame begun in an earlier packet, then each ADTS header and its frame in turn
// (the reader goes on after every header, as if called again at the header's end).
void qxTagAudio_ParsePayload(BaseObject* self, uint32_t position, double pts, MethodEnv* env)
{
    auto tagSlots = [&] { return kit::slots<qxTagAudioInstanceSlots>(env, self); };
    BaseObject* manager = tagSlots()->m_oAudioManager;
    ByteArrayObject* packet = hl::tagSlots(env, self)->m_byteData;
    if (!manager || !packet)
        return;
    // A negative pts means the packet brings no time, and the running time kept by
    // AddSegmentHeader goes on. A new time applies from the next header found here; the rest of an
    // older frame keeps the time it was constructed with.
    if (pts >= 0)
        qxAudioManager_UpdateTimeCode(manager, pts, env);
    uint32_t p = position;
    for (;;) {
        tagSlots()->m_nHeaderPosition = p;
        uint32_t end = packet->buffer().length();
        if (p > end)
            p = end;
        qxAudioManagerInstanceSlots* a = esAudio(env, manager);
        if (a->Mode == kAdtsModePayload) {
            uint32_t left = a->BlockSize;
            if (left > 0) {
                // Added in 64 bits so that a large remaining length cannot wrap. With p = 180, end
                // = 188 and 100 bytes left, 8 are appended and 92 remain for the next packet. A
                // frame ending exactly at the packet's end also leaves here, with BlockSize 0 and
                // the mode still payload; the next packet then switches to header mode without
                // appending.
                if (uint64_t(p) + left >= end) {
                    qxAudioManager_AddSegmentData(manager, packet, p, end - p, env);
                    esAudio(env, manager)->BlockSize = left - (end - p);
                    return;
                }
                // left is above zero here, which matters because AddBytes would read a length of 0
                // as the whole rest of the packet.
                qxAudioManager_AddSegmentData(manager, packet, p, left, env);
                p += left;
            }
            a = esAudio(env, manager);
            a->Mode = kAdtsModeHeader;
            a->BlockSize = 0;
        } else if (a->Mode == kAdtsModeHeader && a->ByteRemainder) {
            ByteArrayObject* remainder = a->ByteRemainder;
            ByteArrayBuffer& b = packet->buffer();
            // The saved start of the header goes in at p, between what precedes the payload and
            // the payload itself, so p then points at the header's first byte. With p = 14, 5
            // saved bytes and a packet of 184, the packet grows to 189. The parts are joined in a
            // separate vector because the packet's buffer is resized and overwritten below.
            std::vector<uint8_t> joined(b.data(), b.data() + p);
            joined.insert(
                joined.end(), remainder->buffer().data(), remainder->buffer().data() + remainder->buffer().length());
            joined.insert(joined.end(), b.data() + p, b.data() + b.length());
            b.setLength(uint32_t(joined.size()));
            if (!joined.empty())
                std::memcpy(b.writableData(), joined.data(), joined.size());
            b.setPosition(p);
            // Cleared so that the next round of the loop does not insert the same bytes again.
            kit::storeObject(manager, &esAudio(env, manager)->ByteRemainder, nullptr);
        }
        a = esAudio(env, manager);
        if (a->Mode != kAdtsModeHeader)
            return;
        ByteArrayBuffer& b = packet->buffer();
        // Read again because joining the saved bytes may have lengthened the packet.
        end = b.length();
        // p is at most end, so the subtraction cannot wrap. If a joined header is still shorter
        // than seven bytes, all of it is saved once more and completed by a later packet.
        if (end - p < kAdtsHeaderBytes) {
            ByteArrayObject* rest = hl::copyOfBytes(env, b.data() + p, end - p);
            kit::storeObject(manager, &esAudio(env, manager)->ByteRemainder, rest);
            return;
        }
        tagSlots()->m_nHeaderPosition = p + kAdtsHeaderBytes;
        const uint8_t* h = b.data() + p;
        // Thirteen bits over three bytes: the low two of h[3], all of h[4] and the top three of
        // h[5]. With 0x80, 0x20 and 0x1F the sum is 0x201F, and shifted right by 5 it gives 256,
        // of which 249 bytes are payload.
        uint32_t frameLength = ((uint32_t(h[3] & 3) << 16) | (uint32_t(h[4]) << 8) | h[5]) >> 5;
        // The first twelve bits must all be set. The length test keeps the subtraction for the
        // payload below from wrapping. On failure the rest of this packet is left unread, and
        // since the mode is still header, the next packet is tried from its own payload start.
        if (((uint32_t(h[0]) << 4) | (h[1] >> 4)) != 0xFFF || frameLength < kAdtsHeaderBytes) {
            tapestry::triggers::trace(env, u"ERROR: Unexpected audio format");
            return;
        }
        // These four bytes hold the profile, sampling index and channel bits of ADTS; they travel
        // with the frame to the tag list.
        ByteArrayObject* header = hl::copyOfBytes(env, h, 4);
        // Bits 2 to 5 of the third header byte: 0x50 gives 4, which is 44100 Hz.
        uint32_t index = (packet->buffer().data()[p + 2] >> 2) & 0x0F;
        uint32_t payload = frameLength - kAdtsHeaderBytes;
        esAudio(env, manager)->Mode = kAdtsModePayload;
        if (index < std::size(kAdtsSamplingRates)) {
            qxAudioManager_AddSegmentHeader(manager, index, payload, header, env);
        } else {
            // No rate to time the frame with: the frame before is handed over, this one is
            // skipped, and its payload goes nowhere.
            if (esAudio(env, manager)->m_oCurrentSegment)
                qxAudioManager_SegmentComplete(manager, env);
            // AddSegmentHeader is not called for this frame, so without this the payload would be
            // appended to the frame just handed over.
            kit::storeObject(manager, &esAudio(env, manager)->m_oCurrentSegment, nullptr);
        }
        // Set for a skipped frame too, so that its payload is stepped over by count and not
        // searched for headers. A payload of 0 sends the next round straight back to header mode.
        esAudio(env, manager)->BlockSize = payload;
        p += kAdtsHeaderBytes;
    }
}

} // namespace mvmplus::courseplayer::compiled
