#pragma once

#include "runtime/movie/SObject.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SRECT.h"
#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tapestry::test {

// A version-10 movie of two static texts in a font "Square" whose glyphs 'a', 'b' and 'B' fill the em
// square's upper half: text 10 is "ab" on one line, text 11 "B" over "ab" on a second line. Glyphs are
// 400 twips high and advance 400.
struct TwoStaticTextsMovie {
    static constexpr uint16_t kFont = 1;
    static constexpr uint16_t kFirstText = 10;
    static constexpr uint16_t kSecondText = 11;

    static std::vector<uint8_t> squareGlyph()
    {
        moviefile::TagBody body;
        moviefile::ShapeRecords r(body, 1);
        r.setIndexWidths(1, 0);
        r.edgeBits();
        r.styleChange({ .moveTo = std::make_pair(0, -1024), .fill0 = 1u });
        r.straightEdge(1024, 0);
        r.straightEdge(0, 1024);
        r.straightEdge(-1024, 0);
        r.straightEdge(0, -1024);
        r.end();
        return body.take();
    }

    static std::vector<uint8_t> bytes()
    {
        using namespace moviefile;
        MATRIX identity;
        identity.setFixedIdentity();
        MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
        FontDefinition font;
        font.id = kFont;
        font.flags = 0x80;
        font.name = "Square";
        font.ascent = 1024;
        for (char16_t code : { u'a', u'b', u'B' }) {
            font.glyphShapes.push_back(squareGlyph());
            font.codes.push_back(code);
            font.advances.push_back(1024);
            font.bounds.push_back(SRECT { 0, 1024, -1024, 0 });
        }
        file.tags().tag(kDefineFont2, defineFont2Body(font));
        TextRecord first { kFont, 400, 0xFF000000, 0, 400, { { 0, 400 }, { 1, 400 } } };
        file.tags().tag(11, defineTextBody(kFirstText, SRECT { 0, 2000, 0, 2000 }, identity, { first }, false));
        TextRecord line1 { kFont, 400, 0xFF000000, 0, 400, { { 2, 400 } } };
        TextRecord line2 { std::nullopt, 0, std::nullopt, 0, 1200, { { 0, 400 }, { 1, 400 } } };
        file.tags().tag(11, defineTextBody(kSecondText, SRECT { 0, 2000, 0, 2000 }, identity, { line1, line2 }, false));
        file.tags().end();
        return file.serialize();
    }

    // Takes down the nodes under n, deepest first (n itself stays).
    static void destroyAll(SObject* n)
    {
        while (SObject* child = n->firstChild()) {
            destroyAll(child);
            n->setFirstChild(child->nextSibling());
            child->destroy();
        }
    }
};

} // namespace tapestry::test
