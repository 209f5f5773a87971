// lumen.text.engine content elements, justifiers, tab stops and text blocks: the element tree and
// its rules, the raw text and character indexing, the justifier and tab stop checks, the engine
// justifiers and the tab position service, the block's settings and copies; and the services around
// the composition engine (its lock, status codes, point rotation).

#include "generated/api/ApiLibrary/Ids/ContentElement.h"
#include "generated/api/ApiLibrary/Ids/EastAsianJustifier.h"
#include "generated/api/ApiLibrary/Ids/ElementFormat.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/GraphicElement.h"
#include "generated/api/ApiLibrary/Ids/GroupElement.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/SpaceJustifier.h"
#include "generated/api/ApiLibrary/Ids/TabStop.h"
#include "generated/api/ApiLibrary/Ids/TextBlock.h"
#include "generated/api/ApiLibrary/Ids/TextElement.h"
#include "generated/api/ApiLibrary/Ids/TextJustifier.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/ElementFormatObjects.h"
#include "runtime/api/natives/TextEngineHost.h"
#include "runtime/api/natives/TextEngineObjects.h"
#include "runtime/display/TextLineGlyphs.h"
#include "runtime/fonts/textlayout/JustifierEngine.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace ids = mvmplus::api::ClassNumber;

// Drives the text engine the way a script does, by constructing its classes, writing properties
// and calling methods by name, and looks into the native objects where a script read cannot show
// the result. Errors are compared by id, so a refused call counts as an ordinary expected outcome.
// Many tests build on the state their earlier steps left, so the element counts, indices and texts
// expected later depend on the order of the calls. The two tests at the end cover services called
// directly from C++: the engine lock, offset rotation and the mapping of status codes to script
// errors.
class TextEngineContent : public test::PlayerCoreTest {
protected:
    TextEngineContent()
        : PlayerCoreTest(true)
    {
    }
    // For objects expected to construct. Where the constructor itself should refuse, the tests
    // call construct directly inside refusal.
    Atom make(uint32_t number, const std::vector<Atom>& arguments = {}) { return hold(construct(number, arguments)); }
    Atom textElement(const char* text) { return make(ids::TextElement, { stringAtom(text) }); }
    // A Vector of the class's instances holding the atoms.
    Atom vectorOf(uint32_t elementClass, const std::vector<Atom>& entries)
    {
        // The vector gets its full length first and the loop then overwrites each slot, so
        // position i holds entries[i]. Entries may be null atoms; the refusal tests depend on
        // passing such a vector.
        mvmplus::TypedVectorObject* vector = mvmplus::newVectorOfLength(
            toplevel, toplevel->apiClass(elementClass), static_cast<uint32_t>(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i)
            vector->setAt(static_cast<uint32_t>(i), entries[i]);
        return hold(vector->toAtom());
    }
    // The children go through the GroupElement constructor as one typed vector, so they should be
    // free elements: not in another group and not the content of a block.
    Atom group(const std::vector<Atom>& children)
    {
        return make(ids::GroupElement, { vectorOf(ids::ContentElement, children) });
    }
    Atom call(Atom receiver, const char* name, const std::vector<Atom>& arguments = {})
    {
        return hold(callMethod(receiver, name, arguments));
    }
    Atom integer(int32_t value) { return hold(mvmplus::intAtom(core.get(), value)); }
    Atom real(double value) { return hold(mvmplus::numberAtom(core.get(), value)); }
    void write(Atom object, const char* name, Atom value) { toplevel->setPublicProperty(object, name, value); }
    // A null property gives the word "null", which keeps it apart from an empty string: an empty
    // group's rawText reads "", while that of a TextElement made without text reads "null".
    std::string read(Atom object, const char* name)
    {
        Atom value = get(object, name);
        return mvmplus::atomIsNull(value) ? "null" : text(value);
    }
    // Whatever runs inside the callable counts, including the building of arguments written there,
    // so an error raised by vectorOf in the lambda would be reported like one from the call under
    // test.
    int32_t refusal(const std::function<void()>& call) { return errorIdOf(thrownBy(call)); }
    // The value is made by the caller before refusal starts, so an error seen here comes from the
    // property write and not from building the value.
    int32_t writeRefusal(Atom object, const char* name, Atom value)
    {
        return refusal([&] { write(object, name, value); });
    }
    // The class object itself as a receiver, needed for static methods such as
    // getJustifierForLocale.
    Atom classAtom(uint32_t number) { return toplevel->apiClass(number)->toAtom(); }
    // The cast is checked, so a result of another class gives null. The tests use that both to
    // reach native fields and to tell which class an object has.
    template <typename T> T* native(Atom atom) { return dynamic_cast<T*>(mvmplus::atomObject(atom)); }
};

TEST_F(TextEngineContent, ElementsGiveTheirRawTextAndTextAndTheirIndexInTheBlock)
{
    // A graphic takes one character in the raw text, U+FDEF, but adds nothing to text. Character
    // indices count it, so they can run past the length of the visible text.
    Atom graphic = make(ids::GraphicElement);
    std::u16string raw;
    mvmplus::String* rawText = mvmplus::atomToString(core.get(), get(graphic, "rawText"));
    ASSERT_EQ(rawText->length(), 1);
    EXPECT_EQ(rawText->units16()[0], u'\uFDEF');
    EXPECT_EQ(read(graphic, "text"), "");
    EXPECT_EQ(number(graphic, "elementWidth"), 15);

    Atom empty = group({});
    EXPECT_EQ(read(empty, "rawText"), "");
    EXPECT_EQ(read(make(ids::TextElement), "rawText"), "null");

    // Laid out as characters, "Hello " covers 0 to 5, "world" 6 to 10 and the graphic 11, which
    // makes 12 in all. The indices expected below follow from this, with the inner group starting
    // where its first child does.
    Atom first = textElement("Hello ");
    Atom second = textElement("world");
    Atom inner = group({ second, graphic });
    Atom outer = group({ first, inner });
    // Without a block there is no index to give, and -1 says so. Giving the outer group to a block
    // is enough to index the nested elements too.
    EXPECT_EQ(number(second, "textBlockBeginIndex"), -1);
    Atom block = make(ids::TextBlock, { outer });
    EXPECT_EQ(number(outer, "textBlockBeginIndex"), 0);
    EXPECT_EQ(number(first, "textBlockBeginIndex"), 0);
    EXPECT_EQ(number(second, "textBlockBeginIndex"), 6);
    EXPECT_EQ(number(graphic, "textBlockBeginIndex"), 11);
    EXPECT_EQ(get(graphic, "textBlock"), block);
    EXPECT_EQ(read(outer, "text"), "Hello world");
    // The escape is the UTF-8 form of U+FDEF. Sizes are compared in bytes here: 11 for the letters
    // and 3 for the graphic's character give 14.
    EXPECT_EQ(text(get(outer, "rawText")).size(), std::string("Hello world\xEF\xB7\xAF").size());
    // Index 6 lies in "world", yet the answer is the inner group: the lookup returns the direct
    // child covering the character and does not descend. Index 12 is one past the last character
    // and is refused.
    EXPECT_EQ(call(outer, "getElementAtCharIndex", { integer(6) }), inner);
    EXPECT_EQ(refusal([&] { call(outer, "getElementAtCharIndex", { integer(12) }); }), mvmplus::kErrorIndexOutOfBounds);

    // The script slot of the elements and the block.
    write(second, "userData", stringAtom("mine"));
    EXPECT_EQ(read(second, "userData"), "mine");
    // Writing the element's slot leaves the block's alone, and a slot never written reads
    // undefined, not null.
    EXPECT_TRUE(mvmplus::atomIsUndefined(get(block, "userData")));
}

TEST_F(TextEngineContent, RotationsAreRefusedBelowARotatedGroup)
{
    Atom child = textElement("a");
    Atom parent = group({ child });
    write(child, "textRotation", stringAtom("rotate90"));
    // The native field holds a number, 3 for "rotate90", and reading the property turns it back
    // into the name. A block's lineRotation uses the same number for that name.
    EXPECT_EQ(native<ContentElementObject>(child)->textRotation, 3);
    EXPECT_EQ(read(child, "textRotation"), "rotate90");
    // The group holds a rotated text element.
    EXPECT_EQ(writeRefusal(parent, "textRotation", stringAtom("rotate0")), mvmplus::kErrorInvalidParameter);
    // The child has to be back at "rotate0" before the group may turn, since a group holding a
    // rotated text element refuses a rotation write, even one of "rotate0".
    write(child, "textRotation", stringAtom("rotate0"));
    write(parent, "textRotation", stringAtom("rotate180"));
    // The child already has this value, so the refusal comes from the rotated group above it and
    // not from a change in the child.
    EXPECT_EQ(writeRefusal(child, "textRotation", stringAtom("rotate0")), mvmplus::kErrorInvalidParameter);
    Atom loose = textElement("b");
    // This element has no parent, so the group rule plays no part: a name not accepted and a null
    // string each give their own error.
    EXPECT_EQ(writeRefusal(loose, "textRotation", stringAtom("auto")), mvmplus::kErrorParameterNotAccepted);
    EXPECT_EQ(writeRefusal(loose, "textRotation", mvmplus::nullStringAtom), mvmplus::kErrorNullParameter);
    // A rotated text element cannot join the rotated group.
    write(loose, "textRotation", stringAtom("rotate270"));
    EXPECT_EQ(refusal([&] { call(parent, "setElements", { vectorOf(ids::ContentElement, { loose }) }); }),
        mvmplus::kErrorInvalidParameter);
}

TEST_F(TextEngineContent, SetElementsKeepsEachElementInOneGroup)
{
    Atom a = textElement("a");
    Atom b = textElement("b");
    Atom first = group({ a });
    Atom second = group({});
    // Membership is not moved silently: "a" still belongs to the first group, so the second
    // refuses it until it is released.
    EXPECT_EQ(refusal([&] { call(second, "setElements", { vectorOf(ids::ContentElement, { a }) }); }),
        mvmplus::kErrorInvalidParameter);
    // The same free element twice in one vector is refused as a whole. It stays free afterwards,
    // which is why adding it once succeeds near the end of this test.
    EXPECT_EQ(refusal([&] {
        call(second, "setElements", { vectorOf(ids::ContentElement, { b, b }) });
    }),
        mvmplus::kErrorInvalidParameter);
    // A group cannot be its own child, which would make the element tree a cycle.
    EXPECT_EQ(refusal([&] { call(second, "setElements", { vectorOf(ids::ContentElement, { second }) }); }),
        mvmplus::kErrorInvalidParameter);
    EXPECT_EQ(
        refusal([&] { call(second, "setElements", { vectorOf(ids::ContentElement, { mvmplus::nullObjectAtom }) }); }),
        mvmplus::kErrorInvalidParameter);
    // A block's content joins no group, and an element in a group is no block's content.
    Atom content = textElement("c");
    Atom block = make(ids::TextBlock, { content });
    EXPECT_EQ(refusal([&] { call(second, "setElements", { vectorOf(ids::ContentElement, { content }) }); }),
        mvmplus::kErrorInvalidParameter);
    // The rule from the other side: "a" is still in the first group, so the block cannot take it
    // as content.
    EXPECT_EQ(writeRefusal(block, "content", a), mvmplus::kErrorInvalidParameter);

    // An empty vector and null differ: the empty vector leaves the one element in place, while
    // null clears the group.
    call(first, "setElements", { vectorOf(ids::ContentElement, {}) });
    EXPECT_EQ(number(first, "elementCount"), 1);
    call(first, "setElements", { mvmplus::nullObjectAtom });
    EXPECT_EQ(number(first, "elementCount"), 0);
    EXPECT_EQ(refusal([&] { call(first, "getElementAt", { integer(0) }); }), mvmplus::kErrorIndexOutOfBounds);

    call(second, "setElements", { vectorOf(ids::ContentElement, { b }) });
    EXPECT_EQ(get(b, "groupElement"), second);
    // Looking up an element that is not in the group answers -1 and raises no error, unlike
    // getElementAt with a bad index.
    EXPECT_EQ(mvmplus::atomToInt32(call(second, "getElementIndex", { b })), 0);
    EXPECT_EQ(mvmplus::atomToInt32(call(second, "getElementIndex", { a })), -1);
}

TEST_F(TextEngineContent, GroupEditsMoveElementsAndKeepTheText)
{
    // The characters lie at 0 to 1, 2 to 3, 4 to 5 and, for the graphic, 6. The edits below change
    // this one tree in turn, so each expected count and index builds on the step before.
    Atom parts[] = { textElement("ab"), textElement("cd"), textElement("ef"), make(ids::GraphicElement) };
    Atom root = group({ parts[0], parts[1], parts[2], parts[3] });
    make(ids::TextBlock, { root });

    // Merging an empty range gives the element itself; [0, 2) merges two.
    EXPECT_EQ(call(root, "mergeTextElements", { integer(2), integer(2) }), parts[2]);
    // The range [2, 4) takes in the graphic, which cannot be merged as text. The tree is unchanged
    // by the refusal, as the text read next shows.
    EXPECT_EQ(refusal([&] {
        call(root, "mergeTextElements", { integer(2), integer(4) });
    }),
        mvmplus::kErrorInvalidParameter);
    EXPECT_EQ(read(root, "text"), "abcdef");
    // The first element of the range survives and takes on the text of the others, so references
    // to it stay valid. Four elements less two, plus the merged one, leave three, and "cd" is left
    // without a group.
    Atom merged = call(root, "mergeTextElements", { integer(0), integer(2) });
    EXPECT_EQ(merged, parts[0]);
    EXPECT_EQ(read(merged, "text"), "abcd");
    EXPECT_EQ(number(root, "elementCount"), 3);
    EXPECT_TRUE(mvmplus::atomIsNull(get(parts[1], "groupElement")));

    // A split at 0 puts an empty element in front; at the length it is refused.
    Atom kept = call(root, "splitTextElement", { integer(0), integer(0) });
    // The object that was split keeps the part after the split point, and a new element with the
    // part before it goes in front. The children are now "", "abcd", "ef" and the graphic.
    EXPECT_EQ(kept, parts[0]);
    EXPECT_EQ(read(call(root, "getElementAt", { integer(0) }), "text"), "");
    // Element 1 is now "abcd" with length 4, so position 4 would leave nothing for the original
    // element and is out of bounds.
    EXPECT_EQ(refusal([&] {
        call(root, "splitTextElement", { integer(1), integer(4) });
    }),
        mvmplus::kErrorIndexOutOfBounds);
    // Splitting "abcd" at 1 puts a new "a" at child 1 and leaves "bcd" in the original at child 2,
    // making five children. "bcd" starts at character 1, as the empty element in front takes no
    // room.
    call(root, "splitTextElement", { integer(1), integer(1) });
    EXPECT_EQ(read(call(root, "getElementAt", { integer(1) }), "text"), "a");
    EXPECT_EQ(read(parts[0], "text"), "bcd");
    EXPECT_EQ(number(parts[0], "textBlockBeginIndex"), 1);

    // Grouping and ungrouping keep the characters in place.
    Atom grouped = call(root, "groupElements", { integer(1), integer(3) });
    EXPECT_EQ(number(root, "elementCount"), 4);
    EXPECT_EQ(get(parts[0], "groupElement"), grouped);
    EXPECT_EQ(get(grouped, "groupElement"), root);
    EXPECT_EQ(number(parts[0], "textBlockBeginIndex"), 1);
    EXPECT_EQ(read(root, "text"), "abcdef");
    // The two children return to the root where the group stood, giving five again, and the
    // emptied group leaves the block. Child 0 is a text element, so ungrouping it is refused.
    call(root, "ungroupElements", { integer(1) });
    EXPECT_EQ(get(parts[0], "groupElement"), root);
    EXPECT_TRUE(mvmplus::atomIsNull(get(grouped, "textBlock")));
    EXPECT_EQ(refusal([&] { call(root, "ungroupElements", { integer(0) }); }), mvmplus::kErrorInvalidParameter);

    // replaceElements gives the removed ones, detached.
    Atom fresh = textElement("xy");
    // The range [0, 3) is "", "a" and "bcd". With "xy" in their place, the root holds "xy", "ef"
    // and the graphic, so an end of 9 in the next call lies beyond its three children.
    Atom removed = call(root, "replaceElements", { integer(0), integer(3), vectorOf(ids::ContentElement, { fresh }) });
    EXPECT_EQ(number(removed, "length"), 3);
    EXPECT_TRUE(mvmplus::atomIsNull(get(parts[0], "textBlock")));
    EXPECT_EQ(read(root, "text"), "xyef");
    EXPECT_EQ(refusal([&] {
        call(root, "replaceElements", { integer(0), integer(9), mvmplus::nullObjectAtom });
    }),
        mvmplus::kErrorIndexOutOfBounds);
}

TEST_F(TextEngineContent, ReplaceTextAndFormatsOfElements)
{
    // Starts without text, so its text is null. Inserting at the empty range [0, 0) works on it
    // just as on an empty string.
    Atom element = make(ids::TextElement);
    call(element, "replaceText", { integer(0), integer(0), stringAtom("start") });
    EXPECT_EQ(read(element, "text"), "start");
    call(element, "replaceText", { integer(2), integer(2), stringAtom("") });
    EXPECT_EQ(read(element, "text"), "start");
    // The end is exclusive: [1, 3) of "start" removes "ta" and gives "s-rt". That has 4
    // characters, so the calls below fail for a begin after the end and for an end of 5.
    call(element, "replaceText", { integer(1), integer(3), stringAtom("-") });
    EXPECT_EQ(read(element, "text"), "s-rt");
    EXPECT_EQ(refusal([&] {
        call(element, "replaceText", { integer(3), integer(1), stringAtom("") });
    }),
        mvmplus::kErrorIndexOutOfBounds);
    EXPECT_EQ(refusal([&] {
        call(element, "replaceText", { integer(0), integer(5), stringAtom("") });
    }),
        mvmplus::kErrorIndexOutOfBounds);

    Atom format = make(ids::ElementFormat);
    write(element, "elementFormat", format);
    // Giving the format to an element locks it, and later writes to it are refused. To change a
    // format in use, clone it: the copy is unlocked and can be edited.
    EXPECT_EQ(read(format, "locked"), "true");
    EXPECT_EQ(writeRefusal(format, "fontSize", real(20)), kErrorElementFormatLocked);
    Atom copy = call(format, "clone");
    write(copy, "fontSize", real(20));
    EXPECT_EQ(number(copy, "fontSize"), 20);

    // The base class has no instances of its own, so its constructor refuses. Elements are made
    // through the subclasses.
    EXPECT_EQ(refusal([&] { construct(ids::ContentElement); }), mvmplus::kErrorClassCannotBeInstantiated);
}

TEST_F(TextEngineContent, JustifiersCheckTheirSettings)
{
    Atom space = make(ids::SpaceJustifier);
    EXPECT_EQ(number(space, "minimumSpacing"), 0.5);
    EXPECT_EQ(number(space, "optimumSpacing"), 1.0);
    EXPECT_EQ(number(space, "maximumSpacing"), 1.5);
    EXPECT_EQ(read(space, "locale"), "en");
    EXPECT_EQ(read(space, "lineJustification"), "unjustified");
    // The three settings must stay in order, minimum up to optimum up to maximum. From 0.5, 1.0
    // and 1.5, each of these writes breaks it: 1.2 exceeds the optimum, 2 exceeds the maximum and
    // 0.9 falls below the optimum.
    EXPECT_EQ(writeRefusal(space, "minimumSpacing", real(1.2)), mvmplus::kErrorInvalidParameter);
    EXPECT_EQ(writeRefusal(space, "optimumSpacing", real(2)), mvmplus::kErrorInvalidParameter);
    EXPECT_EQ(writeRefusal(space, "maximumSpacing", real(0.9)), mvmplus::kErrorInvalidParameter);
    // The maximum goes up first. Each write is checked against the values then in force, so an
    // optimum of 2 would still be refused under the old maximum of 1.5.
    write(space, "maximumSpacing", real(3));
    write(space, "optimumSpacing", real(2));
    write(space, "minimumSpacing", real(std::numeric_limits<double>::quiet_NaN()));
    // NaN is accepted and kept. It never compares equal to itself, so the check needs isnan.
    EXPECT_TRUE(std::isnan(number(space, "minimumSpacing")));
    write(space, "lineJustification", stringAtom("allButMandatoryBreak"));
    EXPECT_EQ(native<TextJustifierObject>(space)->lineJustification, 3);
    EXPECT_EQ(read(space, "lineJustification"), "allButMandatoryBreak");
    EXPECT_EQ(writeRefusal(space, "lineJustification", stringAtom("all")), mvmplus::kErrorParameterNotAccepted);
    // A locale of one letter is too short and counts as invalid, while a null locale has its own
    // error. The locale table below shows the same limit in the static factory.
    EXPECT_EQ(refusal([&] { construct(ids::SpaceJustifier, { stringAtom("e") }); }), mvmplus::kErrorInvalidParameter);
    EXPECT_EQ(
        refusal([&] { construct(ids::SpaceJustifier, { mvmplus::nullStringAtom }); }), mvmplus::kErrorNullParameter);
    // Both arguments are acceptable ones, so the refusal is about the class: the justifier base
    // cannot be constructed directly.
    EXPECT_EQ(refusal([&] {
        construct(ids::TextJustifier, { stringAtom("en"), stringAtom("unjustified") });
    }),
        mvmplus::kErrorClassCannotBeInstantiated);

    // The clone is a separate object carrying the changed values, 2 and "allButMandatoryBreak",
    // not the defaults.
    Atom copy = call(space, "clone");
    EXPECT_NE(copy, space);
    EXPECT_EQ(number(copy, "optimumSpacing"), 2);
    EXPECT_EQ(read(copy, "lineJustification"), "allButMandatoryBreak");

    Atom eastAsian = make(ids::EastAsianJustifier);
    EXPECT_EQ(read(eastAsian, "locale"), "ja");
    EXPECT_EQ(read(eastAsian, "lineJustification"), "allButLast");
    EXPECT_EQ(read(eastAsian, "justificationStyle"), "pushInKinsoku");
    EXPECT_EQ(writeRefusal(eastAsian, "justificationStyle", stringAtom("pushIn")), mvmplus::kErrorParameterNotAccepted);
    write(eastAsian, "composeTrailingIdeographicSpaces", mvmplus::trueAtom);
    EXPECT_EQ(read(call(eastAsian, "clone"), "composeTrailingIdeographicSpaces"), "true");

    // The leading language code decides the class, with "-" or "_" allowed after it. The match is
    // case sensitive: "JA" gets a SpaceJustifier, as "en" does.
    const struct {
        const char* locale;
        const char* kind; // the class name, or null for ArgumentError 2004
    } locales[] = { { "ja-JP", "EastAsianJustifier" }, { "zh", "EastAsianJustifier" },
        { "ko_KR", "EastAsianJustifier" }, { "JA", "SpaceJustifier" }, { "en", "SpaceJustifier" }, { "j", nullptr } };
    for (const auto& c : locales) {
        // Declared outside the lambda so the result outlives the call. For a refused locale it
        // stays undefined, and the loop moves on before treating it as an object.
        Atom made = mvmplus::undefinedAtom;
        int32_t error = refusal(
            [&] { made = call(classAtom(ids::TextJustifier), "getJustifierForLocale", { stringAtom(c.locale) }); });
        if (!c.kind) {
            EXPECT_EQ(error, mvmplus::kErrorInvalidParameter) << c.locale;
            continue;
        }
        bool eastAsian = std::string(c.kind) == "EastAsianJustifier";
        EXPECT_EQ(native<EastAsianJustifierObject>(made) != nullptr, eastAsian) << c.locale;
        // The justifier keeps the locale text as it was given, region and case included, and does
        // not shorten it to the language.
        EXPECT_EQ(read(made, "locale"), c.locale);
    }
}

TEST_F(TextEngineContent, EngineJustifiersTakeTheSettingsOnceAndTabStopsFollowTheParagraph)
{
    Atom space = make(ids::SpaceJustifier, { stringAtom("fr"), stringAtom("allIncludingLast"), mvmplus::trueAtom });
    // This must come before the first engineJustifier call, which fixes the settings the engine
    // object works with.
    write(space, "maximumSpacing", real(2));
    fonts::JustifierEngine* engine = native<TextJustifierObject>(space)->engineJustifier();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->kind, fonts::kSpaceJustifier);
    EXPECT_TRUE(engine->frenchRules);
    // The engine holds the spacings as integers with 2048 standing for 1.0, so 0.5 becomes 1024,
    // 1.0 becomes 2048 and the maximum of 2 becomes 4096.
    EXPECT_EQ(engine->wordSpaceRule.minimum, 1024);
    EXPECT_EQ(engine->wordSpaceRule.optimum, 2048);
    EXPECT_EQ(engine->wordSpaceRule.maximum, 4096);
    EXPECT_EQ(engine->letterSpacingRule.maximum, 2048);
    // "allIncludingLast" is mode 2 in the engine; "allButLast", used for the East Asian justifier
    // below, is mode 1.
    EXPECT_EQ(engine->justificationMode, 2);
    // Later changes do not reach the engine justifier.
    write(space, "maximumSpacing", real(3));
    // A second call returns the same engine object and does not build a new one, which is why the
    // maximum stays 4096 after the script setting went to 3. New settings need a new justifier.
    EXPECT_EQ(native<TextJustifierObject>(space)->engineJustifier(), engine);
    EXPECT_EQ(engine->wordSpaceRule.maximum, 4096);

    Atom eastAsian
        = make(ids::EastAsianJustifier, { stringAtom("ja"), stringAtom("allButLast"), stringAtom("pushOutOnly") });
    fonts::JustifierEngine* eastAsianEngine = native<TextJustifierObject>(eastAsian)->engineJustifier();
    EXPECT_EQ(eastAsianEngine->kind, fonts::kEastAsianJustifier);
    EXPECT_EQ(eastAsianEngine->eastAsianStyle, 1);
    EXPECT_TRUE(eastAsianEngine->trailingSpacesHang);
    EXPECT_EQ(eastAsianEngine->justificationMode, 1);

    // The default stops lie every 48 pixels of the paragraph.
    TabAnswer answer = nextTabStop(nullptr, 40, 10 * 2048);
    EXPECT_EQ(answer.position, 56 * 2048);
    EXPECT_EQ(answer.alignment, 1);
    // Standing exactly on the default stop at 48, the tab goes on to 96, so it always makes
    // progress.
    EXPECT_EQ(nextTabStop(nullptr, 0, 48 * 2048).position, 96 * 2048);

    // Stops at 0, 100 and 150 pixels, each with a different alignment. The answers below give the
    // alignment as a number: 3 for "decimal", 4 for "end", and 1 for the default stops above.
    Atom stops = vectorOf(ids::TabStop,
        { make(ids::TabStop, { stringAtom("start"), real(0) }),
            make(ids::TabStop, { stringAtom("decimal"), real(100), stringAtom(".") }),
            make(ids::TabStop, { stringAtom("end"), real(150) }) });
    auto* vector = native<mvmplus::TypedVectorObject>(stops);
    // A stop at the current position never catches the tab.
    answer = nextTabStop(vector, 0, 0);
    EXPECT_EQ(answer.position, 100 * 2048);
    EXPECT_EQ(answer.alignment, 3);
    EXPECT_EQ(text(answer.token), ".");
    // The pen is at 20 + 90 = 110 in the paragraph, past the decimal stop. The next stop is 150,
    // which is 130 in this line.
    answer = nextTabStop(vector, 20, 90 * 2048);
    EXPECT_EQ(answer.position, 130 * 2048);
    EXPECT_EQ(answer.alignment, 4);
    // Beyond the last given stop the default grid takes over: the first multiple of 48 after 150
    // is 192.
    EXPECT_EQ(nextTabStop(vector, 0, 150 * 2048).position, 192 * 2048);

    Atom stop = make(ids::TabStop);
    EXPECT_EQ(read(stop, "alignment"), "start");
    EXPECT_EQ(read(stop, "decimalAlignmentToken"), "");
    EXPECT_EQ(writeRefusal(stop, "position", real(-1)), mvmplus::kErrorInvalidParameter);
    EXPECT_EQ(writeRefusal(stop, "alignment", stringAtom("left")), mvmplus::kErrorParameterNotAccepted);
    EXPECT_EQ(writeRefusal(stop, "decimalAlignmentToken", mvmplus::nullStringAtom), mvmplus::kErrorNullParameter);
}

TEST_F(TextEngineContent, BlocksCheckAndCopyTheirSettings)
{
    Atom block = make(ids::TextBlock);
    EXPECT_EQ(read(block, "baselineZero"), "roman");
    EXPECT_EQ(read(block, "lineRotation"), "rotate0");
    EXPECT_EQ(number(block, "baselineFontSize"), 12);
    EXPECT_EQ(number(block, "bidiLevel"), 0);
    EXPECT_EQ(read(block, "applyNonLinearFontScaling"), "true");
    EXPECT_EQ(read(block, "content"), "null");
    // No line has been created from this block yet, so there is no result to report.
    EXPECT_EQ(read(block, "textLineCreationResult"), "null");
    Atom justifier = get(block, "textJustifier");
    EXPECT_NE(native<SpaceJustifierObject>(justifier), nullptr);
    EXPECT_EQ(read(justifier, "locale"), "en");
    EXPECT_EQ(read(justifier, "letterSpacing"), "false");
    // Each read is a fresh copy.
    EXPECT_NE(get(block, "textJustifier"), justifier);
    EXPECT_EQ(writeRefusal(block, "textJustifier", mvmplus::nullObjectAtom), mvmplus::kErrorNullParameter);

    // The rows run against the same block. A string that is not accepted and a null string have
    // different errors, and negative numbers are refused as invalid values.
    const struct {
        const char* property;
        Atom value;
        int32_t error;
    } refused[] = {
        { "baselineZero", stringAtom("useDominantBaseline"), mvmplus::kErrorParameterNotAccepted },
        { "baselineZero", mvmplus::nullStringAtom, mvmplus::kErrorNullParameter },
        { "lineRotation", stringAtom("auto"), mvmplus::kErrorParameterNotAccepted },
        { "lineRotation", mvmplus::nullStringAtom, mvmplus::kErrorNullParameter },
        { "bidiLevel", integer(-1), mvmplus::kErrorInvalidParameter },
        { "baselineFontSize", real(-1), mvmplus::kErrorInvalidParameter },
    };
    for (const auto& c : refused)
        EXPECT_EQ(writeRefusal(block, c.property, c.value), c.error) << c.property;
    write(block, "lineRotation", stringAtom("rotate90"));
    // The native fields hold numbers for the names: 3 for "rotate90" and 1 for
    // "ideographicCenter".
    EXPECT_EQ(native<TextBlockObject>(block)->lineRotation, 3);
    write(block, "baselineZero", stringAtom("ideographicCenter"));
    EXPECT_EQ(native<TextBlockObject>(block)->baselineZero, 1);

    // The stops are made in the order given, without sorting, so the same helper can build an
    // out-of-order list for the refusal below.
    auto stopsAt = [&](std::initializer_list<double> positions) {
        std::vector<Atom> stops;
        for (double position : positions)
            stops.push_back(make(ids::TabStop, { stringAtom("start"), real(position) }));
        return vectorOf(ids::TabStop, stops);
    };
    // Positions may repeat but not decrease: 10, 10, 20 is accepted with all three stops kept,
    // while 20, 10 is refused.
    write(block, "tabStops", stopsAt({ 10, 10, 20 }));
    EXPECT_EQ(number(get(block, "tabStops"), "length"), 3);
    EXPECT_EQ(writeRefusal(block, "tabStops", stopsAt({ 20, 10 })), mvmplus::kErrorInvalidParameter);
    // A null entry gives the null object access error, not the invalid parameter error that an
    // out-of-order list gets.
    EXPECT_EQ(writeRefusal(block, "tabStops", vectorOf(ids::TabStop, { mvmplus::nullObjectAtom })),
        mvmplus::kErrorNullObjectAccess);
    // The block keeps copies: changing a stop given or read changes nothing.
    Atom given = stopsAt({ 30 });
    write(block, "tabStops", given);
    // The stop handed over moves to 70 after the write, yet the block still answers 30 below. To
    // change a block's stops, assign a new vector.
    write(get(given, "0"), "position", real(70));
    Atom read1 = get(block, "tabStops");
    EXPECT_NE(read1, get(block, "tabStops"));
    EXPECT_EQ(number(get(read1, "0"), "position"), 30);
    write(block, "tabStops", mvmplus::nullObjectAtom);
    EXPECT_EQ(read(block, "tabStops"), "null");

    // Moving the content to another block detaches it from the first.
    Atom element = textElement("abc");
    write(block, "content", element);
    Atom other = make(ids::TextBlock);
    // Writing null releases the element: its textBlock becomes null, and the other block can then
    // take it as content.
    write(block, "content", mvmplus::nullObjectAtom);
    EXPECT_TRUE(mvmplus::atomIsNull(get(element, "textBlock")));
    write(other, "content", element);
    EXPECT_EQ(get(element, "textBlock"), other);
}

// Runs without the script fixture, since these services need no toplevel. The lock is a single
// shared instance, so the test must leave it free for others.
TEST(TextEngineHost, TheLockRotationsAndUsedFonts)
{
    TextEngineLock& lock = TextEngineLock::instance();
    {
        TextEngineLock::Token held;
        lock.acquire(held);
        EXPECT_TRUE(held.holds());
        TextEngineLock::Token second;
        // A try on a held lock returns at once with an empty token, where waiting here would never
        // end. Releasing that empty token must not free the lock the first token holds, hence the
        // busy check after it.
        lock.tryAcquire(second);
        EXPECT_FALSE(second.holds());
        second.release();
        EXPECT_TRUE(lock.busy());
    }
    // The holding token was never released by hand; leaving its scope gave the lock back.
    EXPECT_FALSE(lock.busy());

    // Offsets inside a run turned by a quarter turn: (1, 0) by code 1 from the origin is (0, 1).
    int32_t x = 0, y = 0;
    // x and y serve twice: they carry the origin in and receive the rotated point.
    rotateOffset(1, x, y, 1, 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 1);
}

TEST_F(TextEngineContent, EngineStatusesBecomeScriptErrorsByTheirLowByte)
{
    // The low byte of 0x100 is 0, which means success, so this call must return without throwing
    // although the whole value is not zero.
    checkEngineStatus(0x100, toplevel);
    // Only the low byte picks the error: 0x201 has low byte 1 and gives 1000, while 7 gives 2161.
    EXPECT_EQ(refusal([&] { checkEngineStatus(0x201, toplevel); }), 1000);
    EXPECT_EQ(refusal([&] { checkEngineStatus(7, toplevel); }), 2161);
}

} // namespace
} // namespace tapestry
