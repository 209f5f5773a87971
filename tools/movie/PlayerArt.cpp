#include "tools/movie/PlayerArt.h"

#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFileFormat.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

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

struct ArtIcon {
    const char* name;
    uint32_t colour;
    int32_t w, h;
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

    // Icons with the children the icon sprite colours by name.
    symbols.emplace_back(
        art.symbol({ { art.part(16, 16, 0xFF5A6B7C), "mcBg" }, { art.part(8, 2, 0xFFFFFFFF), "mcIcon" } }),
        "icon_close");
    symbols.emplace_back(
        art.symbol({ { art.part(20, 20, 0xFFC3C3C3), "stroke" }, { art.part(18, 18, 0xFFF6F6F6), "bg" },
            { art.part(12, 12, 0xFF3FA34D), "inner" }, { art.labelField(16, 14), "tfText", -8, -7 } }),
        "icon_match_review");
    symbols.emplace_back(
        art.symbol({ { art.part(18, 18, 0xFF3FA34D), "mcBg" }, { art.part(10, 3, 0xFFFFFFFF), "mcStroke" } }),
        "icon_smooth_correct");

    const ArtIcon icons[] = {
        { "icon_check", 0xFF3FA34D, 14, 12 },
        { "icon_check_bullet", 0xFF3FA34D, 8, 8 },
        { "icon_clear", 0xFF8A8A8A, 12, 12 },
        { "icon_complete", 0xFF3FA34D, 16, 16 },
        { "icon_error", 0xFFD2302A, 16, 16 },
        { "icon_filter", 0xFF5A6B7C, 14, 12 },
        { "icon_loader_small", 0xFF5A6B7C, 12, 12 },
        { "icon_loading_spin", 0xFF5A6B7C, 20, 20 },
        { "icon_marker", 0xFF2C7BE8, 16, 16 },
        { "icon_next", 0xFF5A6B7C, 10, 14 },
        { "icon_pause", 0xFF5A6B7C, 12, 14 },
        { "icon_play", 0xFF5A6B7C, 12, 14 },
        { "icon_play_video", 0xFFFFFFFF, 40, 40 },
        { "icon_prev", 0xFF5A6B7C, 10, 14 },
        { "icon_replay", 0xFF5A6B7C, 14, 14 },
        { "icon_scroll_down", 0xFF5A6B7C, 10, 6 },
        { "icon_scroll_up", 0xFF5A6B7C, 10, 6 },
        { "icon_search", 0xFF5A6B7C, 14, 14 },
        { "icon_smooth_zoom", 0xFF5A6B7C, 14, 14 },
        { "icon_tree_closed", 0xFF5A6B7C, 8, 8 },
        { "icon_tree_open", 0xFF5A6B7C, 8, 8 },
        { "icon_view", 0xFF5A6B7C, 16, 10 },
        { "icon_volume_high", 0xFF5A6B7C, 16, 14 },
        { "icon_volume_low", 0xFF5A6B7C, 12, 14 },
        { "icon_volume_max", 0xFF5A6B7C, 18, 14 },
        { "icon_volume_min", 0xFF5A6B7C, 8, 14 },
        { "smooth_video_icon_pause", 0xFFFFFFFF, 24, 24 },
        { "smooth_video_icon_play", 0xFFFFFFFF, 24, 24 },
    };
    for (const ArtIcon& i : icons)
        symbols.emplace_back(art.part(i.w, i.h, i.colour), i.name);
    return symbols;
}

} // namespace tapestry::moviefile
