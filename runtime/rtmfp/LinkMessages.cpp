/*
 * Writes and reads member list messages and the compact lists of index ranges. A member list is a
 * type byte, header options up to a marker, then entries of peer ID, age and options, each closed
 * by its own marker. MemberListReader takes it in that order: readHeader once, then nextEntry
 * until it returns 0. The append functions write straight into the caller's buffer, and a failure
 * part way leaves the bytes already written there.
 */
#include "runtime/rtmfp/LinkMessages.h"

#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/IndexedList.h"
#include "runtime/rtmfp/SequenceSet.h"
#include "runtime/rtmfp/Vlu.h"

namespace tapestry {

namespace {

constexpr uint8_t kMemberList = 0x0a;
constexpr uint64_t kReplyOption = 0;
constexpr uint64_t kAddressesOption = 10;
constexpr uint64_t kObservedOption = 13;
constexpr uint64_t kMarkOption = 15;

// The encoded addresses of an option value, each offered to the set until it is full.
void readAddresses(const uint8_t* value, uint32_t length, MemberAddresses* out, bool skipLinkLocal)
{
    // An address that cannot be decoded ends the reading without failing the message, and those
    // added before it stay. A duplicate is passed over by add and reading goes on.
    const uint8_t* at = value;
    const uint8_t* end = value + length;
    while (at < end && out->count < kMemberAddressLimit) {
        NetAddress address;
        uint32_t used = address.decode(at, end);
        if (!used)
            return;
        at += used;
        out->add(address, skipLinkLocal);
    }
}

bool appendAddresses(const IndexedList* addresses, bool skipLinkLocal, uint32_t limit, DataBuffer* out)
{
    uint32_t taken = 0;
    // The limit counts addresses written; those skipped do not use it up.
    for (int32_t h = addresses->next(0); h > 0 && taken < limit; h = addresses->next(h)) {
        auto* address = static_cast<const NetAddress*>(addresses->objectAt(h));
        if (!address->family() || (skipLinkLocal && isLinkLocalV6(*address)))
            continue;
        uint8_t encoded[19];
        uint32_t n = address->encode(encoded);
        if (!out->append(encoded, n))
            return false;
        ++taken;
    }
    return true;
}

bool appendAddressOption(const IndexedList* addresses, bool skipLinkLocal, uint32_t limit, DataBuffer* out)
{
    if (!addresses)
        return true;
    // The value is built apart because the option's length must be known first. If no address
    // qualifies, no option is written at all.
    DataBuffer value;
    if (!appendAddresses(addresses, skipLinkLocal, limit, &value))
        return false;
    return !value.length() || appendOption(kAddressesOption, value.data(), value.length(), out);
}

bool appendMarker(DataBuffer* out) { return appendVlu(0, out); }

} // namespace

bool isLinkLocalV6(const NetAddress& address)
{
    if (address.family() != NetAddress::kIPv6)
        return false;
    const uint8_t* bytes = address.addressBytes();
    // Matches fe80::/10: the mask keeps the top two bits of the second byte, so fe80 to febf pass
    // and fec0 does not.
    return bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80;
}

bool MemberAddresses::add(const NetAddress& address, bool skipLinkLocal)
{
    if (count >= kMemberAddressLimit || !address.family() || (skipLinkLocal && isLinkLocalV6(address)))
        return false;
    // For an address already present, the first entry and its origin stay.
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].equals(&address))
            return false;
    entries[count].copyFrom(&address);
    entries[count].setOrigin(address.origin());
    ++count;
    return true;
}

void MemberAddresses::appendTo(IndexedList* out) const
{
    for (uint32_t i = 0; i < count; ++i) {
        auto* copy = new NetAddress();
        copy->copyFrom(&entries[i]);
        copy->setOrigin(entries[i].origin());
        // The creating reference is dropped right after the append, so the list must retain what
        // it is given for the copy to live on.
        out->append(copy);
        releaseObject(copy);
    }
}

// Null data gives an empty range, which readHeader refuses.
MemberListReader::MemberListReader(const uint8_t* data, uint32_t length)
    : m_at(data)
    , m_end(data ? data + length : data)
{
}

// Flags in out are set but not cleared here, so the caller passes a fresh header. A header that
// ends without a marker is accepted and simply leaves no entries.
bool MemberListReader::readHeader(MemberListHeader* out)
{
    m_header = true;
    if (!m_at || m_at >= m_end || *m_at != kMemberList) {
        m_done = true;
        return false;
    }
    ++m_at;
    while (m_at < m_end) {
        uint64_t type = 0;
        const uint8_t* value = nullptr;
        uint32_t length = 0;
        OptionRead read = readOption(m_at, m_end, &type, &value, &length);
        if (read == OptionRead::kMalformed) {
            m_done = true;
            return false;
        }
        // m_at is past the marker by now, where the first entry begins.
        if (read == OptionRead::kMarker)
            break;
        if (type == kReplyOption) {
            out->replyRequested = true;
        } else if (type == kMarkOption) {
            out->mark = true;
        } else if (type == kObservedOption) {
            NetAddress address;
            // An observed address that does not decode is left out without failing the header.
            if (address.decode(value, value + length)) {
                out->observed.copyFrom(&address);
                out->observed.setOrigin(2);
                out->hasObserved = true;
            }
        } else if (type == kAddressesOption) {
            out->hasAddressOption = true;
            readAddresses(value, length, &out->addresses, false);
        }
    }
    return true;
}

int MemberListReader::nextEntry(MemberEntry* out)
{
    // Once m_done is set each later call returns 0, so a broken entry ends the list and no attempt
    // is made to find the next one.
    if (!m_header || m_done || m_at >= m_end || m_entries >= kMemberEntryLimit) {
        m_done = true;
        return 0;
    }
    // Resetting the fields lets a caller reuse one MemberEntry for the whole list. After a return
    // of 0 its contents may be partial.
    out->peerId = nullptr;
    out->peerIdLength = 0;
    out->age = 0;
    out->hasAddressOption = false;
    out->addresses.count = 0;
    const uint8_t* at = m_at;
    uint32_t idLength = 0;
    uint32_t used = decodeLengthPrefix(at, &idLength, m_end);
    if (!used || !idLength) {
        m_done = true;
        return 0;
    }
    at += used;
    // Points into the message itself, so the message must outlive any use of the ID.
    out->peerId = at;
    out->peerIdLength = idLength;
    at += idLength;
    used = decodeVlu(at, &out->age, m_end);
    if (!used) {
        m_done = true;
        return 0;
    }
    at += used;
    // The options up to the zero VLU, which an entry must have.
    for (;;) {
        if (at >= m_end) {
            m_done = true;
            return 0;
        }
        uint64_t type = 0;
        const uint8_t* value = nullptr;
        uint32_t length = 0;
        OptionRead read = readOption(at, m_end, &type, &value, &length);
        if (read == OptionRead::kMalformed) {
            m_done = true;
            return 0;
        }
        if (read == OptionRead::kMarker)
            break;
        if (type == kAddressesOption) {
            out->hasAddressOption = true;
            readAddresses(value, length, &out->addresses, true);
        }
    }
    // The position moves only past a complete entry.
    m_at = at;
    ++m_entries;
    return 1;
}

bool appendMemberListHeader(
    bool replyRequested, bool mark, const NetAddress* observed, const IndexedList* addresses, DataBuffer* out)
{
    uint8_t first = kMemberList;
    if (!out->append(&first, 1))
        return false;
    if (replyRequested && !appendOption(kReplyOption, nullptr, 0, out))
        return false;
    if (mark && !appendOption(kMarkOption, nullptr, 0, out))
        return false;
    if (observed && observed->family()) {
        uint8_t encoded[19];
        uint32_t n = observed->encode(encoded);
        if (!appendOption(kObservedOption, encoded, n, out))
            return false;
    }
    // The header carries link-local addresses and has no limit, whereas an entry leaves them out
    // and stops at kMemberAddressLimit.
    return appendAddressOption(addresses, false, UINT32_MAX, out) && appendMarker(out);
}

bool appendMemberEntry(
    const uint8_t* peerId, uint32_t length, uint64_t age, const IndexedList* addresses, DataBuffer* out)
{
    // The chain writes the fields in the order nextEntry reads them and stops at the first
    // failure. An empty ID is refused here as it is there.
    return peerId && length && appendVlu(length, out) && out->append(peerId, length) && appendVlu(age, out)
        && appendAddressOption(addresses, true, kMemberAddressLimit, out) && appendMarker(out);
}

bool appendIndexList(const SequenceSet& set, DataBuffer* out)
{
    const IndexedList& ranges = set.ranges();
    uint64_t previousEnd = 0;
    bool first = true;
    for (int32_t h = ranges.next(0); h > 0; h = ranges.next(h)) {
        auto* range = static_cast<const SequenceRange*>(ranges.objectAt(h));
        // Ranges must be ascending with at least one index missing between them, or this
        // subtraction would wrap. For 3-5 and 9-9 the values written are 3, 2, then 9 - 5 - 2 = 2
        // and 0.
        uint64_t lead = first ? range->first : range->first - previousEnd - 2;
        if (!appendVlu(lead, out) || !appendVlu(range->last - range->first, out))
            return false;
        previousEnd = range->last;
        first = false;
    }
    return true;
}

// 7 to 7 is written as the single value 7, and 7 to 10 as 7, 3; readIndexList reads both forms.
bool appendIndexChange(uint64_t first, uint64_t last, DataBuffer* out)
{
    if (last < first)
        return false;
    if (first == last)
        return appendVlu(first, out);
    return appendVlu(first, out) && appendVlu(last - first, out);
}

uint32_t readIndexList(const uint8_t* data, const uint8_t* end, IndexRangeVisitor visitor, void* user)
{
    if (!data || !end || data >= end)
        return 0;
    uint64_t value = 0;
    uint32_t used = decodeVlu(data, &value, end);
    if (!used)
        return 0;
    const uint8_t* at = data + used;
    // A lone value is one index, the short form of appendIndexChange. The visitor's answer is not
    // needed, as nothing follows.
    if (at == end) {
        visitor(value, value, user);
        return 1;
    }
    uint32_t ranges = 0;
    uint64_t start = value;
    bool firstRange = true;
    uint64_t previousEnd = 0;
    for (;;) {
        if (!firstRange) {
            // The hole before this range, less one.
            if (at >= end)
                break;
            uint64_t hole = 0;
            used = decodeVlu(at, &hole, end);
            if (!used)
                break;
            at += used;
            // The first test keeps the subtraction in the second from wrapping; together they
            // ensure that the new start fits in 64 bits.
            if (previousEnd > UINT64_MAX - 2 || hole > UINT64_MAX - 2 - previousEnd)
                break;
            // Undoes the subtraction in appendIndexList: after 3-5, a hole value of 2 gives 5 + 2
            // + 2 = 9.
            start = previousEnd + hole + 2;
        }
        if (at >= end)
            break;
        uint64_t extent = 0;
        used = decodeVlu(at, &extent, end);
        if (!used)
            break;
        at += used;
        if (extent > UINT64_MAX - start)
            break;
        // Counted before the visit, so a range at which the visitor stops is included. Ranges
        // visited before a malformed or cut-off one also stand.
        ++ranges;
        if (!visitor(start, start + extent, user))
            break;
        previousEnd = start + extent;
        firstRange = false;
    }
    return ranges;
}

} // namespace tapestry
