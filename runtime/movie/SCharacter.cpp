/*
 * Builds and tears down character records and serves glyphs of font characters through the font
 * engine. Engine objects are made on demand in a chain: a private copy of the font file is parsed,
 * a font is made from the parsed file, and a scaler is made from the font. Outline loading and
 * bitmap rendering start from the scaler and leave their result in the font's record, where
 * nextOutlineSegment walks the loaded outline. The engine lock is recursive because these methods
 * call each other while holding it. Teardown runs the chain backwards.
 */
#include "runtime/movie/SCharacter.h"

#include "runtime/fonts/FontEngine.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/media/SoundFormat.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/EngineFontHold.h"
#include "runtime/movie/FontCharacter.h"
#include "runtime/movie/FontTags.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TagReader.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/render/bitmaps/BitmapDataRef.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/REdgeBuilder.h"

#include <cstring>
#include <mutex>
#include <utility>

namespace tapestry {

namespace {

// Works on a copy because toFixed converts in place and the caller's matrix is const.
EngineMatrix fixedMatrix(const MATRIX& matrix)
{
    MATRIX fixed = matrix;
    if (fixed.isFloatForm())
        fixed.toFixed();
    return EngineMatrix { fixed._fixed.a, fixed._fixed.b, fixed._fixed.c, fixed._fixed.d, fixed.tx, fixed.ty };
}

// The matrix of an outline load: b and d negated (the engine's y axis points up), no translation.
EngineMatrix outlineMatrix(const MATRIX& matrix)
{
    EngineMatrix m = fixedMatrix(matrix);
    return EngineMatrix { m.a, -m.b, m.c, -m.d, 0, 0 };
}

// What an engine call made when it reported no error; otherwise a partial result is released and
// the answer is null.
template <typename T> T* keepUnlessFailed(FontEngine* engine, int32_t error, T* made, void (FontEngine::*release)(T*))
{
    // An engine call can report an error and still hand back an object, so both are tested.
    if (!error && made)
        return made;
    if (made)
        (engine->*release)(made);
    return nullptr;
}

// A 16.16 font-unit coordinate of an outline in twips.
int32_t outlineTwips(int32_t value)
{
    // Dropping 8 bits first leaves 8 fraction bits; adding 128 rounds the final shift. For 1.5
    // units (98304): 384 * 20 = 7680, plus 128 is 7808, and the shift gives 30 twips.
    return static_cast<int32_t>(((static_cast<int64_t>(value >> 8) * 20) + 128) >> 8);
}

// Objects go in reverse order of their making: scaler, font, parsed file, then the bytes that the
// parsed file reads in place. Each pointer is cleared as it goes, so a repeated call finds nothing
// left to release.
void releaseEngineObjects(FontCharacterData& font)
{
    FontEngine* engine = fontEngine();
    std::lock_guard<std::recursive_mutex> guard(fontEngineLock());
    font.outline.clear();
    font.glyphBitmap = GlyphBitmap();
    font.engineGlyphCodes.reset();
    font.engineGlyphCodeCount = 0;
    if (!engine)
        return;
    if (font.scaler)
        engine->releaseScaler(font.scaler);
    font.scaler = nullptr;
    // A font set by makeEngineFont is not owned, so only the pointer to it is dropped.
    EngineFont* ownedFont = font.ownsEngineFont ? font.engineFont : nullptr;
    if (EngineFontHold* hold = std::exchange(font.hold, nullptr)) {
        // Text composed with the font still holds it: the hold frees the objects after its last use.
        if (hold->count() > 1) {
            // Ownership moves to the hold, so the local pointer and the record's fields are
            // cleared to keep the code below from releasing the same objects again.
            hold->adopt(engine, font.engineFile, ownedFont, font.engineFileBytes);
            ownedFont = nullptr;
            font.engineFile = nullptr;
            font.engineFileBytes = nullptr;
        }
        hold->release();
    }
    if (ownedFont)
        engine->releaseFont(ownedFont);
    font.engineFont = nullptr;
    font.ownsEngineFont = 0;
    if (font.engineFile)
        engine->releaseFontFile(font.engineFile);
    font.engineFile = nullptr;
    tbgc::sysFreeIfSet(font.engineFileBytes);
    font.engineFileBytes = nullptr;
}

} // namespace

SCharacter::SCharacter(ScriptPlayer* owner, int32_t id, int32_t kind, uint16_t tagCode)
{
    // The memset must come first, as it also wipes what the member initializers set. The
    // parameters hide the fields of the same name, so kind below is the type passed in and not the
    // per-kind union.
    std::memset(static_cast<void*>(this), 0, sizeof(SCharacter));
    bounds.setEmpty();
    edgeBounds.setEmpty();
    this->owner = owner;
    this->id = id;
    type = kind;
    this->tagCode = tagCode;
    dataLength = kUnknownLength;
}

// The payload is an untyped pointer, so type (and for kind 12 also the id) decides which
// destructor runs. The type itself is left unchanged, and the cleared pointers let the record be
// released again or given a new payload.
void SCharacter::releaseData()
{
    releaseGpuCache(this);
    if (type == kFont) {
        auto* font = static_cast<FontCharacterData*>(payload);
        if (font)
            releaseEngineObjects(*font);
        delete font;
    }
    if (type == kSound) {
        // Channels still playing the sound stop first: they read its data through the movie.
        if (CorePlayer* player = owner ? owner->player() : nullptr; player && player->soundOutput())
            player->soundOutput()->stopSound(this);
        delete static_cast<SoundFormat*>(payload);
    }
    if (type == kBitmap)
        delete static_cast<BitmapBits*>(payload);
    // Reads the payload, so it has to run before the payload is cleared. It yields null except for
    // a script bitmap; a timeline's placed bitmap only drops its pointer to the pixel store.
    delete bitmapDataRef();
    // The tables lie in a union, so for another type these bytes are different fields and must not
    // be freed.
    if (type == kVideo) {
        tbgc::sysFree(kind.video.framePositions);
        tbgc::sysFree(kind.video.frameLengths);
        kind.video.framePositions = nullptr;
        kind.video.frameLengths = nullptr;
    }
    payload = nullptr;
    tbgc::sysFree(exportName);
    exportName = nullptr;
}

const uint8_t* SCharacter::address(int32_t position) const
{
    const uint8_t* data = owner ? owner->movieData() : nullptr;
    return data ? data + position : nullptr;
}

void SCharacter::getScale9Grid(SRECT& out) const
{
    out.setEmpty();
    const uint8_t* data = scalingGridPosition ? address(scalingGridPosition) : nullptr;
    if (!data || scalingGridLength <= 0)
        return;
    TagReader reader;
    reader.attach(data, 0, scalingGridLength);
    // The RECT is read into a local so that one running past the tag's end leaves the caller's
    // result empty instead of half read.
    SRECT grid;
    reader.readRect(grid);
    if (!reader.overrun())
        out = grid;
}

void SCharacter::makeEngineFont(EngineFontContext* context, EngineFont* font)
{
    // A record that is already a font keeps its data. Otherwise the old payload is released while
    // type still names its kind, which is why type is set only afterwards.
    if (type != kFont || !payload) {
        releaseData();
        payload = new FontCharacterData();
    }
    type = kFont;
    tagCode = kDefineFont4;
    auto* data = static_cast<FontCharacterData*>(payload);
    data->font4 = 1;
    data->engineContext = context;
    data->engineFont = font;
    data->ownsEngineFont = 0;
}

EngineFont* SCharacter::getFontEngineFont()
{
    int32_t status = 0;
    return getFontEngineFont(status);
}

EngineFont* SCharacter::getFontEngineFont(int32_t& status)
{
    status = 0;
    FontCharacterData* font = fontData(this);
    if (!font)
        return nullptr;
    // A cached font answers before the tag code is looked at, so a wrapped engine font needs no
    // font file.
    if (font->engineFont)
        return font->engineFont;
    FontEngine* engine = fontEngine();
    if (!engine || tagCode != kDefineFont4)
        return nullptr;
    // A file that could not be parsed is not tried again; each later call repeats the kept status.
    // Failing to allocate the copy or to create the font is not remembered, so those steps run
    // again on the next call.
    if (font->engineFileFailed) {
        status = font->engineFileStatus;
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> guard(fontEngineLock());
    if (!font->engineFile) {
        const uint8_t* file = font4File(this);
        if (!file || font->fontFileLength <= 0)
            return nullptr;
        // The engine reads the file where it lies, which must not move or go with the movie's copy.
        auto* bytes
            = static_cast<uint8_t*>(tbgc::sysAlloc(static_cast<size_t>(font->fontFileLength), tbgc::kSysAllocCanFail));
        if (!bytes) {
            status = 1;
            return nullptr;
        }
        std::memcpy(bytes, file, static_cast<size_t>(font->fontFileLength));
        int32_t error = 0;
        EngineFontFile* parsed = engine->parseFontFile(error, bytes, font->fontFileLength);
        font->engineFile = keepUnlessFailed(engine, error, parsed, &FontEngine::releaseFontFile);
        // On success the bytes must live as long as the parsed file; releaseEngineObjects or the
        // hold that adopts them frees them later.
        if (font->engineFile)
            font->engineFileBytes = bytes;
        else
            tbgc::sysFree(bytes);
        if (!font->engineFile) {
            font->engineFileFailed = 1;
            // The engine may return no object and no error; status 1 then keeps the failure
            // distinct from 0, which means none.
            font->engineFileStatus = error ? error : 1;
            status = font->engineFileStatus;
            return nullptr;
        }
    }
    int32_t error = 0;
    EngineFont* made = engine->createFont(error, font->engineFile);
    made = keepUnlessFailed(engine, error, made, &FontEngine::releaseFont);
    if (!made) {
        status = error ? error : 1;
        return nullptr;
    }
    font->engineFont = made;
    font->ownsEngineFont = 1;
    return made;
}

EngineFontHold* SCharacter::holdEngineFont()
{
    FontCharacterData* font = fontData(this);
    if (!font || !getFontEngineFont())
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(fontEngineLock());
    // One hold serves every caller and the record keeps a count of its own beside theirs. That is
    // why releaseEngineObjects takes a count above 1 to mean that someone else still uses the
    // font.
    if (!font->hold)
        font->hold = new EngineFontHold();
    font->hold->retain();
    return font->hold;
}

OutlineScaler* SCharacter::getOutlineScaler()
{
    FontCharacterData* font = fontData(this);
    if (!font)
        return nullptr;
    if (font->scaler)
        return font->scaler;
    FontEngine* engine = fontEngine();
    EngineFont* engineFont = getFontEngineFont();
    if (!engine || !engineFont)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(fontEngineLock());
    int32_t error = 0;
    OutlineScaler* scaler = engine->createScaler(error, engineFont, font->engineContext, 2, 1);
    scaler = keepUnlessFailed(engine, error, scaler, &FontEngine::releaseScaler);
    if (!scaler)
        return nullptr;
    engine->setupScaler(scaler, error, 1);
    // A scaler whose set-up failed is released; the next request makes a new one.
    if (error) {
        engine->releaseScaler(scaler);
        return nullptr;
    }
    // Stored only after set-up succeeded, so a cached scaler is always a usable one and unitsPerEm
    // is set along with it.
    font->scaler = scaler;
    font->unitsPerEm = static_cast<uint16_t>(engine->unitsPerEm(scaler));
    return scaler;
}

uint16_t SCharacter::glyphIndex(uint32_t code)
{
    int32_t status = 0;
    return glyphIndex(code, status);
}

uint16_t SCharacter::glyphIndex(uint32_t code, int32_t& status)
{
    FontEngine* engine = fontEngine();
    // When there is no font, status already carries the reason from this call.
    EngineFont* font = getFontEngineFont(status);
    if (!engine || !font)
        return kNoGlyph;
    std::lock_guard<std::recursive_mutex> guard(fontEngineLock());
    int32_t error = 0;
    uint16_t glyph = engine->glyphForCode(error, font, code);
    status = error;
    // Glyph 0 also gives kNoGlyph, but with status 0, so a caller can tell an absent character
    // from an engine error.
    return error || glyph == 0 ? kNoGlyph : glyph;
}

bool SCharacter::loadGlyphOutline(uint16_t glyph, const MATRIX& matrix)
{
    FontCharacterData* font = fontData(this);
    FontEngine* engine = fontEngine();
    std::lock_guard<std::recursive_mutex> guard(fontEngineLock());
    OutlineScaler* scaler = getOutlineScaler();
    if (!font || !engine || !scaler)
        return false;
    // The font has a single outline buffer: loading another glyph replaces the one being walked,
    // and the cursor has to return to the start.
    font->outline.clear();
    int32_t error = 0;
    engine->loadGlyphOutline(scaler, error, glyph, outlineMatrix(matrix), font->outline);
    font->outline.cursor = 0;
    return error == 0;
}

// The outline is a flat list of a command followed by its coordinates: one point for a move or
// line, two for a quadratic curve. The caller must pass the same segment each time, because its x1
// and y1 carry the current point from one call to the next.
int32_t SCharacter::nextOutlineSegment(const MATRIX* matrix, EdgeSegment& out)
{
    FontCharacterData* font = fontData(this);
    if (!font)
        return 128;
    GlyphOutline& outline = font->outline;
    const int32_t count = static_cast<int32_t>(outline.commands.size());
    auto point = [&](int32_t at) {
        SPOINT p { outlineTwips(outline.commands[static_cast<size_t>(at)]),
            outlineTwips(outline.commands[static_cast<size_t>(at + 1)]) };
        if (matrix)
            matrix->transformPoint(p, p);
        return p;
    };
    if (outline.cursor >= count)
        return 128;
    int32_t command = outline.commands[static_cast<size_t>(outline.cursor)];
    int32_t operands = command == GlyphOutline::kQuadratic ? 4 : 2;
    // A command cut short also ends the walk. With 5 values and a curve at index 3, 3 + 4 is past
    // the end, so the cursor jumps to 5 and later calls answer 128 too.
    if (command < GlyphOutline::kMove || command > GlyphOutline::kQuadratic || outline.cursor + operands >= count) {
        outline.cursor = count;
        return 128;
    }
    int32_t at = outline.cursor + 1;
    outline.cursor += 1 + operands;
    if (command == GlyphOutline::kMove) {
        SPOINT p = point(at);
        out.x1 = p.x;
        out.y1 = p.y;
        return 1;
    }
    out.x0 = out.x1;
    out.y0 = out.y1;
    if (command == GlyphOutline::kLine) {
        SPOINT p = point(at);
        // A line also gets a control point, its midpoint, so it can be handled as a curve.
        out.cx = (out.x0 + p.x) / 2;
        out.cy = (out.y0 + p.y) / 2;
        out.x1 = p.x;
        out.y1 = p.y;
        out.isLine = 1;
        return 0;
    }
    SPOINT control = point(at);
    SPOINT end = point(at + 2);
    out.cx = control.x;
    out.cy = control.y;
    out.x1 = end.x;
    out.y1 = end.y;
    out.isLine = 0;
    return 0;
}

bool SCharacter::drawGlyph(CorePlayer*, REdgeBuilder& builder, uint16_t glyph, const MATRIX& matrix)
{
    // Held for the whole walk, since another thread loading a glyph of this font would replace the
    // outline between segments.
    std::lock_guard<std::recursive_mutex> guard(fontEngineLock());
    MATRIX scale;
    scale.setFixedIdentity();
    // 0x4000000 is 1024 in 16.16. The large scale keeps detail through the rounding to whole
    // twips, and the matrix then maps those points.
    scale.setScaleFixed(0x4000000, 0x4000000);
    if (!loadGlyphOutline(glyph, scale))
        return false;
    EdgeSegment segment {};
    for (;;) {
        int32_t code = nextOutlineSegment(&matrix, segment);
        if (code == 128)
            break;
        // Moves (code 1) add no edge; they only set the start point of the next segment.
        if (code == 0)
            builder.addCurve(segment);
    }
    return true;
}

bool SCharacter::renderGlyphBitmap(uint16_t glyph, const MATRIX& matrix, bool optionA, bool optionB)
{
    FontCharacterData* font = fontData(this);
    FontEngine* engine = fontEngine();
    std::lock_guard<std::recursive_mutex> guard(fontEngineLock());
    OutlineScaler* scaler = getOutlineScaler();
    if (!font || !engine || !scaler)
        return false;
    // The scaler is cached and shared by later calls, so option 1 is put back to 1 after
    // rendering, even on an error. Option 0 is set afresh by each call.
    engine->setRenderingOption(scaler, 0, optionB ? 2 : 1);
    engine->setRenderingOption(scaler, 1, optionA ? 3 : 2);
    int32_t error = 0;
    engine->renderGlyphBitmap(scaler, error, glyph, fixedMatrix(matrix), font->glyphBitmap);
    engine->setRenderingOption(scaler, 1, 1);
    return error == 0;
}

} // namespace tapestry
