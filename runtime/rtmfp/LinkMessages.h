#pragma once

#include "runtime/rtmfp/NetAddress.h"

#include <cstdint>

namespace tapestry {

class DataBuffer;
class IndexedList;
class SequenceSet;

// The wire forms a neighbour link reads from its peer beside the hello: member lists and the index
// lists of object replication. Readers only view the message; what they hand out is bounded.

// At most this many addresses are taken for one member (and for the list's sender).
constexpr uint32_t kMemberAddressLimit = 8;
// At most this many member entries are read from one list; the rest is ignored. A list a node of
// this system sends advertises the members it would want around the receiver, far fewer.
constexpr uint32_t kMemberEntryLimit = 512;

// Whether an address is IPv6 link-local (fe80::/10); such addresses are never advertised or taken.
bool isLinkLocalV6(const NetAddress& address);

// A fixed set of up to kMemberAddressLimit addresses, in the order read, without duplicates.
struct MemberAddresses {
    NetAddress entries[kMemberAddressLimit];
    uint32_t count = 0;
    // False when full or already held; a link-local IPv6 address is refused when skipLinkLocal.
    bool add(const NetAddress& address, bool skipLinkLocal);
    // Appends a copy of each (origins kept).
    void appendTo(IndexedList* out) const;
};

// What the options of a member list say about its sender.
struct MemberListHeader {
    bool replyRequested = false;
    bool mark = false;
    bool hasObserved = false;
    NetAddress observed;
    bool hasAddressOption = false;
    // Option 10's addresses (link-local ones included, as the sender reported them).
    MemberAddresses addresses;
};

// One advertised member: its peer ID (a view of the message), its age in seconds and its addresses
// (no link-local IPv6).
struct MemberEntry {
    const uint8_t* peerId = nullptr;
    uint32_t peerIdLength = 0;
    uint64_t age = 0;
    bool hasAddressOption = false;
    MemberAddresses addresses;
};

// Reads 0x0a, the header options up to their zero VLU, then the entries one by one.
class MemberListReader {
public:
    MemberListReader(const uint8_t* data, uint32_t length);
    // False for another first byte or a header option that cannot be read.
    bool readHeader(MemberListHeader* out);
    // 1 an entry was read; 0 the list ended (its end, a malformed entry or the entry limit).
    int nextEntry(MemberEntry* out);
    uint32_t entriesRead() const { return m_entries; }

private:
    const uint8_t* m_at;
    const uint8_t* m_end;
    uint32_t m_entries = 0;
    bool m_header = false;
    bool m_done = false;
};

// The member list's header: 0x0a, the options (0 when a reply is wanted, 15 for the mark, 13 the
// observed address when given, 10 the addresses when any) and the zero VLU.
bool appendMemberListHeader(
    bool replyRequested, bool mark, const NetAddress* observed, const IndexedList* addresses, DataBuffer* out);
// One entry: the peer ID with its length, the age, option 10 with the addresses (NetAddress entries,
// may be null; link-local IPv6 left out, at most kMemberAddressLimit) when any, then the zero VLU.
bool appendMemberEntry(
    const uint8_t* peerId, uint32_t length, uint64_t age, const IndexedList* addresses, DataBuffer* out);

// Object index lists. The range form of a set: start, length - 1, then for each further range the
// hole before it - 1 and its length - 1. Nothing for an empty set.
bool appendIndexList(const SequenceSet& set, DataBuffer* out);
// One change: one VLU when first == last, else first and last - first.
bool appendIndexChange(uint64_t first, uint64_t last, DataBuffer* out);
// Reads an index list to the end of the bytes: a lone VLU is one index; otherwise ranges, and a
// tail that does not read (a VLU cut short, an odd VLU, a range past 2^64 - 1) ends the list. The
// visitor returns false to stop. The number of ranges handed out.
using IndexRangeVisitor = bool (*)(uint64_t first, uint64_t last, void* user);
uint32_t readIndexList(const uint8_t* data, const uint8_t* end, IndexRangeVisitor visitor, void* user);

} // namespace tapestry
