// The older model's display classes in a running player: a player with the platform API's core
// serves the MovieClip and filter routines through its class table.

#include "runtime/classic/Conversions.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/movie/SObject.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/classic/NativeCallHarness.h"

namespace tapestry {
namespace {

constexpr uint32_t kMovieClipClass = 900;
constexpr uint32_t kDropShadowClass = 1101;
constexpr uint32_t kBlurClass = 1102;
constexpr uint32_t kColorTransformClass = 1105;
constexpr int32_t kScriptDepth = 16384;

class PlayerClassicDisplayClasses : public test::PlayerCoreTest {
protected:
    PlayerClassicDisplayClasses() { makeRemoteContext(); }
    ~PlayerClassicDisplayClasses() override
    {
        if (clip) {
            releaseClipPeer(*classic, clip);
            clip->destroy();
        }
    }
    ScriptAtom num(double value)
    {
        ScriptAtom atom;
        atom.setNumber(*classic, value);
        return atom;
    }
    double numberOf(ScriptAtom value) { return scriptAtomToNumber(*classic, value); }

    ClassicPlayer* classic = player.classicPlayer();
    test::NativeCallHarness harness { *classic };
    SObject* clip = nullptr;
};

TEST_F(PlayerClassicDisplayClasses, FilterObjectsMadeThroughThePlayersClassTableAnswerTheirProperties)
{
    ASSERT_NE(classic, nullptr);
    ScriptObject* shadow = ScriptObject::newScriptObject(*classic, 0);
    harness.construct(kDropShadowClass, 0, { num(10), num(450) }, shadow);
    EXPECT_EQ(numberOf(harness.call(kDropShadowClass, 1, shadow)), 10) << "distance";
    EXPECT_NEAR(numberOf(harness.call(kDropShadowClass, 3, shadow)), 90, 1e-9) << "angle";
    ScriptObject* blur = ScriptObject::newScriptObject(*classic, 0);
    harness.construct(kBlurClass, 0, { num(12) }, blur);
    EXPECT_EQ(numberOf(harness.call(kBlurClass, 1, blur)), 12) << "blurX";
    // A shadow getter on a blur leaves the result undefined.
    EXPECT_TRUE(harness.call(kDropShadowClass, 1, blur).isUndefined());
    ScriptObject* colour = ScriptObject::newScriptObject(*classic, 0);
    harness.construct(kColorTransformClass, 0, {}, colour);
    harness.call(kColorTransformClass, 118, colour, { num(0x336699) });
    EXPECT_EQ(numberOf(harness.call(kColorTransformClass, 111, colour)), 0x33) << "redOffset";
    EXPECT_EQ(numberOf(harness.call(kColorTransformClass, 103, colour)), 0) << "redMultiplier";
    // Every display-layer class has its routine in the player, the Stage and drawing classes included.
    for (uint32_t number : { 666u, 900u, 901u, 1101u, 1110u, 1112u, 1105u, 1106u })
        EXPECT_NE(classic->displayClassRoutine(number), nullptr) << number;
}

TEST_F(PlayerClassicDisplayClasses, MovieClipRoutinesActOnTheNodesOfThePlayer)
{
    ASSERT_NE(classic, nullptr);
    clip = SObject::create(&player);
    clip->setDepth(kScriptDepth + 7);
    ScriptObject* self = clipPeerOf(*classic, clip, true);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(numberOf(harness.call(kMovieClipClass, 10, self)), 7) << "script depth";
    harness.call(kMovieClipClass, 201, self, { num(3.7) });
    EXPECT_EQ(clip->tabIndex(), 3);
    EXPECT_EQ(numberOf(harness.call(kMovieClipClass, 200, self)), 3);
}

} // namespace
} // namespace tapestry
