#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tapestry {

class ScriptThread;
class TagReader;
struct FontCharacterData;
struct SCharacter;

// The font tags of phase one: DefineFont (10), DefineFontInfo (13), DefineFontInfo2 (62),
// DefineFont2 (48), DefineFont3 (75), DefineFont4 (91), DefineFontAlignZones (73) and
// CSMTextSettings (74), read from the reader (standing at the body of the tag just read, which may
// be another reader than the thread's own, over the same data: the fonts and settings keep its
// positions) into the thread's movie. False for any other code.
// Truncated or inconsistent tags ask the player to abort.
bool handleFontTag(ScriptThread& thread, TagReader& reader, int32_t code);

// The payload of a font character, or null for another kind.
FontCharacterData* fontData(const SCharacter* character);
// Where a font's bytes lie in its movie's copy of the data now, or null when it has none: its glyph
// data (the glyph offset table onwards), the rest of its first font-info tag, its DefineFont4 name and
// font file. The copy moves as the movie grows, so an address serves only the read at hand; the font
// keeps positions.
const uint8_t* fontGlyphData(const SCharacter* character);
const uint8_t* fontInfoData(const SCharacter* character);
const char* font4Name(const SCharacter* character);
const uint8_t* font4File(const SCharacter* character);

// What a font definition of a movie says of itself to scripts: its name, style and type, read by
// fill from a classic font (DefineFont with its font info, DefineFont2, DefineFont3) or an embedded
// outline font (DefineFont4). A font without a readable name fills only its style and type.
struct FontDescription {
    std::optional<std::string> fontName;
    std::string fontStyle;
    std::string fontType;
};
// Null for a character that is no font.
std::optional<FontDescription> describeFont(const SCharacter* font);
// Whether the font has a glyph for every UTF-16 code unit of the text (an empty text: whether the
// font has glyphs at all). False for a font without glyphs or whose code table lies outside its data.
// An outline font (DefineFont4) is asked through the font engine: status is the engine's status of
// the first call that failed (0 when none did), and the answer is then false.
bool fontHasGlyphs(SCharacter* font, const char16_t* text, int32_t length, int32_t& status);
// The character code of a classic font's glyph (a DefineFont's from its font info); none when the font
// has no readable code table or the index lies outside it.
std::optional<uint16_t> classicGlyphCode(const SCharacter* font, int32_t index);

} // namespace tapestry
