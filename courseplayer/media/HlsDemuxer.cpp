// The transport stream reader of HLS segments: each segment cut into 188-byte packets, the
// program table and program map followed to the H.264 and ADTS/AAC packet identifiers, and every
// packet of those two turned into a packet tag that reads its PES header (time stamps in
// milliseconds) and hands the payload to its stream reader. Tables are read only when they lie
// whole inside their packet; a packet whose adaptation field runs past its end is dropped.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/media/HlsSupport.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/courseplayer/media/Ids/qxAudioManager.h"
#include "generated/courseplayer/media/Ids/qxAudioSegment.h"
#include "generated/courseplayer/media/Ids/qxFLVData.h"
#include "generated/courseplayer/media/Ids/qxHLSVideoParser.h"
#include "generated/courseplayer/media/Ids/qxTag.h"
#include "generated/courseplayer/media/Ids/qxTagAV.h"
#include "generated/courseplayer/media/Ids/qxTagAudio.h"
#include "generated/courseplayer/media/Ids/qxTagMap.h"
#include "generated/courseplayer/media/Ids/qxTagProgram.h"
#include "generated/courseplayer/media/Ids/qxTagVideo.h"
#include "generated/courseplayer/media/Ids/qxVideoManager.h"
#include "generated/courseplayer/media/Ids/qxVideoSegment.h"
#include "generated/courseplayer/media/Scripts.h"
#include "generated/courseplayer/media/Slots/qxHLSVideoParser.h"
#include "generated/courseplayer/media/Slots/qxTag.h"
#include "generated/courseplayer/media/Slots/qxTagAV.h"
#include "generated/courseplayer/media/Slots/qxTagMap.h"
#include "generated/courseplayer/media/Slots/qxTagProgram.h"
#include "generated/courseplayer/media/Slots/qxVideoManager.h"
#include "generated/courseplayer/media/qxHLSVideoParser.h"
#include "generated/courseplayer/media/qxTag.h"
#include "generated/courseplayer/media/qxTagAV.h"
#include "generated/courseplayer/media/qxTagMap.h"
#include "generated/courseplayer/media/qxTagProgram.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cstring>
#include <string>

namespace tapestry::media::hls {

// The array comes from the runtime's own ByteArray class, so it is an ordinary script object that
// tags can store and scripts can read.
ByteArrayObject* newBytes(MethodEnv* env)
{
    mvmplus::ClassClosure* cls = env->toplevel()->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
    Atom argv[1] = { cls->toAtom() };
    return static_cast<ByteArrayObject*>(mvmplus::atomObject(cls->construct(0, argv)));
}

// The copy has its own storage, so a packet made with it outlives later changes to the segment it
// was cut from.
ByteArrayObject* copyOfBytes(MethodEnv* env, const uint8_t* bytes, uint32_t n)
{
    ByteArrayObject* out = newBytes(env);
    appendRaw(out->buffer(), bytes, n);
    return out;
}

mvmplus::courseplayer::qxTagInstanceSlots* tagSlots(MethodEnv* env, BaseObject* tag)
{
    using namespace mvmplus::courseplayer;
    return kit::slots<mvmplus::courseplayer::qxTagInstanceSlots>(env, tag);
}

mvmplus::courseplayer::qxTagAVInstanceSlots* avTagSlots(MethodEnv* env, BaseObject* tag)
{
    using namespace mvmplus::courseplayer;
    return kit::slots<mvmplus::courseplayer::qxTagAVInstanceSlots>(env, tag);
}

mvmplus::courseplayer::qxTagClassSlots* tagConstants(MethodEnv* env)
{
    using namespace mvmplus::courseplayer;
    return kit::statics<mvmplus::courseplayer::qxTagClassSlots>(env);
}

// Appends at the end and leaves an empty request alone, so a null pointer with a count of 0 is
// allowed. The data pointer is fetched after the resize, which may move the storage.
void appendRaw(ByteArrayBuffer& to, const uint8_t* bytes, uint32_t n)
{
    if (!n)
        return;
    uint32_t at = to.length();
    to.setLength(at + n);
    std::memcpy(to.writableData() + at, bytes, n);
}

} // namespace tapestry::media::hls

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace hl = tapestry::media::hls;

constexpr uint32_t kTsPacketSize = 188;
// The first byte of each transport packet; a packet without it is skipped.
constexpr uint8_t kTsSyncByte = 0x47;

// Big-endian reads inside a packet that never pass its end: a read that does not fit reports
// false and leaves the position where it was.
struct TsPacketReader {
    // Borrowed from the packet's buffer, so a reader must not be used after that buffer is
    // resized.
    const uint8_t* bytes;
    uint32_t length;
    uint32_t position;
    // The position may stand past the end, because the table code skips descriptors without
    // checking. This then reports 0 instead of wrapping around, and the next read fails.
    uint32_t left() const { return position < length ? length - position : 0; }
    // Joins up to four bytes, which is what the 32-bit value can hold.
    bool read(uint32_t count, uint32_t* value)
    {
        if (left() < count)
            return false;
        uint32_t v = 0;
        for (uint32_t i = 0; i < count; ++i)
            v = (v << 8) | bytes[position + i];
        position += count;
        *value = v;
        return true;
    }
    // The 33-bit time stamp of five bytes (marker bits dropped), in 90 kHz units.
    bool readTimeStamp(double* value)
    {
        if (left() < 5)
            return false;
        const uint8_t* b = bytes + position;
        // The stamp is split into 3, 15 and 15 bits, each followed by a marker bit that the shifts
        // remove. The bytes 21 00 05 BF 21 give 0, 2 and 24464, so 2 * 32768 + 24464 = 90000, one
        // second.
        uint64_t stamp = (uint64_t((b[0] >> 1) & 0x07) << 30) | (uint64_t(((b[1] << 8) | b[2]) >> 1) << 15)
            | uint64_t(((b[3] << 8) | b[4]) >> 1);
        position += 5;
        *value = double(stamp);
        return true;
    }
};

qxHLSVideoParserInstanceSlots* tsParser(MethodEnv* env, BaseObject* parser)
{
    return kit::slots<qxHLSVideoParserInstanceSlots>(env, parser);
}

ByteArrayObject* tsTagPacket(MethodEnv* env, BaseObject* tag) { return hl::tagSlots(env, tag)->m_byteData; }

// The reader over a tag's packet from its current position.
TsPacketReader tsReaderOf(MethodEnv* env, BaseObject* tag)
{
    ByteArrayObject* packet = tsTagPacket(env, tag);
    // A tag without a packet gets an empty reader, on which reads fail, so the callers need no
    // null test of their own.
    if (!packet)
        return { nullptr, 0, 0 };
    // The start is the buffer's own position, which ParsePacket has moved behind the packet header
    // and adaptation field.
    return { packet->buffer().data(), packet->buffer().length(), packet->buffer().position() };
}

// The 12-bit section length of a table whose pointer field stands at the reader's position, and
// whether the section it announces ends inside the packet and holds at least `least` bytes.
bool tsSectionFits(TsPacketReader r, uint32_t least, uint32_t* sectionLength)
{
    // The first two bytes are the pointer field and the table id, the next two hold the length in
    // their low 12 bits: B0 0D means 13. The reader is passed by value, so the caller's position
    // does not move.
    uint32_t pointerAndTable = 0, length = 0;
    if (!r.read(2, &pointerAndTable) || !r.read(2, &length))
        return false;
    length &= 0x0FFF;
    *sectionLength = length;
    // The length counts the bytes after the length field, which is exactly where the reader stands
    // now.
    return length >= least && length <= r.left();
}

// The program map's fixed part is 9 bytes plus its program descriptors.
bool tsMapFits(TsPacketReader r)
{
    uint32_t length = 0;
    if (!tsSectionFits(r, 9, &length))
        return false;
    // Skips the 4 bytes checked above, then program number, version, two section numbers and the
    // clock PID, 7 bytes in all, to reach the descriptor length.
    r.position += 4 + 7;
    uint32_t infoLength = 0;
    if (!r.read(2, &infoLength))
        return false;
    // Descriptors longer than the section would push the stream list outside it, so such a map is
    // refused.
    return (infoLength & 0x0FFF) + 9 <= length;
}

void tsReadProgramTable(MethodEnv* env, BaseObject* self)
{
    TsPacketReader r = tsReaderOf(env, self);
    uint32_t length = 0;
    if (!tsSectionFits(r, 5, &length))
        return;
    // Past pointer, table id and length (4), the stream id (2), and the version and section
    // numbers (3).
    r.position += 4 + 2 + 3;
    // What remains is the program list plus a checksum of 4 bytes, so the loop stops at 4. A
    // section length of 13 leaves 8: one entry is read, then 4 remain.
    int32_t remaining = int32_t(length) - 5;
    while (remaining > 4) {
        uint32_t program = 0, pid = 0;
        if (!r.read(2, &program) || !r.read(2, &pid))
            break;
        // Program 0 names the network table and not a program map. With several programs listed,
        // the last one wins.
        if (program != 0)
            kit::slots<qxTagProgramInstanceSlots>(env, self)->m_nMapPID = int32_t(pid & 0x1FFF);
        remaining -= 4;
    }
}

void tsReadProgramMap(MethodEnv* env, BaseObject* self)
{
    TsPacketReader r = tsReaderOf(env, self);
    if (!tsMapFits(r))
        return;
    uint32_t length = 0;
    // Called again only for the length; tsMapFits has already confirmed that the section fits.
    tsSectionFits(r, 9, &length);
    r.position += 4 + 7;
    uint32_t infoLength = 0;
    r.read(2, &infoLength);
    infoLength &= 0x0FFF;
    r.position += infoLength;
    // Takes off the fixed 9 bytes and the descriptors; the 4 checksum bytes stay in the count and
    // end the loop. A length of 23 without descriptors leaves 14, enough for two plain entries of
    // 5 bytes.
    int32_t remaining = int32_t(length) - int32_t(infoLength) - 9;
    while (remaining > 4) {
        uint32_t type = 0, pid = 0, esInfo = 0;
        if (!r.read(1, &type) || !r.read(2, &pid) || !r.read(2, &esInfo))
            break;
        pid &= 0x1FFF;
        esInfo &= 0x0FFF;
        // This skip may run past the packet. The PIDs just read still count, and the next read
        // then fails and ends the loop.
        r.position += esInfo;
        // Type 0x0F is AAC in ADTS frames and 0x1B is H.264; other streams are passed over. If a
        // type occurs twice, the later PID is kept.
        if (type == 0x0F)
            kit::slots<qxTagMapInstanceSlots>(env, self)->m_nAudioPID = int32_t(pid);
        else if (type == 0x1B)
            kit::slots<qxTagMapInstanceSlots>(env, self)->m_nVideoPID = int32_t(pid);
        remaining -= int32_t(esInfo) + 5;
    }
}

std::u16string tsHexText(uint32_t value)
{
    static const char16_t digits[] = u"0123456789abcdef";
    std::u16string out;
    // The loop body runs at least once, so 0 gives one digit and not an empty text. Digits come
    // out lowest first and are put in front: 0x1E0 becomes 1e0.
    do {
        out.insert(out.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value);
    return out;
}

std::u16string tsDecimalText(uint32_t value)
{
    std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

// A new tag list with its two readers and an empty packet list.
void tsMakeParserState(MethodEnv* env, BaseObject* self)
{
    Atom tags = kit::construct(env, ClassNumber::qxFLVData);
    qxHLSVideoParserInstanceSlots* p = tsParser(env, self);
    kit::storeCoerced(self, &p->m_oFLVData, tags);
    // Both managers get the same list object, so audio and video tags end up together in one
    // sequence.
    kit::storeCoerced(self, &p->m_oAudioManager, kit::construct(env, Type::qxAudioManager, tags));
    kit::storeCoerced(self, &p->m_oVideoManager, kit::construct(env, Type::qxVideoManager, tags));
    kit::storeCoerced(self, &p->m_arrTags, kit::newArray(env));
}

// A packet's PID lies between 0 and 8191, so -1 matches none. Only PID 0, the program table, is
// recognised at first; the map and then the streams follow from it.
void tsResetParserPids(MethodEnv* env, BaseObject* self)
{
    qxHLSVideoParserInstanceSlots* p = tsParser(env, self);
    p->m_nVideoPID = -1;
    p->m_nAudioPID = -1;
    p->m_nMapPID = -1;
    p->m_nProgramPID = 0;
}

} // namespace

void script_qxHLSVideoParser_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { ClassNumber::qxTag, ClassNumber::qxTagProgram, ClassNumber::qxTagMap, ClassNumber::qxTagAV,
            ClassNumber::qxVideoSegment, ClassNumber::qxVideoManager, ClassNumber::qxTagVideo,
            ClassNumber::qxAudioSegment, ClassNumber::qxAudioManager, ClassNumber::qxTagAudio,
            ClassNumber::qxHLSVideoParser });
}

// ---- qxTag: one packet ----

void qxTag_classInit(ClassClosure* self, MethodEnv* env)
{
    using S = qxTagClassSlots;
    // ParseData compares these exact texts to tell audio from video, so the two places have to
    // agree.
    for (auto [slot, value] :
        { std::pair { &S::TAG_AUDIO, "audio" }, std::pair { &S::TAG_VIDEO, "video" }, std::pair { &S::TAG_PAT, "pat" },
            std::pair { &S::TAG_PMT, "pmt" }, std::pair { &S::TAG_UNKNOWN, "unknown" } })
        kit::storeCoerced(self, &(kit::classSlots<S>(self)->*slot), kit::textAtom(env, value));
}

// Keeps the packet object itself along with its offset in the segment. The type text is not set
// here; it belongs to the derived tags.
void qxTag_constructor(
    BaseObject* self, ByteArrayObject* packet, uint32_t offset, bool start, uint32_t pid, MethodEnv* env)
{
    qxTagInstanceSlots* t = hl::tagSlots(env, self);
    kit::storeObject(self, &t->m_byteData, packet);
    t->m_nByteOffset = offset;
    t->m_nByteCount = packet ? packet->buffer().length() : 0;
    t->m_bStartPayload = start;
    t->m_nPid = pid;
}

ByteArrayObject* qxTag_ByteData_get(BaseObject* self, MethodEnv* env) { return tsTagPacket(env, self); }
uint32_t qxTag_ByteCount_get(BaseObject* self, MethodEnv* env) { return hl::tagSlots(env, self)->m_nByteCount; }
String* qxTag_Type_get(BaseObject* self, MethodEnv* env) { return hl::tagSlots(env, self)->m_strTagType; }
uint32_t qxTag_ByteOffset_get(BaseObject* self, MethodEnv* env) { return hl::tagSlots(env, self)->m_nByteOffset; }
bool qxTag_StartPayload_get(BaseObject* self, MethodEnv* env) { return hl::tagSlots(env, self)->m_bStartPayload; }
uint32_t qxTag_PID_get(BaseObject* self, MethodEnv* env) { return hl::tagSlots(env, self)->m_nPid; }

// ---- the program table and the program map ----

void qxTagProgram_classInit(ClassClosure*, MethodEnv*) { }
void qxTagProgram_constructor(
    BaseObject* self, ByteArrayObject* packet, uint32_t offset, bool start, uint32_t pid, MethodEnv* env)
{
    // The type is stored ahead of the base constructor, which leaves it alone.
    kit::storeString(self, &hl::tagSlots(env, self)->m_strTagType, hl::tagConstants(env)->TAG_PAT);
    kit::constructBase(
        env, self, { kit::A(packet), hl::uintValue(env, offset), kit::A(start), hl::uintValue(env, pid) });
    // Parsing needs the packet that the base constructor has just stored.
    tsReadProgramTable(env, self);
}
uint32_t qxTagProgram_MapPID_get(BaseObject* self, MethodEnv* env)
{
    // The cast turns a negative PID into a large number; ParsePacket casts it back, so -1 survives
    // the trip.
    return uint32_t(kit::slots<qxTagProgramInstanceSlots>(env, self)->m_nMapPID);
}

void qxTagMap_classInit(ClassClosure*, MethodEnv*) { }
void qxTagMap_constructor(
    BaseObject* self, ByteArrayObject* packet, uint32_t offset, bool start, uint32_t pid, MethodEnv* env)
{
    kit::storeString(self, &hl::tagSlots(env, self)->m_strTagType, hl::tagConstants(env)->TAG_PMT);
    kit::constructBase(
        env, self, { kit::A(packet), hl::uintValue(env, offset), kit::A(start), hl::uintValue(env, pid) });
    // As in the program table's tag, the map can be read only after the base constructor has
    // stored the packet.
    tsReadProgramMap(env, self);
}
uint32_t qxTagMap_AudioPID_get(BaseObject* self, MethodEnv* env)
{
    return uint32_t(kit::slots<qxTagMapInstanceSlots>(env, self)->m_nAudioPID);
}
uint32_t qxTagMap_VideoPID_get(BaseObject* self, MethodEnv* env)
{
    return uint32_t(kit::slots<qxTagMapInstanceSlots>(env, self)->m_nVideoPID);
}

// ---- qxTagAV: a packet of an elementary stream and its PES header ----

void qxTagAV_classInit(ClassClosure*, MethodEnv*) { }
void qxTagAV_constructor(BaseObject* self, ByteArrayObject* packet, uint32_t offset, bool start, uint32_t pid,
    int32_t timeAdjust, MethodEnv* env)
{
    kit::constructBase(
        env, self, { kit::A(packet), hl::uintValue(env, offset), kit::A(start), hl::uintValue(env, pid) });
    // The adjustment must be in place before parsing, which subtracts it from both time stamps.
    hl::avTagSlots(env, self)->m_nTimeAdjust = timeAdjust;
    // Parsing runs inside this constructor and ends in ParsePayload. Whatever a derived tag's
    // ParsePayload uses must therefore be set before it calls this base constructor.
    kit::callWithFrame(env, Member::qxTagAV_ParseData, self->toAtom());
}

double qxTagAV_PTS_get(BaseObject* self, MethodEnv* env) { return hl::avTagSlots(env, self)->m_nPresoTime; }
double qxTagAV_DTS_get(BaseObject* self, MethodEnv* env) { return hl::avTagSlots(env, self)->m_nDecodeTime; }
int32_t qxTagAV_BlockLen_get(BaseObject* self, MethodEnv* env) { return hl::avTagSlots(env, self)->m_nBlockLen; }
uint32_t qxTagAV_DataStart_get(BaseObject* self, MethodEnv* env) { return hl::avTagSlots(env, self)->m_nDataStart; }
void qxTagAV_SetPreviousBytes(BaseObject* self, ByteArrayObject* bytes, MethodEnv* env)
{
    kit::storeObject(self, &hl::avTagSlots(env, self)->m_bytePrevious, bytes);
}

// The PES header when a PES packet starts here, then the payload to the stream reader. A header
// cut off by the end of the packet keeps the time stamps it could not hold at -1 and leaves no
// payload.
void qxTagAV_ParseData(BaseObject* self, MethodEnv* env)
{
    qxTagInstanceSlots* t = hl::tagSlots(env, self);
    qxTagAVInstanceSlots* av = hl::avTagSlots(env, self);
    ByteArrayObject* packet = t->m_byteData;
    TsPacketReader r = tsReaderOf(env, self);
    String* typeText = t->m_strTagType;
    bool audio = typeText && typeText->equalsLatin1("audio", 5);
    bool video = typeText && typeText->equalsLatin1("video", 5);
    uint32_t v = 0;
    bool readFour = r.read(4, &v);
    // The four bytes are the start code 00 00 01 and the stream id. The packet's start flag must
    // be set too, because the same bytes may also occur in the middle of a payload.
    if (readFour && (v >> 8) == 1 && t->m_bStartPayload) {
        // Just one id is accepted for each kind, C0 for audio and E0 otherwise. Other ids are
        // traced, and the payload is taken to begin right after these four bytes.
        uint32_t wanted = audio ? 0xC0 : 0xE0;
        double adjust = av->m_nTimeAdjust;
        if ((v & 0xFF) != wanted) {
            tapestry::triggers::trace(env,
                u"ERROR: Not a valid format: " + (typeText ? kit::units(typeText) : std::u16string(u"null")) + u" : "
                    + tsDecimalText(t->m_nByteOffset) + u" : " + tsHexText(v) + u" : " + tsDecimalText(v));
        } else {
            uint32_t blockLength = 0, marker = 0;
            // From here on cut records that the packet ended inside the header, and the later
            // reads are then skipped.
            bool cut = !r.read(2, &blockLength);
            if (!cut)
                av->m_nBlockLen = int32_t(blockLength);
            if (!cut && !r.read(1, &marker))
                cut = true;
            // The optional header starts with the bits 10, so its first byte lies between 0x80 and
            // 0xBF. Otherwise the error is traced and the rest of the packet is still handed on as
            // payload.
            if (!cut && (marker < 0x80 || marker > 0xBF)) {
                tapestry::triggers::trace(env, u"ERROR: Optional PES Header is required");
            } else if (!cut) {
                uint32_t flags = 0, headerLength = 0;
                if (!r.read(1, &flags) || !r.read(1, &headerLength)) {
                    // Moving to the end makes the payload empty, so half a header is not taken for
                    // stream data.
                    r.position = r.length;
                } else {
                    uint32_t noted = r.position;
                    // The top two flag bits say which stamps follow: 2 means presentation time
                    // only, 3 means presentation and decoding time.
                    uint32_t timing = flags >> 6;
                    double pts = 0, dts = 0;
                    if ((timing == 2 || timing == 3) && r.readTimeStamp(&pts)) {
                        // 90 ticks make a millisecond: a stamp of 900000 with an adjustment of 500
                        // gives 9500.
                        av->m_nPresoTime = pts / 90 - adjust;
                        // A video packet with one stamp is decoded at its presentation time, so
                        // both fields get the same value. For audio with one stamp the decoding
                        // time is left as it was.
                        if (timing == 3 && r.readTimeStamp(&dts))
                            av->m_nDecodeTime = dts / 90 - adjust;
                        else if (timing == 2 && video)
                            av->m_nDecodeTime = pts / 90 - adjust;
                    }
                    // The header length counts from here, whatever was read in between, and so
                    // also covers fields and stuffing not looked at. With only a presentation time
                    // it is 5, and the payload begins 14 bytes after the start code's first byte.
                    r.position = noted + headerLength;
                    if (r.position > r.length)
                        r.position = r.length;
                }
            } else {
                r.position = r.length;
            }
        }
    } else if (readFour) {
        // No PES header starts here, so the four bytes belong to the payload and are given back.
        // With fewer than four bytes left nothing was consumed, and they go on as payload too.
        r.position -= 4;
    }
    // The reader moved only its own copy of the position, so the packet's buffer is brought to the
    // payload start before ParsePayload is called.
    if (packet)
        packet->buffer().setPosition(r.position);
    av->m_nDataStart = r.position;
    kit::callWithFrame(env, Member::qxTagAV_ParsePayload, self->toAtom(), hl::uintValue(env, r.position),
        kit::num(env, av->m_nPresoTime));
}

// The base tag has no stream reader and drops its payload; derived tags supply their own version.
void qxTagAV_ParsePayload(BaseObject*, uint32_t, double, MethodEnv*) { }

// ---- qxHLSVideoParser ----

void qxHLSVideoParser_classInit(ClassClosure*, MethodEnv*) { }

void qxHLSVideoParser_constructor(BaseObject* self, MethodEnv* env)
{
    tsResetParserPids(env, self);
    // Set only here and by the TimeAdjust setter, so Reset and Destroy keep the chosen adjustment.
    tsParser(env, self)->m_nTimeAdjust = 0;
    tsMakeParserState(env, self);
}

// Whole packets from the segment's position on; fewer than 188 trailing bytes are left.
void qxHLSVideoParser_ParseData(BaseObject* self, ByteArrayObject* segment, MethodEnv* env)
{
    BaseObject* video = tsParser(env, self)->m_oVideoManager;
    // After Destroy there is no video manager, and a segment is then ignored.
    if (!video || !segment)
        return;
    // The unit count starts again at 0 for each segment. The PIDs do not, so a later segment can
    // use the map found in an earlier one.
    kit::setFieldOf(env, video->toAtom(), TAPESTRY_SLOT(qxVideoManagerInstanceSlots, NALUCount), kit::Ai(env, 0));
    ByteArrayBuffer& input = segment->buffer();
    // The first test guards the unsigned subtraction, which would wrap if the position stood past
    // the end. A segment of 400 bytes gives two packets and leaves its position at 376, with 24
    // bytes over.
    while (input.position() <= input.length() && input.length() - input.position() >= kTsPacketSize) {
        uint32_t offset = input.position();
        ByteArrayObject* packet = hl::copyOfBytes(env, input.data() + offset, kTsPacketSize);
        // The position advances before the packet is parsed and by the full 188 bytes even when it
        // is skipped, so the cutting does not depend on what the packet holds.
        input.setPosition(offset + kTsPacketSize);
        BaseObject* tag = qxHLSVideoParser_ParsePacket(self, packet, offset, env);
        // A packet's reader may have destroyed the parser (a listener of the tag list).
        qxHLSVideoParserInstanceSlots* p = tsParser(env, self);
        if (tag && p->m_arrTags)
            p->m_arrTags->push(tag->toAtom());
        // The missing manager is the sign that Destroy ran during the packet; the rest of the
        // segment is left unread.
        if (!p->m_oVideoManager)
            return;
    }
}

// Turns one packet into a tag, or returns null when it is skipped. The tag's constructor does the
// reading, so for audio and video the payload has already been handed on when this returns.
BaseObject* qxHLSVideoParser_ParsePacket(BaseObject* self, ByteArrayObject* packet, uint32_t offset, MethodEnv* env)
{
    if (!packet)
        return nullptr;
    ByteArrayBuffer& b = packet->buffer();
    if (b.length() < 4 || b.data()[0] != kTsSyncByte)
        return nullptr;
    const uint8_t* bytes = b.data();
    // Set when a table or PES packet begins in this packet.
    bool start = bytes[1] & 0x40;
    uint32_t position = 4;
    if (bytes[3] & 0x20) {
        // The adaptation field is its length byte at 4 and that many bytes after it: a length of 7
        // puts the payload at 12. A field that ends exactly with the packet is accepted and leaves
        // an empty payload.
        position = 5 + bytes[4];
        if (b.length() < 5 || position > b.length())
            return nullptr;
    }
    // Value 1 means payload only and 3 an adaptation field followed by payload; with 0 or 2 there
    // is nothing to read.
    uint32_t control = (bytes[3] >> 4) & 3;
    if (control != 1 && control != 3)
        return nullptr;
    // Must happen before a tag is built, since the tag's reader starts from this position.
    b.setPosition(position);
    // The PID is the low 13 bits of bytes 1 and 2; the flags above it are masked off. Bytes 41 00
    // give PID 256 with the start flag set.
    int32_t pid = ((bytes[1] << 8) | bytes[2]) & 0x1FFF;
    qxHLSVideoParserInstanceSlots* p = tsParser(env, self);
    Atom args[] = { packet->toAtom(), hl::uintValue(env, offset), kit::A(start), hl::uintValue(env, uint32_t(pid)) };
    TsPacketReader at { bytes, b.length(), position };
    // A table must start in this packet and end inside it; continuations and tables that would
    // run on into the next packet are not read.
    if (pid == p->m_nProgramPID) {
        uint32_t length = 0;
        if (!start || !tsSectionFits(at, 5, &length))
            return nullptr;
        Atom tag = kit::construct(env, ClassNumber::qxTagProgram, { args[0], args[1], args[2], args[3] });
        // From now on packets with this PID are taken as the program map.
        tsParser(env, self)->m_nMapPID = int32_t(atomToUint32(kit::get(env, Member::qxTagProgram_MapPID, tag)));
        return kit::objectOf<BaseObject>(tag);
    }
    if (pid == p->m_nMapPID) {
        if (!start || !tsMapFits(at))
            return nullptr;
        Atom tag = kit::construct(env, ClassNumber::qxTagMap, { args[0], args[1], args[2], args[3] });
        qxHLSVideoParserInstanceSlots* now = tsParser(env, self);
        // Each map that is read replaces both stream PIDs, so a change in mid-stream takes effect
        // with the next packet.
        now->m_nAudioPID = int32_t(atomToUint32(kit::get(env, Member::qxTagMap_AudioPID, tag)));
        now->m_nVideoPID = int32_t(atomToUint32(kit::get(env, Member::qxTagMap_VideoPID, tag)));
        return kit::objectOf<BaseObject>(tag);
    }
    // The adjustment is taken per packet, so a new value affects later packets and leaves existing
    // tags as they are.
    Atom adjust = kit::Ai(env, p->m_nTimeAdjust);
    // Unlike the tables, stream packets are accepted without the start flag, because a PES packet
    // usually spans many of them.
    if (pid == p->m_nAudioPID)
        return kit::objectOf<BaseObject>(kit::construct(
            env, ClassNumber::qxTagAudio, { args[0], args[1], args[2], args[3], kit::A(p->m_oAudioManager), adjust }));
    if (pid == p->m_nVideoPID)
        return kit::objectOf<BaseObject>(kit::construct(
            env, ClassNumber::qxTagVideo, { args[0], args[1], args[2], args[3], kit::A(p->m_oVideoManager), adjust }));
    // Streams not named in the map end here, as do audio and video packets that arrive before any
    // map was read.
    return nullptr;
}

// Starts over with a new tag list, new managers and an empty packet list. Objects handed out
// earlier are not emptied, so callers have to fetch the new ones.
void qxHLSVideoParser_Reset(BaseObject* self, MethodEnv* env)
{
    tsResetParserPids(env, self);
    tsMakeParserState(env, self);
}

// Emptying the manager slots also stops a ParseData that is still running, which tests the video
// manager after each packet. A later Reset builds the state again.
void qxHLSVideoParser_Destroy(BaseObject* self, MethodEnv* env)
{
    tsResetParserPids(env, self);
    auto* cleared = kit::slots<qxHLSVideoParserInstanceSlots>(env, self);
    tapestry::media::clearSlots(
        self, { &cleared->m_oFLVData, &cleared->m_oAudioManager, &cleared->m_oVideoManager, &cleared->m_arrTags });
}

BaseObject* qxHLSVideoParser_FLVData_get(BaseObject* self, MethodEnv* env)
{
    return kit::objectOf<BaseObject>(kit::slotValue(self, &tsParser(env, self)->m_oFLVData));
}
BaseObject* qxHLSVideoParser_AudioManager_get(BaseObject* self, MethodEnv* env)
{
    return kit::objectOf<BaseObject>(kit::slotValue(self, &tsParser(env, self)->m_oAudioManager));
}
BaseObject* qxHLSVideoParser_VideoManager_get(BaseObject* self, MethodEnv* env)
{
    return kit::objectOf<BaseObject>(kit::slotValue(self, &tsParser(env, self)->m_oVideoManager));
}
// In spite of the name, this list holds every tag that was made, tables and audio included, in
// packet order.
ArrayObject* qxHLSVideoParser_VideoPackets_get(BaseObject* self, MethodEnv* env)
{
    return kit::objectOf<ArrayObject>(kit::slotValue(self, &tsParser(env, self)->m_arrTags));
}
int32_t qxHLSVideoParser_TimeAdjust_get(BaseObject* self, MethodEnv* env) { return tsParser(env, self)->m_nTimeAdjust; }
// In milliseconds, and subtracted: a positive value moves the time stamps earlier.
void qxHLSVideoParser_TimeAdjust_set(BaseObject* self, int32_t value, MethodEnv* env)
{
    tsParser(env, self)->m_nTimeAdjust = value;
}

} // namespace mvmplus::courseplayer::compiled
