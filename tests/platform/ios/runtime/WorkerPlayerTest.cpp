// Background workers that run: a worker started by a player of the runtime globals gets a headless
// player of its own on its thread (secondary to the parent's), its VM core, its security context and
// application object, plays its movie's bytes and keeps running until it is terminated; its state
// changes reach the parent's listeners as "workerState" events.
#include "platform/ios/runtime/WorkerPlayer.h"
#include "generated/api/ApiLibrary/Ids/Microphone.h"
#include "generated/api/ApiLibrary/Ids/Mouse.h"
#include "generated/api/ApiLibrary/Ids/Stage.h"
#include "generated/api/ApiLibrary/Ids/Worker.h"
#include "generated/api/ApiLibrary/Ids/WorkerDomain.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "platform/ios/runtime/CTPlatformFactory.h"
#include "runtime/api/natives/PlayerIsolate.h"
#include "runtime/api/natives/WorkerClass.h"
#include "runtime/media/Microphone.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/player/PrivilegeHook.h"
#include "runtime/player/ScriptTimeout.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/services/FileObject.h"
#include "runtime/services/NativeApplicationObject.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AotInfoRecord.h"
#include "runtime/vm/workers/Aggregate.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/api/bindings/PrimordialAggregate.h"
#include "tests/runtime/player/GlobalsTestSupport.h"
#include "tests/runtime/vm/workers/WorkerTestSupport.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/Tags.h"
#include "workerecho/WorkerEchoLibraryTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace ids = mvmplus::api::ClassNumber;

constexpr const char* kRootFolder = "/tmp/tapestry-worker-root";
constexpr uint8_t kRootUrlFlag = 1;

// A worker's movie: one empty frame, of the version given.
std::vector<uint8_t> workerMovie(uint8_t version)
{
    moviefile::MovieFile movie(version, SRECT { 0, 2000, 0, 2000 }, 24);
    movie.tags().showFrame().end();
    return movie.serialize();
}

// The worker tests' script movie: its document class is the echo worker of the compiled-in test
// library, whose block the movie names by its reference stub.
std::vector<uint8_t> echoMovie()
{
    std::ifstream in(TAPESTRY_WORKER_ECHO_STUB, std::ios::binary);
    const std::vector<uint8_t> stub { std::istreambuf_iterator<char>(in), {} };
    moviefile::MovieFile movie(50, SRECT { 0, 2000, 0, 2000 }, 24);
    moviefile::TagList& tags = movie.tags();
    tags.tag(kFileAttributes, moviefile::fileAttributesBody(0x08));
    tags.tag(kDoAbc, moviefile::doAbcBody(0, "workerecho", stub), moviefile::HeaderForm::Long);
    tags.tag(kSymbolClass, moviefile::symbolClassBody({ { 0, "workerecho.WorkerEcho" } }));
    tags.showFrame().end();
    return movie.serialize();
}

// A device with one microphone, never opened.
class OneMicrophone final : public MicrophoneManager {
public:
    int32_t defaultIndex() override { return 0; }
    std::string deviceName(int32_t) override { return "built-in"; }
    int32_t deviceCount() override { return 1; }
};

// Registers the echo library's block for the movies that name it.
class EchoLibrary {
public:
    EchoLibrary()
        : m_previous(mvmplus::referencedAbcTable())
    {
        mvmplus::setReferencedAbcTable(&m_table);
    }
    ~EchoLibrary() { mvmplus::setReferencedAbcTable(m_previous); }

private:
    mvmplus::AotInfoRecord* const m_records[1] = { &mvmplus::workerecho::aotInfo };
    const mvmplus::AotRecordTable m_table { 1, m_records };
    const mvmplus::AotRecordTable* m_previous;
};

// What a worker's thread had made while it ran, read once it was running.
struct RunningWorker {
    int32_t sandbox = -1;
    bool contextInOwnTable = false;
    bool rootDirectory = false;
    std::string rootDirectoryPath;
    int32_t rootVersion = -1;
    std::string rootUrl;
    bool ownPlayer = false;
    bool secondary = false;
    bool core = false;
    bool workerFactory = false;
    std::string coreName;
    int32_t settingsFlag = -1;
    int32_t touchAnswers = -1;
    // Whether its code may change the application's own folder ("fileWriteResource").
    bool writesResources = false;
};

class WorkerPlayers : public StartedGlobals, public EchoLibrary, public test::PlayerCoreTest {
protected:
    WorkerPlayers()
        : StartedGlobals("worker-players")
        , test::PlayerCoreTest(*CTGlobals::instance())
    {
        player.platformServices().workerPlatform = &HeadlessWorkerPlatform::make;
        player.setRootMovieVersion(49);
        // The start-up's order: the application object gets its root directory, then the primordial
        // isolate reads it (and the core's root-directory flag) for the workers.
        application.setApplicationDirectory(std::make_unique<FileObject>(kRootFolder));
        player.platformServices().application = &application;
        core->setPlayerSettings(PlayerMvmCore::PlayerSettings { kRootUrlFlag });
        primordial->setRootUrl(core.get());
    }
    ~WorkerPlayers() override
    {
        player.platformServices().application = nullptr;
        workers.end();
        held.reset();
        core->gc()->collect();
        Aggregate::setIsolateFactory(nullptr);
        core->clearInterrupt();
    }

    Atom domain() { return get(toplevel->apiClass(ids::WorkerDomain)->toAtom(), "current"); }
    Atom bytes(const std::vector<uint8_t>& movie)
    {
        Atom array = hold(toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray)->newInstance());
        static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(array))
            ->buffer()
            .write(reinterpret_cast<const char*>(movie.data()), static_cast<uint32_t>(movie.size()));
        return array;
    }
    WorkerObject* newWorker(bool privileges, const std::vector<uint8_t>& movie = workerMovie(33))
    {
        Atom worker = hold(callMethod(domain(), "createWorker", { bytes(movie), mvmplus::booleanAtom(privileges) }));
        auto* object = dynamic_cast<WorkerObject*>(mvmplus::atomObject(worker));
        if (object && object->isolate())
            made.push_back(object->isolate());
        return object;
    }
    // Starts the worker and reads what its thread made once it runs.
    RunningWorker startAndRead(WorkerObject* worker)
    {
        auto* isolate = static_cast<PlayerIsolate*>(worker->isolate());
        callMethod(worker->toAtom(), "start");
        RunningWorker seen;
        if (!test::eventually([&] { return isolate->state() == Isolate::kRunning && isolate->targetId() >= 0; }))
            return seen;
        CorePlayer* own = isolate->player();
        seen.ownPlayer = own && own != &player;
        seen.secondary = own && !own->isPrimary() && own->primaryPlayer() == &player;
        seen.rootVersion = own ? own->rootMovieVersion() : -1;
        seen.rootUrl = own && own->rootUrl().url() ? own->rootUrl().url() : "";
        if (auto* worker = dynamic_cast<WorkerPlayer*>(own)) {
            seen.touchAnswers = static_cast<int32_t>(worker->getSupportedTouchModes()) + worker->getMaxTouchPoints()
                + worker->touchScreenType() + worker->isTouchScreen();
        }
        seen.workerFactory = own && dynamic_cast<WorkerPlatformFactory*>(&own->platformFactory());
        seen.core = isolate->workerCore() != nullptr;
        if (PlayerMvmCore* workerCore = isolate->workerCore()) {
            seen.coreName = workerCore->name();
            seen.settingsFlag = workerCore->playerSettings().rootUrlFlag;
        }
        if (SecurityContext* context = isolate->securityContext()) {
            seen.sandbox = context->getSandboxType();
            if (PlayerMvmCore* workerCore = isolate->workerCore())
                seen.writesResources
                    = workerCore->privilegeHook() && workerCore->privilegeHook()->allows("fileWriteResource", context);
            // Looked up in the worker player's own table, not made beside it.
            const std::vector<SecurityContext*>& listed = own->securityContexts().contexts();
            seen.contextInOwnTable = std::find(listed.begin(), listed.end(), context) != listed.end();
        }
        if (NativeApplicationObject* application = isolate->application()) {
            if (FileObject* directory = application->applicationDirectory()) {
                seen.rootDirectory = true;
                seen.rootDirectoryPath = directory->nativePath();
            }
        }
        return seen;
    }
    std::string state(WorkerObject* worker) { return text(get(worker->toAtom(), "state")); }

    // A running echo worker (null when it did not come to run) and a channel each way, shared with
    // it under the names its script reads ("toWorker", "fromWorker").
    WorkerObject* startEcho(Atom& toWorker, Atom& fromWorker)
    {
        WorkerObject* worker = newWorker(false, echoMovie());
        if (!worker)
            return nullptr;
        Atom current = get(toplevel->apiClass(ids::Worker)->toAtom(), "current");
        toWorker = hold(callMethod(current, "createMessageChannel", { worker->toAtom() }));
        fromWorker = hold(callMethod(worker->toAtom(), "createMessageChannel", { current }));
        callMethod(worker->toAtom(), "setSharedProperty", { stringAtom("toWorker"), toWorker });
        callMethod(worker->toAtom(), "setSharedProperty", { stringAtom("fromWorker"), fromWorker });
        callMethod(worker->toAtom(), "start");
        bool running = test::eventually([&] { return worker->isolate()->state() == Isolate::kRunning; });
        return running ? worker : nullptr;
    }

    // Sends the request to the worker and waits for its next answer ("" when none comes).
    std::string ask(Atom toWorker, Atom fromWorker, const char* request)
    {
        callMethod(toWorker, "send", { stringAtom(request) });
        if (!test::eventually([&] { return mvmplus::atomToBoolean(get(fromWorker, "messageAvailable")); }))
            return "";
        return text(callMethod(fromWorker, "receive"));
    }
    // Terminates the worker; true once it has ended.
    bool terminate(WorkerObject* worker)
    {
        callMethod(worker->toAtom(), "terminate");
        return test::eventually([&] { return worker->isolate()->state() >= Isolate::kTerminated; });
    }

    NativeApplicationObject application { "worker.test", "" };
    test::PrimordialAggregate workers { &player, core.get() };
    FixedHeapRef<Aggregate>& aggregate = workers.aggregate;
    PlayerIsolate*& primordial = workers.primordial;
    std::vector<Isolate*>& made = workers.made;
};

TEST_F(WorkerPlayers, AStartedWorkerRunsHeadlessInAPlayerOfItsOwnUntilTerminated)
{
    WorkerObject* worker = newWorker(false);
    ASSERT_NE(worker, nullptr);
    // The event carries no state: the listener reads the worker's.
    std::vector<std::string> heard;
    Atom listener = nativeFunction([&](int32_t, Atom* argv) {
        EXPECT_EQ(text(get(argv[1], "type")), "workerState");
        heard.push_back(state(worker));
        return mvmplus::undefinedAtom;
    });
    callMethod(worker->toAtom(), "addEventListener", { stringAtom("workerState"), listener });
    RunningWorker seen = startAndRead(worker);
    auto drainUntil = [&](size_t count) {
        return test::eventually([&] {
            player.drainAsyncMessages(10);
            return heard.size() >= count;
        });
    };
    ASSERT_TRUE(drainUntil(1));
    EXPECT_TRUE(seen.ownPlayer);
    EXPECT_TRUE(seen.secondary);
    EXPECT_TRUE(seen.core);
    EXPECT_TRUE(seen.workerFactory);
    // Its core is named as a worker's and carries the flag of the application's root directory in
    // its player settings.
    EXPECT_EQ(seen.coreName, "[Worker]");
    EXPECT_EQ(seen.settingsFlag, kRootUrlFlag);
    // Its platform knows no touch input.
    EXPECT_EQ(seen.touchAnswers, 0);
    // The movie's header gave the worker's root movie its version.
    EXPECT_EQ(seen.rootVersion, 33);
    // The player names its root movie by the parent's movie URL; the parent here has none, so by
    // the worker's own.
    EXPECT_EQ(seen.rootUrl, "app:/[Worker]");
    EXPECT_EQ(state(worker), "running");
    // It keeps running until it is told to end.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(worker->isolate()->state(), Isolate::kRunning);
    EXPECT_EQ(callMethod(worker->toAtom(), "terminate"), mvmplus::trueAtom);
    ASSERT_TRUE(test::eventually([&] { return worker->isolate()->state() >= Isolate::kTerminated; }));
    EXPECT_EQ(worker->isolate()->state(), Isolate::kTerminated);
    EXPECT_TRUE(worker->isolate()->isDone());
    EXPECT_EQ(static_cast<PlayerIsolate*>(worker->isolate())->player(), nullptr);
    EXPECT_EQ(state(worker), "terminated");
    // Running, then terminated: both reach the listener, and nothing else does.
    ASSERT_TRUE(drainUntil(2));
    player.drainAsyncMessages(10);
    EXPECT_EQ(heard, (std::vector<std::string> { "running", "terminated" }));
}

// The worker's flag (set here) gives the application's own code every privilege in a worker that
// kept the application sandbox; a worker that lost it keeps the phone's rule.
TEST_F(WorkerPlayers, AWorkerOfAnApplicationParentKeepsItsSandboxOnlyWithThePrivilege)
{
    const struct {
        bool privileges;
        int32_t sandbox;
        bool rootDirectory;
    } cases[] = { { false, kSandboxLocalWithNetwork, false }, { true, kSandboxApplication, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.privileges);
        WorkerObject* worker = newWorker(c.privileges);
        ASSERT_NE(worker, nullptr);
        static_cast<PlayerIsolate*>(worker->isolate())->setParentSandbox(kSandboxApplication);
        RunningWorker seen = startAndRead(worker);
        EXPECT_EQ(seen.sandbox, c.sandbox);
        EXPECT_TRUE(seen.contextInOwnTable);
        EXPECT_EQ(seen.rootDirectory, c.rootDirectory);
        EXPECT_EQ(seen.writesResources, c.privileges);
        if (c.rootDirectory) {
            EXPECT_EQ(seen.rootDirectoryPath, kRootFolder);
        }
        callMethod(worker->toAtom(), "terminate");
        ASSERT_TRUE(test::eventually([&] { return worker->isolate()->state() >= Isolate::kTerminated; }));
    }
}

TEST_F(WorkerPlayers, AWorkerWhoseBytesAreNoMovieEndsWithoutRunning)
{
    WorkerObject* worker = newWorker(false, { 'n', 'o', 'p', 'e' });
    ASSERT_NE(worker, nullptr);
    auto* isolate = static_cast<PlayerIsolate*>(worker->isolate());
    callMethod(worker->toAtom(), "start");
    ASSERT_TRUE(test::eventually([&] { return isolate->state() >= Isolate::kTerminated; }, 2000))
        << "state " << isolate->state();
    EXPECT_EQ(isolate->player(), nullptr);
}

// The round trip a movie's script makes: it creates a worker from movie bytes, shares a channel
// each way with it, starts it headless and sends it values; the worker's own script answers each.
TEST_F(WorkerPlayers, AWorkerMovieAnswersWhatItsParentSendsOverAChannel)
{
    Atom toWorker = mvmplus::undefinedAtom;
    Atom fromWorker = mvmplus::undefinedAtom;
    WorkerObject* worker = startEcho(toWorker, fromWorker);
    ASSERT_NE(worker, nullptr);

    callMethod(toWorker, "send", { mvmplus::integerAtom(21) });
    callMethod(toWorker, "send", { stringAtom("hello") });
    callMethod(toWorker, "send", { mvmplus::trueAtom });
    // The worker's player is secondary: updating the accessibility properties there is no error.
    callMethod(toWorker, "send", { stringAtom("accessibility") });
    std::vector<std::string> answers;
    auto receiveUntil = [&](size_t count) {
        return test::eventually([&] {
            while (mvmplus::atomToBoolean(get(fromWorker, "messageAvailable")))
                answers.push_back(text(callMethod(fromWorker, "receive")));
            return answers.size() >= count;
        });
    };
    ASSERT_TRUE(receiveUntil(4)) << answers.size() << " answers, worker state " << worker->isolate()->state();
    EXPECT_EQ(answers, (std::vector<std::string> { "42", "hello back", "true", "updated" }));
    EXPECT_EQ(worker->isolate()->state(), Isolate::kRunning);

    callMethod(worker->toAtom(), "terminate");
    ASSERT_TRUE(test::eventually([&] { return worker->isolate()->state() >= Isolate::kTerminated; }));
    EXPECT_EQ(worker->isolate()->state(), Isolate::kTerminated);
}

// A worker has no screen, yet its movie plays on a stage of its own: its enter-frame events and its
// timers go on firing, tick after tick of its run loop.
TEST_F(WorkerPlayers, AWorkersFramesAndTimersKeepFiring)
{
    Atom toWorker = mvmplus::undefinedAtom;
    Atom fromWorker = mvmplus::undefinedAtom;
    WorkerObject* worker = startEcho(toWorker, fromWorker);
    ASSERT_NE(worker, nullptr);
    // "frames timers", as the worker counted them when it answered.
    auto counts = [&] {
        std::pair<int, int> seen { -1, -1 };
        std::istringstream answer(ask(toWorker, fromWorker, "counts"));
        answer >> seen.first >> seen.second;
        return seen;
    };
    std::pair<int, int> first = counts();
    ASSERT_GE(first.first, 0) << "no answer";
    std::pair<int, int> later;
    ASSERT_TRUE(test::eventually(
        [&] {
            later = counts();
            return later.first >= first.first + 3 && later.second >= first.second + 3;
        },
        10000))
        << later.first << " frames, " << later.second << " timer events";
    EXPECT_EQ(ask(toWorker, fromWorker, "stage"), "on a stage");
    EXPECT_EQ(worker->isolate()->state(), Isolate::kRunning);
    ASSERT_TRUE(terminate(worker));
}

// The main platform gives its player the device's microphones, a stage that may turn and (here) a
// cursor that may change; a worker's player gets its own platform factory: no camera or microphone,
// a stage that never turns, a cursor that cannot change and a headless window.
TEST_F(WorkerPlayers, AWorkerHasNoCaptureDevicesAStageThatCannotTurnAndNoCursor)
{
    player.installPlatformFactory(std::make_unique<CTPlatformFactory>(std::make_shared<OneMicrophone>()));
    player.cursorSupport = true;
    Atom toWorker = mvmplus::undefinedAtom;
    Atom fromWorker = mvmplus::undefinedAtom;
    WorkerObject* worker = startEcho(toWorker, fromWorker);
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(ask(toWorker, fromWorker, "devices"), "0 microphones, fixed, no cursor");
    auto* own = dynamic_cast<WorkerPlayer*>(static_cast<PlayerIsolate*>(worker->isolate())->player());
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own->workerWindow(), nullptr);
    Atom names = get(toplevel->apiClass(ids::Microphone)->toAtom(), "names");
    EXPECT_EQ(number(names, "length"), 1);
    EXPECT_EQ(get(toplevel->apiClass(ids::Stage)->toAtom(), "supportsOrientationChange"), mvmplus::trueAtom);
    EXPECT_EQ(get(toplevel->apiClass(ids::Mouse)->toAtom(), "supportsCursor"), mvmplus::trueAtom);
    ASSERT_TRUE(terminate(worker));
    player.installPlatformFactory(nullptr);
}

// When the main script runs over its time, the watchdog asks every worker to stop at its next
// safepoint poll and goes on at once: a worker in a busy loop stops there (and goes on), and stays
// one that terminating ends.
TEST_F(WorkerPlayers, AWorkerInABusyLoopStopsAtItsNextPollWhenTheMainScriptRunsOverItsTime)
{
    Atom toWorker = mvmplus::undefinedAtom;
    Atom fromWorker = mvmplus::undefinedAtom;
    WorkerObject* worker = startEcho(toWorker, fromWorker);
    ASSERT_NE(worker, nullptr);
    ASSERT_EQ(ask(toWorker, fromWorker, "spin"), "spinning");
    SafepointManager* safepoints = aggregate->safepoints();
    const int32_t stopsBefore = safepoints->stopsServed();
    ScriptTimeout* watchdog = core->scriptTimeout();
    ASSERT_NE(watchdog, nullptr);
    {
        // The main script is overdue at once; each check of the watchdog raises its time-out and
        // asks the workers to stop.
        ScriptTimeout::Entry script(watchdog, 0);
        EXPECT_TRUE(test::eventually([&] {
            watchdog->check();
            return safepoints->stopsServed() > stopsBefore;
        }));
        EXPECT_EQ(core->interruptReason(), mvmplus::kScriptTimeout);
    }
    EXPECT_EQ(core->interruptReason(), mvmplus::kNoInterrupt);
    EXPECT_EQ(worker->isolate()->state(), Isolate::kRunning);
    ASSERT_TRUE(terminate(worker));
    EXPECT_EQ(worker->isolate()->state(), Isolate::kTerminated);
}

// Stopping an isolate lets its player's script clock run again when it was paused (a suspension
// of the player outside script), from whichever thread stops it.
TEST_F(WorkerPlayers, StoppingAnIsolateResumesItsPlayersPausedScriptClock)
{
    ScriptTimeout* clock = core->scriptTimeout();
    ASSERT_NE(clock, nullptr);
    clock->pause();
    ASSERT_TRUE(clock->isPaused());
    std::thread([&] { primordial->stop(); }).join();
    EXPECT_FALSE(clock->isPaused());
}

// A worker's System.exit ends that worker alone: the script that called it goes no further, and the
// process and its parent go on.
TEST_F(WorkerPlayers, AWorkersExitTerminatesOnlyThatWorker)
{
    Atom toWorker = mvmplus::undefinedAtom;
    Atom fromWorker = mvmplus::undefinedAtom;
    WorkerObject* worker = startEcho(toWorker, fromWorker);
    ASSERT_NE(worker, nullptr);
    callMethod(toWorker, "send", { stringAtom("exit") });
    ASSERT_TRUE(test::eventually([&] { return worker->isolate()->state() >= Isolate::kTerminated; }));
    EXPECT_EQ(worker->isolate()->state(), Isolate::kTerminated);
    EXPECT_EQ(get(fromWorker, "messageAvailable"), mvmplus::falseAtom);
    EXPECT_EQ(primordial->state(), Isolate::kRunning);
}

} // namespace
} // namespace tapestry
