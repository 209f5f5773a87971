// The older model's TextField class (104) through its native function objects, on a node whose text
// engine measures with fixed metrics: the properties and their conversions, the text format
// methods, the editing methods and their style-sheet lock, the depth rules of removeField and the
// rendering settings.
#include "runtime/api/natives/ClassicText.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/FontTables.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/StageHost.h"
#include "runtime/text/NodeTextField.h"
#include "runtime/text/TextRenderSettings.h"
#include "runtime/text/antialias/CSMTables.h"
#include "runtime/text/richedit/RichEdit.h"
#include "runtime/text/richedit/TextStyleSheet.h"
#include "tests/runtime/classic/NativeCallHarness.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/runtime/text/richedit/FakeTextDevice.h"
#include "tests/support/TestRasterHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace text_field_test {

using test::NativeCallHarness;

// A class number picks a routine out of classic.displayRoutines, and a method index then picks the
// function inside that routine. A test has to register the routine under its number before calling
// through it.
constexpr uint32_t kTextFieldClass = 104;
constexpr uint32_t kTextFormatClass = 110;

// A node's text engine over the fixed-metrics device; one the node owns ends when the node lets go.
class EngineField final : public NodeTextField {
public:
    // A field that is a test member or sits in a unique_ptr keeps the default false, because the
    // node must not delete it. The maker that allocates with new passes true.
    explicit EngineField(bool ownedByNode = false)
        : engine(&device, 10)
        , ownedByNode(ownedByNode)
    {
        // Bounds are in twips, twenty to a pixel, so this box is 100 pixels wide and 20 high.
        engine.setBounds({ 0, 2000, 0, 400 });
    }
    RichEdit* editEngine() override { return &engine; }
    void redraw(uint32_t, int32_t*) override { }
    void refreshLayout() override { }
    void releaseRenderCaches() override { }
    void repositionNativeOverlay() override { }
    void clearOwner() override
    {
        // Nothing may touch the object after this delete. For a field the node does not own the
        // call does nothing, and its C++ owner ends it later.
        if (ownedByNode)
            delete this;
    }

    // Declared before engine because members are built in declaration order and engine's
    // constructor receives the device's address. Destruction runs the other way, so the engine
    // ends while its device still lives.
    test::FakeTextDevice device;
    RichEdit engine;
    bool ownedByNode;
};

// Property numbers: the getter is 2i + 1, the setter 2i + 2.
enum {
    // The position in this list is what yields the method number, so an entry inserted or moved
    // renumbers those after it. kScroll is 0, giving getter 1 and setter 2; kAutoSize is 6, giving
    // 13 and 14; kHScroll is 11, giving 23 and 24.
    kScroll,
    kMaxScroll,
    kBorderColor,
    kBackgroundColor,
    kTextColor,
    kTabIndex,
    kAutoSize,
    kText,
    kType,
    kHtmlText,
    kVariable,
    kHScroll,
    kMaxHScroll,
    kMaxChars,
    kEmbedFonts,
    kHtml,
    kBorder,
    kBackground,
    kWordWrap,
    kPassword,
    kMultiline,
    kSelectable,
    kLength
};

// A child node carries the fixed-metrics engine, and self is the script object standing for that
// node. Tests act on self through get, set and call, then check either the value read back or the
// engine's own state in field.engine.
class ClassicTextFieldTest : public test::DisplayNodeFixture {
protected:
    ClassicTextFieldTest()
        : harness(classic)
    {
        classic.displayRoutines[kTextFieldClass] = &textFieldClassRoutine;
        classic.displayRoutines[kTextFormatClass] = &textFormatClassRoutine;
        root = node();
        fieldNode = node();
        append(root, fieldNode);
        fieldNode->setRichEdit(&field);
        self = clipPeerOf(classic, fieldNode, true);
        // The peer does not go through the class constructor, so it is given by hand the kind that
        // construction assigns, as ConstructorGivesTheObjectItsListeners shows.
        self->setKind(2);
    }
    ~ClassicTextFieldTest() override
    {
        // field is a member of this class and dies before the base fixture does, so the node has
        // to drop its pointer here. The peer is released while classic still exists.
        fieldNode->setRichEdit(nullptr);
        releaseClipPeer(classic, fieldNode);
    }
    std::string text(ScriptAtom value) { return test::atomText(classic, value); }
    ScriptAtom str(const char* utf8) { return stringAtom(classic, utf8); }
    ScriptAtom num(double value)
    {
        ScriptAtom atom;
        atom.setNumber(classic, value);
        return atom;
    }
    // For example kText is 7, so this calls method 15 and set calls method 16. The result is
    // turned to text, which lets one string comparison cover numbers, booleans, null and
    // undefined.
    std::string get(int32_t property) { return text(harness.call(kTextFieldClass, 2 * property + 1, self)); }
    void set(int32_t property, ScriptAtom value) { harness.call(kTextFieldClass, 2 * property + 2, self, { value }); }
    std::string call(int32_t method, const std::vector<ScriptAtom>& args = {})
    {
        return text(harness.call(kTextFieldClass, method, self, args));
    }

    // Declared before harness, which is constructed from it.
    test::ClassicTestPlayer classic { fixture.gc, 10 };
    NativeCallHarness harness;
    EngineField field;
    SObject* root = nullptr;
    SObject* fieldNode = nullptr;
    ScriptObject* self = nullptr;
};

TEST_F(ClassicTextFieldTest, PropertiesReadAndConvertAsTheModelDoes)
{
    set(kText, str("hello"));
    EXPECT_EQ(get(kText), "hello");
    EXPECT_EQ(get(kLength), "5");
    EXPECT_EQ(get(kScroll), "1");
    set(kScroll, num(0));
    // Lines count from one, so a scroll of 0 ends up at the first line.
    EXPECT_EQ(get(kScroll), "1");
    EXPECT_EQ(get(kTabIndex), "<undefined>");
    set(kTabIndex, num(-5));
    // The index is read back as an unsigned 32-bit number: -5 becomes 4294967296 - 5 = 4294967291.
    EXPECT_EQ(get(kTabIndex), "4294967291");
    set(kAutoSize, ScriptAtom::fromBits(ScriptAtom::kTrue));
    // The boolean true stands for left alignment and reads back as the word.
    EXPECT_EQ(get(kAutoSize), "left");
    set(kAutoSize, str("Centre"));
    // A word that is not in the table resets autoSize to none, while RIGHT below shows that case
    // does not matter.
    EXPECT_EQ(get(kAutoSize), "none");
    set(kAutoSize, str("RIGHT"));
    EXPECT_EQ(get(kAutoSize), "right");
    set(kType, str("DYNAMIC"));
    EXPECT_EQ(get(kType), "dynamic");
    set(kType, str("static"));
    // Unlike autoSize, an unknown type leaves the earlier value in place.
    EXPECT_EQ(get(kType), "dynamic");
    set(kBorderColor, num(0x12345678));
    // The top byte of the number is dropped: 0x12345678 reads back as 0x345678. The engine holds
    // the same colour with its top byte set to 0xFF.
    EXPECT_EQ(get(kBorderColor), std::to_string(0x345678));
    EXPECT_EQ(field.engine.borderColor, 0xFF345678u);
    // With no limit set, the maximum reads as null and not as 0.
    EXPECT_EQ(get(kMaxChars), "null");
    set(kMaxChars, num(12));
    EXPECT_EQ(get(kMaxChars), "12");
    set(kSelectable, ScriptAtom::fromBits(ScriptAtom::kFalse));
    EXPECT_EQ(get(kSelectable), "false");
    // The engine stores the opposite sense, so turning selectable off turns this flag on.
    EXPECT_TRUE(field.engine.flags & RichEdit::kNoSelect);
    EXPECT_EQ(get(kVariable), "null");
}

// A field shown at half size lays its device text out in the device's units; its text width and
// horizontal scroll read in the field's own pixels, and a scroll set reads back the same.
TEST_F(ClassicTextFieldTest, MeasuresOfAScaledFieldAreInTheFieldsOwnPixels)
{
    constexpr int32_t kTextWidthGetter = 49;
    set(kText, str(std::string(200, 'x').c_str()));
    // 200 characters at ten twips each are 2000 twips, or 100 pixels.
    EXPECT_EQ(text(harness.call(kTextFieldClass, kTextWidthGetter, self)), "100");
    MATRIX half;
    // 32768 is one half in 16.16 fixed point.
    half.setScaleFixed(32768, 32768);
    field.engine.setDeviceMatrix(half);
    // The layout made for the first reading was at full size, so it is discarded before the width
    // is read again. The device still advances ten units a character, and 2000 device units at
    // half scale are 4000 twips, or 200 pixels.
    field.engine.invalidateLayout();
    EXPECT_EQ(text(harness.call(kTextFieldClass, kTextWidthGetter, self)), "200");
    set(kHScroll, num(30));
    EXPECT_EQ(get(kHScroll), "30");
}

TEST_F(ClassicTextFieldTest, TextFormatsReadAndApplyToRangesAndDefaults)
{
    set(kText, str("abcdef"));
    // Without arguments method 101 describes the whole text.
    ScriptAtom format = harness.call(kTextFieldClass, 101, self);
    ASSERT_TRUE(objectOf(format));
    // The debugger agent hears of the format read.
    EXPECT_EQ(classic.membersReported, (std::vector<const ScriptObject*> { objectOf(format) }));
    // A format whose only set property is bold.
    ScriptObject* bold = ScriptObject::newScriptObject(classic, 0);
    // Construction without arguments leaves the format's properties unset, so applying it later
    // changes boldness and nothing else.
    harness.construct(kTextFormatClass, 0, {}, bold);
    harness.call(kTextFormatClass, 12, bold, { ScriptAtom::fromBits(ScriptAtom::kTrue) });
    // -1, -1 changes only the defaults.
    call(102, { num(-1), num(-1), objectAtom(bold) });
    // The existing text stays not bold, while method 104, which reads the defaults for new text,
    // now reports bold.
    EXPECT_EQ(text(harness.call(kTextFormatClass, 11, objectOf(harness.call(kTextFieldClass, 101, self)))), "false");
    EXPECT_EQ(text(harness.call(kTextFormatClass, 11, objectOf(harness.call(kTextFieldClass, 104, self)))), "true");
    call(102, { num(1), num(3), objectAtom(bold) });
    EXPECT_EQ(text(harness.call(
                  kTextFormatClass, 11, objectOf(harness.call(kTextFieldClass, 101, self, { num(1), num(3) })))),
        "true");
    // Part of the text is bold and part is not, so the whole has no single answer and the property
    // reads as null.
    EXPECT_EQ(text(harness.call(kTextFormatClass, 11, objectOf(harness.call(kTextFieldClass, 101, self)))), "null");
}

TEST_F(ClassicTextFieldTest, ReplacingTextNeedsAnOrderedRange)
{
    set(kText, str("abcdef"));
    // The start lies past the end, so the call is ignored; the two ends are not swapped.
    call(107, { num(5), num(2), str("X") });
    EXPECT_EQ(get(kText), "abcdef");
    // The end is exclusive: characters 1 and 2, "bc", give way to "X", leaving "a", "X" and "def".
    call(107, { num(1), num(3), str("X") });
    EXPECT_EQ(get(kText), "aXdef");
}

TEST_F(ClassicTextFieldTest, FieldsOfTheTimelineCannotBeRemoved)
{
    // Script depths are node depths less 16384. Depth 3 is therefore -16381 to script, which is
    // below zero and belongs to the timeline, so removal is refused.
    fieldNode->setDepth(3);
    call(103);
    EXPECT_EQ(root->firstChild(), fieldNode);
    EXPECT_EQ(call(106), std::to_string(3 - 16384));
}

TEST_F(ClassicTextFieldTest, RenderingSettingsKeepTheirRanges)
{
    EXPECT_EQ(call(300), "pixel");
    call(301, { str("subpixel") });
    EXPECT_EQ(call(300), "subpixel");
    call(301, { str("SUBPIXEL") });
    EXPECT_EQ(call(300), "subpixel");
    call(303, { str("advanced") });
    EXPECT_EQ(call(302), "advanced");
    // An unknown word leaves the current type as it was.
    call(303, { str("bold") });
    EXPECT_EQ(call(302), "advanced");
    // Numbers beyond a limit are clamped, not refused: 500 becomes 200 here, and -900 becomes -400
    // for the next setting.
    call(305, { num(500) });
    EXPECT_EQ(call(304), "200");
    call(307, { num(-900) });
    EXPECT_EQ(call(306), "-400");
    // A node without a filter surface has no filters.
    ScriptObject* filters = objectOf(harness.call(kTextFieldClass, 308, self));
    ASSERT_TRUE(filters);
    EXPECT_EQ(text(classic.member(filters, "length")), "0");
}

// A setting that holds a value outside its table (autoSize, grid-fit and anti-alias types) reads as
// nothing and asks the player to abandon the movie.
TEST_F(ClassicTextFieldTest, SettingsOutsideTheirTablesAbortTheMovie)
{
    TextRenderSettings* settings = fieldNode->getTextRenderSettings();
    ASSERT_NE(settings, nullptr);
    struct Row {
        const char* name;
        // Writes the stored value directly, because the script setters turn unknown words away or
        // replace them and could not produce a number outside the table.
        std::function<void(int32_t)> store;
        int32_t method;
    };
    const Row rows[] = {
        { "autoSize", [&](int32_t v) { field.engine.autoSize = v; }, 13 },
        { "gridFitType", [&](int32_t v) { settings->gridFitType = v; }, 300 },
        { "antiAliasType", [&](int32_t v) { settings->antiAliasType = v; }, 302 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // 1 is a valid entry in these three tables. Reading it first shows that an ordinary read
        // does not raise the abort request.
        row.store(1);
        EXPECT_NE(call(row.method), "<undefined>");
        EXPECT_FALSE(player.abortRequested());
        // Past every table, and past the marks of an unset type.
        row.store(20);
        EXPECT_EQ(call(row.method), "<undefined>");
        EXPECT_TRUE(player.abortRequested());
        // The request stays raised until it is cleared, and the next row begins by expecting it to
        // be down.
        player.setAbortRequested(false);
        row.store(1);
    }
}

// From version 9 the horizontal scroll is set in layout units through the field's layout matrix and
// read back through its device matrix: a value set reads back as set.
TEST_F(ClassicTextFieldTest, HorizontalScrollRoundTripsThroughTheFieldsMatrices)
{
    // Without wrapping, the text stays on one line of 400 times ten, or 4000 twips, against bounds
    // of 2000, which leaves room to scroll.
    field.engine.flags &= ~RichEdit::kWordWrap;
    field.engine.setPlainText(std::string(400, 'w').c_str());
    // The scroll values used below, 60 and 80 twips, must lie within the limit, or clamping would
    // hide what the matrices do.
    ASSERT_GT(field.engine.maxScrollH(), 200);
    set(11, num(3));
    // Three pixels are 60 twips. Property 11 is kHScroll.
    EXPECT_EQ(field.engine.scrollH(), 60);
    EXPECT_EQ(get(11), "3");
    // What is stored is the mapped vector's length.
    set(11, num(-4));
    // -4 pixels map to a vector of -80 twips, whose length is 80, so the reading is 4 without its
    // sign.
    EXPECT_EQ(get(11), "4");
}

TEST_F(ClassicTextFieldTest, AStyleSheetGivesItsTextFormatsAndLocksEditing)
{
    constexpr uint32_t kStyleSheetClass = 113;
    classic.displayRoutines[kStyleSheetClass] = &styleSheetClassRoutine;
    ScriptObject* sheet = ScriptObject::newScriptObject(classic, 0);
    harness.construct(kStyleSheetClass, 0, {}, sheet);
    ScriptObject* styles = ScriptObject::newScriptObject(classic, 0);
    // The sheet's styles are looked up in this member, an object that maps a style name to a text
    // format.
    SetMemberByName(sheet, "_styles", objectAtom(styles), 0);
    ScriptObject* bold = ScriptObject::newScriptObject(classic, 0);
    // Bold is the fourth constructor argument; the three undefined ones before it leave their
    // properties unset.
    harness.construct(kTextFormatClass, 0,
        { ScriptAtom(), ScriptAtom(), ScriptAtom(), ScriptAtom::fromBits(ScriptAtom::kTrue) }, bold);
    SetMemberByName(styles, "p", objectAtom(bold), 0);
    // A bare object that was not constructed as a text format. It has an entry under its name but
    // yields no style, so find returns null for it just as for the absent h1.
    SetMemberByName(styles, "plain", objectAtom(ScriptObject::newScriptObject(classic, 0)), 0);

    set(kText, str("abcdef"));
    harness.call(kTextFieldClass, 60, self, { objectAtom(sheet) });
    EXPECT_EQ(objectOf(harness.call(kTextFieldClass, 59, self)), sheet);
    const TextStyleSheet* used = field.engine.styleSheet();
    ASSERT_TRUE(used);
    const TextStyle* p = used->find("p");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->bold, true);
    EXPECT_FALSE(used->find("plain"));
    EXPECT_FALSE(used->find("h1"));
    // The same call turns "abcdef" into "aXdef" in ReplacingTextNeedsAnOrderedRange; with a sheet
    // attached it changes nothing.
    call(107, { num(1), num(3), str("X") });
    EXPECT_EQ(get(kText), "abcdef");
    // Any other value removes the sheet.
    harness.call(kTextFieldClass, 60, self, { num(1) });
    EXPECT_FALSE(field.engine.styleSheet());
    EXPECT_TRUE(harness.call(kTextFieldClass, 59, self).isUndefined());
}

TEST_F(ClassicTextFieldTest, ConstructorGivesTheObjectItsListeners)
{
    ScriptObject* made = ScriptObject::newScriptObject(classic, 0);
    harness.construct(kTextFieldClass, 0, {}, made);
    EXPECT_EQ(made->kind(), 2);
    ScriptObject* listeners = objectOf(classic.member(made, "_listeners"));
    ASSERT_TRUE(listeners);
    // The new object is its own first listener.
    EXPECT_EQ(objectOf(classic.member(listeners, "0")), made);
}

// A timeline on a stage whose edit-text nodes get fixed-metrics engines when they are placed: the
// fields script places for new text fields and for measuring.
class ClassicPlacedFieldTest : public test::DisplayNodeFixture {
protected:
    // The timeline must be linked under the stage root before its display list is rebound, and its
    // peer becomes the caller that callFromTimeline passes on. Fields placed by script go through
    // the maker installed here.
    ClassicPlacedFieldTest()
        : harness(classic)
    {
        classic.displayRoutines[kTextFieldClass] = &textFieldClassRoutine;
        classic.displayRoutines[kTextFormatClass] = &textFormatClassRoutine;
        player.placedNodeMakers().textField = [](SObject* node) -> NodeTextField* {
            // Ownership passes to the node: the true flag makes clearOwner delete the field when
            // the node lets go.
            auto* field = new EngineField(true);
            node->setRichEdit(field, true);
            return field;
        };
        player.setRootMovieVersion(version);
        sprite.type = SCharacter::kSprite;
        timeline = SObject::create(&player);
        timeline->setCharacter(&sprite);
        timeline->setMovie(&movie);
        timeline->setDepth(16384);
        DisplayListOperations::linkBefore(stage.getRoot(), timeline, nullptr);
        SObject::rebindDisplayList(timeline);
        caller = clipPeerOf(classic, timeline, true);
    }
    ~ClassicPlacedFieldTest() override
    {
        // Peers are released while the nodes they stand for still exist, then the stage goes, and
        // last the collector destroys the script objects. The stage reference must not be used
        // once stageHolder is reset.
        releaseTree(stage.getRoot());
        stageHolder.reset();
        fixture.gc->destroyAllObjects();
    }
    void releaseTree(SObject* node)
    {
        for (SObject* child = node->firstChild(); child; child = child->nextSibling())
            releaseTree(child);
        releaseClipPeer(classic, node);
    }
    std::string text(ScriptAtom value) { return test::atomText(classic, value); }
    ScriptAtom num(double value)
    {
        ScriptAtom atom;
        atom.setNumber(classic, value);
        return atom;
    }
    // A call made from the timeline's code.
    ScriptAtom callFromTimeline(uint32_t classNumber, int32_t method, ScriptAtom self, std::vector<ScriptAtom> args)
    {
        NativeCallInfo info;
        info.player = &classic;
        // Gives the native a calling movie. The placed field's measuring and the text renderer's
        // settings depend on it, as the tests below show.
        info.movie = caller;
        info.thisAtom = self;
        info.methodIndex = method;
        info.argc = static_cast<int32_t>(args.size());
        // args is taken by value, so this array stays alive and writable for the length of the
        // call.
        info.args = args.data();
        classic.displayRoutines.at(classNumber)(&info);
        return info.result;
    }
    ScriptAtom extent(const char* chars, int32_t width)
    {
        ScriptObject* format = ScriptObject::newScriptObject(classic, 0);
        harness.construct(kTextFormatClass, 0, {}, format);
        // Method 43 measures the text in a temporary field; a width of 0 sets no width for that
        // field.
        return callFromTimeline(kTextFormatClass, 43, objectAtom(format), { stringAtom(classic, chars), num(width) });
    }
    std::string measure(ScriptAtom made, const char* name) { return text(classic.member(objectOf(made), name)); }

    int32_t version = 8;
    testing::TestRasterHost rasterHost;
    StageHost stageHost;
    // Held by pointer so that the destructor can end the stage at a chosen point and not in member
    // order.
    std::unique_ptr<DisplayList> stageHolder = std::make_unique<DisplayList>(&player, &rasterHost, &stageHost);
    DisplayList& stage = *stageHolder;
    ScriptPlayer movie { 8, false };
    SCharacter sprite {};
    test::ClassicTestPlayer classic { fixture.gc, 8 };
    NativeCallHarness harness;
    SObject* timeline = nullptr;
    ScriptObject* caller = nullptr;
};

TEST_F(ClassicPlacedFieldTest, NewFieldsAreDynamicFieldsAtScriptDepths)
{
    ScriptAtom clip;
    clip.setMovieClip(timeline, classic);
    // The arguments are name, depth, x, y, width and height, with the last four in pixels.
    ScriptAtom made = callFromTimeline(
        kTextFieldClass, 200, clip, { stringAtom(classic, "label"), num(3), num(10), num(20), num(100), num(50) });
    auto* node = static_cast<SObject*>(made.toScriptThread());
    ASSERT_TRUE(node);
    EXPECT_EQ(node->parent(), timeline);
    // Script depth 3 is stored as node depth 16387, the reverse of what method 106 reports.
    EXPECT_EQ(node->depth(), 16384 + 3);
    // 10 pixels are 200 twips.
    EXPECT_EQ(node->matrix().tx, 200);
    RichEdit* engine = node->richEdit()->editEngine();
    // A dynamic field is one whose engine is read-only.
    EXPECT_TRUE(engine->flags & RichEdit::kReadOnly);
    EXPECT_EQ(engine->bounds().xmax, 2000);
    // Fewer than six arguments place nothing.
    EXPECT_TRUE(callFromTimeline(kTextFieldClass, 200, clip, { stringAtom(classic, "x"), num(4) }).isUndefined());
    // The stage renders its text fields from now on.
    EXPECT_TRUE(stage.hasTextFields());
}

TEST_F(ClassicPlacedFieldTest, ExtentsMeasureInATemporaryField)
{
    // The fixed device: ten twips a character.
    ScriptAtom plain = extent("abc", 0);
    // Three characters of ten twips are 30 twips, or 1.5 pixels.
    EXPECT_EQ(measure(plain, "width"), "1.5");
    // The field is four pixels wider than its text.
    EXPECT_EQ(measure(plain, "textFieldWidth"), "5.5");
    EXPECT_EQ(measure(extent("abc", 100), "textFieldWidth"), "100");
    // Empty text gives a field width of 0 even though a width of 100 was asked for.
    EXPECT_EQ(measure(extent("", 100), "textFieldWidth"), "0");
    // Content of version 7 truncates; before 7 the measures are the engine's twips.
    classic.version = 7;
    // The 1.5 pixels of version 8 lose their fraction.
    EXPECT_EQ(measure(extent("abc", 0), "width"), "1");
    classic.version = 6;
    ScriptAtom old = extent("abc", 0);
    EXPECT_EQ(measure(old, "width"), "30");
    EXPECT_EQ(measure(old, "textFieldWidth"), "<undefined>");
    // The temporary field is gone again.
    for (SObject* child = timeline->firstChild(); child; child = child->nextSibling())
        EXPECT_NE(child->depth(), 0x7EFFFFF0);
}

constexpr int32_t kFieldMetricsCharacter = 65529;

// The temporary field of a movie of version 6 or lower is the root movie's character; a font the
// root movie embeds is measured with its outlines (the field's embedded-fonts flag), another is not.
TEST_F(ClassicPlacedFieldTest, ExtentsOfOldMoviesUseTheRootsCharacterAndItsEmbeddedFonts)
{
    // The fields stay the test's after their nodes go, to be looked at.
    static std::vector<std::unique_ptr<EngineField>> made;
    // Kept so that the fixture's maker can be put back at the end.
    auto previousMaker = player.placedNodeMakers().textField;
    player.placedNodeMakers().textField = [](SObject* node) -> NodeTextField* {
        // false keeps clearOwner from deleting the field, since the vector owns it and the flags
        // are read after the node has gone.
        made.push_back(std::make_unique<EngineField>(false));
        node->setRichEdit(made.back().get(), true);
        return made.back().get();
    };
    ScriptPlayer root { 8, false };
    SObject* rootNode = SObject::create(&player);
    rootNode->setMovie(&root);
    classic.levels[0] = rootNode;
    SCharacter font {};
    font.type = SCharacter::kFont;
    char key[FontTables::kMaxNameLength + 2];
    FontTables::makeKey(key, "Embedded", 1);
    // The font is registered with the root movie alone, so a match shows that the root's tables
    // were searched, even for the timeline of version 8.
    root.fontTables().add(FontTables::kClassicFonts, key, &font);

    struct Row {
        int32_t timelineVersion;
        const char* font;
        bool rootCharacter;
        bool outlines;
    };
    // Order matters, because root is shared by the rows. The version 8 row expects no metrics
    // character in root, so it has to run before the older rows define one there.
    for (const Row& row :
        { Row { 8, "Embedded", false, true }, Row { 6, "Device", true, false }, Row { 5, "Embedded", true, true } }) {
        SCOPED_TRACE(std::to_string(row.timelineVersion) + " " + row.font);
        // A fresh movie for the row, so an earlier row's character cannot show up in it. The
        // timeline is handed back to movie before this one goes out of scope.
        ScriptPlayer own { row.timelineVersion, false };
        timeline->setMovie(&own);
        ScriptObject* format = ScriptObject::newScriptObject(classic, 0);
        harness.construct(kTextFormatClass, 0, { stringAtom(classic, row.font) }, format);
        // Drops the previous row's field so that the count below is this row's alone.
        made.clear();
        ScriptAtom measured
            = callFromTimeline(kTextFormatClass, 43, objectAtom(format), { stringAtom(classic, "abc"), num(0) });
        // Still pixels in the rows of versions 6 and 5: the unit follows classic.version, which is
        // 8 here, while the timeline's movie decides where the character is defined.
        EXPECT_EQ(measure(measured, "width"), "1.5");
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ((made[0]->engine.flags & RichEdit::kUseOutlines) != 0, row.outlines);
        EXPECT_EQ(root.isDefined(kFieldMetricsCharacter), row.rootCharacter);
        EXPECT_EQ(own.isDefined(kFieldMetricsCharacter), !row.rootCharacter);
        timeline->setMovie(&movie);
    }
    // A call from no timeline measures in the root movie before version 7, and not at all from 7.
    for (const int32_t version : { 6, 7 }) {
        classic.version = version;
        ScriptObject* format = ScriptObject::newScriptObject(classic, 0);
        harness.construct(kTextFormatClass, 0, {}, format);
        // The movie member is left unset, which makes this a call from no timeline.
        NativeCallInfo info;
        info.player = &classic;
        info.thisAtom = objectAtom(format);
        info.methodIndex = 43;
        std::vector<ScriptAtom> args { stringAtom(classic, "abc") };
        // The width argument is left out altogether.
        info.argc = 1;
        info.args = args.data();
        classic.displayRoutines.at(kTextFormatClass)(&info);
        // In version 6 the root movie supplies the measure, 30 twips; in version 7 there is
        // nowhere to measure and the width is 0.
        EXPECT_EQ(measure(info.result, "width"), version == 6 ? "30" : "0") << version;
        EXPECT_EQ(rootNode->firstChild(), nullptr) << "the temporary field is gone";
    }
    // classic outlives this test's local root movie, so level 0 must not keep leading to it.
    classic.levels.erase(0);
    player.placedNodeMakers().textField = previousMaker;
    // The vector is static and would otherwise hold its fields beyond this test.
    made.clear();
}

TEST_F(ClassicPlacedFieldTest, TheTextRendererSetsTheCallingMoviesAntiAliasing)
{
    constexpr uint32_t kTextRendererClass = 2150;
    classic.displayRoutines[kTextRendererClass] = &textRendererClassRoutine;
    auto renderer = [&](int32_t method, std::vector<ScriptAtom> args) {
        // The receiver is undefined because these settings belong to the calling movie, not to an
        // object.
        return text(callFromTimeline(kTextRendererClass, method, ScriptAtom(), std::move(args)));
    };
    EXPECT_EQ(renderer(4, {}), "4");
    renderer(5, { num(7) });
    EXPECT_EQ(renderer(4, {}), "7");
    renderer(5, { num(5) });
    // 5 is not an accepted level, so the earlier 7 stays.
    EXPECT_EQ(renderer(4, {}), "7");
    EXPECT_EQ(renderer(10, {}), "crt");
    // The movie's forced anti-aliasing is what its fields read.
    ScriptAtom clip;
    clip.setMovieClip(timeline, classic);
    ScriptAtom field = callFromTimeline(
        kTextFieldClass, 200, clip, { stringAtom(classic, "forced"), num(5), num(0), num(0), num(50), num(20) });
    ScriptObject* fieldObject = clipPeerOf(classic, field.toScriptThread(), false);
    ASSERT_TRUE(fieldObject);
    fieldObject->setKind(2);
    auto antiAlias = [&] { return text(callFromTimeline(kTextFieldClass, 302, objectAtom(fieldObject), {})); };
    callFromTimeline(kTextFieldClass, 303, objectAtom(fieldObject), { stringAtom(classic, "advanced") });
    EXPECT_EQ(antiAlias(), "advanced");
    renderer(3, { stringAtom(classic, "off") });
    // Forcing "off" overrides what the field reports without overwriting its own setting, so
    // "advanced" returns once the override goes back to "default".
    EXPECT_EQ(antiAlias(), "normal");
    renderer(3, { stringAtom(classic, "default") });
    EXPECT_EQ(antiAlias(), "advanced");
    // A table of two rows, one with its own cutoffs.
    ScriptAtom table;
    table.setNewArray(classic);
    ScriptObject* row = ScriptObject::newScriptObject(classic, 0);
    SetMemberByName(row, "fontSize", num(24), 0);
    SetMemberByName(row, "insideCutoff", num(0.8), 0);
    objectOf(table)->appendElement(objectAtom(row), 0);
    objectOf(table)->appendElement(objectAtom(ScriptObject::newScriptObject(classic, 0)), 0);
    renderer(1, { stringAtom(classic, "Serif"), stringAtom(classic, "bold"), stringAtom(classic, "dark"), table });
    // The table is stored in the calling movie under font name and style index; the true here
    // matches the "dark" argument above.
    const FontCSMTable* rows = movie.textRenderer().tables.find("Serif", csmStyleIndex("bold", true));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->entries.size(), 2u);
    EXPECT_FLOAT_EQ(rows->entries[0].fontSize, 24);
    EXPECT_FLOAT_EQ(rows->entries[0].insideCutoff, 0.8f);
    // The second row is an empty object, so its font size is the default of 16.
    EXPECT_FLOAT_EQ(rows->entries[1].fontSize, 16);
}

} // namespace text_field_test
} // namespace tapestry
