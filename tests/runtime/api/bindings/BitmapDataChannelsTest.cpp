// BitmapData's channel methods in script (compare, copyChannel, merge, paletteMap, pixelDissolve,
// threshold, perlinNoise, histogram): their argument checks in order, and their pixels checked word
// for word against reference loops over the stored words, written from the pixel rules on their
// own: premultiplied storage, channel selectors and masks, areas clipped to both bitmaps pixel by
// pixel, and a bitmap that is its own source.

#include "runtime/render/raster/PixelRoutines.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/ClassManifest.h"
#include "tests/runtime/api/bindings/BitmapDataScriptTest.h"

#include <array>
#include <functional>
#include <string>
#include <utility>

namespace tapestry {
namespace {

using mvmplus::Atom;
using test::BitmapDataInScript;

// A bitmap's stored words as the reference loops work on them.
struct Image {
    // The words are stored row by row without padding, so there are width * height of them.
    int32_t width = 0;
    int32_t height = 0;
    bool transparent = false;
    std::vector<uint32_t> words;

    // Does no bounds check; callers test inside() first or stay within the size. On a 10 wide
    // image (3, 2) is word 23.
    uint32_t& at(int64_t x, int64_t y) { return words[size_t(y) * size_t(width) + size_t(x)]; }
    bool inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    // An opaque image has nothing to divide out, so its word is returned as stored.
    uint32_t straight(int64_t x, int64_t y) { return transparent ? unpremultiplyPixel(at(x, y)) : at(x, y); }
    // Takes an unpremultiplied colour. For a transparent image the alpha is passed separately and
    // the word's own alpha is set to FF, so that scaling by alpha also yields the right alpha
    // byte. An opaque image drops the alpha: 0x40102030 is stored as 0xFF102030.
    void storeStraight(int64_t x, int64_t y, uint32_t argb)
    {
        at(x, y) = transparent ? multiplyPixelByAlpha(argb | 0xff000000u, argb >> 24) : argb | 0xff000000u;
    }
};

// Walks the source rectangle row by row, left to right, placed at `to` of the destination, and
// calls visit(sx, sy, dx, dy) for every pixel inside both images. The source may be the
// destination: a visit then sees what earlier visits wrote.
void walkPlaced(const Image& source, const Image& destination, SRECT from, SPOINT to,
    const std::function<void(int64_t, int64_t, int64_t, int64_t)>& visit)
{
    // The maximum edges are exclusive, so a rectangle running from 5 to 2 visits nothing. The
    // coordinates are 64 bits wide so that adding the offset to the target point cannot overflow.
    for (int64_t sy = from.ymin; sy < from.ymax; ++sy) {
        for (int64_t sx = from.xmin; sx < from.xmax; ++sx) {
            int64_t dx = to.x + (sx - from.xmin);
            int64_t dy = to.y + (sy - from.ymin);
            if (source.inside(sx, sy) && destination.inside(dx, dy))
                visit(sx, sy, dx, dy);
        }
    }
}

// One result from the unpremultiplied source and destination pixels, stored in the destination's
// form.
using ChannelOp = std::function<uint32_t(uint32_t source, uint32_t destination, bool destinationTransparent)>;

void referenceCombine(Image& source, Image& destination, SRECT from, SPOINT to, const ChannelOp& op)
{
    walkPlaced(source, destination, from, to, [&](int64_t sx, int64_t sy, int64_t dx, int64_t dy) {
        // Both pixels are read before the store, because the destination pixel is an input of the
        // operation as well as its target.
        uint32_t s = source.straight(sx, sy);
        uint32_t d = destination.straight(dx, dy);
        destination.storeStraight(dx, dy, op(s, d, destination.transparent));
    });
}

// A xorshift generator: the same starting state gives the same sequence, so a failing bitmap can
// be rebuilt from its seed. A state of 0 would stay 0 for ever, so callers must start from another
// value.
uint32_t nextRandom(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Where a source rectangle goes: the cases cover clipping on every edge of both bitmaps, formats
// mixed both ways, a negative size and a bitmap that is its own source.
struct PlacementCase {
    const char* name;
    bool sourceTransparent;
    bool destinationTransparent;
    bool sameBitmap;
    // The order is xmin, xmax, ymin, ymax, not x, y, width, height; rectOf converts it for script.
    SRECT from;
    SPOINT to;
};

// In the first case source columns -3 to 6 are cut to 0 to 6 and land on columns 2 to 8. Rows -2
// to 4 are cut to 0 to 4 and would land on rows 4 to 8, but the destination ends at row 7, so the
// last one is dropped as well. The expected clipping therefore works on single pixels, not on the
// rectangle's corner.
constexpr PlacementCase kPlacements[] = {
    { "clipped left and top", true, true, false, { -3, 7, -2, 5 }, { -1, 2 } },
    { "clipped right and bottom", false, true, false, { 4, 20, 3, 20 }, { 6, 5 } },
    { "transparent onto opaque", true, false, false, { 0, 9, 0, 7 }, { 1, 0 } },
    { "negative size", true, true, false, { 5, 2, 5, 2 }, { 0, 0 } },
    { "onto itself, overlapping", true, true, true, { 0, 6, 0, 5 }, { 2, 1 } },
    { "onto itself, opaque, up and left", false, false, true, { 2, 9, 1, 7 }, { 0, 0 } },
};

class BitmapDataChannelsInScript : public BitmapDataInScript {
protected:
    BitmapDataChannelsInScript()
        : BitmapDataInScript(true)
    {
    }

    // A bitmap of pseudo-random colours and alphas; a transparent one holds fully transparent and
    // nearly transparent pixels too, whose colours the premultiplied storage loses.
    Atom randomBitmap(int32_t width, int32_t height, bool transparent, uint32_t seed)
    {
        Atom b = hold(bitmap(width, height, transparent, 0));
        // Spreads small neighbouring seeds far apart; the added 1 keeps seed 0 from giving the
        // generator a zero state.
        uint32_t state = seed * 2654435761u + 1;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                uint32_t colour = nextRandom(state);
                // About three pixels in seven get a forced alpha of 0, 3 or FF, the values where
                // rounding and lost colour matter; the rest keep their random alpha.
                switch (colour % 7) {
                case 0:
                    colour &= 0x00ffffff;
                    break;
                case 1:
                    colour = (colour & 0x00ffffff) | 0x03000000;
                    break;
                case 2:
                    colour |= 0xff000000;
                    break;
                default:
                    break;
                }
                setPixel32(b, x, y, colour);
            }
        }
        return b;
    }
    // A snapshot, not a view: take it before calling the method under test, or the reference would
    // start from words that are already changed.
    Image imageOf(Atom b)
    {
        Image image;
        image.width = static_cast<int32_t>(number(b, "width"));
        image.height = static_cast<int32_t>(number(b, "height"));
        image.transparent = mvmplus::atomToBoolean(get(b, "transparent"));
        image.words = storedWords(b);
        return image;
    }
    // Edges become a position and a size, so the negative case { 5, 2, 5, 2 } reaches script as
    // width -3 and height -3.
    Atom rectOf(const SRECT& r) { return rect(r.xmin, r.ymin, r.xmax - r.xmin, r.ymax - r.ymin); }
    Atom disposedBitmap()
    {
        Atom b = hold(bitmap(4, 4));
        callMethod(b, "dispose");
        return b;
    }
    struct Placed {
        Atom source;
        Atom destination;
    };
    // The sizes differ, 10 x 8 against 9 x 7, so a mixed-up row stride shows. With sameBitmap both
    // members are one atom and the source is 10 x 8 too. Uses seed and seed + 1, which is why
    // callers advance by 2.
    Placed placedPair(const PlacementCase& c, uint32_t seed)
    {
        Atom destination = randomBitmap(10, 8, c.destinationTransparent, seed);
        Atom source = c.sameBitmap ? destination : randomBitmap(9, 7, c.sourceTransparent, seed + 1);
        return { source, destination };
    }
    // Runs a method of a destination with (source, rectangle, point, extra...) over every placement
    // case and compares the stored words with the reference's.
    void expectLikeTheReference(const char* method, const std::vector<Atom>& extra,
        const std::function<void(Image& source, Image& destination, SRECT, SPOINT)>& reference,
        const std::string& label)
    {
        uint32_t seed = 1;
        for (const PlacementCase& c : kPlacements) {
            Placed placed = placedPair(c, seed += 2);
            Image destination = imageOf(placed.destination);
            Image source = imageOf(placed.source);
            // imageOf made two separate copies, so for a bitmap onto itself the destination must
            // be passed twice. In the overlapping case pixel (0, 0) is written to (2, 1), and the
            // later visit of (2, 1) has to read that new value and carry it on to (4, 2).
            reference(c.sameBitmap ? destination : source, destination, c.from, c.to);
            std::vector<Atom> arguments { placed.source, rectOf(c.from), point(c.to.x, c.to.y) };
            arguments.insert(arguments.end(), extra.begin(), extra.end());
            callMethod(placed.destination, method, arguments);
            std::vector<uint32_t> got = storedWords(placed.destination);
            for (size_t i = 0; i < got.size(); ++i) {
                // The destination is 10 pixels wide in each placement, which the position in the
                // message relies on. Stopping at the first difference avoids a flood of messages.
                ASSERT_EQ(got[i], destination.words[i])
                    << label << ", " << c.name << ", pixel (" << i % 10 << ", " << i / 10 << ")";
            }
        }
    }
    // The error a call raises: its id and whether its message names `text`.
    void expectError(const std::function<void()>& call, int32_t id, const char* text, const std::string& label)
    {
        mvmplus::Exception* thrown = thrownBy(call);
        EXPECT_EQ(errorIdOf(thrown), id) << label;
        // A null text means that the id alone is checked.
        if (text) {
            EXPECT_NE(messageOf(thrown).find(text), std::string::npos) << label << ": " << messageOf(thrown);
        }
    }
};

TEST_F(BitmapDataChannelsInScript, SourceMethodsCheckTheirArgumentsInOrder)
{
    Atom b = hold(bitmap(4, 4));
    Atom gone = disposedBitmap();
    Atom null = mvmplus::nullObjectAtom;
    Atom r = hold(rect(0, 0, 2, 2));
    Atom p = hold(point(0, 0));
    auto zero = mvmplus::integerAtom(0);
    // The arguments after the source triple, per method.
    struct Method {
        const char* name;
        std::vector<Atom> rest;
    };
    // Just enough arguments to get past the source triple; paletteMap and pixelDissolve are called
    // with the triple alone.
    const Method methods[] = {
        { "copyChannel", { zero, zero } },
        { "merge", { zero, zero, zero, zero } },
        { "paletteMap", {} },
        { "pixelDissolve", {} },
        { "threshold", { hold(stringAtom("==")), zero } },
    };
    for (const Method& m : methods) {
        auto call = [&](Atom self, Atom source, Atom area, Atom at) {
            std::vector<Atom> arguments { source, area, at };
            arguments.insert(arguments.end(), m.rest.begin(), m.rest.end());
            // Captures by value because the argument vector is local to this lambda and would be
            // gone by the time the returned call runs.
            return [=, this] { callMethod(self, m.name, arguments); };
        };
        std::string name = m.name;
        // The following calls form a ladder: each mends the fault that was just reported and
        // leaves the later ones in place, so the error that appears next proves the order of the
        // checks.
        expectError(call(gone, null, null, null), 2015, nullptr, name + ": this bitmap first");
        expectError(call(b, null, null, null), 2007, "sourceBitmapData", name);
        expectError(call(b, gone, null, null), 2007, "sourceRect", name + ": null checks before the source's");
        expectError(call(b, gone, r, null), 2007, "destPoint", name);
        expectError(call(b, gone, r, p), 2015, nullptr, name + ": then the source");
    }

    expectError([&] { callMethod(b, "compare", { null }); }, 2007, "otherBitmapData", "compare");
    expectError([&] { callMethod(b, "compare", { gone }); }, 2015, nullptr, "compare: the other bitmap");
    expectError([&] { callMethod(gone, "compare", { null }); }, 2015, nullptr, "compare: this bitmap first");

    expectError([&] { callMethod(b, "threshold", { b, r, p, null, zero }); }, 2007, "operationStr", "threshold");
    // Near misses of real operators. The last one has a trailing space, so the text must match
    // exactly, without trimming.
    for (const char* operation : { "=", "<>", "", "=== " }) {
        mvmplus::Exception* thrown = thrownBy([&] {
            callMethod(b, "threshold", { b, r, p, stringAtom(operation), zero });
        });
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError)) << operation;
        EXPECT_EQ(errorIdOf(thrown), 2005) << operation;
        EXPECT_NE(messageOf(thrown).find("Operation"), std::string::npos) << messageOf(thrown);
    }

    // pixelDissolve: the count is checked after the nulls and before the source.
    mvmplus::Exception* thrown = thrownBy([&] {
        // The source is disposed on purpose: if it were looked at before the count, the error
        // would be 2015 and not 2027.
        callMethod(b, "pixelDissolve", { gone, r, p, zero, mvmplus::integerAtom(-5) });
    });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassRangeError));
    EXPECT_EQ(errorIdOf(thrown), 2027);
    EXPECT_NE(messageOf(thrown).find("numPixels"), std::string::npos) << messageOf(thrown);
    EXPECT_NE(messageOf(thrown).find("-5"), std::string::npos) << messageOf(thrown);

    for (const char* method : { "histogram", "perlinNoise" }) {
        std::vector<Atom> arguments;
        // perlinNoise gets a valid argument list so that the disposed bitmap is the one thing
        // wrong with the call.
        if (std::string(method) == "perlinNoise")
            arguments = { num(4), num(4), zero, zero, mvmplus::falseAtom, mvmplus::falseAtom };
        expectError([&] { callMethod(gone, method, arguments); }, 2015, nullptr, method);
    }
}

TEST_F(BitmapDataChannelsInScript, CopyChannelMatchesTheReferenceForEverySelectorPair)
{
    // The bit position of each selector's channel; any other selector names none.
    auto shiftOf = [](uint32_t channel) {
        constexpr std::pair<uint32_t, int32_t> kChannels[] = { { 1, 16 }, { 2, 8 }, { 4, 0 }, { 8, 24 } };
        for (auto [selector, shift] : kChannels) {
            if (selector == channel)
                return shift;
        }
        // Marks a selector without a channel. The operation below treats it differently on each
        // side: reading gives 0, writing changes nothing.
        return -1;
    };
    // Every pair of the four selectors, and selectors naming no channel or two.
    for (uint32_t from : { 1u, 2u, 4u, 8u, 3u }) {
        for (uint32_t into : { 1u, 2u, 4u, 8u, 0u }) {
            int32_t read = shiftOf(from);
            int32_t write = shiftOf(into);
            // Works on unpremultiplied pixels. Writing into alpha therefore rescales the stored
            // colours of a transparent destination, while an opaque one gets its alpha forced back
            // to FF by storeStraight.
            ChannelOp op = [=](uint32_t s, uint32_t d, bool) {
                uint32_t value = read < 0 ? 0 : (s >> read) & 0xff;
                return write < 0 ? d : (d & ~(0xffu << write)) | value << write;
            };
            expectLikeTheReference(
                "copyChannel", { uintAtom(from), uintAtom(into) },
                [&](Image& s, Image& d, SRECT r, SPOINT p) { referenceCombine(s, d, r, p, op); },
                "copyChannel " + std::to_string(from) + " -> " + std::to_string(into));
        }
    }
    // The red of (FF, 12, 34, 56) into the blue of opaque black.
    Atom black = hold(bitmap(1, 1, false, 0xff000000));
    // Red is 0x12 here, and blue is the lowest byte, hence the expected 0xFF000012.
    Atom source = hold(bitmap(1, 1, false, 0xff123456));
    callMethod(black, "copyChannel", { source, rect(0, 0, 1, 1), point(0, 0), uintAtom(1), uintAtom(4) });
    EXPECT_EQ(pixel32(black, 0, 0), 0xff000012u);
}

TEST_F(BitmapDataChannelsInScript, MergeMatchesTheReferenceWithMultipliersThatWrap)
{
    // Red, green, blue and alpha multipliers in 256ths: 256 takes the source, 0 keeps the
    // destination, 128 averages. The last set goes above 256 to reach the wrapping arithmetic.
    const std::array<uint32_t, 4> sets[] = { { 256, 256, 256, 256 }, { 0, 0, 0, 0 }, { 128, 128, 128, 128 },
        { 17, 200, 255, 90 }, { 300, 1000, 0xffffffffu, 257 } };
    for (const auto& m : sets) {
        ChannelOp op = [&](uint32_t s, uint32_t d, bool transparent) {
            auto channel = [&](int32_t shift, uint32_t multiplier) {
                uint32_t sc = (s >> shift) & 0xff;
                uint32_t dc = (d >> shift) & 0xff;
                // Unsigned arithmetic wraps when the multiplier exceeds 256, and the result is cut
                // to 8 bits, not clamped. With multiplier 300, source 100 and destination 200 give
                // 30000 - 8800 = 21200, which shifts down to 82. Source 255 and destination 0 give
                // 76500, shifted to 298 and cut to 42.
                return (((sc * multiplier + dc * (256u - multiplier)) >> 8) & 0xff) << shift;
            };
            // The alpha multiplier has no effect on an opaque destination.
            uint32_t alpha = transparent ? channel(24, m[3]) : 0xff000000u;
            return alpha | channel(16, m[0]) | channel(8, m[1]) | channel(0, m[2]);
        };
        expectLikeTheReference(
            "merge", { hold(uintAtom(m[0])), hold(uintAtom(m[1])), hold(uintAtom(m[2])), hold(uintAtom(m[3])) },
            [&](Image& s, Image& d, SRECT r, SPOINT p) { referenceCombine(s, d, r, p, op); },
            "merge " + std::to_string(m[0]) + " " + std::to_string(m[1]) + " " + std::to_string(m[2]) + " "
                + std::to_string(m[3]));
    }
}

TEST_F(BitmapDataChannelsInScript, PaletteMapSumsTablesBuiltFromTheArraysElements)
{
    // Random tables whose entries carry into the neighbouring channels; a short array, an array of
    // strings and numbers beyond 32 bits (ToInt32), and a missing (null) array.
    uint32_t state = 99;
    // Indexed red, green, blue, alpha. The blue table stays zero and is not consulted, because its
    // array is passed as null.
    std::array<std::array<uint32_t, 256>, 4> tables {};
    for (uint32_t i = 0; i < 256; ++i) {
        tables[0][i] = nextRandom(state);
        // Zero from 50 on, matching the script array of 50 elements: an index past its end has to
        // count as 0.
        tables[1][i] = i < 50 ? (i * 3) << 8 : 0;
        tables[3][i] = i << 24;
    }
    Atom red = arrayOf(256, [&](uint32_t i) { return uintAtom(tables[0][i]); });
    Atom green = arrayOf(50, [&](uint32_t i) { return stringAtom(std::to_string(tables[1][i]).c_str()); });
    // Adds three times 2^32, which the conversion to 32 bits must drop. For i = 1 the number is
    // 12901679104 and the table entry 0x01000000.
    Atom alpha = arrayOf(256, [&](uint32_t i) { return num(4294967296.0 * 3 + double(tables[3][i])); });
    Atom tableArrays[4] = { red, green, mvmplus::nullObjectAtom, alpha };
    bool present[4] = { true, true, false, true };
    ChannelOp op = [&](uint32_t s, uint32_t, bool) {
        // An absent table passes the channel through in its own bit position, not shifted down.
        uint32_t r = present[0] ? tables[0][(s >> 16) & 0xff] : s & 0x00ff0000u;
        uint32_t g = present[1] ? tables[1][(s >> 8) & 0xff] : s & 0x0000ff00u;
        uint32_t b = present[2] ? tables[2][s & 0xff] : s & 0xffu;
        uint32_t a = present[3] ? tables[3][s >> 24] : s & 0xff000000u;
        // The entries are added, not combined with OR, so channels can carry into each other:
        // 0x0000FF00 from red plus 0x00000300 from green is 0x00010200. A carry out of the top bit
        // is lost.
        return r + g + b + a;
    };
    expectLikeTheReference(
        "paletteMap", { tableArrays[0], tableArrays[1], tableArrays[2], tableArrays[3] },
        [&](Image& s, Image& d, SRECT r, SPOINT p) { referenceCombine(s, d, r, p, op); }, "paletteMap");

    // An alpha table of 0xFF000000 makes every pixel opaque; the other channels pass through.
    Atom clear = hold(bitmap(2, 1, true, 0x40102030));
    Atom opaque = arrayOf(256, [&](uint32_t) { return uintAtom(0xff000000u); });
    Atom target = hold(bitmap(2, 1, true, 0));
    callMethod(target, "paletteMap",
        { clear, rect(0, 0, 2, 1), point(0, 0), mvmplus::nullObjectAtom, mvmplus::nullObjectAtom,
            mvmplus::nullObjectAtom, opaque });
    // The expected colour is read back from the source, since its premultiplied storage at alpha
    // 0x40 may have rounded the colour that was set.
    EXPECT_EQ(pixel32(target, 1, 0), 0xff000000u | (pixel32(clear, 1, 0) & 0xffffff));
}

TEST_F(BitmapDataChannelsInScript, ThresholdComparesStoredWordsWithAPremultipliedColour)
{
    // Runs parallel to the comparisons below: the index of a name must be the index of its
    // function.
    const char* names[] = { "<", ">", "==", "!=", "<=", ">=" };
    const std::function<bool(uint32_t, uint32_t)> comparisons[] = { std::less<>(), std::greater<>(), std::equal_to<>(),
        std::not_equal_to<>(), std::less_equal<>(), std::greater_equal<>() };
    struct Settings {
        uint32_t threshold;
        uint32_t colour;
        uint32_t mask;
        bool copySource;
    };
    // The first set looks at the alpha byte alone. The second ignores the low four bits of each
    // colour channel, so a stored 0x85 equals 0x80. The third compares whole words.
    const Settings settings[] = { { 0x80000000u, 0x80ff0000u, 0xff000000u, false },
        { 0x00808080u, 0x20ffffffu, 0x00f0f0f0u, true }, { 0x7f7f7f7fu, 0xff00ff00u, 0xffffffffu, true } };
    for (int32_t code = 0; code < 6; ++code) {
        for (const Settings& s : settings) {
            // Premultiplied once and then written unchanged, whatever the destination's format;
            // copied source words are not converted either.
            uint32_t stored = multiplyPixelByAlpha(s.colour | 0xff000000u, s.colour >> 24);
            uint32_t referenceCount = 0;
            uint32_t count = 0;
            // The mask applies to both sides, and the comparison is unsigned, so 0x80000000 is
            // above 0x7F7F7F7F. The word tested is the stored one, with its colours already scaled
            // by alpha.
            auto selected = [&](uint32_t word) { return comparisons[code](word & s.mask, s.threshold & s.mask); };
            uint32_t seed = 40;
            for (const PlacementCase& c : kPlacements) {
                Placed placed = placedPair(c, seed += 2);
                Image destination = imageOf(placed.destination);
                Image source = imageOf(placed.source);
                // For a bitmap onto itself this refers to the image being written, so later tests
                // see replaced pixels and the count depends on the walk's order.
                Image& reading = c.sameBitmap ? destination : source;
                walkPlaced(reading, destination, c.from, c.to, [&](int64_t sx, int64_t sy, int64_t dx, int64_t dy) {
                    // Copied out before any write, because the copySource branch stores this same
                    // word.
                    uint32_t word = reading.at(sx, sy);
                    if (selected(word)) {
                        destination.at(dx, dy) = stored;
                        ++referenceCount;
                    } else if (s.copySource) {
                        destination.at(dx, dy) = word;
                    }
                });
                // The counts add up over the placements and are compared once at the end, while
                // the pixels are compared after each call.
                count += mvmplus::atomToUint32(callMethod(placed.destination, "threshold",
                    { placed.source, rectOf(c.from), point(c.to.x, c.to.y), stringAtom(names[code]),
                        uintAtom(s.threshold), uintAtom(s.colour), uintAtom(s.mask),
                        mvmplus::booleanAtom(s.copySource) }));
                ASSERT_EQ(storedWords(placed.destination), destination.words)
                    << names[code] << " " << std::hex << s.threshold << ", " << c.name;
            }
            EXPECT_EQ(count, referenceCount) << names[code] << " " << std::hex << s.threshold;
        }
    }
}

// The dissolve's register walk over a W x H area from a seed, as (x, y) positions, (0, 0) first.
std::vector<std::pair<int32_t, int32_t>> dissolveOrder(
    int32_t width, int32_t height, int32_t seed, int32_t count, int32_t& nextSeed)
{
    // Indexed by the number of position bits, from 0 to 16, so width and height together may need
    // at most 16 bits; a larger area would read past the end.
    static constexpr uint32_t kTaps[] = { 0x0, 0x0, 0x3, 0x6, 0xc, 0x14, 0x30, 0x60, 0xb8, 0x110, 0x240, 0x500, 0xca0,
        0x1b00, 0x3500, 0x6000, 0xb400 };
    // The number of bits needed to hold v, and 0 for 0. For a width of 5 the largest column is 4,
    // which takes 3 bits.
    auto bits = [](int32_t v) {
        int32_t n = 0;
        while (v > 0) {
            ++n;
            v >>= 1;
        }
        return n;
    };
    int32_t widthBits = bits(width - 1);
    uint32_t taps = kTaps[widthBits + bits(height - 1)];
    // The corner is placed up front because a register that starts with a value other than 0 does
    // not come round to 0. It is not part of the count, so a count of 6 yields 7 positions.
    std::vector<std::pair<int32_t, int32_t>> order { { 0, 0 } };
    // A zero seed would leave the register stuck, so the taps stand in for it. For 4 x 4 the taps
    // are 0xC and the states run 12, 6, 3, 13, 10, which are the positions (0, 3), (2, 1), (3, 0),
    // (1, 3) and (2, 2).
    uint32_t state = seed ? static_cast<uint32_t>(seed) : taps;
    for (int32_t written = 0; written < count;) {
        uint32_t x = state & ((1u << widthBits) - 1);
        uint32_t y = state >> widthBits;
        // Positions outside the area are stepped over without counting. With seed 77 on 5 x 5 the
        // register starts at column 5, row 9, moves to 22 for column 6, row 2, and then to 11 for
        // (3, 1), the first position that counts.
        if (x < uint32_t(width) && y < uint32_t(height)) {
            order.emplace_back(x, y);
            ++written;
        }
        // Steps after the last counted position too, so the returned seed is the first state not
        // yet used and a following call repeats none of this one's walk except the corner.
        state = state & 1 ? (state >> 1) ^ taps : state >> 1;
    }
    nextSeed = static_cast<int32_t>(state);
    return order;
}

TEST_F(BitmapDataChannelsInScript, PixelDissolveWalksTheRegisterAndPremultipliesTheFillFromVersion10)
{
    // Copy mode between two bitmaps, clipped on the left and top: an opaque source copied into a
    // transparent destination; two calls passing the seed along continue one walk.
    Atom source = randomBitmap(9, 7, false, 5);
    Atom destination = randomBitmap(10, 8, true, 6);
    Image from = imageOf(source);
    Image into = imageOf(destination);
    SRECT area { -2, 7, 1, 7 };
    SPOINT at { 3, -1 };
    // Clipped: source columns 0..6 (7 wide) to destination columns 5..11, cut to 5..9 (5 wide);
    // source rows 1..6 to destination rows -1..4, cut to 0..4 (5 high).
    SPOINT sourceCorner { 0, 2 };
    SPOINT destinationCorner { 5, 0 };
    int32_t width = 5;
    int32_t height = 5;
    int32_t afterFirst = 0;
    int32_t afterSecond = 0;
    auto first = dissolveOrder(width, height, 77, 6, afterFirst);
    // One walk of 15 must equal walks of 6 and 9 joined by the seed. The second call writes the
    // corner again, with the same source pixel, so the combined result is unchanged.
    auto both = dissolveOrder(width, height, 77, 6 + 9, afterSecond);
    // Words are copied as stored: the source is opaque, so its premultiplied and straight forms
    // are the same.
    for (auto [x, y] : both)
        into.at(destinationCorner.x + x, destinationCorner.y + y) = from.at(sourceCorner.x + x, sourceCorner.y + y);
    auto dissolve = [&](int32_t seed, int32_t count) {
        return mvmplus::atomToInt32(callMethod(destination, "pixelDissolve",
            { source, rectOf(area), point(at.x, at.y), mvmplus::integerAtom(seed), mvmplus::integerAtom(count) }));
    };
    int32_t next = dissolve(77, 6);
    EXPECT_EQ(next, afterFirst);
    EXPECT_EQ(dissolve(next, 9), afterSecond);
    EXPECT_EQ(storedWords(destination), into.words);
    // Six counted positions and the corner.
    EXPECT_EQ(first.size(), 7u);

    // Fill mode on itself: the fill colour is premultiplied from version 10 only; an opaque bitmap
    // stores it with alpha 0xFF.
    for (uint8_t version : { 9, 13 }) {
        player.setContentVersionOverride(version);
        for (bool transparent : { true, false }) {
            Atom b = hold(bitmap(4, 4, transparent, 0));
            Image model = imageOf(b);
            int32_t unused = 0;
            uint32_t fill = 0x80ff4000u;
            // At version 9 the fill goes into a transparent bitmap as given, so its red of FF
            // stays above its alpha of 0x80.
            uint32_t stored = version > 9 ? multiplyPixelByAlpha(fill | 0xff000000u, fill >> 24) : fill;
            if (!transparent)
                stored |= 0xff000000u;
            for (auto [x, y] : dissolveOrder(4, 4, 0, 5, unused))
                model.at(x, y) = stored;
            callMethod(b, "pixelDissolve",
                { b, rect(0, 0, 4, 4), point(0, 0), mvmplus::integerAtom(0), mvmplus::integerAtom(5), uintAtom(fill) });
            EXPECT_EQ(storedWords(b), model.words) << int(version) << " " << transparent;
        }
    }
}

TEST_F(BitmapDataChannelsInScript, CompareWrapsADifferenceBitmapOfUnpremultipliedChannels)
{
    Atom b = randomBitmap(6, 5, true, 11);
    // A different width gives -3 and a different height gives -4, as plain integers in place of a
    // bitmap.
    EXPECT_EQ(mvmplus::atomToInt32(callMethod(b, "compare", { bitmap(5, 5) })), -3);
    EXPECT_EQ(mvmplus::atomToInt32(callMethod(b, "compare", { bitmap(6, 4) })), -4);
    EXPECT_EQ(mvmplus::atomToInt32(callMethod(b, "compare", { callMethod(b, "clone") })), 0);
    EXPECT_EQ(mvmplus::atomToInt32(callMethod(b, "compare", { b })), 0);
    // An opaque black bitmap equals a transparent one of opaque black.
    EXPECT_EQ(mvmplus::atomToInt32(
                  callMethod(bitmap(2, 2, false, 0xff000000), "compare", { bitmap(2, 2, true, 0xff000000) })),
        0);

    for (bool otherTransparent : { true, false }) {
        Atom other = randomBitmap(6, 5, otherTransparent, 12);
        setPixel32(other, 2, 2, pixel32(b, 2, 2));
        Image first = imageOf(b);
        Image second = imageOf(other);
        Atom result = callMethod(b, "compare", { other });
        // The result may be a number or a bitmap; this must be a bitmap before its size and words
        // can be read.
        auto* wrapped = BitmapDataObject::fromAtom(result);
        ASSERT_NE(wrapped, nullptr) << otherTransparent;
        EXPECT_EQ(number(result, "width"), 6);
        EXPECT_TRUE(mvmplus::atomToBoolean(get(result, "transparent")));
        std::vector<uint32_t> got = storedWords(result);
        for (int32_t y = 0; y < 5; ++y) {
            for (int32_t x = 0; x < 6; ++x) {
                uint32_t w = first.at(x, y);
                // The opaque side gets alpha FF before the words are compared, so equal opaque
                // pixels match across the two formats.
                uint32_t o = second.at(x, y) | (second.transparent ? 0 : 0xff000000u);
                uint32_t want = 0;
                if (w != o) {
                    uint32_t w1 = unpremultiplyPixel(w);
                    uint32_t o1 = second.transparent ? unpremultiplyPixel(o) : o;
                    // Subtraction wraps within the byte: 0x10 - 0x20 gives 0xF0.
                    auto difference = [&](int32_t shift) { return ((w1 >> shift) - (o1 >> shift)) & 0xff; };
                    // If any colour channel differs, the result is opaque and a difference in
                    // alpha is not shown. If the colours agree, it is white with the alpha
                    // difference as its alpha. Equal words skip this and stay 0.
                    uint32_t diff = (w1 ^ o1) & 0xffffff
                        ? 0xff000000u | difference(16) << 16 | difference(8) << 8 | difference(0)
                        : difference(24) << 24 | 0xffffff;
                    want = multiplyPixelByAlpha(diff | 0xff000000u, diff >> 24);
                }
                EXPECT_EQ(got[size_t(y) * 6 + x], want) << otherTransparent << " (" << x << ", " << y << ")";
            }
        }
        // The difference bitmap is a BitmapData of its own: disposing it leaves both inputs alone.
        callMethod(result, "dispose");
        // Checks the first input's words after the disposal; they must still be those of the
        // snapshot.
        EXPECT_EQ(storedWords(b), first.words);
    }
}

TEST_F(BitmapDataChannelsInScript, HistogramCountsStraightChannelsOfTheClippedArea)
{
    Atom b = randomBitmap(9, 7, true, 21);
    struct Case {
        Atom area;
        SRECT counted;
    };
    // The second area covers columns -3 to 4 and rows 2 to 31, which clip to columns 0 to 4 and
    // rows 2 to 6. The third lies outside the bitmap, so it must give four full vectors of zeros
    // and no error.
    const Case cases[] = { { mvmplus::nullObjectAtom, { 0, 9, 0, 7 } }, { hold(rect(-3, 2, 8, 30)), { 0, 5, 2, 7 } },
        { hold(rect(20, 0, 4, 4)), { 0, 0, 0, 0 } } };
    mvmplus::ClassClosure* numbers = toplevel->builtinClass(mvmplus::kClassVectorDouble);
    for (const Case& c : cases) {
        std::array<std::array<double, 256>, 4> want {};
        for (int32_t y = c.counted.ymin; y < c.counted.ymax; ++y) {
            for (int32_t x = c.counted.xmin; x < c.counted.xmax; ++x) {
                // pixel32 returns the unpremultiplied colour, so the bins count straight channels
                // and not stored ones.
                uint32_t p = pixel32(b, x, y);
                want[0][(p >> 16) & 0xff] += 1;
                want[1][(p >> 8) & 0xff] += 1;
                want[2][p & 0xff] += 1;
                want[3][p >> 24] += 1;
            }
        }
        Atom result = mvmplus::undefinedAtom;
        mvmplus::Exception* thrown = thrownBy([&] { result = callMethod(b, "histogram", { c.area }); });
        ASSERT_EQ(thrown, nullptr) << messageOf(thrown);
        mvmplus::ClassClosure* channelVectors = toplevel->builtinClass(mvmplus::kClassVector);
        // Checks for a vector whose element type is itself the vector of numbers. The unchecked
        // casts that follow depend on it, so it has to stop the test on failure.
        ASSERT_TRUE(static_cast<mvmplus::VectorClass*>(channelVectors)->classFor(numbers)->isInstance(result));
        ASSERT_EQ(static_cast<mvmplus::TypedVectorObject*>(mvmplus::atomObject(result))->length(), 4u);
        for (uint32_t channel = 0; channel < 4; ++channel) {
            Atom counts = mvmplus::atomObject(result)->getUintProperty(channel);
            ASSERT_TRUE(numbers->isInstance(counts));
            ASSERT_EQ(static_cast<mvmplus::TypedVectorObject*>(mvmplus::atomObject(counts))->length(), 256u);
            for (uint32_t i = 0; i < 256; ++i) {
                ASSERT_EQ(mvmplus::atomToNumber(mvmplus::atomObject(counts)->getUintProperty(i)), want[channel][i])
                    << channel << "[" << i << "]";
            }
        }
    }
}

TEST_F(BitmapDataChannelsInScript, PerlinNoiseTakesPointOffsetsAndAtMost255Octaves)
{
    // The base sizes, the random seed of 3 and the flags stay fixed, so two results can differ
    // just by size, octaves, offsets or channels. The default of 7 selects red, green and blue.
    auto perlin = [&](int32_t size, uint32_t octaves, Atom offsets, uint32_t channels = 7) {
        Atom b = hold(bitmap(size, size, true, 0));
        callMethod(b, "perlinNoise",
            { num(7.5), num(5), uintAtom(octaves), mvmplus::integerAtom(3), mvmplus::falseAtom, mvmplus::trueAtom,
                uintAtom(channels), mvmplus::falseAtom, offsets });
        return b;
    };
    Atom plain = perlin(16, 2, mvmplus::nullObjectAtom);
    EXPECT_EQ(storedWords(perlin(16, 2, mvmplus::nullObjectAtom)), storedWords(plain)) << "repeatable";
    // An offset moves the noise: offset (3, 5) at (x, y) is the plain noise at (x + 3, y + 5).
    Atom moved = perlin(8, 2, array({ point(3, 5), point(3, 5) }));
    // Reads the plain bitmap up to column 10 and row 12, which is why it is 16 wide while the
    // moved one is 8. Both octaves carry the same offset; otherwise the sum would not be a plain
    // shift.
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x)
            ASSERT_EQ(pixel32(moved, x, y), pixel32(plain, x + 3, y + 5)) << x << "," << y;
    }
    // Elements that are not points, and elements past the octave count, count as no offset.
    EXPECT_EQ(storedWords(perlin(16, 2, array({ stringAtom("x"), num(4), point(9, 9) }))), storedWords(plain));
    // Moving the second octave alone is enough to change the result, so offsets apply to each
    // octave separately.
    EXPECT_NE(storedWords(perlin(16, 2, array({ point(0, 0), point(1, 0) }))), storedWords(plain));
    // No octaves: the fractal midpoint in every selected channel, opaque.
    EXPECT_EQ(pixel32(perlin(2, 0, mvmplus::nullObjectAtom, 2), 1, 1), 0xff007f00u);
    // More than 255 octaves are 255.
    EXPECT_EQ(
        storedWords(perlin(3, 1000, mvmplus::nullObjectAtom)), storedWords(perlin(3, 255, mvmplus::nullObjectAtom)));
}

TEST_F(BitmapDataChannelsInScript, EveryPixelChangingMethodReportsAChange)
{
    Atom source = randomBitmap(6, 6, true, 31);
    Atom zero = mvmplus::integerAtom(0);
    // Placed at (2, 2) this covers columns and rows 2 to 4 of a 6 x 6 bitmap, so clipping does not
    // leave the calls without pixels to work on.
    Atom area = hold(rect(1, 1, 3, 3));
    Atom at = hold(point(2, 2));
    struct Call {
        const char* method;
        std::vector<Atom> arguments;
    };
    const Call calls[] = {
        { "copyChannel", { source, area, at, mvmplus::integerAtom(1), mvmplus::integerAtom(4) } },
        { "merge", { source, area, at, zero, zero, zero, zero } },
        { "paletteMap", { source, area, at } },
        { "pixelDissolve", { source, area, at, zero, mvmplus::integerAtom(3) } },
        { "threshold", { source, area, at, hold(stringAtom("==")), zero } },
        { "perlinNoise", { num(3), num(3), mvmplus::integerAtom(1), zero, mvmplus::falseAtom, mvmplus::falseAtom } },
    };
    for (const Call& call : calls) {
        // A new bitmap for each method, so a change reported by one cannot hide another's silence.
        Atom b = hold(bitmap(6, 6));
        BitmapDataSurface* surface = BitmapDataObject::fromAtom(b)->surface();
        // The cached scaled copy serves as the detector. It must exist and be current before the
        // call, or finding it out of date afterwards would prove nothing.
        ASSERT_NE(surface->updateScaledCopy(3, 3, 1), nullptr) << call.method;
        ASSERT_TRUE(surface->scaledCopyCurrent()) << call.method;
        callMethod(b, call.method, call.arguments);
        EXPECT_FALSE(surface->scaledCopyCurrent()) << call.method;
    }
}

} // namespace
} // namespace tapestry
