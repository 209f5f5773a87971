// SimpleButton in script: the four states a placed button builds from its character's records (depth
// order, the button's own character skipped), the up state shown as the button's only child, the
// state switch of the display list, a button made by script with the states it is given, and the
// player's button sound transform that every button shares; SoundTransform's pan.

#include "generated/api/ApiLibrary/Ids/SimpleButton.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/SoundTransform.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/MovieClipObject.h"
#include "runtime/api/natives/SimpleButtonObject.h"
#include "runtime/api/natives/SoundTransformObject.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/vm/core/AtomMakers.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/Tags.h"

#include <cmath>
#include <functional>
#include <set>

namespace tapestry {
namespace {

using moviefile::TagBody;
using mvmplus::Atom;

constexpr uint16_t kFirstSprite = 1;
constexpr uint16_t kSecondSprite = 2;
constexpr uint16_t kButtonId = 3;
constexpr uint16_t kShapeId = 4;

// DefineButton2 of records (state bits, character, depth), each with an empty matrix and colour
// transform, and no actions.
std::vector<uint8_t> buttonBody(const std::vector<std::tuple<uint8_t, uint16_t, uint16_t>>& records)
{
    TagBody list;
    for (const auto& [flags, id, depth] : records)
        list.u8(flags).u16(id).u16(depth).u8(0).u8(0);
    list.u8(0);
    std::vector<uint8_t> bytes = list.take();
    return TagBody().u16(kButtonId).u8(0).u16(0).bytes(bytes).take();
}

class SimpleButtonTest : public test::PlayerCoreTest {
protected:
    ~SimpleButtonTest() override
    {
        // Children first: the nodes the states made, then the holders and the buttons.
        std::set<SObject*> gone;
        std::function<void(SObject*)> destroy = [&](SObject* node) {
            if (!node || !gone.insert(node).second)
                return;
            for (SObject* child : children(node))
                destroy(child);
            node->destroy();
        };
        for (DisplayObject* state : replaced)
            destroy(state->node());
        for (SimpleButtonObject* button : buttons) {
            for (int32_t i = 0; i < SimpleButtonObject::kStateCount; ++i) {
                if (DisplayObject* state = button->state(static_cast<SimpleButtonObject::State>(i)))
                    destroy(state->node());
            }
            destroy(button->node());
        }
        movie.reset();
    }

    // A placed button of the records over two one-frame sprites.
    SimpleButtonObject* placedButton(const std::vector<std::tuple<uint8_t, uint16_t, uint16_t>>& records)
    {
        moviefile::MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
        moviefile::TagList empty;
        empty.showFrame().end();
        file.tags().tag(kDefineSprite, moviefile::defineSpriteBody(kFirstSprite, empty));
        file.tags().tag(kDefineSprite, moviefile::defineSpriteBody(kSecondSprite, empty));
        moviefile::defineRectangle(file.tags(), kShapeId, 200, 200, moviefile::FillStyle::solid(0xFF3FA34D));
        file.tags().tag(kDefineButton2, buttonBody(records));
        file.tags().showFrame().end();
        bytes = file.serialize();
        movie = std::make_unique<ScriptPlayer>(&player);
        movie->setHost(&host);
        movie->pushData(bytes.data(), static_cast<int32_t>(bytes.size()), true);
        while (movie->parseTags() == ScriptThread::kTagHandled) { }
        SObject* node = SObject::create(&player);
        node->setCharacter(movie->findCharacter(kButtonId));
        node->setMovie(movie.get());
        return construct(node);
    }
    SimpleButtonObject* construct(SObject* node, const std::vector<Atom>& arguments = {})
    {
        test::StackArguments stacked(mvmplus::undefinedAtom, arguments);
        mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::SimpleButton);
        stacked.setReceiver(cls->toAtom());
        Atom made = node ? DisplayObject::constructForNode(cls, node, stacked.argc(), stacked.argv())
                         : cls->construct(stacked.argc(), stacked.argv());
        SimpleButtonObject* button = SimpleButtonObject::fromAtom(made);
        hold(button->toAtom());
        buttons.push_back(button);
        return button;
    }
    // The node's children in order.
    static std::vector<SObject*> children(SObject* node)
    {
        std::vector<SObject*> list;
        for (SObject* child = node->firstChild(); child; child = child->nextSibling())
            list.push_back(child);
        return list;
    }
    static int32_t characterOf(DisplayObject* object) { return object->node()->character()->id; }
    DisplayObjectContainer* sprite()
    {
        mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::Sprite);
        Atom argv[1] = { cls->toAtom() };
        auto* made = dynamic_cast<DisplayObjectContainer*>(DisplayObject::fromAtom(cls->construct(0, argv)));
        hold(made->toAtom());
        sprites.push_back(made);
        return made;
    }

    TimelineHost host;
    std::vector<uint8_t> bytes;
    std::unique_ptr<ScriptPlayer> movie;
    std::vector<SimpleButtonObject*> buttons;
    std::vector<DisplayObjectContainer*> sprites;
    // States replaced by the test: their nodes (and their timelines) go before the movie's host.
    std::vector<DisplayObject*> replaced;
};

TEST_F(SimpleButtonTest, PlacedRecordsBuildTheStatesInDepthOrderSkippingTheButtonItself)
{
    SimpleButtonObject* button = placedButton({
        { 0x02, kFirstSprite, 2 },
        { 0x02, kSecondSprite, 1 },
        { 0x01, kButtonId, 3 }, // the button itself: skipped, the next record still read
        { 0x01, kFirstSprite, 4 },
        { 0x08, kSecondSprite, 1 },
    });
    auto* over = dynamic_cast<DisplayObjectContainer*>(button->state(SimpleButtonObject::kOver));
    ASSERT_NE(over, nullptr);
    ASSERT_EQ(over->numChildren(), 2);
    ASSERT_NE(over->childAt(0), nullptr);
    EXPECT_EQ(characterOf(over->childAt(0)), kSecondSprite);
    EXPECT_EQ(characterOf(over->childAt(1)), kFirstSprite);

    // A state of one object is that object; a state of none is an empty sprite.
    DisplayObject* up = button->state(SimpleButtonObject::kUp);
    ASSERT_NE(dynamic_cast<MovieClipObject*>(up), nullptr);
    EXPECT_EQ(characterOf(up), kFirstSprite);
    auto* down = dynamic_cast<DisplayObjectContainer*>(button->state(SimpleButtonObject::kDown));
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(down->numChildren(), 0);
    EXPECT_EQ(characterOf(button->state(SimpleButtonObject::kHitTest)), kSecondSprite);
    EXPECT_EQ(button->hitTestStateNode(), button->state(SimpleButtonObject::kHitTest)->node());

    // The up state is the button's only child; the display list's switch shows the over state.
    SObject* node = button->node();
    EXPECT_EQ(node->buttonState(), 1);
    EXPECT_EQ(children(node), std::vector<SObject*> { up->node() });
    SObject::setButtonState(&player, node, 2, 0);
    EXPECT_EQ(children(node), std::vector<SObject*> { over->node() });
    EXPECT_EQ(button->stateNode(2), over->node());
    // Out-down shows the over state too; setting the over state then shows the new one at once.
    SObject::setButtonState(&player, node, 4, 0);
    replaced.push_back(over);
    DisplayObjectContainer* replacement = sprite();
    button->setState(SimpleButtonObject::kOver, replacement);
    EXPECT_EQ(children(node), std::vector<SObject*> { replacement->node() });
}

// A state of a single shape is that shape's own script object; with a sprite beside it, both sit in
// a sprite made for the state.
TEST_F(SimpleButtonTest, AShapeRecordMakesAShapeObjectOfItsState)
{
    SimpleButtonObject* button = placedButton({
        { 0x01, kShapeId, 1 },
        { 0x02, kShapeId, 2 },
        { 0x02, kFirstSprite, 1 },
    });
    DisplayObject* up = button->state(SimpleButtonObject::kUp);
    ASSERT_NE(up, nullptr);
    EXPECT_TRUE(toplevel->apiClass(mvmplus::api::ClassNumber::Shape)->isInstance(up->toAtom()));
    EXPECT_EQ(characterOf(up), kShapeId);
    EXPECT_EQ(children(button->node()), std::vector<SObject*> { up->node() });
    auto* over = dynamic_cast<DisplayObjectContainer*>(button->state(SimpleButtonObject::kOver));
    ASSERT_NE(over, nullptr);
    ASSERT_EQ(over->numChildren(), 2);
    EXPECT_EQ(characterOf(over->childAt(0)), kFirstSprite);
    ASSERT_NE(over->childAt(1), nullptr);
    EXPECT_TRUE(toplevel->apiClass(mvmplus::api::ClassNumber::Shape)->isInstance(over->childAt(1)->toAtom()));
}

TEST_F(SimpleButtonTest, AButtonMadeByScriptShowsTheUpStateItIsGiven)
{
    DisplayObjectContainer* up = sprite();
    DisplayObjectContainer* over = sprite();
    SimpleButtonObject* button = construct(nullptr, { up->toAtom(), over->toAtom() });
    EXPECT_EQ(button->state(SimpleButtonObject::kUp), up);
    EXPECT_EQ(button->state(SimpleButtonObject::kOver), over);
    EXPECT_EQ(button->state(SimpleButtonObject::kDown), nullptr);
    ASSERT_NE(button->node(), nullptr);
    EXPECT_EQ(children(button->node()), std::vector<SObject*> { up->node() });
    // Changing the over state of a button that is up changes nothing shown.
    button->setState(SimpleButtonObject::kOver, sprite());
    EXPECT_EQ(children(button->node()), std::vector<SObject*> { up->node() });
    EXPECT_TRUE(button->useHandCursor());
    EXPECT_TRUE(button->enabled());
    EXPECT_TRUE(button->tabEnabled());
}

TEST_F(SimpleButtonTest, EveryButtonSharesThePlayersButtonSoundTransform)
{
    SimpleButtonObject* first = construct(nullptr);
    SimpleButtonObject* second = construct(nullptr);
    Atom identity = hold(get(first->toAtom(), "soundTransform"));
    for (const char* name : { "volume", "leftToLeft", "rightToRight" })
        EXPECT_EQ(number(identity, name), 1) << name;
    EXPECT_EQ(number(identity, "leftToRight"), 0);

    // Each value × 100, truncated: 0.257 is 25 percent and reads back 0.25.
    Atom transform = hold(PlayerCoreTest::construct(mvmplus::api::ClassNumber::SoundTransform,
        { mvmplus::numberAtom(core.get(), 0.257), mvmplus::numberAtom(core.get(), 0) }));
    toplevel->setPublicProperty(transform, "rightToLeft", mvmplus::numberAtom(core.get(), 0.5));
    toplevel->setPublicProperty(first->toAtom(), "soundTransform", transform);
    SoundTransformRecord record = player.buttonSoundTransform();
    EXPECT_EQ(record.volume, 25);
    EXPECT_EQ(record.rightToLeft, 50);
    EXPECT_EQ(record.leftToRight, 0);
    Atom seen = hold(get(second->toAtom(), "soundTransform"));
    EXPECT_NE(seen, transform);
    EXPECT_DOUBLE_EQ(number(seen, "volume"), 0.25);
    EXPECT_DOUBLE_EQ(number(seen, "rightToLeft"), 0.5);

    mvmplus::Exception* thrown
        = thrownBy([&] { toplevel->setPublicProperty(second->toAtom(), "soundTransform", mvmplus::nullObjectAtom); });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullParameter);
    EXPECT_EQ(player.buttonSoundTransform().volume, 25);
}

TEST_F(SimpleButtonTest, SoundTransformPanSpreadsTheChannelsBySquareRoots)
{
    Atom transform = hold(PlayerCoreTest::construct(mvmplus::api::ClassNumber::SoundTransform,
        { mvmplus::numberAtom(core.get(), 0.8), mvmplus::numberAtom(core.get(), 0.5) }));
    EXPECT_DOUBLE_EQ(number(transform, "volume"), 0.8);
    EXPECT_DOUBLE_EQ(number(transform, "leftToLeft"), std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(number(transform, "rightToRight"), std::sqrt(1.5));
    EXPECT_NEAR(number(transform, "pan"), 0.5, 1e-12);
    // Any cross weight reads as no pan.
    toplevel->setPublicProperty(transform, "leftToRight", mvmplus::numberAtom(core.get(), 0.1));
    EXPECT_EQ(number(transform, "pan"), 0);
    // NaN survives the plain accessors.
    toplevel->setPublicProperty(transform, "volume", mvmplus::numberAtom(core.get(), NAN));
    EXPECT_TRUE(std::isnan(number(transform, "volume")));
}

} // namespace
} // namespace tapestry
