// StyleSheet: the CSS, font-list and colour readers as the scripted half calls them, the style table
// it keeps natively, and the format a text field asks for by style name.

#include "generated/api/ApiLibrary/Ids/StyleSheet.h"
#include "generated/api/ApiLibrary/Ids/TextFormat.h"
#include "generated/api/ApiLibrary/StyleSheet.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/api/natives/StyleSheetCss.h"
#include "runtime/api/natives/StyleSheetObject.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/text/NodeTextField.h"
#include "runtime/text/richedit/RichEdit.h"
#include "runtime/vm/core/AtomMakers.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/text/richedit/FakeTextDevice.h"
#include "tests/support/TestRasterHost.h"
#include "tools/movie/MovieFile.h"

#include <map>
#include <string>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace ids = mvmplus::api::ClassNumber;
namespace native = mvmplus::api::native;

// The styles as selector to "name=value;" lines, or "(null)".
std::string describe(const std::optional<std::vector<CssStyle>>& styles)
{
    // A failed parse and a sheet with no rules are different results: the first prints "(null)"
    // and the second an empty string, as for the input "".
    if (!styles)
        return "(null)";
    std::string out;
    for (const CssStyle& style : *styles) {
        out += style.selector + "{";
        for (const auto& [name, value] : style.properties)
            out += name + "=" + value + ";";
        out += "}";
    }
    return out;
}

// Selectors are lower-cased, but property names are not: a hyphen is dropped and the character
// after it raised, so "Font-Size" becomes "FontSize" and "-x" becomes "X". In "a--b" the second
// hyphen is the character that follows and stays, giving "a-b", and a hyphen at the end of a name
// is kept.
TEST(CssStyles, RulesSelectorsAndDeclarations)
{
    // A declaration ends at a semicolon, a line break or the closing brace. Blanks before a value
    // are dropped and those after it kept, so "12px ;" yields "12px " with its space. A rule cut
    // off inside a declaration fails the whole parse, yet a bare "p {" gives an empty style. A
    // second rule for a selector replaces the first instead of merging, so the colour of "p" is
    // gone once margin-left is read.
    const std::map<std::string, std::string> cases {
        { "p{color:#FF0000}", "p{color=#FF0000;}" },
        { "H1, P { Font-Size : 12px ; }", "h1{FontSize=12px ;}p{FontSize=12px ;}" },
        { "p { color: red", "(null)" },
        { "p { color: red }", "p{color=red ;}" },
        { "p { }", "p{}" },
        { "p {}", "p{}" },
        { "p {", "p{}" },
        { "p {   ", "(null)" },
        { "p {color:;}", "p{color=;}" },
        { "p {color:red;} p {margin-left:2}", "p{marginLeft=2;}" },
        { "p {color:red\nfont-size:3}", "p{color=red;fontSize=3;}" },
        { "p {a--b:1; c-:2; -x:3}", "p{a-b=1;c-=2;X=3;}" },
        { "p {color red}", "(null)" },
        { "p {color:", "(null)" },
        { "p ; {}", "(null)" },
        { "p", "(null)" },
        { "p {x:1}  \n ", "p{x=1;}" },
        { "", "" },
        { "  \t", "" },
    };
    for (const auto& [css, expected] : cases)
        EXPECT_EQ(describe(parseCssStyles(css)), expected) << css;

    std::string sixteen = "a0";
    // The string already holds a0, so fifteen more, up to a15, make sixteen selectors.
    for (int i = 1; i < 16; ++i)
        sixteen += ",a" + std::to_string(i);
    EXPECT_TRUE(parseCssStyles(sixteen + "{x:1}"));
    // Sixteen selectors in one rule is the limit. A seventeenth fails the whole parse; the list is
    // not cut short.
    EXPECT_EQ(describe(parseCssStyles(sixteen + ",a16{x:1}")), "(null)");
}

TEST(CssStyles, FontListsAndColours)
{
    // Generic names map in any letter case, but only as whole names: "MONO" becomes "_typewriter"
    // while "monospace" stays. Blanks before a name go and those after it stay, as in "x ". Empty
    // names are skipped. Text after a closing quote ends the reading and keeps just the names
    // before that entry, so the third-last kind of list, with "b" followed by c, gives "a". An
    // unclosed quote runs to the end.
    const std::map<std::string, std::string> fonts {
        { "Arial, \"Times New Roman\", sans-serif", "Arial,Times New Roman,_sans" },
        { "monospace", "monospace" },
        { "MONO", "_typewriter" },
        { "Serif,x ,y", "_serif,x ,y" },
        { "\"\", a", "a" },
        { "a, \"b\" c, d", "a" },
        { "\"open", "open" },
        { "", "(null)" },
        { " , ", "(null)" },
    };
    for (const auto& [list, expected] : fonts)
        EXPECT_EQ(parseCssFontFamily(list).value_or("(null)"), expected) << list;

    // A colour needs the hash and one to six hex digits, and anything else reads as 0, which is
    // also black. Short forms are not widened: "#abc" is 0xabc, or 2748. Blanks may follow the
    // digits, but "#12 x" has more text after them and gives 0.
    const std::map<std::string, uint32_t> colours {
        { "#00ff00", 65280 },
        { "00ff00", 0 },
        { "#1234567", 0 },
        { "#abc  ", 2748 },
        { "#FFF", 0xFFF },
        { "#12 x", 0 },
        { "#", 0 },
        { "", 0 },
    };
    for (const auto& [text, expected] : colours)
        EXPECT_EQ(parseCssColor(text), expected) << text;
}

class StyleSheetNatives : public test::PlayerCoreTest {
protected:
    // Constructing through the class runs the script constructor, which sets up the empty tables
    // that the tests rely on. The result is null if the class makes some other kind of object.
    StyleSheetObject* newSheet()
    {
        mvmplus::ClassClosure* cls = toplevel->apiClass(ids::StyleSheet);
        Atom argv[1] = { cls->toAtom() };
        return dynamic_cast<StyleSheetObject*>(mvmplus::atomObject(cls->construct(0, argv)));
    }
    Atom newObject() { return toplevel->objectClass()->newInstance(); }
    void set(Atom object, const char* name, Atom value) { toplevel->setPublicProperty(object, name, value); }
    // Reads the native table of formats. The raw CSS styles that getStyle copies from are a
    // separate table, and several tests compare the two.
    static Atom stylesOf(Atom sheet)
    {
        return native::StyleSheet__styles_get(dynamic_cast<StyleSheetObject*>(mvmplus::atomObject(sheet)));
    }
};

TEST_F(StyleSheetNatives, ParseCssGivesAnObjectOfStyleObjects)
{
    StyleSheetObject* sheet = newSheet();
    ASSERT_NE(sheet, nullptr);
    Atom parsed = callMethod(sheet->toAtom(), "_parseCSSInternal", { stringAtom("p{color:#FF0000}") });
    EXPECT_EQ(text(get(get(parsed, "p"), "color")), "#FF0000");
    // Bad CSS and a null string both answer null here, without an exception.
    EXPECT_EQ(
        callMethod(sheet->toAtom(), "_parseCSSInternal", { stringAtom("p { color: red") }), mvmplus::nullObjectAtom);
    EXPECT_EQ(callMethod(sheet->toAtom(), "_parseCSSInternal", { mvmplus::nullStringAtom }), mvmplus::nullObjectAtom);
    EXPECT_EQ(mvmplus::atomToNumber(callMethod(sheet->toAtom(), "_parseColor", { stringAtom("#00ff00") })), 65280);
    EXPECT_EQ(text(callMethod(sheet->toAtom(), "_parseCSSFontFamily", { stringAtom("a, serif") })), "a,_serif");
}

TEST_F(StyleSheetNatives, StylesAcceptOnlyObjectsAndAnswerTextFormatsByName)
{
    StyleSheetObject* sheet = newSheet();
    // The constructor starts with an empty table.
    EXPECT_TRUE(mvmplus::atomIsObject(native::StyleSheet__styles_get(sheet)));
    EXPECT_EQ(sheet->formatForStyle("p"), nullptr);
    // Null and a primitive string are both refused, with the same error class and id.
    for (Atom bad : { mvmplus::nullObjectAtom, stringAtom("p") }) {
        mvmplus::Exception* thrown = thrownBy([&] { native::StyleSheet__styles_set(sheet, bad); });
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
        EXPECT_EQ(errorIdOf(thrown), kErrorParameterWrongType);
    }

    Atom styles = newObject();
    // A TextFormat as its class makes instances, without running its script constructor.
    Atom format = mvmplus::ClassClosure::createPlainInstance(toplevel->apiClass(ids::TextFormat))->toAtom();
    set(styles, "heading", format);
    set(styles, "plain", newObject());
    set(styles, "word", stringAtom("x"));
    native::StyleSheet__styles_set(sheet, styles);
    // The table is kept by reference: the getter answers the very object that was set.
    EXPECT_EQ(native::StyleSheet__styles_get(sheet), styles);

    StyleSheetImpl impl(sheet);
    // The name asked for is lower-cased before the lookup, so "HEADING" finds the key "heading".
    // Keys in the table therefore have to be lower case to be found.
    EXPECT_EQ(impl.formatForStyle("HEADING"), mvmplus::atomObject(format));
    EXPECT_EQ(impl.formatForStyle("word"), nullptr);
    EXPECT_EQ(impl.formatForStyle("missing"), nullptr);
    // An object that is not a TextFormat is reported, not thrown to the text field.
    EXPECT_EQ(impl.formatForStyle("plain"), nullptr);
    // A wrapper around no sheet is allowed and finds no format.
    EXPECT_EQ(StyleSheetImpl(nullptr).formatForStyle("heading"), nullptr);
}

// The scripted half: the two tables by lower-cased name, copies, and the CSS-to-format mapping.
TEST_F(StyleSheetNatives, StylesAreKeptByLowerCasedNameAndReadAsCopies)
{
    Atom sheet = newSheet()->toAtom();
    Atom style = newObject();
    set(style, "color", stringAtom("#F00"));
    set(style, "fontFamily", stringAtom("Arial,sans-serif"));
    set(style, "fontWeight", stringAtom("bold"));
    // One call fills both tables: the raw style and the format made from it, each under "heading".
    callMethod(sheet, "setStyle", { stringAtom("Heading"), style });
    Atom copy = callMethod(sheet, "getStyle", { stringAtom("HEADING") });
    EXPECT_EQ(text(get(copy, "color")), "#F00");
    set(copy, "color", stringAtom("#000"));
    set(style, "color", stringAtom("#111"));
    // Both the object passed in and the copy read out were changed above. The stored colour is
    // still "#F00", so the style is copied on the way in as well as on the way out.
    EXPECT_EQ(text(get(callMethod(sheet, "getStyle", { stringAtom("heading") }), "color")), "#F00");
    EXPECT_EQ(callMethod(sheet, "getStyle", { stringAtom("other") }), mvmplus::nullObjectAtom);
    Atom names = get(sheet, "styleNames");
    EXPECT_EQ(number(names, "length"), 1);
    EXPECT_EQ(text(get(names, "0")), "heading");

    Atom format = get(stylesOf(sheet), "heading");
    // The three digits are read as the number 0xF00, which is 3840, and not widened to six.
    EXPECT_EQ(number(format, "color"), 3840);
    EXPECT_EQ(text(get(format, "font")), "Arial,_sans");
    EXPECT_EQ(get(format, "bold"), mvmplus::trueAtom);
    // A property the style does not name leaves the format's value null, meaning unset, which
    // differs from false. Kerning below is the exception.
    EXPECT_EQ(get(format, "italic"), mvmplus::nullObjectAtom);
    // An absent kerning is parseInt of undefined: NaN, stored as kerning off.
    EXPECT_EQ(get(format, "kerning"), mvmplus::falseAtom);

    EXPECT_EQ(errorIdOf(thrownBy([&] {
        callMethod(sheet, "setStyle", { mvmplus::nullStringAtom, style });
    })),
        mvmplus::kErrorNullObjectAccess);
    EXPECT_EQ(errorIdOf(thrownBy([&] { callMethod(sheet, "getStyle", { mvmplus::nullStringAtom }); })),
        mvmplus::kErrorNullObjectAccess);
    callMethod(sheet, "clear");
    EXPECT_EQ(number(get(sheet, "styleNames"), "length"), 0);
    // After clear the native table is still an object that can be read, with the entry simply
    // missing.
    EXPECT_EQ(get(stylesOf(sheet), "heading"), mvmplus::undefinedAtom);
}

// The raw styles' table is held by the sheet itself: collections between calls keep it.
TEST_F(StyleSheetNatives, TheRawStylesOutliveCollections)
{
    // The sheet is held because the collections below would otherwise be free to take it while the
    // test still uses its atom.
    Atom sheet = hold(newSheet()->toAtom());
    for (int round = 0; round < 3; ++round) {
        core->gc()->collect();
        core->gc()->collect();
        // Each round adds a new selector, p0, p1 and p2, to what earlier parses left. The final
        // count of 3 thus shows both that parsing adds to the table and that no collection lost
        // it.
        callMethod(sheet, "parseCSS", { stringAtom(("p" + std::to_string(round) + " { color: #F00; }").c_str()) });
    }
    Atom names = get(sheet, "styleNames");
    EXPECT_EQ(number(names, "length"), 3);
    core->gc()->collect();
    EXPECT_EQ(text(get(callMethod(sheet, "getStyle", { stringAtom("p1") }), "color")), "#F00");
    callMethod(sheet, "clear");
    core->gc()->collect();
    // The table must also be usable after a clear followed by a collection, when the old contents
    // are gone.
    callMethod(sheet, "setStyle", { stringAtom("a"), newObject() });
    EXPECT_EQ(number(get(sheet, "styleNames"), "length"), 1);
}

TEST_F(StyleSheetNatives, TransformMapsCssPropertiesThroughTheFormatsSetters)
{
    Atom sheet = newSheet()->toAtom();
    EXPECT_EQ(callMethod(sheet, "transform", { mvmplus::nullObjectAtom }), mvmplus::nullObjectAtom);
    Atom style = newObject();
    const std::pair<const char*, const char*> values[] = { { "textAlign", "center" }, { "fontSize", "12px" },
        { "textDecoration", "underline" }, { "marginLeft", "4.7" }, { "kerning", "true" }, { "letterSpacing", "1.5" },
        { "display", "inline" }, { "fontStyle", "normal" }, { "textIndent", "0x10" } };
    for (const auto& [name, value] : values)
        set(style, name, stringAtom(value));
    Atom format = callMethod(sheet, "transform", { style });
    EXPECT_EQ(text(get(format, "align")), "center");
    // Numbers are read from the front of the text, so "12px" gives 12. Margins drop the fraction,
    // 4.7 becoming 4, while letter spacing keeps 1.5.
    EXPECT_EQ(number(format, "size"), 12);
    EXPECT_EQ(get(format, "underline"), mvmplus::trueAtom);
    EXPECT_EQ(number(format, "leftMargin"), 4);
    EXPECT_EQ(get(format, "kerning"), mvmplus::trueAtom);
    EXPECT_EQ(number(format, "letterSpacing"), 1.5);
    EXPECT_EQ(text(get(format, "display")), "inline");
    // False and not null, because the style does name fontStyle, as "normal". Bold was never named
    // and stays null.
    EXPECT_EQ(get(format, "italic"), mvmplus::falseAtom);
    // The indent accepts a hexadecimal prefix, so "0x10" is 16.
    EXPECT_EQ(number(format, "indent"), 16);
    EXPECT_EQ(get(format, "bold"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(format, "rightMargin"), mvmplus::nullObjectAtom);

    // A size that is not positive stays unset; a bad alignment fails after the raw style is kept.
    set(style, "fontSize", stringAtom("0"));
    EXPECT_EQ(get(callMethod(sheet, "transform", { style }), "size"), mvmplus::nullObjectAtom);
    callMethod(sheet, "parseCSS", { stringAtom("a{color:#00F}") });
    EXPECT_EQ(text(get(callMethod(sheet, "getStyle", { stringAtom("a") }), "color")), "#00F");
    // "#00F" is the number 0x00F, so the format's colour is 15, while the raw style above keeps
    // the text.
    EXPECT_EQ(number(get(stylesOf(sheet), "a"), "color"), 15);
    mvmplus::Exception* thrown
        = thrownBy([&] { callMethod(sheet, "parseCSS", { stringAtom("b{text-align:middle}") }); });
    // The alignment is refused while the format is being built. By then the raw style is stored
    // but the format is not, so after this error the two tables differ for "b".
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorParameterNotAccepted);
    EXPECT_EQ(text(get(callMethod(sheet, "getStyle", { stringAtom("b") }), "textAlign")), "middle");
    EXPECT_EQ(get(stylesOf(sheet), "b"), mvmplus::undefinedAtom);
}

// A text field of a node: its engine formats with the sheet it is given; redraws are counted.
class SheetField final : public NodeTextField {
public:
    // The engine is given its text before the sheet, so setting the sheet already formats a
    // paragraph. That is why the last test reads its counters after the fields are built. The
    // sheet is not owned and must outlive the field.
    explicit SheetField(const TextStyleSheet* sheet)
    {
        engine.setHtmlText("<p>text</p>", true);
        engine.setStyleSheet(sheet);
    }
    void redraw(uint32_t, int32_t*) override { ++redraws; }
    void refreshLayout() override { }
    void releaseRenderCaches() override { }
    void repositionNativeOverlay() override { }
    void clearOwner() override { }
    RichEdit* editEngine() override { return &engine; }

    // The device is declared before the engine because the engine's initialiser takes its address,
    // and members are built in this order and destroyed in reverse.
    test::FakeTextDevice device;
    RichEdit engine { &device, 10 };
    int32_t redraws = 0;
};

// A field's hold on a sheet that counts the styles the field's engine looks up.
class CountingSheetImpl final : public StyleSheetImpl {
public:
    using StyleSheetImpl::StyleSheetImpl;
    // The base class answers the lookup, so formatting is unaffected by the counting. The counter
    // is mutable because this override is const.
    const TextStyle* find(const std::string& lowerName) const override
    {
        ++lookups;
        return StyleSheetImpl::find(lowerName);
    }
    mutable int32_t lookups = 0;
};

TEST_F(StyleSheetNatives, UpdateFormatsAgainTheFieldsOfTheSheetOnThePlayersDisplayLists)
{
    StyleSheetObject* sheet = newSheet();
    StyleSheetObject* other = newSheet();
    Atom keep[2] = { hold(sheet->toAtom()), hold(other->toAtom()) };
    (void)keep;

    // A movie the script host knows, whose root is on a display list, with three fields below it.
    moviefile::MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    file.tags().showFrame().end();
    std::vector<uint8_t> bytes = file.serialize();
    TimelineHost timelineHost;
    ScriptPlayer movie(&player);
    movie.setHost(&timelineHost);
    movie.pushData(bytes.data(), static_cast<int32_t>(bytes.size()), true);
    // Called for its effect on the host, not its result: the update finds fields by way of movies
    // the host knows.
    ScriptHost::of(core.get())->toplevelForMovie(&movie);
    testing::TestRasterHost rasterHost;
    auto* list = new DisplayList(&player, &rasterHost);
    SObject* root = SObject::create(&player);
    SObject::insertChild(root, list->getRoot(), 0, false);
    movie.setRootObject(root);

    // Two wrappers share one sheet, so that the lookups of the two fields can be counted apart.
    // The third belongs to another sheet and serves as the control.
    CountingSheetImpl mine(sheet);
    CountingSheetImpl again(sheet);
    CountingSheetImpl theirs(other);
    SheetField first(&mine);
    SheetField nested(&again);
    SheetField foreign(&theirs);
    std::vector<SObject*> nodes;
    // The order matters: the nested field hangs under nodes.front(), the node of the first field,
    // which must exist by then. It shows that the update goes deeper than the direct children of
    // the root.
    for (SheetField* field : { &first, &nested, &foreign }) {
        SObject* node = SObject::create(&player);
        node->setRichEdit(field);
        SObject::insertChild(node, field == &nested ? nodes.front() : root, 0, false);
        nodes.push_back(node);
    }
    // Building the fields has already caused lookups, so the checks below compare against these
    // counts instead of zero.
    int32_t before[3] = { mine.lookups, again.lookups, theirs.lookups };
    EXPECT_GT(before[0], 0) << "the field formats its paragraph through the sheet";
    for (SheetField* field : { &first, &nested, &foreign })
        field->redraws = 0;

    // Both fields of this sheet must look up styles again and redraw. The foreign one must do
    // neither, though it sits on the same display list.
    callMethod(sheet->toAtom(), "_update");
    EXPECT_GT(mine.lookups, before[0]);
    EXPECT_GT(again.lookups, before[1]);
    EXPECT_EQ(theirs.lookups, before[2]);
    EXPECT_GT(first.redraws, 0);
    EXPECT_GT(nested.redraws, 0);
    EXPECT_EQ(foreign.redraws, 0);

    // The movie outlives the root node, so it lets go of it before the node is destroyed.
    movie.setRootObject(nullptr);
    // Going backwards destroys the nested node before its parent. Each node is parted from its
    // field first, since the fields are locals that the nodes do not own.
    for (auto node = nodes.rbegin(); node != nodes.rend(); ++node) {
        (*node)->setRichEdit(nullptr);
        (*node)->destroy();
    }
    // The root goes after its children and before the display list whose root it was inserted
    // under.
    root->destroy();
    delete list;
}

} // namespace
} // namespace tapestry
