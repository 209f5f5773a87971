// Installed fonts through a scripted platform font service: the alias table, the refusals and the
// face cache.

#include "runtime/fonts/system/SystemFonts.h"
#include "runtime/fonts/sfnt/FontError.h"
#include "tests/runtime/fonts/TestFonts.h"

#include <gtest/gtest.h>

#include <map>

namespace tapestry::fonts {
namespace {

// Fonts by name from sfnt images; records the names asked for.
class ScriptedService final : public PlatformFontService {
public:
    // Serves tables straight from an sfnt image. Both methods walk the table directory: a
    // big-endian record count at byte 4, then 16-byte records from byte 12 holding the tag, a
    // checksum, the offset at 8 and the length at 12.
    class Font final : public PlatformFont {
    public:
        explicit Font(std::shared_ptr<std::vector<uint8_t>> image)
            : m_image(std::move(image))
        {
        }
        bool tableTags(std::vector<uint32_t>& tags) override
        {
            const uint8_t* b = m_image->data();
            for (uint32_t i = 0; i < (uint32_t(b[4]) << 8 | b[5]); ++i) {
                const uint8_t* r = b + 12 + 16 * i;
                // Tags are appended in directory order; whatever the vector already held is kept.
                tags.push_back(uint32_t(r[0]) << 24 | uint32_t(r[1]) << 16 | uint32_t(r[2]) << 8 | r[3]);
            }
            return true;
        }
        PlatformTable copyTable(uint32_t tag) override
        {
            const uint8_t* b = m_image->data();
            for (uint32_t i = 0; i < (uint32_t(b[4]) << 8 | b[5]); ++i) {
                const uint8_t* r = b + 12 + 16 * i;
                auto u32 = [](const uint8_t* p) {
                    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
                };
                // The table points into the image instead of copying it, and is given the shared
                // image as well as the pointer. A tag that isn't in the directory yields an empty
                // table.
                if (u32(r) == tag)
                    return PlatformTable { m_image, b + u32(r + 8), u32(r + 12) };
            }
            return {};
        }

    private:
        std::shared_ptr<std::vector<uint8_t>> m_image;
    };

    std::unique_ptr<PlatformFont> createFont(const std::string& name) override
    {
        // Recorded before the lookup, so names that aren't installed are listed too. The retry
        // check in the last test depends on this.
        asked.push_back(name);
        auto found = fonts.find(name);
        // Null stands for a font that isn't installed. Otherwise each call makes a new Font over
        // the same shared image.
        return found == fonts.end() ? nullptr : std::make_unique<Font>(found->second);
    }

    std::map<std::string, std::shared_ptr<std::vector<uint8_t>>> fonts;
    std::vector<std::string> asked;
};

// With a null tag the font has metrics and a character map but no outline table. Otherwise sixteen
// zero bytes stand under the given tag: enough for the table to be present, with no glyph data in
// it.
std::shared_ptr<std::vector<uint8_t>> imageWith(const char* outlineTag)
{
    testing::TestFontRecipe recipe;
    recipe.hhea = std::vector<int32_t> { 1800, -400, 0 };
    if (outlineTag)
        recipe.extraTables.push_back({ outlineTag, std::vector<uint8_t>(16, 0) });
    return std::make_shared<std::vector<uint8_t>>(testing::buildTestFont(recipe));
}

// Each test starts with a fresh service and manager, so the names asked for and the cached faces
// don't carry over.
class SystemFonts : public ::testing::Test {
protected:
    SystemFonts()
    {
        // Installed under the style's own name and not as Arial, so a lookup of Arial succeeds
        // only when the alias is applied.
        service.fonts["Arial-BoldItalicMT"] = imageWith("CFF ");
        service.fonts["Heiti SC"] = imageWith("CFF ");
        service.fonts["BitmapOnly"] = imageWith(nullptr);
        manager = SystemFontManager::create(heapFontAllocator(), error, &service);
    }
    // The destructor body runs before the members go, so the service still exists while the
    // manager is destroyed.
    ~SystemFonts() override { manager->destroy(); }
    FontFace* find(const std::u16string& name, bool bold, bool italic)
    {
        // Cleared for every lookup, so the word describes the latest call alone.
        error = 0;
        // The request gets a pointer into name and a length counted in UTF-16 units, not bytes.
        StyleRequest request { reinterpret_cast<const uint16_t*>(name.data()), static_cast<int32_t>(name.size()),
            bold ? 1 : 0, italic ? 1 : 0 };
        return manager->findFace(error, request);
    }

    ScriptedService service;
    int32_t error = 0;
    SystemFontManager* manager = nullptr;
};

TEST_F(SystemFonts, AliasesNameTheStyleAndFacesAreCached)
{
    FontFace* face = find(u"Arial", true, true);
    ASSERT_NE(face, nullptr) << std::hex << error;
    // The first name asked for is already the aliased one; the plain family name isn't tried
    // before it.
    EXPECT_EQ(service.asked.front(), "Arial-BoldItalicMT");
    EXPECT_EQ(face->source()->kind(), FontSource::kPlatform);
    const size_t asked = service.asked.size();
    // The same pointer with no further question to the service shows that the face came from the
    // cache.
    EXPECT_EQ(find(u"Arial", true, true), face);
    EXPECT_EQ(service.asked.size(), asked);
    EXPECT_NE(systemFontOf(face), nullptr);

    // Heiti SC has no italic name: the request keeps the family and its italic wish.
    FontFace* heiti = find(u"Heiti SC", false, true);
    ASSERT_NE(heiti, nullptr);
    EXPECT_EQ(service.asked.back(), "Heiti SC");

    struct Alias {
        const char* name;
        bool bold;
        bool italic;
        const char* expected;
    };
    // Matching is case-sensitive: "arial" comes back unchanged while "Arial" turns into "ArialMT".
    // A name without an alias, such as Zapfino, is returned as given, even when bold is wanted.
    const Alias aliases[] = {
        { "Arial", false, false, "ArialMT" },
        { "Courier New", false, true, "CourierNewPS-ItalicMT" },
        { "SFUIText", true, false, ".SFUIText-Bold" },
        { "Trebuchet MS", true, true, "Trebuchet-BoldItalic" },
        { "Heiti SC", false, true, "Heiti SC" },
        { "arial", false, false, "arial" },
        { "Zapfino", true, false, "Zapfino" },
    };
    for (const Alias& a : aliases)
        EXPECT_STREQ(mapFontAlias(a.name, a.bold, a.italic), a.expected) << a.name;
    // Here a missing alias is reported as null, where mapFontAlias falls back to the name itself.
    EXPECT_EQ(lookupFontAlias("Zapfino", false, false), nullptr);
}

TEST_F(SystemFonts, LongOrNonAsciiNamesAreNeverAliased)
{
    // Five letters and 27 spaces make 32 characters. The name must reach the service whole,
    // neither aliased nor trimmed. Neither font in this test is installed, so only the name asked
    // for is checked.
    find(u"Arial" + std::u16string(27, u' '), false, false);
    EXPECT_EQ(service.asked.back(), "Arial" + std::string(27, ' '));
    // U+00E9 reaches the service as the two UTF-8 bytes C3 A9.
    find(u"Arial\u00e9", false, false);
    EXPECT_EQ(service.asked.back(), "Arial\xc3\xa9");
}

TEST_F(SystemFonts, RefusalsLeaveNothingCached)
{
    // The platform has this font, but it carries no outline table, so it is refused as malformed.
    // A missing font comes from the same module with the platform class, so the class tells the
    // two apart.
    EXPECT_EQ(find(u"BitmapOnly", false, false), nullptr);
    EXPECT_EQ(fontErrorModule(error), kModuleSystemFontSource);
    EXPECT_EQ(fontErrorClass(error), kErrorMalformed);
    EXPECT_EQ(find(u"Not Installed", false, false), nullptr);
    EXPECT_EQ(fontErrorModule(error), kModuleSystemFontSource);
    EXPECT_EQ(fontErrorClass(error), kErrorPlatform);
    // A retry asks the platform again.
    const size_t asked = service.asked.size();
    find(u"Not Installed", false, false);
    // Exactly one more question: the failure wasn't remembered, and no other name was tried in its
    // place.
    EXPECT_EQ(service.asked.size(), asked + 1);
}

} // namespace
} // namespace tapestry::fonts
