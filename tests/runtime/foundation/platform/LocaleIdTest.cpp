/*
 * Checks how LocaleId turns text into language, script and region and back, how the preferred
 * languages are read from environment variables, and how the first part of a path is matched
 * against the entries of a volumes directory. Parsing runs from one table of cases. The
 * environment test uses a fixture that clears the variables before the test and puts them back
 * after it, since they belong to the whole process. The volume test builds its own directory tree
 * and passes its path in.
 */
#include "runtime/foundation/platform/LocaleId.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace tapestry {
namespace {

TEST(LocaleId, ParsesAndFormatsWithDefaultScripts)
{
    struct Case {
        const char* text;
        // Empty when the language has no default script, as for es-419. The rows that fail to
        // parse hold null here, which is not compared.
        const char* script;
        const char* formatted; // null: the parse fails
        const char* languageAndScript;
    };
    // A script can be filled in without being printed: zh-TW gets Hant but formats as zh-TW, while
    // plain sr prints as sr-Cyrl. Case and separator are normalised too, so zh_cn becomes zh-CN.
    const Case cases[] = {
        { "zh-TW", "Hant", "zh-TW", "zh-Hant" },
        { "zh", "Hans", "zh-Hans", "zh-Hans" },
        { "zh-Hant", "Hant", "zh-Hant", "zh-Hant" },
        { "zh_cn", "Hans", "zh-CN", "zh-Hans" },
        { "sr", "Cyrl", "sr-Cyrl", "sr-Cyrl" },
        { "ha-NE", "Latn", "ha-Latn-NE", "ha-Latn" },
        { "pa-PK", "Arab", "pa-PK", "pa" },
        { "es-419", "", "es-419", "es" },
        { "EN_us", "", "en-US", "en" },
        { "uz-latn-UZ", "Latn", "uz-Latn-UZ", "uz-Latn" },
        { "en_US_POSIX", nullptr, nullptr, nullptr },
        { "english", nullptr, nullptr, nullptr },
        { "e", nullptr, nullptr, nullptr },
        { "", nullptr, nullptr, nullptr },
    };
    for (const Case& c : cases) {
        LocaleId id;
        bool parsed = id.parse(c.text);
        EXPECT_EQ(parsed, c.formatted != nullptr) << c.text;
        // A failed parse has to leave all three parts empty. The row must stop here, because its
        // other expected strings are null and cannot be compared with a std::string.
        if (!c.formatted) {
            EXPECT_TRUE(id.language.empty() && id.script.empty() && id.region.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(id.script, c.script) << c.text;
        EXPECT_EQ(id.format('-'), c.formatted) << c.text;
        EXPECT_EQ(id.formatLanguageAndScript('-'), c.languageAndScript) << c.text;
    }
    EXPECT_EQ(LocaleId("es_419").region, "419");
}

class PreferredLanguages : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : { "LANGUAGE", "LC_ALL", "LANG" }) {
            const char* value = std::getenv(name);
            // The optional keeps an unset variable apart from one set to an empty string, so that
            // TearDown can restore either state.
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    void TearDown() override
    {
        for (auto& [name, value] : m_saved) {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
    }
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

TEST_F(PreferredLanguages, ComeFromTheEnvironmentInOrder)
{
    EXPECT_EQ(preferredLanguagesFromEnvironment(), "en");
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(preferredLanguagesFromEnvironment(), "de-DE");
    // LC_ALL wins over LANG, which still says de_DE, and the C locale gives the default, en.
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(preferredLanguagesFromEnvironment(), "en");
    // LANGUAGE wins over both. Its order is kept, en_US_POSIX drops out because it does not parse,
    // and sr@latin still gets the default script of sr.
    setenv("LANGUAGE", "zh_TW:en_US_POSIX:sr@latin:fr", 1);
    EXPECT_EQ(preferredLanguagesFromEnvironment(), "zh-TW;sr-Cyrl;fr");
}

TEST(MountedVolume, MatchesEntryNamesWithoutRegardToCase)
{
    // The process id keeps test processes that run at the same time out of each other's directory.
    auto volumes = std::filesystem::temp_directory_path() / ("tapestry-volumes-" + std::to_string(getpid()));
    std::filesystem::create_directories(volumes / "Backup Disk");
    std::filesystem::create_directories(volumes / ".hidden");
    std::string directory = volumes.string() + "/";
    EXPECT_TRUE(isOnMountedVolume("backup disk/file.txt", directory.c_str()));
    EXPECT_FALSE(isOnMountedVolume(".hidden/file", directory.c_str()));
    EXPECT_FALSE(isOnMountedVolume("Other/file", directory.c_str()));
    EXPECT_FALSE(isOnMountedVolume("anything", "/no/such/volumes/"));
    std::filesystem::remove_all(volumes);
}

} // namespace
} // namespace tapestry
