// lumen.text::TextFormat: every property set or unset, the setters' conversions and refusals, and
// the constructor's arguments.

#include "generated/api/ApiLibrary/Ids/TextFormat.h"
#include "generated/api/ApiLibrary/Ids/FontStyle.h"
#include "generated/api/ApiLibrary/Ids/TextBaseline.h"
#include "generated/api/ApiLibrary/Ids/TextFieldType.h"
#include "generated/api/ApiLibrary/Ids/TextFormatAlign.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/TextFormatObject.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <string>

namespace tapestry {
namespace {

using mvmplus::Atom;

// The tests act on formats through public property reads and writes, as script would, so each
// value passes through the real constructor and setters. Only the retained size is checked in the
// native record, because script reads null for an unset property.
class TextFormatNatives : public test::PlayerCoreTest {
protected:
    Atom newFormat(const std::vector<Atom>& arguments = {})
    {
        return hold(construct(mvmplus::api::ClassNumber::TextFormat, arguments));
    }
    void write(Atom format, const char* name, Atom value) { toplevel->setPublicProperty(format, name, value); }
    std::string read(Atom format, const char* name)
    {
        // Null becomes the word "null", so tables can hold plain strings as expectations. An empty
        // result stays distinct from it, which the tab stop test depends on.
        Atom value = get(format, name);
        return mvmplus::atomIsNull(value) ? "null" : text(value);
    }
    Atom real(double value) { return mvmplus::numberAtom(core.get(), value); }
    Atom array(const std::vector<Atom>& atoms)
    {
        // The first stack slot holds the receiver, here undefined. The elements therefore start at
        // argv() + 1, while argc() counts the elements alone and is 0 for an empty list.
        test::StackArguments stacked(mvmplus::undefinedAtom, atoms);
        return mvmplus::ArrayClass::of(toplevel)
            ->newArrayFromAtoms(static_cast<uint32_t>(stacked.argc()), stacked.argv() + 1)
            ->toAtom();
    }
};

// "display" is left out because it is never unset on a new format: it reads "block".
constexpr const char* kProperties[]
    = { "align", "blockIndent", "bold", "bullet", "color", "font", "indent", "italic", "kerning", "leading",
          "leftMargin", "letterSpacing", "rightMargin", "size", "tabStops", "target", "underline", "url" };

TEST_F(TextFormatNatives, ANewFormatIsUnsetEverywhereButItsDisplay)
{
    Atom format = newFormat();
    for (const char* name : kProperties)
        EXPECT_EQ(read(format, name), "null") << name;
    EXPECT_EQ(read(format, "display"), "block");
}

TEST_F(TextFormatNatives, SettersConvertAndNullUnsets)
{
    // All rows write to this one format, so a later row overwrites an earlier one with the same
    // name. The last size row leaves 14, the number still found in the record after the null write
    // at the end.
    Atom format = newFormat();
    // Halves round to the even neighbour: 12.5 gives 12 and 13.5 gives 14, where rounding up would
    // give 13 and 14. The colour wraps to 32 signed bits, so 4294967295 reads as -1, while
    // letterSpacing keeps its fraction. A font name loses the markup that a url keeps, and stops
    // at 64 characters. An unknown display is accepted and reads as null.
    const struct {
        const char* name;
        Atom value;
        std::string reads;
    } cases[] = {
        { "size", real(12.5), "12" },
        { "size", real(13.5), "14" },
        { "leftMargin", real(-2.5), "-2" },
        { "color", real(4294967295.0), "-1" },
        { "bold", real(3), "true" },
        { "kerning", stringAtom(""), "false" },
        { "letterSpacing", real(1.25), "1.25" },
        { "font", stringAtom("Arial<b>"), "Arial" },
        { "font", stringAtom(std::string(100, 'f').c_str()), std::string(64, 'f') },
        { "url", stringAtom("<x>"), "<x>" },
        { "align", stringAtom("justify"), "justify" },
        { "display", stringAtom("table"), "null" },
        { "display", stringAtom("inline"), "inline" },
    };
    for (const auto& c : cases) {
        write(format, c.name, c.value);
        EXPECT_EQ(read(format, c.name), c.reads) << c.name;
    }
    // "display" is missing here because its setter refuses null instead of unsetting the property.
    for (const char* name : { "size", "color", "bold", "font", "url", "align", "letterSpacing" }) {
        write(format, name, mvmplus::nullObjectAtom);
        EXPECT_EQ(read(format, name), "null") << name;
    }
    // The value stays in the record, ignored while unset.
    EXPECT_EQ(static_cast<TextFormatObject*>(mvmplus::atomObject(format))->record.size, 14);
}

TEST_F(TextFormatNatives, EnumeratedNamesMustMatchExactly)
{
    Atom format = newFormat();
    // The match is case-sensitive and a failed one throws before anything is stored, so align is
    // still unset afterwards.
    mvmplus::Exception* thrown = thrownBy([&] { write(format, "align", stringAtom("CENTER")); });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorParameterNotAccepted);
    EXPECT_EQ(read(format, "align"), "null");
    // Null has its own error here, different from the one for an unknown name, and the default
    // "block" survives.
    thrown = thrownBy([&] { write(format, "display", mvmplus::nullObjectAtom); });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullParameter);
    EXPECT_EQ(read(format, "display"), "block");
}

TEST_F(TextFormatNatives, TabStopsRoundAndAnEmptyArrayKeepsTheBit)
{
    Atom format = newFormat();
    // The same empty array is written twice with different results: on a format without tab stops
    // it leaves null, but once stops have been set it leaves an empty list. The order of these
    // steps is therefore part of the test.
    write(format, "tabStops", array({}));
    EXPECT_EQ(read(format, "tabStops"), "null");
    // Each stop is rounded to the nearest integer, 10.4 to 10 and 20.6 to 21, and the array reads
    // back joined by commas.
    write(format, "tabStops", array({ real(10.4), real(20.6) }));
    EXPECT_EQ(read(format, "tabStops"), "10,21");
    write(format, "tabStops", array({}));
    EXPECT_EQ(read(format, "tabStops"), "");
    write(format, "tabStops", mvmplus::nullObjectAtom);
    EXPECT_EQ(read(format, "tabStops"), "null");
}

TEST_F(TextFormatNatives, TheConstructorSetsTheArgumentsGivenInOrder)
{
    // Arguments are matched by position: "_blank" is the eighth and sets target, "right" the ninth
    // and sets align. A null in between skips its property, as color shows, and leading, past the
    // last argument given, stays unset too.
    Atom format = newFormat(
        { stringAtom("Serif"), real(20), mvmplus::nullObjectAtom, mvmplus::trueAtom, mvmplus::nullObjectAtom,
            mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, stringAtom("_blank"), stringAtom("right") });
    EXPECT_EQ(read(format, "font"), "Serif");
    EXPECT_EQ(read(format, "size"), "20");
    EXPECT_EQ(read(format, "color"), "null");
    EXPECT_EQ(read(format, "bold"), "true");
    EXPECT_EQ(read(format, "target"), "_blank");
    EXPECT_EQ(read(format, "align"), "right");
    EXPECT_EQ(read(format, "leading"), "null");
    mvmplus::Exception* thrown = thrownBy([&] {
        // Eight nulls move "Left" into the ninth place, align. The constructor applies the
        // setter's exact match, so the capital letter raises the same error.
        newFormat({ mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom,
            mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom,
            stringAtom("Left") });
    });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorParameterNotAccepted);
}

// The text packages' constant classes publish their strings from their first use and construct.
TEST_F(TextFormatNatives, ConstantClassesPublishTheirValues)
{
    namespace ClassNumber = mvmplus::api::ClassNumber;
    const struct {
        uint32_t cls;
        const char* name;
        const char* value;
    } cases[] = {
        { ClassNumber::FontStyle, "BOLD_ITALIC", "boldItalic" },
        { ClassNumber::TextFieldType, "DYNAMIC", "dynamic" },
        { ClassNumber::TextFormatAlign, "END", "end" },
        { ClassNumber::TextBaseline, "USE_DOMINANT_BASELINE", "useDominantBaseline" },
    };
    for (const auto& c : cases) {
        // The constants are properties of the class object, so they are read from it without
        // making an instance.
        EXPECT_EQ(read(toplevel->apiClass(c.cls)->toAtom(), c.name), c.value) << c.name;
        EXPECT_EQ(thrownBy([&] { construct(c.cls); }), nullptr) << c.name;
    }
}

} // namespace
} // namespace tapestry
