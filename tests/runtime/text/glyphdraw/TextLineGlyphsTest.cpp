/*
 * Checks how the glyph commands of a text line become runs of positioned glyphs, and how a run's
 * drawing path and matrices are chosen. A Line replays a scripted command stream into a
 * TextLineGlyphBatch, which turns pen-relative offsets into absolute positions and hands finished
 * runs to a Runs sink, whose records the tests compare. Faces supplies two faces made from the
 * same font bytes and has to stay in scope while descriptors point at them. The last two tests
 * need no font and call the path and matrix functions directly.
 */
#include "runtime/text/glyphdraw/TextLineGlyphs.h"

#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/MemoryFontSource.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

namespace tapestry {
namespace {

using fonts::FontFace;
using fonts::FontSource;

// DejaVu Sans opened twice: as a font image of the movie (embedded) and as an installed font.
class Faces {
public:
    Faces()
    {
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        // If the file did not open, the iterator is at its end at once and m_bytes stays empty
        // without an error here.
        m_bytes.assign(std::istreambuf_iterator<char>(in), {});
        // The two faces differ only in the kind of their source, which is what the test of device
        // and embedded modes relies on.
        embedded = open(FontSource::kMemory, m_embeddedSource);
        system = open(FontSource::kPlatform, m_systemSource);
    }
    ~Faces()
    {
        FontFace::close(embedded);
        FontFace::close(system);
        // The sources go after the faces opened on them; one that could not be made is null and is
        // skipped.
        for (fonts::MemoryFontSource* s : { m_embeddedSource, m_systemSource }) {
            if (s)
                s->release();
        }
    }
    FontFace* embedded = nullptr;
    FontFace* system = nullptr;

private:
    FontFace* open(FontSource::Kind kind, fonts::MemoryFontSource*& source)
    {
        int32_t error = 0;
        source = fonts::createMemoryFontSource(
            fonts::heapFontAllocator(), error, m_bytes.data(), static_cast<uint32_t>(m_bytes.size()), kind);
        return source ? FontFace::open(fonts::heapFontAllocator(), error, source, 0) : nullptr;
    }
    // The font image outlasts both sources, because the destructor body releases them before this
    // member is destroyed.
    std::vector<uint8_t> m_bytes;
    fonts::MemoryFontSource* m_embeddedSource = nullptr;
    fonts::MemoryFontSource* m_systemSource = nullptr;
};

// A line whose command stream is a function of the test.
struct Line final : TextLineGlyphSource {
    std::function<void(TextLineCommandHandler&)> commands;
    int32_t rotation = 0;
    int32_t device = 0;
    int32_t embedded = 0;
    bool allToNodes = false;
    void replayCommands(TextLineCommandHandler& handler) const override { commands(handler); }
    int32_t lineRotation() const override { return rotation; }
    int32_t deviceGlyphCount() const override { return device; }
    int32_t embeddedGlyphCount() const override { return embedded; }
    bool allGlyphsToNodes() const override { return allToNodes; }
};

// Keeps a copy of each run in the order of arrival, with its items flattened to integer triples so
// that expected runs can be written as plain nested lists.
struct Runs final : TextLineRunSink {
    struct Run {
        GlyphRunDescriptor descriptor;
        int32_t rotation;
        std::vector<std::vector<int32_t>> items; // x, y, glyph
    };
    std::vector<Run> runs;
    void drawRun(const GlyphRunDescriptor& run, int32_t rotation, const TextLineItem* items, int32_t count) override
    {
        Run r { run, rotation, {} };
        for (int32_t i = 0; i < count; ++i)
            r.items.push_back({ items[i].x, items[i].y, static_cast<int32_t>(items[i].glyph) });
        runs.push_back(r);
    }
};

TEST(TextLineGlyphs, ItemsLiveInTheBatchUpToFiftyAndRunsSplitOnAnyAttribute)
{
    Faces faces;
    ASSERT_NE(faces.embedded, nullptr);
    // Sizes count 2048 to the pixel, so this is a 12-pixel run.
    GlyphRunDescriptor red { faces.embedded, 12 * 2048, 0xFFFF0000, false, false, 0, 0 };
    GlyphRunDescriptor blue = red;
    blue.colour = 0xFF0000FF;

    Runs sink;
    Line line;
    line.commands = [&](TextLineCommandHandler& h) {
        for (int32_t i = 0; i < 3; ++i)
            h.glyph(red, 10 + i, i * 100, 0);
        h.glyph(blue, 20, 300, 5);
        h.glyph(blue, 21, 400, 5);
    };
    TextLineGlyphBatch fifty(line, TextLineGlyphBatch::kAllGlyphs, sink);
    // The stream sends only five glyphs; the capacity follows the count passed here, so 50 and 51
    // probe the two sides of the limit for items held inside the batch.
    fifty.replay(50, 1000, 2000);
    EXPECT_FALSE(fifty.heapItems());
    EXPECT_EQ(fifty.capacity(), 50);
    ASSERT_EQ(sink.runs.size(), 2u); // two colours of one face and size: two runs
    EXPECT_EQ(sink.runs[0].items,
        (std::vector<std::vector<int32_t>> { { 1000, 2000, 10 }, { 1100, 2000, 11 }, { 1200, 2000, 12 } }));
    EXPECT_EQ(sink.runs[1].descriptor.colour, 0xFF0000FFu);
    // The replay origin is added to each offset: 1000 + 400 and 2000 + 5 for glyph 21.
    EXPECT_EQ(sink.runs[1].items[1], (std::vector<int32_t> { 1400, 2005, 21 }));

    TextLineGlyphBatch fiftyOne(line, TextLineGlyphBatch::kAllGlyphs, sink);
    fiftyOne.replay(51, 0, 0);
    EXPECT_TRUE(fiftyOne.heapItems());
    EXPECT_EQ(fiftyOne.capacity(), 51);

    // Nothing is expected: nothing is replayed.
    sink.runs.clear();
    TextLineGlyphBatch none(line, TextLineGlyphBatch::kAllGlyphs, sink);
    none.replay(0, 0, 0);
    EXPECT_TRUE(sink.runs.empty());
}

TEST(TextLineGlyphs, OriginsTurnThePenAndRestoreBringsItBack)
{
    Faces faces;
    GlyphRunDescriptor run { faces.embedded, 12 * 2048, 0xFF000000, false, false, 0, 0 };
    Runs sink;
    Line line;
    line.rotation = 1;
    line.commands = [&](TextLineCommandHandler& h) {
        h.glyph(run, 1, 10, 2); // rotation 1: (x - dy, y + dx)
        h.origin(100, 0, 1); // the pen moves along the rotated axis, then turns to rotation 2
        h.glyph(run, 2, 10, 2); // rotation 2: (x - dx, y - dy)
        h.restore();
        h.glyph(run, 3, 10, 2);
    };
    TextLineGlyphBatch batch(line, TextLineGlyphBatch::kAllGlyphs, sink);
    // With the pen at (0, 0), glyph 1 lands at (0 - 2, 0 + 10). The origin command moves the pen
    // to (0, 100), so glyph 2 lands at (0 - 10, 100 - 2). After the restore glyph 3 gets the same
    // position as glyph 1, but it arrives in the second run, behind glyph 2.
    batch.replay(3, 0, 0);
    ASSERT_EQ(sink.runs.size(), 2u);
    EXPECT_EQ(sink.runs[0].rotation, 1);
    EXPECT_EQ(sink.runs[0].items[0], (std::vector<int32_t> { -2, 10, 1 }));
    EXPECT_EQ(sink.runs[1].items[0], (std::vector<int32_t> { -10, 98, 2 }));
    EXPECT_EQ(sink.runs[1].items[1], (std::vector<int32_t> { -2, 10, 3 }));

    int32_t x = 5, y = 7;
    // Rotation 3 adds (dy, -dx) to the point: 5 + 2 = 7 and 7 - 1 = 6. Quarter turns combine
    // modulo 4, so 3 + 2 gives 1.
    rotateOffset(3, x, y, 1, 2);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 6);
    EXPECT_EQ(combineQuarterRotations(3, 2), 1);
}

TEST(TextLineGlyphs, ModesChooseDeviceOrEmbeddedFaces)
{
    Faces faces;
    ASSERT_NE(faces.system, nullptr);
    GlyphRunDescriptor embedded { faces.embedded, 12 * 2048, 0xFF000000, false, false, 0, 0 };
    GlyphRunDescriptor device = embedded;
    device.face = faces.system;
    Line line;
    // The counts agree with the stream below: glyphs 1 and 3 use the installed face, glyph 2 the
    // embedded one.
    line.device = 2;
    line.embedded = 1;
    line.commands = [&](TextLineCommandHandler& h) {
        h.glyph(device, 1, 0, 0);
        h.glyph(embedded, 2, 10, 0);
        h.glyph(device, 3, 20, 0);
    };
    auto faceList = [](const Runs& sink) {
        std::vector<const FontFace*> list;
        for (const Runs::Run& run : sink.runs)
            list.push_back(run.descriptor.face);
        return list;
    };
    Runs deviceRuns;
    TextLineGlyphBatch::drawDeviceGlyphs(line, deviceRuns, 0, 0);
    // The two device glyphs share one descriptor, yet they come as two runs, since the embedded
    // glyph stands between them in the stream.
    EXPECT_EQ(faceList(deviceRuns), (std::vector<const FontFace*> { faces.system, faces.system }));
    Runs nodeRuns;
    TextLineGlyphBatch::buildGlyphNodes(line, nodeRuns, 0, 0);
    EXPECT_EQ(faceList(nodeRuns), (std::vector<const FontFace*> { faces.embedded }));
    // A line that sends every glyph to nodes draws nothing through the device.
    line.allToNodes = true;
    Runs none;
    TextLineGlyphBatch::drawDeviceGlyphs(line, none, 0, 0);
    EXPECT_TRUE(none.runs.empty());
    Runs all;
    TextLineGlyphBatch::buildGlyphNodes(line, all, 0, 0);
    // Nodes now take all three glyphs, and the face changes at each one, hence three runs.
    EXPECT_EQ(all.runs.size(), 3u);
}

TEST(TextLineGlyphs, PathsByFlagsAndSize)
{
    // Twips to sub-pixels at supersampling 4: 0.2 sub-pixels per twip, one pixel per 20 twips.
    GlyphRunContext plain;
    plain.a = plain.d = 0.2f;
    plain.supersample = 4;
    // The face is null, so these choices rest on size, outline flag, rotation and context alone.
    auto run = [](int32_t pixels, bool outline = false, int32_t rotation = 0) {
        return GlyphRunDescriptor { nullptr, pixels * 2048, 0xFF000000, false, outline, 0, rotation };
    };
    // Each further context changes one field of the one it is copied from, so a different path for
    // the same run has a single cause.
    GlyphRunContext advanced = plain;
    advanced.advanced = true;
    GlyphRunContext special = advanced;
    special.specialDrawing = true;
    GlyphRunContext gpu = plain;
    gpu.gpu = true;
    // At d = 0.6 a twip is 0.6 / 4 = 0.15 pixels tall, so a 40-pixel run of 800 twips becomes 120
    // pixels tall, above the 100 that the distance field still accepts. A quarter turn lays that
    // height along the x axis, where 800 twips make 40 pixels.
    GlyphRunContext stretched = advanced; // three times as tall as wide
    stretched.d = 0.6f;
    // A zero d makes the matrix impossible to invert, and even a small run then goes to outlines.
    GlyphRunContext singular = advanced;
    singular.d = 0;
    struct Case {
        GlyphRunDescriptor run;
        const GlyphRunContext* context;
        GlyphRunPath path;
    } cases[] = {
        { run(150), &plain, GlyphRunPath::kOutlines }, // 150 pixels without the advanced flag
        { run(100), &plain, GlyphRunPath::kScanConverted },
        { run(24), &advanced, GlyphRunPath::kDistanceField },
        { run(100), &advanced, GlyphRunPath::kDistanceField }, // 2,000 twips at one pixel per 20
        { run(101), &advanced, GlyphRunPath::kOutlines },
        { run(24), &special, GlyphRunPath::kOutlines },
        { run(24, true), &plain, GlyphRunPath::kOutlines },
        { run(24, true), &gpu, GlyphRunPath::kScanConverted },
        { run(40), &stretched, GlyphRunPath::kOutlines }, // 40 pixels wide, 120 tall
        { run(40, false, 1), &stretched, GlyphRunPath::kDistanceField }, // turned: its height is the width
        { run(24), &singular, GlyphRunPath::kOutlines },
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseGlyphRunPath(c.run, *c.context), c.path) << c.run.size / 2048 << " " << c.run.rotation;
}

TEST(TextLineGlyphs, MatricesByRotation)
{
    // 20 pixels with synthetic italic: e = 20, f = 4.
    GlyphRunMatrices upright = glyphRunMatrices(20 * 2048, 0, true);
    // The slant f is a fifth of the size e. The position matrix holds the same values divided by
    // 1024, with the sign of the slant reversed.
    EXPECT_FLOAT_EQ(upright.glyph[0], 20.0f);
    EXPECT_FLOAT_EQ(upright.glyph[2], 4.0f);
    EXPECT_FLOAT_EQ(upright.position[0], 20.0f / 1024);
    EXPECT_FLOAT_EQ(upright.position[2], -4.0f / 1024);
    // A size of 2048 is one pixel, so the entries show the bare signs of the quarter turn; they
    // are whole numbers and can be compared exactly.
    GlyphRunMatrices turned = glyphRunMatrices(2048, 1, false);
    const float orientation[4] = { 0, -1, -1, 0 };
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(turned.orientation[i], orientation[i]);
    EXPECT_FLOAT_EQ(turned.glyph[1], 1.0f);
    EXPECT_FLOAT_EQ(turned.glyph[2], -1.0f);
    EXPECT_FLOAT_EQ(glyphRunMatrices(2048, 3, false).position[1], 1.0f / 1024);
}

} // namespace
} // namespace tapestry
