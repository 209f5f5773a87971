// The AMF3 and AMF0 writer and reader in the started library: exact bytes of the forms whose bytes
// the format fixes, reference tables, cycles, functions, typed and externalizable objects with their
// object streams, the dynamic property writer, the player's byte-stream coders (through a toplevel
// standing in for the player's), and the errors of short and hostile input.

#include "runtime/vm/builtins/Amf.h"
#include "generated/builtin/BuiltinLibrary/ByteArray.h"
#include "generated/builtin/BuiltinLibrary/DynamicPropertyOutput.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/builtin/BuiltinLibrary/Ids/Date.h"
#include "generated/builtin/BuiltinLibrary/Ids/Dictionary.h"
#include "generated/builtin/BuiltinLibrary/Ids/JSON.h"
#include "generated/builtin/BuiltinLibrary/Ids/ObjectEncoding.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_int.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_object.h"
#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "generated/builtin/BuiltinLibrary/ObjectEncoding.h"
#include "generated/builtin/BuiltinLibrary/ObjectInput.h"
#include "generated/builtin/BuiltinLibrary/ObjectOutput.h"
#include "generated/builtin/BuiltinLibraryScripts.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/DateClass.h"
#include "runtime/vm/builtins/DateObject.h"
#include "runtime/vm/builtins/ObjectEncodingClass.h"
#include "runtime/vm/builtins/ObjectStreams.h"
#include "runtime/vm/builtins/PlayerAmf.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/support/AotFunctions.h"
#include "tests/runtime/vm/library/StartedLibraryTest.h"
#include "tests/support/ScopedTimeZone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace mvmplus::builtin {
namespace {

namespace abc = tapestry::abc;
using Bytes = std::vector<uint8_t>;

// The player's toplevel as far as the object encodings go: AMF0 and AMF3 through the player's
// coders, a content version, no movie clips, and XML documents made as XML objects.
class AmfTestToplevel final : public Toplevel, public AmfPlayerServices {
public:
    using Toplevel::Toplevel;

    Atom readObject(uint32_t objectEncoding, void* input) override
    {
        // The object is passed twice, once as the toplevel and once as the player's services. The
        // stream arrives as a bare pointer and is cast unchecked, so callers must pass a DataInput
        // pointer here and a DataOutput pointer to writeObject.
        return playerReadObject(this, this, objectEncoding, static_cast<DataInput*>(input));
    }
    void writeObject(uint32_t objectEncoding, void* output, Atom value) override
    {
        playerWriteObject(this, this, objectEncoding, static_cast<DataOutput*>(output), value);
    }
    int32_t contentVersion() override { return version; }
    bool isMovieClip(BaseObject*) override { return false; }
    bool isXmlDocument(BaseObject*) override { return false; }
    Atom newXmlDocument(String* text) override
    {
        ClassClosure* xml = builtinClass(ClassNumber::XML);
        // The argument array has one slot more than the argument count of 1: slot 0 is for the
        // receiver, and the text follows it.
        Atom argv[2] = { xml->toAtom(), stringAtom(text) };
        return xml->construct(1, argv);
    }

    // Tests change this to act as content of another version. With 9 a vector in a byte stream is
    // refused.
    int32_t version = 10;
};

class AmfCore : public mvmplus::test::BootstrapCore {
public:
    using BootstrapCore::BootstrapCore;
    Toplevel* newToplevel(PoolEnv* poolEnv) override
    {
        // The core keeps ownership and the caller gets a plain pointer. Because every toplevel
        // made here has this type, the fixture can cast its toplevel back without a check.
        builtinToplevel = std::make_unique<AmfTestToplevel>(poolEnv);
        return builtinToplevel.get();
    }
};

// What the externalizable class's methods saw, for the test to check.
struct ExternalCalls {
    // The test supplies this value before writing, and writeExternal sends it twice. The values
    // that readExternal gets back go into the fields below.
    Atom child = undefinedAtom;
    Atom first = undefinedAtom;
    Atom second = undefinedAtom;
    double number = 0;
    Atom last = undefinedAtom;
    uint32_t encodingSeen = 99;
};
// The invokers capture nothing, so they reach the record of the running test through this pointer.
// The fixture sets it on construction and clears it when it is destroyed.
ExternalCalls* calls = nullptr;

// A block with a sealed class Record (public variable v), a sealed externalizable class Ext and a
// function used as a dynamic property writer's writeDynamicProperties.
class AmfTest : public test::StartedLibraryTest {
protected:
    // Method ids are reserved while the block is built, but invokers can be attached and classes
    // created only after loadBlock. The classes are then fetched by their position in the block,
    // Record as 0 and Ext as 1, so the order of the addClass calls matters.
    AmfTest()
        : StartedLibraryTest(WithCore<AmfCore>())
    {
        calls = &m_calls;
        mvmplus::test::BlockBuilder block;
        abc::NamespaceIndex utils = block.pool().internNamespace(abc::NamespaceKind::Package, "lumen.utils");
        abc::MethodId writeExternal = block.method(
            { .paramTypes = { block.pool().internQName(utils, "IDataOutput") }, .returnType = block.name("void") });
        abc::MethodId readExternal = block.method(
            { .paramTypes = { block.pool().internQName(utils, "IDataInput") }, .returnType = block.name("void") });
        // Two untyped parameters and no body. The test of the property writer attaches the
        // behaviour later through this id.
        propertyWriterMethod = block.method({ .paramTypes = { {}, {} } });
        block.addClass("Record", "Object", abc::InstanceFlag::Sealed, { abc::Trait::slot(block.name("v"), {}) });
        block.addClass("Ext", "Object", abc::InstanceFlag::Sealed,
            { abc::Trait::method(block.name("writeExternal"), writeExternal),
                abc::Trait::method(block.name("readExternal"), readExternal) },
            { block.pool().internQName(utils, "IExternalizable") });
        loadBlock(block);
        // argv[0] is the receiver, so the stream is argv[1]. The writes cover a value and its
        // repetition, a change of byte order and a change of encoding, and readExternal has to
        // read them back in the same order.
        userMethod(writeExternal.value)->setInvoker([](MethodEnv*, int32_t, Atom* argv) {
            auto* output = static_cast<ObjectOutputObject*>(atomObject(argv[1]));
            native::ObjectOutput_writeObject(output, calls->child);
            native::ObjectOutput_writeObject(output, calls->child);
            native::ObjectOutput_endian_set(output, output->core()->internConstantString("littleEndian"));
            native::ObjectOutput_writeDouble(output, 1.0);
            // This must not affect the next value, which belongs to the AMF3 record around it and
            // is still written as AMF3.
            native::ObjectOutput_objectEncoding_set(output, 0);
            native::ObjectOutput_writeObject(output, integerAtom(5));
            return undefinedAtom;
        });
        userMethod(readExternal.value)->setInvoker([](MethodEnv*, int32_t, Atom* argv) {
            auto* input = static_cast<ObjectInputObject*>(atomObject(argv[1]));
            calls->first = native::ObjectInput_readObject(input);
            calls->second = native::ObjectInput_readObject(input);
            // The byte order has to change before the double is read, at the same point as in
            // writeExternal, or the eight bytes of 1.0 would be taken in reverse.
            native::ObjectInput_endian_set(input, input->core()->internConstantString("littleEndian"));
            calls->number = native::ObjectInput_readDouble(input);
            calls->last = native::ObjectInput_readObject(input);
            return undefinedAtom;
        });
        recordClass = newUserClass(0, toplevel->objectClass());
        extClass = newUserClass(1, toplevel->objectClass());
        amfToplevel = static_cast<AmfTestToplevel*>(toplevel);
    }
    ~AmfTest() override { calls = nullptr; }

    // Each call makes a new buffer and a new serializer, so the reference tables start empty and
    // the bytes do not depend on earlier writes.
    Bytes write3(Atom value)
    {
        ByteArrayBuffer buffer(toplevel);
        AmfSerializer(toplevel, &buffer).writeAmf3Value(value);
        return Bytes(buffer.data(), buffer.data() + buffer.length());
    }
    Bytes write0(Atom value, bool strictArrays = false)
    {
        ByteArrayBuffer buffer(toplevel);
        PlayerAmfSerializer writer(toplevel, &buffer, amfToplevel, strictArrays);
        // Set before the value is written, so that its members are encoded as AMF0 as well.
        writer.setPropertyEncoding(0);
        writer.writeAmf0Value(value);
        return Bytes(buffer.data(), buffer.data() + buffer.length());
    }
    Atom read3(const Bytes& bytes)
    {
        ByteArrayBuffer buffer(toplevel);
        buffer.write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        // Writing leaves the position at the end, so it goes back to 0 before the reader starts.
        // The same holds for read0 and newByteArray.
        buffer.setPosition(0);
        return AmfDeserializer(toplevel, &buffer).readAmf3Value();
    }
    Atom read0(const Bytes& bytes)
    {
        ByteArrayBuffer buffer(toplevel);
        buffer.write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        buffer.setPosition(0);
        return PlayerAmfDeserializer(toplevel, &buffer, amfToplevel).readAmf0Value();
    }
    ByteArrayObject* newByteArray(const Bytes& bytes = {})
    {
        auto* array = static_cast<ByteArrayObject*>(atomObject(keep(construct(ClassNumber::ByteArray, {}))));
        array->buffer().write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        array->buffer().setPosition(0);
        return array;
    }
    static Bytes bytesOf(ByteArrayObject* array)
    {
        // Takes the whole contents, whatever the current position is.
        return Bytes(array->buffer().data(), array->buffer().data() + array->buffer().length());
    }
    Atom number(double value) { return numberAtom(core, value); }
    // The toString of Object's prototype serves as a function value that exists without any code
    // from the block.
    Atom someFunction() { return get(toplevel->objectClass()->prototype()->toAtom(), "toString"); }
    void registerAlias(const char* alias, ClassClosure* cls)
    {
        toplevel->registerClassAlias(core->internConstantString(alias), cls);
    }
    ObjectEncodingClass* encodings()
    {
        return static_cast<ObjectEncodingClass*>(classObject(ClassNumber::ObjectEncoding));
    }
    static Bytes withDouble(Bytes prefix, double value)
    {
        // The double is copied to an integer and sent with its highest byte first, whatever the
        // byte order of the machine. 1.5 has the bits 0x3FF8000000000000, so 3F F8 and six zero
        // bytes are appended.
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        for (int i = 7; i >= 0; --i)
            prefix.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        return prefix;
    }

    ExternalCalls m_calls;
    ClassClosure* recordClass = nullptr;
    ClassClosure* extClass = nullptr;
    AmfTestToplevel* amfToplevel = nullptr;
    abc::MethodId propertyWriterMethod;
};

TEST_F(AmfTest, ScalarsTakeTheirMarkersAndReadBack)
{
    // Integers carry seven bits in each of the first three bytes, with the high bit meaning that
    // more follows, and eight bits in a fourth. 128 is therefore 81 00. Only 29 bits fit, so
    // 268435455 is the largest integer and 268435456 goes as a double. A string header is the
    // length doubled plus one: 5 for "ab".
    const struct {
        Atom value;
        Bytes bytes;
    } cases[] = {
        { undefinedAtom, { 0x00 } },
        { nullObjectAtom, { 0x01 } },
        { falseAtom, { 0x02 } },
        { trueAtom, { 0x03 } },
        { integerAtom(0), { 0x04, 0x00 } },
        { integerAtom(127), { 0x04, 0x7F } },
        { integerAtom(128), { 0x04, 0x81, 0x00 } },
        { integerAtom(16384), { 0x04, 0x81, 0x80, 0x00 } },
        { integerAtom(-1), { 0x04, 0xFF, 0xFF, 0xFF, 0xFF } },
        { integerAtom(268435455), { 0x04, 0xBF, 0xFF, 0xFF, 0xFF } },
        { integerAtom(-268435456), { 0x04, 0xC0, 0x80, 0x80, 0x00 } },
        { number(268435456), withDouble({ 0x05 }, 268435456) },
        { number(1.5), withDouble({ 0x05 }, 1.5) },
        { string(""), { 0x06, 0x01 } },
        { string("ab"), { 0x06, 0x05, 'a', 'b' } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(write3(c.value), c.bytes) << atomToInt32(c.value);
        Atom back = read3(c.bytes);
        // Numbers and strings may come back as new atoms, so they are compared by value. The other
        // results must be the same atom.
        if (atomIsNumber(c.value))
            EXPECT_EQ(atomNumberValue(back), atomNumberValue(c.value));
        else if (atomIsString(c.value))
            EXPECT_EQ(text(back), text(c.value));
        else
            EXPECT_EQ(back, c.value);
    }
}

TEST_F(AmfTest, AnonymousObjectsArraysAndStringReferences)
{
    // 0x0B announces a new object with new traits that is dynamic and has no sealed members, and
    // 0x01 is its empty class name. The member a follows, and the last 0x01, an empty name, ends
    // the members.
    EXPECT_EQ(write3(object({ { "a", integerAtom(1) } })), (Bytes { 0x0A, 0x0B, 0x01, 0x03, 'a', 0x04, 0x01, 0x01 }));
    Atom read = read3({ 0x0A, 0x0B, 0x01, 0x03, 'a', 0x04, 0x01, 0x01 });
    EXPECT_EQ(get(read, "a"), integerAtom(1));

    // Dense part 1 and 2, then the named member p = 3 before them.
    ArrayObject* array = newArray({ integerAtom(1), integerAtom(2) });
    set(array->toAtom(), "p", integerAtom(3));
    // 0x05 is the dense count 2 doubled plus one. The empty name after p separates the named
    // members from the two dense elements.
    EXPECT_EQ(write3(array->toAtom()), (Bytes { 0x09, 0x05, 0x03, 'p', 0x04, 0x03, 0x01, 0x04, 0x01, 0x04, 0x02 }));
    ArrayObject* back = ArrayObject::asArray(read3(write3(array->toAtom())));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getLength(), 2u);
    EXPECT_EQ(get(back->toAtom(), "p"), integerAtom(3));

    // A repeated string goes as a reference the second time; the empty string never does.
    EXPECT_EQ(write3(newArray({ string("ab"), string("ab"), string(""), string("") })->toAtom()),
        (Bytes { 0x09, 0x09, 0x01, 0x06, 0x05, 'a', 'b', 0x06, 0x00, 0x06, 0x01, 0x06, 0x01 }));
}

TEST_F(AmfTest, CyclesAreReferencesAndReadBackAsTheSameObject)
{
    Atom cyclic = object({});
    set(cyclic, "self", cyclic);
    Bytes bytes = write3(cyclic);
    // The member's value 0A 00 refers to object 0, the outer object itself. The reader can resolve
    // it only if an object enters the table before its members are read.
    EXPECT_EQ(bytes, (Bytes { 0x0A, 0x0B, 0x01, 0x09, 's', 'e', 'l', 'f', 0x0A, 0x00, 0x01 }));
    Atom back = read3(bytes);
    EXPECT_EQ(get(back, "self"), back);

    Atom shared = object({});
    ArrayObject* pair = newArray({ shared, shared });
    ArrayObject* readPair = ArrayObject::asArray(read3(write3(pair->toAtom())));
    ASSERT_NE(readPair, nullptr);
    // Equal atoms mean one object in both places. Two equal but separate copies would fail here.
    EXPECT_EQ(readPair->getUintProperty(0), readPair->getUintProperty(1));
}

TEST_F(AmfTest, FunctionsAreUndefinedOrLeftOutByPosition)
{
    EXPECT_EQ(write3(someFunction()), (Bytes { 0x00 })) << "the top-level value";
    EXPECT_EQ(write3(object({ { "f", someFunction() } })), (Bytes { 0x0A, 0x0B, 0x01, 0x01 })) << "a dynamic member";
    EXPECT_EQ(write3(object({ { "u", undefinedAtom } })), (Bytes { 0x0A, 0x0B, 0x01, 0x03, 'u', 0x00, 0x01 }))
        << "undefined members are written";
    // An array whose second element is a function: a dense part of one, the function left out,
    // the later element as a member named by its index.
    EXPECT_EQ(write3(newArray({ integerAtom(1), someFunction(), integerAtom(2) })->toAtom()),
        (Bytes { 0x09, 0x03, 0x03, '2', 0x04, 0x02, 0x01, 0x04, 0x01 }));
    // The traits fix how many values a sealed object sends, so a function cannot be left out here
    // as it is among dynamic members. Something has to take its place.
    Atom record = keep(recordClass->newInstance());
    set(record, "v", someFunction());
    Bytes bytes = write3(record);
    // A sealed object has no closing empty name, so the last byte is the value of v.
    EXPECT_EQ(bytes.back(), 0x00) << "a sealed member's function value is written as undefined";
}

TEST_F(AmfTest, TypedObjectsSendTraitsOnceAndAliasesChooseTheClass)
{
    Atom first = keep(recordClass->newInstance());
    Atom second = keep(recordClass->newInstance());
    set(first, "v", integerAtom(1));
    set(second, "v", integerAtom(2));
    Bytes bytes = write3(newArray({ first, second })->toAtom());
    // 0x13 is one sealed member, not dynamic, with the traits written out: 1 * 16 + 3. The second
    // record needs only 0x01, a new object with traits reference 0, and then its value 2.
    EXPECT_EQ(bytes, (Bytes { 0x09, 0x05, 0x01, 0x0A, 0x13, 0x01, 0x03, 'v', 0x04, 0x01, 0x0A, 0x01, 0x04, 0x02 }))
        << "the second instance sends traits reference 0";

    // Without an alias the reader makes plain objects carrying the sealed members.
    ArrayObject* plain = ArrayObject::asArray(read3(bytes));
    ASSERT_NE(plain, nullptr);
    // With no class name to go by, the reader falls back to Object, and the sealed member becomes
    // an ordinary dynamic one.
    EXPECT_EQ(atomObject(plain->getUintProperty(1))->traits(), toplevel->objectClass()->ivtable()->traits());
    EXPECT_EQ(get(plain->getUintProperty(1), "v"), integerAtom(2));

    registerAlias("Rec", recordClass);
    // The array above was written before the alias existed, so the record is written again to
    // carry the name "Rec".
    Atom typed = read3(write3(first));
    EXPECT_TRUE(recordClass->isInstance(typed));
    EXPECT_EQ(get(typed, "v"), integerAtom(1));

    // An alias that names no registered class reads back as a plain Object.
    Atom unknown = read3({ 0x0A, 0x13, 0x07, 'N', 'o', 'p', 0x03, 'v', 0x04, 0x07 });
    EXPECT_EQ(atomObject(unknown)->traits(), toplevel->objectClass()->ivtable()->traits());
    EXPECT_EQ(get(unknown, "v"), integerAtom(7));
}

TEST_F(AmfTest, FailedSealedStoresAreTracedAndSkipped)
{
    registerAlias("Rec", recordClass);
    testing::internal::CaptureStdout();
    // 0x23 announces two sealed members, zz and v. Record is sealed and has no zz, so that store
    // raises an error, which the reader prints before it goes on to v.
    Atom read = read3({ 0x0A, 0x23, 0x07, 'R', 'e', 'c', 0x05, 'z', 'z', 0x03, 'v', 0x04, 0x01, 0x04, 0x02 });
    std::string trace = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(recordClass->isInstance(read));
    EXPECT_EQ(get(read, "v"), integerAtom(2)) << "the member after the failed one is set";
    EXPECT_NE(trace.find("ReferenceError"), std::string::npos) << trace;
    EXPECT_EQ(trace.back(), '\n');
}

TEST_F(AmfTest, ExternalizableObjectsShareTheTablesAndTheStreamSettings)
{
    m_calls.child = object({});
    Atom ext = keep(extClass->newInstance());
    // The sender's class is the only one that can read its private format, so without an alias
    // nothing could be read back and the write is refused.
    EXPECT_EQ(thrown([&] { write3(ext); }).id, 2004) << "an externalizable class needs an alias";

    registerAlias("Ext", extClass);
    Bytes bytes = write3(ext);
    // 0x07 marks externalizable traits, followed by the alias with its length. The child is an
    // empty object, and 0A 02 refers to object 1, since Ext itself took number 0.
    Bytes expected { 0x0A, 0x07, 0x07, 'E', 'x', 't', 0x0A, 0x0B, 0x01, 0x01, 0x0A, 0x02 };
    // 1.0 has the bits 0x3FF0000000000000, here with the lowest byte first.
    for (uint8_t byte : { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F })
        expected.push_back(byte);
    expected.push_back(0x04);
    expected.push_back(0x05);
    EXPECT_EQ(bytes, expected) << "one child and a reference; a little-endian double; still AMF3 after encoding 0";

    // Reading runs readExternal, which fills m_calls. The checks below depend on this call.
    Atom back = read3(bytes);
    EXPECT_TRUE(extClass->isInstance(back));
    EXPECT_TRUE(atomIsObject(m_calls.first));
    EXPECT_EQ(m_calls.first, m_calls.second);
    EXPECT_EQ(m_calls.number, 1.0);
    EXPECT_EQ(m_calls.last, integerAtom(5));

    // An alias of an externalizable record bound to a class that is not externalizable.
    registerAlias("Rec", recordClass);
    // The record claims to be externalizable, but Record has no readExternal to hand the stream
    // to.
    EXPECT_EQ(thrown([&] { read3({ 0x0A, 0x07, 0x07, 'R', 'e', 'c' }); }).id, 2173);
}

TEST_F(AmfTest, DynamicPropertyWriterChoosesTheMembers)
{
    // Static because the invoker captures nothing. It switches the same writer between adding a
    // member and adding none.
    static int mode = 0;
    Atom writer = keep(newObject());
    userMethod(propertyWriterMethod.value)->setInvoker([](MethodEnv* env, int32_t, Atom* argv) {
        if (mode == 1) {
            // The second argument is the output for the chosen members. The value being written is
            // not looked at, so its own member a must not appear in the bytes.
            auto* output = static_cast<DynamicPropertyOutputObject*>(atomObject(argv[2]));
            native::DynamicPropertyOutput_writeDynamicProperty(
                output, env->core()->internConstantString("x"), integerAtom(7));
        }
        return undefinedAtom;
    });
    set(writer, "writeDynamicProperties",
        keep(aotNewFunction(userEntry, propertyWriterMethod.value, nullptr, 0, 0, nullptr)->toAtom()));
    // The writer is shared by all serializers of this toplevel, AMF3 and AMF0 alike, and is taken
    // off again at the end of the test.
    native::ObjectEncoding_static_dynamicPropertyWriter_set(encodings(), atomObject(writer));
    Atom value = object({ { "a", integerAtom(1) } });
    mode = 1;
    EXPECT_EQ(write3(value), (Bytes { 0x0A, 0x0B, 0x01, 0x03, 'x', 0x04, 0x07, 0x01 }));
    mode = 0;
    EXPECT_EQ(write3(value), (Bytes { 0x0A, 0x0B, 0x01, 0x01 })) << "a writer that writes nothing";
    mode = 1;
    // The name x has a 16-bit length, 7.0 has the bits 0x401C000000000000, and an empty name
    // followed by 0x09 ends the object.
    EXPECT_EQ(write0(value), (Bytes { 0x03, 0x00, 0x01, 'x', 0x00, 0x40, 0x1C, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x09 }))
        << "in AMF0 the names are short strings";
    native::ObjectEncoding_static_dynamicPropertyWriter_set(encodings(), nullptr);
}

TEST_F(AmfTest, DatesByteArraysVectorsAndDictionaries)
{
    auto* dates = static_cast<DateClass*>(classObject(ClassNumber::Date));
    Atom date = keep(dates->newDate(86400000.0)->toAtom());
    EXPECT_EQ(write3(date), withDouble({ 0x08, 0x01 }, 86400000.0));
    // 9e15 milliseconds lies beyond the 8.64e15 that a script date can reach, so the reader must
    // make an invalid date whose time is NaN.
    Atom invalid = read3(withDouble({ 0x08, 0x01 }, 9e15));
    ASSERT_NE(dynamic_cast<DateObject*>(atomObject(invalid)), nullptr);
    EXPECT_TRUE(std::isnan(static_cast<DateObject*>(atomObject(invalid))->m_date.getTime()));

    ByteArrayObject* bytes = newByteArray({ 1, 2, 3 });
    EXPECT_EQ(write3(bytes->toAtom()), (Bytes { 0x0C, 0x07, 1, 2, 3 }));
    EXPECT_EQ(bytesOf(static_cast<ByteArrayObject*>(atomObject(read3({ 0x0C, 0x07, 1, 2, 3 })))), (Bytes { 1, 2, 3 }));

    auto* intVectors = static_cast<TypedVectorClass*>(toplevel->builtinClass(ClassNumber::Vector_int));
    Atom vector = keep(intVectors->newVector(2)->toAtom());
    atomObject(vector)->setUintProperty(1, integerAtom(-2));
    static_cast<TypedVectorObject*>(atomObject(vector))->setFixed(true);
    // 0x05 is the length 2 doubled plus one, and the byte 0x01 after it is the fixed flag. The
    // elements are plain four-byte integers, highest byte first, so -2 is FF FF FF FE.
    Bytes vectorBytes { 0x0D, 0x05, 0x01, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFE };
    EXPECT_EQ(write3(vector), vectorBytes);
    auto* readVector = dynamic_cast<IntVectorObject*>(atomObject(read3(vectorBytes)));
    ASSERT_NE(readVector, nullptr);
    EXPECT_TRUE(readVector->isFixed());
    EXPECT_EQ(readVector->getAt(1), integerAtom(-2));

    // Vector.<*>: element type "*"; Vector.<Record> with Record aliased "Rec": that alias.
    auto* anyVectors = static_cast<TypedVectorClass*>(toplevel->builtinClass(ClassNumber::Vector_object));
    Atom untyped = keep(anyVectors->newVector(1)->toAtom());
    // One element, not fixed, the type name "*", and then the element, which was never set and
    // goes as null.
    EXPECT_EQ(write3(untyped), (Bytes { 0x10, 0x03, 0x00, 0x03, '*', 0x01 }));
    registerAlias("Rec", recordClass);
    Atom typed = keep(newVectorOfLength(toplevel, recordClass, 0)->toAtom());
    EXPECT_EQ(write3(typed), (Bytes { 0x10, 0x01, 0x00, 0x07, 'R', 'e', 'c' }));
    auto* readTyped = dynamic_cast<TypedVectorObject*>(atomObject(read3(write3(typed))));
    ASSERT_NE(readTyped, nullptr);
    // The alias must lead back to the same specialised class and not just to one that behaves
    // alike.
    EXPECT_EQ(readTyped->vectorClass(), static_cast<TypedVectorObject*>(atomObject(typed))->vectorClass());

    Atom dictionary = keep(construct(ClassNumber::Dictionary, {}));
    Atom key = object({});
    atomObject(dictionary)->setAtomProperty(key, integerAtom(1));
    Atom readDictionary = read3(write3(dictionary));
    // The key is an object and is read back as a new one, so the original key would not find the
    // entry. The enumeration supplies the new key.
    atomObject(readDictionary)->nextNameIndex(0);
    Atom readKey = atomObject(readDictionary)->nextName(1);
    EXPECT_TRUE(atomIsObject(readKey));
    EXPECT_EQ(atomObject(readDictionary)->getAtomProperty(readKey), integerAtom(1));

    // This goes through ByteArray_readObject and so through the player's reader, which asks for
    // the content version. The version is set back afterwards.
    amfToplevel->version = 9;
    ByteArrayObject* stream = newByteArray({ 0x0D, 0x01, 0x00 });
    EXPECT_EQ(thrown([&] { native::ByteArray_readObject(stream); }).id, 2006) << "vectors in older content";
    amfToplevel->version = 10;
}

TEST_F(AmfTest, TruncatedAndHostileInputRaisesTheFormatsErrors)
{
    // BF FF FF FF decodes to 268435455: the low bit marks an inline value and the rest announces
    // 134217727 items. Such a count must be checked against the bytes left before memory is taken.
    // In the group with 2006, 06 02, 0A 00 and 0A 05 refer to entries of empty tables, and 0x14
    // and 0xFF are no markers.
    const struct {
        Bytes bytes;
        int32_t id;
    } cases[] = {
        { {}, 2030 },
        { { 0x04, 0x80 }, 2030 },
        { { 0x05, 0x00 }, 2030 },
        { { 0x06, 0x07, 'a' }, 2030 },
        { { 0x0C, 0xBF, 0xFF, 0xFF, 0xFF }, 2030 }, // a 256 MB byte array announced, nothing allocated
        { { 0x09, 0xBF, 0xFF, 0xFF, 0xFF }, 2030 },
        { { 0x0D, 0xBF, 0xFF, 0xFF, 0xFF, 0x00 }, 2030 },
        { { 0x10, 0xBF, 0xFF, 0xFF, 0xFF, 0x00, 0x01 }, 2030 },
        { { 0x11, 0xBF, 0xFF, 0xFF, 0xFF, 0x00 }, 2030 },
        { { 0x0A, 0xBF, 0xFF, 0xFF, 0xF3, 0x01 }, 2030 },
        { { 0x06, 0x02 }, 2006 },
        { { 0x0A, 0x00 }, 2006 },
        { { 0x0A, 0x05 }, 2006 },
        { { 0x14 }, 2006 },
        { { 0xFF }, 2006 },
        { { 0x12, 0x01 }, 2004 },
        { { 0x11, 0x03, 0x00, 0x04, 0x01, 0x04, 0x01 }, 2004 },
    };
    for (const auto& c : cases) {
        Thrown error = thrown([&] { read3(c.bytes); });
        EXPECT_EQ(error.id, c.id) << testing::PrintToString(c.bytes);
    }
}

TEST_F(AmfTest, Amf0StringsDatesArraysAndReferences)
{
    // 65535 is the longest text whose length fits in the 16 bits of the short form. One character
    // more needs the marker 0x0C and a 32-bit length, as the next case checks.
    std::string shortText(65535, 'a');
    Bytes shortBytes = write0(utf8(shortText));
    EXPECT_EQ(Bytes(shortBytes.begin(), shortBytes.begin() + 3), (Bytes { 0x02, 0xFF, 0xFF }));
    std::string longText(65536, 'a');
    Bytes longBytes = write0(utf8(longText));
    EXPECT_EQ(Bytes(longBytes.begin(), longBytes.begin() + 5), (Bytes { 0x0C, 0x00, 0x01, 0x00, 0x00 }));
    EXPECT_EQ(text(read0(longBytes)).size(), 65536u);

    {
        // The sign in such a zone string is reversed, so XXX-1 is one hour ahead of UTC. The block
        // limits the zone to the date checks.
        tapestry::test::ScopedTimeZone zone("XXX-1");
        auto* dates = static_cast<DateClass*>(classObject(ClassNumber::Date));
        Bytes date = write0(keep(dates->newDate(0.0)->toAtom()));
        Bytes expected = withDouble({ 0x0B }, 0.0);
        // The time is followed by the offset in minutes as a signed 16-bit number with its sign
        // turned: one hour ahead is -60, or FF C4.
        expected.push_back(0xFF);
        expected.push_back(0xC4);
        EXPECT_EQ(date, expected) << "60 minutes ahead of UTC";
        Atom back = read0(date);
        // The offset does not shift the time on reading: 0 comes back as 0.
        EXPECT_EQ(static_cast<DateObject*>(atomObject(back))->m_date.getTime(), 0.0);
    }

    ArrayObject* array = newArray({ integerAtom(1) });
    // The count 1 is followed by the element as a member named "0", and an empty name with 0x09
    // ends the list. The strict form below has neither names nor an end mark.
    Bytes ecma { 0x08, 0, 0, 0, 1, 0x00, 0x01, '0', 0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x09 };
    EXPECT_EQ(write0(array->toAtom()), ecma) << "the byte-stream writer never writes strict arrays";
    EXPECT_EQ(write0(array->toAtom(), true), (Bytes { 0x0A, 0, 0, 0, 1, 0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0 }));
    set(array->toAtom(), "x", integerAtom(1));
    EXPECT_EQ(write0(array->toAtom(), true)[0], 0x08) << "a named member makes it an ECMA array";
    EXPECT_EQ(atomObject(read0(ecma))->getUintProperty(0), integerAtom(1));

    Atom shared = object({});
    Atom holder = object({ { "a", shared }, { "b", shared } });
    Bytes withReference = write0(holder);
    // The holder is object 0 and the shared one is object 1, so the value of b is the marker 0x07
    // with the 16-bit index 1. The last three bytes end the holder.
    EXPECT_EQ(Bytes(withReference.end() - 9, withReference.end()),
        (Bytes { 0x00, 0x01, 'b', 0x07, 0x00, 0x01, 0x00, 0x00, 0x09 }));
    Atom back = read0(withReference);
    EXPECT_EQ(get(back, "a"), get(back, "b"));

    Atom xml = keep(construct(ClassNumber::XML, { string("<a/>") }));
    EXPECT_EQ(write0(xml), (Bytes { 0x03, 0x00, 0x00, 0x09 })) << "XML has no members to write";

    // In order: a reference to an object that was never read, a string and a strict array whose
    // 32-bit lengths exceed the input, and an object that stops after a member's name.
    const struct {
        Bytes bytes;
        int32_t id;
    } errors[] = {
        { { 0x07, 0x00, 0x05 }, 2006 },
        { { 0x0C, 0xFF, 0xFF, 0xFF, 0xFF }, 2030 },
        { { 0x0A, 0xFF, 0xFF, 0xFF, 0xFF }, 2030 },
        { { 0x03, 0x00, 0x01, 'a' }, 2030 },
    };
    for (const auto& c : errors)
        EXPECT_EQ(thrown([&] { read0(c.bytes); }).id, c.id) << testing::PrintToString(c.bytes);
    // The length is 4294967294 with no members at all, so the reader must keep it as a number and
    // not reserve elements for it.
    Atom sparse = read0({ 0x08, 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x09 });
    EXPECT_EQ(atomObject(sparse)->getLength(), 0xFFFFFFFEu) << "a declared length allocates nothing";
    EXPECT_EQ(write0(sparse, true), (Bytes { 0x08, 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x09 }))
        << "an array with holes is no strict array, even where the writer allows them";
}

TEST_F(AmfTest, ByteArraysUseThePlayersCodersByEncoding)
{
    ByteArrayObject* amf0 = newByteArray({ 0x11, 0x04, 0x01 });
    native::ByteArray_objectEncoding_set(amf0, 0);
    EXPECT_EQ(native::ByteArray_readObject(amf0), undefinedAtom) << "0x11 is not read by the byte stream";
    // Only the marker is consumed. The two bytes after it stay in the stream for the next read.
    EXPECT_EQ(amf0->buffer().position(), 1u);

    ByteArrayObject* written = newByteArray();
    native::ByteArray_objectEncoding_set(written, 0);
    // No element is present, yet the array still goes out in the ECMA form with count 0, since the
    // byte stream does not use strict arrays.
    native::ByteArray_writeObject(written, newArray({})->toAtom());
    EXPECT_EQ(bytesOf(written), (Bytes { 0x08, 0, 0, 0, 0, 0x00, 0x00, 0x09 }));

    // No encoding is set here, so the byte array uses the default, AMF3.
    ByteArrayObject* amf3 = newByteArray();
    native::ByteArray_writeObject(amf3, object({ { "a", integerAtom(1) } }));
    amf3->buffer().setPosition(0);
    EXPECT_EQ(get(native::ByteArray_readObject(amf3), "a"), integerAtom(1));
}

TEST_F(AmfTest, ObjectEncodingConstantsAndClassAliasFunctions)
{
    Atom encodingClass = lookUpClass(ClassNumber::ObjectEncoding);
    EXPECT_EQ(atomToInt32(get(encodingClass, "AMF0")), 0);
    EXPECT_EQ(atomToInt32(get(encodingClass, "AMF3")), 3);
    EXPECT_EQ(atomToInt32(get(encodingClass, "DEFAULT")), 3);

    // The package functions take the global object of their script as the receiver.
    Atom global = entryGlobal()->toAtom();
    native::lumen_net_registerClassAlias(global, core->internConstantString("R"), recordClass);
    EXPECT_EQ(native::lumen_net_getClassByAlias(global, core->internConstantString("R")), recordClass);
    // An alias that was never registered is an error here, whereas a reader that meets one in a
    // record falls back to Object.
    EXPECT_EQ(thrown([&] { native::lumen_net_getClassByAlias(global, core->internConstantString("none")); }).id, 1014);
    EXPECT_EQ(thrown([&] { native::lumen_net_registerClassAlias(global, nullptr, recordClass); }).id, 2007);
}

TEST_F(AmfTest, ObjectStreamsKeptPastTheirCallAreDetached)
{
    // Declared outside the block so that it outlives the buffer and the serializer it writes to.
    ObjectOutputObject* output;
    {
        ByteArrayBuffer buffer(toplevel);
        AmfSerializer writer(toplevel, &buffer);
        output = keep(ObjectOutputObject::create(toplevel, &writer));
        native::ObjectOutput_writeByte(output, 7);
        EXPECT_EQ(buffer.length(), 1u);
        // Refused settings raise errors while the stream is still attached: an unknown byte order
        // or an encoding other than the known ones gives 2008, and a null string gives 2007.
        EXPECT_EQ(
            thrown([&] { native::ObjectOutput_endian_set(output, core->internConstantString("middle")); }).id, 2008);
        EXPECT_EQ(thrown([&] { native::ObjectOutput_objectEncoding_set(output, 1); }).id, 2008);
        EXPECT_EQ(thrown([&] { native::ObjectOutput_writeUTF(output, nullptr); }).id, 2007);
        // This has to come before the block ends, because the serializer and its buffer are
        // destroyed there and the stream must not reach them afterwards.
        output->detach();
    }
    EXPECT_EQ(thrown([&] { native::ObjectOutput_writeByte(output, 7); }).id, 2030);
    // An input created without a reader acts like one that was detached: reads raise the
    // end-of-input error.
    ObjectInputObject* input = keep(ObjectInputObject::create(toplevel, nullptr));
    EXPECT_EQ(thrown([&] { native::ObjectInput_readByte(input); }).id, 2030);
}

// Values written by an independent AMF codec (tests/fixtures/amf/makeAmfFixture.js): every item
// reads back to the same value, and where the format leaves no choice our writer writes the same
// bytes.
TEST_F(AmfTest, IndependentCodecsBytesReadToTheSameValues)
{
    // AMF0 dates carry the local offset, so the zone is fixed to keep the written bytes the same
    // on every machine.
    tapestry::test::ScopedTimeZone zone("UTC");
    std::ifstream file(TAPESTRY_AMF_FIXTURE);
    ASSERT_TRUE(file.good());
    std::string line;
    int items = 0;
    while (std::getline(file, line)) {
        // Tabs separate the encoding, the exact flag, the bytes in hexadecimal and the expected
        // value. The last field takes the rest of the line.
        std::istringstream fields(line);
        std::string encoding, exact, hex, expected;
        std::getline(fields, encoding, '\t');
        std::getline(fields, exact, '\t');
        std::getline(fields, hex, '\t');
        std::getline(fields, expected);
        Bytes bytes;
        // Two digits make one byte: "0A" gives 10. The condition stops before a single digit left
        // over at the end.
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        bool amf3 = encoding == "3";
        Atom value = keep(amf3 ? read3(bytes) : read0(bytes));
        // As the second argument of stringify, this list selects the members and fixes their
        // order, so the text does not depend on the order of enumeration. A fixture item with a
        // member of another name would need that name added here.
        Atom names = newArray({ string("a"), string("b"), string("c"), string("v") })->toAtom();
        // Dates are marked with D and their time in milliseconds, for example D0, and are compared
        // as numbers. All other values are compared as JSON text.
        if (expected[0] == 'D') {
            auto* date = dynamic_cast<DateObject*>(atomObject(value));
            ASSERT_NE(date, nullptr) << line;
            EXPECT_EQ(date->m_date.getTime(), std::stod(expected.substr(1))) << line;
        } else {
            EXPECT_EQ(text(callStatic(ClassNumber::JSON, "stringify", { value, names })), expected) << line;
        }
        // Set for items whose bytes the format fully determines. Strict arrays are allowed here,
        // unlike in the byte stream's writer.
        if (exact == "1") {
            EXPECT_EQ(amf3 ? write3(value) : write0(value, true), bytes) << line;
        }
        ++items;
    }
    // A fixture without lines would otherwise pass without a single comparison.
    EXPECT_GT(items, 0);
}

} // namespace
} // namespace mvmplus::builtin
