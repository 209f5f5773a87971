/*
 * Obtains a relay address from a TURN server, keeps it alive and passes datagrams to and from
 * peers through it. start arms a repeating request timer; sendRequest sends Allocate until the
 * server grants one and Refresh afterwards, and receive handles the answers, including the
 * challenge that supplies realm and nonce for a signed retry. sendTo wraps data in Send
 * indications and asks for a permission for each new peer. Messages are built in one shared
 * buffer: begin comes first, then attributes, then finish or finishRequest, and the delegate must
 * have used or copied the bytes before it returns from send.
 */
#include "runtime/rtmfp/TurnClient.h"

#include "runtime/rtmfp/CryptoAdapter.h"
#include "runtime/rtmfp/NetAddress.h"
#include "runtime/rtmfp/RtmfpInstance.h"
#include "runtime/rtmfp/Timer.h"

#include <cstdlib>
#include <cstring>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace tapestry {

namespace {

// The STUN magic cookie. It marks a message as STUN and is also the first mask word for XOR
// addresses.
constexpr uint32_t kCookie = 0x2112A442;
constexpr uint32_t kHeaderSize = 20;

enum MessageType : uint16_t {
    kAllocateRequest = 0x0003,
    kRefreshRequest = 0x0004,
    kCreatePermissionRequest = 0x0008,
    kSendIndication = 0x0016,
    kDataIndication = 0x0017,
    kAllocateSuccess = 0x0103,
    kRefreshSuccess = 0x0104,
    kAllocateError = 0x0113,
    kRefreshError = 0x0114,
    kCreatePermissionError = 0x0118,
};

enum Attribute : uint16_t {
    kUsername = 0x0006,
    kMessageIntegrity = 0x0008,
    kErrorCode = 0x0009,
    kLifetime = 0x000D,
    kXorPeerAddress = 0x0012,
    kData = 0x0013,
    kRealm = 0x0014,
    kNonce = 0x0015,
    kXorRelayedAddress = 0x0016,
    kRequestedAddressFamily = 0x0017,
    kRequestedTransport = 0x0019,
    kSoftware = 0x8022,
};

// These limits size the fixed arrays in Internals; longer credentials are refused, and a challenge
// with a longer realm or nonce is not answered.
constexpr uint32_t kMaxUsername = 513;
constexpr uint32_t kMaxRealm = 763;
constexpr uint32_t kMaxNonce = 763;
constexpr uint32_t kMaxPassword = 1024;
// A permission lasts 300 s on the server; one in use is installed again before that.
constexpr int32_t kPermissionRefresh = 240000;

void put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void put32(uint8_t* p, uint32_t v)
{
    put16(p, v >> 16);
    put16(p + 2, v);
}

uint32_t get16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }

uint32_t get32(const uint8_t* p) { return (get16(p) << 16) | get16(p + 2); }

// A peer's IP as the server keys its permissions (the port does not count).
struct PeerIp {
    uint8_t family = 0;
    uint8_t bytes[16] = {};

    bool set(const NetAddress& address)
    {
        family = address.family();
        if (family != NetAddress::kIPv4 && family != NetAddress::kIPv6)
            return false;
        // Clears what a previous address left: an IPv4 address fills 4 of the 16 bytes, and
        // operator== compares all of them.
        std::memset(bytes, 0, sizeof(bytes));
        std::memcpy(bytes, address.addressBytes(), address.addressLength());
        return true;
    }
    bool operator==(const PeerIp& other) const
    {
        return family == other.family && std::memcmp(bytes, other.bytes, sizeof(bytes)) == 0;
    }
};

struct Permission {
    PeerIp ip;
    NetAddress address;
    int32_t lastUsed = 0;
};

} // namespace

// State of one client, kept across messages. Strings are stored with a length and no terminator;
// for username, realm and nonce a zero length means unset. Server, credentials and software
// survive stop, while realm, nonce and key come from a challenge and are dropped by setCredentials
// and by a start with a usable server address.
struct TurnClient::Internals {
    NetAddress server;
    bool hasServer = false;
    NetAddress relayed;
    bool hasRelayed = false;
    uint64_t transaction = 0;
    uint8_t software[kMaxSoftware] = {};
    uint32_t softwareLength = 0;
    bool hasSoftware = false;

    char username[kMaxUsername] = {};
    uint32_t usernameLength = 0;
    char password[kMaxPassword] = {};
    uint32_t passwordLength = 0;
    uint8_t realm[kMaxRealm] = {};
    uint32_t realmLength = 0;
    uint8_t nonce[kMaxNonce] = {};
    uint32_t nonceLength = 0;
    uint8_t key[16] = {};
    bool hasKey = false;

    // Entries below permissionCount are in use, without gaps and with no IP twice; their order
    // carries no meaning.
    Permission permissions[kMaxPermissions];
    int32_t permissionCount = 0;

    // One message being built: the header, the largest Send indication and the credentials.
    uint8_t message[kHeaderSize + 24 + 4 + kMaxData + 4 + kMaxSoftware + 4 + kMaxUsername + 4 + kMaxRealm + 4
        + kMaxNonce + 4 + 24];
    uint32_t length = 0;

    // Wipes the secrets with OPENSSL_cleanse, since a plain memset just before the memory is freed
    // may be optimized away.
    ~Internals()
    {
        OPENSSL_cleanse(password, sizeof(password));
        OPENSSL_cleanse(key, sizeof(key));
    }

    // After this, requests go out unsigned until the server challenges again, because
    // finishRequest signs only when there is a key.
    void forgetChallenge()
    {
        realmLength = 0;
        nonceLength = 0;
        hasKey = false;
        OPENSSL_cleanse(key, sizeof(key));
    }

    // The header with the next transaction ID: its high 32 bits twice, then its low 32 bits.
    void begin(uint16_t type)
    {
        uint64_t id = transaction++;
        put16(message, type);
        put16(message + 2, 0);
        put32(message + 4, kCookie);
        put32(message + 8, static_cast<uint32_t>(id >> 32));
        put32(message + 12, static_cast<uint32_t>(id >> 32));
        put32(message + 16, static_cast<uint32_t>(id));
        length = kHeaderSize;
    }

    // Appends type, length and value, then zero bytes up to a multiple of 4. The length field
    // holds the unpadded size: a value of 5 bytes stores 5 but occupies 8.
    void attribute(uint16_t type, const void* value, uint32_t n)
    {
        put16(message + length, type);
        put16(message + length + 2, n);
        length += 4;
        // value may be null when n is 0, as for an empty datagram from sendTo, and memcpy must not
        // get a null pointer.
        if (n)
            std::memcpy(message + length, value, n);
        length += n;
        while (length & 3)
            message[length++] = 0;
    }

    void word(uint16_t type, uint32_t value)
    {
        uint8_t bytes[4];
        put32(bytes, value);
        attribute(type, bytes, 4);
    }

    // The address XOR the cookie (and, for IPv6, the transaction ID of this message).
    void xorAddress(uint16_t type, const NetAddress& address)
    {
        uint8_t value[20] = {};
        bool v6 = address.family() == NetAddress::kIPv6;
        value[1] = v6 ? 2 : 1;
        put16(value + 2, address.port() ^ (kCookie >> 16));
        // Cookie and transaction ID lie next to each other in the header and form a 16-byte mask,
        // so begin must have run for this message. Port 3478 (0x0D96) goes out as 0x2C84.
        const uint8_t* mask = message + 4;
        const uint8_t* bytes = address.addressBytes();
        uint32_t n = address.addressLength();
        for (uint32_t i = 0; i < n; ++i)
            value[4 + i] = bytes[i] ^ mask[i];
        attribute(type, value, 4 + n);
    }

    // Requests carry SOFTWARE and, once the server has challenged, the long-term credentials.
    void finishRequest(bool withSoftware)
    {
        if (withSoftware && hasSoftware)
            attribute(kSoftware, software, softwareLength);
        if (hasKey && usernameLength) {
            attribute(kUsername, username, usernameLength);
            attribute(kRealm, realm, realmLength);
            attribute(kNonce, nonce, nonceLength);
            // The HMAC covers the header, whose length must already count the MESSAGE-INTEGRITY
            // attribute to come: 4 bytes of attribute header and 20 of SHA-1 digest. That
            // attribute is added last, as anything after it would not be covered.
            put16(message + 2, length - kHeaderSize + 24);
            uint8_t digest[EVP_MAX_MD_SIZE];
            unsigned int digestLength = 0;
            HMAC(EVP_sha1(), key, sizeof(key), message, length, digest, &digestLength);
            attribute(kMessageIntegrity, digest, 20);
        }
        finish();
    }

    void finish() { put16(message + 2, length - kHeaderSize); }

    // The key of the long-term mechanism: MD5 of "username:realm:password".
    bool deriveKey()
    {
        // Cleared first, so a failure leaves requests unsigned rather than signed with the key of
        // an older realm.
        hasKey = false;
        if (!usernameLength || !realmLength)
            return false;
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        if (!context)
            return false;
        unsigned int n = 0;
        bool ok = EVP_DigestInit_ex(context, EVP_md5(), nullptr) == 1
            && EVP_DigestUpdate(context, username, usernameLength) == 1 && EVP_DigestUpdate(context, ":", 1) == 1
            && EVP_DigestUpdate(context, realm, realmLength) == 1 && EVP_DigestUpdate(context, ":", 1) == 1
            && EVP_DigestUpdate(context, password, passwordLength) == 1 && EVP_DigestFinal_ex(context, key, &n) == 1
            && n == sizeof(key);
        EVP_MD_CTX_free(context);
        hasKey = ok;
        return ok;
    }

    int32_t findPermission(const PeerIp& ip) const
    {
        for (int32_t i = 0; i < permissionCount; ++i)
            if (permissions[i].ip == ip)
                return i;
        return -1;
    }
};

namespace {

// What one STUN message holds of what the client reads.
struct Parsed {
    uint16_t type = 0;
    bool hasError = false;
    uint32_t errorCode = 0;
    bool hasLifetime = false;
    uint32_t lifetime = 0;
    bool hasPeer = false;
    NetAddress peer;
    bool hasRelayed = false;
    NetAddress relayed;
    // data, realm and nonce point into the received datagram and are valid only while receive
    // runs.
    const uint8_t* data = nullptr;
    uint32_t dataLength = 0;
    bool hasData = false;
    const uint8_t* realm = nullptr;
    uint32_t realmLength = 0;
    const uint8_t* nonce = nullptr;
    uint32_t nonceLength = 0;
};

// An XOR address value into the library's socket address layout; false when malformed.
bool readXorAddress(const uint8_t* value, uint32_t n, const uint8_t* message, NetAddress* out)
{
    if (n < 8)
        return false;
    uint8_t family = value[1];
    if (family != 1 && family != 2)
        return false;
    uint32_t addressLength = family == 1 ? 4 : 16;
    if (n < 4 + addressLength)
        return false;
    uint8_t storage[NetAddress::kStorage] = {};
    uint16_t port = static_cast<uint16_t>(get16(value + 2) ^ (kCookie >> 16));
    const uint8_t* mask = message + 4;
    // The layout begins with a length byte, 16 for IPv4 and 28 for IPv6, then family and port. The
    // IPv6 address starts at 8, after four bytes of flow information that stay zero.
    storage[0] = family == 1 ? 16 : 28;
    storage[1] = family == 1 ? NetAddress::kIPv4 : NetAddress::kIPv6;
    put16(storage + 2, port);
    uint8_t* address = storage + (family == 1 ? 4 : 8);
    for (uint32_t i = 0; i < addressLength; ++i)
        address[i] = value[4 + i] ^ mask[i];
    return out->assign(storage);
}

// Attributes of a message of length bytes (header included); false drops the whole message.
bool parseMessage(const uint8_t* message, uint32_t length, Parsed* out)
{
    out->type = static_cast<uint16_t>(get16(message));
    uint32_t at = kHeaderSize;
    while (at + 4 <= length) {
        uint32_t type = get16(message + at);
        uint32_t n = get16(message + at + 2);
        const uint8_t* value = message + at + 4;
        if (n > length - at - 4)
            return false;
        switch (type) {
        case kErrorCode:
            if (n < 4)
                return false;
            out->hasError = true;
            // The hundreds digit and the rest come in separate bytes: 4 and 38 make 438.
            out->errorCode = (value[2] & 7) * 100 + value[3];
            break;
        case kLifetime:
            if (n < 4)
                return false;
            out->hasLifetime = true;
            out->lifetime = get32(value);
            break;
        case kXorPeerAddress:
            if (!readXorAddress(value, n, message, &out->peer))
                return false;
            out->hasPeer = true;
            break;
        case kXorRelayedAddress:
            if (!readXorAddress(value, n, message, &out->relayed))
                return false;
            out->hasRelayed = true;
            break;
        case kData:
            out->data = value;
            out->dataLength = n;
            out->hasData = true;
            break;
        case kRealm:
            out->realm = value;
            out->realmLength = n;
            break;
        case kNonce:
            out->nonce = value;
            out->nonceLength = n;
            break;
        default:
            break;
        }
        uint32_t padded = (n + 3) & ~3u;
        // A last attribute that lacks its padding is accepted; its value was already checked to
        // fit.
        if (padded > length - at - 4)
            break;
        at += 4 + padded;
    }
    return true;
}

} // namespace

TurnClient::TurnClient(RtmfpInstance* instance, TurnDelegate* delegate, void* user)
    : m_instance(instance)
    , m_delegate(delegate)
    , m_user(user)
{
    if (!instance || !delegate)
        std::abort();
    m_internals = new Internals();
    uint8_t seed[8] = {};
    if (instance->crypto())
        instance->crypto()->randomBytes(seed, sizeof(seed));
    // Folds the bytes into the 64-bit counter, first byte highest; begin then counts up from
    // there.
    for (uint8_t byte : seed)
        m_internals->transaction = (m_internals->transaction << 8) | byte;
}

// No timer is left: each holds a reference to the client while it is on the instance's list.
TurnClient::~TurnClient() { delete m_internals; }

bool TurnClient::setSoftware(const char* text)
{
    Internals& in = *m_internals;
    in.hasSoftware = false;
    in.softwareLength = 0;
    if (!text)
        return true;
    size_t n = std::strlen(text);
    if (n > kMaxSoftware)
        return false;
    std::memcpy(in.software, text, n);
    in.softwareLength = static_cast<uint32_t>(n);
    in.hasSoftware = true;
    return true;
}

bool TurnClient::setCredentials(const char* username, const char* password)
{
    Internals& in = *m_internals;
    // The old credentials go first, so too long a username or password returns false with none
    // set. An empty username returns true and means requests without credentials.
    OPENSSL_cleanse(in.password, sizeof(in.password));
    in.usernameLength = 0;
    in.passwordLength = 0;
    in.forgetChallenge();
    if (!username || !*username)
        return true;
    size_t userLength = std::strlen(username);
    size_t passwordLength = password ? std::strlen(password) : 0;
    if (userLength > kMaxUsername || passwordLength > kMaxPassword)
        return false;
    std::memcpy(in.username, username, userLength);
    in.usernameLength = static_cast<uint32_t>(userLength);
    if (passwordLength)
        std::memcpy(in.password, password, passwordLength);
    in.passwordLength = static_cast<uint32_t>(passwordLength);
    return true;
}

bool TurnClient::start(const uint8_t* serverSockaddr, int32_t relayFamily)
{
    if (isClosed() || (relayFamily != NetAddress::kIPv4 && relayFamily != NetAddress::kIPv6))
        return false;
    // Runs while server and key are still the old ones, because it may have to send a signed
    // Refresh with lifetime 0 to give up the old allocation. A null or unusable address therefore
    // ends the relay and still returns true.
    stop();
    Internals& in = *m_internals;
    in.hasServer = false;
    if (serverSockaddr && in.server.assign(serverSockaddr)) {
        in.hasServer = true;
        m_relayFamily = relayFamily;
        in.forgetChallenge();
        // Due at once, then every kRequestInterval until a success moves it. The timer retains
        // this client as its user, so stop, close or a timeout has to end the timers before the
        // client can be destroyed.
        m_requestTimer = m_instance->addTimer(0, kRequestInterval, onRequestTimer, this, true);
        releaseObject(m_requestTimer); // the instance's list holds it
    }
    return true;
}

bool TurnClient::sendTo(const uint8_t* data, uint32_t length, const uint8_t* peerSockaddr)
{
    Internals& in = *m_internals;
    if (!isAllocated() || !in.hasServer || length > kMaxData || (!data && length) || !peerSockaddr)
        return false;
    NetAddress peer;
    PeerIp ip;
    if (!peer.assign(peerSockaddr) || !ip.set(peer))
        return false;
    int32_t now = m_instance->now();
    int32_t index = in.findPermission(ip);
    if (index < 0) {
        // A new peer takes the place of the one used longest ago when the table is full.
        if (in.permissionCount < kMaxPermissions) {
            index = in.permissionCount++;
        } else {
            index = 0;
            for (int32_t i = 1; i < in.permissionCount; ++i)
                if (timeBefore(in.permissions[i].lastUsed, in.permissions[index].lastUsed))
                    index = i;
        }
        in.permissions[index].ip = ip;
        in.permissions[index].address.copyFrom(&peer);
        // The request goes out just ahead of the data, and its answer is not waited for.
        in.begin(kCreatePermissionRequest);
        in.xorAddress(kXorPeerAddress, peer);
        in.finishRequest(false);
        m_delegate->send(this, m_user, in.message, in.length, in.server.storage(), in.server.sockaddrLength());
    }
    in.permissions[index].lastUsed = now;
    // Indications get no answer and carry no credentials, so finish is used instead of
    // finishRequest.
    in.begin(kSendIndication);
    in.xorAddress(kXorPeerAddress, peer);
    in.attribute(kData, data, length);
    in.finish();
    m_delegate->send(this, m_user, in.message, in.length, in.server.storage(), in.server.sockaddrLength());
    return true;
}

void TurnClient::receive(
    const uint8_t* data, uint32_t length, const uint8_t* fromSockaddr, uint32_t fromLength, int32_t context)
{
    if (!data)
        return;
    Internals& in = *m_internals;
    uint32_t messageLength = length >= kHeaderSize ? get16(data + 2) : 0;
    // Anything that does not look like STUN is handed on unchanged with the sender it came with.
    // STUN has the top two bits of its first byte clear, a length that is a multiple of 4 and the
    // cookie. The size test comes first so that a short datagram is not read past its end.
    if (length < kHeaderSize || data[0] >= 0x40 || (messageLength & 3) || get32(data + 4) != kCookie) {
        m_delegate->received(this, m_user, data, length, fromSockaddr, fromLength, context);
        return;
    }
    // Closed, or not started (stop ends the request timer): a late answer allocates nothing.
    if (isClosed() || !in.hasServer || !m_requestTimer || messageLength > length - kHeaderSize)
        return;
    // Only the server speaks STUN to us: anyone else could claim to relay a peer's datagram.
    NetAddress from;
    if (!fromSockaddr || fromLength < 16 || !from.assign(fromSockaddr) || !from.equals(&in.server))
        return;
    Parsed message;
    if (!parseMessage(data, kHeaderSize + messageLength, &message))
        return;
    // The delegate may drop the last outside reference, and stopping from a callback cancels the
    // timers that hold the others.
    retainObject(this);
    if (message.hasError) {
        // A challenge of the long-term mechanism (401) or a stale nonce (438) with credentials set is
        // answered at once with the new nonce; any other error waits for the next request.
        bool challenge = (message.errorCode == 401 || message.errorCode == 438) && in.usernameLength && message.nonce
            && message.nonceLength <= kMaxNonce && message.nonceLength && (message.realm || in.realmLength)
            && message.realmLength <= kMaxRealm;
        // An error that repeats the nonce already tried with a key is a refusal, for instance of a
        // wrong password. Retrying only on a new nonce or a missing key keeps request and 401 from
        // chasing each other on the same nonce.
        bool fresh = challenge
            && (message.nonceLength != in.nonceLength || std::memcmp(message.nonce, in.nonce, message.nonceLength) != 0
                || !in.hasKey);
        if (fresh) {
            // A stale-nonce answer without a realm keeps the stored one.
            if (message.realm) {
                std::memcpy(in.realm, message.realm, message.realmLength);
                in.realmLength = message.realmLength;
            }
            std::memcpy(in.nonce, message.nonce, message.nonceLength);
            in.nonceLength = message.nonceLength;
            if (in.deriveKey()) {
                if (message.type == kAllocateError || message.type == kRefreshError)
                    sendRequest();
                else if (message.type == kCreatePermissionError)
                    refreshPermissions(m_instance->now());
            }
        }
        releaseObject(this);
        return;
    }
    switch (message.type) {
    case kDataIndication:
        if (message.hasPeer && message.hasData) {
            PeerIp ip;
            int32_t index = ip.set(message.peer) ? in.findPermission(ip) : -1;
            // Incoming data counts as use, so a peer that only sends keeps its permission through
            // refreshPermissions.
            if (index >= 0)
                in.permissions[index].lastUsed = m_instance->now();
            m_delegate->received(this, m_user, message.data, message.dataLength, message.peer.storage(),
                message.peer.sockaddrLength(), context);
        }
        break;
    case kAllocateSuccess:
        // A repeated success for an allocation already held skips the setup and the callback, and
        // only moves the refresh time below.
        if (!isAllocated()) {
            m_flags |= kAllocated;
            in.hasRelayed = message.hasRelayed && in.relayed.copyFrom(&message.relayed);
            dropTimer(&m_timeoutTimer);
            if (!m_permissionTimer) {
                m_permissionTimer
                    = m_instance->addTimer(kPermissionRefresh, kPermissionRefresh, onPermissionTimer, this, true);
                releaseObject(m_permissionTimer);
            }
            m_delegate->allocated(this, m_user);
        }
        [[fallthrough]];
    case kRefreshSuccess:
        // Checked again because the allocated callback may have called stop, which clears both.
        // Moving the request timer sets the time of the next Refresh; once that fires, it repeats
        // at kRequestInterval until another success. A missing lifetime reads as 0 and gives a
        // delay of 1000 ms.
        if (isAllocated() && m_requestTimer) {
            m_requestTimer->setDueTime(later(m_instance->now(), refreshDelay(message.lifetime)));
            dropTimer(&m_timeoutTimer);
        }
        break;
    default:
        break;
    }
    releaseObject(this);
}

bool TurnClient::relayedAddress(uint8_t* out, uint32_t* inOutLength) const
{
    if (!m_internals->hasRelayed || !out || !inOutLength)
        return false;
    return m_internals->relayed.copyOut(out, inOutLength);
}

void TurnClient::stop()
{
    Internals& in = *m_internals;
    cancelTimers();
    in.hasRelayed = false;
    in.permissionCount = 0;
    if (isAllocated()) {
        m_flags &= static_cast<uint8_t>(~kAllocated);
        if (in.hasServer) {
            in.begin(kRefreshRequest);
            in.word(kLifetime, 0);
            in.finishRequest(false);
            m_delegate->send(this, m_user, in.message, in.length, in.server.storage(), in.server.sockaddrLength());
        }
    }
}

void TurnClient::close()
{
    // The timers cancelled by stop may hold the last references, and m_flags is written after
    // that.
    retainObject(this);
    stop();
    m_flags |= kClosed;
    releaseObject(this);
}

// Milliseconds until the next Refresh: seven eighths of the lifetime plus one second. 600 s gives
// 525 s and so 526000 ms. Above 3600 s the result for 3600 is used, which also keeps the
// arithmetic from overflowing.
int32_t TurnClient::refreshDelay(uint32_t lifetimeSeconds)
{
    if (lifetimeSeconds > 3600)
        return 3151000;
    return static_cast<int32_t>(7 * lifetimeSeconds / 8 * 1000 + 1000);
}

void TurnClient::onRequestTimer(CallbackTimer* timer, int32_t now, void* user)
{
    (void)timer;
    (void)now;
    static_cast<TurnClient*>(user)->sendRequest();
}

void TurnClient::onTimeoutTimer(CallbackTimer* timer, int32_t now, void* user)
{
    (void)timer;
    (void)now;
    static_cast<TurnClient*>(user)->onTimeout();
}

void TurnClient::onPermissionTimer(CallbackTimer* timer, int32_t now, void* user)
{
    (void)timer;
    static_cast<TurnClient*>(user)->refreshPermissions(now);
}

void TurnClient::sendRequest()
{
    Internals& in = *m_internals;
    if (!in.hasServer)
        return;
    // Only the first unanswered request arms the timeout. Repeats and signed retries leave it
    // running, so kTimeout counts from the first of them, and a success drops it.
    if (!m_timeoutTimer) {
        m_timeoutTimer = m_instance->addTimer(kTimeout, 0, onTimeoutTimer, this, true);
        releaseObject(m_timeoutTimer);
    }
    if (isAllocated()) {
        in.begin(kRefreshRequest);
        in.finishRequest(false);
    } else {
        in.begin(kAllocateRequest);
        // 17 is the IP protocol number of UDP; it belongs in the first of the four value bytes.
        in.word(kRequestedTransport, 17u << 24);
        // Without this attribute a server allocates an IPv4 address.
        if (m_relayFamily == NetAddress::kIPv6)
            in.word(kRequestedAddressFamily, 0x02u << 24);
        in.finishRequest(true);
    }
    m_delegate->send(this, m_user, in.message, in.length, in.server.storage(), in.server.sockaddrLength());
}

void TurnClient::onTimeout()
{
    retainObject(this);
    dropTimer(&m_timeoutTimer);
    // Makes stop skip the Refresh, as the server has not answered. failed comes after stop, so the
    // delegate finds the timers gone and may call start again.
    m_flags &= static_cast<uint8_t>(~kAllocated);
    stop();
    m_delegate->failed(this, m_user);
    releaseObject(this);
}

// Installs again, in one request, the permissions used since the last round; the others lapse.
void TurnClient::refreshPermissions(int32_t now)
{
    Internals& in = *m_internals;
    if (!isAllocated() || !in.hasServer)
        return;
    int32_t kept = 0;
    for (int32_t i = 0; i < in.permissionCount; ++i) {
        // The cutoff is now minus 240000 ms: at 500000, an entry last used at 250000 is left out
        // and one at 260000 stays. A dropped peer gets a new permission request on the next
        // sendTo.
        if (timeBefore(in.permissions[i].lastUsed, later(now, static_cast<uint32_t>(-kPermissionRefresh))))
            continue;
        // Survivors move down in place. kept never exceeds i, so no entry is overwritten before it
        // is read.
        if (kept != i) {
            in.permissions[kept].ip = in.permissions[i].ip;
            in.permissions[kept].address.copyFrom(&in.permissions[i].address);
            in.permissions[kept].lastUsed = in.permissions[i].lastUsed;
        }
        ++kept;
    }
    in.permissionCount = kept;
    if (!kept)
        return;
    in.begin(kCreatePermissionRequest);
    for (int32_t i = 0; i < kept; ++i)
        in.xorAddress(kXorPeerAddress, in.permissions[i].address);
    in.finishRequest(false);
    m_delegate->send(this, m_user, in.message, in.length, in.server.storage(), in.server.sockaddrLength());
}

// The instance's list holds each timer (and the timer this client); cancelling takes it off the
// list, which frees it. A one-shot timer that fired is off the list too, so the timeout timer is
// forgotten in its own callback.
void TurnClient::dropTimer(CallbackTimer** timer)
{
    // The field is cleared before cancel, since cancel can destroy the timer and with it the last
    // reference to this client, which contains the field.
    if (CallbackTimer* held = *timer) {
        *timer = nullptr;
        held->cancel();
    }
}

void TurnClient::cancelTimers()
{
    dropTimer(&m_requestTimer);
    dropTimer(&m_timeoutTimer);
    dropTimer(&m_permissionTimer);
}

} // namespace tapestry
