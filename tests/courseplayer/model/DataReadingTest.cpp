// The reading rules turn attribute text into field values as ECMAScript's parseInt, Number, |0 and
// >>>0 do (a table made with node), absent text gives the rule's own value, and the flags compare
// case-sensitively; through the fields of real data classes as well.

#include "courseplayer/model/DataReading.h"
#include "generated/courseplayer/model/Ids/qdActionList.h"
#include "generated/courseplayer/model/Ids/qdObject.h"
#include "tests/courseplayer/model/CourseModelTestSupport.h"

#include <bit>
#include <cmath>
#include <fstream>
#include <sstream>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace cp = mvmplus::courseplayer;

using DataReading = test::CourseModelTest;

// Decodes two hex digits at a time into one byte, so "412d" gives "A-". The bound i + 1 < size
// leaves out a last unpaired digit and also keeps an empty text from entering the loop.
std::string fromHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

TEST_F(DataReading, NumericRulesAgreeWithAnEcmascriptEngine)
{
    std::ifstream table(TAPESTRY_CONVERSION_TABLE);
    // Stops the test here when the table can't be opened; the loop below would otherwise just read
    // no rows.
    ASSERT_TRUE(table) << TAPESTRY_CONVERSION_TABLE;
    std::string line;
    int rows = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string hex, asInt, asUint, numberBits;
        // A row has four tab-separated columns: the source text as hex bytes, its signed value,
        // its unsigned value and the bits of its Number value. Hex keeps tabs and line breaks
        // inside a source text from splitting the row.
        std::getline(fields, hex, '\t');
        std::getline(fields, asInt, '\t');
        std::getline(fields, asUint, '\t');
        std::getline(fields, numberBits, '\t');
        std::string source = fromHex(hex);
        // The length is passed along, so a zero byte in the source text does not have to end it.
        mvmplus::String* value = core->newStringUTF8(source.data(), static_cast<int32_t>(source.size()));
        EXPECT_EQ(model::readInt(value), std::stoll(asInt)) << '"' << source << '"';
        EXPECT_EQ(model::readUint(value), std::stoull(asUint)) << '"' << source << '"';
        double number = model::readNumber(value);
        // NaN equals nothing, itself included, and has many bit patterns, so it is marked by a
        // word. Other results are compared bit by bit, which also tells -0 from 0 where == would
        // not.
        if (numberBits == "nan")
            EXPECT_TRUE(std::isnan(number)) << '"' << source << '"';
        else
            EXPECT_EQ(std::bit_cast<uint64_t>(number), std::stoull(numberBits, nullptr, 16)) << '"' << source << '"';
        ++rows;
    }
    // A table that opens but holds no rows would otherwise pass without checking anything.
    EXPECT_GT(rows, 0);
}

TEST_F(DataReading, RulesGiveTheirValuesForEdgeTextsAndAbsentText)
{
    struct IntCase {
        const char* text;
        int32_t asInt;
        uint32_t asUint;
    };
    // Results wrap modulo 2^32: 4294967296 is 2^32 and gives 0, while 2147483648 is 2^31 and gives
    // the lowest int32 when signed but itself when unsigned. Reading stops at the first character
    // that doesn't fit, so "12.9" gives 12 and "  7px" gives 7.
    const IntCase integers[] = {
        { "0x1F", 31, 31 },
        { "08", 8, 8 },
        { "-0", 0, 0 },
        { "4294967296", 0, 0 },
        { "2147483648", -2147483647 - 1, 2147483648u },
        { "-1", -1, 4294967295u },
        { "12.9", 12, 12 },
        { "abc", 0, 0 },
        { "  7px", 7, 7 },
    };
    for (const IntCase& c : integers) {
        EXPECT_EQ(model::readInt(string(c.text)), c.asInt) << c.text;
        EXPECT_EQ(model::readUint(string(c.text)), c.asUint) << c.text;
    }
    EXPECT_EQ(model::readInt(nullptr), 0);
    EXPECT_EQ(model::readUint(nullptr), 0u);
    EXPECT_EQ(model::readNumber(nullptr), 0) << "absent: 0, whatever the declared default";
    // Unlike the integer rules, which turn "abc" into 0, the Number rule keeps NaN; a text of
    // blanks alone is still 0.
    EXPECT_TRUE(std::isnan(model::readNumber(string("abc"))));
    EXPECT_EQ(model::readNumber(string(" ")), 0);

    EXPECT_TRUE(model::readFlagTrue(string("true")));
    for (const char* text : { "TRUE", "True", "1", "yes", "" })
        EXPECT_FALSE(model::readFlagTrue(string(text))) << text;
    EXPECT_FALSE(model::readFlagTrue(nullptr));
    EXPECT_FALSE(model::readFlagNotFalse(string("false")));
    for (const char* text : { "False", "FALSE", "0", "" })
        EXPECT_TRUE(model::readFlagNotFalse(string(text))) << text;
    EXPECT_TRUE(model::readFlagNotFalse(nullptr));
}

TEST_F(DataReading, FieldsOfDataClassesReadThroughTheRules)
{
    // The second Order comes back negative, which shows that the field reads through the signed
    // rule. The third element has neither attribute and so gets the values for absent text.
    Atom list = read(cp::ClassNumber::qdActionList,
        "<actions><show Order='0x1F' UserDefined='TRUE'/><show Order='2147483648' UserDefined='true'/>"
        "<show/></actions>");
    Atom actions = get(list, "actions");
    EXPECT_EQ(number(item(actions, 0), "Order"), 31);
    EXPECT_EQ(get(item(actions, 0), "UserDefined"), mvmplus::falseAtom);
    EXPECT_EQ(number(item(actions, 1), "Order"), -2147483648.0);
    EXPECT_EQ(get(item(actions, 1), "UserDefined"), mvmplus::trueAtom);
    EXPECT_EQ(number(item(actions, 2), "Order"), 0);
    EXPECT_EQ(get(item(actions, 2), "UserDefined"), mvmplus::falseAtom);
}

} // namespace
} // namespace tapestry
