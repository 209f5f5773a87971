/*
 * Manages a memory block holding one pending message and a list of connection names. The list is a
 * row of NUL-terminated strings closed by an empty one; a name may be followed by two marker
 * strings, one for its version and one for its kind. Public operations take the lock through Held
 * and work on the block in place. A sender posts into the single message slot, a receiver peeks
 * and then clears it, and expireMessage frees a slot that was left full too long. A length word of
 * 0 means that the slot is free.
 */
#include "runtime/net/LocalConnectionStore.h"

#include <cstring>
#include <strings.h>

namespace tapestry {

namespace {

constexpr size_t kStateOffset = 0;
constexpr size_t kFormatOffset = 4;
constexpr uint8_t kAmfString = 2;
constexpr uint8_t kAmfLongString = 12;
constexpr size_t kTargetNameCapacity = 1024;

// Accepts a colon in the first or second place; addName writes markers as two colons and one
// character.
bool isMarkerText(const char* text) { return text[0] == ':' || (text[0] && text[1] == ':'); }

// ASCII case-insensitive comparisons of the first n bytes.
bool startsWithIgnoringCase(const char* text, size_t length, const char* prefix)
{
    size_t prefixLength = std::strlen(prefix);
    return prefixLength <= length && strncasecmp(text, prefix, prefixLength) == 0;
}

bool endsWithIgnoringCase(const char* text, size_t length, const char* suffix)
{
    size_t suffixLength = std::strlen(suffix);
    return suffixLength <= length && strncasecmp(text + length - suffixLength, suffix, suffixLength) == 0;
}

} // namespace

// Holds the store's lock for a scope; held() is false when it could not be taken.
class LocalConnectionStore::Held {
public:
    explicit Held(LocalConnectionStore& store)
        : m_store(store)
        , m_held(store.m_block && store.lock() > 0)
    {
    }
    ~Held()
    {
        if (m_held)
            m_store.unlock();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    bool held() const { return m_held; }

private:
    LocalConnectionStore& m_store;
    bool m_held;
};

// Copied in the machine's own byte order; memcpy avoids alignment and aliasing trouble in a byte
// block.
uint32_t LocalConnectionStore::word(size_t offset) const
{
    uint32_t value;
    std::memcpy(&value, m_block + offset, sizeof value);
    return value;
}

void LocalConnectionStore::setWord(size_t offset, uint32_t value)
{
    std::memcpy(m_block + offset, &value, sizeof value);
}

// With create false the contents stay as they are, for a block that is already set up. With create
// true the slot and the name list start out empty.
void LocalConnectionStore::attach(uint8_t* block, bool create)
{
    m_block = block;
    if (!block || !create)
        return;
    setWord(kStateOffset, 1);
    setWord(kFormatOffset, 1);
    setWord(kMessageTimeOffset, 0);
    setWord(kMessageLengthOffset, 0);
    m_block[kNamesOffset] = 0;
}

bool LocalConnectionStore::isInitialised() const { return m_block && word(kStateOffset) == 1; }

// A length beyond the capacity reads as no message, so readers do not run past the message area.
// postMessage and expireMessage look at the raw word, so such a slot stays taken until it is
// cleared or expires.
size_t LocalConnectionStore::pendingLength() const
{
    uint32_t length = word(kMessageLengthOffset);
    return length <= kMessageCapacity ? length : 0;
}

// The offset after the string's NUL; kBlockSize when the string runs to the block's end.
size_t LocalConnectionStore::endOfString(size_t offset) const
{
    if (offset >= kBlockSize)
        return kBlockSize;
    const void* nul = std::memchr(m_block + offset, 0, kBlockSize - offset);
    return nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - m_block) + 1 : kBlockSize;
}

// A complete string starts here and it is not the list's terminator.
bool LocalConnectionStore::isEntryEnd(size_t offset) const
{
    // True where a walk must stop: outside the block, at the empty string that closes the list, or
    // at a string whose NUL is missing or is the block's last byte.
    return offset >= kBlockSize || m_block[offset] == 0 || endOfString(offset) >= kBlockSize;
}

bool LocalConnectionStore::hasMarkers(size_t nameOffset) const
{
    size_t first = endOfString(nameOffset);
    if (isEntryEnd(first) || !isMarkerText(reinterpret_cast<const char*>(m_block + first)))
        return false;
    size_t second = endOfString(first);
    return !isEntryEnd(second) && isMarkerText(reinterpret_cast<const char*>(m_block + second));
}

// Gives the offset of the matching name, else that of the list's terminator, else kBlockSize if
// the list has none. Callers tell a match from the terminator by whether the byte there is 0.
size_t LocalConnectionStore::findName(const char* name, int32_t kind) const
{
    size_t offset = kNamesOffset;
    while (!isEntryEnd(offset)) {
        const char* text = reinterpret_cast<const char*>(m_block + offset);
        if (strcasecmp(text, name) == 0) {
            // A name without markers matches every kind.
            if (!hasMarkers(offset) || kind == kAnyKind)
                return offset;
            const char* kindMarker = reinterpret_cast<const char*>(m_block + endOfString(endOfString(offset)));
            char digit = kindMarker[0] && kindMarker[1] ? kindMarker[2] : 0;
            // The digit is the kind plus one. A search for kind 1 passes over kinds 0 and 2 ('1'
            // and '3'), and a search for 0 or 2 passes over kind 1 ('2'), so 0 and 2 find each
            // other.
            bool hidden = kind == 1 ? (digit == '1' || digit == '3') : ((kind == 0 || kind == 2) && digit == '2');
            if (!hidden)
                return offset;
        }
        offset = endOfString(offset);
    }
    return offset < kBlockSize && m_block[offset] == 0 ? offset : kBlockSize;
}

// Answers 0 when the name is not found or the lock not taken, and 1 for a name without a version
// marker.
int32_t LocalConnectionStore::getVersion(const char* name, int32_t kind)
{
    Held held(*this);
    if (!held.held())
        return 0;
    size_t offset = findName(name, kind);
    if (offset >= kBlockSize || m_block[offset] == 0)
        return 0;
    if (!hasMarkers(offset))
        return 1;
    const char* versionMarker = reinterpret_cast<const char*>(m_block + endOfString(offset));
    // The version is one character, counted from '0': '7' gives 7 and ':' gives 10.
    return versionMarker[0] && versionMarker[1] ? versionMarker[2] - '0' : 1;
}

// The pointers lead into the block and are not copies, so they hold just as long as the list is
// unchanged. A null prefix or suffix matches every name.
std::vector<const char*> LocalConnectionStore::listNames(const char* prefix, const char* suffix)
{
    std::vector<const char*> names;
    Held held(*this);
    if (!held.held())
        return names;
    for (size_t offset = kNamesOffset; !isEntryEnd(offset); offset = endOfString(offset)) {
        const char* text = reinterpret_cast<const char*>(m_block + offset);
        if (isMarkerText(text))
            continue;
        size_t length = endOfString(offset) - offset - 1;
        if ((!prefix || startsWithIgnoringCase(text, length, prefix))
            && (!suffix || endsWithIgnoringCase(text, length, suffix)))
            names.push_back(text);
    }
    return names;
}

bool LocalConnectionStore::removeName(const char* name, int32_t kind)
{
    Held held(*this);
    if (!held.held())
        return false;
    size_t offset = findName(name, kind);
    if (offset >= kBlockSize || m_block[offset] == 0)
        return false;
    // The markers go with their name: "abc" with both takes 4 + 4 + 4 = 12 bytes.
    size_t entryEnd = hasMarkers(offset) ? endOfString(endOfString(endOfString(offset))) : endOfString(offset);
    // No entry matches an empty name, so this finds the end of the list. It must be known before
    // the bytes move.
    size_t listEnd = findName("", kAnyKind);
    // A list without its terminator ends at the block's end: the remover writes one.
    size_t tail = listEnd < kBlockSize ? listEnd + 1 : kBlockSize;
    std::memmove(m_block + offset, m_block + entryEnd, tail - entryEnd);
    if (listEnd >= kBlockSize)
        m_block[kBlockSize - (entryEnd - offset)] = 0;
    return true;
}

// lookupKind decides which entries count as duplicates, while kind is what gets stored. So one
// name can stand in the list more than once under different kinds.
bool LocalConnectionStore::addName(const char* name, int32_t lookupKind, int32_t kind, char version)
{
    Held held(*this);
    if (!held.held() || !name[0] || kind < 0 || kind > 2)
        return false;
    // The new entry goes over the terminator, so the search must have ended there: a match or a
    // list without a terminator is refused.
    size_t found = findName(name, lookupKind);
    if (found >= kBlockSize || m_block[found] != 0)
        return false;
    size_t nameLength = std::strlen(name);
    // The name, its two markers of four bytes each and the list terminator.
    if (nameLength + 1 + 4 + 4 + 1 > kBlockSize - found)
        return false;
    uint8_t* cursor = m_block + found;
    std::memcpy(cursor, name, nameLength + 1);
    cursor += nameLength + 1;
    // Nine bytes: two markers with their NULs and the new list terminator. Version '7' and kind 1
    // give "::7" and "::2".
    const char markers[] = { ':', ':', version, 0, ':', ':', static_cast<char>('1' + kind), 0, 0 };
    std::memcpy(cursor, markers, sizeof markers);
    return true;
}

// The message starts with its target as an AMF string: a type byte, a big-endian length of two or
// four bytes, then the text. 02 00 03 "abc" gives "abc" and needs a buffer of 4.
bool LocalConnectionStore::readTargetName(char* buffer, size_t capacity)
{
    Held held(*this);
    if (!held.held())
        return false;
    size_t length = pendingLength();
    if (length < 2)
        return false;
    const uint8_t* message = m_block + kMessageOffset;
    size_t header;
    size_t nameLength;
    if (message[0] == kAmfString && length >= 3) {
        header = 3;
        nameLength = (size_t(message[1]) << 8) | message[2];
    } else if (message[0] == kAmfLongString && length >= 5) {
        header = 5;
        nameLength = (size_t(message[1]) << 24) | (size_t(message[2]) << 16) | (size_t(message[3]) << 8) | message[4];
    } else {
        return false;
    }
    // length is at least header by the tests above, so the subtraction cannot wrap.
    if (nameLength > length - header || capacity < nameLength + 1)
        return false;
    std::memcpy(buffer, message + header, nameLength);
    buffer[nameLength] = 0;
    return true;
}

// Answers 0 if the lock or the slot is not free, 1 if the message was posted and 2 if it was
// refused.
int32_t LocalConnectionStore::postMessage(
    const uint8_t* bytes, size_t length, int32_t senderVersion, int32_t expectedVersion, int32_t kind)
{
    Held held(*this);
    if (!held.held() || word(kMessageLengthOffset) != 0)
        return 0;
    // An empty message could not be told from a free slot.
    if (length == 0 || length > kMessageCapacity)
        return 2;
    setWord(kMessageTimeOffset, lockTime());
    setWord(kMessageLengthOffset, static_cast<uint32_t>(length));
    std::memcpy(m_block + kMessageOffset, bytes, length);
    char target[kTargetNameCapacity];
    // The name is read back from the block, so the message has to be stored first. Without a
    // readable name it stays posted.
    if (!readTargetName(target, sizeof target))
        return 1;
    int32_t version = getVersion(target, kind);
    // Nobody is registered under the name, so the slot is freed for other senders.
    if (version == 0) {
        clearMessage();
        return 2;
    }
    if (version == expectedVersion || senderVersion < 9)
        return 1;
    // On a version mismatch, senders of version 9 and 10 also get 2, but their message stays in
    // the slot.
    if (senderVersion > 10)
        clearMessage();
    return 2;
}

void LocalConnectionStore::clearMessage()
{
    Held held(*this);
    if (!held.held())
        return;
    setWord(kMessageTimeOffset, 0);
    setWord(kMessageLengthOffset, 0);
}

bool LocalConnectionStore::expireMessage()
{
    Held held(*this);
    if (!held.held() || word(kMessageLengthOffset) == 0)
        return false;
    // A message exactly as old as the limit is still kept.
    if (lockTime() - word(kMessageTimeOffset) <= staleLimit())
        return false;
    char target[kTargetNameCapacity];
    if (readTargetName(target, sizeof target)) {
        // The name may be listed under several kinds; each pass removes one entry, so the loop
        // ends.
        while (removeName(target, kAnyKind)) { }
    }
    clearMessage();
    return true;
}

// Gives a pointer into the block, not a copy. The message stays there until clearMessage or
// expireMessage, and postMessage writes nothing over it meanwhile.
bool LocalConnectionStore::peekMessage(const uint8_t** bytes, size_t* length)
{
    *bytes = nullptr;
    *length = 0;
    Held held(*this);
    if (!held.held())
        return false;
    size_t pending = pendingLength();
    if (!pending)
        return false;
    *bytes = m_block + kMessageOffset;
    *length = pending;
    return true;
}

// m_segment receives this while the mailbox is still under construction, so its constructor must
// not rely on members set up after it.
LocalConnectionMailbox::LocalConnectionMailbox(bool perUser)
    : m_segment(perUser, this)
{
}

} // namespace tapestry
