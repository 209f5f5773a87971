#pragma once

#include "runtime/foundation/platform/PlatformSharedSegment.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tapestry {

// The shared block of local connections and the operations on it. The block (64,528 bytes, 32-bit
// words in the machine's order) holds a one-message mailbox and the list of registered names:
//   0 state (1 once laid out), 4 format (1), 8 message time, 12 message length (0: none),
//   16 message bytes (AMF0 values, the first the target's name; at most 40,960 bytes),
//   40976 names: NUL-terminated strings ending with an empty one. An entry is the name, "::" and
//   its version character, "::" and '1' + its kind (0 to 2); a string that begins with ':' or whose
//   second character is ':' is such a marker.
// Another player may have left anything in the block: every read is bounded by this layout. Each
// operation holds the lock while it runs and answers its failure value when the lock cannot be
// taken; the platform gives the lock (recursive per thread), its clock and the message lifetime.
class LocalConnectionStore : public SharedBlockLayout {
public:
    static constexpr size_t kBlockSize = 64528;
    static constexpr size_t kMessageTimeOffset = 8;
    static constexpr size_t kMessageLengthOffset = 12;
    static constexpr size_t kMessageOffset = 16;
    static constexpr size_t kNamesOffset = 40976;
    static constexpr size_t kMessageCapacity = kNamesOffset - kMessageOffset;
    // Kind filter 3 takes every entry of a name.
    static constexpr int32_t kAnyKind = 3;

    virtual ~LocalConnectionStore() = default;

    // The platform's part: the lock's new depth (0: not taken), the tick count when it was taken,
    // and how many ticks a message may wait.
    virtual long lock() = 0;
    virtual long unlock() = 0;
    virtual uint32_t lockTime() const = 0;
    virtual uint32_t staleLimit() const = 0;

    // 0 when the name is not registered under the kind filter, else its version digit (1 for an
    // entry without markers).
    virtual int32_t getVersion(const char* name, int32_t kind);
    // The names (pointers into the block, markers skipped) that begin with prefix and end with
    // suffix, ignoring ASCII case; a null prefix or suffix matches everything.
    virtual std::vector<const char*> listNames(const char* prefix, const char* suffix);
    // Removes the first matching entry with its markers.
    virtual bool removeName(const char* name, int32_t kind);
    // Appends an entry, unless the name is found with lookupKind or the entry would not fit.
    virtual bool addName(const char* name, int32_t lookupKind, int32_t kind, char version);
    // The first value of the pending message, an AMF0 string or long string, as a C string.
    virtual bool readTargetName(char* buffer, size_t capacity);
    // 0: a message is pending (nothing changes). Else the message is written; 2: no target of the
    // kind (the message is cleared) or a version mismatch from a sender of version 9 or later (cleared
    // above 10); 1: the message waits for its target (also when the target name cannot be read).
    virtual int32_t postMessage(
        const uint8_t* bytes, size_t length, int32_t senderVersion, int32_t expectedVersion, int32_t kind);
    virtual void clearMessage();
    // Drops a message older than the lifetime with every entry of its target's name.
    virtual bool expireMessage();
    // The pending message inside the block.
    virtual bool peekMessage(const uint8_t** bytes, size_t* length);

    // Takes the block; with create, lays it out empty.
    void attach(uint8_t* block, bool create);
    bool isInitialised() const;
    uint8_t* block() const { return m_block; }

    void attachBlock(uint8_t* block, bool create) override { attach(block, create); }
    bool blockValid() const override { return isInitialised(); }
    void detachBlock() override { m_block = nullptr; }

private:
    class Held;
    // The entry of the name under the kind filter (the offset of its name), else the offset of the
    // list's terminator (kBlockSize when the list runs off the block).
    size_t findName(const char* name, int32_t kind) const;
    bool isEntryEnd(size_t offset) const;
    size_t endOfString(size_t offset) const;
    // Entry offsets: the name's two markers when both are there.
    bool hasMarkers(size_t nameOffset) const;
    uint32_t word(size_t offset) const;
    void setWord(size_t offset, uint32_t value);
    // The pending message's length when the layout holds it, else 0.
    size_t pendingLength() const;

    uint8_t* m_block = nullptr;
};

// The store over one of the platform's segments: the shared one or the user's own.
class LocalConnectionMailbox final : public LocalConnectionStore {
public:
    explicit LocalConnectionMailbox(bool perUser);

    long lock() override { return m_segment.lock(); }
    long unlock() override { return m_segment.unlock(); }
    uint32_t lockTime() const override { return m_segment.lockTime(); }
    uint32_t staleLimit() const override { return m_segment.staleLimit(); }

    PlatformSharedSegment& segment() { return m_segment; }

private:
    PlatformSharedSegment m_segment;
};

} // namespace tapestry
