#pragma once

// Glyph outlines of an installed font read through FreeType, as distance-field renderer outlines,
// and FreeType's own grey rendering of them: the oracle of the renderer tests. FreeType is linked
// into no product code.

#include "runtime/text/distancefield/CrispRecords.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tapestry {

constexpr const char* kDistanceFieldTestFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// An outline with its own commands, in font units with y growing downward (as the glyph cache
// builds outlines of shape-record fonts).
struct OwnedCrispOutline {
    std::vector<CrispCommand> commands;
    CrispOutline outline;
};

class FreeTypeFont {
public:
    explicit FreeTypeFont(const char* path = kDistanceFieldTestFont)
    {
        if (FT_Init_FreeType(&m_library) || FT_New_Face(m_library, path, 0, &m_face))
            m_face = nullptr;
    }
    ~FreeTypeFont()
    {
        if (m_face)
            FT_Done_Face(m_face);
        FT_Done_FreeType(m_library);
    }
    FreeTypeFont(const FreeTypeFont&) = delete;
    FreeTypeFont& operator=(const FreeTypeFont&) = delete;

    bool ready() const { return m_face; }
    FT_Face face() const { return m_face; }

    // The unscaled, unhinted outline of a character; no commands when it has none.
    OwnedCrispOutline outline(uint32_t code) const
    {
        OwnedCrispOutline owned;
        if (FT_Load_Char(m_face, code, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING))
            return owned;
        FT_Outline_Funcs funcs {};
        funcs.move_to = [](const FT_Vector* to, void* user) {
            return add(user, { kCrispMoveTo, float(to->x), -float(to->y), 0, 0 });
        };
        funcs.line_to = [](const FT_Vector* to, void* user) {
            return add(user, { kCrispLineTo, float(to->x), -float(to->y), 0, 0 });
        };
        funcs.conic_to = [](const FT_Vector* control, const FT_Vector* to, void* user) {
            return add(user, { kCrispCurveTo, float(to->x), -float(to->y), float(control->x), -float(control->y) });
        };
        funcs.cubic_to = [](const FT_Vector*, const FT_Vector*, const FT_Vector* to, void* user) {
            return add(user, { kCrispLineTo, float(to->x), -float(to->y), 0, 0 });
        };
        FT_Outline_Decompose(&m_face->glyph->outline, &funcs, &owned.commands);
        CrispOutline& outline = owned.outline;
        outline.emSize = float(m_face->units_per_EM);
        outline.charCode = code;
        outline.commandCount = uint32_t(owned.commands.size());
        outline.commands = owned.commands.data();
        if (!owned.commands.empty()) {
            outline.minX = outline.maxX = owned.commands[0].x;
            outline.minY = outline.maxY = owned.commands[0].y;
        }
        for (const CrispCommand& c : owned.commands) {
            outline.minX = std::min(outline.minX, c.x);
            outline.maxX = std::max(outline.maxX, c.x);
            outline.minY = std::min(outline.minY, c.y);
            outline.maxY = std::max(outline.maxY, c.y);
        }
        return owned;
    }

    // FreeType's unhinted grey rendering at a pixel size: the face's glyph slot holds the bitmap.
    bool renderGrey(uint32_t code, uint32_t pixels)
    {
        if (pixels != m_pixels) {
            if (FT_Set_Pixel_Sizes(m_face, 0, pixels))
                return false;
            m_pixels = pixels;
        }
        return !FT_Load_Char(m_face, code, FT_LOAD_NO_HINTING | FT_LOAD_RENDER);
    }

private:
    static int add(void* user, const CrispCommand& command)
    {
        static_cast<std::vector<CrispCommand>*>(user)->push_back(command);
        return 0;
    }

    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    uint32_t m_pixels = 0;
};

} // namespace tapestry
