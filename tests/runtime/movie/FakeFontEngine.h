/*
 * Replaces the font engine with one whose answers are set through public fields and whose calls
 * are counted. Constructing the object installs it and destroying it leaves no engine installed.
 * Files, fonts and scalers are small heap objects created by one method and deleted by the
 * matching release, so a test can compare the counters to see whether the code under test gave
 * back what it took.
 */
#pragma once

#include "runtime/fonts/FontEngine.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The engine's handles: any distinct objects serve.
namespace tapestry {
struct EngineFontFile {
    int32_t length;
};
struct EngineFont {
    // Taken from glyphTotal when the font is created, so later changes to glyphTotal do not reach
    // existing fonts.
    int32_t glyphs;
};
struct OutlineScaler {
    int32_t options[2];
};
} // namespace tapestry

namespace tapestry::test {

// A font engine that serves one outline for every glyph and records what it is asked, installed for
// the lifetime of the object.
class FakeFontEngine : public FontEngine {
public:
    FakeFontEngine() { setFontEngine(this); }
    // Clears the engine instead of restoring an earlier one, so code running after this must
    // install its own.
    ~FakeFontEngine() override { setFontEngine(nullptr); }

    // Writes error only on failure; on success the caller's value stays as it was. Failed parses
    // are counted too, so parses can exceed the number of files to release.
    EngineFontFile* parseFontFile(int32_t& error, const uint8_t*, int32_t length) override
    {
        ++parses;
        if (failParse) {
            error = failStatus;
            return nullptr;
        }
        return new EngineFontFile { length };
    }
    void releaseFontFile(EngineFontFile* file) override
    {
        ++fileReleases;
        delete file;
    }
    EngineFont* createFont(int32_t&, EngineFontFile*) override { return new EngineFont { glyphTotal }; }
    void releaseFont(EngineFont* font) override
    {
        ++fontReleases;
        delete font;
    }
    int32_t glyphCount(const EngineFont* font) override { return font->glyphs; }
    // With failCodes set, the status is reported but the mapped glyph is still returned, so a
    // caller must look at error to notice the failure. Codes without an entry give glyph 0.
    uint16_t glyphForCode(int32_t& error, EngineFont*, uint32_t code) override
    {
        auto found = codes.find(code);
        if (failCodes)
            error = failStatus;
        return found == codes.end() ? 0 : found->second;
    }
    // The pointer refers to the face field itself and is valid only until that string is changed.
    const char* faceName(const EngineFont*) override { return face.empty() ? nullptr : face.c_str(); }
    OutlineScaler* createScaler(int32_t&, EngineFont*, EngineFontContext*, int32_t option1, int32_t option2) override
    {
        ++scalers;
        return new OutlineScaler { { option1, option2 } };
    }
    void releaseScaler(OutlineScaler* scaler) override
    {
        ++scalerReleases;
        delete scaler;
    }
    int32_t unitsPerEm(const OutlineScaler*) override { return 2048; }
    // Writes error both ways, and reports 1 on failure whatever failStatus holds.
    void setupScaler(OutlineScaler*, int32_t& error, int32_t) override { error = failSetup ? 1 : 0; }
    void setRenderingOption(OutlineScaler* scaler, int32_t which, int32_t value) override
    {
        // The lowest bit picks one of the two slots, which keeps the index in range for other
        // values of which.
        scaler->options[which & 1] = value;
        // Packs the call into one number: option 1 set to 2 is logged as 12. The digits stay
        // distinct while the value is between 0 and 9.
        options.push_back(which * 10 + value);
    }
    void loadGlyphOutline(
        OutlineScaler*, int32_t& error, uint16_t, const EngineMatrix& matrix, GlyphOutline& out) override
    {
        lastMatrix = matrix;
        // Filled in even when failOutline is set, so a caller has to go by error and not by
        // whether commands arrived.
        out.commands = outline;
        error = failOutline ? 1 : 0;
    }
    void renderGlyphBitmap(
        OutlineScaler*, int32_t& error, uint16_t, const EngineMatrix& matrix, GlyphBitmap& out) override
    {
        lastMatrix = matrix;
        // The same two pixels for any glyph or matrix, one at 0 and one at 255. This call does not
        // fail.
        out.width = 2;
        out.height = 1;
        out.pixels = { 0, 255 };
        error = 0;
    }

    int32_t glyphTotal = 4;
    std::map<uint32_t, uint16_t> codes;
    std::string face;
    std::vector<int32_t> outline;
    std::vector<int32_t> options;
    // Shared by outline and bitmap requests, so it holds the matrix of whichever came last.
    EngineMatrix lastMatrix {};
    bool failParse = false;
    bool failSetup = false;
    bool failOutline = false;
    bool failCodes = false;
    // The status a failing parse or lookup reports.
    int32_t failStatus = 1;
    int parses = 0;
    int fileReleases = 0;
    int fontReleases = 0;
    int scalers = 0;
    int scalerReleases = 0;
};

} // namespace tapestry::test
