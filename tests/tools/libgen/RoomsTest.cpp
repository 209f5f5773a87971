// A library built by rooms: each room's C++ comes from its own declarations (and those of the rooms
// it needs), the block, numbers and tables from all of them.

#include "tests/tools/libgen/LibraryTestSupport.h"
#include "tools/libgen/AbcEmitter.h"
#include "tools/libgen/CppWriter.h"
#include "tools/libgen/DeclarationError.h"
#include "tools/libgen/LibraryFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

namespace tapestry::libgen {
namespace {

namespace fs = std::filesystem;

// The shapes room: a base class and a package function.
constexpr const char* kShapes = R"(package lib.shapes {
public class Shape {
    public var sides:int;
    public function Shape();
    public function area():Number;
}
public function unit():Shape;
})";

// The figures room, which needs the shapes room: a class over Shape and a file-private helper.
constexpr const char* kFigures = R"(package lib.figures {
import lib.shapes.Shape;
public class Square extends Shape {
    public var side:Number;
    public function Square(side:Number = 1);
    override public function area():Number;
}
}
function helper(s:lib.shapes.Shape):int;
)";

// A folder of declaration files and manifests, removed at the end.
class RoomsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path()
            / ("libgen-rooms-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "gen");
        write("core.mw", test::kCoreScript);
        write("base.manifest", "library base\nscript core.mw\n");
        write("shapes.mw", kShapes);
        write("figures.mw", kFigures);
        // The figures room's scripts are listed in a file written at build time.
        write("gen/figures.scripts", "script ../figures.mw\n");
        write("lib.manifest",
            "library lib\nuses base.manifest\n"
            "room shapes\nscript shapes.mw\n"
            "room later\n"
            "room figures needs shapes\nscripts ${GEN}/figures.scripts\n");
    }
    void TearDown() override { fs::remove_all(m_folder); }

    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(m_folder / name, std::ios::binary) << text;
    }

    std::string manifestPath() const { return (m_folder / "lib.manifest").string(); }
    ManifestFolders folders() const { return { { "GEN", (m_folder / "gen").string() } }; }

    // The files libgen writes for the room (or the whole library, for ""), by name.
    std::map<std::string, std::string> generate(const std::string& room) const
    {
        Manifest manifest = readManifest(manifestPath(), folders(), room);
        if (!room.empty())
            manifest = roomManifest(manifest, room);
        Library library = loadLibrary(manifest);
        EmittedBlock block = emitAbcBlock(library);
        CppOptions options { .cppNamespace = "mvmplus::lib",
            .prefix = "Lib",
            .includeDirectory = "gen/lib",
            .nativeHeaders = {},
            .split = 2 };
        std::map<std::string, std::string> files;
        for (GeneratedFile& file : writeCpp(library, block, options, room))
            files.emplace(file.name, std::move(file.text));
        return files;
    }

    fs::path m_folder;
};

TEST_F(RoomsTest, BuildsOneLibraryFromTheDeclarationsOfTwoRooms)
{
    Library library = loadLibrary(readManifest(manifestPath(), folders()));
    ASSERT_EQ(library.rooms.size(), 3u);
    EXPECT_EQ(library.rooms[0], (RoomInfo { .name = "shapes", .firstScript = 0, .scriptCount = 1, .needs = {} }));
    EXPECT_EQ(library.rooms[1], (RoomInfo { .name = "later", .firstScript = 1, .scriptCount = 0, .needs = {} }));
    EXPECT_EQ(
        library.rooms[2], (RoomInfo { .name = "figures", .firstScript = 1, .scriptCount = 1, .needs = { "shapes" } }));
    ASSERT_EQ(library.scripts.size(), 2u);
    EXPECT_EQ(library.scripts[1].room, 2u);

    // The entry script (figures) has its classes numbered first, but a base of this library is
    // numbered before the class that extends it.
    const ClassInfo* shape = library.findClass("lib.shapes:Shape");
    const ClassInfo* square = library.findClass("lib.figures:Square");
    ASSERT_NE(shape, nullptr);
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(square->base, shape);
    EXPECT_LT(shape->number, square->number);

    // C++ names that do not depend on the other rooms: script initialisers after their files,
    // file-private namespaces after their room.
    EXPECT_NE(test::findMethod(library, "script_shapes_init"), nullptr);
    EXPECT_NE(test::findMethod(library, "script_figures_init"), nullptr);
    const MethodInfo* helper = nullptr;
    for (const MethodInfo& method : library.methods) {
        if (method.displayName.ends_with(":helper"))
            helper = &method;
    }
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(helper->displayName, "lib$figures0:helper");
}

TEST_F(RoomsTest, WritesEachRoomsFilesApartFromTheWholeLibrarysAndTheyIncludeOnlyEachOther)
{
    std::map<std::string, std::string> all;
    for (const std::string part : { "", "shapes", "figures" }) {
        for (auto& [name, text] : generate(part)) {
            // A room's folder holds its own files and the numbers of its classes, which the whole
            // library's run writes.
            bool numbers = name.find("/Ids/") != std::string::npos;
            bool roomFile = !numbers && (name.starts_with("shapes/") || name.starts_with("figures/"));
            EXPECT_EQ(roomFile, !part.empty()) << part << ": " << name;
            if (!part.empty()) {
                EXPECT_TRUE(name.starts_with(part + "/")) << name;
            }
            EXPECT_TRUE(all.emplace(name, text).second) << "written twice: " << name;
        }
    }
    for (const char* name : { "shapes/Shape.h", "shapes/Slots/Shape.h", "shapes/Scripts.h", "shapes/Thunks.cpp",
             "shapes/Pending.cpp", "figures/Square.h", "figures/Scripts.h", "figures/Thunks.cpp", "shapes/Ids/Shape.h",
             "figures/Ids/Square.h", "LibScripts.h", "LibAbc.cpp", "LibTables.h", "LibClasses.cpp" })
        EXPECT_TRUE(all.contains(name)) << name;
    EXPECT_FALSE(all.contains("later/Scripts.h"));
    EXPECT_FALSE(all.contains("LibThunks0.cpp"));
    EXPECT_NE(all["figures/Thunks.cpp"].find("Square_area"), std::string::npos);
    EXPECT_EQ(all["shapes/Thunks.cpp"].find("Square_area"), std::string::npos);

    // Every generated header that a generated file includes is written by one of the runs.
    std::regex include(R"re(#include "gen/lib/([^"]+)")re");
    for (const auto& [name, text] : all) {
        for (std::sregex_iterator it(text.begin(), text.end(), include), end; it != end; ++it)
            EXPECT_TRUE(all.contains((*it)[1].str())) << name << " includes " << (*it)[1].str();
    }
}

TEST_F(RoomsTest, AChangeToOneRoomsDeclarationsLeavesTheOtherRoomsFilesAsTheyWere)
{
    std::map<std::string, std::string> shapes = generate("shapes");
    std::map<std::string, std::string> whole = generate("");
    // The figures room grows a class and a method, before its other definitions.
    write("figures.mw",
        std::string("package lib.figures {\npublic class Circle { public function Circle(); public function r():int; "
                    "}\n}\n")
            + kFigures);
    EXPECT_EQ(generate("shapes"), shapes);
    EXPECT_NE(generate(""), whole);
    // The shapes room is read without the figures room's list of scripts, which need not exist yet.
    fs::remove(m_folder / "gen/figures.scripts");
    EXPECT_EQ(generate("shapes"), shapes);
}

// A class of another room, file and package overrides its base's protected method and getter:
// the override is named in its own class's protected namespace, takes the base's entry in the
// whole library and in its room's own run, and its prototype and thunk are its room's.
TEST_F(RoomsTest, AProtectedOverrideInAnotherRoomTakesTheBasesEntry)
{
    write("shapes.mw", R"(package lib.shapes {
public class Shape {
    public function Shape();
    public function paint():void;
    protected function draw(scale:Number):void;
    protected function get ready():Boolean;
}
})");
    write("figures.mw", R"(package lib.figures {
import lib.shapes.Shape;
public class Square extends Shape {
    public function Square();
    override protected function draw(scale:Number):void;
    override protected function get ready():Boolean;
}
})");
    for (const std::string room : { "", "figures" }) {
        SCOPED_TRACE(room);
        Manifest manifest = readManifest(manifestPath(), folders(), room);
        Library library = loadLibrary(room.empty() ? manifest : roomManifest(manifest, room));
        const ClassInfo* shape = library.findClass("lib.shapes:Shape");
        const ClassInfo* square = library.findClass("lib.figures:Square");
        ASSERT_TRUE(shape && square);
        EXPECT_EQ(square->instanceTable.size(), shape->instanceTable.size());
        for (auto [name, kind] :
            { std::pair { "draw", TraitInfo::Kind::Method }, std::pair { "ready", TraitInfo::Kind::Getter } }) {
            const TraitInfo* declared = test::findTrait(shape->instanceTraits, name, kind);
            const TraitInfo* overriding = test::findTrait(square->instanceTraits, name, kind);
            ASSERT_TRUE(declared && overriding) << name;
            EXPECT_EQ(declared->ns, shape->protectedNamespace);
            EXPECT_EQ(overriding->ns, square->protectedNamespace);
            EXPECT_EQ(*overriding->dispatchIndex, *declared->dispatchIndex) << name;
            EXPECT_EQ(square->instanceTable[*declared->dispatchIndex].method, overriding->method) << name;
        }
    }

    std::map<std::string, std::string> whole = generate("");
    std::map<std::string, std::string> figures = generate("figures");
    // The entry of the member in its class's header's Dispatch namespace.
    auto dispatchEntry = [&](const std::string& header, const std::string& member) {
        const std::string& text = whole[header];
        std::smatch found;
        std::string dispatch = text.substr(text.find("namespace Dispatch {"));
        EXPECT_TRUE(std::regex_search(dispatch, found, std::regex(member + R"( = (\d+);)"))) << member;
        return found.empty() ? std::string() : found[1].str();
    };
    EXPECT_EQ(dispatchEntry("shapes/Ids/Shape.h", "Shape_draw"), dispatchEntry("figures/Ids/Square.h", "Square_draw"));
    EXPECT_EQ(dispatchEntry("shapes/Ids/Shape.h", "Shape_ready_get"),
        dispatchEntry("figures/Ids/Square.h", "Square_ready_get"));
    EXPECT_NE(figures["figures/Square.h"].find("Square_draw("), std::string::npos);
    EXPECT_NE(figures["figures/Thunks.cpp"].find("Square_ready_get"), std::string::npos);
    EXPECT_EQ(generate("shapes")["shapes/Thunks.cpp"].find("Square_draw"), std::string::npos);
}

TEST_F(RoomsTest, RefusesRoomsWhoseFilesWouldDependOnOneAnother)
{
    struct Case {
        const char* what;
        std::string manifest;
        std::string figures; // the figures room's declarations
        const char* room; // the part generated
        const char* expected;
    };
    const std::string rooms = "library lib\nuses base.manifest\nroom shapes\nscript shapes.mw\n";
    const Case cases[] = {
        { "a class of the name of another room's class", rooms + "room figures\nscript figures.mw\n",
            "package lib.figures { public class Shape { public function Shape(); } }", "",
            "the classes of a library built by rooms have names of their own" },
        { "two scripts after files of one name", rooms + "room figures\nscript sub/shapes.mw\n",
            "package lib.other { public class Other { public function Other(); } }", "",
            "in a library built by rooms a script is named after its first file" },
        { "a name of a room it does not need", rooms + "room figures\nscript figures.mw\n", kFigures, "figures",
            "Shape" },
        { "a needed room that is not there", rooms + "room figures needs forms\nscript figures.mw\n", kFigures, "",
            "room 'figures' needs 'forms', which is not another room" },
        { "scripts before the first room", "library lib\nscript shapes.mw\nroom shapes\n", kFigures, "",
            "the scripts above the first 'room' line are in no room" },
        { "a room named twice", rooms + "room shapes\n", kFigures, "", "room 'shapes' is named twice" },
        { "a room named as a folder of the numbers", rooms + "room Ids\n", kFigures, "",
            "'Ids' names a folder of the generated files" },
        { "a part of a room that is not there", rooms, kFigures, "figures", "library 'lib' has no room 'figures'" },
    };
    fs::create_directories(m_folder / "sub");
    write("sub/shapes.mw", "package lib.other { public class Other { public function Other(); } }");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("lib.manifest", c.manifest);
        write("figures.mw", c.figures);
        try {
            generate(c.room);
            ADD_FAILURE() << "no error";
        } catch (const DeclarationError& error) {
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
        }
    }
}

} // namespace
} // namespace tapestry::libgen
