#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundMix.h"
#include "runtime/movie/ActionList.h"
#include "runtime/movie/ButtonStates.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/DisplayRenderer.h"
#include "runtime/movie/NearSearch.h"
#include "runtime/movie/NodeScriptObject.h"
#include "runtime/movie/PlaceRecord.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/movie/TimelineLists.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/render/bitmaps/BlurFilter.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/FilterList.h"
#include "runtime/render/raster/SPOINT.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/support/TestPlayer.h"
#include "tests/support/TestRasterHost.h"
#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/TagBody.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tapestry {
namespace {

using moviefile::MovieFile;
using moviefile::TagBody;

// 16-bit stereo PCM at 44 kHz.
constexpr uint8_t kPcm = 3 << 4 | 3 << 2 | 2 | 1;
constexpr uint16_t kButtonId = 5;
constexpr uint16_t kMenuButtonId = 6;
constexpr uint16_t kShapeId = 7;
constexpr uint16_t kFilteredButtonId = 8;
constexpr uint16_t kKeyButtonId = 9;

class ButtonHost final : public TimelineHost {
public:
    SoundMix* soundMix() override { return &mix; }
    ActionList* actionList() override { return &actions; }
    SecurityContext* securityContextOf(ScriptThread&) override { return reinterpret_cast<SecurityContext*>(this); }
    SoundMix mix;
    ActionList actions;
};

class ViewHost final : public StageHost {
public:
    bool hasViewClient() override { return true; }
};

// A script-side object with an "enabled" property, or a script-side button.
class ButtonObject : public tbgc::RCObject, public NodeScriptObject {
public:
    void unbindNode() override { }
    bool getBoolProperty(const char* name, bool defaultValue) const override
    {
        return std::string(name) == "enabled" ? enabled : defaultValue;
    }
    bool isSimpleButton() const override { return simple; }
    void showButtonState(int32_t state) override { shown.push_back(state); }
    bool enabled = true;
    bool simple = false;
    std::vector<int32_t> shown;
};

// DefineButton2: a record shown up and over, one shown down, and one condition record per
// transition type whose single action byte is 0x40 plus the type.
std::vector<uint8_t> button2Body(uint16_t id, uint8_t flags)
{
    TagBody records;
    records.u8(0x03).u16(kShapeId).u16(1).u8(0).u8(0);
    records.u8(0x04).u16(kShapeId).u16(2).u8(0).u8(0);
    records.u8(0);
    std::vector<uint8_t> recordBytes = records.take();
    TagBody body;
    body.u16(id).u8(flags).u16(static_cast<uint16_t>(2 + recordBytes.size())).bytes(recordBytes);
    for (int type = 0; type < 9; ++type)
        body.u16(type == 8 ? 0 : 6).u16(static_cast<uint16_t>(1u << type)).u8(static_cast<uint8_t>(0x40 + type)).u8(0);
    return body.take();
}

// DefineButton2 with a release record (action byte 0x43) and a key record for 'k' (action 0x54): the
// key code in the upper seven bits of the second condition byte.
std::vector<uint8_t> keyButtonBody(uint16_t id)
{
    TagBody records;
    records.u8(0x0f).u16(kShapeId).u16(1).u8(0).u8(0);
    records.u8(0);
    std::vector<uint8_t> recordBytes = records.take();
    TagBody body;
    body.u16(id).u8(0).u16(static_cast<uint16_t>(2 + recordBytes.size())).bytes(recordBytes);
    body.u16(6).u16(1u << 3).u8(0x43).u8(0);
    body.u16(0).u16(static_cast<uint16_t>(('k' << 1) << 8)).u8(0x54).u8(0);
    return body.take();
}

// Clip actions that queue nothing and answer for a key press of one code.
class KeyClipActions final : public ClipActionHolder {
public:
    int32_t runClipActions(uint32_t event, int32_t argument, bool, ActionList*) override
    {
        fired.push_back(argument);
        return event == 0x20000 && argument == 'j' ? 1 : 0;
    }
    uint32_t events() const override { return 0x20000; }
    std::vector<int32_t> fired;
};

// A blur of 2 and a glow, in that order or the other.
void writeFilters(TagBody& body, bool blurFirst)
{
    auto blur = [&body] { body.u8(1).u32(0x20000).u32(0x20000).u8(1 << 3); };
    auto glow = [&body] { body.u8(2).rgba(0xffff0000).u32(0x60000).u32(0x60000).u16(512).u8(0x20 | 1); };
    body.u8(2);
    if (blurFirst) {
        blur();
        glow();
    } else {
        glow();
        blur();
    }
}

// DefineButton2 whose up record and down record carry filter lists (record flag 0x10): the same two
// filters in opposite orders.
std::vector<uint8_t> filteredButtonBody(uint16_t id)
{
    TagBody records;
    records.u8(0x11).u16(kShapeId).u16(1).u8(0).u8(0);
    writeFilters(records, true);
    records.u8(0x14).u16(kShapeId).u16(2).u8(0).u8(0);
    writeFilters(records, false);
    records.u8(0);
    std::vector<uint8_t> recordBytes = records.take();
    TagBody body;
    body.u16(id).u8(0).u16(0).bytes(recordBytes);
    return body.take();
}

// Answers pointer queries by the cached bounds of the root's children: the last one holding the
// point is hit; the others offer the point of their bounds nearest to it.
class BoundsRenderer final : public DisplayRenderer {
public:
    void updateBounds(DisplayList&) override { }
    void renderTree(DisplayList&, RRaster&) override { }
    void globalBounds(SObject&, SRECT& out) override { out.setEmpty(); }
    SObject* findMouseTarget(DisplayList& list, const SPOINT& p, NearSearch* search) override
    {
        SObject* hit = nullptr;
        for (SObject* n = list.getRoot()->firstChild(); n; n = n->nextSibling()) {
            const SRECT& b = n->boundsCache();
            if (b.isEmpty())
                continue;
            SPOINT nearest { std::clamp(p.x, b.xmin, b.xmax), std::clamp(p.y, b.ymin, b.ymax) };
            if (nearest.x == p.x && nearest.y == p.y) {
                hit = n;
            } else if (search) {
                NearCandidate candidate(p, search->limit);
                candidate.consider(nearest);
                search->offer(n, candidate);
            }
        }
        return hit;
    }
    SObject* hitTestPoint(DisplayList& list, const SPOINT& p) override { return findMouseTarget(list, p, nullptr); }
};

class ButtonTrackingTest : public ::testing::Test {
protected:
    ButtonTrackingTest()
    {
        MovieFile file(8, SRECT { 0, 2000, 0, 2000 }, 24);
        std::vector<uint8_t> samples(16, 0);
        // Sounds 10 to 13: the sample count tells them apart.
        for (uint16_t id = 10; id < 14; ++id)
            file.tags().tag(kDefineSound, moviefile::defineSoundBody(id, kPcm, 100 + id, samples));
        file.tags().tag(kDefineShape, TagBody().u16(kShapeId).rect(SRECT { 0, 20, 0, 20 }).u8(0).u8(0).u8(0).take());
        file.tags().tag(kDefineButton2, button2Body(kButtonId, 0));
        file.tags().tag(kDefineButton2, button2Body(kMenuButtonId, 1));
        file.tags().tag(kDefineButton2, filteredButtonBody(kFilteredButtonId));
        file.tags().tag(kDefineButton2, keyButtonBody(kKeyButtonId));
        // Entries 0 to 3 play sounds 10 to 13.
        TagBody sounds;
        sounds.u16(kButtonId);
        for (uint16_t id = 10; id < 14; ++id)
            sounds.u16(id).u8(0);
        file.tags().tag(kDefineButtonSound, sounds.take());
        file.tags().end();
        m_bytes = file.serialize();
        movie = std::make_unique<ScriptPlayer>(&player);
        movie->setHost(&host);
        movie->attachToLists(&lists);
        movie->pushData(m_bytes.data(), static_cast<int32_t>(m_bytes.size()), true);
        while (movie->parseTags() == ScriptThread::kTagHandled) { }
        stage->mainSurface()->resetBounds();
    }
    ~ButtonTrackingTest() override
    {
        for (SObject* n : m_nodes) {
            // Children placed by button states go first.
            for (SObject* c = n->firstChild(); c; c = c->nextSibling())
                c->destroy();
            n->destroy();
        }
        delete stage;
        movie.reset();
    }

    SObject* button(uint16_t id, SRECT bounds = SRECT { 0, 100, 0, 100 })
    {
        SObject* n = node(bounds);
        n->setCharacter(movie->findCharacter(id));
        n->setMovie(movie.get());
        return n;
    }
    SObject* node(SRECT bounds)
    {
        SObject* n = SObject::create(&player);
        m_nodes.push_back(n);
        n->setVisible(true);
        n->setBoundsCache(bounds);
        SObject::insertChild(n, stage->getRoot(), stage->getRoot()->firstChild() ? 1 << 20 : 0, false);
        return n;
    }
    // The action bytes queued since the last call, as transition types.
    std::vector<int> takeActions()
    {
        std::vector<int> types;
        size_t index = 0;
        for (ActionRecord* r = host.actions.head(); r; r = r->next, ++index) {
            if (index >= m_actionsTaken)
                types.push_back(r->hasActionData() ? r->actionData()[0] - 0x40 : -1);
        }
        m_actionsTaken = index;
        return types;
    }
    // The sounds started so far, by id.
    std::vector<int> soundsPlayed()
    {
        std::vector<int> ids;
        for (const SoundMix::Entry& entry : host.mix.channels())
            ids.push_back(static_cast<int>(entry.channel->format.sampleCount) - 100);
        return ids;
    }

    tbgc::test::GCFixture f;
    ASyncManager registry;
    test::TestPlayer player { &registry, f.gc };
    ButtonHost host;
    TimelineLists lists;
    std::unique_ptr<ScriptPlayer> movie;
    tapestry::testing::TestRasterHost rasterHost;
    ViewHost viewHost;
    DisplayList* stage = new DisplayList(&player, &rasterHost, &viewHost);

private:
    std::vector<uint8_t> m_bytes;
    std::vector<SObject*> m_nodes;
    size_t m_actionsTaken = 0;
};

// A key press runs the first key action for its code: a button's key condition record, else the
// key-press clip actions of a clip that acts as a button; other codes find none.
TEST_F(ButtonTrackingTest, KeyPressesRunTheKeyActionsOfButtonsAndClips)
{
    button(kKeyButtonId);
    SObject* clip = node(SRECT { 200, 300, 0, 100 });
    SCharacter sprite {};
    sprite.type = SCharacter::kSprite;
    clip->setCharacter(&sprite);
    clip->setMovie(movie.get());
    clip->setThread(new ScriptThread(&player));
    KeyClipActions keyActions;
    clip->thread()->setClipActionHolder(&keyActions);
    ASSERT_TRUE(clip->wantsButtonEvents());

    EXPECT_TRUE(stage->runButtonKeyActions('k'));
    EXPECT_EQ(takeActions(), (std::vector<int> { 0x14 }));
    EXPECT_TRUE(keyActions.fired.empty()) << "the button took the key first";
    EXPECT_TRUE(stage->runButtonKeyActions('j'));
    EXPECT_EQ(keyActions.fired, (std::vector<int32_t> { 'j' }));
    EXPECT_FALSE(stage->runButtonKeyActions('x'));
    EXPECT_TRUE(takeActions().empty());
    clip->thread()->setClipActionHolder(nullptr);
}

// What the older model heard of focus changes: "<clip>.<handler>(<argument>)" for the clips' focus
// handlers and "Selection.<event>(<old>,<new>)" for the listeners, a clip named by its node.
std::vector<std::string> g_focusLog;
std::map<const void*, std::string> g_focusNames;
// A clip the handlers take away from the older model (its peer released), when set.
SObject* g_focusVictim = nullptr;
std::string focusNameOf(ScriptAtom value)
{
    if (value.unboxed().bits() == ScriptAtom::kNull)
        return "null";
    auto found = g_focusNames.find(value.toScriptThread());
    return found == g_focusNames.end() ? "?" : found->second;
}
void logFocusHandler(NativeCallInfo* info, const char* handler)
{
    g_focusLog.push_back(
        focusNameOf(info->thisAtom) + "." + handler + "(" + (info->argc > 0 ? focusNameOf(info->args[0]) : "") + ")");
    if (g_focusVictim)
        releaseClipPeer(*info->player, std::exchange(g_focusVictim, nullptr));
}
void logKillFocus(NativeCallInfo* info) { logFocusHandler(info, "onKillFocus"); }
void logSetFocus(NativeCallInfo* info) { logFocusHandler(info, "onSetFocus"); }
void logSelectionBroadcast(NativeCallInfo* info)
{
    if (info->argc == 3)
        g_focusLog.push_back("Selection." + utf8TextOf(info->args[0]) + "(" + focusNameOf(info->args[1]) + ","
            + focusNameOf(info->args[2]) + ")");
}

// The older model hears a change of the stage focus before the focus is stored: the old focus's
// "onKillFocus" with the new one, the new focus's "onSetFocus" with the old one, then the Selection
// listeners with both. A new focus a handler took away leaves no focus.
TEST_F(ButtonTrackingTest, FocusChangesReachTheOlderModelsFocusHandlersAndSelectionListeners)
{
    ClassicPlayer& classic = *player.classicPlayer();
    SecurityContext* context = player.securityContexts().getContextForUrl("http://focus.example/m.swf", 8);
    SecurityContextScope scope(player.securityContexts(), context);
    ScriptObject* global = getGlobalObject(classic, true);
    ASSERT_NE(global, nullptr);
    ScriptObject* selection = ScriptObject::newScriptObject(classic, 0);
    addNativeFunction(classic, selection, "broadcastMessage", &logSelectionBroadcast, 0);
    SetMemberByName(global, "Selection", objectAtom(selection), 0);
    g_focusNames.clear();
    g_focusLog.clear();
    auto clip = [&](const char* name, SRECT bounds) {
        SObject* n = node(bounds);
        n->setMovie(movie.get());
        g_focusNames[n] = name;
        ClipScriptObject* peer = clipPeerOf(classic, n, true);
        addNativeFunction(classic, peer, "onKillFocus", &logKillFocus, 0);
        addNativeFunction(classic, peer, "onSetFocus", &logSetFocus, 0);
        return n;
    };
    SObject* a = clip("a", SRECT { 0, 100, 0, 100 });
    SObject* b = clip("b", SRECT { 200, 300, 0, 100 });
    SObject* c = clip("c", SRECT { 400, 500, 0, 100 });

    stage->setFocus(a, nullptr);
    stage->setFocus(b, nullptr);
    stage->setFocus(b, nullptr);
    EXPECT_EQ(stage->focusedObject, b);
    EXPECT_EQ(g_focusLog,
        (std::vector<std::string> { "a.onSetFocus(null)", "Selection.onSetFocus(null,a)", "a.onKillFocus(b)",
            "b.onSetFocus(a)", "Selection.onSetFocus(a,b)" }));
    g_focusLog.clear();
    g_focusVictim = c;
    stage->setFocus(c, nullptr);
    EXPECT_EQ(stage->focusedObject, nullptr);
    EXPECT_EQ(g_focusLog, (std::vector<std::string> { "b.onKillFocus(c)", "Selection.onSetFocus(b,null)" }));
    SetMemberByName(global, "Selection", ScriptAtom::fromBits(ScriptAtom::kUndefined), 0);
}

TEST_F(ButtonTrackingTest, PressAndReleaseRunTransitionsZeroTwoThreeWithSoundsOneTwoThree)
{
    SObject* b = button(kButtonId);
    ASSERT_EQ(b->kind(), SCharacter::kButton);
    EXPECT_TRUE(stage->updateButtonTracking(b, false, false));
    EXPECT_EQ(b->buttonState(), 2);
    EXPECT_TRUE(stage->updateButtonTracking(b, true, false));
    EXPECT_EQ(b->buttonState(), 3);
    // Holding still while pressed changes nothing.
    EXPECT_FALSE(stage->updateButtonTracking(b, true, false));
    EXPECT_TRUE(stage->updateButtonTracking(b, false, false));
    EXPECT_EQ(b->buttonState(), 2);
    EXPECT_EQ(takeActions(), (std::vector<int> { 0, 2, 3 }));
    EXPECT_EQ(soundsPlayed(), (std::vector<int> { 11, 12, 13 }));
    // Button sounds take the player's button sound transform (SimpleButton.soundTransform).
    for (const SoundMix::Entry& entry : host.mix.channels())
        EXPECT_EQ(entry.channel->ownerTransform, &player.buttonSoundTransform().volume);
    EXPECT_EQ(stage->tracker(0).button, b);
    EXPECT_EQ(stage->tracker(0).state, 2);
    EXPECT_EQ(stage->tracker(0).parentKey, ButtonTracker::keyOf(stage->getRoot()));
    EXPECT_FALSE(player.abortRequested());
}

// Counts the "click" mouse events.
class ClickCounter final : public PlayerBroadcasts, public PointerEventDispatch {
public:
    explicit ClickCounter(int& clicks)
        : m_clicks(clicks)
    {
    }
    PointerEventDispatch& pointerEvents() override { return *this; }
    bool dispatchMouseEvent(
        tbgc::RCObject*, const char* type, double, double, int32_t, bool, tbgc::RCObject*, bool) override
    {
        m_clicks += std::string(type) == "click" ? 1 : 0;
        return false;
    }

private:
    int& m_clicks;
};

TEST_F(ButtonTrackingTest, EnterOnTheFocusedButtonRunsItsDownAndUpActionsAndSendsOneClick)
{
    int clicks = 0;
    player.setBroadcasts(std::make_unique<ClickCounter>(clicks));
    SObject* b = button(kButtonId);
    b->setScriptObject(new (f.gc) ButtonObject());
    stage->tabToNext(false, nullptr);
    ASSERT_EQ(stage->tabFocus(), b);
    // The focus highlights the button: its roll-over.
    EXPECT_EQ(takeActions(), (std::vector<int> { 0 }));
    EXPECT_EQ(stage->lastButtonState, -1);
    EXPECT_TRUE(stage->pressFocusedButton());
    EXPECT_EQ(takeActions(), (std::vector<int> { 2, 3 }));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(b->buttonState(), 2);
    EXPECT_EQ(stage->tabFocus(), b);
    // A focused sprite that is not in button mode is not pressed.
    SCharacter spriteCharacter {};
    spriteCharacter.type = SCharacter::kSprite;
    SObject* sprite = node(SRECT { 200, 300, 0, 100 });
    sprite->setCharacter(&spriteCharacter);
    stage->setFocusRect(sprite, SRECT { 200, 300, 0, 100 });
    EXPECT_FALSE(stage->pressFocusedButton());
    EXPECT_TRUE(takeActions().empty());
    EXPECT_EQ(clicks, 1);
    stage->setFocusRect(nullptr, SRECT::empty());
    sprite->setCharacter(nullptr);
}

TEST_F(ButtonTrackingTest, ReleaseOutsideRunsTwoFourSixAndPlaysEntryZero)
{
    SObject* b = button(kButtonId);
    stage->updateButtonTracking(b, false, false);
    stage->updateButtonTracking(b, true, false);
    EXPECT_TRUE(stage->updateButtonTracking(nullptr, true, false));
    EXPECT_EQ(b->buttonState(), 4);
    // Back over it while still down, out again, then released outside.
    EXPECT_TRUE(stage->updateButtonTracking(b, true, false));
    EXPECT_TRUE(stage->updateButtonTracking(nullptr, true, false));
    EXPECT_TRUE(stage->updateButtonTracking(nullptr, false, false));
    EXPECT_EQ(b->buttonState(), 1);
    EXPECT_EQ(takeActions(), (std::vector<int> { 0, 2, 4, 5, 4, 6 }));
    EXPECT_EQ(soundsPlayed(), (std::vector<int> { 11, 12, 10 }));
    EXPECT_EQ(stage->tracker(0).button, nullptr);
    EXPECT_EQ(stage->tracker(0).state, 1);
}

TEST_F(ButtonTrackingTest, MenuButtonsTakeTheMenuTransitions)
{
    SObject* menu = button(kMenuButtonId);
    ASSERT_TRUE(menu->isTrackAsMenu());
    // Entered with the pointer already down.
    EXPECT_TRUE(stage->updateButtonTracking(menu, true, false));
    EXPECT_EQ(menu->buttonState(), 3);
    // Left while down: back to idle at once.
    EXPECT_TRUE(stage->updateButtonTracking(nullptr, true, false));
    EXPECT_EQ(menu->buttonState(), 1);
    EXPECT_EQ(takeActions(), (std::vector<int> { 7, 8 }));
}

TEST_F(ButtonTrackingTest, LeavingOneButtonForAnotherRunsBothInOneCall)
{
    SObject* a = button(kButtonId, SRECT { 0, 100, 0, 100 });
    SObject* b = button(kButtonId, SRECT { 200, 300, 0, 100 });
    stage->updateButtonTracking(a, false, false);
    takeActions();
    EXPECT_TRUE(stage->updateButtonTracking(b, false, false));
    EXPECT_EQ(takeActions(), (std::vector<int> { 1, 0 }));
    EXPECT_EQ(a->buttonState(), 1);
    EXPECT_EQ(b->buttonState(), 2);
    EXPECT_EQ(stage->tracker(0).button, b);
}

TEST_F(ButtonTrackingTest, DisabledButtonsStayUpAndRunNothing)
{
    SObject* b = button(kButtonId);
    auto* object = new (f.gc) ButtonObject();
    object->enabled = false;
    b->setScriptObject(object);
    stage->updateButtonTracking(b, false, false);
    stage->updateButtonTracking(b, true, false);
    EXPECT_TRUE(takeActions().empty());
    EXPECT_TRUE(soundsPlayed().empty());
    EXPECT_EQ(b->buttonState(), 1);
    EXPECT_EQ(stage->tracker(0).button, nullptr);
}

TEST_F(ButtonTrackingTest, ScriptButtonsSwapTheirStateObject)
{
    SObject* b = button(kButtonId);
    auto* object = new (f.gc) ButtonObject();
    object->simple = true;
    b->setScriptObject(object);
    stage->updateButtonTracking(b, false, false);
    stage->updateButtonTracking(b, true, false);
    stage->updateButtonTracking(nullptr, true, false);
    EXPECT_EQ(object->shown, (std::vector<int32_t> { 2, 3, 4 }));
    // The same state again is not shown again unless forced.
    EXPECT_EQ(SObject::setButtonState(&player, b, 4, 0), 0);
    EXPECT_EQ(SObject::setButtonState(&player, b, 4, 1), 1);
}

TEST_F(ButtonTrackingTest, AButtonPlacedAgainAtItsDepthInheritsTheTracker)
{
    SObject* b = button(kButtonId);
    b->setDepth(3);
    stage->updateButtonTracking(b, false, false);
    stage->updateButtonTracking(b, true, false);
    // The timeline replaces the node: the tracker lost it but still describes its place.
    stage->forgetObject(b);
    SObject* again = button(kButtonId);
    again->setDepth(3);
    EXPECT_EQ(stage->adoptTrackedButton(again), 3);
    EXPECT_EQ(stage->tracker(0).button, again);
    // Another depth or character starts idle.
    SObject* other = button(kMenuButtonId);
    other->setDepth(3);
    EXPECT_EQ(stage->adoptTrackedButton(other), 1);
    other->setCharacter(movie->findCharacter(kButtonId));
    other->setDepth(4);
    EXPECT_EQ(stage->adoptTrackedButton(other), 1);
}

TEST_F(ButtonTrackingTest, RemovingTheTrackedButtonResetsTheTracker)
{
    SObject* b = button(kButtonId);
    stage->updateButtonTracking(b, false, false);
    stage->forgetObject(b);
    EXPECT_FALSE(stage->updateButtonTracking(nullptr, false, false));
    EXPECT_EQ(stage->tracker(0).state, 1);
}

TEST_F(ButtonTrackingTest, OlderModelStatesPlaceAndRemoveTheirRecords)
{
    SObject* b = button(kButtonId);
    b->setDepth(10);
    auto depths = [&] {
        std::vector<int32_t> out;
        for (SObject* c = b->firstChild(); c; c = c->nextSibling())
            out.push_back(c->depth());
        return out;
    };
    EXPECT_EQ(SObject::setButtonState(&player, b, 1, 0), 1);
    EXPECT_EQ(depths(), (std::vector<int32_t> { 11 }));
    SObject* upChild = b->firstChild();
    // Over shows the same record: the child stays as it is.
    SObject::setButtonState(&player, b, 2, 0);
    EXPECT_EQ(b->firstChild(), upChild);
    SObject::setButtonState(&player, b, 3, 0);
    EXPECT_EQ(depths(), (std::vector<int32_t> { 12 }));
    EXPECT_EQ(b->firstChild()->character(), movie->findCharacter(kShapeId));
    SObject::setButtonState(&player, b, 0, 0);
    EXPECT_TRUE(depths().empty());
    EXPECT_FALSE(player.abortRequested());
}

// Records with filter lists give the children they place copies of those lists.
TEST_F(ButtonTrackingTest, ButtonRecordsGiveTheirChildrenTheirFilterLists)
{
    SObject* b = button(kFilteredButtonId);
    b->setDepth(10);
    EXPECT_EQ(SObject::setButtonState(&player, b, 1, 0), 1);
    ASSERT_NE(b->firstChild(), nullptr);
    const FilterList* up = b->firstChild()->filters();
    ASSERT_NE(up, nullptr);
    ASSERT_EQ(up->count, 2);
    EXPECT_EQ(up->first->typeId(), BitmapFilter::kBlur);
    EXPECT_EQ(up->last->typeId(), BitmapFilter::kGlow);
    EXPECT_EQ(static_cast<const BlurFilter*>(up->first)->blurX, 2.0);
    FilterList upCopy;
    upCopy.assign(*up);

    SObject::setButtonState(&player, b, 3, 0);
    ASSERT_NE(b->firstChild(), nullptr);
    EXPECT_EQ(b->firstChild()->depth(), 12);
    const FilterList* down = b->firstChild()->filters();
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(down->first->typeId(), BitmapFilter::kGlow);
    // The same filters in another order are another list.
    EXPECT_FALSE(down->equals(upCopy));
    SObject::setButtonState(&player, b, 0, 0);
    EXPECT_FALSE(player.abortRequested());
}

// A button placed on a timeline starts idle (no tracker describes it) and shows the idle state's
// records at once.
TEST_F(ButtonTrackingTest, APlacedOlderModelButtonShowsItsIdleState)
{
    SObject* parent = node(SRECT { 0, 100, 0, 100 });
    parent->setMovie(movie.get());
    PlaceRecord record;
    record.flags = PlaceRecord::kHasCharacter;
    record.character = movie->findCharacter(kButtonId);
    record.depth = 10;
    SObject* placed = DisplayListOperations::placeObject(&player, parent, record);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->buttonState(), 1);
    ASSERT_NE(placed->firstChild(), nullptr);
    EXPECT_EQ(placed->firstChild()->depth(), 11);
    EXPECT_EQ(placed->firstChild()->character(), movie->findCharacter(kShapeId));
    EXPECT_FALSE(player.abortRequested());
    for (SObject* c = placed->firstChild(); c; c = c->nextSibling())
        c->destroy();
}

TEST_F(ButtonTrackingTest, ButtonRecordsAreReadPerStateAndCutShortRecordsFail)
{
    SCharacter* character = movie->findCharacter(kButtonId);
    std::vector<std::pair<int, int>> seen;
    EXPECT_TRUE(readButtonRecords(character, 8, [&](const ButtonRecord& r) { seen.emplace_back(r.flags, r.depth); }));
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>> { { 3, 1 }, { 4, 2 } }));
    SCharacter cut = *character;
    cut.dataLength = 6;
    EXPECT_FALSE(readButtonRecords(&cut, 8, [](const ButtonRecord&) {}));
}

TEST_F(ButtonTrackingTest, PointerTargetsUseTheCacheAndPreferASmallButtonNearTheTouch)
{
    BoundsRenderer renderer;
    stage->setRenderer(&renderer);
    // Pixels to raster units: a factor of 2 unless the raster says otherwise.
    int32_t k = DisplayList::getRasterScale(stage);
    SObject* background = node(SRECT { 0, 400 * k, 0, 400 * k });
    SObject* small = button(kButtonId, SRECT { 105 * k, 115 * k, 100 * k, 110 * k });
    stage->setBoundsDirty(false);
    // A direct hit on the background 5 pixels from the small button.
    EXPECT_EQ(stage->findPointerTarget(SPOINT { 100, 105 }, 0), small);
    EXPECT_TRUE(stage->hitCacheValid());
    // Answered from the cache, even though the tree changed without telling it.
    small->setBoundsCache(SRECT::empty());
    EXPECT_EQ(stage->findPointerTarget(SPOINT { 100, 105 }, 0), small);
    // A different kind misses the cache.
    EXPECT_EQ(stage->findPointerTarget(SPOINT { 100, 105 }, 1), background);
    // Far from any button the background is the target; outside the surface there is none.
    EXPECT_EQ(stage->findPointerTarget(SPOINT { 300, 300 }, 0), background);
    EXPECT_EQ(stage->findPointerTarget(SPOINT { -1, 5 }, 0), nullptr);
    EXPECT_EQ(stage->objectAtPoint(SPOINT { 300, 300 }), background);
    // Without a renderer nothing is found.
    stage->setRenderer(nullptr);
    EXPECT_EQ(stage->objectAtPoint(SPOINT { 300, 300 }), nullptr);
}

} // namespace
} // namespace tapestry
