// lumen.text::Font over a movie with a DefineFont3 "Zeta" (bold, codes A B C), a DefineFont with its
// DefineFontInfo "Alpha" (italic, codes x y), a DefineFont2 "beta" without glyphs and a DefineFont4
// without a name: descriptions, enumeration order, registration and glyph queries.

#include "runtime/api/natives/FontObject.h"
#include "generated/api/ApiLibrary/Ids/Font.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/TextField.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/movie/FontTables.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/ShellServices.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace ClassNumber = mvmplus::api::ClassNumber;

// Builds a font whose glyphs share one placeholder shape, advance and bounds, so only the codes
// tell them apart. The four lists grow together and must stay parallel: entry i of each describes
// the same glyph. An empty code list gives a named font without glyphs, which is how "beta" is
// made.
moviefile::FontDefinition fontOf(uint16_t id, uint8_t flags, const char* name, std::initializer_list<uint16_t> codes)
{
    moviefile::FontDefinition font;
    font.id = id;
    font.flags = flags;
    font.name = name;
    for (uint16_t code : codes) {
        font.glyphShapes.push_back({ 0x10, 0x00 });
        font.codes.push_back(code);
        font.advances.push_back(500);
        font.bounds.push_back(SRECT { 0, 400, -700, 0 });
    }
    return font;
}

// A shell whose device lists the given families and whose text service was made with the status.
class FamilyShell final : public ShellServices {
public:
    std::vector<std::string> deviceFontFamilies() override { return families; }
    int32_t textServiceStatus() override { return status; }
    std::vector<std::string> families;
    // Asked for again on each textServiceStatus() call, so a test can change it while the shell is
    // installed. The tests use 0 for a working service.
    int32_t status = 0;
};

// Builds a movie in memory, parses it to its end and makes it the main movie, so each test starts
// with four embedded fonts already defined. Characters 1 to 4 are Zeta, Alpha, beta and the
// nameless font, and tests look them up by these ids.
class FontObjects : public test::PlayerCoreTest {
protected:
    FontObjects()
        : PlayerCoreTest(true)
    {
        moviefile::MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
        file.tags().tag(kFileAttributes, moviefile::fileAttributesBody(0x08));
        file.tags().tag(kDefineFont3, moviefile::defineFont2Body(fontOf(1, 0x80 | 0x01, "Zeta", { 'A', 'B', 'C' })));
        // Kept in a variable because two tags need it: DefineFont carries the glyph shapes, and
        // DefineFontInfo adds the name and codes. The info tag refers to font id 2, so it follows
        // the definition, and it takes the same code list so that codes stay paired with glyphs.
        moviefile::FontDefinition alpha = fontOf(2, 0, "Alpha", { 'x', 'y' });
        file.tags().tag(kDefineFont, moviefile::defineFontBody(alpha));
        file.tags().tag(kDefineFontInfo, moviefile::defineFontInfoBody(2, "Alpha", 0x04, alpha.codes));
        file.tags().tag(kDefineFont2, moviefile::defineFont2Body(fontOf(3, 0, "beta", {})));
        file.tags().tag(kDefineFont4, moviefile::defineFont4Body(4, 0x04 | 0x02, "", {}));
        file.tags().showFrame().end();
        bytes = file.serialize();
        movie = std::make_unique<ScriptPlayer>(&player);
        movie->setHost(&timelineHost);
        movie->setMainMovie(true);
        movie->pushData(bytes.data(), static_cast<int32_t>(bytes.size()), true);
        // Stops at the first result other than kTagHandled. The definitions have to be parsed
        // before a test enumerates fonts or calls findCharacter().
        while (movie->parseTags() == ScriptThread::kTagHandled) { }
        host = ScriptHost::of(core.get());
        movieToplevel = host->toplevelForMovie(movie.get());
    }
    // Some tests install a FamilyShell that lives on the test body's stack and is gone by now.
    // Clearing the pointer first keeps the teardown of the members and the base class from
    // reaching it.
    ~FontObjects() override { player.platformServices().shell = nullptr; }

    Atom fontClass() { return movieToplevel->apiClass(ClassNumber::Font)->toAtom(); }
    Atom call(Atom receiver, const char* name, const std::vector<Atom>& arguments = {})
    {
        return hold(callMethod(receiver, name, arguments));
    }
    Atom enumerate(bool device = false)
    {
        return call(fontClass(), "enumerateFonts", { mvmplus::booleanAtom(device) });
    }
    // fontName:fontStyle:fontType of each element.
    std::vector<std::string> described(Atom fonts)
    {
        std::vector<std::string> out;
        // The cast gives null for an object that is not an array; the loop then never runs and the
        // result is an empty list.
        auto* array = dynamic_cast<mvmplus::ArrayObject*>(mvmplus::atomObject(fonts));
        for (uint32_t i = 0; array && i < array->getLength(); ++i) {
            Atom font = array->getUintProperty(i);
            out.push_back(
                text(get(font, "fontName")) + ":" + text(get(font, "fontStyle")) + ":" + text(get(font, "fontType")));
        }
        return out;
    }
    Atom element(Atom fonts, uint32_t index)
    {
        // The cast is not checked, so fonts must be an array such as enumerate() returns.
        return dynamic_cast<mvmplus::ArrayObject*>(mvmplus::atomObject(fonts))->getUintProperty(index);
    }
    bool hasGlyphs(Atom font, const char* text)
    {
        return mvmplus::atomToBoolean(call(font, "hasGlyphs", { stringAtom(text) }));
    }

    TimelineHost timelineHost;
    // Declared before movie and therefore destroyed after it, so the data handed to pushData()
    // stays valid for as long as the ScriptPlayer exists.
    std::vector<uint8_t> bytes;
    std::unique_ptr<ScriptPlayer> movie;
    ScriptHost* host = nullptr;
    PlayerToplevel* movieToplevel = nullptr;
};

// The tags define Zeta, Alpha, beta and the nameless font in that order, so the expected list can
// only come from sorting. Without regard to case, "beta" comes before "Builtin-Notdef" because e
// precedes u; by character code, the capital B would come first.
TEST_F(FontObjects, MovieFontsAreDescribedAndSortedWithoutRegardToCase)
{
    // The nameless DefineFont4 is named for its missing name; a case-sensitive order would put
    // "Zeta" before "beta".
    EXPECT_EQ(described(enumerate()),
        (std::vector<std::string> { "Alpha:italic:embedded", "beta:regular:embedded",
            "Builtin-Notdef:italic:embeddedCFF", "Zeta:bold:embedded" }));
    // A new Font whose class has no font reads null everywhere.
    Atom plain = hold(construct(ClassNumber::Font));
    EXPECT_TRUE(mvmplus::atomIsNull(get(plain, "fontName")));
    EXPECT_TRUE(mvmplus::atomIsNull(get(plain, "fontType")));
}

TEST_F(FontObjects, WithoutFontsTheEnumerationIsEmpty)
{
    ScriptPlayer empty(&player);
    moviefile::MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    file.tags().tag(kFileAttributes, moviefile::fileAttributesBody(0x08));
    file.tags().showFrame().end();
    std::vector<uint8_t> data = file.serialize();
    empty.setHost(&timelineHost);
    empty.pushData(data.data(), static_cast<int32_t>(data.size()), true);
    // The fixture's movie gives up the main role before the empty one takes it, so there are not
    // two main movies at once.
    movie->setMainMovie(false);
    empty.setMainMovie(true);
    host->toplevelForMovie(&empty);
    // enumerate() still calls the Font class of the fixture movie's toplevel, whose movie has four
    // fonts. The empty list shows that the enumeration does not simply follow the movie the class
    // belongs to.
    EXPECT_TRUE(described(enumerate()).empty());
    EXPECT_TRUE(described(enumerate(true)).empty());
}

TEST_F(FontObjects, GlyphQueriesSearchTheCodeTable)
{
    Atom fonts = enumerate();
    // The indexes rely on the sorted order: 0 is Alpha, 1 is beta, 3 is Zeta. Index 2, the
    // nameless DefineFont4, is left out.
    Atom alpha = element(fonts, 0), beta = element(fonts, 1), zeta = element(fonts, 3);
    // Every character must have a code, in whatever order: "CAB" passes, while "DAB" fails on its
    // first character and "ABD" on its last. The empty string passes for a font with glyphs but
    // fails for beta, which has none.
    struct Case {
        Atom font;
        const char* text;
        bool expected;
    } cases[] = {
        { zeta, "", true },
        { zeta, "CAB", true },
        { zeta, "DAB", false },
        { zeta, "ABD", false },
        { alpha, "yx", true },
        { alpha, "xz", false },
        { beta, "", false },
        { beta, "A", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(hasGlyphs(c.font, c.text), c.expected) << text(get(c.font, "fontName")) << " '" << c.text << "'";
    mvmplus::Exception* thrown = thrownBy([&] { call(zeta, "hasGlyphs", { mvmplus::nullObjectAtom }); });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullParameter);
    EXPECT_NE(messageOf(thrown).find("string"), std::string::npos);
}

// A text field can use a font when the movie embeds a classic font of exactly that name and style.
TEST_F(FontObjects, FontCompatibilityAsksForTheExactClassicStyle)
{
    Atom fieldClass = movieToplevel->apiClass(ClassNumber::TextField)->toAtom();
    // Takes atoms rather than C strings so that the null checks at the end can share it.
    auto compatible = [&](Atom name, Atom style) {
        return mvmplus::atomToBoolean(call(fieldClass, "isFontCompatible", { name, style }));
    };
    // The beta rows show that a style which is not recognized counts as regular, and that matching
    // is case-sensitive: "Bold" finds the regular beta. "Builtin-Notdef" has the right name and
    // style but is listed as embeddedCFF, so it does not count as a classic font.
    const struct {
        const char* name;
        const char* style;
        bool expected;
    } cases[] = {
        { "Zeta", "bold", true },
        { "Zeta", "regular", false },
        { "Zeta", "boldItalic", false },
        { "Alpha", "italic", true },
        { "beta", "", true },
        { "beta", "anything", true },
        { "beta", "Bold", true },
        { "Builtin-Notdef", "italic", false },
        { "Gamma", "regular", false },
        { "", "regular", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(compatible(stringAtom(c.name), stringAtom(c.style)), c.expected) << c.name << " " << c.style;
    // A null style also finds the regular font, whereas a null name matches nothing and raises no
    // error.
    EXPECT_TRUE(compatible(stringAtom("beta"), mvmplus::nullObjectAtom));
    EXPECT_FALSE(compatible(mvmplus::nullObjectAtom, stringAtom("bold")));
}

TEST_F(FontObjects, ARegisteredClassIsOneEntryFoundByTheMoviesLookup)
{
    // Binds character 1, Zeta, to the Font class itself, so that both registering the class and
    // constructing it lead to Zeta's definition.
    ASSERT_TRUE(host->bindSymbolClass(movie.get(), movie->findCharacter(1), "lumen.text::Font"));
    call(fontClass(), "registerFont", { fontClass() });
    // The second registration must add nothing: four movie fonts and one registered entry make the
    // five expected below.
    call(fontClass(), "registerFont", { fontClass() });
    std::vector<std::string> listed = described(enumerate());
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "Zeta:bold:embedded"), 2); // the movie's and the registered
    EXPECT_EQ(listed.size(), 5u);

    SCharacter* found = nullptr;
    // The lookup key is the font name, a space and the style. The two failing lookups change one
    // thing each: the kind of font, then the style.
    EXPECT_TRUE(host->findRegisteredFont(movie.get(), "Zeta bold", FontTables::kClassicFonts, found));
    EXPECT_EQ(found, movie->findCharacter(1));
    EXPECT_FALSE(host->findRegisteredFont(movie.get(), "Zeta bold", FontTables::kFont4Fonts, found));
    EXPECT_FALSE(host->findRegisteredFont(movie.get(), "Zeta regular", FontTables::kClassicFonts, found));

    // A Font of the bound class reads its definition and asks its glyphs.
    Atom bound = hold(construct(ClassNumber::Font));
    EXPECT_EQ(text(get(bound, "fontName")), "Zeta");
    EXPECT_TRUE(hasGlyphs(bound, "BC"));
}

TEST_F(FontObjects, RegistrationChecksItsClass)
{
    mvmplus::Exception* thrown = thrownBy([&] { call(fontClass(), "registerFont", { mvmplus::nullObjectAtom }); });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullParameter);
    // A class that is not a font is refused with a different error from null. The count of four
    // afterwards shows that neither failed call left an entry behind.
    Atom sprite = movieToplevel->apiClass(ClassNumber::Sprite)->toAtom();
    thrown = thrownBy([&] { call(fontClass(), "registerFont", { sprite }); });
    EXPECT_EQ(errorIdOf(thrown), 1508);
    EXPECT_EQ(described(enumerate()).size(), 4u);
}

TEST_F(FontObjects, DeviceFamiliesJoinWhenAsked)
{
    FamilyShell shell;
    // The families are out of order on purpose and are sorted in among the embedded fonts.
    // ".Hidden" is left out of the list, so four movie fonts and two families make six entries.
    shell.families = { "courier", ".Hidden", "Avenir" };
    player.platformServices().shell = &shell;
    EXPECT_EQ(described(enumerate(false)).size(), 4u);
    std::vector<std::string> listed = described(enumerate(true));
    EXPECT_EQ(listed,
        (std::vector<std::string> { "Alpha:italic:embedded", "Avenir:regular:device", "beta:regular:embedded",
            "Builtin-Notdef:italic:embeddedCFF", "courier:regular:device", "Zeta:bold:embedded" }));
}

TEST_F(FontObjects, FontEngineStatusesBecomeScriptErrors)
{
    // Status 0 must return normally; an exception here would escape the test body.
    throwFontEngineError(0, toplevel);
    EXPECT_EQ(errorIdOf(thrownBy([&] { throwFontEngineError(1, toplevel); })), 1000);
    EXPECT_EQ(errorIdOf(thrownBy([&] { throwFontEngineError(7, toplevel); })), 2161);
}

TEST_F(FontObjects, ATextServiceThatCouldNotBeMadeFailsWhatNeedsIt)
{
    FamilyShell shell;
    shell.families = { "Avenir" };
    player.platformServices().shell = &shell;
    // Character 4 is the DefineFont4, so the Font class now stands for an outline font. The
    // instance is constructed while the status is still 0, before the loop makes the service fail.
    ASSERT_TRUE(host->bindSymbolClass(movie.get(), movie->findCharacter(4), "lumen.text::Font"));
    Atom outline = hold(construct(ClassNumber::Font));
    // The low bytes of the two statuses are 1 and 7, the values the previous test passes to
    // throwFontEngineError(), and the same error ids are expected for them.
    for (auto [status, expected] : { std::pair { 0x010101, 1000 }, std::pair { 0x020407, 2161 } }) {
        shell.status = status;
        // Device fonts and outline fonts are served through the text service.
        EXPECT_EQ(errorIdOf(thrownBy([&] { enumerate(true); })), expected);
        EXPECT_EQ(errorIdOf(thrownBy([&] { call(fontClass(), "registerFont", { fontClass() }); })), expected);
        EXPECT_EQ(errorIdOf(thrownBy([&] { hasGlyphs(outline, "A"); })), expected);
        // The movies' fonts are not.
        EXPECT_EQ(described(enumerate(false)).size(), 4u);
    }
    shell.status = 0;
    EXPECT_FALSE(hasGlyphs(outline, "A")); // an outline font without a file
    call(fontClass(), "registerFont", { fontClass() });
    // Four movie fonts, the Avenir device family and the one registered class make six.
    EXPECT_EQ(described(enumerate(true)).size(), 6u);
}

} // namespace
} // namespace tapestry
