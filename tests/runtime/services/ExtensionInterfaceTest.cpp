// The native call interface and extension contexts over plain values: call brackets and the handles
// valid in them, the conversions and their result codes, function tables as context initializers
// give them, disposal, status events from other threads; the extension table and entry-point lookup.

#include "runtime/services/ExtensionInterface.h"
#include "runtime/services/ExtensionManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace tapestry {
namespace {

using Value = ExtensionValue;
using Failure = ExtensionContextCore::CallFailure;
enum class Status { Done, NoSuchFunction, Disposed, InvalidResult };

// Done, or why the call gave no result.
template <typename T> Status statusOf(const Result<T, Failure>& result)
{
    if (result)
        return Status::Done;
    switch (result.error()) {
    case Failure::NoSuchFunction:
        return Status::NoSuchFunction;
    case Failure::Disposed:
        return Status::Disposed;
    case Failure::InvalidResult:
        break;
    }
    return Status::InvalidResult;
}

// What the functions of the test extension saw and answered, kept between calls.
struct Probe {
    ExtResult code = 99;
    int32_t number = -1;
    uint32_t length = 99;
    const uint8_t* bytes = nullptr;
    std::string seen; // the bytes with their terminator, read inside the call
    ExtObject kept = nullptr;
    ExtObject answer = nullptr;
    int calls = 0;
    int finalized = 0;
    ExtResult postedFromInitializer = 99;
};
Probe probe;

ExtObject toInt(ExtContext, void*, uint32_t argc, ExtObject argv[])
{
    probe.code = ExtObjectToInt32(argc ? argv[0] : nullptr, &probe.number);
    return nullptr;
}

ExtObject toUtf8(ExtContext, void*, uint32_t argc, ExtObject argv[])
{
    probe.code = ExtObjectToUtf8(argc ? argv[0] : nullptr, &probe.length, &probe.bytes);
    if (probe.code == EXT_OK)
        probe.seen.assign(reinterpret_cast<const char*>(probe.bytes), probe.length + 1);
    return nullptr;
}

// Keeps its argument for a later call, and answers the one kept before (or its argument).
ExtObject keep(ExtContext, void* data, uint32_t argc, ExtObject argv[])
{
    ExtObject earlier = probe.kept;
    probe.kept = argc ? argv[0] : nullptr;
    return data ? earlier : probe.kept;
}

ExtObject answer(ExtContext, void*, uint32_t, ExtObject*) { return probe.answer; }

ExtObject makeInt(ExtContext, void*, uint32_t, ExtObject*)
{
    ExtObject made = nullptr;
    probe.code = ExtInt32ToObject(42, &made);
    return made;
}

ExtObject first(ExtContext, void*, uint32_t, ExtObject*)
{
    probe.calls += 1;
    return nullptr;
}
ExtObject second(ExtContext, void*, uint32_t, ExtObject*)
{
    probe.calls += 100;
    return nullptr;
}

#define NAME(text) reinterpret_cast<const uint8_t*>(text)
const ExtNamedFunction kFunctions[] = {
    { NAME("toInt"), nullptr, &toInt },
    { NAME("toUtf8"), nullptr, &toUtf8 },
    { NAME("keep"), nullptr, &keep },
    { NAME("swap"), &probe, &keep },
    { NAME("answer"), nullptr, &answer },
    { NAME("makeInt"), nullptr, &makeInt },
    { NAME("foo"), nullptr, &first },
    { NAME("foo"), nullptr, &second },
    { nullptr, nullptr, &second },
    { NAME("nothing"), nullptr, nullptr },
};

void contextInitializer(void*, const uint8_t* type, ExtContext context, uint32_t* count, const ExtNamedFunction** out)
{
    probe.postedFromInitializer = ExtPostStatusEvent(context, NAME("made"), type);
    *count = sizeof(kFunctions) / sizeof(kFunctions[0]);
    *out = kFunctions;
}

void contextFinalizer(ExtContext) { probe.finalized += 1; }

void countOnly(void*, const uint8_t*, ExtContext, uint32_t* count, const ExtNamedFunction** out)
{
    *count = 3;
    *out = nullptr;
}

class ExtensionInterfaceTest : public ::testing::Test {
protected:
    ExtensionInterfaceTest()
    {
        probe = {};
        setExtensionTrace([this](const std::string& line) { traces.push_back(line); });
        context
            = std::make_unique<ExtensionContextCore>(values, &contextInitializer, &contextFinalizer, nullptr, "kind");
    }
    ~ExtensionInterfaceTest() override { setExtensionTrace(nullptr); }
    Status call(const char* name, std::vector<Value> arguments = {})
    {
        return statusOf(values.call(*context, name, arguments));
    }

    PlainExtensionValues values;
    std::vector<std::string> traces;
    std::unique_ptr<ExtensionContextCore> context;
};

TEST_F(ExtensionInterfaceTest, ObjectToInt32TakesOnlyIntegralNumbersInRange)
{
    struct Case {
        Value value;
        ExtResult code;
        int32_t number;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        { Value::ofDouble(3.0), EXT_OK, 3 },
        { Value::ofInt(-7), EXT_OK, -7 },
        { Value::ofDouble(-2147483648.0), EXT_OK, INT32_MIN },
        { Value::ofDouble(2147483647.0), EXT_OK, INT32_MAX },
        { Value::ofDouble(3.5), EXT_WRONG_TYPE, -1 },
        { Value::ofDouble(2147483648.0), EXT_WRONG_TYPE, -1 },
        { Value::ofDouble(nan), EXT_WRONG_TYPE, -1 },
        { Value::ofString("3"), EXT_WRONG_TYPE, -1 },
        { Value::ofBoolean(true), EXT_WRONG_TYPE, -1 },
        { Value {}, EXT_WRONG_TYPE, -1 },
        { Value::object(), EXT_WRONG_TYPE, -1 },
    };
    for (const Case& c : cases) {
        probe.code = 99;
        probe.number = -1;
        ASSERT_EQ(call("toInt", { c.value }), Status::Done);
        EXPECT_EQ(probe.code, c.code) << static_cast<int>(c.value.kind) << " " << c.value.real;
        EXPECT_EQ(probe.number, c.number) << c.value.real;
    }
}

TEST_F(ExtensionInterfaceTest, ConversionsRefuseCallsOutsideABracketNullPointersAndStaleHandles)
{
    int32_t number = 0;
    uint32_t length = 0;
    const uint8_t* bytes = nullptr;
    ExtObject made = nullptr;
    // No bracket on this thread: 7 before the arguments are looked at.
    EXPECT_EQ(ExtObjectToInt32(nullptr, nullptr), EXT_NO_CALL);
    EXPECT_EQ(ExtObjectToUtf8(nullptr, &length, &bytes), EXT_NO_CALL);
    EXPECT_EQ(ExtInt32ToObject(1, &made), EXT_NO_CALL);
    {
        ExtensionContextCore::Bracket bracket(*context);
        EXPECT_EQ(ExtObjectToInt32(nullptr, nullptr), EXT_BAD_ARGUMENT);
        EXPECT_EQ(ExtObjectToUtf8(nullptr, nullptr, &bytes), EXT_BAD_ARGUMENT);
        EXPECT_EQ(ExtInt32ToObject(1, nullptr), EXT_BAD_ARGUMENT);
        ExtObject foreign = values.make(Value::ofString("x"));
        EXPECT_EQ(ExtObjectToUtf8(foreign, &length, &bytes), EXT_BAD_HANDLE);
        EXPECT_EQ(ExtObjectToInt32(values.make(Value::ofDouble(2.0)), &number), EXT_BAD_HANDLE);
        EXPECT_EQ(ExtObjectToInt32(values.make(Value::ofInt(5)), &number), EXT_OK) << "integers are always valid";
        EXPECT_EQ(number, 5);
    }
    EXPECT_EQ(ExtensionContextCore::current(), nullptr);

    // A handle kept from an earlier call is no longer valid.
    ASSERT_EQ(call("keep", { Value::ofString("old") }), Status::Done);
    ASSERT_EQ(call("toUtf8", {}), Status::Done);
    EXPECT_EQ(probe.code, EXT_WRONG_TYPE) << "the null handle is the null object";
    probe.answer = probe.kept;
    EXPECT_EQ(call("answer"), Status::InvalidResult);
}

TEST_F(ExtensionInterfaceTest, ObjectToUtf8GivesANulTerminatedCopy)
{
    ASSERT_EQ(call("toUtf8", { Value::ofString("") }), Status::Done);
    EXPECT_EQ(probe.code, EXT_OK);
    EXPECT_EQ(probe.length, 0u);
    EXPECT_EQ(probe.seen, std::string(1, '\0'));

    ASSERT_EQ(call("toUtf8", { Value::ofString("h\xC3\xA9") }), Status::Done);
    EXPECT_EQ(probe.code, EXT_OK);
    EXPECT_EQ(probe.length, 3u);
    EXPECT_EQ(probe.seen, std::string("h\xC3\xA9", 4));
    ASSERT_EQ(call("toUtf8", { Value::ofInt(3) }), Status::Done);
    EXPECT_EQ(probe.code, EXT_WRONG_TYPE);
}

TEST_F(ExtensionInterfaceTest, ResultsMustBeValidWhenTheirCallEnds)
{
    // An argument of the same call, an integer or a boolean is a valid result.
    auto outcome = values.call(*context, "keep", { Value::ofString("arg") });
    ASSERT_EQ(statusOf(outcome), Status::Done);
    EXPECT_EQ(outcome->text, "arg");
    // The argument kept from the call before is not.
    EXPECT_EQ(statusOf(values.call(*context, "swap", { Value::ofString("next") })), Status::InvalidResult);
    for (Value immediate : { Value::ofInt(-3), Value::ofBoolean(false) }) {
        probe.answer = values.make(immediate);
        outcome = values.call(*context, "answer", {});
        ASSERT_EQ(statusOf(outcome), Status::Done);
        EXPECT_EQ(outcome->kind, immediate.kind);
    }
    probe.answer = nullptr;
    outcome = values.call(*context, "answer", {});
    ASSERT_EQ(statusOf(outcome), Status::Done);
    EXPECT_EQ(outcome->kind, Value::Kind::Null);
    outcome = values.call(*context, "makeInt", {});
    EXPECT_EQ(probe.code, EXT_OK);
    ASSERT_EQ(statusOf(outcome), Status::Done);
    EXPECT_EQ(outcome->number, 42);

    // Inside an outer bracket of the same context the kept handle stays valid.
    ExtensionContextCore::Bracket outer(*context);
    ASSERT_EQ(call("keep", { Value::ofString("held") }), Status::Done);
    probe.answer = probe.kept;
    EXPECT_EQ(call("answer"), Status::Done);
}

TEST_F(ExtensionInterfaceTest, FunctionTablesKeepTheFirstOfANameAndSkipEntriesWithoutNameOrFunction)
{
    EXPECT_EQ(call("foo"), Status::Done);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(call("Foo"), Status::NoSuchFunction) << "names are compared exactly";
    EXPECT_FALSE(context->hasFunction("nothing"));
    EXPECT_FALSE(context->initialising());
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_NE(traces[0].find("no name"), std::string::npos) << traces[0];
    EXPECT_NE(traces[1].find("nothing"), std::string::npos) << traces[1];

    traces.clear();
    ExtensionContextCore empty(values, &countOnly, nullptr, nullptr, "");
    EXPECT_FALSE(empty.hasFunction("foo"));
    EXPECT_EQ(traces.size(), 1u);
    ExtensionContextCore none(values, nullptr, nullptr, nullptr, "");
    EXPECT_EQ(statusOf(values.call(none, "foo", {})), Status::NoSuchFunction);
}

TEST_F(ExtensionInterfaceTest, DisposeRunsTheFinalizerOnceAndNotAtShutdown)
{
    context->dispose();
    context->dispose();
    EXPECT_EQ(probe.finalized, 1);
    EXPECT_TRUE(context->disposed());
    EXPECT_EQ(call("foo"), Status::Disposed);
    EXPECT_EQ(ExtPostStatusEvent(context->handle(), NAME("c"), NAME("l")), EXT_BAD_ARGUMENT);

    ExtensionContextCore closing(values, &contextInitializer, &contextFinalizer, nullptr, "");
    closing.dispose(true);
    EXPECT_EQ(probe.finalized, 1);
    EXPECT_TRUE(closing.disposed());
}

TEST_F(ExtensionInterfaceTest, StatusEventsArriveFromAnyThreadWhileTheContextIsLive)
{
    // Posted inside the context initializer: queued, taken later.
    EXPECT_EQ(probe.postedFromInitializer, EXT_OK);
    int notified = 0;
    context->setStatusNotifier([&notified] { ++notified; });
    ExtResult fromThread = 99;
    std::thread poster([&] {
        fromThread = ExtPostStatusEvent(context->handle(), NAME("EVT_DONE"), NAME("ok"));
        EXPECT_EQ(ExtObjectToInt32(nullptr, nullptr), EXT_NO_CALL);
    });
    poster.join();
    EXPECT_EQ(fromThread, EXT_OK);
    EXPECT_EQ(notified, 1);
    std::vector<ExtensionStatusEvent> events = context->takeStatusEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].code, "made");
    EXPECT_EQ(events[0].level, "kind");
    EXPECT_EQ(events[1].code, "EVT_DONE");
    EXPECT_EQ(ExtPostStatusEvent(context->handle(), nullptr, NAME("l")), EXT_BAD_ARGUMENT);
    int stray = 0;
    EXPECT_EQ(ExtPostStatusEvent(&stray, NAME("c"), NAME("l")), EXT_BAD_ARGUMENT);
}

ExtObject tableProbe(ExtContext, void*, uint32_t, ExtObject*) { return nullptr; }
const ExtNamedFunction kTableFunctions[] = { { NAME("ping"), nullptr, &tableProbe } };
void tableContextInitializer(void*, const uint8_t*, ExtContext, uint32_t* count, const ExtNamedFunction** out)
{
    *count = 1;
    *out = kTableFunctions;
}
int initializerRuns = 0;
void tableInitializer(void** data, ExtContextInitializer* contextInit, ExtContextFinalizer* contextFinal)
{
    ++initializerRuns;
    *data = &initializerRuns;
    *contextInit = &tableContextInitializer;
    *contextFinal = nullptr;
}

TEST(ExtensionTable, EntryPointsAreFoundByNameOrUnderTheIdWhenSymbolsAreHidden)
{
    const std::string longName(130, 'x');
    const std::string longKey = longName.substr(0, 120) + "different tail";
    const ExtensionEntryPoint table[] = {
        { "ExtInitializer", reinterpret_cast<void*>(&tableInitializer) },
        { "com.example.b_ExtInitializer", reinterpret_cast<void*>(&tableInitializer) },
        { longName.c_str(), reinterpret_cast<void*>(&tableProbe) },
        { nullptr, nullptr },
    };
    EXPECT_EQ(findExtensionEntryPoint(table, longKey.c_str()), reinterpret_cast<void*>(&tableProbe));
    EXPECT_EQ(findExtensionEntryPoint(table, nullptr), nullptr);
    setExtensionSymbolTable(table);

    ExtensionRegistration registration;
    registration.extensionId = "com.example.a";
    registration.folderPath = "/bundle/ext/com.example.a";
    registration.folderUrl = "file:///bundle/ext/com.example.a/";
    registration.initializerName = "ExtInitializer";
    ExtensionManager manager;
    ASSERT_NE(manager.registerExtension(registration), nullptr);
    ExtensionRegistration other = registration;
    other.folderPath = "/elsewhere";
    EXPECT_EQ(manager.registerExtension(other), nullptr) << "the first of an id is kept";
    ExtensionRegistration b = registration;
    b.extensionId = "com.example.b";
    b.appDeployed = true;
    manager.registerExtension(b);

    NativeExtension* a = manager.findExtension("com.example.a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->directory(), "/bundle/ext/com.example.a");
    EXPECT_EQ(manager.findExtension("com.example.b")->directory(), "file:///bundle/ext/com.example.a/");
    EXPECT_EQ(manager.findExtension("com.example.c"), nullptr);
    EXPECT_EQ(a->findInitializer(), &tableInitializer);
    EXPECT_EQ(a->findFinalizer(), nullptr) << "no finalizer named";

    setHideExtensionSymbols(true);
    EXPECT_EQ(a->findInitializer(), nullptr) << "needs com.example.a_ExtInitializer";
    EXPECT_EQ(manager.findExtension("com.example.b")->findInitializer(), &tableInitializer);
    // Initialised without an initializer: its contexts get no functions, and it stays initialised.
    initializerRuns = 0;
    a->ensureInitialized();
    EXPECT_TRUE(a->initialised());
    EXPECT_EQ(a->contextInitializer(), nullptr);
    setHideExtensionSymbols(false);
    a->ensureInitialized();
    EXPECT_EQ(initializerRuns, 0);

    NativeExtension* bRecord = manager.findExtension("com.example.b");
    bRecord->ensureInitialized();
    bRecord->ensureInitialized();
    EXPECT_EQ(initializerRuns, 1) << "initialised once, under the plain name now";
    setExtensionSymbolTable(nullptr);

    ExtensionManager::attach(&manager, &manager);
    EXPECT_EQ(ExtensionManager::of(&manager), &manager);
}

TEST(ExtensionTable, TheFirstContextInitialisesTheExtensionOnce)
{
    const ExtensionEntryPoint table[] = {
        { "ExtInitializer", reinterpret_cast<void*>(&tableInitializer) },
        { nullptr, nullptr },
    };
    ExtensionManager::registerLinked("com.example.linked", table);
    NativeExtension* linked = ExtensionManager::findLinked("com.example.linked");
    ASSERT_NE(linked, nullptr);
    // Before its initializer ran the record has no context initializer: a context gets nothing.
    uint32_t count = 7;
    const ExtNamedFunction* functions = nullptr;
    linked->createContext("", nullptr, &count, &functions);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(functions, nullptr);
    linked->disposeContext(nullptr);
    initializerRuns = 0;
    linked->ensureInitialized();
    linked->ensureInitialized();
    EXPECT_EQ(initializerRuns, 1);
    EXPECT_EQ(linked->extensionData(), &initializerRuns);
    PlainExtensionValues values;
    ExtensionContextCore context(
        values, linked->contextInitializer(), linked->contextFinalizer(), linked->extensionData(), "");
    EXPECT_TRUE(context.hasFunction("ping"));
    // A context made through the record's own operation gets the same functions.
    ExtensionContextCore throughRecord(values);
    throughRecord.initialize([linked](ExtContext made, uint32_t* madeCount,
                                 const ExtNamedFunction** table) { linked->createContext("", made, madeCount, table); },
        linked->contextFinalizer());
    EXPECT_TRUE(throughRecord.hasFunction("ping"));
    ExtensionManager::registerLinked("com.example.linked", nullptr);
    EXPECT_EQ(ExtensionManager::findLinked("com.example.linked"), nullptr);
}

} // namespace
} // namespace tapestry

#undef NAME
