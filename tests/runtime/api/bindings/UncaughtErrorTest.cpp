// Uncaught script errors at the player: offered to the "uncaughtError" listeners first, otherwise
// written to the console (and the debugger's trace); never twice, never with the exit flag. The
// console stream turns text into trace lines.

#include "generated/api/ApiLibrary/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/NetGroup.h"
#include "generated/api/ApiLibrary/Ids/Responder.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/URLVariables.h"
#include "generated/api/ApiLibrary/NetGroup.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/NetGroupObject.h"
#include "runtime/api/natives/ResponderObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/api/bindings/RecordingEventDispatch.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
using mvmplus::Exception;

class UncaughtErrors : public test::PlayerCoreTest {
protected:
    explicit UncaughtErrors(bool debugging = false)
        : PlayerCoreTest(debugging)
    {
        auto owned = std::make_unique<test::RecordingEventDispatch>();
        dispatch = owned.get();
        core->setEventDispatch(std::move(owned));
        makeRemoteContext(false);
    }
    ~UncaughtErrors() override { remoteContext.reset(); }

    // An exception carrying a new error of a builtin class with the message.
    Exception* errorException(uint32_t builtinClass, const char* message)
    {
        mvmplus::ClassClosure* cls = toplevel->builtinClass(builtinClass);
        Atom argv[2] = { cls->toAtom(), stringAtom(message) };
        Atom error = cls->construct(1, argv);
        f.rooted[40] = mvmplus::atomObject(error);
        return new (f.gc) Exception(core.get(), error);
    }
    void report(Exception* exception) { core->handleUncaughtException(exception, remoteContext.get(), toplevel); }

    test::RecordingEventDispatch* dispatch = nullptr;
};

TEST_F(UncaughtErrors, AnUnhandledErrorIsWrittenToTheConsoleOnce)
{
    report(errorException(mvmplus::kClassError, "boom"));
    EXPECT_EQ(player.traceLines, (std::vector<std::string> { "Error: boom" }));
    EXPECT_TRUE(player.debuggerTrace.empty());
    // Without listeners the movie's chain is not asked.
    EXPECT_TRUE(dispatch->uncaughtErrors.empty());
}

// A native that is not written yet raises a script error like any other: uncaught, it is reported,
// and the player goes on.
TEST_F(UncaughtErrors, AnUncaughtPendingNativeErrorIsReportedAndThePlayerGoesOn)
{
    Atom shape = hold(construct(mvmplus::api::ClassNumber::Shape));
    // A NetGroup made without its constructor: no group stands behind it.
    mvmplus::ClassClosure* groups = toplevel->apiClass(mvmplus::api::ClassNumber::NetGroup);
    mvmplus::BaseObject* group = groups->instanceCreator()(groups);
    Exception* thrown = thrownBy(
        [&] { mvmplus::api::native::NetGroup_localCoverageFrom_get(static_cast<tapestry::NetGroupObject*>(group)); });
    ASSERT_NE(thrown, nullptr);
    report(thrown);
    EXPECT_EQ(player.traceLines, (std::vector<std::string> { "Error: Error #2154" }));
    EXPECT_TRUE(toplevel->apiClass(mvmplus::api::ClassNumber::Shape)->isInstance(shape));
}

TEST_F(UncaughtErrors, AListenerThatPreventsTheDefaultSilencesTheError)
{
    core->addUncaughtErrorListener();
    dispatch->preventDefault = true;
    report(errorException(mvmplus::kClassError, "handled"));
    EXPECT_EQ(dispatch->uncaughtErrors.size(), 1u);
    EXPECT_TRUE(player.traceLines.empty());
    core->removeUncaughtErrorListener();
    report(errorException(mvmplus::kClassError, "unheard"));
    EXPECT_EQ(dispatch->uncaughtErrors.size(), 1u);
    EXPECT_EQ(player.traceLines, (std::vector<std::string> { "Error: unheard" }));
}

// A responder's function runs with a null receiver and the one argument; an error it raises is
// reported under the context of the code that made the responder, not the caller's.
TEST_F(UncaughtErrors, AResponderReportsItsFunctionsErrorsUnderItsOwnContext)
{
    player.securityContexts().setCurrent(remoteContext.get());
    // URLVariables' decode, bound to its object: what it is given shows in the object.
    Atom variables = hold(construct(mvmplus::api::ClassNumber::URLVariables));
    Atom decode = hold(get(variables, "decode"));
    Atom throwing = hold(get(toplevel->builtinClass(mvmplus::kClassError)->toAtom(), "throwError"));
    auto* responder
        = ResponderObject::fromAtom(hold(construct(mvmplus::api::ClassNumber::Responder, { decode, throwing })));
    ASSERT_NE(responder, nullptr);

    SecurityOrigin callerOrigin;
    SecurityContext caller(
        &player.securityContexts(), nullptr, "http://b.example/b.mov", 10, 1, false, &callerOrigin, &callerOrigin);
    player.securityContexts().setCurrent(&caller);
    core->addUncaughtErrorListener();
    EXPECT_TRUE(invokeResponder(responder, responder->resultFunction(), stringAtom("a=value")));
    EXPECT_EQ(text(get(variables, "a")), "value");
    EXPECT_FALSE(invokeResponder(responder, responder->statusFunction(), stringAtom("status")));
    ASSERT_EQ(dispatch->uncaughtContexts.size(), 1u);
    EXPECT_EQ(dispatch->uncaughtContexts[0], remoteContext.get());
    EXPECT_FALSE(invokeResponder(responder, nullptr, stringAtom("none")));
    EXPECT_EQ(dispatch->uncaughtErrors.size(), 1u);
    core->removeUncaughtErrorListener();
    player.securityContexts().setCurrent(nullptr);
}

TEST_F(UncaughtErrors, AnErrorWhileReportingAnotherIsNotReported)
{
    core->addUncaughtErrorListener();
    Exception* inner = errorException(mvmplus::kClassTypeError, "inside the listener");
    dispatch->onUncaughtError = [&] {
        report(inner);
        // A listener that throws: the throw ends the dispatch and is not reported either.
        core->throwAtom(inner->atom());
    };
    report(errorException(mvmplus::kClassError, "outer"));
    EXPECT_EQ(dispatch->uncaughtErrors.size(), 1u);
    EXPECT_EQ(player.traceLines, (std::vector<std::string> { "Error: outer" }));
}

TEST_F(UncaughtErrors, ExitsAndTimeoutsAfterATerminationAreNeverReported)
{
    Exception* exit = errorException(mvmplus::kClassError, "exit");
    exit->setFlag(Exception::kUncatchable);
    report(exit);
    mvmplus::ClassClosure* timeoutClass = toplevel->apiClass(core->apiLibrary().scriptTimeoutError);
    Atom argv[2] = { timeoutClass->toAtom(), stringAtom("too long") };
    Atom timeout = timeoutClass->construct(1, argv);
    f.rooted[41] = mvmplus::atomObject(timeout);
    report(new (f.gc) Exception(core.get(), timeout));
    ASSERT_EQ(player.traceLines.size(), 1u);
    EXPECT_NE(player.traceLines[0].find("too long"), std::string::npos);
    core->setAbortRequested(true);
    report(new (f.gc) Exception(core.get(), timeout));
    EXPECT_EQ(player.traceLines.size(), 1u);
}

TEST_F(UncaughtErrors, AVerifyErrorAsksThePlayerToAbort)
{
    EXPECT_FALSE(player.abortRequested());
    report(errorException(mvmplus::kClassError, "ordinary"));
    EXPECT_FALSE(player.abortRequested());
    report(errorException(mvmplus::kClassVerifyError, "bad code"));
    EXPECT_TRUE(player.abortRequested());
    EXPECT_TRUE(core->verifyErrorSeen());
}

class UncaughtErrorsWithDebugger : public UncaughtErrors {
protected:
    UncaughtErrorsWithDebugger()
        : UncaughtErrors(true)
    {
    }
};

TEST_F(UncaughtErrorsWithDebugger, TheErrorAlsoGoesToTheDebuggersTrace)
{
    report(errorException(mvmplus::kClassError, "seen"));
    ASSERT_FALSE(player.traceLines.empty());
    EXPECT_EQ(player.traceLines[0], "Error: seen");
    ASSERT_EQ(player.debuggerTrace.size(), 1u);
    EXPECT_EQ(player.debuggerTrace[0].rfind("Error: seen\n", 0), 0u);
}

TEST_F(UncaughtErrors, TheConsoleStreamEndsLinesAtLineFeeds)
{
    core->consoleWrite("first\nsec");
    core->consoleWrite("ond\n\nthird", 6);
    core->consoleWrite("ignored\n", 0);
    EXPECT_EQ(player.traceLines, (std::vector<std::string> { "first", "second", "" }));
    core->consoleWrite("\n");
    EXPECT_EQ(player.traceLines.back(), "t");
    core->trace(string("traced"));
    EXPECT_EQ(player.traceLines.back(), "traced");
    EXPECT_TRUE(player.debuggerTrace.empty());
}

} // namespace
} // namespace tapestry
