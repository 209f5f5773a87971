// The older model's Button and Video classes in a running player: the script peers of button and
// video nodes, through the player's class table.

#include "runtime/classic/Conversions.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/NetStreamDispatcher.h"
#include "runtime/render/raster/SRECT.h"
#include "runtime/rtmp/StreamConnection.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/classic/NativeCallHarness.h"
#include "tests/runtime/netstream/NetStreamTestSupport.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace tapestry {
namespace classic_button_video_test {
namespace {

constexpr uint32_t kButtonClass = 105;
constexpr uint32_t kVideoClass = 667;
// The offset between a node's depth and the depth script sees: a node at 16384 reports 0.
constexpr int32_t kScriptDepth = 16384;

class ClassicButtonVideo : public test::PlayerCoreTest {
protected:
    ClassicButtonVideo() { makeRemoteContext(); }
    // Each peer is released before its node is destroyed. The characters are members, so they go
    // after this body has run and no node outlives the character it points to.
    ~ClassicButtonVideo() override
    {
        for (SObject* node : nodes) {
            releaseClipPeer(*classic, node);
            node->destroy();
        }
    }
    // A node of the character kind, with its peer constructed by the class.
    ScriptObject* construct(uint32_t classNumber, int32_t type, ScriptPlayer* movie = nullptr)
    {
        // Nodes point at their character, so each is allocated on its own: growth of the vector
        // moves the owning pointers and leaves the characters where they are.
        characters.push_back(std::make_unique<SCharacter>());
        SCharacter* character = characters.back().get();
        character->type = type;
        SObject* node = SObject::create(&player);
        node->setCharacter(character);
        // A movie passed in must outlive the node. A test with a local movie therefore has to
        // destroy the node itself, before the fixture's destructor would.
        if (movie)
            node->setMovie(movie);
        nodes.push_back(node);
        ScriptObject* peer = clipPeerOf(*classic, node, true);
        // The constructor, method 0, runs with the node's existing peer as receiver, so the peer
        // returned is the object the class set up.
        harness.construct(classNumber, 0, {}, peer);
        return peer;
    }
    SObject* nodeOf(ScriptObject* peer) { return static_cast<SObject*>(peer->getDisplayObject()); }
    ScriptAtom num(double value)
    {
        ScriptAtom atom;
        atom.setNumber(*classic, value);
        return atom;
    }
    std::string text(ScriptAtom value) { return test::atomText(*classic, value); }
    ScriptAtom on(bool value) { return ScriptAtom::fromBits(value ? ScriptAtom::kTrue : ScriptAtom::kFalse); }

    // Declared before harness, whose initialiser dereferences it; the player belongs to the base
    // and exists by then.
    ClassicPlayer* classic = player.classicPlayer();
    test::NativeCallHarness harness { *classic };
    std::vector<std::unique_ptr<SCharacter>> characters;
    std::vector<SObject*> nodes;
};

TEST_F(ClassicButtonVideo, AButtonReportsItsScriptDepthAndWholeTabIndex)
{
    ScriptObject* button = construct(kButtonClass, SCharacter::kButton);
    ASSERT_EQ(button->kind(), 3);
    struct Row {
        int32_t depth;
        const char* reads;
    };
    // The answer is the node's depth minus 16384, so a node at depth 0 reads -16384 and one at
    // 16389 reads 5. Depths below the offset are negative and not held to 0.
    for (const Row& row : { Row { kScriptDepth, "0" }, Row { 0, "-16384" }, Row { kScriptDepth + 5, "5" } }) {
        nodeOf(button)->setDepth(row.depth);
        EXPECT_EQ(text(harness.call(kButtonClass, 3, button)), row.reads) << row.depth;
    }
    EXPECT_TRUE(harness.call(kButtonClass, 1, button).isUndefined()) << "no tab index";
    // The fraction is dropped, so 3.7 reads back as 3. The string "12" set next is converted to a
    // number, and null takes the index away again.
    harness.call(kButtonClass, 2, button, { num(3.7) });
    EXPECT_EQ(text(harness.call(kButtonClass, 1, button)), "3");
    harness.call(kButtonClass, 2, button, { tapestry::stringAtom(*classic, "12") });
    EXPECT_EQ(nodeOf(button)->tabIndex(), 12);
    harness.call(kButtonClass, 2, button, { ScriptAtom::fromBits(ScriptAtom::kNull) });
    EXPECT_TRUE(harness.call(kButtonClass, 1, button).isUndefined());

    // The clips' blend mode, on the button's node.
    harness.call(kButtonClass, 11, button, { tapestry::stringAtom(*classic, "multiply") });
    EXPECT_EQ(text(harness.call(kButtonClass, 10, button)), "multiply");

    // A peer that is no Button, and a plain object, answer nothing.
    ScriptObject* video = construct(kVideoClass, SCharacter::kVideo);
    // The receiver here has a node and a peer, but of the Video kind, so having a node is not
    // enough to be taken for a Button.
    EXPECT_TRUE(harness.call(kButtonClass, 3, video).isUndefined());
    EXPECT_TRUE(harness.call(kButtonClass, 3, ScriptObject::newScriptObject(*classic, 0)).isUndefined());
}

TEST_F(ClassicButtonVideo, AButtonsScaleNineGridNeedsVersionEight)
{
    // The version is that of the node's movie. The second button gets no movie here and its grid
    // is accepted.
    ScriptPlayer movie7 { 7, false };
    ScriptObject* old = construct(kButtonClass, SCharacter::kButton, &movie7);
    ScriptObject* current = construct(kButtonClass, SCharacter::kButton);
    ScriptObject* rect = ScriptObject::newScriptObject(*classic, 0);
    SetMemberByName(rect, "x", num(1), 0);
    SetMemberByName(rect, "y", num(2), 0);
    SetMemberByName(rect, "width", num(10), 0);
    SetMemberByName(rect, "height", num(5), 0);
    EXPECT_TRUE(harness.call(kButtonClass, 5, current, { objectAtom(rect) }).isUndefined());
    // The grid is stored in twips, 20 to the pixel, as edges and not as a size: x runs from 1 * 20
    // = 20 to (1 + 10) * 20 = 220, and y from 2 * 20 = 40 to (2 + 5) * 20 = 140.
    const SRECT& grid = nodeOf(current)->scale9Grid();
    EXPECT_EQ(grid.xmin, 20);
    EXPECT_EQ(grid.xmax, 220);
    EXPECT_EQ(grid.ymin, 40);
    EXPECT_EQ(grid.ymax, 140);
    harness.call(kButtonClass, 5, old, { objectAtom(rect) });
    EXPECT_TRUE(nodeOf(old)->scale9Grid().isEmpty());
    // The node goes before its movie.
    SObject* oldNode = nodeOf(old);
    // movie7 is a local and ends before the fixture's destructor runs. Taking the node off the
    // list keeps that destructor from destroying it a second time.
    releaseClipPeer(*classic, oldNode);
    nodes.erase(std::find(nodes.begin(), nodes.end(), oldNode));
    oldNode->destroy();
}

TEST_F(ClassicButtonVideo, AVideosCharacterFlagsHoldSmoothingAndAClampedDeblockingLevel)
{
    ScriptObject* video = construct(kVideoClass, SCharacter::kVideo);
    ASSERT_EQ(video->kind(), 17);
    // A reference into the character, so the 1 written next is what the class reads: it makes
    // smoothing start as true.
    uint8_t& flags = nodeOf(video)->character()->kind.video.flags;
    flags = 1;
    struct Row {
        double set;
        const char* reads;
    };
    // Levels are held to 0 to 7 and lose their fraction: 9 becomes 7, -1 becomes 0 and 3.9 becomes
    // 3.
    for (const Row& row : { Row { 9, "7" }, Row { -1, "0" }, Row { 3.9, "3" }, Row { 7, "7" } }) {
        harness.call(kVideoClass, 39, video, { num(row.set) });
        EXPECT_EQ(text(harness.call(kVideoClass, 38, video)), row.reads) << row.set;
    }
    EXPECT_EQ(text(harness.call(kVideoClass, 36, video)), "true") << "the deblocking bits leave smoothing alone";
    // Smoothing is on already, so this shows just that true does not switch it off. Passing false
    // does clear it, and the last call shows that true cannot bring it back.
    harness.call(kVideoClass, 37, video, { on(true) });
    EXPECT_EQ(text(harness.call(kVideoClass, 36, video)), "true");
    harness.call(kVideoClass, 37, video, { on(false) });
    EXPECT_EQ(text(harness.call(kVideoClass, 36, video)), "false");
    harness.call(kVideoClass, 37, video, { on(true) });
    EXPECT_EQ(text(harness.call(kVideoClass, 36, video)), "false") << "true leaves the bit as it is";
    // Without a picture or a stream the size is unknown.
    EXPECT_TRUE(harness.call(kVideoClass, 32, video).isUndefined());
    EXPECT_TRUE(harness.call(kVideoClass, 34, video).isUndefined());
    // A Video method on a plain peer does nothing.
    ScriptObject* plain = clipPeerOf(*classic, SObject::create(&player), true);
    // This node was not made by construct, so it is listed by hand for the destructor to destroy.
    nodes.push_back(nodeOf(plain));
    EXPECT_TRUE(harness.call(kVideoClass, 36, plain).isUndefined());
}

TEST_F(ClassicButtonVideo, TheSameStreamAttachedTwiceAttachesOnceAndNullDetaches)
{
    nstest::TestStreamPlayer streamPlayer;
    StreamConnection connection(true, "null");
    NetStreamCore stream(&streamPlayer, classic, &connection, nullptr);
    ScriptObject* streamObject = ScriptObject::newScriptObject(*classic, 0);
    // The kind marks the object as a stream, and the native data leads to the core. The core is a
    // local here, so the object merely points at it.
    streamObject->setKind(kStreamObjectKind);
    streamObject->setNativeData(&stream);

    ScriptObject* video = construct(kVideoClass, SCharacter::kVideo);
    harness.call(kVideoClass, 1, video, { objectAtom(streamObject) });
    ASSERT_EQ(stream.videoOutputs.size(), 1u);
    // Cleared by hand so that a second attachment would show as a new change; the size of the list
    // is not what tells.
    stream.videoOutputsChanged = false;
    harness.call(kVideoClass, 1, video, { objectAtom(streamObject) });
    EXPECT_FALSE(stream.videoOutputsChanged) << "attached once";
    // With a stream attached, the video's width and height are read from the stream.
    stream.videoWidth = 320;
    stream.videoHeight = 240;
    EXPECT_EQ(text(harness.call(kVideoClass, 32, video)), "320");
    EXPECT_EQ(text(harness.call(kVideoClass, 34, video)), "240");
    // An object that is no source changes nothing; null detaches.
    harness.call(kVideoClass, 1, video, { objectAtom(ScriptObject::newScriptObject(*classic, 0)) });
    EXPECT_EQ(stream.videoOutputs.size(), 1u);
    harness.call(kVideoClass, 1, video, { ScriptAtom::fromBits(ScriptAtom::kNull) });
    EXPECT_TRUE(stream.videoOutputs.empty());

    // A node that goes takes its attachment with it.
    harness.call(kVideoClass, 1, video, { objectAtom(streamObject) });
    ASSERT_EQ(stream.videoOutputs.size(), 1u);
    // Releasing the peer must drop the attachment, since the stream is a local and goes before the
    // fixture destroys the node.
    releaseClipPeer(*classic, nodeOf(video));
    EXPECT_TRUE(stream.videoOutputs.empty());
    // The script object outlives the stream, so its pointer is cleared while the stream still
    // exists.
    streamObject->setNativeData(nullptr);
}

} // namespace
} // namespace classic_button_video_test
} // namespace tapestry
