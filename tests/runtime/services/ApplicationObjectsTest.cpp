/*
 * Runs file streams, the application object, its menu holder and the initial window options
 * without a real host. What the host would do is replaced by hooks that count or record their
 * calls, so a test can tell both that a call happened and that it was not repeated. Events go
 * through listeners added by the test, and the dispatch result says whether a listener cancelled
 * the event. Tests that need files or the message registry use the fixture, the others build the
 * object alone.
 */
#include "runtime/services/FileStreamObject.h"
#include "runtime/services/NativeApplicationObject.h"
#include "runtime/services/Window.h"
#include "tests/runtime/services/FileResults.h"
#include "tests/support/TempDataRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

// File streams are message targets: the process registry the test makes is theirs.
class ApplicationObjectsTest : public TempDataRootTest {
protected:
    // The registry is reaped before the base class takes its own set-up down.
    void TearDown() override
    {
        registry.reapFinished(nullptr);
        TempDataRootTest::TearDown();
    }
    ASyncManager registry;
};

TEST_F(ApplicationObjectsTest, AFileStreamReadsFromItsPosition)
{
    // The file has 8 bytes: the escape \x17 ends at 'r', which is no hex digit. A following letter
    // from a to f would be taken into the escape.
    writeFile("movie.bin", "FWS\x17rest");
    FileObject file(path("movie.bin"));
    EXPECT_TRUE(file.exists(m_fs));
    EXPECT_FALSE(file.isDirectory(m_fs));
    EXPECT_EQ(file.url(m_fs).rfind("file://", 0), 0u);

    FileStreamObject stream;
    char buffer[8] = {};
    // The three read results differ: -1 when the stream is not open, 0 at the end, and otherwise
    // the count read, which may be less than asked.
    EXPECT_EQ(stream.readBytes(buffer, 4), -1) << "not open";
    ASSERT_TRUE(stream.openForRead(file, m_fs));
    EXPECT_EQ(stream.bytesAvailable(), 8);
    EXPECT_EQ(stream.readBytes(buffer, 4), 4);
    EXPECT_EQ(std::memcmp(buffer, "FWS\x17", 4), 0);
    EXPECT_EQ(stream.bytesAvailable(), 4);
    EXPECT_EQ(stream.readBytes(buffer, 8), 4);
    EXPECT_EQ(stream.readBytes(buffer, 8), 0) << "at the end";
    succeeded(stream.close());
    EXPECT_EQ(stream.bytesAvailable(), 0);

    EXPECT_EQ(stream.openForRead(FileObject(path("missing.bin")), m_fs).error().id(), kFileErrorNotFound);
    EXPECT_EQ(stream.openForRead(FileObject(m_root.string()), m_fs).error().id(), kFileErrorNotPermitted);
    // A failed open leaves the stream closed, for a missing file as well as for a folder.
    EXPECT_FALSE(stream.isOpen());
}

TEST_F(ApplicationObjectsTest, TheExitingEventIsCancelableAndTheInvokeEventIsNot)
{
    NativeApplicationObject application("org.example.app", "");
    EXPECT_STREQ(application.runtimeVersion(), "23.0.0.257");
    EXPECT_EQ(application.runtimePatchLevel(), 257);
    EXPECT_TRUE(application.autoExit());
    EXPECT_FALSE(application.dispatchExiting()) << "no listener";

    std::vector<std::string> heard;
    application.addListener("exiting", [&](ApplicationEvent& event) {
        heard.push_back(event.type);
        event.preventDefault();
    });
    application.addListener("invoke", [&](ApplicationEvent& event) {
        heard.push_back(event.type);
        // An ASSERT inside the listener leaves only the listener; the test goes on after the
        // dispatch.
        ASSERT_EQ(event.arguments.size(), 3u);
        EXPECT_EQ(event.arguments[0], std::optional<std::string>("a"));
        EXPECT_EQ(event.arguments[1], std::nullopt);
        EXPECT_EQ(event.arguments[2], std::optional<std::string>(""));
        ASSERT_NE(event.currentDirectory, nullptr);
        EXPECT_EQ(event.currentDirectory->nativePath(), "/");
        EXPECT_EQ(event.reason, std::optional<std::string>("openUrl"));
        // Called on purpose on an event that cannot be cancelled; the dispatch below must still
        // return false.
        event.preventDefault();
    });
    EXPECT_TRUE(application.dispatchExiting());
    // The null stays a missing argument and does not become the empty string beside it.
    const char* arguments[] = { "a", nullptr, "" };
    EXPECT_FALSE(application.dispatchInvokeEvent(3, arguments, "openUrl")) << "not cancelable";
    EXPECT_EQ(heard, (std::vector<std::string> { "exiting", "invoke" }));
}

TEST_F(ApplicationObjectsTest, AMissingApplicationIdIsReportedWhenRead)
{
    int reports = 0;
    NativeApplicationObject::Hooks hooks;
    hooks.missingIdReport = [&] { ++reports; };
    NativeApplicationObject missing("", "publisher", hooks);
    EXPECT_EQ(missing.applicationId(), "");
    // The report comes from reading the id, not from building the object; reading an id that is
    // present adds none.
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(missing.publisherId(), "publisher");

    NativeApplicationObject present("org.example.app", "", hooks);
    EXPECT_EQ(present.applicationId(), "org.example.app");
    EXPECT_EQ(reports, 1);
}

TEST(ApplicationRootContent, CompletionIsKeptAndToldAndErrorsGoOnlyWhereAsked)
{
    struct Heard final : RootContentEvents {
        std::vector<std::string> lines;
        void onComplete() override { lines.push_back("complete"); }
        void onError(int32_t errorId) override { lines.push_back("error " + std::to_string(errorId)); }
    };
    int told = 0;
    NativeApplicationObject::Hooks hooks;
    hooks.rootContentCompleted = [&] { ++told; };
    NativeApplicationObject application("A", "", hooks);
    int target = 0;
    // Nobody hears the root content: the target is still kept and the player told.
    application.rootContentCompleted(&target);
    application.rootContentError(2044, true, false);
    EXPECT_EQ(application.lastCompletedContent(), &target);
    EXPECT_EQ(told, 1);

    // Set after the first completion and error, neither of which is told again later: heard.lines
    // holds only what follows.
    Heard heard;
    application.setRootContentEvents(&heard);
    application.rootContentCompleted(nullptr);
    // The second argument asks for the report and the third says the root movie is already marked.
    // So 2035 is not asked for, 2036 is marked, and only 2032 passes.
    application.rootContentError(2035, false, false);
    application.rootContentError(2036, true, true);
    application.rootContentError(2032, true, false);
    EXPECT_EQ(heard.lines, (std::vector<std::string> { "complete", "error 2032" }))
        << "an error is reported only when asked and the root movie is not yet marked";
    EXPECT_EQ(told, 2);
    // A null completion replaces the target kept before.
    EXPECT_EQ(application.lastCompletedContent(), nullptr);
}

TEST(ApplicationMenu, TheMenuHolderIsMadeOnFirstUseAndThisPlatformsTakesNothing)
{
    NativeApplicationObject application("A", "");
    EXPECT_FALSE(application.hasMenuHolder());
    // The query itself makes the holder, even though this one has no input time to give and
    // answers -1.
    EXPECT_EQ(application.timeSinceLastUserInput(), -1);
    EXPECT_TRUE(application.hasMenuHolder()) << "made as a side effect";
    EXPECT_FALSE(application.menuHolder().hasMenu());
    EXPECT_FALSE(application.performKeyEquivalent());

    // Another platform's factory: its holder is the one asked, made once.
    struct Taking final : ApplicationMenuHolder {
        bool hasMenu() const override { return true; }
        bool performKeyEquivalent() override { return true; }
    };
    int made = 0;
    NativeApplicationObject::Hooks hooks;
    hooks.menuFactory = [&] {
        ++made;
        return std::make_unique<Taking>();
    };
    NativeApplicationObject desktop("A", "", hooks);
    // This first use calls the factory, and menuHolder() then finds the same holder, so the count
    // stays at 1.
    EXPECT_TRUE(desktop.performKeyEquivalent());
    EXPECT_TRUE(desktop.menuHolder().hasMenu());
    EXPECT_EQ(made, 1);
}

TEST_F(ApplicationObjectsTest, TheInitialWindowsOptions)
{
    WindowOptionsRecord options = WindowOptionsRecord::initialWindow();
    EXPECT_STREQ(
        WindowOptionsRecord::nameOf(WindowOptionsRecord::systemChromeNames(), options.systemChrome), "standard");
    EXPECT_STREQ(WindowOptionsRecord::nameOf(WindowOptionsRecord::typeNames(), options.type), "normal");
    EXPECT_FALSE(options.transparent || options.minimizable || options.maximizable || options.resizable);
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

// Turns a result into one comparable string, "ok" or kind, id and detail. An empty detail leaves a
// space at the end, as in "2 3205 ".
template <class Call> std::string failure(Call call)
{
    auto result = call();
    if (result)
        return "ok";
    const FileError& error = result.error();
    return std::to_string(error.kind()) + " " + std::to_string(error.id()) + " " + error.detail();
}

TEST_F(ApplicationObjectsTest, AnOpenedUrlReachesInvokeAsTheContentsApiLevelAsks)
{
    NativeApplicationObject application("A", "");
    std::vector<std::string> seen;
    application.addListener("invoke", [&](ApplicationEvent& event) {
        std::string line = event.reason.value_or("(no reason)");
        for (const auto& argument : event.arguments)
            line += " " + argument.value_or("null");
        line += " in " + event.currentDirectory->nativePath();
        seen.push_back(line);
    });
    // The last argument is the API level. From 25 on the listener gets the reason and three
    // arguments, with nulls for an absent source or note; at 24 it gets only the address and no
    // reason.
    application.dispatchOpenedUrl("brt://?path=x", nullptr, nullptr, 25);
    application.dispatchOpenedUrl("brt://?path=y", "com.source", "note", 58);
    application.dispatchOpenedUrl("brt://?path=z", "com.source", nullptr, 24);
    application.dispatchInvokeEvent(0, nullptr, nullptr);
    EXPECT_EQ(seen,
        (std::vector<std::string> { "openUrl brt://?path=x null null in /",
            "openUrl brt://?path=y com.source note in /", "(no reason) brt://?path=z in /", "(no reason) in /" }));
}

TEST_F(ApplicationObjectsTest, TheIdleModeDrivesTheHostIdleTimerForApplicationCodeOnly)
{
    std::vector<bool> timer;
    NativeApplicationObject::Hooks hooks;
    hooks.idleTimer = [&](bool disabled) { timer.push_back(disabled); };
    NativeApplicationObject application("A", "", hooks);
    succeeded(application.setSystemIdleMode("keepAwake", kFileSandboxApplication, true));
    EXPECT_STREQ(succeeded(application.systemIdleMode(kFileSandboxApplication)), "keepAwake");
    // Going to keepAwake calls the hook with false and then true, while the return to normal adds
    // a single false.
    EXPECT_EQ(timer, (std::vector<bool> { false, true }));
    succeeded(application.setSystemIdleMode("normal", kFileSandboxApplication, true));
    EXPECT_EQ(timer, (std::vector<bool> { false, true, false }));

    // An unknown mode and a null one have different ids. The sandbox refusals below come even with
    // a valid mode, and for reading as well as setting.
    EXPECT_EQ(failure([&] { return application.setSystemIdleMode("awake", kFileSandboxApplication, true); }),
        "0 2008 systemIdleMode");
    EXPECT_EQ(failure([&] { return application.setSystemIdleMode(nullptr, kFileSandboxApplication, true); }),
        "0 2007 idleMode");
    EXPECT_EQ(failure([&] { return application.setSystemIdleMode("normal", kFileSandboxRemote, true); }), "2 3205 ");
    EXPECT_EQ(failure([&] { return application.systemIdleMode(kFileSandboxRuntime); }), "2 3205 ");
    // Another player's set changes nothing.
    succeeded(application.setSystemIdleMode("keepAwake", kFileSandboxApplication, false));
    EXPECT_FALSE(application.keepAwake());
}

TEST_F(ApplicationObjectsTest, StoragePathDomainStringAndTheFixedPhoneAnswers)
{
    NativeApplicationObject withPublisher("A", "P");
    // The folder is the id, a dot and the publisher; without a publisher the dot goes too.
    EXPECT_EQ(withPublisher.applicationStoragePath(m_fs), path("Application Support/A.P/Local Store"));
    int ended = 0, monitors = 0;
    NativeApplicationObject::Hooks hooks;
    hooks.endBackgroundTask = [&] { ++ended; };
    hooks.startNetworkMonitor = [&] { ++monitors; };
    NativeApplicationObject plain("A", "", hooks);
    EXPECT_EQ(plain.applicationStoragePath(m_fs), path("Application Support/A/Local Store"));

    EXPECT_EQ(plain.applicationDomainString(NativeApplicationObject::kDomainWithIdFlag), "#appid/A");
    // The string is made once and kept, so a later call with other flags gets the first answer.
    // The other object is first asked with 0 and therefore has no id in its string.
    EXPECT_EQ(plain.applicationDomainString(0), "#appid/A") << "the first caller decides";
    EXPECT_EQ(withPublisher.applicationDomainString(0), "#appid/");

    plain.setAutoExit(false);
    // Turning automatic exit off has no effect here, and exit(3) returns to the test.
    EXPECT_TRUE(plain.autoExit());
    plain.exit(3);
    EXPECT_FALSE(plain.startAtLogin());
    EXPECT_EQ(plain.timeSinceLastUserInput(), -1);

    plain.setExecuteInBackground(true);
    plain.setExecuteInBackground(false);
    plain.setExecuteInBackground(false);
    // Only the change from true to false ends the task; the repeated false changes nothing.
    EXPECT_EQ(ended, 1);
    plain.addListener("networkChange", [](ApplicationEvent&) {});
    plain.addListener("networkChange", [](ApplicationEvent&) {});
    // The first listener for this event starts the monitor and the second shares it.
    EXPECT_EQ(monitors, 1);
}

} // namespace
} // namespace tapestry
