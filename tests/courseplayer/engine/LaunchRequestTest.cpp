// The reading of a launch request's argument: unescaped whole, then split; the root's four names,
// the pairs handed to the Tin Can configuration and the stop at the first one it refuses; the
// credentials masked in the trace text.

#include "courseplayer/engine/root/LaunchRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tapestry::engine {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The configuration's answer as the launch stand-in gives it: an empty endpoint is refused.
struct Configuration {
    // Holds the pairs offered so far, in order, including a refused one. It is not cleared between
    // readings, so a test that reads twice uses a second Configuration.
    Pairs seen;
    bool accept(const std::string& name, const std::string& value)
    {
        // Recorded before the answer is worked out, so that the refused pair is the last one seen.
        seen.emplace_back(name, value);
        return !(name == "endpoint" && value.empty());
    }
    // The callback captures this object, so the Configuration must outlive the reading.
    LaunchRequest read(const char* text)
    {
        return readLaunchRequest(text, [this](const std::string& n, const std::string& v) { return accept(n, v); });
    }
};

// Takes text that is already unescaped, and turns the result into standard pairs that can be
// compared and printed as a whole.
Pairs pairsOf(const char* unescaped)
{
    Pairs out;
    for (const LaunchPair& pair : launchPairs(unescaped))
        out.emplace_back(pair.name, pair.value);
    return out;
}

TEST(LaunchRequestTest, TheQueryIsSplitIntoPairsAfterTheFirstQuestionMark)
{
    struct Case {
        const char* text;
        Pairs pairs;
    };
    // A piece without "=" or with an empty name gives no pair, but an empty value is kept:
    // "=skipped", "noequals" and the gap in "&&" vanish, while "b=" stays. The split is at the
    // first "=", so "x=y=z" gives x the value "y=z". Names are case-sensitive.
    const std::vector<Case> cases = {
        { "brttapestry://?path=http://a.example/c/", { { "path", "http://a.example/c/" } } },
        { "undefined", {} }, // a launch without arguments
        { "path=x", { { "path", "x" } } }, // no "?": the whole text is the query
        { "x://a?b?path=p", { { "b?path", "p" } } }, // only the first "?" counts
        { "?=skipped&noequals&a=1&&b=", { { "a", "1" }, { "b", "" } } },
        { "?path=http://h/?q=1&x=y=z", { { "path", "http://h/?q=1" }, { "x", "y=z" } } },
        { "?Path=a&path=b", { { "Path", "a" }, { "path", "b" } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(pairsOf(c.text), c.pairs) << c.text;
}

TEST(LaunchRequestTest, UnescapingComesBeforeTheSplit)
{
    // %26, %3D and %u0041 become "&", "=" and "A". The malformed "%zz" and the cut-off "%4" stay
    // as they are.
    EXPECT_EQ(unescapeLaunchText("a%26b%3Dc%u0041%zz%4"), "a&b=cA%zz%4");
    // The escape names code unit U+00E9, which takes two bytes in UTF-8.
    EXPECT_EQ(unescapeLaunchText("%E9"), "\xC3\xA9") << "one code unit per escape, as unescape does";
    EXPECT_EQ(unescapeLaunchText("%uD800x"), "\xEF\xBF\xBDx") << "a lone surrogate";
    // Valid UTF-8 passes through unchanged, while the stray byte FF becomes the replacement
    // character U+FFFD.
    EXPECT_EQ(unescapeLaunchText("\xC3\xA9\xFF"), "\xC3\xA9\xEF\xBF\xBD");
    Configuration configuration;
    LaunchRequest request = configuration.read("brttapestry://?path=a%26b%3Dc");
    EXPECT_EQ(request.path, "a");
    EXPECT_EQ(configuration.seen, (Pairs { { "b", "c" } })) << "an escaped '&' splits the value";
}

TEST(LaunchRequestTest, TheRootTakesItsFourNamesAndTheRestGoesToTheConfiguration)
{
    Configuration configuration;
    // Every name the root knows appears, two of them twice with different values. Only "auth" is
    // left over for the configuration, which receives it unescaped.
    LaunchRequest request = configuration.read(
        "brttapestry://?path=http://a/c/&tincan=TRUE&download=true&bulkimport=yes&auth=Basic%20x&path=http://b/"
        "&bulkimport=");
    EXPECT_EQ(request.path, "http://b/") << "a name given twice takes its last value";
    EXPECT_FALSE(request.tinCan) << "only the exact text 'true'";
    EXPECT_TRUE(request.download);
    // The last value decides, and it is empty; the earlier "yes" would not have counted either.
    EXPECT_FALSE(request.bulkImport);
    EXPECT_EQ(request.bulkImportTexts, (std::vector<std::string> { "yes", "" })) << "each raw value, for the trace";
    EXPECT_FALSE(request.rejected);
    EXPECT_EQ(configuration.seen, (Pairs { { "auth", "Basic x" } }));

    Configuration empty;
    LaunchRequest nothing = empty.read("undefined");
    EXPECT_EQ(nothing.path, "");
    EXPECT_FALSE(nothing.tinCan || nothing.download || nothing.bulkImport);
    EXPECT_TRUE(empty.seen.empty());
}

TEST(LaunchRequestTest, ARefusedParameterEndsTheReading)
{
    Configuration configuration;
    LaunchRequest request = configuration.read("?path=http://a/&actor=me&endpoint=&tincan=true&registration=r");
    // Must stop the test on failure, because the next line dereferences the value.
    ASSERT_TRUE(request.rejected);
    EXPECT_EQ(*request.rejected, "endpoint");
    EXPECT_EQ(request.path, "http://a/") << "a path before it is kept";
    EXPECT_FALSE(request.tinCan) << "later pairs are not read";
    EXPECT_EQ(configuration.seen, (Pairs { { "actor", "me" }, { "endpoint", "" } }));
}

TEST(LaunchRequestTest, CredentialsAreMaskedInTheTraceText)
{
    Configuration configuration;
    LaunchRequest request
        = configuration.read("brttapestry://?path=p&auth=Basic%20secret&content_token=t0k&x=auth=keep&auth");
    // A masked value runs up to the next "&". "x=auth=keep" stays because the pair's name is x,
    // and the final "auth" stays because it has no value.
    EXPECT_EQ(request.traceText, "brttapestry://?path=p&auth=****&content_token=****&x=auth=keep&auth");
    // Masking also works on a bare query, with no "?" before the name.
    EXPECT_EQ(maskedLaunchText("auth=a"), "auth=****");
}

} // namespace
} // namespace tapestry::engine
