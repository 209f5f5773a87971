/*
 * Checks AMF3 writing and reading byte for byte, along with the buffered writer, the values and
 * the cycle groups. Most tests spell out the encoded bytes with bytesOf, then compare them with
 * what a stream wrote or read them through an AmfByteStream placed at position 0. The AmfContext
 * holds the reference tables, so a test takes a new one to start numbering afresh and keeps one to
 * watch marks and rollbacks. The last test passes the writer's output to a separate codec under
 * node.
 */
#include "runtime/telemetry/Amf3.h"
#include "tests/support/RemotingGateway.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using Bytes = std::vector<uint8_t>;

// Takes ints so that a list can mix numbers and character literals without narrowing errors; each
// is cut to its low 8 bits.
Bytes bytesOf(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

// Adds the bare characters with neither length nor terminator, so the caller pushes the length
// header first.
void append(Bytes& out, const char* text) { out.insert(out.end(), text, text + std::strlen(text)); }

Bytes written(AmfByteStream& stream) { return Bytes(stream.bytes(), stream.bytes() + stream.length()); }

// A static record class of the stream: sealed, never freed, not dynamic.
class RecordClass final : public AmfClass {
public:
    RecordClass(const char* name, std::vector<const char*> members)
        : m_name(name)
        , m_members(std::move(members))
    {
    }
    void* createInstance(void*) override { return nullptr; }
    const char* className() const override { return m_name; }
    int32_t memberCount() const override { return static_cast<int32_t>(m_members.size()); }
    const char* memberName(int32_t i) const override
    {
        // An index outside the members gives null instead of reading past the vector.
        return i >= 0 && i < memberCount() ? m_members[static_cast<size_t>(i)] : nullptr;
    }
    bool isDynamic() const override { return false; }
    bool ownedByRegistry() const override { return false; }
    bool isTransient() const override { return false; }

private:
    // Only the pointers are kept, not the characters, so the names passed in must outlive the
    // class; the one below uses literals.
    const char* m_name;
    std::vector<const char*> m_members;
};

RecordClass s_valueClass(".value", { "name", "value" });

class ValueRecord final : public AmfObject {
public:
    ValueRecord(const char* name, const char* value)
        : m_name(name)
        , m_value(value)
    {
    }
    AmfClass* amfClass() override { return &s_valueClass; }
    // Sealed values carry no names of their own, so the order here has to match the member list of
    // s_valueClass.
    void writeSealedMembers(Amf3Writer& writer) override
    {
        writer.writeString(m_name);
        writer.writeString(m_value);
    }
    bool isTransient() const override { return true; }

private:
    const char* m_name;
    const char* m_value;
};

// The first record of a stream sends its traits and names inline; the next one refers to them.
TEST(Amf3Writer, StreamRecordsSendTraitsAndNamesOnceThenAsReferences)
{
    Bytes sent;
    Amf3BufferedWriter writer(
        std::make_shared<AmfContext>(), [&](const uint8_t* b, size_t n) { sent.insert(sent.end(), b, b + n); });
    ValueRecord first(".tlm.version", "3,2");
    writer.writeObject(&first);
    // 0x0A marks an object. 0x23 is 2 members shifted left by 4, plus 3 for an object and traits
    // that are both inline. 0x0D is (6 << 1) | 1, an inline string of 6 characters.
    Bytes expected = bytesOf({ 0x0A, 0x23, 0x0D });
    append(expected, ".value");
    expected.push_back(0x09);
    append(expected, "name");
    expected.push_back(0x0B);
    append(expected, "value");
    // 0x06 marks a string and 0x19 is (12 << 1) | 1, the length of ".tlm.version". The 0x07
    // further down is (3 << 1) | 1 for "3,2".
    expected.insert(expected.end(), { 0x06, 0x19 });
    append(expected, ".tlm.version");
    expected.insert(expected.end(), { 0x06, 0x07 });
    append(expected, "3,2");
    ASSERT_EQ(Bytes(writer.buffer(), writer.buffer() + writer.used()), expected);
    EXPECT_EQ(writer.completedValues(), 1);

    ValueRecord second(".tlm.version", "");
    writer.writeObject(&second);
    // Takes only what the second record added; the buffer still starts with the first one.
    Bytes tail(writer.buffer() + expected.size(), writer.buffer() + writer.used());
    // traits reference 0, the name as string reference 3 (after .value, name, value), empty text.
    EXPECT_EQ(tail, bytesOf({ 0x0A, 0x01, 0x06, 0x06, 0x06, 0x01 }));
}

TEST(Amf3Writer, ScalarsAndU29)
{
    struct Case {
        std::function<void(Amf3Writer&)> write;
        Bytes bytes;
    };
    // Integers have 29 bits, from -2^28 to 2^28 - 1, and anything outside goes out as a double:
    // 268435456 is 2^28 and takes marker 5, while -2^28 still fits marker 4. The first three bytes
    // carry 7 bits each and a fourth carries 8. So 128 becomes 0x81 0x00, and 0x200000 is the
    // first value to need four bytes. A null string is written as null, not as an empty string.
    const std::vector<Case> cases = {
        { [](Amf3Writer& w) { w.writeInt(-1); }, bytesOf({ 4, 0xFF, 0xFF, 0xFF, 0xFF }) },
        { [](Amf3Writer& w) { w.writeInt(268435456); }, bytesOf({ 5, 0x41, 0xB0, 0, 0, 0, 0, 0, 0 }) },
        { [](Amf3Writer& w) { w.writeUInt(0x0fffffff); }, bytesOf({ 4, 0xBF, 0xFF, 0xFF, 0xFF }) },
        { [](Amf3Writer& w) { w.writeUnsigned64(1u << 28); }, bytesOf({ 5, 0x41, 0xB0, 0, 0, 0, 0, 0, 0 }) },
        { [](Amf3Writer& w) { w.writeSigned64(-(int64_t(1) << 28)); }, bytesOf({ 4, 0xC0, 0x80, 0x80, 0x00 }) },
        { [](Amf3Writer& w) { w.writeU29(127); }, bytesOf({ 0x7F }) },
        { [](Amf3Writer& w) { w.writeU29(128); }, bytesOf({ 0x81, 0x00 }) },
        { [](Amf3Writer& w) { w.writeU29(0x3fff); }, bytesOf({ 0xFF, 0x7F }) },
        { [](Amf3Writer& w) { w.writeU29(0x4000); }, bytesOf({ 0x81, 0x80, 0x00 }) },
        { [](Amf3Writer& w) { w.writeU29(0x1fffff); }, bytesOf({ 0xFF, 0xFF, 0x7F }) },
        { [](Amf3Writer& w) { w.writeU29(0x200000); }, bytesOf({ 0x80, 0xC0, 0x80, 0x00 }) },
        { [](Amf3Writer& w) { w.writeString(""), w.writeString(""); }, bytesOf({ 6, 1, 6, 1 }) },
        { [](Amf3Writer& w) { w.writeString(nullptr); }, bytesOf({ 1 }) },
        { [](Amf3Writer& w) { w.writeValue(AmfValue::undefined()); }, bytesOf({ 1 }) },
        { [](Amf3Writer& w) { w.writeString("ab"), w.writeString("ab"); }, bytesOf({ 6, 5, 'a', 'b', 6, 0 }) },
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // A new context for each case, so strings written by one case cannot turn into references
        // in the next.
        AmfByteStream stream(std::make_shared<AmfContext>());
        cases[i].write(stream);
        EXPECT_EQ(written(stream), cases[i].bytes) << "case " << i;
    }
    // The empty string never took an index: "x" after two of them is index 0.
    AmfByteStream stream(std::make_shared<AmfContext>());
    stream.writeString("");
    stream.writeString("x");
    stream.writeString("x");
    EXPECT_EQ(written(stream), bytesOf({ 6, 1, 6, 3, 'x', 6, 0 }));
}

TEST(Amf3BufferedWriter, CapacityRuleAndLargeWritesReachTheSinkWhole)
{
    std::vector<size_t> pieces;
    // The sink notes only the sizes, because the test is about where the output is cut.
    Amf3BufferedWriter writer(std::make_shared<AmfContext>(), [&](const uint8_t*, size_t n) { pieces.push_back(n); });
    EXPECT_EQ(writer.capacity(), 1024u);
    // Requests are held between 256 and 1048576 bytes: 10 is raised to the lower bound and 5000000
    // is cut to the upper.
    writer.setRequestedLength(10);
    EXPECT_EQ(writer.capacity(), 256u);
    writer.setRequestedLength(5000000);
    EXPECT_EQ(writer.capacity(), 1048576u);
    writer.setRequestedLength(256);
    Bytes small(100, 1), large(300, 2);
    writer.write(small.data(), small.size());
    // 300 bytes can never fit in 256. The 100 waiting bytes have to leave first to keep the order,
    // and the large write then goes to the sink in one piece.
    writer.write(large.data(), large.size());
    EXPECT_EQ(pieces, (std::vector<size_t> { 100, 300 }));
    EXPECT_EQ(writer.used(), 0u);
    writer.write(small.data(), small.size());
    writer.write(small.data(), small.size());
    // Two writes fill 200 of 256 bytes and the third would make 300, so the 200 are sent as the
    // third piece and the last 100 stay in the buffer.
    writer.write(small.data(), small.size());
    EXPECT_EQ(pieces.size(), 3u);
    EXPECT_EQ(writer.used(), 100u);
}

TEST(AmfValue, EqualityHashAndDictionaryKeys)
{
    EXPECT_EQ(AmfValue::undefined(), AmfValue::null());
    // Values that compare equal must hash equal, or a lookup by hash would miss them.
    EXPECT_EQ(AmfValue::undefined().hash(), AmfValue::null().hash());
    // Equality includes the kind: the integer 1 and the number 1.0 differ although their numeric
    // value is the same.
    EXPECT_FALSE(AmfValue::integer(1) == AmfValue::number(1.0));
    EXPECT_EQ(AmfValue::text("a"), AmfValue::text("a"));

    auto* dictionary = new AmfDictionary(0, false);
    // The dictionary is never deleted by hand; this value holds it for the rest of the test.
    AmfValue held = AmfValue::object(dictionary);
    // Two buffers with the same text show that keys are compared by content and not by address.
    // The second set therefore replaces the value and the count stays 1.
    std::string one = "key", two = "key";
    dictionary->set(AmfValue::text(one.c_str()), AmfValue::integer(1));
    dictionary->set(AmfValue::text(two.c_str()), AmfValue::integer(2));
    EXPECT_EQ(dictionary->count(), 1);
    EXPECT_EQ(dictionary->get(AmfValue::text("key"))->asInt(), 2);
}

TEST(AmfByteStream, ViewsDropWhatDoesNotFitAndOwnersGrow)
{
    uint8_t memory[4] = {};
    // A view over caller memory cannot grow. With room for 0 bytes the write is dropped whole and
    // the length stays 0, whereas the owner below grows to the 10 bytes it needs.
    AmfByteStream view(std::make_shared<AmfContext>(), memory, 0);
    Bytes ten(10, 7);
    view.write(ten.data(), ten.size());
    EXPECT_EQ(view.length(), 0u);
    AmfByteStream owner(std::make_shared<AmfContext>());
    owner.write(ten.data(), ten.size());
    EXPECT_EQ(owner.capacity(), 10u);
    EXPECT_EQ(owner.length(), 10u);
}

// Decodes one value and hands back the stream's error code, 0 on success. The stream and the
// copied input are gone when this returns, so the value may not depend on either.
AmfValue readOne(const Bytes& input, int32_t& error, std::shared_ptr<AmfContext> context = nullptr)
{
    Bytes copy = input;
    AmfByteStream stream(context ? context : std::make_shared<AmfContext>(), copy.data(), copy.size());
    stream.setReadPosition(0);
    AmfValue value;
    stream.readValue(value);
    error = stream.error();
    return value;
}

TEST(Amf3Reader, ErrorsAndIntegers)
{
    int32_t error;
    // After the string marker, 0 has its low bit clear and so means reference 0, but the table is
    // still empty.
    readOne(bytesOf({ 6, 0 }), error);
    EXPECT_EQ(error, kAmfMalformed) << "a string reference before any string";
    readOne(bytesOf({ 0x12 }), error);
    EXPECT_EQ(error, kAmfMalformed) << "a marker above 17";
    // 0x81 has its high bit set and promises another length byte that is not there. That is short
    // input, which more data could cure, and not malformed input.
    readOne(bytesOf({ 6, 0x81 }), error);
    EXPECT_EQ(error, kAmfShortInput);

    // All 29 bits are set. Read as signed this is -1; read as unsigned it is 2^29 - 1, or
    // 536870911.
    Bytes minusOne = bytesOf({ 4, 0xFF, 0xFF, 0xFF, 0xFF });
    AmfByteStream stream(std::make_shared<AmfContext>(), minusOne.data(), minusOne.size());
    stream.setReadPosition(0);
    int32_t asInt = 0;
    EXPECT_TRUE(stream.readInt(asInt));
    EXPECT_EQ(asInt, -1);
    stream.setReadPosition(0);
    uint32_t asUInt = 0;
    EXPECT_TRUE(stream.readUInt(asUInt));
    EXPECT_EQ(asUInt, 536870911u);
    stream.setReadPosition(0);
    double d;
    EXPECT_FALSE(stream.readDouble(d));
    EXPECT_EQ(stream.error(), kAmfMalformed);
    // A caller that wants to try another type after a refusal has to set the position back itself.
    EXPECT_EQ(stream.readPosition(), 1u) << "the refused marker is consumed";
}

TEST(Amf3Reader, ShortByteArrayFailsAndRollsBack)
{
    auto context = std::make_shared<AmfContext>();
    // The string "a" is complete. The byte array announces 0x0B, that is 5 bytes, but only 2
    // follow.
    Bytes input = bytesOf({ 6, 3, 'a', 0x0C, 0x0B, 1, 2 });
    AmfByteStream stream(context, input.data(), input.size());
    stream.setReadPosition(0);
    AmfValue value;
    ASSERT_TRUE(stream.readValue(value));
    // Marked after the first value, so a rollback drops what the failed read entered and keeps the
    // string "a".
    context->references->mark();
    size_t position = stream.readPosition();
    EXPECT_FALSE(stream.readValue(value));
    EXPECT_EQ(stream.error(), kAmfShortInput);
    // Tables, error and position are put back together, as a caller would do before reading the
    // value again with more data. The counts below show the byte array gone and the string still
    // there.
    context->references->rollback();
    stream.resetError();
    stream.setReadPosition(position);
    EXPECT_EQ(context->references->objectCount(), 0u);
    EXPECT_EQ(context->references->stringCount(), 1u);
}

// An array holding itself decodes into a cycle group, freed when its last outside reference goes
// (ASan's leak check sees the rest).
TEST(Amf3Reader, SelfContainingArrayBecomesACycleGroup)
{
    auto context = std::make_shared<AmfContext>();
    // An array with 2 dense elements (5 is (2 << 1) | 1), an empty string that ends the named
    // part, then a reference to object 0, which is the array itself, and the string "x".
    Bytes input = bytesOf({ 9, 5, 1, 9, 0, 6, 3, 'x' });
    AmfValue value;
    {
        AmfByteStream stream(context, input.data(), input.size());
        stream.setReadPosition(0);
        ASSERT_TRUE(stream.readValue(value)) << stream.error();
    }
    auto* array = static_cast<AmfArray*>(value.asObject());
    ASSERT_NE(array, nullptr);
    ASSERT_NE(array->group(), nullptr);
    EXPECT_EQ(array->denseCount(), 2);
    // The context's object table refers to the array from outside too. Once it is cleared, only
    // value is left and the group's count is 1; the array's reference to itself is not in it.
    context->references->clearObjects();
    EXPECT_EQ(array->group()->count(), 1);

    // Written out again: the inner element is a reference to the array itself.
    AmfByteStream out(std::make_shared<AmfContext>());
    out.writeValue(value);
    EXPECT_EQ(written(out), input);
}

TEST(Amf3Reader, UnknownClassKeepsSealedValuesAndRegisteredClassesInstantiate)
{
    // Object "P" with sealed x, y and dynamic z.
    Bytes input = bytesOf({ 0x0A, 0x2B, 3, 'P', 3, 'x', 3, 'y', 4, 1, 4, 2, 3, 'z', 6, 3, 'q', 1 });
    int32_t error;
    AmfValue value = readOne(input, error);
    ASSERT_EQ(error, 0);
    auto* object = dynamic_cast<AmfDynamicObject*>(value.asObject());
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->amfClass()->className(), "P");
    EXPECT_EQ(object->sealedValue("x")->asInt(), 1);
    EXPECT_EQ(object->sealedValue("y")->asInt(), 2);
    ASSERT_EQ(object->dynamicNames().size(), 1u);
    EXPECT_STREQ(object->dynamicValues()[0].asText(), "q");

    AmfByteStream out(std::make_shared<AmfContext>());
    out.writeValue(value);
    // Matching bytes show that the class name, the dynamic flag and the member order all survive
    // for a class nobody registered.
    EXPECT_EQ(written(out), input);
}

TEST(Amf3Reader, CopyValuesRoundTripsEveryKind)
{
    // date, xml doc, byte array, int vector, object vector without type, dictionary, undefined.
    Bytes input = bytesOf({ 8, 1, 0x40, 0, 0, 0, 0, 0, 0, 0, //
        7, 3, 'a', //
        12, 5, 9, 8, //
        13, 5, 0, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, //
        16, 3, 1, 3, '*', 4, 5, //
        17, 3, 0, 6, 3, 'k', 5, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0 });
    // The stream works on a copy, so input stays untouched for the comparison.
    Bytes copy = input;
    AmfByteStream in(std::make_shared<AmfContext>(), copy.data(), copy.size());
    in.setReadPosition(0);
    AmfByteStream out(std::make_shared<AmfContext>());
    EXPECT_EQ(in.copyValues(out, 6), 6) << in.error();
    EXPECT_EQ(written(out), input);

    // Tested apart from the others because it does not come back unchanged: the undefined marker 0
    // is written as the null marker 1.
    Bytes undefined = bytesOf({ 0 });
    AmfByteStream in2(std::make_shared<AmfContext>(), undefined.data(), 1);
    in2.setReadPosition(0);
    AmfByteStream out2(std::make_shared<AmfContext>());
    EXPECT_EQ(in2.copyValues(out2, 1), 1);
    EXPECT_EQ(written(out2), bytesOf({ 1 }));
}

// Members of a cycle group are not freed one by one: all of them go when the group's count of
// outside references reaches 0, and references between members never count.
TEST(AmfCycleGroup, MembersAreFreedTogetherWhenTheLastOutsideReferenceGoes)
{
    // Static because a local struct's destructor cannot reach an ordinary local. It is reset below
    // so that a repeated run in one process starts from 0.
    static int s_destroyed;
    struct Counted : AmfObject {
        ~Counted() override { ++s_destroyed; }
        AmfValue peer;
    };
    s_destroyed = 0;
    auto* a = new Counted;
    auto* b = new Counted;
    // One outside reference for each member. After activate the group's count is the sum of these,
    // 2, and the two peer references are not in it.
    a->addRef();
    b->addRef();
    auto* group = new AmfCycleGroup;
    group->add(a);
    group->add(b);
    a->peer = AmfValue::object(b); // while building: the group's own reference
    b->peer = AmfValue::object(a);
    group->activate();
    EXPECT_EQ(group->count(), 2);
    // This was the only outside reference to a, yet a stays alive because b still leads to it; the
    // group's count goes from 2 to 1.
    a->release();
    EXPECT_EQ(s_destroyed, 0);
    b->release();
    EXPECT_EQ(s_destroyed, 2);
}

// Dictionaries whose entries refer back to the dictionary being read, and to members already
// finished, end in one group that a short read rolls back without touching freed objects.
TEST(Amf3Reader, BackReferencesInDictionariesRollBackCleanly)
{
    auto context = std::make_shared<AmfContext>();
    // outer dict (2 entries): key undefined -> inner dict (1 entry: key ref outer -> value ref inner),
    // then key ref inner -> a value cut short.
    Bytes input = bytesOf({ 17, 5, 0, 0, 17, 3, 0, 17, 0, 17, 2, 17, 2, 6, 9 });
    AmfByteStream stream(context, input.data(), input.size());
    stream.setReadPosition(0);
    context->references->mark();
    AmfValue value;
    EXPECT_FALSE(stream.readValue(value));
    EXPECT_EQ(stream.error(), kAmfShortInput);
    // Needed before the context is used again: the next input counts on the outer dictionary being
    // object 0 once more.
    context->references->rollback();
    EXPECT_EQ(context->references->objectCount(), 0u);

    // The same bytes with the last string complete, so the read succeeds and the group is really
    // formed.
    Bytes whole = bytesOf({ 17, 5, 0, 0, 17, 3, 0, 17, 0, 17, 2, 17, 2, 6, 3, 'v' });
    AmfByteStream again(context, whole.data(), whole.size());
    again.setReadPosition(0);
    ASSERT_TRUE(again.readValue(value)) << again.error();
    auto* outer = static_cast<AmfDictionary*>(value.asObject());
    ASSERT_NE(outer->group(), nullptr);
    EXPECT_EQ(outer->count(), 2);
    context->references->clearObjects();
}

// Two lower-case digits for each byte, high half first: 0x0A becomes "0a".
std::string hexOf(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

using test::globalNodeModules;

// Every kind the writer makes, decoded by an independent codec under node to the same values.
// That codec misreads four-byte U29 integers (so the integers here stay below 2^21) and cannot read
// arrays, byte arrays or dynamic members, which the reader's own round trips cover.
TEST(Amf3Writer, ValuesDecodeAlikeInAnIndependentCodec)
{
    const std::string modules = globalNodeModules();
    // A machine without node or the codec skips the test instead of failing it.
    if (::access("/usr/bin/node", X_OK) != 0
        || ::access((modules + "/@astronautlabs/amf/package.json").c_str(), R_OK) != 0)
        GTEST_SKIP() << "node or @astronautlabs/amf is not installed (scripts/setup)";
    struct Case {
        std::function<void(Amf3Writer&)> write;
        const char* json;
    };
    const std::vector<Case> cases = {
        { [](Amf3Writer& w) {
             // The record lives only inside the lambda; that is enough, because its bytes are
             // already in the stream when the lambda returns.
             ValueRecord r(".tlm.version", "3,2");
             w.writeObject(&r);
         },
            R"({"name":".tlm.version","value":"3,2"})" },
        { [](Amf3Writer& w) { w.writeInt(5); }, "5" },
        { [](Amf3Writer& w) { w.writeUInt(200000); }, "200000" },
        { [](Amf3Writer& w) { w.writeInt(268435456); }, "268435456" },
        { [](Amf3Writer& w) { w.writeDouble(1.5); }, "1.5" },
        { [](Amf3Writer& w) { w.writeString("\xc3\xa9\xe2\x82\xac"); }, "\"\xc3\xa9\xe2\x82\xac\"" },
        { [](Amf3Writer& w) { w.writeBool(true); }, "true" },
        { [](Amf3Writer& w) {
             // 86400000 milliseconds are exactly one day after the epoch.
             AmfDate d(86400000);
             w.writeDate(&d);
         },
            "\"1970-01-02T00:00:00.000Z\"" },
        { [](Amf3Writer& w) {
             // 0x23 lacks the dynamic bit that 0x2B has in the reader test, because the codec
             // cannot read dynamic members. The value is decoded first and then written again, so
             // this case passes through both reader and writer.
             Bytes in = bytesOf({ 0x0A, 0x23, 3, 'P', 3, 'x', 3, 'y', 4, 1, 6, 3, 'q' });
             AmfByteStream s(std::make_shared<AmfContext>(), in.data(), in.size());
             s.setReadPosition(0);
             AmfValue v;
             s.readValue(v);
             w.writeValue(v);
         },
            R"({"x":1,"y":"q"})" },
        { [](Amf3Writer& w) {
             AmfVector v(kAmfIntVector, false);
             v.ints = { 3, -4 };
             w.writeIntVector(&v);
         },
            "[3,-4]" },
    };
    // One node process serves all cases, each adding its bytes as an argument. Hex digits need no
    // quoting in the shell.
    std::string command
        = "NODE_PATH=\"" + modules + "\" /usr/bin/node '" TAPESTRY_SOURCE_DIR "/tests/fixtures/amf/decodeAmf3.js'";
    for (const Case& c : cases) {
        AmfByteStream stream(std::make_shared<AmfContext>());
        c.write(stream);
        command += " " + hexOf(written(stream));
    }
    std::vector<std::string> lines;
    // If the process cannot be started, lines stays empty and the size check below fails.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::string line;
        for (int ch; (ch = std::fgetc(pipe)) != EOF;) {
            // A line counts only when its newline arrives, so trailing text without one is not
            // compared.
            if (ch == '\n')
                lines.push_back(std::move(line)), line.clear();
            else
                line.push_back(char(ch));
        }
        pclose(pipe);
    }
    // Fatal, because the loop below indexes lines by case number. The first line is shown as it
    // may hold the script's own message.
    ASSERT_EQ(lines.size(), cases.size()) << (lines.empty() ? "" : lines[0]);
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(lines[i], cases[i].json) << "case " << i;
}

} // namespace
} // namespace tapestry
