/*
 * Checks the AMF0 codec and the byte buffer beneath it. One class works in both directions: a
 * codec built without input writes script values into its buffer, and one built over bytes fills
 * the value passed to the same writeValue call and returns the marker it met. Most tests make
 * values in a test player, compare the written bytes as hex text and read them back through a
 * second codec. Object references are numbered within one message, so the flag that ends a message
 * decides whether a later value may refer to an earlier object.
 */
#include "runtime/rtmp/Amf0Codec.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/LegacyDate.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace mvmplus {
namespace {

using tapestry::ScriptAtom;
using tapestry::ScriptObject;
using tapestry::test::ClassicFixture;
using tapestry::test::ClassicTestPlayer;
using Bytes = std::vector<uint8_t>;

// Writes one value as a complete message. The bytes are copied out because the buffer belongs to
// the codec, which ends with this function.
Bytes written(ClassicTestPlayer& player, ScriptAtom value, bool strictArrays = false)
{
    Amf0Codec codec(player.collector(), player, strictArrays);
    codec.writeValue(&value, true);
    return Bytes(codec.buffer().data(), codec.buffer().data() + codec.buffer().length());
}

// Two lower-case digits per byte, high half first; the expected texts are compared as strings and
// must use the same case.
std::string hexOf(const Bytes& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

TEST(Amf0ByteBuffer, ReadsPastTheEndGiveZerosAndTheErrorFlag)
{
    const uint8_t three[] = { 1, 2, 3 };
    ByteBuffer reader(three, 3);
    EXPECT_EQ(reader.readU32(), 0u);
    EXPECT_TRUE(reader.error());
    // The position moves on by the full width of the failed read, past the 3 bytes there are.
    EXPECT_EQ(reader.position(), 4);

    const uint8_t longText[] = { 0, 9, 'a', 'b' };
    ByteBuffer strings(longText, 4);
    // The two-byte length says 9 but only 2 bytes follow, so the text is empty. It is still an
    // allocated string that the caller must release with delete[].
    char* text = strings.readString(2);
    EXPECT_STREQ(text, "");
    delete[] text;
    EXPECT_TRUE(strings.error());

    ByteBuffer writer;
    writer.writeU16(0x1234);
    writer.writeDouble(1.5);
    ByteBuffer back(writer.data(), writer.length());
    EXPECT_EQ(back.readU16(), 0x1234);
    EXPECT_EQ(back.readDouble(), 1.5);
    EXPECT_FALSE(back.error());
    // Growth: 256 bytes at first, doubling.
    EXPECT_EQ(writer.capacity(), 256);
    std::vector<uint8_t> block(300, 7);
    // 2 + 8 bytes are in the buffer already; 300 more make 310, which passes 256 and fits in 512.
    writer.writeBytes(block.data(), 300);
    EXPECT_EQ(writer.capacity(), 512);
}

TEST(Amf0ByteBuffer, RecordHeadersShortLongAndRepairedWhenTooLong)
{
    struct Case {
        bool longForm;
        uint32_t body;
        uint32_t header;
    } cases[] = {
        { false, 62, 2 },
        { false, 63, 6 }, // would not fit the short form: written long
        { true, 100, 6 },
        { false, 0, 2 },
    };
    for (const Case& c : cases) {
        ByteBuffer writer;
        writer.beginRecord(1, c.longForm);
        std::vector<uint8_t> body(c.body, 0x5a);
        writer.writeBytes(body.data(), c.body);
        // The body length is known only here. When a short header was begun but the body has 63
        // bytes, the 2-byte header has to become a 6-byte one ahead of a body already written, 69
        // bytes in all.
        writer.endRecord();
        EXPECT_EQ(writer.length(), c.header + c.body);
        ByteBuffer reader(writer.data(), writer.length());
        int32_t tag = 0;
        uint32_t length = 0;
        ASSERT_TRUE(reader.readRecordHeader(&tag, &length));
        EXPECT_EQ(tag, 1);
        EXPECT_EQ(length, c.body);
        EXPECT_EQ(reader.data()[reader.position()], c.body ? 0x5a : reader.data()[reader.position()]);
    }
}

TEST(Amf0Codec, StringsSwitchToTheLongMarkerAtSixtyFourKilobytes)
{
    ClassicFixture f;
    // 65535 is the largest length that two bytes can hold. Up to there a string costs a marker (2)
    // and a two-byte length, 3 bytes; one character more takes marker 12 and a four-byte length, 5
    // bytes.
    for (size_t size : { size_t(65535), size_t(65536) }) {
        std::string text(size, 'x');
        Bytes bytes = written(f.player, tapestry::stringAtom(f.player, text.c_str()));
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes[0], size == 65535 ? 2 : 12);
        EXPECT_EQ(bytes.size(), size + (size == 65535 ? 3 : 5));
    }
}

TEST(Amf0Codec, AWrappedValueWithoutTheScriptVmGoesAsUnsupported)
{
    // The member keeps its place in the message: the next member and the end follow in order.
    ClassicFixture f;
    ScriptObject* wrapped = f.player.object();
    wrapped->setKind(ScriptObject::kWrappedObject);
    ScriptObject* holder = f.player.object();
    tapestry::SetMemberByName(holder, "w", tapestry::objectAtom(wrapped), 0);
    tapestry::SetMemberByName(holder, "n", f.player.integer(1), 0);
    Bytes bytes = written(f.player, tapestry::objectAtom(holder));
    // Marker 3 opens the object, "w" gets the bare marker 13, "n" is marker 0 with the double 1.0,
    // and an empty name followed by 9 closes the object.
    EXPECT_EQ(hexOf(bytes),
        "03000177"
        "0d"
        "00016e003ff0000000000000"
        "000009");
    Amf0Codec reader(f.player.collector(), f.player, false, bytes.data(), static_cast<uint32_t>(bytes.size()));
    ScriptAtom value;
    reader.writeValue(&value, true);
    EXPECT_FALSE(reader.buffer().error());
    ASSERT_NE(tapestry::objectOf(value), nullptr);
    EXPECT_EQ(f.player.member(tapestry::objectOf(value), "n"), f.player.integer(1));
}

TEST(Amf0Codec, AnObjectHoldingItselfIsAReferenceAndReadsBackToItself)
{
    ClassicFixture f;
    ScriptObject* object = f.player.object();
    SetMemberByName(object, "self", tapestry::objectAtom(object), 0);
    Bytes bytes = written(f.player, tapestry::objectAtom(object));
    EXPECT_EQ(hexOf(bytes), "03000473656c66070000000009") << "marker 3, member self = marker 7 index 0";

    Amf0Codec reader(f.player.collector(), f.player, false, bytes.data(), static_cast<uint32_t>(bytes.size()));
    ScriptAtom value;
    // The return value is the marker of the value read, 3 for a plain object.
    EXPECT_EQ(reader.writeValue(&value, true), 3);
    ScriptObject* read = tapestry::objectOf(value);
    ASSERT_NE(read, nullptr);
    // The reference arrives while the object is still being read, so the reader has to number an
    // object before it reads its members; otherwise index 0 would name nothing yet.
    EXPECT_EQ(tapestry::objectOf(f.player.member(read, "self")), read);
    EXPECT_FALSE(reader.buffer().error());
    // The ended message has emptied the reference table.
    EXPECT_EQ(reader.referenceCount(), 0u);
}

TEST(Amf0Codec, ObjectsNumberedBeyondSixteenBitsAreWrittenAgainInFull)
{
    // The array is object 0 and its elements 1 to 65536; "last" names element 65535 (object
    // 65536) once more and "first" element 0 (object 1).
    ClassicFixture f;
    ScriptObject* array = f.player.array();
    f.fixture.rooted[0] = array;
    array->incrementRef();
    // One element more than 65535, so that the last one gets number 65536. A reference has two
    // bytes for its number, and 65536 cut to two bytes is 0, the number of the array itself.
    constexpr int32_t kCount = 65536;
    for (int32_t i = 0; i < kCount; ++i) {
        ScriptObject* element = f.player.object();
        // Every element carries its own index, which later tells which element a copy was made
        // from.
        tapestry::SetMemberByName(element, "i", f.player.integer(i), 0);
        array->appendElement(tapestry::objectAtom(element), 0);
    }
    ScriptAtom last = f.player.member(array, std::to_string(kCount - 1).c_str());
    tapestry::SetMemberByName(array, "last", last, 0);
    tapestry::SetMemberByName(array, "first", f.player.member(array, "0"), 0);
    Bytes bytes = written(f.player, tapestry::objectAtom(array));
    Amf0Codec reader(f.player.collector(), f.player, false, bytes.data(), static_cast<uint32_t>(bytes.size()));
    ScriptAtom value;
    reader.writeValue(&value, true);
    ASSERT_FALSE(reader.buffer().error());
    ScriptObject* copy = tapestry::objectOf(value);
    ASSERT_NE(copy, nullptr);
    ScriptObject* readLast = tapestry::objectOf(f.player.member(copy, "last"));
    ASSERT_NE(readLast, nullptr);
    // A number cut to 16 bits would lead back to object 0, so this would be the array.
    EXPECT_NE(readLast, copy) << "not a reference to the array";
    // The element came a second time in full, so it is recognised by its content and not by
    // identity.
    EXPECT_EQ(f.player.member(readLast, "i"), f.player.integer(kCount - 1));
    // Element 0 has number 1, which fits, so both names must give the very same object.
    EXPECT_EQ(f.player.member(copy, "first"), f.player.member(copy, "0")) << "small numbers stay references";
}

TEST(Amf0Codec, ReferencesAfterAnXmlDocumentFindTheirObject)
{
    ClassicFixture f;
    ScriptObject* xml = f.player.object();
    // Kind 10 with a string as its native object is what the writer sends as an XML document,
    // marker 15 with a four-byte length.
    xml->setKind(10);
    xml->setNativeObject(tapestry::stringAtom(f.player, "<a/>").getPointer());
    ScriptObject* inner = f.player.object();
    ScriptObject* outer = f.player.object();
    tapestry::SetMemberByName(outer, "x", tapestry::objectAtom(xml), 0);
    tapestry::SetMemberByName(outer, "o", tapestry::objectAtom(inner), 0);
    tapestry::SetMemberByName(outer, "again", tapestry::objectAtom(inner), 0);
    tapestry::SetMemberByName(outer, "x2", tapestry::objectAtom(xml), 0);
    Bytes bytes = written(f.player, tapestry::objectAtom(outer));
    // The second occurrence of the object is reference 1 (the outer object is 0); the document
    // goes in full both times.
    EXPECT_EQ(hexOf(bytes),
        "03"
        "0001780f000000043c612f3e"
        "00016f03000009"
        "0005616761696e070001"
        "000278320f000000043c612f3e"
        "000009");
    Amf0Codec reader(f.player.collector(), f.player, false, bytes.data(), static_cast<uint32_t>(bytes.size()));
    ScriptAtom value;
    reader.writeValue(&value, true);
    ASSERT_FALSE(reader.buffer().error());
    ScriptObject* copy = tapestry::objectOf(value);
    ASSERT_NE(copy, nullptr);
    // Checked first because two missing members would also compare as equal below.
    ASSERT_NE(tapestry::objectOf(f.player.member(copy, "o")), nullptr);
    EXPECT_EQ(f.player.member(copy, "again"), f.player.member(copy, "o"));
}

TEST(Amf0Codec, ReferencesRestartAfterEachMessage)
{
    ClassicFixture f;
    ScriptObject* object = f.player.object();
    ScriptAtom value = tapestry::objectAtom(object);
    Amf0Codec codec(f.player.collector(), f.player, false);
    // The flag is false, so the message stays open and the next write finds the object under
    // number 0, giving 07 0000. That write ends the message, and the third has to send the object
    // in full again.
    codec.writeValue(&value, false);
    codec.writeValue(&value, true);
    codec.writeValue(&value, true);
    Bytes bytes(codec.buffer().data(), codec.buffer().data() + codec.buffer().length());
    EXPECT_EQ(hexOf(bytes),
        "03000009"
        "070000"
        "03000009");
}

TEST(Amf0Codec, ArraysStrictOnlyWhenAllowedAndAllDigits)
{
    ClassicFixture f;
    ScriptObject* array = f.player.array();
    for (int i = 0; i < 3; ++i)
        array->appendElement(f.player.integer(i), 0);
    // Marker 10 is a strict array, elements only; marker 8 is an array written as named members.
    EXPECT_EQ(written(f.player, tapestry::objectAtom(array), true)[0], 10);
    EXPECT_EQ(written(f.player, tapestry::objectAtom(array), false)[0], 8);
    SetMemberByName(array, "x", f.player.integer(1), 0);
    // A strict array has no place for a name, so a single non-index member forces marker 8 even
    // where strict arrays are allowed.
    EXPECT_EQ(written(f.player, tapestry::objectAtom(array), true)[0], 8);
    // A sparse array of a huge length is not written index by index.
    ScriptObject* sparse = f.player.array();
    sparse->setLength(100000000, true);
    // Marker 8, the length 100000000 as 05f5e100, then directly the end: the length travels but no
    // element does.
    EXPECT_EQ(hexOf(written(f.player, tapestry::objectAtom(sparse), true)), "0805f5e100000009");

    // Clip references and other specials.
    EXPECT_EQ(hexOf(written(f.player, ScriptAtom::fromBits(ScriptAtom::kNull))), "05");
    // A default-made atom is undefined and goes as marker 6, apart from null, which is marker 5.
    EXPECT_EQ(hexOf(written(f.player, ScriptAtom())), "06");
}

// The fixture's value texts: JSON (numbers, strings without escapes, true, false, null, objects
// and arrays) or D<milliseconds> for a date, made into the model's values and written back the same
// way, with the members in the fixture's name order.
class FixtureValues {
public:
    explicit FixtureValues(ClassicTestPlayer& player)
        : m_player(player)
    {
    }

    // Restarts the cursor, so one instance serves many texts. Text left over after the value is
    // reported as a test failure and the value is still returned.
    ScriptAtom parse(const std::string& text)
    {
        m_text = text;
        m_at = 0;
        ScriptAtom value = parseValue();
        if (m_at != m_text.size())
            ADD_FAILURE() << "text after the value: " << text;
        return value;
    }

    std::string textOf(ScriptAtom value)
    {
        // The checks run from the narrowest case to the widest: constants, other plain values,
        // dates, arrays, then objects. A date is an object too and has to be caught before the
        // member listing.
        if (value.bits() == ScriptAtom::kNull)
            return "null";
        if (value.bits() == ScriptAtom::kTrue || value.bits() == ScriptAtom::kFalse)
            return value.bits() == ScriptAtom::kTrue ? "true" : "false";
        ScriptObject* object = tapestry::objectOf(value);
        if (!object) {
            char* text = tapestry::scriptAtomToCString(m_player, value);
            std::string result(text);
            // The text was allocated for the caller and is released once the string holds a copy.
            tbgc::sysFree(text);
            int32_t kind = value.kind();
            // Only the two string kinds get quotes; a number keeps its bare text, so 1 and "1"
            // stay apart.
            return kind == ScriptAtom::kString || kind == ScriptAtom::kKind5 ? "\"" + result + "\"" : result;
        }
        double time;
        if (tapestry::dateObjectTime(object, &time)) {
            char text[32];
            // Seventeen significant digits identify any double, and %g drops needless zeros:
            // 86400000 becomes D86400000.
            std::snprintf(text, sizeof(text), "D%.17g", time);
            return text;
        }
        std::string result;
        // Kind 7 is an array. It is listed by index up to its length, so elements that are not set
        // appear as well.
        if (object->kind() == 7) {
            for (int32_t i = 0; i < object->getLength(); ++i)
                result += (i ? "," : "") + textOf(m_player.member(object, std::to_string(i).c_str()));
            return "[" + result + "]";
        }
        // These four names in this order are all that is compared. A fixture object with any other
        // member name would lose it here, so a new name has to be added to the list.
        for (const char* name : { "a", "b", "c", "v" }) {
            if (object->findMemberByName(name))
                result += (result.empty() ? "\"" : ",\"") + std::string(name)
                    + "\":" + textOf(m_player.member(object, name));
        }
        return "{" + result + "}";
    }

private:
    // Moves the cursor only on a match, so it serves both to test for a character and to skip an
    // optional one.
    bool take(char c)
    {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    bool takeWord(const char* word)
    {
        size_t length = std::strlen(word);
        if (m_text.compare(m_at, length, word) != 0)
            return false;
        m_at += length;
        return true;
    }

    // Expects the opening quote to be taken already and a closing quote to follow. The characters
    // between are used as they stand, without escapes.
    std::string parseString()
    {
        size_t end = m_text.find('"', m_at);
        std::string text = m_text.substr(m_at, end - m_at);
        m_at = end + 1;
        return text;
    }

    double parseNumber()
    {
        // stod reports how many characters it used, which moves the cursor to whatever follows the
        // number.
        size_t used = 0;
        double value = std::stod(m_text.substr(m_at), &used);
        m_at += used;
        return value;
    }

    // Picks the form by the first characters and calls itself for elements and members. Numbers
    // have no opening character of their own, so they are tried last, and stod throws if the text
    // is no number either.
    ScriptAtom parseValue()
    {
        ScriptAtom value;
        if (takeWord("true"))
            return ScriptAtom::fromBits(ScriptAtom::kTrue);
        if (takeWord("false"))
            return ScriptAtom::fromBits(ScriptAtom::kFalse);
        if (takeWord("null"))
            return ScriptAtom::fromBits(ScriptAtom::kNull);
        if (take('D'))
            return tapestry::objectAtom(tapestry::newDateObject(m_player, parseNumber()));
        if (take('"'))
            return tapestry::stringAtom(m_player, parseString().c_str());
        if (take('[')) {
            ScriptObject* array = m_player.array();
            // The closing bracket is taken by the loop condition itself. For [1,2] the rounds read
            // 1 and the comma, then 2 with no comma to skip, and the third test takes the bracket;
            // [] ends at the first test.
            while (!take(']')) {
                array->appendElement(parseValue(), 0);
                take(',');
            }
            return tapestry::objectAtom(array);
        }
        if (take('{')) {
            ScriptObject* object = m_player.object();
            while (!take('}')) {
                // The opening quote of the name is skipped here because parseString starts after
                // it.
                take('"');
                std::string name = parseString();
                take(':');
                tapestry::SetMemberByName(object, name.c_str(), parseValue(), 0);
                take(',');
            }
            return tapestry::objectAtom(object);
        }
        value.setNumber(m_player, parseNumber());
        return value;
    }

    ClassicTestPlayer& m_player;
    std::string m_text;
    size_t m_at = 0;
};

// The AMF0 lines of the fixture written once by an independent codec from the npm registry
// (tests/fixtures/amf/makeAmfFixture.js): every line reads back to its value, and where the format
// leaves the writer no choice the value made in the model is written to the same bytes (arrays as
// strict arrays, as the fixture's writer writes them).
TEST(Amf0Codec, BytesEqualAnIndependentWritersForATableOfValues)
{
    ClassicFixture f;
    // Pins the zone before any date is made, so that the zone of the machine cannot sway date
    // bytes. The setting is for the whole process and outlives this test.
    setenv("TZ", "UTC", 1);
    tzset();
    FixtureValues values(f.player);
    std::ifstream fixture(TAPESTRY_AMF_FIXTURE);
    ASSERT_TRUE(fixture.good());
    std::string line;
    int lines = 0;
    while (std::getline(fixture, line)) {
        // Each line has four fields parted by tabs: encoding, exact flag, bytes in hex and value
        // text. Only lines with encoding "0" are used here.
        std::istringstream fields(line);
        std::string encoding, exact, hex, text;
        std::getline(fields, encoding, '\t');
        std::getline(fields, exact, '\t');
        std::getline(fields, hex, '\t');
        std::getline(fields, text, '\t');
        if (encoding != "0")
            continue;
        Bytes bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        Amf0Codec reader(f.player.collector(), f.player, false, bytes.data(), static_cast<uint32_t>(bytes.size()));
        ScriptAtom read;
        reader.writeValue(&read, true);
        EXPECT_FALSE(reader.buffer().error()) << line;
        // Matching text alone would not notice unread bytes at the end, so the position must also
        // reach the last byte.
        EXPECT_EQ(reader.buffer().position(), static_cast<int32_t>(bytes.size())) << line;
        EXPECT_EQ(values.textOf(read), text) << line;
        // Only lines marked exact are written back and compared, with strict arrays allowed.
        if (exact == "1") {
            EXPECT_EQ(hexOf(written(f.player, values.parse(text), true)), hex) << line;
        }
        ++lines;
    }
    // Without this, a fixture holding no lines of this encoding would pass unnoticed.
    EXPECT_GT(lines, 0);
}

TEST(Amf0Codec, ReadingStopsAtTheDepthBoundWithTheErrorFlag)
{
    ClassicFixture f;
    // Plain objects, typed objects of no registered class (marker 16, an empty alias) and the two
    // alternating; deep enough to exhaust the stack were the bound not kept.
    const Bytes plainLevel = { 3, 0, 1, 'a' };
    const Bytes typedLevel = { 16, 0, 0, 0, 1, 'a' };
    for (int form = 0; form < 3; ++form) {
        for (int depth : { 200, 200000 }) {
            Bytes bytes;
            for (int i = 0; i < depth; ++i) {
                // Form 0 is all plain and form 1 all typed; form 2 takes typed levels at even
                // depths and plain ones at odd depths, so a depth count kept separately for each
                // kind would show.
                const Bytes& level = form == 0 || (form == 2 && i % 2) ? plainLevel : typedLevel;
                bytes.insert(bytes.end(), level.begin(), level.end());
            }
            // The innermost value is null; after it each level gets its end, an empty name and 9,
            // so the bytes are well formed and depth alone can raise the error.
            bytes.push_back(5);
            for (int i = 0; i < depth; ++i)
                bytes.insert(bytes.end(), { 0, 0, 9 });
            Amf0Codec reader(f.player.collector(), f.player, false, bytes.data(), static_cast<uint32_t>(bytes.size()));
            ScriptAtom value;
            reader.writeValue(&value, true);
            EXPECT_EQ(reader.buffer().error(), depth > Amf0Codec::kMaxDepth) << form << " " << depth;
        }
    }
}

TEST(Amf0Codec, ReadsEachMarker)
{
    ClassicFixture f;
    struct Case {
        Bytes bytes;
        const char* text; // the value's text, or null for a special check below
    } cases[] = {
        { { 0, 0x3f, 0xf8, 0, 0, 0, 0, 0, 0 }, "1.5" },
        { { 1, 7 }, "true" },
        { { 2, 0, 2, 'h', 'i' }, "hi" },
        { { 4, 0, 1, 'c' }, "c" },
        { { 12, 0, 0, 0, 1, 'L' }, "L" },
        { { 5 }, "null" },
        { { 13 }, "undefined" },
        { { 10, 0, 0, 0, 2, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 'z' }, "2,z" },
        { { 8, 0, 0, 0, 4, 0, 1, '0', 1, 1, 0, 0, 9 }, "true,,," },
    };
    for (const Case& c : cases) {
        Amf0Codec reader(f.player.collector(), f.player, false, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        ScriptAtom value;
        reader.writeValue(&value, true);
        EXPECT_FALSE(reader.buffer().error());
        ScriptObject* array = tapestry::objectOf(value);
        std::string text;
        if (array) {
            // Elements are visited up to the array's length. In the last case the header says 4
            // and only element 0 is sent, so the text is "true,,,".
            for (int32_t i = 0; i < array->getLength(); ++i) {
                ScriptAtom element;
                array->getElement(i, &element);
                char* part = tapestry::scriptAtomToCString(f.player, element);
                // An unset element counts as empty text, while a lone undefined value, handled
                // below, keeps the word "undefined". The converted text is allocated in either
                // case and has to be freed.
                text += (i ? "," : "") + std::string(element.isUndefined() ? "" : part);
                tbgc::sysFree(part);
            }
        } else {
            char* part = tapestry::scriptAtomToCString(f.player, value);
            text = part;
            tbgc::sysFree(part);
        }
        EXPECT_EQ(text, c.text);
    }
    // A date keeps its time; its zone is ignored.
    const Bytes date = { 11, 0x41, 0x94, 0x99, 0x70, 0, 0, 0, 0, 0xff, 0xc4 };
    Amf0Codec reader(f.player.collector(), f.player, false, date.data(), static_cast<uint32_t>(date.size()));
    ScriptAtom value;
    reader.writeValue(&value, true);
    double time = 0;
    EXPECT_TRUE(tapestry::dateObjectTime(tapestry::objectOf(value), &time));
    EXPECT_EQ(time, 86400000);
}

// A native constructor that records the object of each call. The list is static because the
// routine is installed as a plain function pointer and has no instance to keep it in, so it must
// be cleared before each part that counts calls.
struct PointConstructor {
    static inline std::vector<ScriptObject*> constructed;
    static void routine(tapestry::NativeCallInfo* info)
    {
        constructed.push_back(tapestry::objectOf(info->thisAtom));
        info->result.setInt(99, *info->player); // dropped by the reader
    }
};

TEST(Amf0Codec, ObjectsOfRegisteredClassesTravelAsTypedObjects)
{
    // The two versions differ in two points checked below: whether class names match regardless of
    // case, and whether a plain object read back gets a prototype.
    for (int32_t version : { 6, 8 }) {
        ClassicFixture f(version);
        tapestry::ClassicState& state = f.player.classic();
        PointConstructor::constructed.clear();
        ScriptObject* constructor = f.player.object();
        constructor->setNativeFunction(&PointConstructor::routine);
        ScriptObject* prototype = f.player.object();
        SetMemberByName(constructor, "prototype", tapestry::objectAtom(prototype), 0);
        f.fixture.rooted[0] = constructor;
        ASSERT_TRUE(tapestry::registerClass(f.player, "geo.Point", constructor));

        // An instance made by the constructor is written under its alias.
        ScriptObject* global = tapestry::getGlobalObject(f.player, true);
        SetMemberByName(global, "Point", tapestry::objectAtom(constructor), 0);
        tapestry::CallFunction(f.player, global, nullptr, f.player.name("Point"), 0, true, nullptr);
        // The call leaves its result on the shared stack. Taking it off here lets the later count
        // of 0 show that the reader leaves nothing behind.
        ScriptObject* point = tapestry::objectOf(state.stack.pop());
        ASSERT_NE(point, nullptr);
        SetMemberByName(point, "x", f.player.integer(1), 0);
        Bytes bytes = written(f.player, tapestry::objectAtom(point));
        // Marker 16, the alias "geo.Point" with its two-byte length 9, then the members and the
        // end as in a plain object.
        EXPECT_EQ(hexOf(bytes), "10000967656f2e506f696e74000178003ff0000000000000000009") << version;

        // The call that made the point was recorded too; from here on only calls made by the
        // reader count.
        PointConstructor::constructed.clear();
        Amf0Codec reader(f.player.collector(), f.player, false, bytes.data(), static_cast<uint32_t>(bytes.size()));
        ScriptAtom value;
        EXPECT_EQ(reader.writeValue(&value, true), 16);
        ScriptObject* read = tapestry::objectOf(value);
        ASSERT_NE(read, nullptr);
        // The object gets the prototype and the "constructor" member of the registered class.
        EXPECT_EQ(read->protoLink(), prototype);
        EXPECT_EQ(tapestry::objectOf(f.player.member(read, "constructor")), constructor);
        EXPECT_EQ(f.player.member(read, "x"), f.player.integer(1));
        EXPECT_EQ(PointConstructor::constructed, (std::vector<ScriptObject*> { read })) << "run after the members";
        EXPECT_EQ(state.stack.count(), 0);

        // Unregistered, the alias is read past and the object is a plain one (of class Object from
        // version 8).
        EXPECT_TRUE(tapestry::registerClass(f.player, version == 6 ? "GEO.POINT" : "geo.Point", nullptr))
            << "removed by the case rule";
        EXPECT_EQ(constructor->auxData().pathText, nullptr) << "a removed class loses its alias";
        // The same bytes are read again with the class gone. The marker returned is still 16, as
        // it tells what was in the bytes and not what was made of it.
        Amf0Codec plain(f.player.collector(), f.player, false, bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(plain.writeValue(&value, true), 16);
        read = tapestry::objectOf(value);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->protoLink() != nullptr, version == 8);
        EXPECT_EQ(f.player.member(read, "x"), f.player.integer(1));
        // The point itself is unchanged; the writer looks for the alias at the time of writing and
        // falls back to marker 3.
        EXPECT_EQ(hexOf(written(f.player, tapestry::objectAtom(point))).substr(0, 2), "03") << "no alias, no type";
    }
}

TEST(Amf0Codec, SharedObjectDataAndChangeRecords)
{
    ClassicFixture f;
    ScriptObject* shared = f.player.object();
    ScriptObject* data = f.player.object();
    SetMemberByName(shared, "data", tapestry::objectAtom(data), 0);
    tapestry::MemberSlot* kept = SetMemberByName(data, "n", f.player.integer(3), 0);
    // Record flag 1 marks a member as changed and not yet sent; the change writer below picks up
    // members by it.
    tapestry::setSlotRecordFlags(f.fixture.gc, data->slots(), *kept, 1);
    SetMemberByName(data, "gone", ScriptAtom::fromBits(ScriptAtom::kNull), 0);
    tapestry::setSlotRecordFlags(f.fixture.gc, data->slots(), *data->findMemberByName("gone"), 1);
    // The 7 is the version, which must arrive in the target that starts from 0.
    SharedObjectSections sections { shared, 7, 0, false };

    Amf0Codec writer(f.player.collector(), f.player, false);
    EXPECT_TRUE(writer.writeSharedObjectData(sections, true));
    Bytes bytes(writer.buffer().data(), writer.buffer().data() + writer.buffer().length());

    ScriptObject* copy = f.player.object();
    ScriptObject* copyData = f.player.object();
    SetMemberByName(copy, "data", tapestry::objectAtom(copyData), 0);
    SharedObjectSections target { copy, 0, 0, false };
    Amf0Codec reader(f.player.collector(), f.player, false, bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_TRUE(reader.readSharedObjectData(target, static_cast<int32_t>(bytes.size()), true));
    EXPECT_EQ(target.version, 7u);
    // Reading sets the changed mark and gives the members it stores record flag 1.
    EXPECT_TRUE(target.changed);
    EXPECT_EQ(f.player.member(copyData, "n"), f.player.integer(3));
    EXPECT_EQ(tapestry::slotRecordFlags(*copyData->findMemberByName("n")), 1);

    Amf0Codec changes(f.player.collector(), f.player, false);
    EXPECT_TRUE(changes.writeSharedObjectChanges(sections, true));
    Bytes records(changes.buffer().data(), changes.buffer().data() + changes.buffer().length());
    // Record 3 carries a changed member: length 12 covers the name (2 + 1 bytes) and the number (1
    // + 8). The member holding null goes as record 10 with its name alone, 2 + 4 = 6 bytes.
    EXPECT_EQ(hexOf(records),
        "03"
        "0000000c"
        "00016e"
        "004008000000000000"
        "0a"
        "00000006"
        "0004676f6e65");
    // Sending moves the flag from 1 to 2, so the second writer finds nothing to send and returns
    // false.
    EXPECT_EQ(tapestry::slotRecordFlags(*kept), 2);
    Amf0Codec again(f.player.collector(), f.player, false);
    EXPECT_FALSE(again.writeSharedObjectChanges(sections, true)) << "sent members wait for their acknowledgement";
}

} // namespace
} // namespace mvmplus
