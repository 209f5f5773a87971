#pragma once

#include <cstdint>
#include <vector>

namespace tapestry::moviefile {

// The text field movie: a 240 x 120 pixel stage with one edit-text field (DefineEditText) in the
// sample movie's block-letter font as DefineFont3, with a border and a background, whose HTML text
// holds a bold word, a bulleted paragraph and an underlined word. The field is bound to the root
// timeline's variable kVariable.
namespace textfield {
constexpr int32_t kWidth = 240;
constexpr int32_t kHeight = 120;
constexpr uint8_t kVersion = 10;
constexpr uint32_t kBackground = 0xF4F0E6;
constexpr const char* kVariable = "message";
constexpr const char* kInputText = "TREE";
} // namespace textfield

std::vector<uint8_t> textFieldMovie();
// Edit-text fields in device fonts on the same stage: "_sans" and "_serif" fields with a border and
// a background, and a field of Japanese text in "_sans" (drawn in a fallback face).
std::vector<uint8_t> deviceFontTextFieldMovie();
// The device-font fields drawn through bitmaps: the "_sans" field at half alpha over a blue band,
// the "_serif" field under a mask turned by 10 degrees.
std::vector<uint8_t> deviceFontTextFieldMovieThroughBitmaps();
// The same field in the block-letter font as DefineFont with its codes in DefineFontInfo (no
// layout: every glyph is one em wide), whose flag byte is infoFlags (bit 0, wide codes, is needed
// for the bullet); plainText makes the field plain text ("TREE") instead of HTML.
std::vector<uint8_t> textFieldMovieInDefineFont(uint8_t infoFlags = 0x01, bool plainText = false);
// The DefineFont3 field in newer-model content (file attributes with the bytecode flag, no script)
// naming its font by the class name kFontClass instead of its id.
constexpr const char* kFontClass = "BlockLetters";
std::vector<uint8_t> textFieldMovieWithFontClass();
// The DefineFont3 field with text settings (CSMTextSettings) asking for advanced anti-aliasing with
// pixel grid fitting: its glyphs go through the distance-field renderer.
std::vector<uint8_t> textFieldMovieWithAdvancedAntiAliasing();
// An input field on the same stage: the DefineFont3 field at the same place, editable and
// single-line, with the plain text textfield::kInputText, bound to the root timeline's variable
// kVariable.
std::vector<uint8_t> inputTextFieldMovie();
// The plain-text DefineFont3 field ("TREE") at 15 pixels, where a glyph advances 11.25 pixels;
// with smallText the font asks for advances in whole pixels (its small-text flag). The field is placed
// shiftTwips further right.
std::vector<uint8_t> smallTextFieldMovie(bool smallText, int32_t shiftTwips = 0);
// The DefineFont3 field with the HTML text "TREE" in 16 pixels, its font kerning "TR" by -2 pixels
// and "EE" by -4 pixels, with the text's kerning on or off; slackUnits (font units, 64 to a twip
// at this size) narrow both pairs' adjustments.
std::vector<uint8_t> kernedTextFieldMovie(bool kerning, int16_t slackUnits = 0);
// The text field movie whose field's HTML text starts with an image from the library: a 40 x 30
// pixel red square (DefineShape3 in a DefineSprite) exported as kImageSymbol, shown by an img tag
// with hspace 8 and the id kImageId.
constexpr const char* kImageSymbol = "redSquare";
constexpr const char* kImageId = "square";
std::vector<uint8_t> imageTextFieldMovie();

} // namespace tapestry::moviefile
