// The tapestry program on bundles whose Info.plist or root movie it cannot use: each ends with one
// line on the standard error and exit status 1, never an uncaught exception, a crash or a wait for
// ever. And the program as a user first meets it: its help, its device options, a headless run
// without frames and the sample bundle of the source tree.
#include "platform/host/app/InfoDictionary.h"
#include "tests/support/BinaryPropertyList.h"
#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tapestry {
namespace {

TEST(TapestryBundleTest, AnInfoPlistThatCannotBeUsedEndsWithOneLineAndStatus1)
{
    using namespace std::string_literals;
    std::filesystem::path root
        = std::filesystem::temp_directory_path() / ("tapestry-bundle-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);

    std::string deepXml = "<plist>";
    for (int i = 0; i < 200000; ++i)
        deepXml += "<array>";
    testing::BinaryPropertyList nulKey;
    testing::BinaryPropertyList::Ref nulKeyRoot
        = nulKey.dictionary({ { nulKey.utf16(u"CFBundleIdentifier\0\u00e9"s), nulKey.ascii("org.example") } });

    struct Case {
        const char* bundle;
        const char* message;
    };
    const Case cases[] = {
        { "Folder.app", "cannot read " },
        { "Fifo.app", "cannot read " },
        { "Zero.app", "cannot read " },
        { "Large.app", "cannot read " },
        { "Deep.app", " nests arrays and dictionaries deeper than 64 levels" },
        { "NulKey.app", " has a dictionary key with a NUL character" },
    };
    for (const Case& c : cases)
        std::filesystem::create_directories(root / c.bundle);
    std::filesystem::create_directory(root / "Folder.app" / "Info.plist");
    ASSERT_EQ(::mkfifo((root / "Fifo.app" / "Info.plist").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", root / "Zero.app" / "Info.plist");
    std::ofstream(root / "Large.app" / "Info.plist").close();
    std::filesystem::resize_file(root / "Large.app" / "Info.plist", kMaxInfoPropertyListSize + 1);
    std::ofstream(root / "Deep.app" / "Info.plist", std::ios::binary) << deepXml;
    std::ofstream(root / "NulKey.app" / "Info.plist", std::ios::binary) << nulKey.bytes(nulKeyRoot);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle);
        std::string errors;
        EXPECT_EQ(testing::runProgram(TAPESTRY_PROGRAM, { "--headless", (root / c.bundle).string() }, errors), 1);
        EXPECT_EQ(errors.rfind("tapestry: ", 0), 0u) << errors;
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        EXPECT_NE(errors.find((root / c.bundle / "Info.plist").string()), std::string::npos) << errors;
        EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
    }
    std::filesystem::remove_all(root);
}

// An Info.plist naming the root movie (content) in the bundle folder.
void writeBundle(const std::filesystem::path& bundle, const std::string& content)
{
    std::filesystem::create_directories(bundle);
    std::ofstream(bundle / "Info.plist") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                         << "<key>CTInitialWindowContent</key><string>" << content << "</string>"
                                         << "<key>CTNamespaceURI</key><string>urn:tapestry:application/23.0</string>"
                                         << "</dict></plist>\n";
}

TEST(TapestryBundleTest, ARootMovieThatCannotBePlayedEndsWithOneLineAndStatus1)
{
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("tapestry-root-movie-test-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const std::string movie = std::string("FWS") + static_cast<char>(23) + std::string(4, '\0');
    fs::create_directories(root / "outside");
    std::ofstream(root / "outside" / "root.swf", std::ios::binary) << movie;

    struct Case {
        const char* bundle;
        std::string content;
        const char* message;
    };
    const Case cases[] = {
        { "LongName.app", std::string(100000, 'a') + ".swf", "cannot open the root movie " },
        { "Fifo.app", "root.swf", ": it is not a regular file" },
        { "Huge.app", "root.swf", ": it is larger than 2047 MiB" },
        { "Link.app", "root.swf", "the root movie app:/root.swf is outside the application folder" },
        { "LinkedFolder.app", "movies/root.swf",
            "the root movie app:/movies/root.swf is outside the application folder" },
    };
    for (const Case& c : cases)
        writeBundle(root / c.bundle, c.content);
    ASSERT_EQ(::mkfifo((root / "Fifo.app" / "root.swf").c_str(), 0600), 0);
    // A movie's signature and three gigabytes, sparse: refused before anything is read.
    std::ofstream(root / "Huge.app" / "root.swf", std::ios::binary) << movie;
    fs::resize_file(root / "Huge.app" / "root.swf", uint64_t(3) << 30);
    fs::create_symlink(root / "outside" / "root.swf", root / "Link.app" / "root.swf");
    fs::create_symlink(root / "outside", root / "LinkedFolder.app" / "movies");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle);
        std::string errors;
        EXPECT_EQ(testing::runProgram(TAPESTRY_PROGRAM, { "--headless", (root / c.bundle).string() }, errors), 1);
        EXPECT_EQ(errors.rfind("tapestry: ", 0), 0u) << errors.substr(0, 300);
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors.substr(0, 300);
        EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors.substr(0, 300);
    }
    fs::remove_all(root);
}

// Runs the program; its exit status, with what it wrote to its standard output and error.
int runTapestry(const std::vector<std::string>& arguments, std::string& output, std::string& errors)
{
    return testing::runProgram(TAPESTRY_PROGRAM, arguments, errors, &output);
}

TEST(TapestryProgramTest, HelpExplainsEveryOptionTheDefaultBundleTheFrameScaleAndWhereTheProgramIs)
{
    std::string output;
    std::string errors;
    ASSERT_EQ(runTapestry({ "--help" }, output, errors), 0) << errors;
    EXPECT_EQ(errors, "");
    EXPECT_EQ(output.rfind(
                  "usage: tapestry [--headless] [--pad | --phone] [--frames N --out DIR] [--open URL] [BUNDLE]\n", 0),
        0u)
        << output;
    const std::string program = std::filesystem::canonical(TAPESTRY_PROGRAM).string();
    const std::string expected[] = {
        "\n  --headless  run without a window or a sound device, on a virtual clock of 30 frames a\n"
        "              second (frame N is the stage at (N - 1)/30 s)",
        "without a sound device plays its sounds\n              silently",
        "\n  --pad       pretend to be a pad: 768 x 1024 points at 2 pixels a point (the default)\n",
        "\n  --phone     pretend to be a phone: 375 x 667 points at 2 pixels a point\n",
        "\n  --frames N --out DIR\n              write frames 1 to N of the stage as DIR/frame-1.png .. "
        "DIR/frame-N.png",
        "so\n              at 2 pixels a point a 320 x 240 stage gives 640 x 480 pixel files\n",
        "\n  BUNDLE      the bundle to open; without one, the sample bundle the build wrote:\n"
        "              " TAPESTRY_SAMPLE_BUNDLE "\n",
        "\nThe program (the build writes it as build/platform/ios/app/tapestry):\n  " + program + "\n",
        "\n  --open URL  open the application with URL, as another app opens it with a link of its\n",
        "--open FOLDER, --open file://FOLDER\n              or --open \"brttapestry://?path=/some/folder/course/\"",
        "needs an\n              https:// endpoint",
        "\nThe data folder (course library, downloads, logs) is $XDG_DATA_HOME/tapestry, by default\n"
        "~/.local/share/tapestry; \"make run\" uses build/samples/data",
        "\n  --render software|cpu|gpu\n              show the stage through OpenGL ES",
        "\n  --script FILE\n              headless with --frames: input from FILE, one line each",
        "\n                tap FRAME X Y ",
        "\n                drag FRAME X1 Y1 X2 Y2 STEPS\n",
        "\n                type FRAME TEXT ",
        "\n                key FRAME NAME ",
        "\n                                       Enter, Escape, Backspace, Tab, Space, Right, Left, Down, Up\n",
        "\n                alert FRAME BUTTON ",
        "X and Y are pixels of the frames the run writes, from their top left,\n              whatever the window's "
        "shape",
        "without an alert line left, an alert is answered with\n              its first button",
        "\n  --wav FILE  headless: the run's sound, as mixed, into FILE (WAV, 44.1 kHz 16-bit\n",
        "\n  --statements FILE\n              the xAPI statements the course sends to its record store, one JSON\n",
        "\n  --debug-host HOST\n              the host a remote debugger is reached at when the player asks for one",
    };
    for (const std::string& text : expected)
        EXPECT_NE(output.find(text), std::string::npos) << text << "\n" << output;
    // Every line but the two paths fits a terminal of 100 columns.
    for (size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = output.substr(start, end - start);
        if (line.find(TAPESTRY_SAMPLE_BUNDLE) == std::string::npos && line.find(program) == std::string::npos) {
            EXPECT_LE(line.size(), 100u) << line;
        }
    }
}

TEST(TapestryProgramTest, OptionsAUserMeetsFirstSayWhatTheyDo)
{
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* output;
        const char* errors;
    };
    const Case cases[] = {
        { { "--pad", "--phone", "--headless" }, 1, "",
            "tapestry: --pad and --phone cannot be given together: a run is one device\n" },
        { { "--phone", "--headless", "--pad" }, 1, "",
            "tapestry: --phone and --pad cannot be given together: a run is one device\n" },
        // A headless run without frames says that it ends once the movie has started.
        { { "--headless" }, 0,
            "tapestry: the root movie of " TAPESTRY_SAMPLE_BUNDLE " has started; a headless run without --frames "
            "ends here (--frames N --out DIR writes frames of the stage as PNG files)\n",
            "" },
        { { "--phone", "--phone", "--headless" }, 0, "tapestry: the root movie of ", "" },
        { { "--headless", "--debug-host" }, 1, "", "tapestry: --debug-host needs a host name or address\n" },
        { { "--debug-host", "127.0.0.1", "--headless" }, 0, "tapestry: the root movie of ", "" },
        // The source tree's sample bundle has no movie: its built copy plays.
        { { "--headless", TAPESTRY_SAMPLE_SOURCE_BUNDLE }, 0, "tapestry: the root movie of " TAPESTRY_SAMPLE_BUNDLE " ",
            "tapestry: " TAPESTRY_SAMPLE_SOURCE_BUNDLE " is the sample bundle's source, without its root movie: "
            "opening the built copy " TAPESTRY_SAMPLE_BUNDLE "\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " .. " + c.arguments.back());
        std::string output;
        std::string errors;
        EXPECT_EQ(runTapestry(c.arguments, output, errors), c.status) << errors;
        EXPECT_EQ(output.rfind(c.output, 0), 0u) << output;
        EXPECT_EQ(errors, c.errors);
    }
}

TEST(TapestryProgramTest, ABundleWithoutAContentPathSaysWhichDefaultPathWasTried)
{
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("tapestry-default-content-test-" + std::to_string(::getpid()));
    fs::remove_all(root);
    struct Case {
        const char* bundle;
        const char* entries;
    };
    // No content key, and one whose value is not a string; the executable's name comes from
    // CFBundleExecutable, else the folder's name.
    const Case cases[] = {
        { "Plain.app", "" },
        { "Number.app", "<key>CTInitialWindowContent</key><integer>7</integer>" },
        { "Named.app", "<key>CFBundleExecutable</key><string>Main</string>" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle);
        fs::create_directories(root / c.bundle);
        std::ofstream(root / c.bundle / "Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            << "<plist version=\"1.0\"><dict>" << c.entries << "</dict></plist>\n";
        const std::string name = fs::path(c.bundle).stem().string();
        const std::string executable = name == "Named" ? "Main" : name;
        const std::string content = std::string(c.bundle) + "/" + executable + ".swf";
        std::string output;
        std::string errors;
        EXPECT_EQ(runTapestry({ "--headless", (root / c.bundle).string() }, output, errors), 1);
        EXPECT_EQ(errors,
            "tapestry: " + (root / c.bundle / "Info.plist").string()
                + " has no CTInitialWindowContent string, so the root movie is the default content path " + content
                + " (the bundle folder's name, \"/\", the executable's name and \".swf\") under the bundle: there is "
                  "no "
                + (root / c.bundle / content).string() + "\n");
    }
    fs::remove_all(root);
}

} // namespace
} // namespace tapestry
