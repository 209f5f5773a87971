// The text object: its variable text split into pieces and kept live, the fit of the text field,
// the placement of each kind of text, its links, symbols and accessible kind, and a slide's text
// made by the slide's own factory.

#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "generated/courseplayer/objects/Ids/icon_scroll_up.h"
#include "generated/courseplayer/objects/Ids/qxText.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"

#include <cmath>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// The variables every text of these tests declares.
const std::string kVariables = "<variables><variable name='Score' type='number' value='3.14159'/>"
                               "<variable name='A' type='string' value='one'/>"
                               "<variable name='x' type='string' value='X'/>"
                               "<variable name='Tag' type='string' value='&lt;b&gt;'/></variables>";

// Makes text objects from small XML records on a shared slide base, each with the variables in
// kVariables declared. Most tests call Redraw and then compare the field m_tfText or the piece
// list m_arrTextData with what the template should give. Two tests let a slide create its texts
// from its own XML instead.
class TextTest : public SlideTest {
protected:
    TextTest() { base = slideBase("<slide id='s1' width='400' height='300'/>"); }
    // A text object whose default state holds `textdata` (its attributes and children).
    Atom textObject(const std::string& attributes, const std::string& textData, const std::string& more = "")
    {
        // textData is pasted right after the opening of the textdata tag, so a caller must close
        // that tag itself, as in "type='emftext'>". The counter gives each text of a test its own
        // id: t1, t2 and so on.
        Atom record = data(N::qdObjText,
            "<textfield id='t" + std::to_string(++made) + "' xscale='100' yscale='100' alpha='100' " + attributes
                + "><data><textdata " + textData + "</textdata></data>" + kVariables + more + "</textfield>");
        return makeCourse(N::qxText, { handler, base, record, base });
    }
    Atom varText(const std::string& vartext, const std::string& box = "width='200' height='100'")
    {
        // CDATA hands ampersands and tags to the template unparsed, so the tests can write
        // references as they are. The object stays 200 x 100 while box sets the size the text must
        // fit.
        return textObject("width='200' height='100'",
            "type='vartext' device='true' " + box + "><vartext><![CDATA[" + vartext + "]]></vartext>");
    }
    std::vector<std::string> pieces(Atom t)
    {
        // Literal text and values share one list, so a reference in the middle of a template such
        // as "Score: &Score; points" gives three entries, with the value at index 1.
        std::vector<std::string> out;
        Atom list = get(t, "m_arrTextData");
        for (uint32_t i = 0; i < length(list); ++i)
            out.push_back(text(item(list, i)));
        return out;
    }
    Atom variable(Atom t, const char* name) { return call(t, "GetVariable", { stringAtom(name), mvmplus::falseAtom }); }
    double n(Atom object, const char* name) { return mvmplus::atomToNumber(get(object, name)); }
    Atom base = mvmplus::nullObjectAtom;
    int made = 0;
};

TEST_F(TextTest, TheTemplateSplitsIntoLiteralAndValuePieces)
{
    // records counts the different variables found, not the references: "&A; and &A;" has two
    // references but one record.
    struct Case {
        const char* vartext;
        std::vector<std::string> pieces;
        size_t records;
    };
    // A number is shown with two decimals, 3.14159 as 3.14. A reference at the start or end leaves
    // an empty literal beside it. Text with a space before the semicolon, an escaped ampersand or
    // an undeclared name is no reference and stays in one piece with its surroundings.
    const Case cases[] = {
        { "Score: &Score; points", { "Score: ", "3.14", " points" }, 1 },
        { "&A; and &A;", { "", "one", " and ", "one", "" }, 1 },
        { "&x is; here", { "&x is; here" }, 0 },
        { "Tom &amp; Jerry;", { "Tom &amp; Jerry;" }, 0 },
        { "&x;y", { "", "X", "y" }, 1 },
        { "&Nobody; stays", { "&Nobody; stays" }, 0 },
        { "plain", { "plain" }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vartext);
        Atom t = varText(c.vartext);
        EXPECT_EQ(pieces(t), c.pieces);
        EXPECT_EQ(length(get(t, "m_arrReplace")), c.records);
    }
    Atom twice = varText("&A; and &A;");
    // The single record lists where its value stands among the pieces "", "one", " and ", "one",
    // "": positions 1 and 3.
    Atom indexes = get(item(get(twice, "m_arrReplace"), 0), "arrIndexes");
    ASSERT_EQ(length(indexes), 2u);
    EXPECT_EQ(n(indexes, "0"), 1);
    EXPECT_EQ(n(indexes, "1"), 3);
}

TEST_F(TextTest, AChangedVariableRewritesEachOfItsPiecesAndTheField)
{
    Atom t = varText("&A; and &A;");
    // The field is drawn with the old value first, and Redraw is not called again, so the new text
    // checked below must come from the change notice.
    call(t, "Redraw");
    Atom a = variable(t, "A");
    set(a, "Value", stringAtom("two"));
    // The test sends the notice itself after setting the value; the text listens for it on the
    // variable.
    call(a, "NotifyValueChanged");
    EXPECT_EQ(pieces(t), (std::vector<std::string> { "", "two", " and ", "two", "" }));
    EXPECT_EQ(text(get(get(t, "m_tfText"), "text")), "two and two");

    // A new template lets go of the variables of the old one.
    EXPECT_TRUE(listens(a, "qx_evt_var_changed"));
    set(t, "m_strVarText", stringAtom("no references"));
    // The new template has no references, so rebuilding the listeners must also remove the one
    // that the old template left on A.
    call(t, "AddVarListeners");
    EXPECT_FALSE(listens(a, "qx_evt_var_changed"));
}

TEST_F(TextTest, ValuesAreShownAsTextInsideTheTemplatesHtml)
{
    Atom t = varText("<b>&Tag;</b> &amp; more");
    call(t, "Redraw");
    // The template's own b tags are markup and vanish from the plain text, while the value of Tag,
    // which reads the same, appears as characters. The escaped ampersand is decoded to a single
    // one.
    EXPECT_EQ(text(get(get(t, "m_tfText"), "text")), "<b> & more");
}

TEST_F(TextTest, PropertyReferencesReadTheNamedObjectAndFollowItsChanges)
{
    Atom slide
        = slideBase("<slide id='s2' width='200' height='110'><objects>"
                    "<textfield id='Rect1' xpos='12' xscale='100' yscale='100' alpha='100' width='10' height='10'>"
                    "<data><textdata type='emftext' width='33' height='5'/></data></textfield>"
                    "<textfield id='label' xscale='100' yscale='100' alpha='100' width='100' height='40'>"
                    "<data><textdata type='vartext' device='true' width='100' height='40'>"
                    "<vartext>at &amp;_parent.Rect1.$x; w &amp;amp;_parent.Rect1.$TextWidth; "
                    "&amp;_parent.Rect1.$TextWidth; &amp;Nobody.$x;</vartext></textdata>"
                    "</data></textfield></objects></slide>");
    // Empties the trace list before the slide creates its objects, whose last line is examined
    // below.
    traces();
    call(slide, "CreateSlideObjects");
    // Objects are numbered in the order of the XML, so the referenced Rect1 is 0 and the label is
    // 1.
    Atom rect = call(slide, "GetObjectByIndex", { num(0) });
    Atom t = call(slide, "GetObjectByIndex", { num(1) });
    // This XML has no CDATA, so parsing removes one level of escaping: "&amp;_parent" becomes a
    // reference, while "&amp;amp;_parent" still holds an escaped ampersand. $TextWidth reads the
    // 33 of textdata, not the object's width of 10.
    EXPECT_EQ(pieces(t),
        (std::vector<std::string> { "at ", "12", " w &amp;_parent.Rect1.$TextWidth; ", "33", " &Nobody.$x;" }))
        << "an escaped ampersand stays literal";
    std::vector<std::string> lines = traces();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "ERROR: Could not find the object 'Nobody' in the context " + text(get(t, "AbsoluteId")));
    call(rect, "SetProperty", { stringAtom("TextWidth"), num(7.128) });
    // The property check passes the change on to the label, whose second value, piece 3, becomes
    // 7.128 rounded to 7.13.
    call(rect, "CheckPropertyChanged", { mvmplus::nullObjectAtom }); // what the next frame does
    EXPECT_EQ(pieces(t)[3], "7.13");
}

TEST_F(TextTest, TheFitShrinksUntilTheTextFitsAndTriesOneStepLarger)
{
    // Fits at once: shown one step larger, its width widened to match.
    Atom roomy = varText("short", "width='200' height='500'");
    call(roomy, "Redraw");
    Atom field = get(roomy, "m_tfText");
    EXPECT_NEAR(n(field, "scaleX"), 1.05, 1e-9);
    // The width read here includes the scale: 200 / 1.05 is about 190.5, and scaled by 1.05 it
    // fills the 200 pixels again.
    EXPECT_NEAR(n(field, "width"), 200, 0.5) << "its own width is the box's divided by the scale";

    // Too tall for its box: smaller than 1, and the offset puts the fitted text at the bottom.
    std::string many;
    for (int i = 0; i < 12; ++i)
        many += "line " + std::to_string(i) + "<br/>";
    // The text box is 60 high inside an object 100 high. The fit and the bottom offset both use
    // the 60.
    Atom tall = textObject("width='200' height='100'",
        "type='vartext' device='true' valign='bottom' width='200' height='60'><vartext><![CDATA[" + many
            + "]]></vartext>");
    call(tall, "Redraw");
    Atom f = get(tall, "m_tfText");
    double scale = n(f, "scaleY");
    EXPECT_LT(scale, 1);
    EXPECT_GE(scale, 0.05);
    EXPECT_LE(n(f, "height"), 60 + 1e-6) << "it fits";
    // The offset is the room left over: a fitted height of 48, for example, would give 60 - 48 =
    // 12.
    EXPECT_NEAR(n(tall, "m_nVOffset"), 60 - n(f, "height"), 1e-6);

    // However tall, the text stops shrinking at a twentieth.
    Atom tiny = textObject("width='200' height='100'",
        "type='vartext' device='true' width='200' height='1'><vartext><![CDATA[" + many + "]]></vartext>");
    // Twelve lines cannot fit a height of 1, so only the lower limit of the scale is checked and
    // not the fit.
    call(tiny, "Redraw");
    EXPECT_GE(n(get(tiny, "m_tfText"), "scaleY"), 0.05 - 1e-9);
}

TEST_F(TextTest, TheTextIsPlacedByItsAlignmentMarginsAndStoredPosition)
{
    // The stored position 7, 9 differs from every aligned place below, so using it by mistake
    // would show.
    Atom t = textObject("width='200' height='100'",
        "type='emftext' linkid='icon_scroll_up' width='150' height='20' xpos='7' ypos='9' shadowindex='-1'>");
    Atom symbol = get(t, "m_mcEmfText");
    ASSERT_NE(symbol, mvmplus::nullObjectAtom);
    EXPECT_EQ(length(get(symbol, "filters")), 0u) << "no shadow";
    set(t, "m_nMarginBottom", num(5));
    set(t, "m_nMarginLeft", num(3));
    struct Case {
        const char* align;
        double y;
    };
    // The object is 100 high and the symbol 20. Bottom gives 100 - 20 - 5 = 75 with the margin,
    // center gives (100 - 20) / 2 = 40 without it, and top gives 0. The x is the left margin of 3
    // each time.
    for (Case c : { Case { "bottom", 75 }, Case { "center", 40 }, Case { "top", 0 } }) {
        set(t, "m_strVTextAlign", stringAtom(c.align));
        call(t, "UpdateTextPosition");
        EXPECT_EQ(n(symbol, "y"), c.y) << c.align;
        EXPECT_EQ(n(symbol, "x"), 3) << c.align;
    }
    // A symbol is always aligned; vector and variable text can take their stored place instead.
    set(t, "UsePosition", mvmplus::trueAtom);
    call(t, "UpdateTextPosition");
    // The loop ended on "top", so the symbol stays at 0 and does not take its stored 9.
    EXPECT_EQ(n(symbol, "y"), 0);
}

TEST_F(TextTest, SymbolsThatCannotBeMadeAreTracedAndLeftOut)
{
    traces();
    // The object is still built when its symbol is unknown; only its symbol field stays null.
    Atom missing = textObject("width='20' height='20'", "type='emftext' linkid='NoSuchSymbol'>");
    EXPECT_EQ(get(missing, "m_mcEmfText"), mvmplus::nullObjectAtom);
    EXPECT_EQ(traces(),
        std::vector<std::string> {
            "ERROR: The emf text with linkid 'NoSuchSymbol' is not defined. " + text(get(missing, "AbsoluteId")) });
    // The symbol has no child to take the shadow (no movie drawing in these tests).
    textObject("width='20' height='20'", "type='emftext' linkid='icon_scroll_up' shadowindex='0'>");
    // The shadow index of 0 asks for a shadow, unlike the -1 of the placement test. The exact
    // comparison also shows that the earlier message was taken out by the previous traces() call.
    EXPECT_EQ(traces(),
        std::vector<std::string> { "CRITICAL ERROR: unable to create object icon_scroll_up. Object may be corrupt." });
}

TEST_F(TextTest, ATextFieldsItemsBecomeLinksInItemOrderThatRaiseLinkTriggers)
{
    // The default state has no items and the links state has three, so the links can come only
    // from the change of state.
    Atom t = textObject("width='200' height='100'", "type='emftext'>",
        "<states><state name='links'><data><textdata type='emftext'/><itemlist>"
        "<item hotlinkid='first'><rectdata xpos='1' ypos='2' width='30' height='10'/></item>"
        "<item hotlinkid='second'><rectdata xpos='1' ypos='14' width='30' height='10'/></item>"
        "<item hotlinkid='third'><rectdata xpos='1' ypos='26' width='30' height='10'/></item>"
        "</itemlist></data></state></states>");
    EXPECT_EQ(get(t, "m_arrLinks"), mvmplus::nullObjectAtom);
    set(t, "ObjectState", stringAtom("links"));
    // The links are read after a redraw in the new state; before the change the list was null, not
    // empty.
    call(t, "Redraw");
    Atom links = get(t, "m_arrLinks");
    ASSERT_EQ(length(links), 3u);
    const char* ids[] = { "first", "second", "third" };
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(text(get(item(links, i), "LinkId")), ids[i]);
        EXPECT_EQ(get(item(links, i), "parent"), t);
    }
    // Each link keeps the data of its own item: 14 is the ypos of the second one.
    EXPECT_EQ(n(get(item(links, 1), "m_dataLink"), "ypos"), 14);
    // The recorder is attached before the event is raised, or the press would go uncounted.
    Atom pressed = record(t, "onlinkpress");
    // The event is raised through the text, with the link passed as an argument, and the trigger
    // arrives on the text.
    call(t, "DoLinkEvent", { item(links, 2), stringAtom("onlinkpress") });
    EXPECT_EQ(count(pressed), 1u);
}

TEST_F(TextTest, TheAccessibleKindFollowsTheAuthoredType)
{
    Atom check = textObject("width='20' height='20' acctype='checkbox'", "type='emftext'>");
    EXPECT_EQ(text(get(check, "m_strAccDefaultAction")), "Check");
    // Written out in full because accstate belongs on the data element, which textObject() does
    // not let a caller change.
    Atom checked = data(N::qdObjText,
        "<textfield id='c2' xscale='100' yscale='100' alpha='100' acctype='checkbox'><data accstate='16'>"
        "<textdata type='emftext'/></data></textfield>");
    Atom c2 = makeCourse(N::qxText, { handler, base, checked, base });
    EXPECT_EQ(text(get(c2, "m_strAccDefaultAction")), "UnCheck");
    // The authored 16 is kept and two more bits, 20 and 21, are added: 16 + 1048576 + 2097152 =
    // 3145744.
    EXPECT_EQ(static_cast<uint32_t>(n(c2, "m_nAccState")), 16u | 1048576u | 2097152u);
    EXPECT_EQ(text(get(c2, "m_strAltText")), "unlabled");
}

TEST_F(TextTest, ASlidesTextIsMadeByTheSlidesFactoryAndIsReady)
{
    // Here the slide creates the text from its XML, so the choice of class is under test too,
    // which makeCourse would bypass.
    Atom slide = slideBase("<slide id='s2' width='200' height='110'><objects>"
                           "<textfield id='label' xscale='100' yscale='100' alpha='100' width='100' height='40'>"
                           "<data><textdata type='vartext' device='true' width='100' height='40'>"
                           "<vartext>Hello</vartext></textdata></data></textfield></objects></slide>");
    call(slide, "CreateSlideObjects");
    ASSERT_EQ(mvmplus::atomToNumber(call(slide, "GetObjectCount")), 1);
    Atom t = call(slide, "GetObjectByIndex", { num(0) });
    EXPECT_EQ(text(get(t, "ObjectType")), "qxsprite/stageobject/textfield");
    // Checked before Redraw: the text must be ready as soon as the slide has created it.
    EXPECT_TRUE(flag(t, "m_bObjectReady"));
    call(t, "Redraw");
    EXPECT_EQ(text(get(get(t, "m_tfText"), "text")), "Hello");
    // The record gives no accessible name, so the name is the text that is shown.
    EXPECT_EQ(text(get(t, "AccName")), "Hello");
}

} // namespace
} // namespace tapestry::test
