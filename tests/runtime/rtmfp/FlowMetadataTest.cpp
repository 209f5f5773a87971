/*
 * Tests how flow metadata is turned into bytes and back, and how a rate meter and a flow average
 * traffic over time. The metadata tests compare exact bytes, then decode valid, truncated and
 * unknown input, releasing each object they receive. The timing tests pass the clock in as a
 * number, so no test waits. They rest on one rule: the current window counts by the share of it
 * that has elapsed, and the value carried from before fills the rest.
 */
#include "runtime/rtmfp/FlowMetadata.h"
#include "FlowHeap.h"
#include "runtime/foundation/memory/RuntimeMalloc.h"
#include "runtime/rtmfp/Flow.h"

#include <vector>

namespace tapestry {
namespace {

using FlowMetadataTest = test::FlowHeapTest;
using Bytes = std::vector<uint8_t>;

// A refused encoding comes back as an empty vector. On success the codec hands over a buffer that
// the caller must free with runtimeFree, hence the copy first.
Bytes encoded(FlowMetadataCodec& codec, const FlowMetadata* metadata)
{
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (!codec.encode(metadata, &bytes, &length))
        return {};
    Bytes out(bytes, bytes + length);
    tbgc::runtimeFree(bytes);
    return out;
}

TEST_F(FlowMetadataTest, EncodesTheFiveSignatures)
{
    NetFlowMetadataCodec codec;
    auto* user = new FlowMetadata(1, 3);
    // The third byte holds options: bit 0 is the flag and bit 2 says that a value follows. Flag 1
    // with value 3 gives 0x05, 0x03.
    EXPECT_EQ(encoded(codec, user), Bytes({ 0x54, 0x43, 0x05, 0x03 }));
    auto* plain = FlowMetadata::makeUser(0);
    EXPECT_EQ(encoded(codec, plain), Bytes({ 0x54, 0x43, 0x00 }));
    FlowMetadata* replication = nullptr;
    ASSERT_TRUE(codec.makeReplicationMetadata(300, &replication));
    // Numbers travel in groups of 7 bits, highest first, with the top bit set on all but the last
    // byte: 300 = 2 x 128 + 44, so 0x82, 0x2C.
    EXPECT_EQ(encoded(codec, replication), Bytes({ 0x47, 0x52, 0x82, 0x2C }));
    uint32_t number = 0;
    EXPECT_TRUE(codec.replicationNumber(replication, &number));
    EXPECT_EQ(number, 300u);
    // The user metadata does carry a value, 3, but it is of another kind, so it is not read as a
    // replication number.
    EXPECT_FALSE(codec.replicationNumber(user, &number));
    const std::pair<int32_t, Bytes> groups[] = {
        { FlowMetadata::kGroupControl, { 'G', 'C' } },
        { FlowMetadata::kGroupFetch, { 'F', 'C' } },
        { FlowMetadata::kGroupData, { 'F', 'D' } },
    };
    for (const auto& group : groups) {
        FlowMetadata metadata;
        ASSERT_TRUE(metadata.setKind(group.first));
        EXPECT_FALSE(metadata.setKind(FlowMetadata::kGroupData)); // once only
        EXPECT_EQ(encoded(codec, &metadata), group.second);
    }
    FlowMetadata empty;
    EXPECT_FALSE(empty.setKind(FlowMetadata::kUser));
    EXPECT_FALSE(empty.value(&number));
    EXPECT_TRUE(encoded(codec, &empty).empty());
    FlowMetadata unknown;
    // setKind takes a code the codec cannot write, so the refusal comes later, from encode.
    ASSERT_TRUE(unknown.setKind(9));
    EXPECT_TRUE(encoded(codec, &unknown).empty());
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    EXPECT_FALSE(codec.encode(nullptr, &bytes, &length));
    codec.release(user);
    codec.release(plain);
    codec.release(replication);
    // release accepts null.
    codec.release(nullptr);
}

TEST_F(FlowMetadataTest, DecodesAndRefuses)
{
    struct Case {
        Bytes bytes;
        bool groups;
        int32_t kind; // 0: refused
        int32_t flag;
        // Wider than the decoded number, so that -1 can mean no value while 0xFFFFFFFF remains an
        // expected result.
        int64_t value; // -1: none
    };
    // In the saturating case the first group is 0x10 = 16, shifted up by four groups of 7 bits: 16
    // x 2^28 = 2^32, one more than fits. With groups set to false the GC and FD forms are refused,
    // but the replication form is still read. A spare byte after GC is ignored.
    const Case cases[] = {
        { { 0x54, 0x43, 0x05, 0x03 }, true, FlowMetadata::kUser, 1, 3 },
        { { 0x54, 0x43, 0x00 }, true, FlowMetadata::kUser, 0, -1 },
        { { 0x54, 0x43, 0xFA }, true, FlowMetadata::kUser, 0, -1 }, // other option bits ignored
        { { 0x54, 0x43, 0x04 }, true, 0, 0, 0 }, // the announced value is missing
        { { 0x54, 0x43, 0x04, 0x81 }, true, 0, 0, 0 }, // a value that runs out
        { { 0x54, 0x43 }, true, 0, 0, 0 },
        { { 0x54, 0x43, 0x04, 0x90, 0x80, 0x80, 0x80, 0x00 }, true, FlowMetadata::kUser, 0, 0xFFFFFFFF }, // saturates
        { { 0x47, 0x52, 0x82, 0x2C }, true, FlowMetadata::kReplication, 0, 300 },
        { { 0x47, 0x52 }, true, 0, 0, 0 },
        { { 0x47, 0x52, 0x82 }, true, 0, 0, 0 },
        { { 0x47, 0x43, 0x01 }, true, FlowMetadata::kGroupControl, 0, -1 },
        { { 0x46, 0x43 }, true, FlowMetadata::kGroupFetch, 0, -1 },
        { { 0x46, 0x44 }, true, FlowMetadata::kGroupData, 0, -1 },
        { { 0x46, 0x44 }, false, 0, 0, 0 },
        { { 0x47, 0x43 }, false, 0, 0, 0 },
        { { 0x47, 0x52, 0x05 }, false, FlowMetadata::kReplication, 0, 5 },
        { { 0x54, 0x44, 0x00 }, true, 0, 0, 0 },
        { { 0x54 }, true, 0, 0, 0 },
        { {}, true, 0, 0, 0 },
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        NetFlowMetadataCodec codec(c.groups);
        FlowMetadata* metadata = nullptr;
        uint8_t dummy = 0;
        // data() of an empty vector may be null, and null input is refused in its own right. A
        // real address makes the zero length the thing being tested.
        const uint8_t* bytes = c.bytes.empty() ? &dummy : c.bytes.data();
        bool ok = codec.decode(bytes, static_cast<uint32_t>(c.bytes.size()), &metadata);
        EXPECT_EQ(ok, c.kind != 0);
        if (!ok) {
            EXPECT_EQ(metadata, nullptr);
            continue;
        }
        ASSERT_NE(metadata, nullptr);
        EXPECT_EQ(metadata->kind(), c.kind);
        EXPECT_EQ(metadata->flag(), c.flag);
        uint32_t value = 0;
        EXPECT_EQ(metadata->value(&value), c.value >= 0);
        if (c.value >= 0) {
            EXPECT_EQ(value, static_cast<uint32_t>(c.value));
        }
        // The decoded object arrives with one reference, which belongs to the caller and is given
        // up by release.
        EXPECT_EQ(metadata->refCount(), 1);
        codec.release(metadata);
    }
    NetFlowMetadataCodec codec;
    FlowMetadata* metadata = nullptr;
    EXPECT_FALSE(codec.decode(nullptr, 4, &metadata));
    const uint8_t gc[] = { 0x47, 0x43 };
    EXPECT_FALSE(codec.decode(gc, 2, nullptr));
}

// The rate meter and the flow's delivery ratio share one window.
TEST_F(FlowMetadataTest, OverlayKindsTravelAsGOAndTheirCode)
{
    NetFlowMetadataCodec codec;
    NetFlowMetadataCodec plain(false);
    // 17 and 29 are the two ends of the accepted range.
    for (int32_t kind : { 17, 28, 29 }) {
        auto* metadata = new FlowMetadata();
        ASSERT_TRUE(metadata->setKind(kind));
        Bytes wire = encoded(codec, metadata);
        // The kind itself is the third byte, so 17 is sent as 0x11.
        EXPECT_EQ(wire, Bytes({ 'G', 'O', static_cast<uint8_t>(kind) }));
        FlowMetadata* decoded = nullptr;
        ASSERT_TRUE(codec.decode(wire.data(), 3, &decoded));
        EXPECT_EQ(decoded->kind(), kind);
        codec.release(decoded);
        EXPECT_FALSE(plain.decode(wire.data(), 3, &decoded));
        releaseObject(metadata);
    }
    // Codes outside 17..29 and a missing code are refused both ways.
    auto* outside = new FlowMetadata();
    outside->setKind(30);
    EXPECT_TRUE(encoded(codec, outside).empty());
    releaseObject(outside);
    FlowMetadata* decoded = nullptr;
    // 16 and 30 lie just outside the range on either side; the last input stops before the code.
    for (Bytes wire : { Bytes { 'G', 'O', 16 }, Bytes { 'G', 'O', 30 }, Bytes { 'G', 'O' } })
        EXPECT_FALSE(codec.decode(wire.data(), static_cast<uint32_t>(wire.size()), &decoded));
}

TEST(RateMeterTest, RatesOverTheWindow)
{
    rtmfp::RateMeter meter(0);
    EXPECT_EQ(meter.elapsed(0), 1u);
    meter.add(10, 0);
    // 10 bytes in 1 ms is 10000 a second, but only 1/5000 of the window has passed, so the result
    // is 2.
    EXPECT_DOUBLE_EQ(meter.rate(0), 1.0 / 5000 * (10.0 / 1 * 1000)); // 0 ms counts as 1
    meter.add(9990, 1000);
    // 10000 bytes in 1000 ms is 10000 a second, weighted by 1000/5000, which gives 2000.
    EXPECT_DOUBLE_EQ(meter.rate(1000), 2000.0); // previous rate 0
    // The window ends at 5000: its rate fades over the next one.
    EXPECT_DOUBLE_EQ(meter.rate(7500), 0.5 * (10000.0 / 5000 * 1000));
    // Asking for a rate does not move the window. That is why the add below can go back to 6000
    // and still find the window that began at 0.
    EXPECT_DOUBLE_EQ(meter.rate(10001), 0);
    meter.add(5000, 6000); // the next window starts at 5000, carrying the faded rate
    EXPECT_EQ(meter.windowStart(), 5000u);
    // At 6000 the next window is 1000 ms old, so the ended window's 2000 has faded to 1600 when it
    // is stored. The rate then weights it by 0.8 once more: 0.2 x 5000 + 0.8 x 1600 = 2280.
    double carried = (4000.0 / 5000) * 2000.0;
    EXPECT_DOUBLE_EQ(meter.rate(6000), 0.2 * (5000.0 / 1000 * 1000) + 0.8 * carried);
    // Quiet for more than two windows: 0, and the next add restarts the window.
    EXPECT_DOUBLE_EQ(meter.rate(20000), 0);
    meter.add(100, 20000);
    EXPECT_EQ(meter.windowStart(), 20000u);
    EXPECT_DOUBLE_EQ(meter.rate(20000), (1.0 / 5000) * 100 * 1000);
    meter.setWindow(0);
    // A window of 0 would divide by zero, so it is raised to 1.
    EXPECT_EQ(meter.window(), 1u);
    // Across the clock's wrap: 2560 ms into the window.
    rtmfp::RateMeter wrapped(0xFFFFFF00u);
    wrapped.add(5000, 0xFFFFFF00u);
    // Unsigned subtraction carries over the wrap: 0x100 up to zero plus 0x900 after it is 0xA00 =
    // 2560.
    EXPECT_EQ(wrapped.elapsed(0x00000900u), 2560u);
    EXPECT_DOUBLE_EQ(wrapped.rate(0x00000900u), 1000.0);
    wrapped.add(1, 0x00001200u); // 4864 ms: still the first window
    EXPECT_EQ(wrapped.windowStart(), 0xFFFFFF00u);
}

// The smallest Flow that can be created: it supplies the two overrides and lets each test choose
// the ratio that quiet flows return to.
class TestFlow : public Flow {
public:
    TestFlow(uint32_t now, double base = 1.0)
        : Flow(nullptr, nullptr, now)
        , m_base(base)
    {
    }
    double defaultRatio() const override { return m_base; }
    int32_t priority() const override { return 0; }

private:
    double m_base;
};

TEST(FlowTest, DeliveryRatioFadesBetweenWindows)
{
    auto* flow = new TestFlow(0, 0.5);
    EXPECT_EQ(flow->refCount(), 1);
    EXPECT_FALSE(flow->isOpen());
    // A new flow reports 1.0 before it has any traffic, even though its default ratio is 0.5.
    EXPECT_DOUBLE_EQ(flow->deliveryRatio(0), 1.0);
    for (uint32_t t = 0; t < 5000; t += 500)
        flow->recordTraffic(100, 1, 0, t);
    EXPECT_DOUBLE_EQ(flow->deliveryRatio(4999), 1.0);
    EXPECT_EQ(flow->totalBytes(), 1000u);
    releaseObject(flow);

    // Every fragment given up in a full window: 0 at its end, back to the default over the next.
    flow = new TestFlow(0, 0.5);
    for (uint32_t t = 0; t < 5000; t += 500)
        flow->recordTraffic(0, 0, 1, t);
    EXPECT_DOUBLE_EQ(flow->deliveryRatio(5000), 0.0);
    // Halfway through the next window the ended ratio of 0 and the default of 0.5 each count half,
    // giving 0.25.
    EXPECT_DOUBLE_EQ(flow->deliveryRatio(7500), 0.5 * 0.5);
    EXPECT_DOUBLE_EQ(flow->deliveryRatio(10001), 0.5);
    // Traffic after more than two windows starts from the default.
    flow->recordTraffic(10, 3, 1, 20000);
    // 3 fragments delivered and 1 given up make 0.75, but after 1 ms that weighs only 1/5000, so
    // the result stays just above 0.5.
    EXPECT_DOUBLE_EQ(flow->deliveryRatio(20000), 0.5 * (1 - 1.0 / 5000) + (1.0 / 5000) * 0.75);
    EXPECT_DOUBLE_EQ(flow->bytesPerSecond(20000), (1.0 / 5000) * 10 * 1000);

    // Within the following window, the ended window's ratio is carried.
    auto* half = new TestFlow(0);
    half->recordTraffic(0, 1, 1, 0);
    // A record with no traffic still moves the window on. At 6000 the carried ratio is 0.2 x 1.0 +
    // 0.8 x 0.5 = 0.6, and the empty new window counts as 1.0, so the result is 0.8 x 0.6 + 0.2 =
    // 0.68.
    half->recordTraffic(0, 0, 0, 6000); // ratio carried: 1.0 x 0.2 + 0.8 x 0.5
    EXPECT_DOUBLE_EQ(half->deliveryRatio(6000), (1.0 - 1000.0 / 5000) * (0.2 + 0.8 * 0.5) + (1000.0 / 5000) * 1.0);
    half->setWindow(0);
    int listener = 0;
    // A null listener is refused, while a non-null pointer is accepted.
    EXPECT_FALSE(half->setListener(nullptr));
    EXPECT_TRUE(half->setListener(reinterpret_cast<FlowListener*>(&listener)));
    half->setUserValue(7);
    half->setUserData(&listener);
    EXPECT_EQ(half->userValue(), 7u);
    EXPECT_EQ(half->userData(), &listener);
    releaseObject(half);
    releaseObject(flow);
}

} // namespace
} // namespace tapestry
