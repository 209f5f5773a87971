// The older model's external interface (class 14) through its native function objects: the text
// helpers, the callback registry, and the host that answers nothing here (or a recording container).
#include "runtime/api/natives/ClassicExternalInterface.h"
#include "runtime/api/natives/ExternalContainer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/ExternalInterfaceGlobalData.h"
#include "runtime/classic/NativeClasses.h"
#include "tests/runtime/classic/NativeCallHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace tapestry {
namespace {

using test::ClassicFixture;
using test::NativeCallHarness;

// This number is both the slot in displayRoutines that the fixture fills and the class named in
// each harness call, so the two uses must agree.
constexpr uint32_t kExternalClass = 14;

// A container that records what it was asked and answers every evaluation with "ok".
class RecordingHost final : public ExternalContainer {
public:
    // Answering "ok" rather than nothing lets a test tell a reached host from an unreached one,
    // where the script sees null.
    std::optional<std::string> evaluate(const std::string& expression) override
    {
        evaluations.push_back(expression);
        return std::string("ok");
    }
    std::optional<std::string> callOut(const std::string& request) override
    {
        requests.push_back(request);
        return std::nullopt;
    }
    void announceCallback(const std::string& name) override { announced.push_back(name); }
    std::vector<std::string> evaluations;
    std::vector<std::string> announced;
    std::vector<std::string> requests;
};

// Tests drive the interface by method number and compare the answers as text. Host access is off
// unless a test sets it, so a test that expects an answer from the host sets both hostAccess and a
// container.
class ClassicExternalInterfaceTest : public ::testing::Test {
protected:
    ClassicExternalInterfaceTest()
        : harness(f.player)
    {
        f.player.displayRoutines[kExternalClass] = &externalInterfaceClassRoutine;
    }
    // The container is set without naming a player, so it outlasts the fixture. Tests pass the
    // address of a local host that is gone once the test body returns, so the pointer is cleared
    // before another test starts.
    ~ClassicExternalInterfaceTest() override { setExternalContainer(nullptr); }
    std::string text(ScriptAtom value) { return test::atomText(f.player, value); }
    ScriptAtom str(const char* utf8) { return stringAtom(f.player, utf8); }
    // There is no receiver, and the result is turned into text: a null atom is compared as "null"
    // and a boolean as "true" or "false".
    std::string call(int32_t method, const std::vector<ScriptAtom>& args = {})
    {
        return text(harness.call(kExternalClass, method, nullptr, args));
    }
    // Tests that use this only register it and never invoke it, so which native function it is
    // does not matter.
    ScriptAtom function() { return objectAtom(harness.function(100, 4)); }

    // Declared before harness because the harness is constructed from f.player.
    ClassicFixture f;
    NativeCallHarness harness;
};

TEST_F(ClassicExternalInterfaceTest, EscapesRoundTripAndLeaveOtherEntities)
{
    const std::string plain = "a < b & \"c\" > 'd'";
    // The ampersand must be escaped before the other characters: done last, it would turn the new
    // "&lt;" into "&amp;lt;".
    std::string escaped = call(5, { str(plain.c_str()) });
    EXPECT_EQ(escaped, "a &lt; b &amp; &quot;c&quot; &gt; &apos;d&apos;");
    EXPECT_EQ(call(6, { str(escaped.c_str()) }), plain);
    // Entity names match in exact case and need their semicolon, so "&AMP;" and the unfinished
    // "&amp" come back as written, as does the unknown "&nbsp;".
    EXPECT_EQ(call(6, { str("&AMP; &LT; &nbsp; &amp") }), "&AMP; &LT; &nbsp; &amp");
    EXPECT_EQ(call(5), "");
    EXPECT_EQ(call(6), "");
}

TEST_F(ClassicExternalInterfaceTest, QuotingEscapesLineBreaksAndQuotesOnly)
{
    // The input holds a real line feed and carriage return, which become a backslash plus a
    // letter. The backslash before d is not doubled.
    EXPECT_EQ(call(7, { str("a\nb\r\"c\" \\d") }), "a\\nb\\r\\\"c\\\" \\d");
    EXPECT_EQ(call(7), "");
}

TEST_F(ClassicExternalInterfaceTest, WithoutAHostEvaluationsAnswerNull)
{
    // With access granted, the null answers below come from the absent container and not from a
    // refused caller.
    f.player.hostAccess = true;
    EXPECT_EQ(call(3, { str("1 + 1") }), "null");
    EXPECT_EQ(call(4, { str("<invoke name=\"f\" returntype=\"xml\"><arguments/></invoke>") }), "null");
    EXPECT_EQ(call(1), "null");
    EXPECT_EQ(call(8), "false");
    EXPECT_EQ(call(100), "false");
}

TEST_F(ClassicExternalInterfaceTest, SupportScriptGoesToTheHostOncePerPlayer)
{
    RecordingHost host;
    setExternalContainer(&host);
    f.player.hostAccess = true;
    call(0);
    call(0);
    // The second call sends nothing. This is an ASSERT because the next line indexes the first
    // entry.
    ASSERT_EQ(host.evaluations.size(), 1u);
    EXPECT_NE(host.evaluations[0].find("function __lumen__toXML(value)"), std::string::npos);
    EXPECT_EQ(call(3, { str("x") }), "ok");
    EXPECT_EQ(call(100), "true");
    // Besides storing the callback, a successful registration announces its name to the container.
    EXPECT_EQ(call(2, { str("ping"), function() }), "true");
    EXPECT_EQ(host.announced, (std::vector<std::string> { "ping" }));
}

TEST_F(ClassicExternalInterfaceTest, RefusedCallerReachesNoHost)
{
    RecordingHost host;
    setExternalContainer(&host);
    call(0);
    EXPECT_TRUE(host.evaluations.empty());
    // The flag is set although no script was sent, so it records that the step was taken, not that
    // a host received it.
    EXPECT_TRUE(f.player.classic().externalInterface.scriptInjected);
    EXPECT_EQ(call(3, { str("x") }), "null");
    EXPECT_EQ(call(2, { str("f"), function() }), "false");
}

TEST_F(ClassicExternalInterfaceTest, CallbacksRegisterReplaceAndRefuseBadArguments)
{
    f.player.hostAccess = true;
    // Three refusals: no function, an empty name, and a value that is not a function. None of them
    // leaves an entry, as the counts below show.
    EXPECT_EQ(call(2, { str("f") }), "false");
    EXPECT_EQ(call(2, { str(""), function() }), "false");
    EXPECT_EQ(call(2, { str("f"), str("not a function") }), "false");
    // Registration succeeds with no container set; only host access and good arguments are needed.
    EXPECT_EQ(call(2, { str("f"), function() }), "true");
    EXPECT_EQ(call(2, { str("f"), function() }), "true");
    ExternalInterfaceGlobalData& registry = f.player.classic().externalInterface;
    EXPECT_EQ(registry.callbacks.size(), 1u);
    // The second "f" takes the place of the first, which moves to the replaced list, so each list
    // holds one entry.
    EXPECT_EQ(registry.replaced.size(), 1u);
    ASSERT_TRUE(registry.findCallback("f"));
    // With these arguments both lists are emptied, the replaced entry as well as the current one.
    registry.removeMovieCallbacks(nullptr, true);
    EXPECT_TRUE(registry.callbacks.empty());
    EXPECT_TRUE(registry.replaced.empty());
}

TEST_F(ClassicExternalInterfaceTest, HostCallsReachTheCallbacksFunction)
{
    f.player.hostAccess = true;
    // Math.abs over the request text.
    EXPECT_EQ(call(2, { str("abs"), objectAtom(harness.function(200, 0)) }), "true");
    const ExternalInterfaceCallback* callback = f.player.classic().externalInterface.findCallback("abs");
    ASSERT_TRUE(callback);
    // Taken before the call so the check after it can show that invoking a callback leaves the
    // stack as deep as it found it.
    int32_t depth = f.player.classic().stack.count();
    // The request is passed as the text "-5", converted to a number by the function, and its
    // result 5 comes back as text.
    EXPECT_EQ(invokeExternalCallback(f.player, *callback, "-5"), "5");
    EXPECT_EQ(f.player.classic().stack.count(), depth);
}

// The host support script run by node, standing in for a host page's script engine: the value XML
// it writes for the values the host may hand back.
TEST(HostSupportScript, WritesTheValueXmlOfHostValues)
{
    if (::access("/usr/bin/node", X_OK) != 0)
        GTEST_SKIP() << "node is not installed";
    char path[] = "/tmp/host-script-XXXXXX.js";
    // mkstemps fills in the X characters in place, so path must be a writable array; 3 is the
    // length of the ".js" suffix it leaves alone.
    int fd = ::mkstemps(path, 3);
    ASSERT_GE(fd, 0);
    // The test lines are appended to the support script so that its functions are in scope when
    // node runs the single file.
    std::string program = std::string(externalMarshallingScript()) + R"(
        var lines = [__lumen__toXML(1.5), __lumen__toXML(function () {}), __lumen__toXML(null),
            __lumen__toXML(undefined), __lumen__toXML("a<b&\"c'"), __lumen__toXML([true, false]),
            __lumen__toXML({ "a&b": 1 }), __lumen__toXML(new Date(5)), __lumen__argumentsToXML([1, "x"], 1)];
        console.log(lines.join("\n"));
    )";
    ASSERT_EQ(::write(fd, program.data(), program.size()), static_cast<ssize_t>(program.size()));
    ::close(fd);
    std::string command = std::string("/usr/bin/node ") + path;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string output;
    char buffer[256];
    // fread returns 0 at the end of the output, which ends the loop. The buffer has no terminator,
    // so the count n decides how much is appended.
    while (size_t n = std::fread(buffer, 1, sizeof(buffer), pipe))
        output.append(buffer, n);
    ::pclose(pipe);
    ::unlink(path);
    // A function is written as null, while undefined has its own tag. The start index 1 given to
    // __lumen__argumentsToXML skips the first argument, leaving only "x". console.log adds the
    // last newline.
    EXPECT_EQ(output,
        "<number>1.5</number>\n<null/>\n<null/>\n<undefined/>\n<string>a&lt;b&amp;&quot;c&apos;</string>\n"
        "<array><property id=\"0\"><true/></property><property id=\"1\"><false/></property></array>\n"
        "<object><property id=\"a&b\"><number>1</number></property></object>\n<date>5</date>\n"
        "<arguments><string>x</string></arguments>\n");
}

} // namespace
} // namespace tapestry
