// The older XML document model as script reaches it: XMLParser's token stream into an XMLTag, the
// static escape of XMLNode, XMLDocument's parse loop with its errors, the tree operations of
// XMLNode, and the serializer, whose output xmllint reads as the same document as its source.

#include "generated/api/ApiLibrary/Ids/XMLDocument.h"
#include "generated/api/ApiLibrary/Ids/XMLNode.h"
#include "generated/api/ApiLibrary/Ids/XMLParser.h"
#include "generated/api/ApiLibrary/Ids/XMLTag.h"
#include "generated/api/ApiLibrary/XMLNode.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/XMLNodeObject.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/support/RunProgram.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace ids = mvmplus::api::ClassNumber;

// Drives the script-visible XML classes by member name on the test's toplevel and compares what
// comes back as text. A source string goes one of two ways: `tokens` steps the parser by hand and
// describes each token, while `document` lets XMLDocument build a whole tree, which `childNames`
// walks and `serialized` writes out again. The core and toplevel come from the base fixture, and
// objects a test goes on using are mostly passed through `hold`. In the parser tests startParse
// has to come before getNext, and one tag object is refilled by every getNext, so its fields must
// be read before the next call.
class LegacyXml : public test::PlayerCoreTest {
protected:
    // The flag decides how much error text the player gives: with false the message for id 2070 is
    // just "Error #2070", with true a description follows the number.
    explicit LegacyXml(bool debugging = false)
        : PlayerCoreTest(debugging)
    {
    }

    Atom source(const std::string& xml)
    {
        // Each byte becomes one UTF-16 unit with no UTF-8 decoding, so sources must be ASCII.
        // Tests that need other characters write them as references, such as &#233;.
        std::u16string wide(xml.begin(), xml.end());
        return hold(mvmplus::stringAtom(core->newStringUTF16(wide.data(), static_cast<int32_t>(wide.size()))));
    }

    // The attributes of a tag or node as name=value, in name order.
    std::string describeAttributes(Atom attributes)
    {
        // A tag without attributes has null in attrs, not an empty object, and describes as
        // nothing.
        if (!mvmplus::atomIsObject(attributes))
            return "";
        // Enumeration order is not something the tests rely on, so the pairs are sorted here
        // before they are compared with a fixed string.
        std::set<std::string> pairs;
        mvmplus::BaseObject* object = mvmplus::atomObject(attributes);
        // The enumeration starts from index 0 and hands back 0 when no names are left, so valid
        // indexes are positive.
        for (int32_t i = object->nextNameIndex(0); i > 0; i = object->nextNameIndex(i))
            pairs.insert(text(object->nextName(i)) + "=" + text(object->nextValue(i)));
        std::string out;
        // The space goes before each pair, which lets the result be appended straight to a token:
        // b and c become " b=1 c=2", and no attributes add no trailing space.
        for (const std::string& pair : pairs)
            out += " " + pair;
        return out;
    }

    // Each getNext of a parse: "type [value]" with "/" for an empty-element tag and the attributes,
    // up to the end or the first error code.
    std::vector<std::string> tokens(const std::string& xml, bool ignoreWhite = false)
    {
        Atom parser = hold(construct(ids::XMLParser));
        Atom tag = hold(construct(ids::XMLTag));
        callMethod(parser, "startParse", { source(xml), mvmplus::booleanAtom(ignoreWhite) });
        std::vector<std::string> out;
        // The bound turns a parser that never reports its end into a failed comparison instead of
        // a hang. The inputs used here give at most a few tokens each.
        for (int guard = 0; guard < 100; ++guard) {
            int32_t code = mvmplus::atomToInt32(callMethod(parser, "getNext", { tag }));
            if (code != 0) {
                // -1 is the normal end of input and leaves no entry. Any other code becomes the
                // last entry, so "<![CDATA[x" yields the single string "-2".
                if (code != -1)
                    out.push_back(std::to_string(code));
                break;
            }
            out.push_back(text(get(tag, "type")) + " [" + text(get(tag, "value")) + "]"
                + (get(tag, "empty") == mvmplus::trueAtom ? "/" : "") + describeAttributes(get(tag, "attrs")));
        }
        return out;
    }

    Atom document(const std::string& xml, bool ignoreWhite = false)
    {
        Atom doc = hold(construct(ids::XMLDocument));
        // Must be set before parseXML, since it governs whether that parse keeps white space as
        // text nodes.
        toplevel->setPublicProperty(doc, "ignoreWhite", mvmplus::booleanAtom(ignoreWhite));
        callMethod(doc, "parseXML", { source(xml) });
        return doc;
    }
    std::string serialized(Atom node) { return text(callMethod(node, "toString")); }
    // A method XMLNode declares, called on a node or a document.
    Atom callNodeMethod(Atom receiver, const char* name, const std::vector<Atom>& arguments = {})
    {
        // The name is resolved among the members XMLNode declares, even when the receiver is an
        // XMLDocument, while the call itself is dispatched through the receiver's own vtable.
        test::StackArguments stacked(receiver, arguments);
        mvmplus::Traits* declaring = toplevel->apiClass(ids::XMLNode)->ivtable()->traits();
        mvmplus::Multiname method = mvmplus::builtin::declaredName(core.get(), declaring, name);
        return toplevel->callProperty(receiver, &method, stacked.argc(), stacked.argv(), toplevel->toVTable(receiver));
    }
    Atom node(uint32_t type, const char* value)
    {
        // The value plays a different part by type: node(1, "b") is an element named b, while
        // node(3, "x<y") is a text node whose content is x<y.
        return hold(construct(ids::XMLNode, { mvmplus::intAtom(core.get(), int32_t(type)), stringAtom(value) }));
    }
    Atom child(Atom parent, uint32_t index)
    {
        // Reads the childNodes array and not the sibling links, which is what lets `childNames`
        // check one against the other. The index is not checked here, and the result is not held.
        return mvmplus::atomObject(get(parent, "childNodes"))->getUintProperty(index);
    }
    double childCount(Atom parent) { return number(get(parent, "childNodes"), "length"); }
    // The names of the children along the links from firstChild, checked against childNodes and the
    // backward links.
    std::string childNames(Atom parent)
    {
        std::string out;
        Atom previous = mvmplus::nullObjectAtom;
        uint32_t index = 0;
        // Walks the forward links and checks parent, backward link and array entry at each step. A
        // mismatch is recorded as a test failure but the walk goes on, so the caller still gets
        // the names.
        for (Atom at = get(parent, "firstChild"); !mvmplus::atomIsNull(at); at = get(at, "nextSibling"), ++index) {
            EXPECT_EQ(get(at, "parentNode"), parent);
            EXPECT_EQ(get(at, "previousSibling"), previous);
            EXPECT_EQ(child(parent, index), at);
            out += text(get(at, "nodeName"));
            previous = at;
        }
        // `previous` is now the last node visited, or null for a parent without children, and
        // lastChild must agree in both cases. `index` has counted the nodes, so a child list with
        // stale extra entries fails the next check.
        EXPECT_EQ(get(parent, "lastChild"), previous);
        EXPECT_EQ(childCount(parent), index);
        return out;
    }
};

// Some rules the table pins down: a repeated attribute keeps its last value, names may contain
// character references, and a reference that is not understood stays as written. That covers an
// unknown entity, a missing semicolon, an upper-case X in &#X41; and 65536, which does not fit one
// UTF-16 unit.
TEST_F(LegacyXml, TheParserCutsTextIntoTokensOfTheSevenKinds)
{
    // Positive numbers are token types: 1 element tag, 3 text, 4 CDATA, 7 processing instruction,
    // 8 comment, 10 doctype, 13 XML declaration. Negative ones are the codes that end a parse: -2
    // to -5 for an unterminated CDATA section, declaration, doctype and comment, -6 for a
    // malformed element, -8 for a bad attribute value and -11 for an unterminated processing
    // instruction. An end tag is type 1 too, told apart by the slash that starts its value.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        { "<a b='1' c=\"2\"/>", { "1 [a]/ b=1 c=2" } },
        { "</a>", { "1 [/a]" } },
        { "<a x='1' x='2'>", { "1 [a] x=2" } },
        { "<a\tb = 'v' >t</a >", { "1 [a] b=v", "3 [t]", "1 [/a]" } },
        { "&#65;&#x42;&lt;&abcde;", { "3 [AB<&abcde;]" } },
        { "a &amp b", { "3 [a &amp b]" } },
        { "&#X41;&#65536;", { "3 [&#X41;&#65536;]" } },
        { "<a&#x62;c d&amp;='&lt;'/>", { "1 [abc]/ d&=<" } },
        { "<?xml version=\"1.0\"?><!--c--><?pi x?><![CDATA[<b>&amp;]]>",
            { "13 [xml version=\"1.0\"]", "8 [c]", "7 [pi x]", "4 [<b>&amp;]" } },
        { "<!DOCTYPE a [<!ENTITY e \"<x>\">]><a/>", { "10 [<!DOCTYPE a [<!ENTITY e \"<x>\">]>]", "1 [a]/" } },
        { "<?XML v?><!doctype a><![cdata[x]]>", { "13 [XML v]", "10 [<!doctype a>]", "4 [x]" } },
        { "<![CDATA[x", { "-2" } },
        { "<?xml x", { "-3" } },
        { "<!DOCTYPE a [<b>", { "-4" } },
        { "<!--x", { "-5" } },
        { "<>", { "-6" } },
        { "<a", { "-6" } },
        { "<a b>", { "-6" } },
        { "<a b=1>", { "-6" } },
        { "<a =\"1\">", { "-6" } },
        { "<a b=\"1\"", { "-6" } },
        { "<a b=\"<\"/>", { "-8" } },
        { "<a b=\"x", { "-8" } },
        { "<?pi", { "-11" } },
        { "", {} },
    };
    for (const auto& [xml, expected] : cases)
        EXPECT_EQ(tokens(xml), expected) << xml;

    // Only white space before a token is skipped.
    EXPECT_EQ(tokens("  hello <a>", true), (std::vector<std::string> { "3 [hello ]", "1 [a]" }));
    EXPECT_EQ(tokens("  hello <a>", false), (std::vector<std::string> { "3 [  hello ]", "1 [a]" }));
    // Once the white space is skipped nothing remains, so the first getNext already reports the
    // end and no empty text token appears.
    EXPECT_EQ(tokens(" \r\n\t", true), std::vector<std::string> {});
}

TEST_F(LegacyXml, AFailedTokenLeavesTheTagAndTheParserGoesOn)
{
    Atom parser = hold(construct(ids::XMLParser));
    Atom tag = hold(construct(ids::XMLTag));
    EXPECT_EQ(get(tag, "value"), mvmplus::nullStringAtom);
    EXPECT_TRUE(mvmplus::atomIsNull(get(tag, "attrs")));
    EXPECT_EQ(number(tag, "type"), 0);

    // The first tag is good and the second is broken inside its attribute value, so the state left
    // by a success can be compared with the state after a failure.
    callMethod(parser, "startParse", { source("<a k='v'><b c='<'>"), mvmplus::falseAtom });
    auto next = [&] { return mvmplus::atomToInt32(callMethod(parser, "getNext", { tag })); };
    EXPECT_EQ(next(), 0);
    Atom attrs = get(tag, "attrs");
    EXPECT_EQ(next(), -8);
    EXPECT_EQ(text(get(tag, "value")), "a");
    // It is the same object as before, not an equal one: the failed call did not replace the
    // attributes with those of the half-read tag.
    EXPECT_EQ(get(tag, "attrs"), attrs);
    // The next call reads on from where the error was found.
    EXPECT_EQ(next(), 0);
    // Reading stopped at the < inside the quotes, so what remains is <'> and it is taken as a tag
    // whose name is a single quote.
    EXPECT_EQ(text(get(tag, "value")), "'");

    // A new parse replaces the state; a token without attributes clears them.
    callMethod(parser, "startParse", { source("<c/>"), mvmplus::falseAtom });
    EXPECT_EQ(next(), 0);
    EXPECT_TRUE(mvmplus::atomIsNull(get(tag, "attrs")));
    EXPECT_EQ(get(tag, "empty"), mvmplus::trueAtom);
    EXPECT_EQ(next(), -1);
    // The end is sticky: asking again after it gives -1 again and raises nothing.
    EXPECT_EQ(next(), -1);

    // The tag's fields are plain fields.
    toplevel->setPublicProperty(tag, "type", mvmplus::intAtom(core.get(), 42));
    toplevel->setPublicProperty(tag, "value", stringAtom("v"));
    toplevel->setPublicProperty(tag, "empty", mvmplus::falseAtom);
    toplevel->setPublicProperty(tag, "attrs", attrs);
    // Stores the object the field already holds. After this and the collection below, the field
    // must still lead to intact attributes.
    toplevel->setPublicProperty(tag, "attrs", attrs);
    EXPECT_EQ(number(tag, "type"), 42);
    EXPECT_EQ(text(get(tag, "value")), "v");
    EXPECT_EQ(get(tag, "empty"), mvmplus::falseAtom);
    EXPECT_EQ(get(tag, "attrs"), attrs);
    core->gc()->collect();
    EXPECT_EQ(describeAttributes(get(tag, "attrs")), " k=v");
}

TEST_F(LegacyXml, MissingArgumentsAndAMissingParseRaiseArgumentError2007)
{
    Atom parser = hold(construct(ids::XMLParser));
    Atom tag = hold(construct(ids::XMLTag));
    // The first call passes a valid tag, but no startParse has run on this parser, and that is
    // reported with the same error as a null argument. The null startParse further down fails as
    // well, so the parser is never started in this test.
    const std::vector<std::function<void()>> calls = {
        [&] { callMethod(parser, "getNext", { tag }); },
        [&] { callMethod(parser, "getNext", { mvmplus::nullObjectAtom }); },
        [&] {
            callMethod(parser, "startParse", { mvmplus::nullStringAtom, mvmplus::falseAtom });
        },
        [&] { callMethod(hold(construct(ids::XMLDocument)), "parseXML", { mvmplus::nullStringAtom }); },
    };
    for (const auto& call : calls) {
        mvmplus::Exception* thrown = thrownBy(call);
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
        EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullParameter);
    }
}

TEST_F(LegacyXml, EscapeXmlWritesTheFivePredefinedEntities)
{
    // The native is called directly with its class object, so the test can compare String pointers
    // as well as text.
    auto* nodeClass = dynamic_cast<XMLNodeClass*>(toplevel->apiClass(ids::XMLNode));
    ASSERT_NE(nodeClass, nullptr);
    const std::pair<const char*, const char*> cases[] = {
        { "a<b & 'c'", "a&lt;b &amp; &apos;c&apos;" },
        { "\"x\" > y", "&quot;x&quot; &gt; y" },
        { "&amp;", "&amp;amp;" },
        { "plain \xC3\xA9", "plain \xC3\xA9" },
        { "", "" },
    };
    // Escaping does not look for entities already present: the & of "&amp;" is escaped again,
    // giving "&amp;amp;".
    for (const auto& [in, out] : cases) {
        mvmplus::String* original = string(in);
        mvmplus::String* escaped = mvmplus::api::native::XMLNode_static_escapeXML(nodeClass, original);
        EXPECT_EQ(text(escaped), out) << in;
        if (std::string(in) == out) {
            // When nothing needs escaping the input string itself comes back, with no copy made.
            // Here that holds for the accented text and for the empty string.
            EXPECT_EQ(escaped, original);
        }
    }
    EXPECT_EQ(text(mvmplus::api::native::XMLNode_static_escapeXML(nodeClass, nullptr)), "");
}

TEST_F(LegacyXml, ADocumentHoldsElementsAndTextsAndWritesThemBack)
{
    Atom doc = document("<a><b/>text</a>");
    EXPECT_EQ(childCount(doc), 1);
    Atom a = child(doc, 0);
    // The text node has no name, and `text` prints null as "null", so an element b followed by a
    // text node reads "bnull".
    EXPECT_EQ(childNames(a), "bnull");
    EXPECT_EQ(number(child(a, 1), "nodeType"), 3);
    EXPECT_EQ(text(get(child(a, 1), "nodeValue")), "text");
    EXPECT_EQ(callMethod(child(a, 0), "hasChildNodes"), mvmplus::falseAtom);
    EXPECT_EQ(callMethod(a, "hasChildNodes"), mvmplus::trueAtom);
    // A document counts as an element by type but has no name. That is why one without children
    // serialises as "<>", while one with children writes only the children.
    EXPECT_EQ(get(doc, "nodeName"), mvmplus::nullStringAtom);
    EXPECT_EQ(number(doc, "nodeType"), 1);

    // Each row is the source, ignoreWhite and the expected output. Several XML declarations are
    // all kept, but a later DOCTYPE replaces an earlier one. CDATA turns into ordinary escaped
    // text, and comments and processing instructions are dropped. With ignoreWhite, text made only
    // of white space disappears and other text loses just its leading part, so " x " becomes "x ".
    const std::vector<std::tuple<std::string, bool, std::string>> cases = {
        { "<a><b/>text</a>", false, "<a><b />text</a>" },
        { "", false, "<>" },
        { "<!-- only -->", false, "<>" },
        { "<?xml version=\"1.0\"?><!DOCTYPE a><a/>", false, "<?xml version=\"1.0\"?><!DOCTYPE a><a />" },
        { "<?xml a?><?xml b?>", false, "<?xml a?><?xml b?><>" },
        { "<!DOCTYPE a><!DOCTYPE b><a/>", false, "<!DOCTYPE b><a />" },
        { "<a/><b/>", false, "<a /><b />" },
        { "<a x=\"1&amp;2 &quot;q&quot;\"/>", false, "<a x=\"1&amp;2 &quot;q&quot;\" />" },
        { "<a>it's &lt;&gt;</a>", false, "<a>it&apos;s &lt;&gt;</a>" },
        { "<a><![CDATA[<x>]]></a>", false, "<a>&lt;x&gt;</a>" },
        { "<a><!--c--><?p?></a>", false, "<a />" },
        { "<a> <b/> </a>", false, "<a> <b /> </a>" },
        { "<a> <b/> </a>", true, "<a><b /></a>" },
        { "<a> x </a>", true, "<a>x </a>" },
        { "<p:a xmlns:p=\"u\"><p:b/></p:a>", false, "<p:a xmlns:p=\"u\"><p:b /></p:a>" },
    };
    for (const auto& [source, ignoreWhite, expected] : cases)
        EXPECT_EQ(serialized(document(source, ignoreWhite)), expected) << source;

    Atom white = document("<a> <b/> </a>", true);
    // Only b is left; the two blanks around it would otherwise be text nodes and make the count 3.
    EXPECT_EQ(childCount(child(white, 0)), 1);
    // A document made with a source parses it; its string form is its serialisation.
    Atom made = hold(construct(ids::XMLDocument, { stringAtom("<r k=\"v\"/>") }));
    EXPECT_EQ(serialized(made), "<r k=\"v\" />");
    EXPECT_EQ(text(get(get(child(made, 0), "attributes"), "k")), "v");
}

TEST_F(LegacyXml, ParseFailuresRaiseErrorsAndEmptyTheDocument)
{
    // The ids are shared with unrelated errors, so some constants do not read like XML failures:
    // the one named for stage access is 2070, raised here for an end tag without a matching start
    // tag, and the one named for an unimplemented stage member is 2071, raised for unterminated
    // markup.
    const std::pair<const char*, int32_t> cases[] = {
        { "<a></b></a>", kErrorSandboxStageAccess },
        { "</a>", kErrorSandboxStageAccess },
        { "<a>", mvmplus::kErrorXmlUnterminatedElement },
        { "<a><b></a>", mvmplus::kErrorXmlUnterminatedElement },
        { "<![CDATA[x", mvmplus::kErrorXmlUnterminatedCdata },
        { "<?xml x", mvmplus::kErrorXmlUnterminatedDeclaration },
        { "<!DOCTYPE", mvmplus::kErrorXmlUnterminatedDoctype },
        { "<a><!--", mvmplus::kErrorXmlUnterminatedComment },
        { "<a", mvmplus::kErrorXmlMalformedElement },
        { "<a b=\"c", mvmplus::kErrorXmlUnterminatedAttribute },
        { "<a><?p", kErrorStageMemberUnimplemented },
    };
    for (const auto& entry : cases) {
        const char* source = entry.first;
        const int32_t id = entry.second;
        Atom doc = hold(construct(ids::XMLDocument));
        // A value is put in first so that the null found after the failure shows the parse cleared
        // it.
        toplevel->setPublicProperty(doc, "nodeValue", stringAtom("v"));
        // The local `source` hides the fixture's helper of the same name, hence the explicit this.
        mvmplus::Exception* thrown = thrownBy([&] { callMethod(doc, "parseXML", { this->source(source) }); });
        ASSERT_NE(thrown, nullptr) << source;
        // Comparing traits asks for the Error class exactly; a subclass such as ArgumentError
        // would not pass.
        EXPECT_EQ(toplevel->toVTable(thrown->atom())->traits(),
            toplevel->builtinClass(mvmplus::kClassError)->ivtable()->traits())
            << source;
        EXPECT_EQ(errorIdOf(thrown), id) << source;
        EXPECT_EQ(text(get(doc, "nodeName")), "") << source;
        EXPECT_EQ(get(doc, "nodeValue"), mvmplus::nullStringAtom) << source;
        EXPECT_TRUE(mvmplus::atomIsNull(get(doc, "firstChild"))) << source;
        EXPECT_EQ(childCount(doc), 0) << source;
        EXPECT_EQ(serialized(doc), "<>") << source;
    }

    // The declarations read before the failure stay.
    Atom doc = hold(construct(ids::XMLDocument));
    EXPECT_NE(thrownBy([&] { callMethod(doc, "parseXML", { source("<?xml v?><!DOCTYPE d><a>") }); }), nullptr);
    // The unterminated element empties the tree but not the declaration and doctype, so both are
    // written in front of the "<>" of an empty document.
    EXPECT_EQ(serialized(doc), "<?xml v?><!DOCTYPE d><>");
    // Without a debugger the player's text of an id is its number alone.
    EXPECT_EQ(messageOf(thrownBy([&] { callMethod(doc, "parseXML", { source("</a>") }); })), "Error #2070");
}

class LegacyXmlDebugging : public LegacyXml {
protected:
    LegacyXmlDebugging()
        : LegacyXml(true)
    {
    }
};

TEST_F(LegacyXmlDebugging, TheParseFailuresOfStageIdsSayWhatFailed)
{
    // One document takes all three failing parses, so each failure must leave it fit for another
    // parseXML.
    Atom doc = hold(construct(ids::XMLDocument));
    EXPECT_EQ(messageOf(thrownBy([&] { callMethod(doc, "parseXML", { source("</a>") }); })),
        "Error #2070: XML parser failure: End tag without a start tag.");
    EXPECT_EQ(messageOf(thrownBy([&] { callMethod(doc, "parseXML", { source("<?p") }); })),
        "Error #2071: XML parser failure: Unterminated markup.");
    EXPECT_EQ(messageOf(thrownBy([&] { callMethod(doc, "parseXML", { source("<a>") }); })),
        "Error #1096: XML parser failure: Unterminated element.");
}

TEST_F(LegacyXml, IdsMapToTheirElementsAcrossParses)
{
    Atom doc = document("<a id=\"x\"><b id=\"y\"/><c id=\"x\"/></a>");
    Atom a = child(doc, 0);
    Atom idMap = get(doc, "idMap");
    // Both a and c carry the id x. The element read later takes the entry, so the map leads to c,
    // the second child.
    EXPECT_EQ(get(idMap, "x"), child(a, 1));
    EXPECT_EQ(get(idMap, "y"), child(a, 0));
    // Entering an id in the map does not take it out of the element's own attributes.
    EXPECT_EQ(text(get(get(child(a, 1), "attributes"), "id")), "x");

    // A new parse keeps the id map, and the old children still name the document as their parent.
    Atom b = hold(child(a, 0));
    // This replaces the document's children, so b can no longer be reached from the document
    // itself and is held beforehand.
    callMethod(doc, "parseXML", { source("<d id=\"z\"/>") });
    EXPECT_EQ(get(idMap, "y"), b);
    EXPECT_EQ(get(get(doc, "idMap"), "z"), child(doc, 0));
    EXPECT_EQ(get(a, "parentNode"), doc);
    EXPECT_EQ(childNames(doc), "d");

    // An id map that is not an object is script's null reference.
    toplevel->setPublicProperty(doc, "idMap", mvmplus::nullObjectAtom);
    EXPECT_EQ(errorIdOf(thrownBy([&] { callMethod(doc, "parseXML", { source("<e id=\"1\"/>") }); })),
        mvmplus::kErrorNullObjectAccess);
}

TEST_F(LegacyXml, LinkOperationsKeepTheChainAndTheChildListAndRefuseCycles)
{
    Atom doc = hold(construct(ids::XMLDocument));
    Atom root = hold(callMethod(doc, "createElement", { stringAtom("r") }));
    Atom a = hold(callMethod(doc, "createElement", { stringAtom("a") }));
    Atom b = node(1, "b");
    Atom c = node(1, "c");
    EXPECT_TRUE(mvmplus::atomIsNull(get(a, "parentNode")));
    // The child list is made before the links change, so every change must reach it.
    EXPECT_EQ(childCount(root), 0);
    for (Atom each : { a, b, c })
        callMethod(root, "appendChild", { each });
    EXPECT_EQ(childNames(root), "abc");
    // A child already there stays where it is.
    callMethod(root, "appendChild", { a });
    EXPECT_EQ(childNames(root), "abc");

    // A null reference node would mean the end of the list, but c is already a child, so the order
    // does not change.
    callMethod(root, "insertBefore", { c, mvmplus::nullObjectAtom });
    EXPECT_EQ(childNames(root), "abc");
    Atom d = node(1, "d");
    // Inserting before a changes firstChild; inserting e before c, below, relinks two neighbours
    // in the middle of the chain.
    callMethod(root, "insertBefore", { d, a });
    EXPECT_EQ(childNames(root), "dabc");
    Atom e = node(1, "e");
    callMethod(root, "insertBefore", { e, c });
    EXPECT_EQ(childNames(root), "dabec");
    // The chain is d, a, b, e, c, so these three calls take out a middle node, the first and the
    // last, each of which repairs different links.
    callMethod(e, "removeNode");
    callMethod(d, "removeNode");
    callMethod(c, "removeNode");
    EXPECT_EQ(childNames(root), "ab");
    EXPECT_TRUE(mvmplus::atomIsNull(get(c, "parentNode")));
    EXPECT_TRUE(mvmplus::atomIsNull(get(c, "previousSibling")));
    // c has no parent any more, and removing it again does nothing and raises nothing.
    callMethod(c, "removeNode");

    // Appending a node of another parent moves it.
    Atom other = node(1, "o");
    callMethod(other, "appendChild", { c });
    callMethod(root, "appendChild", { c });
    EXPECT_EQ(childNames(other), "");
    EXPECT_EQ(childNames(root), "abc");

    // Builds root > a > d. The refusals below depend on it: root is an ancestor of d, and d is a
    // child of a but not of root.
    callMethod(a, "appendChild", { d });
    const std::vector<std::pair<std::function<void()>, int32_t>> refused = {
        { [&] { callMethod(d, "appendChild", { root }); }, kErrorXmlNodeRecursion },
        { [&] { callMethod(a, "appendChild", { a }); }, kErrorXmlNodeRecursion },
        { [&] { callMethod(a, "appendChild", { mvmplus::nullObjectAtom }); }, mvmplus::kErrorNullObjectAccess },
        { [&] {
             callMethod(root, "insertBefore", { e, d });
         },
            kErrorXmlNodeBeforeNotChild },
        { [&] {
             // Here c is a proper reference, but b is already a child of root, and that is refused
             // with the same id as a wrong reference node.
             callMethod(root, "insertBefore", { b, c });
         },
            kErrorXmlNodeBeforeNotChild },
        { [&] {
             callMethod(root, "insertBefore", { mvmplus::nullObjectAtom, c });
         },
            mvmplus::kErrorNullObjectAccess },
        { [&] {
             // The reference d really is a child of a, so the refusal comes from root being an
             // ancestor of a.
             callMethod(a, "insertBefore", { root, d });
         },
            kErrorXmlNodeRecursion },
    };
    for (const auto& [call, id] : refused) {
        mvmplus::Exception* thrown = thrownBy(call);
        EXPECT_EQ(errorIdOf(thrown), id);
    }
    // A refused call must change nothing, so both child lists are as they were before the loop.
    EXPECT_EQ(childNames(root), "abc");
    EXPECT_EQ(childNames(a), "d");
}

TEST_F(LegacyXml, ClonesCopyAttributesAndOptionallyTheSubtree)
{
    Atom doc = document("<a k=\"1\" m=\"2\"><b>t</b><c/></a>");
    Atom a = child(doc, 0);
    Atom shallow = hold(callMethod(a, "cloneNode", { mvmplus::falseAtom }));
    Atom deep = hold(callMethod(a, "cloneNode", { mvmplus::trueAtom }));
    std::string flat = serialized(shallow);
    // The two attributes may be enumerated in either order, and both spellings are accepted.
    EXPECT_TRUE(flat == "<a k=\"1\" m=\"2\" />" || flat == "<a m=\"2\" k=\"1\" />") << flat;
    EXPECT_EQ(childCount(shallow), 0);
    EXPECT_EQ(serialized(deep), serialized(a));
    EXPECT_TRUE(mvmplus::atomIsNull(get(deep, "parentNode")));
    // The clone has an attribute object of its own with equal contents, so a change to one node's
    // attributes does not show in the other.
    EXPECT_NE(get(deep, "attributes"), get(a, "attributes"));
    EXPECT_EQ(describeAttributes(get(deep, "attributes")), " k=1 m=2");
    EXPECT_NE(child(deep, 0), child(a, 0));
    EXPECT_EQ(childNames(deep), "bc");

    // A node without attributes stays without them; a document clones as a plain node.
    Atom word = node(3, "x<y");
    Atom copy = hold(callMethod(word, "cloneNode", { mvmplus::trueAtom }));
    EXPECT_EQ(serialized(copy), "x&lt;y");
    Atom docCopy = hold(callNodeMethod(doc, "cloneNode", { mvmplus::trueAtom }));
    EXPECT_FALSE(toplevel->apiClass(ids::XMLDocument)->isInstance(docCopy));
    // The copy has no name, like the document, so only its child is written and the text equals
    // that of the root element.
    EXPECT_EQ(serialized(docCopy), serialized(a));
}

TEST_F(LegacyXml, NamesSplitIntoPrefixAndLocalPartAndFindTheirNamespaces)
{
    Atom doc = document("<r xmlns=\"d\" xmlns:p=\"u\"><p:x xmlnsq=\"w\"><y/></p:x></r>");
    Atom r = child(doc, 0);
    Atom x = child(r, 0);
    Atom y = child(x, 0);
    EXPECT_EQ(text(get(x, "prefix")), "p");
    EXPECT_EQ(text(get(x, "localName")), "x");
    EXPECT_EQ(text(get(x, "namespaceURI")), "u");
    // An element without a colon in its name has an empty prefix and takes the default namespace.
    // Text nodes, checked further down, give null for prefix, local name and namespace alike.
    EXPECT_EQ(text(get(r, "prefix")), "");
    EXPECT_EQ(text(get(r, "localName")), "r");
    EXPECT_EQ(text(get(r, "namespaceURI")), "d");
    // "xmlnsq" declares a default namespace as "xmlns" does; the nearest wins.
    EXPECT_EQ(text(get(y, "namespaceURI")), "w");
    // The search climbs from y through x to r, where xmlns:p is declared. A prefix declared
    // nowhere on that path gives null.
    EXPECT_EQ(text(callMethod(y, "getNamespaceForPrefix", { stringAtom("p") })), "u");
    EXPECT_EQ(callMethod(y, "getNamespaceForPrefix", { stringAtom("q") }), mvmplus::nullStringAtom);
    EXPECT_EQ(text(callMethod(y, "getPrefixForNamespace", { stringAtom("u") })), "p");
    // The default namespace in force at y is w, declared on x, yet asking for d still climbs to r
    // and finds its default declaration. The answer is the empty prefix, which differs from the
    // null given for an unknown namespace.
    EXPECT_EQ(text(callMethod(y, "getPrefixForNamespace", { stringAtom("d") })), "");
    EXPECT_EQ(callMethod(y, "getPrefixForNamespace", { stringAtom("z") }), mvmplus::nullStringAtom);
    EXPECT_TRUE(mvmplus::atomIsNull(get(y, "firstChild")));
    Atom word = node(3, "w");
    EXPECT_EQ(get(word, "prefix"), mvmplus::nullStringAtom);
    EXPECT_EQ(get(word, "localName"), mvmplus::nullStringAtom);
    EXPECT_EQ(get(word, "namespaceURI"), mvmplus::nullStringAtom);

    // The attribute object is made on first read; null may be stored.
    Atom bare = node(1, "n");
    Atom attributes = get(bare, "attributes");
    EXPECT_TRUE(mvmplus::atomIsObject(attributes));
    EXPECT_EQ(get(bare, "attributes"), attributes);
    toplevel->setPublicProperty(bare, "attributes", mvmplus::nullObjectAtom);
    EXPECT_EQ(serialized(bare), "<n />");
}

// A deep document parses (the parse loop keeps no stack of its own); serialising it may run out
// of stack, which is script's stack-overflow error, never a crash; the tree goes with the collector.
TEST_F(LegacyXml, DeepDocumentsParseAndSerialiseOrRaiseStackOverflow)
{
    // Deep enough that code recursing once per level may exhaust the stack. Parsing has to
    // succeed; for toString both a result and a stack-overflow error are accepted, as the outcome
    // depends on the stack available.
    constexpr int kDepth = 200000;
    std::string xml;
    for (int i = 0; i < kDepth; ++i)
        xml += "<a>";
    for (int i = 0; i < kDepth; ++i)
        xml += "</a>";
    Atom doc = document(xml);
    EXPECT_EQ(childCount(doc), 1);
    mvmplus::Exception* thrown = thrownBy([&] { callMethod(doc, "toString"); });
    if (thrown) {
        // rfind with position 0 matches only at the start, so this tests the message's prefix and
        // ignores any description after the number.
        EXPECT_EQ(messageOf(thrown).rfind("Error #" + std::to_string(mvmplus::kErrorStackOverflow), 0), 0u)
            << messageOf(thrown);
    }
    // The small parse drops the deep tree from the document. The collections then have to cope
    // with a chain of 200000 nodes, and the document must still work afterwards.
    callMethod(doc, "parseXML", { source("<b/>") });
    core->gc()->collect();
    core->gc()->collect();
    EXPECT_EQ(serialized(doc), "<b />");
}

// xmllint's canonical form of the source and of the serialisation are the same document.
std::string canonical(const std::string& xml)
{
    // The process id in the name keeps test processes running at the same time from overwriting
    // each other's file.
    std::filesystem::path file
        = std::filesystem::temp_directory_path() / ("tapestry-legacy-xml-" + std::to_string(::getpid()) + ".xml");
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before xmllint opens it.
    std::ofstream(file) << xml;
    std::string errors;
    std::string output;
    int status = testing::runProgram("/usr/bin/xmllint", { "--c14n", file.string() }, errors, &output);
    std::filesystem::remove(file);
    // On failure the result carries xmllint's own error text, so a failed comparison shows the
    // reason.
    return status == 0 ? output : "(xmllint: " + errors + ")";
}

TEST_F(LegacyXml, XmllintReadsTheSerialisationAsTheSourceDocument)
{
    const char* sources[] = {
        "<a><b/>text</a>",
        ("<root xmlns:p=\"urn:p\" id=\"1\"><p:item n=\"&lt;&amp;&gt;&quot;'\">it's &amp; &lt;x&gt;</p:item>"
         "<empty/><![CDATA[a<b]]><!--dropped--><?pi dropped?>tail &#233;&#x263A;</root>"),
        "<r>\n  <c a='x y'>\t</c>\n</r>",
    };
    for (const char* source : sources) {
        std::string out = serialized(document(source));
        // Canonical form removes differences of spelling: empty elements become start and end tag
        // pairs, CDATA becomes text and character references become characters. "<b/>" and "<b />"
        // therefore compare equal.
        std::string expected = canonical(source);
        // What the model drops is dropped from the expectation too.
        for (const char* dropped : { "<!--dropped-->", "<?pi dropped?>" }) {
            // The canonical form still contains the comment and the processing instruction, which
            // the tree never stores. Sources without them give npos and stay untouched.
            size_t at = expected.find(dropped);
            if (at != std::string::npos)
                expected.erase(at, std::strlen(dropped));
        }
        EXPECT_EQ(canonical(out), expected) << out;
    }
}

} // namespace
} // namespace tapestry
