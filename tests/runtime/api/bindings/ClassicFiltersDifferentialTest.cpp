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
struct Value {
    enum Kind { Number, Boolean, Text, Numbers, Map, Point } kind = Number;
    double number = 0;
    const char* text = "";
    std::vector<double> numbers;
};
Value n(double value) { return { Value::Number, value, "", {} }; }
Value b(bool value) { return { Value::Boolean, value ? 1.0 : 0.0, "", {} }; }
Value t(const char* value) { return { Value::Text, 0, value, {} }; }
Value list(std::vector<double> values) { return { Value::Numbers, 0, "", std::move(values) }; }

class ClassicFiltersAgainstPlatform : public test::PlayerCoreTest {
protected:
    ClassicFiltersAgainstPlatform()
        : classic(f.gc)
    {
        InitRasterTables();
        for (uint32_t number : { 1101u, 1102u, 1103u, 1107u, 1108u, 1109u, 1110u, 1111u, 1112u })
            classic.displayRoutines[number] = filterClassRoutine(number);
        classic.levels[0] = &root;
        classic.roots[&root] = &root;
        test::installClass(classic, "display", "BitmapData");
        map = hold(construct(Ids::BitmapData, { num(16), num(16), mvmplus::trueAtom, num(0xff40c080) }));
    }

    // The objects of this model that hold native data are kept by the global object, and release it
    // while the platform's surfaces are still there.
    ~ClassicFiltersAgainstPlatform() override
    {
        for (ScriptObject* object : owners) {
            if (NativeDataRelease release = object->auxData().releaseCallback)
                release(object, object->auxData().nativeData);
            object->setNativeData(nullptr);
        }
    }
    ScriptObject* kept(ScriptObject* object)
    {
        SetMemberByName(
            getGlobalObject(classic, true), ("kept" + std::to_string(owners.size())).c_str(), objectAtom(object), 0);
        owners.push_back(object);
        return object;
    }

    Atom num(double value) { return mvmplus::numberAtom(core.get(), value); }
    Atom platformValue(const Value& value)
    {
        switch (value.kind) {
        case Value::Number:
            return num(value.number);
        case Value::Boolean:
            return value.number != 0 ? mvmplus::trueAtom : mvmplus::falseAtom;
        case Value::Text:
            return stringAtom(value.text);
        case Value::Numbers: {
            mvmplus::ArrayObject* made = mvmplus::ArrayClass::of(toplevel)->newArrayWithCapacity(0);
            for (double v : value.numbers)
                made->setUintProperty(made->getLength(), num(v));
            return hold(made->toAtom());
        }
        case Value::Map:
            return map;
        case Value::Point:
            return hold(construct(Ids::Point, { num(value.numbers[0]), num(value.numbers[1]) }));
        }
        return mvmplus::undefinedAtom;
    }
    ScriptAtom classicValue(const Value& value)
    {
        ScriptAtom atom;
        switch (value.kind) {
        case Value::Number:
            atom.setNumber(classic, value.number);
            break;
        case Value::Boolean:
            atom.setBoolean(value.number != 0);
            break;
        case Value::Text:
            atom = tapestry::stringAtom(classic, value.text);
            break;
        case Value::Numbers: {
            ScriptObject* array = classic.array();
            for (double v : value.numbers) {
                ScriptAtom element;
                element.setNumber(classic, v);
                array->appendElement(element, 0);
            }
            atom = objectAtom(array);
            break;
        }
        case Value::Map: {
            // The BitmapData object of this model over the platform object's surface, with a count
            // of its own.
            BitmapDataSurface* surface = BitmapDataObject::fromAtom(map)->surface();
            surface->retain(nullptr);
            NativeCallInfo info;
            info.player = &classic;
            wrapBitmapData(&atom, &info, surface);
            if (ScriptObject* wrapper = objectOf(atom))
                kept(wrapper);
            break;
        }
        case Value::Point: {
            ScriptObject* point = classic.object();
            SetMemberByName(point, "x", classicValue(n(value.numbers[0])), 0);
            SetMemberByName(point, "y", classicValue(n(value.numbers[1])), 0);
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
                uint32_t alpha = 0x80 + static_cast<uint32_t>(x * 4);
                uint32_t pixel = alpha << 24 | (static_cast<uint32_t>(x * 5) % alpha) << 16
                    | (static_cast<uint32_t>(y * 7) % alpha) << 8 | 0x20;
                std::memcpy(source.row(y) + x * 4, &pixel, 4);
            }
        }
        SRECT all { 0, 32, 0, 32 };
        EXPECT_TRUE(filter.apply(&source, all, &destination, all, all, FilterScale {}, nullptr));
        return testing::pixelsOf(destination);
    }

    test::ClassicTestPlayer classic;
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
        int32_t constructor;
        uint32_t platformClass;
        std::vector<Value> args;
    };
    Value mapValue { Value::Map, 0, "", {} };
    Value point { Value::Point, 0, "", { 2, 1 } };
    const Case cases[] = {
        { "drop shadow", 1101, 0, Ids::DropShadowFilter,
            { n(6), n(30), n(0x336699), n(0.75), n(3), n(5), n(1.5), n(2), b(false), b(false), b(false) } },
        { "inner knockout shadow", 1101, 0, Ids::DropShadowFilter,
            { n(3), n(-120), n(0x102030), n(1), n(2), n(2), n(3), n(1), b(true), b(true), b(true) } },
        { "blur", 1102, 0, Ids::BlurFilter, { n(5), n(3), n(2) } },
        { "glow", 1103, 0, Ids::GlowFilter, { n(0x00ff00), n(0.8), n(4), n(4), n(2), n(1), b(true), b(false) } },
        { "bevel", 1107, 0, Ids::BevelFilter,
            { n(4), n(135), n(0xffffff), n(1), n(0x000000), n(1), n(3), n(3), n(1), n(1), t("outer"), b(false) } },
        { "gradient glow", 1108, 0, Ids::GradientGlowFilter,
            { n(5), n(45), list({ 0xff0000, 0x00ff00, 0x0000ff }), list({ 0, 1, 1 }), list({ 0, 128, 255 }), n(4), n(4),
                n(1.5), n(1), t("outer"), b(false) } },
        { "gradient bevel", 1108, 1000, Ids::GradientBevelFilter,
            { n(4), n(45), list({ 0xffffff, 0xff0000, 0x000000 }), list({ 1, 0, 1 }), list({ 0, 128, 255 }), n(3), n(3),
                n(1), n(1), t("full"), b(false) } },
        { "convolution", 1109, 0, Ids::ConvolutionFilter,
            { n(3), n(3), list({ 0, 1, 0, 1, -4, 1, 0, 1, 0 }), n(1), n(128), b(true), b(true), n(0), n(0) } },
        { "colour matrix", 1110, 0, Ids::ColorMatrixFilter,
            { list({ 0.5, 0.5, 0, 0, 0, 0, 1, 0, 0, 20, 0.2, 0, 0.8, 0, 0, 0, 0, 0, 1, 0 }) } },
        { "displacement map", 1111, 0, Ids::DisplacementMapFilter,
            { mapValue, point, n(1), n(2), n(12), n(-9), t("clamp"), n(0xff0000), n(1) } },
    };
    for (const Case& c : cases) {
        std::vector<Atom> platformArgs;
        std::vector<ScriptAtom> classicArgs;
        for (const Value& value : c.args) {
            platformArgs.push_back(platformValue(value));
            classicArgs.push_back(classicValue(value));
        }
        SCOPED_TRACE(c.name);
        BitmapFilterObject* platform = BitmapFilterObject::fromAtom(hold(construct(c.platformClass, platformArgs)));
        ASSERT_NE(platform, nullptr) << c.name;
        ScriptObject* made = kept(classic.object());
        harness.construct(c.classicClass, c.constructor, classicArgs, made);
        BitmapFilter* ours = nativeFilterOf(made);
        ASSERT_NE(ours, nullptr) << c.name;
        EXPECT_TRUE(ours->equals(*platform->record())) << c.name;

        std::vector<uint32_t> expected = filtered(*platform->record());
        EXPECT_NE(expected, std::vector<uint32_t>(expected.size(), 0u)) << c.name << ": the filter paints";
        EXPECT_EQ(filtered(*ours), expected) << c.name;
    }
}

} // namespace
} // namespace tapestry
