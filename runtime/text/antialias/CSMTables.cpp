/*
 * Finds the anti-aliasing cutoffs of a glyph run in tables keyed by font name and style.
 * findFontCSMTable picks a table, lookupCSM brackets the pixel size between two of its rows, and
 * resolveCSMParameters interpolates them. Tables come from a movie's own list, which
 * applyAdvancedAntiAliasingTable fills, and from the built-in list. The row pointers handed out
 * point into a table's vector, so they hold only until its entries change.
 */
#include "runtime/text/antialias/CSMTables.h"

#include <algorithm>

namespace tapestry {

namespace {

// A built-in row, sized in points. The outside cutoff comes before the inside one here, the
// reverse of CSMEntry, so loadBuiltin names each member when it copies.
struct CSMRow {
    float points;
    int32_t colorType;
    float outsideCutoff;
    float insideCutoff;
    float factor;
};

struct CSMFontRows {
    const CSMRow* rows;
    const char* name;
    int32_t style;
};

#include "runtime/text/antialias/BuiltinCSMTables.inc"

// Points to pixels at 96 per inch.
constexpr float kPointsToPixels = 1.3333334f;

} // namespace

// With rows of 10, 14 and 20 pixels, a size of 16 gives 14 and 20, a size of 8 only the upper row
// 10, and a size of 25 only the lower row 20.
void FontCSMTable::bracket(float pixelSize, int32_t colorType, const CSMEntry*& lower, const CSMEntry*& upper) const
{
    lower = upper = nullptr;
    for (const CSMEntry& e : entries) {
        if (e.colorType != colorType)
            continue;
        if (e.fontSize <= pixelSize) {
            if (!lower || e.fontSize >= lower->fontSize)
                lower = &e;
        } else if (!upper || e.fontSize < upper->fontSize) {
            upper = &e;
        }
    }
}

FontCSMTable* CSMTableList::find(const std::string& name, int32_t style) const
{
    FontCSMTable* boldItalic = nullptr;
    for (const auto& t : tables) {
        if (t->name != name)
            continue;
        if (t->style == style)
            return t.get();
        if (style != 0 && t->style == 3)
            boldItalic = t.get();
    }
    return boldItalic;
}

FontCSMTable* CSMTableList::findOrCreate(const std::string& name, int32_t style)
{
    FontCSMTable* table = find(name, style);
    if (table && table->style == style)
        return table;
    auto created = std::make_unique<FontCSMTable>();
    created->name = name;
    created->style = style;
    tables.push_back(std::move(created));
    // The list holds its tables by unique_ptr, so this pointer stays valid when the vector grows.
    return tables.back().get();
}

void CSMTableList::loadBuiltin()
{
    if (!tables.empty())
        return;
    // A null name ends the font list, and a row of 0 points ends the rows of one font.
    for (const CSMFontRows* f = kBuiltinFonts; f->name; ++f) {
        auto table = std::make_unique<FontCSMTable>();
        table->name = f->name;
        table->style = f->style;
        for (const CSMRow* r = f->rows; r->points != 0; ++r)
            table->entries.push_back(
                { r->points * kPointsToPixels, r->colorType, r->insideCutoff, r->outsideCutoff, r->factor, 0, 0 });
        tables.push_back(std::move(table));
    }
}

const char* MovieTextRenderer::antiAliasTypeName() const
{
    if (antiAliasOverride == kNoOverride)
        return "default";
    return antiAliasOverride == 1 ? "on" : "off";
}

void MovieTextRenderer::setAntiAliasType(const std::string& name)
{
    if (name == "on")
        antiAliasOverride = 1;
    else if (name == "default")
        antiAliasOverride = kNoOverride;
    else
        antiAliasOverride = 0;
}

bool MovieTextRenderer::setMaxLevel(int32_t level)
{
    if (level == maxLevel || (level != 3 && level != 4 && level != 7))
        return false;
    maxLevel = level;
    return true;
}

void lookupCSM(const FontCSMTable& table, const MovieTextRenderer* movie, const CSMTableList& builtin, float pixelSize,
    int32_t colorType, const CSMEntry*& lower, const CSMEntry*& upper)
{
    lower = upper = nullptr;
    auto fromBuiltin = [&] {
        if (const FontCSMTable* b = builtin.find(table.name, table.style))
            b->bracket(pixelSize, colorType, lower, upper);
    };
    if (movie && movie->antiAliasOverride != MovieTextRenderer::kNoOverride) {
        fromBuiltin();
        return;
    }
    table.bracket(pixelSize, colorType, lower, upper);
    // One row is enough to stay with this table: a size above its largest row keeps the lower row
    // and does not fall back.
    if (!lower && !upper && movie)
        fromBuiltin();
}

const FontCSMTable* findFontCSMTable(
    const MovieTextRenderer* movie, const CSMTableList& builtin, const CSMFontInfo& font)
{
    if (font.compactFormat)
        return builtin.find("Arial", 0);
    int32_t style = font.bold ? (font.italic ? 3 : 1) : (font.italic ? 2 : 0);
    for (int32_t s : { style, 0 }) {
        if (movie) {
            if (const FontCSMTable* t = movie->tables.find(font.name, s))
                return t;
        }
        if (const FontCSMTable* t = builtin.find(font.name, s))
            return t;
    }
    const char* byHint = font.tableHint == 2 ? "Arial Black"
        : font.tableHint == 1                ? "Arial"
        : font.tableHint == 0                ? "Courier New"
                                             : "default";
    return builtin.find(byHint, 0);
}

bool resolveCSMParameters(
    const CSMTextParams& text, float pixelSize, CSMEntry& out, const CSMEntry* lower, const CSMEntry* upper)
{
    const CSMEntry* base = lower ? lower : upper;
    if (!base)
        return false;
    out = *base;
    float inside = base->insideCutoff;
    float outside = base->outsideCutoff;
    if (lower && upper) {
        // Rows from bracket have lower at or below pixelSize and upper above it, so the divisor is
        // positive. A size of 15 between rows of 10 and 20 gives t = 0.5.
        float t = (pixelSize - lower->fontSize) / (upper->fontSize - lower->fontSize);
        inside = lower->insideCutoff + (upper->insideCutoff - lower->insideCutoff) * t;
        outside = lower->outsideCutoff + (upper->outsideCutoff - lower->outsideCutoff) * t;
    }
    // The clamps are reached at a sharpness of 400 and a thickness of 200, either sign. Positive
    // sharpness lowers the inside cutoff and raises the outside one; positive thickness lowers
    // both. Sharpness 400 and thickness 100 at 10 pixels move inside by -0.3 and outside by +0.1.
    float sharp = std::clamp(text.sharpness / 10000.0f, -0.04f, 0.04f);
    float thick = std::clamp(text.thickness / 10000.0f, -0.02f, 0.02f);
    out.effectiveInsideCutoff = inside + pixelSize * (-0.5f * sharp - thick);
    out.effectiveOutsideCutoff = outside + pixelSize * (0.5f * sharp - thick);
    return true;
}

int32_t applyAdvancedAntiAliasingTable(MovieTextRenderer& movie, const std::string& name, int32_t style,
    int32_t colorType, const std::vector<const CSMSettingsValues*>& elements)
{
    for (size_t i = 0; i < elements.size(); ++i) {
        if (!elements[i])
            return static_cast<int32_t>(i);
    }
    FontCSMTable* table = movie.tables.findOrCreate(name, style);
    // The call replaces the whole table, including rows of other colour types.
    table->clearEntries();
    for (const CSMSettingsValues* e : elements)
        table->entries.push_back({ static_cast<float>(e->fontSize), colorType, static_cast<float>(e->insideCutoff),
            static_cast<float>(e->outsideCutoff), 1.0f, 0, 0 });
    return -1;
}

int32_t csmStyleIndex(const std::string& name, bool olderModel)
{
    if (name == "bold")
        return 1;
    if (name == "italic")
        return 2;
    // The comparison is case-sensitive, so the spelling of the other model gives 0.
    if (name == (olderModel ? "bolditalic" : "boldItalic"))
        return 3;
    return 0;
}

} // namespace tapestry
