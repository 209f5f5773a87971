// The course's JSON reader and writer as the reporting calls them: JSON.decode strict and lenient
// with the reader's messages word for word and where they stop, the nesting limit, and JSON.encode
// of strings, numbers, arrays, plain objects and class instances, with the guard against a value
// that contains itself.

#include "generated/courseplayer/quiz/Ids/JSON.h"
#include "generated/courseplayer/quiz/Ids/JSONParseError.h"
#include "generated/courseplayer/quiz/Ids/JSONToken.h"
#include "generated/courseplayer/quiz/Ids/JSONTokenizer.h"
#include "generated/vm/ErrorIds.h"
#include "tests/courseplayer/model/CourseModelTestSupport.h"

#include <cmath>
#include <string>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Calls the course's own JSON class inside the runtime by method name and compares what comes back
// as text. Text goes through decode into a runtime value and through encode back to text; read
// joins the two, so one string comparison covers either the parsed value or the error's message.
// The parser tests mostly go through read, while the writer tests build values with plain and set
// and encode them directly. Since read depends on both directions, a fault in encode can also show
// up as a failed parsing case.
class JsonTest : public CourseModelTest {
protected:
    // The class object itself is the receiver, because decode and encode are called on the class
    // and not on an instance.
    Atom json() { return courseClass(N::JSON)->toAtom(); }
    Atom decode(const std::string& text, bool strict)
    {
        // The text is handed over as a C string, so an input would end at its first zero byte.
        return hold(callMethod(json(), "decode", { stringAtom(text.c_str()), mvmplus::booleanAtom(strict) }));
    }
    std::string encode(Atom value) { return text(callMethod(json(), "encode", { value })); }
    // The decoded value written again, or "error: " and the JSONParseError's message.
    std::string read(const std::string& input, bool strict)
    {
        std::string out;
        // Both calls run inside the guard, so an exception from encode is reported as "error: "
        // just like one from decode.
        mvmplus::Exception* thrown = thrownBy([&] { out = encode(decode(input, strict)); });
        if (!thrown)
            return out;
        // An EXPECT, since a fatal ASSERT cannot be used in a function that returns a value; an
        // error of the wrong class is recorded and its message still goes back to the caller.
        EXPECT_TRUE(courseClass(N::JSONParseError)->isInstance(thrown->atom())) << messageOf(thrown);
        return "error: " + messageOf(thrown);
    }
    // Parsing "{}" gives a fresh empty object on each call, and the text is valid in both modes,
    // so the strict argument can stay out.
    Atom plain() { return hold(callMethod(json(), "decode", { stringAtom("{}") })); }
    void set(Atom object, const char* name, Atom value) { toplevel->setPublicProperty(object, name, value); }
};

TEST_F(JsonTest, StrictAndLenientReadingGiveTheReadersOwnResultsAndMessages)
{
    // The expected texts are encode's output, not the input's spelling: "-1.5E+2" is expected as
    // -150.
    struct Case {
        const char* input;
        const char* strict;
        const char* lenient;
    };
    // Some rows hold less obvious rules. Lenient reading ignores what follows the first value, so
    // "0X1" gives 0 with "X1" left over, while lowercase "0x1F" is read as hex 31. 1e400 overflows
    // to Infinity and is refused, but 1e-400 underflows to an accepted 0. An unknown escape such
    // as \q keeps its backslash, a repeated key keeps its last value, and a no-break space counts
    // as white space only in lenient mode.
    const Case cases[] = {
        { "[1,]", "error: Unexpected ]", "[1]" },
        { "[,1]", "error: Unexpected ,", "error: Leading commas are not supported.  Expecting ']' but found 1" },
        { "[,]", "error: Unexpected ,", "[]" },
        { "{,}", "error: Expecting string but found ,", "{}" },
        { "{,\"a\":1}", "error: Expecting string but found ,",
            "error: Leading commas are not supported.  Expecting '}' but found a" },
        { "{\"a\":1,}", "error: Expecting string but found }", "{\"a\":1}" },
        { "NaN", "error: Unexpected NaN", "null" },
        { "0x1F", "error: Unexpected x encountered", "31" },
        { "0x", "error: Unexpected x encountered",
            "error: Number in hex format require at least one hex digit after \"0x\"" },
        { "0X1", "error: Unexpected X encountered", "0" },
        { "-0x1", "error: Unexpected x encountered", "-1" },
        { "01", "error: A digit cannot immediately follow 0", "error: A digit cannot immediately follow 0" },
        { "1.", "error: Expecting a digit", "error: Expecting a digit" },
        { "-", "error: Expecting a digit", "error: Expecting a digit" },
        { "1e", "error: Scientific notation number needs exponent value",
            "error: Scientific notation number needs exponent value" },
        { "1e400", "error: Number Infinity is not valid!", "error: Number Infinity is not valid!" },
        { "[-1.5E+2,1e-400,0.25]", "[-150,0,0.25]", "[-150,0,0.25]" },
        { "/* a */ [1, // b\n 2] /**/ // end", "[1,2]", "[1,2]" },
        { "/x", "error: Unexpected x encountered (expecting '/' or '*' )",
            "error: Unexpected x encountered (expecting '/' or '*' )" },
        { "[1] /* open", "error: Multi-line comment not closed", "[1]" },
        { "\"a\tb\"", "error: String contains unescaped control character (0x00-0x1F)", "\"a\\tb\"" },
        { "\"\\q\\/\\u0041\\n\"", "\"\\\\q/A\\n\"", "\"\\\\q/A\\n\"" },
        { "\"\\u00\"", "error: Unexpected end of input.  Expecting 4 hex digits after \\u.",
            "error: Unexpected end of input.  Expecting 4 hex digits after \\u." },
        { "\"\\u00zz\"", "error: Excepted a hex digit, but found: z", "error: Excepted a hex digit, but found: z" },
        { "[\"a\\\\\",\"b\\\"c\"]", "[\"a\\\\\",\"b\\\"c\"]", "[\"a\\\\\",\"b\\\"c\"]" },
        { "\"open", "error: Unterminated string literal", "error: Unterminated string literal" },
        { "", "error: Unexpected end of input", "error: Unexpected end of input" },
        { "tru", "error: Expecting 'true' but found tru", "error: Expecting 'true' but found tru" },
        { "nul1", "error: Expecting 'null' but found nul1", "error: Expecting 'null' but found nul1" },
        { "Nan", "error: Expecting 'NaN' but found Nan", "error: Expecting 'NaN' but found Nan" },
        { "[true,false,null]", "[true,false,null]", "[true,false,null]" },
        { "{\"a\" 1}", "error: Expecting : but found 1", "error: Expecting : but found 1" },
        { "{1:2}", "error: Expecting string but found 1", "error: Expecting string but found 1" },
        { "[1 2]", "error: Expecting ] or , but found 2", "error: Expecting ] or , but found 2" },
        { "{\"a\":1 \"b\"}", "error: Expecting } or , but found b", "error: Expecting } or , but found b" },
        { "[1", "error: Unexpected end of input", "error: Unexpected end of input" },
        { "[1] 2", "error: Unexpected characters left in input stream", "[1]" },
        { "{\"k\":1,\"k\":2}", "{\"k\":2}", "{\"k\":2}" },
        { "@", "error: Unexpected @ encountered", "error: Unexpected @ encountered" },
        { "\xc2\xa0[1]", "error: Unexpected \xc2\xa0 encountered", "[1]" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read(c.input, true), c.strict) << "strict: " << c.input;
        EXPECT_EQ(read(c.input, false), c.lenient) << "lenient: " << c.input;
    }
    // NaN is encoded as null, so the table cannot tell it from a real null; the decoded number is
    // examined directly.
    EXPECT_TRUE(std::isnan(mvmplus::atomToNumber(decode("NaN", false))));
    // "[1,]" tells the modes apart: lenient reading would return [1] and throw nothing.
    mvmplus::Exception* thrown = thrownBy([&] { callMethod(json(), "decode", { stringAtom("[1,]") }); });
    EXPECT_EQ(messageOf(thrown), "Unexpected ]") << "strict without the argument";
}

TEST_F(JsonTest, AParseErrorCarriesItsPositionTheTextAndItsName)
{
    mvmplus::Exception* thrown = thrownBy([&] { decode("[1,]", true); });
    ASSERT_NE(thrown, nullptr);
    // The location is not the zero-based index of the refused bracket, which is 3; it is 5 even
    // though the text has four characters.
    EXPECT_EQ(number(thrown->atom(), "location"), 5);
    EXPECT_EQ(text(get(thrown->atom(), "text")), "[1,]");
    EXPECT_EQ(text(get(thrown->atom(), "name")), "JSONParseError");
    EXPECT_EQ(number(thrown->atom(), "errorID"), 0);

    // The tokenizer alone: the shared token record, and the end of the text as null.
    mvmplus::ClassClosure* tokenizers = courseClass(N::JSONTokenizer);
    StackArguments arguments(tokenizers->toAtom(), { stringAtom("[\"x\"]"), mvmplus::trueAtom });
    Atom made = hold(tokenizers->construct(arguments.argc(), arguments.argv()));
    Atom first = callMethod(made, "getNextToken");
    // Each type is checked before the next token is fetched, because the shared record is then
    // overwritten. For ["x"] the types run 3, 10, 4.
    EXPECT_EQ(number(first, "type"), 3);
    Atom second = callMethod(made, "getNextToken");
    EXPECT_EQ(first, second) << "one record for every token";
    EXPECT_EQ(number(second, "type"), 10);
    EXPECT_EQ(text(get(second, "value")), "x");
    EXPECT_EQ(number(callMethod(made, "getNextToken"), "type"), 4);
    EXPECT_EQ(callMethod(made, "getNextToken"), mvmplus::nullObjectAtom);
}

TEST_F(JsonTest, NestingDeeperThanFiveHundredTwelveIsRefused)
{
    const std::string deep(512, '[');
    // Exactly 512 levels still pass. Two characters are enough to compare, since a failure would
    // begin with "er".
    EXPECT_EQ(read(deep + std::string(512, ']'), true).substr(0, 2), "[[");
    // The brackets balance at 513 levels, so depth is the only reason to refuse, and lenient mode
    // has the same limit.
    EXPECT_EQ(read(deep + "[" + std::string(513, ']'), false), "error: Nesting too deep");
    // The brackets are never closed, so this message instead of "Unexpected end of input" shows
    // that depth is checked on the way down.
    EXPECT_EQ(read(std::string(100000, '['), true), "error: Nesting too deep");
    std::string objects;
    for (int i = 0; i < 600; ++i)
        objects += "{\"a\":";
    // Objects count towards the limit as arrays do.
    EXPECT_EQ(read(objects, true), "error: Nesting too deep");
}

TEST_F(JsonTest, ValuesAreWrittenCompactlyWithTheWritersEscapes)
{
    // The slash and the two UTF-8 bytes of é pass through unescaped; only the quote, the backslash
    // and control characters change.
    EXPECT_EQ(encode(stringAtom("q\"b\\l\n\x01/\xc3\xa9")), "\"q\\\"b\\\\l\\n\\u0001/\xc3\xa9\"");
    EXPECT_EQ(encode(stringAtom("\b\f\r\t\x1f")), "\"\\b\\f\\r\\t\\u001f\"");
    // JSON has no spelling for NaN or the infinities.
    for (double value : { std::nan(""), HUGE_VAL, -HUGE_VAL })
        EXPECT_EQ(encode(mvmplus::numberAtom(core.get(), value)), "null");
    EXPECT_EQ(encode(mvmplus::undefinedAtom), "null");
    EXPECT_EQ(encode(mvmplus::numberAtom(core.get(), 0.1)), "0.1");
    EXPECT_EQ(encode(mvmplus::integerAtom(-7)), "-7");

    // Members of a plain object in the runtime's enumeration order, functions left out.
    Atom object = plain();
    set(object, "skip", nativeFunction([](int32_t, Atom*) { return mvmplus::undefinedAtom; }));
    Atom list = decode("[[],{}]", true);
    set(object, "list", list);
    // The list has two elements, so writing index 3 leaves a hole at index 2; the hole and the NaN
    // both come out as null.
    mvmplus::atomObject(list)->setUintProperty(3, mvmplus::numberAtom(core.get(), std::nan("")));
    EXPECT_EQ(encode(object), "{\"list\":[[],{},null,null]}");

    // A class instance: its public variables, not its class constants.
    mvmplus::ClassClosure* tokens = courseClass(N::JSONToken);
    StackArguments none(tokens->toAtom(), {});
    Atom token = hold(tokens->construct(none.argc(), none.argv()));
    // (The order of a class's variables is the runtime's enumeration order, which may differ between
    // builds.)
    const std::string tokenText = encode(token);
    EXPECT_TRUE(tokenText == "{\"value\":null,\"type\":-1}" || tokenText == "{\"type\":-1,\"value\":null}")
        << tokenText;

    const std::string statement = "{\"actor\":{\"mbox\":\"mailto:a@b.c\"},\"verb\":{\"id\":\"http://x/y\"},"
                                  "\"result\":{\"score\":{\"scaled\":0.85},\"success\":true}}";
    const std::string written = read(statement, true);
    // Members may come back in another order, so only the length is compared with the original.
    EXPECT_EQ(written.size(), statement.size());
    EXPECT_EQ(read(written, false), written) << "read and written again, the text stays";
}

TEST_F(JsonTest, AValueThatContainsItselfRaisesInsteadOfRecursing)
{
    Atom object = plain();
    Atom inner = plain();
    set(object, "inner", inner);
    set(inner, "back", object);
    // The path is object, inner, then object again through "back".
    mvmplus::Exception* thrown = thrownBy([&] { encode(object); });
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassError));
    EXPECT_EQ(messageOf(thrown), "Cannot encode a value that contains itself");
    // The same object twice side by side is no cycle.
    Atom twice = plain();
    set(twice, "a", inner = plain());
    set(twice, "b", inner);
    // The guard may refuse only a value still being written; the shared one is finished under "a"
    // before "b" reaches it.
    EXPECT_EQ(encode(twice), "{\"a\":{},\"b\":{}}");
}

} // namespace
} // namespace tapestry::test
