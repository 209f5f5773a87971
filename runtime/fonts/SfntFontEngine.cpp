/*
 * Puts the sfnt and raster code behind the engine interface by casting its own records to and from
 * the opaque handles. A font file becomes a memory source, a font is a face with its glyph count
 * and name read once, and a scaler pairs a font with a glyph renderer. Outlines and bitmaps are
 * produced in buffers the scaler keeps and are then copied into the caller's containers. A scaler
 * borrows its font, so the font has to stay alive until the scaler is released.
 */
#include "runtime/fonts/SfntFontEngine.h"

#include "runtime/fonts/FontEngine.h"
#include "runtime/fonts/GlyphRenderers.h"
#include "runtime/fonts/raster/GlyphRenderer.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/FontSource.h"
#include "runtime/fonts/sfnt/MemoryFontSource.h"

#include <cstring>
#include <string>

namespace tapestry {

namespace {

using namespace fonts;

// What the engine's handles stand for. The handle types stay incomplete: they are these records.
struct EngineFace {
    FontFace* face = nullptr;
    int32_t glyphCount = 0;
    // Empty when the face delivers no family name; faceName then answers null.
    std::string name;
    // A face opened here (closed with the font), not one lent by its owner.
    bool ownsFace = true;
    // Character codes are glyph indices (a lent face's laid-out glyphs).
    bool glyphCodes = false;
};

struct EngineScaler {
    // Borrowed: releaseScaler leaves it alone, while unitsPerEm reads through it.
    EngineFace* font = nullptr;
    GlyphRenderer* renderer = nullptr;
    // The renderer's output records. They last as long as the scaler, so nothing handed to a
    // caller may point into them.
    fonts::GlyphOutline outline;
    fonts::GlyphBitmap bitmap;
};

// These undo the casts made where the handles are created, so a handle from another engine must
// not reach them.
MemoryFontSource* sourceOf(EngineFontFile* file) { return reinterpret_cast<MemoryFontSource*>(file); }
EngineFace* faceOf(EngineFont* font) { return reinterpret_cast<EngineFace*>(font); }
const EngineFace* faceOf(const EngineFont* font) { return reinterpret_cast<const EngineFace*>(font); }
EngineScaler* scalerOf(OutlineScaler* scaler) { return reinterpret_cast<EngineScaler*>(scaler); }
const EngineScaler* scalerOf(const OutlineScaler* scaler) { return reinterpret_cast<const EngineScaler*>(scaler); }

// The glyph count from maxp (both outline kinds carry one).
int32_t maxpGlyphCount(FontFace* face)
{
    // The error stays local: a face without a readable maxp still becomes a font, only with a
    // count of 0. The count sits at byte 4, after the table's version, and the opened table has to
    // be released on the way out.
    int32_t error = 0;
    FontTable* maxp = face->source()->openTable(face->allocator(), error, face->faceIndex(), fontTag("maxp"));
    if (!maxp)
        return 0;
    int32_t count = static_cast<int32_t>(maxp->readU16(error, 4));
    maxp->release();
    return error ? 0 : count;
}

// The first family name the face delivers, as UTF-8.
std::string familyName(FontFace* face)
{
    // Deriving from the callback lets the captureless lambda get back to the string through its
    // self pointer.
    struct Collector : FamilyNameCallback {
        std::string name;
    } collector;
    collector.deliver
        = [](FamilyNameCallback* self, const uint16_t* units, int32_t count, int32_t, int32_t) -> int32_t {
        std::string& name = static_cast<Collector*>(self)->name;
        for (int32_t i = 0; i < count; ++i) {
            uint32_t c = units[i];
            // Units are encoded one by one and surrogates are not joined, so a pair comes out as
            // two U+FFFD characters.
            if (c >= 0xD800 && c < 0xE000)
                c = 0xFFFD;
            if (c < 0x80) {
                name += static_cast<char>(c);
            } else if (c < 0x800) {
                // U+00E9 takes this path: 0xE9 >> 6 is 3 and 0xE9 & 0x3F is 0x29, giving the bytes
                // C3 A9.
                name += static_cast<char>(0xC0 | (c >> 6));
                name += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                name += static_cast<char>(0xE0 | (c >> 12));
                name += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                name += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return 0;
    };
    // A failed name lookup is dropped, since a font can be used without a name.
    int32_t error = 0;
    face->familyNames(error, &collector);
    return collector.name;
}

GlyphTransform transformOf(const EngineMatrix& m) { return GlyphTransform { m.a, m.b, m.c, m.d, m.tx, m.ty }; }

class SfntFontEngine final : public FontEngine {
public:
    EngineFontFile* parseFontFile(int32_t& error, const uint8_t* data, int32_t length) override
    {
        // Checked before the cast below, which would turn a negative length into a huge unsigned
        // one.
        if (length < 0) {
            setFontError(error, 1, kModuleMemorySource, kErrorInvalidArgument);
            return nullptr;
        }
        MemoryFontSource* source = createMemoryFontSource(
            heapFontAllocator(), error, data, static_cast<uint32_t>(length), FontSource::kMemory, nullptr);
        return reinterpret_cast<EngineFontFile*>(source);
    }

    void releaseFontFile(EngineFontFile* file) override
    {
        if (file)
            sourceOf(file)->release();
    }

    EngineFont* createFont(int32_t& error, EngineFontFile* file) override
    {
        FontFace* face = FontFace::open(heapFontAllocator(), error, file ? sourceOf(file) : nullptr, 0);
        if (!face)
            return nullptr;
        // The two flags keep their defaults: the face is closed with the font, and codes go
        // through the character map.
        auto* font = new EngineFace { face, maxpGlyphCount(face), familyName(face) };
        return reinterpret_cast<EngineFont*>(font);
    }

    FontFace* faceOfFont(EngineFont* font) override { return font ? faceOf(font)->face : nullptr; }

    EngineFont* fontOfFace(int32_t& error, FontFace* face) override
    {
        if (!face) {
            setFontError(error, 14, kModuleRenderer, kErrorInvalidArgument);
            return nullptr;
        }
        // False and true here mean that releaseFont leaves the face open and that glyphForCode
        // takes codes as glyph indices.
        auto* font = new EngineFace { face, maxpGlyphCount(face), familyName(face), false, true };
        return reinterpret_cast<EngineFont*>(font);
    }

    void releaseFont(EngineFont* font) override
    {
        if (!font)
            return;
        if (faceOf(font)->ownsFace)
            FontFace::close(faceOf(font)->face);
        delete faceOf(font);
    }

    int32_t glyphCount(const EngineFont* font) override { return font ? faceOf(font)->glyphCount : 0; }

    uint16_t glyphForCode(int32_t& error, EngineFont* font, uint32_t code) override
    {
        if (!font)
            return 0;
        // The count comes from a 16-bit field, so a code that passes the comparison also fits the
        // result; code 70000 answers 0 instead of being cut to 4464.
        if (faceOf(font)->glyphCodes)
            return code < static_cast<uint32_t>(faceOf(font)->glyphCount) ? static_cast<uint16_t>(code) : 0;
        FontFace* face = faceOf(font)->face;
        // Symbol fonts have their codes translated first, and the lookup then uses the translated
        // code.
        if (face->isSymbolFont())
            code = face->symbolCharacter(error, code);
        return static_cast<uint16_t>(face->glyphIndex(error, code));
    }

    const char* faceName(const EngineFont* font) override
    {
        return font && !faceOf(font)->name.empty() ? faceOf(font)->name.c_str() : nullptr;
    }

    OutlineScaler* createScaler(
        int32_t& error, EngineFont* font, EngineFontContext*, int32_t renderMode, int32_t renderFlags) override
    {
        if (!font) {
            setFontError(error, 9, kModuleRenderer, kErrorInvalidArgument);
            return nullptr;
        }
        // The second allocator serves the output buffers; releaseScaler frees them through the
        // same heap allocator, so the two places must agree.
        GlyphRenderer* renderer = createGlyphRenderer(
            heapFontAllocator(), error, faceOf(font)->face, heapFontAllocator(), renderMode, renderFlags);
        if (!renderer)
            return nullptr;
        auto* scaler = new EngineScaler;
        scaler->font = faceOf(font);
        scaler->renderer = renderer;
        return reinterpret_cast<OutlineScaler*>(scaler);
    }

    void releaseScaler(OutlineScaler* handle) override
    {
        if (!handle)
            return;
        EngineScaler* scaler = scalerOf(handle);
        scaler->renderer->destroy();
        heapFontAllocator().release(scaler->outline.buffer);
        heapFontAllocator().release(scaler->bitmap.buffer);
        delete scaler;
    }

    int32_t unitsPerEm(const OutlineScaler* scaler) override
    {
        return scaler ? static_cast<int32_t>(scalerOf(scaler)->font->face->unitsPerEm()) : 0;
    }

    void setupScaler(OutlineScaler* scaler, int32_t& error, int32_t curveMode) override
    {
        scalerOf(scaler)->renderer->setCurveMode(error, curveMode);
    }

    void setRenderingOption(OutlineScaler* scaler, int32_t which, int32_t value) override
    {
        // The interface gives options no error out-value, so a refused value goes unreported, as
        // does an unknown option number.
        int32_t ignored = 0;
        if (which == 0)
            scalerOf(scaler)->renderer->setRenderMode(ignored, value);
        else if (which == 1)
            scalerOf(scaler)->renderer->setRenderFlags(ignored, value);
    }

    void loadGlyphOutline(OutlineScaler* handle, int32_t& error, uint16_t glyph, const EngineMatrix& matrix,
        tapestry::GlyphOutline& out) override
    {
        EngineScaler* scaler = scalerOf(handle);
        // Cleared before the request, so a failing glyph leaves the caller an empty outline and
        // not the previous one.
        out.clear();
        fonts::GlyphOutline& outline = scaler->outline;
        scaler->renderer->getOutline(error, glyph, transformOf(matrix), outline);
        if (error)
            return;
        // Moves, lines and quadratics are copied; anything else ends the outline.
        for (int32_t at = 0; at < outline.wordCount;) {
            // Each element is a type word followed by its coordinates: a move takes 3 words in all
            // and a quadratic 5. The type word is copied unchanged, so these PathElement values
            // must match GlyphOutline::Command.
            int32_t type = outline.buffer[at];
            int32_t words = type == PathElement::kMove || type == PathElement::kLine ? 2
                : type == PathElement::kQuadratic                                    ? 4
                                                                                     : -1;
            // An element that would run past wordCount is dropped whole, so the commands never end
            // in the middle of one.
            if (words < 0 || at + 1 + words > outline.wordCount)
                break;
            out.commands.insert(out.commands.end(), outline.buffer + at, outline.buffer + at + 1 + words);
            at += 1 + words;
        }
    }

    void renderGlyphBitmap(OutlineScaler* handle, int32_t& error, uint16_t glyph, const EngineMatrix& matrix,
        tapestry::GlyphBitmap& out) override
    {
        EngineScaler* scaler = scalerOf(handle);
        fonts::GlyphBitmap& bitmap = scaler->bitmap;
        out = tapestry::GlyphBitmap();
        scaler->renderer->getBitmap(error, glyph, transformOf(matrix), bitmap);
        if (error)
            return;
        // Rows of rowBytes bytes: three per pixel for LCD, bits for mono.
        if (bitmap.rowBytes > 0xFFFF || bitmap.height > 0xFFFF) {
            setFontError(error, 13, kModuleRenderer, kErrorNumericRange);
            return;
        }
        // The width handed out counts bytes in a row, not pixels: a 20 pixel LCD row of 60 bytes
        // reports 60.
        out.width = static_cast<uint16_t>(bitmap.rowBytes);
        out.height = static_cast<uint16_t>(bitmap.height);
        // Multiplied as size_t because 65535 by 65535 does not fit in 32 signed bits.
        size_t bytes = static_cast<size_t>(bitmap.rowBytes) * static_cast<size_t>(bitmap.height);
        out.pixels.assign(bitmap.buffer, bitmap.buffer + bytes);
    }
};

} // namespace

FontEngine& sfntFontEngine()
{
    // Built on the first call; the language makes that initialization safe when several threads
    // arrive together.
    static SfntFontEngine engine;
    return engine;
}

} // namespace tapestry
