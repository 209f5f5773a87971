// The engine against FreeType on the fonts Debian installs: every face opens, every code point maps
// to FreeType's glyph, and advances, kerning pairs and glyph bounds equal its unscaled values.
// FreeType also rasterizes the same outlines as the scan converter. FreeType is linked into this
// test (and the benchmarks) only.

#include "runtime/fonts/raster/ScanConverter.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/MemoryFontSource.h"
#include "tests/runtime/fonts/RasterTestSupport.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TAGS_H
#include FT_TRUETYPE_TABLES_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace tapestry::fonts {
namespace {

std::vector<std::string> fontFiles(const std::vector<std::string>& folders)
{
    std::vector<std::string> files;
    for (const std::string& folder : folders) {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored)) {
            std::string extension = entry.path().extension().string();
            if (extension == ".ttf" || extension == ".otf" || extension == ".ttc")
                files.push_back(entry.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class FreeTypeLibrary {
public:
    FreeTypeLibrary() { FT_Init_FreeType(&library); }
    ~FreeTypeLibrary() { FT_Done_FreeType(library); }
    FT_Library library = nullptr;
};

// One face opened by both engines.
struct BothFaces {
    BothFaces(FT_Library library, const std::vector<uint8_t>& image, MemoryFontSource* source, int32_t index)
    {
        FT_New_Memory_Face(library, image.data(), static_cast<FT_Long>(image.size()), index, &ft);
        ours = FontFace::open(heapFontAllocator(), error, source, index);
    }
    ~BothFaces()
    {
        FontFace::close(ours);
        if (ft)
            FT_Done_Face(ft);
    }
    FT_Face ft = nullptr;
    FontFace* ours = nullptr;
    int32_t error = 0;
};

// Glyphs whose stored header bounds differ from the box of their points.
int32_t headerDiffers = 0;

std::vector<uint8_t> rawTable(FT_Face face, FT_ULong tag)
{
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length))
        return {};
    std::vector<uint8_t> bytes(length);
    FT_Load_Sfnt_Table(face, tag, 0, bytes.data(), &length);
    return bytes;
}

// The four signed values after the contour count of the glyph's header in glyf.
bool headerBounds(const std::vector<uint8_t>& loca, const std::vector<uint8_t>& glyf, bool longOffsets, uint32_t glyph,
    int32_t out[4])
{
    auto u16 = [](const std::vector<uint8_t>& b, size_t at) { return (b[at] << 8) | b[at + 1]; };
    size_t offset = 0;
    if (longOffsets) {
        if (4 * glyph + 4 > loca.size())
            return false;
        offset = (static_cast<size_t>(u16(loca, 4 * glyph)) << 16) | u16(loca, 4 * glyph + 2);
    } else {
        if (2 * glyph + 2 > loca.size())
            return false;
        offset = 2 * static_cast<size_t>(u16(loca, 2 * glyph));
    }
    if (offset + 10 > glyf.size())
        return false;
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<int16_t>(u16(glyf, offset + 2 + 2 * i));
    return true;
}

// The checks of one face; failures name the file and face.
void compareFace(BothFaces& faces, const std::string& where)
{
    FT_Face ft = faces.ft;
    FontFace* ours = faces.ours;
    int32_t error = 0;

    // Character codes: every code point, and every code FreeType maps beyond them.
    if (ft->charmap && ft->charmap->encoding == FT_ENCODING_UNICODE) {
        int32_t mismatches = 0;
        auto check = [&](FT_ULong code) {
            uint32_t want = FT_Get_Char_Index(ft, code);
            uint32_t got = ours->glyphIndex(error, static_cast<uint32_t>(code));
            if (want != got && ++mismatches <= 3)
                ADD_FAILURE() << where << std::hex << ": code 0x" << code << " gives " << got << ", wants " << want;
        };
        for (FT_ULong code = 0; code < 0x110000; ++code)
            check(code);
        FT_UInt index = 0;
        for (FT_ULong code = FT_Get_First_Char(ft, &index); index != 0; code = FT_Get_Next_Char(ft, code, &index))
            if (code >= 0x110000)
                check(code);
        EXPECT_EQ(0, mismatches) << where;
    }

    // Advances of every glyph (FreeType reads hmtx unscaled).
    int32_t mismatches = 0;
    for (FT_UInt glyph = 0; glyph < static_cast<FT_UInt>(ft->num_glyphs); ++glyph) {
        FT_Fixed advance = 0;
        FT_Get_Advance(ft, glyph, FT_LOAD_NO_SCALE, &advance);
        uint32_t got = ours->advanceWidth(error, glyph);
        if (static_cast<FT_Fixed>(got) != advance && ++mismatches <= 3)
            ADD_FAILURE() << where << ": advance of glyph " << glyph << " is " << got << ", wants " << advance;
    }
    EXPECT_EQ(0, mismatches) << where;
    EXPECT_EQ(ft->units_per_EM, ours->unitsPerEm()) << where;

    // Kerning pairs among the first glyphs.
    if (FT_HAS_KERNING(ft) && ours->hasKerning()) {
        FT_UInt count = std::min<FT_UInt>(static_cast<FT_UInt>(ft->num_glyphs), 400);
        mismatches = 0;
        for (FT_UInt left = 0; left < count; ++left) {
            for (FT_UInt right = 0; right < count; ++right) {
                FT_Vector want {};
                FT_Get_Kerning(ft, left, right, FT_KERNING_UNSCALED, &want);
                int32_t x = 0;
                int32_t y = 0;
                ours->kerning(error, left, right, x, y);
                if ((x != want.x || y != want.y) && ++mismatches <= 3)
                    ADD_FAILURE() << where << ": kerning " << left << "," << right << " is " << x << ", wants "
                                  << want.x;
            }
        }
        EXPECT_EQ(0, mismatches) << where;
    }

    // Glyph bounds of TrueType outlines: FreeType's unscaled box of the glyph's points. Where the
    // font's own glyph header says otherwise (a header off by a unit), the header is what the engine
    // reports; the header is read here through FreeType's table access.
    if (ours->glyphLocations()) {
        mismatches = 0;
        bool longOffsets = ours->indexToLocFormat() != 0;
        std::vector<uint8_t> loca = rawTable(ft, FT_MAKE_TAG('l', 'o', 'c', 'a'));
        std::vector<uint8_t> glyf = rawTable(ft, FT_MAKE_TAG('g', 'l', 'y', 'f'));
        for (FT_UInt glyph = 0; glyph < static_cast<FT_UInt>(ft->num_glyphs); ++glyph) {
            if (FT_Load_Glyph(ft, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_RECURSE))
                continue;
            if (ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE || ft->glyph->outline.n_points == 0)
                continue;
            FT_BBox box;
            FT_Outline_Get_CBox(&ft->glyph->outline, &box);
            int32_t want[4] = { static_cast<int32_t>(box.xMin), static_cast<int32_t>(box.yMin),
                static_cast<int32_t>(box.xMax), static_cast<int32_t>(box.yMax) };
            int32_t header[4];
            if (headerBounds(loca, glyf, longOffsets, glyph, header) && !std::equal(header, header + 4, want)
                && ft->glyph->outline.n_contours > 0) {
                std::copy(header, header + 4, want);
                ++headerDiffers;
            }
            int32_t got[4] = {};
            ours->glyphLocations()->glyphBounds(error, longOffsets, glyph, got[0], got[1], got[2], got[3]);
            if (!std::equal(got, got + 4, want) && ++mismatches <= 3)
                ADD_FAILURE() << where << ": bounds of glyph " << glyph << " are " << got[0] << "," << got[1] << ","
                              << got[2] << "," << got[3] << ", want " << want[0] << "," << want[1] << "," << want[2]
                              << "," << want[3];
        }
        EXPECT_EQ(0, mismatches) << where;
    }
    EXPECT_EQ(0, error) << where << std::hex << " error 0x" << error;
}

class DebianFonts : public ::testing::TestWithParam<const char*> { };

TEST_P(DebianFonts, EveryFaceOpensAndAgreesWithFreeType)
{
    std::vector<std::string> files = fontFiles({ GetParam() });
    if (files.empty())
        GTEST_SKIP() << "no fonts in " << GetParam() << " (scripts/setup installs them)";
    FreeTypeLibrary freetype;
    headerDiffers = 0;
    for (const std::string& path : files) {
        std::vector<uint8_t> image = readFile(path);
        int32_t error = 0;
        int32_t faceCount = 0;
        MemoryFontSource* source = createMemoryFontSource(heapFontAllocator(), error, image.data(),
            static_cast<uint32_t>(image.size()), FontSource::kMemory, &faceCount);
        ASSERT_NE(nullptr, source) << path << std::hex << " error 0x" << error;
        FT_Face first = nullptr;
        ASSERT_EQ(
            0, FT_New_Memory_Face(freetype.library, image.data(), static_cast<FT_Long>(image.size()), -1, &first));
        EXPECT_EQ(first->num_faces, faceCount) << path;
        FT_Done_Face(first);
        for (int32_t index = 0; index < faceCount; ++index) {
            BothFaces faces(freetype.library, image, source, index);
            std::string where = path + " face " + std::to_string(index);
            ASSERT_NE(nullptr, faces.ft) << where;
            ASSERT_NE(nullptr, faces.ours) << where << std::hex << " error 0x" << faces.error;
            compareFace(faces, where);
        }
        source->release();
    }
    if (headerDiffers)
        std::printf("%d glyphs have header bounds other than their points' box\n", headerDiffers);
}

INSTANTIATE_TEST_SUITE_P(Packages, DebianFonts,
    ::testing::Values("/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation2",
        "/usr/share/fonts/truetype/noto", "/usr/share/fonts/opentype/noto", "/usr/share/fonts/opentype/freefont"));

// FreeType's outline of polygons given in pixels (26.6, y up as FreeType draws; the rows are flipped back).
struct FreeTypeOutline {
    explicit FreeTypeOutline(const std::vector<testing::Polygon>& polygons)
    {
        for (const auto& polygon : polygons) {
            for (const auto& [x, y] : polygon) {
                points.push_back(FT_Vector { std::lround(x * 64), std::lround(-y * 64) });
                tags.push_back(FT_CURVE_TAG_ON);
            }
            contours.push_back(static_cast<short>(points.size() - 1));
        }
        outline.n_points = static_cast<short>(points.size());
        outline.n_contours = static_cast<short>(contours.size());
        outline.points = points.data();
        outline.tags = tags.data();
        outline.contours = contours.data();
        outline.flags = FT_OUTLINE_NONE;
    }
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> contours;
    FT_Outline outline {};
};

// The loaded glyph's unhinted outline as polygons in pixels (y down, the origin at (dx, baseline)), its curves cut into
// 16 lines each at 1/64 pixel: both rasterizers get the same lines.
std::vector<testing::Polygon> glyphPolygons(FT_Face face, double dx, double baseline)
{
    struct Collector {
        std::vector<testing::Polygon> polygons;
        double dx;
        double baseline;
        FT_Vector last {};
        void point(double x, double y)
        {
            polygons.back().push_back({ std::round(x) / 64.0 + dx, baseline - std::round(y) / 64.0 });
        }
    } collector { {}, dx, baseline };
    FT_Outline_Funcs funcs {};
    funcs.move_to = [](const FT_Vector* to, void* user) {
        auto* c = static_cast<Collector*>(user);
        c->polygons.emplace_back();
        c->point(static_cast<double>(to->x), static_cast<double>(to->y));
        c->last = *to;
        return 0;
    };
    funcs.line_to = [](const FT_Vector* to, void* user) {
        auto* c = static_cast<Collector*>(user);
        c->point(static_cast<double>(to->x), static_cast<double>(to->y));
        c->last = *to;
        return 0;
    };
    funcs.conic_to = [](const FT_Vector* control, const FT_Vector* to, void* user) {
        auto* c = static_cast<Collector*>(user);
        for (int i = 1; i <= 16; ++i) {
            double t = i / 16.0;
            double a = (1 - t) * (1 - t), b = 2 * t * (1 - t), d = t * t;
            c->point(a * static_cast<double>(c->last.x) + b * static_cast<double>(control->x)
                    + d * static_cast<double>(to->x),
                a * static_cast<double>(c->last.y) + b * static_cast<double>(control->y)
                    + d * static_cast<double>(to->y));
        }
        c->last = *to;
        return 0;
    };
    funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
        auto* c = static_cast<Collector*>(user);
        for (int i = 1; i <= 16; ++i) {
            double t = i / 16.0, u = 1 - t;
            auto at = [&](double p0, double p1, double p2, double p3) {
                return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
            };
            c->point(at(static_cast<double>(c->last.x), static_cast<double>(c1->x), static_cast<double>(c2->x),
                         static_cast<double>(to->x)),
                at(static_cast<double>(c->last.y), static_cast<double>(c1->y), static_cast<double>(c2->y),
                    static_cast<double>(to->y)));
        }
        c->last = *to;
        return 0;
    };
    FT_Outline_Decompose(&face->glyph->outline, &funcs, &collector);
    // The contours end where they started; the closing line is implied.
    for (auto& polygon : collector.polygons)
        if (polygon.size() > 1 && polygon.front() == polygon.back())
            polygon.pop_back();
    return collector.polygons;
}

// Over a 128 by 128 window whose top left is pixel (-8, -8): the largest difference between the scan
// converter and the exact area, and the largest distance from the scan converter to FreeType's gray
// rasterizer beyond FreeType's own distance to the exact area. FreeType's byte v is the area in whole
// 256ths (clamped to 255), so it stands for the range [v, v + 1) / 256 in our 255ths; its
// approximation strays up to a few levels from the exact area along long slanted edges.
struct Differences {
    int fromExact = 0;
    int fromFreeType = 0;
};

Differences compareRasterizers(
    FT_Library library, ScanConverter& converter, int32_t& error, const std::vector<testing::Polygon>& polygons)
{
    constexpr int kSize = 128;
    FreeTypeOutline ft(polygons);
    std::vector<uint8_t> theirs(kSize * kSize, 0);
    FT_Bitmap target {};
    target.rows = kSize;
    target.width = kSize;
    target.pitch = kSize;
    target.buffer = theirs.data();
    target.num_grays = 256;
    target.pixel_mode = FT_PIXEL_MODE_GRAY;
    FT_Outline_Translate(&ft.outline, 8 * 64, (kSize - 8) * 64);
    if (FT_Outline_Get_Bitmap(library, &ft.outline, &target))
        return { 256, 256 };

    converter.begin();
    for (const PathElement& e : testing::polygonPath(polygons))
        converter.emit(e);
    converter.finish();
    ScanConverter::Bounds bounds = converter.bitmapBounds(1, 0);
    std::vector<uint8_t> ours(static_cast<size_t>(converter.pixelArea()));
    converter.renderCoverage(ours.data(), ours.size());
    if (error)
        return { 256, 256 };
    Differences worst;
    for (int y = -8; y < kSize - 8; ++y) {
        for (int x = -8; x < kSize - 8; ++x) {
            int v = theirs[static_cast<size_t>((y + 8) * kSize + x + 8)];
            bool inside = x >= bounds.left && x < bounds.right && y >= bounds.top && y < bounds.bottom;
            if (!inside) {
                worst.fromFreeType = std::max(worst.fromFreeType, v > 1 ? v - 1 : 0);
                continue;
            }
            int mine = ours[static_cast<size_t>((y - bounds.top) * (bounds.right - bounds.left) + x - bounds.left)];
            int exact = testing::exactCoverage(polygons, x, y);
            int low = v * 255 / 256;
            int high = std::min(255, ((v + 1) * 255 + 255) / 256);
            auto distance = [&](int c) { return c < low ? low - c : c > high ? c - high : 0; };
            worst.fromExact = std::max(worst.fromExact, std::abs(mine - exact));
            worst.fromFreeType = std::max(worst.fromFreeType, distance(mine) - distance(exact));
        }
    }
    return worst;
}

// On outlines whose contours do not overlap (where they do, the exact area and FreeType's summed
// coverage rightly differ): random triangles, and glyphs at 12, 24 and 72 px.
TEST(FreeTypeRasterizer, GrayCoverageAgreesWithTheExactAreaAndWithFreeType)
{
    FreeTypeLibrary freetype;
    int32_t error = 0;
    ScanConverter converter;
    converter.init(heapFontAllocator(), error);
    std::mt19937 random(12);
    std::uniform_int_distribution<int> coordinate(-5 * 64, 100 * 64);
    for (int shape = 0; shape < 50; ++shape) {
        std::vector<testing::Polygon> triangle(1);
        for (int i = 0; i < 3; ++i)
            triangle[0].push_back({ coordinate(random) / 64.0, coordinate(random) / 64.0 });
        Differences d = compareRasterizers(freetype.library, converter, error, triangle);
        EXPECT_LE(d.fromExact, 1) << "triangle " << shape;
        EXPECT_LE(d.fromFreeType, 1) << "triangle " << shape;
    }

    FT_Face face = nullptr;
    if (FT_New_Face(freetype.library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face) == 0) {
        for (int pixels : { 12, 24, 72 }) {
            FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
            for (const char* c = "Rasterizing glyphs: @&%$#gQ8"; *c; ++c) {
                if (*c == ' ' || FT_Load_Char(face, static_cast<FT_ULong>(*c), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP))
                    continue;
                Differences d
                    = compareRasterizers(freetype.library, converter, error, glyphPolygons(face, 2.3, 2.6 + pixels));
                EXPECT_LE(d.fromExact, 1) << "'" << *c << "' at " << pixels << " px";
                EXPECT_LE(d.fromFreeType, 1) << "'" << *c << "' at " << pixels << " px";
            }
        }
        FT_Done_Face(face);
    }
    converter.finalize();
}

} // namespace
} // namespace tapestry::fonts
