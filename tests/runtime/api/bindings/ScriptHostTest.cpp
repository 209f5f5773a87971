// The script host: script objects of timeline-placed nodes constructed parents first and each once,
// from the bound class or the default class of the kind; the bindings of symbol classes and of the
// document class, with the player's abort for bindings that cannot stand; a toplevel and a domain per
// security origin; lazy script blocks load without their entry scripts being queued; a placement's
// metadata.

#include "runtime/api/natives/ScriptHost.h"
#include "generated/api/ApiLibrary/Ids/MovieClip.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/SimpleButton.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/Video.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/GraphicsObject.h"
#include "runtime/api/natives/SimpleButtonObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/VideoObject.h"
#include "runtime/movie/ContainerOperations.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/platform/TelemetrySink.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/core/AotInfoRecord.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/DomainEnv.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/support/TestRasterHost.h"
#include "tools/abc/AbcWriter.h"
#include "tools/abc/ReferenceStub.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>

namespace tapestry {
namespace {

using mvmplus::BaseObject;

// Compiled-in blocks that the tests' reference stubs name.
std::vector<std::vector<uint8_t>> g_blocks;
mvmplus::AotInfoRecord g_records[2];
mvmplus::AotInfoRecord* g_recordList[2] = { &g_records[0], &g_records[1] };
const mvmplus::AotRecordTable g_table { 2, g_recordList };

// A block whose one script holds a slot of the name, without compiled bodies.
std::vector<uint8_t> blockDefining(const char* slotName)
{
    abc::AbcWriter writer;
    abc::NamespaceIndex pub = writer.pool().internNamespace(abc::NamespaceKind::Package, "");
    abc::MethodId init = writer.addMethod({});
    writer.addScript({ .init = init, .traits = { abc::Trait::slot(writer.pool().internQName(pub, slotName), {}) } });
    // getlocal0, pushscope, returnvoid
    writer.addBody({ .method = init,
        .maxStack = 1,
        .localCount = 1,
        .initScopeDepth = 0,
        .maxScopeDepth = 1,
        .code = { 0xD0, 0x30, 0x47 } });
    return writer.serialize();
}

class ScriptHostTest : public test::PlayerCoreTest {
protected:
    // With a debugger the reported errors carry their arguments.
    ScriptHostTest()
        : PlayerCoreTest(true)
    {
        movie = loadMovie(10, data);
        host = ScriptHost::of(core.get());
    }
    ~ScriptHostTest() override
    {
        for (SObject* node : nodes)
            node->destroy();
        std::fill(std::begin(f.rooted), std::end(f.rooted), nullptr);
    }

    // An empty bytecode movie of the version, one frame; bytes holds its file.
    std::unique_ptr<ScriptPlayer> loadMovie(int32_t version, std::vector<uint8_t>& bytes)
    {
        moviefile::MovieFile file(version, SRECT { 0, 2000, 0, 2000 }, 24);
        file.tags().tag(kFileAttributes, moviefile::fileAttributesBody(0x08));
        file.tags().showFrame();
        file.tags().end();
        bytes = file.serialize();
        auto made = std::make_unique<ScriptPlayer>(&player);
        made->setHost(&timelineHost);
        made->pushData(bytes.data(), static_cast<int32_t>(bytes.size()), true);
        return made;
    }
    // The file, ended after one frame, as the library movie with its tags read.
    void loadLibrary(moviefile::MovieFile& file)
    {
        file.tags().showFrame();
        file.tags().end();
        libraryData = file.serialize();
        library = std::make_unique<ScriptPlayer>(&player);
        library->setHost(&timelineHost);
        library->pushData(libraryData.data(), static_cast<int32_t>(libraryData.size()), true);
        while (library->parseTags() == ScriptThread::kTagHandled) { }
    }
    SCharacter* character(int32_t id, int32_t kind, ScriptPlayer* of = nullptr)
    {
        SCharacter* made = (of ? of : movie.get())->defineCharacter(id);
        made->type = kind;
        return made;
    }
    // A node of the movie (the fixture's when none is given) drawing the character, under parent when
    // given, named when given.
    SObject* node(SCharacter* drawn, SObject* parent = nullptr, const char* name = nullptr, ScriptPlayer* of = nullptr)
    {
        SObject* made = SObject::create(&player);
        made->setCharacter(drawn);
        made->setMovie(of ? of : movie.get());
        // A sprite has a timeline of its own, as placement gives it.
        if (drawn && (drawn->type == SCharacter::kSprite || drawn->type == SCharacter::kMovieCopy)) {
            auto* thread = new ScriptThread(&player);
            thread->setRootObject(made);
            made->setThread(thread);
        }
        if (name)
            made->setInstanceName(name);
        if (parent)
            SObject::insertChild(made, parent, parent->childCount(), false);
        // The fixture lives on the heap, which the collector does not scan: the nodes are held in
        // the root's slots.
        if (nodes.size() < std::size(f.rooted))
            f.rooted[nodes.size()] = made;
        nodes.push_back(made);
        return made;
    }
    // A sprite node of the movie: the nodes under it are held by its timeline.
    SObject* timelineSprite(ScriptPlayer* of = nullptr)
    {
        return node(character(nextId++, SCharacter::kSprite, of), nullptr, nullptr, of);
    }
    bool isInstance(SObject* of, uint32_t apiClass)
    {
        BaseObject* object = DisplayObject::fromNode(of);
        return object && toplevel->apiClass(apiClass)->isInstance(object->toAtom());
    }
    bool traced(const char* part)
    {
        return std::any_of(player.traceLines.begin(), player.traceLines.end(),
            [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }

    // Code of a movie runs from a URL of "http://a.example/" while this lives: the errors it raises
    // name that URL. Ending, the context lets go of the movie and is no longer current, and the
    // player's abort request is cleared.
    class RunningCode {
    public:
        RunningCode(ScriptHostTest& test, ScriptPlayer* of, const char* url, int32_t version = 10)
            : m_test(test)
        {
            m_origin.kind = 2;
            m_origin.url.set("http://a.example/");
            m_context = std::make_unique<SecurityContext>(
                &test.player.securityContexts(), of, url, version, 1, false, &m_origin, &m_origin);
            test.player.securityContexts().setCurrent(m_context.get());
        }
        ~RunningCode()
        {
            m_context->setScriptPlayer(nullptr);
            m_test.player.securityContexts().setCurrent(nullptr);
            m_test.player.setAbortRequested(false);
        }
        RunningCode(const RunningCode&) = delete;
        RunningCode& operator=(const RunningCode&) = delete;

    private:
        ScriptHostTest& m_test;
        SecurityOrigin m_origin;
        std::unique_ptr<SecurityContext> m_context;
    };

    TimelineHost timelineHost;
    std::vector<uint8_t> data;
    std::unique_ptr<ScriptPlayer> movie;
    // A movie of library symbols, when a test loads one.
    std::vector<uint8_t> libraryData;
    std::unique_ptr<ScriptPlayer> library;
    std::vector<SObject*> nodes;
    ScriptHost* host = nullptr;
    int32_t nextId = 100;
};

TEST_F(ScriptHostTest, QueuedNodesAreConstructedParentsFirstAndOnce)
{
    ASSERT_NE(host, nullptr);
    SObject* parent = node(character(1, SCharacter::kSprite));
    SObject* child = node(character(2, SCharacter::kShape), parent, "wheel");
    SObject* font = node(character(3, SCharacter::kFont), parent);
    host->queueConstruction(child);
    host->queueConstruction(font);
    host->queueConstruction(parent);
    host->queueConstruction(child);
    host->executeQueuedActions();

    EXPECT_TRUE(isInstance(parent, mvmplus::api::ClassNumber::MovieClip));
    EXPECT_TRUE(isInstance(child, mvmplus::api::ClassNumber::Shape));
    EXPECT_EQ(font->getScriptObject(), nullptr);
    // The parent existed when the child was made: the child became its property of the child's name.
    BaseObject* childObject = DisplayObject::fromNode(child);
    EXPECT_EQ(get(DisplayObject::fromNode(parent)->toAtom(), "wheel"), childObject->toAtom());

    // Queued again, a constructed node keeps its object.
    host->queueConstruction(child);
    host->executeQueuedActions();
    EXPECT_EQ(DisplayObject::fromNode(child), childObject);
    EXPECT_FALSE(player.abortRequested());
}

// Queued "if scripted", a node is constructed only under a parent whose object has constructed its
// children already.
TEST_F(ScriptHostTest, OnlyNodesUnderAParentWithConstructedChildrenAreQueuedIfScripted)
{
    SObject* loose = node(character(1, SCharacter::kShape));
    SObject* unscripted = node(character(2, SCharacter::kSprite));
    SObject* underUnscripted = node(character(3, SCharacter::kShape), unscripted);
    SObject* parent = node(character(4, SCharacter::kSprite));
    auto* sprite = dynamic_cast<SpriteObject*>(host->constructScriptObject(parent, false));
    ASSERT_NE(sprite, nullptr);
    sprite->constructChildren();
    SObject* late = node(character(5, SCharacter::kShape), parent);
    for (SObject* each : { loose, underUnscripted, late })
        host->queueConstructionIfScripted(each);
    host->executeQueuedActions();
    EXPECT_EQ(loose->getScriptObject(), nullptr);
    EXPECT_EQ(underUnscripted->getScriptObject(), nullptr);
    EXPECT_TRUE(isInstance(late, mvmplus::api::ClassNumber::Shape));
}

TEST_F(ScriptHostTest, ConstructChildrenMakesTheChildrensObjectsAndNamesOnlyTheNamedOnes)
{
    SObject* parent = node(character(1, SCharacter::kSprite));
    auto* sprite = dynamic_cast<SpriteObject*>(host->constructScriptObject(parent, false));
    ASSERT_NE(sprite, nullptr);
    SObject* named = node(character(2, SCharacter::kShape), parent, "btn");
    SObject* automatic = node(character(3, SCharacter::kShape), parent, "instance7");
    automatic->setFlags(DisplayListOperations::kAutoNamed);
    SObject* font = node(character(4, SCharacter::kFont), parent);
    sprite->constructChildren();

    EXPECT_TRUE(sprite->hasFlag(DisplayObject::kChildrenConstructed));
    EXPECT_TRUE(isInstance(named, mvmplus::api::ClassNumber::Shape));
    EXPECT_TRUE(isInstance(automatic, mvmplus::api::ClassNumber::Shape));
    EXPECT_EQ(font->getScriptObject(), nullptr);
    EXPECT_EQ(get(sprite->toAtom(), "btn"), DisplayObject::fromNode(named)->toAtom());
    // An automatic name gives the parent no property.
    EXPECT_EQ(get(sprite->toAtom(), "instance7"), mvmplus::undefinedAtom);

    // The timeline removing the named child clears the parent's property.
    named->setDepth(3);
    DisplayListOperations::removeObjectAtDepth(&player, parent, 3, nullptr);
    EXPECT_EQ(named->parent(), nullptr);
    EXPECT_EQ(get(sprite->toAtom(), "btn"), mvmplus::nullObjectAtom);
    EXPECT_FALSE(player.abortRequested());
}

// The timeline taking a scripted node off its parent sends the node "removed", which bubbles to the
// parent, and on the stage "removedFromStage" to the node and its descendants; a handler's error is
// reported and the removal goes on.
TEST_F(ScriptHostTest, ATimelineRemovalSendsRemovedAndOnTheStageRemovedFromStage)
{
    testing::TestRasterHost rasterHost;
    DisplayList stage(&player, &rasterHost);
    for (bool onStage : { false, true }) {
        SCOPED_TRACE(onStage);
        const int32_t id = onStage ? 10 : 1;
        SObject* parent = node(character(id, SCharacter::kSprite));
        SObject* child = node(character(id + 1, SCharacter::kSprite), parent);
        SObject* grandchild = node(character(id + 2, SCharacter::kShape), child);
        if (onStage)
            SObject::insertChild(parent, stage.getRoot(), 0, false);
        std::vector<std::string> heard;
        const std::pair<SObject*, const char*> named[]
            = { { parent, "parent" }, { child, "child" }, { grandchild, "grandchild" } };
        for (const auto& [each, name] : named) {
            auto* object = dynamic_cast<DisplayObject*>(host->constructScriptObject(each, false));
            ASSERT_NE(object, nullptr);
            std::string who = name;
            Atom listener = nativeFunction([this, &heard, who](int32_t, Atom* argv) -> Atom {
                heard.push_back(who + ":" + text(get(argv[1], "type")));
                return mvmplus::undefinedAtom;
            });
            for (const char* type : { "removed", "removedFromStage" })
                object->addEventListener(
                    core->internStringLatin1(type), mvmplus::atomObject(listener), false, 0, false);
        }
        Atom failing = nativeFunction([&](int32_t, Atom*) -> Atom {
            toplevel->throwPlayerError(mvmplus::kClassError, kErrorSymbolClassNotDisplayObject, { "handler" });
            return mvmplus::undefinedAtom;
        });
        DisplayObject::fromNode(child)->addEventListener(
            core->internStringLatin1("removed"), mvmplus::atomObject(failing), false, 0, false);
        player.traceLines.clear();
        child->setDepth(3);
        DisplayListOperations::removeObjectAtDepth(&player, parent, 3, nullptr);
        std::vector<std::string> expected { "child:removed", "parent:removed" };
        if (onStage)
            expected.insert(expected.end(), { "child:removedFromStage", "grandchild:removedFromStage" });
        EXPECT_EQ(heard, expected);
        EXPECT_EQ(child->parent(), nullptr);
        EXPECT_FALSE(player.traceLines.empty());
        EXPECT_FALSE(player.abortRequested());
        if (onStage)
            removeObject(&player, parent, false);
    }
}

TEST_F(ScriptHostTest, BoundClassesAreConstructedAndBadBindingsAbortThePlayer)
{
    SCharacter* shape = character(2, SCharacter::kShape);
    ASSERT_TRUE(host->bindSymbolClass(movie.get(), shape, "lumen.display::Sprite"));
    SObject* placed = node(shape, timelineSprite());
    host->queueConstruction(placed);
    host->executeQueuedActions();
    EXPECT_TRUE(isInstance(placed, mvmplus::api::ClassNumber::Sprite));
    PlayerToplevel* movieToplevel = host->toplevelForMovie(movie.get());
    EXPECT_EQ(
        host->findClassOfCharacter(movie.get(), shape), movieToplevel->apiClass(mvmplus::api::ClassNumber::Sprite));

    struct Case {
        const char* name;
        bool toTextLine; // bind to a text-line character instead of the root
        bool bound;
        bool aborts;
        const char* report;
    };
    const Case cases[] = {
        { "lumen.display::MovieClip", false, true, false, nullptr },
        { "lumen.display::NoSuchClip", false, false, false, "ReferenceError" },
        { "lumen.display::Shape", false, false, true, "#2023: Class lumen.display::Shape must inherit from Sprite" },
        { "lumen.display::Sprite", true, false, true, "#2136" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        player.setAbortRequested(false);
        player.traceLines.clear();
        SCharacter* target = test.toTextLine ? character(3, SCharacter::kTextLine) : nullptr;
        EXPECT_EQ(host->bindSymbolClass(movie.get(), target, test.name), test.bound);
        EXPECT_EQ(player.abortRequested(), test.aborts);
        if (test.report) {
            EXPECT_TRUE(traced(test.report));
        }
    }
    player.setAbortRequested(false);
    EXPECT_EQ(host->findClassOfCharacter(movie.get(), nullptr),
        movieToplevel->apiClass(mvmplus::api::ClassNumber::MovieClip));
}

TEST_F(ScriptHostTest, AClassBoundToASpriteGivesItsCharacterToPlacementsAndToScriptMadeSprites)
{
    // A sprite character (without frames of its own here).
    SCharacter* sprite = character(5, SCharacter::kSprite);
    ASSERT_TRUE(host->bindSymbolClass(movie.get(), sprite, "lumen.display::MovieClip"));
    EXPECT_EQ(host->characterOfClass(movie.get(), "lumen.display::MovieClip"), sprite);
    // A class with nothing bound to it, and a name that is no class (reported).
    EXPECT_EQ(host->characterOfClass(movie.get(), "lumen.display::Sprite"), nullptr);
    player.traceLines.clear();
    EXPECT_EQ(host->characterOfClass(movie.get(), "lumen.display::NoSuchClip"), nullptr);
    EXPECT_TRUE(traced("ReferenceError"));

    // Script constructs the bound class: its node draws the sprite character, with a timeline of its
    // own that plays (a MovieClip); an unbound Sprite gets an empty character of its own.
    BaseObject* clip = mvmplus::atomObject(construct(mvmplus::api::ClassNumber::MovieClip));
    SObject* clipNode = DisplayObject::fromAtom(clip->toAtom())->node();
    ASSERT_NE(clipNode, nullptr);
    EXPECT_EQ(clipNode->character(), sprite);
    ASSERT_NE(clipNode->thread(), nullptr);
    EXPECT_TRUE(clipNode->thread()->flags() & ScriptThread::kPlaying);
    BaseObject* plain = mvmplus::atomObject(construct(mvmplus::api::ClassNumber::Sprite));
    SObject* plainNode = DisplayObject::fromAtom(plain->toAtom())->node();
    ASSERT_NE(plainNode, nullptr);
    EXPECT_NE(plainNode->character(), sprite);
    EXPECT_EQ(plainNode->character()->type, SCharacter::kSprite);
    EXPECT_FALSE(player.abortRequested());
}

// Script makes a class bound to a library sprite whose first frame places a named shape: the
// children come with the symbol's first frame, belong to its movie and have their script objects at
// once, so the maker reaches them by name before any frame passes.
TEST_F(ScriptHostTest, TheChildrenOfAScriptMadeSymbolAreReachedByNameAtOnce)
{
    moviefile::MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    file.tags().tag(kFileAttributes, moviefile::fileAttributesBody(0x08));
    moviefile::defineRectangle(file.tags(), 1, 400, 400, moviefile::FillStyle::solid(0xFF3FA34D));
    moviefile::TagList frames;
    frames.tag(
        kPlaceObject2, moviefile::placeObject2Body({ .depth = 1, .characterId = 1, .name = std::string("mcFill") }));
    frames.showFrame();
    frames.end();
    file.tags().tag(kDefineSprite, moviefile::defineSpriteBody(2, frames), moviefile::HeaderForm::Long);
    loadLibrary(file);
    SCharacter* sprite = library->findCharacter(2);
    ASSERT_NE(sprite, nullptr);
    ASSERT_TRUE(host->bindSymbolClass(library.get(), sprite, "lumen.display::MovieClip"));

    // The library's code makes the symbol.
    RunningCode running(*this, library.get(), "http://a.example/library.swf");
    auto* clip
        = dynamic_cast<SpriteObject*>(DisplayObject::fromAtom(hold(construct(mvmplus::api::ClassNumber::MovieClip))));
    ASSERT_NE(clip, nullptr);
    SObject* clipNode = clip->node();
    ASSERT_NE(clipNode, nullptr);
    nodes.push_back(clipNode);
    SObject* fill = clipNode->firstChild();
    ASSERT_NE(fill, nullptr) << "the first frame is entered as the symbol is made";
    EXPECT_EQ(fill->movie(), library.get());
    EXPECT_TRUE(isInstance(fill, mvmplus::api::ClassNumber::Shape));
    DisplayObject* named = clip->getChildByName(string("mcFill"));
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->node(), fill);
    EXPECT_FALSE(player.abortRequested());
}

// A button that script makes draws the button its class is bound to, with the states its records
// give; unbound, it draws the running movie's shared empty button (reserved id 65526) with no states.
TEST_F(ScriptHostTest, ScriptMadeButtonsDrawTheirBoundButtonOrTheReservedOne)
{
    auto stateOf = [](BaseObject* button, SimpleButtonObject::State which) {
        return dynamic_cast<SimpleButtonObject*>(button)->state(which);
    };
    {
        RunningCode running(*this, movie.get(), "http://a.example/a.swf");
        BaseObject* first = mvmplus::atomObject(hold(construct(mvmplus::api::ClassNumber::SimpleButton)));
        BaseObject* second = mvmplus::atomObject(hold(construct(mvmplus::api::ClassNumber::SimpleButton)));
        SObject* firstNode = DisplayObject::fromAtom(first->toAtom())->node();
        SObject* secondNode = DisplayObject::fromAtom(second->toAtom())->node();
        ASSERT_TRUE(firstNode && secondNode);
        nodes.insert(nodes.end(), { firstNode, secondNode });
        SCharacter* reserved = movie->findCharacter(ScriptHost::kReservedButtonId);
        ASSERT_NE(reserved, nullptr);
        EXPECT_EQ(reserved->type, SCharacter::kButton);
        EXPECT_EQ(firstNode->character(), reserved);
        EXPECT_EQ(secondNode->character(), reserved);
        EXPECT_EQ(firstNode->buttonState(), 1);
        EXPECT_EQ(stateOf(first, SimpleButtonObject::kUp), nullptr);
        EXPECT_EQ(firstNode->firstChild(), nullptr);
    }

    // A library whose button shows a shape when up and takes the same shape as its hit area.
    moviefile::MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    file.tags().tag(kFileAttributes, moviefile::fileAttributesBody(0x08));
    moviefile::defineRectangle(file.tags(), 1, 400, 400, moviefile::FillStyle::solid(0xFF3FA34D));
    moviefile::TagBody records;
    records.u8(0x09).u16(1).u16(1).u8(0).u8(0).u8(0);
    std::vector<uint8_t> recordBytes = records.take();
    file.tags().tag(kDefineButton2, moviefile::TagBody().u16(2).u8(0).u16(0).bytes(recordBytes).take());
    loadLibrary(file);
    SCharacter* button = library->findCharacter(2);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(host->bindSymbolClass(library.get(), button, "lumen.display::SimpleButton"));

    RunningCode running(*this, library.get(), "http://a.example/library.swf");
    BaseObject* made = mvmplus::atomObject(hold(construct(mvmplus::api::ClassNumber::SimpleButton)));
    SObject* madeNode = DisplayObject::fromAtom(made->toAtom())->node();
    ASSERT_NE(madeNode, nullptr);
    DisplayObject* up = stateOf(made, SimpleButtonObject::kUp);
    DisplayObject* hit = stateOf(made, SimpleButtonObject::kHitTest);
    ASSERT_TRUE(up && hit);
    nodes.insert(nodes.end(), { up->node(), hit->node(), madeNode });
    EXPECT_EQ(madeNode->character(), button);
    EXPECT_EQ(madeNode->movie(), library.get());
    EXPECT_TRUE(isInstance(up->node(), mvmplus::api::ClassNumber::Shape));
    EXPECT_EQ(up->node()->character(), library->findCharacter(1));
    EXPECT_EQ(madeNode->firstChild(), up->node());
    EXPECT_EQ(madeNode->buttonState(), 1);
    EXPECT_FALSE(player.abortRequested());
}

// Unbound sprites that script makes draw their movie's shared empty sprite (reserved id 65530, one
// frame); a class bound to a loaded movie's character gives each node a copy of it.
TEST_F(ScriptHostTest, ScriptMadeSpritesShareTheReservedSpriteOrCopyALoadedMoviesCharacter)
{
    // Script of the movie runs.
    RunningCode running(*this, movie.get(), "http://a.example/a.swf");
    BaseObject* first = mvmplus::atomObject(construct(mvmplus::api::ClassNumber::Sprite));
    BaseObject* second = mvmplus::atomObject(construct(mvmplus::api::ClassNumber::Sprite));
    SObject* firstNode = DisplayObject::fromAtom(first->toAtom())->node();
    SObject* secondNode = DisplayObject::fromAtom(second->toAtom())->node();
    ASSERT_TRUE(firstNode && secondNode);
    SCharacter* reserved = movie->findCharacter(ScriptHost::kReservedSpriteId);
    ASSERT_NE(reserved, nullptr);
    EXPECT_EQ(firstNode->character(), reserved);
    EXPECT_EQ(secondNode->character(), reserved);
    EXPECT_EQ(reserved->type, SCharacter::kSprite);
    EXPECT_EQ(reserved->kind.sprite.frameCount, 1);
    ASSERT_NE(firstNode->thread(), nullptr);
    EXPECT_FALSE(firstNode->thread()->flags() & ScriptThread::kPlaying);

    SCharacter* loaded = character(7, SCharacter::kMovieCopy);
    SObject* clipNode = host->newSpriteObject(loaded, true);
    ASSERT_NE(clipNode, nullptr);
    nodes.push_back(clipNode);
    ASSERT_NE(clipNode->character(), nullptr);
    EXPECT_NE(clipNode->character(), loaded);
    EXPECT_EQ(clipNode->character()->type, SCharacter::kMovieCopy);
    EXPECT_EQ(clipNode->character()->id, 7);
    EXPECT_TRUE(clipNode->flags() & SObject::kOwnsCharacter);
    EXPECT_FALSE(player.abortRequested());
}

// Shapes that script makes in one movie share its reserved empty shape (id 65528); without a running
// movie a shape draws an empty character of its own. Each shape keeps one Graphics that knows it.
TEST_F(ScriptHostTest, ScriptMadeShapesShareTheReservedShape)
{
    Atom own = hold(construct(mvmplus::api::ClassNumber::Shape));
    SObject* ownNode = DisplayObject::fromAtom(own)->node();
    ASSERT_NE(ownNode, nullptr);
    EXPECT_TRUE(ownNode->flags() & SObject::kOwnsCharacter);
    EXPECT_FALSE(movie->isDefined(ScriptHost::kReservedShapeId));

    RunningCode running(*this, movie.get(), "http://a.example/a.swf");
    Atom first = hold(construct(mvmplus::api::ClassNumber::Shape));
    Atom second = hold(construct(mvmplus::api::ClassNumber::Shape));
    SObject* firstNode = DisplayObject::fromAtom(first)->node();
    SObject* secondNode = DisplayObject::fromAtom(second)->node();
    ASSERT_TRUE(firstNode && secondNode);
    EXPECT_NE(firstNode, secondNode);
    SCharacter* reserved = movie->findCharacter(ScriptHost::kReservedShapeId);
    ASSERT_NE(reserved, nullptr);
    EXPECT_EQ(reserved->type, SCharacter::kShape);
    EXPECT_EQ(firstNode->character(), reserved);
    EXPECT_EQ(secondNode->character(), reserved);
    EXPECT_FALSE(firstNode->flags() & SObject::kOwnsCharacter);
    EXPECT_EQ(firstNode->getScriptObject(), static_cast<tbgc::RCObject*>(mvmplus::atomObject(first)));

    Atom graphics = get(first, "graphics");
    ASSERT_TRUE(mvmplus::atomIsObject(graphics));
    EXPECT_EQ(get(first, "graphics"), graphics);
    EXPECT_NE(get(second, "graphics"), graphics);
    EXPECT_EQ(static_cast<GraphicsObject*>(mvmplus::atomObject(graphics))->owner(), DisplayObject::fromAtom(first));
}

// A reserved id that holds another kind gives no shared sprite.
TEST_F(ScriptHostTest, AReservedIdOfAnotherKindGivesNoSharedSprite)
{
    character(ScriptHost::kReservedSpriteId, SCharacter::kShape);
    EXPECT_EQ(ScriptHost::reservedSpriteCharacter(movie.get()), nullptr);
    ScriptPlayer fresh(10, true);
    SCharacter* made = ScriptHost::reservedSpriteCharacter(&fresh);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(ScriptHost::reservedSpriteCharacter(&fresh), made);
}

// A Sprite class takes the node a timeline placed for it when that node is a sprite, and a shape only
// in movies before version 12. Any other node (or one that no timeline holds) is marked a sprite,
// aborts the player and fails with 2136.
TEST_F(ScriptHostTest, ASpriteClassTakesATimelinesSpriteAndInOlderMoviesItsShape)
{
    struct Case {
        int32_t version;
        int32_t kind;
        bool onTimeline;
        bool constructs;
        // Placed by the movie's main timeline (a child of the movie's root, whose timeline is the
        // movie itself) rather than by a sprite's.
        bool onMainTimeline = false;
    };
    const Case cases[] = {
        { 11, SCharacter::kShape, true, true },
        { 11, SCharacter::kShape, true, true, true },
        { 12, SCharacter::kShape, true, false, true },
        { 12, SCharacter::kShape, true, false },
        { 10, SCharacter::kShape, false, false },
        { 10, SCharacter::kButton, true, false },
        { 12, SCharacter::kSprite, true, true },
        { 12, SCharacter::kMovieRoot, true, true },
        { 12, SCharacter::kSprite, false, false },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(::testing::Message()
            << "version " << test.version << ", kind " << test.kind << (test.onTimeline ? "" : ", no timeline")
            << (test.onMainTimeline ? ", main timeline" : ""));
        player.setAbortRequested(false);
        player.traceLines.clear();
        std::vector<uint8_t> bytes;
        std::unique_ptr<ScriptPlayer> content = loadMovie(test.version, bytes);
        ASSERT_EQ(content->getVersion(), test.version);
        // The movie's code runs: the error names its URL.
        std::optional<RunningCode> running(
            std::in_place, *this, content.get(), "http://a.example/content.swf", test.version);
        SCharacter* drawn = character(2, test.kind, content.get());
        bool spriteKind = test.kind == SCharacter::kSprite || test.kind == SCharacter::kMovieRoot;
        // Other kinds are linked to Sprite; sprites take their default class, MovieClip.
        if (!spriteKind) {
            ASSERT_TRUE(host->bindSymbolClass(content.get(), drawn, "lumen.display::Sprite"));
        }
        SObject* placed = node(drawn, nullptr, nullptr, content.get());
        if (test.onMainTimeline) {
            SObject* top
                = node(character(nextId++, SCharacter::kMovieRoot, content.get()), nullptr, nullptr, content.get());
            content->setRootObject(top);
            SObject::insertChild(placed, top, 0, false);
        } else if (test.onTimeline && !placed->thread())
            SObject::insertChild(placed, timelineSprite(content.get()), 0, false);
        else if (!test.onTimeline)
            placed->setThread(nullptr);
        BaseObject* made = host->constructScriptObject(placed, false);
        EXPECT_EQ(made != nullptr, test.constructs);
        EXPECT_EQ(player.abortRequested(), !test.constructs);
        if (test.constructs) {
            EXPECT_TRUE(isInstance(placed, mvmplus::api::ClassNumber::Sprite));
            EXPECT_EQ(DisplayObject::fromNode(placed), made);
            EXPECT_EQ(drawn->type, test.kind) << "the character stays as it was";
        } else {
            EXPECT_TRUE(traced("#2136")) << player.traceLines.size();
            EXPECT_TRUE(traced("http://a.example/content.swf"));
            EXPECT_EQ(drawn->type, SCharacter::kSprite) << "the character is taken for a sprite from now on";
            EXPECT_EQ(placed->kind(), SCharacter::kSprite);
        }
        running.reset();
        for (SObject*& held : nodes) {
            if (held && held->movie() == content.get()) {
                held->destroy();
                held = nullptr;
            }
        }
        nodes.erase(std::remove(nodes.begin(), nodes.end(), nullptr), nodes.end());
        std::fill(std::begin(f.rooted), std::end(f.rooted), nullptr);
        for (size_t i = 0; i < nodes.size() && i < std::size(f.rooted); ++i)
            f.rooted[i] = nodes[i];
    }
    player.setAbortRequested(false);
}

// A Shape bound to a node of a bitmap character whose image data is still raw clears the mark, aborts
// the player and fails with 2136 naming the running code's URL; once the mark is gone the node is
// taken.
TEST_F(ScriptHostTest, AShapeOnARawBitmapCharacterFailsWith2136Once)
{
    RunningCode running(*this, movie.get(), "http://a.example/a.swf");

    SCharacter* bitmap = character(4, SCharacter::kBitmap);
    bitmap->rawBitmapMark = true;
    ASSERT_TRUE(host->bindSymbolClass(movie.get(), bitmap, "lumen.display::Shape"));
    SObject* placed = node(bitmap);
    player.traceLines.clear();
    EXPECT_EQ(host->constructScriptObject(placed, false), nullptr);
    EXPECT_TRUE(traced("#2136")) << player.traceLines.size();
    EXPECT_TRUE(traced("http://a.example/a.swf"));
    EXPECT_TRUE(player.abortRequested());
    EXPECT_FALSE(bitmap->rawBitmapMark);

    player.setAbortRequested(false);
    SObject* again = node(bitmap);
    BaseObject* made = nullptr;
    EXPECT_EQ(thrownBy([&] { made = host->constructScriptObject(again, false); }), nullptr);
    EXPECT_NE(made, nullptr);
    EXPECT_FALSE(player.abortRequested());
}

// Videos that script makes share their movie's video character 0xfff7 up to version 9 (its size the
// first one's, its settings common to all); later each has a retired character (0xfff3) of its own.
TEST_F(ScriptHostTest, ScriptMadeVideosShareTheMoviesVideoCharacterUpToVersion9)
{
    RunningCode running(*this, movie.get(), "http://a.example/a.swf");
    auto video = [&](int32_t width, int32_t height) {
        Atom made = hold(
            construct(mvmplus::api::ClassNumber::Video, { mvmplus::integerAtom(width), mvmplus::integerAtom(height) }));
        nodes.push_back(DisplayObject::fromAtom(made)->node());
        return made;
    };
    player.setContentVersionOverride(10);
    Atom own = video(64, 48);
    SObject* ownNode = DisplayObject::fromAtom(own)->node();
    EXPECT_EQ(ownNode->character()->id, SCharacter::kRetiredId);
    EXPECT_TRUE(ownNode->flags() & SObject::kOwnsCharacter);
    EXPECT_FALSE(movie->isDefined(ScriptHost::kReservedVideoId));

    player.setContentVersionOverride(9);
    Atom first = video(64, 48);
    Atom second = video(32, 24);
    SCharacter* shared = movie->findCharacter(ScriptHost::kReservedVideoId);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->type, SCharacter::kVideo);
    EXPECT_EQ(DisplayObject::fromAtom(first)->node()->character(), shared);
    EXPECT_EQ(DisplayObject::fromAtom(second)->node()->character(), shared);
    EXPECT_FALSE(DisplayObject::fromAtom(second)->node()->flags() & SObject::kOwnsCharacter);
    EXPECT_EQ(shared->bounds.xmax, 64 * 20) << "the first Video's size";
    EXPECT_EQ(static_cast<VideoObject*>(DisplayObject::fromAtom(second))->width(), 32)
        << "each keeps the size it asked for, drawn at the shared character's";
    toplevel->setPublicProperty(first, "deblocking", mvmplus::integerAtom(5));
    EXPECT_EQ(mvmplus::atomToInt32(get(second, "deblocking")), 5);
    EXPECT_EQ(mvmplus::atomToInt32(get(own, "deblocking")), 0);
    player.setContentVersionOverride(0);
}

// A library symbol of another kind linked to Video becomes a video, aborts the player and fails with
// 2136 naming the running code's URL.
TEST_F(ScriptHostTest, AVideoClassOnAnotherKindOfSymbolFailsWith2136)
{
    RunningCode running(*this, movie.get(), "http://a.example/a.swf");
    SCharacter* shape = character(5, SCharacter::kShape);
    ASSERT_TRUE(host->bindSymbolClass(movie.get(), shape, "lumen.media::Video"));
    SObject* placed = node(shape);
    SObject::insertChild(placed, timelineSprite(), 0, false);
    player.traceLines.clear();
    EXPECT_EQ(host->constructScriptObject(placed, false), nullptr);
    EXPECT_TRUE(traced("#2136")) << player.traceLines.size();
    EXPECT_TRUE(traced("http://a.example/a.swf"));
    EXPECT_TRUE(player.abortRequested());
    EXPECT_EQ(shape->type, SCharacter::kVideo);
    EXPECT_EQ(placed->kind(), SCharacter::kVideo);
}

// Made by script, a sprite needs a sprite to draw: a movie whose reserved sprite id holds another kind,
// or a class linked to a character that is not a sprite, fails with 2136 naming the running code's
// URL, and aborts the player.
TEST_F(ScriptHostTest, AScriptMadeSpriteWithoutASpriteToDrawFailsWith2136)
{
    RunningCode running(*this, movie.get(), "http://a.example/a.swf");

    SCharacter* reserved = character(ScriptHost::kReservedSpriteId, SCharacter::kShape);
    mvmplus::Exception* thrown = thrownBy([&] { construct(mvmplus::api::ClassNumber::Sprite); });
    ASSERT_NE(thrown, nullptr);
    EXPECT_NE(messageOf(thrown).find("2136"), std::string::npos) << messageOf(thrown);
    EXPECT_NE(messageOf(thrown).find("http://a.example/a.swf"), std::string::npos) << messageOf(thrown);
    EXPECT_TRUE(player.abortRequested());
    EXPECT_EQ(reserved->type, SCharacter::kShape) << "no node was made: nothing is marked";

    player.setAbortRequested(false);
    SCharacter* shape = character(3, SCharacter::kShape);
    ASSERT_TRUE(host->bindSymbolClass(movie.get(), shape, "lumen.display::MovieClip"));
    thrown = thrownBy([&] { construct(mvmplus::api::ClassNumber::MovieClip); });
    ASSERT_NE(thrown, nullptr);
    EXPECT_NE(messageOf(thrown).find("2136"), std::string::npos) << messageOf(thrown);
    EXPECT_TRUE(player.abortRequested());
    EXPECT_EQ(shape->type, SCharacter::kShape);
}

TEST_F(ScriptHostTest, AStubNamingNoCompiledBlockIsReportedAndNotLoaded)
{
    const uint8_t stub[24] = { 0, 0, 0, 0, 1, 2, 3 };
    EXPECT_FALSE(host->loadScriptBlock(movie.get(), stub, sizeof(stub), true));
    host->runPendingScripts();
    EXPECT_TRUE(traced("VerifyError"));

    // A block of the root movie records on the core whether its version is above 9.
    for (int32_t version : { 10, 9 }) {
        ScriptPlayer root(version, true);
        root.setMainMovie(true);
        host->loadScriptBlock(&root, stub, sizeof(stub), false);
        EXPECT_EQ(core->rootMovieAboveVersion9(), version > 9) << version;
    }
}

// The frame phase runs inside a ".mw.actions" telemetry span.
TEST_F(ScriptHostTest, TheFramePhaseIsOneTelemetrySpan)
{
    struct Sink final : TelemetrySink {
        uint64_t currentTime() override { return 0; }
        void reportSpan(const char* label, uint64_t, bool, int) override { labels.emplace_back(label); }
        std::vector<std::string> labels;
    } sink;
    sink.enabled = 1;
    core->setTelemetry(&sink);
    host->executeQueuedActions();
    core->setTelemetry(nullptr);
    EXPECT_NE(std::find(sink.labels.begin(), sink.labels.end(), ".mw.actions"), sink.labels.end());
}

TEST_F(ScriptHostTest, MoviesOfOneSecurityOriginShareAToplevelAndItsDomain)
{
    ScriptPlayer first(10, true);
    ScriptPlayer second(10, true);
    ScriptPlayer child(10, true);
    ScriptPlayer elsewhere(10, true);
    ScriptPlayer unplaced(10, true);
    struct Placed {
        ScriptPlayer* movie;
        const char* url;
    };
    std::vector<SecurityContext*> contexts;
    for (const Placed& placed :
        { Placed { &first, "http://a.example/one.swf" }, Placed { &second, "http://a.example/two.swf" },
            Placed { &child, "http://a.example/three.swf" }, Placed { &elsewhere, "http://b.example/one.swf" } }) {
        SecurityContextTable::Request request;
        request.version = 10;
        request.usesBytecodeVm = true;
        request.requestedKind = 1;
        request.movie = placed.movie;
        contexts.push_back(player.securityContexts().findOrCreate(placed.url, request));
        ASSERT_NE(contexts.back(), nullptr);
        ASSERT_EQ(contexts.back()->getScriptPlayer(), placed.movie);
    }
    ASSERT_EQ(contexts[0]->governingOrigin(), contexts[1]->governingOrigin());
    ASSERT_NE(contexts[0]->governingOrigin(), contexts[3]->governingOrigin());

    PlayerToplevel* originA = host->toplevelForMovie(&first);
    EXPECT_EQ(host->toplevelForMovie(&second), originA);
    EXPECT_EQ(host->domainOfMovie(&second), host->domainOfMovie(&first));
    EXPECT_NE(host->toplevelForMovie(&elsewhere), originA);
    EXPECT_NE(host->domainOfMovie(&elsewhere), host->domainOfMovie(&first));
    // Movies without a security context share one toplevel of their own.
    EXPECT_EQ(host->toplevelForMovie(&unplaced), host->toplevelForMovie(movie.get()));
    EXPECT_NE(host->toplevelForMovie(&unplaced), originA);

    // A movie given a domain of its own keeps it, in its origin's toplevel.
    mvmplus::DomainEnv* base = host->domainOfMovie(&first);
    mvmplus::DomainEnv* own
        = mvmplus::DomainEnv::newDomainEnv(core.get(), mvmplus::Domain::newDomain(core.get(), base->domain()), base);
    host->setDomainOfMovie(&child, own);
    EXPECT_EQ(host->domainOfMovie(&child), own);
    EXPECT_EQ(host->toplevelForMovie(&child), originA);

    // A class bound in a movie is its origin's toplevel's class.
    SCharacter* shape = first.defineCharacter(2);
    shape->type = SCharacter::kShape;
    ASSERT_TRUE(host->bindSymbolClass(&first, shape, "lumen.display::Sprite"));
    EXPECT_EQ(host->findClassOfCharacter(&first, shape), originA->apiClass(mvmplus::api::ClassNumber::Sprite));
    EXPECT_NE(host->findClassOfCharacter(&first, shape),
        host->toplevelForMovie(movie.get())->apiClass(mvmplus::api::ClassNumber::Sprite));
    for (SecurityContext* context : contexts)
        context->setScriptPlayer(nullptr);
}

TEST_F(ScriptHostTest, ALazyBlockLoadsWithoutItsEntryScriptBeingQueued)
{
    g_blocks = { blockDefining("lazyValue"), blockDefining("eagerValue") };
    std::vector<abc::ReferenceStub> stubs;
    for (size_t i = 0; i < g_blocks.size(); ++i) {
        g_records[i].~AotInfoRecord();
        new (&g_records[i]) mvmplus::AotInfoRecord();
        abc::Sha1Digest digest = abc::sha1Digest(g_blocks[i]);
        std::memcpy(g_records[i].sha1, digest.data(), digest.size());
        g_records[i].abcBytes = g_blocks[i].data();
        g_records[i].abcLength = static_cast<uint32_t>(g_blocks[i].size());
        stubs.push_back(abc::referenceStub(g_blocks[i]));
    }
    mvmplus::setReferencedAbcTable(&g_table);
    struct Reset {
        ~Reset() { mvmplus::setReferencedAbcTable(nullptr); }
    } reset;

    // The lazy block's definitions enter the movie's domain; its entry script is not run.
    mvmplus::Domain* domain = host->domainOfMovie(movie.get())->domain();
    uint32_t before = domain->namedScripts()->count();
    player.traceLines.clear();
    ASSERT_TRUE(host->loadScriptBlock(movie.get(), stubs[0].data(), static_cast<int32_t>(stubs[0].size()), false));
    EXPECT_EQ(domain->namedScripts()->count(), before + 1);
    host->runPendingScripts();
    EXPECT_TRUE(player.traceLines.empty());
    // An eager block's entry script runs (a test block has no compiled body: error 1001 reported).
    ASSERT_TRUE(host->loadScriptBlock(movie.get(), stubs[1].data(), static_cast<int32_t>(stubs[1].size()), true));
    EXPECT_EQ(domain->namedScripts()->count(), before + 2);
    host->runPendingScripts();
    EXPECT_TRUE(traced("#1001"));
}

TEST_F(ScriptHostTest, PlaceMetadataIsAnAmf3ObjectReadThroughTheMoviesToplevel)
{
    // An anonymous dynamic object { a: 5 }.
    const uint8_t object[] = { 0x0A, 0x0B, 0x01, 0x03, 'a', 0x04, 0x05, 0x01 };
    tbgc::RCObject* read = host->readPlaceMetadata(movie.get(), object, sizeof(object));
    auto* metadata = dynamic_cast<BaseObject*>(read);
    ASSERT_NE(metadata, nullptr);
    EXPECT_EQ(metadata->toplevel(), host->toplevelForMovie(movie.get()));
    EXPECT_EQ(number(metadata->toAtom(), "a"), 5);

    // A value that is no object gives none; bytes cut short report the reader's error.
    const uint8_t integer[] = { 0x04, 0x05 };
    player.traceLines.clear();
    EXPECT_EQ(host->readPlaceMetadata(movie.get(), integer, sizeof(integer)), nullptr);
    EXPECT_TRUE(player.traceLines.empty());
    EXPECT_EQ(host->readPlaceMetadata(movie.get(), object, 4), nullptr);
    EXPECT_TRUE(traced("#2030"));
}

} // namespace
} // namespace tapestry
