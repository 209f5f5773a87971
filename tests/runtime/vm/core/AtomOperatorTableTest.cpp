/*
 * Reads a tab-separated table, turns each operand's notation into an atom, runs the VM's
 * conversions and comparisons on it and compares the answers as text. A row starting with V tests
 * five conversions of one value, and other rows test three comparisons of two values. Every answer
 * goes through check(), which counts it and holds the listed exceptions to their own expected
 * text. The counts are verified at the end, so a short table or a listed exception that didn't
 * occur fails the test.
 */
#include "CoreTestSupport.h"
#include "runtime/vm/core/AtomConversions.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// The operators on primitive atoms against the answers of an independent ECMAScript engine,
// recorded in tests/fixtures/atoms/operatorTable.tsv by generateOperatorTable.js beside it.

namespace mvmplus::test {

namespace {

std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, '\t'))
        fields.push_back(field);
    // getline yields no field after a final tab: "a\t" would give just "a". Adding the empty one
    // keeps the field count that the caller asserts.
    if (!line.empty() && line.back() == '\t')
        fields.emplace_back();
    return fields;
}

std::string utf8Of(String* string)
{
    Utf8StringBuffer buffer(string);
    // The length is passed so that a NUL inside the string doesn't cut it short, and the copy
    // outlives the buffer.
    return std::string(buffer.data(), static_cast<size_t>(buffer.length()));
}

std::string atomText(Atom atom)
{
    if (atom == trueAtom)
        return "true";
    if (atom == falseAtom)
        return "false";
    // The "?" matches none of the expected words, so an atom that is none of the three makes the
    // comparison fail.
    return atom == undefinedAtom ? "undefined" : "?";
}

// The engine's text of a number when the value is the same (NaN, and zeros with their sign),
// else the value's own text.
std::string sameNumberText(double value, const std::string& expected)
{
    double wanted = std::strtod(expected.c_str(), nullptr);
    // The signs are compared separately because -0 == 0 holds. Returning the expected text avoids
    // false mismatches between two spellings of the same number.
    if (std::isnan(value) ? std::isnan(wanted) : (value == wanted && std::signbit(value) == std::signbit(wanted)))
        return expected;
    std::ostringstream text;
    // 17 significant digits are enough to tell any two doubles apart, so a failure message shows
    // the real difference.
    text.precision(17);
    text << value;
    return text.str();
}

// Where the VM answers otherwise than the engine on purpose: "operation|left|right" (right empty
// for conversions of one value) and the VM's answer.
const std::map<std::string, std::string> kDeliberateDifferences = {
    // Subnormal numbers print with the margins of their normalised mantissa, not as the
    // shortest text that reads back the same.
    { "ToString|num:5e-324|", "4.9406564584124654e-324" },
};

class AtomOperatorTableTest : public CoreTest {
protected:
    Atom atomOf(const std::string& notation)
    {
        if (notation == "null")
            return nullObjectAtom;
        if (notation == "undefined")
            return undefinedAtom;
        // The first colon ends the kind, so a string may contain more of them: "str:a:b" is the
        // string "a:b".
        size_t colon = notation.find(':');
        std::string kind = notation.substr(0, colon);
        std::string text = notation.substr(colon + 1);
        if (kind == "str")
            return stringAtom(core->newStringUTF8(text.data(), static_cast<int32_t>(text.size())));
        if (kind == "bool")
            return text == "true" ? trueAtom : falseAtom;
        double value = std::strtod(text.c_str(), nullptr);
        if (kind == "int") {
            // An ASSERT macro returns without a value, which a function returning an Atom doesn't
            // allow, so a bad row is reported here and the test goes on.
            EXPECT_TRUE(fitsIntegerAtom(static_cast<int64_t>(value))) << notation;
            return integerAtom(static_cast<int32_t>(value));
        }
        if (kind == "box")
            return allocDoubleAtom(core, value);
        // The remaining kinds, such as num, leave the form of the atom to numberAtom, where box
        // asks for allocDoubleAtom directly.
        return numberAtom(core, value);
    }

    void check(const std::string& operation, const std::string& left, const std::string& right,
        const std::string& expected, const std::string& actual)
    {
        ++checked;
        // Conversions pass an empty right operand, so their keys end in a bar, as in
        // "ToString|num:5e-324|".
        std::string key = operation + "|" + left + "|" + right;
        auto deliberate = kDeliberateDifferences.find(key);
        if (deliberate != kDeliberateDifferences.end()) {
            used.push_back(key);
            EXPECT_EQ(actual, deliberate->second) << key;
            // This fails once the VM agrees with the table, so an outdated entry can't stay in the
            // list unnoticed.
            EXPECT_NE(actual, expected) << key << " is listed as a difference but agrees with the engine";
            return;
        }
        EXPECT_EQ(actual, expected) << operation << " of [" << left << "] [" << right << "]";
    }

    int checked = 0;
    std::vector<std::string> used;
};

TEST_F(AtomOperatorTableTest, MatchesTheEngineExceptWhereNamed)
{
    std::ifstream table(TAPESTRY_ATOM_OPERATOR_TABLE);
    ASSERT_TRUE(table) << TAPESTRY_ATOM_OPERATOR_TABLE;
    std::string line;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields = splitTabs(line);
        if (fields[0] == "V") {
            // The tag, the value and five answers make 7 fields; below, the tag, two operands and
            // three answers make 6. Asserting this first keeps the indexing within the vector.
            ASSERT_EQ(fields.size(), 7u) << line;
            const std::string& name = fields[1];
            Atom atom = atomOf(name);
            check("typeof", name, "", fields[2], utf8Of(core->typeOf(atom)));
            check("ToString", name, "", fields[3], utf8Of(atomToString(core, atom)));
            check("ToNumber", name, "", fields[4], sameNumberText(atomToNumber(atom), fields[4]));
            check("ToBoolean", name, "", fields[5], atomToBoolean(atom) ? "true" : "false");
            check("ToInt32", name, "", fields[6], std::to_string(atomToInt32(atom)));
        } else {
            ASSERT_EQ(fields.size(), 6u) << line;
            Atom a = atomOf(fields[1]);
            Atom b = atomOf(fields[2]);
            check("==", fields[1], fields[2], fields[3], atomText(atomsEqual(core, a, b)));
            check("===", fields[1], fields[2], fields[4], atomText(strictEquals(a, b)));
            check("<", fields[1], fields[2], fields[5], atomText(lessThan(a, b)));
        }
    }
    // Guards against a table that opens but holds few rows, which would otherwise pass with hardly
    // anything compared.
    EXPECT_GT(checked, 7000);
    // Matches are counted, not distinct keys, so this also requires that a listed row occurs just
    // once in the table.
    EXPECT_EQ(used.size(), kDeliberateDifferences.size()) << "every named difference occurs in the table";
}

} // namespace

} // namespace mvmplus::test
