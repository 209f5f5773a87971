#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

// One row of an anti-aliasing table, and the resolved cutoffs of a glyph run (the effective
// members, 0 in table rows).
struct CSMEntry {
    float fontSize;
    int32_t colorType;
    float insideCutoff;
    float outsideCutoff;
    float factor;
    float effectiveInsideCutoff;
    float effectiveOutsideCutoff;
};

// The rows of one font name and style (0 normal, 1 bold, 2 italic, 3 bold italic).
struct FontCSMTable {
    std::string name;
    int32_t style = 0;
    std::vector<CSMEntry> entries;

    // Over the rows of the colour type: lower = the largest size not above pixelSize (a later row
    // wins a tie), upper = the smallest size above it (an earlier row wins); either may be null.
    void bracket(float pixelSize, int32_t colorType, const CSMEntry*& lower, const CSMEntry*& upper) const;
    void clearEntries() { entries.clear(); }
};

// The tables of a movie, or the built-in ones.
struct CSMTableList {
    std::vector<std::unique_ptr<FontCSMTable>> tables;

    // The table of (name, style); for a style other than 0 a bold-italic table of the name stands
    // in (the last one wins) when no exact one exists.
    FontCSMTable* find(const std::string& name, int32_t style) const;
    // find's exact table, or a new empty one appended.
    FontCSMTable* findOrCreate(const std::string& name, int32_t style);
    // Fills an empty list with the built-in rows (sizes converted from points to pixels).
    void loadBuiltin();
};

// What one movie's scripts set through TextRenderer: the anti-alias override (999 "default", 1
// "on", 0 "off"), maxLevel and the movie's own tables.
struct MovieTextRenderer {
    static constexpr int32_t kNoOverride = 999;
    int32_t antiAliasOverride = kNoOverride;
    int32_t maxLevel = 4;
    CSMTableList tables;

    const char* antiAliasTypeName() const;
    // "on" 1, "default" 999, any other text 0.
    void setAntiAliasType(const std::string& name);
    // Only 3, 4 and 7 are taken, and only when they change the value; true then (the movie's root
    // is redrawn).
    bool setMaxLevel(int32_t level);
    void reset() { *this = MovieTextRenderer(); }
};

// The font a run is drawn with, as the table lookup needs it.
struct CSMFontInfo {
    std::string name;
    // Embedded in the compact font format (DefineFont4 or an engine face).
    bool compactFormat = false;
    bool bold = false;
    bool italic = false;
    // From the alignment-zones tag: 0 thin, 1 medium, 2 thick.
    int32_t tableHint = 1;
};

// The settings of one text object that resolving cutoffs reads.
struct CSMTextParams {
    float sharpness = 0;
    float thickness = 0;
};

// Rows around pixelSize of table (lower and upper cleared first). With a movie (the run belongs to a
// rendered object): a movie override other than "default" takes the built-in rows only, and a table
// without rows of the colour type falls back to the built-in table of its name and style.
void lookupCSM(const FontCSMTable& table, const MovieTextRenderer* movie, const CSMTableList& builtin, float pixelSize,
    int32_t colorType, const CSMEntry*& lower, const CSMEntry*& upper);
// The table for a font: the movie's and the built-in tables by (name, style), then by (name, 0),
// then the built-in table the font's hint names.
const FontCSMTable* findFontCSMTable(
    const MovieTextRenderer* movie, const CSMTableList& builtin, const CSMFontInfo& font);
// The cutoffs of a run: the lower row (or upper) copied, its cutoffs interpolated between the two
// and adjusted by the text's sharpness and thickness. False when neither row exists.
bool resolveCSMParameters(
    const CSMTextParams& text, float pixelSize, CSMEntry& out, const CSMEntry* lower, const CSMEntry* upper);

// The values of one CSMSettings object of a script.
struct CSMSettingsValues {
    double fontSize;
    double insideCutoff;
    double outsideCutoff;
};
// setAdvancedAntiAliasingTable of the newer model: fills the movie's table of (name, style) with
// the rows (sizes in pixels). elements holds null for an element that is not a CSMSettings: then
// nothing changes and the answer is its index (the caller raises error 2005); else -1.
int32_t applyAdvancedAntiAliasingTable(MovieTextRenderer& movie, const std::string& name, int32_t style,
    int32_t colorType, const std::vector<const CSMSettingsValues*>& elements);
// The style index of a style name of the newer model ("bold", "italic", "boldItalic") or the older
// ("normal", "bold", "italic", "bolditalic"); anything else 0.
int32_t csmStyleIndex(const std::string& name, bool olderModel);

} // namespace tapestry
