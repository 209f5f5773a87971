// Static text (DefineText and DefineText2): the walk over its glyphs, the selection of its
// characters, the glyph hit test and the extraction of its characters as UTF-16.

#include "runtime/movie/StaticText.h"

#include "runtime/fonts/FontEngine.h"
#include "runtime/foundation/containers/CodePages.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/DisplayNodeLinks.h"
#include "runtime/movie/FontCharacter.h"
#include "runtime/movie/FontTags.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/SObjectAuxiliaryData.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TagReader.h"
#include "runtime/player/CorePlayer.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace tapestry {

namespace {

// Bits of the flags in the font's own record. The two kInfo constants state the same facts for a
// font info record, where they sit at other bits, so the sets must not be mixed.
constexpr uint8_t kFontLayout = 0x80;
constexpr uint8_t kFontShiftJis = 0x40;
constexpr uint8_t kFontWideCodes = 0x04;
constexpr uint8_t kInfoWideCodes = 0x01;
constexpr uint8_t kInfoShiftJis = 0x10;
constexpr int32_t kShiftJisCodePage = 932;
constexpr int32_t kSingleByteCodePage = 1252;
// The widest bit field the reader serves.
constexpr int32_t kMaxFieldBits = 32;

constexpr uint8_t kHasFont = StaticTextRecord::kHasFont;
constexpr uint8_t kHasX = StaticTextRecord::kHasX;
constexpr uint8_t kHasY = StaticTextRecord::kHasY;

// Marks the node's surface, if it has one, and the node itself, then passes the dirty state on.
// Every selection change that shows ends here.
void redraw(SObject* node)
{
    if (node->surface())
        markSurfaceDirty(node->surface());
    node->setFlags(SObject::kNeedsRedraw);
    node->propagateDirty();
}

bool usesFloatMatrices(const SObject* node) { return node->player() && node->player()->usesVersion8Rules(); }

// The form chosen here stays with the matrix: forEachStaticGlyph asks for it again to pick between
// float and fixed scaling.
void setIdentity(MATRIX& m, bool floatForm)
{
    if (floatForm)
        m.setFloatIdentity();
    else
        m.setFixedIdentity();
}

} // namespace

// The flags come from sysAlloc in ensureTextSelection, so they go back through sysFree and not
// delete.
StaticTextSelection::~StaticTextSelection() { tbgc::sysFree(flags); }

// Leaves the reader just behind the text matrix, at the two bytes that give the bit widths of
// glyph indexes and advances; callers read those next. False when the character has no data or its
// length is not known.
bool openStaticText(const SCharacter* text, TagReader& reader, MATRIX& textMatrix)
{
    const uint8_t* data = text && text->owner ? text->owner->movieData() : nullptr;
    if (!data || text->dataLength <= 0 || text->dataLength == SCharacter::kUnknownLength)
        return false;
    reader.attach(data, text->dataPosition, text->dataPosition + text->dataLength);
    reader.readMatrix(textMatrix);
    return true;
}

// Reads a record's header into a record the caller keeps between calls. A field whose flag is
// missing is not touched, so it still holds the value of an earlier record. False ends the text: a
// zero flags byte or data that ran out.
bool readStaticTextRecord(TagReader& reader, bool rgba, StaticTextRecord& record)
{
    // The glyph entries of the previous record are packed in bits and may end inside a byte, while
    // a header starts on a whole one.
    reader.returnUnusedBits();
    reader.resetBits();
    record.flags = reader.readU8();
    if (reader.overrun() || record.flags == 0)
        return false;
    if (record.flags & StaticTextRecord::kHasFont)
        record.fontId = reader.readU16();
    if (record.flags & StaticTextRecord::kHasColor)
        record.color = reader.readRgb(rgba);
    if (record.flags & StaticTextRecord::kHasX)
        record.x = static_cast<int16_t>(reader.readU16());
    if (record.flags & StaticTextRecord::kHasY)
        record.y = static_cast<int16_t>(reader.readU16());
    // The height shares the font's flag but is stored after the colour and the offsets, so it
    // cannot be read together with the font id.
    if (record.flags & StaticTextRecord::kHasFont)
        record.height = reader.readU16();
    record.glyphCount = reader.readU8();
    reader.resetBits();
    return !reader.overrun();
}

// ---- The walk ----

bool SObject::forEachStaticGlyph(const MATRIX* matrix, int32_t (*callback)(const StaticGlyph&, void*), void* context)
{
    // Walks the glyphs in stored order and hands each to the callback with its matrix, colour and
    // running number. Answers true when the records end, also when the data runs out, and false
    // when the callback stops it, a font is unusable or the text cannot be opened.
    SCharacter* text = m_character;
    if (!text || text->type != SCharacter::kStaticText)
        return false;
    TagReader reader;
    MATRIX textMatrix;
    if (!openStaticText(text, reader, textMatrix))
        return false;
    // A matrix from the caller takes the place of the node's own; it is not combined with it.
    MATRIX outer = matrix ? *matrix : m_matrix;
    MATRIX base;
    MATRIX::concat(textMatrix, outer, base);

    const StaticTextSelection* selection = textSelection();
    // Without any selected character the flags are not looked at, which is why selectedCount has
    // to be kept right by setTextSelected.
    const uint8_t* selected = selection && selection->selectedCount > 0 ? selection->flags : nullptr;
    const int32_t selectable = selected ? selection->length : 0;

    const int32_t glyphBits = reader.readU8();
    const int32_t advanceBits = reader.readU8();
    // The widths come from the movie's data, and the reader cannot serve a wider field.
    if (reader.overrun() || glyphBits > kMaxFieldBits || advanceBits > kMaxFieldBits)
        return false;
    const bool floatForm = usesFloatMatrices(this);
    MATRIX glyphMatrix;
    setIdentity(glyphMatrix, floatForm);

    const bool rgba = text->tagCode == kDefineText2;
    StaticTextRecord head;
    SCharacter* font = nullptr;
    int32_t number = 0;
    for (;;) {
        if (!readStaticTextRecord(reader, rgba, head))
            return true;
        // The font and its scale change together and hold until a record names another font.
        if (head.flags & kHasFont) {
            font = text->owner->findCharacter(head.fontId);
            if (!font || font->type != SCharacter::kFont || font->tagCode == kDefineFont4)
                return false;
            const bool font3 = font->tagCode == kDefineFont3;
            if (glyphMatrix.isFloatForm()) {
                // Glyph outlines use 1024 units to the em, those of DefineFont3 20 times as many.
                // A height of 240 thus scales a plain font by 240 / 1024, about 0.234.
                float scale = static_cast<float>(head.height) / (font3 ? 20480.0f : 1024.0f);
                glyphMatrix.setScaleFloat(scale, scale);
            } else {
                int32_t scale = (font3 ? 65536 / 20480 : 64) * head.height;
                glyphMatrix.setScaleFixed(scale, scale);
            }
        }
        // An offset is absolute. Without one the pen carries on from where the previous record
        // left it.
        if (head.flags & kHasX)
            glyphMatrix.tx = head.x;
        if (head.flags & kHasY)
            glyphMatrix.ty = head.y;
        // Each glyph is placed before its own advance is added: from x 100 with advances 50 and
        // 60, the glyphs stand at 100 and 150, and the pen ends at 210.
        for (int32_t i = 0; i < head.glyphCount; ++i) {
            StaticGlyph glyph;
            glyph.glyphIndex = static_cast<int32_t>(reader.getBits(glyphBits));
            glyph.advance = reader.getSignedBits(advanceBits);
            if (reader.overrun())
                return true;
            glyph.node = this;
            glyph.font = font;
            glyph.color = head.color;
            glyph.indexInRecord = i;
            // The number runs on over all records, unlike the index in the record, and is what
            // indexes the selection flags. Glyphs beyond the selection's length count as
            // unselected.
            glyph.selected = number < selectable && selected[number];
            glyph.number = number;
            glyph.textHeight = head.height;
            MATRIX local = glyphMatrix;
            MATRIX outerBase = base;
            MATRIX::concat(local, outerBase, glyph.matrix);
            // The callback's contract: 1 goes on, any other value stops the walk.
            if (callback(glyph, context) != 1)
                return false;
            // Advances are outside input: the pen wraps around rather than overflow.
            glyphMatrix.tx
                = static_cast<int32_t>(static_cast<uint32_t>(glyphMatrix.tx) + static_cast<uint32_t>(glyph.advance));
            ++number;
        }
    }
}

// Builds a glyph's box in font units from the layout data: from 0 to the advance across, and from
// minus the ascent to the descent down. It is not the outline's own extent. False for fonts
// without layout data, which the callers take as a glyph without a box.
bool staticGlyphFontBox(const SObject* node, const SCharacter* font, int32_t glyphIndex, SRECT& out)
{
    if (!node || !node->character() || node->character()->type != SCharacter::kStaticText)
        return false;
    const FontCharacterData* data = fontData(font);
    if (!data || font->tagCode == kDefineFont4 || !(data->flags & kFontLayout))
        return false;
    if (glyphIndex < 0 || glyphIndex >= data->glyphCount)
        return false;
    const uint8_t* glyphs = fontGlyphData(font);
    uint32_t codeTable = ScriptPlayer::codeTableOffset(font);
    if (!glyphs || codeTable == 0xffffffffu)
        return false;
    // Ascent, descent and leading follow the code table, then one advance per glyph.
    int64_t layout = static_cast<int64_t>(codeTable) + data->glyphCount * ((data->flags & kFontWideCodes) ? 2 : 1);
    // The 6 bytes are the three 16-bit values ahead of the advances. With a code table at 1000 and
    // 50 wide codes, the layout starts at 1100 and the advance of glyph 3 is at 1112.
    int64_t advanceAt = layout + 6 + static_cast<int64_t>(glyphIndex) * 2;
    // This one test covers the ascent and descent as well, since they lie before the advance.
    if (advanceAt + 2 > data->glyphDataLength)
        return false;
    auto u16 = [glyphs](int64_t at) { return static_cast<int32_t>(glyphs[at] | glyphs[at + 1] << 8); };
    out.xmin = 0;
    out.xmax = static_cast<int16_t>(u16(advanceAt));
    out.ymin = -u16(layout);
    out.ymax = u16(layout + 2);
    return true;
}

// ---- Selection ----

StaticTextSelection* SObject::textSelection() const { return auxiliary().textSelection; }

bool SObject::ensureTextSelection(int32_t length)
{
    // Makes sure the node has a selection record for exactly this many characters. A record of the
    // right length is kept as it is; for another length a new one is made with nothing selected,
    // and only the colour is carried over.
    if (!m_character || m_character->type != SCharacter::kStaticText || length < 0)
        return false;
    uint32_t color = StaticTextSelection::kDefaultColor;
    if (StaticTextSelection* old = textSelection()) {
        if (old->length == length)
            return true;
        color = old->color;
        // Redraws the node when characters were selected, because those marks are lost here.
        clearTextSelection();
    }
    // At least one byte is asked for, so an empty text does not depend on what an allocation of 0
    // returns. The zeroed bytes mean that nothing is selected.
    auto* flags = static_cast<uint8_t*>(
        tbgc::sysAlloc(static_cast<size_t>(std::max(length, 1)), tbgc::kSysAllocZero | tbgc::kSysAllocCanFail));
    if (!flags)
        return false;
    auto* record = new StaticTextSelection();
    record->color = color;
    record->length = length;
    record->flags = flags;
    writableAuxiliary().textSelection = record;
    return true;
}

void SObject::setTextSelectColor(int32_t length, uint32_t color)
{
    if (!ensureTextSelection(length))
        return;
    // Read again through the node, because ensureTextSelection may have replaced the record.
    textSelection()->color = color;
    redraw(this);
}

void SObject::setTextSelected(int32_t length, int32_t begin, int32_t end, uint8_t value)
{
    if (!ensureTextSelection(length))
        return;
    // Both ends are inclusive and a range outside the text is ignored, not clamped: for length 5,
    // 0 to 4 is accepted and 0 to 5 is not.
    if (!(begin >= 0 && begin < length && begin <= end && end < length))
        return;
    StaticTextSelection* selection = textSelection();
    bool changed = false;
    for (int32_t i = begin; i <= end; ++i) {
        if (selection->flags[i] != value) {
            selection->flags[i] = value;
            changed = true;
        }
    }
    // Setting the same value again costs no redraw.
    if (!changed)
        return;
    // Counted over the whole text, since the range may have held a mixture of old values.
    selection->selectedCount = static_cast<int32_t>(
        std::count_if(selection->flags, selection->flags + selection->length, [](uint8_t f) { return f != 0; }));
    redraw(this);
}

bool SObject::isTextSelected(int32_t begin, int32_t end) const
{
    const StaticTextSelection* selection = textSelection();
    if (!m_character || m_character->type != SCharacter::kStaticText || !selection)
        return false;
    if (!(begin >= 0 && begin < selection->length && begin <= end && end < selection->length))
        return false;
    // One selected character in the range is enough; the end is inclusive, hence the 1.
    return std::any_of(selection->flags + begin, selection->flags + end + 1, [](uint8_t f) { return f != 0; });
}

void SObject::clearTextSelection()
{
    StaticTextSelection* selection = textSelection();
    if (!selection)
        return;
    // Noted before the record goes. The node's pointer is cleared before the delete, and the
    // redraw comes last, so drawing cannot meet the freed record.
    bool selected = selection->selectedCount > 0;
    writableAuxiliary().textSelection = nullptr;
    delete selection;
    if (selected)
        redraw(this);
}

// ---- Hit test ----

namespace {

// State of one search. The base is added to glyph numbers, so a caller can number several texts in
// one sequence. The two pointers are the caller's: best is both read and written, so the nearest
// glyph can be sought across several calls.
struct HitSearch {
    int32_t x;
    int32_t y;
    int32_t base;
    int32_t* best;
    int32_t* nearest;
    int32_t result;
};

// Returns 0 to stop at the first glyph whose box holds the point, and 1 to go on. Glyphs without a
// box are passed over.
int32_t hitGlyph(const StaticGlyph& glyph, void* context)
{
    auto& search = *static_cast<HitSearch*>(context);
    SRECT box;
    if (!staticGlyphFontBox(glyph.node, glyph.font, glyph.glyphIndex, box))
        return 1;
    // Done before the box test, so a glyph that is hit can also become the nearest one. The caller
    // must have put a starting distance in best.
    if (search.best) {
        SPOINT centre = box.getPoint(-1);
        glyph.matrix.transformPoint(centre, centre);
        int64_t dx = static_cast<int64_t>(centre.x) - search.x;
        int64_t dy = static_cast<int64_t>(centre.y) - search.y;
        // Keeps the squared distance within 32 bits: twice 32766 squared is 2147221512. Glyphs
        // farther away on either axis are not considered as nearest.
        if (dx >= -32766 && dx <= 32766 && dy >= -32766 && dy <= 32766) {
            int32_t distance = static_cast<int32_t>(dx * dx + dy * dy);
            if (distance < *search.best) {
                *search.best = distance;
                if (search.nearest)
                    *search.nearest = search.base + glyph.number;
            }
        }
    }
    MATRIX inverse;
    // A matrix that flattens the glyph, as a text height of 0 does, has no inverse, so the glyph
    // cannot be hit.
    if (!MATRIX::invert(glyph.matrix, inverse, nullptr))
        return 1;
    // The point is taken into the glyph's space, where the box is upright even if the text is
    // rotated. The edges count as inside.
    SPOINT point { search.x, search.y };
    inverse.transformPoint(point, point);
    if (point.x >= box.xmin && point.x <= box.xmax && point.y >= box.ymin && point.y <= box.ymax) {
        search.result = search.base + glyph.number;
        return 0;
    }
    return 1;
}

} // namespace

int32_t SObject::hitTestStaticText(int32_t base, int32_t x, int32_t y, int32_t* best, int32_t* nearest)
{
    if (!m_character || m_character->type != SCharacter::kStaticText)
        return -1;
    HitSearch search { x, y, base, best, nearest, -1 };
    // The walk's own answer is not needed: the result stays -1 unless a glyph was hit.
    forEachStaticGlyph(nullptr, hitGlyph, &search);
    return search.result;
}

// ---- Run information ----

namespace {

// The name a font gives its glyphs' run information: a DefineFont's from its font info record, a
// DefineFont2's or DefineFont3's from its own name field. False when the name's length byte reaches
// past the bytes it has.
bool runInfoFontName(const SCharacter* font, std::optional<std::string>& name)
{
    // An empty optional means that the font has no name data, which is not a failure.
    name.reset();
    const FontCharacterData* data = fontData(font);
    if (!data)
        return true;
    const uint8_t* bytes = nullptr;
    int64_t limit = 0;
    if (font->tagCode == kDefineFont) {
        bytes = fontInfoData(font);
        limit = data->infoLength;
    } else if (data->nameBlockSize > 0 && data->glyphPosition > data->nameBlockSize) {
        // The name block lies directly in front of the glyph data; its first byte is the length.
        bytes = font->address(data->glyphPosition - data->nameBlockSize);
        limit = data->nameBlockSize;
    }
    if (!bytes || limit < 1)
        return true;
    if (1 + static_cast<int64_t>(bytes[0]) > limit)
        return false;
    const char* text = reinterpret_cast<const char*>(bytes + 1);
    // Stops at a zero byte inside the counted length, so a stored name of 5 bytes that ends in a
    // zero gives 4 characters.
    name = std::string(text, strnlen(text, bytes[0]));
    return true;
}

// State of one walk. The name of the last font is kept here, so it is read again only when the
// font changes.
struct RunInfoWalk {
    int32_t begin;
    int32_t end;
    std::vector<StaticGlyphRunInfo>* out;
    const SCharacter* namedFont = nullptr;
    std::optional<std::string> fontName;
    bool failed = false;
};

int32_t collectRunInfo(const StaticGlyph& glyph, void* context)
{
    auto& walk = *static_cast<RunInfoWalk*>(context);
    // Glyphs outside the range are skipped without stopping the walk; both ends are inclusive.
    if (glyph.number < walk.begin || glyph.number > walk.end)
        return 1;
    if (glyph.font != walk.namedFont) {
        walk.namedFont = glyph.font;
        // A malformed name stops the walk, and the flag lets getTextRunInfo tell this stop from
        // others.
        if (!runInfoFontName(glyph.font, walk.fontName)) {
            walk.failed = true;
            return 0;
        }
    }
    StaticGlyphRunInfo info;
    info.font = walk.fontName;
    info.color = glyph.color;
    info.indexInRun = glyph.indexInRecord;
    // Heights and positions are in twentieths of a pixel: 240 becomes 12.
    info.height = glyph.textHeight / 20.0;
    // The font scale of the text height taken out.
    const double unscale = glyph.textHeight ? 1024.0 / glyph.textHeight : 0.0;
    // With a height of 240 the factor is about 4.27, which cancels the 240 / 1024 put in by the
    // walk and leaves the scale and rotation of the text and the node.
    info.a = glyph.matrix.getA() * unscale;
    info.b = glyph.matrix.getB() * unscale;
    info.c = glyph.matrix.getC() * unscale;
    info.d = glyph.matrix.getD() * unscale;
    info.tx = glyph.matrix.tx / 20.0;
    info.ty = glyph.matrix.ty / 20.0;
    info.selected = glyph.selected;
    SRECT box;
    // Without layout data in the font the glyph is still listed, but with no box.
    if (staticGlyphFontBox(glyph.node, glyph.font, glyph.glyphIndex, box)) {
        info.hasBox = true;
        for (int corner = 0; corner < 4; ++corner) {
            SPOINT point = box.getPoint(corner);
            glyph.matrix.transformPoint(point, point);
            info.corners[corner * 2] = point.x / 20.0;
            info.corners[corner * 2 + 1] = point.y / 20.0;
        }
    }
    walk.out->push_back(std::move(info));
    return 1;
}

} // namespace

bool SObject::getTextRunInfo(int32_t begin, int32_t end, std::vector<StaticGlyphRunInfo>& out)
{
    if (!m_character || m_character->type != SCharacter::kStaticText || !m_movie || !m_movie->player())
        return false;
    // The glyphs are appended to the caller's vector, which is not emptied first. After a failure
    // it still holds those gathered before the bad font.
    RunInfoWalk walk { begin, end, &out, nullptr, std::nullopt, false };
    forEachStaticGlyph(nullptr, collectRunInfo, &walk);
    if (walk.failed) {
        player()->requestAbort();
        return false;
    }
    return true;
}

// ---- Text extraction ----

uint16_t fontGlyphToCode(SCharacter* font, int32_t glyphIndex)
{
    // Maps a glyph back to a character code. The engine is asked for the glyph of each code, so
    // the whole reverse table is built on the first call and kept with the font. 0xFFFF stands for
    // no code.
    FontCharacterData* data = fontData(font);
    FontEngine* engine = fontEngine();
    if (!data || !engine || glyphIndex < 0)
        return 0xFFFF;
    // Held over both the building and the reading of the table.
    std::lock_guard<std::recursive_mutex> guard(fontEngineLock());
    if (!data->engineGlyphCodes) {
        EngineFont* face = font->getFontEngineFont();
        if (!face)
            return 0xFFFF;
        int32_t count = std::max(engine->glyphCount(face), 0);
        auto table = std::make_unique<uint16_t[]>(static_cast<size_t>(std::max(count, 1)));
        std::fill(table.get(), table.get() + count, static_cast<uint16_t>(0xFFFF));
        // Going down lets the lowest code win: if 160 and 32 both map to glyph 3, 160 is written
        // first and 32 replaces it.
        for (int32_t code = 65535; code >= 0; --code) {
            int32_t error = 0;
            uint16_t glyph = engine->glyphForCode(error, face, static_cast<uint32_t>(code));
            // Glyph 0 is the font's missing-character glyph: the code is not mapped.
            if (!error && glyph != 0 && glyph < count)
                table[glyph] = static_cast<uint16_t>(code);
        }
        data->engineGlyphCodes = std::move(table);
        data->engineGlyphCodeCount = count;
    }
    return glyphIndex < data->engineGlyphCodeCount ? data->engineGlyphCodes[static_cast<size_t>(glyphIndex)] : 0xFFFF;
}

namespace {

// What the extraction needs of one text record.
struct TextRun {
    SCharacter* font = nullptr;
    // The code table in the movie's data (null for DefineFont4 fonts) and its entries.
    const uint8_t* codes = nullptr;
    int64_t codeCount = 0;
    bool wideCodes = false;
    bool shiftJis = false;
    bool engineFont = false;
    int32_t y = 0;
    int32_t height = 0;
    bool lineEndBefore = false;
    // The reader's place at the record's glyph entries (position and whole-bit state are byte-aligned).
    int32_t glyphPosition = 0;
    int32_t glyphCount = 0;
};

// The code table of a font for extraction: false (the player asked to abort) when it lies outside the
// font's data.
bool findCodes(SCharacter* font, ScriptPlayer* movie, TextRun& run)
{
    // Fills in where a font's codes are and how they are encoded; the callers then need no
    // knowledge of the tag the font came from. Entries are limited to those that fit in the data.
    FontCharacterData* data = fontData(font);
    run.font = font;
    if (font->tagCode == kDefineFont4) {
        run.engineFont = true;
        return true;
    }
    if (font->tagCode == kDefineFont) {
        const uint8_t* info = fontInfoData(font);
        // A font without an info record is no error, but its glyphs have no codes.
        if (!info) {
            run.codes = nullptr;
            run.codeCount = 0;
            return true;
        }
        // Skips the name's length byte and the name: with a length of 5 the flags are at 6. The
        // codes follow at 7, or at 8 when the record has one more byte after the flags.
        int64_t at = 1 + static_cast<int64_t>(info[0]);
        if (at >= data->infoLength)
            return false;
        uint8_t flags = info[at++];
        if (data->infoTagCode == kDefineFontInfo2 && movie->getVersion() > 5)
            ++at;
        if (at > data->infoLength)
            return false;
        run.wideCodes = flags & kInfoWideCodes;
        run.shiftJis = flags & kInfoShiftJis;
        run.codes = info + at;
        run.codeCount = (data->infoLength - at) / (run.wideCodes ? 2 : 1);
        return true;
    }
    run.wideCodes = data->flags & kFontWideCodes;
    run.shiftJis = data->flags & kFontShiftJis;
    const uint8_t* glyphs = fontGlyphData(font);
    uint32_t offset = ScriptPlayer::codeTableOffset(font);
    if (!glyphs || offset == 0xffffffffu || offset > static_cast<uint32_t>(data->glyphDataLength))
        return false;
    run.codes = glyphs + offset;
    // A table cut short by the end of the data yields fewer codes than the font has glyphs.
    run.codeCount = std::min<int64_t>(data->glyphCount, (data->glyphDataLength - offset) / (run.wideCodes ? 2 : 1));
    return true;
}

// The font's code of a glyph: the character code, or -1 when the code table has no entry for it.
int32_t glyphCode(const TextRun& run, int32_t glyphIndex)
{
    // An engine font reports an unmapped glyph as 0xFFFF, not -1, so it still gives one unit of
    // text.
    if (run.engineFont)
        return fontGlyphToCode(run.font, glyphIndex);
    if (glyphIndex < 0 || glyphIndex >= run.codeCount)
        return -1;
    if (run.wideCodes)
        return run.codes[glyphIndex * 2] | run.codes[glyphIndex * 2 + 1] << 8;
    return run.codes[glyphIndex];
}

// Converts a record's bytes from its font's code page and appends them.
void flushBytes(std::string& bytes, bool shiftJis, std::u16string& out)
{
    if (bytes.empty())
        return;
    // A run's bytes are converted together, because a Shift-JIS character can take two of them.
    char16_t* units = codePageToUtf16(bytes.c_str(), shiftJis ? kShiftJisCodePage : kSingleByteCodePage);
    for (const char16_t* u = units; *u; ++u)
        out.push_back(*u);
    tbgc::sysFree(units);
    bytes.clear();
}

} // namespace

bool SObject::getStaticText(int32_t begin, int32_t end, const char16_t* lineEnd, char16_t** out, int32_t* outLineEnd)
{
    // Extracts the characters of an inclusive glyph range in two passes: the first finds fonts and
    // line ends and counts, the second converts. On success the caller owns the zero-terminated
    // buffer, which comes from sysAlloc. The line-end result is set for a break anywhere in the
    // text, also outside the range.
    if (out)
        *out = nullptr;
    if (outLineEnd)
        *outLineEnd = 0;
    SCharacter* text = m_character;
    if (!out || !text || text->type != SCharacter::kStaticText)
        return false;
    TagReader reader;
    MATRIX ignored;
    if (!openStaticText(text, reader, ignored))
        return false;
    const int32_t glyphBits = reader.readU8();
    const int32_t advanceBits = reader.readU8();
    if (reader.overrun() || glyphBits > kMaxFieldBits || advanceBits > kMaxFieldBits)
        return false;

    // First pass: the records with their fonts, line ends and glyph entries.
    const int32_t lineEndLength = lineEnd ? static_cast<int32_t>(std::char_traits<char16_t>::length(lineEnd)) : 0;
    std::vector<TextRun> runs;
    TextRun current;
    bool haveFont = false;
    StaticTextRecord head;
    int64_t glyphTotal = 0;
    int64_t lineEnds = 0;
    const bool rgba = text->tagCode == kDefineText2;
    while (readStaticTextRecord(reader, rgba, head)) {
        // Starts as a copy of the previous run, so a record without a font goes on with the same
        // code table.
        TextRun run = current;
        run.lineEndBefore = false;
        if (head.flags & kHasFont) {
            SCharacter* font = text->owner->findCharacter(head.fontId);
            if (!fontData(font))
                return false;
            run = TextRun();
            if (!findCodes(font, text->owner, run)) {
                if (player())
                    player()->requestAbort();
                return false;
            }
            haveFont = true;
        } else if (!haveFont) {
            // Glyphs ahead of the first font cannot be given a meaning.
            return false;
        }
        int32_t previousY = current.y;
        run.y = head.y;
        run.height = head.height;
        // A new line is told by the baseline moving down by more than the text height: from y 200
        // with height 240, a record at 441 starts a line and one at 440 does not.
        if (lineEnd && !runs.empty() && run.y > previousY + run.height) {
            run.lineEndBefore = true;
            ++lineEnds;
            if (outLineEnd)
                *outLineEnd = 1;
        }
        // Remembered so the second pass can return to the glyphs without reading the headers
        // again.
        run.glyphPosition = reader.position();
        run.glyphCount = head.glyphCount;
        // Skip the glyph entries.
        for (int32_t i = 0; i < head.glyphCount; ++i) {
            reader.getBits(glyphBits);
            reader.getBits(advanceBits);
        }
        // A record cut off by the end of the data is left out, while the complete ones before it
        // are kept.
        if (reader.overrun())
            break;
        glyphTotal += head.glyphCount;
        runs.push_back(run);
        current = run;
    }

    // The range, clamped to the characters there are.
    const int64_t total = glyphTotal + lineEnds * lineEndLength;
    if (total > 0x3fffffff)
        return false;
    const int32_t count = static_cast<int32_t>(total);
    // With 10 characters, -3 to 50 becomes 0 to 9. With none, both become 0 and the result is an
    // empty string.
    begin = std::max(0, std::min(begin, count - 1));
    end = std::max(begin, std::min(end, count - 1));

    // Second pass: the codes of the glyphs in the range, converted record by record.
    std::u16string result;
    int64_t expected = 0;
    int32_t number = 0;
    for (const TextRun& run : runs) {
        reader.setPosition(run.glyphPosition);
        reader.resetBits();
        std::string bytes;
        bool lineEndPending = run.lineEndBefore;
        for (int32_t i = 0; i < run.glyphCount; ++i, ++number) {
            // Both fields are read even for a glyph outside the range, since the entries are
            // packed and the next one starts right behind.
            int32_t glyphIndex = static_cast<int32_t>(reader.getBits(glyphBits));
            reader.getBits(advanceBits);
            if (number < begin || number > end)
                continue;
            if (lineEndPending) {
                lineEndPending = false;
                // A line end is put between characters only, not ahead of the first one extracted.
                if (expected > 0) {
                    flushBytes(bytes, run.shiftJis, result);
                    result.append(lineEnd, static_cast<size_t>(lineEndLength));
                    expected += lineEndLength;
                }
            }
            // Counted before the code is looked up, so a glyph without a code leaves the result
            // short and the final comparison fails.
            ++expected;
            int32_t code = glyphCode(run, glyphIndex);
            if (code < 0)
                continue;
            // These codes are already UTF-16 units. Bytes still waiting are converted first to
            // keep the order.
            if (run.engineFont || (run.wideCodes && !run.shiftJis)) {
                flushBytes(bytes, run.shiftJis, result);
                result.push_back(static_cast<char16_t>(code));
            } else if (run.shiftJis && code > 255) {
                // The lead byte goes first, as the code page expects: 0x82A0 becomes the bytes
                // 0x82 and 0xA0, which convert to a single character.
                bytes.push_back(static_cast<char>(code >> 8));
                bytes.push_back(static_cast<char>(code & 0xff));
            } else {
                bytes.push_back(static_cast<char>(code));
            }
        }
        // Flushed at the end of each run, because the next one may use another code page.
        flushBytes(bytes, run.shiftJis, result);
    }
    // One unit is expected for each glyph, plus the line ends. Any difference means that a
    // character was lost or split, and no partial text is returned.
    if (static_cast<int64_t>(result.size()) != expected)
        return false;
    // Sized for the whole text, which the extracted range cannot exceed, plus the terminator.
    auto* buffer = static_cast<char16_t*>(
        tbgc::sysAlloc((static_cast<size_t>(count) + 1) * sizeof(char16_t), tbgc::kSysAllocCanFail));
    if (!buffer)
        return false;
    std::copy(result.begin(), result.end(), buffer);
    buffer[result.size()] = 0;
    *out = buffer;
    return true;
}

} // namespace tapestry
