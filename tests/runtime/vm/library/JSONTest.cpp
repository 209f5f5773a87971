// JSON in the started library: the parser's grammar and errors, the serializer's forms (gap,
// replacer function and array, toJSON, cycles, the members of class instances), the reviver pass,
// deep nesting, and a table of texts against what node's JSON answers for them.

#include "generated/builtin/BuiltinLibrary/Ids/JSON.h"
#include "generated/builtin/BuiltinLibrary/Ids/Date.h"
#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "runtime/vm/base/NumberText.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/support/AotFunctions.h"
#include "tests/runtime/vm/library/StartedLibraryTest.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace mvmplus::builtin {
namespace {

namespace abc = tapestry::abc;

// A block with a sealed class Record (a public variable v, a read-only getter g, a write-only setter
// s and a [Transient] variable t) and two methods made into functions: a reviver and a replacer.
class JSONTest : public test::StartedLibraryTest {
protected:
    JSONTest()
    {
        mvmplus::test::BlockBuilder block;
        abc::MethodId getter = block.method();
        abc::MethodId setter = block.method({ .paramTypes = { {} }, .returnType = block.name("void") });
        reviverMethod = block.method({ .paramTypes = { {}, {} } });
        replacerMethod = block.method({ .paramTypes = { {}, {} } });
        abc::Trait transient = abc::Trait::slot(block.name("t"), {});
        transient.metadata.push_back(block.writer().internMetadata("Transient"));
        block.addClass("Record", "Object", abc::InstanceFlag::Sealed,
            { abc::Trait::slot(block.name("v"), {}), abc::Trait::getter(block.name("g"), getter),
                abc::Trait::setter(block.name("s"), setter), transient });
        loadBlock(block);
        userMethod(getter.value)->setInvoker([](MethodEnv* env, int32_t, Atom*) {
            return stringAtom(env->core()->internConstantString("got"));
        });
        userMethod(setter.value)->setInvoker(doNothing);
        recordClass = newUserClass(0, toplevel->objectClass());
    }

    Atom function(abc::MethodId method, Invoker invoker)
    {
        userMethod(method.value)->setInvoker(invoker);
        return keep(aotNewFunction(userEntry, method.value, nullptr, 0, 0, nullptr)->toAtom());
    }
    Atom parse(const std::string& source, Atom reviver = nullObjectAtom)
    {
        return callStatic(ClassNumber::JSON, "parse", { utf8(source), reviver });
    }
    std::string stringify(Atom value, Atom replacer = nullObjectAtom, Atom space = nullObjectAtom)
    {
        Atom result = callStatic(ClassNumber::JSON, "stringify", { value, replacer, space });
        return atomIsNull(result) ? "(null)" : text(result);
    }
    Thrown parseError(const std::string& source)
    {
        return thrown([&] { parse(source); });
    }
    // The interned name of a text that does not outlive the call.
    Atom name(const std::string& text) { return stringAtom(core->internStringLatin1(text.c_str())); }
    // A function value that is not written: Object.prototype.toString.
    Atom someFunction() { return get(toplevel->objectClass()->prototype()->toAtom(), "toString"); }

    ClassClosure* recordClass = nullptr;
    abc::MethodId reviverMethod;
    abc::MethodId replacerMethod;
};

TEST_F(JSONTest, SyntaxErrorsAre1132)
{
    for (const char* source : { "[1,]", "{\"a\":1,}", ".5", "+1", "1.", "1e", "\"\\x\"", "\"\\u12\"", "1 2", "",
             "\"a\tb\"", "tru", "[1", "{1:2}", "{\"a\" 1}",
             "\xef\xbb\xbf"
             "1",
             "\"abc" }) {
        Thrown error = parseError(source);
        EXPECT_EQ(error.id, 1132) << source;
        EXPECT_EQ(error.errorClass, "SyntaxError") << source;
    }
    Thrown nullText = thrown([&] { callStatic(ClassNumber::JSON, "parse", { nullObjectAtom }); });
    EXPECT_EQ(nullText.id, 1132) << "a null text";
}

TEST_F(JSONTest, ParsesValues)
{
    EXPECT_EQ(parse(" 1 "), integerAtom(1));
    EXPECT_EQ(parse("01"), integerAtom(1)) << "leading zeros are accepted";
    EXPECT_EQ(parse("-0.5e1"), numberAtom(core, -5));
    EXPECT_EQ(parse("true"), trueAtom);
    EXPECT_EQ(parse("null"), nullObjectAtom);
    EXPECT_EQ(text(parse("\"\\u00e9\"")), "\xc3\xa9");
    EXPECT_EQ(text(parse("\"\\ud83d\\ude00 \xc3\xa9\"")), "\xf0\x9f\x98\x80 \xc3\xa9");
    Atom indexed = keep(parse("{\"1\":\"x\",\"a\":1,\"a\":2}"));
    EXPECT_EQ(text(atomObject(indexed)->getUintProperty(1)), "x") << "an index key is the index property";
    EXPECT_EQ(get(indexed, "a"), integerAtom(2)) << "a repeated key keeps the last value";
    // Names alike in length and first and last units, written plainly and with escapes, in 8-bit
    // and 16-bit sources.
    for (const char* source : { "{\"abc\":1,\"axc\":2,\"abc\":3,\"a\\u0062c\":4,\"\":5,\"ac\":6}",
             "{\"abc\":1,\"axc\":2,\"abc\":3,\"a\\u0062c\":4,\"\":5,\"ac\":6,\"\xe6\x97\xa5\":7}" }) {
        Atom named = keep(parse(source));
        EXPECT_EQ(get(named, "abc"), integerAtom(4)) << source;
        EXPECT_EQ(get(named, "axc"), integerAtom(2)) << source;
        EXPECT_EQ(get(named, ""), integerAtom(5)) << source;
        EXPECT_EQ(get(named, "ac"), integerAtom(6)) << source;
        std::string written = stringify(named);
        EXPECT_EQ(std::count(written.begin(), written.end(), ':'),
            std::string(source).find('\xe6') != std::string::npos ? 5 : 4)
            << written;
    }
    ArrayObject* array = ArrayObject::asArray(keep(parse("[1,[2],{}]")));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->getLength(), 3u);
    EXPECT_NE(ArrayObject::asArray(array->getUintProperty(1)), nullptr);
}

// An object is given its members when its closing brace is read. Its members enumerate as those of
// an object given the same members one by one in text order, whatever their number, repeats and
// index names.
TEST_F(JSONTest, ObjectsEnumerateAsObjectsGivenTheirMembersInTextOrder)
{
    for (int count : { 1, 2, 3, 5, 6, 7, 12, 13, 40, 300 }) {
        std::string source = "{";
        Atom expected = object({});
        for (int i = 0; i < count; ++i) {
            std::string key = i % 5 == 0 ? std::to_string(i * 3) : "k" + std::to_string(i * 7 % (count / 2 + 3));
            source += (i ? ",\"" : "\"") + key + "\":" + std::to_string(i);
            atomObject(expected)->setAtomProperty(name(key), integerAtom(i));
        }
        EXPECT_EQ(stringify(keep(parse(source + "}"))), stringify(expected)) << count << " members";
    }
}

// The members of an object being read are held only by the parser until the object takes them:
// strings made from escapes and nested objects stay alive through the collections that the
// allocations of the members after them bring.
TEST_F(JSONTest, MembersReadBeforeTheirObjectTakesThemSurviveCollections)
{
    constexpr int kMembers = 20000;
    std::string source = "{";
    for (int i = 0; i < kMembers; ++i) {
        std::string n = std::to_string(i);
        source += (i ? ",\"s" : "\"s") + n + "\":\"\\u0041" + n + "\",\"o" + n + "\":{\"v\":\"\\u0042" + n + "\"}";
    }
    Atom parsed = keep(parse(source + "}"));
    int wrong = 0;
    for (int i = 0; i < kMembers; ++i) {
        std::string n = std::to_string(i);
        Atom nested = get(parsed, ("o" + n).c_str());
        if (text(get(parsed, ("s" + n).c_str())) != "A" + n || !atomIsObject(nested)
            || text(get(nested, "v")) != "B" + n)
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

// Arrays of every length around the point where the parser stops gathering elements and gives
// them to the array, nested in each other, keep their elements in order; the elements of a long
// array (strings made from escapes, nested arrays and objects) survive the collections that the
// allocations after them bring.
TEST_F(JSONTest, ArraysOfEveryLengthKeepTheirElementsInOrder)
{
    auto element = [](int i) -> std::string {
        switch (i % 4) {
        case 0:
            return std::to_string(i);
        case 1:
            return "\"e\\n" + std::to_string(i) + "\"";
        case 2:
            return "{\"k\":[" + std::to_string(i) + ",\"v" + std::to_string(i) + "\"]}";
        default:
            return "[]";
        }
    };
    auto arrayText = [&](int length, int offset) {
        std::string text = "[";
        for (int i = 0; i < length; ++i)
            text += (i ? "," : "") + element(offset + i);
        return text + "]";
    };
    for (int length : { 0, 1, 2, 15, 16, 17, 31, 32, 33, 100 }) {
        std::string source = arrayText(length, 0);
        EXPECT_EQ(stringify(keep(parse(source))), source) << length;
        // Arrays of each length inside arrays of each length, before and after the outer one
        // stops gathering.
        std::string outer = "[";
        for (int i = 0; i < 20; ++i)
            outer += (i ? "," : "") + (i % 3 ? arrayText(length, i) : element(i));
        outer += "]";
        EXPECT_EQ(stringify(keep(parse(outer))), outer) << length << " nested";
    }
    std::string large = "[";
    for (int i = 0; i < 20000; ++i)
        large += (i ? ",[\"\\u0041" : "[\"\\u0041") + std::to_string(i) + "\",{\"o\":\"\\u0042" + std::to_string(i)
            + "\"}]";
    large += "]";
    Atom parsed = keep(parse(large));
    ArrayObject* array = ArrayObject::asArray(parsed);
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->getLength(), 20000u);
    int wrong = 0;
    for (uint32_t i = 0; i < 20000; ++i) {
        ArrayObject* pair = ArrayObject::asArray(array->getUintProperty(i));
        std::string n = std::to_string(i);
        if (!pair || pair->getLength() != 2 || text(pair->getUintProperty(0)) != "A" + n
            || text(get(pair->getUintProperty(1), "o")) != "B" + n)
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

// A string value met again is read as the same text, and one of the same length and first and
// last units with other units between is read as its own text, written plainly or with escapes,
// in 8-bit and 16-bit sources.
TEST_F(JSONTest, RepeatedAndLookAlikeStringValuesReadAsTheirOwnText)
{
    const std::vector<std::pair<std::string, std::string>> values = { { "abc", "abc" }, { "axc", "axc" },
        { "abc", "abc" }, { "a\\u0062c", "abc" }, { "a\\u0078c", "axc" }, { "a\\nc", "a\nc" }, { "a\\tc", "a\tc" },
        { "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9" }, { "\xc3\xa9x\xc3\xa9", "\xc3\xa9x\xc3\xa9" },
        { "\\u00e9t\\u00e9", "\xc3\xa9t\xc3\xa9" }, { "\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac" },
        { "\xe6\x97\xa5x\xe6\x9c\xac", "\xe6\x97\xa5x\xe6\x9c\xac" }, { "abc", "abc" }, { "", "" }, { "a", "a" } };
    for (const char* wide : { "", "\xe6\x97\xa5" }) {
        std::string source = std::string("[\"") + wide + "\"";
        for (int round = 0; round < 3; ++round) {
            for (const auto& [written, read] : values)
                source += ",\"" + written + "\"";
        }
        ArrayObject* array = ArrayObject::asArray(keep(parse(source + "]")));
        ASSERT_NE(array, nullptr);
        ASSERT_EQ(array->getLength(), 1 + 3 * values.size());
        for (uint32_t i = 1; i < array->getLength(); ++i)
            EXPECT_EQ(text(array->getUintProperty(i)), values[(i - 1) % values.size()].second)
                << values[(i - 1) % values.size()].first << (*wide ? " in a 16-bit text" : "");
    }

    // A value that a repeated member name drops is held by no object, and the same text met later
    // is read after the collections that the allocations between bring.
    std::string dropped = "[";
    for (int i = 0; i < 20000; ++i) {
        std::string n = std::to_string(i % 50);
        dropped += (i ? "," : "") + std::string("{\"d\":\"v\\u0041") + n + "\",\"d\":0},\"v\\u0041" + n + "\"";
    }
    ArrayObject* array = ArrayObject::asArray(keep(parse(dropped + "]")));
    ASSERT_NE(array, nullptr);
    int wrong = 0;
    for (uint32_t i = 1; i < array->getLength(); i += 2)
        wrong += text(array->getUintProperty(i)) != "vA" + std::to_string(i / 2 % 50);
    EXPECT_EQ(wrong, 0);
}

// Strings of every length up to 40 units with a unit of each kind at each place, in 8-bit and
// 16-bit texts: quotes end them, escapes and surrogate pairs are read, lone surrogates read as
// U+FFFD, control units are refused, and other units stand for themselves.
TEST_F(JSONTest, StringsReadEveryUnitKindAtEveryPlace)
{
    struct Kind {
        std::u16string written;
        std::u16string read; // empty: the text is refused
        bool wideOnly;
    };
    const std::vector<Kind> kinds = { { u"\\n", u"\n", false }, { u"\\u0041", u"A", false }, { u"\\\"", u"\"", false },
        { u"\x1f", u"", false }, { u"\x01", u"", false }, { u" ", u" ", false }, { u"\xe9", u"\xe9", false },
        { u"\x7f", u"\x7f", false }, { u"]", u"]", false }, { u"\xd83d\xde00", u"\xd83d\xde00", true },
        { u"\xd800", u"\xfffd", true }, { u"\xdc00", u"\xfffd", true }, { u"\xd7ff", u"\xd7ff", true },
        { u"\xe000", u"\xe000", true }, { u"\x5c00", u"\x5c00", true }, { u"\x2200", u"\x2200", true } };
    int wrong = 0;
    for (bool wide : { false, true }) {
        for (const Kind& kind : kinds) {
            if (kind.wideOnly && !wide)
                continue;
            for (int length = 0; length <= 40; ++length) {
                for (int at = 0; at <= length; ++at) {
                    std::u16string plain(static_cast<size_t>(length), u'a');
                    std::u16string written = plain, read = plain;
                    written.insert(static_cast<size_t>(at), kind.written);
                    read.insert(static_cast<size_t>(at), kind.read);
                    std::u16string source = u"\"" + written + u"\"";
                    std::string narrow(source.begin(), source.end());
                    String* text = wide
                        ? stringFromUtf16(core->gc(), source.data(), static_cast<int32_t>(source.size()), 1)
                        : newStringLatin1(core->gc(), narrow.data(), static_cast<int32_t>(narrow.size()));
                    Atom value = undefinedAtom;
                    Thrown error
                        = thrown([&] { value = keep(callStatic(ClassNumber::JSON, "parse", { stringAtom(text) })); });
                    bool refused = error.id == 1132;
                    bool right = kind.read.empty()
                        ? refused
                        : !refused && atomString(value)->equalsUTF16(read.data(), static_cast<int32_t>(read.size()));
                    if (!right && ++wrong < 5)
                        ADD_FAILURE() << "length " << length << " at " << at << (wide ? " wide" : "");
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The parser reads the text's own units, 8-bit or 16-bit: raw surrogate pairs stay, a lone
// surrogate inside a string reads as U+FFFD (as in the text's UTF-8 form), Latin-1 letters stay.
// The serializer writes a lone surrogate as U+FFFD too; its text is 8-bit unless a unit is U+00FF or
// above.
TEST_F(JSONTest, ReadsAndWritesTheTextsOwnUnits)
{
    auto jsonOf = [&](Atom source) {
        Atom value = keep(callStatic(ClassNumber::JSON, "parse", { source }));
        return callStatic(ClassNumber::JSON, "stringify", { value, nullObjectAtom, nullObjectAtom });
    };
    const std::u16string wide = u"[\"\xd83d\xde00 \xd800x\", {\"\u00e9\\n\" : \"\xdc00\u00ff\\u0041\"}, \"\xd83d\"]";
    Atom written = jsonOf(stringAtom(core->newStringUTF16(wide.data(), static_cast<int32_t>(wide.size()))));
    EXPECT_EQ(text(written),
        "[\"\xf0\x9f\x98\x80 \xef\xbf\xbdx\",{\"\xc3\xa9\\n\":\"\xef\xbf\xbd\xc3\xbf"
        "A\"},\"\xef\xbf\xbd\"]");
    EXPECT_FALSE(atomString(written)->is8Bit());

    const char latin1[] = "[\"\xe9t\xe9\", \"caf\xe9\\t\", \"\xfe\"]";
    written = jsonOf(stringAtom(newStringLatin1(core->gc(), latin1)));
    EXPECT_EQ(text(written), "[\"\xc3\xa9t\xc3\xa9\",\"caf\xc3\xa9\\t\",\"\xc3\xbe\"]");
    EXPECT_TRUE(atomString(written)->is8Bit());
    EXPECT_EQ(text(jsonOf(utf8("\"a\""))), "\"a\"");
}

TEST_F(JSONTest, QuotesEveryUnitAtEveryPlaceOfEightAndSixteenBitTexts)
{
    // Each unit kind at every place of ASCII texts up to 40 units long (runs written as themselves
    // go by blocks of 8 or 16 units), in 8-bit and 16-bit strings, against the quoting rules: the
    // quote, backslash and control units escaped, a pair kept, a lone surrogate written as U+FFFD.
    auto quoted = [](const std::u16string& units) {
        std::u16string out = u"\"";
        for (size_t i = 0; i < units.size(); ++i) {
            char16_t unit = units[i];
            const char16_t* named = unit == '"' ? u"\\\""
                : unit == '\\'                  ? u"\\\\"
                : unit == '\b'                  ? u"\\b"
                : unit == '\t'                  ? u"\\t"
                : unit == '\n'                  ? u"\\n"
                : unit == '\f'                  ? u"\\f"
                : unit == '\r'                  ? u"\\r"
                                                : nullptr;
            if (named) {
                out += named;
            } else if (unit < 0x20) {
                out += u"\\u00";
                out += static_cast<char16_t>("0123456789abcdef"[unit >> 4]);
                out += static_cast<char16_t>("0123456789abcdef"[unit & 15]);
            } else if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00
                && units[i + 1] <= 0xDFFF) {
                out += unit;
                out += units[++i];
            } else {
                out += unit >= 0xD800 && unit <= 0xDFFF ? u'\uFFFD' : unit;
            }
        }
        return out + u"\"";
    };
    auto written = [&](const std::u16string& units, bool wide) {
        std::vector<uint8_t> narrow(units.begin(), units.end());
        const void* source = wide ? static_cast<const void*>(units.data()) : narrow.data();
        String* string = String::createDynamic(
            core->gc(), source, static_cast<int32_t>(units.size()), wide ? String::k16Bit : String::k8Bit, false, 0);
        String* result = atomString(
            keep(callStatic(ClassNumber::JSON, "stringify", { stringAtom(string), nullObjectAtom, nullObjectAtom })));
        std::u16string out;
        for (int32_t i = 0; i < result->length(); ++i)
            out += result->charCodeAtUnchecked(i);
        return out;
    };
    const std::u16string fillers = u"abcdefghijklmnopqrstuvwxyz ~!#$%&'()*+,-./0123456789:;<=>?@[]^_`{|}";
    const std::u16string kinds[] = { u"\"", u"\\", u"\n", u"\x01", u"\x1f", u"\x7f", u"\xe9", u"\xff", u" ", u"\u3042",
        u"\xd800", u"\xdc00", u"\xd83d\xde00", u"\xd83d" };
    for (size_t length = 0; length <= 40; ++length) {
        std::u16string plain = fillers.substr(0, length);
        EXPECT_EQ(written(plain, false), quoted(plain)) << length;
        EXPECT_EQ(written(plain, true), quoted(plain)) << length;
        for (size_t at = 0; at < length; ++at) {
            for (const std::u16string& kind : kinds) {
                std::u16string text = plain;
                text.replace(at, std::min(kind.size(), length - at), kind);
                bool fitsEightBits = std::all_of(text.begin(), text.end(), [](char16_t unit) { return unit <= 0xFF; });
                if (fitsEightBits) {
                    EXPECT_EQ(written(text, false), quoted(text)) << length << " at " << at;
                }
                EXPECT_EQ(written(text, true), quoted(text)) << length << " at " << at << " wide";
            }
        }
    }
}

TEST_F(JSONTest, NumbersReadAsTheGeneralConversionReadsThem)
{
    // Edges of the exact quotient (19 digits, 2^53, 22 places after the point) and random decimals
    // of up to 20 digits with up to 24 places, against the conversion of Number(text).
    std::vector<std::string> texts = { "0", "-0", "-0.0", "0.000", "7", "-12", "0.1", "0.3", "4.35", "-4.35",
        "9007199254740992", "9007199254740993", "-9007199254740993", "900719925474099.3", "90071992547409.93",
        "1234567890123456789", "12345678901234567890", "0.0000000000000000000001", "0.00000000000000000000001",
        "1.2345678901234567890", "000123", "1e5", "1.5E-3", "2e308", "268435455", "268435456", "-268435457",
        "1.7976931348623157", "123.456e2" };
    uint64_t seed = 1;
    auto next = [&seed] {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return seed >> 33;
    };
    for (int i = 0; i < 5000; ++i) {
        int digitCount = 1 + static_cast<int>(next() % 20);
        int places = static_cast<int>(next() % 25);
        std::string text = next() % 2 ? "-" : "";
        std::string digits;
        for (int d = 0; d < digitCount; ++d)
            digits += static_cast<char>('0' + next() % 10);
        if (places >= digitCount)
            digits.insert(0, static_cast<size_t>(places - digitCount + 1), '0');
        if (places)
            digits.insert(digits.size() - static_cast<size_t>(places), ".");
        texts.push_back(text + digits);
    }
    std::string source = "[";
    for (const std::string& text : texts)
        source += (source.size() > 1 ? "," : "") + text;
    Atom parsed = keep(parse(source + "]"));
    ArrayObject* array = ArrayObject::asArray(parsed);
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->getLength(), texts.size());
    for (uint32_t i = 0; i < texts.size(); ++i) {
        Atom expected = numberAtom(core,
            stringToNumber<uint8_t>(
                reinterpret_cast<const uint8_t*>(texts[i].data()), static_cast<int32_t>(texts[i].size())));
        Atom read = array->getUintProperty(i);
        ASSERT_EQ(atomKind(read), atomKind(expected)) << texts[i];
        EXPECT_EQ(std::bit_cast<uint64_t>(atomNumberValue(read)), std::bit_cast<uint64_t>(atomNumberValue(expected)))
            << texts[i];
    }
}

TEST_F(JSONTest, NumbersAreWrittenAsTheGeneralConversionWritesThem)
{
    // Decimals of up to 17 digits with up to 14 places (the short texts and just past them), the
    // edges of the magnitudes written without an exponent, the neighbours of powers of two and ten
    // and random bit patterns, against the shortest text of the general conversion.
    std::vector<double> values = { 1e-6, 1e-7, 9.999999999999999e-7, 1.0000000000000002e-6, 0x1p40, 0x1p40 - 1,
        std::nextafter(0x1p40, 0.0), 0x1p50, 1e15, 1e21, 1e-12, 0.1, 0.2, 0.3, 1.0 / 3, 2.0 / 3, 5e-324,
        std::numeric_limits<double>::max(), -0.0, 4294967296.5, -2147483648.25, 123456789012.345, 0, -1, 7, -268435456,
        268435455, 2147483647, -2147483648, 0.5, 2.5, -0.5, 1.5e-6 };
    uint64_t seed = 3;
    auto next = [&seed] {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return seed >> 11;
    };
    for (int exponent = -24; exponent <= 60; ++exponent) {
        double power = std::ldexp(1.0, exponent);
        values.insert(values.end(), { power, std::nextafter(power, 0.0), std::nextafter(power, INFINITY) });
        double ten = std::pow(10.0, exponent / 4);
        values.insert(values.end(), { ten, std::nextafter(ten, 0.0), std::nextafter(ten, INFINITY) });
    }
    for (int i = 0; i < 20000; ++i) {
        double digits = static_cast<double>(next() % (uint64_t(1) << (1 + next() % 56)));
        double value = digits / std::pow(10.0, static_cast<double>(next() % 15));
        values.push_back(next() % 2 ? -value : value);
        values.push_back(std::bit_cast<double>(next() << 11 | next() % 2048));
    }
    ArrayObject* array = newArray({});
    for (double value : values)
        array->push(numberAtom(core, value));
    std::string written = stringify(keep(array->toAtom()));
    ASSERT_GE(written.size(), 2u);
    std::istringstream members(written.substr(1, written.size() - 2));
    std::string member;
    for (double value : values) {
        ASSERT_TRUE(std::getline(members, member, ','));
        EXPECT_EQ(member,
            std::isfinite(value) ? std::string(doubleToString(value, NumberFormatMode::Shortest, 15).view()) : "null")
            << std::bit_cast<uint64_t>(value);
    }
    EXPECT_FALSE(std::getline(members, member, ','));
}

TEST_F(JSONTest, StringifiesValuesAndLeavesSomeOut)
{
    const struct {
        Atom value;
        const char* expected;
    } cases[] = {
        { object({ { "a", undefinedAtom }, { "b", someFunction() } }), "{}" },
        { newArray({ undefinedAtom, someFunction() })->toAtom(), "[null,null]" },
        { numberAtom(core, std::numeric_limits<double>::quiet_NaN()), "null" },
        { numberAtom(core, std::numeric_limits<double>::infinity()), "null" },
        { numberAtom(core, 1.5), "1.5" },
        { utf8("\x01\"\\/\xc3\xa9\t"), "\"\\u0001\\\"\\\\/\xc3\xa9\\t\"" },
        { undefinedAtom, "null" }, // the value parameter is an Object: undefined arrives as null
        { someFunction(), "(null)" },
        { nullObjectAtom, "null" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(stringify(c.value), c.expected) << c.expected;
}

TEST_F(JSONTest, RepeatedMemberNamesOfEveryLengthAreWrittenAsTheFirstTime)
{
    // Names written again are copied from what the first writing made, with the comma before
    // them or without: short ones (up to 16 units with comma, quotes and colon) as a block, longer
    // ones by their length, wide ones with their largest unit. A name follows a comma where an
    // index member (enumerated first) comes before it; each name is first met in one place or the
    // other.
    const char* names[] = { "a", "twelve_units", "thirteen_unit", "fourteen_units", "a name of thirty units, spaced",
        "caf\xc3\xa9", "\xe6\x97\xa5" };
    ArrayObject* objects = newArray({});
    Atom kept = keep(objects->toAtom());
    std::string expected = "[";
    uint32_t count = 0;
    for (const char* name : names) {
        Atom key = stringAtom(core->internString(atomString(utf8(name))));
        for (int32_t i = 0; i < 4; ++i) {
            Atom member = newObject();
            bool afterIndex = (i + count / 4) % 2 == 1;
            if (afterIndex)
                atomObject(member)->setUintProperty(0, integerAtom(i));
            atomObject(member)->setAtomProperty(key, integerAtom(i));
            objects->setUintProperty(count++, member);
            expected += std::string(expected.size() > 1 ? "," : "") + "{"
                + (afterIndex ? "\"0\":" + std::to_string(i) + "," : "") + "\"" + name + "\":" + std::to_string(i)
                + "}";
        }
    }
    EXPECT_EQ(stringify(kept), expected + "]");
}

TEST_F(JSONTest, GapLaysTheTextOut)
{
    Atom value = object({ { "a", newArray({ integerAtom(1) })->toAtom() } });
    EXPECT_EQ(stringify(value, nullObjectAtom, integerAtom(2)), "{\n  \"a\": [\n    1\n  ]\n}") << "five lines";
    EXPECT_EQ(stringify(object({}), nullObjectAtom, integerAtom(2)), "{}");
    EXPECT_EQ(stringify(newArray({})->toAtom(), nullObjectAtom, integerAtom(2)), "[]");
    Atom nested = newArray({ newArray({ integerAtom(1) })->toAtom() })->toAtom();
    EXPECT_EQ(
        stringify(nested, nullObjectAtom, integerAtom(20)), "[\n          [\n                    1\n          ]\n]")
        << "at most ten spaces";
    EXPECT_EQ(stringify(nested, nullObjectAtom, string("abcdefghijkl")),
        "[\nabcdefghij[\nabcdefghijabcdefghij1\nabcdefghij]\n]")
        << "a string's first ten characters";
    EXPECT_EQ(stringify(nested, nullObjectAtom, integerAtom(-3)), "[[1]]");
    // A name met again is written as it was the first time, in either layout.
    Atom repeated
        = newArray({ object({ { "k\t", integerAtom(1) } }), object({ { "k\t", newArray({})->toAtom() } }) })->toAtom();
    EXPECT_EQ(stringify(repeated), "[{\"k\\t\":1},{\"k\\t\":[]}]");
    EXPECT_EQ(
        stringify(repeated, nullObjectAtom, integerAtom(1)), "[\n {\n  \"k\\t\": 1\n },\n {\n  \"k\\t\": []\n }\n]");
}

// A number of spaces counts by its integer part, from none up to ten: NaN, negative numbers and
// fractions below 1 indent by nothing, infinity by ten.
TEST_F(JSONTest, NumericGapCountsItsIntegerPartUpToTen)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double space;
        size_t indent;
    };
    const Case cases[] = {
        { std::nan(""), 0 },
        { -inf, 0 },
        { -2.5, 0 },
        { -0.5, 0 },
        { 0.9, 0 },
        { 1.9, 1 },
        { 9.99, 9 },
        { 10.5, 10 },
        { 1e300, 10 },
        { inf, 10 },
    };
    Atom one = newArray({ integerAtom(1) })->toAtom();
    for (const Case& c : cases) {
        std::string expected = c.indent ? "[\n" + std::string(c.indent, ' ') + "1\n]" : "[1]";
        EXPECT_EQ(stringify(one, nullObjectAtom, numberAtom(core, c.space)), expected) << c.space;
    }
    EXPECT_EQ(stringify(one, nullObjectAtom, trueAtom), "[1]") << "neither a number nor a string";
    EXPECT_EQ(stringify(one, nullObjectAtom, string("")), "[1]");
}

TEST_F(JSONTest, CyclesRaise1129AndRepeatsAreWrittenTwice)
{
    Atom inner = object({ { "x", integerAtom(1) } });
    EXPECT_EQ(stringify(newArray({ inner, inner })->toAtom()), "[{\"x\":1},{\"x\":1}]");
    Atom cyclic = object({});
    set(cyclic, "self", cyclic);
    Thrown error = thrown([&] { stringify(cyclic); });
    EXPECT_EQ(error.id, 1129);
    EXPECT_EQ(error.errorClass, "TypeError");
    ArrayObject* array = newArray({});
    array->push(array->toAtom());
    EXPECT_EQ(thrown([&] { stringify(array->toAtom()); }).id, 1129);

    // A chain 100 objects deep: shallow objects are checked by scanning the path, deep ones by a
    // table, and both must find a way back and forget an object once it is written.
    std::vector<Atom> chain { object({}) };
    for (int depth = 1; depth < 100; ++depth) {
        chain.push_back(object({}));
        set(chain[depth - 1], "c", chain[depth]);
    }
    std::string nested;
    for (int depth = 0; depth < 99; ++depth)
        nested += "{\"c\":";
    nested += "{}" + std::string(99, '}');
    EXPECT_EQ(stringify(chain[0]), nested);
    Atom twice = newArray({ chain[0], chain[0] })->toAtom();
    EXPECT_EQ(stringify(twice), "[" + nested + "," + nested + "]") << "deep objects written twice";
    for (int target : { 0, 10, 31, 32, 33, 60, 99 }) {
        set(chain[99], "back", chain[target]);
        EXPECT_EQ(thrown([&] { stringify(chain[0]); }).id, 1129) << "back to depth " << target;
    }
}

TEST_F(JSONTest, ReplacerArrayChoosesAndOrdersMembers)
{
    Atom value = object({ { "a", integerAtom(1) }, { "b", integerAtom(2) }, { "c", integerAtom(3) } });
    Atom list = newArray({ string("b"), string("a"), string("b"), integerAtom(7) })->toAtom();
    EXPECT_EQ(stringify(value, list), "{\"b\":2,\"a\":1}");
    EXPECT_EQ(thrown([&] { stringify(value, integerAtom(5)); }).id, 1131);
    EXPECT_EQ(thrown([&] { stringify(value, integerAtom(5)); }).errorClass, "TypeError");
}

TEST_F(JSONTest, ReplacerFunctionAndReviverSeeKeysAndValues)
{
    // The replacer doubles numbers; the holder is its receiver.
    Atom replacer = function(replacerMethod, [](MethodEnv* env, int32_t, Atom* argv) {
        return atomIsNumber(argv[2]) ? numberAtom(env->core(), atomNumberValue(argv[2]) * 2) : argv[2];
    });
    EXPECT_EQ(stringify(newArray({ integerAtom(1), integerAtom(2) })->toAtom(), replacer), "[2,4]");
    // The reviver drops the element at key "0".
    Atom reviver = function(reviverMethod, [](MethodEnv*, int32_t, Atom* argv) {
        return atomIsString(argv[1]) && atomString(argv[1])->equalsLatin1("0") ? undefinedAtom : argv[2];
    });
    ArrayObject* revived = ArrayObject::asArray(keep(parse("[5,6]", reviver)));
    ASSERT_NE(revived, nullptr);
    EXPECT_EQ(revived->getLength(), 2u) << "the length stays";
    EXPECT_FALSE(revived->hasUintProperty(0)) << "index 0 was deleted";
    EXPECT_EQ(revived->getUintProperty(1), integerAtom(6));
}

TEST_F(JSONTest, ClassInstancesWriteReadableMembersThatAreNotTransient)
{
    Atom record = keep(recordClass->newInstance());
    set(record, "v", integerAtom(1));
    set(record, "t", integerAtom(2));
    EXPECT_EQ(stringify(record), "{\"v\":1,\"g\":\"got\"}");
}

TEST_F(JSONTest, ToJSONReplacesTheValue)
{
    // Date's toJSON writes its text form; a dynamic toJSON of a plain object is called with the key.
    Atom holder = object({});
    Atom answer = function(replacerMethod, [](MethodEnv*, int32_t, Atom* argv) { return argv[1]; });
    Atom withToJSON = object({ { "toJSON", answer } });
    set(holder, "k", withToJSON);
    EXPECT_EQ(stringify(holder), "{\"k\":\"k\"}");
    // XML's toJSON is a method of the builtin namespace; Date's a prototype function.
    Atom xml = keep(construct(ClassNumber::XML, { string("<a>text</a>") }));
    EXPECT_EQ(stringify(newArray({ xml })->toAtom()), "[\"XML\"]");
    Atom date = keep(construct(ClassNumber::Date, { integerAtom(0) }));
    std::string written = stringify(date);
    EXPECT_TRUE(written.size() > 2 && written.front() == '"' && written.back() == '"') << written;
}

TEST_F(JSONTest, OwnToJSONIsFoundOnArraysAndOnObjectsWithHiddenOrIndexedMembers)
{
    // Each value under the key "k" has its own dynamic toJSON (answering the key) or not; plain
    // objects' members keep indexes first, in every case.
    Atom answer = function(replacerMethod, [](MethodEnv*, int32_t, Atom* argv) { return argv[1]; });
    Atom plainArray = newArray({ integerAtom(1) })->toAtom();
    Atom arrayWithToJSON = newArray({ integerAtom(1) })->toAtom();
    set(arrayWithToJSON, "toJSON", answer);
    Atom arrayWithOtherMember = newArray({ integerAtom(1) })->toAtom();
    set(arrayWithOtherMember, "x", trueAtom);
    Atom hidden = object({ { "a", trueAtom }, { "toJSON", answer } });
    atomObject(hidden)->setAtomPropertyIsEnumerable(name("toJSON"), false);
    Atom indexed = object({ { "b", trueAtom }, { "toJSON", answer } });
    atomObject(indexed)->setAtomProperty(name("4"), falseAtom);
    Atom indexesOnly = object({ { "b", trueAtom } });
    atomObject(indexesOnly)->setAtomProperty(name("4"), falseAtom);
    atomObject(indexesOnly)->setAtomProperty(name("2"), nullObjectAtom);
    Atom nonFunction = object({ { "toJSON", integerAtom(3) } });
    const std::pair<Atom, const char*> cases[] = {
        { plainArray, "{\"k\":[1]}" },
        { arrayWithToJSON, "{\"k\":\"k\"}" },
        { arrayWithOtherMember, "{\"k\":[1]}" },
        { hidden, "{\"k\":\"k\"}" },
        { indexed, "{\"k\":\"k\"}" },
        { indexesOnly, "{\"k\":{\"2\":null,\"4\":false,\"b\":true}}" },
        { nonFunction, "{\"k\":{\"toJSON\":3}}" },
    };
    for (const auto& [value, expected] : cases) {
        Atom holder = object({ { "k", value } });
        EXPECT_EQ(stringify(holder), expected);
        // Once more, with the tables' enumeration caches left by the first.
        EXPECT_EQ(stringify(holder), expected);
    }
}

TEST_F(JSONTest, APrototypesToJSONReachesTheValuesOfItsKindOnly)
{
    // Integers and doubles share Number's prototype and are remembered apart; a toJSON on String's
    // prototype is found after numbers were written without one, and numbers met after it still
    // have none.
    Atom stringPrototype = toplevel->prototypeOfAtom(string("x"))->toAtom();
    set(stringPrototype, "toJSON", function(replacerMethod, [](MethodEnv* env, int32_t, Atom*) {
        return stringAtom(env->core()->internConstantString("S"));
    }));
    Atom values = newArray({ integerAtom(1), numberAtom(core, 2.5), integerAtom(-3), string("a"),
                               numberAtom(core, 0.125), integerAtom(4), string("b"), trueAtom })
                      ->toAtom();
    std::string written = stringify(values);
    atomObject(stringPrototype)->deleteAtomProperty(name("toJSON"));
    EXPECT_EQ(written, "[1,2.5,-3,\"S\",0.125,4,\"S\",true]");
    EXPECT_EQ(stringify(values), "[1,2.5,-3,\"a\",0.125,4,\"b\",true]");
}

TEST_F(JSONTest, PlainValuesOfAnotherPrototypeFindItsToJSON)
{
    // Plain Objects and Arrays of the usual prototypes come first; one given a prototype whose
    // toJSON answers "P" is still asked for it, an Object and an Array each in a call of its own.
    Atom answer = function(replacerMethod,
        [](MethodEnv* env, int32_t, Atom*) { return stringAtom(env->core()->internConstantString("P")); });
    Atom prototype = object({ { "toJSON", answer } });
    Atom oddObject = object({ { "a", integerAtom(1) } });
    atomObject(oddObject)->setDelegate(atomObject(prototype));
    Atom oddArray = keep(newArray({ integerAtom(2) })->toAtom());
    atomObject(oddArray)->setDelegate(atomObject(prototype));
    for (Atom odd : { oddObject, oddArray }) {
        Atom values = newArray({ object({ { "b", integerAtom(3) } }), newArray({ integerAtom(4) })->toAtom(),
                                   object({ { "c", integerAtom(5) } }), newArray({ integerAtom(6) })->toAtom(), odd })
                          ->toAtom();
        EXPECT_EQ(stringify(values), "[{\"b\":3},[4],{\"c\":5},[6],\"P\"]");
    }
}

TEST_F(JSONTest, MembersAddedAndDeletedByAToJSONAreEnumeratedAsBefore)
{
    // A member's toJSON deletes one member of its holder and adds enough to grow the holder's
    // table; the members written after it follow the changed table (the texts are those the
    // enumeration by index wrote before plain objects' tables were walked in place).
    static Atom holder = 0;
    holder = object({});
    for (const char* name : { "a", "b", "c", "d", "e", "f", "g" })
        set(holder, name, string(name));
    Atom changer = function(replacerMethod, [](MethodEnv* env, int32_t, Atom*) {
        Toplevel* top = env->toplevel();
        atomObject(holder)->deleteAtomProperty(stringAtom(env->core()->internConstantString("a")));
        for (const char* name : { "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9" })
            top->setPublicProperty(holder, name, integerAtom(1));
        return stringAtom(env->core()->internConstantString("changed"));
    });
    // The order before the change: "m" holds a plain value in the same slot first.
    set(holder, "m", string("changed"));
    const std::string before = stringify(holder);
    set(holder, "m", object({ { "toJSON", changer } }));
    const std::string after = stringify(holder);
    // Where entries sit follows the names' hashes, so the test reads the texts' shape rather than
    // one order: up to "m" the walk wrote what it would have; after it, it follows the rebuilt
    // table, which may meet "m" and others again but never the deleted "a", and each name keeps
    // its own value.
    auto pairsOf = [](const std::string& text) {
        std::vector<std::pair<std::string, std::string>> pairs;
        std::string body = text.substr(1, text.size() - 2);
        std::stringstream in(body);
        std::string item;
        while (std::getline(in, item, ',')) {
            const size_t colon = item.find(':');
            pairs.emplace_back(item.substr(1, colon - 2), item.substr(colon + 1));
        }
        return pairs;
    };
    const auto was = pairsOf(before);
    const auto now = pairsOf(after);
    ASSERT_EQ(after.front(), '{');
    ASSERT_EQ(after.back(), '}');
    size_t m = 0;
    while (m < was.size() && was[m].first != "m")
        ++m;
    ASSERT_LT(m, was.size());
    ASSERT_GT(now.size(), m);
    for (size_t i = 0; i <= m; ++i)
        EXPECT_EQ(now[i], was[i]) << i;
    std::set<std::string> names;
    for (size_t i = m + 1; i < now.size(); ++i) {
        const auto& [name, value] = now[i];
        names.insert(name);
        EXPECT_NE(name, "a") << after;
        if (name == "m")
            EXPECT_EQ(value, "\"changed\"");
        else if (name[0] == 'n')
            EXPECT_EQ(value, "1") << name;
        else
            EXPECT_EQ(value, "\"" + name + "\"") << name;
    }
    EXPECT_GT(names.size(), 4u) << "the walk goes on through the rebuilt table: " << after;
    holder = 0;
}

TEST_F(JSONTest, DeepNestingEndsInTheStackOverflowError)
{
    std::string deep(200000, '[');
    deep += std::string(200000, ']');
    core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 512 * 1024);
    EXPECT_THROW(parse(deep), mvmplus::test::StackOverflowThrown);

    ArrayObject* outer = newArray({});
    ArrayObject* current = outer;
    for (int i = 0; i < 200000; ++i) {
        ArrayObject* next = ArrayClass::of(toplevel)->newArrayWithCapacity(1);
        current->push(next->toAtom());
        current = next;
    }
    EXPECT_THROW(stringify(outer->toAtom()), mvmplus::test::StackOverflowThrown);
    core->setStackLimit(0);
}

// ---- the table of texts made with node ----

std::string fromHex(const std::string& digits)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return bytes;
}

struct TableRow {
    std::string text;
    bool ok = false;
    std::string canonical;
    std::string stringified;
    bool orderFree = false;
};

std::vector<TableRow> readTable()
{
    std::vector<TableRow> rows;
    std::ifstream in(TAPESTRY_JSON_TABLE);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream stream(line);
        std::string field;
        while (std::getline(stream, field, '\t'))
            fields.push_back(field);
        fields.resize(5);
        rows.push_back(
            { fromHex(fields[0]), fields[1] == "ok", fromHex(fields[2]), fromHex(fields[3]), fields[4] == "1" });
    }
    return rows;
}

class JSONTableTest : public test::StartedLibraryTest {
protected:
    Atom parse(const std::string& source) { return callStatic(ClassNumber::JSON, "parse", { utf8(source) }); }
    std::string stringify(Atom value) { return text(callStatic(ClassNumber::JSON, "stringify", { value })); }
    // The value with object members sorted by name, primitives as the serializer writes them.
    std::string canonical(Atom value)
    {
        if (ArrayObject* array = ArrayObject::asArray(value)) {
            std::string out = "[";
            for (uint32_t i = 0; i < array->getLength(); ++i)
                out += (i ? "," : "") + canonical(array->getUintProperty(i));
            return out + "]";
        }
        if (!atomIsObject(value))
            return stringify(value);
        BaseObject* object = atomObject(value);
        std::vector<std::pair<std::u16string, Atom>> members;
        for (int32_t i = object->nextNameIndex(0); i > 0; i = object->nextNameIndex(i)) {
            String* name = atomToString(core, object->nextName(i));
            std::u16string units;
            for (int32_t k = 0; k < name->length(); ++k)
                units += name->charCodeAtUnchecked(k);
            members.push_back({ units, object->nextValue(i) });
        }
        std::sort(members.begin(), members.end(), [](auto& a, auto& b) { return a.first < b.first; });
        std::string out = "{";
        for (size_t i = 0; i < members.size(); ++i) {
            String* name
                = stringFromUtf16(f.gc, members[i].first.data(), static_cast<int32_t>(members[i].first.size()));
            out += (i ? "," : "") + stringify(stringAtom(name)) + ":" + canonical(members[i].second);
        }
        return out + "}";
    }
};

// Where this system's JSON differs from node's by design, each difference named and required to
// go on occurring.
TEST_F(JSONTableTest, AgreesWithNodeExceptWhereDesignedOtherwise)
{
    std::vector<TableRow> rows = readTable();
    ASSERT_GT(rows.size(), 100u) << TAPESTRY_JSON_TABLE;
    // Numbers with leading zeros are read (node refuses them).
    const std::set<std::string> leadingZeros = { "01", "-01", "00", "[007]" };
    // A lone surrogate has no UTF-8 form: the serializer, which writes UTF-8, writes U+FFFD for it
    // (node escapes it).
    const std::set<std::string> loneSurrogates = { "\"\\ud800\"", "[\"\\udc00x\"]" };
    // Numbers are written in the VM's number text, which writes the smallest denormal in full.
    const std::set<std::string> numberTexts = { "5e-324" };
    std::set<std::string> numberTextsSeen;
    std::set<std::string> leadingZerosSeen;
    std::set<std::string> loneSurrogatesSeen;
    for (const TableRow& row : rows) {
        Atom value = undefinedAtom;
        Thrown error = thrown([&] { value = parse(row.text); });
        if (leadingZeros.count(row.text)) {
            EXPECT_FALSE(row.ok) << row.text;
            if (error.id < 0)
                leadingZerosSeen.insert(row.text);
            continue;
        }
        if (!row.ok) {
            EXPECT_EQ(error.id, 1132) << "node refuses " << row.text;
            continue;
        }
        ASSERT_EQ(error.id, -1) << "node reads " << row.text;
        keep(value);
        std::string written = stringify(value);
        if (numberTexts.count(row.text)) {
            if (written != row.stringified && atomNumberValue(value) == atomNumberValue(parse(row.stringified)))
                numberTextsSeen.insert(row.text);
            continue;
        }
        if (loneSurrogates.count(row.text)) {
            if (written != row.stringified && written.find("\xef\xbf\xbd") != std::string::npos)
                loneSurrogatesSeen.insert(row.text);
            continue;
        }
        EXPECT_EQ(canonical(value), row.canonical) << row.text;
        // Members are written in the dynamic property table's enumeration order, not in the order
        // the text gave them: texts whose output depends on that order are compared by value only.
        if (row.orderFree) {
            EXPECT_EQ(written, row.stringified) << row.text;
        }
    }
    EXPECT_EQ(leadingZerosSeen.size(), leadingZeros.size()) << "leading zeros are still read";
    EXPECT_EQ(loneSurrogatesSeen.size(), loneSurrogates.size()) << "lone surrogates still become U+FFFD";
    EXPECT_EQ(numberTextsSeen.size(), numberTexts.size()) << "the number text still differs";
}

} // namespace
} // namespace mvmplus::builtin
