#pragma once

#include "runtime/fonts/textlayout/GlyphString.h"

#include <cstdint>

// The analysis passes over a glyph string before shaping: bidirectional levels, grapheme clusters,
// word boundaries, script runs, automatic kerning and rotation, case conversion.
namespace tapestry::fonts {

// Bidi levels (skipped for plain left-to-right text), clusters, words, scripts and kerning over [first, end).
void analyseText(GlyphString& string, int32_t first, int32_t end);

// True when no record (nested groups included) needs the bidirectional algorithm.
bool isPlainLeftToRight(const GlyphString& string, int32_t first, int32_t end);
int32_t paragraphEnd(const GlyphString& string, int32_t start, int32_t end);
void resolveBidiLevels(GlyphString& string, int32_t first, int32_t end, int32_t level);
// 0 or 1 from the first strong character, 0 when there is none.
int32_t firstStrongLevel(const GlyphString& string, int32_t first, int32_t end);

void markClusters(GlyphString& string, int32_t first, int32_t end);
void markWords(GlyphString& string, int32_t first, int32_t end);
void assignScripts(GlyphString& string, int32_t first, int32_t end);
void resolveAutoKerning(GlyphString& string, int32_t first, int32_t end);

// Clusters with automatic rotation (4) get rotationA when their first character is full- or wide-width,
// else rotationB; inside nested groups both are 0.
void resolveAutoRotation(GlyphString& string, int32_t first, int32_t end, int32_t rotationA, int32_t rotationB);

// Replaces the codes of records whose font is a symbol font by the font's symbol characters.
void remapSymbolFonts(GlyphString& string, int32_t first, int32_t end);

enum CaseMode : int32_t { kCaseNone = 0, kCaseUpper = 1, kCaseLower = 2, kCaseCapsAndSmallCaps = 3 };
// Replaces codes by their full case mappings; returns the new end of the range.
int32_t convertCase(GlyphString& string, int32_t first, int32_t end, int32_t mode);

} // namespace tapestry::fonts
