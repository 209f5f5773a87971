/*
 * Queues handshake chunks that travel in packets of their own, sends them as sockets become ready,
 * and parses the handshake chunks that arrive. Queuing a packet asks the instance to serve its
 * socket; the later send opportunity takes the packet off the queue, builds it in the instance's
 * shared packet state and passes it to the platform. Incoming startup packets are split into
 * chunks, whose fields go to the instance as pointers into the received body. The keying job at
 * the end holds the objects that must outlive the parsing of one such chunk.
 */
#include "runtime/rtmfp/StartupSession.h"

#include "runtime/rtmfp/PacketFraming.h"
#include "runtime/rtmfp/RtmfpInstance.h"
#include "runtime/rtmfp/RtmfpPlatform.h"
#include "runtime/rtmfp/Vlu.h"

#include <cstring>

namespace tapestry {

StartupSession::StartupSession(RtmfpInstance* instance)
    : m_instance(instance)
    , m_pending(retainCallback, releaseCallback)
{
}

bool StartupSession::queueOne(uint8_t chunkType, const uint8_t* payload, uint32_t length, SessionBase* owner,
    uint32_t farSessionId, int32_t socketId, const NetAddress& destination, uint8_t flags, uint16_t timestampEcho)
{
    auto* packet = new StartupPacket();
    // The owner is retained because its key and header flags are needed only when the packet is
    // sent, possibly after the caller has let go of it.
    packet->owner = retainObject(owner ? owner : this);
    packet->farSessionId = farSessionId;
    packet->socketId = socketId;
    packet->chunkType = chunkType;
    packet->timestampEcho = timestampEcho;
    // Only the four defined flag bits are kept, so 0x1f is stored as 0x0f.
    packet->flags = flags & 0x0f;
    bool made = packet->destination.copyFrom(&destination) && (length == 0 || packet->payload.append(payload, length))
        && m_pending.append(packet) > 0;
    // The queue holds its own reference by now; if a step failed before the append, this release
    // frees the packet and its hold on the owner.
    releaseObject(packet);
    return made && m_instance->serveSocket(socketId, this, kPriority);
}

bool StartupSession::queuePacket(uint8_t chunkType, const uint8_t* payload, uint32_t length, SessionBase* owner,
    uint32_t farSessionId, int32_t socketId, const NetAddress& destination, uint8_t flags, uint16_t timestampEcho)
{
    // A null payload is accepted only with length 0, which queues a chunk without content.
    if (length && !payload)
        return false;
    if (socketId >= 0)
        return queueOne(chunkType, payload, length, owner, farSessionId, socketId, destination, flags, timestampEcho);
    bool any = false;
    const IndexedList& sockets = m_instance->sockets();
    // The non-short-circuit |= makes the loop try each socket even after one has succeeded. The
    // result is true when at least one copy was queued, and each copy has its own payload.
    for (int32_t id = sockets.next(0); id > 0; id = sockets.next(id))
        any |= queueOne(chunkType, payload, length, owner, farSessionId, id, destination, flags, timestampEcho);
    return any;
}

// Sends at most one packet per call, the oldest queued for this socket. Packets that wait for
// another socket are passed over, or dropped if the instance no longer has that socket.
int StartupSession::onSendOpportunity(int32_t socketId, int32_t interface, int32_t priority)
{
    (void)priority;
    int32_t handle = m_pending.next(0);
    while (handle > 0) {
        auto* packet = static_cast<StartupPacket*>(m_pending.objectAt(handle));
        // Read before any removal, since the handle may not lead to the next entry once it has
        // been removed.
        int32_t following = m_pending.next(handle);
        if (packet->socketId != socketId) {
            if (!m_instance->hasSocket(packet->socketId))
                m_pending.removeAt(handle);
            handle = following;
            continue;
        }
        // Removal drops the queue's reference, so this one keeps the packet alive through send.
        // The packet leaves the queue whether or not the send succeeds; it is not tried again.
        retainObject(packet);
        m_pending.removeAt(handle);
        send(packet, interface);
        releaseObject(packet);
        bool empty = m_pending.count() == 0;
        if (empty && m_instance->isClosing())
            m_instance->checkClosed();
        // The count covers all sockets: with one packet left for another socket the answer is
        // still kSentMore, and the next call for this socket then returns kNothingMore.
        return empty ? kStop : kSentMore;
    }
    // Dropping packets of vanished sockets may have emptied the queue without a send, so a closing
    // instance is told here too.
    if (m_pending.count() == 0 && m_instance->isClosing())
        m_instance->checkClosed();
    return kNothingMore;
}

// Builds the packet in the instance's shared packet state, so nothing else may be using that state
// during the call. False means that nothing was handed to the platform.
bool StartupSession::send(StartupPacket* packet, int32_t interface)
{
    PacketState& writer = m_instance->packet();
    bool startup = packet->flags & StartupPacket::kStartupMode;
    if (!writer.beginPacket(PacketState::kStartupLimit, startup))
        return false;
    if (packet->flags & StartupPacket::kEcho) {
        writer.setHeaderFlags(writer.headerFlags() | PacketState::kTimestampEcho);
        writer.setTimestampEcho(packet->timestampEcho);
    }
    const uint8_t* payload = packet->payload.data();
    uint32_t length = packet->payload.length();
    // A framed payload already contains its chunk headers and is copied as it is; otherwise a
    // chunk of the packet's type is opened around it.
    bool written = (packet->flags & StartupPacket::kFramed)
        ? writer.appendBytes(payload, length)
        : writer.beginChunk(packet->chunkType) && writer.appendToChunk(payload, length);
    // The order matters: the owner adds its header flags while the packet is still open, and
    // finishing it with the owner's key comes last. A failure at any step skips the rest.
    if (!written || !packet->owner->addHeaderFlags(!(packet->flags & StartupPacket::kNotFirst))
        || !m_instance->finishPacket(packet->owner->cryptoKey(), packet->farSessionId)) {
        if (writer.isOpen())
            m_instance->finishPacket(nullptr, 0); // closes the packet; nothing is sent
        return false;
    }
    m_instance->platform()->sendDatagram(writer.datagram(), writer.datagramLength(), packet->destination, interface);
    m_instance->noteSend();
    return true;
}

void StartupSession::onPacket(const NetAddress& address, uint32_t sessionId, int32_t socket)
{
    (void)sessionId;
    PacketState& reader = m_instance->packet();
    // The mode is in the two lowest header bits, so 0x0b passes as mode 3 while 0x09 has mode 1
    // and is ignored.
    if ((reader.headerFlags() & 0x03) != PacketState::kStartupMode)
        return;
    uint8_t type = 0;
    uint32_t length = 0;
    // Chunk types without a case are skipped and parsing goes on; a handler that returns false
    // discards the remaining chunks of the packet.
    while (const uint8_t* body = reader.nextChunk(&type, &length)) {
        bool handled = true;
        switch (type) {
        case kIHello:
            handled = readIHello(body, length, address, socket);
            break;
        case kRHello:
            handled = readRHello(body, length, address, socket);
            break;
        case kIIKeying:
            handled = readIIKeying(body, length, address, socket);
            break;
        case kRedirect:
            handled = readRedirect(body, length, address);
            break;
        default:
            break;
        }
        if (!handled)
            return;
    }
}

namespace {

// A length-prefixed field; false when the prefix is malformed or the field passes end.
bool readField(const uint8_t*& at, const uint8_t* end, const uint8_t** field, uint32_t* length)
{
    // A field missing at the end of the chunk is an error, unlike an empty field, which still has
    // its prefix.
    if (at >= end)
        return false;
    uint32_t used = decodeLengthPrefix(at, length, end);
    if (!used)
        return false;
    *field = at + used;
    // Moves past prefix and content, so that the next call starts at the next field: a one-byte
    // prefix and 3 bytes of content advance it by 4. On failure the position stays unchanged.
    at += used + *length;
    return true;
}

} // namespace

bool StartupSession::readIHello(const uint8_t* body, uint32_t length, const NetAddress& address, int32_t socket)
{
    const uint8_t* at = body;
    const uint8_t* end = body + length;
    const uint8_t* discriminator = nullptr;
    uint32_t discriminatorLength = 0;
    if (!readField(at, end, &discriminator, &discriminatorLength))
        return false;
    // The discriminator is the only prefixed field; the bytes after it have no length of their own
    // and run to the end of the chunk.
    return m_instance->onIHello(
        discriminator, discriminatorLength, at, static_cast<uint32_t>(end - at), address, socket, false);
}

bool StartupSession::readRHello(const uint8_t* body, uint32_t length, const NetAddress& address, int32_t socket)
{
    const uint8_t* at = body;
    const uint8_t* end = body + length;
    const uint8_t *tag = nullptr, *cookie = nullptr;
    uint32_t tagLength = 0, cookieLength = 0;
    // The order of the calls is the order of the fields in the chunk, as each one moves the shared
    // position. What follows the cookie is passed on as the rest.
    if (!readField(at, end, &tag, &tagLength) || !readField(at, end, &cookie, &cookieLength))
        return false;
    return m_instance->onRHello(
        tag, tagLength, cookie, cookieLength, at, static_cast<uint32_t>(end - at), address, socket);
}

bool StartupSession::readIIKeying(const uint8_t* body, uint32_t length, const NetAddress& address, int32_t socket)
{
    // The session ID has no prefix, so its four bytes are checked here. A body of exactly 4 passes
    // this test but fails at the cookie, where no byte is left.
    if (length < 4)
        return false;
    uint32_t initiatorSessionId = 0;
    // Copied bytewise because the body may be unaligned; the bytes keep the order in which they
    // arrived.
    std::memcpy(&initiatorSessionId, body, 4);
    const uint8_t* at = body + 4;
    const uint8_t* end = body + length;
    const uint8_t *cookie = nullptr, *certificate = nullptr, *key = nullptr;
    uint32_t cookieLength = 0, certificateLength = 0, keyLength = 0;
    if (!readField(at, end, &cookie, &cookieLength) || !readField(at, end, &certificate, &certificateLength)
        || !readField(at, end, &key, &keyLength))
        return false;
    // The whole body goes along with the parsed fields, which all point into it.
    return m_instance->onIIKeying(body, length, initiatorSessionId, cookie, cookieLength, certificate,
        certificateLength, key, keyLength, at, static_cast<uint32_t>(end - at), address, socket);
}

bool StartupSession::readRedirect(const uint8_t* body, uint32_t length, const NetAddress& address)
{
    const uint8_t* at = body;
    const uint8_t* end = body + length;
    const uint8_t* tag = nullptr;
    uint32_t tagLength = 0;
    if (!readField(at, end, &tag, &tagLength))
        return false;
    auto* addresses = new IndexedList(retainCallback, releaseCallback);
    bool whole = true;
    // Addresses follow the tag without a count, up to the end of the chunk. If none follow, the
    // instance gets an empty list.
    while (at < end) {
        auto* candidate = new NetAddress();
        uint32_t used = candidate->decode(at, end);
        // A decode that uses no bytes must end the loop, as it would never advance. One bad
        // address rejects the whole redirect, including the addresses read before it.
        if (used == 0 || addresses->append(candidate) <= 0) {
            releaseObject(candidate);
            whole = false;
            break;
        }
        // The list keeps its own reference, so the creating one is dropped on this path as on the
        // failing one.
        releaseObject(candidate);
        at += used;
    }
    bool handled = whole && m_instance->onRedirect(tag, tagLength, address, addresses);
    releaseObject(addresses);
    return handled;
}

} // namespace tapestry

#include "runtime/foundation/memory/RuntimeMalloc.h"
#include "runtime/rtmfp/CryptoAdapter.h"

namespace tapestry {

// Inside the parentheses the name means the parameter, outside them the member.
IIKeyingJob::IIKeyingJob(CryptoAdapter* adapter)
    : adapter(retainObject(adapter))
{
}

// The adapter is released last because the certificate and the crypto are freed through it. A step
// that takes one of them over must clear its owns flag, or it would be freed here as well.
IIKeyingJob::~IIKeyingJob()
{
    if (certificate && ownsCertificate)
        adapter->releaseCertificate(certificate);
    if (crypto && ownsCrypto)
        adapter->releaseSessionCrypto(crypto);
    releaseObject(session);
    releaseObject(adapter);
}

} // namespace tapestry
