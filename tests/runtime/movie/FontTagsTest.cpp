/*
 * Writes font tags into small movies, runs them through ScriptPlayer, and checks what each font
 * character and the player's font tables hold afterwards. A font is filed under a key made of one
 * style character and its name, and many tests end in a lookup by name and style. The FontLookup
 * tests skip the movie bytes and fill the tables or the script registry by hand, to isolate the
 * order of the search. Other tests cover broken tags and a movie whose data move in memory while
 * it is still loading.
 */
#include "runtime/movie/FontTags.h"
#include "runtime/movie/FontCharacter.h"
#include "runtime/movie/FontTables.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TagReader.h"
#include "runtime/movie/TimelineHost.h"
#include "tests/runtime/movie/ChunkedMovieLoad.h"
#include "tests/runtime/movie/MovieTestPlayer.h"
#include "tests/runtime/movie/RecordingShellServices.h"
#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

#include <string>
#include <vector>

namespace tapestry {
namespace {

using moviefile::FontDefinition;
using moviefile::MovieFile;

// The style is added to a space: 0 gives ' ', 1 (bold) gives '!', 2 (italic) gives '"' and 3 gives
// '#'. Thus "Arial" in bold is filed as "!Arial".
std::string key(int32_t style, const std::string& name) { return std::string(1, static_cast<char>(32 + style)) + name; }

// Builds a font whose glyphs are two-byte shapes mapped to 'a', 'b' and so on. The tests work out
// expected offsets from these sizes.
FontDefinition font2(uint16_t id, const std::string& name, uint8_t flags, int32_t glyphs = 2)
{
    FontDefinition font;
    font.id = id;
    font.name = name;
    font.flags = flags;
    for (int32_t i = 0; i < glyphs; ++i) {
        font.glyphShapes.push_back({ 0x10, 0x00 });
        font.codes.push_back(static_cast<uint16_t>('a' + i));
    }
    return font;
}

// Loads a movie of the tags (and an End tag) and runs its definitions.
class FontTags : public test::MoviePlayerTest {
protected:
    // Adds the End tag itself, so a file can be loaded once. Parsing goes on while tags are
    // handled and stops at the end or at a failure, so a test must check abortRequested() to tell
    // the two apart.
    ScriptPlayer& load(MovieFile& file)
    {
        file.tags().end();
        m_bytes = file.serialize();
        m_movie = std::make_unique<ScriptPlayer>(&player);
        m_movie->pushData(m_bytes.data(), static_cast<int32_t>(m_bytes.size()), true);
        while (m_movie->parseTags() == ScriptThread::kTagHandled) { }
        return *m_movie;
    }

    // Its textHelper() is the object that a DefineFont4 character is expected to carry as its
    // platformFont.
    test::RecordingShellServices shell { player };
    std::vector<uint8_t> m_bytes;
    std::unique_ptr<ScriptPlayer> m_movie;
};

TEST_F(FontTags, DefineFont2EntersItsNameAndStyleAndTheFirstFontKeepsTheKey)
{
    MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    // Bold is bit 0 of the flags here but bit 1 in DefineFontInfo, so 0x01 and 0x02 below lead to
    // the same style and the same key.
    file.tags().tag(kDefineFont2, moviefile::defineFont2Body(font2(1, "Arial", 0x01)));
    // This tag carries an id and no name, so font 2 has no key until its info tag arrives.
    file.tags().tag(kDefineFont, std::vector<uint8_t> { 2, 0 });
    std::vector<uint16_t> codes { 'a' };
    // DefineFontInfo for font 2 under the same name, bold (flags bit 1).
    file.tags().tag(kDefineFontInfo, moviefile::defineFontInfoBody(2, "Arial", 0x02, codes));
    ScriptPlayer& movie = load(file);
    ASSERT_FALSE(player.abortRequested());
    SCharacter* first = movie.findCharacter(1);
    SCharacter* second = movie.findCharacter(2);
    ASSERT_NE(fontData(first), nullptr);
    ASSERT_NE(fontData(second), nullptr);
    EXPECT_EQ(key(1, "Arial"), "!Arial");
    // The info tag gave font 2 the same key, but the entry made first is not replaced.
    EXPECT_EQ(movie.fontTables().find(FontTables::kClassicFonts, "!Arial"), first);
    FontCharacterData* info = fontData(second);
    EXPECT_EQ(info->infoTagCode, kDefineFontInfo);
    EXPECT_NE(fontInfoData(second), nullptr);
    // Neither tag gives a language here, and both fonts are expected to report 1.
    EXPECT_EQ(info->language, 1);
    EXPECT_EQ(fontData(first)->glyphCount, 2);
    EXPECT_EQ(fontData(first)->language, 1);
}

TEST_F(FontTags, DefineFontInfoFlagsGiveTheExtraBitAndTheStyle)
{
    MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    file.tags().tag(kDefineFont, std::vector<uint8_t> { 3, 0 });
    std::vector<uint16_t> codes { 'a' };
    // Flags 0x26: bit 5 (the extra flag), bits 2 and 1 (italic and bold); DefineFontInfo2 carries a
    // language.
    file.tags().tag(kDefineFontInfo2, moviefile::defineFontInfoBody(3, "Serif", 0x26, codes, 5));
    ScriptPlayer& movie = load(file);
    SCharacter* font = movie.findCharacter(3);
    // The extra flag becomes 0x40 in the style. With bold and italic that is 67, and 32 + 67 = 99,
    // so the key is "cSerif".
    EXPECT_EQ(movie.fontTables().find(FontTables::kClassicFonts, key(0x40 | 3, "Serif").c_str()), font);
    EXPECT_EQ(movie.lookupFont("Serif", 0x40 | 3, 0, false), font);
    // The extra bit is part of the key: the same name and style without it finds nothing.
    EXPECT_EQ(movie.lookupFont("Serif", 3, 0, false), nullptr);
    EXPECT_EQ(fontData(font)->language, 5);
}

TEST_F(FontTags, LayoutTablesKeepKerningCutShortWithAdjustmentZero)
{
    FontDefinition font = font2(4, "Mono", 0x80, 2);
    font.advances = { 100, 200 };
    font.bounds = { SRECT { 0, 100, -200, 0 }, SRECT { 10, 90, -150, 5 } };
    font.kerning = { { 'a', 'b', -20 }, { 'b', 'a', 30 } };
    std::vector<uint8_t> body = moviefile::defineFont2Body(font);
    // Claim three records and give half of a third.
    size_t countAt = body.size() - 2 * 4 - 2;
    // The kerning data close the body: a two-byte count, then four bytes per record. The count
    // therefore starts 2 x 4 + 2 = 10 bytes from the end, and its low byte comes first.
    body[countAt] = 3;
    // The two codes of the third pair are present; its two adjustment bytes are not.
    body.push_back('a');
    body.push_back('a');
    MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    file.tags().tag(kDefineFont2, body);
    ScriptPlayer& movie = load(file);
    ASSERT_FALSE(player.abortRequested());
    FontCharacterData* data = fontData(movie.findCharacter(4));
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->glyphBounds, nullptr);
    EXPECT_EQ(data->glyphBounds[1].xmin, 10);
    EXPECT_EQ(data->glyphBounds[1].ymax, 5);
    ASSERT_NE(data->kerning, nullptr);
    // The incomplete pair counts as an entry, and the tag does not abort the movie.
    EXPECT_EQ(data->kerning->entryCount(), 3);
    EXPECT_EQ(data->kerningAdjustment('a', 'b'), -20);
    EXPECT_EQ(data->kerningAdjustment('b', 'a'), 30);
    // Starts at 1 so that the 0 checked below must have come from the table. The key holds the
    // left code in the upper 16 bits and the right code in the lower.
    HashTable::Word value = 1;
    EXPECT_TRUE(data->kerning->lookup('a' << 16 | 'a', value));
    EXPECT_EQ(value, 0u);
    // Three two-byte offsets, one per glyph and one for the code table, then two shapes of two
    // bytes: 6 + 4 = 10.
    EXPECT_EQ(ScriptPlayer::codeTableOffset(movie.findCharacter(4)), 3u * 2 + 2 * 2);
}

TEST_F(FontTags, AlignZonesByCharacterCode)
{
    MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    file.tags().tag(kDefineFont2, moviefile::defineFont2Body(font2(5, "Zoned", 0x00, 2)));
    // Glyph 'a' has one zone-data entry (4 bytes skipped), glyph 'b' two words.
    file.tags().tag(kDefineFontAlignZones,
        moviefile::defineFontAlignZonesBody(
            5, 0xC0, { { 1, { 0x11111111 }, 3 }, { 2, { 0x00010002, 0x00030004 }, 1 } }));
    ScriptPlayer& movie = load(file);
    ASSERT_FALSE(player.abortRequested());
    FontCharacterData* data = fontData(movie.findCharacter(5));
    // The hint is the top two bits of the flag byte: 0xC0 >> 6 = 3.
    EXPECT_EQ(data->hint, 3);
    ASSERT_NE(data->alignZones, nullptr);
    // Zones arrive in glyph order but are stored under the character code, so this also depends on
    // the font's code table.
    const AlignZoneRecord* a = data->alignZones->find('a');
    const AlignZoneRecord* b = data->alignZones->find('b');
    ASSERT_TRUE(a && b);
    // With a single zone entry the words are skipped and stay 0, but the mask after them is still
    // read. Failing to skip them would misplace the zones of 'b'.
    EXPECT_EQ(a->zoneData0, 0u);
    EXPECT_EQ(a->zoneData1, 0u);
    EXPECT_EQ(a->mask, 3);
    EXPECT_EQ(b->zoneData0, 0x00010002u);
    EXPECT_EQ(b->zoneData1, 0x00030004u);
    EXPECT_EQ(b->mask, 1);
}

TEST_F(FontTags, DefineFont4HasItsOwnTableAndTheTextHelper)
{
    MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    std::vector<uint8_t> fontFile { 'O', 'T', 'T', 'O', 0, 1 };
    file.tags().tag(kDefineFont4, moviefile::defineFont4Body(6, 0x04 | 0x02, "Body", fontFile));
    ScriptPlayer& movie = load(file);
    ASSERT_FALSE(player.abortRequested());
    SCharacter* font = movie.findCharacter(6);
    FontCharacterData* data = fontData(font);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->font4, 1);
    EXPECT_STREQ(font4Name(font), "Body");
    // The length covers the font file alone, the six bytes after the name, not the whole tag.
    EXPECT_EQ(data->fontFileLength, 6);
    EXPECT_EQ(data->platformFont, shell.textHelper());
    EXPECT_EQ(movie.lookupFont("Body", 2, FontTables::kFont4Fonts, false), font);
    // DefineFont4 fonts live in their own table, so the same name and style must not turn up among
    // the classic fonts.
    EXPECT_EQ(movie.lookupFont("Body", 2, FontTables::kClassicFonts, false), nullptr);
}

// Records the keys of script-registered fonts asked for, and answers the font under one of them.
class RegistryHost final : public TimelineHost {
public:
    // Writes font in both cases, with null on a miss. The comparison is by text, because answered
    // is a std::string.
    bool findRegisteredFont(ScriptPlayer&, const char* key, int32_t, SCharacter*& font) override
    {
        asked.push_back(key);
        font = key == answered ? answer : nullptr;
        return key == answered;
    }
    std::vector<std::string> asked;
    std::string answered;
    SCharacter* answer = nullptr;
};

TEST(FontLookup, ItalicWithFallbackTriesItalicRegularBoldItalicThenBold)
{
    // A version 10 bytecode movie: the embedded tables miss, then the script registry is asked in
    // the fallback order.
    RegistryHost host;
    ScriptPlayer movie(10, true);
    movie.setHost(&host);
    SCharacter bold {};
    // Bold is the last style tried for an italic request, so answering only there makes the search
    // go through the whole order.
    host.answered = "Arial bold";
    host.answer = &bold;
    EXPECT_EQ(movie.lookupFont("Arial", 2, 0, true), &bold);
    EXPECT_EQ(
        host.asked, (std::vector<std::string> { "Arial italic", "Arial regular", "Arial boldItalic", "Arial bold" }));
    // Without fallback a missing key ends the search.
    host.asked.clear();
    // The registry still has the bold font; it is not reached because only the exact style is
    // asked for.
    EXPECT_EQ(movie.lookupFont("Arial", 2, 0, false), nullptr);
    EXPECT_EQ(host.asked, std::vector<std::string> { "Arial italic" });
}

TEST(FontLookup, EmbeddedFallbackByVersion)
{
    // A row lists the styles that exist, the style requested and the style that should be
    // returned.
    struct Case {
        int32_t version;
        std::vector<int32_t> present;
        int32_t requested;
        int32_t found; // -1 none
    };
    const Case cases[] = {
        { 10, { 1 }, 2, 1 }, // only bold: italic falls back to it
        { 10, { 0, 1 }, 2, 0 }, // regular before bold
        { 10, { 1, 3 }, 2, 3 }, // bold italic before bold
        { 10, { 2 }, 0, 2 }, // regular: bold, then italic
        { 8, { 1 }, 2, -1 }, // below version 9 only the exact style
        { 8, { 2 }, 2, 2 },
    };
    for (const Case& c : cases) {
        ScriptPlayer movie(c.version, false);
        std::vector<SCharacter*> fonts(4, nullptr);
        for (int32_t style : c.present) {
            // Each style gets its own character, so comparing pointers shows which style was
            // picked and not merely that one was found.
            fonts[static_cast<size_t>(style)] = movie.defineCharacter(10 + style);
            movie.fontTables().add(
                FontTables::kClassicFonts, key(style, "Arial").c_str(), fonts[static_cast<size_t>(style)]);
        }
        SCharacter* expected = c.found < 0 ? nullptr : fonts[static_cast<size_t>(c.found)];
        // Fallback is requested in every row, so in the version 8 rows it is the movie's version
        // that rules it out.
        EXPECT_EQ(movie.lookupFont("Arial", c.requested, 0, true), expected) << c.version << " " << c.requested;
    }
}

TEST(FontLookup, ImportedMoviesAreSearchedFromVersionNine)
{
    for (int32_t version : { 8, 9 }) {
        ScriptPlayer exporter(version, false);
        SCharacter* art = exporter.defineCharacter(1);
        // The importer asks for this character, not for the font. That one import is enough to tie
        // the two movies together.
        exporter.setExportName(art, "art");
        SCharacter* font = exporter.defineCharacter(2);
        exporter.fontTables().add(FontTables::kClassicFonts, key(0, "Shared").c_str(), font);
        ScriptPlayer importer(version, false);
        std::vector<uint8_t> body = moviefile::importAssetsBody("lib.mov", { { 10, "art" } }, true);
        // The pending import is given as a pointer range into body, which stays in scope until
        // resolveImports has run.
        importer.setPendingImport(body.data(), body.data() + body.size(), 71);
        importer.resolveImports(&exporter, true);
        ASSERT_TRUE(importer.importsFrom(&exporter));
        // The font was never imported by name; from version 9 it is found because the search goes
        // on into movies imported from.
        EXPECT_EQ(importer.lookupFont("Shared", 0, 0, false), version >= 9 ? font : nullptr) << version;
        // A layer's timeline asks its movie, then the next layer movie.
        ScriptPlayer layer(version, false);
        // Unlike an import, the link to the next layer is followed in both versions.
        layer.setNextLayer(&exporter);
        EXPECT_EQ(static_cast<ScriptThread&>(layer).lookupFont("Shared", 0, 0, false), font);
    }
}

TEST(FontTagHandlers, TextSettingsGoToStaticAndEditTextOnly)
{
    ScriptPlayer movie(10, false);
    // Ids 1 to 3 have a type each, and id 4 is left undefined, so the tags below also meet a
    // character that does not exist.
    movie.defineCharacter(1)->type = SCharacter::kStaticText;
    movie.defineCharacter(2)->type = SCharacter::kEditText;
    movie.defineCharacter(3)->type = SCharacter::kShape;
    moviefile::TagList tags;
    for (uint8_t id : { 1, 2, 3, 4 })
        tags.tag(kCsmTextSettings, std::vector<uint8_t> { id, 0, 0x48, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
    // A later tag for the same text replaces its settings.
    tags.tag(kCsmTextSettings, std::vector<uint8_t> { 2, 0, 0x08, 1, 2 });
    TagReader reader;
    reader.attach(tags.bytes().data(), 0, static_cast<int32_t>(tags.bytes().size()));
    while (reader.nextTag(reader.dataLength()) == 74) {
        // True means that the tag code belongs to this handler, not that anything was stored: it
        // is also returned for the shape and for the undefined id.
        EXPECT_TRUE(handleFontTag(movie, reader, kCsmTextSettings));
        // Moves on to the next tag however much of the body the handler has read.
        reader.setPosition(reader.tagEnd());
    }
    const FontTables::TextSettings* staticText = movie.fontTables().textSettings(1);
    ASSERT_NE(staticText, nullptr);
    // The length leaves out the two-byte id: 12 - 2 = 10, and 5 - 2 = 3 for the later tag.
    EXPECT_EQ(staticText->length, 10);
    // The position is an offset into the attached data and points at the first byte after the id.
    EXPECT_EQ(tags.bytes()[static_cast<size_t>(staticText->position)], 0x48);
    const FontTables::TextSettings* editText = movie.fontTables().textSettings(2);
    ASSERT_NE(editText, nullptr);
    EXPECT_EQ(editText->length, 3);
    EXPECT_EQ(movie.fontTables().textSettings(3), nullptr);
    EXPECT_EQ(movie.fontTables().textSettings(4), nullptr);
    EXPECT_FALSE(handleFontTag(movie, reader, kDefineShape));
}

TEST_F(FontTags, MalformedFontTagsAbortWithoutCrashing)
{
    struct Case {
        const char* what;
        uint16_t code;
        std::vector<uint8_t> body;
        bool aborts;
    };
    std::vector<uint8_t> longName = moviefile::defineFont2Body(font2(7, "Name", 0));
    // The id takes two bytes and two more single bytes follow, so the name length is at 4. "Name"
    // then fills 5 to 8, the glyph count 9 and 10, and the offsets begin at 11. Another name
    // length would move the positions patched below.
    longName[4] = 200; // the name length runs past the tag
    std::vector<uint8_t> badOffsets = moviefile::defineFont2Body(font2(7, "Name", 0));
    badOffsets[11] = 0xff; // the first glyph offset points past the tag
    badOffsets[12] = 0x7f;
    std::vector<uint8_t> manyGlyphs = moviefile::defineFont2Body(font2(7, "Name", 0));
    manyGlyphs[9] = 0xff; // 65,535 glyphs claimed
    manyGlyphs[10] = 0xff;
    std::vector<uint16_t> codes { 'a' };
    // Broken data inside a font definition aborts the movie. Info or zones for an id without a
    // font are passed over, and loading goes on.
    const Case cases[] = {
        { "id only", 48, { 7, 0 }, true },
        { "name past the tag", 48, longName, true },
        { "offset past the tag", 48, badOffsets, true },
        { "impossible glyph count", 48, manyGlyphs, true },
        { "DefineFont4 name without its end", 91, { 7, 0, 0, 'A', 'b' }, true },
        { "info for a missing font", 13, moviefile::defineFontInfoBody(99, "X", 0, codes), false },
        { "zones for a missing font", 73, { 99, 0, 0 }, false },
    };
    for (const Case& c : cases) {
        // The player is shared by all rows and keeps its abort flag, so without this one failing
        // row would decide the result of the next.
        player.setAbortRequested(false);
        MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
        file.tags().tag(c.code, c.body);
        ScriptPlayer& movie = load(file);
        EXPECT_EQ(player.abortRequested(), c.aborts) << c.what;
        (void)movie;
    }
}

// Fonts defined from the first chunks of a zlib movie whose copy then moves more than once as the
// rest arrives 16 bytes at a time: the glyphs, the code table (read again by a zones tag met after
// the moves), the font info, the DefineFont4 name and file and a text's rendering settings are found in
// the copy of the moment.
TEST_F(FontTags, GlyphsCodesAndInfoAreFoundAfterTheMovieCopyMoved)
{
    using Bytes = std::vector<uint8_t>;
    FontDefinition early = font2(1, "Early", 0x80, 3);
    // Shapes of different lengths, 2, 3 and 1 bytes, so that an offset taken from the wrong place
    // does not match by chance.
    early.glyphShapes = { { 0x11, 0x12 }, { 0x21, 0x22, 0x23 }, { 0x31 } };
    early.codes = { 'x', 'y', 'z' };
    MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    file.tags().tag(kDefineFont2, moviefile::defineFont2Body(early));
    std::vector<uint16_t> infoCodes { 'x', 'y', 'z' };
    Bytes info = moviefile::defineFontInfoBody(1, "Early", 0x02, infoCodes);
    file.tags().tag(kDefineFontInfo, info);
    Bytes fontFile { 'O', 'T', 'T', 'O', 7, 8, 9 };
    file.tags().tag(kDefineFont4, moviefile::defineFont4Body(2, 0x04, "Later", fontFile));
    file.tags().tag(moviefile::kDefineText, moviefile::TagBody().u16(3).rect(SRECT { 0, 100, 0, 100 }).u8(0));
    Bytes settings { 3, 0, 0x48, 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    file.tags().tag(kCsmTextSettings, settings);
    // Padding between the fonts and the zones tag, so that the movie's copy has to grow after the
    // fonts are defined and before their code table is needed again.
    test::addGrowthPadding(file.tags(), 100);
    file.tags().tag(kDefineFontAlignZones,
        moviefile::defineFontAlignZonesBody(
            1, 0x40, { { 2, { 0x00010002, 0x00030004 }, 1 }, { 2, { 0x00050006, 0x00070008 }, 2 }, { 0, {}, 3 } }));
    file.tags().end();
    Bytes bytes = file.serialize(moviefile::Compression::Zlib);
    ScriptPlayer movie(&player);
    const uint8_t* firstCopy = nullptr;
    // Notes the address of the copy as soon as font 2 exists. Font 1 comes earlier in the file, so
    // both were defined while the data were no later than this copy.
    test::feedInSmallChunks(movie, bytes, [&] {
        if (!firstCopy && movie.findCharacter(2))
            firstCopy = movie.movieData();
    });
    ASSERT_FALSE(player.abortRequested());
    ASSERT_NE(firstCopy, nullptr);
    // Guards the test itself: if the copy had stayed in place, the checks below would prove
    // nothing about moved data.
    EXPECT_NE(movie.movieData(), firstCopy);

    SCharacter* font = movie.findCharacter(1);
    const uint8_t* glyphs = fontGlyphData(font);
    ASSERT_NE(glyphs, nullptr);
    for (size_t i = 0; i < early.glyphShapes.size(); ++i) {
        // Offsets are 16-bit, low byte first, and count from the start of the offset table, which
        // is where fontGlyphData points.
        int32_t offset = glyphs[2 * i] | glyphs[2 * i + 1] << 8;
        const Bytes& shape = early.glyphShapes[i];
        EXPECT_EQ(Bytes(glyphs + offset, glyphs + offset + shape.size()), shape) << i;
    }
    uint32_t codeTable = ScriptPlayer::codeTableOffset(font);
    // Four two-byte offsets, three for glyphs and one for the code table, then shapes of 2 + 3 + 1
    // bytes: 14.
    EXPECT_EQ(codeTable, 4u * 2 + 2 + 3 + 1);
    EXPECT_EQ(Bytes(glyphs + codeTable, glyphs + codeTable + 3), (Bytes { 'x', 'y', 'z' }));
    FontCharacterData* data = fontData(font);
    ASSERT_NE(data->alignZones, nullptr);
    ASSERT_NE(data->alignZones->find('y'), nullptr);
    // The second record belongs to 'y'. The zones tag comes after the padding, so finding this
    // value shows that the codes were read from the copy in use at that time.
    EXPECT_EQ(data->alignZones->find('y')->zoneData0, 0x00050006u);
    EXPECT_EQ(data->alignZones->find('z')->mask, 3);
    const uint8_t* infoRest = fontInfoData(font);
    ASSERT_NE(infoRest, nullptr);
    // The info data begin after the two-byte font id, hence the comparison from the third byte of
    // the tag.
    EXPECT_EQ(Bytes(infoRest, infoRest + data->infoLength), Bytes(info.begin() + 2, info.end()));
    // The font's own tag does not mark it bold; style 1 comes from the info tag.
    EXPECT_EQ(movie.lookupFont("Early", 1, FontTables::kClassicFonts, false), font);

    SCharacter* font4 = movie.findCharacter(2);
    EXPECT_STREQ(font4Name(font4), "Later");
    const uint8_t* file4 = font4File(font4);
    ASSERT_NE(file4, nullptr);
    EXPECT_EQ(Bytes(file4, file4 + fontData(font4)->fontFileLength), fontFile);

    const FontTables::TextSettings* text = movie.fontTables().textSettings(3);
    ASSERT_NE(text, nullptr);
    // Settings are stored as an offset and added to the current start of the data, so they stay
    // right when the copy moves. A stored address would still point into the old one.
    const uint8_t* at = movie.movieData() + text->position;
    EXPECT_EQ(Bytes(at, at + text->length), Bytes(settings.begin() + 2, settings.end()));
}

TEST_F(FontTags, TruncatedAlignZonesDropTheGlyphs)
{
    MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    file.tags().tag(kDefineFont2, moviefile::defineFont2Body(font2(8, "Cut", 0x00, 2)));
    // Zones for the first glyph only.
    file.tags().tag(kDefineFontAlignZones, moviefile::defineFontAlignZonesBody(8, 0, { { 2, { 1, 2 }, 1 } }));
    ScriptPlayer& movie = load(file);
    // The font has two glyphs, so zones for one leave the second without data. The partly built
    // zones are discarded, not kept for the first glyph.
    EXPECT_TRUE(player.abortRequested());
    FontCharacterData* data = fontData(movie.findCharacter(8));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->alignZones, nullptr);
    // The character and its data remain, but with no glyphs. Code that uses a font after an abort
    // must expect a count of 0 and a null glyph pointer.
    EXPECT_EQ(data->glyphCount, 0);
    EXPECT_EQ(fontGlyphData(movie.findCharacter(8)), nullptr);
}

} // namespace
} // namespace tapestry
