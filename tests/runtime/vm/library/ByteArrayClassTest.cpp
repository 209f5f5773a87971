// ByteArray (lumen.utils) as scripts reach it: construction, indexed access, the natives' argument
// rules and errors, text conversion, the compiled compress family and the prototype's toJSON.

#include "runtime/vm/builtins/ByteArrayClass.h"
#include "generated/builtin/BuiltinLibrary/ByteArray.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "runtime/foundation/memory/GCAllocationObserver.h"
#include "runtime/foundation/memory/GCObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "tests/runtime/vm/library/LibraryScriptTest.h"

namespace mvmplus::builtin {
namespace {

using Bytes = std::vector<uint8_t>;

// Arrays are made through the class's constructor as a script would make them. Tests then either
// call the natives directly or go through call(), which finds a method by its public name and so
// also reaches the compiled ones.
class ByteArrayClassTest : public test::LibraryScriptTest {
protected:
    ByteArrayClassTest() { useErrorClasses(); }

    // With no bytes given nothing is written, so the array has not yet taken a block; the observer
    // test depends on that.
    ByteArrayObject* newArray(const Bytes& bytes = {})
    {
        auto* array = static_cast<ByteArrayObject*>(atomObject(construct(ClassNumber::ByteArray, {})));
        for (uint8_t byte : bytes)
            native::ByteArray_writeByte(array, byte);
        // Each write moves the position forward. Without this reset, a read right after newArray
        // would start behind the last byte and fail.
        array->buffer().setPosition(0);
        return array;
    }
    // Copies the whole content from the first byte to the length, wherever the position is. Being
    // a copy, it can be kept and compared after the array has changed.
    static Bytes bytesOf(ByteArrayObject* array)
    {
        const ByteArrayBuffer& buffer = array->buffer();
        return Bytes(buffer.data(), buffer.data() + buffer.length());
    }
    Atom call(ByteArrayObject* array, const char* method, std::vector<Atom> arguments = {})
    {
        Multiname name(core->builtinPool()->publicNamespace(), core->internConstantString(method));
        // The receiver goes in front, and the count passed on includes it: one script argument
        // makes a count of 2. ClassClosure-style calls such as the one in the toJSON test count
        // without the receiver.
        arguments.insert(arguments.begin(), array->toAtom());
        return aotCallProperty(&*frame, &name, static_cast<int32_t>(arguments.size()), arguments.data());
    }
};

TEST_F(ByteArrayClassTest, IndexNamesAddressTheBytes)
{
    ByteArrayObject* array = newArray({ 1, 2 });
    // Reading past the end yields undefined and raises nothing.
    EXPECT_EQ(array->getAtomProperty(integerAtom(3)), undefinedAtom);
    // The string "3" is a canonical index, so it addresses a byte. Writing there grows the array
    // from 2 to 4 bytes, fills the gap at index 2 with 0, and stores the low eight bits: 300 - 256
    // = 44.
    array->setAtomProperty(constant("3"), integerAtom(300));
    EXPECT_EQ(bytesOf(array), (Bytes { 1, 2, 0, 44 }));
    EXPECT_EQ(array->getAtomProperty(integerAtom(3)), integerAtom(44));
    EXPECT_TRUE(array->hasUintProperty(3));
    EXPECT_FALSE(array->hasUintProperty(4));
    EXPECT_EQ(thrownErrorId([&] { array->setAtomProperty(constant("03"), integerAtom(1)); }), 1056)
        << "a name that is not canonical is no index, and the class is sealed";
    // Storing at index 0xFFFFFFFF would need a length of 2^32, one more than 32 bits can hold. The
    // write has to fail instead of wrapping to a length of 0.
    EXPECT_EQ(thrownErrorId([&] { array->setUintProperty(0xFFFFFFFFu, integerAtom(1)); }), 1000);
}

TEST_F(ByteArrayClassTest, TextConversionFollowsTheByteOrderMarks)
{
    struct Case {
        Bytes bytes;
        std::u16string text;
    };
    // The first three rows each carry a different byte order mark, which chooses the decoding and
    // is left out of the text. The fourth has none and keeps its zero byte as a character; its
    // expected string needs the explicit length 3, or it would end at that zero.
    const Case cases[] = {
        { { 0xFF, 0xFE, 0x41, 0x00 }, u"A" },
        { { 0xFE, 0xFF, 0x00, 0x41 }, u"A" },
        { { 0xEF, 0xBB, 0xBF, 0x41 }, u"A" },
        { { 0x41, 0x00, 0x42 }, std::u16string(u"A\0B", 3) },
        { {}, u"" },
    };
    for (const Case& c : cases) {
        ByteArrayObject* array = newArray(c.bytes);
        // A position other than 0 shows two things at once: the conversion starts at the first
        // byte regardless, and it puts nothing back in the wrong place.
        array->buffer().setPosition(1);
        String* text = atomString(call(array, "toString"));
        EXPECT_TRUE(text->equalsUTF16(c.text.data(), static_cast<int32_t>(c.text.size())));
        EXPECT_EQ(array->buffer().position(), 1u) << "the position is kept";
    }
    // These two bytes are the little-endian mark with nothing after it. Had they been taken as a
    // mark, the text would be empty.
    String* twoBytes = native::ByteArray__toString(newArray({ 0xFF, 0xFE }));
    EXPECT_GT(twoBytes->length(), 0) << "two bytes are no UTF-16 text";
}

TEST_F(ByteArrayClassTest, SettingsRejectUnknownValues)
{
    ByteArrayObject* array = newArray();
    EXPECT_EQ(text(stringAtom(native::ByteArray_endian_get(array))), "bigEndian");
    native::ByteArray_endian_set(array, core->internConstantString("littleEndian"));
    EXPECT_EQ(text(stringAtom(native::ByteArray_endian_get(array))), "littleEndian");
    // In little-endian order the low byte 0x34 comes first, so the setting reaches the writes and
    // not just the getter.
    native::ByteArray_writeShort(array, 0x1234);
    EXPECT_EQ(bytesOf(array), (Bytes { 0x34, 0x12 }));

    // Names are matched with their case, and an unknown name (2008) is told apart from null
    // (2007).
    EXPECT_EQ(
        thrownErrorId([&] { native::ByteArray_endian_set(array, core->internConstantString("LITTLEENDIAN")); }), 2008);
    EXPECT_EQ(thrownErrorId([&] { native::ByteArray_endian_set(array, nullptr); }), 2007);
    EXPECT_EQ(thrownErrorId([&] { native::ByteArray_objectEncoding_set(array, 1); }), 2008);
    native::ByteArray_objectEncoding_set(array, 0);
    EXPECT_EQ(native::ByteArray_objectEncoding_get(array), 0u);

    auto* byteArrays = static_cast<ByteArrayClass*>(lookUpClass(ClassNumber::ByteArray));
    // The order matters: this array is made before the default changes and reports 3, the next one
    // is made after it and reports 0.
    EXPECT_EQ(native::ByteArray_objectEncoding_get(newArray()), 3u);
    native::ByteArray_static_defaultObjectEncoding_set(byteArrays, 0);
    EXPECT_EQ(native::ByteArray_objectEncoding_get(newArray()), 0u) << "new arrays take the default";
    EXPECT_EQ(native::ByteArray_objectEncoding_get(array), 0u);
}

TEST_F(ByteArrayClassTest, StreamNativesCheckTheirArguments)
{
    ByteArrayObject* array = newArray({ 1, 2, 3, 4 });
    // The position may lie beyond the end. Here 4 - 10 would wrap around as an unsigned number, so
    // the available count must be held at 0, and a read fails with 2030.
    native::ByteArray_position_set(array, 10);
    EXPECT_EQ(native::ByteArray_bytesAvailable_get(array), 0u);
    EXPECT_EQ(thrownErrorId([&] { native::ByteArray_readByte(array); }), 2030);

    ByteArrayObject* five = newArray({ 1, 2, 3, 4, 5 });
    ByteArrayObject* out = newArray();
    // An offset of 7 lies outside five bytes and is refused, while 5, exactly the length, is
    // allowed and copies nothing.
    EXPECT_EQ(thrownErrorId([&] { native::ByteArray_writeBytes(out, five, 7, 0); }), 2006);
    native::ByteArray_writeBytes(out, five, 5, 0);
    EXPECT_EQ(native::ByteArray_length_get(out), 0u);
    EXPECT_EQ(thrownErrorId([&] { native::ByteArray_writeBytes(out, nullptr, 0, 0); }), 2007);
    EXPECT_EQ(thrownErrorId([&] { native::ByteArray_readBytes(out, nullptr, 0, 0); }), 2007);
    EXPECT_EQ(thrownErrorId([&] { native::ByteArray_writeUTF(out, nullptr); }), 2007);

    ByteArrayObject* floats = newArray();
    native::ByteArray_writeFloat(floats, 0.1);
    native::ByteArray_position_set(floats, 0);
    // 0.1 is rounded to single precision when written and widened again when read. Both steps are
    // exact and repeatable for this value, so plain equality works.
    EXPECT_EQ(native::ByteArray_readFloat(floats), 0.10000000149011612);
    ByteArrayObject* words = newArray({ 0xFF, 0xFE });
    // Big-endian FF FE is 0xFFFE, or 65534; as a signed 16-bit value that is 65534 - 65536 = -2.
    EXPECT_EQ(native::ByteArray_readShort(words), -2);

    ByteArrayObject* text = newArray({ 0x41, 0x00, 0x42, 0x43, 0x44 });
    // The text ends at the zero byte, yet all 5 requested bytes are consumed, as the position
    // shows. this-> is needed because the local array named text hides the fixture's helper.
    EXPECT_EQ(this->text(stringAtom(native::ByteArray_readUTFBytes(text, 5))), "A");
    EXPECT_EQ(native::ByteArray_position_get(text), 5u);

    // The position was left at 10 above, so clear must reset it too; otherwise the next byte would
    // not land at index 0.
    native::ByteArray_clear(array);
    EXPECT_EQ(native::ByteArray_length_get(array), 0u);
    EXPECT_EQ(native::ByteArray_position_get(array), 0u);
    native::ByteArray_writeByte(array, 7);
    EXPECT_EQ(bytesOf(array), (Bytes { 7 }));
}

TEST_F(ByteArrayClassTest, CompressionMethodsNameTheirAlgorithms)
{
    // Parentheses matter: they ask for 3000 copies of 'a', where braces would list two elements.
    Bytes text(3000, 'a');
    ByteArrayObject* byDefault = newArray(text);
    ByteArrayObject* byName = newArray(text);
    ByteArrayObject* deflated = newArray(text);
    ByteArrayObject* byDeflateName = newArray(text);
    call(byDefault, "compress");
    call(byName, "compress", { constant("zlib") });
    call(deflated, "deflate");
    call(byDeflateName, "compress", { constant("deflate") });
    EXPECT_EQ(bytesOf(byDefault), bytesOf(byName));
    EXPECT_EQ(bytesOf(deflated), bytesOf(byDeflateName));
    EXPECT_NE(bytesOf(byDefault), bytesOf(deflated));
    // Each method works in place, so the array itself must hold the original text again after the
    // round trip.
    call(deflated, "inflate");
    EXPECT_EQ(bytesOf(deflated), text);
    call(byDefault, "uncompress");
    EXPECT_EQ(bytesOf(byDefault), text);

    EXPECT_EQ(thrownErrorId([&] { call(byName, "compress", { nullObjectAtom }); }), 2007);
    // The snapshot is taken before the failing call, to show that an unknown algorithm is refused
    // before the bytes are touched.
    Bytes packed = bytesOf(byName);
    EXPECT_EQ(thrownErrorId([&] { call(byName, "compress", { constant("bzip2") }); }), 2058);
    EXPECT_EQ(bytesOf(byName), packed);
}

TEST_F(ByteArrayClassTest, CompareAndSwapChecksItsIndex)
{
    ByteArrayObject* array = newArray(Bytes(8, 0));
    // 2 and 6 are not multiples of four, 8 is aligned but starts past the last byte, and -4 is
    // aligned but negative. Index 4, used next, is the last one whose four bytes fit into 8.
    for (int32_t index : { 2, 6, 8, -4 })
        EXPECT_EQ(thrownErrorId([&] { native::ByteArray_atomicCompareAndSwapIntAt(array, index, 0, 1); }), 1506)
            << index;
    native::ByteArray_atomicCompareAndSwapIntAt(array, 4, 0, 1);
    *reinterpret_cast<int32_t*>(array->buffer().writableData()) = 5;
    // The old value is returned whether or not anything is stored. The first call finds the
    // expected 5, stores 9 and returns 5; the second finds 9 instead of 5, stores nothing and
    // returns 9.
    EXPECT_EQ(native::ByteArray_atomicCompareAndSwapIntAt(array, 0, 5, 9), 5);
    EXPECT_EQ(native::ByteArray_atomicCompareAndSwapIntAt(array, 0, 5, 7), 9);
    // The integers are kept in the machine's own byte order, so this list is what a little-endian
    // machine leaves.
    EXPECT_EQ(bytesOf(array), (Bytes { 9, 0, 0, 0, 1, 0, 0, 0 }));

    ByteArrayObject* twelve = newArray(Bytes(12, 1));
    // The same rule for the length: both calls return 12, and only the one that expected 12
    // resizes the array.
    EXPECT_EQ(native::ByteArray_atomicCompareAndSwapLength(twelve, 10, 20), 12);
    EXPECT_EQ(native::ByteArray_length_get(twelve), 12u);
    EXPECT_EQ(native::ByteArray_atomicCompareAndSwapLength(twelve, 12, 20), 12);
    EXPECT_EQ(native::ByteArray_length_get(twelve), 20u);

    native::ByteArray_shareable_set(twelve, true);
    native::ByteArray_shareable_set(twelve, false);
    EXPECT_TRUE(native::ByteArray_shareable_get(twelve)) << "shareable is one way";
}

TEST_F(ByteArrayClassTest, ThePrototypeAnswersToJSONWithoutEnumeratingIt)
{
    ClassClosure* byteArrays = lookUpClass(ClassNumber::ByteArray);
    Atom toJSON = byteArrays->prototype()->getAtomProperty(constant("toJSON"));
    ASSERT_TRUE(atomIsObject(toJSON));
    // Element 0 is the receiver, and the count of 1 passed below covers just the key.
    Atom argv[2] = { newArray()->toAtom(), constant("key") };
    EXPECT_EQ(text(atomObject(toJSON)->call(1, argv)), "ByteArray");
    EXPECT_FALSE(byteArrays->prototype()->getAtomPropertyIsEnumerable(constant("toJSON")));
}

// What the collector's allocation observer and a memory visitor are told of a byte array.
struct RecordingObserver final : tbgc::GCAllocationObserver, DynamicTableVisitor {
    int32_t observerKind() override { return kVmSampler; }
    void recordAllocation(const void*, size_t) override { }
    // One entry is added per call, so an object that changes twice is listed twice and the tests
    // can count notices.
    void objectSizeChanged(const void* object) override { changed.push_back(object); }
    void recordDeallocation(const void* item, size_t size) override { released.emplace_back(item, size); }
    void visitDynamicTable(BaseObject*, DynamicPropertyTable*) override { ++tables; }
    using tbgc::GCAllocationObserver::associateNativeBlock;
    // Overriding this overload would hide the base's others of the same name; the using
    // declaration above keeps them visible.
    void associateNativeBlock(BaseObject* object, const void* block) override { blocks.emplace_back(object, block); }
    std::vector<const void*> changed;
    std::vector<std::pair<const void*, size_t>> released;
    std::vector<std::pair<const void*, const void*>> blocks;
    int tables = 0;
};

TEST_F(ByteArrayClassTest, TheObserverHearsOfEveryNewBlockClearAndDestroyedBuffer)
{
    RecordingObserver observer;
    core->gc()->setAllocationObserverSlot(&observer);
    ByteArrayObject* array = newArray();
    native::ByteArray_writeByte(array, 1);
    // Exactly one entry also means that constructing the array reported nothing.
    EXPECT_EQ(observer.changed, (std::vector<const void*> { array })) << "the first block";
    native::ByteArray_writeByte(array, 2);
    EXPECT_EQ(observer.changed.size(), 1u) << "a write within the capacity changes nothing";
    native::ByteArray_clear(array);
    EXPECT_EQ(observer.changed.size(), 2u);
    {
        ByteArrayBuffer onTheStack(toplevel);
        onTheStack.setLength(10);
        EXPECT_EQ(observer.changed.back(), &onTheStack) << "a buffer outside an object reports itself";
        // Emptied as the last step in the block, so what is recorded next comes from the buffer's
        // destructor.
        observer.released.clear();
    }
    ASSERT_EQ(observer.released.size(), 1u) << "the destroyed buffer, with size 0";
    EXPECT_EQ(observer.released[0].second, 0u);
    array->visitDynamicTable(&observer);
    ASSERT_EQ(observer.blocks.size(), 1u);
    // The address reported is that of the buffer inside the array, not that of its bytes.
    EXPECT_EQ(observer.blocks[0], (std::pair<const void*, const void*> { array, &array->buffer() }));
    // The observer is a local while the core belongs to the fixture, so the slot must be emptied
    // before the observer goes out of scope.
    core->gc()->setAllocationObserverSlot(nullptr);
}

// The bytes of a copy-on-write view stay alive while the view does, kept by the array alone.
__attribute__((noinline)) tbgc::GCWeakRef* viewOfACollectedBlock(tbgc::GC* gc, ByteArrayObject* array)
{
    // This raw pointer stays in a frame that is gone when the caller collects, which is why the
    // function must not be inlined: the array's buffer is to be the reference that counts.
    auto* owner = static_cast<uint8_t*>(tbgc::gcAlloc(gc, 64));
    // Each byte equals its index, so a value read back tells where it came from.
    for (uint8_t i = 0; i < 64; ++i)
        owner[i] = i;
    array->buffer().setCopyOnWrite(owner, owner, 64);
    // A weak reference lets the test see whether the block survived without keeping it alive
    // itself.
    return tbgc::gcGetWeakRef(owner);
}

TEST_F(ByteArrayClassTest, ACopyOnWriteViewKeepsItsOwnerUntilItIsCopied)
{
    ByteArrayObject* array = newArray();
    tbgc::GCWeakRef* owner = viewOfACollectedBlock(core->gc(), array);
    core->gc()->collect();
    core->gc()->collect();
    ASSERT_NE(owner->get(), nullptr);
    EXPECT_EQ(array->buffer().copyOnWriteOwner(), owner->get());
    EXPECT_EQ(native::ByteArray_readUnsignedByte(array), 0u);
    array->buffer().setPosition(63);
    EXPECT_EQ(native::ByteArray_readUnsignedByte(array), 63u);
    // Reading index 63 moved the position to 64, so this write goes just past the view. The buffer
    // must make its own copy to grow, and it lets go of the owner.
    native::ByteArray_writeByte(array, 7);
    EXPECT_EQ(array->buffer().copyOnWriteOwner(), nullptr) << "the private copy needs no owner";
    EXPECT_EQ(static_cast<const uint8_t*>(owner->get())[63], 63) << "the owner's bytes are unchanged";
}

// A toplevel that gives every new array a view of its data, as a player's toplevel does for
// classes bound to embedded data.
class ViewingToplevel final : public Toplevel {
public:
    using Toplevel::Toplevel;
    void byteArrayCreated(BaseObject* byteArray) override
    {
        // The view does not copy the data, so it must outlive the arrays; static storage ensures
        // that, and the owner passed below can therefore be null.
        static const uint8_t data[3] = { 'a', 'b', 'c' };
        static_cast<ByteArrayObject*>(byteArray)->buffer().setCopyOnWrite(nullptr, data, 3);
    }
};

class ViewingCore final : public mvmplus::test::BootstrapCore {
public:
    using BootstrapCore::BootstrapCore;
    Toplevel* newToplevel(PoolEnv* poolEnv) override
    {
        // The base class's member owns the toplevel, and the caller gets a plain pointer that is
        // valid as long as that member holds it.
        builtinToplevel = std::make_unique<ViewingToplevel>(poolEnv);
        return builtinToplevel.get();
    }
};

class ByteArrayCreationHookTest : public test::LibraryScriptTest {
protected:
    ByteArrayCreationHookTest()
        : LibraryScriptTest(WithCore<ViewingCore>())
    {
    }
};

TEST_F(ByteArrayCreationHookTest, TheToplevelSeesEveryNewArray)
{
    // Nothing may be written before the checks, since a write would replace the view with a
    // private copy.
    auto* array = static_cast<ByteArrayObject*>(atomObject(construct(ClassNumber::ByteArray, {})));
    EXPECT_TRUE(array->buffer().isCopyOnWrite());
    // The three bytes have no terminating zero, so the length has to be passed.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(array->buffer().data()), array->buffer().length()), "abc");
}

} // namespace
} // namespace mvmplus::builtin
