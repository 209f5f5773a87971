// The older model's filter classes against the platform API's: the same parameters through each
// give equal raster filters, which paint the same pixels.

#include "generated/api/ApiLibrary/Ids/BevelFilter.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/BlurFilter.h"
#include "generated/api/ApiLibrary/Ids/ColorMatrixFilter.h"
#include "generated/api/ApiLibrary/Ids/ConvolutionFilter.h"
#include "generated/api/ApiLibrary/Ids/DisplacementMapFilter.h"
#include "generated/api/ApiLibrary/Ids/DropShadowFilter.h"
#include "generated/api/ApiLibrary/Ids/GlowFilter.h"
#include "generated/api/ApiLibrary/Ids/GradientBevelFilter.h"
#include "generated/api/ApiLibrary/Ids/GradientGlowFilter.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/ClassicFilters.h"
#include "runtime/api/natives/ClassicValueObjects.h"
#include "runtime/api/natives/FilterObjects.h"
#include "runtime/classic/Conversions.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/RasterTables.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/api/natives/ClassicClassesSupport.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tests/runtime/classic/NativeCallHarness.h"
#include "tests/support/BufferPixels.h"

#include <cstring>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace Ids = mvmplus::api::ClassNumber;

// One argument, given to both models.
struct FilterArgument {
    // The kind decides which field is read: Number and Boolean use number, Text uses text, Numbers
    // and Point use numbers, and Map uses none, since both models then take the fixture's map.
    enum Kind { Number, Boolean, Text, Numbers, Map, Point } kind = Number;
    double number = 0;
    const char* text = "";
    // The list's elements in order for Numbers. For Point it must hold at least two values, x then
    // y, because both conversions index 0 and 1 without a length check.
    std::vector<double> numbers;
};
FilterArgument argNumber(double value) { return { FilterArgument::Number, value, "", {} }; }
// Stored as 1 or 0 in number, which both conversions turn back into a boolean with a test against
// 0.
FilterArgument argBoolean(bool value) { return { FilterArgument::Boolean, value ? 1.0 : 0.0, "", {} }; }
FilterArgument argText(const char* value) { return { FilterArgument::Text, 0, value, {} }; }
FilterArgument argNumbers(std::vector<double> values) { return { FilterArgument::Numbers, 0, "", std::move(values) }; }

// Puts both models on one collector and turns each FilterArgument into a value of either one.
// platformValue and classicValue must stay in step: a new kind needs a case in both, or the two
// filters would be built from different parameters.
class ClassicFiltersAgainstPlatform : public test::PlayerCoreTest {
protected:
    // The base fixture is constructed first, so its collector already exists when the older
    // model's player is built on it.
    ClassicFiltersAgainstPlatform()
        : classic(f.gc)
    {
        InitRasterTables();
        // Each class number gets its own routine, so that the harness can construct a filter by
        // the number a test case names.
        for (uint32_t number : { 1101u, 1102u, 1103u, 1107u, 1108u, 1109u, 1110u, 1111u, 1112u })
            classic.displayRoutines[number] = filterClassRoutine(number);
        // Only the address of root is used here: it stands for level 0's movie and is entered in
        // roots as its own root.
        classic.levels[0] = &root;
        classic.roots[&root] = &root;
        test::installClass(classic, "display", "BitmapData");
        // One colour fills the whole 16 x 16 map. It is held because both models' displacement
        // filters are built from this same object throughout the test.
        map = hold(construct(Ids::BitmapData, { num(16), num(16), mvmplus::trueAtom, num(0xff40c080) }));
    }

    // The objects of this model that hold native data are kept by the global object, and release it
    // while the platform's surfaces are still there.
    ~ClassicFiltersAgainstPlatform() override
    {
        // This body runs before the members and the base fixture are destroyed, so the release
        // callbacks still find a live player and live surfaces.
        for (ScriptObject* object : owners) {
            // Arrays and point objects are kept too. One without a release callback skips the call
            // and just has its native data cleared.
            if (NativeDataRelease release = object->auxData().releaseCallback)
                release(object, object->auxData().nativeData);
            // Clearing the pointer after the release keeps later teardown of the object from
            // reaching data that has already been let go.
            object->setNativeData(nullptr);
        }
    }
    // The member on the global object keeps the object reachable for the collector, while owners
    // is the list the destructor walks. An object given native data must pass through here to be
    // released in time.
    ScriptObject* kept(ScriptObject* object)
    {
        // The name uses the count before the push, giving kept0, kept1 and so on, so no later
        // object overwrites an earlier member and drops its reference.
        SetMemberByName(
            getGlobalObject(classic, true), ("kept" + std::to_string(owners.size())).c_str(), objectAtom(object), 0);
        owners.push_back(object);
        return object;
    }

    Atom num(double value) { return mvmplus::numberAtom(core.get(), value); }
    Atom platformValue(const FilterArgument& value)
    {
        switch (value.kind) {
        case FilterArgument::Number:
            return num(value.number);
        case FilterArgument::Boolean:
            return value.number != 0 ? mvmplus::trueAtom : mvmplus::falseAtom;
        case FilterArgument::Text:
            return stringAtom(value.text);
        case FilterArgument::Numbers: {
            mvmplus::ArrayObject* made = mvmplus::ArrayClass::of(toplevel)->newArrayWithCapacity(0);
            // The array starts empty and its current length is the next index, so each store
            // appends: 0, 128, 255 land at 0, 1, 2.
            for (double v : value.numbers)
                made->setUintProperty(made->getLength(), num(v));
            return hold(made->toAtom());
        }
        case FilterArgument::Map:
            return map;
        case FilterArgument::Point:
            return hold(construct(Ids::Point, { num(value.numbers[0]), num(value.numbers[1]) }));
        }
        // Reached only if kind holds a value outside the enum, as each listed case returns.
        return mvmplus::undefinedAtom;
    }
    ScriptAtom classicValue(const FilterArgument& value)
    {
        ScriptAtom atom;
        switch (value.kind) {
        case FilterArgument::Number:
            atom.setNumber(classic, value.number);
            break;
        case FilterArgument::Boolean:
            atom.setBoolean(value.number != 0);
            break;
        case FilterArgument::Text:
            atom = tapestry::stringAtom(classic, value.text);
            break;
        case FilterArgument::Numbers: {
            // The array is kept before it is filled, so it is already reachable while its elements
            // are made.
            ScriptObject* array = kept(classic.array());
            for (double v : value.numbers) {
                ScriptAtom element;
                element.setNumber(classic, v);
                array->appendElement(element, 0);
            }
            atom = objectAtom(array);
            break;
        }
        case FilterArgument::Map: {
            // The BitmapData object of this model over the platform object's surface, with a count
            // of its own.
            BitmapDataSurface* surface = BitmapDataObject::fromAtom(map)->surface();
            surface->retain(nullptr);
            NativeCallInfo info;
            info.player = &classic;
            wrapBitmapData(&atom, &info, surface);
            // Only a wrapper that was really made is kept. Otherwise the atom goes on as it is and
            // the comparison of the filters shows the difference.
            if (ScriptObject* wrapper = objectOf(atom))
                kept(wrapper);
            break;
        }
        case FilterArgument::Point: {
            // A plain object with x and y members stands for the point here, where the platform
            // side gets a real Point.
            ScriptObject* point = kept(classic.object());
            SetMemberByName(point, "x", classicValue(argNumber(value.numbers[0])), 0);
            SetMemberByName(point, "y", classicValue(argNumber(value.numbers[1])), 0);
            atom = objectAtom(point);
            break;
        }
        }
        return atom;
    }

    // A 32 x 32 source of varied premultiplied pixels over 8..24, filtered into a cleared buffer.
    std::vector<uint32_t> filtered(BitmapFilter& filter)
    {
        PixelBuffer source { 32, 32, PixelBuffer::kARGB32 };
        PixelBuffer destination { 32, 32, PixelBuffer::kARGB32 };
        for (int32_t y = 8; y < 24; ++y) {
            for (int32_t x = 8; x < 24; ++x) {
                // Alpha runs from 160 at x = 8 to 220 at x = 23, so it fits its byte. The
                // remainders keep red and green below alpha, as premultiplied pixels need: at x =
                // 8, y = 23 green is 161 % 160 = 1. Blue is a constant 32.
                uint32_t alpha = 0x80 + static_cast<uint32_t>(x * 4);
                uint32_t pixel = alpha << 24 | (static_cast<uint32_t>(x * 5) % alpha) << 16
                    | (static_cast<uint32_t>(y * 7) % alpha) << 8 | 0x20;
                std::memcpy(source.row(y) + x * 4, &pixel, 4);
            }
        }
        // The whole buffer is passed for each rectangle, so the 8 clear pixels around the square
        // leave room for shadows and glows that fall outside it.
        SRECT all { 0, 32, 0, 32 };
        EXPECT_TRUE(filter.apply(&source, all, &destination, all, all, FilterScale {}, nullptr));
        return testing::pixelsOf(destination);
    }

    test::ClassicTestPlayer classic;
    // Bound to classic, so it must be declared after it.
    test::NativeCallHarness harness { classic };
    int root = 0;
    Atom map = mvmplus::undefinedAtom;
    std::vector<ScriptObject*> owners;
};

TEST_F(ClassicFiltersAgainstPlatform, TheSameParametersPaintTheSamePixels)
{
    struct Case {
        const char* name;
        uint32_t classicClass;
        // Selects the constructor within the class routine: the gradient glow and gradient bevel
        // cases share class 1108 and differ here, with 0 and 1000.
        int32_t constructor;
        uint32_t platformClass;
        std::vector<FilterArgument> args;
    };
    FilterArgument mapValue { FilterArgument::Map, 0, "", {} };
    FilterArgument point { FilterArgument::Point, 0, "", { 2, 1 } };
    // Arguments stand in constructor order and are passed unchanged to both models. The
    // convolution kernel sums to 0, so with divisor 1 and bias 128 an evenly coloured area comes
    // out at 128 rather than black, and edges show on both sides of it.
    const Case cases[] = {
        { "drop shadow", 1101, 0, Ids::DropShadowFilter,
            { argNumber(6), argNumber(30), argNumber(0x336699), argNumber(0.75), argNumber(3), argNumber(5),
                argNumber(1.5), argNumber(2), argBoolean(false), argBoolean(false), argBoolean(false) } },
        { "inner knockout shadow", 1101, 0, Ids::DropShadowFilter,
            { argNumber(3), argNumber(-120), argNumber(0x102030), argNumber(1), argNumber(2), argNumber(2),
                argNumber(3), argNumber(1), argBoolean(true), argBoolean(true), argBoolean(true) } },
        { "blur", 1102, 0, Ids::BlurFilter, { argNumber(5), argNumber(3), argNumber(2) } },
        { "glow", 1103, 0, Ids::GlowFilter,
            { argNumber(0x00ff00), argNumber(0.8), argNumber(4), argNumber(4), argNumber(2), argNumber(1),
                argBoolean(true), argBoolean(false) } },
        { "bevel", 1107, 0, Ids::BevelFilter,
            { argNumber(4), argNumber(135), argNumber(0xffffff), argNumber(1), argNumber(0x000000), argNumber(1),
                argNumber(3), argNumber(3), argNumber(1), argNumber(1), argText("outer"), argBoolean(false) } },
        { "gradient glow", 1108, 0, Ids::GradientGlowFilter,
            { argNumber(5), argNumber(45), argNumbers({ 0xff0000, 0x00ff00, 0x0000ff }), argNumbers({ 0, 1, 1 }),
                argNumbers({ 0, 128, 255 }), argNumber(4), argNumber(4), argNumber(1.5), argNumber(1), argText("outer"),
                argBoolean(false) } },
        { "gradient bevel", 1108, 1000, Ids::GradientBevelFilter,
            { argNumber(4), argNumber(45), argNumbers({ 0xffffff, 0xff0000, 0x000000 }), argNumbers({ 1, 0, 1 }),
                argNumbers({ 0, 128, 255 }), argNumber(3), argNumber(3), argNumber(1), argNumber(1), argText("full"),
                argBoolean(false) } },
        { "convolution", 1109, 0, Ids::ConvolutionFilter,
            { argNumber(3), argNumber(3), argNumbers({ 0, 1, 0, 1, -4, 1, 0, 1, 0 }), argNumber(1), argNumber(128),
                argBoolean(true), argBoolean(true), argNumber(0), argNumber(0) } },
        { "colour matrix", 1110, 0, Ids::ColorMatrixFilter,
            { argNumbers({ 0.5, 0.5, 0, 0, 0, 0, 1, 0, 0, 20, 0.2, 0, 0.8, 0, 0, 0, 0, 0, 1, 0 }) } },
        { "displacement map", 1111, 0, Ids::DisplacementMapFilter,
            { mapValue, point, argNumber(1), argNumber(2), argNumber(12), argNumber(-9), argText("clamp"),
                argNumber(0xff0000), argNumber(1) } },
    };
    for (const Case& c : cases) {
        std::vector<Atom> platformArgs;
        std::vector<ScriptAtom> classicArgs;
        for (const FilterArgument& value : c.args) {
            platformArgs.push_back(platformValue(value));
            classicArgs.push_back(classicValue(value));
        }
        SCOPED_TRACE(c.name);
        BitmapFilterObject* platform = BitmapFilterObject::fromAtom(hold(construct(c.platformClass, platformArgs)));
        // A failed ASSERT ends the whole test, so the cases after this one do not run.
        ASSERT_NE(platform, nullptr) << c.name;
        // Kept before construction, because the constructor attaches the native filter to this
        // object and the destructor has to release it.
        ScriptObject* made = kept(classic.object());
        harness.construct(c.classicClass, c.constructor, classicArgs, made);
        BitmapFilter* ours = nativeFilterOf(made);
        ASSERT_NE(ours, nullptr) << c.name;
        // Compares the parameters before any painting. As an EXPECT it lets the pixel check run
        // too, which tells a parameter that differs from one that also changes the picture.
        EXPECT_TRUE(ours->equals(*platform->record())) << c.name;

        std::vector<uint32_t> expected = filtered(*platform->record());
        // Two filters that both paint nothing would pass the comparison below, so the platform's
        // result must first differ from a cleared buffer.
        EXPECT_NE(expected, std::vector<uint32_t>(expected.size(), 0u)) << c.name << ": the filter paints";
        EXPECT_EQ(filtered(*ours), expected) << c.name;
    }
}

} // namespace
} // namespace tapestry
