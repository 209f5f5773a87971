#pragma once

#include "runtime/classic/TextFormatData.h"

#include <cstdint>

namespace tapestry {

class RichEdit;
struct TextStyle;
struct ECharFormat;
struct EParaFormat;

// The operations between a text format record and a field's engine: the record in pixels and
// points, the engine in twips. Invalid ranges do nothing; nothing is reported.

// Fills an empty record with the properties common to the characters [start, end) (clamped to the
// text): a property on which two runs disagree stays unset.
void readTextFormatRange(TextFormatData& record, const RichEdit& field, int32_t start, int32_t end);
// Fills the record from the field's formats for new text; every property becomes set.
void readTextFormatDefaults(TextFormatData& record, const RichEdit& field);
// Writes the set properties into the characters [start, end) and lays the touched lines out again.
void applyTextFormatToRange(const TextFormatData& record, RichEdit& field, int32_t start, int32_t end);
// Writes the set properties into the field's formats for new text.
void applyTextFormatToDefaults(const TextFormatData& record, RichEdit& field);
// The two halves of applying: the character properties under content version contentVersion, and
// the paragraph properties.
void applyTextFormatToCharFormat(const TextFormatData& record, ECharFormat& format, int32_t contentVersion);
void applyTextFormatToParaFormat(const TextFormatData& record, EParaFormat& format);
// The style a style sheet gives for a format record: its set properties, and its display.
TextStyle textStyleOfRecord(const TextFormatData& record);
// The point size of an engine height (twips, negative for a size): -h / 20, or h / 10 for h >= 0.
int32_t pointSizeOfHeight(int32_t height);

} // namespace tapestry
