// Native extension discovery in the bundle, the platform entry chosen, registration with the
// extension manager, the names and links that are refused, and the launch invoke event's reason and
// arguments.

#include "platform/ios/runtime/NativeExtensions.h"
#include "platform/host/app/InfoDictionary.h"
#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/ContentApiVersion.h"
#include "platform/ios/runtime/CTPlayer.h"
#include "platform/ios/runtime/ORBRuntime.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/services/ExtensionManager.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AotInfoRecord.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/core/Namespace.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tools/abc/AbcWriter.h"
#include "tools/abc/ReferenceStub.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/Tags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace tapestry {
namespace {

namespace fs = std::filesystem;

// Builds a throwaway app bundle in the temporary folder, fills it with extension folders, and
// checks what the extension code makes of them. Tests write descriptors and libraries with
// writeExtension() and writeLibrary(), spoil some of them, and pass the ids through choose() and
// on to an ExtensionManager; two tests go the whole way through enterVM() and look at the
// runtime's own manager. Each test gets a new fixture, but the folder name depends only on the
// process id, so the destructor must empty it for the next test. The launch invoke test at the end
// needs no bundle and works on a descriptor alone.
class NativeExtensionsTest : public ::testing::Test {
protected:
    NativeExtensionsTest()
    {
        base = fs::temp_directory_path() / ("tapestry-extensions-test-" + std::to_string(::getpid()));
        bundle = base / "My.app";
        // Taken from the code under test, so the folders written here are where the runtime itself
        // looks for them.
        root = NativeExtensions::extensionsRoot(bundle.string());
        fs::create_directories(root);
        // Must come before choose() and any descriptor parsing in the tests, which use the
        // runtime's core.
        runtime.start("/", bundle.string(), false);
    }
    ~NativeExtensionsTest() override { fs::remove_all(base); }

    // An extension folder whose descriptor has the platform entries (name, library) in order.
    void writeExtension(const std::string& id, const std::vector<std::pair<std::string, std::string>>& platforms,
        const fs::path& under = {})
    {
        // With no folder given, the extension goes under the extensions root; a test passes
        // another folder to place one outside it.
        fs::path folder = (under.empty() ? fs::path(root) : under) / id / "META-INF" / "ONX";
        fs::create_directories(folder);
        std::ofstream out(folder / "extension.xml");
        out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<extension>\n  <id>" << id << "</id>\n  <platforms>\n";
        // The entries keep the caller's order, since the choice between them can depend on it. Ids
        // and names go into the markup unescaped, so they must not hold markup characters.
        for (const auto& [name, library] : platforms) {
            out << "    <platform name=\"" << name << "\">\n      <applicationDeployment>\n"
                << "        <nativeLibrary>" << library << "</nativeLibrary>\n"
                << "        <initializer>" << id << "Init</initializer>\n"
                << (name == "default" ? "" : "        <finalizer>Fini</finalizer>\n")
                << "      </applicationDeployment>\n    </platform>\n";
        }
        out << "  </platforms>\n</extension>\n";
        // Every platform entry gets its own library.swf beside the descriptor. The nativeLibrary
        // name is only text in the descriptor; no file of that name is written. Two entries of the
        // same platform name write the same file twice, which changes nothing.
        for (const auto& [name, library] : platforms)
            writeLibrary(folder / name / "library.swf");
    }
    // A movie file holding only its header: signature, version, length.
    static void writeLibrary(const fs::path& path, uint32_t declared = 8, size_t size = 8)
    {
        fs::create_directories(path.parent_path());
        std::string bytes = "FWS";
        bytes += static_cast<char>(10);
        // The length goes in as four bytes, lowest first: 400 is 0x190 and becomes 90 01 00 00.
        for (int32_t shift = 0; shift < 32; shift += 8)
            bytes += static_cast<char>(declared >> shift);
        // Pads with zeros to the wanted size. With the defaults the declared length and the real
        // one are both 8; a caller makes a cut-off file by declaring more than it writes. A size
        // below 8 would cut into the header itself.
        bytes.resize(size, '\0');
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::vector<ExtensionInfo> choose(const std::vector<std::string>& ids)
    {
        return NativeExtensions::choosePlatforms(runtime.core(), root, ids);
    }

    // Declared before the runtime, so it is constructed first and destroyed last, and the runtime
    // has a heap for its whole life.
    tbgc::test::ScopedHeap heap;
    fs::path base;
    fs::path bundle;
    std::string root;
    ORBRuntime runtime;
};

TEST_F(NativeExtensionsTest, ThePhonesEntryBeatsDefaultInEitherOrderAndOnlyDefaultsUseTheLast)
{
    writeExtension("first", { { "iPhone-ARM", "libPhone.a" }, { "default", "libDefault.a" } });
    writeExtension("second", { { "default", "libDefault.a" }, { "iPhone-ARM", "libPhone.a" } });
    writeExtension(
        "third", { { "default", "libOne.a" }, { "Android-ARM", "libAndroid.so" }, { "default", "libTwo.a" } });
    writeExtension("fourth", { { "Android-ARM", "libAndroid.so" } });
    // Five ids go in and three come out, in the order asked: "fourth" has neither a phone entry
    // nor a default, and "missing" has no folder. An id without a result leaves no gap, so "third"
    // is at index 2.
    std::vector<ExtensionInfo> chosen = choose({ "first", "second", "third", "fourth", "missing" });
    ASSERT_EQ(chosen.size(), 3u);
    EXPECT_EQ(chosen[0].extensionId, "first");
    EXPECT_EQ(chosen[0].nativeLibName, "libPhone.a");
    EXPECT_EQ(chosen[0].platformName, "iPhone-ARM");
    EXPECT_EQ(chosen[0].initializerName, "firstInit");
    EXPECT_EQ(chosen[0].finalizerName, "Fini");
    EXPECT_TRUE(chosen[0].isAppDeployed);
    EXPECT_EQ(chosen[1].nativeLibName, "libPhone.a");
    // Of the two default entries the later one wins, even with an entry for another platform
    // between them.
    EXPECT_EQ(chosen[2].nativeLibName, "libTwo.a");
    // writeExtension() leaves the finalizer out of default entries, so the field must be absent
    // and not an empty string.
    EXPECT_EQ(chosen[2].finalizerName, std::nullopt);
}

TEST_F(NativeExtensionsTest, RegistrationRecordsEachExtensionOnceTheFirstOfAnIdWinning)
{
    writeExtension("com.example.ext", { { "iPhone-ARM", "libExt.a" } });
    std::vector<std::string> ids { "com.example.ext", "com.example.ext" };
    // Discovery already folds the repeated id into one descriptor, while choosePlatforms() answers
    // once for each id asked, hence two entries below. Registration therefore has to drop the
    // second one itself.
    EXPECT_EQ(NativeExtensions::discoverDescriptors(runtime.core(), root, ids).size(), 1u);
    std::vector<ExtensionInfo> chosen = choose(ids);
    ASSERT_EQ(chosen.size(), 2u);
    ExtensionManager manager;
    NativeExtensions::registerExtensions(root, chosen, manager);
    ASSERT_EQ(manager.registrations().size(), 1u);
    const ExtensionRegistration& record = manager.registrations()[0];
    EXPECT_EQ(record.folderPath, root + "/com.example.ext");
    // The URL ends in a slash and the path above does not.
    EXPECT_EQ(record.folderUrl, "file://" + root + "/com.example.ext/");
    EXPECT_EQ(record.libraryName, "libExt.a");
    EXPECT_EQ(record.initializerName, "com.example.extInit");
    EXPECT_EQ(record.platformName, "iPhone-ARM");
    EXPECT_TRUE(record.appDeployed);

    // One extension at a time: the library is loaded first (a refused library registers nothing), a
    // second of the id loads no library.
    int loads = 0;
    // Counts its calls as well as refusing, so the total below shows when a library was really
    // read. The eight bytes are the default size of writeLibrary().
    auto refuse = [&](const ExtensionInfo&, const std::vector<uint8_t>& bytes) {
        ++loads;
        EXPECT_EQ(bytes.size(), 8u) << "the whole file";
        return false;
    };
    // The increment comes first, so the comparison is always true: the call is counted and
    // accepted in one expression.
    auto accept = [&](const ExtensionInfo&, const std::vector<uint8_t>&) { return ++loads > 0; };
    ExtensionManager single;
    // A refusal must leave the id free, because the next call registers the same extension with
    // the same manager.
    EXPECT_EQ(NativeExtensions::loadNativeExtension(root, chosen[0], single, refuse), nullptr);
    EXPECT_EQ(single.findExtension("com.example.ext"), nullptr);
    NativeExtension* made = NativeExtensions::loadNativeExtension(root, chosen[0], single, accept);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made, single.findExtension("com.example.ext"));
    EXPECT_EQ(NativeExtensions::loadNativeExtension(root, chosen[1], single, accept), nullptr);
    // One call from the refusal and one from the acceptance; the repeated id was turned away
    // before its library reached the callback.
    EXPECT_EQ(loads, 2);

    // A folder gone before registration is skipped.
    fs::remove_all(fs::path(root) / "com.example.ext");
    ExtensionManager later;
    // The chosen entries are still in memory although their folder is gone, so registration has to
    // look at the disk again and not rely on the earlier choice.
    NativeExtensions::registerExtensions(root, chosen, later);
    EXPECT_TRUE(later.registrations().empty());
}

TEST_F(NativeExtensionsTest, IdsAndLibrariesMustBePlainNamesAndDescriptorsAreReadOnlyInsideTheirFolder)
{
    // An extension beside the extensions root, reachable by "../x".
    fs::path outside = base / "outside";
    writeExtension("x", { { "iPhone-ARM", "libX.a" } }, outside);
    // The id "linked" is a plain name and the descriptor behind it is well formed; what is wrong
    // is that the folder leads out of the extensions root.
    fs::create_symlink(outside / "x", fs::path(root) / "linked");
    // The ids of these two are fine and only the library name is not: one climbs out of the
    // folder, the other merely contains a slash, which is enough to be refused.
    writeExtension("badlib", { { "iPhone-ARM", "../../libEvil.a" } });
    writeExtension("slash", { { "iPhone-ARM", "lib/evil.a" } });
    // A descriptor that is a link to a file outside its folder.
    fs::create_directories(fs::path(root) / "linkedfile" / "META-INF" / "ONX");
    // Here the folders are real and only the descriptor is a link, so a check of the extension's
    // folder alone would let it through.
    fs::create_symlink(outside / "x" / "META-INF" / "ONX" / "extension.xml",
        fs::path(root) / "linkedfile" / "META-INF" / "ONX" / "extension.xml");
    writeExtension("good", { { "iPhone-ARM", "libGood.a" } });
    // The good extension stands last, which also shows that a refused id does not end the walk
    // over the rest.
    std::vector<ExtensionInfo> chosen
        = choose({ "../outside/x", "../x", "linked", "badlib", "slash", "linkedfile", "", ".", "good" });
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].extensionId, "good");
    // Two dots in a row are refused even inside a name, as in "a..b", while the single dots of
    // "com.example.ext" below are allowed. The backslash is refused like the slash.
    for (const char* name : { "a/b", "..", "a..b", "", "a\\b" })
        EXPECT_FALSE(NativeExtensions::isPlainName(name)) << name;
    EXPECT_TRUE(NativeExtensions::isPlainName("com.example.ext"));
}

TEST_F(NativeExtensionsTest, TextInPiecesIsJoinedAndDeploymentDefaultsToTheDevice)
{
    // The comment inside the id splits its text into "com." and "example"; reading only the first
    // piece would give the wrong id.
    std::unique_ptr<CTExtensionDescriptor> descriptor = CTExtensionDescriptor::parse(runtime.core(),
        "<extension><id>com.<!-- split -->example</id><platforms>"
        "<platform name=\"iPhone-ARM\"><nativeLibrary>lib.a</nativeLibrary></platform>"
        "<platform name=\"default\"><applicationDeployment/><deviceDeployment/></platform>"
        "</platforms></extension>");
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->extensionId(), "com.example");
    ASSERT_EQ(descriptor->platformInfoArray().size(), 2u);
    // The first entry names no deployment at all and the second names both kinds. Neither counts
    // as deployed with the application, so the flag needs an application deployment with no device
    // deployment beside it.
    EXPECT_FALSE(descriptor->platformInfoArray()[0].extIsAppDeployed);
    EXPECT_FALSE(descriptor->platformInfoArray()[1].extIsAppDeployed);
}

TEST_F(NativeExtensionsTest, AnExtensionWithoutAUsableLibraryIsNotRegistered)
{
    auto library = [&](const std::string& id) {
        return fs::path(root) / id / "META-INF" / "ONX" / "iPhone-ARM" / "library.swf";
    };
    // All six start out usable; the lines below then spoil every one but "good", each in a
    // different way, so each refusal has a single cause.
    for (const char* id : { "good", "missing", "folder", "truncated", "notmovie", "linked" })
        writeExtension(id, { { "iPhone-ARM", "libX.a" } });
    fs::remove(library("missing"));
    // The file has to go first, because a folder cannot be created where a file of that name
    // exists.
    fs::remove(library("folder"));
    fs::create_directories(library("folder"));
    // The header declares 400 bytes and the file holds 100, so the signature is right but the
    // movie is not whole.
    writeLibrary(library("truncated"), 400, 100);
    std::ofstream(library("notmovie"), std::ios::binary) << "PK\3\4 not a movie";
    fs::remove(library("linked"));
    // The link's target is a whole library in itself, so only the link can be the reason to refuse
    // it.
    writeLibrary(base / "elsewhere.swf");
    fs::create_symlink(base / "elsewhere.swf", library("linked"));
    ExtensionManager manager;
    // Choice and registration are checked together: the result does not tell which of the two
    // steps dropped a broken extension, only that none gets through both.
    NativeExtensions::registerExtensions(
        root, choose({ "good", "missing", "folder", "truncated", "notmovie", "linked" }), manager);
    ASSERT_EQ(manager.registrations().size(), 1u);
    EXPECT_EQ(manager.registrations()[0].extensionId, "good");
}

TEST_F(NativeExtensionsTest, DescriptorsThatAreNotWellFormedAreSkipped)
{
    // In turn: a platform element that is never closed, a sound document with another root
    // element, a root left open, and text without any element.
    const char* texts[] = {
        "<extension><platforms><platform name=\"iPhone-ARM\"></platforms></extension>",
        "<other/>",
        "<extension>",
        "not markup",
    };
    for (const char* text : texts)
        EXPECT_EQ(CTExtensionDescriptor::parse(runtime.core(), text), nullptr) << text;
    // A bare root element is a valid descriptor with no platforms. It must parse to an object,
    // which keeps it apart from the texts above that give null.
    std::unique_ptr<CTExtensionDescriptor> empty = CTExtensionDescriptor::parse(runtime.core(), "<extension/>");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->platformInfoArray().empty());
    // A folder in the descriptor's place.
    fs::create_directories(fs::path(root) / "folder" / "META-INF" / "ONX" / "extension.xml");
    EXPECT_TRUE(choose({ "folder" }).empty());
}

TEST_F(NativeExtensionsTest, EnteringTheVMRegistersTheDescriptorsExtensions)
{
    writeExtension("com.example.ext", { { "iPhone-ARM", "libExt.a" } });
    // Eight bytes in all: signature, version and four letters where the length belongs. There is
    // no movie content behind them, which is enough for the registration checked here.
    std::ofstream(bundle / "root.swf", std::ios::binary) << "FWS" << static_cast<char>(23) << "rest";
    InfoDictionary info;
    info.setString("CTInitialWindowContent", "root.swf");
    info.setString("CTNamespaceURI", std::string(ContentApiVersion::kNamespaceBase) + "/3.5");
    InfoValue extensions;
    // The value is filled in by hand, so the kind has to be set to match the member that holds the
    // strings.
    extensions.kind = InfoValue::Kind::StringArray;
    // The second id is no plain name; it must be dropped without costing the first its
    // registration.
    extensions.strings = { "com.example.ext", "../escape" };
    info.set("Extensions", extensions);
    CTAppDescriptor descriptor(bundle.string(), "My", info, DeviceProfile::pad());
    (void)runtime.enterVM(descriptor);
    // The answer of enterVM() is discarded above, so this test vouches for the registrations and
    // not for the launch as a whole.
    ASSERT_EQ(runtime.extensionManager().registrations().size(), 1u);
    EXPECT_EQ(runtime.extensionManager().registrations()[0].extensionId, "com.example.ext");
    // The player's extension table: the record keeps the folder's URL for an app-deployed extension.
    ExtensionManager* table = ExtensionManager::of(static_cast<CorePlayer*>(runtime.player()));
    // The pointers must be equal: the player leads to the runtime's own manager and not to a copy,
    // so whatever one side registers the other sees.
    ASSERT_EQ(table, &runtime.extensionManager());
    NativeExtension* record = table->findExtension("com.example.ext");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->directory(), runtime.extensionManager().registrations()[0].folderUrl);
    EXPECT_EQ(record->directory().back(), '/');
    EXPECT_EQ(table->findExtension("../escape"), nullptr);
}

// A compiled-in block defining the class com.example.lib::Widget (an Object with an empty body), which
// the extension library's reference stub names.
std::vector<uint8_t> widgetBlock()
{
    // The order follows the indices: names are interned before the class that uses them, the
    // methods are added before the class that refers to them, and the class before the script
    // trait that carries its index.
    abc::AbcWriter writer;
    abc::NamespaceIndex package = writer.pool().internNamespace(abc::NamespaceKind::Package, "com.example.lib");
    abc::NamespaceIndex pub = writer.pool().internNamespace(abc::NamespaceKind::Package, "");
    abc::MultinameIndex widget = writer.pool().internQName(package, "Widget");
    abc::MultinameIndex object = writer.pool().internQName(pub, "Object");
    // Each call adds a new method with its own body, and three are needed: instance initialiser,
    // class initialiser and script initialiser. The limits fit the code exactly: getlocal0 reads
    // the one local and puts one value on the stack, and pushscope moves it to a scope stack one
    // deep.
    auto emptyBody = [&] {
        abc::MethodId method = writer.addMethod({});
        // getlocal0, pushscope, returnvoid
        writer.addBody({ .method = method,
            .maxStack = 1,
            .localCount = 1,
            .initScopeDepth = 0,
            .maxScopeDepth = 1,
            .code = { 0xD0, 0x30, 0x47 } });
        return method;
    };
    abc::ClassIndex cls = writer.addClass(
        { .name = widget, .baseName = object, .instanceInit = emptyBody(), .classInit = emptyBody() });
    // The class trait sits on the script, which is what makes the script define the name Widget;
    // definesName() looks for that name in the domain.
    writer.addScript({ .init = emptyBody(), .traits = { abc::Trait::classTrait(widget, cls) } });
    return writer.serialize();
}

// At file level because the record keeps raw pointers into the vector and the table points at the
// record. Once the record is filled in, changing the vector may move its bytes and leave the
// record pointing at freed memory.
std::vector<uint8_t> g_widgetBlock;
mvmplus::AotInfoRecord g_widgetRecord;
mvmplus::AotInfoRecord* g_widgetRecords[1] = { &g_widgetRecord };
const mvmplus::AotRecordTable g_widgetTable { 1, g_widgetRecords };

// Whether the domain defines a script of the name in the namespace.
bool definesName(mvmplus::Domain* domain, const char* name, const char* uri)
{
    mvmplus::Domain::ScriptTable* table = domain ? domain->namedScripts() : nullptr;
    // Index 0 serves both to start the walk and to mark its end. With no domain or no table the
    // index is 0 from the outset, so the body never runs and the table is not touched.
    for (uint32_t i = table ? table->nextOccupiedIndex(0) : 0; i != 0; i = table->nextOccupiedIndex(i)) {
        mvmplus::Namespace* ns = table->namespaceAt(i);
        // The namespace is tested for null before its URI is read. Name and URI must both match,
        // so a Widget in another package does not count.
        if (table->nameAt(i)->equalsLatin1(name) && ns && mvmplus::utf8Text(ns->uri()) == uri)
            return true;
    }
    return false;
}

TEST_F(NativeExtensionsTest, TheLibraryIsAMovieOfItsOwnWhoseClassesTheRootMoviesCodeReaches)
{
    g_widgetBlock = widgetBlock();
    abc::Sha1Digest digest = abc::sha1Digest(g_widgetBlock);
    // Digest, address and length all describe the same finished block, the one the stub below is
    // made from too; they have to be renewed together if the block changes.
    std::memcpy(g_widgetRecord.sha1, digest.data(), digest.size());
    g_widgetRecord.abcBytes = g_widgetBlock.data();
    g_widgetRecord.abcLength = static_cast<uint32_t>(g_widgetBlock.size());
    // Set before enterVM(), so the record can be found when the library's stub is read.
    mvmplus::setReferencedAbcTable(&g_widgetTable);
    // A destructor does the clearing because a failed ASSERT returns from the test at once. Left
    // in place, the table would still be set for the tests that follow.
    struct Reset {
        ~Reset() { mvmplus::setReferencedAbcTable(nullptr); }
    } reset;

    // The library: a bytecode movie whose one frame carries the block's reference stub (lazy).
    writeExtension("com.example.lib", { { "iPhone-ARM", "libLib.a" } });
    abc::ReferenceStub stub = abc::referenceStub(g_widgetBlock);
    moviefile::MovieFile library(23, SRECT { 0, 2000, 0, 2000 }, 24);
    library.tags().tag(kFileAttributes, moviefile::fileAttributesBody(0x08));
    // The bytecode tag comes before showFrame(), which closes the frame, so the block belongs to
    // the movie's first and only frame.
    library.tags().tag(kDoAbc, moviefile::doAbcBody(1, "lib", stub));
    library.tags().showFrame();
    library.tags().end();
    std::vector<uint8_t> bytes = library.serialize();
    fs::path libraryPath = fs::path(root) / "com.example.lib" / "META-INF" / "ONX" / "iPhone-ARM" / "library.swf";
    // Replaces the header-only library that writeExtension() put at this path; that one would be
    // registered but has no code to define a class.
    std::ofstream(libraryPath, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    std::ofstream(bundle / "root.swf", std::ios::binary) << "FWS" << static_cast<char>(23) << "rest";
    InfoDictionary info;
    info.setString("CTInitialWindowContent", "root.swf");
    info.setString("CTNamespaceURI", std::string(ContentApiVersion::kNamespaceBase) + "/3.5");
    InfoValue extensions;
    extensions.kind = InfoValue::Kind::StringArray;
    extensions.strings = { "com.example.lib" };
    info.set("Extensions", extensions);
    CTAppDescriptor descriptor(bundle.string(), "My", info, DeviceProfile::pad());
    (void)runtime.enterVM(descriptor);
    ASSERT_NE(runtime.extensionManager().findExtension("com.example.lib"), nullptr);

    // The library's own movie: its URL, a context of the root movie's origin, nothing shown.
    ScriptPlayer* movie = runtime.extensionLibrary("com.example.lib");
    ASSERT_NE(movie, nullptr);
    // The URL is built from the extension's id and not from the place of library.swf in the
    // bundle.
    EXPECT_STREQ(movie->url().url(), "app:/com.example.lib");
    EXPECT_NE(movie, runtime.rootMovie());
    EXPECT_TRUE(movie->headerParsed());
    EXPECT_EQ(movie->rootObject(), nullptr);
    SecurityContext* context = nullptr;
    // The context is found by the movie it belongs to, so the test does not depend on the order in
    // which contexts were made.
    for (SecurityContext* candidate : runtime.player()->securityContexts().contexts()) {
        if (candidate->getScriptPlayer() == movie)
            context = candidate;
    }
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->governingOrigin(), runtime.rootSecurityContext()->governingOrigin());

    // Its class is defined in the domain the root movie's code runs in.
    ScriptHost* host = ScriptHost::of(runtime.core());
    ASSERT_NE(host, nullptr);
    mvmplus::DomainEnv* rootDomain = host->domainOfMovie(runtime.rootMovie());
    ASSERT_NE(rootDomain, nullptr);
    // One domain and one toplevel for both movies: the root movie's code can name the library's
    // classes directly, and both see the same built-in classes.
    EXPECT_EQ(host->domainOfMovie(movie), rootDomain);
    EXPECT_EQ(host->toplevelForMovie(movie), host->toplevelForMovie(runtime.rootMovie()));
    // The root movie here is an eight-byte file without code, so it cannot be the source of the
    // name.
    EXPECT_TRUE(definesName(rootDomain->domain(), "Widget", "com.example.lib"));
}

TEST_F(NativeExtensionsTest, TheCoursePlayerBundleCarriesTheCourseExtensionsPackage)
{
    // Reads the bundle at a path fixed when the test is built, not the fixture's temporary one, so
    // this test depends on the files packaged there. The fixture lends only its runtime, whose
    // core parses the descriptor.
    std::string packaged = NativeExtensions::extensionsRoot(TAPESTRY_COURSE_PLAYER_SOURCE_BUNDLE);
    std::vector<ExtensionInfo> chosen
        = NativeExtensions::choosePlatforms(runtime.core(), packaged, { "com.brightlane.ne.ZORUtils" });
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].platformName, "iPhone-ARM");
    EXPECT_TRUE(chosen[0].isAppDeployed);
    EXPECT_EQ(chosen[0].initializerName, "ExtInitializer");
    EXPECT_EQ(chosen[0].finalizerName, std::optional<std::string>("ExtFinalizer"));
    ExtensionManager table;
    NativeExtensions::registerExtensions(packaged, chosen, table);
    // Registration leaves out an extension whose library is absent or cut short, so finding the
    // record also checks the packaged file.
    ASSERT_NE(table.findExtension("com.brightlane.ne.ZORUtils"), nullptr) << "its library.swf is a whole movie";
}

TEST(LaunchInvokeTest, TheReasonAndArgumentsOfTheLaunchInvokeEvent)
{
    // The one descriptor serves all cases and keeps what earlier ones set, so their order matters.
    CTAppDescriptor descriptor("/apps/My.app", "My", InfoDictionary(), DeviceProfile::pad());
    using Arguments = std::vector<std::optional<std::string>>;
    // Everything up to and including "--" is dropped: "-x" does not reach the event, "a" and "b"
    // do.
    descriptor.setArgs({ "-x", "--", "a", "b" });
    ORBRuntime::LaunchInvoke plain = ORBRuntime::launchInvoke(descriptor, 25);
    EXPECT_EQ(plain.reason, "standard");
    EXPECT_EQ(plain.arguments, (Arguments { "a", "b" }));
    descriptor.setArgs({ "a", "b" });
    // Without a "--" nothing is passed on, even though there are arguments.
    EXPECT_TRUE(ORBRuntime::launchInvoke(descriptor, 25).arguments.empty());
    descriptor.setArgs({ "--", "a", "--", "b" });
    // Only the first "--" separates; a later one is an ordinary argument and is kept.
    EXPECT_EQ(ORBRuntime::launchInvoke(descriptor, 25).arguments, (Arguments { "a", "--", "b" }));

    descriptor.setUrlToOpen("myapp://open?x=1");
    ORBRuntime::LaunchInvoke older = ORBRuntime::launchInvoke(descriptor, 24);
    EXPECT_EQ(older.reason, "standard");
    // The arguments set before are still in the descriptor, so this also shows that a URL takes
    // their place and is not added to them.
    EXPECT_EQ(older.arguments, (Arguments { "myapp://open?x=1" }));
    ORBRuntime::LaunchInvoke url = ORBRuntime::launchInvoke(descriptor, 25);
    EXPECT_EQ(url.reason, "openUrl");
    // From 25 on the reason changes and the list has three fixed places. An unknown value leaves
    // its place empty instead of shortening the list, so a reader can go by position.
    EXPECT_EQ(url.arguments, (Arguments { "myapp://open?x=1", std::nullopt, std::nullopt }));
    descriptor.setSourceApp("com.example.mail");
    // The source application fills the second place; the third stays empty.
    EXPECT_EQ(ORBRuntime::launchInvoke(descriptor, 25).arguments,
        (Arguments { "myapp://open?x=1", "com.example.mail", std::nullopt }));
}

} // namespace
} // namespace tapestry
