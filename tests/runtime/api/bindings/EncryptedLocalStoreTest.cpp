// EncryptedLocalStore in script over an in-memory store whose answers a test can script: the name
// checks, replacing and reading items, the API version's support test, strongly bound items under a
// changed application digest, the privilege refusal and the error each result code stands for.

#include "generated/api/ApiLibrary/EncryptedLocalStore.h"
#include "generated/api/ApiLibrary/Ids/EncryptedLocalStore.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "runtime/api/natives/EncryptedLocalStoreClass.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/services/EncryptedLocalStore.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomMakers.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <filesystem>
#include <map>
#include <optional>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace Ids = mvmplus::api::ClassNumber;

// Drives the script class's static methods against a map instead of an encrypted database, so what
// script stored can be checked directly. A call made through store() passes the name, privilege
// and identity checks before a back end is asked. The back end keeps nothing itself: it writes to
// the fixture's state, where a test reads the items and the last directory, or sets a result code
// beforehand. The thrown() helper turns whatever a call raised into plain values to compare.
struct MemoryStoreState {
    std::map<std::string, ElsItem> items;
    std::optional<uint32_t> scriptedCode;
    std::string lastDirectory;
};

class MemoryStore final : public ElsBackEnd {
public:
    explicit MemoryStore(MemoryStoreState& state)
        : m_state(state)
    {
    }
    // The digest is kept beside the data and the flag is ignored, so the comparison of digests is
    // left to the caller of the back end. The directory is noted even when a scripted code makes
    // the call fail.
    uint32_t set(const std::string& name, const ElsBytes& data, const std::string& directory, const ElsBytes& hash,
        bool) override
    {
        m_state.lastDirectory = directory;
        // A scripted code returns before the map is touched, so a call that is made to fail leaves
        // the items as they were.
        if (m_state.scriptedCode)
            return *m_state.scriptedCode;
        m_state.items[name] = ElsItem { true, data, hash };
        return kElsSuccess;
    }
    uint32_t get(const std::string& name, const std::string&, ElsItem& out) override
    {
        if (m_state.scriptedCode)
            return *m_state.scriptedCode;
        // A missing name is still a success: out stays as the caller made it, and that alone tells
        // the caller there is no item.
        auto found = m_state.items.find(name);
        if (found != m_state.items.end())
            out = found->second;
        return kElsSuccess;
    }
    uint32_t remove(const std::string& name, const std::string&) override
    {
        if (m_state.scriptedCode)
            return *m_state.scriptedCode;
        m_state.items.erase(name);
        return kElsSuccess;
    }
    // Unlike the other calls, this one clears the items even when a scripted code is returned.
    uint32_t reset(const std::string&) override
    {
        m_state.items.clear();
        return m_state.scriptedCode.value_or(kElsSuccess);
    }

private:
    // Not owned: the state must outlive every back end made over it.
    MemoryStoreState& m_state;
};

class EncryptedLocalStoreTest : public test::PlayerCoreTest {
protected:
    EncryptedLocalStoreTest()
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tapestry-els-XXXXXX";
        root = mkdtemp(pattern);
        // Read before it is replaced, because the destructor puts it back for whatever runs next.
        previousDataRoot = dataRoot();
        setDataRoot(root);
        // Each call makes a new back end over the same state, so an item set through one is found
        // through another.
        player.platformServices().encryptedStore = [this] { return std::make_unique<MemoryStore>(state); };
        ElsApplicationIdentity identity;
        identity.applicationId = "com.example.app";
        identity.applicationHash = ElsBytes(32, 1);
        // The player gets a copy of the local identity. Tests that change the digest or publisher
        // id must go through this shared object.
        player.platformServices().encryptedStoreIdentity = std::make_shared<ElsApplicationIdentity>(identity);
        origin.kind = kSandboxApplication;
        origin.url.set("app:/main.mov");
        context = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "app:/main.mov", 13, 1, false, &origin, &origin);
        player.securityContexts().setCurrent(context.get());
    }
    ~EncryptedLocalStoreTest() override
    {
        // The player holds only a raw pointer to the context, which is freed after this body ends,
        // so it is withdrawn first.
        player.securityContexts().setCurrent(nullptr);
        setDataRoot(previousDataRoot);
        std::filesystem::remove_all(root);
    }

    // Fills the array's native buffer without calling a script method. The length is passed
    // explicitly, so an empty text gives an array of length 0.
    Atom newByteArray(const std::string& text)
    {
        mvmplus::ClassClosure* cls = toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
        Atom argv[1] = { cls->toAtom() };
        Atom array = hold(cls->construct(0, argv));
        auto* object = static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(array));
        object->buffer().write(text.data(), static_cast<uint32_t>(text.size()));
        return array;
    }
    // The cast is unchecked: the atom must be a ByteArray, so this is called only where an item is
    // expected and not null. Zero bytes within the data are kept.
    std::string contents(Atom array)
    {
        auto* object = static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(array));
        const auto& buffer = object->buffer();
        return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.length());
    }
    Atom store(const char* method, const std::vector<Atom>& arguments)
    {
        return hold(callStatic(Ids::EncryptedLocalStore, method, arguments));
    }
    // The defaults mean that nothing was thrown. An id of -1 differs from the 0 that the store's
    // own errors carry, so a call that wrongly succeeds fails the comparison.
    struct Thrown {
        uint32_t errorClass = 0;
        int32_t id = -1;
        std::string message;
    };
    // Error is the base class of the others, so it is asked last; asked first, it could hide the
    // more exact class. An error of some other kind may leave errorClass 0 but still fills in id
    // and message.
    Thrown thrown(const std::function<void()>& body)
    {
        mvmplus::Exception* exception = thrownBy(body);
        Thrown result;
        if (!exception)
            return result;
        for (uint32_t cls : { mvmplus::kClassArgumentError, mvmplus::kClassIllegalOperationError,
                 mvmplus::kClassSecurityError, mvmplus::kClassIOError, mvmplus::kClassMemoryError }) {
            if (isBuiltinError(exception, cls)) {
                result.errorClass = cls;
                break;
            }
        }
        if (!result.errorClass && isBuiltinError(exception, mvmplus::kClassError))
            result.errorClass = mvmplus::kClassError;
        result.id = errorIdOf(exception);
        result.message = messageOf(exception);
        return result;
    }

    MemoryStoreState state;
    std::string root;
    std::string previousDataRoot;
    SecurityOrigin origin;
    // Declared after origin so that it is destroyed before the origin it was given pointers to.
    std::unique_ptr<SecurityContext> context;
};

TEST_F(EncryptedLocalStoreTest, ItemsAreSetReplacedReadAndRemoved)
{
    store("setItem", { stringAtom("config"), newByteArray("one") });
    store("setItem", { stringAtom("config"), newByteArray("two") });
    EXPECT_EQ(contents(store("getItem", { stringAtom("config") })), "two");
    EXPECT_EQ(store("getItem", { stringAtom("never") }), mvmplus::nullObjectAtom);
    // An empty item reads as null too.
    store("setItem", { stringAtom("empty"), newByteArray("") });
    EXPECT_EQ(store("getItem", { stringAtom("empty") }), mvmplus::nullObjectAtom);
    store("removeItem", { stringAtom("config") });
    // Removing a name that is already gone must not raise: the back end's erase does nothing and
    // reports success.
    store("removeItem", { stringAtom("config") });
    EXPECT_EQ(store("getItem", { stringAtom("config") }), mvmplus::nullObjectAtom);
    store("setItem", { stringAtom("a"), newByteArray("x") });
    store("reset", {});
    // Both "a" and the empty item from above were still in the map, so reset had something to
    // clear.
    EXPECT_TRUE(state.items.empty());
    // The application's own directory below the application-support directory, made on first use.
    EXPECT_EQ(state.lastDirectory, root + "/Application Support/com.example.app/ELS/PrivateEncryptedData");
    // The in-memory back end makes no directories, so this one was made by the code that calls it.
    EXPECT_TRUE(std::filesystem::is_directory(state.lastDirectory));
}

TEST_F(EncryptedLocalStoreTest, NamesAndDataAreChecked)
{
    // An empty name gives 2085, while a null name or null data gives 2007. All of them are
    // ArgumentErrors.
    struct Case {
        std::function<void()> call;
        int32_t id;
    } cases[] = {
        { [&] {
             store("setItem", { stringAtom(""), newByteArray("x") });
         },
            2085 },
        { [&] {
             store("setItem", { mvmplus::nullStringAtom, newByteArray("x") });
         },
            2007 },
        { [&] {
             store("setItem", { stringAtom("a"), mvmplus::nullObjectAtom });
         },
            2007 },
        { [&] { store("getItem", { stringAtom("") }); }, 2085 },
        { [&] { store("removeItem", { mvmplus::nullStringAtom }); }, 2007 },
    };
    for (const Case& c : cases) {
        Thrown error = thrown(c.call);
        EXPECT_EQ(error.errorClass, mvmplus::kClassArgumentError);
        EXPECT_EQ(error.id, c.id);
    }
    // The refused setItem calls stopped at the checks and did not reach the back end.
    EXPECT_TRUE(state.items.empty());
}

// The limit lies between 14 and 15. At 14 isSupported is false and setItem raises an IOError; at
// 15 isSupported is true.
TEST_F(EncryptedLocalStoreTest, OldApiVersionsAreNotSupported)
{
    auto* cls = static_cast<EncryptedLocalStoreClass*>(toplevel->apiClass(Ids::EncryptedLocalStore));
    player.setApiVersion(14);
    EXPECT_FALSE(mvmplus::api::native::EncryptedLocalStore_static_isSupported_get(cls));
    mvmplus::Exception* exception = thrownBy([&] { store("setItem", { stringAtom("a"), newByteArray("x") }); });
    player.setApiVersion(15);
    EXPECT_TRUE(isBuiltinError(exception, mvmplus::kClassIOError));
    // (Code 8's message is checked with the other codes'.)
    EXPECT_TRUE(mvmplus::api::native::EncryptedLocalStore_static_isSupported_get(cls));
    player.setApiVersion(14);
    // At 14 a read answers null, where the write above raised an error.
    EXPECT_EQ(store("getItem", { stringAtom("a") }), mvmplus::nullObjectAtom);
    EXPECT_TRUE(state.items.empty());
}

TEST_F(EncryptedLocalStoreTest, StronglyBoundItemsNeedTheSameDigest)
{
    store("setItem", { stringAtom("bound"), newByteArray("x"), mvmplus::trueAtom });
    EXPECT_EQ(contents(store("getItem", { stringAtom("bound") })), "x");
    // A reference to the player's live identity, so each change below applies to the next call
    // without making a new store.
    ElsApplicationIdentity& identity = *player.platformServices().encryptedStoreIdentity;
    // The item was stored with 32 bytes of 1 and the application now has 32 bytes of 2, so reading
    // it is refused although the back end finds it.
    identity.applicationHash = ElsBytes(32, 2);
    Thrown error = thrown([&] { store("getItem", { stringAtom("bound") }); });
    EXPECT_EQ(error.errorClass, mvmplus::kClassIllegalOperationError);
    EXPECT_EQ(error.message, "The EncryptedLocalStore item belongs to an app with a different digest.");
    // With no digest at all a strongly bound item cannot be written, which gives a different
    // message from a mismatch.
    identity.applicationHash.clear();
    error = thrown([&] { store("setItem", { stringAtom("other"), newByteArray("x"), mvmplus::trueAtom }); });
    EXPECT_EQ(error.message, "An error was encountered while computing the application's digest.");
}

TEST_F(EncryptedLocalStoreTest, EachCodeRaisesItsError)
{
    struct Case {
        uint32_t code;
        uint32_t errorClass;
        const char* message;
    } cases[] = {
        { 1, mvmplus::kClassIOError, "EncryptedLocalStore database access error" },
        { 2, mvmplus::kClassIOError, "EncryptedLocalStore internal error" },
        { 3, mvmplus::kClassMemoryError, "EncryptedLocalStore is out of memory" },
        { 4, mvmplus::kClassIllegalOperationError, "" },
        { 5, mvmplus::kClassError, "EncryptedLocalStore may not use publisher IDs passed in from Kitelaunch" },
        { 8, mvmplus::kClassIOError, "EncryptedLocalStore is not supported on the current platform" },
        { 9, mvmplus::kClassIOError, "EncryptedLocalStore version mismatch" },
        { 12, mvmplus::kClassError, "general internal error" },
    };
    for (const Case& c : cases) {
        // The code replaces the previous round's and is returned before any lookup, so the missing
        // item "a" plays no part. With 3, for example, getItem must raise a MemoryError with id 0.
        state.scriptedCode = c.code;
        Thrown error = thrown([&] { store("getItem", { stringAtom("a") }); });
        EXPECT_EQ(error.errorClass, c.errorClass) << c.code;
        EXPECT_EQ(error.id, 0) << c.code;
        EXPECT_EQ(error.message, c.message) << c.code;
    }
}

// No result code is scripted here, so both errors come from the checks above the back end. The
// first arises because the passed-in publisher id "OTHER" is not the application's own "PUB".
TEST_F(EncryptedLocalStoreTest, TheLaunchersPublisherIdAndRemoteCodeAreRefused)
{
    ElsApplicationIdentity& identity = *player.platformServices().encryptedStoreIdentity;
    identity.publisherId = "PUB";
    identity.launchedByLauncher = true;
    identity.passedInPublisherId = "OTHER";
    EXPECT_EQ(thrown([&] { store("removeItem", { stringAtom("a") }); }).errorClass, mvmplus::kClassError);

    // The mismatched publisher id is still set, yet the next call raises a SecurityError: the
    // privilege check comes first.
    makeRemoteContext();
    Thrown error = thrown([&] { store("getItem", { stringAtom("a") }); });
    EXPECT_EQ(error.errorClass, mvmplus::kClassSecurityError);
    EXPECT_EQ(error.message, "fileAppstore");
}

// At 21 the application's directory lies directly below the base and holds ELS. At 20 the order is
// reversed: ELS lies two directories down and holds the application's name, joined to its
// publisher id by a dot, as in app.P.
TEST(EncryptedLocalStoreDirectory, OlderApiVersionsNestTheNameDeeper)
{
    EXPECT_EQ(elsStoreDirectory("/s", "app", "", 21), "/s/app/ELS/PrivateEncryptedData");
    EXPECT_EQ(elsStoreDirectory("/s", "app", "P", 20), "/s/Vexor/ORB/ELS/app.P/PrivateEncryptedData");
}

} // namespace
} // namespace tapestry
