#include "tools/movie/TextFieldMovie.h"

#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/MovieFileFormat.h"
#include "tools/movie/SampleMovie.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

#include <functional>
#include <optional>
#include <string>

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

// What sets the text field movies apart.
struct FieldMovie {
    // The font as DefineFont with DefineFontInfo (else DefineFont3), and the info's flag byte.
    bool defineFont = false;
    uint8_t infoFlags = 0x01;
    // A read-only field of plain text instead of HTML.
    bool plainText = false;
    // Newer-model content whose field names its font by class.
    bool fontClass = false;
    // CSMTextSettings asking for advanced anti-aliasing.
    bool advanced = false;
    // An editable single-line field of plain text.
    bool input = false;
    // The DefineFont3 font's small-text flag (its advances whole pixels), and the field's font
    // height in pixels.
    bool smallText = false;
    int32_t fontPixels = 16;
    // Twips the field is placed further right than its usual place.
    int32_t shiftTwips = 0;
    // Kerning pairs of the DefineFont3 font.
    std::vector<FontDefinition::Kerning> kerning = {};
    // Definitions written before the field, and the field's HTML text in place of the default.
    std::function<void(TagList&)> library = {};
    std::optional<std::string> html = {};
};

std::vector<uint8_t> movieWithFont(const FieldMovie& kind)
{
    MovieFile file(
        textfield::kVersion, SRECT { 0, textfield::kWidth * kFieldTwips, 0, textfield::kHeight * kFieldTwips }, 12);
    TagList& tags = file.tags();
    if (kind.fontClass)
        tags.tag(kFileAttributes, fileAttributesBody(0x08));
    tags.tag(kSetBackgroundColor, setBackgroundColorBody(textfield::kBackground));
    if (kind.defineFont) {
        FontDefinition font = blockLetterFont(kFieldFontId, kFontCell);
        tags.tag(kDefineFont, defineFontBody(font), HeaderForm::Long);
        // Wide codes: the bullet's code is U+2022.
        tags.tag(
            kDefineFontInfo, defineFontInfoBody(kFieldFontId, font.name, kind.infoFlags, font.codes), HeaderForm::Long);
    } else {
        // Wide codes: the bullet's code is U+2022.
        FontDefinition font = blockLetterFont(kFieldFontId, kFont3Cell);
        font.flags |= 0x04;
        if (kind.smallText)
            font.flags |= 0x20;
        font.kerning = kind.kerning;
        tags.tag(kDefineFont3, defineFont2Body(font), HeaderForm::Long);
    }
    if (kind.library)
        kind.library(tags);

    EditTextDefinition field;
    field.id = kFieldId;
    field.bounds = SRECT { 0, 200 * kFieldTwips, 0, 90 * kFieldTwips };
    // Multiline, word wrap, read-only, border, HTML, embedded fonts.
    field.flags = 0x20 | 0x40 | 0x08 | 0x800 | 0x200 | 0x100;
    field.fontId = kFieldFontId;
    field.fontHeight = kind.fontPixels * kFieldTwips;
    field.color = 0xFF203060;
    field.variableName = textfield::kVariable;
    field.initialText
        = "<p><b>TAPESTRY</b> YES</p><li>STEP</li><p><u>PASTE</u> <font color=\"#C03020\">TREE</font></p>";
    if (kind.html)
        field.initialText = *kind.html;
    if (kind.fontClass) {
        field.fontId.reset();
        field.fontClass = kFontClass;
    }
    if (kind.plainText) {
        field.flags &= ~0x200;
        field.initialText = textfield::kInputText;
    }
    if (kind.input) {
        // Border, embedded fonts: editable, single-line, plain text.
        field.flags = 0x800 | 0x100;
        field.bounds = SRECT { 0, 200 * kFieldTwips, 0, 24 * kFieldTwips };
        field.initialText = textfield::kInputText;
    }
    tags.tag(kDefineEditText, defineEditTextBody(field), HeaderForm::Long);
    if (kind.advanced)
        tags.tag(kCsmTextSettings, advancedTextSettingsBody(kFieldId));

    tags.tag(kPlaceObject2,
        placeObject2Body({ .depth = 1,
            .characterId = kFieldId,
            .matrix = translation(20 * kFieldTwips + kind.shiftTwips, 15 * kFieldTwips) }));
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

// The device-font fields; through bitmaps, the "_sans" field is placed at half alpha over a blue
// band and the "_serif" field under a mask turned by 10 degrees, the fields at ten times their ids'
// depths.
std::vector<uint8_t> deviceFontFields(bool throughBitmaps)
{
    MovieFile file(
        textfield::kVersion, SRECT { 0, textfield::kWidth * kFieldTwips, 0, textfield::kHeight * kFieldTwips }, 12);
    TagList& tags = file.tags();
    tags.tag(kSetBackgroundColor, setBackgroundColorBody(textfield::kBackground));
    enum : uint16_t { kSans = 1, kSerif, kJapanese, kSansField, kSerifField, kJapaneseField, kBand, kMask };
    tags.tag(kDefineFont2, defineFont2Body(deviceFont(kSans, "_sans", 1)), HeaderForm::Long);
    tags.tag(kDefineFont2, defineFont2Body(deviceFont(kSerif, "_serif", 1)), HeaderForm::Long);
    tags.tag(kDefineFont2, defineFont2Body(deviceFont(kJapanese, "_sans", 2)), HeaderForm::Long);
    if (throughBitmaps) {
        defineRectangle(tags, kBand, textfield::kWidth * kFieldTwips, 20 * kFieldTwips, FillStyle::solid(0xFF3070C0));
        tags.tag(kPlaceObject2,
            placeObject2Body({ .depth = 1, .characterId = kBand, .matrix = translation(0, 14 * kFieldTwips) }));
        defineRectangle(tags, kMask, 150 * kFieldTwips, 60 * kFieldTwips, FillStyle::solid(0xFF000000));
        MATRIX turned = translation(40 * kFieldTwips, 16 * kFieldTwips);
        turned.setRotationFixed(10 << 16);
        turned.tx = 40 * kFieldTwips;
        turned.ty = 16 * kFieldTwips;
        tags.tag(kPlaceObject2,
            placeObject2Body({ .depth = kSerifField * 10 - 1,
                .characterId = kMask,
                .matrix = turned,
                .clipDepth = static_cast<uint16_t>(kSerifField * 10) }));
    }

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
        Placement placement { .depth = throughBitmaps ? static_cast<uint16_t>(id * 10) : id,
            .characterId = id,
            .matrix = translation(20 * kFieldTwips, top * kFieldTwips) };
        if (throughBitmaps && id == kSansField) {
            ColorTransform half {};
            half.setIdentity();
            half.flags = ColorTransform::kHasMultipliers;
            half.alphaMultiplier = 128;
            placement.colorTransform = half;
        }
        tags.tag(kPlaceObject2, placeObject2Body(placement));
    };
    // Border (0x800) on the first two fields.
    field(kSansField, kSans, 10, 16, 0xFF203060, 0x800, "Device fonts: _sans");
    field(kSerifField, kSerif, 44, 16, 0xFFC03020, 0x800, "Serif text, 12345");
    field(kJapaneseField, kJapanese, 80, 18, 0xFF000000, 0, "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e Text");
    tags.showFrame();
    tags.end();
    return file.serialize(Compression::Zlib);
}

} // namespace

std::vector<uint8_t> deviceFontTextFieldMovie() { return deviceFontFields(false); }

std::vector<uint8_t> deviceFontTextFieldMovieThroughBitmaps() { return deviceFontFields(true); }

std::vector<uint8_t> textFieldMovie() { return movieWithFont({}); }

std::vector<uint8_t> textFieldMovieInDefineFont(uint8_t infoFlags, bool plainText)
{
    return movieWithFont({ .defineFont = true, .infoFlags = infoFlags, .plainText = plainText });
}

std::vector<uint8_t> textFieldMovieWithFontClass() { return movieWithFont({ .fontClass = true }); }

std::vector<uint8_t> textFieldMovieWithAdvancedAntiAliasing() { return movieWithFont({ .advanced = true }); }

std::vector<uint8_t> inputTextFieldMovie() { return movieWithFont({ .input = true }); }

std::vector<uint8_t> smallTextFieldMovie(bool smallText, int32_t shiftTwips)
{
    return movieWithFont({ .plainText = true, .smallText = smallText, .fontPixels = 15, .shiftTwips = shiftTwips });
}

std::vector<uint8_t> kernedTextFieldMovie(bool kerning, int16_t slackUnits)
{
    const auto tr = static_cast<int16_t>(-2560 + slackUnits);
    const auto ee = static_cast<int16_t>(-5120 + slackUnits);
    return movieWithFont({ .kerning = { { 'T', 'R', tr }, { 'E', 'E', ee } },
        .html = kerning ? "<font kerning=\"1\">TREE</font>" : "<font kerning=\"0\">TREE</font>" });
}

std::vector<uint8_t> imageTextFieldMovie()
{
    enum : uint16_t { kSquareShape = 10, kSquareSprite };
    auto library = [](TagList& tags) {
        defineRectangle(tags, kSquareShape, 40 * kFieldTwips, 30 * kFieldTwips, FillStyle::solid(0xFFD02020));
        TagList square;
        square.tag(kPlaceObject2, placeObject2Body({ .depth = 1, .characterId = kSquareShape }));
        square.showFrame();
        square.end();
        tags.tag(kDefineSprite, defineSpriteBody(kSquareSprite, square), HeaderForm::Long);
        tags.tag(kExportAssets, exportAssetsBody({ { kSquareSprite, kImageSymbol } }));
    };
    return movieWithFont({ .library = library,
        .html = std::string("<p><img src=\"") + kImageSymbol + "\" id=\"" + kImageId
            + "\" hspace=\"8\">TREE STEP PASTE TREE STEP PASTE</p>" });
}

} // namespace tapestry::moviefile
