// Resume-data chunks and their base-64 numbers.

#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "tests/courseplayer/triggers/TriggerTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Calls the static methods of qxChunk directly, since writing numbers and chunks needs no course.
class Chunks : public test::TriggerTest {
protected:
    // Hides the base fixture's `call`, which takes an object first; inside this class the plain
    // name reaches qxChunk only.
    std::string call(const char* name, const std::vector<Atom>& arguments)
    {
        return text(courseStatic(N::qxChunk, name, arguments));
    }
    int32_t value(const char* name, const char* digits)
    {
        return mvmplus::atomToInt32(courseStatic(N::qxChunk, name, { stringAtom(digits) }));
    }
};

TEST_F(Chunks, NumbersAreWrittenLeastSignificantDigitFirst)
{
    struct Case {
        const char* operation;
        int32_t n;
        int32_t width;
        const char* digits;
    };
    // Digits stand for six bits each, so 100 = 36 + 1 * 64 is "A1". In signed numbers a last digit
    // of 32 or more means negative: 32 needs a closing 0, "w0", and 33 - 64 makes "x" -31. Width
    // -1 asks for no padding; otherwise the sign fills up, -1 to "$$$" and 1 to "100".
    const Case cases[] = { { "UBase10toN", 0, -1, "0" }, { "UBase10toN", 100, -1, "A1" }, { "UBase10toN", 5, 2, "50" },
        { "Base10toN", 31, -1, "v" }, { "Base10toN", 32, -1, "w0" }, { "Base10toN", -1, -1, "$" },
        { "Base10toN", -31, -1, "x" }, { "Base10toN", -32, -1, "w$" }, { "Base10toN", 2048, -1, "0w0" },
        { "Base10toN", -2049, -1, "$v$" }, { "Base10toN", 2147483647, -1, "$$$$$1" },
        { "Base10toN", INT32_MIN, -1, "00000_" }, { "Base10toN", -1, 3, "$$$" }, { "Base10toN", 1, 3, "100" } };
    for (const Case& c : cases) {
        EXPECT_EQ(call(c.operation, { num(c.n), num(c.width) }), c.digits) << c.operation << " " << c.n;
        // Each number must also survive the way back through the reader of the same kind, signed
        // or unsigned.
        const char* back = std::string(c.operation) == "UBase10toN" ? "UBaseNto10" : "BaseNto10";
        EXPECT_EQ(value(back, c.digits), c.n) << back << " " << c.digits;
    }
    EXPECT_EQ(value("UBaseNto10", "$"), 63);
    EXPECT_EQ(value("BaseNto10", "$"), -1);
    EXPECT_EQ(value("UBaseNto10", ""), 0);
    EXPECT_EQ(value("UBaseNto10", "!1"), 64); // a character outside the alphabet counts as 0
}

TEST_F(Chunks, ChunksCarryTheirLengthInOneDigitOrALongHeader)
{
    EXPECT_EQ(call("CreateChunk", { stringAtom("") }), "0");
    EXPECT_EQ(call("CreateChunk", { stringAtom("abc") }), "3abc");
    // Up to 63 the length is one digit. Beyond that comes "~", the count of length digits, then
    // those digits: "~201" is two digits, 0 + 1 * 64 = 64, and "~3001" is three, 1 * 4096.
    for (auto [size, header] : { std::pair<size_t, const char*> { 63, "$" }, { 64, "~201" }, { 4096, "~3001" } }) {
        std::string data(size, 'x');
        std::string chunk = call("CreateChunk", { str(data) });
        EXPECT_EQ(chunk, header + data) << size;
        Atom read = make(N::qxChunk, { str(chunk + "tail") });
        EXPECT_EQ(text(get(read, "Data")), data);
        EXPECT_EQ(text(get(read, "Remainder")), "tail");
        // Length counts the header too, so 64 characters of data give 68.
        EXPECT_EQ(number(read, "Length"), static_cast<double>(chunk.size()));
    }
    EXPECT_EQ(errorIdOf(thrownBy([&] { courseStatic(N::qxChunk, "CreateChunk", { mvmplus::nullObjectAtom }); })), 1009);
}

TEST_F(Chunks, ReadingCutOrDamagedTextNeverFails)
{
    struct Case {
        const char* text;
        const char* data;
        const char* remainder;
        const char* chunkData;
        int32_t length;
    };
    // Length is what the header claims, not what is there: X stands for 59, so "XYZ" gives 1 + 59
    // = 60 with only "YZ" as data, and "~2" gives 2 + 2 = 4 although both digits are missing.
    const Case cases[] = { { "3abcXYZ", "abc", "XYZ", "3abc", 4 }, { "XYZ", "YZ", "", "XYZ", 60 },
        { "0rest", "", "rest", "0", 1 }, { "", "", "", "", 1 }, { "~", "", "", "~", 2 }, { "~x12", "", "12", "~x", 2 },
        { "~2", "", "", "~2", 4 }, { "!ab", "", "ab", "!", 1 } };
    for (const Case& c : cases) {
        Atom read = make(N::qxChunk, { stringAtom(c.text) });
        EXPECT_EQ(text(get(read, "Data")), c.data) << c.text;
        EXPECT_EQ(text(get(read, "Remainder")), c.remainder) << c.text;
        EXPECT_EQ(text(get(read, "ChunkData")), c.chunkData) << c.text;
        EXPECT_EQ(number(read, "Length"), c.length) << c.text;
    }
}

} // namespace
} // namespace tapestry
