// The runtime's own resources: the bundle's lookup over the language folders, strings tables, the UI
// text table and its markup, and the in-process task thread.

#include "platform/ios/runtime/CTTask.h"
#include "platform/ios/runtime/ORBBundle.h"
#include "platform/ios/runtime/RuntimeResourceText.h"
#include "platform/ios/runtime/UITextTable.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

namespace tapestry {
namespace {

namespace fs = std::filesystem;

// Gives each test a scratch folder named by process id. GoogleTest builds a new fixture for every
// test, so the folder is removed and made again between tests, and no file carries over.
class RuntimeResources : public ::testing::Test {
protected:
    RuntimeResources()
        : root(fs::temp_directory_path() / ("tapestry-resources-" + std::to_string(::getpid())))
    {
        fs::create_directories(root);
    }
    ~RuntimeResources() override
    {
        // The overload with an error code reports failure without throwing, since an exception
        // leaving a destructor would end the process.
        std::error_code error;
        fs::remove_all(root, error);
    }
    // Writing a name again replaces the old contents. The temporary stream closes at the end of
    // its statement, so the bytes are in the file before the next lookup.
    void write(const std::string& relative, const std::string& bytes)
    {
        fs::path path = root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Puts the byte order mark first, then a zero high byte after each character: "OK" becomes FF
    // FE 4F 00 4B 00. This holds for ASCII input only.
    static std::string utf16le(const std::string& ascii)
    {
        std::string out = "\xFF\xFE";
        for (char c : ascii) {
            out += c;
            out += '\0';
        }
        return out;
    }

    fs::path root;
};

TEST_F(RuntimeResources, ResourcesAreFoundAtTheTopThenByPreferredLanguageThenInEnglish)
{
    ORBBundle bundle(root.string());
    const std::string languages = "fr-CA;en";
    // The files appear from the least to the most preferred place while the same bundle object
    // stays in use, so each lookup has to notice the newer file. The language "fr-CA" is matched
    // to a folder spelled with an underscore.
    write("en.lproj/A.txt", "en");
    EXPECT_EQ(bundle.pathForLocalizedResource("A.txt", &languages), (root / "en.lproj/A.txt").string());
    write("fr_CA.lproj/A.txt", "fr");
    EXPECT_EQ(bundle.pathForLocalizedResource("A.txt", &languages), (root / "fr_CA.lproj/A.txt").string());
    write("A.txt", "top");
    EXPECT_EQ(bundle.pathForLocalizedResource("A.txt", &languages), (root / "A.txt").string());
    EXPECT_EQ(bundle.pathForLocalizedResource("B.txt", &languages), std::nullopt);
    // A bundle made without a path finds nothing, even though A.txt now exists in three places
    // under the root.
    EXPECT_EQ(ORBBundle().pathForLocalizedResource("A.txt", &languages), std::nullopt);
    EXPECT_FALSE(bundle.loadNibNamed("AuthDialog"));
}

TEST_F(RuntimeResources, StringsTablesAnswerTheirEntriesElseTheValueElseTheKey)
{
    ORBBundle bundle(root.string());
    const std::string languages = "fr-CA;en";
    // Before the table exists: not cached, so it is read once it is there.
    EXPECT_EQ(bundle.localizedString("OK", "", "", &languages), "OK");
    // One table covers both comment styles, a quoted and a bare key, an escape, and an entry with
    // no value. The doubled backslash leaves a backslash and an n in the file, which the parser
    // turns into a newline.
    write("fr_CA.lproj/Localizable.strings",
        utf16le("/* dialog */\n\"OK\" = \"D'accord\";\n// more\nCancel = \"Annuler\\n\";\n\"Same\";\n"));
    // French comes first in the language list, so "OK" answers "D'accord" and not this "Okay".
    write("en.lproj/Localizable.strings", utf16le("\"OK\" = \"Okay\";"));
    EXPECT_EQ(bundle.localizedString("OK", "", "", &languages), "D'accord");
    EXPECT_EQ(bundle.localizedString("Cancel", "", "Localizable", &languages), "Annuler\n");
    // An entry without a value stands for its own key, and it counts as found, so the fallback "x"
    // is not used.
    EXPECT_EQ(bundle.localizedString("Same", "x", "", &languages), "Same");
    EXPECT_EQ(bundle.localizedString("Missing", "", "", &languages), "Missing");
    EXPECT_EQ(bundle.localizedString("Missing", "Fallback", "", &languages), "Fallback");

    // In order: no closing semicolon, no value, a key without its closing quote, an unclosed
    // comment, and no key. One such fault rejects the whole table.
    const char* broken[] = { "\"a\" = \"b\"", "\"a\" = ;", "\"a = \"b\";", "/* open", "= \"b\";" };
    for (const char* text : broken)
        EXPECT_FALSE(parseStringsTable(text)) << text;
    // The four hex digits name U+00E9, which is C3 A9 in UTF-8. The value shows that bare words
    // are accepted there too.
    EXPECT_EQ(parseStringsTable("\"\\U00e9\" = x;")->at("\xc3\xa9"), "x");
}

TEST_F(RuntimeResources, UITextsKeepTheLaterValueAndTheFirstTextOfEachVal)
{
    const std::string xml = "<?xml version=\"1.0\"?><asf><str name=\"A\"><val>one</val></str>"
                            "<str name=\"B\"><val/></str><str><val>nameless</val></str>"
                            "<other><str name=\"C\"><val>inner</val></other>"
                            "<str name=\"A\"><val>two</val><val>three</val></str></asf>";
    // "other" is not closed in order: the document does not parse.
    EXPECT_FALSE(parseUITexts(xml));
    const std::string good = "<?xml version=\"1.0\"?><asf><str name=\"A\"><val>one</val></str>"
                             "<str name=\"B\"><val/></str><str><val>nameless</val></str>"
                             "<other><str name=\"C\"><val>inner</val></str></other>"
                             "<str name=\"A\"><val>two</val><val>three</val></str></asf>";
    auto texts = parseUITexts(good);
    ASSERT_TRUE(texts);
    // Only A survives: B has an empty val, one str has no name, and C sits inside another element.
    // A goes from "one" to "two" to "three", because a later str replaces an earlier one and a
    // later val does the same within its str.
    EXPECT_EQ(*texts, (std::map<std::string, std::string> { { "A", "three" } }));
    // The same document in UTF-16 little-endian with its mark, and in UTF-8 with its mark.
    EXPECT_EQ(parseUITexts(utf16le(good)), texts);
    EXPECT_EQ(parseUITexts("\xEF\xBB\xBF" + good), texts);
}

// Points the table at a file in the scratch folder, counts how often it is looked for, and can
// overstate its size. Loading and parsing stay those of the base class.
class FileUITexts final : public UITextTable {
public:
    explicit FileUITexts(fs::path file)
        : UITextTable(nullptr)
        , m_file(std::move(file))
    {
    }
    // Tells a lookup that tried the file again from one answered by the table already in memory.
    int locates = 0;
    // Bytes the size query counts beyond the file's own (a read then comes up short).
    size_t extra = 0;

protected:
    std::optional<std::string> locate() override
    {
        ++locates;
        std::error_code error;
        return fs::exists(m_file, error) ? std::optional<std::string>(m_file.string()) : std::nullopt;
    }

    std::optional<size_t> size(const std::string& path) override
    {
        std::optional<size_t> length = UITextTable::size(path);
        // A missing file stays missing; the surplus is added only to a real length.
        return length ? std::optional<size_t>(*length + extra) : std::nullopt;
    }

private:
    fs::path m_file;
};

// A read that gives fewer bytes than the size query counted leaves the table unloaded.
TEST_F(RuntimeResources, AShortReadOfTheUITextsLeavesThemUnloaded)
{
    FileUITexts table(root / "ContentUIText.xml");
    write("ContentUIText.xml", "<asf><str name=\"EDIT__CUT\"><val>Cut</val></str></asf>");
    table.extra = 3;
    EXPECT_EQ(table.lookup("EDIT__CUT"), "");
    EXPECT_FALSE(table.isLoaded());
    // With the true size restored the same object loads, so the failed attempt was not remembered.
    table.extra = 0;
    EXPECT_EQ(table.lookup("EDIT__CUT"), "Cut");
}

TEST_F(RuntimeResources, UITextLookupsRetryUntilTheFileIsThere)
{
    FileUITexts table(root / "ContentUIText.xml");
    EXPECT_EQ(table.lookup("EDIT__PASTE"), "");
    EXPECT_EQ(table.lookup("EDIT__PASTE"), "");
    EXPECT_EQ(table.locates, 2);
    write("ContentUIText.xml", "<asf><str name=\"EDIT__PASTE\"><val>Paste</val></str>");
    EXPECT_EQ(table.lookup("EDIT__PASTE"), "") << "malformed: still unloaded";
    write("ContentUIText.xml", "<asf><str name=\"EDIT__PASTE\"><val>Paste</val></str></asf>");
    EXPECT_EQ(table.lookup("EDIT__PASTE"), "Paste");
    EXPECT_TRUE(table.isLoaded());
    EXPECT_EQ(table.lookup("EDIT__COPY"), "");
    // Two lookups before the file existed, one on the malformed text and one that loaded it make
    // four. The lookup of EDIT__COPY adds none, because a loaded table answers unknown keys
    // without going back to the file.
    EXPECT_EQ(table.locates, 4);
}

// The sample bundle's runtime resources carry a label for every edit command of the context menu.
TEST_F(RuntimeResources, TheSampleBundleLabelsEveryEditCommand)
{
    ORBBundle bundle(std::string(TAPESTRY_SAMPLE_SOURCE_BUNDLE) + "/ORBRuntime.bundle/Versions/1.0/Resources");
    std::optional<std::string> path = bundle.pathForResource("ContentUIText", "xml");
    ASSERT_TRUE(path);
    std::ifstream stream(*path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    std::optional<std::map<std::string, std::string>> texts = parseUITexts(bytes);
    ASSERT_TRUE(texts);
    const std::pair<const char*, const char*> labels[] = { { "EDIT__CUT", "Cut" }, { "EDIT__COPY", "Copy" },
        { "EDIT__PASTE", "Paste" }, { "EDIT__DELETE", "Delete" }, { "EDIT__SELECT_ALL", "Select All" } };
    // Indexing the map adds an empty text for an absent key, so a missing label shows up as a
    // mismatch that names its key.
    for (const auto& [key, label] : labels)
        EXPECT_EQ((*texts)[key], label) << key;
}

// A handler of "/bin/echo" that writes its arguments to standard output.
int32_t servesEcho(NativeExtensionTaskHandler*, const char* path) { return std::string(path) == "/bin/echo"; }

// Reports what the task passed in, as the directory, the argument count and each argument joined
// by bars, on the descriptor at index 1. The return value 7 comes back as the task's termination
// status.
int32_t runEcho(
    NativeExtensionTaskHandler*, const char* directory, const int32_t* descriptors, int32_t argc, char** argv)
{
    std::string out = std::string(directory) + "|" + std::to_string(argc);
    for (int32_t i = 0; i < argc; ++i)
        out += std::string("|") + argv[i];
    [[maybe_unused]] ssize_t written = ::write(descriptors[1], out.data(), out.size());
    return 7;
}

TEST(CTTaskTest, ALaunchNeedsAHandlerThatServesThePath)
{
    CTTask task;
    task.launchPath = "/bin/echo";
    try {
        task.launch();
        ADD_FAILURE() << "launched without a handler";
    } catch (const TaskLaunchError& error) {
        EXPECT_STREQ(error.what(), "No task handler");
    }
    EXPECT_FALSE(task.isRunning());

    NativeExtensionTaskHandler echo { servesEcho, runEcho };
    // The handler is a local registered by address, so it must be unregistered before this test
    // returns.
    registerTaskHandler(&echo);
    CTTask served;
    served.launchPath = "/bin/echo";
    served.currentDirectoryPath = "/tmp";
    served.launch();
    // Waiting first means the status is final and the handler has finished writing before the pipe
    // is read.
    served.waitUntilExit();
    EXPECT_EQ(served.terminationStatus(), 7);
    char buffer[64] = {};
    ssize_t got = ::read(served.standardOutput.readDescriptor(), buffer, sizeof(buffer) - 1);
    // The count is 1 because the launch path itself is the first argument. A failed read gives a
    // negative count, which is turned into an empty text.
    EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<size_t>(got) : 0), "/tmp|1|/bin/echo");

    CTTask other;
    other.launchPath = "/bin/cat";
    // A handler is registered by now, but servesEcho refuses this path, so the launch still
    // throws.
    EXPECT_THROW(other.launch(), TaskLaunchError);
    unregisterTaskHandler(&echo);

    // The exit responder wakes only the process of its task.
    NativeProcessRecord process;
    process.task = &served;
    // The served task's own input pipe doubles as the wake channel, which lets the test read back
    // what the responder writes.
    process.wakeDescriptor = served.standardInput.writeDescriptor();
    ProcessExitResponder responder(&process);
    responder.exited(&other);
    responder.exited(&served);
    char wake = 0;
    EXPECT_EQ(::read(served.standardInput.readDescriptor(), &wake, 1), 1);
    EXPECT_EQ(wake, 'x');
}

} // namespace
} // namespace tapestry
