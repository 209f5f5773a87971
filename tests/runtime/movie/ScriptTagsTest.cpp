/*
 * Drives movie tags through a ScriptPlayer and checks what they ask of the host and what they
 * leave in the player. Movies are assembled in memory from tag lists, pushed into a ScriptPlayer,
 * stepped with runToFrame or seekFrame, and judged by the log of a recording host or by the
 * player's state. Host, URL, context and request flags are set before the data is pushed, because
 * a movie flagged to start at once already runs its first frame during the push. The last three
 * import tests fetch policy files, and in one case libraries, from loopback HTTP servers; nothing
 * advances there unless the test pumps transfers, policy files and messages itself.
 */
#include "platform/host/net/ProxyServer.h"
#include "runtime/movie/ActionList.h"
#include "runtime/movie/LibraryMovie.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/SceneData.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptPlayerMovie.h"
#include "runtime/movie/ScriptingTimelineHost.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/movie/TimelineLists.h"
#include "runtime/net/PolicyFileManager.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "tests/platform/host/net/LoopbackHttpServer.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/runtime/movie/ChunkedMovieLoad.h"
#include "tests/runtime/movie/MovieTestPlayer.h"
#include "tests/support/CurlPlayer.h"
#include "tests/support/RecordingLoader.h"
#include "tests/support/RecordingTelemetry.h"
#include "tests/support/TestPlayer.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/Tags.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using namespace moviefile;
using Bytes = std::vector<uint8_t>;

// A reference stub: version 0.0, then (here) a made-up digest.
const Bytes kStub { 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 };
// A compiled block's own header (minor 16, major 46).
const Bytes kCompiledBlock { 16, 0, 46, 0, 0, 0, 0, 0 };

// Records what the tag handlers ask of the VM core and of the player.
class ScriptingHost final : public TimelineHost {
public:
    // Logs the length, whether the block runs at once, and its fifth byte, which tells blocks
    // apart: kStub has 1 there, so running it at once reads "load 24 now 1". A length of 0 leaves
    // the byte out, since there is nothing to read, and reads "load 0 now".
    bool loadBytecodeBlock(ScriptThread&, const uint8_t* data, int32_t length, bool runNow) override
    {
        // Called before the entry is written, so a test can do something that counts as happening
        // during the load, such as moving a clock.
        if (onLoad)
            onLoad();
        log.push_back("load " + std::to_string(length) + (runNow ? " now" : " lazy")
            + (length ? " " + std::to_string(data[4]) : ""));
        return true;
    }
    // A null character is logged as the main timeline. That covers id 0 and also an id that no tag
    // defined. The entry is written before the result is decided, so a binding that fails still
    // shows in the log.
    bool bindSymbolClass(ScriptThread&, SCharacter* character, const char* name) override
    {
        log.push_back(
            std::string("bind ") + name + " to " + (character ? std::to_string(character->id) : "main timeline"));
        // Compares text, not pointers: only the class whose name equals failingClass reports a
        // failure.
        return failingClass != name;
    }
    void runQueuedScripts(ScriptThread&) override { log.push_back("run scripts"); }
    std::function<void()> onLoad;
    void uncompiledScript(ScriptThread&) override { log.push_back("uncompiled"); }
    ActionList* initializeActionList() override { return &initActions; }
    ActionList* actionList() override { return &actions; }
    // Each movie's own context, from its URL (unnamed movies share one), as remote content of its
    // version.
    SecurityContext* securityContextOf(ScriptThread& thread) override
    {
        // Without a player there is no table to ask, so the movie gets no context.
        if (!player)
            return nullptr;
        const char* url = thread.movie()->url().url();
        SecurityContextTable::Request request;
        request.version = thread.movie()->contentVersion();
        request.requestedKind = 1;
        return player->securityContexts().findOrCreate(url && *url ? url : "http://example.org/main.swf", request);
    }
    bool checkNavigationUrl(ScriptThread&, const char* url) override { return std::string(url) != "refused.swf"; }
    // Matches the URL exactly as the import passes it on, so a test must register a library under
    // that same spelling. Null means that no such movie is loaded, and the import then goes to
    // loadMovieForImport.
    ScriptPlayer* findLoadedMovie(ScriptThread&, const char* url) override
    {
        auto found = byUrl.find(url);
        return found == byUrl.end() ? nullptr : found->second;
    }
    // Searches the same map by layer number, so a library registered once under its URL is found
    // both ways. Null when no registered movie has that layer.
    ScriptPlayer* findMovieByLayer(ScriptThread&, int32_t layer) override
    {
        for (auto& [url, movie] : byUrl) {
            if (movie->layerNumber() == layer)
                return movie;
        }
        return nullptr;
    }
    // Loads nothing and only names layer 7 as the one the library would arrive in. An import that
    // gets here therefore stays pending, and its test reads 7 back from pendingImportLayer.
    int32_t loadMovieForImport(ScriptThread&, const char* url, const char* baseUrl, ScriptPlayer* target) override
    {
        log.push_back(std::string("import load ") + url + (baseUrl ? std::string(" from ") + baseUrl : "")
            + (target ? " targeted" : ""));
        return 7;
    }
    void parkActions(ScriptThread&) override { log.push_back("park"); }
    // Logs the request before the lookup, so a class without a binding leaves a trace too. The
    // bound value is a character id resolved in the asking movie, so the character's definition
    // tag has to come before the placement that names the class.
    SCharacter* characterOfClass(ScriptThread& thread, const char* className) override
    {
        log.push_back(std::string("class ") + className);
        auto bound = boundClasses.find(className);
        return bound == boundClasses.end() ? nullptr : thread.movie()->findCharacter(bound->second);
    }
    void queueFrameConstruction(ScriptThread& thread) override
    {
        log.push_back("construct frame " + std::to_string(thread.currentFrame()));
    }
    // Logs the length and the first byte: four bytes that begin with 0x0A read "metadata 4 10".
    // Null is returned, so the placement has to go on without a metadata object.
    tbgc::RCObject* readPlaceMetadata(ScriptThread&, const uint8_t* data, int32_t length) override
    {
        log.push_back("metadata " + std::to_string(length) + " " + std::to_string(data[0]));
        return nullptr;
    }

    // The list is linked through next and is walked from its head for each count.
    int32_t initActionCount() const
    {
        int32_t count = 0;
        for (ActionRecord* record = initActions.head(); record; record = record->next)
            ++count;
        return count;
    }

    // Set by the fixture's constructor and not owned.
    CorePlayer* player = nullptr;
    // One log for all callbacks, so that a comparison checks the order between loads, bindings and
    // script runs as well as their presence.
    std::vector<std::string> log;
    std::string failingClass;
    ActionList initActions;
    ActionList actions;
    // Pointers to movies owned by the tests. An entry has to be replaced or removed before its
    // movie is destroyed if another import may look it up.
    std::map<std::string, ScriptPlayer*> byUrl;
    std::map<std::string, int32_t> boundClasses;
};

// A site on loopback whose policy file, when it has one, lets pages of a.example read it.
test::LoopbackHttpServer::Handler policySite(bool withPolicy)
{
    // The flag is captured by value because the handler is used long after this function has
    // returned. Every target other than the policy file gets a 404, and so does the policy file
    // itself when the site has none.
    return [withPolicy](const test::HttpRequestSeen& request) {
        if (request.target == "/crossdomain.xml" && withPolicy)
            return test::HttpReply::make(200,
                "<cross-domain-policy><allow-access-from domain=\"a.example\"/></cross-domain-policy>",
                "Content-Type: text/x-cross-domain-policy\r\n");
        return test::HttpReply::make(404, "");
    };
}

// Holds one recording host and one movie. The host is declared first, so the movie is destroyed
// before the host it points to.
class ScriptTags : public test::MoviePlayerTest {
protected:
    ScriptTags() { host.player = &player; }
    // A movie of the version (bytecode content when asked) whose frames are the tag lists given.
    static Bytes movieFile(uint8_t version, bool bytecode, const std::vector<TagList>& frames)
    {
        MovieFile file(version, SRECT { 0, 2000, 0, 2000 }, 24);
        // The attributes tag goes in front of all frames, since its 0x08 flag decides whether the
        // movie counts as bytecode content. Each list is then closed by its own ShowFrame: two
        // lists give frames 0 and 1, and an empty list still gives a frame.
        file.tags().tag(kFileAttributes, fileAttributesBody(bytecode ? 0x08 : 0));
        for (const TagList& frame : frames)
            file.tags().raw(frame.bytes()).showFrame();
        file.tags().end();
        return file.serialize();
    }
    // A version 8 library whose shape 1 is exported as "box".
    static Bytes libraryExportingBox()
    {
        TagList exports;
        exports.tag(kDefineShape, TagBody().u16(1).rect(SRECT { 0, 20, 0, 20 }));
        exports.tag(kExportAssets, exportAssetsBody({ { 1, "box" } }));
        return movieFile(8, false, { exports });
    }
    // Replaces the fixture's movie, so a reference returned by an earlier call is dead afterwards.
    // With main set, frame 0 may already have run when this returns; without it the request flags
    // are 0 and the movie counts neither as started at once nor as loaded through a Loader.
    ScriptPlayer& load(const Bytes& file, bool main = true)
    {
        m_movie = std::make_unique<ScriptPlayer>(&player);
        m_movie->setHost(&host);
        m_movie->setRequestFlags(main ? ScriptPlayer::kRequestStartAtOnce : 0);
        m_movie->pushData(file.data(), static_cast<int32_t>(file.size()), true);
        return *m_movie;
    }

    ScriptingHost host;
    std::unique_ptr<ScriptPlayer> m_movie;
};

// The five blocks cover each way in: a stub run at once, a compiled block, a lazy stub, the tag
// without flags and name, and an empty block in the second frame.
TEST_F(ScriptTags, OnlyReferenceStubsAreLoadedAndSymbolClassesBindAtShowFrame)
{
    TagList frame;
    frame.tag(kDefineShape, TagBody().u16(3).rect(SRECT { 0, 20, 0, 20 }));
    frame.tag(kDoAbc, doAbcBody(0, "stub", kStub));
    frame.tag(kDoAbc, doAbcBody(0, "compiled", kCompiledBlock));
    frame.tag(kDoAbc, doAbcBody(1, "lazy", kStub));
    // This tag's body is the bare block, with no flags or name in front of it. The log shows it
    // handled like a block to run at once.
    frame.tag(kDoAbcDefine, kStub);
    // Id 0 means the main timeline and id 3 is the shape defined above. In the log both bindings
    // come after the frame's last load and before its scripts run.
    frame.tag(kSymbolClass, symbolClassBody({ { 0, "Main" }, { 3, "Square" } }));
    TagList second;
    // A block without bytes still reaches the host, with length 0, instead of being dropped or
    // taken for a compiled one.
    second.tag(kDoAbc, doAbcBody(0, "", {}));
    ScriptPlayer& movie = load(movieFile(10, true, { frame, second }));
    ASSERT_EQ(movie.runToFrame(1), ScriptThread::kTagHandled);
    ASSERT_FALSE(player.abortRequested());
    // Read frame by frame: the first frame gives everything up to the first "run scripts", with
    // "uncompiled" in the compiled block's place. The second frame adds "load 0 now" and its own
    // script run.
    EXPECT_EQ(host.log,
        (std::vector<std::string> { "load 24 now 1", "uncompiled", "load 24 lazy 1", "load 24 now 1",
            "bind Main to main timeline", "bind Square to 3", "run scripts", "load 0 now", "run scripts" }));

    // Replayed from the start, the frames load and bind nothing again.
    host.log.clear();
    // Going back to frame 0 replays its tags. Each replayed frame still asks for queued scripts,
    // which accounts for the two entries, but a second load or binding would show up as an extra
    // line.
    EXPECT_EQ(movie.seekFrame(0, true), ScriptThread::kTagHandled);
    EXPECT_EQ(movie.seekFrame(1, true), ScriptThread::kTagHandled);
    EXPECT_EQ(movie.currentFrame(), 1);
    EXPECT_EQ(host.log, (std::vector<std::string> { "run scripts", "run scripts" }));
}

TEST_F(ScriptTags, APlaceObject3NamingAClassPlacesTheCharacterBoundToIt)
{
    // Matches the id of the shape defined in the frame below; the other class name used there has
    // no entry on purpose.
    host.boundClasses["sample.Square"] = 3;
    TagList frame;
    frame.tag(kDefineShape, TagBody().u16(3).rect(SRECT { 0, 20, 0, 20 }));
    // Flags: has class name (0x800); depth 1, then the class name. Depth 2 names a class without a
    // bound character: nothing is placed there.
    frame.tag(kPlaceObject3, TagBody().u8(0).u8(0x08).u16(1).string("sample.Square").take());
    frame.tag(kPlaceObject3, TagBody().u8(0).u8(0x08).u16(2).string("sample.Nothing").take());
    // Display nodes live on a collector: a player of one and a root node for the movie.
    tbgc::test::GCFixture f;
    test::TestPlayer nodePlayer { &registry, f.gc };
    ScriptPlayer movie(&nodePlayer);
    movie.setHost(&host);
    SObject* root = SObject::create(&nodePlayer);
    // The root has to be in place before the frame runs, because placed nodes become its children
    // and the test finds them through it.
    movie.setRootObject(root);
    const Bytes file = movieFile(10, true, { frame });
    movie.pushData(file.data(), static_cast<int32_t>(file.size()), true);
    ASSERT_EQ(movie.runToFrame(0), ScriptThread::kTagHandled);
    SObject* placed = root->firstChild();
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->depth(), 1);
    EXPECT_EQ(placed->character(), movie.findCharacter(3));
    // With no sibling after the node at depth 1, nothing was placed at depth 2.
    EXPECT_EQ(placed->nextSibling(), nullptr);
    // Shows that the second class was really looked up, so the empty depth comes from the null
    // answer and not from a tag that was skipped.
    EXPECT_NE(std::find(host.log.begin(), host.log.end(), "class sample.Nothing"), host.log.end());
    // The movie lets go of the root before the root is destroyed, so it is never left pointing at
    // a dead node.
    movie.setRootObject(nullptr);
    root->destroy();
}

TEST_F(ScriptTags, OnlyThePlaceObject4OfABytecodeMovieReadsItsTrailingBytesAsMetadata)
{
    // Four bytes starting with 0x0A, which the host logs as "metadata 4 10".
    const Bytes trailing { 0x0A, 0x0B, 0x01, 0x01 };
    // Has character (0x02) at depths 1 to 3 of character 3: the fourth form with and without bytes
    // after its fields, then the third form with some.
    TagList frame;
    frame.tag(kDefineShape, TagBody().u16(3).rect(SRECT { 0, 20, 0, 20 }));
    frame.tag(kPlaceObject4, TagBody().u8(0x02).u8(0).u16(1).u16(3).bytes(trailing).take());
    frame.tag(kPlaceObject4, TagBody().u8(0x02).u8(0).u16(2).u16(3).take());
    frame.tag(kPlaceObject3, TagBody().u8(0x02).u8(0).u16(3).u16(3).bytes(trailing).take());
    tbgc::test::GCFixture f;
    test::TestPlayer nodePlayer { &registry, f.gc };
    // The tags are the same in both passes; only the bytecode attribute of the file changes. The
    // movie, its root and the log start afresh each time, so the counts of one pass do not leak
    // into the other.
    for (bool bytecode : { true, false }) {
        SCOPED_TRACE(bytecode);
        host.log.clear();
        ScriptPlayer movie(&nodePlayer);
        movie.setHost(&host);
        SObject* root = SObject::create(&nodePlayer);
        movie.setRootObject(root);
        const Bytes file = movieFile(10, bytecode, { frame });
        movie.pushData(file.data(), static_cast<int32_t>(file.size()), true);
        ASSERT_EQ(movie.runToFrame(0), ScriptThread::kTagHandled);
        // rfind with position 0 can only match at the start of the entry, which makes it a prefix
        // test.
        auto metadata = std::count_if(
            host.log.begin(), host.log.end(), [](const std::string& entry) { return entry.rfind("metadata", 0) == 0; });
        // Of the three placements only the one at depth 1 qualifies. Depth 2 has no trailing
        // bytes, depth 3 uses the third form, and without the bytecode attribute none counts.
        EXPECT_EQ(metadata, bytecode ? 1 : 0);
        if (bytecode) {
            EXPECT_NE(std::find(host.log.begin(), host.log.end(), "metadata 4 10"), host.log.end());
        }
        // All three are placed.
        int32_t placed = 0;
        // Trailing bytes that are not read as metadata must not spoil the placement itself, so the
        // count is 3 in both passes.
        for (SObject* child = root->firstChild(); child; child = child->nextSibling())
            ++placed;
        EXPECT_EQ(placed, 3);
        movie.setRootObject(nullptr);
        root->destroy();
    }
}

TEST_F(ScriptTags, AFailedBindingOrACutSymbolTableKeepsTheScriptsFromRunning)
{
    TagList failing;
    failing.tag(kDoAbc, doAbcBody(0, "", kStub));
    // No tag defines character 1, so the host is handed null for "Other" and logs it as the main
    // timeline as well.
    failing.tag(kSymbolClass, symbolClassBody({ { 0, "Broken" }, { 1, "Other" } }));
    host.failingClass = "Broken";
    ScriptPlayer& movie = load(movieFile(10, true, { failing }));
    ASSERT_EQ(movie.runToFrame(0), ScriptThread::kTagHandled);
    // The second binding is still tried after the first has failed. What the failure prevents is
    // the closing "run scripts", which is absent here.
    EXPECT_EQ(host.log,
        (std::vector<std::string> { "load 24 now 1", "bind Broken to main timeline", "bind Other to main timeline" }));

    // A count beyond the entries the tag holds.
    host.log.clear();
    // Cleared so that only the cut table can keep the scripts from running in the second half.
    host.failingClass.clear();
    TagList cut;
    cut.tag(kDoAbc, doAbcBody(0, "", kStub));
    // Announces 60000 entries but holds one. That entry is complete and gets bound; the next read
    // runs out of tag, which aborts the player before any script runs.
    cut.tag(kSymbolClass, TagBody().u16(60000).u16(0).string("Main").take());
    // Puts plenty of bytes behind the cut tag, so the table has to end at its own tag and not at
    // the end of the file. The single bind entry below shows that no further entries were taken
    // from here.
    cut.tag(kDefineBinaryData, defineBinaryDataBody(9, Bytes(100, 0x41)));
    ScriptPlayer& second = load(movieFile(10, true, { cut }));
    second.runToFrame(0);
    EXPECT_TRUE(player.abortRequested());
    EXPECT_EQ(host.log, (std::vector<std::string> { "load 24 now 1", "bind Main to main timeline" }));
}

TEST_F(ScriptTags, BytecodeOfABlockedOrOlderModelMovieIsNotLoaded)
{
    // Each movie misses one condition. The first has the bytecode attribute but request flags of
    // 0, the second starts at once but lacks the attribute. The log is not cleared in between, so
    // the empty log at the end speaks for both, and it also shows that the symbol table binds
    // nothing when its blocks are refused.
    TagList frame;
    frame.tag(kDoAbc, doAbcBody(0, "", kStub));
    frame.tag(kSymbolClass, symbolClassBody({ { 0, "Main" } }));
    // A movie loaded neither as the main movie, to start at once, nor through a Loader.
    ScriptPlayer& blocked = load(movieFile(10, true, { frame }), false);
    ASSERT_EQ(blocked.runToFrame(0), ScriptThread::kTagHandled);
    ScriptPlayer& older = load(movieFile(10, false, { frame }));
    ASSERT_EQ(older.runToFrame(0), ScriptThread::kTagHandled);
    EXPECT_TRUE(host.log.empty());
}

// A movie of the older model in a level of the player (not one of the three reserved levels above
// the highest) keeps every movie's bytecode from running, the main movie's too.
TEST_F(ScriptTags, AMovieInALevelBlocksEveryMoviesBytecode)
{
    // A fake movie that reports the level it was built with, so a test can put one in any level.
    struct LevelMovie final : test::FakeMovie {
        explicit LevelMovie(int32_t level)
            : FakeMovie(12, 8)
            , m_level(level)
        {
        }
        int32_t level() const override { return m_level; }
        int32_t m_level;
    };
    TagList frame;
    frame.tag(kDoAbc, doAbcBody(0, "", kStub));
    const Bytes file = movieFile(10, true, { frame });

    // Two above the highest ordinary level, which makes it one of the three reserved ones, and
    // those do not count.
    player.addLevelMovie(std::make_unique<LevelMovie>(CorePlayer::kMaxLevel + 2));
    ScriptPlayer& reserved = load(file);
    EXPECT_FALSE(reserved.bytecodeBlocked());
    // Becoming the main movie must not change the answer, so it is asked again afterwards.
    reserved.setMainMovie(true);
    EXPECT_FALSE(reserved.bytecodeBlocked());
    // The block ran once, during the load.
    EXPECT_EQ(host.log, (std::vector<std::string> { "load 24 now 1", "run scripts" }));
    host.log.clear();

    // A library that an import loaded into a level only holds definitions: it blocks nothing.
    ScriptPlayer library(&player);
    // Set before the library enters its level, so the player never sees it there as an ordinary
    // movie of the older model.
    library.setDefinitionsOnly(true);
    library.setLayerNumber(1);
    player.addLevelMovie(std::make_unique<ScriptPlayerMovie>(library));
    EXPECT_FALSE(reserved.bytecodeBlocked());
    // Frees level 1 for the fake movie added next, which takes the same level but does block.
    player.unloadLevel(1);

    // Has to be there before the load, since the load itself runs the first frame and with it the
    // bytecode.
    player.addLevelMovie(std::make_unique<LevelMovie>(1));
    // The fixture's previous movie is destroyed here, so the earlier reference must not be used
    // from this point on.
    ScriptPlayer& main = load(file);
    main.setMainMovie(true);
    EXPECT_TRUE(main.bytecodeBlocked());
    ASSERT_EQ(main.runToFrame(0), ScriptThread::kTagHandled);
    EXPECT_TRUE(host.log.empty());
}

TEST_F(ScriptTags, AFramesBytecodeIsDecodedInATelemetrySpanOfItsOwn)
{
    test::RecordingTelemetry sink;
    sink.enabled = 1;
    sink.now = 1000;
    player.setTelemetry(&sink);
    // Each block load moves the test's clock by 10, so the length of the span depends on how many
    // loads happen inside it.
    host.onLoad = [&sink] { sink.now += 10; };
    TagList frame;
    frame.tag(kDoAbc, doAbcBody(0, "", kStub));
    frame.tag(kDoAbc, doAbcBody(0, "", kStub));
    load(movieFile(10, true, { frame }));
    // The sink is local to the test, so the player has to drop it before it goes away. Its records
    // stay readable.
    player.setTelemetry(nullptr);
    auto decode = std::find_if(sink.records.begin(), sink.records.end(),
        [](const test::RecordingTelemetry::Record& r) { return r.name == ".player.abcdecode"; });
    ASSERT_NE(decode, sink.records.end());
    // Two blocks of 10 each in one span: 20 means that the span covers both loads of the frame and
    // not just one of them.
    EXPECT_EQ(decode->span, 20u);
}

TEST_F(ScriptTags, ShowFrameQueuesTheFrameConstructionOrDeliversOlderModelContentOnce)
{
    // The load shows frame 0 before the timeline has a root object.
    ScriptPlayer& bytecode = load(movieFile(10, true, { TagList(), TagList(), TagList() }));
    // Frame 0 was shown during the load, without a root, so it has no construction entry in the
    // log checked below.
    ASSERT_EQ(bytecode.currentFrame(), 0);
    bytecode.setRootObject(reinterpret_cast<SObject*>(&host));
    ASSERT_EQ(bytecode.runToFrame(1), ScriptThread::kTagHandled);
    EXPECT_EQ(bytecode.seekFrame(2, true), ScriptThread::kTagHandled);
    // One entry for each frame shown while a root was set, whether the frame was reached by
    // running or by seeking.
    EXPECT_EQ(host.log, (std::vector<std::string> { "construct frame 1", "construct frame 2" }));
    bytecode.setRootObject(nullptr);

    // Declared before the movie that uses it, so it outlives that movie.
    test::RecordingLoader loader;
    Bytes file = movieFile(8, false, { TagList(), TagList() });
    ScriptPlayer older(&player);
    older.setLoader(&loader);
    older.pushData(file.data(), static_cast<int32_t>(file.size()), true);
    ASSERT_EQ(older.runToFrame(1), ScriptThread::kTagHandled);
    // Both frames have been shown by now, so a count of 1 means that the second ShowFrame did not
    // deliver the content again.
    EXPECT_EQ(loader.deliveries, 1);
    EXPECT_TRUE(older.loadInitDelivered());
}

TEST_F(ScriptTags, ScenesRunToTheNextSceneAndLabelsAreKept)
{
    // The scenes start at frames 0 and 10, and the table stores no lengths. A scene's length is
    // the distance to the next start, and the last one runs to the end of the movie: 10 - 0 = 10
    // for the first, and with 25 frames 25 - 10 = 15 for the second.
    MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    file.tags().tag(kFileAttributes, fileAttributesBody(0x08));
    file.tags().tag(
        kDefineSceneAndFrameLabelData, sceneAndFrameLabelBody({ { 0, "Intro" }, { 10, "Main" } }, { { 3, "start" } }));
    for (int i = 0; i < 25; ++i)
        file.tags().showFrame();
    file.tags().end();
    ScriptPlayer& movie = load(file.serialize());
    ASSERT_EQ(movie.runToFrame(0), ScriptThread::kTagHandled);
    const SceneData* scenes = movie.sceneData();
    ASSERT_NE(scenes, nullptr);
    ASSERT_EQ(scenes->scenes.size(), 2u);
    EXPECT_EQ(scenes->scenes[0].name, "Intro");
    EXPECT_EQ(scenes->scenes[0].frameCount, 10u);
    EXPECT_EQ(scenes->scenes[1].firstFrame, 10u);
    EXPECT_EQ(scenes->scenes[1].frameCount, 15u);
    ASSERT_EQ(scenes->labels.size(), 1u);
    EXPECT_EQ(scenes->labels[0].frame, 3u);
    EXPECT_EQ(scenes->labels[0].name, "start");
    EXPECT_FALSE(player.abortRequested());

    // A scene count beyond the bytes that follow.
    MovieFile bad(10, SRECT { 0, 2000, 0, 2000 }, 24);
    bad.tags().tag(kFileAttributes, fileAttributesBody(0x08));
    // Claims 0x7fffffff scenes with no byte behind the count, so the first entry already runs out
    // of data. The player aborts and the movie keeps no scene data, not even an empty object.
    bad.tags().tag(kDefineSceneAndFrameLabelData, TagBody().encodedU32(0x7fffffff).take());
    bad.tags().showFrame().end();
    ScriptPlayer& second = load(bad.serialize());
    second.runToFrame(0);
    EXPECT_TRUE(player.abortRequested());
    EXPECT_EQ(second.sceneData(), nullptr);
}

TEST_F(ScriptTags, InitActionsAreQueuedOncePerSprite)
{
    // A sprite needs a timeline of its own, and an End tag alone makes the shortest one.
    TagList empty;
    empty.end();
    TagList frame;
    // Of the four init action tags that follow, only the first for sprite 4 counts. The second
    // names the same sprite, 5 is a shape and 6 is not defined at all, which leaves one record in
    // the list.
    frame.tag(kDefineSprite, defineSpriteBody(4, empty));
    frame.tag(kDefineShape, TagBody().u16(5).rect(SRECT { 0, 20, 0, 20 }));
    frame.tag(kDoInitAction, doInitActionBody(4, Bytes { 0x07, 0x00 }));
    frame.tag(kDoInitAction, doInitActionBody(4, Bytes { 0x07, 0x00 }));
    frame.tag(kDoInitAction, doInitActionBody(5, Bytes { 0x07, 0x00 }));
    frame.tag(kDoInitAction, doInitActionBody(6, Bytes { 0x07, 0x00 }));
    ScriptPlayer& movie = load(movieFile(8, false, { frame, TagList() }));
    ASSERT_EQ(movie.runToFrame(1), ScriptThread::kTagHandled);
    EXPECT_EQ(host.initActionCount(), 1);
    // The mark sits on the character, not on the frame.
    EXPECT_EQ(movie.findCharacter(4)->kind.sprite.initActionsRun, 1);
    // Because the mark survives the seek, replaying frame 0 meets the same tags and queues nothing
    // new.
    EXPECT_EQ(movie.seekFrame(0, true), ScriptThread::kTagHandled);
    EXPECT_EQ(host.initActionCount(), 1);
}

TEST_F(ScriptTags, QueuedActionsAndTheFrameLabelAreFoundAfterTheMovieCopyMoved)
{
    // Frame 0 queues its actions and init actions and names its label while the movie is still
    // loading; the rest of the file then arrives and the movie's copy of its data moves. The records
    // and the label still read their own bytes.
    const Bytes actions { 0x96, 0x05, 0x00, 0x00, 'a', 'c', 't', 0x00, 0x00 };
    // Differs from the other record in content and length (7 bytes against 9), so a record that
    // reads the wrong place in the data cannot pass the comparison by chance.
    const Bytes initActions { 0x96, 0x03, 0x00, 0x00, 'i', 0x00, 0x00 };
    TagList empty;
    empty.end();
    TagList first;
    first.tag(kDefineSprite, defineSpriteBody(4, empty));
    first.tag(kFrameLabel, frameLabelBody("first"));
    first.tag(kDoAction, actions);
    first.tag(kDoInitAction, doInitActionBody(4, initActions));
    TagList second;
    // Makes the second frame big enough that the movie's copy of the data has to grow, and so
    // move, after frame 0 has run.
    test::addGrowthPadding(second, 100);
    Bytes file = movieFile(8, false, { first, second });
    m_movie = std::make_unique<ScriptPlayer>(&player);
    m_movie->setHost(&host);
    m_movie->setRequestFlags(ScriptPlayer::kRequestStartAtOnce);
    // Where the data lay when frame 0 ran. It also tells the callback that it has done its work.
    const uint8_t* firstCopy = nullptr;
    test::feedInSmallChunks(*m_movie, file, [&] {
        // The callback is entered again and again while the file arrives. It does nothing until
        // the first frame is complete, and nothing after it has run that frame once.
        if (firstCopy || m_movie->framesLoaded() < 1)
            return;
        // A failed assertion in the lambda leaves only the lambda. The pointer then stays null,
        // and the check after the feed stops the test.
        ASSERT_EQ(m_movie->runToFrame(0), ScriptThread::kTagHandled);
        firstCopy = m_movie->movieData();
    });
    ASSERT_NE(firstCopy, nullptr);
    // Makes sure that the data really moved; if it had stayed in place, the comparisons below
    // would prove nothing.
    EXPECT_NE(m_movie->movieData(), firstCopy);
    ASSERT_NE(host.actions.head(), nullptr);
    ASSERT_NE(host.initActions.head(), nullptr);
    const ActionRecord& queued = *host.actions.head();
    // The length is asserted first because it sets the range that the next line reads.
    ASSERT_EQ(queued.length, static_cast<int32_t>(actions.size()));
    EXPECT_EQ(Bytes(queued.actionData(), queued.actionData() + queued.length), actions);
    const uint8_t* init = host.initActions.head()->actionData();
    // The tag body starts with the sprite's id, yet the record's data begins at the actions
    // themselves, so it equals initActions without those two bytes.
    EXPECT_EQ(Bytes(init, init + initActions.size()), initActions);
    EXPECT_EQ(m_movie->frameLabel(), "first");
}

TEST_F(ScriptTags, ExportsNameTheirCharacters)
{
    TagList frame;
    frame.tag(kDefineShape, TagBody().u16(1).rect(SRECT { 0, 20, 0, 20 }));
    frame.tag(kDefineShape, TagBody().u16(2).rect(SRECT { 0, 20, 0, 20 }));
    // Character 9 is not defined, so its name must not be recorded.
    frame.tag(kExportAssets, exportAssetsBody({ { 1, "box" }, { 9, "missing" } }));
    frame.tag(kExportAssets, exportAssetsBody({ { 2, "box" } }));
    ScriptPlayer& movie = load(movieFile(8, false, { frame }));
    ASSERT_EQ(movie.runToFrame(0), ScriptThread::kTagHandled);
    // The later export takes the name over from character 1, which then has no export name at all
    // instead of one that leads to another character.
    EXPECT_EQ(movie.findExport("box"), movie.findCharacter(2));
    EXPECT_EQ(movie.findCharacter(1)->exportName, nullptr);
    EXPECT_EQ(movie.findExport("missing"), nullptr);
}

TEST_F(ScriptTags, ImportsLoadTheirMovieOrBindToOneAlreadyLoaded)
{
    struct Case {
        const char* what;
        uint16_t code;
        Bytes body;
        std::vector<std::string> log;
    };
    // The first two cases reach the host's loader, and the log shows that only the second tag form
    // passes the movie's own URL along as the base. In the other three the import is dropped
    // before the host is asked to load anything.
    const Case cases[] = {
        { "ImportAssets", kImportAssets, importAssetsBody("lib.swf", { { 1, "box" } }, false),
            { "import load lib.swf", "park" } },
        { "ImportAssets2", kImportAssets2, importAssetsBody("lib.swf", { { 1, "box" } }, true),
            { "import load lib.swf from http://example.org/main.swf", "park" } },
        { "ImportAssets2, reserved byte 0", kImportAssets2, TagBody().string("lib.swf").u8(0).u8(0).u16(0).take(), {} },
        { "refused URL", kImportAssets, importAssetsBody("refused.swf", { { 1, "box" } }, false), {} },
        { "empty URL", kImportAssets, importAssetsBody("", { { 1, "box" } }, false), {} },
    };
    // byUrl stays empty throughout, so no import can be met by a library that is already there.
    for (const Case& c : cases) {
        host.log.clear();
        TagList frame;
        frame.tag(c.code, c.body);
        Bytes file = movieFile(7, false, { frame });
        m_movie = std::make_unique<ScriptPlayer>(&player);
        m_movie->setHost(&host);
        m_movie->setUrl("http://example.org/main.swf");
        m_movie->pushData(file.data(), static_cast<int32_t>(file.size()), true);
        m_movie->runToFrame(0);
        EXPECT_EQ(host.log, c.log) << c.what;
        // An empty expected log doubles as the mark of a dropped import, which leaves no pending
        // layer (-1). The others wait for the 7 that the host returned.
        EXPECT_EQ(m_movie->pendingImportLayer(), c.log.empty() ? -1 : 7) << c.what;
        // A pending import holds the tag loop.
        EXPECT_EQ(m_movie->currentFrame(), c.log.empty() ? 0 : -1) << c.what;
    }
}

TEST_F(ScriptTags, AnImportOfALoadedMovieResolvesThroughTheLoadPermissionCheck)
{
    Bytes libraryFile = libraryExportingBox();
    ScriptPlayer library(&player);
    library.setHost(&host);
    library.setLayerNumber(3);
    library.pushData(libraryFile.data(), static_cast<int32_t>(libraryFile.size()), true);
    library.loadComplete(true, 8);
    // The library has to run its frame first: the shape and its export name exist only once those
    // tags have been handled.
    ASSERT_EQ(library.runToFrame(0), ScriptThread::kTagHandled);
    ASSERT_TRUE(library.isLoadComplete());
    // Registered before the importing movie is loaded, since the import tag may already run during
    // that load.
    host.byUrl["lib.swf"] = &library;

    TagList frame;
    frame.tag(kImportAssets2, importAssetsBody("lib.swf", { { 40, "box" } }, true));
    Bytes file = movieFile(8, false, { frame, TagList() });
    // Neither movie has a URL, so the host gives both the same context, and the import can be
    // settled at once without any policy file.
    ScriptPlayer& movie = load(file);
    ASSERT_EQ(movie.runToFrame(1), ScriptThread::kTagHandled);
    EXPECT_EQ(movie.pendingImportLayer(), -1);
    // The importer's id 40 leads to the very same character object as the library's id 1, not to a
    // copy.
    EXPECT_EQ(movie.findCharacter(40), library.findCharacter(1));
    EXPECT_TRUE(movie.importsFrom(&library));
}

// The same import of a library that another site serves over HTTP on loopback: the importing page
// may read it only when that site's policy file lets it in, and nothing binds before the answer. An
// importer that goes before the answer is not touched by it.
TEST_F(ScriptTags, AnImportFromAnotherSiteBindsOnlyWhenThatSitesPolicyFileLetsTheImporterIn)
{
    // Each case has a server of its own, and so a policy file that nobody has asked for yet. The
    // third answers like the first but must not find that answer already known.
    test::LoopbackHttpServer open(policySite(true));
    test::LoopbackHttpServer closed(policySite(false));
    test::LoopbackHttpServer late(policySite(true));
    // Declared ahead of the transfers that use it and still alive when the player's transfers are
    // released at the end.
    ProxyServer proxies;
    useCurl(player, &proxies);

    Bytes libraryFile = libraryExportingBox();
    struct Case {
        const test::LoopbackHttpServer& server;
        bool binds;
        bool importerGoesFirst;
    };
    // In the last case the policy would allow the binding, but the importer is gone before the
    // answer, so its binds value is not looked at.
    const Case cases[] = { { open, true, false }, { closed, false, false }, { late, true, true } };
    for (const Case& each : cases) {
        const std::string libraryUrl = each.server.url("/lib.swf");
        SCOPED_TRACE(libraryUrl);
        ScriptPlayer library(&player);
        library.setHost(&host);
        library.setUrl(libraryUrl.c_str());
        library.setLayerNumber(3);
        library.pushData(libraryFile.data(), static_cast<int32_t>(libraryFile.size()), true);
        library.loadComplete(true, 8);
        ASSERT_EQ(library.runToFrame(0), ScriptThread::kTagHandled);
        // The library of the previous round no longer exists, so its entry has to go before a new
        // one is added.
        host.byUrl.clear();
        host.byUrl[libraryUrl] = &library;

        TagList frame;
        frame.tag(kImportAssets2, importAssetsBody(libraryUrl.c_str(), { { 40, "box" } }, true));
        Bytes file = movieFile(8, false, { frame, TagList() });
        m_movie = std::make_unique<ScriptPlayer>(&player);
        m_movie->setHost(&host);
        m_movie->setUrl("http://a.example/main.swf");
        m_movie->setRequestFlags(ScriptPlayer::kRequestStartAtOnce);
        m_movie->pushData(file.data(), static_cast<int32_t>(file.size()), true);
        ScriptPlayer& movie = *m_movie;
        // The result is not checked because the pending import stops the tag loop before frame 1.
        movie.runToFrame(1);
        // The other site's answer has not come: the import waits with nothing bound.
        EXPECT_EQ(movie.pendingImportLayer(), 3);
        EXPECT_FALSE(movie.isDefined(40));
        EXPECT_FALSE(movie.importsFrom(&library));
        // Destroys the importer while the policy request is still open. The reference movie is
        // dead from then on, so every later use is guarded by m_movie.
        if (each.importerGoesFirst)
            m_movie.reset();

        const std::string policyUrl = each.server.url("/crossdomain.xml");
        // With an importer, its own pending import tells when the answer is in. Without one, only
        // the policy file can tell, and a file that is not known yet counts as still waiting.
        auto waiting = [&] {
            if (m_movie)
                return m_movie->pendingImportLayer() >= 0;
            PolicyFile* file = player.policyFiles().findFile(policyUrl);
            return !file || file->isPending();
        };
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The loop gives up after five seconds, so a lost answer fails the check below instead of
        // hanging the test. Transfers are served first, then the policy files, then the messages
        // that carry results to the movies.
        while (waiting() && std::chrono::steady_clock::now() < deadline) {
            CurlURLStreamProvider::service(&player, 5);
            player.policyFiles().service();
            player.drainAsyncMessages(100);
        }
        EXPECT_FALSE(waiting());
        if (m_movie) {
            EXPECT_EQ(movie.pendingImportLayer(), -1);
            // A refusal leaves id 40 undefined, so the lookup has to give null.
            EXPECT_EQ(movie.findCharacter(40), each.binds ? library.findCharacter(1) : nullptr);
            EXPECT_EQ(movie.importsFrom(&library), each.binds);
            // Either way the tag loop goes on.
            EXPECT_EQ(movie.runToFrame(1), ScriptThread::kTagHandled);
        }
        auto seen = each.server.requests();
        // One request for each server, however often the import was checked while it waited, and
        // even when the importer went away.
        EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                      [](const test::HttpRequestSeen& request) { return request.target == "/crossdomain.xml"; }),
            1);
        // The importer may hold a character of the library, so it goes before the library does at
        // the end of this round.
        m_movie.reset();
    }
    // Done while the player and the proxy object both still exist.
    CurlURLStreamProvider::releasePlayer(&player);
}

// The hosts of the stage's movie and of a Loader's content find an imported library among the
// player's layer movies and check the import's URL for the importing movie's own context; the
// library binds only once that context may read it. A library of another site whose policy file
// does not let the importer in binds nothing, and a URL the importer may not use is not looked up.
TEST_F(ScriptTags, TheMovieHostsImportALayerMovieOnlyWhenTheImporterMayUseAndReadIt)
{
    test::LoopbackHttpServer open(policySite(true));
    test::LoopbackHttpServer closed(policySite(false));
    ProxyServer proxies;
    useCurl(player, &proxies);
    ScriptingTimelineHost movieHost;
    // Gives a movie a context tied to it by both the request and setScriptPlayer. The table keeps
    // the context longer than the movie lives, so the caller has to clear the pointer before the
    // movie goes.
    auto ownContext = [&](ScriptPlayer& movie, const std::string& url) {
        SecurityContextTable::Request request;
        request.version = 8;
        request.requestedKind = 1;
        request.movie = &movie;
        SecurityContext* context = player.securityContexts().findOrCreate(url.c_str(), request);
        context->setScriptPlayer(&movie);
        return context;
    };

    Bytes libraryFile = libraryExportingBox();
    // waits says whether a policy file has to be asked, binds whether its answer lets the
    // character in. An import that is refused outright has both false.
    struct Case {
        std::string libraryUrl;
        bool waits;
        bool binds;
    };
    const Case cases[] = {
        { open.url("/lib.swf"), true, true },
        { closed.url("/lib.swf"), true, false },
        // A blocked port: the import is refused before any lookup.
        { "http://127.0.0.1:25/lib.swf", false, false },
    };
    TimelineLists lists;
    // Counts the records of one thread only; the comparison adds 1 for a match and 0 otherwise.
    auto queuedFor = [](const ActionList& list, const ScriptThread* thread) {
        int count = 0;
        for (const ActionRecord* record = list.head(); record; record = record->next)
            count += record->thread == thread;
        return count;
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.libraryUrl);
        ScriptPlayer library(&player);
        library.setHost(&movieHost);
        library.setUrl(each.libraryUrl.c_str());
        library.setLayerNumber(3);
        library.pushData(libraryFile.data(), static_cast<int32_t>(libraryFile.size()), true);
        library.loadComplete(true, 8);
        ASSERT_EQ(library.runToFrame(0), ScriptThread::kTagHandled);
        SecurityContext* libraryContext = ownContext(library, each.libraryUrl);
        // This host searches the player's layer movies, so the library has to be among them before
        // the importer runs.
        player.addLevelMovie(std::make_unique<ScriptPlayerMovie>(library));

        TagList frame;
        frame.tag(kImportAssets2, importAssetsBody(each.libraryUrl.c_str(), { { 40, "box" } }, true));
        Bytes file = movieFile(8, false, { frame, TagList() });
        ScriptPlayer movie(&player);
        movie.setHost(&movieHost);
        movie.setUrl("http://a.example/main.swf");
        movie.setRequestFlags(ScriptPlayer::kRequestStartAtOnce);
        // Created before the data is pushed, because the import is checked against this context as
        // soon as its tag runs.
        SecurityContext* movieContext = ownContext(movie, "http://a.example/main.swf");
        // An action the movie queued before its import: it waits while the import is pending.
        movie.attachToLists(&lists);
        // Queued before the movie has any data, so it is certain to precede the import. The result
        // of 1 confirms that the list took it.
        ASSERT_EQ(lists.actionLists[0].queueAction(nullptr, 0, 0, &movie, -1, movieContext, nullptr, 0), 1);
        movie.pushData(file.data(), static_cast<int32_t>(file.size()), true);
        movie.runToFrame(1);
        EXPECT_EQ(movie.pendingImportLayer(), each.waits ? 3 : -1);
        EXPECT_FALSE(movie.isDefined(40));
        // A waiting import takes the movie's action out of the player's list, so 0 records are
        // left. A refused one never parks it, so the count stays 1.
        EXPECT_EQ(queuedFor(lists.actionLists[0], &movie), each.waits ? 0 : 1);

        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (movie.pendingImportLayer() >= 0 && std::chrono::steady_clock::now() < deadline) {
            CurlURLStreamProvider::service(&player, 5);
            player.policyFiles().service();
            player.drainAsyncMessages(100);
        }
        EXPECT_EQ(movie.pendingImportLayer(), -1);
        EXPECT_EQ(movie.findCharacter(40), each.binds ? library.findCharacter(1) : nullptr);
        EXPECT_EQ(movie.importsFrom(&library), each.binds);
        // Bound or not, the import is over and the action is back in the player's list.
        EXPECT_EQ(queuedFor(lists.actionLists[0], &movie), 1);
        EXPECT_EQ(movie.runToFrame(1), ScriptThread::kTagHandled);
        // Both movies are locals of this round while their contexts stay in the table, so the
        // contexts must forget them first. Unloading layer 3 then removes the entry for this
        // library and frees the layer for the next round.
        libraryContext->setScriptPlayer(nullptr);
        movieContext->setScriptPlayer(nullptr);
        player.unloadLevel(3);
        EXPECT_TRUE(player.levelMovies().empty());
    }
    CurlURLStreamProvider::releasePlayer(&player);
}

// An import of a library that no layer holds loads it into the player's next free layer, a movie
// of its own that keeps only its definitions, and binds once it is in and the importing movie may
// read it: the loopback server's policy file decides for a page of another site, a page of the
// same site reads it at once (its relative URL resolved against the page's own). A library that
// cannot be loaded resolves the import as failed, and a URL the importer may not use loads nothing.
TEST_F(ScriptTags, AnImportLoadsItsLibraryIntoALayerOfItsOwnAndBindsOnlyWhenTheImporterMayReadIt)
{
    Bytes libraryFile = libraryExportingBox();
    std::string libraryBytes(libraryFile.begin(), libraryFile.end());
    // The handler carries its own copies of the library bytes and of the policy handler, so it
    // depends on no local. It serves the library itself and passes every other target on, so an
    // unknown file ends as a 404.
    auto site = [&](bool withPolicy) {
        return [libraryBytes, policy = policySite(withPolicy)](const test::HttpRequestSeen& request) {
            if (request.target == "/lib.swf")
                return test::HttpReply::make(200, libraryBytes, "Content-Type: application/octet-stream\r\n");
            return policy(request);
        };
    };
    test::LoopbackHttpServer open(site(true));
    test::LoopbackHttpServer closed(site(false));
    ProxyServer proxies;
    useCurl(player, &proxies);
    // Lets the player make a movie for a library that no layer holds yet; taken away again at the
    // end of the test.
    player.setLibraryMovieMaker(&LibraryMovies::shared());
    ScriptingTimelineHost movieHost;
    // Transfers, the policy files' tick, the player's messages and the importer's tag loop until the
    // import resolved (5 s at most).
    auto pumpUntilResolved = [&](ScriptPlayer& importer) {
        // Unlike in the tests above, the library itself arrives during this loop. So queued
        // streams have to be started as well, and the importer has to be run again and again to
        // notice that its library is in.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (importer.pendingImportLayer() >= 0 && std::chrono::steady_clock::now() < deadline) {
            player.startQueuedStreams();
            CurlURLStreamProvider::service(&player, 5);
            player.policyFiles().service();
            player.drainAsyncMessages(100);
            importer.runToFrame(1);
        }
    };

    // loads says whether a layer is made for the library, which happens before it is known whether
    // the site has the file. binds is the final outcome, and server is null where no request may
    // go out.
    struct Case {
        std::string what;
        uint16_t code;
        std::string importerUrl;
        std::string importUrl;
        const test::LoopbackHttpServer* server;
        bool loads;
        bool binds;
    };
    // The missing library still gets a layer, because its 404 comes only after the request was
    // made. The relative URL resolves to the site that has no policy file and binds all the same,
    // since importer and library share that site.
    const Case cases[] = {
        { "another site that lets the page in", kImportAssets2, "http://a.example/main.swf", open.url("/lib.swf"),
            &open, true, true },
        { "another site without a policy file", kImportAssets2, "http://a.example/main.swf", closed.url("/lib.swf"),
            &closed, true, false },
        { "the page's own site, relative", kImportAssets, closed.url("/main.swf"), "lib.swf", &closed, true, true },
        { "a library the site does not have", kImportAssets2, "http://a.example/main.swf", open.url("/missing.swf"),
            &open, true, false },
        { "a blocked port", kImportAssets2, "http://a.example/main.swf", "http://127.0.0.1:25/lib.swf", nullptr, false,
            false },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        // Counts taken before the import, so that the checks measure only what this round adds.
        const size_t layersBefore = player.levelMovies().size();
        const size_t libraryRequestsBefore = each.server ? each.server->requests().size() : 0;
        TagList frame;
        frame.tag(each.code, importAssetsBody(each.importUrl.c_str(), { { 40, "box" } }, each.code == kImportAssets2));
        // The older import tag is put in a version 7 movie, the newer one in version 8.
        Bytes file = movieFile(each.code == kImportAssets ? 7 : 8, false, { frame, TagList() });
        ScriptPlayer movie(&player);
        movie.setHost(&movieHost);
        movie.setUrl(each.importerUrl.c_str());
        movie.setRequestFlags(ScriptPlayer::kRequestStartAtOnce);
        SecurityContextTable::Request request;
        request.version = 8;
        request.requestedKind = 1;
        request.movie = &movie;
        SecurityContext* movieContext = player.securityContexts().findOrCreate(each.importerUrl.c_str(), request);
        movieContext->setScriptPlayer(&movie);
        movie.pushData(file.data(), static_cast<int32_t>(file.size()), true);
        movie.runToFrame(1);
        // The refusal is settled within runToFrame: no layer was added and the tag loop is free to
        // go on.
        if (!each.loads) {
            EXPECT_EQ(movie.pendingImportLayer(), -1);
            EXPECT_EQ(player.levelMovies().size(), layersBefore);
            EXPECT_EQ(movie.runToFrame(1), ScriptThread::kTagHandled);
            // The continue skips the cleanup at the end of the loop, so the context has to forget
            // the movie here.
            movieContext->setScriptPlayer(nullptr);
            continue;
        }
        // The library is a new layer the import waits for, with nothing bound yet.
        ASSERT_EQ(player.levelMovies().size(), layersBefore + 1);
        // The new layer is the last in the player's list. Both pointers taken here are valid only
        // until the layer is unloaded.
        PlayerMovie* layer = player.levelMovies().back().get();
        ScriptPlayer* library = layer->scriptMovie();
        ASSERT_NE(library, nullptr);
        EXPECT_EQ(movie.pendingImportLayer(), layer->level());
        EXPECT_EQ(library->layerNumber(), layer->level());
        // The library is kept for its definitions alone, the kind of layer that does not block
        // other movies' bytecode.
        EXPECT_TRUE(library->isDefinitionsOnly());
        EXPECT_FALSE(movie.isDefined(40));

        pumpUntilResolved(movie);
        EXPECT_EQ(movie.pendingImportLayer(), -1);
        // After a 404 the import is resolved but the library never counts as loaded. A library
        // without permission does load completely and still binds nothing.
        EXPECT_EQ(library->isLoadComplete(), each.what != "a library the site does not have");
        EXPECT_EQ(movie.isDefined(40), each.binds);
        EXPECT_EQ(movie.importsFrom(library), each.binds);
        if (each.binds) {
            EXPECT_EQ(movie.findCharacter(40), library->findCharacter(1));
        }
        // Bound or not, the tag loop goes on.
        EXPECT_EQ(movie.runToFrame(1), ScriptThread::kTagHandled);
        // Only asks for more than before, not for an exact number, because a policy file fetched
        // in an earlier round from the same server need not be asked for again.
        EXPECT_GT(each.server->requests().size(), libraryRequestsBefore);
        // A second import of the same library binds to the layer that holds it.
        if (each.binds) {
            ScriptPlayer again(&player);
            again.setHost(&movieHost);
            again.setUrl(each.importerUrl.c_str());
            again.setRequestFlags(ScriptPlayer::kRequestStartAtOnce);
            // The context of this URL is handed on to the second importer, which takes the place
            // of the first as its movie.
            movieContext->setScriptPlayer(&again);
            again.pushData(file.data(), static_cast<int32_t>(file.size()), true);
            again.runToFrame(1);
            pumpUntilResolved(again);
            // No further layer appeared, so the library was not loaded a second time; id 40 leads
            // to the same character as in the first importer.
            EXPECT_EQ(player.levelMovies().size(), layersBefore + 1);
            EXPECT_EQ(again.findCharacter(40), library->findCharacter(1));
        }
        // The context lets go of its movie before the round's locals are destroyed. The level is
        // read from the layer before the unload ends it, and the count then has to be back where
        // the round began.
        movieContext->setScriptPlayer(nullptr);
        player.unloadLevel(layer->level());
        EXPECT_EQ(player.levelMovies().size(), layersBefore);
    }
    // Undoes the test's setup on the player, first the maker and then its transfers, while the
    // servers and the proxy object still exist.
    player.setLibraryMovieMaker(nullptr);
    CurlURLStreamProvider::releasePlayer(&player);
}

} // namespace
} // namespace tapestry
