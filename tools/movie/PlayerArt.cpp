#include "tools/movie/PlayerArt.h"

#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFileFormat.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tapestry::moviefile {

namespace {

constexpr int32_t kArtTwips = 20;

struct ArtChild {
    uint16_t id;
    const char* name;
    int32_t x = 0;
    int32_t y = 0;
    // Placed as a mask layer over the children after it, up to this many of them (0: drawn).
    uint16_t clips = 0;
};

struct ArtPoint {
    double x, y;
};

// An icon's picture in one colour, in pixels about the icon's centre: filled polygons (each drawn
// clockwise on the screen; they must not overlap, since overlapping fills cancel), filled discs, and
// strokes (polylines, circles and arcs of a given width, with round ends).
class ArtDrawing {
public:
    struct Polygon {
        std::vector<ArtPoint> points;
    };
    struct Disc {
        ArtPoint centre;
        double radius;
    };
    struct Stroke {
        std::vector<ArtPoint> points;
        double width;
        // A circle of this radius about points[0] instead of the polyline (0: a polyline).
        double circle = 0;
    };

    ArtDrawing& polygon(std::vector<ArtPoint> points)
    {
        m_polygons.push_back({ std::move(points) });
        return *this;
    }
    ArtDrawing& rect(double left, double top, double right, double bottom)
    {
        return polygon({ { left, top }, { right, top }, { right, bottom }, { left, bottom } });
    }
    ArtDrawing& disc(ArtPoint centre, double radius)
    {
        m_discs.push_back({ centre, radius });
        return *this;
    }
    ArtDrawing& line(std::vector<ArtPoint> points, double width)
    {
        m_strokes.push_back({ std::move(points), width });
        return *this;
    }
    ArtDrawing& ring(ArtPoint centre, double radius, double width)
    {
        m_strokes.push_back({ { centre }, width, radius });
        return *this;
    }
    // An arc from angle `from` to `to` (degrees, clockwise on the screen from three o'clock).
    ArtDrawing& arc(ArtPoint centre, double radius, double from, double to, double width)
    {
        return line(arcPoints(centre, radius, from, to), width);
    }

    static std::vector<ArtPoint> arcPoints(ArtPoint centre, double radius, double from, double to)
    {
        const int steps = std::max(2, int(std::ceil(std::abs(to - from) / 15)));
        std::vector<ArtPoint> points;
        for (int i = 0; i <= steps; ++i) {
            const double a = (from + (to - from) * i / steps) * std::numbers::pi / 180;
            points.push_back({ centre.x + radius * std::cos(a), centre.y + radius * std::sin(a) });
        }
        return points;
    }

    const std::vector<Polygon>& polygons() const { return m_polygons; }
    const std::vector<Disc>& discs() const { return m_discs; }
    const std::vector<Stroke>& strokes() const { return m_strokes; }

private:
    std::vector<Polygon> m_polygons;
    std::vector<Disc> m_discs;
    std::vector<Stroke> m_strokes;
};

class ArtWriter {
public:
    ArtWriter(TagList& tags, uint16_t& nextId)
        : m_tags(tags)
        , m_next(nextId)
    {
    }

    // A one-frame sprite holding a w x h rectangle (pixels) centred on its origin.
    uint16_t part(int32_t w, int32_t h, uint32_t argb)
    {
        uint16_t shape = m_next++;
        defineRectangle(m_tags, shape, w * kArtTwips, h * kArtTwips, FillStyle::solid(argb));
        TagList timeline;
        timeline.tag(kPlaceObject2,
            placeObject2Body(
                { .depth = 1, .characterId = shape, .matrix = translation(-w * kArtTwips / 2, -h * kArtTwips / 2) }));
        timeline.showFrame();
        timeline.end();
        return sprite(timeline);
    }

    // A one-frame sprite holding the drawing in the colour, its bounds at least the w x h box about
    // its centre (an icon is measured by its bounds, so a picture smaller than its box keeps the
    // box's size and place).
    uint16_t drawing(const ArtDrawing& d, uint32_t argb, double w, double h)
    {
        uint16_t shape = m_next++;
        defineDrawing(shape, d, argb, w, h);
        TagList timeline;
        timeline.tag(
            kPlaceObject2, placeObject2Body({ .depth = 1, .characterId = shape, .matrix = translation(0, 0) }));
        timeline.showFrame();
        timeline.end();
        return sprite(timeline);
    }

    // A one-frame sprite placing the children (positions in pixels), each under its name.
    uint16_t symbol(const std::vector<ArtChild>& children)
    {
        TagList timeline;
        place(timeline, children);
        timeline.showFrame();
        timeline.end();
        return sprite(timeline);
    }

    // A sprite of `frames` frames that reveals a w x h rectangle from the left, one step a frame,
    // with the children placed above it on its first frame.
    uint16_t reveal(int32_t w, int32_t h, int frames, const std::vector<ArtChild>& children)
    {
        uint16_t shape = m_next++;
        defineRectangle(m_tags, shape, w * kArtTwips, h * kArtTwips, FillStyle::solid(0xFF000000));
        TagList timeline;
        for (int f = 0; f < frames; ++f) {
            MATRIX m;
            m.setFixedIdentity();
            m.setFromDoubles(static_cast<double>(f + 1) / frames, 0, 0, 1, -w * kArtTwips / 2, -h * kArtTwips / 2);
            if (f == 0) {
                timeline.tag(kPlaceObject2, placeObject2Body({ .depth = 1, .characterId = shape, .matrix = m }));
                place(timeline, children, 2);
            } else {
                timeline.tag(kPlaceObject2, placeObject2Body({ .depth = 1, .move = true, .matrix = m }));
            }
            timeline.showFrame();
        }
        timeline.end();
        return sprite(timeline);
    }

    // A label field of the icons that carry one: device font, no text yet.
    uint16_t labelField(int32_t w, int32_t h)
    {
        uint16_t id = m_next++;
        EditTextDefinition field;
        field.id = id;
        field.bounds = SRECT { 0, w * kArtTwips, 0, h * kArtTwips };
        field.flags = 0x1000 | 0x8; // not selectable, read-only
        field.color = 0xFF333333;
        field.initialText = std::string();
        m_tags.tag(kDefineEditText, defineEditTextBody(field));
        return id;
    }

private:
    static int32_t twips(double pixels) { return static_cast<int32_t>(std::lround(pixels * kArtTwips)); }

    // A DefineShape3 of the drawing: one fill, a line style for each stroke width.
    void defineDrawing(uint16_t id, const ArtDrawing& d, uint32_t argb, double w, double h)
    {
        SRECT bounds { twips(-w / 2), twips(w / 2), twips(-h / 2), twips(h / 2) };
        auto cover = [&](double x, double y, double margin) {
            const int32_t left = twips(x - margin), right = twips(x + margin);
            const int32_t top = twips(y - margin), bottom = twips(y + margin);
            bounds = SRECT { std::min(bounds.xmin, left), std::max(bounds.xmax, right), std::min(bounds.ymin, top),
                std::max(bounds.ymax, bottom) };
        };
        std::vector<LineStyle> lines;
        std::vector<uint32_t> lineOf;
        for (const ArtDrawing::Stroke& stroke : d.strokes()) {
            LineStyle style;
            style.width = static_cast<uint16_t>(twips(stroke.width));
            style.argb = argb;
            auto same
                = std::find_if(lines.begin(), lines.end(), [&](const LineStyle& l) { return l.width == style.width; });
            if (same == lines.end()) {
                lines.push_back(style);
                same = lines.end() - 1;
            }
            lineOf.push_back(static_cast<uint32_t>(same - lines.begin()) + 1);
            const double margin = stroke.width / 2 + stroke.circle;
            for (const ArtPoint& p : stroke.points)
                cover(p.x, p.y, margin);
        }
        for (const ArtDrawing::Polygon& polygon : d.polygons()) {
            for (const ArtPoint& p : polygon.points)
                cover(p.x, p.y, 0);
        }
        for (const ArtDrawing::Disc& disc : d.discs())
            cover(disc.centre.x, disc.centre.y, disc.radius);

        TagBody body;
        body.u16(id).rect(bounds);
        ShapeRecords records(body, 3);
        records.styles({ FillStyle::solid(argb) }, lines);
        // Each edge goes from the pen's place in twips to the next point's, so rounding never adds up.
        auto path = [&](const std::vector<ArtPoint>& points, uint32_t fill, uint32_t line, bool close) {
            int32_t x = twips(points[0].x), y = twips(points[0].y);
            records.styleChange({ .moveTo = std::make_pair(x, y), .fill0 = fill, .line = line });
            std::vector<ArtPoint> rest(points.begin() + 1, points.end());
            if (close)
                rest.push_back(points[0]);
            for (const ArtPoint& p : rest) {
                const int32_t nx = twips(p.x), ny = twips(p.y);
                if (nx != x || ny != y)
                    records.straightEdge(nx - x, ny - y);
                x = nx;
                y = ny;
            }
        };
        auto circle = [&](ArtPoint centre, double radius, uint32_t fill, uint32_t line) {
            const int32_t cx = twips(centre.x), cy = twips(centre.y), r = twips(radius);
            records.styleChange({ .moveTo = std::make_pair(cx + r, cy), .fill0 = fill, .line = line });
            records.circleEdges(cx, cy, r);
        };
        for (const ArtDrawing::Polygon& polygon : d.polygons())
            path(polygon.points, 1, 0, true);
        for (const ArtDrawing::Disc& disc : d.discs())
            circle(disc.centre, disc.radius, 1, 0);
        for (size_t i = 0; i < d.strokes().size(); ++i) {
            const ArtDrawing::Stroke& stroke = d.strokes()[i];
            if (stroke.circle > 0)
                circle(stroke.points[0], stroke.circle, 0, lineOf[i]);
            else
                path(stroke.points, 0, lineOf[i], false);
        }
        records.end();
        m_tags.tag(kDefineShape3, body, HeaderForm::Long);
    }

    void place(TagList& timeline, const std::vector<ArtChild>& children, uint16_t firstDepth = 1)
    {
        uint16_t depth = firstDepth;
        for (const ArtChild& c : children) {
            std::optional<uint16_t> clipDepth;
            if (c.clips > 0)
                clipDepth = static_cast<uint16_t>(depth + c.clips);
            timeline.tag(kPlaceObject2,
                placeObject2Body({ .depth = depth++,
                    .characterId = c.id,
                    .matrix = translation(c.x * kArtTwips, c.y * kArtTwips),
                    .name = std::string(c.name),
                    .clipDepth = clipDepth }));
        }
    }

    uint16_t sprite(const TagList& timeline)
    {
        uint16_t id = m_next++;
        m_tags.tag(kDefineSprite, defineSpriteBody(id, timeline), HeaderForm::Long);
        return id;
    }

    TagList& m_tags;
    uint16_t& m_next;
};

struct ArtMark {
    const char* name;
    uint32_t fill;
    bool shadow;
};

// The icons' pictures, each within its box (w x h pixels about the icon's centre: the icon table).

// A chevron pointing right (or left), 10 x 14.
ArtDrawing chevron(double direction)
{
    return ArtDrawing().line({ { -3.5 * direction, -5.5 }, { 3.5 * direction, 0 }, { -3.5 * direction, 5.5 } }, 2.5);
}

// A triangle pointing right, w x h, filled.
ArtDrawing playTriangle(double w, double h)
{
    return ArtDrawing().polygon({ { -w / 2, -h / 2 }, { w / 2, 0 }, { -w / 2, h / 2 } });
}

// A magnifier, 14 x 14: the lens up and left, the handle down to the right.
ArtDrawing magnifier()
{
    return ArtDrawing().ring({ -1.25, -1.25 }, 4.25, 2).line({ { 2.25, 2.25 }, { 5.75, 5.75 } }, 2.5);
}

// A loudspeaker whose right edge is at `right`, and `waves` arcs of sound beyond it (icons 14 high).
ArtDrawing speaker(double right, int waves)
{
    ArtDrawing d;
    d.polygon({ { right - 7.5, -2.5 }, { right - 4.5, -2.5 }, { right, -7 }, { right, 7 }, { right - 4.5, 2.5 },
        { right - 7.5, 2.5 } });
    for (int i = 1; i <= waves; ++i)
        d.arc({ right, 0 }, 3.0 * i, -45, 45, 1.5);
    return d;
}

// A ring with a mark inside, 16 x 16.
ArtDrawing badge() { return ArtDrawing().ring({ 0, 0 }, 7.25, 1.5); }

// The curved arrow of replay, 14 x 14: most of a circle, its head at the upper left pointing on round.
ArtDrawing replayArrow()
{
    ArtDrawing d;
    const double r = 5, from = -60, to = 200;
    d.arc({ 0, 0 }, r, from, to, 2);
    const double a = to * std::numbers::pi / 180;
    const ArtPoint end { r * std::cos(a), r * std::sin(a) };
    const ArtPoint radial { std::cos(a), std::sin(a) }, ahead { -std::sin(a), std::cos(a) };
    d.polygon({ { end.x + radial.x * 3, end.y + radial.y * 3 }, { end.x + ahead.x * 3.5, end.y + ahead.y * 3.5 },
        { end.x - radial.x * 3, end.y - radial.y * 3 } });
    return d;
}

// An eye, 16 x 10: the lids' outline and the pupil.
ArtDrawing eye()
{
    std::vector<ArtPoint> lids;
    for (int i = 0; i <= 8; ++i) {
        const double x = -7.25 + 14.5 * i / 8;
        lids.push_back({ x, -4.25 * (1 - (x / 7.25) * (x / 7.25)) });
    }
    for (int i = 7; i >= 1; --i) {
        const double x = -7.25 + 14.5 * i / 8;
        lids.push_back({ x, 4.25 * (1 - (x / 7.25) * (x / 7.25)) });
    }
    lids.push_back(lids.front());
    return ArtDrawing().line(lids, 1.5).disc({ 0, 0 }, 2.25);
}

// A pin standing on its point, 11 x 16: the round head and the point below it.
ArtDrawing pin()
{
    std::vector<ArtPoint> outline = ArtDrawing::arcPoints({ 0, -2.5 }, 5.5, 150, 390);
    outline.push_back({ 0, 8 });
    return ArtDrawing().polygon(outline);
}

struct ArtIcon {
    const char* name;
    uint32_t colour;
    int32_t w, h;
    ArtDrawing picture;
};

} // namespace

std::vector<std::pair<uint16_t, std::string>> definePlayerArt(TagList& tags, uint16_t& nextId)
{
    ArtWriter art(tags, nextId);
    std::vector<std::pair<uint16_t, std::string>> symbols;

    const ArtMark marks[] = {
        { "anArrowRnd", 0xFFE8412C, true },
        { "anArrowSqr", 0xFFE8412C, true },
        { "anTriangleSm", 0xFFE8412C, true },
        { "anV", 0xFFE8412C, true },
        { "anTriangleLg", 0xFFE8412C, false },
        { "anCheck", 0xFF3FA34D, true },
        { "anX", 0xFFD2302A, true },
    };
    for (const ArtMark& m : marks) {
        std::vector<ArtChild> children;
        if (m.shadow)
            children.push_back({ art.part(30, 30, 0x40000000), "mcShadow", 2, 2 });
        children.push_back({ art.part(30, 30, 0xFF3A3A3A), "mcBorder" });
        children.push_back({ art.part(26, 26, m.fill), "mcFill" });
        // The mark's outline as the mask of its shine: the shine never reaches past the mark, and
        // the mask itself is not drawn.
        children.push_back({ art.part(30, 30, 0xFF000000), "mcMask", 0, 0, 1 });
        children.push_back({ art.part(20, 6, 0x80FFFFFF), "mcShine", 0, -8 });
        symbols.emplace_back(art.symbol(children), m.name);
    }

    symbols.emplace_back(art.reveal(34, 34, 26, {}), "anCheckMask");
    symbols.emplace_back(art.reveal(34, 34, 26, { { art.part(8, 34, 0xFF000000), "mcLeg2" } }), "anXMask");
    symbols.emplace_back(
        art.reveal(8, 34, 18,
            { { art.part(8, 34, 0x40000000), "mcShadow", 2, 2 }, { art.part(8, 34, 0xFF3A3A3A), "mcBorder" },
                { art.part(6, 32, 0xFFD2302A), "mcFill" }, { art.part(8, 34, 0xFF000000), "mcLeg1" } }),
        "maskLeg");

    // Icons with the children the icon sprite colours by name: a cross on a disc, a label on a ringed
    // disc, a check on a disc.
    const ArtDrawing cross = ArtDrawing().line({ { -3, -3 }, { 3, 3 } }, 2).line({ { 3, -3 }, { -3, 3 } }, 2);
    symbols.emplace_back(art.symbol({ { art.drawing(ArtDrawing().disc({ 0, 0 }, 8), 0xFF5A6B7C, 16, 16), "mcBg" },
                             { art.drawing(cross, 0xFFFFFFFF, 8, 2), "mcIcon" } }),
        "icon_close");
    symbols.emplace_back(art.symbol({ { art.drawing(ArtDrawing().disc({ 0, 0 }, 10), 0xFFC3C3C3, 20, 20), "stroke" },
                             { art.drawing(ArtDrawing().disc({ 0, 0 }, 9), 0xFFF6F6F6, 18, 18), "bg" },
                             { art.drawing(ArtDrawing().disc({ 0, 0 }, 6), 0xFF3FA34D, 12, 12), "inner" },
                             { art.labelField(16, 14), "tfText", -8, -7 } }),
        "icon_match_review");
    const ArtDrawing tick = ArtDrawing().line({ { -4, 0 }, { -1.25, 2.75 }, { 4, -2.75 } }, 2);
    symbols.emplace_back(art.symbol({ { art.drawing(ArtDrawing().disc({ 0, 0 }, 9), 0xFF3FA34D, 18, 18), "mcBg" },
                             { art.drawing(tick, 0xFFFFFFFF, 10, 3), "mcStroke" } }),
        "icon_smooth_correct");

    const ArtIcon icons[] = {
        { "icon_check", 0xFF3FA34D, 14, 12, ArtDrawing().line({ { -5.5, 0.5 }, { -1.5, 4.5 }, { 5.5, -4.5 } }, 2.5) },
        { "icon_check_bullet", 0xFF3FA34D, 8, 8, ArtDrawing().line({ { -3, 0.25 }, { -1, 2.5 }, { 3, -2.5 } }, 1.75) },
        // A cross in a ring.
        { "icon_clear", 0xFF8A8A8A, 12, 12,
            ArtDrawing()
                .ring({ 0, 0 }, 5.25, 1.5)
                .line({ { -2, -2 }, { 2, 2 } }, 1.5)
                .line({ { 2, -2 }, { -2, 2 } }, 1.5) },
        // A check in a ring; an exclamation mark in a ring.
        { "icon_complete", 0xFF3FA34D, 16, 16, badge().line({ { -3.5, 0 }, { -1, 2.75 }, { 3.75, -2.5 } }, 2) },
        { "icon_error", 0xFFD2302A, 16, 16, badge().line({ { 0, -4 }, { 0, 1 } }, 2).disc({ 0, 4 }, 1.1) },
        // A funnel.
        { "icon_filter", 0xFF5A6B7C, 14, 12,
            ArtDrawing().polygon({ { -7, -6 }, { 7, -6 }, { 1.5, 0.5 }, { 1.5, 6 }, { -1.5, 4.5 }, { -1.5, 0.5 } }) },
        // Three quarters of a ring.
        { "icon_loader_small", 0xFF5A6B7C, 12, 12, ArtDrawing().arc({ 0, 0 }, 5.25, -90, 180, 1.5) },
        { "icon_loading_spin", 0xFF5A6B7C, 20, 20, ArtDrawing().arc({ 0, 0 }, 8.5, -90, 180, 3) },
        { "icon_marker", 0xFF2C7BE8, 16, 16, pin() },
        { "icon_next", 0xFF5A6B7C, 10, 14, chevron(1) },
        // Two bars; a triangle.
        { "icon_pause", 0xFF5A6B7C, 12, 14, ArtDrawing().rect(-5, -7, -1.5, 7).rect(1.5, -7, 5, 7) },
        { "icon_play", 0xFF5A6B7C, 12, 14, playTriangle(11, 14) },
        // A play triangle in a ring.
        { "icon_play_video", 0xFFFFFFFF, 40, 40,
            ArtDrawing().ring({ 0, 0 }, 18.5, 3).polygon({ { -6, -10 }, { 11, 0 }, { -6, 10 } }) },
        { "icon_prev", 0xFF5A6B7C, 10, 14, chevron(-1) },
        { "icon_replay", 0xFF5A6B7C, 14, 14, replayArrow() },
        // Triangles pointing down and up.
        { "icon_scroll_down", 0xFF5A6B7C, 10, 6, ArtDrawing().polygon({ { -5, -3 }, { 5, -3 }, { 0, 3 } }) },
        { "icon_scroll_up", 0xFF5A6B7C, 10, 6, ArtDrawing().polygon({ { 0, -3 }, { 5, 3 }, { -5, 3 } }) },
        // A magnifier; the zoom badge's has a plus in its lens.
        { "icon_search", 0xFF5A6B7C, 14, 14, magnifier() },
        { "icon_smooth_zoom", 0xFF5A6B7C, 14, 14,
            magnifier()
                .line({ { -3.25, -1.25 }, { 0.75, -1.25 } }, 1.5)
                .line({ { -1.25, -3.25 }, { -1.25, 0.75 } }, 1.5) },
        // A closed node's triangle points right, an open node's down.
        { "icon_tree_closed", 0xFF5A6B7C, 8, 8, ArtDrawing().polygon({ { -3, -4 }, { 4, 0 }, { -3, 4 } }) },
        { "icon_tree_open", 0xFF5A6B7C, 8, 8, ArtDrawing().polygon({ { -4, -3 }, { 4, -3 }, { 0, 4 } }) },
        { "icon_view", 0xFF5A6B7C, 16, 10, eye() },
        // A loudspeaker and two, one, three or no waves.
        { "icon_volume_high", 0xFF5A6B7C, 16, 14, speaker(-0.5, 2) },
        { "icon_volume_low", 0xFF5A6B7C, 12, 14, speaker(1.5, 1) },
        { "icon_volume_max", 0xFF5A6B7C, 18, 14, speaker(-1.5, 3) },
        { "icon_volume_min", 0xFF5A6B7C, 8, 14, speaker(3.5, 0) },
        // The video buttons' two bars and triangle, small enough for the play bar's button.
        { "smooth_video_icon_pause", 0xFFFFFFFF, 24, 24, ArtDrawing().rect(-5, -6, -1.5, 6).rect(1.5, -6, 5, 6) },
        { "smooth_video_icon_play", 0xFFFFFFFF, 24, 24, playTriangle(10, 12) },
    };
    for (const ArtIcon& i : icons)
        symbols.emplace_back(art.drawing(i.picture, i.colour, i.w, i.h), i.name);
    return symbols;
}

} // namespace tapestry::moviefile
