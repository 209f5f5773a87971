// The allocation traces over a VM the test describes: creations with their stack ids and resolved
// types at the flush, frees at once, internal allocations from the threshold, size changes of
// reported objects at once, and the stacks sent once each.

#include "runtime/telemetry/AllocationTracer.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/telemetry/Telemetry.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/telemetry/TelemetryStreamSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using test::DecodedRecord;

// Answers the tracer's questions from plain fields that a test fills in beforehand. The tracer
// pointer is there for visitDynamicTable alone, which has to call back into the tracer.
class TracedVm final : public AllocationTracerVm {
public:
    uint32_t captureFrames(const void** frames, uint32_t max) override
    {
        for (uint32_t i = 0; i < max && i < stack.size(); ++i)
            frames[i] = stack[i];
        // A stack deeper than max is reported as max + 1, though only max frames were written.
        // With max 128 and 150 frames, 128 pointers are stored and 129 is returned; exactly 128
        // frames return 128.
        return stack.size() > max ? max + 1 : static_cast<uint32_t>(stack.size());
    }
    std::string methodName(const void* frame) override
    {
        // Undoes tracedFrame: frame 2 is the address 32, and 32 / 16 gives "m2".
        return "m" + std::to_string(reinterpret_cast<uintptr_t>(frame) / 16);
    }
    void setSampleRequested(bool) override { }
    bool onWorker() override { return false; }
    void servicePeer() override { }
    std::string describeType(uintptr_t typeWord) override { return typeWord == 0x100 ? "[object Box]" : ""; }
    // An object the test gave no size is answered with 0, since the map's operator[] inserts a
    // zero.
    size_t objectSize(const void* object, uintptr_t) override { return sizes[object]; }
    size_t blockSize(const void*) override { return 16; }
    void visitDynamicTable(const void* object, uintptr_t) override
    {
        // Objects without an entry report nothing; for the others the tracer learns which block
        // belongs to which owner.
        if (auto found = tables.find(object); found != tables.end())
            tracer->associateNativeBlock(object, found->second);
    }
    uintptr_t currentToplevel() override { return 0; }

    std::vector<const void*> stack;
    std::map<const void*, size_t> sizes;
    std::map<const void*, const void*> tables;
    AllocationTracer* tracer = nullptr;
};

// An unsigned member: an integer below 2^28, a double above.
uint32_t wholeNumber(const AmfValue& value)
{
    return value.kind() == kAmfInteger ? static_cast<uint32_t>(value.asInt()) : static_cast<uint32_t>(value.asDouble());
}

// The result is a number dressed as a pointer and must not be dereferenced. Distinct n give
// distinct frames, and only n = 0 would be null.
const void* tracedFrame(uintptr_t n) { return reinterpret_cast<const void*>(n * 16); }

class AllocationTracerTest : public ::testing::Test {
protected:
    // Opens the stream before a test starts its traces, and gives each test a two-frame stack
    // unless it sets another. The link back to the tracer is made here because vm is constructed
    // before it.
    AllocationTracerTest()
    {
        telemetry.beginStream();
        vm.tracer = &tracer;
        vm.stack = { tracedFrame(1), tracedFrame(2) };
    }
    // Returns the memory records of the whole stream so far, not just the new ones, so counts grow
    // from call to call and earlier indexes stay valid. It flushes the telemetry but not the
    // tracer, whose pending events stay pending until flushEvents.
    std::vector<DecodedRecord> memoryRecords()
    {
        telemetry.flush();
        std::vector<DecodedRecord> out;
        for (DecodedRecord& record : test::decodeRecords(transport.sent)) {
            // Searching from position 0 only makes this a prefix test. Records such as
            // .sampler.methodNameMap are left out of the counts.
            if (record.name().rfind(".memory.", 0) == 0)
                out.push_back(std::move(record));
        }
        return out;
    }
    // Pairs the class's member names with the sealed values by index. A record whose value is not
    // such an object gives an empty map.
    static std::map<std::string, AmfValue> fields(const DecodedRecord& record)
    {
        std::map<std::string, AmfValue> out;
        auto* object = dynamic_cast<AmfDynamicObject*>(record["value"].asObject());
        if (!object)
            return out;
        for (int32_t i = 0; i < object->amfClass()->memberCount(); ++i)
            out[object->amfClass()->memberName(i)] = object->sealedValues()[static_cast<size_t>(i)];
        return out;
    }
    // The order of these members matters: telemetry takes the transport and the tracer takes vm,
    // so each is built after what it uses and destroyed before it.
    tbgc::test::ScopedHeap heap;
    VirtualClock clock { 1000000, 1700000000000.0 };
    test::FakeTransport transport;
    Telemetry telemetry { &transport };
    TracedVm vm;
    AllocationTracer tracer { vm };
    int a = 0, b = 0, c = 0, d = 0, table = 0;
};

TEST_F(AllocationTracerTest, ObjectsFromOneStackShareAStackIdSentOnce)
{
    tracer.startTraces(&telemetry);
    vm.sizes[&a] = 40;
    vm.sizes[&b] = 48;
    tracer.recordAllocationType(&a, 0x100);
    tracer.recordAllocationType(&b, 0x100);
    EXPECT_EQ(tracer.pendingEvents(), 2u);
    tracer.flushEvents();
    std::vector<DecodedRecord> records = memoryRecords();
    // Two creations and one stack map: both objects were made under the same two frames.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].name(), ".memory.newObject");
    std::map<std::string, AmfValue> first = fields(records[0]);
    std::map<std::string, AmfValue> second = fields(records[1]);
    EXPECT_NE(first["id"].kind(), kAmfNull) << "the object's id";
    EXPECT_EQ(first["size"].asInt(), 40);
    EXPECT_EQ(second["size"].asInt(), 48);
    EXPECT_EQ(first["stackid"].asInt(), 1);
    EXPECT_EQ(second["stackid"].asInt(), 1);
    EXPECT_STREQ(first["type"].asText(), "[object Box]");
    EXPECT_EQ(records[2].name(), ".memory.stackIdMap");
    auto* stack = dynamic_cast<AmfVector*>(records[2]["value"].asObject());
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->uints, (std::vector<uint32_t> { 2, 1, 2 })) << "count, then the method ids";

    // The third object brings one more creation record and no second stack map, hence 4 in total.
    tracer.recordAllocationType(&c, 0x100);
    tracer.flushEvents();
    records = memoryRecords();
    EXPECT_EQ(records.size(), 4u) << "the same stack is not sent again";
}

// Made and freed between two flushes: the delete goes at once, the creation at the flush with the
// size given at the free.
TEST_F(AllocationTracerTest, AnObjectFreedBeforeTheFlushGoesWithItsFreedSize)
{
    tracer.startTraces(&telemetry);
    // No size is set for this object, so the VM would answer 0. The 24 found below can only be the
    // size given at the free.
    tracer.recordAllocationType(&a, 0x100);
    tracer.recordDeallocation(&a, 24);
    // The creation is still pending here, so in the stream the delete comes before the creation of
    // the same object.
    std::vector<DecodedRecord> records = memoryRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name(), ".memory.deleteObject");
    tracer.flushEvents();
    records = memoryRecords();
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[1].name(), ".memory.newObject");
    EXPECT_EQ(fields(records[1])["size"].asInt(), 24);
    tracer.recordDeallocation(&b, 8);
    EXPECT_EQ(memoryRecords().size(), records.size()) << "an object never traced is not reported";
}

TEST_F(AllocationTracerTest, InternalAllocationsFromTheThresholdAndOnlyWithTraces)
{
    // Internal traces alone record nothing, neither an allocation well above the threshold nor a
    // typed one. They take effect once startTraces has been called as well.
    tracer.startInternalTraces(&telemetry, AllocationTracer::kDefaultThreshold);
    tracer.recordAllocation(&a, 4096);
    tracer.recordAllocationType(&b, 0x100);
    EXPECT_EQ(tracer.pendingEvents(), 0u) << "with only allalloctraces nothing is recorded";
    tracer.startTraces(&telemetry);
    // The threshold is inclusive: 1023 is dropped and 1024 is recorded. The two records below are
    // that one creation and its stack.
    tracer.recordAllocation(&a, 1023);
    tracer.recordAllocation(&b, 1024);
    tracer.flushEvents();
    std::vector<DecodedRecord> records = memoryRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_STREQ(fields(records[0])["type"].asText(), "[Internal Object]");
    EXPECT_EQ(fields(records[0])["size"].asInt(), 1024);
    tracer.recordDeallocation(&b, 1024);
    records = memoryRecords();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].name(), ".memory.deleteObject");
}

// A reported object whose dynamic table grows is sent again at once with its new size.
TEST_F(AllocationTracerTest, AGrownDynamicTableSendsTheOwnersNewSizeAtOnce)
{
    tracer.startTraces(&telemetry);
    vm.sizes[&d] = 32;
    vm.tables[&d] = &table;
    tracer.recordAllocationType(&d, 0x100);
    tracer.flushEvents();
    size_t before = memoryRecords().size();
    vm.sizes[&d] = 96;
    // The tracer is given the table's address, not the owner's. It has to find d through the
    // association made in visitDynamicTable and then ask for d's size, now 96.
    tracer.objectSizeChanged(&table);
    std::vector<DecodedRecord> records = memoryRecords();
    ASSERT_EQ(records.size(), before + 1);
    EXPECT_EQ(records.back().name(), ".memory.updateObject");
    EXPECT_EQ(fields(records.back())["size"].asInt(), 96);
    // The update went straight out and was never queued.
    EXPECT_EQ(tracer.pendingEvents(), 0u);
}

TEST_F(AllocationTracerTest, AStackDeeperThan128IsStoredWithItsLastIdMinusOne)
{
    tracer.startTraces(&telemetry);
    vm.stack.clear();
    for (uintptr_t n = 1; n <= 150; ++n)
        vm.stack.push_back(tracedFrame(n));
    tracer.recordAllocationType(&a, 0x100);
    tracer.flushEvents();
    std::vector<DecodedRecord> records = memoryRecords();
    ASSERT_EQ(records.size(), 2u);
    auto* stack = dynamic_cast<AmfVector*>(records[1]["value"].asObject());
    ASSERT_NE(stack, nullptr);
    // One count word and 128 ids; the 22 deeper frames are dropped.
    ASSERT_EQ(stack->uints.size(), 129u);
    EXPECT_EQ(stack->uints[0], 128u);
    // This is -1 as an unsigned 32-bit number. It takes the place of the last method id, so it
    // must not be looked up as a name.
    EXPECT_EQ(stack->uints[128], 4294967295u);
    tracer.stop();
    EXPECT_FALSE(tracer.tracesActive());
}

// More stacks than one block holds: the full block's stacks go before the next block starts, the ids
// go on across blocks and each block counts in the tracer's memory.
TEST_F(AllocationTracerTest, StacksBeyondOneBlockGoOnInTheNextWithTheirIds)
{
    tracer.startTraces(&telemetry);
    // Measured after the start, so that the growth checked below is due to the second block.
    size_t oneBlock = tracer.memoryUsed();
    constexpr uint32_t kStacks = 2400; // 129 words each: one block holds 2324
    std::vector<int> objects(kStacks);
    vm.stack.clear();
    // A placeholder for the slot that the loop overwrites. With it the stack has exactly 128
    // frames, which fits without being cut.
    vm.stack.push_back(nullptr);
    for (uintptr_t n = 1; n < 128; ++n)
        vm.stack.push_back(tracedFrame(n));
    for (uint32_t i = 0; i < kStacks; ++i) {
        // Changing one frame makes each stack new. The numbers run from 1000 to 3399 and so never
        // meet the fixed frames 1 to 127.
        vm.stack[0] = tracedFrame(1000 + i);
        tracer.recordAllocationType(&objects[i], 0x100);
    }
    EXPECT_EQ(tracer.stackBlockCount(), 2u);
    EXPECT_GE(tracer.memoryUsed(), oneBlock + 1200000);
    // Both flushes are needed: the first turns pending events into records, the second sends them.
    // memoryRecords is not used because it would drop the method names.
    tracer.flushEvents();
    telemetry.flush();

    std::vector<std::string> names;
    std::vector<std::vector<uint32_t>> stacks; // by stack id - 1
    std::map<uint32_t, uint32_t> stackOf; // object id -> stack id
    for (DecodedRecord& record : test::decodeRecords(transport.sent)) {
        if (record.name() == ".sampler.methodNameMap") {
            auto* bytes = dynamic_cast<AmfByteStream*>(record["value"].asObject());
            ASSERT_NE(bytes, nullptr);
            const char* text = reinterpret_cast<const char*>(bytes->bytes());
            // The names lie one after another, each ended by a zero byte. For "m1" and "m2" the
            // offsets are 0 and 3.
            for (size_t at = 0; at < bytes->length(); at += std::strlen(text + at) + 1)
                names.emplace_back(text + at);
        } else if (record.name() == ".memory.stackIdMap") {
            auto* words = dynamic_cast<AmfVector*>(record["value"].asObject());
            ASSERT_NE(words, nullptr);
            // Each stack is its count followed by that many ids, and one record may hold several.
            // From { 2, 1, 2, 1, 5 } the loop takes { 1, 2 } at 0 and { 5 } at 3.
            for (size_t at = 0; at < words->uints.size(); at += words->uints[at] + 1)
                stacks.emplace_back(
                    words->uints.begin() + long(at) + 1, words->uints.begin() + long(at) + 1 + long(words->uints[at]));
        } else if (record.name() == ".memory.newObject") {
            std::map<std::string, AmfValue> f = fields(record);
            stackOf[wholeNumber(f["id"])] = wholeNumber(f["stackid"]);
        }
    }
    ASSERT_EQ(stacks.size(), size_t(kStacks)) << "each stack sent once";
    ASSERT_EQ(stackOf.size(), size_t(kStacks));
    // The samples run from 0 to 2328, and the last lies beyond the 2324 stacks of the first block,
    // so the second block is checked as well.
    for (uint32_t i = 0; i < kStacks; i += 97) {
        // Object ids are compared as the low 32 bits of the address, so the key is cut the same
        // way. A missing object would give 0, which the next line rejects.
        uint32_t id = stackOf[static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&objects[i]))];
        ASSERT_GE(id, 1u);
        ASSERT_LE(id, kStacks);
        const std::vector<uint32_t>& stack = stacks[id - 1];
        ASSERT_EQ(stack.size(), 128u);
        ASSERT_LE(stack[0], names.size());
        // Method ids start at 1 and names at index 0, hence the - 1.
        EXPECT_EQ(names[stack[0] - 1], "m" + std::to_string(1000 + i)) << "object " << i;
        // The last frame still has its own name: a stack of exactly 128 frames does not get the -1
        // mark.
        EXPECT_EQ(names[stack[127] - 1], "m127");
    }
    tracer.stop();
    EXPECT_EQ(tracer.stackBlockCount(), 0u);
}

} // namespace
} // namespace tapestry
