/*
 * Checks the wire form of index lists and member lists, and the lifetime of a posted message. Most
 * cases write with the append functions, then compare the bytes or read them back; others feed
 * hand-built bytes to the readers, to show what they do with input the writers would not produce.
 * Damaged input ends a list early and keeps what was read before it. Addresses are counted
 * objects, so the tests release their own references once a list has taken one.
 */
#include "runtime/rtmfp/LinkMessages.h"
#include "FlowHeap.h"
#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/IndexedList.h"
#include "runtime/rtmfp/PostedMessage.h"
#include "runtime/rtmfp/SequenceSet.h"
#include "runtime/rtmfp/Vlu.h"

#include <utility>
#include <vector>

namespace tapestry {
namespace {

using Bytes = std::vector<uint8_t>;
using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

// Expected bytes come from the same VLU encoder as the code under test, so comparisons check which
// values are written and in what order, not how a VLU is encoded.
Bytes vlus(std::initializer_list<uint64_t> values)
{
    DataBuffer out;
    for (uint64_t v : values)
        appendVlu(v, &out);
    return Bytes(out.data(), out.data() + out.length());
}

Ranges readAll(const Bytes& bytes)
{
    Ranges out;
    readIndexList(
        bytes.data(), bytes.data() + bytes.size(),
        [](uint64_t first, uint64_t last, void* user) {
            // The reader passes the pointer given as its last argument back to the callback, which
            // is how a lambda without captures reaches the result. Returning true asks for the
            // next range.
            static_cast<Ranges*>(user)->emplace_back(first, last);
            return true;
        },
        &out);
    return out;
}

NetAddress* ipv4(uint8_t last, uint16_t port, int32_t origin = 0)
{
    // Length, family, port with the high byte first, then the address 10.0.0.last. The caller owns
    // the returned object and must release it.
    uint8_t storage[16]
        = { 16, NetAddress::kIPv4, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port), 10, 0, 0, last };
    auto* address = new NetAddress();
    address->assign(storage);
    address->setOrigin(origin);
    return address;
}

NetAddress* linkLocal(uint16_t port)
{
    uint8_t storage[28] = { 28, NetAddress::kIPv6, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port) };
    // The IPv6 address starts at offset 8, after port and flow information, so these three bytes
    // spell fe80::1.
    storage[8] = 0xfe;
    storage[9] = 0x80;
    storage[23] = 1;
    auto* address = new NetAddress();
    address->assign(storage);
    return address;
}

class LinkMessagesTest : public test::FlowHeapTest { };

TEST_F(LinkMessagesTest, IndexListsWriteRangesAsStartLengthAndHoles)
{
    SequenceSet set;
    set.addRange(5, 9);
    set.add(20);
    DataBuffer out;
    ASSERT_TRUE(appendIndexList(set, &out));
    // The first range is its start 5 and its length less one, 9 - 5 = 4. The hole 10 to 19 has ten
    // indexes and is also written less one, as 9. The final 0 makes 20 a range of one, and the
    // reader gets back to it as 9 + 9 + 2.
    EXPECT_EQ(Bytes(out.data(), out.data() + out.length()), vlus({ 5, 4, 9, 0 }));

    struct Case {
        const char* name;
        Bytes bytes;
        Ranges ranges;
    };
    // The two overflow cases differ in where the sum wraps: in a range's end (UINT64_MAX - 1 + 5),
    // or in the next start (1 + UINT64_MAX + 2). In both, the ranges before that point remain.
    const Case cases[] = {
        { "a lone VLU is one index", vlus({ 7 }), { { 7, 7 } } },
        { "the range form", vlus({ 5, 4, 9, 0 }), { { 5, 9 }, { 20, 20 } } },
        { "a change of several", vlus({ 10, 10 }), { { 10, 20 } } },
        { "a hole without its range ends the list", vlus({ 1, 0, 3 }), { { 1, 1 } } },
        { "a VLU cut short ends the list", Bytes { 0x01, 0x00, 0x81 }, { { 1, 1 } } },
        { "a range past 2^64 - 1 ends the list", vlus({ UINT64_MAX - 1, 5 }), {} },
        { "a start past 2^64 - 1 ends the list", vlus({ 1, 0, UINT64_MAX, 0 }), { { 1, 1 } } },
        { "nothing", {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readAll(c.bytes), c.ranges);
    }

    // Sets of several shapes read back as written.
    const Ranges shapes[] = { { { 0, 0 } }, { { 0, 3 }, { 5, 5 }, { 100, 1000 } }, { { 1ull << 40, UINT64_MAX } } };
    for (const Ranges& shape : shapes) {
        SequenceSet written;
        for (auto& range : shape)
            written.addRange(range.first, range.second);
        DataBuffer bytes;
        ASSERT_TRUE(appendIndexList(written, &bytes));
        EXPECT_EQ(readAll(Bytes(bytes.data(), bytes.data() + bytes.length())), shape);
    }
    DataBuffer change;
    ASSERT_TRUE(appendIndexChange(3, 3, &change));
    ASSERT_TRUE(appendIndexChange(3, 8, &change));
    // A change of one index is a lone VLU, 3. A change from 3 to 8 is the start and the distance,
    // 3 and 5.
    EXPECT_EQ(Bytes(change.data(), change.data() + change.length()), vlus({ 3, 3, 5 }));
}

TEST_F(LinkMessagesTest, MemberListsKeepEightAddressesAndNoLinkLocalOnes)
{
    IndexedList own(retainCallback, releaseCallback);
    IndexedList nine(retainCallback, releaseCallback);
    for (uint8_t i = 1; i <= 9; ++i) {
        NetAddress* address = ipv4(i, 1000);
        nine.append(address);
        // The list took its own reference through the retain callback, so this drops the one from
        // new and leaves the list as owner.
        releaseObject(address);
    }
    NetAddress* local = linkLocal(2000);
    NetAddress* relay = ipv4(200, 3000, 3);
    own.append(relay);
    NetAddress* observed = ipv4(99, 4000);

    DataBuffer message;
    ASSERT_TRUE(appendMemberListHeader(true, true, observed, &own, &message));
    Bytes first(32, 1), second(32, 2);
    // The writer leaves out what the reader would drop: the link-local address, the ninth.
    IndexedList mixed(retainCallback, releaseCallback);
    // The link-local address goes in first on purpose. If it used up one of the eight places, the
    // entry would come back with seven addresses.
    mixed.append(local);
    mixed.appendAll(&nine);
    ASSERT_TRUE(appendMemberEntry(first.data(), 32, 3600, &mixed, &message));
    ASSERT_TRUE(appendMemberEntry(second.data(), 32, 3601, nullptr, &message));

    MemberListReader reader(message.data(), message.length());
    MemberListHeader header;
    ASSERT_TRUE(reader.readHeader(&header));
    EXPECT_TRUE(header.replyRequested);
    EXPECT_TRUE(header.mark);
    ASSERT_TRUE(header.hasObserved);
    EXPECT_TRUE(header.observed.equals(observed));
    // The observed address was created with origin 0; reading the header marks it as 2. The relay
    // address below keeps the origin 3 it was written with.
    EXPECT_EQ(header.observed.origin(), 2);
    ASSERT_EQ(header.addresses.count, 1u);
    EXPECT_EQ(header.addresses.entries[0].origin(), 3);
    MemberEntry entry;
    ASSERT_EQ(reader.nextEntry(&entry), 1);
    EXPECT_EQ(Bytes(entry.peerId, entry.peerId + entry.peerIdLength), first);
    EXPECT_EQ(entry.age, 3600u);
    EXPECT_EQ(entry.addresses.count, 8u);
    ASSERT_EQ(reader.nextEntry(&entry), 1);
    EXPECT_EQ(entry.age, 3601u);
    EXPECT_EQ(entry.addresses.count, 0u);
    // Entries are reported as 1 and the end of the list as 0.
    EXPECT_EQ(reader.nextEntry(&entry), 0);

    // A list written by another sender: nine addresses and a link-local one; the reader keeps the
    // first eight that are not link-local.
    DataBuffer value;
    uint8_t encoded[19];
    value.append(encoded, local->encode(encoded));
    for (int32_t h = nine.next(0); h > 0; h = nine.next(h))
        value.append(encoded, static_cast<NetAddress*>(nine.objectAt(h))->encode(encoded));
    DataBuffer raw;
    uint8_t type = 0x0a;
    raw.append(&type, 1);
    // This zero completes a header with nothing set. The entry follows: identifier length,
    // identifier, age 5, the address option, and a zero that ends its options.
    appendVlu(0, &raw);
    appendVlu(32, &raw);
    raw.append(first.data(), 32);
    appendVlu(5, &raw);
    appendOption(10, value.data(), value.length(), &raw);
    appendVlu(0, &raw);
    MemberListReader other(raw.data(), raw.length());
    MemberListHeader empty;
    ASSERT_TRUE(other.readHeader(&empty));
    EXPECT_FALSE(empty.replyRequested);
    ASSERT_EQ(other.nextEntry(&entry), 1);
    ASSERT_EQ(entry.addresses.count, 8u);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(entry.addresses.entries[i].addressBytes()[3], i + 1);

    // Cut anywhere inside an entry, the list ends before that entry.
    for (uint32_t cut = raw.length() - 1; cut > 3; --cut) {
        MemberListReader cutReader(raw.data(), cut);
        MemberListHeader h;
        ASSERT_TRUE(cutReader.readHeader(&h));
        EXPECT_EQ(cutReader.nextEntry(&entry), 0) << cut;
    }
    // The right length and a valid zero, but another type byte, which alone makes the header
    // unreadable.
    uint8_t wrong[] = { 0x0b, 0x00 };
    MemberListReader wrongReader(wrong, sizeof wrong);
    EXPECT_FALSE(wrongReader.readHeader(&empty));
    releaseObject(local);
    releaseObject(relay);
    releaseObject(observed);
}

TEST_F(LinkMessagesTest, AMemberListIsReadUpToItsEntryLimit)
{
    DataBuffer message;
    ASSERT_TRUE(appendMemberListHeader(false, false, nullptr, nullptr, &message));
    Bytes id(32, 3);
    for (uint32_t i = 0; i < kMemberEntryLimit + 10; ++i) {
        // The counter is spread over two bytes, so identifiers stay distinct past 256 entries.
        id[0] = static_cast<uint8_t>(i);
        id[1] = static_cast<uint8_t>(i >> 8);
        ASSERT_TRUE(appendMemberEntry(id.data(), 32, i, nullptr, &message));
    }
    MemberListReader reader(message.data(), message.length());
    MemberListHeader header;
    ASSERT_TRUE(reader.readHeader(&header));
    MemberEntry entry;
    while (reader.nextEntry(&entry) == 1) { }
    // Ten more entries were written than the limit allows. The writer accepts them; the reader is
    // the one that stops.
    EXPECT_EQ(reader.entriesRead(), kMemberEntryLimit);
}

TEST_F(LinkMessagesTest, APostingIsFetchableForItsFirst120SecondsAndHoldsItsFirstData)
{
    uint8_t id[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    // Created at -60000, so its 120000 ms run across zero and end at 60000, which is already too
    // late. 59999 is the last fetchable moment.
    auto* posting = new PostedMessage(id, 8, -60000);
    EXPECT_TRUE(posting->isFetchable(-60000));
    EXPECT_TRUE(posting->isFetchable(59999));
    EXPECT_FALSE(posting->isFetchable(60000));
    EXPECT_FALSE(posting->isFetchable(60001));
    uint8_t bytes[] = { 9, 9 };
    uint8_t other[] = { 7 };
    posting->setData(bytes, 2);
    // The second call must change nothing: the length stays 2.
    posting->setData(other, 1);
    ASSERT_TRUE(posting->isHeld());
    EXPECT_EQ(posting->data()->length(), 2u);
    // Time 0 is well inside the 120 seconds, so it is the held data that makes the posting no
    // longer fetchable.
    EXPECT_FALSE(posting->isFetchable(0));
    releaseObject(posting);
}

} // namespace
} // namespace tapestry
