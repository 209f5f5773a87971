// The script host: script objects of timeline-placed nodes constructed parents first and each once,
// from the bound class or the default class of the kind; the bindings of symbol classes and of the
// document class, with the player's abort for bindings that cannot stand.

#include "runtime/api/natives/ScriptHost.h"
#include "generated/api/ApiLibrary/Ids/MovieClip.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TimelineHost.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tools/movie/MovieFile.h"

#include <algorithm>
#include <iterator>

namespace tapestry {
namespace {

using mvmplus::BaseObject;

class ScriptHostTest : public test::PlayerCoreTest {
protected:
    // With a debugger the reported errors carry their arguments.
    ScriptHostTest()
        : PlayerCoreTest(true)
    {
        moviefile::MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
        file.tags().tag(kFileAttributes, moviefile::fileAttributesBody(0x08));
        file.tags().showFrame();
        file.tags().end();
        data = file.serialize();
        movie = std::make_unique<ScriptPlayer>(&player);
        movie->setHost(&timelineHost);
        movie->pushData(data.data(), static_cast<int32_t>(data.size()), true);
        host = ScriptHost::of(core.get());
    }
    ~ScriptHostTest() override
    {
        for (SObject* node : nodes)
            node->destroy();
        std::fill(std::begin(f.rooted), std::end(f.rooted), nullptr);
    }

    SCharacter* character(int32_t id, int32_t kind)
    {
        SCharacter* made = movie->defineCharacter(id);
        made->type = kind;
        return made;
    }
    // A node of the movie drawing the character, under parent when given, named when given.
    SObject* node(SCharacter* drawn, SObject* parent = nullptr, const char* name = nullptr)
    {
        SObject* made = SObject::create(&player);
        made->setCharacter(drawn);
        made->setMovie(movie.get());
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

    TimelineHost timelineHost;
    std::vector<uint8_t> data;
    std::unique_ptr<ScriptPlayer> movie;
    std::vector<SObject*> nodes;
    ScriptHost* host = nullptr;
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

TEST_F(ScriptHostTest, BoundClassesAreConstructedAndBadBindingsAbortThePlayer)
{
    SCharacter* shape = character(2, SCharacter::kShape);
    ASSERT_TRUE(host->bindSymbolClass(movie.get(), shape, "lumen.display::Sprite"));
    SObject* placed = node(shape);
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

TEST_F(ScriptHostTest, AStubNamingNoCompiledBlockIsReportedAndNotLoaded)
{
    const uint8_t stub[24] = { 0, 0, 0, 0, 1, 2, 3 };
    EXPECT_FALSE(host->loadScriptBlock(movie.get(), stub, sizeof(stub), true));
    host->runPendingScripts();
    EXPECT_TRUE(traced("VerifyError"));
}

} // namespace
} // namespace tapestry
