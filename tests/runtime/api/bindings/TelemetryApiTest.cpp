// The telemetry script API: lumen.profiler::Telemetry's static natives over the player's front (a
// stream recorded by a fake transport), the scripts' command handlers answering the peer's requests,
// and its instances as plain event dispatchers.

#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/Telemetry.h"
#include "generated/api/ApiLibrary/Telemetry.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/TelemetryClass.h"
#include "runtime/foundation/memory/GCAllocationObserver.h"
#include "runtime/player/PlayerTelemetrySampler.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelStore.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Sampler.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/telemetry/RenderReportStream.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
using namespace mvmplus::api;

// A front whose settings ask for allocation traces, over a recorded stream, with the VM core's tracer
// made for it, started by detailed metrics and installed as the collector's allocation observer.
struct TracedFront {
    TracedFront(CorePlayer& player, PlayerMvmCore& core)
        : stream(player, false)
        , front(stream, stream.telemetry, tracedConfig())
        , sampler(core, front, true)
    {
        stream.front->setSampler(nullptr, nullptr);
        front.markVmReady();
        front.startDetailedMetrics(nullptr);
        tbgc::setAllocationObserver(nullptr);
        tbgc::setAllocationObserver(sampler.tracer());
    }
    ~TracedFront() { tbgc::setAllocationObserver(nullptr); }
    static TelemetryConfig tracedConfig()
    {
        TelemetryConfig traced;
        traced.scriptObjectAllocationTraces = true;
        return traced;
    }
    // The size in a ".memory" record of the object, or -1 for a record of another object.
    static int32_t sizeIn(const test::DecodedRecord& record, const void* object)
    {
        auto* fields = dynamic_cast<AmfDynamicObject*>(record["value"].asObject());
        const AmfValue* id = fields ? fields->sealedValue("id") : nullptr;
        const AmfValue* size = fields ? fields->sealedValue("size") : nullptr;
        if (!id || !size)
            return -1;
        // Ids above the integer range go as doubles.
        auto sent = static_cast<uint32_t>(id->kind() == kAmfDouble ? id->asDouble() : id->asInt());
        return sent == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object)) ? size->asInt() : -1;
    }

    test::RenderReportStream stream;
    PlayerTelemetry front;
    PlayerTelemetrySampler sampler;
};

// A library bitmap of 4 x 3 pixels whose pixels are not made yet.
class PendingLibraryBitmap final : public PixelStore {
public:
    bool allocate(int32_t, int32_t, int32_t, const GifColourTable*, bool, bool) override { return false; }
    bool hasBits() const override { return true; }
    void lockBits(int32_t) override { }
    void unlockBits() override { }
    uint8_t* getPixels() override { return nullptr; }
    void freeBits(int32_t) override { }
    int32_t format() const override { return 5; }
    int32_t getWidth() const override { return 4; }
    int32_t getHeight() const override { return 3; }
    int32_t rowBytes() const override { return 16; }
    bool hasAlpha() const override { return false; }
    void setHasAlpha(bool) override { }
    void setFormat(int32_t) override { }
    void setSize(int32_t, int32_t, int32_t) override { }
    void describeMemory(int32_t, uint8_t*, int32_t) override { }
};

class TelemetryApi : public test::PlayerCoreTest {
protected:
    TelemetryApi()
    {
        makeContext(first, firstOrigin, "http://a.example/");
        makeContext(second, secondOrigin, "http://b.example/");
        player.securityContexts().setCurrent(first.get());
        cls = static_cast<TelemetryClass*>(toplevel->apiClass(ClassNumber::Telemetry));
    }
    ~TelemetryApi() override { player.securityContexts().setCurrent(nullptr); }
    void makeContext(std::unique_ptr<SecurityContext>& made, SecurityOrigin& origin, const char* url)
    {
        origin.kind = 2;
        origin.url.set(url);
        made = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, url, 10, 1, false, &origin, &origin);
    }
    mvmplus::FunctionObject* function(test::NativeFunction::Body body)
    {
        return static_cast<mvmplus::FunctionObject*>(mvmplus::atomObject(nativeFunction(std::move(body))));
    }
    Atom integer(int32_t value) { return mvmplus::intAtom(core.get(), value); }
    // The peer's request, processed as the frame tick processes it.
    void request(test::RenderReportStream& stream, const char* method, const int32_t* id)
    {
        test::Bytes bytes = test::encodeRequest(
            method,
            [](Amf3Writer& writer) {
                writer.writeInt(1);
                writer.writeString("a");
            },
            id);
        stream.telemetry.receive(bytes.data(), bytes.size());
        stream.telemetry.processCommands();
    }
    std::vector<test::DecodedRecord> replies(test::RenderReportStream& stream)
    {
        std::vector<test::DecodedRecord> out;
        stream.telemetry.flush();
        for (test::DecodedRecord& record : test::decodeRecords(stream.transport.sent)) {
            if (record.className == ".response")
                out.push_back(std::move(record));
        }
        return out;
    }

    SecurityOrigin firstOrigin, secondOrigin;
    std::unique_ptr<SecurityContext> first, second;
    TelemetryClass* cls = nullptr;
};

TEST_F(TelemetryApi, CustomMetricsNeedTheStartAndAnUnreservedName)
{
    test::RenderReportStream stream(player, false);
    EXPECT_TRUE(native::Telemetry_static_connected_get(cls));
    EXPECT_GT(native::Telemetry_static_spanMarker_get(cls), -1.0);
    size_t before = stream.records("").size();
    native::Telemetry_static_sendMetric(cls, string("x"), integer(1));
    EXPECT_EQ(stream.records("").size(), before) << "nothing before detailed metrics";

    stream.front->startDetailedMetrics(nullptr);
    EXPECT_EQ(errorIdOf(thrownBy([&] { native::Telemetry_static_sendMetric(cls, string(".x"), integer(1)); })), 2004);
    EXPECT_EQ(errorIdOf(thrownBy([&] { native::Telemetry_static_sendMetric(cls, nullptr, integer(1)); })), 2004);
    before = stream.records("").size();
    native::Telemetry_static_sendMetric(cls, string("cpuTemp"), integer(42));
    std::vector<test::DecodedRecord> sent = stream.records("");
    ASSERT_EQ(sent.size(), before + 2);
    EXPECT_EQ(sent[before].className, ".time");
    EXPECT_EQ(sent[before].name(), ".tlm.custom.metric.time");
    EXPECT_EQ(sent[before + 1].className, ".value");
    EXPECT_EQ(sent[before + 1].name(), "cpuTemp");
    EXPECT_EQ(sent[before + 1]["value"].asInt(), 42);

    // A span under the threshold is left out; with a value it goes as a ".spanValue" once it passes.
    // The thresholds are far from what a loaded machine's calls take.
    stream.telemetry.setSpanThreshold(10'000'000);
    double start = native::Telemetry_static_spanMarker_get(cls);
    native::Telemetry_static_sendSpanMetric(cls, string("load"), start, mvmplus::nullObjectAtom);
    stream.telemetry.setSpanThreshold(0);
    native::Telemetry_static_sendSpanMetric(cls, string("load"), 0, stringAtom("v"));
    std::vector<test::DecodedRecord> spans = stream.records("load");
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].className, ".spanValue");
}

// Handlers: one per name, removed only by code of the registering origin; a request reaches the
// handler with its params as one Array and is answered with its result, its Error or -1.
TEST_F(TelemetryApi, APeersCommandReachesItsScriptHandler)
{
    test::RenderReportStream stream(player, true);
    std::vector<std::string> calls;
    Atom thrown = mvmplus::undefinedAtom;
    mvmplus::FunctionObject* handler = function([&](int32_t argc, Atom* argv) -> Atom {
        EXPECT_EQ(argc, 1);
        mvmplus::ArrayObject* args = mvmplus::ArrayObject::asArray(argv[1]);
        EXPECT_NE(args, nullptr);
        if (args)
            calls.push_back(text(args->getUintProperty(0)) + "," + text(args->getUintProperty(1)));
        if (thrown != mvmplus::undefinedAtom)
            core->throwAtom(thrown);
        return integer(3);
    });
    EXPECT_TRUE(native::Telemetry_static_registerCommandHandler(cls, string("go"), handler));
    EXPECT_FALSE(native::Telemetry_static_registerCommandHandler(cls, string("go"), handler));
    EXPECT_FALSE(native::Telemetry_static_registerCommandHandler(cls, string("none"), nullptr));
    EXPECT_EQ(
        errorIdOf(thrownBy([&] { native::Telemetry_static_registerCommandHandler(cls, string(".go"), handler); })),
        2004);

    request(stream, "go", test::idOf(7));
    std::vector<test::DecodedRecord> answers = replies(stream);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]["result"].asInt(), 3);
    EXPECT_TRUE(answers[0]["error"].isNullish());
    EXPECT_EQ(answers[0]["id"].asInt(), 7);
    EXPECT_EQ(calls, std::vector<std::string> { "1,a" });

    mvmplus::ClassClosure* errors = toplevel->builtinClass(mvmplus::kClassError);
    Atom argv[3] = { errors->toAtom(), stringAtom("bad"), integer(1234) };
    thrown = hold(errors->construct(2, argv));
    request(stream, "go", test::idOf(8));
    thrown = stringAtom("x");
    request(stream, "go", test::idOf(9));
    request(stream, "go", nullptr);
    answers = replies(stream);
    ASSERT_EQ(answers.size(), 3u) << "a request without an id gets no answer";
    EXPECT_EQ(answers[1].inner("error")["code"].asInt(), 1234);
    EXPECT_STREQ(answers[1].inner("error")["message"].asText(), "bad");
    EXPECT_EQ(answers[2].inner("error")["code"].asInt(), -1);
    EXPECT_STREQ(answers[2].inner("error")["message"].asText(), "Unknown error");
    EXPECT_EQ(calls.size(), 4u) << "the handler ran for the request without an id too";

    player.securityContexts().setCurrent(second.get());
    EXPECT_FALSE(native::Telemetry_static_unregisterCommandHandler(cls, string("go"))) << "another origin";
    player.securityContexts().setCurrent(first.get());
    EXPECT_TRUE(native::Telemetry_static_unregisterCommandHandler(cls, string("go")));
    EXPECT_TRUE(native::Telemetry_static_unregisterCommandHandler(cls, string("go")));
    request(stream, "go", test::idOf(10));
    answers = replies(stream);
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_STREQ(answers[3].inner("error")["message"].asText(), "Invalid method");
}

// A result whose conversion raises a script error (here the stack guard, on arrays nested far deeper
// than any stack) is answered as the handler's error, and the stream goes on.
TEST_F(TelemetryApi, AResultThatCannotBeConvertedIsAnsweredAsAnError)
{
    test::RenderReportStream stream(player, true);
    mvmplus::ArrayObject* outer = mvmplus::ArrayClass::of(toplevel)->newArrayWithCapacity(1);
    hold(outer->toAtom());
    mvmplus::ArrayObject* inner = outer;
    for (int i = 0; i < 200000; ++i) {
        mvmplus::ArrayObject* next = mvmplus::ArrayClass::of(toplevel)->newArrayWithCapacity(1);
        inner->setUintProperty(0, next->toAtom());
        inner = next;
    }
    mvmplus::FunctionObject* handler = function([&](int32_t, Atom*) -> Atom { return outer->toAtom(); });
    ASSERT_TRUE(native::Telemetry_static_registerCommandHandler(cls, string("deep"), handler));
    request(stream, "deep", test::idOf(11));
    std::vector<test::DecodedRecord> answers = replies(stream);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0]["error"].isNullish());
    std::map<std::string, AmfValue> error = answers[0].inner("error");
    std::string message = error["message"].asText() ? error["message"].asText() : "";
    EXPECT_NE(message.find("1023"), std::string::npos) << message;
    EXPECT_EQ(answers[0]["id"].asInt(), 11);
    stream.telemetry.writeValue(".after", 1);
    bool after = false;
    stream.telemetry.flush();
    for (const test::DecodedRecord& record : test::decodeRecords(stream.transport.sent))
        after = after || record.name() == ".after";
    EXPECT_TRUE(after) << "the stream goes on";
    EXPECT_TRUE(native::Telemetry_static_unregisterCommandHandler(cls, string("deep")));
}

TEST_F(TelemetryApi, BeforeCustomMetricsEveryScriptCommandIsAnInvalidMethod)
{
    test::RenderReportStream stream(player, false);
    int called = 0;
    EXPECT_TRUE(native::Telemetry_static_registerCommandHandler(
        cls, string("go"), function([&](int32_t, Atom*) { return integer(++called); })));
    request(stream, "go", test::idOf(7));
    std::vector<test::DecodedRecord> answers = replies(stream);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].inner("error")["code"].asInt(), -2);
    EXPECT_STREQ(answers[0].inner("error")["message"].asText(), "Invalid method");
    EXPECT_EQ(called, 0);
}

// The VM core's tracer, made for a front whose settings ask for allocation traces: detailed metrics
// start it, a script object made then goes out at the front's update as ".memory.newObject" with
// its class, its stack's id and the stack map, and its free at once as ".memory.deleteObject"; the
// end of the connection stops it.
TEST_F(TelemetryApi, TheCoresTracerReportsTheObjectsScriptsMake)
{
    test::RenderReportStream stream(player, false);
    PlayerTelemetry& front = *stream.front;
    front.setSampler(nullptr, nullptr);
    TelemetryConfig traced;
    traced.scriptObjectAllocationTraces = true;
    PlayerTelemetry tracedFront(stream, stream.telemetry, traced);
    PlayerTelemetrySampler sampler(*core, tracedFront, true);
    ASSERT_NE(sampler.tracer(), nullptr);
    EXPECT_EQ(core->safePointSampler(), &sampler);
    tracedFront.markVmReady();
    tracedFront.startDetailedMetrics(nullptr);
    ASSERT_TRUE(sampler.tracer()->tracesActive());
    tbgc::setAllocationObserver(nullptr);
    tbgc::setAllocationObserver(sampler.tracer());

    mvmplus::ClassClosure* objects = toplevel->builtinClass(mvmplus::kClassObject);
    Atom argv[1] = { objects->toAtom() };
    Atom made = objects->construct(0, argv);
    f.rooted[60] = mvmplus::atomObject(made);
    EXPECT_GE(sampler.tracer()->pendingEvents(), 1u);
    tracedFront.update();
    std::vector<test::DecodedRecord> created = stream.records(".memory.newObject");
    ASSERT_FALSE(created.empty());
    bool named = false;
    for (const test::DecodedRecord& record : created) {
        auto* object = dynamic_cast<AmfDynamicObject*>(record["value"].asObject());
        const AmfValue* type = object ? object->sealedValue("type") : nullptr;
        named = named || (type && type->asText() && std::string(type->asText()) == "[object Object]");
    }
    EXPECT_TRUE(named);
    tracedFront.onTransportClosed();
    EXPECT_FALSE(sampler.tracer()->tracesActive());
    tbgc::setAllocationObserver(nullptr);
    f.rooted[60] = nullptr;
}

// Strings and namespaces have no vtable: the core's tracer types them by their tag ("[class String]",
// "[class Namespace]") with their own size reports, and a collection sends the pending creations
// first, while the objects still exist.
TEST_F(TelemetryApi, TheCoresTracerTypesStringsAndFlushesBeforeACollection)
{
    TracedFront traced(player, *core);
    mvmplus::String* text = core->newStringLatin1("a string the tracer sees", 24);
    f.rooted[60] = text;
    mvmplus::Namespace* space = core->newNamespace(text, 0);
    f.rooted[61] = space;
    ASSERT_GE(traced.sampler.tracer()->pendingEvents(), 2u);
    core->gc()->collect(false, true);
    EXPECT_EQ(traced.sampler.tracer()->pendingEvents(), 0u) << "flushed as the collection began";
    int32_t textSize = -1, spaceSize = -1;
    bool anyString = false;
    for (const test::DecodedRecord& record : traced.stream.records(".memory.newObject")) {
        auto* fields = dynamic_cast<AmfDynamicObject*>(record["value"].asObject());
        const AmfValue* type = fields ? fields->sealedValue("type") : nullptr;
        ASSERT_TRUE(type && type->asText());
        textSize = std::max(textSize, TracedFront::sizeIn(record, text));
        if (TracedFront::sizeIn(record, space) >= 0) {
            EXPECT_STREQ(type->asText(), "[class Namespace]");
            spaceSize = TracedFront::sizeIn(record, space);
        }
        anyString = anyString || std::string(type->asText()) == "[class String]";
    }
    EXPECT_EQ(textSize, static_cast<int32_t>(text->bytesUsed()));
    EXPECT_EQ(spaceSize, static_cast<int32_t>(space->bytesUsed()));
    EXPECT_TRUE(anyString);
    traced.front.onTransportClosed();
    f.rooted[60] = f.rooted[61] = nullptr;
}

// A BitmapData's size is its own and its pixels': its creation goes with its pixel bytes, and once its
// creation was sent, freeing its pixels sends its new size at once.
TEST_F(TelemetryApi, TheCoresTracerSizesABitmapDataByItsPixels)
{
    TracedFront traced(player, *core);
    mvmplus::ClassClosure* bitmaps = toplevel->apiClass(ClassNumber::BitmapData);
    Atom argv[3] = { bitmaps->toAtom(), integer(10), integer(10) };
    Atom bitmap = hold(bitmaps->construct(2, argv));
    const void* object = mvmplus::atomObject(bitmap);
    traced.front.update();
    int32_t created = -1;
    for (const test::DecodedRecord& record : traced.stream.records(".memory.newObject"))
        created = std::max(created, TracedFront::sizeIn(record, object));
    EXPECT_GE(created, 400) << "10 x 10 pixels of 4 bytes";
    callMethod(bitmap, "dispose");
    int32_t updated = -1;
    for (const test::DecodedRecord& record : traced.stream.records(".memory.updateObject"))
        updated = std::max(updated, TracedFront::sizeIn(record, object));
    EXPECT_GE(updated, 0) << "sent at once";
    EXPECT_LE(updated, created - 400);
    traced.front.onTransportClosed();
}

// A bitmap whose library pixels are not copied yet counts the pixels it will hold only for the VM
// sampler; the telemetry tracer sizes it without them.
TEST_F(TelemetryApi, APendingBitmapCountsItsFullSizeOnlyForTheVmSampler)
{
    PendingLibraryBitmap library;
    BitmapDataSurface* surface = BitmapDataObject::newPlayerSurface(&player, &library);
    ASSERT_NE(surface, nullptr);
    BitmapDataObject* bitmap = BitmapDataObject::wrapSurface(toplevel, surface);
    surface->release(nullptr);
    ASSERT_NE(bitmap, nullptr);
    Atom held = hold(bitmap->toAtom());
    ASSERT_EQ(surface->accountedBytes(), 0) << "no pixels of its own yet";
    tbgc::setAllocationObserver(nullptr);
    uint64_t plain = bitmap->bytesUsed();
    {
        TracedFront traced(player, *core);
        EXPECT_EQ(bitmap->bytesUsed(), plain) << "the telemetry tracer";
        traced.front.onTransportClosed();
    }
    tbgc::setAllocationObserver(nullptr);
    core->createSampler();
    EXPECT_EQ(bitmap->bytesUsed(), plain + 4 * 3 * 4) << "the VM sampler";
    tbgc::setAllocationObserver(nullptr);
    (void)held;
}

TEST_F(TelemetryApi, AnInstanceIsAnEventDispatcher)
{
    Atom telemetry = hold(construct(ClassNumber::Telemetry));
    auto* dispatcher = dynamic_cast<TelemetryObject*>(mvmplus::atomObject(telemetry));
    ASSERT_NE(dispatcher, nullptr);
    int heard = 0;
    Atom listener = nativeFunction([&](int32_t, Atom*) {
        ++heard;
        return mvmplus::undefinedAtom;
    });
    dispatcher->addEventListener(string("ping"), mvmplus::atomObject(listener), false, 0, false);
    EXPECT_FALSE(dispatcher->dispatchSimpleEvent(string("ping"), false, false)) << "nobody prevented it";
    EXPECT_EQ(heard, 1);
}

} // namespace
} // namespace tapestry
