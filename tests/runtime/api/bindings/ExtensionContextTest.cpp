// ExtensionContext over the player's extension table: contexts of a registered extension, their
// functions called with script values, the errors of the natives and their scripted half, disposal,
// the extension directory, status events posted from another thread, and the primary-player rule.

#include "generated/api/ApiLibrary/Ids/ExtensionContext.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/services/ExtensionInterface.h"
#include "runtime/services/ExtensionManager.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/Traits.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <thread>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace Ids = mvmplus::api::ClassNumber;

// Counts finalizer calls. It is a global because the extension's callbacks are plain functions
// with no fixture to reach, and the fixture sets it back to 0 for each test.
int finalized = 0;
// The context most recently initialised. Tests use it to post events from outside a call, and
// after disposal to check that such a post is refused.
ExtContext lastContext = nullptr;

// Answers twice its integer argument, or its argument itself when that is no integer.
ExtObject twice(ExtContext, void*, uint32_t argc, ExtObject argv[])
{
    int32_t value = 0;
    // The count is tested first, so argv[0] is not read when there are no arguments; the answer is
    // then null. A value that is no integer goes back as the very handle that came in.
    if (argc < 1 || ExtObjectToInt32(argv[0], &value) != EXT_OK)
        return argc ? argv[0] : nullptr;
    ExtObject made = nullptr;
    ExtInt32ToObject(value * 2, &made);
    return made;
}

// A handle deliberately kept beyond the call that supplied it, so that a test can try to return it
// from a later call.
ExtObject kept = nullptr;
// Keeps its argument and answers the one kept by the call before.
ExtObject swap(ExtContext, void*, uint32_t argc, ExtObject argv[])
{
    ExtObject earlier = kept;
    // The new argument is stored before the old one is returned. It is therefore kept even when
    // the caller then refuses the returned handle with an error.
    kept = argc ? argv[0] : nullptr;
    return earlier;
}

// Answers the length in UTF-8 bytes, not characters: "h\xC3\xA9" is two characters and gives 3.
// With no argument, or one that is no string, it answers -1.
ExtObject length(ExtContext, void*, uint32_t argc, ExtObject argv[])
{
    uint32_t bytes = 0;
    const uint8_t* text = nullptr;
    ExtObject made = nullptr;
    ExtInt32ToObject(
        argc && ExtObjectToUtf8(argv[0], &bytes, &text) == EXT_OK ? static_cast<int32_t>(bytes) : -1, &made);
    return made;
}

#define NAME(text) reinterpret_cast<const uint8_t*>(text)
// The context initializer hands out a pointer to this table, so it has static lifetime, and the
// count set there must match its four entries. "foo" is present in lower case so that a call to
// "Foo" can show that names are matched by case.
const ExtNamedFunction kFunctions[] = {
    { NAME("twice"), nullptr, &twice },
    { NAME("swap"), nullptr, &swap },
    { NAME("length"), nullptr, &length },
    { NAME("foo"), nullptr, &twice },
};

// Runs while a context is being made. It remembers the context, posts a status event whose level
// is the context type, and gives out the function table. The event is posted before the script has
// the context and could add a listener, which the status test relies on.
void contextInitializer(
    void*, const uint8_t* type, ExtContext context, uint32_t* count, const ExtNamedFunction** functions)
{
    lastContext = context;
    ExtPostStatusEvent(context, NAME("EVT_MADE"), type);
    *count = 4;
    *functions = kFunctions;
}

void contextFinalizer(ExtContext) { ++finalized; }

// The extension's entry point: it has no data of its own and just supplies the two callbacks that
// run when a context is made and disposed of.
void initializer(void** data, ExtContextInitializer* contextInit, ExtContextFinalizer* contextFinal)
{
    *data = nullptr;
    *contextInit = &contextInitializer;
    *contextFinal = &contextFinalizer;
}

// The same function under two names, a plain one and one prefixed with the id of the hidden
// extension, so that lookups with and without hidden symbols can be told apart. The null pair ends
// the table.
const ExtensionEntryPoint kSymbols[] = {
    { "ExtInitializer", reinterpret_cast<void*>(&initializer) },
    { "com.example.hidden_ExtInitializer", reinterpret_cast<void*>(&initializer) },
    { nullptr, nullptr },
};

ExtensionRegistration registration(const char* id)
{
    ExtensionRegistration made;
    made.extensionId = id;
    made.folderPath = std::string("/bundle/extensions/") + id;
    made.folderUrl = "file://" + made.folderPath + "/";
    made.initializerName = "ExtInitializer";
    made.finalizerName = "ExtFinalizer";
    return made;
}

// Points to a vector local to the running test. It must be set before a listener can run and
// cleared before that vector goes away.
std::vector<std::string>* statusJournal = nullptr;

// A listener that writes "type code level" of each event to the journal.
class StatusJournal final : public mvmplus::FunctionObject {
public:
    explicit StatusJournal(mvmplus::VTable* functionVTable)
        : FunctionObject(functionVTable, nullptr)
    {
    }
    Atom call(int32_t, Atom* argv) override
    {
        mvmplus::Toplevel* top = toplevel();
        std::string line;
        for (const char* name : { "type", "code", "level" }) {
            // argv[0] is the receiver, so the event is argv[1]. The buffer is a named local
            // because its bytes must stay valid until they are copied into the line.
            mvmplus::Utf8StringBuffer bytes(mvmplus::atomToString(top->core(), top->getPublicProperty(argv[1], name)));
            line += (line.empty() ? "" : " ") + std::string(bytes.data(), static_cast<size_t>(bytes.length()));
        }
        statusJournal->push_back(line);
        return mvmplus::undefinedAtom;
    }
};

// Gives the player an extension table with two extensions, one plain and one deployed with the
// application. The symbol table and the globals used by the callbacks outlive a test, so the
// constructor sets them up and the destructor withdraws the symbols again.
class ExtensionContextTest : public test::PlayerCoreTest {
protected:
    explicit ExtensionContextTest(bool worker = false)
        : PlayerCoreTest(true, worker) // a debugging player: errors carry their messages
    {
        finalized = 0;
        kept = nullptr;
        setExtensionSymbolTable(kSymbols);
        table.registerExtension(registration("com.example.plain"));
        ExtensionRegistration deployed = registration("com.example.hidden");
        // This flag is what sets the second registration apart: its directory is reported as the
        // URL, while the plain one's is the file system path.
        deployed.appDeployed = true;
        table.registerExtension(deployed);
        ExtensionManager::attach(&player, &table);
    }
    ~ExtensionContextTest() override
    {
        setHideExtensionSymbols(false);
        setExtensionSymbolTable(nullptr);
        // Detaching happens in the destructor's body, while the table member still exists, so the
        // player is not left with a pointer to a destroyed manager.
        ExtensionManager::detach(&player);
    }
    // A null id becomes the null string atom, so the test can check the error for it. The context
    // type is an empty string, and the result is held against collections.
    Atom create(const char* id)
    {
        return hold(callStatic(Ids::ExtensionContext, "createExtensionContext",
            { id ? stringAtom(id) : mvmplus::nullStringAtom, stringAtom("") }));
    }
    // Answers 0 when nothing was thrown, so a test can state an expected success and an expected
    // error in the same way.
    int32_t errorOf(const std::function<void()>& body)
    {
        mvmplus::Exception* exception = thrownBy(body);
        return exception ? errorIdOf(exception) : 0;
    }

    ExtensionManager table;
};

TEST_F(ExtensionContextTest, ContextsCallTheirFunctionsWithScriptValues)
{
    Atom context = create("com.example.plain");
    ASSERT_NE(context, mvmplus::nullObjectAtom);
    EXPECT_EQ(callMethod(context, "call", { stringAtom("twice"), mvmplus::integerAtom(21) }), mvmplus::integerAtom(42));
    // The product of 400,000,000 is compared as a number because its atom is not an immediate
    // integer, and comparing atoms would then compare references instead of values.
    EXPECT_EQ(
        mvmplus::atomToNumber(callMethod(context, "call", { stringAtom("twice"), mvmplus::integerAtom(200000000) })),
        400000000.0)
        << "beyond the immediate integers the result is a number entered in the handle table";
    EXPECT_EQ(text(callMethod(context, "call", { stringAtom("twice"), stringAtom("same call") })), "same call");
    EXPECT_EQ(
        mvmplus::atomToNumber(callMethod(context, "call", { stringAtom("length"), stringAtom("h\xC3\xA9") })), 3.0);

    // A string handle from an earlier call is refused as a result; an immediate one is not.
    callMethod(context, "call", { stringAtom("swap"), stringAtom("first") });
    // The first swap stored the handle of "first" and answered null. This one stores true and
    // returns that old string handle, which belonged to a finished call, so error 3502 is raised.
    mvmplus::Exception* stale = thrownBy([&] {
        callMethod(context, "call", { stringAtom("swap"), mvmplus::trueAtom });
    });
    ASSERT_NE(stale, nullptr);
    EXPECT_TRUE(isBuiltinError(stale, mvmplus::kClassIllegalOperationError));
    EXPECT_EQ(errorIdOf(stale), 3502);
    // The true stored by the refused call comes back here and is accepted: an immediate value is
    // complete in itself and does not depend on the call that supplied it.
    EXPECT_EQ(callMethod(context, "call", { stringAtom("swap"), mvmplus::nullObjectAtom }), mvmplus::trueAtom);

    mvmplus::Exception* missing = thrownBy([&] { callMethod(context, "call", { stringAtom("Foo") }); });
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(isBuiltinError(missing, mvmplus::kClassArgumentError));
    EXPECT_EQ(errorIdOf(missing), 3500);
    EXPECT_NE(
        messageOf(missing).find("The extension context does not have a method with the name Foo."), std::string::npos)
        << messageOf(missing);
}

TEST_F(ExtensionContextTest, LookupsByIdAndTheExtensionDirectory)
{
    // An id that is not registered gives null without an error, whereas a null id raises 2004. The
    // directory lookup differs: it raises an error for an unknown id too, 1508, and 2007 for null.
    EXPECT_EQ(create("com.example.none"), mvmplus::nullObjectAtom);
    EXPECT_EQ(errorOf([&] { create(nullptr); }), 2004);
    EXPECT_EQ(text(callStatic(Ids::ExtensionContext, "getExtensionDirectory", { stringAtom("com.example.plain") })),
        "/bundle/extensions/com.example.plain");
    EXPECT_EQ(text(callStatic(Ids::ExtensionContext, "getExtensionDirectory", { stringAtom("com.example.hidden") })),
        "file:///bundle/extensions/com.example.hidden/");
    EXPECT_EQ(errorOf([&] { callStatic(Ids::ExtensionContext, "getExtensionDirectory", { mvmplus::nullStringAtom }); }),
        2007);
    EXPECT_EQ(errorOf([&] { callStatic(Ids::ExtensionContext, "getExtensionDirectory", { stringAtom("x") }); }), 1508);
}

TEST_F(ExtensionContextTest, HiddenSymbolsAreLookedUpUnderTheExtensionsId)
{
    // Hidden: com.example.plain has no "com.example.plain_ExtInitializer", so its contexts have no
    // functions; com.example.hidden has its entry.
    setHideExtensionSymbols(true);
    Atom plain = create("com.example.plain");
    // The context is still made although its entry point was not found. The gap shows only at the
    // first call, which fails like any unknown function name with 3500.
    ASSERT_NE(plain, mvmplus::nullObjectAtom);
    EXPECT_EQ(errorOf([&] { callMethod(plain, "call", { stringAtom("twice") }); }), 3500);
    Atom hidden = create("com.example.hidden");
    EXPECT_EQ(errorOf([&] { callMethod(hidden, "call", { stringAtom("twice"), mvmplus::integerAtom(1) }); }), 0);
}

TEST_F(ExtensionContextTest, DisposedContextsRefuseCallsAndTheirValue)
{
    Atom context = create("com.example.plain");
    toplevel->setPublicProperty(context, "marloweData", stringAtom("kept"));
    EXPECT_EQ(text(get(context, "marloweData")), "kept");
    callMethod(context, "dispose");
    // Disposing a second time is allowed and has no effect: the finalizer count stays at 1.
    callMethod(context, "dispose");
    EXPECT_EQ(finalized, 1);
    EXPECT_EQ(errorOf([&] { callMethod(context, "call", { stringAtom("twice") }); }), 3501);
    EXPECT_EQ(errorOf([&] { get(context, "marloweData"); }), 3501);
    EXPECT_EQ(errorOf([&] { toplevel->setPublicProperty(context, "marloweData", mvmplus::nullObjectAtom); }), 3501);
    // The extension may still have the old context handle after disposal. Posting through it is
    // answered with an error code and does not throw.
    EXPECT_EQ(ExtPostStatusEvent(lastContext, NAME("c"), NAME("l")), EXT_BAD_ARGUMENT);

    // While the player closes, dispose skips the finalizer.
    Atom closing = create("com.example.plain");
    player.setClosing(true);
    callMethod(closing, "dispose");
    // The flag is taken back before the fixture is torn down, so that closing mode covers just the
    // dispose call.
    player.setClosing(false);
    EXPECT_EQ(finalized, 1);
}

TEST_F(ExtensionContextTest, StatusEventsFromAnotherThreadArriveAsStatusEvents)
{
    // The event posted by the context initializer waits for the player's next drain, after the
    // context was returned (and a listener added).
    Atom context = hold(callStatic(
        Ids::ExtensionContext, "createExtensionContext", { stringAtom("com.example.plain"), stringAtom("kind") }));
    std::vector<std::string> journal;
    statusJournal = &journal;
    mvmplus::VTable* vtable = toplevel->builtinClass(mvmplus::kClassFunction)->ivtable();
    // The object needs room for its C++ members as well as for the slots its traits describe, so
    // the larger of the two sizes is allocated and the object constructed in place.
    size_t size = std::max<size_t>(sizeof(StatusJournal), vtable->traits()->totalSize());
    auto* listener = ::new (mvmplus::BaseObject::allocate(core->gc(), size)) StatusJournal(vtable);
    hold(listener->toAtom());
    EventDispatcherObject::fromAtom(context)->addEventListener(
        core->internConstantString("status"), listener, false, 0, false);
    ExtResult posted = 99;
    // Joining at once ends the other thread before posted is read, so there is no race on it, and
    // the event is surely queued before the journal is checked.
    std::thread([&] { posted = ExtPostStatusEvent(lastContext, NAME("EVT_DONE"), NAME("l\xC3\xA9vel")); }).join();
    EXPECT_EQ(posted, EXT_OK);
    EXPECT_TRUE(journal.empty()) << "delivered on the player's thread, later";
    // Drains until both lines have arrived, but at most 100 times, so a lost event fails the
    // comparison below instead of hanging the test. The expected order is the order of posting.
    for (int i = 0; i < 100 && journal.size() < 2; ++i)
        player.drainAsyncMessages(10);
    EXPECT_EQ(journal, (std::vector<std::string> { "status EVT_MADE kind", "status EVT_DONE l\xC3\xA9vel" }));
    // The journal is about to go out of scope, so the global must stop pointing at it.
    statusJournal = nullptr;
}

class WorkerExtensionContextTest : public ExtensionContextTest {
protected:
    WorkerExtensionContextTest()
        : ExtensionContextTest(true)
    {
    }
};

// The extensions are registered and attached here as in the other tests, so the refusal comes from
// the player being a worker's. Both static methods raise the same error, 3731, even for an id that
// exists.
TEST_F(WorkerExtensionContextTest, AWorkersPlayerMayNotMakeContexts)
{
    EXPECT_EQ(errorOf([&] { create("com.example.plain"); }), 3731);
    EXPECT_EQ(errorOf([&] {
        callStatic(Ids::ExtensionContext, "getExtensionDirectory", { stringAtom("com.example.plain") });
    }),
        3731);
}

} // namespace
} // namespace tapestry

#undef NAME
