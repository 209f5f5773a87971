// The GPU path's fill tessellation beside the GLU tessellator in the same run: the flattened
// outlines of generated shapes (circles, stars, random polygons) and of 500 Latin glyphs (DejaVuSans,
// loaded with FreeType) triangulated under the even-odd and the non-zero rule, ours through the sweep
// and the monotone triangulation, GLU's through gluTessBeginPolygon over the same polylines.
#include "runtime/render/gpu/FillTessellator.h"

#include <GL/glu.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace tapestry;

using Polyline = std::vector<std::pair<int32_t, int32_t>>;
using Outline = std::vector<Polyline>;

// The first point is not repeated at the end: tessellateOurs() closes the polyline by wrapping its
// index, and GLU closes a contour by itself.
Outline circle(int32_t cx, int32_t cy, int32_t r, int points)
{
    Polyline p;
    for (int i = 0; i < points; ++i) {
        double a = 2 * M_PI * i / points;
        p.push_back({ cx + int32_t(std::lround(r * std::cos(a))), cy + int32_t(std::lround(r * std::sin(a))) });
    }
    return { p };
}

// Joins points about half a turn apart, so the outline crosses itself and the two fill rules give
// different results. With 5 tips the step is 2 and the order is 0, 2, 4, 1, 3. The count must be
// odd to reach all the tips; an even one would alternate between two points.
Outline star(int32_t cx, int32_t cy, int32_t r, int tips)
{
    Polyline p;
    for (int i = 0; i < tips; ++i) {
        double a = 2 * M_PI * (i * (tips / 2)) / tips;
        p.push_back({ cx + int32_t(std::lround(r * std::cos(a))), cy + int32_t(std::lround(r * std::sin(a))) });
    }
    return { p };
}

std::vector<Outline> generatedShapes()
{
    std::vector<Outline> shapes;
    // A fixed seed, so repeated runs of a build work on the same polygons.
    std::mt19937 random(7);
    for (int i = 0; i < 20; ++i) {
        // Sizes grow with the round, from radius 2000 with 64 points to radius 3900 with 216.
        shapes.push_back(circle(0, 0, 2000 + 100 * i, 64 + 8 * i));
        shapes.push_back(star(0, 0, 3000, 5 + 2 * i));
        Polyline polygon;
        std::uniform_int_distribution<int32_t> coordinate(-4000, 4000);
        for (int k = 0; k < 40; ++k)
            polygon.push_back({ coordinate(random), coordinate(random) });
        shapes.push_back({ polygon });
        // Both circles run in the same direction, so the even-odd rule leaves a hole while the
        // winding of 2 in the middle is filled under the non-zero rule.
        Outline ring = circle(0, 0, 3000, 96);
        ring.push_back(circle(0, 0, 1500, 48)[0]);
        shapes.push_back(ring);
    }
    return shapes;
}

// Conics of a FreeType outline flattened into 8 segments each, in 1/64 units.
struct GlyphFlattener {
    Outline outline;
    // End of the previous segment. FreeType passes a curve's control and end points but not its
    // start, so each callback has to leave its end point here.
    FT_Vector last {};
    // Starts a new contour; the other callbacks append to the last one and so depend on this
    // having been called. Returning 0 lets the decomposition go on.
    static int moveTo(const FT_Vector* to, void* user)
    {
        auto* self = static_cast<GlyphFlattener*>(user);
        self->outline.emplace_back();
        self->outline.back().push_back({ int32_t(to->x), int32_t(to->y) });
        self->last = *to;
        return 0;
    }
    static int lineTo(const FT_Vector* to, void* user)
    {
        auto* self = static_cast<GlyphFlattener*>(user);
        self->outline.back().push_back({ int32_t(to->x), int32_t(to->y) });
        self->last = *to;
        return 0;
    }
    static int conicTo(const FT_Vector* control, const FT_Vector* to, void* user)
    {
        auto* self = static_cast<GlyphFlattener*>(user);
        // Starts at 1 because the curve's start is already in the polyline, and ends at t = 1, on
        // the end point. From (0, 0) over (64, 128) to (128, 0), step 4 gives (64, 64).
        for (int i = 1; i <= 8; ++i) {
            double t = i / 8.0, u = 1 - t;
            double x = u * u * double(self->last.x) + 2 * u * t * double(control->x) + t * t * double(to->x);
            double y = u * u * double(self->last.y) + 2 * u * t * double(control->y) + t * t * double(to->y);
            self->outline.back().push_back({ int32_t(std::lround(x)), int32_t(std::lround(y)) });
        }
        self->last = *to;
        return 0;
    }
    // Ignores both control points and draws a straight line to the end. TrueType outlines consist
    // of lines and conics, so the font loaded here does not come this way.
    static int cubicTo(const FT_Vector*, const FT_Vector*, const FT_Vector* to, void* user) { return lineTo(to, user); }
};

// Returns an empty list when FreeType cannot start or the font cannot be opened, which the
// benchmarks report as a skipped run.
std::vector<Outline> latinGlyphs()
{
    std::vector<Outline> glyphs;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library))
        return glyphs;
    if (!FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face)) {
        // 64 * 64 is 64 points in 26.6 fixed point, and at 72 dpi a point is a pixel, so the em is
        // 4096 units. A width of 0 means the same as the height.
        FT_Set_Char_Size(face, 0, 64 * 64, 72, 72);
        FT_Outline_Funcs funcs { GlyphFlattener::moveTo, GlyphFlattener::lineTo, GlyphFlattener::conicTo,
            GlyphFlattener::cubicTo, 0, 0 };
        // The range holds 559 codes, more than the 500 wanted, to make up for those without a
        // glyph or an outline.
        for (FT_ULong code = 0x21; code < 0x250 && glyphs.size() < 500; ++code) {
            FT_UInt index = FT_Get_Char_Index(face, code);
            // Index 0 means that the font has no glyph for this code. The flags ask for the
            // unhinted outline rather than an embedded bitmap.
            if (!index || FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP))
                continue;
            GlyphFlattener flattener;
            // The points are copied out here because the next FT_Load_Glyph reuses the face's
            // glyph slot.
            FT_Outline_Decompose(&face->glyph->outline, &funcs, &flattener);
            if (!flattener.outline.empty())
                glyphs.push_back(std::move(flattener.outline));
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return glyphs;
}

// Both sets are built on the first call, whichever is asked for, and kept until exit. The
// benchmarks call this ahead of their timed loops, so that work is not measured.
const std::vector<Outline>& shapeSet(int64_t which)
{
    static const std::vector<Outline> generated = generatedShapes();
    static const std::vector<Outline> glyphs = latinGlyphs();
    return which == 0 ? generated : glyphs;
}

size_t tessellateOurs(const Outline& outline, bool evenOdd)
{
    std::vector<PathEdge> edges;
    FillTessellator fill(1, evenOdd);
    for (const Polyline& p : outline) {
        for (size_t i = 0; i < p.size(); ++i) {
            PathEdge e
                = PathEdge::line(p[i].first, p[i].second, p[(i + 1) % p.size()].first, p[(i + 1) % p.size()].second);
            // Rounding can put neighbouring points on the same spot; such an edge has no length
            // and is dropped before it gets an index.
            if (e.x0 == e.x1 && e.y0 == e.y1)
                continue;
            e.orient();
            // The index is taken before the push, so it equals the edge's position in the vector.
            // It has 16 bits, which limits an outline to 65,536 edges.
            fill.addEdge(uint16_t(edges.size()));
            edges.push_back(e);
        }
    }
    std::vector<float> vertices;
    // The order matters: flattenEdges() and addCornerVertices() both work on the vertex list that
    // triangulate() then reads.
    fill.sweep(edges);
    FillTessellator::flattenEdges(edges, vertices, 1.0f);
    fill.addCornerVertices(edges, vertices);
    fill.triangulate(edges, vertices);
    return fill.triangles().size() / 3;
}

// State of one GLU polygon, handed to the callbacks as user data. Vertices that GLU creates are
// owned here, each in its own allocation, so their addresses hold while the list grows.
struct GluRun {
    size_t vertices = 0;
    std::vector<std::unique_ptr<GLdouble[]>> combined;
};

void tessBegin(GLenum) { }
void tessVertex(void*, void* user) { ++static_cast<GluRun*>(user)->vertices; }
void tessEnd() { }
// Called where contours cross or points merge. The new vertex must stay valid until the polygon is
// finished, so the run keeps it.
void tessCombine(GLdouble coords[3], void* [4], GLfloat[4], void** out, void* user)
{
    auto* run = static_cast<GluRun*>(user);
    run->combined.emplace_back(new GLdouble[3] { coords[0], coords[1], coords[2] });
    *out = run->combined.back().get();
}

size_t tessellateGlu(GLUtesselator* tess, const Outline& outline, std::vector<GLdouble>& coordinates)
{
    GluRun run;
    coordinates.clear();
    size_t total = 0;
    for (const Polyline& p : outline)
        total += p.size();
    // GLU keeps pointers into this vector until gluTessEndPolygon(), so it must not reallocate
    // while points are added. The ring of 96 + 48 points needs 432 values.
    coordinates.reserve(total * 3);
    gluTessBeginPolygon(tess, &run);
    for (const Polyline& p : outline) {
        gluTessBeginContour(tess);
        for (auto [x, y] : p) {
            coordinates.push_back(x);
            coordinates.push_back(y);
            coordinates.push_back(0);
            GLdouble* v = &coordinates[coordinates.size() - 3];
            // The same pointer serves as the position and as the data that GLU passes back to the
            // vertex callback.
            gluTessVertex(tess, v, v);
        }
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    return run.vertices / 3;
}

void label(benchmark::State& state)
{
    state.SetLabel(std::string(state.range(0) == 0 ? "generated shapes" : "500 Latin glyphs")
        + (state.range(1) ? ", even-odd" : ", non-zero"));
}

void BM_TessellateOurs(benchmark::State& state)
{
    const std::vector<Outline>& set = shapeSet(state.range(0));
    if (set.empty())
        return state.SkipWithError("DejaVuSans is not installed");
    bool evenOdd = state.range(1) != 0;
    size_t triangles = 0;
    for (auto _ : state) {
        // Reset in each iteration, so the counter reports one pass over the set and not the sum of
        // all passes.
        triangles = 0;
        for (const Outline& outline : set)
            triangles += tessellateOurs(outline, evenOdd);
        benchmark::DoNotOptimize(triangles);
    }
    state.counters["triangles"] = double(triangles);
    label(state);
}
// The first argument picks the shape set, the second the rule, with 1 for even-odd: four runs, the
// same as for GLU.
BENCHMARK(BM_TessellateOurs)->ArgsProduct({ { 0, 1 }, { 1, 0 } })->Unit(benchmark::kMillisecond);

void BM_TessellateGlu(benchmark::State& state)
{
    const std::vector<Outline>& set = shapeSet(state.range(0));
    if (set.empty())
        return state.SkipWithError("DejaVuSans is not installed");
    GLUtesselator* tess = gluNewTess();
    using Callback = _GLUfuncptr;
    // The casts switch off type checking, so the signatures must fit by hand: the _DATA variants
    // receive the polygon's user pointer as an extra argument, the plain ones do not.
    gluTessCallback(tess, GLU_TESS_BEGIN, reinterpret_cast<Callback>(tessBegin));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<Callback>(tessVertex));
    gluTessCallback(tess, GLU_TESS_END, reinterpret_cast<Callback>(tessEnd));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<Callback>(tessCombine));
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, state.range(1) ? GLU_TESS_WINDING_ODD : GLU_TESS_WINDING_NONZERO);
    // The outlines lie in the xy plane; giving the normal saves GLU from working it out for each
    // polygon.
    gluTessNormal(tess, 0, 0, 1);
    std::vector<GLdouble> coordinates;
    size_t triangles = 0;
    for (auto _ : state) {
        triangles = 0;
        for (const Outline& outline : set)
            triangles += tessellateGlu(tess, outline, coordinates);
        benchmark::DoNotOptimize(triangles);
    }
    gluDeleteTess(tess);
    state.counters["triangles"] = double(triangles);
    label(state);
}
BENCHMARK(BM_TessellateGlu)->ArgsProduct({ { 0, 1 }, { 1, 0 } })->Unit(benchmark::kMillisecond);

} // namespace
