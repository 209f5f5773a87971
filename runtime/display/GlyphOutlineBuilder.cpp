/*
 * Turns one glyph of a font into move, line and curve commands on a common em, and computes the
 * hash that identifies a font in cache keys. Both builders first drop the previous result, then
 * fill the command list and let finish publish it, so a failed build leaves no outline. The
 * published outline points into the builder's own list and is valid only until the next build,
 * release or destruction. Lookups in the font data tell a missing glyph, which is a plain failure,
 * from malformed data, which makes the caller ask the host to abort.
 */
#include "runtime/display/GlyphOutlineBuilder.h"

#include "runtime/fonts/FontEngine.h"
#include "runtime/movie/FontCharacter.h"
#include "runtime/movie/FontTags.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ShapeParser.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/render/raster/RasterHost.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

namespace tapestry {

namespace {

// The first two are tested in the font's own flags and select 4-byte offsets and 2-byte codes. The
// third belongs to the separate flag byte inside the font info block.
constexpr uint8_t kOutlineWideOffsets = 0x08;
constexpr uint8_t kOutlineWideCodes = 0x04;
constexpr uint8_t kOutlineInfoWideCodes = 0x01;
constexpr float kEmSize = 1024.0f;
constexpr int64_t kMaxOutlineCommands = 214748364;

// Bytes are joined low byte first, so the data needs no alignment and the host's byte order does
// not matter: 34 12 in hex reads as 0x1234.
uint32_t readOutlineU16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }
uint32_t readOutlineU32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

enum class Read { kOk, kMissing, kMalformed };

// Entry i of the glyph offset table: a 32-bit value with its top bit set, or one beyond the data, is
// malformed.
Read offsetEntry(const FontCharacterData& font, const uint8_t* glyphs, int64_t index, uint32_t& out)
{
    int64_t size = (font.flags & kOutlineWideOffsets) ? 4 : 2;
    int64_t at = index * size;
    // The whole entry must lie inside the data before it is read. The index may equal the glyph
    // count, since the entry after the last glyph is read this way too.
    if (at + size > font.glyphDataLength)
        return Read::kMalformed;
    out = size == 4 ? readOutlineU32(glyphs + at) : readOutlineU16(glyphs + at);
    // An offset equal to the data length passes, as it can mark the end of the shapes.
    if ((out & 0x80000000u) || out > static_cast<uint32_t>(font.glyphDataLength))
        return Read::kMalformed;
    return Read::kOk;
}

// The glyph index of a character code: from the code table after the shapes, or for a DefineFont
// font from its DefineFontInfo.
Read glyphIndexOf(
    SCharacter* character, const FontCharacterData& font, const uint8_t* glyphs, uint16_t code, int32_t& index)
{
    if (character->tagCode == kDefineFont) {
        const uint8_t* info = fontInfoData(character);
        if (!info || font.infoLength < 2 || font.glyphDataLength < 2)
            return Read::kMissing;
        // A DefineFont stores no count. Its first offset points just past the offset table of
        // 2-byte entries, so a first offset of 20 means 10 glyphs.
        int32_t count = static_cast<int32_t>(readOutlineU16(glyphs) / 2);
        // Skips the length byte and the font name: with a name of 5 bytes the flag byte is at 6.
        int32_t at = 1 + info[0];
        if (at >= font.infoLength)
            return Read::kMalformed;
        uint8_t flags = info[at++];
        // DefineFontInfo2 has a language byte between the flags and the codes. Reading it as a
        // code would shift each glyph index by one.
        if (font.infoTagCode == kDefineFontInfo2 && character->owner && character->owner->getVersion() > 5)
            ++at;
        int32_t codeSize = (flags & kOutlineInfoWideCodes) ? 2 : 1;
        // The position of a code in the table is its glyph index, and the first match wins. The
        // scan ends at the glyph count or at the end of the info, whichever comes first.
        for (int32_t i = 0; i < count && at + codeSize <= font.infoLength; ++i, at += codeSize) {
            if ((codeSize == 2 ? readOutlineU16(info + at) : info[at]) == code) {
                index = i;
                return Read::kOk;
            }
        }
        return Read::kMissing;
    }
    uint32_t table = 0;
    // The entry after the last glyph offset holds the position of the code table.
    if (Read r = offsetEntry(font, glyphs, font.glyphCount, table); r != Read::kOk)
        return r;
    int64_t codeSize = (font.flags & kOutlineWideCodes) ? 2 : 1;
    for (int32_t i = 0; i < font.glyphCount; ++i) {
        // Code i belongs to glyph i: with the table at 500 and 2-byte codes, the code of glyph 3
        // is at 506.
        int64_t at = table + i * codeSize;
        // A table cut short ends the search as missing, not as malformed, so the movie goes on.
        if (at + codeSize > font.glyphDataLength)
            break;
        if ((codeSize == 2 ? readOutlineU16(glyphs + at) : glyphs[at]) == code) {
            index = i;
            return Read::kOk;
        }
    }
    return Read::kMissing;
}

// Starts at 1 because fontContentHash treats 0 as not computed yet.
std::atomic<uint32_t> g_nextFaceIdentity { 1 };

} // namespace

GlyphOutlineBuilder::GlyphOutlineBuilder(Crisp* crisp, SCharacter* font, uint16_t glyphCode)
    : m_crisp(crisp)
    , m_font(font)
    , m_glyphCode(glyphCode)
{
}

GlyphOutlineBuilder::~GlyphOutlineBuilder() { releaseOutline(); }

// The outline is reset together with the list because it holds a pointer into it. Shrinking asks
// for the memory to be given back, which clear alone does not do.
void GlyphOutlineBuilder::releaseOutline()
{
    m_commands.clear();
    m_commands.shrink_to_fit();
    m_outline = CrispOutline {};
    m_built = false;
    m_moveCount = 0;
}

void GlyphOutlineBuilder::finish(float minX, float minY, float maxX, float maxY)
{
    m_outline = CrispOutline {};
    m_outline.kind = kCrispFilled;
    m_outline.strokeWidth = 0;
    m_outline.minX = minX;
    m_outline.minY = minY;
    m_outline.maxX = maxX;
    m_outline.maxY = maxY;
    m_outline.emSize = kEmSize;
    m_outline.charCode = m_glyphCode;
    m_outline.commandCount = static_cast<uint32_t>(m_commands.size());
    // Taken once the list is complete; a later push_back could move the storage and leave this
    // pointer dangling.
    m_outline.commands = m_commands.data();
    m_built = true;
}

bool GlyphOutlineBuilder::fromShapeGlyph(RasterHost& host)
{
    releaseOutline();
    FontCharacterData* font = fontData(m_font);
    const uint8_t* glyphs = fontGlyphData(m_font);
    const uint8_t* data = m_font ? m_font->address(0) : nullptr;
    if (!font || !glyphs || !data || m_font->tagCode == kDefineFont4)
        return false;
    int32_t index = 0;
    uint32_t offset = 0;
    Read found = glyphIndexOf(m_font, *font, glyphs, m_glyphCode, index);
    // The glyph's offset is looked up only after the code was found, and a bad offset is handled
    // like any other malformed entry.
    if (found == Read::kOk)
        found = offsetEntry(*font, glyphs, index, offset);
    if (found != Read::kOk) {
        if (found == Read::kMalformed)
            host.requestAbort();
        return false;
    }

    MATRIX identity;
    identity.setFixedIdentity();
    // Glyph offsets count from the start of the glyph data, so its position in the tag data is
    // added to both the start and the end limit.
    ShapeParser parser(&host, m_font->owner, nullptr, data, font->glyphPosition + static_cast<int32_t>(offset),
        font->glyphPosition + font->glyphDataLength, identity);
    // Glyphs name fill 1 of a table they do not have; the styles do not matter here.
    parser.lenientIndices = true;
    // A glyph shape opens with the bit widths of its style indices, and the records after them
    // cannot be read without these.
    parser.readIndexWidths();

    // DefineFont3 coordinates are 20 times finer, so 20480 there and 1024 in the older fonts both
    // give 1024.
    const float divisor = m_font->tagCode == kDefineFont3 ? 20.0f : 1.0f;
    auto point = [divisor](int32_t v) { return static_cast<float>(v) / divisor; };
    // The box starts inside out so that the first point sets all sides. It stays in shape units
    // and is grown by edges alone, so a move that draws nothing does not widen it.
    int32_t boxMinX = std::numeric_limits<int32_t>::max();
    int32_t boxMinY = boxMinX;
    int32_t boxMaxX = std::numeric_limits<int32_t>::min();
    int32_t boxMaxY = boxMaxX;
    auto grow = [&](const SPOINT& p) {
        boxMinX = std::min(boxMinX, p.x);
        boxMinY = std::min(boxMinY, p.y);
        boxMaxX = std::max(boxMaxX, p.x);
        boxMaxY = std::max(boxMaxY, p.y);
    };
    bool pending = false;
    SPOINT remembered { 0, 0 };
    for (;;) {
        ShapeEdge edge {};
        int32_t flags = parser.readShapeRecord(edge, nullptr);
        // Tested before the record is used, so an edge read past the end of the data never reaches
        // the outline.
        if (parser.overrun()) {
            releaseOutline();
            host.requestAbort();
            return false;
        }
        if (flags == ShapeParser::kEndRecord)
            break;
        if (flags == 0) {
            CrispCommand c {};
            c.kind = edge.isLine ? kCrispLineTo : kCrispCurveTo;
            c.x = point(edge.end.x);
            // Shape coordinates have y growing downward, hence the sign change on each y.
            c.y = -point(edge.end.y);
            if (!edge.isLine) {
                c.cx = point(edge.control.x);
                c.cy = -point(edge.control.y);
            }
            m_commands.push_back(c);
            grow(edge.anchor);
            grow(edge.end);
            // The control point counts too, so the box surely holds the curve but may be larger
            // than it.
            if (!edge.isLine)
                grow(edge.control);
            continue;
        }
        // A style change: a move to the pen, unless it returns to where the last one started.
        SPOINT pen = parser.pen();
        // Before any move the parser has no pen position, and the glyph starts at the origin.
        if (pen.x == ShapeParser::kNoPen && pen.y == ShapeParser::kNoPen)
            pen = { 0, 0 };
        bool wasPending = pending;
        // A contour that starts at (100, 0) and is back there at the next style change gets no
        // second move. The skipped change clears pending, so the one after it adds a move and
        // becomes the new remembered point.
        if (pending && pen.x == remembered.x) {
            pending = false;
            if (pen.y == remembered.y)
                continue;
        }
        CrispCommand c {};
        c.kind = kCrispMoveTo;
        c.x = point(pen.x);
        c.y = -point(pen.y);
        m_commands.push_back(c);
        ++m_moveCount;
        if (!wasPending)
            remembered = pen;
        pending = true;
    }
    // A lone move draws nothing, so a blank glyph such as a space fails here without an abort.
    if (m_commands.size() < 2) {
        releaseOutline();
        return false;
    }
    // Negating y swaps its limits: shape values from -700 to 10 become a minimum of -10 and a
    // maximum of 700.
    finish(point(boxMinX), -point(boxMaxY), point(boxMaxX), -point(boxMinY));
    return true;
}

bool GlyphOutlineBuilder::fromFontFace(float resolution)
{
    releaseOutline();
    // Written as a negated comparison so that a NaN resolution is refused along with zero and
    // negative ones.
    if (!m_font || !fontData(m_font) || !(resolution > 0))
        return false;
    uint16_t glyph = m_font->glyphIndex(m_glyphCode);
    if (glyph == SCharacter::kNoGlyph)
        return false;
    // Held until the return, because the engine leaves its commands in the font's shared data and
    // the loop below reads them there.
    std::lock_guard<std::recursive_mutex> guard(fontEngineLock());
    MATRIX scale;
    scale.setFixedIdentity();
    // The scale is 16.16 fixed point: a resolution of 12.5 becomes 819200.
    int32_t fixed = static_cast<int32_t>(std::lround(static_cast<double>(resolution) * 65536.0));
    scale.setScaleFixed(fixed, fixed);
    if (!m_font->loadGlyphOutline(glyph, scale))
        return false;
    const std::vector<int32_t>& in = fontData(m_font)->outline.commands;
    // The engine's y axis points up and the load negates it; negating again gives y up.
    const float f = kEmSize / resolution / 65536.0f;
    float minX = std::numeric_limits<float>::max();
    float minY = minX;
    float maxX = std::numeric_limits<float>::lowest();
    float maxY = maxX;
    auto x = [&](int32_t v) { return static_cast<float>(v) * f; };
    auto y = [&](int32_t v) { return -static_cast<float>(v) * f; };
    auto grow = [&](float px, float py) {
        minX = std::min(minX, px);
        minY = std::min(minY, py);
        maxX = std::max(maxX, px);
        maxY = std::max(maxY, py);
    };
    size_t at = 0;
    while (at < in.size()) {
        int32_t command = in[at];
        size_t operands = command == GlyphOutline::kQuadratic                  ? 4
            : command == GlyphOutline::kMove || command == GlyphOutline::kLine ? 2
                                                                               : 0;
        if (!operands) {
            // Not expected: quadratic outlines were asked for. One word is skipped.
            ++at;
            continue;
        }
        // A command whose operands run past the end is dropped and ends the loop; what was read
        // before it is kept.
        if (at + operands >= in.size())
            break;
        CrispCommand c {};
        if (command == GlyphOutline::kQuadratic) {
            c.kind = kCrispCurveTo;
            c.cx = x(in[at + 1]);
            c.cy = y(in[at + 2]);
            c.x = x(in[at + 3]);
            c.y = y(in[at + 4]);
            grow(c.cx, c.cy);
        } else {
            c.kind = command == GlyphOutline::kMove ? kCrispMoveTo : kCrispLineTo;
            c.x = x(in[at + 1]);
            c.y = y(in[at + 2]);
            m_moveCount += command == GlyphOutline::kMove;
        }
        grow(c.x, c.y);
        if (static_cast<int64_t>(m_commands.size()) >= kMaxOutlineCommands)
            mvmplus::fatalStop("glyph outline larger than the allocation limit");
        m_commands.push_back(c);
        // Steps over the command word and its operands, which is five words for a curve and three
        // for a move or line.
        at += 1 + operands;
    }
    if (m_commands.empty()) {
        releaseOutline();
        return false;
    }
    finish(minX, minY, maxX, maxY);
    return true;
}

void GlyphOutlineBuilder::attachAlignZones(SCharacter* font, CrispOutline& outline)
{
    // Cleared first, so that each early return leaves a zeroed block and no zones of an earlier
    // glyph.
    std::memset(outline.alignment, 0, sizeof(outline.alignment));
    FontCharacterData* data = fontData(font);
    if (!data || !data->alignZones)
        return;
    // The lookup uses the character code in the outline, so the outline must have been filled in
    // before.
    const AlignZoneRecord* record = data->alignZones->find(outline.charCode);
    if (!record)
        return;
    std::memcpy(outline.alignment, &record->zoneData0, 4);
    std::memcpy(outline.alignment + 4, &record->zoneData1, 4);
    outline.alignment[8] = record->mask;
}

uint32_t superFastHash(const uint8_t* data, size_t length)
{
    if (!data || !length)
        return 0;
    uint32_t hash = static_cast<uint32_t>(length);
    size_t remainder = length & 3;
    for (size_t n = length >> 2; n > 0; --n) {
        hash += readOutlineU16(data);
        uint32_t tmp = (readOutlineU16(data + 2) << 11) ^ hash;
        hash = (hash << 16) ^ tmp;
        data += 4;
        hash += hash >> 11;
    }
    switch (remainder) {
    case 3:
        hash += readOutlineU16(data);
        hash ^= hash << 16;
        // The odd last byte is sign-extended, so 0x80 enters as 0xFFFFFF80. Reading it as unsigned
        // would change the hash of data ending in such a byte.
        hash ^= static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(data[2]))) << 18;
        hash += hash >> 11;
        break;
    case 2:
        hash += readOutlineU16(data);
        hash ^= hash << 11;
        hash += hash >> 17;
        break;
    case 1:
        hash += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(data[0])));
        hash ^= hash << 10;
        hash += hash >> 1;
        break;
    default:
        break;
    }
    hash ^= hash << 3;
    hash += hash >> 5;
    hash ^= hash << 2;
    hash += hash >> 15;
    hash ^= hash << 10;
    return hash;
}

uint32_t fontContentHash(SCharacter* character, RasterHost& host)
{
    FontCharacterData* font = fontData(character);
    if (!font)
        return 0;
    // Zero doubles as the mark for not computed, so a font whose hash comes out as 0 is worked out
    // again on each call.
    if (font->contentHash)
        return font->contentHash;
    uint32_t hash = 0;
    if (character->tagCode == kDefineFont4) {
        // A negative file length is raised to 0, since the cast to size_t would turn it into a
        // huge one.
        if (const uint8_t* file = font4File(character))
            hash = superFastHash(file, static_cast<size_t>(std::max(font->fontFileLength, 0)));
        else if (font->engineFont)
            // A font made from an engine face: the face's own identity, unique in the process.
            hash = g_nextFaceIdentity.fetch_add(1, std::memory_order_relaxed);
    } else if (const uint8_t* glyphs = fontGlyphData(character)) {
        int64_t count = character->tagCode == kDefineFont
            ? (font->glyphDataLength >= 2 ? readOutlineU16(glyphs) / 2 : 0)
            : font->glyphCount;
        // Skips the offset table so that only shapes are hashed. Ten glyphs with 2-byte offsets
        // take 20 bytes, and outside DefineFont the entry for the code table makes it 22.
        int64_t at = count * ((font->flags & kOutlineWideOffsets) ? 4 : 2);
        uint32_t end = static_cast<uint32_t>(font->glyphDataLength);
        if (character->tagCode != kDefineFont) {
            // The code table follows the shapes; its offset follows the offset table.
            Read r = offsetEntry(*font, glyphs, count, end);
            if (r != Read::kOk) {
                host.requestAbort();
                return 0;
            }
            at += (font->flags & kOutlineWideOffsets) ? 4 : 2;
        }
        // The shapes must begin inside the data and end no earlier than they begin; otherwise the
        // unsigned length below would wrap around.
        if (at > font->glyphDataLength || end < at) {
            host.requestAbort();
            return 0;
        }
        hash = superFastHash(glyphs + at, end - static_cast<size_t>(at));
    }
    font->contentHash = hash;
    return hash;
}

} // namespace tapestry
