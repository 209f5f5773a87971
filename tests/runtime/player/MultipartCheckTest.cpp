// The multipart form-data permission check, the regular-expression wrappers under it, and the URL
// classifications of navigation.
#include "runtime/player/MultipartCheck.h"
#include "runtime/player/UrlPolicy.h"
#include "runtime/vm/core/RegexEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tapestry {
namespace {

const std::string kPlainPart = "--AaB03x\r\n"
                               "Content-Disposition: form-data; name=\"field1\"\r\n"
                               "\r\n"
                               "Joe Blow\r\n"
                               "--AaB03x--\r\n";

bool needsPermission(const std::string& type, const std::string& body)
{
    return multipartBodyNeedsPermission(type.c_str(), body.data(), body.size());
}

// The parameter is handed to selectRegexEngine, so each body is judged once under either setting.
class MultipartCheck : public ::testing::TestWithParam<bool> {
protected:
    // Both engines give the same answers.
    void SetUp() override { mvmplus::selectRegexEngine(GetParam()); }
    // The selection is not tied to the fixture and would outlast the test, so it goes back to
    // false for whatever runs next.
    void TearDown() override { mvmplus::selectRegexEngine(false); }
};

TEST_P(MultipartCheck, BodiesThatMayCarryAFileNeedThePermission)
{
    const std::string type = "multipart/form-data; boundary=AaB03x";
    struct Case {
        std::string type;
        std::string body;
        bool needs;
    };
    // One character more than the 70 that MIME allows a boundary. The body built with it is
    // otherwise well formed, so its length alone must cause the answer.
    const std::string longBoundary(71, 'b');
    // A multipart body passes only if it can be followed from first to last delimiter, and doubt
    // counts as a file: "no parts here" needs the permission although it names none. An empty body
    // passes, as does one of type text/plain, whatever it holds, but an empty type does not.
    const Case cases[] = {
        { type, kPlainPart, false },
        { "text/plain", "anything at all", false },
        { type, "", false },
        { "", "x", true },
        { type, "--AaB03x\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n\r\nx\r\n--AaB03x--\r\n",
            true },
        // Header lines ending in a bare LF.
        { type, "--AaB03x\r\nContent-Disposition: form-data; name=\"f\"\n\r\nx\r\n--AaB03x--\r\n", true },
        // Text after the closing delimiter on its line.
        { type, "--AaB03x\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nx\r\n--AaB03x-- more\r\n", true },
        // A nested multipart part.
        { type,
            "--AaB03x\r\nContent-Disposition: form-data; name=\"f\"\r\nContent-Type: multipart/mixed; "
            "boundary=BbC04y\r\n\r\n--BbC04y--\r\n--AaB03x--\r\n",
            true },
        // A header line without a colon, and a folded header line that hides a file name.
        { type, "--AaB03x\r\nContent-Disposition: form-data; name=\"f\"\r\nbogus\r\n\r\nx\r\n--AaB03x--\r\n", true },
        { type, "--AaB03x\r\nContent-Disposition: form-data; name=\"f\";\r\n filename=\"a\"\r\n\r\nx\r\n--AaB03x--\r\n",
            true },
        // A delimiter that does not start its line, and a body without any delimiter.
        { type, "--AaB03x\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nx--AaB03x--\r\n", true },
        { type, "no parts here", true },
        // Quoted boundaries: fine, unless the last character is a space.
        { "multipart/form-data; boundary=\"a b:c\"",
            "--a b:c\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nx\r\n--a b:c--\r\n", false },
        { "multipart/form-data; boundary=\"a b \"",
            "--a b \r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nx\r\n--a b --\r\n", true },
        { "multipart/form-data; boundary=" + longBoundary,
            "--" + longBoundary + "\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nx\r\n--" + longBoundary
                + "--\r\n",
            true },
        { "multipart/form-data", kPlainPart, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(needsPermission(c.type, c.body), c.needs) << c.type << " | " << c.body;
}

TEST_P(MultipartCheck, BodyIsNeverReadPastItsLength)
{
    // The body's length ends it even when the bytes after would complete it.
    const std::string type = "multipart/form-data; boundary=AaB03x";
    // The closing line has 12 bytes with its line end, so taking 8 away leaves "--Aa". The full
    // delimiter still follows in memory, and reading on to it would wrongly give false.
    EXPECT_TRUE(multipartBodyNeedsPermission(type.c_str(), kPlainPart.data(), kPlainPart.size() - 8));
    EXPECT_FALSE(multipartBodyNeedsPermission(type.c_str(), kPlainPart.data(), kPlainPart.size()));
    // A null body with a length must be answered without touching it, and the answer is the
    // cautious one.
    EXPECT_TRUE(multipartBodyNeedsPermission(type.c_str(), nullptr, 4));
}

INSTANTIATE_TEST_SUITE_P(Engines, MultipartCheck, ::testing::Values(false, true));

TEST(RegexWrappers, MatchGroupSplitReplaceAndEscape)
{
    RegexMatchRecord record;
    const std::string subject = "key = value";
    // The count includes the whole match, so two groups give 3. Under the "x" flag the blanks in
    // the pattern are ignored, and the spaces around the equals sign are matched by \s* alone.
    EXPECT_EQ(regexMatch(subject.data(), subject.size(), R"( (\w+) \s* = \s* (\w+) )", "x", record), 3);
    std::string group;
    EXPECT_EQ(regexGroup(subject.data(), record, 2, group), 5);
    EXPECT_EQ(group, "value");
    // The record holds entries 0 to 2, so 3 is the first index out of range.
    EXPECT_EQ(regexGroup(subject.data(), record, 3, group), -1);
    // Finding nothing gives 0, while an unknown flag or a pattern that cannot be compiled gives
    // -1. After a failed match not even entry 0 can be read.
    EXPECT_EQ(regexMatch(subject.data(), subject.size(), "nothing", "", record), 0);
    EXPECT_EQ(regexGroup(subject.data(), record, 0, group), -1);
    EXPECT_EQ(regexMatch(subject.data(), subject.size(), "k", "q", record), -1);
    EXPECT_EQ(regexMatch(subject.data(), subject.size(), "(", "", record), -1);
    // The length decides and not the characters behind the pointer: the subject does begin with
    // "k".
    EXPECT_EQ(regexMatch(subject.data(), 0, "k", "", record), 0);

    std::vector<std::string> pieces;
    // The empty piece between neighbouring commas is kept, and an empty subject still counts as
    // one piece.
    EXPECT_EQ(regexSplit("a,b,,c", 6, ",", "", pieces), 4);
    EXPECT_EQ(pieces, (std::vector<std::string> { "a", "b", "", "c" }));
    EXPECT_EQ(regexSplit("", 0, ",", "", pieces), 1);
    // An empty match splits nothing and does not stall.
    EXPECT_EQ(regexSplit("abc", 3, "x*", "", pieces), 1);
    std::string joined;
    const std::string folded = "a\r\n  b\r\n\tc";
    // Returns the number of replacements. Each line break goes together with all the blanks after
    // it, so two spaces or one tab both shrink to a single space.
    EXPECT_EQ(regexReplaceAll(folded.data(), folded.size(), R"(\x0D\x0A[\ \t]+)", "", " ", joined), 2);
    EXPECT_EQ(joined, "a b c");

    struct Case {
        std::string bytes;
        std::string escaped;
    };
    // Word characters stay as they are, other printable ones get a backslash, and the rest become
    // \x with two hex digits. Escaping the space keeps it significant under the "x" flag.
    const Case cases[] = {
        { ".", "\\." },
        { "aZ_9", "aZ_9" },
        { std::string(1, '\x01'), "\\x01" },
        { "\xFF ~", "\\xFF\\ \\~" },
        { "", "" },
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(regexEscape(c.bytes.data(), c.bytes.size(), out), 1);
        EXPECT_EQ(out, c.escaped);
    }
}

TEST(NavigationUrls, ScriptUrlsWindowTargetsAndPrintCommands)
{
    struct Case {
        const char* url;
        bool script;
    };
    // Case, a leading space and the wrappers "feed:" and "jar:" do not hide a script scheme: "
    // FEED:jar:vbscript:x" is still found. The scheme must match in full, so "scrip:x" is none.
    const Case scripts[] = {
        { "javascript:alert(1)", true },
        { "JavaScript:x", true },
        { "feed:javascript:x", true },
        { " FEED:jar:vbscript:x", true },
        { "data:text/html,x", true },
        { "FSCommand:quit", true },
        { "script:x", true },
        { "http://a.example/", false },
        { "no colon here", false },
        { "scrip:x", false },
    };
    for (const Case& c : scripts)
        EXPECT_EQ(isScriptUrl(c.url), c.script) << c.url;
    for (const char* name : { "", "_self", "_parent", "_top" })
        EXPECT_TRUE(isSameWindowTarget(name)) << name;
    // Unlike schemes, window names are compared with their case, so "_SELF" names some other
    // window.
    for (const char* name : { "_blank", "_SELF", "frame1" })
        EXPECT_FALSE(isSameWindowTarget(name)) << name;
    EXPECT_TRUE(isPrintCommand("  print:_level0"));
    EXPECT_TRUE(isPrintCommand("PrintAsBitmap:x"));
    // The command has to stand in the scheme's place; the same word later in a URL does not count.
    EXPECT_FALSE(isPrintCommand("http://print/"));
}

} // namespace
} // namespace tapestry
