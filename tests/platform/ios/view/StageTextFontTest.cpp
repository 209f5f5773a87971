// The font and colour a native text control gets from its StageText's properties.

#include "platform/ios/view/StageTextFont.h"
#include "platform/host/fonts/FontconfigFontService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace tapestry {
namespace {

// Families whose faces the styled-face table does not list, with their faces in order.
std::vector<std::string> facesOf(const std::string& family)
{
    // The order matters to the cases below. Bold alone must pass over NotoSans-BoldItalic and
    // reach NotoSans-Black, and italic alone must pass over it to reach NotoSans-Italic.
    static const std::map<std::string, std::vector<std::string>> faces = {
        { "Noto Sans", { "NotoSans-Regular", "NotoSans-BoldItalic", "NotoSans-Italic", "NotoSans-Black" } },
    };
    auto found = faces.find(family);
    // A family the map lacks gives an empty list, and the "Nothing Here" row relies on that: with
    // no faces to pick from, the family name itself comes back.
    return found == faces.end() ? std::vector<std::string> {} : found->second;
}

TEST(StageTextFont, TheFaceComesFromTheDeviceNamesTheStyledTableAndTheFamilysFaces)
{
    // Each row pins one route to a name. A plain "Noto Sans" request keeps the family name and
    // does not become NotoSans-Regular, although that face is listed. The row without a family
    // gets its name from the system font passed in the loop.
    struct Case {
        const char* family;
        bool bold, italic;
        const char* face;
    } cases[] = {
        { "_serif", true, false, "TimesNewRomanPS-BoldMT" },
        { "_typewriter", false, true, "CourierNewPS-ItalicMT" },
        { "", false, false, "HelveticaNeue" },
        { "Noto Sans", true, false, "NotoSans-Black" },
        { "Noto Sans", true, true, "NotoSans-BoldItalic" },
        { "Noto Sans", false, true, "NotoSans-Italic" },
        { "Noto Sans", false, false, "Noto Sans" },
        { "Nothing Here", true, false, "Nothing Here" },
    };
    for (const Case& c : cases) {
        StageTextFontRequest request;
        request.family = c.family;
        request.bold = c.bold;
        request.italic = c.italic;
        EXPECT_EQ(chooseStageTextFont(request, ".HelveticaNeueInterface-Regular", facesOf).name, c.face) << c.family;
    }
    // A dotted system name is mapped to an ordinary one, while a name without the dot comes back
    // unchanged.
    EXPECT_EQ(stageTextSystemFontName(".sfuitext"), "SFUIText");
    EXPECT_EQ(stageTextSystemFontName("Arial"), "Arial");
}

TEST(StageTextFont, SizeAndColourFollowTheScales)
{
    // 24 / 2 gives 12, and 12 x 1.5 gives 18. In the next case 25 / 2 is cut to 12 and so also
    // gives 18, where 12.5 x 1.5 would be 18.75.
    EXPECT_EQ(stageTextFontPoints(24, 2, 1.5), 18);
    // The inner division truncates before the stage scale applies.
    EXPECT_EQ(stageTextFontPoints(25, 2, 1.5), 18);
    EXPECT_EQ(stageTextFontPoints(12, 1, 1.25), 15);
    StageTextFontRequest request;
    // The colour is packed as alpha, red, green, blue from the top byte down, and each byte is
    // divided by 255, so 0xFF becomes an alpha of exactly 1.
    request.color = 0xFF336699;
    StageTextFont font = chooseStageTextFont(request, "Helvetica", facesOf);
    EXPECT_DOUBLE_EQ(font.red, 0x33 / 255.0);
    EXPECT_DOUBLE_EQ(font.green, 0x66 / 255.0);
    EXPECT_DOUBLE_EQ(font.blue, 0x99 / 255.0);
    EXPECT_DOUBLE_EQ(font.alpha, 1);
}

TEST(StageTextFont, AFaceThatDoesNotExistFallsBackToTheSystemFontAtTheSameSize)
{
    StageTextFontRequest request;
    request.family = "Nothing Here";
    request.fontSize = 24;
    request.screenScale = 2;
    request.stageScale = 1.5;
    // This existence test refuses every name, so the fallback is taken whatever face was chosen
    // first.
    auto noFace = [](const std::string&) { return false; };
    StageTextFont font = chooseStageTextFont(request, "Helvetica", facesOf, noFace);
    EXPECT_TRUE(font.systemFont);
    EXPECT_EQ(font.name, "Helvetica");
    EXPECT_EQ(font.points, 18);
    // Without an existence test, or with a face that exists, the chosen name stays.
    EXPECT_FALSE(chooseStageTextFont(request, "Helvetica", facesOf).systemFont);
    request.family = "Noto Sans";
    request.bold = true;
    // The test accepts only the bold face, so the name survives only if the existence check is
    // asked about the chosen face and not about the family.
    font = chooseStageTextFont(
        request, "Helvetica", facesOf, [](const std::string& name) { return name == "NotoSans-Black"; });
    EXPECT_FALSE(font.systemFont);
    EXPECT_EQ(font.name, "NotoSans-Black");
}

TEST(StageTextFont, InstalledFamiliesListTheirFacesThroughFontconfig)
{
    EXPECT_TRUE(host::installedFacesOfFamily("No Such Family Anywhere").empty());
    EXPECT_FALSE(host::installedFaceExists("NoSuchFace-Anywhere"));
    EXPECT_FALSE(host::installedFaceExists(""));
    StageTextFontRequest request;
    request.family = "No Such Family Anywhere";
    EXPECT_TRUE(chooseInstalledStageTextFont(request, "Helvetica").systemFont);

    std::vector<std::string> families = host::installedFontFamilies();
    // What follows needs a real family, and a machine may have none. The checks above hold either
    // way, so they run before the skip.
    if (families.empty())
        GTEST_SKIP() << "no fonts installed";
    std::vector<std::string> faces = host::installedFacesOfFamily(families.front());
    ASSERT_FALSE(faces.empty()) << families.front();
    EXPECT_TRUE(std::is_sorted(faces.begin(), faces.end()));
    EXPECT_TRUE(host::installedFaceExists(faces.front()));
    // A family name must count as an existing face too, because a plain request keeps the family
    // name as its font name. Otherwise the last check would fall back to the system font.
    EXPECT_TRUE(host::installedFaceExists(families.front()));
    request.family = families.front();
    EXPECT_FALSE(chooseInstalledStageTextFont(request, "Helvetica").systemFont) << families.front();
}

} // namespace
} // namespace tapestry
