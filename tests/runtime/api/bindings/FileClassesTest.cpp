// File, FileStream and the storage-volume classes in script, on an application-sandbox player whose
// data root and application folder are a fresh temporary folder: path arithmetic and URL forms,
// the flags and redline that travel from the application's directories, the file operations and
// their errors, asynchronous operations as events, and synchronous and asynchronous streams.

#include "generated/api/ApiLibrary/File.h"
#include "generated/api/ApiLibrary/Ids/File.h"
#include "generated/api/ApiLibrary/Ids/FileFilter.h"
#include "generated/api/ApiLibrary/Ids/FileMode.h"
#include "generated/api/ApiLibrary/Ids/FileReference.h"
#include "generated/api/ApiLibrary/Ids/FileReferenceList.h"
#include "generated/api/ApiLibrary/Ids/FileStream.h"
#include "generated/api/ApiLibrary/Ids/StorageVolume.h"
#include "generated/api/ApiLibrary/Ids/StorageVolumeInfo.h"
#include "generated/api/ApiLibrary/Ids/URLRequest.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/FileReferenceObject.h"
#include "runtime/api/natives/FileStreamScriptObject.h"
#include "runtime/foundation/containers/LumenFileString.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/net/FileReferenceManager.h"
#include "runtime/net/PolicyFileManager.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/services/FilePaths.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/Traits.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
using mvmplus::BaseObject;
namespace Ids = mvmplus::api::ClassNumber;
namespace fs = std::filesystem;

// Maps a listener to the vector it writes to. The vectors are locals of the tests, held by plain
// pointer, so no event may be delivered after the vector's scope has ended; the fixture's
// destructor empties the map.
std::map<const BaseObject*, std::vector<std::string>*> journals;

// A listener that writes the event's type (with the error id of an error event and the two counts
// of a progress event) to its journal.
class Journal final : public mvmplus::FunctionObject {
public:
    explicit Journal(mvmplus::VTable* functionVTable)
        : FunctionObject(functionVTable, nullptr)
    {
    }
    // The event is argv[1], after the receiver. The line is the bare type, extended for a few
    // types: "ioError 3003" has the error id, "progress 5/5" the bytes loaded and the total,
    // "directoryListing 0" the number of files. The expected journals in the tests are written in
    // this form.
    Atom call(int32_t, Atom* argv) override
    {
        mvmplus::Toplevel* top = toplevel();
        Atom event = argv[1];
        std::string line = text(top, top->getPublicProperty(event, "type"));
        if (line == "ioError" || line == "securityError")
            line += " " + text(top, top->getPublicProperty(event, "errorID"));
        if (line == "progress")
            line += " " + text(top, top->getPublicProperty(event, "bytesLoaded")) + "/"
                + text(top, top->getPublicProperty(event, "bytesTotal"));
        if (line == "directoryListing")
            line += " " + text(top, top->getPublicProperty(top->getPublicProperty(event, "files"), "length"));
        // Uses at() so that a listener without an entry raises an exception; operator[] would
        // quietly insert a null pointer and write through it.
        journals.at(this)->push_back(line);
        return mvmplus::undefinedAtom;
    }
    static std::string text(mvmplus::Toplevel* top, Atom value)
    {
        mvmplus::Utf8StringBuffer bytes(mvmplus::atomToString(top->core(), value));
        return std::string(bytes.data(), static_cast<size_t>(bytes.length()));
    }
};

class FileClasses : public test::PlayerCoreTest {
protected:
    FileClasses()
    {
        // mkdtemp writes the name it chose over the X characters, so the pattern has to be a
        // writable array and not a string literal.
        char pattern[] = "/tmp/tapestry-files-XXXXXX";
        root = mkdtemp(pattern);
        // The data root is shared by the whole process. The old value is saved before it is
        // replaced, so that the destructor can give it back to whatever runs next.
        previousDataRoot = dataRoot();
        setDataRoot(root + "/data");
        fs::create_directories(root + "/app");
        // The two names "A" and "P" end up in the storage folder's path as "A.P", which the
        // storage tests spell out.
        player.platformServices().fileApplication
            = std::make_shared<const FileApplicationInfo>(FileApplicationInfo { "A", "P", root + "/app" });
        // The origin is filled in before the context is built on it, and the context is current
        // from then on: a test runs as application code unless it sets another context.
        origin.kind = kSandboxApplication;
        origin.url.set("app:/main.mov");
        context = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "app:/main.mov", 13, 1, false, &origin, &origin);
        player.securityContexts().setCurrent(context.get());
    }
    ~FileClasses() override
    {
        // Everything that refers to the test is let go before the folder is removed: the journals,
        // the current context, which dies with this object, and the data root that lies inside the
        // folder.
        journals.clear();
        player.securityContexts().setCurrent(nullptr);
        setDataRoot(previousDataRoot);
        fs::remove_all(root);
    }

    Atom fileClass() { return toplevel->apiClass(Ids::File)->toAtom(); }
    Atom newFile(const char* path) { return hold(construct(Ids::File, { stringAtom(path) })); }
    // A File that was given no path. Operations that need one refuse it, and several tests use it
    // for just that.
    Atom newFile() { return hold(construct(Ids::File)); }
    Atom staticGet(const char* name) { return hold(get(fileClass(), name)); }
    Atom call(Atom receiver, const char* name, const std::vector<Atom>& arguments = {})
    {
        return hold(callMethod(receiver, name, arguments));
    }
    std::string path(Atom file) { return text(get(file, "nativePath")); }
    // Reaches the native record behind the script object, where the flags and the redline can be
    // read directly.
    FileObject& record(Atom file) { return FileReferenceObject::fromAtom(file)->record(); }
    void set(Atom object, const char* name, Atom value) { toplevel->setPublicProperty(object, name, value); }

    // The error class number and id of what the call throws ("none" as -1).
    struct Thrown {
        // The defaults describe a call that threw nothing: class 0, id -1 and an empty message.
        // Tests therefore check for success with an id of -1 or an empty message.
        uint32_t errorClass = 0;
        int32_t id = -1;
        std::string message;
    };
    Thrown thrown(const std::function<void()>& body)
    {
        mvmplus::Exception* exception = thrownBy(body);
        Thrown result;
        if (!exception)
            return result;
        // The first class that matches wins, and a class outside this list leaves errorClass at 0.
        // EOFError stands before IOError so that an end-of-file error is reported under its own
        // class even if the test accepts a base class too.
        for (uint32_t cls : { mvmplus::kClassArgumentError, mvmplus::kClassIllegalOperationError,
                 mvmplus::kClassSecurityError, mvmplus::kClassEOFError, mvmplus::kClassIOError,
                 mvmplus::kClassRangeError, mvmplus::kClassTypeError }) {
            if (isBuiltinError(exception, cls)) {
                result.errorClass = cls;
                break;
            }
        }
        result.id = errorIdOf(exception);
        result.message = messageOf(exception);
        return result;
    }

    Journal* listen(Atom target, std::initializer_list<const char*> types, std::vector<std::string>& journal)
    {
        mvmplus::VTable* vtable = toplevel->builtinClass(mvmplus::kClassFunction)->ivtable();
        // The storage must hold the C++ object and also the size the function class's traits ask
        // for, so the larger of the two is allocated and the listener is built in place.
        size_t size = std::max<size_t>(sizeof(Journal), vtable->traits()->totalSize());
        auto* listener = ::new (BaseObject::allocate(core->gc(), size)) Journal(vtable);
        // Entered before the listener is added anywhere, because some operations dispatch their
        // event before the starting call returns, and the listener looks itself up here. One
        // listener serves all the types, so the journal keeps the order of arrival across them.
        journals[listener] = &journal;
        hold(listener->toAtom());
        for (const char* type : types)
            EventDispatcherObject::fromAtom(target)->addEventListener(
                core->internConstantString(type), listener, false, 0, false);
        return listener;
    }
    // Drains the player's messages until the journal holds count lines or the time passes.
    void drainUntil(const std::vector<std::string>& journal, size_t count, int32_t milliseconds = 2000)
    {
        // Running out of time is not reported here: the loop just ends and the caller's comparison
        // of the journal fails. It also ends as soon as count lines are there, so a surplus event
        // shows up only if it came in the same drain. A journal expected to stay empty costs the
        // full time.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (journal.size() < count && std::chrono::steady_clock::now() < end) {
            player.drainAsyncMessages(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    static std::string contents(const std::string& path)
    {
        // Opened in binary mode so that the bytes come back unchanged. A missing file reads as an
        // empty string, just as an empty file does.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void write(const std::string& path, const std::string& bytes)
    {
        // Makes the folders on the way first. The stream is a temporary, so it is closed, and the
        // bytes are in the file, by the end of the statement below.
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    std::string root;
    std::string previousDataRoot;
    // Comes before the context that points to it, so that the context is destroyed first.
    SecurityOrigin origin;
    std::unique_ptr<SecurityContext> context;
};

TEST_F(FileClasses, NormalizePathFoldsDotsAndKeepsTheRootWhenAsked)
{
    // When useComponents is false the method is called with the path alone, and the row's list and
    // keepRoot are not used. The rows with three ".." on "/a/b" show what keepRoot does: with it
    // the result stops at "/a/b", without it the climb ends at "/".
    struct Case {
        const char* path;
        std::vector<const char*> components;
        bool useComponents;
        bool keepRoot;
        const char* expected;
    } cases[] = {
        { "/a/./b//c/../d", {}, false, false, "/a/b/d" },
        { "/..", {}, false, false, "/" },
        { "", {}, false, false, "/" },
        { "/a/b", { "..", "..", ".." }, true, true, "/a/b" },
        { "/a/b", { "..", "..", ".." }, true, false, "/" },
        { "/a/b", { ".", "", "c", "..", "d" }, true, true, "/a/b/d" },
    };
    // In the last row "." and the empty piece add nothing, "c" is taken back by "..", and "d" is
    // appended, which gives "/a/b/d".
    for (const Case& c : cases) {
        std::vector<Atom> arguments { stringAtom(c.path) };
        if (c.useComponents) {
            mvmplus::ArrayObject* list = mvmplus::ArrayClass::of(toplevel)->newArrayWithCapacity(0);
            hold(list->toAtom());
            for (const char* piece : c.components)
                list->push(stringAtom(piece));
            arguments.push_back(list->toAtom());
            arguments.push_back(c.keepRoot ? mvmplus::trueAtom : mvmplus::falseAtom);
        }
        EXPECT_EQ(text(callStatic(Ids::File, "normalizePath", arguments)), c.expected) << c.path;
    }
    EXPECT_EQ(thrown([&] {
        callStatic(Ids::File, "pathHasPrefix", { stringAtom("/a"), mvmplus::nullObjectAtom });
    }).errorClass,
        mvmplus::kClassTypeError);
    // A prefix has to end at a folder boundary. "/a/bc" begins with the characters of "/a/b" but
    // lies outside that folder, while "/a/b/c" lies in it.
    EXPECT_EQ(callStatic(Ids::File, "pathHasPrefix", { stringAtom("/a/bc"), stringAtom("/a/b") }), mvmplus::falseAtom);
    EXPECT_EQ(callStatic(Ids::File, "pathHasPrefix", { stringAtom("/a/b/c"), stringAtom("/a/b") }), mvmplus::trueAtom);
}

TEST_F(FileClasses, ConstructionTellsUrlsFromPathsAndRefusesRelativeOnes)
{
    std::string app = root + "/app";
    // The scheme is recognised in capitals as well, and what follows it is resolved below the
    // application folder.
    EXPECT_EQ(path(newFile("APP:/x")), app + "/x");
    // The mask 0x78 picks bits 3 to 6, and 72 is 0x48, so bits 3 and 6 are set. A File from the
    // storage directory has 24 (0x18) under the same mask, bits 3 and 4.
    EXPECT_EQ(record(newFile("APP:/x")).flags() & 0x78u, 72u);
    EXPECT_EQ(path(newFile("/tmp/q/../r")), "/tmp/r");
    // A path without a leading slash is refused, and so is an empty one. Passing no path at all is
    // accepted, and the error comes later, when something needs the path.
    for (const char* bad : { "x", "" }) {
        Thrown error = thrown([&] { construct(Ids::File, { stringAtom(bad) }); });
        EXPECT_EQ(error.errorClass, mvmplus::kClassArgumentError) << bad;
        EXPECT_EQ(error.id, 2004) << bad;
    }
    // Three outcomes for parent: a File without a path throws, the root has none and gives null,
    // and a folder directly below the root gives "/".
    Thrown noParent = thrown([&] { get(newFile(), "parent"); });
    EXPECT_EQ(noParent.errorClass, mvmplus::kClassIllegalOperationError);
    EXPECT_EQ(noParent.id, 2037);
    EXPECT_TRUE(mvmplus::atomIsNull(get(newFile("/"), "parent")));
    EXPECT_EQ(path(get(newFile("/a"), "parent")), "/");
}

TEST_F(FileClasses, UrlSetterTakesLocalhostAndTheApplicationSchemes)
{
    // Starts from a valid path so that a refused URL can be seen to leave the earlier value in
    // place.
    Atom file = newFile("/start");
    set(file, "url", stringAtom("file://localhost/tmp/a"));
    EXPECT_EQ(path(file), "/tmp/a");
    // Refused in turn: a file URL with a host other than localhost, an application URL without the
    // slash after the colon, a scheme that names no local file, and a string without any scheme.
    for (const char* bad : { "file://host/tmp/a", "app:x", "http://a.example/x", "nothing" }) {
        Thrown error = thrown([&] { set(file, "url", stringAtom(bad)); });
        EXPECT_EQ(error.id, 2004) << bad;
        EXPECT_EQ(path(file), "/tmp/a") << bad << ": a refused URL leaves the File as it was";
    }
    set(file, "url", stringAtom("app:/a%20b"));
    // The setter decodes %20 to a space for the native path, and the getter encodes it again, so
    // the URL survives the round trip.
    EXPECT_EQ(path(file), root + "/app/a b");
    EXPECT_EQ(text(get(file, "url")), "app:/a%20b");
    set(file, "url", stringAtom("app:/a/../../x"));
    // Going through "/a/../../x", the first ".." takes back "a" and the second has nothing left to
    // remove, so the result is "x" directly below the application folder.
    EXPECT_EQ(path(file), root + "/app/x") << "an application URL cannot climb above its root";

    // A refused storage URL does not read (and so make) the storage directory; an accepted one does.
    std::string storage = root + "/data/Application Support/A.P/Local Store";
    // The folder is looked for after each refusal. Its absence shows that the URL is judged before
    // the storage directory is asked for, since asking for it creates it.
    for (const char* bad : { "app-storage:x", "app-storage://host/x", "APP-STORAGE:" }) {
        EXPECT_EQ(thrown([&] { set(file, "url", stringAtom(bad)); }).id, 2004) << bad;
        EXPECT_FALSE(fs::exists(storage)) << bad;
    }
    set(file, "url", stringAtom("app-storage:/x"));
    EXPECT_EQ(path(file), storage + "/x");
    EXPECT_TRUE(fs::is_directory(storage));
}

TEST_F(FileClasses, StorageDirectoryIsMadeOnceAndClampsWhatIsResolvedFromIt)
{
    std::string storage = root + "/data/Application Support/A.P/Local Store";
    // Reading the property is what creates the folder on disk; nothing in the fixture makes it.
    Atom store = staticGet("applicationStorageDirectory");
    EXPECT_EQ(path(store), storage);
    EXPECT_TRUE(fs::is_directory(storage));
    EXPECT_EQ(text(get(store, "url")), "app-storage:/");
    // The redline is a length within the native path. Here it equals the whole storage path, so
    // nothing resolved from this File can get above that folder.
    EXPECT_EQ(record(store).redline(), static_cast<int32_t>(storage.size()));

    // A path that would climb above the redline gives the storage folder itself; the trailing
    // "etc" is dropped and not appended to it. The flags of the File it was resolved from are
    // kept.
    Atom climbed = call(store, "resolvePath", { stringAtom("../../etc") });
    EXPECT_EQ(path(climbed), storage);
    EXPECT_EQ(record(climbed).flags() & 0x78u, 24u) << "clamped, flags kept";
    Atom entry = call(store, "resolvePath", { stringAtom("x y") });
    EXPECT_EQ(text(get(entry, "url")), "app-storage:/x%20y");

    Atom documents = staticGet("documentsDirectory");
    // The documents directory has no such limit: ".." leads to its parent, which is the data root.
    EXPECT_EQ(path(call(documents, "resolvePath", { stringAtom("..") })), root + "/data");
    EXPECT_EQ(text(get(staticGet("separator"), "length")), "1");
}

TEST_F(FileClasses, RelativePathsAndFileInfo)
{
    // From "/a/b/c" to "/a/x" the common part is "/a", so two steps up and then "x" give
    // "../../x", but only if going up is allowed. Two different volumes have no relative path even
    // then. Equal paths give an empty string, which is a valid answer and differs from null.
    struct Case {
        const char* from;
        const char* to;
        bool dotDot;
        const char* expected; // null: no relative path
    } cases[] = {
        { "/a/b", "/a/b/c/d", false, "c/d" },
        { "/a/b/c", "/a/x", true, "../../x" },
        { "/a/b/c", "/a/x", false, nullptr },
        { "/Volumes/A/x", "/Volumes/B/y", true, nullptr },
        { "/a/b", "/a/b", false, "" },
    };
    for (const Case& c : cases) {
        Atom result = call(
            newFile(c.from), "getRelativePath", { newFile(c.to), c.dotDot ? mvmplus::trueAtom : mvmplus::falseAtom });
        if (c.expected)
            EXPECT_EQ(text(result), c.expected) << c.from << " -> " << c.to;
        else
            EXPECT_TRUE(mvmplus::atomIsNull(result)) << c.from << " -> " << c.to;
    }
    // A null reference is refused with an error, unlike a pair of paths without a relation, which
    // gives null.
    Thrown nullRef = thrown([&] { callMethod(newFile("/a"), "getRelativePath", { mvmplus::nullObjectAtom }); });
    EXPECT_EQ(nullRef.id, 2007);

    Atom file = newFile();
    call(file, "setFileInfo", { stringAtom("/p/q"), mvmplus::intAtom(core.get(), 16) });
    // The redline becomes the length of the given path, and "/p/q" has 4 characters. The flags
    // read back as 24, which is the 16 passed in together with 8. A clone carries both values
    // over.
    EXPECT_EQ(record(file).redline(), 4);
    EXPECT_EQ(FilePaths::scriptFlags(record(file)), 24u);
    Atom copy = call(file, "clone");
    EXPECT_EQ(record(copy).redline(), 4);
    EXPECT_EQ(FilePaths::scriptFlags(record(copy)), 24u);
}

TEST_F(FileClasses, CopyMoveAndDeleteRefuseWhatWouldLoseData)
{
    // One folder with a single file in it and one file beside the folder, enough for each refusal
    // below to have something to lose.
    write(root + "/w/dir/inner.txt", "inner");
    write(root + "/w/other.txt", "other");
    Atom dir = newFile((root + "/w/dir").c_str());
    Atom inner = newFile((root + "/w/dir/inner.txt").c_str());
    Atom other = newFile((root + "/w/other.txt").c_str());

    // The folder is copied onto itself and onto the folder that contains it. Both are refused
    // although overwriting is allowed, since clearing the destination first would remove the
    // source.
    for (Atom destination : { dir, newFile((root + "/w").c_str()) }) {
        Thrown error = thrown([&] { callMethod(dir, "copyTo", { destination, mvmplus::trueAtom }); });
        EXPECT_EQ(error.errorClass, mvmplus::kClassIOError);
        EXPECT_EQ(error.id, 3014);
    }
    EXPECT_EQ(contents(root + "/w/dir/inner.txt"), "inner");
    // Without the overwrite argument an existing destination is refused, and its content is
    // checked to be unchanged.
    EXPECT_EQ(thrown([&] { callMethod(inner, "copyTo", { other }); }).id, 3012);
    EXPECT_EQ(contents(root + "/w/other.txt"), "other");

    // A folder with content is not deleted unless that is asked for, which has its own error id,
    // distinct from that of a folder that does not exist.
    EXPECT_EQ(thrown([&] { callMethod(dir, "deleteDirectory", { mvmplus::falseAtom }); }).id, 3010);
    EXPECT_EQ(thrown([&] { callMethod(newFile((root + "/missing").c_str()), "deleteDirectory"); }).id, 3003);
    EXPECT_TRUE(fs::exists(root + "/w/dir/inner.txt"));

    // Listings carry the parent's flags and redline.
    Atom listed = call(dir, "getDirectoryListing");
    ASSERT_EQ(number(listed, "length"), 1);
    EXPECT_EQ(path(get(listed, "0")), root + "/w/dir/inner.txt");
}

TEST_F(FileClasses, WritingIntoTheApplicationFolderIsRefusedToApplicationCode)
{
    // The File is resolved from the application directory and takes over that directory's flags.
    // The file itself is written below by plain C++, which does not pass through the script's
    // access check.
    Atom inApp = call(staticGet("applicationDirectory"), "resolvePath", { stringAtom("x.txt") });
    write(root + "/app/x.txt", "kept");
    Thrown deleting = thrown([&] { callMethod(inApp, "deleteFile"); });
    EXPECT_EQ(deleting.errorClass, mvmplus::kClassSecurityError);
    EXPECT_EQ(deleting.message, "fileWriteResource");
    Atom stream = hold(construct(Ids::FileStream));
    Thrown opening = thrown([&] { callMethod(stream, "open", { inApp, stringAtom("write") }); });
    EXPECT_EQ(opening.errorClass, mvmplus::kClassSecurityError);
    // Opening for writing empties an existing file, so the refusal has to come before the file is
    // touched. The stream that was refused can be opened again, as the read below shows.
    EXPECT_EQ(contents(root + "/app/x.txt"), "kept");
    // Reading it is allowed.
    callMethod(stream, "open", { inApp, stringAtom("read") });
    EXPECT_EQ(text(callMethod(stream, "readUTFBytes", { mvmplus::intAtom(core.get(), 4) })), "kept");
}

TEST_F(FileClasses, ChecksNameThePrivilegesTheClassObjectsKeptAndNeedAFile)
{
    // The strings a check hands to the privilege hook are the ones the asking class object read from
    // SecurityPrivilege, for a File as for its class object and for a FileStream.
    auto* fileClassObject = dynamic_cast<FileReferenceClass*>(mvmplus::atomObject(fileClass()));
    ASSERT_NE(fileClassObject, nullptr);
    Atom file = newFile((root + "/checked.txt").c_str());
    Atom stream = hold(construct(Ids::FileStream));
    // The three kinds of object that can ask for a check: a File, the class object itself and a
    // FileStream.
    for (BaseObject* asking :
        { mvmplus::atomObject(file), static_cast<BaseObject*>(fileClassObject), mvmplus::atomObject(stream) }) {
        PlayerFilePrivileges hook(asking);
        // The same index is cast to both enumerations, so their seven entries must stay in the
        // same order. Reordering one of them alone would make a check name the wrong privilege.
        for (int i = 0; i < 7; ++i) {
            mvmplus::String* kept = fileClassObject->privilege(static_cast<FileReferenceClass::Privilege>(i));
            ASSERT_NE(kept, nullptr);
            EXPECT_EQ(hook.privilegeName(static_cast<FilePrivilege>(i)), text(kept));
        }
    }
    // The path and write checks and the flag and redline reads need a File.
    for (const char* native : { "_checkPathAccessFor", "_checkUpdateFor", "_getFlagsFor", "_getRedlineFor" }) {
        Thrown refused = thrown([&] { callMethod(fileClass(), native, { mvmplus::nullObjectAtom }); });
        EXPECT_EQ(refused.errorClass, mvmplus::kClassArgumentError) << native;
        EXPECT_EQ(refused.id, 2007) << native;
    }
    // This check is the exception: it accepts null, and -1 means that nothing was thrown.
    EXPECT_EQ(thrown([&] { callMethod(fileClass(), "_checkAccessFor", { mvmplus::nullObjectAtom }); }).id, -1);
}

TEST_F(FileClasses, SystemCharsetIsTheTableNameOfTheSystemEncodingsCodePage)
{
    auto* cls = dynamic_cast<FileClass*>(mvmplus::atomObject(fileClass()));
    ASSERT_NE(cls, nullptr);
    // setlocale returns a pointer into storage that its next call may overwrite, so the name is
    // copied into a string before the loop changes the locale.
    std::string saved = setlocale(LC_CTYPE, nullptr);
    struct Case {
        const char* locale;
        const char* expected;
    } cases[] = { { "C.UTF-8", "utf-8" }, { "C", "us-ascii" } };
    // A locale that is not installed on the machine is skipped rather than failed. The native is
    // called directly because the script's getter would go on returning its first answer.
    for (const Case& c : cases) {
        if (!setlocale(LC_CTYPE, c.locale))
            continue;
        EXPECT_EQ(text(mvmplus::api::native::File_static_initSystemCharset(cls)), c.expected) << c.locale;
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    setlocale(LC_CTYPE, saved.c_str());
    // The script's getter keeps the first answer.
    EXPECT_EQ(text(staticGet("systemCharset")), text(staticGet("systemCharset")));
}

TEST_F(FileClasses, AsynchronousOperationsReportOnceAndNotAfterCancel)
{
    write(root + "/async/a.txt", "a");
    write(root + "/async/b.txt", "b");
    Atom a = newFile((root + "/async/a.txt").c_str());
    std::vector<std::string> journal;
    listen(a, { "complete", "ioError" }, journal);
    callMethod(a, "deleteFileAsync");
    // The second call is refused at once, by a thrown error and not by an event, while the first
    // one is still pending and goes on to complete.
    EXPECT_EQ(thrown([&] { callMethod(a, "deleteFileAsync"); }).id, 2037) << "one pending operation per File";
    drainUntil(journal, 1);
    EXPECT_EQ(journal, std::vector<std::string> { "complete" });
    EXPECT_FALSE(fs::exists(root + "/async/a.txt"));

    Atom b = newFile((root + "/async/b.txt").c_str());
    std::vector<std::string> cancelled;
    listen(b, { "complete", "ioError" }, cancelled);
    callMethod(b, "deleteFileAsync");
    callMethod(b, "cancel");
    // No line is expected, so this waits the full 300 milliseconds to give a wrongly delivered
    // event time to arrive.
    drainUntil(cancelled, 1, 300);
    EXPECT_TRUE(cancelled.empty());

    Atom missing = newFile((root + "/async/none.txt").c_str());
    std::vector<std::string> failed;
    listen(missing, { "complete", "ioError" }, failed);
    // The call itself does not throw for a missing file. The error that the synchronous
    // deleteDirectory throws as 3003 arrives here as an event with the same id.
    callMethod(missing, "deleteFileAsync");
    drainUntil(failed, 1);
    EXPECT_EQ(failed, std::vector<std::string> { "ioError 3003" });

    Atom dir = newFile((root + "/async").c_str());
    std::vector<std::string> listing;
    listen(dir, { "directoryListing", "ioError" }, listing);
    // Zero files are expected although the deletion of b.txt was cancelled: cancelling took away
    // the report, not the deletion.
    callMethod(dir, "getDirectoryListingAsync");
    // Forces a collection while the listing is under way, to show that a running operation and its
    // listener survive one.
    core->gc()->collect();
    drainUntil(listing, 1);
    EXPECT_EQ(listing, std::vector<std::string> { "directoryListing 0" });
}

TEST_F(FileClasses, BrowsingIsRefusedBeforeTheCallReturnsAndPreventBackupWaitsForTheFile)
{
    Atom file = newFile((root + "/later").c_str());
    std::vector<std::string> journal;
    listen(file, { "ioError", "select", "cancel" }, journal);
    callMethod(file, "browseForOpen", { stringAtom("Pick") });
    // The journal is compared without a drain in between, so the event has to be dispatched inside
    // the call.
    EXPECT_EQ(journal, std::vector<std::string> { "ioError 3230" });

    set(file, "preventBackup", mvmplus::trueAtom);
    // The File's path does not exist yet. The property is remembered by the File and applied when
    // createDirectory makes the folder, which the query of the file system below confirms.
    EXPECT_EQ(get(file, "preventBackup"), mvmplus::trueAtom);
    callMethod(file, "createDirectory");
    PlatformFileSystem files;
    EXPECT_TRUE(files.isExcludedFromBackup(LumenFileString(root + "/later")));
}

TEST_F(FileClasses, UploadChecksItsRequestAndReportsThroughTheFileReference)
{
    write(root + "/up/a.txt", "abc");
    // FileReference's methods, called on a File.
    auto upload = [&](Atom receiver, const char* name, std::vector<Atom> arguments) {
        // callObjectAtom wants the receiver in slot 0 and a count without it, so the receiver is
        // put in front and the size reduced by one. The vector is taken by value, which leaves the
        // caller's list alone.
        arguments.insert(arguments.begin(), receiver);
        return toplevel->callObjectAtom(
            get(receiver, name), static_cast<int32_t>(arguments.size() - 1), arguments.data());
    };
    Atom file = newFile((root + "/up/a.txt").c_str());
    // A null method leaves the request as the URLRequest constructor made it, and the row "GET
    // unencoded" relies on that default.
    auto request = [&](const char* url, const char* method) {
        Atom made = hold(construct(Ids::URLRequest, { stringAtom(url) }));
        if (method)
            set(made, "method", stringAtom(method));
        return made;
    };
    mvmplus::ClassClosure* byteArrayClass = toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
    Atom byteArrayArgs[1] = { byteArrayClass->toAtom() };
    Atom bytes = hold(byteArrayClass->construct(0, byteArrayArgs));
    Atom byteRequest = request("http://a.example/up", "POST");
    set(byteRequest, "data", bytes);
    struct Case {
        const char* what;
        std::function<void()> call;
        int32_t id;
    };
    // Each row fails in the call itself with a thrown error, before a transfer starts. The rows
    // share one File, so a refused upload must also leave it free, or the rows after it would
    // report a busy operation instead of their own id.
    const Case cases[] = {
        { "no request", [&] { upload(file, "upload", { mvmplus::nullObjectAtom }); }, 2007 },
        { "no field name",
            [&] {
                upload(file, "upload", { request("http://a.example/up", "POST"), mvmplus::nullObjectAtom });
            },
            2007 },
        { "an empty field name",
            [&] {
                upload(file, "upload", { request("http://a.example/up", "POST"), stringAtom("") });
            },
            2085 },
        { "PUT multipart", [&] { upload(file, "upload", { request("http://a.example/up", "PUT") }); }, 2004 },
        { "GET unencoded", [&] { upload(file, "uploadUnencoded", { request("http://a.example/up", nullptr) }); },
            2004 },
        { "byte array data", [&] { upload(file, "upload", { byteRequest }); }, 2127 },
        { "no file", [&] { upload(newFile(), "upload", { request("http://a.example/up", "POST") }); }, 2037 },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        EXPECT_EQ(thrown(each.call).id, each.id);
    }

    // Not an HTTP location: "ioError" 2039, and the operation is free again.
    std::vector<std::string> journal;
    listen(file, { "open", "progress", "complete", "ioError", "securityError", "httpStatus" }, journal);
    // An empty message means that nothing was thrown. This failure is reported as an event, and it
    // is in the journal by the time the call returns.
    EXPECT_EQ(thrown([&] { upload(file, "upload", { request("ftp://a.example/up", "POST") }); }).message, "");
    EXPECT_EQ(journal, std::vector<std::string> { "ioError 2039" });

    // A page's upload to its own site needs no grant. A multipart upload turns the request into a
    // POST; the site cannot be reached, so the transfer ends without a status, which is a failure:
    // "open", then "ioError" 2038.
    journal.clear();
    makeRemoteContext();
    remoteOrigin.kind = kSandboxRemote;
    // The request starts out as GET and is read again after the upload: the multipart form changes
    // the method on the script's own object, not on a private copy.
    Atom sent = request("http://a.example/up", "GET");
    EXPECT_EQ(thrown([&] { upload(file, "upload", { sent }); }).message, "");
    EXPECT_EQ(text(get(sent, "method")), "POST");
    // The HTTP client's worker gives up on its own thread: five seconds at most.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         journal.size() < 2 && std::chrono::steady_clock::now() < until;) {
        // Each round drives the three parts the transfer depends on: the policy files, the
        // player's message queue and the file references' own tick.
        player.policyFiles().service();
        player.drainAsyncMessages(10);
        FileReferenceManager::tickPlayer(&player);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(journal, (std::vector<std::string> { "open", "ioError 2038" }));

    // Remote code uploading to a site that grants it nothing: "securityError" 2049.
    journal.clear();
    EXPECT_EQ(thrown([&] { upload(file, "upload", { request("http://c.example/up", "POST") }); }).message, "");
    // The refusal comes as an event once the policy question is settled, so the loop runs until
    // the journal has a line. It is bounded by 50 rounds and does not sleep between them.
    for (int i = 0; i < 50 && journal.empty(); ++i) {
        player.policyFiles().service();
        player.drainAsyncMessages(10);
        FileReferenceManager::tickPlayer(&player);
    }
    EXPECT_EQ(journal, std::vector<std::string> { "securityError 2049" });
    // Brings the application context back after the remote one was made current for the last two
    // uploads.
    player.securityContexts().setCurrent(context.get());
}

// A dialog host whose open dialog returns the paths it is given.
class ChoosingDialogs final : public FileDialogHost {
public:
    // Reports success with a list in every case, so an empty list stands for a dialog closed
    // without a choice. The tests expect "cancel" for it.
    bool runOpenDialog(bool, std::optional<std::vector<std::string>>& chosen) override
    {
        chosen = paths;
        return true;
    }
    std::vector<std::string> paths;
};

TEST_F(FileClasses, AFileReferenceListHoldsOneReferencePerChosenFileAndChecksItsFilters)
{
    write(root + "/pick/one.txt", "1");
    write(root + "/pick/two.bin", "22");
    // A dialog's choice is collected on one tick and reported on the next.
    auto settleDialog = [&] {
        FileReferenceManager::tickPlayer(&player);
        FileReferenceManager::tickPlayer(&player);
    };
    ChoosingDialogs dialogs;
    dialogs.paths = { root + "/pick/one.txt", root + "/pick/two.bin" };
    // The manager gets a pointer to a local object, which is why the host is reset to null at the
    // end of the test.
    FileReferenceManager::of(&player)->setDialogHost(&dialogs);
    Atom list = hold(construct(Ids::FileReferenceList));
    std::vector<std::string> journal;
    listen(list, { "select", "cancel" }, journal);
    // Before the first choice the list is null. After a dialog ends without a choice it is an
    // empty array, as the second half of the test shows.
    EXPECT_TRUE(mvmplus::atomIsNull(get(list, "fileList")));
    Atom filter = hold(construct(Ids::FileFilter, { stringAtom("Text"), stringAtom("*.txt") }));
    Atom filters = hold(mvmplus::ArrayClass::of(toplevel)->newArrayWithCapacity(0)->toAtom());
    set(filters, "0", filter);
    EXPECT_EQ(callMethod(list, "browse", { filters }), mvmplus::trueAtom);
    // A second browse while the dialog's answer waits for the tick.
    EXPECT_EQ(thrown([&] { callMethod(list, "browse"); }).id, 2041);
    settleDialog();
    EXPECT_EQ(journal, std::vector<std::string> { "select" });
    Atom chosen = get(list, "fileList");
    ASSERT_EQ(number(chosen, "length"), 2);
    EXPECT_EQ(text(get(get(chosen, "0"), "name")), "one.txt");
    EXPECT_EQ(text(get(get(chosen, "1"), "name")), "two.bin");
    // The size is read from the file on disk, whose content "22" is two bytes long.
    EXPECT_EQ(number(get(chosen, "1"), "size"), 2);

    // Nothing chosen: "cancel", and the list is empty.
    journal.clear();
    dialogs.paths.clear();
    callMethod(list, "browse");
    settleDialog();
    EXPECT_EQ(journal, std::vector<std::string> { "cancel" });
    EXPECT_EQ(number(get(list, "fileList"), "length"), 0);

    // The filter list: a first element that is no complete filter, or Mac types on some entries only.
    auto filterArray = [&](std::vector<Atom> items) {
        Atom made = hold(mvmplus::ArrayClass::of(toplevel)->newArrayWithCapacity(0)->toAtom());
        for (size_t i = 0; i < items.size(); ++i)
            set(made, std::to_string(i).c_str(), items[i]);
        return made;
    };
    // The third argument adds Mac types, which the first filter does not have. Either kind is
    // valid by itself; a list that mixes the two is refused.
    Atom mac = hold(construct(Ids::FileFilter, { stringAtom("Text"), stringAtom("*.txt"), stringAtom("TEXT") }));
    Atom empty = hold(construct(Ids::FileFilter, { stringAtom(""), stringAtom("*.txt") }));
    struct Case {
        const char* what;
        std::vector<Atom> items;
        int32_t id;
    };
    // The last row is accepted because reading stops at the first element that is not a filter.
    // The filter with Mac types behind it is not looked at, so no disagreement is found.
    const Case cases[] = {
        { "not a filter first", { stringAtom("x") }, 2097 },
        { "an empty description first", { empty }, 2097 },
        { "Mac types disagree", { filter, mac }, 2097 },
        { "a bad element after good ones ends the list", { filter, stringAtom("x"), mac }, -1 },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        EXPECT_EQ(thrown([&] { callMethod(list, "browse", { filterArray(each.items) }); }).id, each.id);
        // Finishes the dialog that the accepted row opens, so that nothing is pending when the
        // host is taken away. After a refused row the ticks have no dialog to deliver.
        settleDialog();
    }
    FileReferenceManager::of(&player)->setDialogHost(nullptr);
}

// A platform whose dialogs run on their own thread: the player goes on ticking while the dialog is
// open, and the choice is reported on the ticks after the dialog returned. A dialog on the player
// thread runs inside a modal section of the player.
class ThreadedDialogs final : public FileDialogHost {
public:
    explicit ThreadedDialogs(bool threaded, const CorePlayer& player)
        : m_threaded(threaded)
        , m_player(player)
    {
    }
    bool dialogsRunOnThread() override { return m_threaded; }
    bool runOpenDialog(bool, std::optional<std::vector<std::string>>& chosen) override
    {
        // Noted on the thread the dialog runs on, and compared by the test once the choice has
        // been reported.
        ranOn = std::this_thread::get_id();
        // The player's state is read only when the dialog runs on the player's thread; from
        // another thread the read would race with the ticking player.
        if (!m_threaded)
            modalWhileOpen = m_player.inModalSection();
        // The threaded form stays open until the test releases it, which gives the test a stretch
        // of time in which the dialog is certain to be still open.
        while (m_threaded && !release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        chosen = paths;
        return true;
    }
    std::vector<std::string> paths;
    // Atomic because the player's thread sets it while the dialog's thread polls it.
    std::atomic<bool> release { false };
    std::thread::id ranOn;
    bool modalWhileOpen = false;

private:
    bool m_threaded;
    const CorePlayer& m_player;
};

TEST_F(FileClasses, DialogsRunOnTheirOwnThreadOrInAModalSection)
{
    write(root + "/pick/one.txt", "1");
    // The same choice is made once in each mode. The outcome for the script must not differ, only
    // the thread and the modal mark do.
    for (bool threaded : { true, false }) {
        SCOPED_TRACE(threaded ? "threaded" : "on the player thread");
        ThreadedDialogs dialogs(threaded, player);
        dialogs.paths = { root + "/pick/one.txt" };
        FileReferenceManager::of(&player)->setDialogHost(&dialogs);
        Atom reference = hold(construct(Ids::FileReference));
        std::vector<std::string> journal;
        listen(reference, { "select", "cancel" }, journal);
        EXPECT_EQ(callMethod(reference, "browse"), mvmplus::trueAtom);
        if (threaded) {
            // Ticks that find the dialog still open must not report anything. Releasing it has to
            // come after these checks, or the choice might already be there.
            for (int i = 0; i < 3; ++i)
                FileReferenceManager::tickPlayer(&player);
            EXPECT_TRUE(journal.empty()) << "the dialog is still open";
            // The refused browse is on a different reference, so the limit of one open dialog is
            // the player's and not the single reference's.
            EXPECT_EQ(thrown([&] { callMethod(hold(construct(Ids::FileReference)), "browse"); }).id, 2041);
            dialogs.release = true;
        }
        // The choice needs more than one tick, and in the threaded mode the dialog's thread must
        // finish first. The loop allows up to 2000 rounds of about a millisecond.
        for (int i = 0; i < 2000 && journal.empty(); ++i) {
            FileReferenceManager::tickPlayer(&player);
            if (journal.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(journal, std::vector<std::string> { "select" });
        EXPECT_EQ(text(get(reference, "name")), "one.txt");
        EXPECT_EQ(dialogs.ranOn != std::this_thread::get_id(), threaded);
        EXPECT_EQ(dialogs.modalWhileOpen, !threaded);
        // The modal section has to be closed again when the dialog returns, or the player would go
        // on behaving as if it were open.
        EXPECT_FALSE(player.inModalSection());
        FileReferenceManager::of(&player)->setDialogHost(nullptr);
    }
}

// ---- streams ----

class FileStreams : public FileClasses {
protected:
    Atom newStream() { return hold(construct(Ids::FileStream)); }
    // Names are relative to the fixture's temporary folder, so a test can neither reach nor leave
    // behind files elsewhere.
    Atom fileAt(const std::string& name) { return newFile((root + "/" + name).c_str()); }
    Atom intAtom(int32_t value) { return mvmplus::intAtom(core.get(), value); }
};

TEST_F(FileStreams, ModesDecideWhatIsReadWrittenAndKept)
{
    write(root + "/modes.txt", "0123456789");
    Atom stream = newStream();
    // Mode names are compared with their case, so "READ" is not a mode.
    Thrown upper = thrown([&] { callMethod(stream, "open", { fileAt("modes.txt"), stringAtom("READ") }); });
    EXPECT_EQ(upper.errorClass, mvmplus::kClassArgumentError);
    EXPECT_EQ(upper.id, 2004);

    callMethod(stream, "open", { fileAt("modes.txt"), stringAtom("append") });
    callMethod(stream, "writeUTFBytes", { stringAtom("ab") });
    // An appending stream writes at the end only: moving the position is refused with 2037 and
    // reading with 2029, the id that also stands for a stream that is not open.
    EXPECT_EQ(thrown([&] { set(stream, "position", intAtom(0)); }).id, 2037);
    EXPECT_EQ(thrown([&] { callMethod(stream, "readByte"); }).id, 2029);
    callMethod(stream, "close");
    EXPECT_EQ(contents(root + "/modes.txt"), "0123456789ab");

    // Opening for writing empties the file even if nothing is written before the close.
    callMethod(stream, "open", { fileAt("modes.txt"), stringAtom("write") });
    callMethod(stream, "close");
    EXPECT_EQ(contents(root + "/modes.txt"), "");

    // A writing mode makes the missing folders on the way.
    callMethod(stream, "open", { fileAt("deep/er/new.bin"), stringAtom("update") });
    // Updating allows both directions on one position. The write moves it from 0 to 4, so it is
    // set back before the value is read.
    callMethod(stream, "writeInt", { intAtom(-2) });
    set(stream, "position", intAtom(0));
    EXPECT_EQ(mvmplus::atomToInt32(callMethod(stream, "readInt")), -2);
    callMethod(stream, "close");
    // The byte order is big endian unless set: -2 as a 32-bit integer is FF FF FF FE. The length
    // is passed to the string explicitly, so the comparison is by bytes.
    EXPECT_EQ(contents(root + "/deep/er/new.bin"), std::string("\xFF\xFF\xFF\xFE", 4));
}

TEST_F(FileStreams, TypedValuesRoundTripThroughTheFile)
{
    Atom file = fileAt("values.bin");
    Atom stream = newStream();
    callMethod(stream, "open", { file, stringAtom("write") });
    // writeUTF puts a two-byte length in front of the text. It counts bytes and not characters:
    // the five characters take 6 bytes, because the accented letter needs two.
    callMethod(stream, "writeUTF", { stringAtom("h\xC3\xA9llo") });
    set(stream, "endian", stringAtom("littleEndian"));
    callMethod(stream, "writeShort", { intAtom(0x1234) });
    callMethod(stream, "writeDouble", { mvmplus::numberAtom(core.get(), 2.5) });
    // In this charset the letter is a single byte, so the read further down asks for 1 byte and
    // gets the two-byte UTF-8 form back.
    callMethod(stream, "writeMultiByte", { stringAtom("\xC3\xA9"), stringAtom("iso-8859-1") });
    mvmplus::ArrayObject* list = mvmplus::ArrayClass::of(toplevel)->newArrayWithCapacity(0);
    hold(list->toAtom());
    list->push(intAtom(7));
    list->push(stringAtom("seven"));
    callMethod(stream, "writeObject", { list->toAtom() });
    callMethod(stream, "close");
    // The first nine bytes are the length 00 06, the six bytes of text and the low byte 34 of the
    // short 0x1234. That last byte shows that the change to little endian took effect between two
    // writes.
    EXPECT_EQ(contents(root + "/values.bin").substr(0, 9), std::string("\x00\x06h\xC3\xA9llo\x34", 9));

    // The byte order is the stream object's, kept across opens.
    callMethod(stream, "open", { file, stringAtom("read") });
    // The order set before the close is still in force after the reopening. It has to go to big
    // endian for the length in front of the text and back to little endian for the numbers, just
    // as they were written.
    EXPECT_EQ(text(get(stream, "endian")), "littleEndian");
    set(stream, "endian", stringAtom("bigEndian"));
    EXPECT_EQ(text(callMethod(stream, "readUTF")), "h\xC3\xA9llo");
    set(stream, "endian", stringAtom("littleEndian"));
    EXPECT_EQ(mvmplus::atomToInt32(callMethod(stream, "readShort")), 0x1234);
    EXPECT_EQ(mvmplus::atomToNumber(callMethod(stream, "readDouble")), 2.5);
    EXPECT_EQ(text(callMethod(stream, "readMultiByte", { intAtom(1), stringAtom("iso-8859-1") })), "\xC3\xA9");
    Atom back = callMethod(stream, "readObject");
    // The array comes back as an object of its own; its string value joins the two elements with a
    // comma.
    EXPECT_EQ(text(back), "7,seven");
    EXPECT_EQ(number(stream, "bytesAvailable"), 0);
    // At the end of the data a read fails as an end-of-file error with 2030. After the close the
    // same kind of read fails with 2029, so the two states can be told apart.
    Thrown eof = thrown([&] { callMethod(stream, "readInt"); });
    EXPECT_EQ(eof.errorClass, mvmplus::kClassEOFError);
    EXPECT_EQ(eof.id, 2030);
    callMethod(stream, "close");
    EXPECT_EQ(thrown([&] { callMethod(stream, "readByte"); }).id, 2029);
}

TEST_F(FileStreams, SynchronousWritesReachTheFileAfterTheNextMessageDrain)
{
    Atom stream = newStream();
    callMethod(stream, "open", { fileAt("ten.bin"), stringAtom("write") });
    mvmplus::ClassClosure* byteArrays = toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
    Atom argv[1] = { byteArrays->toAtom() };
    Atom bytes = hold(byteArrays->construct(0, argv));
    for (int i = 0; i < 10; ++i)
        callMethod(bytes, "writeByte", { intAtom(i) });
    // Without an offset and a length the whole array is written, and the position moves on by its
    // ten bytes at once.
    callMethod(stream, "writeBytes", { bytes });
    EXPECT_EQ(number(stream, "position"), 10);
    // The file is read through a second handle while the stream is still open, so the bytes must
    // have been handed to the system by this drain and not by the close.
    player.drainAsyncMessages(10);
    EXPECT_EQ(contents(root + "/ten.bin").size(), 10u);
    EXPECT_EQ(thrown([&] { callMethod(stream, "writeBytes", { mvmplus::nullObjectAtom }); }).id, 2007);
    callMethod(stream, "close");
    // Closing a stream that was not opened is accepted.
    callMethod(newStream(), "close");
}

TEST_F(FileStreams, ReadAheadIsUnlimitedUntilSetAndRefusesNegativeValues)
{
    Atom stream = newStream();
    // The default is infinity and not 0 or a large number, so script can tell a limit that was set
    // from one that was not.
    EXPECT_TRUE(std::isinf(number(stream, "readAhead")));
    Thrown negative = thrown([&] { set(stream, "readAhead", intAtom(-1)); });
    EXPECT_EQ(negative.errorClass, mvmplus::kClassRangeError);
    EXPECT_EQ(negative.id, 2006);
    set(stream, "readAhead", intAtom(100));
    EXPECT_EQ(number(stream, "readAhead"), 100);
}

TEST_F(FileStreams, AsynchronousStreamsReportAsEvents)
{
    Atom missing = newStream();
    std::vector<std::string> failed;
    listen(missing, { "ioError", "complete", "close" }, failed);
    // Opening asynchronously does not throw for a missing file. The error comes as an event, with
    // the same id a synchronous operation would throw.
    EXPECT_EQ(thrown([&] { callMethod(missing, "openAsync", { fileAt("none.txt"), stringAtom("read") }); }).id, -1);
    drainUntil(failed, 1);
    EXPECT_EQ(failed, std::vector<std::string> { "ioError 3003" });

    write(root + "/short.txt", "short");
    Atom stream = newStream();
    std::vector<std::string> journal;
    listen(stream, { "progress", "complete", "close", "ioError" }, journal);
    callMethod(stream, "openAsync", { fileAt("short.txt"), stringAtom("read") });
    // Collects while the open is still running, to show that the stream and its pending work
    // survive.
    core->gc()->collect();
    drainUntil(journal, 2);
    // The file has five bytes and fits in one step of reading, so a single progress event is
    // followed by complete. The data is then in the buffer, and the read below does not have to
    // wait.
    EXPECT_EQ(journal, (std::vector<std::string> { "progress 5/5", "complete" }));
    EXPECT_EQ(text(callMethod(stream, "readUTFBytes", { intAtom(5) })), "short");
    callMethod(stream, "close");
    drainUntil(journal, 3);
    EXPECT_EQ(journal.back(), "close");

    // The asynchronous writer drains its queue into the file before "close".
    Atom writer = newStream();
    std::vector<std::string> written;
    listen(writer, { "close", "ioError" }, written);
    callMethod(writer, "openAsync", { fileAt("out/async.txt"), stringAtom("write") });
    // Neither the write nor the close waits for the file. The content is compared only after
    // "close" was reported, which is the earliest point at which the queue is known to be written.
    callMethod(writer, "writeUTFBytes", { stringAtom("queued") });
    callMethod(writer, "close");
    drainUntil(written, 1);
    EXPECT_EQ(written, std::vector<std::string> { "close" });
    EXPECT_EQ(contents(root + "/out/async.txt"), "queued");
}

TEST_F(FileStreams, AnAsynchronousStreamIsKeptOnlyWhileItMayStillReportToAListener)
{
    write(root + "/kept.txt", "kept");
    // Asks the native object directly whether it holds itself alive, which spares the test from
    // inferring it from what a collection does.
    auto kept = [](Atom stream) { return FileStreamScriptObject::fromAtom(stream)->isKeptAlive(); };
    // Reading with a "complete" listener: kept from the open until the end of the file was reported.
    Atom reader = newStream();
    std::vector<std::string> journal;
    // Listens for nothing but "complete", so once that has been reported no further event could
    // reach a listener and there is no reason left to keep the stream.
    listen(reader, { "complete" }, journal);
    callMethod(reader, "openAsync", { fileAt("kept.txt"), stringAtom("read") });
    EXPECT_TRUE(kept(reader)) << "the open runs";
    drainUntil(journal, 1);
    EXPECT_EQ(journal, std::vector<std::string> { "complete" });
    EXPECT_FALSE(kept(reader)) << "nothing more can come for its listener";
    // A "close" listener keeps it again once a close was asked, until the close is reported.
    listen(reader, { "close" }, journal);
    // A listener alone is not enough: no close has been asked for, so no "close" event is on its
    // way.
    EXPECT_FALSE(kept(reader));
    callMethod(reader, "close");
    EXPECT_TRUE(kept(reader));
    // The second listener writes to the same journal, where "complete" is already the first line,
    // hence the count of 2.
    drainUntil(journal, 2);
    EXPECT_EQ(journal.back(), "close");
    EXPECT_FALSE(kept(reader));

    // Without listeners a reader that has read ahead to its limit is not kept.
    Atom quiet = newStream();
    set(quiet, "readAhead", intAtom(2));
    callMethod(quiet, "openAsync", { fileAt("kept.txt"), stringAtom("read") });
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The stream is kept while it still reads. It is let go once the limit of 2 bytes is reached,
    // because it waits for the script then and has no listener to tell.
    while (kept(quiet) && std::chrono::steady_clock::now() < end) {
        player.drainAsyncMessages(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(kept(quiet));
    // Adding a "progress" listener once reading can go on (fewer bytes buffered than the limit) keeps it.
    std::vector<std::string> progress;
    // Three of the file's four bytes are taken, which leaves at most one in the buffer. That is
    // below the limit of 2, so reading can go on and progress may be reported again.
    EXPECT_EQ(text(callMethod(quiet, "readUTFBytes", { intAtom(3) })), "kep");
    listen(quiet, { "progress" }, progress);
    EXPECT_TRUE(kept(quiet));
    callMethod(quiet, "close");
}

TEST_F(FileStreams, StorageVolumesAreRecordsAndEnumerationIsUnsupported)
{
    Atom info = toplevel->apiClass(Ids::StorageVolumeInfo)->toAtom();
    // Enumeration answers with false and null and does not throw, so script can ask without
    // guarding the call.
    EXPECT_EQ(get(info, "isSupported"), mvmplus::falseAtom);
    EXPECT_EQ(get(info, "storageVolumeInfo"), mvmplus::nullObjectAtom);
    Atom rootDir = newFile("/");
    Atom volume = hold(construct(Ids::StorageVolume,
        { rootDir, stringAtom("Disk"), mvmplus::trueAtom, mvmplus::falseAtom, stringAtom("C"), stringAtom("ext4") }));
    // A volume gives back what it was constructed with, and its root directory is the very same
    // File object.
    EXPECT_EQ(get(volume, "rootDirectory"), rootDir);
    EXPECT_EQ(text(get(volume, "name")), "Disk");
    EXPECT_EQ(get(volume, "isWritable"), mvmplus::trueAtom);
    EXPECT_EQ(get(volume, "isRemovable"), mvmplus::falseAtom);
    EXPECT_EQ(text(get(volume, "drive")), "C");
    EXPECT_EQ(text(get(volume, "fileSystemType")), "ext4");
    EXPECT_EQ(text(get(toplevel->apiClass(Ids::FileMode)->toAtom(), "UPDATE")), "update");
}

// ---- file references ----

class FileReferences : public FileClasses {
protected:
    // A new reference has no file chosen, which is why reading its properties or loading it is
    // refused until a dialog has delivered one.
    Atom newReference() { return hold(construct(Ids::FileReference)); }
    // A call of a public method the receiver's class inherits.
    Atom callInherited(Atom receiver, const char* name)
    {
        // The method is looked up by its public name, starting from the receiver's own vtable, so
        // a method that File takes over from its base is found as well.
        test::StackArguments stacked(receiver);
        mvmplus::Multiname method(core->findPublicNamespace(), core->internStringLatin1(name));
        return toplevel->callProperty(receiver, &method, 0, stacked.argv(), toplevel->toVTable(receiver));
    }
    void tick() { FileReferenceManager::tickPlayer(&player); }
};

TEST_F(FileReferences, DialogsEndInCancelAndOnlyOneRunsAtATime)
{
    Atom reference = newReference();
    std::vector<std::string> journal;
    listen(reference, { "select", "cancel", "open", "complete", "ioError" }, journal);
    EXPECT_EQ(callMethod(reference, "browse"), mvmplus::trueAtom);
    // Another reference is used on purpose: only one dialog may be open for the whole player.
    Thrown second = thrown([&] { callMethod(newReference(), "browse"); });
    EXPECT_EQ(second.errorClass, mvmplus::kClassIllegalOperationError);
    EXPECT_EQ(second.id, 2041);
    tick();
    EXPECT_TRUE(journal.empty()) << "the first tick collects the empty result";
    tick();
    EXPECT_EQ(journal, std::vector<std::string> { "cancel" });
    // A cancelled dialog leaves the reference as it was, without a file.
    EXPECT_EQ(thrown([&] { get(reference, "name"); }).id, 2037) << "nothing was chosen";

    // save: the save-location dialog is refused; no file is written.
    journal.clear();
    // The entries of the folder are counted before and after. An equal number shows that the
    // refused save did not leave a file, under whatever name.
    size_t before = std::distance(fs::directory_iterator(root), fs::directory_iterator());
    callMethod(reference, "save", { stringAtom("abc"), stringAtom("out.txt") });
    // The same reference is busy with its own save, which gives 2174. The 2041 above was for
    // another reference's dialog. The save's "cancel" then needs a single tick, where browse
    // needed two.
    EXPECT_EQ(thrown([&] { callMethod(reference, "save", { stringAtom("abc") }); }).id, 2174);
    tick();
    EXPECT_EQ(journal, std::vector<std::string> { "cancel" });
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), static_cast<long>(before));

    // Both empty values are refused before anything is opened, with an argument error that has no
    // id and names the parameter "data" as its message.
    for (Atom bad : { mvmplus::nullObjectAtom, mvmplus::undefinedAtom }) {
        Thrown data = thrown([&] { callMethod(reference, "save", { bad }); });
        EXPECT_EQ(data.errorClass, mvmplus::kClassArgumentError);
        EXPECT_EQ(data.id, 0);
        EXPECT_EQ(data.message, "data");
    }
    EXPECT_EQ(thrown([&] { callMethod(reference, "save", { stringAtom("x"), stringAtom("a/b") }); }).id, 2087);
}

TEST_F(FileReferences, DownloadsAreRefusedWithTheAlert)
{
    Atom reference = newReference();
    std::vector<std::string> journal;
    listen(reference, { "select", "cancel", "open", "complete", "ioError" }, journal);
    Atom secure = hold(construct(Ids::URLRequest, { stringAtom("https://a.example/file.zip") }));
    // The call does not throw. The refusal is an alert of the player, and the two ticks below show
    // that no event follows, not even "cancel".
    callMethod(reference, "download", { secure });
    EXPECT_EQ(player.alerts, std::vector<std::string> { "Download Error: File downloads not supported." });
    tick();
    tick();
    EXPECT_TRUE(journal.empty());
    Atom ftp = hold(construct(Ids::URLRequest, { stringAtom("ftp://a.example/file.zip") }));
    // The URL and the file name are still checked: another scheme throws 2039, and a name with a
    // colon in it throws 2087, the id a slash gives in save.
    Thrown refused = thrown([&] { callMethod(reference, "download", { ftp }); });
    EXPECT_EQ(refused.errorClass, mvmplus::kClassIllegalOperationError);
    EXPECT_EQ(refused.id, 2039);
    EXPECT_EQ(thrown([&] { callMethod(reference, "download", { secure, stringAtom("a:b") }); }).id, 2087);
}

TEST_F(FileReferences, LoadOfAFileHandsItOverInHalfMegabyteChunks)
{
    // Exactly two chunks of 524288 bytes, so the expected journal has a progress line at 0, one at
    // the half and one at the end.
    write(root + "/big.bin", std::string(1048576, 'x'));
    Atom file = newFile((root + "/big.bin").c_str());
    std::vector<std::string> journal;
    listen(file, { "open", "progress", "complete", "ioError" }, journal);
    // A paused player is resumed by the load (its ticks take the data) and counts the running thread.
    player.pause();
    callInherited(file, "load");
    EXPECT_FALSE(player.isPaused());
    // The first load is still running, so the File is busy.
    EXPECT_EQ(thrown([&] { callInherited(file, "load"); }).id, 2174);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int32_t mostTransfers = 0;
    while ((journal.empty() || journal.back() != "complete") && std::chrono::steady_clock::now() < end) {
        // The count is sampled before each tick. The loading thread waits for the tick to take its
        // data, so at least one sample falls into the time it runs.
        mostTransfers = std::max(mostTransfers, player.fileTransferCount());
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(mostTransfers, 1) << "the thread waits for each hand-over, so it was seen running";
    // "complete" can be reported a moment before the thread has ended, so the count is waited for
    // separately, within the same deadline.
    while (player.fileTransferCount() != 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(player.fileTransferCount(), 0) << "lowered when the thread ends";
    EXPECT_EQ(journal,
        (std::vector<std::string> {
            "open", "progress 0/1048576", "progress 524288/1048576", "progress 1048576/1048576", "complete" }));
    Atom data = get(file, "data");
    EXPECT_EQ(number(data, "length"), 1048576);
    // The data is handed over with its position at the start, ready to be read.
    EXPECT_EQ(number(data, "position"), 0);

    // An empty file: "open", then "complete", no "progress".
    write(root + "/empty.bin", "");
    Atom empty = newFile((root + "/empty.bin").c_str());
    std::vector<std::string> emptyJournal;
    listen(empty, { "open", "progress", "complete", "ioError" }, emptyJournal);
    callInherited(empty, "load");
    end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (emptyJournal.size() < 2 && std::chrono::steady_clock::now() < end) {
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(emptyJournal, (std::vector<std::string> { "open", "complete" }));

    // A missing file fails with 2038.
    Atom missing = newFile((root + "/none.bin").c_str());
    std::vector<std::string> failed;
    listen(missing, { "open", "complete", "ioError" }, failed);
    callInherited(missing, "load");
    end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (failed.empty() && std::chrono::steady_clock::now() < end) {
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(failed, std::vector<std::string> { "ioError 2038" });
    // Without a chosen file the call itself throws, whereas a path to a file that is missing fails
    // later through an event.
    EXPECT_EQ(thrown([&] { callMethod(newReference(), "load"); }).id, 2037) << "no file chosen";
}

TEST_F(FileReferences, EventsAreHeardUnderTheContextOfTheCodeThatStartedTheOperation)
{
    // Shares the origin with the fixture's context, so nothing but the identity of the object
    // tells the two apart, and that is what the listener compares. It is a local, so it must not
    // stay current past the end of the test.
    SecurityContext starter(&player.securityContexts(), nullptr, "app:/starter.mov", 13, true, false, &origin, &origin);
    write(root + "/small.bin", "abc");
    Atom file = newFile((root + "/small.bin").c_str());
    std::vector<std::string> heard;
    // Notes which context is current at the moment the event is heard, which the journal listener
    // does not record.
    Atom listener = nativeFunction([&](int32_t, Atom* argv) {
        SecurityContext* current = player.securityContexts().current();
        heard.push_back(text(get(argv[1], "type")) + (current == &starter ? " starter" : current ? " other" : " none"));
        return mvmplus::undefinedAtom;
    });
    for (const char* type : { "open", "progress", "complete", "cancel" })
        EventDispatcherObject::fromAtom(file)->addEventListener(
            core->internConstantString(type), mvmplus::atomObject(listener), false, 0, false);
    // The starter is current only during the call of load. By the time the ticks deliver the
    // events no context is set, so "starter" in the results must come from what the operation
    // kept.
    player.securityContexts().setCurrent(&starter);
    callInherited(file, "load");
    // The player ticks with no code running.
    player.securityContexts().setCurrent(nullptr);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((heard.empty() || heard.back() != "complete starter") && std::chrono::steady_clock::now() < end) {
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Two progress lines for a file of three bytes: one at 0 and one at the end.
    EXPECT_EQ(heard,
        (std::vector<std::string> { "open starter", "progress starter", "progress starter", "complete starter" }));
    EXPECT_EQ(player.securityContexts().current(), nullptr) << "the context is current only while the events run";

    // A dialog's outcome too.
    heard.clear();
    player.securityContexts().setCurrent(&starter);
    // The same holds for a dialog: browse runs under the starter, and the "cancel" that comes two
    // ticks later is heard under it too.
    callInherited(file, "browse");
    player.securityContexts().setCurrent(nullptr);
    tick();
    tick();
    EXPECT_EQ(heard, std::vector<std::string> { "cancel starter" });
    player.securityContexts().setCurrent(context.get());
}

TEST_F(FileReferences, TransfersMoveOnlyForNewerModelCodeOfVersionTenOrLater)
{
    write(root + "/moved.bin", "abcdef");
    // Both conditions are needed: version 9 of the newer model does not move, and neither does
    // version 13 of the older one.
    struct Case {
        int32_t version;
        bool newerModel;
        bool moves;
    } cases[] = { { 10, true, true }, { 9, true, false }, { 13, false, false } };
    for (const Case& c : cases) {
        // The URL is different for each row, for example "app:/v10n.mov", so that no two rows
        // share one.
        SecurityContext code(&player.securityContexts(), nullptr,
            ("app:/v" + std::to_string(c.version) + (c.newerModel ? "n" : "o") + ".mov").c_str(), c.version,
            c.newerModel, false, &origin, &origin);
        player.securityContexts().setCurrent(&code);
        Atom file = newFile((root + "/moved.bin").c_str());
        std::vector<std::string> journal;
        listen(file, { "open", "progress", "complete", "ioError" }, journal);
        callInherited(file, "load");
        // For the rows that do not move, the loop runs all 40 rounds, about 200 milliseconds, and
        // the journal must still be empty: not even "open" is reported.
        for (int i = 0; i < 40 && (journal.empty() || journal.back() != "complete"); ++i) {
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (c.moves)
            EXPECT_EQ(journal, (std::vector<std::string> { "open", "progress 0/6", "progress 6/6", "complete" }))
                << c.version;
        else
            EXPECT_TRUE(journal.empty()) << c.version;
        // The second load shows whether the cancel freed the File. This depends on the version
        // alone, so the older-model row with version 13 is free again although its transfer did
        // not move.
        callInherited(file, "cancel");
        // From version 10 on a cancel ends the operation; before, the load still counts as one.
        EXPECT_EQ(thrown([&] { callInherited(file, "load"); }).id, c.version >= 10 ? -1 : 2174) << c.version;
        callInherited(file, "cancel");
        // The context of this round is a local of the loop body, so the fixture's one is made
        // current before it goes out of scope.
        player.securityContexts().setCurrent(context.get());
        tick();
    }

    // A browse of older content does not count as the reference's operation: a save meanwhile finds
    // the dialog open (2041) instead of the operation busy (2174).
    for (int32_t version : { 9, 10 }) {
        SecurityContext code(&player.securityContexts(), nullptr, ("app:/b" + std::to_string(version) + ".mov").c_str(),
            version, true, false, &origin, &origin);
        player.securityContexts().setCurrent(&code);
        // Both errors say that the save cannot start, but the id tells which check stopped it:
        // 2174 means that the reference itself is busy, 2041 that a dialog is open somewhere in
        // the player.
        Atom reference = newReference();
        callMethod(reference, "browse");
        EXPECT_EQ(thrown([&] {
            callMethod(reference, "save", { stringAtom("x"), stringAtom("x.txt") });
        }).id,
            version >= 10 ? 2174 : 2041)
            << version;
        player.securityContexts().setCurrent(context.get());
        // Two ticks bring the dialog to its end. If it stayed open, the browse of the next round
        // would be refused.
        tick();
        tick();
    }
}

TEST_F(FileReferences, LoadAndSaveAreNotAvailableToContentOlderThanVersionTen)
{
    write(root + "/old.bin", "abc");
    Atom file = newFile((root + "/old.bin").c_str());
    // Overrides the version for the player while the running context still says 13, so the refusal
    // shows that load and save go by the player's content version.
    player.setContentVersionOverride(9);
    for (const char* method : { "load", "save" }) {
        Thrown refused = thrown([&] {
            if (std::string(method) == "load")
                callInherited(file, "load");
            else
                callMethod(newReference(), "save", { stringAtom("x"), stringAtom("x.txt") });
        });
        EXPECT_EQ(refused.errorClass, mvmplus::kClassIllegalOperationError) << method;
        EXPECT_EQ(refused.id, 2014) << method;
    }
    // Version 10 is the first for which these methods are available, so the two values 9 and 10
    // test the limit from both sides.
    player.setContentVersionOverride(10);
    std::vector<std::string> journal;
    listen(file, { "complete", "ioError" }, journal);
    callInherited(file, "load");
    for (int i = 0; i < 200 && journal.empty(); ++i) {
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(journal, std::vector<std::string> { "complete" }) << "version 10 loads";
    player.setContentVersionOverride(0);
}

TEST_F(FileReferences, ExtensionIsTheTextAfterTheLastDot)
{
    // No dot at all gives null, while a dot at the end gives an empty string. A leading dot counts
    // like any other, so ".profile" has the extension "profile".
    struct Case {
        const char* path;
        const char* expected; // null: none
    } cases[] = { { "/r/report.final.pdf", "pdf" }, { "/r/README", nullptr }, { "/r/name.", "" },
        { "/r/.profile", "profile" } };
    for (const Case& c : cases) {
        Atom extension = get(newFile(c.path), "extension");
        if (c.expected)
            EXPECT_EQ(text(extension), c.expected) << c.path;
        else
            EXPECT_TRUE(mvmplus::atomIsNull(extension)) << c.path;
    }
}

TEST_F(FileReferences, DatesComeFromTheFileAndAReferenceWithoutOneHasNone)
{
    write(root + "/dated.txt", "d");
    // Sets the time two days back, so that the date read through script cannot be mistaken for the
    // time the file was written by this test.
    fs::last_write_time(root + "/dated.txt", fs::file_time_type::clock::now() - std::chrono::hours(48));
    Atom file = newFile((root + "/dated.txt").c_str());
    double modified = number(get(file, "modificationDate"), "time");
    double now
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
    // The difference is in milliseconds: 48 hours are 172800000. A tolerance of one minute absorbs
    // rounding in the file system's time stamps and the time the test takes.
    EXPECT_NEAR(now - modified, 48.0 * 3600 * 1000, 60000.0);
    EXPECT_FALSE(mvmplus::atomIsNull(get(file, "creationDate")));
    EXPECT_TRUE(mvmplus::atomIsNull(get(file, "icon")));
    EXPECT_EQ(thrown([&] { get(newFile(), "icon"); }).id, 2037) << "an icon is read as the file is";
    EXPECT_TRUE(mvmplus::atomIsNull(get(file, "creator")));
    // The type includes the dot, unlike extension, which leaves it out.
    EXPECT_EQ(text(get(file, "type")), ".txt");
    EXPECT_EQ(number(file, "size"), 1);
    EXPECT_EQ(thrown([&] { get(newReference(), "modificationDate"); }).id, 2037);
}

} // namespace
} // namespace tapestry
