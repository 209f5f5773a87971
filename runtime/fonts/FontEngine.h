#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace tapestry {

// What the font engine hands out; each engine defines them.
struct EngineFontFile;
struct EngineFont;
struct EngineFontContext;

namespace fonts {
class FontFace;
} // namespace fonts
struct OutlineScaler;

// A 16.16 matrix as the font engine takes it (y axis pointing up).
struct EngineMatrix {
    int32_t a;
    int32_t b;
    int32_t c;
    int32_t d;
    int32_t tx;
    int32_t ty;
};

// The outline of one glyph: commands 1 move (x, y), 2 line (x, y), 3 quadratic (cx, cy, x, y), each
// followed by its coordinates in 16.16 font units, and a read cursor.
struct GlyphOutline {
    enum Command : int32_t {
        kMove = 1,
        kLine = 2,
        kQuadratic = 3,
    };
    std::vector<int32_t> commands;
    int32_t cursor = 0;

    void clear()
    {
        commands.clear();
        cursor = 0;
    }
};

// A rendered glyph: 8-bit coverage rows of width bytes.
struct GlyphBitmap {
    uint16_t width = 0;
    uint16_t height = 0;
    std::vector<uint8_t> pixels;
};

// The font engine as the renderer and the text code use it: embedded font files parsed into fonts,
// outline scalers over a font, glyph outlines and glyph bitmaps. Every call reports failure through
// its error out-value (0 for none). Calls that load or render glyphs run under fontEngineLock().
class FontEngine {
public:
    virtual ~FontEngine() = default;

    virtual EngineFontFile* parseFontFile(int32_t& error, const uint8_t* data, int32_t length) = 0;
    virtual void releaseFontFile(EngineFontFile* file) = 0;
    virtual EngineFont* createFont(int32_t& error, EngineFontFile* file) = 0;
    virtual void releaseFont(EngineFont* font) = 0;
    // A font over a face the caller keeps open (releasing the font leaves the face open), whose
    // character codes are the face's glyph indices: text laid out by the engine carries glyphs.
    // Engines without faces of their own answer null with an error.
    virtual EngineFont* fontOfFace(int32_t& error, fonts::FontFace* face);
    // The face a font draws with (null for engines without faces of their own).
    virtual fonts::FontFace* faceOfFont(EngineFont* font);
    virtual int32_t glyphCount(const EngineFont* font) = 0;
    // The glyph the font maps the character code to (0 when none).
    virtual uint16_t glyphForCode(int32_t& error, EngineFont* font, uint32_t code) = 0;
    // The face's name, or null.
    virtual const char* faceName(const EngineFont* font) = 0;

    virtual OutlineScaler* createScaler(
        int32_t& error, EngineFont* font, EngineFontContext* context, int32_t option1, int32_t option2)
        = 0;
    virtual void releaseScaler(OutlineScaler* scaler) = 0;
    virtual int32_t unitsPerEm(const OutlineScaler* scaler) = 0;
    virtual void setupScaler(OutlineScaler* scaler, int32_t& error, int32_t mode) = 0;
    virtual void setRenderingOption(OutlineScaler* scaler, int32_t which, int32_t value) = 0;
    virtual void loadGlyphOutline(
        OutlineScaler* scaler, int32_t& error, uint16_t glyph, const EngineMatrix& matrix, GlyphOutline& out)
        = 0;
    virtual void renderGlyphBitmap(
        OutlineScaler* scaler, int32_t& error, uint16_t glyph, const EngineMatrix& matrix, GlyphBitmap& out)
        = 0;
};

// The process's font engine: the sfnt engine (SfntFontEngine.h), or the one a test put in its place
// (null puts the sfnt engine back; the caller keeps ownership).
FontEngine* fontEngine();
void setFontEngine(FontEngine* engine);
// The engine's one global lock.
std::recursive_mutex& fontEngineLock();

} // namespace tapestry
