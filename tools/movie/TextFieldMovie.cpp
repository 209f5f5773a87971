#include "tools/movie/TextFieldMovie.h"

#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/MovieFileFormat.h"
#include "tools/movie/SampleMovie.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

namespace tapestry::moviefile {

namespace {

enum : uint16_t { kFieldFontId = 1, kFieldId };
constexpr int32_t kFieldTwips = 20;
// DefineFont3 glyphs are drawn in a 20480-unit em square.
constexpr int32_t kFont3Cell = 128 * 20;
// DefineFont glyphs are drawn in a 1024-unit em square.
constexpr int32_t kFontCell = 128;

// A CSMTextSettings body: the text's id, advanced anti-aliasing (bits 6-7) with pixel grid fitting
// (bits 3-5), thickness and sharpness 0, the reserved byte.
std::vector<uint8_t> advancedTextSettingsBody(uint16_t id)
{
    return { static_cast<uint8_t>(id & 0xff), static_cast<uint8_t>(id >> 8), 1 << 6 | 1 << 3, 0, 0, 0, 0, 0, 0, 0, 0,
        0 };
}

// The movie with the font tags given.
std::vector<uint8_t> movieWithFont(bool defineFont, bool advanced = false)
{
    MovieFile file(
        textfield::kVersion, SRECT { 0, textfield::kWidth * kFieldTwips, 0, textfield::kHeight * kFieldTwips }, 12);
    TagList& tags = file.tags();
    tags.tag(kSetBackgroundColor, setBackgroundColorBody(textfield::kBackground));
    if (defineFont) {
        FontDefinition font = blockLetterFont(kFieldFontId, kFontCell);
        tags.tag(kDefineFont, defineFontBody(font), HeaderForm::Long);
        // Wide codes: the bullet's code is U+2022.
        tags.tag(kDefineFontInfo, defineFontInfoBody(kFieldFontId, font.name, 0x01, font.codes), HeaderForm::Long);
    } else {
        // Wide codes: the bullet's code is U+2022.
        FontDefinition font = blockLetterFont(kFieldFontId, kFont3Cell);
        font.flags |= 0x04;
        tags.tag(kDefineFont3, defineFont2Body(font), HeaderForm::Long);
    }

    EditTextDefinition field;
    field.id = kFieldId;
    field.bounds = SRECT { 0, 200 * kFieldTwips, 0, 90 * kFieldTwips };
    // Multiline, word wrap, read-only, border, HTML, embedded fonts.
    field.flags = 0x20 | 0x40 | 0x08 | 0x800 | 0x200 | 0x100;
    field.fontId = kFieldFontId;
    field.fontHeight = 16 * kFieldTwips;
    field.color = 0xFF203060;
    field.variableName = textfield::kVariable;
    field.initialText
        = "<p><b>TAPESTRY</b> YES</p><li>STEP</li><p><u>PASTE</u> <font color=\"#C03020\">TREE</font></p>";
    tags.tag(kDefineEditText, defineEditTextBody(field), HeaderForm::Long);
    if (advanced)
        tags.tag(kCsmTextSettings, advancedTextSettingsBody(kFieldId));

    tags.tag(kPlaceObject2,
        placeObject2Body(
            { .depth = 1, .characterId = kFieldId, .matrix = translation(20 * kFieldTwips, 15 * kFieldTwips) }));
    tags.showFrame();
    tags.end();
    return file.serialize(Compression::Zlib);
}

// A font without glyphs that names a device font.
FontDefinition deviceFont(uint16_t id, const std::string& name, uint8_t language)
{
    FontDefinition font;
    font.id = id;
    font.name = name;
    font.language = language;
    font.flags = 0x04;
    return font;
}

} // namespace

std::vector<uint8_t> deviceFontTextFieldMovie()
{
    MovieFile file(
        textfield::kVersion, SRECT { 0, textfield::kWidth * kFieldTwips, 0, textfield::kHeight * kFieldTwips }, 12);
    TagList& tags = file.tags();
    tags.tag(kSetBackgroundColor, setBackgroundColorBody(textfield::kBackground));
    enum : uint16_t { kSans = 1, kSerif, kJapanese, kSansField, kSerifField, kJapaneseField };
    tags.tag(kDefineFont2, defineFont2Body(deviceFont(kSans, "_sans", 1)), HeaderForm::Long);
    tags.tag(kDefineFont2, defineFont2Body(deviceFont(kSerif, "_serif", 1)), HeaderForm::Long);
    tags.tag(kDefineFont2, defineFont2Body(deviceFont(kJapanese, "_sans", 2)), HeaderForm::Long);

    auto field = [&](uint16_t id, uint16_t font, int32_t top, int32_t pixels, uint32_t color, uint16_t extraFlags,
                     const char* text) {
        EditTextDefinition definition;
        definition.id = id;
        definition.bounds = SRECT { 0, 200 * kFieldTwips, 0, (pixels + 10) * kFieldTwips };
        // Read-only, has text; device fonts (no outlines).
        definition.flags = 0x08 | extraFlags;
        definition.fontId = font;
        definition.fontHeight = static_cast<uint16_t>(pixels * kFieldTwips);
        definition.color = color;
        definition.initialText = text;
        tags.tag(kDefineEditText, defineEditTextBody(definition), HeaderForm::Long);
        tags.tag(kPlaceObject2,
            placeObject2Body(
                { .depth = id, .characterId = id, .matrix = translation(20 * kFieldTwips, top * kFieldTwips) }));
    };
    // Border (0x800) on the first two fields.
    field(kSansField, kSans, 10, 16, 0xFF203060, 0x800, "Device fonts: _sans");
    field(kSerifField, kSerif, 44, 16, 0xFFC03020, 0x800, "Serif text, 12345");
    field(kJapaneseField, kJapanese, 80, 18, 0xFF000000, 0, "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e Text");
    tags.showFrame();
    tags.end();
    return file.serialize(Compression::Zlib);
}

std::vector<uint8_t> textFieldMovie() { return movieWithFont(false); }

std::vector<uint8_t> textFieldMovieInDefineFont() { return movieWithFont(true); }

std::vector<uint8_t> textFieldMovieWithAdvancedAntiAliasing() { return movieWithFont(false, true); }

} // namespace tapestry::moviefile
