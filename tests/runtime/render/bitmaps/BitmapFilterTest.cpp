/*
 * Checks what the bitmap filters have in common: splitting work into bands, empty or unusable
 * input, copying, comparison, type numbers and lists. For the bands, a recording filter sends its
 * apply through applyInBands, which calls applyBand back on the calling thread or a pool thread,
 * and the tests compare the recorded threads and rows. The equality test clones a filter and
 * alters one parameter per clone. The list tests build on that equality to show that copies and
 * script round trips keep content and order without sharing filters.
 */
#include "runtime/render/bitmaps/BitmapFilter.h"
#include "runtime/foundation/platform/BackgroundThread.h"
#include "runtime/render/bitmaps/BlurFilter.h"
#include "runtime/render/bitmaps/ColorMatrixFilter.h"
#include "runtime/render/bitmaps/ConvolutionFilter.h"
#include "runtime/render/bitmaps/DropShadowFilter.h"
#include "runtime/render/bitmaps/FilterList.h"
#include "runtime/render/bitmaps/PixelBuffer.h"

#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/ReadyPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tapestry {
namespace bitmap_filter_test {

// A filter that records the bands it is asked for.
class BandRecorder final : public BitmapFilter {
public:
    struct Band {
        std::thread::id thread;
        SRECT rows;
    };

    int32_t apiClassCode() const override { return 0; }
    // Outside the ids 0 to 7 of the type table below, so the recorder never compares equal to one
    // of those filters.
    int32_t typeId() const override { return 99; }
    const char* className() const override { return "recorder"; }
    void outputBounds(const SRECT&, const SRECT& source, SRECT& out, int32_t, const FilterScale&) const override
    {
        out = source;
    }
    bool apply(PixelBuffer* source, const SRECT& sourceRect, PixelBuffer* destination, const SRECT& destRect,
        const SRECT& bounds, const FilterScale& scale, BackgroundThreadManager* pool) override
    {
        // Dereferences both buffers without a check, so the recorder needs them non-null.
        return applyInBands(*source, sourceRect, sourceRect, *destination, destRect, bounds, scale, pool);
    }
    bool applyBand(const FilterJob& job) const override
    {
        // Bands may arrive from several threads at once through a const method, hence the lock and
        // the mutable members. The vector ends up in order of arrival, which need not be row
        // order.
        std::lock_guard<std::mutex> hold(m_lock);
        bands.push_back({ std::this_thread::get_id(), job.destinationRect });
        return true;
    }
    // The clone starts with no bands; the mutex member rules out a plain copy anyway.
    std::unique_ptr<BitmapFilter> clone() const override { return std::make_unique<BandRecorder>(); }
    bool equals(const BitmapFilter& other) const override { return other.typeId() == typeId(); }

    mutable std::vector<Band> bands;

private:
    mutable std::mutex m_lock;
};

std::vector<BandRecorder::Band> bandsFor(int32_t width, int32_t height, BackgroundThreadManager& pool)
{
    PixelBuffer source(width, height, PixelBuffer::kARGB32);
    PixelBuffer destination(width, height, PixelBuffer::kARGB32);
    BandRecorder filter;
    SRECT all { 0, width, 0, height };
    EXPECT_TRUE(filter.apply(&source, all, &destination, all, all, FilterScale {}, &pool));
    // Read without the lock, which relies on apply returning only after the last band has been
    // recorded.
    return filter.bands;
}

TEST(BitmapFilterBands, SmallDestinationsStayOnTheCallingThread)
{
    tbgc::test::ScopedHeap heap;
    auto ready = readyPool(8);
    BackgroundThreadManager& pool = *ready;
    // Exactly 4,000 pixels: one band, here.
    auto bands = bandsFor(40, 100, pool);
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0].thread, std::this_thread::get_id());
    EXPECT_EQ(bands[0].rows.ymax - bands[0].rows.ymin, 100);
    // 4,001 pixels may split (two rows of 2,001 and 2,000 would be 4,001 in a 2,001-wide rectangle).
    bands = bandsFor(2001, 2, pool);
    // 2001 x 2 is 4,002 pixels, over the limit of 4,000. With two rows to share out, even a pool
    // made for eight processors yields two bands.
    EXPECT_EQ(bands.size(), 2u);
}

TEST(BitmapFilterBands, OneWorkerTakesTheFirstBandAndTheCallerTheRest)
{
    // Two processors give two workers, of which the pool hands out one.
    tbgc::test::ScopedHeap heap;
    auto ready = readyPool(2);
    BackgroundThreadManager& pool = *ready;
    // 1400 x 3 is 4,200 pixels, enough to split. Three rows over two bands give 3 / 2 = 1 row to
    // the worker (row 0) and the remaining two (rows 1 and 2) to the caller.
    auto bands = bandsFor(1400, 3, pool);
    ASSERT_EQ(bands.size(), 2u);
    int32_t workerRows = 0;
    int32_t callerRows = 0;
    // The two bands can be recorded in either order, so they are told apart by thread and not by
    // index.
    for (const auto& band : bands) {
        int32_t rows = band.rows.ymax - band.rows.ymin;
        if (band.thread == std::this_thread::get_id()) {
            callerRows += rows;
            EXPECT_EQ(band.rows.ymin, 1);
        } else {
            workerRows += rows;
            EXPECT_EQ(band.rows.ymin, 0);
        }
    }
    EXPECT_EQ(workerRows, 1);
    EXPECT_EQ(callerRows, 2);
}

void fill(PixelBuffer& buffer, uint32_t pixel)
{
    for (int32_t y = 0; y < buffer.height(); ++y) {
        // Assumes four bytes per pixel, so this helper suits the ARGB32 buffers and not the 555
        // one.
        for (int32_t x = 0; x < buffer.width(); ++x)
            std::memcpy(buffer.row(y) + x * 4, &pixel, 4);
    }
}

TEST(BitmapFilterApply, AnEmptySourceRectangleSucceedsAndWritesNothing)
{
    ConvolutionFilter convolution;
    convolution.resetMatrix(3, 3);
    convolution.matrix.assign(9, 1.0f);
    ColorMatrixFilter colorMatrix;
    colorMatrix.m[0] = 0.5f;
    colorMatrix.prepare();
    for (BitmapFilter* filter : std::initializer_list<BitmapFilter*> { &convolution, &colorMatrix }) {
        PixelBuffer source(8, 8, PixelBuffer::kARGB32);
        PixelBuffer destination(8, 8, PixelBuffer::kARGB32);
        // Source and destination get different pixels, so a copy that reached one of the two
        // sampled corners would show.
        fill(source, 0xff204060);
        fill(destination, 0x80402010);
        SRECT bounds { 0, 8, 0, 8 };
        // Three ways to be empty: the library's own empty value, zero width (x from 3 to 3) and
        // inverted rows (y from 5 down to 2).
        for (SRECT empty : { SRECT::empty(), SRECT { 3, 3, 0, 8 }, SRECT { 0, 8, 5, 2 } }) {
            EXPECT_TRUE(filter->apply(&source, empty, &destination, empty, bounds, FilterScale {}, nullptr));
            EXPECT_EQ(destination.pixelAt(0, 0), 0x80402010u);
            EXPECT_EQ(destination.pixelAt(7, 7), 0x80402010u);
        }
        // Formats other than 1 and 2 and missing buffers fail.
        PixelBuffer rgb555(8, 8, PixelBuffer::k555);
        // Both failing calls use full, valid rectangles and a valid destination, so the source
        // alone is the cause.
        EXPECT_FALSE(filter->apply(&rgb555, bounds, &destination, bounds, bounds, FilterScale {}, nullptr));
        EXPECT_FALSE(filter->apply(nullptr, bounds, &destination, bounds, bounds, FilterScale {}, nullptr));
    }
}

// Every compared parameter of every filter: a clone compares equal, and changing the parameter in
// the clone breaks the equality.
TEST(BitmapFilterEquality, ClonesAreEqualAndEachComparedParameterCounts)
{
    using Change = std::function<void(BitmapFilter&)>;
    // Adapts a typed change to the common signature. The static_cast is unchecked, so these
    // changes may run only on DropShadowFilter or types derived from it; the glow, bevel and
    // gradient cases below depend on that.
    auto shadow = [](std::function<void(DropShadowFilter&)> change) {
        return Change([change](BitmapFilter& f) { change(static_cast<DropShadowFilter&>(f)); });
    };
    // The edits are relative (flip a bit, add an amount, negate), so they alter the value whatever
    // default the filter type starts with.
    std::vector<Change> shadowChanges = {
        shadow([](DropShadowFilter& f) { f.colour ^= 1; }),
        shadow([](DropShadowFilter& f) { f.secondColour ^= 1; }),
        shadow([](DropShadowFilter& f) { f.blurX += 1; }),
        shadow([](DropShadowFilter& f) { f.blurY += 1; }),
        shadow([](DropShadowFilter& f) { f.quality += 1; }),
        shadow([](DropShadowFilter& f) { f.strength += 1; }),
        shadow([](DropShadowFilter& f) { f.angle += 0.5; }),
        shadow([](DropShadowFilter& f) { f.distance += 1; }),
        shadow([](DropShadowFilter& f) { f.inner = !f.inner; }),
        shadow([](DropShadowFilter& f) { f.knockout = !f.knockout; }),
        shadow([](DropShadowFilter& f) { f.compositeSource = !f.compositeSource; }),
        shadow([](DropShadowFilter& f) { f.onTop = !f.onTop; }),
    };
    // A factory and the changes to try on its filters. Changes that assign a constant must differ
    // from what the factory produces, or the inequality check fails: blurX = 1 works because the
    // default is 4.
    struct Case {
        std::function<std::unique_ptr<BitmapFilter>()> make;
        std::vector<Change> changes;
    };
    std::vector<Change> gradientChanges = shadowChanges;
    // The factory below sets two stops, so both indexes used here are live: colour 1 goes from
    // 0xffffffff to 0xfffffffe and ratio 0 from 0 to 1.
    gradientChanges.push_back([](BitmapFilter& f) { static_cast<GradientFilter&>(f).gradient.stopCount = 1; });
    gradientChanges.push_back([](BitmapFilter& f) { static_cast<GradientFilter&>(f).gradient.colours[1] ^= 1; });
    gradientChanges.push_back([](BitmapFilter& f) { static_cast<GradientFilter&>(f).gradient.ratios[0] ^= 1; });
    auto convolution = [](std::function<void(ConvolutionFilter&)> change) {
        return Change([change](BitmapFilter& f) { change(static_cast<ConvolutionFilter&>(f)); });
    };
    std::vector<Case> cases = {
        { [] { return std::make_unique<DropShadowFilter>(); }, shadowChanges },
        { [] { return std::make_unique<GlowFilter>(); }, shadowChanges },
        { [] { return std::make_unique<BevelFilter>(); }, shadowChanges },
        { [] {
             auto f = std::make_unique<GradientFilter>(true);
             f->gradient = GradientStops { 2, { 0, 255 }, { 0xff000000, 0xffffffff } };
             // Brings the ramp in line with the stops just assigned. The gradient changes do not
             // rebuild it, so equals has to look at the stops themselves to notice them.
             f->rebuildRamp();
             return f;
         },
            gradientChanges },
        { [] { return std::make_unique<BlurFilter>(); },
            { [](BitmapFilter& f) { static_cast<BlurFilter&>(f).blurX = 1; },
                [](BitmapFilter& f) { static_cast<BlurFilter&>(f).blurY = 1; },
                [](BitmapFilter& f) { static_cast<BlurFilter&>(f).quality = 3; } } },
        { [] {
             auto f = std::make_unique<ConvolutionFilter>();
             // From 2 x 2, the sizes (1, 2) and (2, 1) below alter one dimension each, and
             // matrix[3] is the last of the four weights.
             f->resetMatrix(2, 2);
             f->matrix = { 1, 2, 3, 4 };
             return f;
         },
            { convolution([](ConvolutionFilter& f) { f.setMatrixSize(1, 2); }),
                convolution([](ConvolutionFilter& f) { f.setMatrixSize(2, 1); }),
                convolution([](ConvolutionFilter& f) { f.setMatrixSize(3, 3); }),
                convolution([](ConvolutionFilter& f) { f.divisor = 2; }),
                convolution([](ConvolutionFilter& f) { f.bias = 1; }),
                convolution([](ConvolutionFilter& f) { f.preserveAlpha = false; }),
                convolution([](ConvolutionFilter& f) { f.clamp = false; }),
                convolution([](ConvolutionFilter& f) { f.colour = 1; }),
                convolution([](ConvolutionFilter& f) { f.matrix[3] = 5; }) } },
        { [] { return std::make_unique<ColorMatrixFilter>(); },
            { [](BitmapFilter& f) { static_cast<ColorMatrixFilter&>(f).m[0] = 2; },
                [](BitmapFilter& f) { static_cast<ColorMatrixFilter&>(f).m[19] = 1; } } },
    };
    for (const Case& c : cases) {
        std::unique_ptr<BitmapFilter> original = c.make();
        SCOPED_TRACE(original->className());
        std::unique_ptr<BitmapFilter> copy = original->clone();
        EXPECT_EQ(copy->typeId(), original->typeId());
        EXPECT_TRUE(copy->equals(*original));
        // equals is virtual and dispatches on its left side, so both directions are asked.
        EXPECT_TRUE(original->equals(*copy));
        for (size_t i = 0; i < c.changes.size(); ++i) {
            // A fresh clone for each change keeps an earlier edit from hiding a parameter that
            // equals ignores.
            std::unique_ptr<BitmapFilter> changed = original->clone();
            c.changes[i](*changed);
            EXPECT_FALSE(changed->equals(*original)) << "change " << i;
        }
    }
    // Filters of another kind with the same record are not equal.
    EXPECT_FALSE(GlowFilter().equals(DropShadowFilter()));
    // Both sides are the same C++ class; the constructor flag gives them type ids 4 and 7, so a
    // check of the C++ type could not tell them apart.
    EXPECT_FALSE(GradientFilter(false).equals(GradientFilter(true)));
}

TEST(BitmapFilterTypes, TypeTable)
{
    struct Row {
        std::unique_ptr<BitmapFilter> filter;
        int32_t typeId;
        int32_t apiClassCode;
        const char* className;
    };
    // Rows follow typeId, but the class code is no fixed offset from it: ids 0 to 4 map to 28 to
    // 32, ids 5 and 6 to 34 and 35, and id 7 to 33. Neither number can be computed from the other
    // by adding a constant.
    Row rows[] = {
        { std::make_unique<DropShadowFilter>(), 0, 28, "lumen.filters.DropShadowFilter" },
        { std::make_unique<BlurFilter>(), 1, 29, "lumen.filters.BlurFilter" },
        { std::make_unique<GlowFilter>(), 2, 30, "lumen.filters.GlowFilter" },
        { std::make_unique<BevelFilter>(), 3, 31, "lumen.filters.BevelFilter" },
        { std::make_unique<GradientFilter>(false), 4, 32, "lumen.filters.GradientGlowFilter" },
        { std::make_unique<ConvolutionFilter>(), 5, 34, "lumen.filters.ConvolutionFilter" },
        { std::make_unique<ColorMatrixFilter>(), 6, 35, "lumen.filters.ColorMatrixFilter" },
        { std::make_unique<GradientFilter>(true), 7, 33, "lumen.filters.GradientBevelFilter" },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.filter->typeId(), row.typeId);
        EXPECT_EQ(row.filter->apiClassCode(), row.apiClassCode);
        EXPECT_STREQ(row.filter->className(), row.className);
    }
}

// ---- Filter lists ----

FilterList listOf(std::vector<BitmapFilter*> filters)
{
    FilterList list;
    // The tests pass filters straight from new and never delete them, so ownership goes to the
    // list with append.
    for (BitmapFilter* filter : filters)
        list.append(filter);
    return list;
}

TEST(FilterListTest, AssignCopiesIndependentFiltersAndEqualityFollowsTheOrder)
{
    FilterList a = listOf({ new BlurFilter(), new GlowFilter() });
    FilterList b;
    b.assign(a);
    ASSERT_EQ(b.count, 2);
    EXPECT_TRUE(b.equals(a));
    // The links are members of the filters, so a filter can sit in one list at a time and assign
    // has to clone.
    EXPECT_EQ(b.first->next, b.last);
    EXPECT_EQ(b.last->previous, b.first);
    // Independent copies.
    static_cast<BlurFilter*>(b.first)->blurX = 9;
    EXPECT_EQ(static_cast<BlurFilter*>(a.first)->blurX, 4.0);
    EXPECT_FALSE(b.equals(a));
    // Assigning a list to itself leaves it as it is.
    a.assign(a);
    // The count is the telling check: a list emptied by self-assignment would still equal itself.
    EXPECT_EQ(a.count, 2);
    EXPECT_TRUE(a.equals(a));
    // The same filters in another order, and a different count, are not equal.
    FilterList reversed = listOf({ new GlowFilter(), new BlurFilter() });
    // a still holds default blur and glow filters, since the edit above went to b; order is the
    // sole difference here.
    EXPECT_FALSE(reversed.equals(a));
    FilterList shorter = listOf({ new BlurFilter() });
    // The one filter matches the first of a, so comparing just the common part would wrongly
    // report equality.
    EXPECT_FALSE(shorter.equals(a));
    EXPECT_TRUE(FilterList().equals(FilterList()));
}

TEST(FilterListTest, ScriptArraysCarryClones)
{
    FilterList list = listOf({ new ColorMatrixFilter(), new BevelFilter() });
    ScriptValue array;
    list.toScriptArray(array);
    ASSERT_TRUE(array.isObject());
    ASSERT_EQ(array.elements.size(), 2u);
    // The cast gives null for a native object of another kind, and the assertion then stops the
    // test before first is used.
    auto* first = dynamic_cast<FilterScriptObject*>(array.elements[0].native.get());
    ASSERT_NE(first, nullptr);
    // A different address with equal content: the script object holds a clone, not the list's own
    // filter.
    EXPECT_NE(first->filter(), list.first);
    EXPECT_TRUE(first->filter()->equals(*list.first));

    // Back: elements without a native filter are skipped.
    array.elements.insert(array.elements.begin() + 1, ScriptValue::fromNumber(3));
    // Starts with a filter of its own to show that the call replaces the content: appending would
    // give 3, not 2. The array now holds colour matrix, number, bevel, and the two filters must
    // come back in that order.
    FilterList back = listOf({ new BlurFilter() });
    back.setFromScriptArray(array);
    EXPECT_EQ(back.count, 2);
    EXPECT_TRUE(back.equals(list));
    // A value that is no array empties the list instead of leaving the old filters in place.
    back.setFromScriptArray(ScriptValue::fromNumber(1));
    EXPECT_EQ(back.count, 0);
}

} // namespace bitmap_filter_test
} // namespace tapestry
