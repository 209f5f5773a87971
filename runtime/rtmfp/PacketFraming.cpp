/*
 * Builds and reads encrypted datagrams in one reused buffer, and makes the handshake's cookies.
 * Writing runs from beginPacket through the chunk calls to finishPacket, which fills in the header
 * in front of the chunks, encrypts and scrambles the session ID. Reading runs from receive through
 * nextChunk until it gives null. Both directions share the plain buffer, cursor and header flags,
 * so starting one gives up the other, and chunk pointers last just until the buffer is used again.
 */
#include "runtime/rtmfp/PacketFraming.h"

#include "runtime/rtmfp/CryptoAdapter.h"
#include "runtime/rtmfp/NetAddress.h"
#include "runtime/rtmfp/Vlu.h"

#include <cstring>

namespace tapestry {

namespace {

uint32_t readLittle(const uint8_t* datagram, uint32_t length, uint32_t at)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        if (at + i < length)
            value |= static_cast<uint32_t>(datagram[at + i]) << (8 * i);
    }
    return value;
}

void putLittle(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

uint32_t readScrambledSessionId(const uint8_t* datagram, uint32_t length)
{
    if (!datagram)
        return 0;
    return readLittle(datagram, length, 0) ^ readLittle(datagram, length, 4) ^ readLittle(datagram, length, 8);
}

// The mask comes from bytes 4 to 11, so the encrypted bytes must be in place first and stay
// unchanged. XOR undoes itself: ID 1 with mask words 3 and 6 is stored as 4, and 4 ^ 3 ^ 6 reads
// back as 1.
void writeScrambledSessionId(uint32_t sessionId, uint8_t* datagram, uint32_t length)
{
    putLittle(datagram, sessionId ^ readLittle(datagram, length, 4) ^ readLittle(datagram, length, 8));
}

bool PacketState::beginPacket(uint32_t limit, bool startupMode)
{
    m_headerFlags = startupMode ? (kTimestamp | kStartupMode) : kTimestamp;
    m_limit = startupMode ? kStartupLimit : limit;
    // appendBytes checks against m_limit alone, so this cap of 8184 is what keeps its writes
    // inside m_plain.
    if (m_limit > kPlainSize - kHeaderRoom)
        m_limit = kPlainSize - kHeaderRoom;
    m_cursor = kHeaderRoom;
    m_used = 0;
    m_inChunk = false;
    m_open = true;
    return true;
}

bool PacketState::appendBytes(const void* data, uint32_t length)
{
    // m_used never exceeds m_limit, so the subtraction cannot wrap, while a sum with a huge length
    // could.
    if (!m_open || (!data && length) || length > m_limit - m_used)
        return false;
    if (length)
        std::memcpy(m_plain + m_cursor, data, length);
    m_cursor += length;
    m_used += length;
    return true;
}

bool PacketState::beginChunk(uint32_t type)
{
    if (!m_open || type > 255 || m_limit - m_used < 3)
        return false;
    m_chunkStart = m_cursor;
    const uint8_t head[3] = { static_cast<uint8_t>(type), 0, 0 };
    appendBytes(head, 3);
    m_inChunk = true;
    return true;
}

bool PacketState::appendToChunk(const void* data, uint32_t length)
{
    if (!m_inChunk || !appendBytes(data, length))
        return false;
    // The length is rewritten after each append, so a chunk needs no closing step. A body of 300
    // bytes is stored as 0x01 0x2C.
    uint32_t body = chunkLength();
    m_plain[m_chunkStart + 1] = static_cast<uint8_t>(body >> 8);
    m_plain[m_chunkStart + 2] = static_cast<uint8_t>(body);
    return true;
}

bool PacketState::appendVluToChunk(uint64_t value)
{
    uint8_t bytes[10];
    return appendToChunk(bytes, encodeVlu(value, bytes));
}

uint32_t PacketState::chunkLength() const { return m_open && m_inChunk ? m_cursor - m_chunkStart - 3 : 0; }

bool PacketState::discardChunk()
{
    if (!m_open || !m_inChunk)
        return false;
    // Gives back the 3 header bytes along with the body; earlier chunks stay as they are.
    m_used -= m_cursor - m_chunkStart;
    m_cursor = m_chunkStart;
    m_inChunk = false;
    return true;
}

bool PacketState::finishPacket(CryptoAdapter* adapter, SessionCrypto* key, uint32_t farSessionId, uint32_t nowMs)
{
    if (!m_open || !adapter)
        return false;
    m_open = false;
    m_inChunk = false;
    // The header is written backwards from the first chunk, so it ends up as flags, timestamp,
    // echo. With both times start goes 8, 6, 4, 3; with the timestamp alone it ends at 5.
    uint32_t start = kHeaderRoom;
    if (m_headerFlags & kTimestampEcho) {
        start -= 2;
        m_plain[start] = static_cast<uint8_t>(m_timestampEcho >> 8);
        m_plain[start + 1] = static_cast<uint8_t>(m_timestampEcho);
    }
    if (m_headerFlags & kTimestamp) {
        auto timestamp = static_cast<uint16_t>(nowMs / 4);
        start -= 2;
        m_plain[start] = static_cast<uint8_t>(timestamp >> 8);
        m_plain[start + 1] = static_cast<uint8_t>(timestamp);
    }
    m_plain[--start] = m_headerFlags;
    uint32_t encrypted = 0;
    // On failure datagramLength() keeps its earlier value, so callers must check the result before
    // sending.
    if (!adapter->encrypt(key, m_plain + start, m_cursor - start, m_datagram + 4, &encrypted)
        || encrypted > kMaxEncrypted)
        return false;
    m_datagramLength = encrypted + 4;
    writeScrambledSessionId(farSessionId, m_datagram, m_datagramLength);
    return true;
}

PacketState::Received PacketState::receive(
    const uint8_t* datagram, uint32_t length, CryptoAdapter* adapter, SessionCrypto* key)
{
    m_open = false;
    // With both at zero, nextChunk finds nothing after a failed receive.
    m_cursor = m_end = 0;
    if (!datagram || length <= 4 || !adapter)
        return kDropped;
    uint32_t plainLength = 0;
    if (length - 4 > kPlainSize || !adapter->decrypt(key, datagram + 4, length - 4, m_plain, &plainLength))
        return kUndecryptable;
    if (plainLength == 0)
        return kDropped;
    uint32_t at = 0;
    m_headerFlags = m_plain[at++];
    // Without its flag a time field keeps its old value, so headerFlags() tells whether it belongs
    // to this packet.
    if (m_headerFlags & kTimestamp) {
        if (plainLength - at < 2)
            return kDropped;
        m_receivedTimestamp = static_cast<uint16_t>(m_plain[at] << 8 | m_plain[at + 1]);
        at += 2;
    }
    if (m_headerFlags & kTimestampEcho) {
        if (plainLength - at < 2)
            return kDropped;
        m_timestampEcho = static_cast<uint16_t>(m_plain[at] << 8 | m_plain[at + 1]);
        at += 2;
    }
    m_cursor = at;
    m_end = plainLength;
    return kReady;
}

const uint8_t* PacketState::nextChunk(uint8_t* type, uint32_t* length)
{
    if (type)
        *type = 0;
    if (length)
        *length = 0;
    if (m_cursor >= m_end || m_end - m_cursor < 3)
        return nullptr;
    uint8_t chunkType = m_plain[m_cursor];
    if (chunkType == 0xFF) {
        // The cipher's padding: the chunks end here.
        m_cursor = m_end;
        return nullptr;
    }
    uint32_t body = static_cast<uint32_t>(m_plain[m_cursor + 1]) << 8 | m_plain[m_cursor + 2];
    // With 10 bytes left, a body of 8 does not fit behind the 3 header bytes. The cursor then goes
    // past m_end, which readPastEnd reports and which makes later calls return null.
    if (body > m_end - m_cursor - 3) {
        m_cursor = m_end + 1;
        return nullptr;
    }
    const uint8_t* start = m_plain + m_cursor + 3;
    m_cursor += 3 + body;
    if (type)
        *type = chunkType;
    if (length)
        *length = body;
    return start;
}

bool makeCookie(CryptoAdapter* adapter, const CookieSecrets& secrets, uint32_t seconds, const NetAddress& address,
    uint32_t age, uint8_t* out)
{
    if (!adapter || !out)
        return false;
    uint8_t input[4 + 16 + 4 + 64];
    uint32_t n = 0;
    // At 160 seconds age 0 gives slot 2 and age 1 gives slot 1, so a cookie from an earlier slot
    // can be computed again.
    putLittle(input, seconds / 75 - age);
    n += 4;
    uint32_t addressLength = address.addressLength();
    if (addressLength > 16 || !address.addressBytes())
        return false;
    std::memcpy(input + n, address.addressBytes(), addressLength);
    n += addressLength;
    putLittle(input + n, address.port());
    n += 4;
    std::memcpy(input + n, secrets.secret, sizeof(secrets.secret));
    n += sizeof(secrets.secret);
    if (!adapter->sha256(input, n, out))
        return false;
    std::memcpy(out + adapter->hashLength(), secrets.suffix, sizeof(secrets.suffix));
    return true;
}

bool isOwnCookie(CryptoAdapter* adapter, const CookieSecrets& secrets, const uint8_t* cookie, uint32_t length)
{
    // The suffix is the same for every address and slot. The length is compared first, so the
    // suffix is read inside the cookie.
    return adapter && cookie && length == adapter->hashLength() + sizeof(secrets.suffix)
        && std::memcmp(cookie + adapter->hashLength(), secrets.suffix, sizeof(secrets.suffix)) == 0;
}

} // namespace tapestry
