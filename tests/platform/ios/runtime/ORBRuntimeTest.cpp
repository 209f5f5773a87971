/*
 * Drives an application runtime from start, through the entry of a root movie, to its destruction,
 * against a temporary folder that stands for the application bundle. A typical test writes
 * root.swf there, builds a descriptor from an info dictionary, hands it to enterVM, and then
 * inspects the player, security contexts, application object or window that the entry left behind.
 * Start has to come before enterVM, and code run as the application needs an entry that succeeded,
 * because it looks up the root movie's toplevel. The globals and the UI text table belong to the
 * process, so tests that need other start conditions destroy the fixture's runtime before they
 * make a new one.
 */
#include "platform/ios/runtime/ORBRuntime.h"
#include "generated/api/ApiLibrary/Ids/NativeApplication.h"
#include "platform/host/net/ProxyServer.h"
#include "platform/host/runloop/RunLoop.h"
#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/ContentApiVersion.h"
#include "platform/ios/runtime/AppServicesHooks.h"
#include "platform/ios/runtime/CTPlatformFactory.h"
#include "platform/ios/runtime/CTPlayer.h"
#include "platform/ios/runtime/HostNetworkChangeMonitor.h"
#include "platform/ios/runtime/SWFPlayer.h"
#include "platform/ios/runtime/UITextTable.h"
#include "runtime/api/natives/ApplicationObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/PlayerIsolate.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/api/natives/WindowObject.h"
#include "runtime/fonts/FontEngine.h"
#include "runtime/fonts/SfntFontEngine.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/media/Microphone.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ShellServices.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayerDebugger.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/UrlPolicy.h"
#include "runtime/services/NativeApplicationObject.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Multiname.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/vm/core/ExceptionTestSupport.h"
#include "tests/support/HeardEvents.h"
#include "tools/movie/MovieFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tapestry {
namespace {

// Gives a test a runtime that has started but entered no movie yet. Tests may reset or replace the
// runtime pointer freely, since the destructor copes with an empty one; the folder stays in place
// meanwhile, so a movie written earlier is there for the next runtime.
class ORBRuntimeTest : public ::testing::Test {
protected:
    ORBRuntimeTest()
    {
        // The process id keeps test processes that run at the same time apart. Tests within one
        // process use the same path one after another, which works because the destructor deletes
        // the folder.
        bundle = std::filesystem::temp_directory_path() / ("tapestry-runtime-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(bundle);
        runtime = std::make_unique<ORBRuntime>();
        // The last argument is the debug launch flag. It is given at start, so a test that wants
        // debugging has to make another runtime and pass true.
        runtime->start("/", bundle.string(), false);
    }
    ~ORBRuntimeTest() override
    {
        // The runtime goes first, while its bundle folder still exists and the heap member is
        // still alive; members are destroyed only after this body has run.
        runtime.reset();
        std::filesystem::remove_all(bundle);
    }

    // Writes just eight bytes: a three-byte signature, the version and four bytes of filler. That
    // is enough for the entry to read a version, but it cannot be played, so tests using it expect
    // enterVM to fail or ignore its result. A second call with the same name replaces the file.
    void writeMovie(const char* name, uint8_t version)
    {
        std::ofstream out(bundle / name, std::ios::binary);
        // The version goes out as one raw byte and not as digits: 23 is written as 0x17.
        out << "FWS" << static_cast<char>(version) << "rest";
    }
    // A whole movie of two frames.
    void writePlayableMovie(const char* name, uint8_t version, moviefile::Compression compression)
    {
        moviefile::MovieFile movie(version, SRECT { 0, 11000, 0, 8000 }, 24);
        // One showFrame tag closes one frame, so the two here are what the debugger test reads
        // back as a frameCount of 2.
        movie.tags().showFrame().showFrame().end();
        std::vector<uint8_t> bytes = movie.serialize(compression);
        std::ofstream out(bundle / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The version text becomes the last segment of the namespace URI, so "3.5" gives the base
    // followed by "/3.5"; the entry derives the content API version from it.
    CTAppDescriptor descriptor(const std::string& namespaceVersion, const char* maxVersion = nullptr)
    {
        InfoDictionary info;
        info.setString("CTInitialWindowContent", "root.swf");
        info.setString("CTNamespaceURI", std::string(ContentApiVersion::kNamespaceBase) + "/" + namespaceVersion);
        // Without a maximum the key is left out entirely, and the runtime keeps its own limit of
        // 34.
        if (maxVersion)
            info.setString("CTMaxSWFMajorVersion", maxVersion);
        return CTAppDescriptor(bundle.string(), "Test", info, DeviceProfile::pad());
    }

    // Runs the body as the application's code in the root movie's toplevel (names bound at the
    // newest API version), with the script application object.
    template <class Body> void asApplicationCode(Body body)
    {
        PlayerToplevel* toplevel = ScriptHost::of(runtime->core())->toplevelForMovie(runtime->rootMovie());
        // A failed assertion in this helper returns from the helper only: the body is skipped, the
        // test is marked as failed, and the caller carries on with its next statement.
        ASSERT_NE(toplevel, nullptr);
        // The security scope and the method frame below are locals, so both stay in force while
        // the body runs and end in reverse order after it. The property reads before the body
        // already depend on them.
        SecurityContextScope asApplication(
            runtime->player()->securityContexts(), runtime->applicationSecurityContext());
        mvmplus::MethodFrame code(runtime->core(),
            runtime->core()->newCodeContext(toplevel->apiDomainEnv(), 23, mvmplus::kNewestApiVersionIndex));
        mvmplus::Atom applicationClass = toplevel->apiClass(mvmplus::api::ClassNumber::NativeApplication)->toAtom();
        mvmplus::Atom application = toplevel->getPublicProperty(applicationClass, "nativeApplication");
        // The body receives the atom as an object to call and cast, so anything else stops here.
        ASSERT_TRUE(mvmplus::atomIsObject(application));
        body(*toplevel, application);
    }

    // Declared before the runtime so that it is constructed first and destroyed last; the
    // runtime's objects need the heap for their whole life.
    tbgc::test::ScopedHeap heap;
    std::filesystem::path bundle;
    std::unique_ptr<ORBRuntime> runtime;
};

// The process's UI text table is kept in the exit registry of the runtime whose player made it: it
// goes with that runtime, and the next runtime's player makes a new one.
TEST_F(ORBRuntimeTest, TheUITextTableGoesWithTheRuntimeThatMadeIt)
{
    EXPECT_EQ(UITextTable::get(runtime->player()).player(), runtime->player());
    // The explicit reset matters: assigning a new runtime straight to the pointer would construct
    // the second one while the first was still alive, and its table with it.
    runtime.reset();
    runtime = std::make_unique<ORBRuntime>();
    runtime->start("/", bundle.string(), false);
    // A table left over from the first runtime would still name the first player here.
    EXPECT_EQ(UITextTable::get(runtime->player()).player(), runtime->player());
}

TEST_F(ORBRuntimeTest, StartMakesThePlayerCoreAndToplevel)
{
    EXPECT_TRUE(runtime->entered());
    EXPECT_NE(runtime->player(), nullptr);
    EXPECT_NE(runtime->core(), nullptr);
    EXPECT_NE(runtime->toplevel(), nullptr);
    // This is the limit before any descriptor is read. A CTMaxSWFMajorVersion entry changes it, as
    // the test of error 3311 shows with 30.
    EXPECT_EQ(runtime->maxMovieVersion(), 34);
    // The font engine is in place once the runtime object exists; the player's platform services
    // once it started (the shell's services to the movie layer come with a stage).
    EXPECT_EQ(fontEngine(), &sfntFontEngine());
    const PlayerPlatformServices& services = runtime->player()->platformServices();
    EXPECT_TRUE(services.urlStreamTransfer);
    EXPECT_NE(services.deviceText, nullptr);
    EXPECT_NE(services.screens, nullptr);
    EXPECT_NE(services.clipboard, nullptr);
    EXPECT_EQ(services.shell, nullptr);
    // Background workers run in headless players of this platform; the main core runs in the
    // primordial isolate of their aggregate.
    EXPECT_NE(services.workerPlatform, nullptr);
    PlayerIsolate* primordial = PlayerIsolate::of(runtime->core());
    ASSERT_NE(primordial, nullptr);
    EXPECT_EQ(primordial->parentId(), 0);
    EXPECT_EQ(primordial->state(), Isolate::kRunning);
    EXPECT_EQ(primordial->player(), runtime->player());
}

TEST_F(ORBRuntimeTest, ADebugModeDescriptorWritesTheDebuggerSettingsOnceAtTheEntry)
{
    writeMovie("root.swf", 23);
    // The settings from before the entry serve as the baseline, so the first half of the test
    // doesn't depend on what the defaults are.
    CorePlayer::DebuggerSettings before;
    runtime->player()->loadDebuggerSettings(before);
    // The movie cannot be played, so the result is dropped here and in the entries below. The
    // debugger settings are written even though the entry goes on to fail.
    CTAppDescriptor plain = descriptor("3.5");
    (void)runtime->enterVM(plain);
    CorePlayer::DebuggerSettings settings;
    runtime->player()->loadDebuggerSettings(settings);
    EXPECT_EQ(settings.listenForConnection, before.listenForConnection) << "not in debug mode";
    EXPECT_EQ(settings.port, before.port);

    InfoDictionary info;
    info.setString("CTInitialWindowContent", "root.swf");
    info.setString("CTNamespaceURI", std::string(ContentApiVersion::kNamespaceBase) + "/3.5");
    info.setString("DebugMode", "1");
    info.setString("incomingDebugPort", "5001");
    info.setString("DebugHost", "10.0.0.9");
    CTAppDescriptor debugging(bundle.string(), "Test", info, DeviceProfile::pad());
    (void)runtime->enterVM(debugging);
    runtime->player()->loadDebuggerSettings(settings);
    EXPECT_EQ(settings.port, 5001);
    EXPECT_TRUE(settings.listenForConnection);
    EXPECT_EQ(settings.machine, "10.0.0.9");
    // The descriptor named a debug host, so the settings carry that machine and do not point to
    // the local one.
    EXPECT_FALSE(settings.localhost);
    EXPECT_FALSE(settings.dontShow);

    info.set("incomingDebugPort", InfoValue {});
    info.setString("incomingDebugPort", "-1");
    // A new descriptor is built from the changed dictionary, so this third entry offers the port
    // -1. The player still reports 5001, because the first entry in debug mode has already written
    // the settings.
    CTAppDescriptor again(bundle.string(), "Test", info, DeviceProfile::pad());
    (void)runtime->enterVM(again);
    runtime->player()->loadDebuggerSettings(settings);
    EXPECT_EQ(settings.port, 5001) << "written once";
}

// A debug launch's player knows its movies for the debugger: the older model's movies ask for
// their debug-information files as they load, and the debugger's menu state follows the root movie.
// A launch without debugging has neither.
TEST_F(ORBRuntimeTest, ADebugLaunchsPlayerKnowsItsMoviesForTheDebugger)
{
    writePlayableMovie("root.swf", 23, moviefile::Compression::None);
    CTAppDescriptor app = descriptor("3.5");
    ASSERT_TRUE(runtime->enterVM(app).ok());
    EXPECT_EQ(runtime->player()->movieLoadObserver(), nullptr);
    DebuggerHost::MenuInputs inputs;
    // The call answers false when there is no state to report, so the inputs are read only after
    // the later call has answered true.
    EXPECT_FALSE(runtime->player()->ownDebugger()->debuggerMenuInputs(inputs));

    // Debugging is chosen at start, so the second half needs a fresh runtime. The descriptor and
    // the movie file are used again unchanged, which leaves the flag as the only difference.
    runtime.reset();
    runtime = std::make_unique<ORBRuntime>();
    runtime->start("/", bundle.string(), true);
    EXPECT_NE(runtime->player()->movieLoadObserver(), nullptr);
    Result<ORBRuntime::EnteredVM> entered = runtime->enterVM(app);
    ASSERT_TRUE(entered.ok()) << entered.error().message;
    ASSERT_TRUE(runtime->player()->ownDebugger()->debuggerMenuInputs(inputs));
    EXPECT_EQ(inputs.frameCount, 2);
    // The movie (of the older model: it declares no bytecode) starts once the request of its
    // debug-information file beside it ended, which the player's messages bring.
    for (int round = 0; round < 200 && !runtime->rootMovie()->isStarted(); ++round) {
        // Queued streams are started before messages are handled, so that a request has begun by
        // the time its end can be delivered. The loop stops after 200 rounds, so a request that
        // never ends fails the expectation below instead of hanging the test.
        runtime->player()->startQueuedStreams();
        runtime->player()->processAsyncMessages(10);
    }
    EXPECT_TRUE(runtime->rootMovie()->isStarted());
}

TEST_F(ORBRuntimeTest, EnteringFixesTheContentApiVersion)
{
    writeMovie("root.swf", 23);
    CTAppDescriptor app = descriptor("3.5");
    // The movie's body is not played here: the entry fails after it fixed the version.
    Result<ORBRuntime::EnteredVM> result = runtime->enterVM(app);
    ASSERT_FALSE(result.ok());
    // Code 0 marks a failure without a script error number, in contrast to the 3311 of a movie
    // that is too new.
    EXPECT_EQ(result.error().code, 0);
    EXPECT_EQ(runtime->rootSecurityContext()->url().url(), std::string("app:/root.swf"));
    // Namespace 3.5 gives API version 25 on a player that has had no earlier entry.
    EXPECT_EQ(runtime->player()->apiVersion(), 25);

    // The version only ever goes down.
    writeMovie("root.swf", 17);
    CTAppDescriptor newer = descriptor("3.4");
    (void)runtime->enterVM(newer);
    EXPECT_EQ(runtime->player()->apiVersion(), 23);
    // On a fresh player 23.0 leads to 49, as other tests here show. This player already stands at
    // 23 from the 3.4 entry, so it stays at 23.
    CTAppDescriptor higher = descriptor("23.0");
    (void)runtime->enterVM(higher);
    EXPECT_EQ(runtime->player()->apiVersion(), 23);
    // A namespace version the runtime doesn't know gives 1, which is lower than 23 and therefore
    // takes effect. This case has to come last, since no later entry could raise the version
    // again.
    CTAppDescriptor unknown = descriptor("9.9");
    (void)runtime->enterVM(unknown);
    EXPECT_EQ(runtime->player()->apiVersion(), 1);
}

TEST_F(ORBRuntimeTest, AMovieNewerThanTheMaximumIsError3311)
{
    // The file says 33 and the descriptor allows 30, so the entry stops at the comparison. The
    // header is still unparsed afterwards, which shows that the version was read separately from
    // loading the movie.
    writeMovie("root.swf", 33);
    CTAppDescriptor app = descriptor("23.0", "30");
    Result<ORBRuntime::EnteredVM> result = runtime->enterVM(app);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, 3311);
    EXPECT_EQ(result.error().message,
        "Error #3311: the root movie's version 33 is newer than the highest accepted version 30");
    EXPECT_EQ(runtime->maxMovieVersion(), 30);
    EXPECT_EQ(runtime->rootMovie()->headerParsed(), false) << "nothing was loaded";

    // Inside the VM the entry throws it as a script Error.
    PlayerToplevel* toplevel = runtime->toplevel();
    // enterVM returns the failure as a result, while runVMEntry lets it out as a script exception,
    // which the helper catches and hands back. Calling runVMEntry without such a catch would let
    // the exception escape from the test.
    mvmplus::Exception* thrown
        = mvmplus::test::catchScriptException(runtime->core(), [&] { (void)runtime->runVMEntry(app); });
    ASSERT_NE(thrown, nullptr);
    EXPECT_TRUE(toplevel->builtinClass(mvmplus::kClassError)->isInstance(thrown->atom()));
    EXPECT_EQ(mvmplus::atomToInt32(toplevel->getPublicProperty(thrown->atom(), "errorID")), 3311);
    mvmplus::Utf8StringBuffer message(
        mvmplus::atomToString(runtime->core(), toplevel->getPublicProperty(thrown->atom(), "message")));
    // The script Error carries only the short text with its number; the two versions appear only
    // in the result's message.
    EXPECT_EQ(std::string(message.data(), static_cast<size_t>(message.length())), "Error #3311");

    // This lifts only the version limit. The eight-byte file is still no playable movie, so the
    // entry may fail for another reason, and the test asks only that the code is not 3311.
    runtime->setAllowNewerMovies(true);
    result = runtime->enterVM(app);
    // The error is read only if there is one; a successful result counts as code 0.
    EXPECT_NE(result.ok() ? 0 : result.error().code, 3311);
    EXPECT_EQ(runtime->player()->apiVersion(), 49);
}

TEST_F(ORBRuntimeTest, AnUnreadableRootUsesTheMaximumAndFailsClearly)
{
    // No root.swf is written in this test, so there is no version to read and the maximum of 30
    // stands in for it. The API version is fixed at 49 before the attempt to open the file fails.
    CTAppDescriptor app = descriptor("23.0", "30");
    Result<ORBRuntime::EnteredVM> result = runtime->enterVM(app);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, 0);
    EXPECT_EQ(runtime->player()->apiVersion(), 49);
    EXPECT_NE(result.error().message.find("cannot open the root movie"), std::string::npos);
}

TEST_F(ORBRuntimeTest, ARootMovieOutsideTheApplicationFolderIsRefused)
{
    InfoDictionary info;
    // The path climbs out of the bundle folder. No such file is written, yet the error speaks of
    // the folder and not of a file that cannot be opened, so the location is judged on the path.
    info.setString("CTInitialWindowContent", "../outside.swf");
    CTAppDescriptor app(bundle.string(), "Test", info, DeviceProfile::pad());
    Result<ORBRuntime::EnteredVM> result = runtime->enterVM(app);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().message.find("outside the application folder"), std::string::npos);
}

// An exit is requested only when the first argument is false, the second is true and the callback
// answers false. Each of the first three calls differs from that in exactly one point: the first
// argument, then the callback's answer, then the second argument.
TEST_F(ORBRuntimeTest, ClosingTheLastWindowExitsUnlessPrevented)
{
    runtime->setInSystemInitiatedExitSequence(true);
    runtime->windowClosed(true, true, [] { return false; });
    EXPECT_FALSE(runtime->exitRequested());

    runtime->windowClosed(false, true, [] { return true; });
    EXPECT_FALSE(runtime->exitRequested());
    // The flag raised before the first call is down again once the callback has prevented the
    // exit, so a later close doesn't count as part of the same exit sequence.
    EXPECT_FALSE(runtime->inSystemInitiatedExitSequence());

    runtime->windowClosed(false, false, [] { return false; });
    EXPECT_FALSE(runtime->exitRequested());

    runtime->windowClosed(false, true, [] { return false; });
    EXPECT_TRUE(runtime->exitRequested());
    EXPECT_EQ(runtime->exitCode(), 0);
}

TEST_F(ORBRuntimeTest, TheRootMoviePlaysAsTheMainMovie)
{
    // Both passes enter the same runtime, so the second also shows that a root movie can be
    // replaced by another entry. The trace tells which compression a failure belongs to.
    for (auto compression : { moviefile::Compression::None, moviefile::Compression::Zlib }) {
        SCOPED_TRACE(static_cast<int>(compression));
        writePlayableMovie("root.swf", 23, compression);
        CTAppDescriptor app = descriptor("3.5");
        Result<ORBRuntime::EnteredVM> result = runtime->enterVM(app);
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(result->rootUrl, "app:/root.swf");
        EXPECT_EQ(result->apiVersion, runtime->player()->apiVersion());
        ASSERT_NE(runtime->rootMovie(), nullptr);
        EXPECT_TRUE(runtime->rootMovie()->isMainMovie());
        EXPECT_TRUE(runtime->rootMovie()->headerParsed());
        EXPECT_EQ(runtime->rootMovie()->loadError(), kLoadErrorNone);
        EXPECT_EQ(runtime->rootMovie()->getVersion(), 23);
        ASSERT_NE(runtime->application(), nullptr);
        // No messages are pumped between the entry and this check, so the root content has to
        // complete inside enterVM itself.
        EXPECT_EQ(runtime->application()->lastCompletedContent(), runtime->rootMovie())
            << "the application object heard the root content complete";
    }

    // A file with a movie signature whose body is not a movie fails with a clear message.
    writeMovie("root.swf", 23);
    CTAppDescriptor app = descriptor("3.5");
    Result<ORBRuntime::EnteredVM> damaged = runtime->enterVM(app);
    ASSERT_FALSE(damaged.ok());
    EXPECT_EQ(damaged.error().code, 0);
    EXPECT_NE(damaged.error().message.find("damaged"), std::string::npos) << damaged.error().message;
}

TEST_F(ORBRuntimeTest, TheApplicationAndTheRootMovieHaveTheirSecurityContexts)
{
    // This context exists as soon as the runtime has started, before any movie is entered.
    SecurityContext* application = runtime->applicationSecurityContext();
    ASSERT_NE(application, nullptr);
    EXPECT_TRUE(application->isApplicationContent());
    EXPECT_EQ(application->getSandboxType(), 5);
    EXPECT_EQ(application->contentVersion(), 23);
    EXPECT_EQ(application->getScriptPlayer(), runtime->applicationMovie());
    EXPECT_STREQ(application->url().url(), ORBRuntime::kApplicationOriginUrl);

    writeMovie("root.swf", 23);
    CTAppDescriptor app = descriptor("3.5");
    (void)runtime->enterVM(app);
    // The entry makes the root context before it plays the movie, so the context is there although
    // the unplayable file makes the entry fail.
    SecurityContext* root = runtime->rootSecurityContext();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->url().url(), "app:/root.swf");
    EXPECT_EQ(root->getSandboxType(), 5);
    EXPECT_EQ(root->contentVersion(), 34) << "the maximum movie version before the descriptor's is read";
    EXPECT_EQ(root->getScriptPlayer(), runtime->rootMovie());
    // The player keeps its own pointer to the root context. Both have to change together at every
    // entry, which is checked again after the remote one.
    EXPECT_EQ(runtime->player()->rootSecurityContext, root) << "the player's checks against the root read it";
    EXPECT_TRUE(application->canAccess(root, false));
    // Held by reference, so the size check at the end of the test sees the table as the second
    // entry left it.
    const std::vector<SecurityContext*>& table = runtime->player()->securityContexts().contexts();
    // The comparison covers the order too: the application's context first, then the root movie's.
    EXPECT_EQ(table, (std::vector<SecurityContext*> { application, root }));
    // The application's content reads local files (a course folder on the device) as well as the network.
    for (SecurityContext* context : { application, root })
        for (const char* url : { "file:///tmp/course/meta.xml", "http://example.org/course/meta.xml" })
            EXPECT_EQ(checkNavigationUrl(url, context, *runtime->player(), kOperationData, false), kNavigationAllowed)
                << context->url().url() << " " << url;

    // Remote content is of the remote sandbox; a second entry replaces the root movie's context.
    InfoDictionary info;
    info.setString("CTInitialWindowContent", "http://example.org/root.swf");
    CTAppDescriptor remote(bundle.string(), "Test", info, DeviceProfile::pad());
    // The remote entry fails, but by then the application folder and the root context have been
    // replaced. From here on the test asks the runtime for the root context again and no longer
    // uses the earlier pointer.
    EXPECT_FALSE(runtime->enterVM(remote).ok());
    // Its application folder is the fixed test folder beside the bundle.
    EXPECT_EQ(runtime->application()->applicationDirectory()->nativePath(),
        (bundle.parent_path() / ORBRuntime::kRemoteRootFolder).string());
    EXPECT_EQ(runtime->player()->platformServices().applicationFolder,
        (bundle.parent_path() / ORBRuntime::kRemoteRootFolder).string());
    EXPECT_EQ(runtime->rootSecurityContext()->getSandboxType(), 0);
    EXPECT_EQ(runtime->player()->rootSecurityContext, runtime->rootSecurityContext());
    EXPECT_FALSE(runtime->rootSecurityContext()->isApplicationContent());
    // The same file URL was allowed for the application's content above. For the remote root it is
    // refused as a local resource.
    EXPECT_EQ(checkNavigationUrl("file:///tmp/course/meta.xml", runtime->rootSecurityContext(), *runtime->player(),
                  kOperationData, false),
        kNavigationLocalResource);
    // Still two entries: the new root context took the place of the old one and was not appended.
    EXPECT_EQ(table.size(), 2u);
}

TEST_F(ORBRuntimeTest, AnOpenedUrlReachesTheScriptApplicationObjectAsAnInvokeEvent)
{
    writePlayableMovie("root.swf", 23, moviefile::Compression::None);
    CTAppDescriptor app = descriptor("3.5");
    ASSERT_TRUE(runtime->enterVM(app).ok());
    runtime->setApplicationIdentity("test.app", "");
    // The root movie's toplevel, as the application's code reads it.
    PlayerToplevel* toplevel = ScriptHost::of(runtime->core())->toplevelForMovie(runtime->rootMovie());
    ASSERT_NE(toplevel, nullptr);
    SecurityContextScope asApplication(runtime->player()->securityContexts(), runtime->applicationSecurityContext());
    mvmplus::Atom applicationClass = toplevel->apiClass(mvmplus::api::ClassNumber::NativeApplication)->toAtom();
    // Names bound at the newest API version, as the application's code sees them.
    mvmplus::MethodFrame code(runtime->core(),
        runtime->core()->newCodeContext(toplevel->apiDomainEnv(), 23, mvmplus::kNewestApiVersionIndex));
    // Read only after the security scope and the method frame are in place, since the property
    // lookup runs as the application's code.
    ApplicationObject* application
        = ApplicationObject::fromAtom(toplevel->getPublicProperty(applicationClass, "nativeApplication"));
    ASSERT_NE(application, nullptr);
    // Sent with no listener yet, the event waits in the object's queue for the first "invoke" listener.
    mvmplus::ArrayObject* queue = application->m_slots.queuedEvents;
    ASSERT_NE(queue, nullptr);
    // The queue may already hold events, so its length is noted first. The new event then sits at
    // exactly that index, and the length grows by one.
    const uint32_t before = queue->getLength();
    runtime->application()->dispatchOpenedUrl("brttapestry://?path=x", nullptr, "note", 25);
    ASSERT_EQ(queue->getLength(), before + 1);
    mvmplus::Atom event = queue->getUintProperty(before);
    // Turns a null atom into the word "null", so the missing second argument can be compared in
    // the same list of strings as the other two.
    auto text = [&](mvmplus::Atom value) {
        if (mvmplus::atomIsNull(value))
            return std::string("null");
        mvmplus::Utf8StringBuffer bytes(mvmplus::atomToString(runtime->core(), value));
        return std::string(bytes.data(), static_cast<size_t>(bytes.length()));
    };
    EXPECT_EQ(text(toplevel->getPublicProperty(event, "type")), "invoke");
    EXPECT_EQ(text(toplevel->getPublicProperty(event, "reason")), "openUrl");
    mvmplus::Atom arguments = toplevel->getPublicProperty(event, "arguments");
    std::vector<std::string> given;
    // The elements are fetched as properties named "0", "1" and "2", the way script code would
    // reach them.
    for (uint32_t i = 0; i < 3; ++i)
        given.push_back(text(toplevel->getPublicProperty(arguments, std::to_string(i).c_str())));
    EXPECT_EQ(given, (std::vector<std::string> { "brttapestry://?path=x", "null", "note" }));
    mvmplus::Atom directory = toplevel->getPublicProperty(event, "currentDirectory");
    ASSERT_FALSE(mvmplus::atomIsNull(directory));
    EXPECT_EQ(text(toplevel->getPublicProperty(directory, "nativePath")), "/");
}

TEST_F(ORBRuntimeTest, TheFirstNetworkChangeListenerStartsTheMonitorOverThePlayersRunLoop)
{
    writePlayableMovie("root.swf", 23, moviefile::Compression::None);
    CTAppDescriptor app = descriptor("3.5");
    ASSERT_TRUE(runtime->enterVM(app).ok());
    runtime->setApplicationIdentity("test.app", "");
    // A local of the test, so it is destroyed before the fixture's destructor runs. That is why
    // the test takes it away from the player and destroys the runtime itself at the end.
    RunLoop loop;
    runtime->player()->setRunLoop(&loop);
    runtime->connectApplicationServices(app);
    // Connecting the services alone starts nothing; the monitor waits for a listener.
    EXPECT_EQ(runtime->networkMonitor(), nullptr);
    asApplicationCode([&](PlayerToplevel& toplevel, mvmplus::Atom application) {
        // Any function serves as the listener: the monitor starts on the interest alone.
        mvmplus::Atom listener = toplevel.getPublicProperty(application, "exit");
        // The first element is the receiver. The count of 2 passed to callProperty covers only the
        // event name and the listener, so the array is one longer than the count.
        mvmplus::Atom argv[3]
            = { application, mvmplus::stringAtom(runtime->core()->internStringLatin1("networkChange")), listener };
        mvmplus::Multiname add(
            runtime->core()->findPublicNamespace(), runtime->core()->internStringLatin1("addEventListener"));
        toplevel.callProperty(application, &add, 2, argv, toplevel.toVTable(application));
    });
    // The cast gives null both when there is no monitor and when it is of another class, so the
    // next line covers both.
    auto* monitor = dynamic_cast<HostNetworkChangeMonitor*>(runtime->networkMonitor());
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->player(), runtime->player());
    // The player has to let go of the loop while the loop still exists, and the runtime, which
    // holds the monitor, has to end before the loop goes out of scope.
    runtime->player()->setRunLoop(nullptr);
    runtime.reset();
}

// The VM core asks the application's services hooks whether running code holds a right: the
// trust of the application's own context reaches rights outside the application's ten.
TEST_F(ORBRuntimeTest, TheVMCoreConsultsTheApplicationsRightsHooks)
{
    writePlayableMovie("root.swf", 23, moviefile::Compression::None);
    CTAppDescriptor app = descriptor("3.5");
    ASSERT_TRUE(runtime->enterVM(app).ok());
    ASSERT_NE(runtime->appServicesHooks(), nullptr);
    SecurityContextScope asApplication(runtime->player()->securityContexts(), runtime->applicationSecurityContext());
    // "window" is held without any extra trust. "clipboardExtended" is refused at first and
    // granted once the trust is switched on, with no new entry in between.
    EXPECT_TRUE(runtime->core()->holdsPrivilege("window"));
    EXPECT_FALSE(runtime->core()->holdsPrivilege("clipboardExtended"));
    runtime->appServicesHooks()->setTrustApplicationContext(true);
    EXPECT_TRUE(runtime->core()->holdsPrivilege("clipboardExtended"));
    {
        // The inner scope makes the root movie's context the current one for this block, so the
        // right is checked for the movie and not for the application object's context.
        SecurityContextScope asRoot(runtime->player()->securityContexts(), runtime->rootSecurityContext());
        EXPECT_TRUE(runtime->core()->holdsPrivilege("window"));
    }
}

// The launch tells the script application object "status" (code "primary", level "status").
TEST_F(ORBRuntimeTest, TheLaunchSendsTheApplicationObjectAPrimaryStatusEvent)
{
    writePlayableMovie("root.swf", 23, moviefile::Compression::None);
    CTAppDescriptor app = descriptor("3.5");
    ASSERT_TRUE(runtime->enterVM(app).ok());
    asApplicationCode([&](PlayerToplevel& toplevel, mvmplus::Atom application) {
        // The native object behind the atom is reached directly, so the listener can be added
        // without a script call. A failed assertion here leaves only the lambda.
        auto* dispatcher = dynamic_cast<EventDispatcherObject*>(mvmplus::atomObject(application));
        ASSERT_NE(dispatcher, nullptr);
        dispatcher->addEventListener(
            runtime->core()->internStringLatin1("status"), test::HeardEvents<true>::make(&toplevel), false, 0, false);
    });
    // The list of heard lines is static and shared, so it is emptied just before the launch event;
    // what follows can then be compared as a whole.
    test::HeardEvents<true>::lines().clear();
    runtime->sendLaunchInvokeEvent();
    // Exactly one line is expected, made of the event's type, code and level in that order.
    EXPECT_EQ(test::HeardEvents<true>::lines(), (std::vector<std::string> { "status primary status" }));
}

TEST_F(ORBRuntimeTest, ThePlatformPlayerHoldsTheGlobalsAndThePlayer)
{
    SWFPlayer* holder = runtime->platformPlayer();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->getPlayer(), runtime->player());
    ASSERT_NE(holder->getGlobals(), nullptr);
    EXPECT_EQ(holder->getGlobals(), CTGlobals::instance());
    // The holder and the static accessor both reach the globals, yet only one reference is
    // counted.
    EXPECT_EQ(holder->getGlobals()->referenceCount(), 1);
    EXPECT_TRUE(holder->getGlobals()->isLivePlayer(runtime->player()));
    EXPECT_FALSE(holder->getGlobals()->debugCapable);
    // Closing leaves the player object in place, so the runtime can still be asked for it and it
    // reports that it is closed.
    holder->closePlayer();
    EXPECT_TRUE(runtime->player()->isClosed());

    // The runtime's destruction lets go of globals it made.
    runtime.reset();
    EXPECT_EQ(CTGlobals::instance(), nullptr);
}

// The process's proxy server is made with the runtime globals from the proxy settings of that
// moment, kept by them, and goes with them.
TEST_F(ORBRuntimeTest, TheGlobalsKeepTheProcesssProxyServer)
{
    // The proxy settings are read when the globals are made, so the fixture's runtime and its
    // globals have to go before the environment is changed.
    runtime.reset();
    EXPECT_EQ(CTGlobals::instance(), nullptr);
    ::setenv("http_proxy", "http://proxy.example.test:3128", 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    // Both spellings of the exclusion variable have been cleared, so that a setting inherited from
    // the surrounding environment cannot exempt the host asked for below.
    runtime = std::make_unique<ORBRuntime>();
    runtime->start("/", bundle.string(), false);
    ::unsetenv("http_proxy");
    // The proxy variable is already gone from the environment, so the answers below have to come
    // from what was captured at start.
    ASSERT_NE(CTGlobals::instance(), nullptr);
    const ProxyServer* proxies = CTGlobals::instance()->proxyServer();
    ASSERT_NE(proxies, nullptr);
    std::string host;
    int32_t port = 0;
    EXPECT_TRUE(proxies->getProxy("course.example.test", false, host, port));
    EXPECT_EQ(host, "proxy.example.test");
    EXPECT_EQ(port, 3128);
    // The same host with the flag set to true gets no proxy: the http_proxy setting doesn't serve
    // that case.
    EXPECT_FALSE(proxies->getProxy("course.example.test", true, host, port));
}

// The process's microphone devices: one, counted as it goes.
int s_microphoneManagersAlive = 0;
// The constructor and destructor move the counter by one, which lets the test see when the globals
// make and destroy the device, although it never holds the object itself.
class OneMicrophoneDevice final : public MicrophoneManager {
public:
    OneMicrophoneDevice() { ++s_microphoneManagersAlive; }
    ~OneMicrophoneDevice() override { --s_microphoneManagersAlive; }
    // With a device count of 1, index 0 is the only one there is, so the name can be given without
    // looking at the index.
    int32_t defaultIndex() override { return 0; }
    std::string deviceName(int32_t) override { return "built-in"; }
    int32_t deviceCount() override { return 1; }
};

// The globals' device managers' set-up makes the speaker manager and the program's microphone
// devices. A platform factory over them (the launch installs one) gives the player its microphones,
// which the player's network phase services (a revoked instance goes). The player's microphones go
// with the runtime, and the globals' teardown then destroys the devices.
TEST_F(ORBRuntimeTest, ThePlayerFindsTheProgramsMicrophones)
{
    runtime.reset();
    ORBRuntime::Platform platform;
    // The device is returned as a bare pointer and ownership passes to the globals; the counter
    // falling back to 0 at the end of the test confirms it.
    platform.microphones = []() -> MicrophoneManager* { return new OneMicrophoneDevice(); };
    runtime = std::make_unique<ORBRuntime>(platform);
    runtime->start("/", bundle.string(), false);
    CTGlobals* globals = CTGlobals::instance();
    ASSERT_NE(globals, nullptr);
    EXPECT_NE(globals->speakerManager(), nullptr);
    EXPECT_EQ(s_microphoneManagersAlive, 1);
    CTPlayer* player = runtime->player();
    // Installed before the capture devices are first asked for, because the player gets its
    // microphones through this factory.
    player->installPlatformFactory(std::make_unique<CTPlatformFactory>(globals->microphoneManager()));
    MicrophoneInstanceManager* microphones = player->captureDevices().microphones();
    ASSERT_NE(microphones, nullptr);
    // The player's manager works over the very object the globals hold, not over a second set of
    // devices.
    EXPECT_EQ(&microphones->manager(), globals->microphoneManager().get());
    EXPECT_EQ(microphones->names(), std::vector<std::string> { "built-in" });
    MicrophoneInstance* revoked = microphones->getMicrophone(-1, {}, true);
    ASSERT_NE(revoked, nullptr);
    revoked->revoke();
    // Revoking only marks the instance; it is this phase that takes it out of the list. The
    // pointer to it must not be used afterwards.
    player->doNetwork(false);
    EXPECT_TRUE(microphones->instances().empty()) << "the network phase removed the revoked instance";
    // Leaves a live microphone behind on purpose, so that the runtime's end has to release it
    // before the globals destroy the device it came from.
    ASSERT_NE(microphones->getMicrophone(0, {}, true), nullptr) << "one left for the runtime's end";
    runtime.reset();
    EXPECT_EQ(CTGlobals::instance(), nullptr);
    EXPECT_EQ(s_microphoneManagersAlive, 0);
}

// The entry makes the application object (with the application folder) and the initial window; closing
// that window with autoExit on exits with 0 unless an "exiting" listener prevents it.
TEST_F(ORBRuntimeTest, ClosingTheInitialWindowEndsTheApplication)
{
    // The prevented close comes first, while no exit has been requested on this runtime. The
    // second pass enters again and gets a new application object, so the listener that prevented
    // the first exit no longer has a say.
    for (bool prevent : { true, false }) {
        SCOPED_TRACE(prevent);
        writePlayableMovie("root.swf", 23, moviefile::Compression::None);
        CTAppDescriptor app = descriptor("3.5");
        runtime->setApplicationIdentity("org.example.test", "");
        ASSERT_TRUE(runtime->enterVM(app).ok());
        NativeApplicationObject* application = runtime->application();
        ASSERT_NE(application, nullptr);
        ASSERT_NE(application->applicationDirectory(), nullptr);
        EXPECT_EQ(application->applicationDirectory()->nativePath(), bundle.string());
        // The workers inherit the same folder, read from the application's File.
        ASSERT_NE(runtime->primordialIsolate(), nullptr);
        EXPECT_EQ(runtime->primordialIsolate()->rootUrl(), bundle.string());
        // The flag is captured by value, so the listener keeps its own copy for as long as the
        // application object holds it.
        application->addListener("exiting", [prevent](ApplicationEvent& event) {
            if (prevent)
                event.preventDefault();
        });
        // Without a stage the script window has no platform window, and counts as closed.
        WindowObject* window = runtime->initialWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isClosed());
        runtime->setInSystemInitiatedExitSequence(true);
        // The runtime drops its initial window during this call and asks for a full collection, so
        // the window pointer is not used again below.
        runtime->nativeWindowClosed(*window);
        EXPECT_EQ(runtime->initialWindow(), nullptr);
        EXPECT_TRUE(runtime->player()->gc()->fullCollectionRequested());
        // The request follows the listener's answer: prevented gives false, otherwise true. The
        // exit sequence flag is cleared in both cases.
        EXPECT_EQ(runtime->exitRequested(), !prevent);
        EXPECT_FALSE(runtime->inSystemInitiatedExitSequence());
        if (!prevent) {
            EXPECT_EQ(runtime->exitCode(), 0);
        }
    }
}

} // namespace
} // namespace tapestry
