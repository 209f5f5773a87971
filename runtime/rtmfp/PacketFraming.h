#pragma once

#include <cstdint>

namespace tapestry {

class CryptoAdapter;
class NetAddress;
class SessionCrypto;

// The session ID in bytes 0-3 of a datagram, least significant byte first, XORed with bytes 4-7 and
// 8-11 (bytes past the end of a short datagram count as 0).
uint32_t readScrambledSessionId(const uint8_t* datagram, uint32_t length);
void writeScrambledSessionId(uint32_t sessionId, uint8_t* datagram, uint32_t length);

// The one packet an instance reads or builds at a time. A plain packet is a flags byte, a 16-bit
// timestamp (flag 0x08) and timestamp echo (flag 0x04), then chunks of a type byte, a 16-bit body
// length and the body. A datagram is the scrambled session ID and the encrypted packet.
class PacketState {
public:
    static constexpr uint32_t kPlainSize = 8192;
    static constexpr uint32_t kHeaderRoom = 8;
    static constexpr uint32_t kStartupLimit = 5000;
    static constexpr uint32_t kMaxEncrypted = 8188;
    static constexpr uint8_t kTimestamp = 0x08;
    static constexpr uint8_t kTimestampEcho = 0x04;
    static constexpr uint8_t kStartupMode = 0x03;

    enum Received { kDropped, kUndecryptable, kReady };

    // --- Writing; every call fails while no packet is open ---

    // Flags 0x0b (timestamp, startup mode) with a limit of 5000 chunk bytes in startup mode, else
    // 0x08 (the session adds its mode bits) and the given limit.
    bool beginPacket(uint32_t limit, bool startupMode);
    bool isOpen() const { return m_open; }
    uint8_t headerFlags() const { return m_headerFlags; }
    void setHeaderFlags(uint8_t flags) { m_headerFlags = flags; }
    void setTimestampEcho(uint16_t echo) { m_timestampEcho = echo; }
    // Fails, the packet unchanged, when the limit would be passed.
    bool appendBytes(const void* data, uint32_t length);
    // A type below 256 and 3 bytes of room: the type and a zero length.
    bool beginChunk(uint32_t type);
    bool appendToChunk(const void* data, uint32_t length);
    bool appendVluToChunk(uint64_t value);
    uint32_t chunkLength() const;
    bool discardChunk();
    uint32_t chunkBytes() const { return m_used; }
    // Puts the header in front (flags, timestamp = now / 4, echo), encrypts with the key (null: the
    // adapter's default) and scrambles the far session ID in front. The packet is closed either way.
    bool finishPacket(CryptoAdapter* adapter, SessionCrypto* key, uint32_t farSessionId, uint32_t nowMs);
    // Closes the packet being built without sending anything.
    void abandonPacket()
    {
        m_open = false;
        m_inChunk = false;
    }
    // Room left for chunk bytes in the packet being built.
    uint32_t room() const { return m_open ? m_limit - m_used : 0; }
    const uint8_t* datagram() const { return m_datagram; }
    uint32_t datagramLength() const { return m_datagramLength; }

    // --- Reading ---

    // Decrypts bytes 4 onward of a datagram (more than 4 bytes) with the key and reads the header.
    // kDropped for a short datagram, an empty packet or a header cut short; kUndecryptable when the
    // key does not open it.
    Received receive(const uint8_t* datagram, uint32_t length, CryptoAdapter* adapter, SessionCrypto* key);
    uint16_t receivedTimestamp() const { return m_receivedTimestamp; }
    uint16_t timestampEcho() const { return m_timestampEcho; }
    // The next chunk's body, or null (type 0) when fewer than 3 bytes remain, at a type byte 0xFF
    // (the padding: the chunks end) or when the body would pass the end of the packet (the reader
    // then stands past the end).
    const uint8_t* nextChunk(uint8_t* type, uint32_t* length);
    // The reader met a chunk whose body passed the end of the packet.
    bool readPastEnd() const { return m_cursor > m_end; }

private:
    uint8_t m_headerFlags = 0;
    uint16_t m_receivedTimestamp = 0;
    uint16_t m_timestampEcho = 0;
    // Room for the cipher's padding after the longest packet.
    uint8_t m_plain[kPlainSize + 16] = {};
    uint32_t m_cursor = 0;
    uint32_t m_used = 0;
    uint32_t m_limit = 0;
    uint32_t m_end = 0;
    uint32_t m_chunkStart = 0;
    bool m_inChunk = false;
    bool m_open = false;
    uint8_t m_datagram[kPlainSize + 64] = {};
    uint32_t m_datagramLength = 0;
};

// Cookies of the handshake: SHA-256 of {slot as uint32 little-endian, the address bytes, the port as
// uint32 little-endian, the 64 secret bytes}, then the 32 suffix bytes. slot = seconds / 75 - age.
struct CookieSecrets {
    uint8_t secret[64];
    uint8_t suffix[32];
};
constexpr uint32_t kCookieSize = 64;
bool makeCookie(CryptoAdapter* adapter, const CookieSecrets& secrets, uint32_t seconds, const NetAddress& address,
    uint32_t age, uint8_t* out);
// Of this instance's making: the hash length plus 32 bytes, ending in the suffix.
bool isOwnCookie(CryptoAdapter* adapter, const CookieSecrets& secrets, const uint8_t* cookie, uint32_t length);

} // namespace tapestry
