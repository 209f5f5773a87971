// SharedObject and LocalConnection in script, with the data root a fresh temporary folder: one live
// object per name and path, data that survives a new list in AMF0 and AMF3, the flush and its
// backup choice, the argument checks, the whole-site operations and a LocalConnection that does
// nothing.

#include "generated/api/ApiLibrary/Ids/SharedObject.h"
#include "generated/api/ApiLibrary/Ids/LocalConnection.h"
#include "generated/api/ApiLibrary/SharedObject.h"
#include "runtime/api/natives/FileReferenceObject.h"
#include "runtime/api/natives/SharedObjectObject.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace Ids = mvmplus::api::ClassNumber;
namespace fs = std::filesystem;

// Runs script calls on shared objects against a player whose data root is a new folder in /tmp,
// then compares what script sees with the native record and the file on disk. useContext chooses
// which movie is asking, getLocal fetches an object under that movie, and record reaches the
// native state behind it. Data passes from script through flush to the file at paths.root1File,
// and comes back when restart has dropped the live objects and the name is asked for again. A test
// of stored data must therefore flush before it restarts. The origin and the context are shared by
// the helpers, so a later useContext changes who is asking for the rest of that test.
class SharedObjectTest : public test::PlayerCoreTest {
protected:
    SharedObjectTest()
    {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable local array and not a pointer to a literal.
        char pattern[] = "/tmp/tapestry-so-XXXXXX";
        root = mkdtemp(pattern);
        // Read before setDataRoot replaces it: the data root is set by a free function and not
        // kept in this fixture, so the destructor has to put the old one back for the tests that
        // follow.
        previousDataRoot = dataRoot();
        setDataRoot(root);
        player.platformServices().fileApplication
            = std::make_shared<const FileApplicationInfo>(FileApplicationInfo { "A", "", root + "/app" });
        useContext("http://www.example.org/m.swf", kSandboxRemote);
    }
    ~SharedObjectTest() override
    {
        // The context is a member and dies after this body has run, so it must stop being the
        // current one first.
        player.securityContexts().setCurrent(nullptr);
        player.setSharedObjectHost(nullptr);
        setDataRoot(previousDataRoot);
        fs::remove_all(root);
    }

    // Makes a movie at this url and sandbox the one that asks. Only the application sandbox sets
    // isApplication.
    void useContext(const char* url, int32_t sandbox)
    {
        // Assigning to context below destroys the previous one, which must not still be current at
        // that moment.
        player.securityContexts().setCurrent(nullptr);
        origin.kind = sandbox;
        origin.url.set(url);
        origin.isApplication = sandbox == kSandboxApplication;
        // Both origin arguments point at the one member, which is rewritten in place on each call.
        // It is declared before context and so outlives it.
        context = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, url, 13, 1, false, &origin, &origin);
        player.securityContexts().setCurrent(context.get());
    }
    Atom cls() { return toplevel->apiClass(Ids::SharedObject)->toAtom(); }
    // A null localPath leaves the path to be worked out by getLocal. That is not the same as
    // passing "/", which names a different object.
    Atom getLocal(const char* name, Atom localPath = mvmplus::nullStringAtom, bool secure = false)
    {
        return hold(callStatic(Ids::SharedObject, "getLocal",
            { stringAtom(name), localPath, secure ? mvmplus::trueAtom : mvmplus::falseAtom }));
    }
    Atom data(Atom so) { return get(so, "data"); }
    // A shared object that script takes and drops at once, before its data were read: its address is
    // returned disguised, so that only the registered record refers to it.
    __attribute__((noinline)) uintptr_t takeAndDrop(const char* name)
    {
        // The result is not passed to hold, unlike in getLocal, because a held atom would survive
        // the collection whether or not the record kept it.
        Atom made = callStatic(Ids::SharedObject, "getLocal",
            { mvmplus::stringAtom(string(name)), mvmplus::nullStringAtom, mvmplus::falseAtom });
        // Exclusive-or with the same constant a second time gives the address back, which is how
        // the caller compares it later.
        return made ^ kDisguise;
    }
    static constexpr uintptr_t kDisguise = 0x5a5a5a5a;
    void set(Atom object, const char* name, Atom value) { toplevel->setPublicProperty(object, name, value); }
    Atom call(Atom receiver, const char* name, const std::vector<Atom>& arguments = {})
    {
        return hold(callMethod(receiver, name, arguments));
    }
    // Forgets every live shared object, as a new run of the player would.
    void restart() { player.setSharedObjectHost(nullptr); }
    SharedObjectImpl* record(Atom so) { return SharedObjectObject::fromAtom(so)->impl(); }
    struct Thrown {
        bool any = false;
        uint32_t errorClass = 0;
        int32_t id = -1;
    };
    // Runs the body and reduces what it throws to a class and an id. With no exception the result
    // stays at any false, class 0 and id -1; an exception of a class not tried here has any true
    // and class 0.
    Thrown thrown(const std::function<void()>& body)
    {
        mvmplus::Exception* exception = thrownBy(body);
        Thrown result;
        if (!exception)
            return result;
        result.any = true;
        for (uint32_t number : { mvmplus::kClassArgumentError, mvmplus::kClassIllegalOperationError,
                 mvmplus::kClassSecurityError, mvmplus::kClassTypeError }) {
            if (isBuiltinError(exception, number)) {
                result.errorClass = number;
                break;
            }
        }
        // Plain Error is tried only when none of the four classes above matched, so the more
        // specific class is the one reported.
        if (!result.errorClass && isBuiltinError(exception, mvmplus::kClassError))
            result.errorClass = mvmplus::kClassError;
        result.id = errorIdOf(exception);
        return result;
    }

    std::string root;
    std::string previousDataRoot;
    SecurityOrigin origin;
    std::unique_ptr<SecurityContext> context;
};

TEST_F(SharedObjectTest, ARegisteredObjectOutlivesItsLastScriptReference)
{
    uintptr_t disguised = takeAndDrop("kept");
    // A reap that does not look at the stack: only counted references keep an object.
    core->gc()->collect(false);
    Atom again = getLocal("kept");
    // Undoing the disguise is left until after the collection, so the plain address is not around
    // while the collector runs.
    EXPECT_EQ(again, disguised ^ kDisguise) << "the same object, not a new one";
    // One record for the name, the object's own (a destroyed object would have left its record).
    SharedObjectImpl* own = record(again);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(sharedObjectListOf(&player).find(own->key, true, false), own);
}

TEST_F(SharedObjectTest, OneLiveObjectPerNameAndPath)
{
    Atom first = getLocal("x");
    EXPECT_EQ(getLocal("x"), first);
    // The name is the same, but the explicit root path makes another key than the path taken from
    // the movie's url.
    EXPECT_NE(getLocal("x", stringAtom("/")), first);
    EXPECT_NE(getLocal("y"), first);
    // Secure objects need a movie loaded over https.
    Thrown error = thrown([&] { getLocal("x", mvmplus::nullStringAtom, true); });
    EXPECT_EQ(error.errorClass, mvmplus::kClassError);
    EXPECT_EQ(error.id, 2134);
    // Same host and file, now over https, so the secure request that failed above can succeed.
    useContext("https://www.example.org/m.swf", kSandboxRemote);
    Atom plain = getLocal("x");
    Atom secure = getLocal("x", mvmplus::nullStringAtom, true);
    // The secure flag is part of an object's identity: one name and path can have a plain and a
    // secure object alive together.
    EXPECT_NE(plain, secure);
    EXPECT_EQ(getLocal("x", mvmplus::nullStringAtom, true), secure);
    // A space in the name is refused with the same id as the secure request over http.
    EXPECT_EQ(thrown([&] { getLocal("a b"); }).id, 2134);
}

TEST_F(SharedObjectTest, DataSurvivesANewRunInBothEncodings)
{
    for (uint32_t encoding : { 0u, 3u }) {
        // Each encoding gets its own name, so the second round cannot read back the file of the
        // first.
        std::string name = "enc" + std::to_string(encoding);
        Atom so = getLocal(name.c_str());
        set(so, "objectEncoding", mvmplus::uintAtom(core.get(), encoding));
        set(data(so), "count", mvmplus::intAtom(core.get(), 7));
        set(data(so), "title", stringAtom("caf\xc3\xa9"));
        set(data(so), "again", stringAtom("caf\xc3\xa9"));
        EXPECT_EQ(text(call(so, "flush")), "flushed");
        std::string path = record(so)->paths.root1File;
        std::ifstream in(path, std::ios::binary);
        std::string file((std::istreambuf_iterator<char>(in)), {});
        // Guards the indexing below: the encoding byte is at 21 plus the name's length, so for
        // "enc0" it is byte 25 and the file needs at least 26 bytes.
        ASSERT_GE(file.size(), 22 + name.size());
        EXPECT_EQ(file.substr(6, 4), "TCSO");
        EXPECT_EQ(static_cast<uint8_t>(file[21 + name.size()]), encoding) << name;
        restart();
        Atom back = getLocal(name.c_str());
        // A different object shows that the values below were read from the file and not from the
        // one still alive.
        EXPECT_NE(back, so);
        EXPECT_EQ(number(data(back), "count"), 7) << name;
        EXPECT_EQ(text(get(data(back), "title")), "caf\xc3\xa9") << name;
        // The same text is stored twice because AMF3 writes a repeated string as a reference to
        // its first use. A reader that lost count of its strings could get title right and still
        // fail here.
        EXPECT_EQ(text(get(data(back), "again")), "caf\xc3\xa9") << name;
    }
    // An encoding the class default holds unchecked is written as AMF0 and read back as such.
    set(cls(), "defaultObjectEncoding", mvmplus::uintAtom(core.get(), 5));
    // Taken after the class default was changed, so that the object starts with 5. Its own
    // objectEncoding setter is stricter and refuses 1 with error 2008, as ArgumentsAreChecked
    // shows.
    Atom odd = getLocal("odd");
    set(data(odd), "v", stringAtom("kept"));
    EXPECT_EQ(text(call(odd, "flush")), "flushed");
    restart();
    EXPECT_EQ(text(get(data(getLocal("odd")), "v")), "kept");
}

TEST_F(SharedObjectTest, FlushClearAndSize)
{
    Atom so = getLocal("x");
    EXPECT_EQ(number(so, "size"), 0);
    set(data(so), "a", stringAtom("alpha"));
    EXPECT_GT(number(so, "size"), 20);
    EXPECT_EQ(text(call(so, "flush")), "flushed");
    uint32_t writes = record(so)->writes;
    EXPECT_EQ(text(call(so, "flush")), "flushed");
    // A flush with nothing changed still answers "flushed" but does not write the file again.
    EXPECT_EQ(record(so)->writes, writes);
    std::string path = record(so)->paths.root1File;
    EXPECT_TRUE(fs::exists(path));
    // Clearing removes the file as well as the properties, yet the same object stays usable and is
    // filled again below.
    call(so, "clear");
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(get(data(so), "a"), mvmplus::undefinedAtom);

    // A write that cannot happen: the file's place is taken by a folder.
    set(data(so), "a", stringAtom("again"));
    // Creating a folder inside path makes path itself a folder, and one that is not empty, so no
    // file can be written there or moved over it.
    fs::create_directories(path + "/blocked");
    Thrown error = thrown([&] { call(so, "flush"); });
    EXPECT_EQ(error.errorClass, mvmplus::kClassError);
    EXPECT_EQ(error.id, 2130);
}

TEST_F(SharedObjectTest, FlushKeepsThePreventBackupChoice)
{
    useContext("app:/main.mov", kSandboxApplication);
    Atom so = getLocal("x");
    set(data(so), "a", mvmplus::intAtom(core.get(), 1));
    set(cls(), "preventBackup", mvmplus::trueAtom);
    EXPECT_EQ(text(call(so, "flush")), "flushed");
    // The flush must leave the choice as script set it, not put it back to its default.
    EXPECT_EQ(get(cls(), "preventBackup"), mvmplus::trueAtom);
    set(cls(), "preventBackup", mvmplus::falseAtom);
    EXPECT_EQ(get(cls(), "preventBackup"), mvmplus::falseAtom);
    set(cls(), "preventBackup", mvmplus::trueAtom);
    // Before API version 29 there is no backup choice.
    auto* classObject = static_cast<SharedObjectClass*>(toplevel->apiClass(Ids::SharedObject));
    player.setApiVersion(28);
    // The getter is called directly. The choice was set to true just before, so false can only
    // come from the API version.
    EXPECT_FALSE(mvmplus::api::native::SharedObject_static_preventBackupImpl_get(classObject));
    player.setApiVersion(CorePlayer::kDefaultApiVersion);
}

TEST_F(SharedObjectTest, SetPropertyMarksOnlyRealChanges)
{
    Atom so = getLocal("x");
    call(so, "setProperty", { stringAtom("n"), mvmplus::intAtom(core.get(), 1) });
    EXPECT_TRUE(record(so)->dirty);
    EXPECT_EQ(text(call(so, "flush")), "flushed");
    EXPECT_FALSE(record(so)->dirty);
    // The string "1" replaces the number 1 and does not count as a change, so the object stays
    // clean and needs no write.
    call(so, "setProperty", { stringAtom("n"), stringAtom("1") });
    EXPECT_FALSE(record(so)->dirty);
    EXPECT_EQ(number(data(so), "n"), 1);
    // No property of this name exists, and the object is marked all the same: the name is not
    // looked up in the data.
    call(so, "setDirty", { stringAtom("never") });
    EXPECT_TRUE(record(so)->dirty);
}

TEST_F(SharedObjectTest, ArgumentsAreChecked)
{
    Atom so = getLocal("x");
    struct Case {
        std::function<void()> body;
        uint32_t errorClass;
        int32_t id;
    } cases[] = {
        { [&] { set(so, "objectEncoding", mvmplus::uintAtom(core.get(), 1)); }, mvmplus::kClassArgumentError, 2008 },
        { [&] { set(so, "client", mvmplus::nullObjectAtom); }, mvmplus::kClassTypeError, 2004 },
        { [&] { call(so, "setDirty", { mvmplus::nullStringAtom }); }, mvmplus::kClassArgumentError, 2007 },
        { [&] { callStatic(Ids::SharedObject, "getLocal", { mvmplus::nullStringAtom }); }, mvmplus::kClassArgumentError,
            2007 },
        { [&] {
             // Null and, in the next case, a number are both refused as the third argument, with
             // the same id.
             callStatic(
                 Ids::SharedObject, "getRemote", { stringAtom("r"), mvmplus::nullStringAtom, mvmplus::nullObjectAtom });
         },
            mvmplus::kClassArgumentError, 2005 },
        { [&] {
             callStatic(Ids::SharedObject, "getRemote",
                 { stringAtom("r"), mvmplus::nullStringAtom, mvmplus::intAtom(core.get(), 1) });
         },
            mvmplus::kClassArgumentError, 2005 },
        { [&] { construct(Ids::SharedObject); }, mvmplus::kClassArgumentError, 2012 },
        { [&] { callStatic(Ids::SharedObject, "deleteAll", { stringAtom("http://www.example.org/") }); },
            mvmplus::kClassIllegalOperationError, 2014 },
        { [&] { callStatic(Ids::SharedObject, "getDiskUsage", { stringAtom("http://www.example.org/") }); },
            mvmplus::kClassIllegalOperationError, 2014 },
        { [&] { call(so, "connect", { mvmplus::nullObjectAtom }); }, mvmplus::kClassError, 2139 },
    };
    for (const Case& c : cases) {
        Thrown error = thrown(c.body);
        // The id is printed because several cases share an error class, and it helps to tell which
        // one failed.
        EXPECT_EQ(error.errorClass, c.errorClass) << c.id;
        EXPECT_EQ(error.id, c.id);
    }
    // An object is its own client from the start, and the null refused in the table above has not
    // changed that.
    EXPECT_EQ(get(so, "client"), so);
    set(so, "client", so);
    EXPECT_EQ(get(so, "client"), so);
}

TEST_F(SharedObjectTest, ApplicationContentDeletesASitesObjects)
{
    Atom so = getLocal("x");
    set(data(so), "a", stringAtom("alpha"));
    EXPECT_EQ(text(call(so, "flush")), "flushed");
    // Kept now, since the file is checked after the context has changed and the site's objects
    // have been deleted.
    std::string path = record(so)->paths.root1File;
    useContext("app:/main.mov", kSandboxApplication);
    double usage = mvmplus::atomToNumber(
        hold(callStatic(Ids::SharedObject, "getDiskUsage", { stringAtom("http://www.example.org/") })));
    // This test stores one object for the site in a fresh folder, so the usage is exactly the size
    // of that one file.
    EXPECT_EQ(usage, static_cast<double>(fs::file_size(path)));
    EXPECT_EQ(mvmplus::atomToNumber(
                  hold(callStatic(Ids::SharedObject, "deleteAll", { stringAtom("http://www.example.org/") }))),
        0);
    EXPECT_FALSE(fs::exists(path));
    // The live object is marked to be written again.
    EXPECT_TRUE(record(so)->dirty);
}

TEST_F(SharedObjectTest, ALocalConnectionDoesNothing)
{
    Atom connection = hold(construct(Ids::LocalConnection));
    // A connection starts with no client, unlike a shared object, which starts as its own.
    EXPECT_EQ(get(connection, "client"), mvmplus::nullObjectAtom);
    Atom listener = hold(toplevel->objectClass()->newInstance());
    set(connection, "client", listener);
    EXPECT_EQ(get(connection, "client"), listener);
    int32_t events = 0;
    Atom counter = nativeFunction([&](int32_t, Atom*) {
        ++events;
        return mvmplus::undefinedAtom;
    });
    // Listens for the three events by which a connection could report an outcome, so that doing
    // nothing can be told from failing quietly.
    for (const char* type : { "status", "asyncError", "securityError" })
        static_cast<LocalConnectionObject*>(mvmplus::atomObject(connection))
            ->addEventListener(core->internStringLatin1(type), mvmplus::atomObject(counter), false, 0, false);
    for (const char* method : { "connect", "allowDomain", "allowInsecureDomain" })
        EXPECT_FALSE(thrown([&] { call(connection, method, { stringAtom("c") }); }).any) << method;
    EXPECT_FALSE(thrown([&] { call(connection, "close"); }).any);
    EXPECT_FALSE(thrown([&] { call(connection, "send", { stringAtom("c"), stringAtom("m"), stringAtom("v") }); }).any);
    // Events may be queued and not sent during the call, so the queue is emptied before the count
    // is read; otherwise zero would prove little.
    player.drainAsyncMessages(10);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(get(connection, "domain"), mvmplus::nullStringAtom);
    EXPECT_EQ(get(connection, "isPerUser"), mvmplus::falseAtom);
    set(connection, "isPerUser", mvmplus::trueAtom);
    // The property keeps what script assigns, although the class reports itself as not supported.
    EXPECT_EQ(get(connection, "isPerUser"), mvmplus::trueAtom);
    EXPECT_EQ(get(toplevel->apiClass(Ids::LocalConnection)->toAtom(), "isSupported"), mvmplus::falseAtom);
}

} // namespace
} // namespace tapestry
