// The view's key entries: keyDown, keyUp and the press (a prevented keyDown suppresses the press,
// text input to the stage focus, Escape leaving full screen, Tab moving the focus), the soft
// keyboard's events, and the stage's orientation and full-screen events.

#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayRenderer.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/stage/View.h"
#include "runtime/stage/ViewClient.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/runtime/player/ClassicListenerLog.h"
#include "tests/support/TestRasterHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tapestry::test {
namespace {

// A script object with a name and "tabEnabled" set.
class NamedObject final : public RecordingDisplayObject {
public:
    explicit NamedObject(std::string objectName)
        : name(std::move(objectName))
    {
    }
    bool getBoolProperty(const char* property, bool defaultValue) const override
    {
        // Every other property falls back to the caller's default, so these objects differ from
        // the base only in "tabEnabled".
        return std::string(property) == "tabEnabled" ? true : defaultValue;
    }
    std::string name;
};

// Gives "-" for null and for an object of another class, because the dynamic_cast yields null in
// both cases. The log methods can therefore name a target without checking it first.
std::string nameOf(tbgc::RCObject* object)
{
    auto* named = dynamic_cast<NamedObject*>(object);
    return named ? named->name : "-";
}

// Logs the key, text, stage and focus events the view sends; prevents keyDown and
// orientationChanging on request.
class KeyEventLog final : public PlayerBroadcasts {
public:
    explicit KeyEventLog(std::vector<std::string>& log)
        : m_log(log)
    {
    }
    // Writes "type:name:charCode/keyCode", for example "keyDown:field:97/65". The entry is written
    // before the answer is chosen, so a prevented keyDown still shows in the log. Only keyDown can
    // be answered with true; keyUp never is.
    bool dispatchKeyboardEvent(
        tbgc::RCObject* target, const char* type, bool, int32_t charCode, int32_t keyCode, int32_t, bool) override
    {
        m_log.push_back(
            std::string(type) + ":" + nameOf(target) + ":" + std::to_string(charCode) + "/" + std::to_string(keyCode));
        // Sets the flag in the middle of the dispatch, where a script handler would set it. With
        // updatePlayer null, or updateAfter left empty, no event asks for an update.
        if (updatePlayer && std::string(type) == updateAfter)
            updatePlayer->pointerSettings().updateAfterEvent = true;
        return preventKeyDown && std::string(type) == "keyDown";
    }
    // Answers true for each command, so the press that led here counts as used. Text arrives as
    // "textInput" with its character code, edit commands such as copy with code 0.
    bool dispatchInputCommand(tbgc::RCObject* target, const char* type, int32_t charCode) override
    {
        m_log.push_back(std::string(type) + ":" + nameOf(target) + ":" + std::to_string(charCode));
        return true;
    }
    bool dispatchFocusEvent(
        tbgc::RCObject* target, const char* type, bool, tbgc::RCObject*, int32_t, const char*) override
    {
        m_log.push_back(std::string(type) + ":" + nameOf(target));
        return false;
    }
    bool dispatchOrientationEvent(
        tbgc::RCObject*, const char* type, bool, const char* before, const char* after) override
    {
        m_log.push_back(std::string(type) + ":" + before + ">" + after);
        return preventOrientation;
    }
    void broadcastFullScreen(tbgc::RCObject* stage, bool fullScreen, bool) override
    {
        m_log.push_back("fullScreen:" + nameOf(stage) + (fullScreen ? ":on" : ":off"));
    }
    // Only the sprite named "field" wants the soft keyboard; the deactivation test depends on
    // "button" not wanting it.
    bool needsSoftKeyboard(tbgc::RCObject* object) override { return nameOf(object) == "field"; }
    // The entry reads "type:target<related:trigger:size", the size being the last two numbers of
    // the rectangle. Returning cancelable makes this log prevent whatever can be prevented, so the
    // caller's result shows which events were sent as cancelable.
    bool dispatchSoftKeyboardEvent(tbgc::RCObject*, const int32_t (&rect)[4], tbgc::RCObject* target, const char* type,
        bool cancelable, tbgc::RCObject* related, const char* trigger) override
    {
        m_log.push_back(std::string(type) + ":" + nameOf(target) + "<" + nameOf(related) + ":" + trigger + ":"
            + std::to_string(rect[2]) + "x" + std::to_string(rect[3]) + (cancelable ? ":cancelable" : ""));
        return cancelable;
    }
    bool preventKeyDown = false;
    // The key event whose handler asks for the screen to be updated at once (as updateAfterEvent does).
    std::string updateAfter;
    CorePlayer* updatePlayer = nullptr;
    bool preventOrientation = false;

private:
    std::vector<std::string>& m_log;
};

// Starts in full screen and remembers the last state the view asked for, so a test can read
// afterwards whether the view left it.
class SwitchedFullScreenClient final : public ViewClient {
public:
    using ViewClient::ViewClient;
    bool isFullScreen() override { return on; }
    void setFullScreen(bool fullScreen, bool) override { on = fullScreen; }
    bool on = true;
};

// Takes bounds straight from the cache that sprite() fills and draws nothing, so a test's
// rectangles reach the focus code as they were written.
class CacheBoundsRenderer final : public DisplayRenderer {
public:
    void updateBounds(DisplayList&) override { }
    void renderTree(DisplayList&, RRaster&) override { }
    void globalBounds(SObject& node, SRECT& out) override { out = node.boundsCache(); }
};

// Sets up a playing player with a View on a stage whose root is named "stage". Each test drives
// the view's entries and compares the shared log, in which the order of entries matters.
class ViewKeysTest : public DisplayNodeFixture {
protected:
    ViewKeysTest()
    {
        player.attachStage(nullptr, std::make_unique<FakeMovie>(24, 10));
        auto events = std::make_unique<KeyEventLog>(log);
        // The raw pointer is taken before the move, because the player owns the log object from
        // then on. Tests use it to switch the prevent and update options.
        broadcasts = events.get();
        player.setBroadcasts(std::move(events));
        stage.setRenderer(&renderer);
        stage.getRoot()->setScriptObject(new (fixture.gc) NamedObject("stage"));
        view = std::make_unique<View>(&player, &stage);
        player.setReadyToPlay(true);
        player.startPlaying();
    }
    ~ViewKeysTest() override
    {
        // The body of the destructor runs before the members are destroyed, so the view goes and
        // the player stops while the log, the renderer and the stage still exist.
        view.reset();
        player.stopPlaying();
    }
    SObject* sprite(const char* name, SRECT bounds)
    {
        SObject* n = node();
        n->setCharacter(character(SCharacter::kSprite));
        n->setVisible(true);
        n->setBoundsCache(bounds);
        // The third argument is 0 while the root has no child and 1 << 20 once it has one. A third
        // sprite would pass the same value as the second; no test here makes more than two.
        SObject::insertChild(n, stage.getRoot(), stage.getRoot()->firstChild() ? 1 << 20 : 0, false);
        n->setScriptObject(new (fixture.gc) NamedObject(name));
        return n;
    }

    std::vector<std::string> log;
    KeyEventLog* broadcasts = nullptr;
    testing::TestRasterHost rasterHost;
    CacheBoundsRenderer renderer;
    // Members are destroyed in reverse order: the view before the stage it points to, and the
    // stage before the renderer and raster host it was given. Keep this order when adding members.
    DisplayList stage { &player, &rasterHost };
    std::unique_ptr<View> view;
};

// The older model's Key listeners hear every key after the key event of the focus.
TEST_F(ViewKeysTest, KeyListenersOfTheOlderModelFollowTheKeyEvents)
{
    // Assigning the field directly sends no focus events, so the log holds key entries only.
    stage.focusedObject = sprite("field", { 0, 40, 0, 40 });
    view->onKeyDown(LumenKey::character('a'));
    view->onKeyUp(LumenKey::character('a'));
    // For 'a' the character code is 97 and the key code 65, that of the letter's key.
    EXPECT_EQ(log, (std::vector<std::string> { "keyDown:field:97/65", "keyUp:field:97/65" })) << "no older model yet";
    log.clear();
    // Writes to the same vector as the key events, so a single comparison also proves which of the
    // two comes first.
    ClassicListenerLog listeners(player, log, { "Key" });
    EXPECT_TRUE(view->onKeyDown(LumenKey::character('a')));
    EXPECT_TRUE(view->onKeyUp(LumenKey::character('a')));
    EXPECT_EQ(
        log, (std::vector<std::string> { "keyDown:field:97/65", "Key.onKeyDown", "keyUp:field:97/65", "Key.onKeyUp" }));
}

// The current key carries the security context of the movie whose text field edits: the older
// model's Key class lets only content that may reach it read the key.
TEST_F(ViewKeysTest, TheCurrentKeyCarriesTheContextOfTheEditingFieldsMovie)
{
    ScriptPlayer movie(&player);
    SecurityContext* context = player.securityContexts().getContextForUrl("http://keys.example/m.swf", 8);
    ASSERT_NE(context, nullptr);
    context->setScriptPlayer(&movie);
    SObject* field = sprite("field", { 0, 40, 0, 40 });
    field->setMovie(&movie);
    view->onKeyDown(LumenKey::character('a'));
    EXPECT_EQ(view->currentKey().securityContext, nullptr) << "no field edits";
    // Being on the stage is not enough: the context appears on the key only once the field has the
    // editing focus.
    stage.setTextFocus(field, false);
    view->onKeyDown(LumenKey::character('a'));
    EXPECT_EQ(view->currentKey().securityContext, context);
    view->onKeyUp(LumenKey::character('a'));
    EXPECT_EQ(view->currentKey().securityContext, context);
    stage.setTextFocus(nullptr, false);
    view->onKeyDown(LumenKey::character('b'));
    // The next keyDown replaces the context with null instead of keeping the one from the previous
    // key.
    EXPECT_EQ(view->currentKey().securityContext, nullptr);
    view->onKeyUp(LumenKey::character('b'));
    // The movie is a local of this test, while the field and the context are held elsewhere. Both
    // links are cut here so that neither keeps a pointer to a destroyed movie.
    field->setMovie(nullptr);
    context->setScriptPlayer(nullptr);
}

TEST_F(ViewKeysTest, APreventedKeyDownSuppressesThePressUnlessItIsForced)
{
    stage.focusedObject = sprite("field", { 0, 40, 0, 40 });
    const LumenKey bang = LumenKey::character('!');
    EXPECT_TRUE(view->onKeyDown(bang));
    EXPECT_EQ(view->onKeyPress(bang), 1);
    // '!' has character code 33 but key code 49, the code of the digit 1 key it shares.
    EXPECT_EQ(log, (std::vector<std::string> { "keyDown:field:33/49", "textInput:field:33" }));
    log.clear();
    broadcasts->preventKeyDown = true;
    bool handled = false;
    view->onKeyDown(bang, &handled);
    EXPECT_TRUE(handled);
    // The answer 0 means the press was not used, and no textInput is logged for it.
    EXPECT_EQ(view->onKeyPress(bang), 0);
    // The suppression lasts for one press only.
    EXPECT_EQ(view->onKeyPress(bang), 1);
    view->onKeyDown(bang, &handled);
    // The second argument forces the press through although the keyDown just before it was
    // prevented.
    EXPECT_EQ(view->onKeyPress(bang, true), 1);
    EXPECT_EQ(log,
        (std::vector<std::string> {
            "keyDown:field:33/49", "textInput:field:33", "keyDown:field:33/49", "textInput:field:33" }));
}

// A key handler's request for an update at once goes to the caller of the key entry, and the player
// keeps none after the dispatch.
TEST_F(ViewKeysTest, AnUpdateAskedForByAKeyHandlerIsHandedToTheCallerOfItsKeyEntry)
{
    const LumenKey key = LumenKey::character('a');
    broadcasts->updatePlayer = &player;
    for (const char* type : { "keyDown", "keyUp" }) {
        broadcasts->updateAfter = type;
        // Both start as true so that the false expected of one of them proves the view wrote it.
        // In the "keyDown" round, up must be set to false by onKeyUp.
        bool down = true;
        bool up = true;
        view->onKeyDown(key, nullptr, &down);
        view->onKeyUp(key, &up);
        EXPECT_EQ(down, std::string(type) == "keyDown") << type;
        EXPECT_EQ(up, std::string(type) == "keyUp") << type;
        EXPECT_FALSE(player.pointerSettings().updateAfterEvent) << type;
    }
}

TEST_F(ViewKeysTest, ThePlayersKeyTargetTakesOneEditCommandAheadOfTheFocus)
{
    stage.focusedObject = sprite("focus", { 0, 40, 0, 40 });
    auto* target = new (fixture.gc) NamedObject("target");
    player.setKeyTarget(target);
    EXPECT_EQ(player.getKeyTarget(), target);
    EXPECT_EQ(view->onKeyPress(LumenKey::special(LumenKey::Copy)), 1);
    // The first command used up the target, so the paste that follows goes to the focused sprite.
    EXPECT_EQ(player.getKeyTarget(), nullptr);
    EXPECT_EQ(view->onKeyPress(LumenKey::special(LumenKey::Paste)), 1);
    EXPECT_EQ(log, (std::vector<std::string> { "copy:target:0", "paste:focus:0" }));
    player.setKeyTarget(target);
    player.setKeyTarget(nullptr);
    EXPECT_EQ(player.getKeyTarget(), nullptr);
}

TEST_F(ViewKeysTest, AKeyUpWithoutAKeyDownSendsNothingAndKeysGoToTheStageWithoutAFocus)
{
    // The view tracks which keys are down; a release with no matching press returns false and
    // reaches no object.
    EXPECT_FALSE(view->onKeyUp(LumenKey::special(LumenKey::F1)));
    EXPECT_TRUE(log.empty());
    view->onKeyDown(LumenKey::special(LumenKey::F1));
    EXPECT_EQ(view->keysDown(), 1);
    EXPECT_TRUE(view->onKeyUp(LumenKey::special(LumenKey::F1)));
    EXPECT_EQ(view->keysDown(), 0);
    // F1 has no character, hence code 0 with key code 112. With no focus set, the target is the
    // root's script object.
    EXPECT_EQ(log, (std::vector<std::string> { "keyDown:stage:0/112", "keyUp:stage:0/112" }));
    // Without a stage focus nothing takes the text.
    log.clear();
    EXPECT_EQ(view->onKeyPress(LumenKey::character('x')), 0);
    EXPECT_TRUE(log.empty());
}

TEST_F(ViewKeysTest, EscapeInFullScreenLeavesItWithoutAnyEvent)
{
    auto client = std::make_unique<SwitchedFullScreenClient>(view.get());
    // The view takes ownership of the client, so this pointer is kept to read its state after the
    // press.
    SwitchedFullScreenClient* fullScreen = client.get();
    view->setClient(std::move(client));
    stage.focusedObject = sprite("field", { 0, 40, 0, 40 });
    EXPECT_EQ(view->onKeyPress(LumenKey::special(LumenKey::Escape)), 1);
    EXPECT_FALSE(fullScreen->on);
    EXPECT_TRUE(log.empty());
}

TEST_F(ViewKeysTest, TabMovesTheFocusAndShiftTabGoesBack)
{
    sprite("first", { 0, 40, 0, 40 });
    // The rectangle is given as xmin, xmax, ymin, ymax, which puts "second" to the right of
    // "first" on the same row.
    sprite("second", { 100, 140, 0, 40 });
    EXPECT_EQ(view->onKeyPress(LumenKey::special(LumenKey::Tab)), 1);
    EXPECT_EQ(nameOf(stage.focusedObject->getScriptObject()), "first");
    view->onKeyPress(LumenKey::special(LumenKey::Tab));
    EXPECT_EQ(nameOf(stage.focusedObject->getScriptObject()), "second");
    view->onKeyPress(LumenKey::special(LumenKey::Tab, true));
    EXPECT_EQ(nameOf(stage.focusedObject->getScriptObject()), "first");
    // A character with a focused sprite that is not a button is used by the navigation (no text).
    log.clear();
    // The result 1 alone could also mean that text was sent, as in the '!' test; only the empty
    // log shows that it was not.
    EXPECT_EQ(view->onKeyPress(LumenKey::character('a')), 1);
    EXPECT_TRUE(log.empty());
}

TEST_F(ViewKeysTest, SoftKeyboardEventsGoToTheFocusAndTheDeactivationComesFromThePreviousFocus)
{
    SObject* field = sprite("field", SRECT { 0, 2000, 0, 400 });
    SObject* button = sprite("button", SRECT { 0, 2000, 1000, 1400 });
    stage.setFocus(field, nullptr);
    EXPECT_EQ(stage.previousFocus(), nullptr);
    stage.setFocus(button, nullptr);
    EXPECT_EQ(stage.previousFocus(), field);
    log.clear();
    // The first argument picks the event: 1 is activate, 2 activating, 0 deactivate, and 7 sends
    // nothing. The last one picks the trigger, true giving "userTriggered" and false
    // "contentTriggered". The sizes 320 and 180 end up as "320x180" in the log.
    EXPECT_FALSE(view->dispatchSoftKeyboardEvent(1, 0, 300, 320, 180, true));
    EXPECT_TRUE(view->dispatchSoftKeyboardEvent(2, 0, 0, 0, 0, false));
    EXPECT_FALSE(view->dispatchSoftKeyboardEvent(7, 0, 0, 0, 0, false));
    // The field asked for the keyboard: its deactivation goes out once, then it is forgotten.
    EXPECT_FALSE(view->dispatchSoftKeyboardEvent(0, 0, 0, 0, 0, true));
    EXPECT_EQ(stage.previousFocus(), nullptr);
    view->dispatchSoftKeyboardEvent(0, 0, 0, 0, 0, true);
    view->dispatchSoftKeyboardDeactivate();
    // Three deactivation calls leave only two entries. The first comes from "field", the previous
    // focus, and the other from "button", which is by then both target and related object.
    EXPECT_EQ(log,
        (std::vector<std::string> { "softKeyboardActivate:button<field:userTriggered:320x180",
            "softKeyboardActivating:button<field:contentTriggered:0x0:cancelable",
            "softKeyboardDeactivate:field<button:userTriggered:0x0",
            "softKeyboardDeactivate:button<button:userTriggered:0x0" }));
    // A removed previous focus is forgotten.
    stage.setFocus(field, nullptr);
    EXPECT_EQ(stage.previousFocus(), button);
    stage.forgetNode(button, false);
    EXPECT_EQ(stage.previousFocus(), nullptr);
}

TEST_F(ViewKeysTest, OrientationChangingCanBePreventedAndFullScreenPrecedesTheOlderModelListeners)
{
    ClassicListenerLog listeners(player, log, { "Stage" });
    EXPECT_FALSE(view->dispatchOrientationChanging("default", "rotatedLeft"));
    broadcasts->preventOrientation = true;
    // The result tells whether the change was prevented; the event is sent and logged either way.
    EXPECT_TRUE(view->dispatchOrientationChanging("default", "rotatedLeft"));
    view->dispatchOrientationChange("default", "rotatedLeft");
    view->onFullScreen(true, false);
    EXPECT_EQ(log,
        (std::vector<std::string> { "orientationChanging:default>rotatedLeft",
            "orientationChanging:default>rotatedLeft", "orientationChange:default>rotatedLeft", "fullScreen:stage:on",
            "Stage.onFullScreen:on" }));
}

} // namespace
} // namespace tapestry::test
