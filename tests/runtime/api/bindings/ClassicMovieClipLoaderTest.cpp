// The older model's MovieClipLoader in a running player: the loader object, the requests its loads
// and unloads hand the player's URL queue with their load records, and the records' teardown.

#include "runtime/classic/Conversions.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/movie/ClassicMovieLoads.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/StageHost.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/LoadStreamHost.h"
#include "runtime/player/MovieClipLoadRecord.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/URLRequest.h"
#include "tests/runtime/api/bindings/ClassicStageSupport.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/classic/NativeCallHarness.h"
#include "tests/runtime/player/GlobalsTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace classic_movie_clip_loader_test {
namespace {

constexpr uint32_t kLoaderClass = 112;

class ClassicMovieClipLoader : public test::PlayerCoreTest {
protected:
    ClassicMovieClipLoader()
    {
        makeRemoteContext();
        player.attachStage(nullptr, std::make_unique<test::ScriptRootMovie>(root));
    }
    ~ClassicMovieClipLoader() override
    {
        player.urlRequests().clear();
        player.attachStage(nullptr, nullptr);
    }
    ScriptObject* loader() { return objectOf(harness.construct(kLoaderClass, 0)); }
    ScriptAtom num(double value)
    {
        ScriptAtom atom;
        atom.setNumber(*classic, value);
        return atom;
    }
    ScriptAtom str(const char* text) { return tapestry::stringAtom(*classic, text); }
    std::string text(ScriptAtom value) { return test::atomText(*classic, value); }
    // A member of an object value, undefined when absent.
    ScriptAtom classicMember(ScriptAtom object, const char* name)
    {
        ScriptAtom value;
        if (objectOf(object))
            GetMemberByName(*classic, objectOf(object), name, &value);
        return value;
    }
    std::vector<URLRequest*> queued()
    {
        std::vector<URLRequest*> all;
        for (URLRequest* each = player.urlRequests().head; each; each = each->next)
            all.push_back(each);
        return all;
    }
    // The root movie in a context of its own origin, which the test's remote context may not act on.
    void rootInOtherOrigin()
    {
        otherOrigin.kind = 2;
        otherOrigin.url.set("http://b.example/");
        rootContext = std::make_unique<SecurityContext>(
            &player.securityContexts(), &root, "http://b.example/root.mov", 10, 1, false, &otherOrigin, &otherOrigin);
    }

    ScriptPlayer root { &player };
    ClassicPlayer* classic = player.classicPlayer();
    test::NativeCallHarness harness { *classic };
    SecurityOrigin otherOrigin;
    std::unique_ptr<SecurityContext> rootContext;
};

TEST_F(ClassicMovieClipLoader, ANewLoaderListensToItselfAndHasCheckPolicyFileFromVersionNine)
{
    ScriptObject* made = loader();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->kind(), 22);
    ScriptAtom listeners;
    ASSERT_TRUE(GetMemberByName(*classic, made, "_listeners", &listeners));
    ASSERT_NE(objectOf(listeners), nullptr);
    EXPECT_EQ(objectOf(listeners)->getLength(), 1);
    ScriptAtom first;
    ASSERT_TRUE(GetMemberByName(*classic, objectOf(listeners), "0", &first));
    EXPECT_EQ(objectOf(first), made);
    ScriptAtom flag;
    EXPECT_TRUE(GetMemberByName(*classic, made, "checkPolicyFile", &flag));
    EXPECT_EQ(text(flag), "false");

    // Content of version 8 gets no checkPolicyFile member.
    SecurityOrigin origin8;
    origin8.kind = 2;
    origin8.url.set("http://c.example/");
    SecurityContext context8(
        &player.securityContexts(), nullptr, "http://c.example/old.mov", 8, 1, false, &origin8, &origin8);
    player.securityContexts().setCurrent(&context8);
    ScriptObject* old = loader();
    EXPECT_FALSE(old->findMemberByName("checkPolicyFile"));
    EXPECT_TRUE(old->findMemberByName("_listeners"));
    player.securityContexts().setCurrent(remoteContext.get());
}

TEST_F(ClassicMovieClipLoader, LoadsQueueARequestWithTheirRecordAndRefuseScriptUrlsAndForbiddenLevels)
{
    ScriptObject* self = loader();
    EXPECT_EQ(text(harness.call(kLoaderClass, 100, self, { str("mwfunction:go"), num(1) })), "false");
    EXPECT_EQ(text(harness.call(kLoaderClass, 100, self, { str("MWFunction:go"), num(1) })), "false");
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(text(harness.call(kLoaderClass, 100, self, { str(" mwfunction:go"), num(1) })), "true")
        << "the match skips no blank";
    EXPECT_EQ(text(harness.call(kLoaderClass, 100, self, { str("a.swf") })), "<undefined>") << "one argument";
    EXPECT_EQ(text(harness.call(kLoaderClass, 100, self, { num(3), num(1) })), "false") << "a URL must be a string";

    // Level 2 from code that may act on the root movie (here the root has no context of its own).
    EXPECT_EQ(text(harness.call(kLoaderClass, 100, self, { str("http://a.example/b.swf"), num(2) })), "true");
    std::vector<URLRequest*> all = queued();
    ASSERT_EQ(all.size(), 2u);
    URLRequest* request = all[1];
    EXPECT_EQ(request->url, "http://a.example/b.swf");
    EXPECT_EQ(request->target, "_level2");
    EXPECT_EQ(request->flags, URLRequest::kTargetName);
    ASSERT_TRUE(request->loader);
    EXPECT_EQ(request->loader.get()->level, 2);
    EXPECT_EQ(request->loader.get()->targetPath, "_level2");
    EXPECT_EQ(request->loader.get()->loader(), self);
    EXPECT_FALSE(request->loader.get()->started);

    // From code of another origin than the root movie's, numbers and level paths are refused.
    rootInOtherOrigin();
    EXPECT_EQ(text(harness.call(kLoaderClass, 100, self, { str("http://a.example/c.swf"), num(2) })), "false");
    EXPECT_EQ(text(harness.call(kLoaderClass, 100, self, { str("http://a.example/c.swf"), str("_level3") })), "false");
    EXPECT_EQ(queued().size(), 2u);
    // A plain object is no loader.
    EXPECT_EQ(text(harness.call(kLoaderClass, 100, ScriptObject::newScriptObject(*classic, 0),
                  { str("http://a.example/b.swf"), num(2) })),
        "<undefined>");
}

TEST_F(ClassicMovieClipLoader, UnloadsQueueAnEmptyUrlAndProgressAnswersPerTargetKind)
{
    ScriptObject* self = loader();
    rootInOtherOrigin();
    EXPECT_EQ(text(harness.call(kLoaderClass, 102, self, { num(0) })), "true") << "no root check for unloads";
    std::vector<URLRequest*> all = queued();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->url, "");
    EXPECT_EQ(all[0]->target, "_level0");
    EXPECT_FALSE(all[0]->loader);
    EXPECT_EQ(text(harness.call(kLoaderClass, 102, self, { ScriptAtom::fromBits(ScriptAtom::kTrue) })), "false");

    EXPECT_EQ(
        text(harness.call(kLoaderClass, 101, self, { ScriptAtom::fromBits(ScriptAtom::kUndefined) })), "<undefined>");
    ScriptAtom empty = harness.call(kLoaderClass, 101, self, { str("_level0.nowhere") });
    ASSERT_NE(objectOf(empty), nullptr);
    EXPECT_FALSE(objectOf(empty)->findMemberByName("bytesLoaded"));
}

// With checkPolicyFile true the request waits for the policy check of the URL's site, then goes to
// the queue whatever the check answers (no policy file can be read here).
TEST_F(ClassicMovieClipLoader, CheckPolicyFileQueuesTheRequestOnceThePolicyIsDecided)
{
    ScriptObject* self = loader();
    SetMemberByName(self, "checkPolicyFile", ScriptAtom::fromBits(ScriptAtom::kTrue), 0);
    for (const char* url : { "http://a.example/b.swf", "http://c.example/b.swf" }) {
        SCOPED_TRACE(url);
        EXPECT_EQ(text(harness.call(kLoaderClass, 100, self, { str(url), num(4) })), "true");
        EXPECT_TRUE(queued().empty()) << "the check comes first";
        for (int round = 0; round < 50 && queued().empty(); ++round) {
            player.policyFiles().service();
            player.drainAsyncMessages(100);
        }
        std::vector<URLRequest*> all = queued();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0]->url, url);
        EXPECT_EQ(all[0]->target, "_level4");
        ASSERT_TRUE(all[0]->loader);
        EXPECT_EQ(all[0]->loader.get()->loader(), self);
        player.urlRequests().clear();
    }
}

// A clip named by a path on the stage's display list is a load, progress and unload target: the
// request carries the clip's slash path.
TEST_F(ClassicMovieClipLoader, AClipNamedByPathIsATargetOfLoadsProgressAndUnloads)
{
    testing::TestRasterHost rasterHost;
    StageHost stageHost;
    DisplayList list { &player, &rasterHost, &stageHost };
    player.attachStage(std::make_unique<test::OneListDisplay>(&list), std::make_unique<test::ScriptRootMovie>(root));
    {
        test::ClassicTree tree { player, *classic };
        SObject* level0 = tree.level(list, 0, root);
        SObject* holder = tree.place(level0, SCharacter::kSprite, &root, "holder");
        ScriptObject* self = loader();

        // Each request replaces the one queued for the same target.
        struct Row {
            int32_t method;
            const char* url;
            const char* target;
        };
        for (const Row& row : { Row { 100, "http://a.example/b.swf", "_level0.holder" },
                 Row { 100, "http://a.example/c.swf", "/holder" }, Row { 102, nullptr, "_root.holder" } }) {
            std::vector<ScriptAtom> args;
            if (row.url)
                args.push_back(str(row.url));
            args.push_back(str(row.target));
            EXPECT_EQ(text(harness.call(kLoaderClass, row.method, self, args)), "true") << row.target;
            std::vector<URLRequest*> all = queued();
            ASSERT_EQ(all.size(), 1u) << row.target;
            EXPECT_EQ(all[0]->url, row.url ? row.url : "") << row.target;
            EXPECT_EQ(all[0]->target, "/holder") << row.target;
            EXPECT_EQ(all[0]->flags, URLRequest::kTargetName) << "a clip target, not a level";
            if (row.url) {
                ASSERT_TRUE(all[0]->loader);
                EXPECT_EQ(all[0]->loader.get()->targetPath, "/holder");
            }
            player.urlRequests().clear();
        }

        // A sprite's progress: the tags its timeline has of its body, and the body's recorded length.
        SCharacter* sprite = holder->character();
        sprite->owner = &root;
        sprite->dataPosition = 100;
        sprite->kind.sprite.bodyLength = 300;
        holder->thread()->bindSprite(*sprite);
        ScriptAtom progress = harness.call(kLoaderClass, 101, self, { str("_level0.holder") });
        ASSERT_NE(objectOf(progress), nullptr);
        EXPECT_EQ(text(classicMember(progress, "bytesLoaded")), "300");
        EXPECT_EQ(text(classicMember(progress, "bytesTotal")), "300");
        // A name no clip has is refused.
        EXPECT_EQ(text(harness.call(kLoaderClass, 100, self, { str("http://a.example/d.swf"), str("_level0.other") })),
            "false");
        EXPECT_TRUE(queued().empty());
    }
    player.attachStage(nullptr, std::make_unique<test::ScriptRootMovie>(root));
}

// A player of the runtime's globals, whose settings name the settings site.
class ClassicMovieLoadsOfGlobals : public StartedGlobals, public test::PlayerCoreTest {
protected:
    ClassicMovieLoadsOfGlobals()
        : StartedGlobals("movie-loads")
        , PlayerCoreTest(*CTGlobals::instance())
    {
        makeRemoteContext();
        player.attachStage(nullptr, std::make_unique<test::ScriptRootMovie>(root));
    }
    ~ClassicMovieLoadsOfGlobals() override { player.attachStage(nullptr, nullptr); }

    ScriptPlayer root { &player };
    ClassicPlayer* classic = player.classicPlayer();
};

// A movie load's stream gets the sandbox rules from the receiver made for it: the movie runs in a
// context of the domain its response came from (a redirect to another site gives it that site's), a
// movie whose load is flagged 0x800 runs in a copy of its caller's context whatever the domain, and
// a script URL, a local file the caller may not show or one of the settings site fails the load.
TEST_F(ClassicMovieLoadsOfGlobals, AMovieRunsInTheDomainItsResponseCameFrom)
{
    ASSERT_EQ(CTGlobals::instance()->settings().settingsUrl, "https://settings.tapestry.test");
    testing::TestRasterHost rasterHost;
    StageHost stageHost;
    DisplayList list { &player, &rasterHost, &stageHost };
    player.attachStage(std::make_unique<test::OneListDisplay>(&list), std::make_unique<test::ScriptRootMovie>(root));
    {
        test::ClassicTree tree { player, *classic };
        tree.level(list, 0, root);
        ClassicMovieLoads loads(player);
        player.setLegacyRequestHost(&loads);
        auto contextOf = [&](const ScriptPlayer* movie) -> SecurityContext* {
            for (SecurityContext* context : player.securityContexts().contexts())
                if (context->getScriptPlayer() == movie)
                    return context;
            return nullptr;
        };
        struct Row {
            const char* finalUrl;
            uint32_t flags;
            const char* contextUrl;
            bool goesOn;
            // The caller's sandbox (the fixture's context is of the local-with-network sandbox).
            int32_t sandbox = kSandboxLocalWithNetwork;
        };
        for (const Row& row : { Row { "http://c.example/other.swf", 0, "http://c.example/loaded.swf", true },
                 Row { "http://d.example/moved.swf", 0, "http://d.example/moved.swf", true },
                 Row { "http://d.example/moved.swf", 0x800, "http://a.example/a.mov", true },
                 Row { "javascript:alert(1)", 0, "http://c.example/loaded.swf", false },
                 // A remote caller shows no local file; one of the local-with-network sandbox may.
                 Row { "file:///tmp/local.swf", 0, "http://c.example/loaded.swf", false, kSandboxRemote },
                 Row { "file:///tmp/local.swf", 0, "file:///tmp/local.swf", true },
                 // The settings site is not for other sites' movies.
                 Row { "https://settings.tapestry.test/settings/a.swf", 0, "http://c.example/loaded.swf", false } }) {
            SCOPED_TRACE(row.finalUrl + std::string(row.flags ? " kept" : ""));
            remoteOrigin.kind = row.sandbox;
            LegacyLoad load;
            load.url = "http://c.example/loaded.swf";
            load.level = 3;
            load.flags = row.flags;
            load.context = remoteContext.get();
            load.contentVersion = 10;
            std::unique_ptr<PlayerLoadReceiver> receiver = loads.makeLoadReceiver(load);
            ASSERT_TRUE(receiver);
            PlayerLoadHost* host = loads.loadHost(load);
            ASSERT_NE(host, nullptr);
            EXPECT_EQ(loads.loadSecurity(load), PlayerLoadSecurity::kSandbox);
            EXPECT_EQ(loads.loadSecurity(load), PlayerLoadSecurity::kNone) << "asked once per load";
            ScriptPlayer* movie = loads.movieOfLevel(3);
            ASSERT_TRUE(movie);
            SecurityContext* before = contextOf(movie);
            // The player's side of the stream, which asks the receiver what it does not answer itself.
            LoadStreamHost streamHost(&player, remoteContext.get(), host);
            streamHost.adopt(std::make_unique<PlayerLoadStreamClient>(std::move(receiver), nullptr, load.url));
            PlayerLoadStreamClient& client = *streamHost.client();
            client.setLoadFlags(load.flags);
            client.setSecurity(PlayerLoadSecurity::kSandbox);
            client.expectedLength(100);
            EXPECT_EQ(client.urlChanged(row.finalUrl), row.goesOn);
            SecurityContext* after = contextOf(movie);
            ASSERT_TRUE(after);
            EXPECT_STREQ(after->url().url(), row.contextUrl);
            if (std::string(row.contextUrl) == load.url) {
                EXPECT_EQ(after, before) << "the same domain keeps the context";
            }
            // A load that keeps the caller's context runs the movie in a copy of it, once.
            EXPECT_EQ(after->cloneSource(), row.flags & 0x800 ? remoteContext.get() : nullptr);
            if (row.flags & 0x800) {
                client.expectedLength(100);
                EXPECT_EQ(contextOf(movie), after);
            }
            client.failed();
        }
        remoteOrigin.kind = kSandboxLocalWithNetwork;
        player.setLegacyRequestHost(nullptr);
    }
    player.attachStage(nullptr, std::make_unique<test::ScriptRootMovie>(root));
}

// A root movie whose scripts are bytecode: content of the other model, which hosts older-model movies.
class BytecodeRootMovie final : public PlayerMovie {
public:
    int32_t getVersion() const override { return 10; }
    double frameRate() const override { return 12; }
    double framePeriod() const override { return 1000.0 / 12; }
    int32_t currentFrame() const override { return 1; }
    void stepFrame() override { }
    bool runsBytecode() const override { return true; }
};

// Level 0 of code whose movie is a level of the stage is the player's: with an older-model root
// movie, an unload of level 0 resets the player and a load into it resets the player and fills a new
// root movie of level 0; a root movie of the other model is never reset by either.
TEST_F(ClassicMovieClipLoader, LevelZeroOfAStageLevelIsThePlayersAndNeverResetsContentOfTheOtherModel)
{
    testing::TestRasterHost rasterHost;
    StageHost stageHost;
    DisplayList list { &player, &rasterHost, &stageHost };
    for (bool bytecode : { false, true }) {
        SCOPED_TRACE(bytecode ? "bytecode root" : "older-model root");
        std::unique_ptr<PlayerMovie> rootMovie;
        if (bytecode)
            rootMovie = std::make_unique<BytecodeRootMovie>();
        else
            rootMovie = std::make_unique<test::ScriptRootMovie>(root);
        PlayerMovie* rootSeen = rootMovie.get();
        player.attachStage(std::make_unique<test::OneListDisplay>(&list), std::move(rootMovie));
        ClassicMovieLoads loads(player);
        player.setLegacyRequestHost(&loads);
        EXPECT_EQ(player.rootMovieIsOlderModel(), !bytecode);

        const uint32_t resets = player.moviesResetCount();
        player.unloadLevel(0, remoteContext.get());
        EXPECT_EQ(player.moviesResetCount(), resets + (bytecode ? 0 : 1));
        if (!bytecode)
            player.attachStage(
                std::make_unique<test::OneListDisplay>(&list), std::make_unique<test::ScriptRootMovie>(root));
        rootSeen = player.rootMovie();

        LegacyLoad load;
        load.url = "http://a.example/next.swf";
        load.level = 0;
        load.context = remoteContext.get();
        load.contentVersion = 8;
        std::unique_ptr<PlayerLoadReceiver> receiver = loads.makeLoadReceiver(load);
        if (bytecode) {
            EXPECT_FALSE(receiver) << "no load replaces the other model's root";
            EXPECT_EQ(player.rootMovie(), rootSeen);
            EXPECT_EQ(player.moviesResetCount(), resets);
        } else {
            ASSERT_TRUE(receiver);
            EXPECT_EQ(player.moviesResetCount(), resets + 2);
            ASSERT_NE(player.rootMovie(), nullptr);
            EXPECT_EQ(player.rootMovie()->level(), 0);
            EXPECT_EQ(player.rootMovie()->scriptMovie(), loads.movieOfLevel(0));
            ASSERT_NE(loads.movieOfLevel(0), nullptr);
            EXPECT_STREQ(loads.movieOfLevel(0)->url().url(), "http://a.example/next.swf");
            SObject* newRoot = loads.movieOfLevel(0)->rootObject();
            ASSERT_NE(newRoot, nullptr);
            EXPECT_EQ(newRoot->parent(), list.getRoot());
            EXPECT_EQ(newRoot->depth(), 0);
            receiver->fail();
        }
        receiver.reset();
        player.setLegacyRequestHost(nullptr);
        player.attachStage(nullptr, std::make_unique<test::ScriptRootMovie>(root));
    }
}

// What a listener heard: "event" and its arguments after '|'.
std::vector<std::string>* s_heard = nullptr;
ClassicPlayer* s_heardPlayer = nullptr;
void heardRoutine(NativeCallInfo* info)
{
    std::string line = test::atomText(*s_heardPlayer, info->args[0]);
    for (int32_t i = 1; i < info->argc; ++i)
        line += "|" + test::atomText(*s_heardPlayer, info->args[i]);
    s_heard->push_back(line);
}

// A load the player's URL check refuses (a mail server's port) reaches no stream: the
// loader's listener hears "onLoadError" with "IllegalRequest" and 0, and the record goes with its
// request.
TEST_F(ClassicMovieClipLoader, ARefusedLoadTellsTheListenersItWasIllegal)
{
    ClassicMovieLoads loads(player);
    player.setLegacyRequestHost(&loads);
    std::vector<std::string> heard;
    s_heard = &heard;
    s_heardPlayer = classic;
    ScriptObject* self = loader();
    SetMemberByName(self, "broadcastMessage", objectAtom(harness.function(101, 12)), 0);
    ScriptObject* listener = ScriptObject::newScriptObject(*classic, 0);
    SetMemberByName(self, "heard", objectAtom(listener), 0);
    ScriptObject* handler = ScriptObject::newScriptObject(*classic, 0);
    handler->setNativeFunction(&heardRoutine);
    SetMemberByName(listener, "onLoadError", objectAtom(handler), 0);
    ScriptAtom listeners;
    ASSERT_TRUE(GetMemberByName(*classic, self, "_listeners", &listeners));
    objectOf(listeners)->appendElement(objectAtom(listener), 0);

    EXPECT_EQ(text(harness.call(kLoaderClass, 100, self, { str("http://a.example:25/movie.swf"), num(3) })), "true");
    player.processUrlRequests(false);
    EXPECT_EQ(heard, (std::vector<std::string> { "<undefined>|IllegalRequest|0" }));
    EXPECT_EQ(player.liveLoadStreams(), 0u);
    EXPECT_TRUE(queued().empty());
    player.setLegacyRequestHost(nullptr);
    s_heard = nullptr;
}

TEST(MovieClipLoadRecord, DeletionReleasesWhatWasStoredAndClearsTheAllocatorsCacheOfIt)
{
    tbgc::test::GCFixture f;
    tbgc::FixedMalloc& fixed = tbgc::GCHeap::instance()->fixedMalloc();
    // A record whose loader was never stored: only its path and its root registration go.
    auto* bare = new MovieClipLoadRecord(f.gc);
    bare->targetPath = "_level0/menu";
    EXPECT_TRUE(fixed.rootBlockCacheNames(bare)) << "a new record is noted in the cache";
    delete bare;
    EXPECT_FALSE(fixed.rootBlockCacheNames(bare));

    // Deleting one the cache no longer names leaves the cache alone.
    auto* first = new MovieClipLoadRecord(f.gc);
    auto* second = new MovieClipLoadRecord(f.gc);
    ASSERT_TRUE(fixed.rootBlockCacheNames(second));
    delete first;
    EXPECT_TRUE(fixed.rootBlockCacheNames(second));
    delete second;

    // A request owns its record: copies do not carry it, and the request deletes it.
    URLRequest request;
    request.loader.reset(new MovieClipLoadRecord(f.gc));
    URLRequest copy(request);
    EXPECT_TRUE(request.loader);
    EXPECT_FALSE(copy.loader);
}

} // namespace
} // namespace classic_movie_clip_loader_test
} // namespace tapestry
