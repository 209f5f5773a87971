// Byte arrays between workers and as domain memory: transfer records, the safepoint tasks that
// change a shared storage's block while the other workers stand still, and the domain
// environments that follow an array's block.

#include "generated/builtin/BuiltinLibrary/ByteArray.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "runtime/vm/builtins/ByteArrayChannelItem.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/workers/SafepointThreadScope.h"
#include "tests/runtime/vm/library/WorkerLibraryTest.h"

#include <atomic>
#include <memory>
#include <thread>

namespace mvmplus::builtin {
namespace {

using Bytes = std::vector<uint8_t>;
using tapestry::test::eventually;
using tapestry::test::TestIsolate;

// The builtin library in a core that runs in a worker isolate of its own.
class SharedByteArrayTest : public test::WorkerLibraryTest {
protected:
    ByteArrayObject* newArray(const Bytes& bytes = {}, bool shareable = false)
    {
        auto* array = static_cast<ByteArrayObject*>(atomObject(construct(ClassNumber::ByteArray, {})));
        if (!bytes.empty())
            array->buffer().write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        array->buffer().setPosition(0);
        if (shareable)
            native::ByteArray_shareable_set(array, true);
        return array;
    }
    ByteArrayObject* materialize(tapestry::ChannelItem* value)
    {
        return static_cast<ByteArrayObject*>(atomObject(value->toAtom(toplevel)));
    }
    static Bytes bytesOf(const ByteArrayBuffer& buffer)
    {
        return Bytes(buffer.data(), buffer.data() + buffer.length());
    }
};

// A thread of another isolate that runs "script": between two interrupt checks it reads a shared
// storage's block as a worker reading its array does, and parks when a safepoint is requested.
struct OtherWorker {
    OtherWorker(tapestry::SafepointManager* manager, int32_t isolateId, ByteArrayStorage* storage)
        : manager(manager)
        , storage(storage)
    {
        record.isolateId = isolateId;
        record.pollWord = &word;
    }
    ~OtherWorker() { finish(); }

    void start()
    {
        thread = std::thread([this] {
            manager->registerRecord(&record);
            registered.store(true);
            while (!stop.load()) {
                int32_t expected = tapestry::SafepointManager::kInterruptSafepoint;
                if (word.compare_exchange_strong(expected, 0)) {
                    parks.fetch_add(1);
                    tapestry::enterSafepointIfRequested();
                }
                // The block and length change only while this thread is parked.
                const uint8_t* block = storage->array();
                if (block && storage->length())
                    sum.fetch_add(block[0]);
            }
            manager->unregisterRecord(&record);
        });
        ASSERT_TRUE(eventually([this] { return registered.load(); }));
    }
    void finish()
    {
        stop.store(true);
        if (thread.joinable())
            thread.join();
    }

    tapestry::SafepointManager* manager;
    ByteArrayStorage* storage;
    std::atomic<int32_t> word { 0 };
    tapestry::SafepointRecord record;
    std::atomic<bool> registered { false };
    std::atomic<bool> stop { false };
    std::atomic<int> parks { 0 };
    std::atomic<uint64_t> sum { 0 };
    std::thread thread;
};

TEST_F(SharedByteArrayTest, TwoRecordsOfOneShareableStorageGiveOneArrayInTheReceiver)
{
    // The storage of an array in another worker, posted twice.
    ByteArrayBuffer sender(toplevel);
    sender.setShareable(true);
    sender.write(Bytes { 1, 2, 3 }.data(), 3);
    sender.setEndian(DataIOBase::kLittleEndian);
    std::unique_ptr<ByteArrayChannelItem> first(new ByteArrayChannelItem(sender.storage(), true));
    std::unique_ptr<ByteArrayChannelItem> second(new ByteArrayChannelItem(sender.storage(), true));
    ByteArrayObject* received = materialize(first.get());
    EXPECT_EQ(materialize(second.get()), received);
    EXPECT_EQ(received->buffer().storage(), sender.storage());
    EXPECT_TRUE(received->buffer().isShareable());
    EXPECT_EQ(received->buffer().position(), 0u);
    EXPECT_FALSE(received->buffer().isLittleEndian());
    EXPECT_EQ(received->buffer().objectEncoding(), 3u);
    // A write in one worker is seen by the other.
    sender.setPosition(0);
    sender.write(Bytes { 9 }.data(), 1);
    EXPECT_EQ(bytesOf(received->buffer()), (Bytes { 9, 2, 3 }));
    // Its own array posted back to a worker is that array.
    ByteArrayObject* own = newArray({ 4, 5 }, true);
    std::unique_ptr<ByteArrayChannelItem> back(own->toChannelItem());
    EXPECT_TRUE(back->isShareable());
    EXPECT_EQ(materialize(back.get()), own);
}

TEST_F(SharedByteArrayTest, ANonShareableArrayArrivesAsACopyOfItsBytesWhenPosted)
{
    ByteArrayObject* original = newArray({ 1, 2, 3 });
    std::unique_ptr<ByteArrayChannelItem> first(original->toChannelItem());
    std::unique_ptr<ByteArrayChannelItem> second(original->toChannelItem());
    EXPECT_FALSE(first->isShareable());
    EXPECT_NE(first->storage(), original->buffer().storage());
    *original->buffer().writableByteAt(0) = 7; // after posting
    ByteArrayObject* received = materialize(first.get());
    ByteArrayObject* again = materialize(second.get());
    EXPECT_NE(received, original);
    EXPECT_NE(again, received) << "every copy is an array of its own";
    EXPECT_EQ(bytesOf(received->buffer()), (Bytes { 1, 2, 3 }));
    EXPECT_NE(received->buffer().storage(), first->storage()) << "copied again into the receiver's own storage";
    EXPECT_EQ(bytesOf(original->buffer()), (Bytes { 7, 2, 3 }));
}

TEST_F(SharedByteArrayTest, AShareableCopyOnWriteViewIsMadePrivateBeforeItIsShared)
{
    static const uint8_t source[5] = { 1, 2, 3, 4, 5 };
    ByteArrayObject* array = newArray({}, true);
    array->buffer().setCopyOnWrite(nullptr, source, 5);
    std::unique_ptr<ByteArrayChannelItem> record(array->toChannelItem());
    EXPECT_FALSE(array->buffer().isCopyOnWrite());
    EXPECT_NE(array->buffer().data(), source);
    EXPECT_EQ(record->storage(), array->buffer().storage());
    EXPECT_EQ(bytesOf(array->buffer()), (Bytes { 1, 2, 3, 4, 5 }));
}

TEST_F(SharedByteArrayTest, DomainMemoryFollowsItsArrayAndKeepsItAtLeast1024Bytes)
{
    DomainEnv* env = toplevel->domainEnv();
    uint8_t* own = env->domainMemoryBase();
    ByteArrayObject* tooShort = newArray(Bytes(1000, 1));
    EXPECT_FALSE(env->setDomainMemory(tooShort));
    EXPECT_EQ(env->domainMemory(), nullptr);
    EXPECT_EQ(env->domainMemoryBase(), own);

    ByteArrayObject* memory = newArray(Bytes(2048, 1));
    ASSERT_TRUE(env->setDomainMemory(memory));
    EXPECT_EQ(env->domainMemory(), memory);
    EXPECT_EQ(env->domainMemoryBase(), memory->buffer().data());
    EXPECT_EQ(env->domainMemorySize(), 2048u);
    native::ByteArray_length_set(memory, 4096);
    EXPECT_EQ(env->domainMemoryBase(), memory->buffer().data()) << "the view follows the new block";
    EXPECT_EQ(env->domainMemorySize(), 4096u);

    // What a domain memory refuses, and with which error.
    const struct {
        const char* what;
        std::function<void()> call;
        std::pair<int32_t, std::string> error;
    } refusals[] = {
        { "length below 1024", [&] { native::ByteArray_length_set(memory, 1000); }, { 1506, "RangeError" } },
        { "clear", [&] { native::ByteArray_clear(memory); }, { 1506, "RangeError" } },
        { "copy-on-write view", [&] { memory->buffer().setCopyOnWrite(nullptr, own, 1024); }, { 1506, "RangeError" } },
        { "length swap below 1024", [&] { native::ByteArray_atomicCompareAndSwapLength(memory, 4096, 10); },
            { 1506, "Error" } },
        { "compress", [&] { memory->buffer().compress(ByteArrayBuffer::Algorithm::Zlib); }, { 3735, "ArgumentError" } },
    };
    for (const auto& refusal : refusals) {
        EXPECT_EQ(raisedError(refusal.call), refusal.error) << refusal.what;
        EXPECT_EQ(memory->buffer().length(), 4096u) << refusal.what;
    }
    EXPECT_EQ(native::ByteArray_atomicCompareAndSwapLength(memory, 4096, 2048), 4096);
    EXPECT_EQ(env->domainMemorySize(), 2048u);
    // A write past the end within the block lengthens the view too.
    memory->buffer().setPosition(2048);
    memory->buffer().writeU32(7);
    EXPECT_EQ(env->domainMemorySize(), 2052u);
    EXPECT_EQ(native::ByteArray_atomicCompareAndSwapLength(memory, 2052, 2048), 2052);

    // Another array takes its place; the first one may then be cleared.
    ByteArrayObject* next = newArray(Bytes(1024, 2));
    ASSERT_TRUE(env->setDomainMemory(next));
    EXPECT_FALSE(memory->buffer().hasSubscribers());
    native::ByteArray_clear(memory);
    EXPECT_EQ(env->domainMemoryBase(), next->buffer().data());
    // Null gives the environment its own zeroed block back.
    ASSERT_TRUE(env->setDomainMemory(nullptr));
    EXPECT_EQ(env->domainMemory(), nullptr);
    EXPECT_EQ(env->domainMemoryBase(), own);
    EXPECT_EQ(env->domainMemorySize(), DomainEnv::kInitialDomainMemorySize);
    EXPECT_EQ(own[0], 0);
    native::ByteArray_clear(next);
}

TEST_F(SharedByteArrayTest, GrowingASharedStorageStopsTheOtherWorkersWhileTheBlockMoves)
{
    ByteArrayObject* array = newArray({ 1 }, true);
    std::unique_ptr<ByteArrayChannelItem> record(array->toChannelItem());
    TestIsolate* otherIsolate = workers.newIsolate(isolate);
    workers->setIsolateState(otherIsolate, tapestry::Isolate::kRunning);
    OtherWorker other(workers->safepoints(), otherIsolate->id(), record->storage());
    tapestry::SafepointThreadScope scope(core);
    ASSERT_TRUE(scope.isActive());
    other.start();
    EXPECT_TRUE(array->buffer().needsSafepoint());
    // Every step past the capacity moves the block; the other worker reads it between steps.
    for (uint32_t length = 2; length <= 64 * 1024; length *= 2)
        native::ByteArray_length_set(array, length);
    EXPECT_GE(other.parks.load(), 1);
    EXPECT_EQ(array->buffer().data()[0], 1);
    // An error inside the task reaches the caller once the other worker runs again.
    EXPECT_EQ(raisedError([&] { native::ByteArray_length_set(array, 0xFFFFFFFFu); }).first, 1000);
    native::ByteArray_clear(array);
    EXPECT_EQ(record->storage()->length(), 0u);
    other.finish();
    scope.leave();
    EXPECT_EQ(array->buffer().storage(), record->storage());
}

TEST_F(SharedByteArrayTest, ASafepointTaskRefreshesTheDomainMemoryOfRunningWorkers)
{
    ByteArrayObject* memory = newArray(Bytes(1024, 1), true);
    DomainEnv* env = toplevel->domainEnv();
    ASSERT_TRUE(env->setDomainMemory(memory));
    std::unique_ptr<ByteArrayChannelItem> record(memory->toChannelItem());
    // The same storage in another worker's buffer, which this environment does not subscribe to.
    ByteArrayBuffer elsewhere(toplevel, record->storage(), true);
    {
        tapestry::SafepointThreadScope scope(core);
        elsewhere.setLength(8192);
    }
    EXPECT_EQ(env->domainMemoryBase(), record->storage()->array());
    EXPECT_EQ(env->domainMemorySize(), 8192u);
    EXPECT_TRUE(env->setDomainMemory(nullptr));
}

} // namespace
} // namespace mvmplus::builtin
