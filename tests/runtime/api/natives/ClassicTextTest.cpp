// The older model's TextFormat (110) and StyleSheet (113) classes through their native function
// objects: the format's properties and their version rules, and the style sheet's CSS readers.
#include "runtime/api/natives/ClassicText.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/NativeClasses.h"
#include "tests/runtime/classic/NativeCallHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tapestry {
namespace {

using test::ClassicFixture;
using test::NativeCallHarness;

// Both numbers serve as the index into displayRoutines and as the class passed to the harness, so
// the two uses must stay equal.
constexpr uint32_t kTextFormatClass = 110;
constexpr uint32_t kStyleSheetClass = 113;

// Each test gets a fresh player whose content version is chosen by the constructor, because the
// setters and the CSS reader behave differently before version 8. Helpers turn C++ values into
// atoms, call natives by method number and turn results back into text.
class ClassicTextTest : public ::testing::Test {
protected:
    explicit ClassicTextTest(int32_t version = 8)
        : f(version)
        , harness(f.player)
    {
        f.player.displayRoutines[kTextFormatClass] = &textFormatClassRoutine;
        f.player.displayRoutines[kStyleSheetClass] = &styleSheetClassRoutine;
    }
    std::string text(ScriptAtom value) { return test::atomText(f.player, value); }
    ScriptAtom str(const char* utf8) { return stringAtom(f.player, utf8); }
    ScriptAtom num(double value)
    {
        ScriptAtom atom;
        atom.setNumber(f.player, value);
        return atom;
    }
    ScriptAtom null() { return ScriptAtom::fromBits(ScriptAtom::kNull); }
    ScriptAtom boolean(bool value) { return ScriptAtom::fromBits(value ? ScriptAtom::kTrue : ScriptAtom::kFalse); }
    ScriptObject* newFormat(const std::vector<ScriptAtom>& args = {})
    {
        // The constructor runs on a plain object made here, and that same object is returned as
        // the format.
        ScriptObject* self = ScriptObject::newScriptObject(f.player, 0);
        harness.construct(kTextFormatClass, 0, args, self);
        return self;
    }
    // The property through its getter (method 2i + 1) or setter (2i + 2).
    ScriptAtom get(ScriptObject* format, int32_t property)
    {
        return harness.call(kTextFormatClass, 2 * property + 1, format);
    }
    void set(ScriptObject* format, int32_t property, ScriptAtom value)
    {
        harness.call(kTextFormatClass, 2 * property + 2, format, { value });
    }
    ScriptAtom css(const char* cssText)
    {
        // A new sheet per call keeps the parsed texts independent. The parsed styles are the
        // call's result, and a refused text gives null instead of an object.
        ScriptObject* sheet = ScriptObject::newScriptObject(f.player, 0);
        return harness.call(kStyleSheetClass, 101, sheet, { str(cssText) });
    }
    ScriptAtom member(ScriptAtom object, const char* name)
    {
        // A value that is no object gives undefined here, so nested lookups end in a failed
        // comparison and not in a null dereference.
        return objectOf(object) ? f.player.member(objectOf(object), name) : ScriptAtom();
    }

    // Declared before harness, which is built on this fixture's player.
    ClassicFixture f;
    NativeCallHarness harness;
};

// The order fixes the method numbers: kFont is 0 and uses methods 1 and 2, kLetterSpacing is 18
// and uses 37 and 38. Inserting a name in the middle would shift every later property onto the
// wrong accessor.
enum {
    kFont,
    kSize,
    kColor,
    kUrl,
    kTarget,
    kBold,
    kItalic,
    kUnderline,
    kAlign,
    kLeftMargin,
    kRightMargin,
    kIndent,
    kLeading,
    kBlockIndent,
    kTabStops,
    kBullet,
    kDisplay,
    kKerning,
    kLetterSpacing
};

// The same helpers with version 7 content, for the rules that changed with version 8.
class ClassicTextTest7 : public ClassicTextTest {
protected:
    ClassicTextTest7()
        : ClassicTextTest(7)
    {
    }
};

TEST_F(ClassicTextTest, NewFormatReadsNullEverywhereButDisplayBlock)
{
    ScriptObject* format = newFormat();
    // The loop depends on kFont and kLetterSpacing staying the first and last names of the
    // enumeration.
    for (int32_t property = kFont; property <= kLetterSpacing; ++property) {
        if (property == kDisplay)
            EXPECT_EQ(text(get(format, property)), "block");
        else
            EXPECT_EQ(text(get(format, property)), "null") << property;
    }
    EXPECT_TRUE(objectOf(f.player.member(format, "getTextExtent")));
}

TEST_F(ClassicTextTest, ConstructorSetsGivenPropertiesAndSkipsNullAndUndefined)
{
    // The constructor's order is not the property order: the fourth argument sets bold, passing
    // over url and target. Null and undefined, given for italic and underline, leave both unset.
    ScriptObject* format = newFormat({ str("Arial"), num(12), num(16711680), boolean(true), null(), ScriptAtom() });
    EXPECT_EQ(text(get(format, kFont)), "Arial");
    EXPECT_EQ(text(get(format, kSize)), "12");
    EXPECT_EQ(text(get(format, kColor)), "16711680");
    EXPECT_EQ(text(get(format, kBold)), "true");
    EXPECT_EQ(text(get(format, kItalic)), "null");
    EXPECT_EQ(text(get(format, kUnderline)), "null");
}

TEST_F(ClassicTextTest, SettersFollowTheRulesOfVersion8)
{
    ScriptObject* format = newFormat();
    // Sizes are rounded, with the half going down: 12.6 gives 13 and 12.5 gives 12. A negative
    // margin becomes 0 while a negative indent is kept. "CENTER" is taken whatever its case, but
    // "NONE" in capitals reads back as block.
    const struct {
        int32_t property;
        ScriptAtom value;
        const char* read;
    } cases[] = {
        { kSize, num(12.6), "13" },
        { kSize, num(12.5), "12" },
        { kLeftMargin, num(-5), "0" },
        { kIndent, num(-5), "-5" },
        { kAlign, str("CENTER"), "center" },
        { kDisplay, str("NONE"), "block" },
        { kDisplay, str("inline"), "inline" },
        { kLetterSpacing, num(1.5), "1.5" },
    };
    // All rows write to one format, so values accumulate. The alignment check after the loop
    // relies on the "center" set here.
    for (const auto& c : cases) {
        set(format, c.property, c.value);
        EXPECT_EQ(text(get(format, c.property)), c.read) << c.property;
    }
    // Null leaves the alignment as it was; it clears other properties.
    set(format, kAlign, null());
    EXPECT_EQ(text(get(format, kAlign)), "center");
    set(format, kBold, boolean(true));
    set(format, kBold, null());
    EXPECT_EQ(text(get(format, kBold)), "null");
}

TEST_F(ClassicTextTest7, SettersFollowTheRulesBeforeVersion8)
{
    ScriptObject* format = newFormat();
    set(format, kSize, num(12.6));
    // Before version 8 the fraction is cut off, so 12.6 gives 12 where version 8 gives 13.
    EXPECT_EQ(text(get(format, kSize)), "12");
    set(format, kSize, num(12.5));
    EXPECT_EQ(text(get(format, kSize)), "12");
    set(format, kIndent, num(-5));
    // A negative indent is raised to 0 here, while version 8 keeps -5.
    EXPECT_EQ(text(get(format, kIndent)), "0");
}

TEST_F(ClassicTextTest, EmptyTabStopsClearTheListButKeepItSet)
{
    ScriptObject* format = newFormat();
    ScriptAtom stops;
    stops.setNewArray(f.player);
    objectOf(stops)->appendElement(num(10.4), 0);
    objectOf(stops)->appendElement(num(20), 0);
    set(format, kTabStops, stops);
    ScriptAtom read = get(format, kTabStops);
    // Stops are stored as whole numbers, so 10.4 reads back as 10.
    EXPECT_EQ(text(member(read, "0")), "10");
    EXPECT_EQ(text(member(read, "length")), "2");
    ScriptAtom empty;
    empty.setNewArray(f.player);
    set(format, kTabStops, empty);
    read = get(format, kTabStops);
    // An object, not null: a list set to empty differs from one that was not set at all.
    ASSERT_TRUE(objectOf(read));
    EXPECT_EQ(text(member(read, "length")), "0");
}

TEST_F(ClassicTextTest, ExtentOfTheEmptyTextIsZero)
{
    ScriptObject* format = newFormat();
    ScriptAtom extent = harness.call(kTextFormatClass, 43, format, { str("") });
    for (const char* name : { "width", "height", "textFieldWidth", "textFieldHeight" })
        EXPECT_EQ(text(member(extent, name)), "0") << name;
    // Without a text to measure the method gives undefined, not an object of zeros.
    EXPECT_TRUE(harness.call(kTextFormatClass, 43, format, {}).isUndefined());
}

TEST_F(ClassicTextTest, AccessorsOfAnObjectThatIsNoFormatDoNothing)
{
    ScriptObject* plain = ScriptObject::newScriptObject(f.player, 0);
    // Undefined shows that the accessor refused the object. A real format with no font would
    // answer null.
    EXPECT_TRUE(get(plain, kFont).isUndefined());
}

TEST_F(ClassicTextTest, StyleSheetReadsRulesAsTheOlderModelDoes)
{
    // An empty text is accepted and gives an object without rules, which the next line separates
    // from the null of a refused text.
    EXPECT_EQ(text(member(css(""), "p")), "<undefined>");
    EXPECT_TRUE(objectOf(css("")));
    // In turn: no block, a block left open, a selector of two names, a value ended by neither
    // semicolon nor brace, and a declaration without a colon. One bad part refuses the whole text.
    for (const char* refused : { "p", "p {", "p span { }", "p { color: red", "p { color red }" })
        EXPECT_EQ(text(css(refused)), "null") << refused;

    ScriptAtom styles = css("h1, .note { color: #FF0000; font-family: Arial }");
    ScriptAtom h1 = member(styles, "h1");
    ScriptAtom note = member(styles, ".note");
    ASSERT_TRUE(objectOf(h1) && objectOf(note));
    // Selectors in one group get equal styles but separate objects, so changing one leaves the
    // other alone.
    EXPECT_NE(objectOf(h1), objectOf(note));
    EXPECT_EQ(text(member(h1, "color")), "#FF0000");
    // The hyphenated name becomes fontFamily. Space before the value is dropped, but space between
    // the value and the closing brace stays in it.
    EXPECT_EQ(text(member(note, "fontFamily")), "Arial ");

    // Space before the colon stays part of the property name, so the member is "color " and not
    // "color".
    EXPECT_EQ(text(member(member(css("p { color : red }"), "p"), "color ")), "red ");
    // A second block for the same selector replaces the first entirely, so "a" is gone and not
    // merged.
    ScriptAtom replaced = member(css("p{a:1}p{b:2}"), "p");
    EXPECT_EQ(text(member(replaced, "a")), "<undefined>");
    EXPECT_EQ(text(member(replaced, "b")), "2");
    // The semicolon completes the declaration, so the missing brace is accepted here, unlike in
    // the refused "p { color: red" above.
    EXPECT_EQ(text(member(member(css("p { color: red;"), "p"), "color")), "red");
    EXPECT_EQ(text(member(member(css("/* a */ p /* b */ { /* c */ color: red }"), "p"), "color")), "red ");
    EXPECT_TRUE(objectOf(member(css("p { }"), "p")));
}

TEST_F(ClassicTextTest7, StyleSheetBefore8RefusesEmptyBlocksAndLeadingComments)
{
    // Version 8 accepts the same empty block and gives an object for p.
    EXPECT_EQ(text(css("p { }")), "null");
    EXPECT_EQ(text(css("p {/* x */ color: red}")), "null");
    EXPECT_EQ(text(member(member(css("p { color: red}"), "p"), "color")), "red");
}

TEST_F(ClassicTextTest, StyleSheetReadsFontListsAndColours)
{
    ScriptObject* sheet = ScriptObject::newScriptObject(f.player, 0);
    auto call = [&](int32_t method, const char* argument) {
        return text(harness.call(kStyleSheetClass, method, sheet, { str(argument) }));
    };
    // Quotes and the space after the comma go, and generic families get their device names: serif
    // becomes _serif, sans-serif becomes _sans.
    EXPECT_EQ(call(102, "\"Times New Roman\", serif"), "Times New Roman,_serif");
    // Text after a closing quote spoils the whole list, including the valid name C.
    EXPECT_EQ(call(102, "\"A\" B, C"), "");
    EXPECT_EQ(call(102, "Arial, sans-serif"), "Arial,_sans");
    // 65407 is 0x00FF7F. Digits may be of either case.
    EXPECT_EQ(call(103, "#00ff7F"), "65407");
    // A colour is "#" and exactly six hex digits. The last entry has the right length but a space
    // among its digits.
    for (const char* refused : { "#FFF", "FF0000", "#FF00001", "#FF00 0" })
        EXPECT_EQ(call(103, refused), "null") << refused;
    EXPECT_EQ(text(harness.call(kStyleSheetClass, 103, sheet, {})), "null");
}

TEST_F(ClassicTextTest, StyleSheetConstructorMarksAPlainObject)
{
    ScriptObject* sheet = ScriptObject::newScriptObject(f.player, 0);
    harness.construct(kStyleSheetClass, 0, {}, sheet);
    // Kind 23 is the mark the constructor leaves on the plain object it was given.
    EXPECT_EQ(sheet->kind(), 23);
}

} // namespace
} // namespace tapestry
