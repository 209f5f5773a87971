// StageText as script sees it, over the phone's platform text and the host's editor model: the
// properties and their checks, the view port, attaching, dispose, the events of a tap, typing and
// Return, the edit filter, and the focus bridge of its stage sprite.

#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/FocusEvent.h"
#include "generated/api/ApiLibrary/Ids/KeyboardEvent.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/StageText.h"
#include "generated/api/ApiLibrary/Ids/StageTextInitOptions.h"
#include "generated/api/ApiLibrary/Stage.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "platform/host/fonts/FontconfigFontService.h"
#include "platform/ios/text/DeviceFonts.h"
#include "platform/ios/view/CTStageText.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/api/natives/StageTextObject.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/IntervalMgr.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/vm/core/AtomMakers.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;

// A stage view that places stage pixels times `pixels` as device pixels, with a keyboard of the
// phone's size, recording the controls it holds and the pans it is asked for.
class FlatTextStage final : public StageTextStageHost {
public:
    bool hasStageView() override { return true; }
    WebViewPort toDevicePixels(const WebViewPort& port) override
    {
        // Only the edges are multiplied. There is no offset and no flip, so a test can work out
        // the device rectangle by hand: an edge at 50 with `pixels` 2 lands at 100.
        return { port.xmin * pixels, port.xmax * pixels, port.ymin * pixels, port.ymax * pixels };
    }
    bool fullScreenSource(WebViewPort&) override { return false; }
    bool isFullScreen() override { return false; }
    double screenScale() override { return scale; }
    WebViewFrame bounds() override { return { 0, 0, 320, 480 }; }
    void addWebView(HostWebView*) override { }
    void removeWebView(HostWebView*) override { }
    void scrollRectIntoView(const WebViewFrame& rect, const WebViewFrame& viewRect) override
    {
        pans.push_back({ rect, viewRect });
    }
    void setStageWebViewScrolled(bool) override { }
    // The owned keyboard wins while it is set. Once it is reset, callers get the member keyboard
    // again, so this never returns null.
    host::HostSoftKeyboard* softKeyboard() override { return ownKeyboard ? ownKeyboard.get() : &keyboard; }
    void addTextControl(host::HostTextEditor* control) override { controls.push_back(control); }
    // Erasing by value makes removing a control that is not in the list harmless.
    void removeTextControl(host::HostTextEditor* control) override { std::erase(controls, control); }
    bool hasPlayer() override { return true; }
    bool classicKeyboardActive() override { return false; }
    bool isNonInteractiveFullScreen() override { return nonInteractiveFullScreen; }
    bool isReorienting() override { return false; }
    void stageScaleFactors(double& x, double& y) override
    {
        // Both axes get the same factor, so these tests do not cover a stage stretched unevenly.
        x = stageScale;
        y = stageScale;
    }
    std::string softKeyboardBehavior() override { return behavior; }

    // The keyboard takes the bottom of the 320 x 480 bounds: 264 + 216 = 480. That leaves 264
    // points above it, the height the pan checks expect.
    host::HostSoftKeyboard keyboard { { 0, 264, 320, 216 } };
    // A keyboard that may end before the controls (the stage view's client going first).
    std::unique_ptr<host::HostSoftKeyboard> ownKeyboard;
    // These pointers are not owned. A control must be taken out through removeTextControl before
    // it ends, or the list would keep a dangling entry.
    std::vector<host::HostTextEditor*> controls;
    std::vector<std::pair<WebViewFrame, WebViewFrame>> pans;
    // With all three factors at 1, stage pixels, device pixels and points are the same numbers.
    // Tests that care about scaling change them before setting a property that re-applies the
    // layout or the font.
    int32_t pixels = 1;
    double scale = 1;
    double stageScale = 1;
    bool nonInteractiveFullScreen = false;
    std::string behavior = "pan";
};

// The stage view outlives the player core: texts still attached when the core's objects are
// destroyed leave it then.
struct FlatTextStageHolder {
    FlatTextStage host;
};

// The order of the bases is what keeps the stage view alive longest. Bases are destroyed in
// reverse order, so PlayerCoreTest and its core go first, and `host` is still there when their
// texts leave it.
class StageTextScript : public FlatTextStageHolder, public test::PlayerCoreTest {
protected:
    explicit StageTextScript(bool debugging = false)
        : PlayerCoreTest(debugging)
    {
        // The player calls this hook for the platform side of each StageText. The fixture only
        // notes the pointer and does not delete it, and entries are not taken out when a text
        // ends, so use one only while its text lives.
        player.stageTexts = [this](CoreStageTextClient* client, bool multiline) -> PlatformStageText* {
            made.push_back(new CTStageText(client, &host, multiline));
            return made.back();
        };
        stageObject = StageObject::create(toplevel, &displayList);
    }

    // Whether a text has several lines is decided at construction, through the init options, so it
    // is a parameter here and not a property set later.
    Atom newStageText(bool multiline = false)
    {
        if (!multiline)
            return hold(construct(mvmplus::api::ClassNumber::StageText));
        Atom options = hold(construct(mvmplus::api::ClassNumber::StageTextInitOptions, { mvmplus::trueAtom }));
        return hold(construct(mvmplus::api::ClassNumber::StageText, { options }));
    }
    // This is the control of the text made last. A test with two texts must finish with the first
    // one's control, or keep a reference to it, before making the second.
    host::HostTextEditor& control() { return made.back()->controller().textView(); }
    Atom rectangle(double x, double y, double width, double height)
    {
        return hold(construct(mvmplus::api::ClassNumber::Rectangle,
            { mvmplus::numberAtom(core.get(), x), mvmplus::numberAtom(core.get(), y),
                mvmplus::numberAtom(core.get(), width), mvmplus::numberAtom(core.get(), height) }));
    }
    void set(Atom object, const char* name, Atom value) { toplevel->setPublicProperty(object, name, value); }
    void setText(Atom object, const char* name, const char* value) { set(object, name, stringAtom(value)); }
    // The error id a call raises with the class's number (-1: none).
    std::pair<int32_t, uint32_t> errorOf(const std::function<void()>& call)
    {
        // A null result means the call raised nothing, which is reported as id -1. Ids are
        // compared together with their class, because the tests also pin which error class script
        // sees.
        mvmplus::Exception* thrown = thrownBy(call);
        if (!thrown)
            return { -1, 0 };
        for (uint32_t cls : { mvmplus::kClassArgumentError, mvmplus::kClassRangeError, mvmplus::kClassTypeError }) {
            if (isBuiltinError(thrown, cls))
                return { errorIdOf(thrown), cls };
        }
        // An error that matches none of the three classes tested above is reported as a plain
        // Error.
        return { errorIdOf(thrown), mvmplus::kClassError };
    }
    int32_t argumentErrorOf(const std::function<void()>& call)
    {
        // -1 passes through as "no error", and an ArgumentError gives its id. An error of another
        // class becomes -2, which matches no expected id and so fails the comparison.
        auto [id, cls] = errorOf(call);
        return id < 0 || cls == mvmplus::kClassArgumentError ? id : -2;
    }
    void listen(Atom target, const char* type, std::function<std::string(Atom)> describe = {})
    {
        // The name is copied into a string because the listener runs later and holds it by value.
        std::string name = type;
        Atom listener = nativeFunction([this, name, describe](int32_t argc, Atom* argv) {
            // argv[0] is the receiver and argv[1] the event. Without a `describe` function the
            // event type alone is recorded.
            events.push_back(describe && argc >= 1 ? describe(argv[1]) : name);
            return mvmplus::undefinedAtom;
        });
        // The last three arguments are the usual ones of addEventListener: not in the capture
        // phase, priority 0, and not a weak reference.
        EventDispatcherObject::fromAtom(target)->addEventListener(
            core->internStringLatin1(type), mvmplus::atomObject(listener), false, 0, false);
    }
    void listenToAll(Atom text)
    {
        // The keyboard's deactivation is left out of this list and handled on its own below,
        // because its record also carries the trigger type.
        for (const char* type : { "softKeyboardActivating", "softKeyboardActivate", "focusIn", "focusOut", "change",
                 "keyDown", "keyUp", "complete" })
            listen(text, type);
        listen(text, "softKeyboardDeactivate",
            [this](Atom event) { return "softKeyboardDeactivate " + this->text(get(event, "triggerType")); });
    }
    std::vector<double> rectOf(Atom rect)
    {
        return { number(rect, "x"), number(rect, "y"), number(rect, "width"), number(rect, "height") };
    }
    // Setting the stage comes first, so the control is placed twice: once at the empty default
    // view port and again at the given rectangle. A test that counts "complete" events must clear
    // `events` or listen afterwards.
    void attach(Atom text, double x = 10, double y = 20, double width = 100, double height = 30)
    {
        set(text, "stage", stageObject->toAtom());
        set(text, "viewPort", rectangle(x, y, width, height));
    }

    // The raster host is declared before the display list, which takes its address. Members are
    // built in this order and destroyed in reverse, so the display list never outlives it.
    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageObject = nullptr;
    std::vector<CTStageText*> made;
    std::vector<std::string> events;
};

TEST_F(StageTextScript, ANewStageTextHasTheDocumentedDefaults)
{
    Atom text = newStageText();
    // One StageText makes exactly one platform text, and it does so in the constructor, before any
    // stage is set.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(number(text, "fontSize"), 12);
    EXPECT_EQ(this->text(get(text, "locale")), "en");
    EXPECT_TRUE(mvmplus::atomToBoolean(get(text, "editable")));
    EXPECT_EQ(number(text, "color"), 0);
    EXPECT_EQ(number(text, "maxChars"), 0);
    for (auto [property, value] : std::vector<std::pair<const char*, const char*>> { { "textAlign", "start" },
             { "returnKeyLabel", "default" }, { "softKeyboardType", "default" }, { "autoCapitalize", "none" },
             { "fontWeight", "normal" }, { "fontPosture", "normal" } })
        EXPECT_EQ(this->text(get(text, property)), value) << property;
    EXPECT_EQ(rectOf(get(text, "viewPort")), (std::vector<double> { 0, 0, 0, 0 }));
    EXPECT_FALSE(mvmplus::atomToBoolean(get(text, "multiline")));
    EXPECT_TRUE(mvmplus::atomIsNull(get(text, "restrict")));
    EXPECT_TRUE(mvmplus::atomIsNull(get(text, "fontFamily")));
    // The default of `visible` depends on the core's compatibility flags, so the expectation is
    // read from them and not fixed.
    const bool visibleBit = (core->currentCompatibilityFlags() & kStageTextVisibleFlag) != 0;
    EXPECT_EQ(mvmplus::atomToBoolean(get(text, "visible")), visibleBit) << "as the compatibility bit says";
    EXPECT_TRUE(mvmplus::atomIsNull(get(text, "stage")));
    // The control: shown, black, the system font of 12 points, the sprite mirrors editable.
    EXPECT_FALSE(control().hidden);
    EXPECT_EQ(control().fontSize, 12);
    EXPECT_EQ(control().color, 0xFF000000u);
    auto* sprite = StageTextObject::fromAtom(text)->impl();
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(sprite->hasFlag(StageTextImplObject::kEditableMirror));
    EXPECT_TRUE(sprite->hasFlag(StageTextImplObject::kNativeViewHolder));
    // This construction makes a second control, so control() no longer means the first text's
    // control after this line.
    EXPECT_TRUE(mvmplus::atomToBoolean(get(newStageText(true), "multiline")));
}

// The full error messages are the debugging player's.
class StageTextScriptWithMessages : public StageTextScript {
protected:
    StageTextScriptWithMessages()
        : StageTextScript(true)
    {
    }
};

TEST_F(StageTextScriptWithMessages, EnumeratedPropertiesTakeExactlyTheirValuesAndSetTheControl)
{
    Atom text = newStageText();
    struct Case {
        const char* property;
        const char* value;
        // A pointer to member lets each row name the control field its property should reach. It
        // is read below with `control().*c.field`.
        int32_t host::HostTextEditor::*field;
        int32_t expected;
    };
    // Each row sets a property, reads the same string back and then checks the number on the
    // control. Different strings need not give the script different answers and the control
    // different ones: "justify" reads back as "justify" while the alignment becomes 0.
    for (const Case& c : std::vector<Case> { { "textAlign", "end", &host::HostTextEditor::alignment, 2 },
             { "textAlign", "center", &host::HostTextEditor::alignment, 1 },
             { "textAlign", "justify", &host::HostTextEditor::alignment, 0 },
             { "returnKeyLabel", "done", &host::HostTextEditor::returnKeyType, 9 },
             { "returnKeyLabel", "search", &host::HostTextEditor::returnKeyType, 6 },
             { "softKeyboardType", "email", &host::HostTextEditor::keyboardType, 7 },
             { "softKeyboardType", "contact", &host::HostTextEditor::keyboardType, 6 },
             { "autoCapitalize", "all", &host::HostTextEditor::autocapitalizationType, 3 } }) {
        setText(text, c.property, c.value);
        EXPECT_EQ(this->text(get(text, c.property)), c.value);
        EXPECT_EQ(control().*c.field, c.expected) << c.property << " " << c.value;
    }
    for (const char* property :
        { "fontWeight", "fontPosture", "returnKeyLabel", "textAlign", "softKeyboardType", "autoCapitalize" }) {
        // "Bold" is refused by all six properties. For fontWeight it differs from the accepted
        // "bold" only in case, so the match is case-sensitive.
        mvmplus::Exception* thrown = thrownBy([&] { setText(text, property, "Bold"); });
        ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError)) << property;
        EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorParameterNotAccepted);
        // The message must name the property. This is why the test runs on the fixture with
        // messages turned on.
        EXPECT_NE(messageOf(thrown).find(property), std::string::npos) << messageOf(thrown);
    }
    // "all" is the value from the last row of the table above, still in place after the refused
    // one.
    EXPECT_EQ(this->text(get(text, "autoCapitalize")), "all") << "a refused value changes nothing";
    setText(text, "fontWeight", "bold");
    setText(text, "fontPosture", "italic");
    EXPECT_EQ(this->text(get(text, "fontWeight")), "bold");
    EXPECT_EQ(this->text(get(text, "fontPosture")), "italic");
    set(text, "autoCorrect", mvmplus::trueAtom);
    // The control does not hold a boolean here: true becomes 2 and false becomes 1.
    EXPECT_EQ(control().autocorrectionType, 2);
    set(text, "autoCorrect", mvmplus::falseAtom);
    EXPECT_EQ(control().autocorrectionType, 1);
}

TEST_F(StageTextScript, ColourKeepsItsRgbBitsAndTheFontFollowsBothScales)
{
    Atom text = newStageText();
    set(text, "color", mvmplus::uintAtom(core.get(), 0x12336699));
    // 0x12336699 loses its top byte on the way in, so script reads 0x336699. The control receives
    // the same colour with 0xFF on top.
    EXPECT_EQ(number(text, "color"), 0x336699);
    EXPECT_EQ(control().color, 0xFF336699u) << "the alpha byte is forced to 0xFF";

    // The factors are changed before attaching and before the size is set, so the size is worked
    // out with both: 24 / 2 = 12, 12 x 1.5 = 18, and 18.5 is cut to 18.
    host.scale = 2;
    host.stageScale = 1.5;
    attach(text);
    set(text, "fontSize", mvmplus::integerAtom(24));
    EXPECT_EQ(control().fontSize, 18) << "trunc(1.5 x trunc(24 / 2) + 0.5)";
    // The stage's scale change alone re-applies the font.
    host.stageScale = 3;
    set(text, "viewPort", rectangle(10, 20, 100, 31));
    // 24 / 2 = 12 and 12 x 3 = 36. The view port above is one pixel taller than before, because
    // setting an equal one would not place the control again.
    EXPECT_EQ(control().fontSize, 36);
}

TEST_F(StageTextScript, ViewPortsAreCheckedAndPlaceTheControlOnce)
{
    Atom text = newStageText();
    using Row = std::pair<std::vector<double>, int32_t>;
    // The first row is in range number by number, but its right edge is 8100 + 100 = 8200. The
    // check therefore has to cover the far edges as well as the origin. A negative width and a NaN
    // raise a different error id from the range failures.
    for (const Row& row : std::vector<Row> { { { 8100, 0, 100, 10 }, mvmplus::kErrorIndexOutOfBounds },
             { { 0, 8192, 10, 10 }, mvmplus::kErrorIndexOutOfBounds },
             { { -8193, 0, 10, 10 }, mvmplus::kErrorIndexOutOfBounds },
             { { 0, 0, 10, 8192 }, mvmplus::kErrorIndexOutOfBounds },
             { { 0, 0, -1, 10 }, mvmplus::kErrorInvalidParameter },
             { { std::nan(""), 0, 10, 10 }, mvmplus::kErrorInvalidParameter } }) {
        const std::vector<double>& rect = row.first;
        const int32_t expected = row.second;
        EXPECT_EQ(
            argumentErrorOf([&] { set(text, "viewPort", rectangle(rect[0], rect[1], rect[2], rect[3])); }), expected)
            << rect[0] << " " << rect[1] << " " << rect[2] << " " << rect[3];
    }
    WebViewPort webPort;
    // A return of 0 means the rectangle was accepted. The same numbers are the first refused row
    // above, so the two checks must stay separate.
    EXPECT_EQ(webViewPortFromRectangle(8100, 0, 100, 10, webPort), 0) << "the web view takes what a text refuses";
    EXPECT_EQ(argumentErrorOf([&] { set(text, "viewPort", mvmplus::nullObjectAtom); }), mvmplus::kErrorNullParameter);
    // Checking comes before storing: after seven refused assignments the view port still reads as
    // its default.
    EXPECT_EQ(rectOf(get(text, "viewPort")), (std::vector<double> { 0, 0, 0, 0 })) << "nothing was stored";

    // A "complete" event is sent for each placement, so counting them shows how often the control
    // was placed.
    listen(text, "complete");
    set(text, "stage", stageObject->toAtom());
    EXPECT_EQ(events.size(), 1u) << "attaching places the control";
    host.pixels = 2;
    host.scale = 2;
    set(text, "viewPort", rectangle(10.7, 20, 100, 30));
    set(text, "viewPort", rectangle(10.7, 20, 100, 30));
    EXPECT_EQ(events.size(), 2u) << "the same view port places the control once";
    // Script reads back the 10.7 it set. Only the native placement uses whole edges.
    EXPECT_EQ(rectOf(get(text, "viewPort")), (std::vector<double> { 10.7, 20, 100, 30 }));
    // The left edge 10.7 becomes 10 and the right edge 110.7 becomes 110. Times 2 they are 20 and
    // 220 device pixels, and over a screen scale of 2 the control lies from 10 to 110 points.
    EXPECT_EQ(control().frame, (host::EditorRect { 10, 20, 100, 30 })) << "edges truncated, then device over points";
    set(text, "viewPort", rectangle(0, 0, 50, 30));
    EXPECT_EQ(events.size(), 3u);

    // The stage's relayout places it again.
    host.pixels = 4;
    // Changing the scale moves nothing by itself; the relayout does. The 50 x 30 view port becomes
    // 200 x 120 device pixels at 4, which is 100 x 60 points at a screen scale of 2.
    updateNativeViewports(stageObject);
    EXPECT_EQ(control().frame, (host::EditorRect { 0, 0, 100, 60 }));
    EXPECT_EQ(events.size(), 4u);
}

TEST_F(StageTextScript, AttachingPutsTheSpriteOnTheStageAndTheControlOverIt)
{
    Atom text = newStageText();
    // The sprite exists before the text has a stage. Attaching gives it a parent and an owner, and
    // detaching takes both away again.
    StageTextImplObject* sprite = StageTextObject::fromAtom(text)->impl();
    set(text, "stage", stageObject->toAtom());
    EXPECT_EQ(get(text, "stage"), stageObject->toAtom());
    EXPECT_EQ(stageObject->numChildren(), 1);
    // The owner link holds only while the text is attached. Below, it is null again once the stage
    // is set to null.
    EXPECT_EQ(sprite->owner(), StageTextObject::fromAtom(text));
    EXPECT_EQ(host.controls, std::vector<host::HostTextEditor*> { &control() });
    set(text, "stage", mvmplus::nullObjectAtom);
    EXPECT_EQ(stageObject->numChildren(), 0);
    EXPECT_EQ(sprite->owner(), nullptr);
    EXPECT_TRUE(host.controls.empty());
}

// The core ends its texts' controls while it is whole, as it ends web views: the control of a text
// the stage keeps leaves the stage view with the core, and a text let go after the core is gone ends
// without reaching the core or its player.
TEST_F(StageTextScript, TheControlsEndWithTheCoreWhenTheirTextsOutliveIt)
{
    {
        // This scope keeps the second text alive past the core. It ends before the collection
        // below, which can then finalize that text with the core already gone.
        test::HeldAtoms outlives(f.gc);
        set(newStageText(), "stage", stageObject->toAtom());
        outlives.add(newStageText());
        // Only the first text was attached. It is not added to `outlives`, so after the reset
        // below the stage is what keeps it.
        ASSERT_EQ(host.controls.size(), 1u);
        // The test's own references go first and the core second. The list must be empty straight
        // after the core's end, without waiting for a collection.
        held.reset();
        core.reset();
        EXPECT_TRUE(host.controls.empty());
    }
    f.gc->collect(false, true);
}

TEST_F(StageTextScript, DisposeEndsEverythingButTheStageViewPortAndMultiline)
{
    Atom text = newStageText();
    attach(text);
    callMethod(text, "dispose");
    EXPECT_TRUE(host.controls.empty());
    EXPECT_EQ(stageObject->numChildren(), 0);
    // A disposed text raises a plain Error, not an ArgumentError, so the class is checked along
    // with the id.
    auto [id, cls] = errorOf([&] { get(text, "text"); });
    EXPECT_EQ(id, kErrorObjectDisposed);
    EXPECT_EQ(cls, mvmplus::kClassError);
    // Dispose is not idempotent: a second call raises the same error as any other use of a
    // disposed text.
    EXPECT_EQ(errorOf([&] { callMethod(text, "dispose"); }).first, kErrorObjectDisposed);
    EXPECT_EQ(errorOf([&] { set(text, "stage", stageObject->toAtom()); }).first, kErrorObjectDisposed);
    EXPECT_TRUE(mvmplus::atomIsNull(get(text, "stage")));
    // The view port keeps the last value that was set. The stage reads as null, because dispose
    // also detached the text.
    EXPECT_EQ(rectOf(get(text, "viewPort")), (std::vector<double> { 10, 20, 100, 30 }));
    EXPECT_FALSE(mvmplus::atomToBoolean(get(text, "multiline")));
}

TEST_F(StageTextScript, ADisposeInsideAReportEndsTheControlAfterwards)
{
    Atom text = newStageText();
    attach(text);
    // The listener captures the locals by reference. That is sound because each event it hears is
    // sent while this test body is still running.
    Atom disposing = nativeFunction([&](int32_t, Atom*) {
        callMethod(text, "dispose");
        return mvmplus::undefinedAtom;
    });
    StageTextObject::fromAtom(text)->addEventListener(
        core->internStringLatin1("change"), mvmplus::atomObject(disposing), false, 0, false);
    listen(text, "softKeyboardDeactivate");
    ASSERT_TRUE(control().tap());
    // The "change" listener disposes the text while typeUtf8 is still on the stack. If the control
    // were destroyed there, the editor would return into a dead object, so its end is put off.
    EXPECT_TRUE(control().typeUtf8("x")) << "the editor's own frames finish the edit";
    // The control leaves the stage view and the keyboard goes down at once. Only the destruction
    // of the control waits.
    EXPECT_TRUE(host.controls.empty());
    EXPECT_FALSE(host.keyboard.visible());
    EXPECT_TRUE(events.empty()) << "a disposed text hears nothing";
    // The postponed end is a timer, the only one in the player. Firing it by hand finishes the
    // dispose, so control() must not be used after this point.
    ASSERT_EQ(player.intervals()->size(), 1u);
    player.intervals()->find(1)->fire();
    EXPECT_EQ(errorOf([&] { get(text, "text"); }).first, kErrorObjectDisposed);
}

TEST_F(StageTextScript, TheApplicationLeavingTheForegroundEndsEditing)
{
    Atom text = newStageText();
    attach(text);
    ASSERT_TRUE(control().tap());
    // The call is static and takes no text, so the controller must find the control that is
    // editing by itself.
    CTStageTextCntlr::applicationWillResignActive();
    EXPECT_FALSE(control().isFirstResponder());
    EXPECT_FALSE(host.keyboard.visible());
}

TEST_F(StageTextScript, TheSpriteListensForFullScreenWhileOnTheStage)
{
    Atom text = newStageText();
    // willTrigger also counts listeners the sprite adds to the stage, which makes the registration
    // visible without sending an event. A listener left behind after detaching would show in the
    // second check.
    mvmplus::String* type = core->internStringLatin1("fullScreen");
    attach(text);
    EXPECT_TRUE(stageObject->willTrigger(type));
    set(text, "stage", mvmplus::nullObjectAtom);
    EXPECT_FALSE(stageObject->willTrigger(type));
}

TEST_F(StageTextScript, ATapTypingAndReturnGiveTheEventsInOrder)
{
    Atom text = newStageText();
    attach(text);
    listenToAll(text);
    // The fixture has just attached and added listeners; clearing here makes the list start with
    // the tap.
    events.clear();
    ASSERT_TRUE(control().tap());
    // "softKeyboardActivating" comes before the focus moves, which gives a listener the chance to
    // refuse the keyboard before anything has changed.
    EXPECT_EQ(events, (std::vector<std::string> { "softKeyboardActivating", "focusIn", "softKeyboardActivate" }));
    // While the keyboard is up, the stage reports its rectangle to script. Here it is unscaled, as
    // every factor is 1.
    EXPECT_EQ(rectOf(stageObject->softKeyboardRect()->toAtom()), (std::vector<double> { 0, 264, 320, 216 }));
    ASSERT_EQ(host.pans.size(), 1u) << "the stage pans over the keyboard";
    // The visible part is what the keyboard leaves free: 480 - 216 = 264 points.
    EXPECT_EQ(host.pans[0].second, (WebViewFrame { 0, 0, 320, 264 }));
    auto* sprite = StageTextObject::fromAtom(text)->impl();
    EXPECT_EQ(displayList.focusedObject, sprite->node()) << "the sprite has the stage focus";

    events.clear();
    // Two characters inserted in one call make a single "change", as the next list shows.
    ASSERT_TRUE(control().typeUtf8("hi"));
    EXPECT_EQ(this->text(get(text, "text")), "hi");
    control().pressReturn();
    // Return sends its key events before editing ends, and the deactivation comes last. No
    // "focusOut" appears, although the control is no longer the first responder.
    EXPECT_EQ(
        events, (std::vector<std::string> { "change", "keyDown", "keyUp", "softKeyboardDeactivate userTriggered" }));
    EXPECT_FALSE(control().isFirstResponder());
    EXPECT_EQ(rectOf(stageObject->softKeyboardRect()->toAtom()), (std::vector<double> { 0, 0, 0, 0 }));
    ASSERT_EQ(host.pans.size(), 2u) << "and pans back";
    // Panning back is recognised by the two rectangles being equal: the whole view is asked for,
    // with nothing left to scroll to.
    EXPECT_EQ(host.pans[1].first, host.pans[1].second);

    // A keyboard hidden by content reports "contentTriggered".
    events.clear();
    callMethod(text, "assignFocus");
    // Here script's side takes the focus away, not the user, so the trigger type differs from the
    // one Return gave above.
    callMethod(sprite->toAtom(), "onNativeFocusOut");
    EXPECT_EQ(events.back(), "focusOut");
    // Only the presence of this event is checked, since assignFocus has put its own events in the
    // list as well.
    EXPECT_NE(std::find(events.begin(), events.end(), "softKeyboardDeactivate contentTriggered"), events.end());
}

TEST_F(StageTextScript, PreventingTheKeyboardOrReturnKeepsTheControlAsItWas)
{
    Atom text = newStageText();
    attach(text);
    // The helper returns the function atom and does not register it, so a caller can later pass
    // the same atom to removeEventListener.
    auto preventing = [this](const char* type) {
        std::string name = type;
        return nativeFunction([this, name](int32_t, Atom* argv) {
            events.push_back(name);
            EventObject::fromAtom(argv[1])->preventDefault();
            return mvmplus::undefinedAtom;
        });
    };
    auto* object = StageTextObject::fromAtom(text);
    Atom refuse = preventing("softKeyboardActivating");
    object->addEventListener(
        core->internStringLatin1("softKeyboardActivating"), mvmplus::atomObject(refuse), false, 0, false);
    // A refused keyboard refuses editing as a whole: the tap reports false and the keyboard stays
    // down.
    EXPECT_FALSE(control().tap());
    EXPECT_FALSE(host.keyboard.visible());
    // Without this removal the tap in the second half would be refused as well, and Return would
    // have no editor to act on.
    object->removeEventListener(core->internStringLatin1("softKeyboardActivating"), mvmplus::atomObject(refuse), false);

    events.clear();
    Atom keep = preventing("keyDown");
    object->addEventListener(core->internStringLatin1("keyDown"), mvmplus::atomObject(keep), false, 0, false);
    listen(text, "keyUp");
    ASSERT_TRUE(control().tap());
    control().pressReturn();
    // Preventing "keyDown" does not suppress "keyUp". It only cancels what Return would have done,
    // which is to end editing.
    EXPECT_EQ(events, (std::vector<std::string> { "keyDown", "keyUp" }));
    EXPECT_TRUE(control().isFirstResponder()) << "a prevented Return keeps editing";
    EXPECT_TRUE(host.keyboard.visible());
}

TEST_F(StageTextScript, TypedTextGoesThroughMaxCharsAndTheRestrictSet)
{
    Atom text = newStageText();
    attach(text);
    set(text, "maxChars", mvmplus::integerAtom(5));
    // The text fills the limit of 5 exactly, so the next typed character is refused and typeUtf8
    // reports false.
    setText(text, "text", "12345");
    EXPECT_FALSE(control().typeUtf8("6"));
    EXPECT_TRUE(control().deleteBackward());
    // The range is a start and a length. After the delete the text is "1234", so {1, 2} covers
    // "23", and typing "ab" gives 4 - 2 + 2 = 4 characters.
    control().setSelection({ 1, 2 });
    EXPECT_TRUE(control().typeUtf8("ab")) << "a paste over two selected characters does not lengthen the text";
    EXPECT_EQ(this->text(get(text, "text")), "1ab4");

    set(text, "maxChars", mvmplus::integerAtom(0));
    // maxChars was set to 0 above, which means no limit, so from here on only the restrict set can
    // refuse typing.
    setText(text, "restrict", "0-9");
    EXPECT_EQ(this->text(get(text, "restrict")), "0-9");
    EXPECT_FALSE(control().typeUtf8("12a"));
    EXPECT_EQ(this->text(get(text, "text")), "1ab4") << "one refused character refuses the paste";
    // The letters already in "1ab4" do not matter. Only the inserted characters are tested against
    // the set.
    EXPECT_TRUE(control().typeUtf8("12"));
    setText(text, "restrict", "");
    EXPECT_FALSE(control().typeUtf8("1")) << "an empty restrict admits nothing";
    set(text, "restrict", mvmplus::nullStringAtom);
    // Null removes the filter and reads back as null, and a letter is accepted again.
    EXPECT_TRUE(mvmplus::atomIsNull(get(text, "restrict")));
    EXPECT_TRUE(control().typeUtf8("x"));
}

TEST_F(StageTextScript, SelectionsClampAndSingleLineTextsOnlySelectAll)
{
    Atom single = newStageText();
    setText(single, "text", "abcdef");
    callMethod(single, "selectRange", { mvmplus::integerAtom(2), mvmplus::integerAtom(5) });
    // The caret stays at the end, position 6 with length 0, because a partial range on a
    // single-line text is ignored.
    EXPECT_EQ(control().selection(), (host::EditorRange { 6, 0 })) << "nothing is selected";
    callMethod(single, "selectRange", { mvmplus::integerAtom(0), mvmplus::integerAtom(6) });
    EXPECT_EQ(control().selection(), (host::EditorRange { 6, 0 })) << "select-all only under its compatibility bit";
    // A single-line text gives script no selection indices: both read -1, although the control
    // does have a caret.
    EXPECT_EQ(number(single, "selectionAnchorIndex"), -1);
    EXPECT_EQ(number(single, "selectionActiveIndex"), -1);

    Atom multi = newStageText(true);
    setText(multi, "text", "abcdef");
    callMethod(multi, "selectRange", { mvmplus::integerAtom(9), mvmplus::integerAtom(3) });
    // The arguments 9 and 3 are clamped to the six characters and put in order, giving 3 to 6:
    // start 3, length 3.
    EXPECT_EQ(control().selection(), (host::EditorRange { 3, 3 }));
    // The anchor is the lower end even though the call named the higher one first, so the
    // direction of the call is not kept.
    EXPECT_EQ(number(multi, "selectionAnchorIndex"), 3);
    EXPECT_EQ(number(multi, "selectionActiveIndex"), 6);
}

TEST_F(StageTextScript, WhileEditingATextViewsRangeFollowsTheEditMenusSelect)
{
    Atom multi = newStageText(true);
    attach(multi);
    setText(multi, "text", "one two");
    // The text is attached but not yet tapped. The menu is tied to editing, so the same method
    // must behave differently before and after the tap.
    callMethod(multi, "selectRange", { mvmplus::integerAtom(1), mvmplus::integerAtom(2) });
    EXPECT_FALSE(control().editMenuShown) << "not editing: the range alone";
    ASSERT_TRUE(control().tap());
    callMethod(multi, "selectRange", { mvmplus::integerAtom(9), mvmplus::integerAtom(5) });
    EXPECT_TRUE(control().editMenuShown);
    // 9 is clamped to the length 7 and 5 stays, which gives start 5 and length 2. In the opposite
    // order the menu's select would replace this range.
    EXPECT_EQ(control().selection(), (host::EditorRange { 5, 2 })) << "the range is set after the select";
    control().resignFirstResponder();
    EXPECT_FALSE(control().editMenuShown);
    // The text view lays its text out with its own inset, whatever it was given.
    EXPECT_EQ(control().contentInset(), (host::EditorInsets { -4, -8, 0, 0 }));
}

TEST_F(StageTextScript, ATapOnTheClearButtonEmptiesTheFieldAndBeginsEditing)
{
    Atom text = newStageText();
    attach(text, 10, 20, 200, 30);
    setText(text, "text", "abc");
    setText(text, "clearButtonMode", "always");
    listenToAll(text);
    events.clear();
    // The reference stays valid for the whole test, since no other text is made and this one is
    // not disposed.
    host::HostTextEditor& field = control();
    // The button is asked for in the control's own coordinates, hence the origin of 0, 0 and not
    // 10, 20.
    const host::EditorRect button = field.clearButtonRectForBounds({ 0, 0, 200, 30 });
    // The same font is built from the control's name and size, so the expected centre follows the
    // installed font and needs no fixed number.
    DeviceFontRef font = createUIFont(field.fontName, 0, static_cast<float>(field.fontSize));
    ASSERT_TRUE(font);
    EXPECT_DOUBLE_EQ(button.y, (font->lineHeight() - button.height) * 0.5) << "centred on the font's line";
    // The button starts at 200 - 19 - 5 = 176, so the tap at x 20 below is well to its left.
    EXPECT_EQ(button.x, 200 - 19 - 5);

    // A tap beside the button only begins editing.
    ASSERT_TRUE(field.tapAt(20, 10));
    EXPECT_EQ(this->text(get(text, "text")), "abc");
    // Editing is ended so that the tap on the button has to begin it again. Otherwise
    // "softKeyboardActivating" would not follow.
    field.resignFirstResponder();
    events.clear();
    ASSERT_TRUE(field.tapAt(button.x + 2, button.y + 2));
    EXPECT_EQ(this->text(get(text, "text")), "");
    ASSERT_GE(events.size(), 2u);
    // The text is cleared before editing begins, so "change" comes first.
    EXPECT_EQ(events[0], "change");
    EXPECT_EQ(events[1], "softKeyboardActivating");
    EXPECT_TRUE(field.isFirstResponder());
    // An empty field shows no button: a tap there clears nothing more and sends no change.
    events.clear();
    field.resignFirstResponder();
    // The mode is still "always", but with no text there is nothing to clear and the button is not
    // shown.
    EXPECT_FALSE(field.clearButtonVisible());
}

TEST_F(StageTextScript, AClippedControlStaysInPlaceAndShowsOnlyInsideItsClip)
{
    Atom text = newStageText();
    attach(text, 10, 20, 100, 30);
    CTStageTextCntlr& controller = made.back()->controller();
    // A clip whose origin is 0, 0 leaves the control's coordinates as they were. The second clip
    // moves the origin and so shows the conversion.
    controller.clipToRect({ 0, 0, 50, 40 });
    EXPECT_EQ(control().clippingFrame, (host::EditorRect { 0, 0, 50, 40 }));
    controller.clipToRect({ 5, 5, 50, 40 });
    // The frame is relative to the clip's origin: 10 - 5 = 5 and 20 - 5 = 15. The size does not
    // change.
    EXPECT_EQ(control().frame, (host::EditorRect { 5, 15, 100, 30 })) << "in the clipping view's points";
    EXPECT_EQ(control().globalFrame(), (host::EditorRect { 10, 20, 100, 30 })) << "it does not move";
    // The clip spans 5 to 55 across and 5 to 45 down. The control starts at 10 and 20, so 55 - 10
    // = 45 by 45 - 20 = 25 points of it show.
    EXPECT_EQ(control().visibleGlobalFrame(), (host::EditorRect { 10, 20, 45, 25 }));
    // A new view port is placed through the clipping view.
    set(text, "viewPort", rectangle(20, 20, 100, 30));
    EXPECT_EQ(control().globalFrame(), (host::EditorRect { 20, 20, 100, 30 }));
    // Removing the clip converts the frame back to the stage view's coordinates. If it were left
    // relative, the control would jump by the clip's origin.
    controller.removeClip();
    EXPECT_FALSE(control().clippingFrame);
    EXPECT_EQ(control().frame, (host::EditorRect { 20, 20, 100, 30 }));
}

TEST_F(StageTextScript, SingleLineControlsTakeTabsAsSpacesAndLoseTheClearButtonWhenNotEditable)
{
    Atom text = newStageText();
    attach(text);
    setText(text, "text", "a\tb");
    EXPECT_EQ(this->text(get(text, "text")), "a b");
    setText(text, "clearButtonMode", "Always");
    // Modes are matched by exact case. Unlike the enumerated properties, an unknown one raises no
    // error.
    EXPECT_EQ(control().clearButtonMode, 1) << "an unknown mode is while-editing";
    setText(text, "clearButtonMode", "always");
    EXPECT_EQ(control().clearButtonMode, 3);
    // The control must be editing here, so that making it not editable has something to end.
    ASSERT_TRUE(control().tap());
    set(text, "editable", mvmplus::falseAtom);
    EXPECT_FALSE(control().isFirstResponder()) << "editing ends";
    // The button's mode on the control drops to 0, though script had set "always".
    EXPECT_EQ(control().clearButtonMode, 0);
    EXPECT_FALSE(StageTextObject::fromAtom(text)->impl()->hasFlag(StageTextImplObject::kEditableMirror));
    EXPECT_FALSE(control().tap()) << "a text that is not editable does not begin editing";

    // From here the player reports API level 55. Making the text editable and asking for "always"
    // again both leave the mode at 0.
    player.testApiLevel = 55;
    set(text, "editable", mvmplus::trueAtom);
    setText(text, "clearButtonMode", "always");
    EXPECT_EQ(control().clearButtonMode, 0) << "ignored up to API version 55";
}

TEST_F(StageTextScript, CapturesTakeTheViewPortsSizeOrItTimesThePixelScale)
{
    Atom text = newStageText();
    attach(text, 0, 0, 200, 40);
    // A pixel scale of 2 gives two accepted sizes for the 200 x 40 view port: the size itself and
    // 400 x 80.
    displayList.scaleFactors().setFactor(0, 2);
    auto bitmap = [this](int32_t width, int32_t height) {
        return hold(construct(
            mvmplus::api::ClassNumber::BitmapData, { mvmplus::integerAtom(width), mvmplus::integerAtom(height) }));
    };
    // -1 means the call raised nothing, so both accepted sizes are checked for the absence of an
    // error.
    EXPECT_EQ(argumentErrorOf([&] { callMethod(text, "drawViewPortToBitmapData", { bitmap(200, 40) }); }), -1);
    EXPECT_EQ(argumentErrorOf([&] { callMethod(text, "drawViewPortToBitmapData", { bitmap(400, 80) }); }), -1);
    EXPECT_EQ(made.back()->lastRender().scaleX, 1);
    // The negative vertical scale flips the drawing, because the render context has its y axis
    // pointing the other way from the bitmap's rows.
    EXPECT_EQ(made.back()->lastRender().scaleY, -1);
    // 100 x 40 matches the view port in height only. Both dimensions must fit the same factor.
    EXPECT_EQ(argumentErrorOf([&] { callMethod(text, "drawViewPortToBitmapData", { bitmap(100, 40) }); }),
        mvmplus::kErrorInvalidParameter);
    EXPECT_EQ(argumentErrorOf([&] { callMethod(text, "drawViewPortToBitmapData", { mvmplus::nullObjectAtom }); }),
        mvmplus::kErrorNullParameter);
}

// The drawn pixels of a capture: where they differ from the white the bitmap was made with.
struct CaptureInk {
    // The bounds start inverted, so the first drawn pixel replaces all four. With no ink they stay
    // inverted, so check `count` before using them.
    int32_t left = INT32_MAX;
    int32_t top = INT32_MAX;
    int32_t right = -1;
    int32_t bottom = -1;
    int32_t count = 0;
    uint32_t darkest = 0xffffffff;
};

CaptureInk inkOf(BitmapDataSurface& surface)
{
    CaptureInk ink;
    for (int32_t y = 0; y < surface.getHeight(); ++y) {
        for (int32_t x = 0; x < surface.getWidth(); ++x) {
            // Any pixel other than opaque white counts as ink, including the blended ones on the
            // edges of the letters.
            const uint32_t pixel = surface.getPixel32(x, y);
            if (pixel == 0xffffffff)
                continue;
            ++ink.count;
            ink.left = std::min(ink.left, x);
            ink.top = std::min(ink.top, y);
            // Right and bottom are one past the last drawn pixel, so their difference from left
            // and top is the size.
            ink.right = std::max(ink.right, x + 1);
            ink.bottom = std::max(ink.bottom, y + 1);
            // The alpha byte is masked off and the rest compared as one number, in which red
            // weighs most. For blue text on white, the smallest value is the pixel the text covers
            // most fully.
            if ((pixel & 0xffffff) < (ink.darkest & 0xffffff))
                ink.darkest = pixel;
        }
    }
    return ink;
}

TEST_F(StageTextScript, CapturesDrawTheTextInItsFontColourAlignmentAndLines)
{
    Atom text = newStageText();
    attach(text, 0, 0, 200, 40);
    setText(text, "text", "Hello");
    set(text, "fontSize", mvmplus::integerAtom(20));
    set(text, "color", mvmplus::integerAtom(0x0000ff));
    auto capture = [&](Atom from, int32_t width, int32_t height) {
        // The third argument makes the bitmap opaque, and the fill is left at its default of
        // white, which inkOf takes as background.
        Atom bitmap = hold(construct(mvmplus::api::ClassNumber::BitmapData,
            { mvmplus::integerAtom(width), mvmplus::integerAtom(height), mvmplus::falseAtom }));
        callMethod(from, "drawViewPortToBitmapData", { bitmap });
        return inkOf(*BitmapDataObject::fromAtom(bitmap)->surface());
    };
    const CaptureInk left = capture(text, 200, 40);
    // This is an ASSERT because the bounds below mean nothing when no ink was found.
    ASSERT_GT(left.count, 20) << "the text is drawn";
    EXPECT_LT(left.left, 10);
    EXPECT_LT(left.right, 100) << "five letters of 20 points";
    EXPECT_GT(left.top, 4);
    EXPECT_LT(left.bottom, 36) << "on one line centred in the field";
    // White has red and green at full, so a darkest pixel without either was covered completely by
    // the text colour.
    EXPECT_EQ(left.darkest & 0xffff00, 0u) << "in the text's blue";
    EXPECT_GT(left.darkest & 0xff, 0xc0u);

    setText(text, "textAlign", "center");
    const CaptureInk centre = capture(text, 200, 40);
    // The middle of the ink lies near 200 / 2. The tolerance of 4 allows for the uneven blank
    // space beside the letters.
    EXPECT_NEAR((centre.left + centre.right) / 2.0, 100, 4);
    setText(text, "textAlign", "end");
    EXPECT_GT(capture(text, 200, 40).right, 190);

    // Secure text draws bullets of one shape; a screen scale of 2 and no stage scale draw at twice the size.
    set(text, "displayAsPassword", mvmplus::trueAtom);
    setText(text, "textAlign", "left");
    const CaptureInk bullets = capture(text, 200, 40);
    // The bullets are lower than the tall letters of "Hello", which shows that the characters
    // themselves are not drawn.
    EXPECT_LT(bullets.bottom - bullets.top, left.bottom - left.top);

    // A text view wraps its words to its width.
    Atom lines = newStageText(true);
    attach(lines, 0, 0, 120, 100);
    setText(lines, "text", "one two three four five six seven eight nine ten");
    set(lines, "fontSize", mvmplus::integerAtom(16));
    const CaptureInk wrapped = capture(lines, 120, 100);
    // As above, the bounds are used only once ink is known to exist.
    ASSERT_GT(wrapped.count, 0);
    EXPECT_LE(wrapped.right, 120);
    // One line of 16-point text cannot reach 40 pixels in height, so the ink must cover more than
    // one line.
    EXPECT_GT(wrapped.bottom - wrapped.top, 40) << "on several lines";

    // A bitmap that is not the view port's size is refused and left white.
    Atom other = hold(construct(mvmplus::api::ClassNumber::BitmapData,
        { mvmplus::integerAtom(50), mvmplus::integerAtom(50), mvmplus::falseAtom }));
    EXPECT_EQ(argumentErrorOf([&] { callMethod(text, "drawViewPortToBitmapData", { other }); }),
        mvmplus::kErrorInvalidParameter);
    // The size is checked before anything is drawn, so the refused bitmap has no ink at all.
    EXPECT_EQ(inkOf(*BitmapDataObject::fromAtom(other)->surface()).count, 0);
}

TEST_F(StageTextScript, WithoutPanningTheStageNeverMovesForTheKeyboard)
{
    // Any pan would be recorded, and the keyboard both comes up and goes down below, so an empty
    // list covers the two directions.
    host.behavior = "none";
    Atom text = newStageText();
    attach(text);
    ASSERT_TRUE(control().tap());
    control().pressReturn();
    EXPECT_TRUE(host.pans.empty());
}

// A control whose stage view's keyboard ended before it forgets that keyboard.
TEST(CTStageTextKeyboard, AKeyboardThatEndsFirstIsForgotten)
{
    class QuietClient final : public CoreStageTextClient {
    public:
        void focusIn(bool) override { }
        void change() override { }
        // False means "not prevented", which the tap below needs in order to begin editing.
        bool softKeyboardActivating() override { return false; }
        void softKeyboardActivate(const WebViewPort&) override { }
        void softKeyboardDeactivate(const char*) override { }
        bool keyEvent(uint32_t, uint32_t, bool) override { return false; }
        void complete() override { }
        uint32_t compatibilityFlags() override { return 0; }
    } client;
    FlatTextStage host;
    // The owned keyboard is in place before the control is made, so the control can meet no other
    // keyboard before this one ends.
    host.ownKeyboard = std::make_unique<host::HostSoftKeyboard>(host::EditorRect { 0, 264, 320, 216 });
    auto text = std::make_unique<CTStageText>(&client, &host, false);
    text->attachToStage();
    ASSERT_TRUE(text->controller().textView().tap());
    EXPECT_TRUE(host.ownKeyboard->visible());
    // The keyboard is destroyed while the control is still editing with it. A pointer kept by the
    // control would dangle in endEditing on the next line.
    host.ownKeyboard.reset();
    text->endEditing();
    EXPECT_FALSE(text->controller().textView().isFirstResponder());
    // The control leaves the list of `host` before it is destroyed, which keeps that list free of
    // dead pointers.
    text->detachFromStage();
    text.reset();
}

// The focus bridge of the stage sprite.
class StageTextBridge : public StageTextScript {
protected:
    Atom keyEvent(const char* type, uint32_t keyCode, bool ctrl = false)
    {
        // The arguments follow the KeyboardEvent constructor: type, bubbles, cancelable, character
        // code, key code, key location and Ctrl. The character code stays 0, so the tests depend
        // on the key code alone.
        return hold(construct(mvmplus::api::ClassNumber::KeyboardEvent,
            { stringAtom(type), mvmplus::trueAtom, mvmplus::trueAtom, mvmplus::integerAtom(0),
                mvmplus::integerAtom(static_cast<int32_t>(keyCode)), mvmplus::integerAtom(0),
                mvmplus::booleanAtom(ctrl) }));
    }
};

TEST_F(StageTextBridge, DeviceKeysGoToTheStageFirstAndNoFurther)
{
    Atom text = newStageText();
    StageTextImplObject* sprite = StageTextObject::fromAtom(text)->impl();
    // The two listeners write to one list, so both the receiver and the order of delivery can be
    // read from it.
    std::vector<std::string> heard;
    Atom onStage = nativeFunction([&](int32_t, Atom* argv) {
        heard.push_back("stage " + this->text(get(argv[1], "type")));
        return mvmplus::undefinedAtom;
    });
    Atom later = nativeFunction([&](int32_t, Atom*) {
        heard.push_back("sprite");
        return mvmplus::undefinedAtom;
    });
    stageObject->addEventListener(core->internStringLatin1("keyDown"), mvmplus::atomObject(onStage), false, 0, false);
    sprite->addEventListener(core->internStringLatin1("keyDown"), mvmplus::atomObject(later), false, 0, false);

    // The text has no stage yet. The key is still consumed: its default is prevented, and not even
    // the sprite's own listener hears it.
    Atom offStage = keyEvent("keyDown", 16777234);
    sprite->dispatchEventFunction(EventObject::fromAtom(offStage));
    EXPECT_TRUE(EventObject::fromAtom(offStage)->isDefaultPrevented());
    EXPECT_TRUE(heard.empty());

    set(text, "stage", stageObject->toAtom());
    Atom back = keyEvent("keyDown", 16777238);
    sprite->dispatchEventFunction(EventObject::fromAtom(back));
    // The sprite's listener is missing from the list, so the event was handed to the stage and
    // stopped there.
    EXPECT_EQ(heard, std::vector<std::string> { "stage keyDown" });
    heard.clear();
    sprite->dispatchEventFunction(EventObject::fromAtom(keyEvent("keyDown", 65)));
    EXPECT_EQ(heard, std::vector<std::string> { "sprite" }) << "a letter goes on as usual";

    Atom navigation = hold(construct(
        mvmplus::api::ClassNumber::FocusEvent, { stringAtom("keyFocusChange"), mvmplus::trueAtom, mvmplus::trueAtom }));
    sprite->dispatchEventFunction(EventObject::fromAtom(navigation));
    // Preventing this event keeps keyboard navigation from moving the focus off the sprite.
    EXPECT_TRUE(EventObject::fromAtom(navigation)->isDefaultPrevented());
}

TEST_F(StageTextBridge, TheRelayCopiesEventsButLeavesTheEditShortcuts)
{
    Atom text = newStageText();
    StageTextImplObject* sprite = StageTextObject::fromAtom(text)->impl();
    Atom source = hold(construct(mvmplus::api::ClassNumber::EventDispatcher));
    // The relay listens on the second argument and sends copies to the first, so the test
    // dispatches on `source` and listens on `text`.
    callMethod(sprite->toAtom(), "addListenersForASImpl", { text, source });
    // The record includes the key code and marks an event that bubbles, so a copy with the wrong
    // flag would show in the list.
    listen(text, "keyDown", [this](Atom event) {
        return "keyDown " + std::to_string(static_cast<int>(number(event, "keyCode")))
            + (mvmplus::atomToBoolean(get(event, "bubbles")) ? " bubbles" : "");
    });
    listen(text, "change");
    auto* dispatcher = EventDispatcherObject::fromAtom(source);
    dispatcher->dispatchEventFunction(EventObject::fromAtom(keyEvent("keyDown", 67, true)));
    EXPECT_TRUE(events.empty()) << "Ctrl+C stays with the source";
    // Ctrl with key code 66 is not an edit shortcut, so it is relayed. Holding Ctrl is not enough
    // to keep an event back.
    dispatcher->dispatchEventFunction(EventObject::fromAtom(keyEvent("keyDown", 66, true)));
    dispatcher->dispatchSimpleEvent(core->internStringLatin1("change"), true, false);
    // Both source events bubble, but the recorded key event does not carry the mark, so the
    // relay's copy of it does not bubble.
    EXPECT_EQ(events, (std::vector<std::string> { "keyDown 66", "change" }));
}

TEST_F(StageTextBridge, FocusLeavingTheSpriteEndsEditing)
{
    Atom text = newStageText();
    attach(text);
    listen(text, "focusOut");
    ASSERT_TRUE(control().tap());
    StageTextImplObject* sprite = StageTextObject::fromAtom(text)->impl();
    Atom away = hold(construct(mvmplus::api::ClassNumber::FocusEvent, { stringAtom("focusOut"), mvmplus::trueAtom }));
    // The event is dispatched straight on the sprite, with no change to the display list's focus,
    // so it is the sprite's handling of the event that ends editing.
    sprite->dispatchEventFunction(EventObject::fromAtom(away));
    EXPECT_FALSE(control().isFirstResponder());
    EXPECT_EQ(events.front(), "focusOut");
}

TEST_F(StageTextBridge, APressWhoseFocusChangeScriptPreventsKeepsTheFocusAndSaysSo)
{
    Atom text = newStageText();
    attach(text);
    ASSERT_TRUE(control().tap());
    StageTextImplObject* sprite = StageTextObject::fromAtom(text)->impl();
    // Preventing a focus change proves something only if the sprite has the focus to begin with.
    ASSERT_EQ(displayList.focusedObject, sprite->node());
    // The listener reads this flag by reference, so the test can switch the prevention on and off
    // without adding or removing it.
    bool prevent = true;
    Atom keep = nativeFunction([&prevent](int32_t argc, Atom* argv) {
        if (prevent && argc >= 1)
            EventObject::fromAtom(argv[1])->preventDefault();
        return mvmplus::undefinedAtom;
    });
    sprite->addEventListener(core->internStringLatin1("mouseFocusChange"), mvmplus::atomObject(keep), false, 0, false);

    // A null target means the press landed on nothing that takes focus. The call returns true when
    // script prevented the change.
    EXPECT_TRUE(displayList.dispatchFocusChange(nullptr, DisplayList::ByPointer, 0));
    EXPECT_TRUE(made.back()->mouseFocusChangePrevented());
    EXPECT_EQ(displayList.focusedObject, sprite->node());
    EXPECT_TRUE(control().isFirstResponder()) << "the control keeps editing";

    prevent = false;
    EXPECT_FALSE(displayList.dispatchFocusChange(nullptr, DisplayList::ByPointer, 0));
    // A later press that is not prevented clears the flag, so it speaks for the latest press and
    // does not stick.
    EXPECT_FALSE(made.back()->mouseFocusChangePrevented());
    // A keyboard's focus change says nothing of the pointer's.
    prevent = true;
    // The listener is registered for "mouseFocusChange" only, so a keyboard change does not reach
    // it even with `prevent` set, and the flag stays clear.
    displayList.dispatchFocusChange(nullptr, DisplayList::ByKeyboard, 9);
    EXPECT_FALSE(made.back()->mouseFocusChangePrevented());
}

} // namespace
} // namespace tapestry
