/*
 * Turns script-VM values into AMF bytes and back for one owner object, choosing AMF0 or AMF3 by
 * the object encoding the host reports. Outgoing values pass through a serializer into a stream
 * that appends to the base codec's buffer, so bytes written by hand and serialized ones land in
 * call order. Incoming values are pulled through CodecInput, which moves the base codec's
 * position. Script exceptions end here and are handed to the host. AmfCodecRef owns the codec and
 * falls back to the plain one when there is no owner.
 */
#include "runtime/rtmp/VmAmfCodecs.h"

#include "runtime/classic/ScriptAtom.h"
#include "runtime/rtmp/NetCodecHost.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <cstring>

namespace mvmplus {

namespace {

constexpr uint8_t kSwitchToAmf3 = 0x11;
constexpr uint8_t kRecordValue = 3;
constexpr uint8_t kRecordNoValue = 10;
constexpr int32_t kChanged = 1;
constexpr int32_t kSent = 2;

} // namespace

// The subtraction is unsigned, so it holds only while the position stays at or below the input
// length; read keeps to that by checking before it moves.
uint32_t CodecInput::bytesAvailable() const { return m_codec->inputLength() - m_codec->position(); }

// The copy relies on throwEndOfFile not returning. With 10 bytes of input and position 7, a count
// of 3 is served and a count of 4 is refused before a byte is copied.
void CodecInput::read(void* destination, uint32_t count)
{
    if (count > bytesAvailable())
        throwEndOfFile(*this);
    std::memcpy(destination, m_codec->input() + m_codec->position(), count);
    m_codec->setPosition(m_codec->position() + count);
}

// ---- the encoder ----

VmAmfEncoder::VmAmfEncoder(tbgc::GC* gc, BaseObject* owner, void* player, NetCodecHost* host, bool strictArrays)
    : Amf0Codec(gc, player, strictArrays)
    , m_owner(owner)
    , m_host(host)
    , m_output(owner->toplevel(), &buffer())
    , m_amf3(owner->toplevel(), &m_output, host, false)
    , m_amf0(owner->toplevel(), &m_output, host, strictArrays)
{
    m_amf0.setPropertyEncoding(0);
}

VmAmfEncoder::~VmAmfEncoder() { m_owner = nullptr; }

// The 0x11 goes straight into the buffer and the AMF3 bytes follow through the stream over that
// same buffer, so nothing may be written between the two.
void VmAmfEncoder::writeValue(Atom value, int32_t encoding)
{
    if (encoding < 3) {
        m_amf0.writeAmf0Value(value);
    } else {
        buffer().writeU8(kSwitchToAmf3);
        m_amf3.writeAmf3Value(value);
    }
}

void VmAmfEncoder::encodeValue(tapestry::ScriptAtom* holder)
{
    if (holder->tag() != tapestry::ScriptAtom::kObject && holder->tag() != tapestry::ScriptAtom::kHolder)
        return;
    MvmCore* core = m_owner->core();
    ExceptionFrame frame(core);
    try {
        writeValue(m_host->wrappedValue(*holder), m_host->objectEncodingOfOwner(m_owner));
        frame.endTryFrame();
    } catch (Exception*) {
        frame.beginCatchFrame();
        m_host->handleUncaughtException(core->currentException());
        m_host->release(holder);
    }
}

// Works on m_owner and ignores the holder passed in. Records already finished still make the
// answer true when a later property throws.
bool VmAmfEncoder::encodeChangedProperties(tapestry::ScriptAtom*)
{
    BaseObject* sharedObject = m_owner;
    Toplevel* toplevel = sharedObject->toplevel();
    MvmCore* core = sharedObject->core();
    BaseObject* data = m_host->sharedObjectData(sharedObject);
    int32_t encoding = m_host->objectEncodingOfOwner(sharedObject);
    bool written = false;
    ExceptionFrame frame(core);
    try {
        for (uint32_t i = 0; i < m_host->propertyStateCount(sharedObject); ++i) {
            if (!(m_host->propertyState(sharedObject, i) & kChanged))
                continue;
            String* name = m_host->propertyStateName(sharedObject, i);
            Atom value = data ? data->getAtomProperty(stringAtom(core->internString(name))) : undefinedAtom;
            // Skipped before the state changes, so a function keeps its kChanged bit and is looked
            // at again on the next call.
            if (atomIsObject(value) && toplevel->isFunctionObject(atomObject(value)))
                continue;
            m_host->setPropertyState(sharedObject, name, kSent);
            bool hasValue = !atomIsNullOrUndefined(value);
            buffer().writeU8(hasValue ? kRecordValue : kRecordNoValue);
            uint32_t lengthAt = buffer().length();
            buffer().writeU32BE(0);
            // The name is AMF0 in both encodings; only the value follows the owner's.
            m_amf0.writeAmf0String(name);
            if (hasValue)
                writeValue(value, encoding);
            // The length is known only now, so the zero written earlier is replaced. It leaves out
            // the type byte and its own four bytes: with the field at offset 20 and the buffer
            // ending at 37, it becomes 37 - 20 - 4 = 13.
            buffer().patchU32BE(lengthAt, buffer().length() - lengthAt - 4);
            written = true;
        }
        frame.endTryFrame();
    } catch (Exception*) {
        frame.beginCatchFrame();
        m_host->handleUncaughtException(core->currentException());
    }
    return written;
}

// ---- the decoder ----

VmAmfDecoder::VmAmfDecoder(tbgc::GC* gc, BaseObject* owner, const uint8_t* input, uint32_t length, void* player,
    NetCodecHost* host, bool strictArrays)
    : Amf0Codec(gc, player, strictArrays, input, length)
    , m_owner(owner)
    , m_host(host)
    , m_inputStream(owner->toplevel(), this)
    , m_amf3(owner->toplevel(), &m_inputStream, host)
    , m_amf0(owner->toplevel(), &m_inputStream, host)
{
}

VmAmfDecoder::VmAmfDecoder(tbgc::GC* gc, BaseObject* owner, const uint8_t* input, uint32_t length,
    tapestry::ClassicPlayer& player, NetCodecHost* host, bool strictArrays)
    : VmAmfDecoder(gc, owner, input, length, static_cast<void*>(&player), host, strictArrays)
{
    setClassicPlayer(player);
}

VmAmfDecoder::~VmAmfDecoder() { m_owner = nullptr; }

// The read runs inside the frame and before storeWrapped is entered, so when it throws, nothing is
// stored and the holder is released instead.
template <class Read> void VmAmfDecoder::decodeInto(tapestry::ScriptAtom* holder, Read read)
{
    MvmCore* core = m_owner->core();
    ExceptionFrame frame(core);
    try {
        m_host->storeWrapped(holder, read());
        frame.endTryFrame();
    } catch (Exception*) {
        frame.beginCatchFrame();
        m_host->handleUncaughtException(core->currentException());
        m_host->release(holder);
    }
}

void VmAmfDecoder::decodeValue(tapestry::ScriptAtom* holder)
{
    decodeInto(holder,
        [&] { return m_host->objectEncodingOfOwner(m_owner) < 3 ? m_amf0.readAmf0Value() : m_amf3.readAmf3Value(); });
}

// Uses the AMF0 reader whatever the owner's encoding, because the marker that leads here belongs
// to AMF0.
void VmAmfDecoder::decodeTypedObject(tapestry::ScriptAtom* holder)
{
    decodeInto(holder, [&] { return m_amf0.readAmf0Object(16); });
}

void VmAmfDecoder::decodeXmlDocument(tapestry::ScriptAtom* holder)
{
    decodeInto(holder, [&] { return m_amf0.readAmf0XmlDocument(); });
}

// ---- the reference ----

AmfCodecRef::~AmfCodecRef() { reset(nullptr); }

// Callers build the new codec before this runs, so a constructor that throws leaves the old codec
// in place. Deleting null is harmless, which covers the first use.
void AmfCodecRef::reset(Amf0Codec* codec)
{
    delete m_codec;
    m_codec = codec;
}

void AmfCodecRef::makeEncoder(
    AmfCodecRef& reference, tbgc::GC* gc, BaseObject* owner, void* player, NetCodecHost* host, bool strictArrays)
{
    if (owner)
        reference.reset(new VmAmfEncoder(gc, owner, player, host, strictArrays));
    else
        reference.reset(new Amf0Codec(gc, player, strictArrays));
}

void AmfCodecRef::makeDecoder(AmfCodecRef& reference, tbgc::GC* gc, BaseObject* owner, const uint8_t* input,
    uint32_t length, void* player, NetCodecHost* host, bool strictArrays)
{
    if (owner)
        reference.reset(new VmAmfDecoder(gc, owner, input, length, player, host, strictArrays));
    else
        reference.reset(new Amf0Codec(gc, player, strictArrays, input, length));
}

void AmfCodecRef::makeDecoder(AmfCodecRef& reference, tbgc::GC* gc, BaseObject* owner, const uint8_t* input,
    uint32_t length, tapestry::ClassicPlayer& player, NetCodecHost* host, bool strictArrays)
{
    // The player stays a reference here, which selects the decoder constructor that also calls
    // setClassicPlayer.
    if (owner)
        reference.reset(new VmAmfDecoder(gc, owner, input, length, player, host, strictArrays));
    else
        reference.reset(new Amf0Codec(gc, player, strictArrays, input, length));
}

} // namespace mvmplus
