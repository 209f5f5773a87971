// FLV tags as their serialized bytes (an 11-byte header: type, data size, timestamp, stream id; a
// video tag's 5-byte and an audio tag's 2-byte prefix, then the payload), and the tag list the HLS
// reader fills: AVC sequence headers from an SPS and the PPS after it, one access unit per pair of
// delimiters (an empty one is dropped), one AAC tag per frame, and the searches by time.

#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/media/VideoSupport.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/courseplayer/media/FLVTag.h"
#include "generated/courseplayer/media/FLVTagAudio.h"
#include "generated/courseplayer/media/FLVTagVideo.h"
#include "generated/courseplayer/media/Ids/FLVTag.h"
#include "generated/courseplayer/media/Ids/FLVTagAudio.h"
#include "generated/courseplayer/media/Ids/FLVTagVideo.h"
#include "generated/courseplayer/media/Ids/qxFLVData.h"
#include "generated/courseplayer/media/Scripts.h"
#include "generated/courseplayer/media/Slots/FLVTag.h"
#include "generated/courseplayer/media/Slots/FLVTagAudio.h"
#include "generated/courseplayer/media/Slots/FLVTagVideo.h"
#include "generated/courseplayer/media/Slots/qxFLVData.h"
#include "generated/courseplayer/media/qxFLVData.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>
#include <cstring>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace ft = tapestry::media::video;

// Offsets in a tag's buffer count from byte 0 of this header: the type is byte 0, the data size
// bytes 1 to 3, the timestamp bytes 4 to 7. A video or audio prefix therefore starts at byte 11,
// the index its accessors use directly.
constexpr uint32_t kTagHeader = 11;

// The class passes itself as the receiver in argv[0]; the count of 0 means the script constructor
// gets no arguments.
ByteArrayObject* newBytes(MethodEnv* env)
{
    ClassClosure* cls = env->toplevel()->builtinClass(builtin::ClassNumber::ByteArray);
    Atom argv[1] = { cls->toAtom() };
    return static_cast<ByteArrayObject*>(atomObject(cls->construct(0, argv)));
}

// Returns the live buffer behind the tag's m_bytes slot, not a copy, so writes through it change
// the tag. The slot has to be filled first, which is why FLVTag_constructor stores the array
// before it sets the type byte.
ByteArrayBuffer& tagBytes(MethodEnv* env, BaseObject* tag)
{
    return kit::objectOf<ByteArrayObject>(kit::fieldOf(env, tag->toAtom(), TAPESTRY_SLOT(FLVTagInstanceSlots, m_bytes)))
        ->buffer();
}

// A read past the end yields 0 instead of failing, so getters also work on a tag whose buffer is
// shorter than their field.
uint8_t tagByte(MethodEnv* env, BaseObject* tag, uint32_t at)
{
    ByteArrayBuffer& b = tagBytes(env, tag);
    return at < b.length() ? b.data()[at] : 0;
}

void setTagByte(MethodEnv* env, BaseObject* tag, uint32_t at, uint8_t value)
{
    ByteArrayBuffer& b = tagBytes(env, tag);
    // Grow first and ask for the data pointer afterwards: a resize may move the storage.
    if (at >= b.length())
        b.setLength(at + 1);
    b.writableData()[at] = value;
}

uint32_t tagDataSize(MethodEnv* env, BaseObject* tag)
{
    // The size is a 24-bit big-endian number: bytes 00 01 2C give 300.
    return (uint32_t(tagByte(env, tag, 1)) << 16) | (uint32_t(tagByte(env, tag, 2)) << 8) | tagByte(env, tag, 3);
}

// Keeps the size field and the buffer length in step, which the payload helpers and FLVTag_write
// rely on: size 300 leaves a buffer of 311 bytes. A smaller size cuts the payload from its end.
// Three bytes hold at most 16,777,215.
void setTagDataSize(MethodEnv* env, BaseObject* tag, uint32_t size)
{
    setTagByte(env, tag, 1, uint8_t(size >> 16));
    setTagByte(env, tag, 2, uint8_t(size >> 8));
    setTagByte(env, tag, 3, uint8_t(size));
    tagBytes(env, tag).setLength(kTagHeader + size);
}

// The payload after `prefix` bytes of the tag's data, as a new byte array.
ByteArrayObject* tagPayload(MethodEnv* env, BaseObject* tag, uint32_t prefix)
{
    // The result is a copy, so a caller that edits it does not change the tag; the data setter has
    // to be used for that.
    ByteArrayObject* out = newBytes(env);
    ByteArrayBuffer& b = tagBytes(env, tag);
    uint32_t from = kTagHeader + prefix;
    // A tag with nothing after its prefix gives an empty array, not null.
    if (b.length() > from) {
        out->buffer().setLength(b.length() - from);
        std::memcpy(out->buffer().writableData(), b.data() + from, b.length() - from);
    }
    return out;
}

// Replaces the payload and leaves the prefix bytes as they are. A null value counts as an empty
// payload. For a video tag (prefix 5) and 100 bytes, the data size becomes 105, the buffer 116
// bytes long, and the copy starts at byte 16.
void setTagPayload(MethodEnv* env, BaseObject* tag, uint32_t prefix, ByteArrayObject* value)
{
    uint32_t n = value ? value->buffer().length() : 0;
    // The resize has to come before the copy, which writes right up to the new end of the buffer.
    setTagDataSize(env, tag, n + prefix);
    if (n)
        std::memcpy(tagBytes(env, tag).writableData() + kTagHeader + prefix, value->buffer().data(), n);
}

void appendBytes(ByteArrayBuffer& to, const uint8_t* bytes, uint32_t n)
{
    // The old length is where the new bytes go, so it is taken before the buffer grows. With n at
    // 0 nothing is copied, and a null pointer is then allowed; AddVideoTag passes one for a null
    // unit.
    uint32_t at = to.length();
    to.setLength(at + n);
    if (n)
        std::memcpy(to.writableData() + at, bytes, n);
}

void appendByte(ByteArrayBuffer& to, uint8_t value) { appendBytes(to, &value, 1); }

// The list is named by a pointer to member, so one helper serves both the full list and the key
// list.
Atom tagList(MethodEnv* env, BaseObject* self, ArrayObject* qxFLVDataInstanceSlots::*list)
{
    return kit::slotValue(self, &(kit::slots<qxFLVDataInstanceSlots>(env, self)->*list));
}

// Appends a tag to the full list and, for a key entry, also to the key list. Both lists then hold
// the same object, whose Index tells a key search where it stands in the full list.
void addTag(MethodEnv* env, BaseObject* self, Atom tag, bool key = false)
{
    Atom tags = tagList(env, self, &qxFLVDataInstanceSlots::m_arrFLVTags);
    // The length before the push is the place the tag is about to take. Setting Index after the
    // push would make it one too high.
    kit::setFieldOf(
        env, tag, TAPESTRY_SLOT(FLVTagInstanceSlots, Index), kit::Ai(env, int32_t(kit::lengthOf(env, tags))));
    kit::push(env, tags, tag);
    if (key)
        kit::push(env, tagList(env, self, &qxFLVDataInstanceSlots::m_arrKeyTags), tag);
}

uint32_t tagTime(MethodEnv* env, Atom tag)
{
    return mvmplus::atomToUint32(kit::get(env, Member::FLVTag_timestamp, tag));
}

// Starts an H.264 tag stamped with its decoding time in whole milliseconds. The difference to the
// presentation time goes separately into the composition offset.
Atom newVideoTag(MethodEnv* env, double dts)
{
    Atom tag = kit::construct(env, ClassNumber::FLVTagVideo);
    kit::set(env, Member::FLVTagVideo_codecID, tag, kit::Ai(env, 7));
    kit::set(env, Member::FLVTag_timestamp, tag, mvmplus::uintAtom(env->core(), uint32_t(ft::toInt(dts))));
    return tag;
}

Atom newAacTag(MethodEnv* env, double time, Atom payload, bool header)
{
    Atom tag = kit::construct(env, ClassNumber::FLVTagAudio);
    // This must precede the sequence header flag: setting format 10 also writes packet type 1,
    // which would turn a sequence header back into a raw frame.
    kit::set(env, Member::FLVTagAudio_soundFormat, tag, kit::Ai(env, 10));
    kit::set(env, Member::FLVTagAudio_isAACSequenceHeader, tag, kit::A(header));
    kit::set(env, Member::FLVTag_timestamp, tag, mvmplus::uintAtom(env->core(), uint32_t(ft::toInt(time))));
    // The payload goes in last. It lands behind the two prefix bytes and does not disturb them.
    kit::set(env, Member::FLVTag_data, tag, payload);
    return tag;
}

} // namespace

void script_qxFLVData_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(
        self, env, { ClassNumber::FLVTag, ClassNumber::FLVTagVideo, ClassNumber::FLVTagAudio, ClassNumber::qxFLVData });
}

void FLVTag_classInit(ClassClosure* self, MethodEnv* env)
{
    using S = FLVTagClassSlots;
    // Script code sees these values, while the functions here use kTagHeader and literals, so a
    // change has to be made in both places.
    for (auto [slot, value] : { std::pair { &S::TAG_TYPE_AUDIO, 8 }, std::pair { &S::TAG_TYPE_VIDEO, 9 },
             std::pair { &S::TAG_HEADER_BYTE_COUNT, 11 }, std::pair { &S::PREV_TAG_BYTE_COUNT, 4 } })
        kit::storeCoerced(self, &(kit::classSlots<S>(self)->*slot), kit::Ai(env, value));
}

void FLVTag_constructor(BaseObject* self, int32_t type, MethodEnv* env)
{
    // An Index of -1 marks a tag that is in no list yet; addTag replaces it.
    kit::storeCoerced(self, &kit::slots<FLVTagInstanceSlots>(env, self)->Index, kit::Ai(env, -1));
    ByteArrayObject* bytes = newBytes(env);
    bytes->buffer().setLength(kTagHeader);
    kit::storeCoerced(self, &kit::slots<FLVTagInstanceSlots>(env, self)->m_bytes, bytes->toAtom());
    setTagByte(env, self, 0, uint8_t(type));
}

int32_t FLVTag_tagType_get(BaseObject* self, MethodEnv* env) { return tagByte(env, self, 0); }
uint32_t FLVTag_dataSize_get(BaseObject* self, MethodEnv* env) { return tagDataSize(env, self); }
void FLVTag_dataSize_set(BaseObject* self, uint32_t value, MethodEnv* env) { setTagDataSize(env, self, value); }
// The low 24 bits stand in bytes 4 to 6 and the top 8 bits after them in byte 7. A value of
// 0x01020304 is stored as 02 03 04 01, so the four bytes cannot be read as one big-endian number.
uint32_t FLVTag_timestamp_get(BaseObject* self, MethodEnv* env)
{
    return (uint32_t(tagByte(env, self, 7)) << 24) | (uint32_t(tagByte(env, self, 4)) << 16)
        | (uint32_t(tagByte(env, self, 5)) << 8) | tagByte(env, self, 6);
}
void FLVTag_timestamp_set(BaseObject* self, uint32_t value, MethodEnv* env)
{
    setTagByte(env, self, 4, uint8_t(value >> 16));
    setTagByte(env, self, 5, uint8_t(value >> 8));
    setTagByte(env, self, 6, uint8_t(value));
    setTagByte(env, self, 7, uint8_t(value >> 24));
}
// The base type has no prefix, so its data is everything after the header. The video and audio
// versions below skip 5 and 2 bytes.
ByteArrayObject* FLVTag_data_get(BaseObject* self, MethodEnv* env) { return tagPayload(env, self, 0); }
void FLVTag_data_set(BaseObject* self, ByteArrayObject* value, MethodEnv* env) { setTagPayload(env, self, 0, value); }

// The header and data, then the previous-tag size (11 + data size) in 32 bits.
void FLVTag_write(BaseObject* self, ByteArrayObject* output, MethodEnv* env)
{
    if (!output)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    // The count comes from the size field, which setTagDataSize keeps equal to the buffer's length
    // less 11. A video tag with no payload writes 16 bytes, then the number 16 in four more.
    uint32_t length = kTagHeader + tagDataSize(env, self);
    kit::call(env, builtin::Member::ByteArray_writeBytes, output->toAtom(),
        kit::slotValue(self, &kit::slots<FLVTagInstanceSlots>(env, self)->m_bytes), kit::Ai(env, 0),
        mvmplus::uintAtom(env->core(), length));
    kit::call(
        env, builtin::Member::ByteArray_writeUnsignedInt, output->toAtom(), mvmplus::uintAtom(env->core(), length));
}

void FLVTagVideo_classInit(ClassClosure* self, MethodEnv* env)
{
    using S = FLVTagVideoClassSlots;
    for (auto [slot, value] : { std::pair { &S::FRAME_TYPE_KEYFRAME, 1 }, std::pair { &S::FRAME_TYPE_INTER, 2 },
             std::pair { &S::CODEC_ID_AVC, 7 }, std::pair { &S::AVC_PACKET_TYPE_SEQUENCE_HEADER, 0 },
             std::pair { &S::AVC_PACKET_TYPE_NALU, 1 } })
        kit::storeCoerced(self, &(kit::classSlots<S>(self)->*slot), kit::Ai(env, value));
}
void FLVTagVideo_constructor(BaseObject* self, MethodEnv* env)
{
    // The base constructor creates the buffer, so it has to run before the size is set. The size
    // of 5 then makes room for the whole prefix, giving 16 bytes.
    kit::constructBase(env, self, { kit::Ai(env, 9) });
    setTagDataSize(env, self, 5);
}
int32_t FLVTagVideo_frameType_get(BaseObject* self, MethodEnv* env) { return tagByte(env, self, 11) >> 4; }
// Frame type and codec share byte 11, the type in the high four bits. Each setter keeps the
// other's half: a key frame with codec 7 is 0x17, an inter frame 0x27.
void FLVTagVideo_frameType_set(BaseObject* self, int32_t value, MethodEnv* env)
{
    setTagByte(env, self, 11, uint8_t((tagByte(env, self, 11) & 0x0F) | ((value & 0x0F) << 4)));
}
int32_t FLVTagVideo_codecID_get(BaseObject* self, MethodEnv* env) { return tagByte(env, self, 11) & 0x0F; }
void FLVTagVideo_codecID_set(BaseObject* self, int32_t value, MethodEnv* env)
{
    setTagByte(env, self, 11, uint8_t((tagByte(env, self, 11) & 0xF0) | (value & 0x0F)));
}
int32_t FLVTagVideo_avcPacketType_get(BaseObject* self, MethodEnv* env) { return tagByte(env, self, 12); }
void FLVTagVideo_avcPacketType_set(BaseObject* self, int32_t value, MethodEnv* env)
{
    setTagByte(env, self, 12, uint8_t(value));
}
int32_t FLVTagVideo_avcCompositionTimeOffset_get(BaseObject* self, MethodEnv* env)
{
    int32_t value
        = (int32_t(tagByte(env, self, 13)) << 16) | (int32_t(tagByte(env, self, 14)) << 8) | tagByte(env, self, 15);
    // The offset is a signed 24-bit number, so a set top bit means a negative value: FF FF D8 is
    // 16777176, less 16777216 gives -40.
    return value & 0x800000 ? value - 0x1000000 : value;
}
// Storing the low 24 bits keeps the two's complement form that the getter extends again. Values
// from -8388608 to 8388607 survive the round trip.
void FLVTagVideo_avcCompositionTimeOffset_set(BaseObject* self, int32_t value, MethodEnv* env)
{
    setTagByte(env, self, 13, uint8_t(value >> 16));
    setTagByte(env, self, 14, uint8_t(value >> 8));
    setTagByte(env, self, 15, uint8_t(value));
}
ByteArrayObject* FLVTagVideo_data_get(BaseObject* self, MethodEnv* env) { return tagPayload(env, self, 5); }
void FLVTagVideo_data_set(BaseObject* self, ByteArrayObject* value, MethodEnv* env)
{
    setTagPayload(env, self, 5, value);
}

void FLVTagAudio_classInit(ClassClosure*, MethodEnv*) { }
void FLVTagAudio_constructor(BaseObject* self, MethodEnv* env)
{
    kit::constructBase(env, self, { kit::Ai(env, 8) });
    // Two prefix bytes follow the header: the format byte at 11 and the AAC packet type at 12.
    setTagDataSize(env, self, 2);
}
int32_t FLVTagAudio_soundFormat_get(BaseObject* self, MethodEnv* env) { return tagByte(env, self, 11) >> 4; }
// AAC comes as 44 kHz, 16-bit stereo raw frames (0xAF, packet type 1).
void FLVTagAudio_soundFormat_set(BaseObject* self, int32_t value, MethodEnv* env)
{
    // Format 10 fixes the whole byte: 0xAF reads back as format 10, rate code 3, size code 1 and
    // channel code 1. Other formats change the high four bits only.
    if (value == 10) {
        setTagByte(env, self, 11, 0xAF);
        setTagByte(env, self, 12, 1);
        return;
    }
    setTagByte(env, self, 11, uint8_t((tagByte(env, self, 11) & 0x0F) | ((value & 0x0F) << 4)));
}
// This is the two-bit rate code, not a frequency; code 3 stands for 44 kHz.
int32_t FLVTagAudio_soundRate_get(BaseObject* self, MethodEnv* env) { return (tagByte(env, self, 11) >> 2) & 3; }
int32_t FLVTagAudio_soundSize_get(BaseObject* self, MethodEnv* env) { return (tagByte(env, self, 11) >> 1) & 1; }
int32_t FLVTagAudio_soundChannels_get(BaseObject* self, MethodEnv* env) { return tagByte(env, self, 11) & 1; }
// Looks at the packet type alone, not at the sound format, so the answer has a meaning only for an
// AAC tag.
bool FLVTagAudio_isAACSequenceHeader_get(BaseObject* self, MethodEnv* env) { return tagByte(env, self, 12) == 0; }
void FLVTagAudio_isAACSequenceHeader_set(BaseObject* self, bool value, MethodEnv* env)
{
    setTagByte(env, self, 12, value ? 0 : 1);
}
ByteArrayObject* FLVTagAudio_data_get(BaseObject* self, MethodEnv* env) { return tagPayload(env, self, 2); }
void FLVTagAudio_data_set(BaseObject* self, ByteArrayObject* value, MethodEnv* env)
{
    setTagPayload(env, self, 2, value);
}

void qxFLVData_classInit(ClassClosure* self, MethodEnv* env)
{
    using S = qxFLVDataClassSlots;
    for (auto [slot, value] :
        { std::pair { &S::NAL_SLICE, 1u }, std::pair { &S::NAL_IDR, 5u }, std::pair { &S::NAL_SEI, 6u },
            std::pair { &S::NAL_SPS, 7u }, std::pair { &S::NAL_PPS, 8u }, std::pair { &S::NAL_AUD, 9u } })
        kit::storeCoerced(self, &(kit::classSlots<S>(self)->*slot), mvmplus::uintAtom(env->core(), value));
}

void qxFLVData_constructor(BaseObject* self, MethodEnv* env)
{
    // Both lists must exist before the first tag arrives, because addTag reads the length of one
    // and pushes to both.
    kit::storeCoerced(self, &kit::slots<qxFLVDataInstanceSlots>(env, self)->m_arrFLVTags, kit::newArray(env));
    kit::storeCoerced(self, &kit::slots<qxFLVDataInstanceSlots>(env, self)->m_arrKeyTags, kit::newArray(env));
}

// Sorts one NAL unit by its type. An SPS (7) starts a sequence header and the next PPS (8)
// completes and lists it; a delimiter (9) lists the open access unit and opens another; slices and
// SEI (1, 5, 6) join the open one. The last access unit of a stream stays unlisted until a further
// delimiter comes.
void qxFLVData_AddVideoTag(BaseObject* self, uint32_t type, ByteArrayObject* unit, double dts, double offset,
    int32_t fileOffset, MethodEnv* env)
{
    qxFLVDataInstanceSlots* fields = kit::slots<qxFLVDataInstanceSlots>(env, self);
    const uint8_t* bytes = unit ? unit->buffer().data() : nullptr;
    uint32_t n = unit ? unit->buffer().length() : 0;
    if (type == 7) {
        Atom header = newVideoTag(env, dts);
        kit::setFieldOf(env, header, TAPESTRY_SLOT(FLVTagVideoInstanceSlots, fileOffset), kit::Ai(env, fileOffset));
        kit::set(env, Member::FLVTagVideo_frameType, header, kit::Ai(env, 1));
        kit::set(env, Member::FLVTagVideo_avcPacketType, header, kit::Ai(env, 0));
        // Builds the AVC decoder configuration record: version 1, profile, compatibility and level
        // from the SPS, then the SPS itself behind its length. An SPS of 25 bytes makes 33 bytes
        // so far; a PPS of 4 adds 7 more, for 40.
        ByteArrayObject* record = newBytes(env);
        ByteArrayBuffer& r = record->buffer();
        appendByte(r, 0x01);
        // Byte 0 of the unit is its NAL header, so the three values start at byte 1. A unit too
        // short to hold them gives zeros.
        for (uint32_t i = 1; i <= 3; ++i)
            appendByte(r, i < n ? bytes[i] : 0);
        // The low two bits hold the size of a unit's length field minus one, here 3. That must
        // match the four length bytes written before each unit further down.
        appendByte(r, 0xFF);
        // The low five bits count the parameter sets that follow: one SPS.
        appendByte(r, 0xE1);
        appendByte(r, uint8_t(n >> 8));
        appendByte(r, uint8_t(n));
        appendBytes(r, bytes, n);
        // The header waits in these two slots until its PPS arrives. Another SPS before that
        // simply replaces it.
        kit::storeCoerced(self, &fields->m_oHeaderTagVideo, header);
        kit::storeCoerced(self, &fields->m_dataHeaderVideo, record->toAtom());
        return;
    }
    if (type == 8) {
        Atom header = kit::slotValue(self, &fields->m_oHeaderTagVideo);
        // Without a waiting SPS there is no record to complete, so the PPS is dropped. This also
        // skips a second PPS, since the slots are emptied after the first.
        if (!ft::present(header))
            return;
        ByteArrayObject* record = kit::objectOf<ByteArrayObject>(kit::slotValue(self, &fields->m_dataHeaderVideo));
        appendByte(record->buffer(), 0x01);
        appendByte(record->buffer(), uint8_t(n >> 8));
        appendByte(record->buffer(), uint8_t(n));
        appendBytes(record->buffer(), bytes, n);
        kit::set(env, Member::FLVTag_data, header, record->toAtom());
        // Sequence headers are what the key list holds, not the key frames. For delimiter, SPS,
        // PPS, IDR slice, delimiter, the header gets index 0 and the picture index 1, so a seek to
        // a key entry meets the header first.
        addTag(env, self, header, true);
        kit::storeCoerced(self, &fields->m_oHeaderTagVideo, nullObjectAtom);
        kit::storeCoerced(self, &fields->m_dataHeaderVideo, nullObjectAtom);
        return;
    }
    if (type == 9) {
        Atom open = kit::slotValue(self, &fields->m_oCurVideoTag);
        Atom payload = kit::slotValue(self, &fields->m_dataCurrentVideo);
        // At the first delimiter nothing is open yet, and a unit that collected no slices or SEI
        // has an empty payload; neither adds a tag.
        if (ft::present(open) && ft::present(payload)
            && kit::objectOf<ByteArrayObject>(payload)->buffer().length() > 0) {
            kit::set(env, Member::FLVTag_data, open, payload);
            addTag(env, self, open);
        }
        Atom next = newVideoTag(env, dts);
        // The unit counts as an inter frame until an IDR slice turns up in it.
        kit::set(env, Member::FLVTagVideo_frameType, next, kit::Ai(env, 2));
        kit::set(env, Member::FLVTagVideo_avcPacketType, next, kit::Ai(env, 1));
        kit::set(env, Member::FLVTagVideo_avcCompositionTimeOffset, next, kit::Ai(env, ft::toInt(offset)));
        kit::storeCoerced(self, &fields->m_oCurVideoTag, next);
        // Tag and payload array are always replaced together, so an open tag has a payload to
        // append to.
        kit::storeCoerced(self, &fields->m_dataCurrentVideo, newBytes(env)->toAtom());
        return;
    }
    if (type != 1 && type != 5 && type != 6)
        return;
    Atom open = kit::slotValue(self, &fields->m_oCurVideoTag);
    // Units that come before the first delimiter have no tag to join and are dropped.
    if (!ft::present(open))
        return;
    // One IDR slice makes the whole access unit a key frame.
    if (type == 5)
        kit::set(env, Member::FLVTagVideo_frameType, open, kit::Ai(env, 1));
    ByteArrayBuffer& p = kit::objectOf<ByteArrayObject>(kit::slotValue(self, &fields->m_dataCurrentVideo))->buffer();
    // Each unit is stored behind its length in four big-endian bytes instead of a start code: a
    // unit of 300 bytes adds 00 00 01 2C and then its data, 304 bytes in all.
    const uint8_t length[4] = { uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n) };
    appendBytes(p, length, 4);
    appendBytes(p, bytes, n);
}

void qxFLVData_AddAudioTag(
    BaseObject* self, double time, ByteArrayObject* frame, ByteArrayObject* header, MethodEnv* env)
{
    Atom tag = newAacTag(env, time, kit::A(frame), false);
    // The frame's header is kept beside the tag and does not enter its serialized bytes.
    kit::setFieldOf(env, tag, TAPESTRY_SLOT(FLVTagAudioInstanceSlots, ByteHeader), kit::A(header));
    addTag(env, self, tag);
}

// The decoders read an AAC sequence header as the stream's AudioSpecificConfig, so the leading
// bytes of an ADTS header are turned into one (object type, sampling index, channels); other
// bytes are carried as given.
BaseObject* qxFLVData_GetAudioHeader(BaseObject*, double time, ByteArrayObject* header, MethodEnv* env)
{
    const ByteArrayBuffer* adts = header ? &header->buffer() : nullptr;
    // Four bytes are needed because the channel count reaches into the fourth, and the first
    // twelve bits must all be set as the ADTS sync word. A null header also takes this way out.
    if (!adts || adts->length() < 4 || adts->data()[0] != 0xFF || (adts->data()[1] & 0xF0) != 0xF0)
        return kit::objectOf<BaseObject>(newAacTag(env, time, kit::A(header), true));
    const uint8_t* h = adts->data();
    // ADTS stores the object type minus one. For FF F1 50 80 this gives type 2, sampling index 4
    // and 2 channels, which pack into the two bytes 12 10.
    uint8_t objectType = uint8_t((h[2] >> 6) + 1);
    uint8_t index = (h[2] >> 2) & 0x0F;
    uint8_t channels = uint8_t(((h[2] & 1) << 2) | (h[3] >> 6));
    ByteArrayObject* config = newBytes(env);
    appendByte(config->buffer(), uint8_t((objectType << 3) | (index >> 1)));
    appendByte(config->buffer(), uint8_t(((index & 1) << 7) | (channels << 3)));
    // The tag is only returned, not added to the list, so placing it in the output is up to the
    // caller.
    return kit::objectOf<BaseObject>(newAacTag(env, time, config->toAtom(), true));
}

int32_t qxFLVData_FindKeyFrameByPosition(BaseObject* self, int32_t ms, MethodEnv* env)
{
    Atom keys = tagList(env, self, &qxFLVDataInstanceSlots::m_arrKeyTags);
    if (ms < 0)
        return -1;
    // Walking from the end finds the latest key entry at or before the time. With entries at 0,
    // 2000 and 4000 ms, a search for 3500 gives the one at 2000. The result is its index in the
    // full list, or -1 when none is early enough.
    for (uint32_t i = kit::lengthOf(env, keys); i-- > 0;) {
        Atom tag = kit::itemOf(env, keys, i);
        if (tagTime(env, tag) <= uint32_t(ms))
            return atomToInt32(kit::fieldOf(env, tag, TAPESTRY_SLOT(FLVTagInstanceSlots, Index)));
    }
    return -1;
}

// Finds the first video tag at or after the time, starting at a given index. An exact match
// returns its own index; a later tag returns the place before it, but not one below the start.
// With -1 there is no such tag.
int32_t qxFLVData_FindVideoTagByPosition(BaseObject* self, int32_t ms, int32_t from, MethodEnv* env)
{
    Atom tags = tagList(env, self, &qxFLVDataInstanceSlots::m_arrFLVTags);
    uint32_t n = kit::lengthOf(env, tags);
    for (uint32_t i = from < 0 ? 0 : uint32_t(from); i < n; ++i) {
        Atom tag = kit::itemOf(env, tags, i);
        // The HLS player empties the places of tags it has let go of.
        if (!atomIsObject(tag) || atomIsNullOrUndefined(tag)
            || atomToInt32(kit::get(env, Member::FLVTag_tagType, tag)) != 9)
            continue;
        // The sign test comes first because the comparison is unsigned: a negative time would turn
        // into a huge one and skip every tag.
        if (ms >= 0 && tagTime(env, tag) < uint32_t(ms))
            continue;
        // With video at places 0, 2 and 3 for 0, 40 and 80 ms and audio at 1, a search for 60
        // stops at 3 and returns 2, while one for 30 returns 1, the audio tag. A negative time
        // stops at the first video tag.
        if (ms < 0 || tagTime(env, tag) > uint32_t(ms))
            return std::max(int32_t(i) - 1, from);
        return int32_t(i);
    }
    return -1;
}

int32_t qxFLVData_FindKeyFrameByFOffset(BaseObject* self, int32_t offset, MethodEnv* env)
{
    Atom keys = tagList(env, self, &qxFLVDataInstanceSlots::m_arrKeyTags);
    // Goes forward, so the result is the first key entry in list order whose SPS was noted at or
    // beyond the offset. Past the last one the answer is -1.
    for (uint32_t i = 0; i < kit::lengthOf(env, keys); ++i) {
        Atom tag = kit::itemOf(env, keys, i);
        if (atomToInt32(kit::fieldOf(env, tag, TAPESTRY_SLOT(FLVTagVideoInstanceSlots, fileOffset))) >= offset)
            return atomToInt32(kit::fieldOf(env, tag, TAPESTRY_SLOT(FLVTagInstanceSlots, Index)));
    }
    return -1;
}

} // namespace mvmplus::courseplayer::compiled
