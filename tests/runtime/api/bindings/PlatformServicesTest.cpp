// The platform's small services as script sees them on this device: drag and drop is inert but
// still checks its required arguments, the microphone lookups find no microphone without the
// player's microphones and forward their settings with them, and the screens are the installed
// provider's.

#include "generated/api/ApiLibrary/Ids/Microphone.h"
#include "generated/api/ApiLibrary/Ids/NativeDragManager.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Screen.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/ClassicMicrophoneBinding.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/MicrophoneClass.h"
#include "runtime/api/natives/PlayerCaptureDevices.h"
#include "runtime/api/natives/ScriptValueBridge.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/media/Microphone.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/player/SettingsManager.h"
#include "runtime/services/ScreenServices.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/classic/NativeCallHarness.h"
#include "tests/runtime/player/GlobalsTestSupport.h"

#include <cstring>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace ids = mvmplus::api::ClassNumber;

class PlatformServices : public test::PlayerCoreTest {
protected:
    PlatformServices() = default;
    explicit PlatformServices(CTGlobals& globals)
        : PlayerCoreTest(globals)
    {
    }
    Atom classAtom(uint32_t number) { return toplevel->apiClass(number)->toAtom(); }
};

TEST_F(PlatformServices, DragAndDropIsInertButChecksRequiredArguments)
{
    Atom drag = classAtom(ids::NativeDragManager);
    EXPECT_EQ(get(drag, "isSupported"), mvmplus::falseAtom);
    EXPECT_EQ(get(drag, "isDragging"), mvmplus::falseAtom);
    EXPECT_TRUE(mvmplus::atomIsNull(get(drag, "dragInitiator")));
    toplevel->setPublicProperty(drag, "dropAction", stringAtom("copy"));
    EXPECT_EQ(text(get(drag, "dropAction")), "none");

    mvmplus::Exception* thrown
        = thrownBy([&] { callStatic(ids::NativeDragManager, "acceptDragDrop", { mvmplus::nullObjectAtom }); });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullParameter);
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));

    thrown = thrownBy([&] {
        callStatic(ids::NativeDragManager, "doDrag", { mvmplus::nullObjectAtom, mvmplus::nullObjectAtom });
    });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullParameter);
}

TEST_F(PlatformServices, MicrophoneLookupsFindNoMicrophone)
{
    Atom microphone = classAtom(ids::Microphone);
    EXPECT_EQ(get(microphone, "isSupported"), mvmplus::trueAtom);
    Atom names = get(microphone, "names");
    ASSERT_TRUE(mvmplus::atomIsObject(names));
    EXPECT_EQ(number(names, "length"), 0);
    EXPECT_TRUE(mvmplus::atomIsNull(callStatic(ids::Microphone, "getMicrophone", {})));
    for (int32_t version : { 54, 55 }) {
        player.setApiVersion(version);
        EXPECT_TRUE(mvmplus::atomIsNull(callStatic(ids::Microphone, "getEnhancedMicrophone", {}))) << version;
    }
}

// What a listener heard, one line per event: its type and the field that tells it apart.
std::vector<std::string>* s_microphoneEvents = nullptr;
// The player's contexts: a line starts with the URL of the context the listener runs in, if any.
SecurityContextTable* s_microphoneContexts = nullptr;

class EventJournal final : public mvmplus::FunctionObject {
public:
    explicit EventJournal(mvmplus::VTable* functionVTable)
        : FunctionObject(functionVTable, nullptr)
    {
    }
    Atom call(int32_t, Atom* argv) override
    {
        mvmplus::Toplevel* top = toplevel();
        auto field = [&](mvmplus::Atom object, const char* name) {
            mvmplus::Utf8StringBuffer bytes(mvmplus::atomToString(top->core(), top->getPublicProperty(object, name)));
            return std::string(bytes.data(), static_cast<size_t>(bytes.length()));
        };
        std::string type = field(argv[1], "type");
        std::string line = type;
        if (s_microphoneContexts && s_microphoneContexts->current() && s_microphoneContexts->current()->getFinalUrl())
            line = std::string(s_microphoneContexts->current()->getFinalUrl()) + " " + line;
        if (type == "activity") {
            line += " " + field(argv[1], "activating");
        } else if (type == "status") {
            line += " " + field(argv[1], "code") + " " + field(argv[1], "level");
        } else if (type == "sampleData") {
            line += " " + field(argv[1], "position");
            Atom data = top->getPublicProperty(argv[1], "data");
            line += " " + field(data, "length");
            // The floats in the array's (big-endian) byte order, from its start.
            auto* bytes = static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(data));
            const uint8_t* at = bytes->buffer().data();
            for (uint32_t i = 0; i + 4 <= bytes->buffer().length(); i += 4) {
                uint32_t word
                    = uint32_t(at[i]) << 24 | uint32_t(at[i + 1]) << 16 | uint32_t(at[i + 2]) << 8 | at[i + 3];
                float value;
                std::memcpy(&value, &word, 4);
                line += " " + std::to_string(value).substr(0, 5);
            }
        }
        s_microphoneEvents->push_back(line);
        return mvmplus::undefinedAtom;
    }
};

class TwoMicrophones final : public MicrophoneManager {
public:
    int32_t defaultIndex() override { return 0; }
    std::string deviceName(int32_t index) override { return index == 0 ? "first" : "second"; }
    int32_t deviceCount() override { return 2; }
};

// The player's platform factory gives it the two microphones.
class TwoMicrophoneFactory final : public PlayerPlatformFactory {
public:
    std::unique_ptr<CaptureDeviceService> createCaptureDevices(CorePlayer* player) override
    {
        return std::make_unique<PlayerCaptureDevices>(player, std::make_shared<TwoMicrophones>());
    }
};

class Microphones : public PlatformServices {
protected:
    Microphones() { player.installPlatformFactory(std::make_unique<TwoMicrophoneFactory>()); }
    explicit Microphones(CTGlobals& globals)
        : PlatformServices(globals)
    {
        player.installPlatformFactory(std::make_unique<TwoMicrophoneFactory>());
    }
    ~Microphones() override { player.installPlatformFactory(nullptr); }
    Atom microphoneAt(int32_t index)
    {
        return hold(callStatic(ids::Microphone, "getMicrophone", { mvmplus::intAtom(core.get(), index) }));
    }
    // The journal listens to the microphone for the event type.
    void listen(Atom microphone, const char* type)
    {
        if (!journal) {
            mvmplus::VTable* vtable = toplevel->builtinClass(mvmplus::kClassFunction)->ivtable();
            size_t size = std::max<size_t>(sizeof(EventJournal), vtable->traits()->totalSize());
            journal = ::new (mvmplus::BaseObject::allocate(core->gc(), size)) EventJournal(vtable);
            hold(journal->toAtom());
            s_microphoneEvents = &heard;
            s_microphoneContexts = &player.securityContexts();
        }
        EventDispatcherObject::fromAtom(microphone)
            ->addEventListener(core->internConstantString(type), journal, false, 0, false);
    }
    void unlisten(Atom microphone, const char* type)
    {
        EventDispatcherObject::fromAtom(microphone)
            ->removeEventListener(core->internConstantString(type), journal, false);
    }
    MicrophoneInstanceManager& microphones() { return *player.captureDevices().microphones(); }
    // The player's tick of its capture devices.
    void tickDevices() { player.captureDevices().tick(); }
    EventJournal* journal = nullptr;
    std::vector<std::string> heard;
};

TEST_F(Microphones, AMicrophoneReachesTheOlderModelAsItsPeer)
{
    ClassicPlayer& classic = *player.classicPlayer();
    Atom mic = microphoneAt(1);
    auto* object = static_cast<MicrophoneObject*>(mvmplus::atomObject(mic));
    ASSERT_NE(object->instance(), nullptr);
    ScriptAtom converted;
    mvmplus::vmAtomToScriptAtom(&converted, classic, toplevel, mic, nullptr);
    ScriptObject* peer = objectOf(converted.unboxed());
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->kind(), ScriptObject::kMicrophone);
    // The older model finds the same instance through it, and a second conversion gives it again.
    EXPECT_EQ(findByAtom(microphones(), converted), object->instance());
    ScriptAtom again;
    mvmplus::vmAtomToScriptAtom(&again, classic, toplevel, mic, nullptr);
    EXPECT_EQ(objectOf(again.unboxed()), peer);
    // The events stay with the platform object, also the older model's unknown codec.
    EXPECT_EQ(object->instance()->target(), static_cast<MicrophoneEventTarget*>(object));
    listen(mic, "error");
    test::NativeCallHarness harness(classic);
    ScriptAtom codec = tapestry::stringAtom(classic, "mp3");
    // Older-model code runs with a movie's security context.
    makeRemoteContext();
    harness.call(2104, 4, peer, { codec });
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].substr(heard[0].size() - 6), " error") << heard[0];
    EXPECT_EQ(text(get(mic, "codec")), "nellymoser");
    // An object bound to nothing converts as any other object: a wrapper of itself.
    Atom argv[1] = { classAtom(ids::Microphone) };
    Atom unbound = hold(toplevel->apiClass(ids::Microphone)->construct(0, argv));
    ScriptAtom wrapped;
    mvmplus::vmAtomToScriptAtom(&wrapped, classic, toplevel, unbound, nullptr);
    ASSERT_NE(objectOf(wrapped.unboxed()), nullptr);
    EXPECT_EQ(objectOf(wrapped.unboxed())->kind(), ScriptObject::kWrappedObject);
}

TEST_F(Microphones, SettingsAreForwardedToTheDevice)
{
    Atom names = get(classAtom(ids::Microphone), "names");
    EXPECT_EQ(number(names, "length"), 2);
    Atom mic = microphoneAt(0);
    ASSERT_TRUE(mvmplus::atomIsObject(mic));
    EXPECT_EQ(text(get(mic, "name")), "first");
    EXPECT_EQ(number(mic, "index"), 0);
    EXPECT_EQ(number(mic, "rate"), 8);
    EXPECT_EQ(text(get(mic, "codec")), "nellymoser");
    EXPECT_EQ(number(mic, "gain"), 50);
    EXPECT_EQ(number(mic, "activityLevel"), -1);
    struct Case {
        const char* name;
        double value;
        double stored;
    };
    for (Case c : { Case { "rate", 9, 11 }, { "rate", 23, 44 }, { "gain", 150, 100 }, { "gain", 0.0005, 0 },
             { "framesPerPacket", 5, 2 } }) {
        toplevel->setPublicProperty(mic, c.name, mvmplus::numberAtom(core.get(), c.value));
        EXPECT_EQ(number(mic, c.name), c.stored) << c.name << " " << c.value;
    }
    toplevel->setPublicProperty(mic, "codec", stringAtom("SPEEX"));
    EXPECT_EQ(text(get(mic, "codec")), "speex");
    EXPECT_EQ(number(mic, "rate"), 16);
    // An unknown codec keeps the codec and reports the error event (nobody listens: traced).
    toplevel->setPublicProperty(mic, "codec", stringAtom("aac"));
    EXPECT_EQ(text(get(mic, "codec")), "speex");
    bool reported = false;
    for (const std::string& line : player.traceLines)
        reported = reported || line.find("The codec string was unknown.") != std::string::npos;
    EXPECT_TRUE(reported);
    EXPECT_EQ(errorIdOf(thrownBy([&] { toplevel->setPublicProperty(mic, "codec", mvmplus::nullStringAtom); })),
        mvmplus::kErrorNullParameter);
    callMethod(mic, "setSilenceLevel", { mvmplus::intAtom(core.get(), 50) });
    EXPECT_EQ(number(mic, "silenceLevel"), 50);
    EXPECT_EQ(number(mic, "silenceTimeout"), 2000);
    callMethod(mic, "setUseEchoSuppression", { mvmplus::trueAtom });
    EXPECT_EQ(get(mic, "useEchoSuppression"), mvmplus::trueAtom);
    EXPECT_TRUE(mvmplus::atomIsNull(get(mic, "enhancedOptions")));
    EXPECT_EQ(get(mic, "muted"), mvmplus::falseAtom);
    Atom transform = get(mic, "soundTransform");
    toplevel->setPublicProperty(transform, "volume", mvmplus::numberAtom(core.get(), 0.5));
    toplevel->setPublicProperty(mic, "soundTransform", transform);
    EXPECT_EQ(number(get(mic, "soundTransform"), "volume"), 0.5);
    EXPECT_TRUE(mvmplus::atomIsNull(microphoneAt(2)));
}

TEST_F(Microphones, LoopbackMovesToTheSecondMicrophone)
{
    EXPECT_EQ(errorIdOf(thrownBy([&] { callMethod(microphoneAt(0), "setLoopBack", { mvmplus::trueAtom }); })),
        int32_t(kErrorNoSecurityContext));
    makeRemoteContext();
    Atom first = microphoneAt(0);
    Atom second = microphoneAt(1);
    Atom again = microphoneAt(0);
    EXPECT_NE(first, again); // a new object, bound to the same instance
    ASSERT_EQ(microphones().instances().size(), 2u);
    MicrophoneInstance* a = microphones().instances()[1];
    MicrophoneInstance* b = microphones().instances()[0];
    ASSERT_EQ(a->device().index(), 0);
    callMethod(first, "setLoopBack", { mvmplus::trueAtom });
    EXPECT_EQ(a->outputs(), 1);
    callMethod(second, "setLoopBack", { mvmplus::trueAtom });
    EXPECT_EQ(a->outputs(), 0);
    EXPECT_EQ(b->outputs(), 1);
    callMethod(again, "setLoopBack", { mvmplus::falseAtom }); // not the movie's microphone: nothing
    EXPECT_EQ(b->outputs(), 1);
    callMethod(second, "setLoopBack", { mvmplus::falseAtom });
    EXPECT_EQ(b->outputs(), 0);
}

// Two movies looping back one microphone each have a loopback of their own: one turning it off
// leaves the other's playing.
TEST_F(Microphones, TwoMoviesLoopBackOneMicrophone)
{
    makeRemoteContext();
    Atom mic = microphoneAt(0);
    MicrophoneInstance* instance = microphones().instances()[0];
    callMethod(mic, "setLoopBack", { mvmplus::trueAtom });
    SecurityOrigin otherOrigin;
    otherOrigin.kind = 2;
    otherOrigin.url.set("http://a.example/");
    SecurityContext other(
        &player.securityContexts(), nullptr, "http://a.example/b.mov", 10, 1, false, &otherOrigin, &otherOrigin);
    player.securityContexts().setCurrent(&other);
    callMethod(mic, "setLoopBack", { mvmplus::trueAtom });
    EXPECT_EQ(instance->outputs(), 2);
    callMethod(mic, "setLoopBack", { mvmplus::falseAtom });
    EXPECT_EQ(instance->outputs(), 1) << "the first movie still hears it";
    player.securityContexts().setCurrent(remoteContext.get());
    callMethod(mic, "setLoopBack", { mvmplus::falseAtom });
    EXPECT_EQ(instance->outputs(), 0);
}

// The latest object a lookup gave receives the instance's events on the player's tick: activity,
// the samples of a "sampleData" listener (which counts as a consumer while it listens), and the
// unavailable status of content of version 12 or later, after which the instance is gone.
TEST_F(Microphones, EventsReachTheLatestScriptObject)
{
    Atom first = microphoneAt(0);
    Atom mic = microphoneAt(0);
    ASSERT_EQ(microphones().instances().size(), 1u);
    MicrophoneInstance* instance = microphones().instances()[0];
    EXPECT_EQ(instance->target(),
        static_cast<MicrophoneEventTarget*>(static_cast<MicrophoneObject*>(EventDispatcherObject::fromAtom(mic))));
    listen(first, "activity"); // an earlier object hears nothing
    for (const char* type : { "activity", "status", "sampleData" })
        listen(mic, type);
    EXPECT_EQ(instance->uses(), 1) << "the sampleData listener is a consumer";
    instance->activityChanged = true;
    tickDevices();
    EXPECT_EQ(heard, std::vector<std::string> { "activity false" });

    const int16_t samples[2] = { 16384, -8192 };
    instance->device().offerSampleData(samples, 2, false);
    heard.clear();
    tickDevices();
    EXPECT_EQ(heard, std::vector<std::string> { "sampleData 0 8 0.500 -0.25" });
    unlisten(mic, "sampleData");
    EXPECT_EQ(instance->uses(), 0);

    static_cast<MicrophoneObject*>(EventDispatcherObject::fromAtom(mic))->contentVersion = 12;
    heard.clear();
    instance->revoke();
    tickDevices();
    EXPECT_EQ(heard, std::vector<std::string> { "status Microphone.Unavailable status" });
    EXPECT_TRUE(microphones().instances().empty());
    EXPECT_EQ(number(mic, "gain"), 0) << "bound to nothing now";
}

// The activity and unavailable events run as the code that made the object, whatever runs when
// the tick comes.
TEST_F(Microphones, EventsRunAsTheCodeThatMadeTheObject)
{
    makeRemoteContext();
    Atom mic = microphoneAt(0);
    listen(mic, "activity");
    player.securityContexts().setCurrent(nullptr);
    microphones().instances()[0]->activityChanged = true;
    tickDevices();
    EXPECT_EQ(heard, std::vector<std::string> { "http://a.example/a.mov activity false" });
    EXPECT_EQ(player.securityContexts().current(), nullptr) << "and the tick's own context after";
}

// A later lookup reuses an instance only for code whose context may access the one it was obtained
// under; other code gets an instance of its own.
TEST_F(Microphones, AnInstanceIsReusedOnlyWhereItsContextMayBeAccessed)
{
    makeRemoteContext();
    microphoneAt(0);
    microphoneAt(0);
    EXPECT_EQ(microphones().instances().size(), 1u);
    SecurityOrigin otherOrigin;
    otherOrigin.kind = 2;
    otherOrigin.url.set("http://b.example/");
    SecurityContext other(
        &player.securityContexts(), nullptr, "http://b.example/b.mov", 10, 1, false, &otherOrigin, &otherOrigin);
    player.securityContexts().setCurrent(&other);
    microphoneAt(0);
    EXPECT_EQ(microphones().instances().size(), 2u) << "another site's code gets its own";
    microphoneAt(0);
    EXPECT_EQ(microphones().instances().size(), 2u);
    player.securityContexts().setCurrent(remoteContext.get());
    microphoneAt(0);
    EXPECT_EQ(microphones().instances().size(), 2u);
}

class MicrophonesUnderAdministratorSettings : public StartedGlobals, public Microphones {
protected:
    MicrophonesUnderAdministratorSettings()
        : StartedGlobals("microphone")
        , Microphones(*CTGlobals::instance())
    {
    }
    RuntimeSettings& settings() { return CTGlobals::instance()->settings(); }
};

// With camera and microphone disabled by the administrator, remote code's microphone is muted:
// its activity is -1 and nothing it attaches starts the capture. Code of a domain the settings
// keep enabled, and the application's own code, capture as before. The player's settings give the
// device's gain, echo suppression and the default microphone.
TEST_F(MicrophonesUnderAdministratorSettings, CaptureWaitsForThePrivacyAnswer)
{
    settings().avHardwareDisable = true;
    makeRemoteContext();
    Atom mic = microphoneAt(0);
    EXPECT_EQ(get(mic, "muted"), mvmplus::trueAtom);
    EXPECT_EQ(number(mic, "activityLevel"), -1);
    callMethod(mic, "setLoopBack", { mvmplus::trueAtom });
    listen(mic, "sampleData");
    MicrophoneInstance* refused = microphones().instances()[0];
    EXPECT_EQ(refused->uses(), 0) << "no consumer counts";
    EXPECT_FALSE(refused->device().thread().isRunning());

    settings().avHardwareEnabledDomains.push_back("A.example");
    Atom kept = microphoneAt(1);
    EXPECT_EQ(get(kept, "muted"), mvmplus::falseAtom);
    remoteOrigin.kind = kSandboxApplication;
    remoteOrigin.isApplication = true;
    settings().avHardwareEnabledDomains.clear();
    Atom own = microphoneAt(-1);
    EXPECT_EQ(get(own, "muted"), mvmplus::falseAtom);
    callMethod(mic, "setLoopBack", { mvmplus::falseAtom });
}

// A stream that takes whatever the microphone sends.
class AnyStream final : public MicrophoneStreamSink {
public:
    bool isPublishing() override { return true; }
    uint32_t streamId() override { return 1; }
    void sendAudio(MicrophoneMessage&&, int32_t) override { }
};

// The older model's lookups ask the same privacy question: refused, the microphone it attaches
// never captures.
TEST_F(MicrophonesUnderAdministratorSettings, AnOlderModelMicrophoneWaitsForThePrivacyAnswerToo)
{
    settings().avHardwareDisable = true;
    makeRemoteContext();
    test::NativeCallHarness harness(*player.classicPlayer());
    ScriptObject* mic = objectOf(harness.call(2104, 200, nullptr).unboxed());
    ASSERT_NE(mic, nullptr);
    MicrophoneInstance* refused = findByAtom(microphones(), objectAtom(mic));
    ASSERT_NE(refused, nullptr);
    EXPECT_TRUE(refused->privacyRefused());
    AnyStream stream;
    refused->attachStream(&stream);
    EXPECT_EQ(refused->uses(), 0);
    EXPECT_FALSE(refused->device().thread().isRunning());
    refused->detachStream(&stream);
}

TEST_F(Microphones, LookupsReadThePlayersSettings)
{
    player.settingsManager().setNumber("gain", 100);
    player.settingsManager().setBool("echosuppression", true);
    player.settingsManager().setString("defaultmicrophone", "second");
    Atom mic = microphoneAt(-1);
    EXPECT_EQ(number(mic, "index"), 1);
    EXPECT_EQ(text(get(mic, "name")), "second");
    EXPECT_EQ(number(mic, "gain"), 100);
    EXPECT_EQ(get(mic, "useEchoSuppression"), mvmplus::trueAtom);
}

// A phone's one screen of 640 x 1136 pixels whose visible part starts below a 40-pixel bar.
class OneScreen final : public ScreenServices {
public:
    std::vector<ScreenDescription> screens() override { return { screen }; }
    std::optional<ScreenDescription> mainScreen() override { return screen; }
    std::vector<ScreenDescription> screensInRect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) override
    {
        asked.push_back({ xmin, xmax, ymin, ymax });
        bool meets = xmin < 640 && xmax > 0 && ymin < 1136 && ymax > 0;
        return meets ? std::vector<ScreenDescription> { screen } : std::vector<ScreenDescription> {};
    }
    ScreenDescription screen { { 0, 640, 0, 1136 }, { 0, 640, 40, 1136 }, 32 };
    std::vector<ScreenDescription::Box> asked;
};

TEST_F(PlatformServices, ScreensComeFromTheInstalledProvider)
{
    OneScreen provider;
    player.platformServices().screens = &provider;
    Atom screen = classAtom(ids::Screen);
    // Remote code does not hold the "screen" privilege; the application's own code does.
    makeRemoteContext();
    mvmplus::Exception* refused = thrownBy([&] { get(screen, "screens"); });
    EXPECT_TRUE(isBuiltinError(refused, mvmplus::kClassSecurityError));
    remoteOrigin.kind = kSandboxApplication;
    remoteOrigin.isApplication = true;
    Atom list = get(screen, "screens");
    ASSERT_EQ(number(list, "length"), 1);
    Atom first = get(list, "0");
    Atom bounds = get(first, "bounds");
    EXPECT_EQ(number(bounds, "width"), 640);
    EXPECT_EQ(number(bounds, "height"), 1136);
    EXPECT_EQ(number(get(first, "visibleBounds"), "y"), 40);
    EXPECT_EQ(number(first, "colorDepth"), 32);
    EXPECT_EQ(number(get(get(screen, "mainScreen"), "bounds"), "width"), 640);

    Atom outside = construct(mvmplus::api::ClassNumber::Rectangle,
        { mvmplus::numberAtom(core.get(), 700.5), mvmplus::numberAtom(core.get(), 1.5), mvmplus::integerAtom(10),
            mvmplus::integerAtom(10) });
    EXPECT_EQ(number(callStatic(ids::Screen, "getScreensForRectangle", { outside }), "length"), 0);
    ASSERT_EQ(provider.asked.size(), 1u);
    EXPECT_EQ(provider.asked[0], (ScreenDescription::Box { 700, 710, 2, 12 })) << "nearest integers, halves to even";
    Atom inside = construct(mvmplus::api::ClassNumber::Rectangle,
        { mvmplus::integerAtom(10), mvmplus::integerAtom(10), mvmplus::integerAtom(10), mvmplus::integerAtom(10) });
    EXPECT_EQ(number(callStatic(ids::Screen, "getScreensForRectangle", { inside }), "length"), 1);
    // Script code cannot make a screen.
    EXPECT_EQ(errorIdOf(thrownBy([&] { construct(ids::Screen); })), mvmplus::kErrorClassCannotBeInstantiated);
    player.platformServices().screens = nullptr;
    EXPECT_EQ(number(get(screen, "screens"), "length"), 0);
    EXPECT_TRUE(mvmplus::atomIsNull(get(screen, "mainScreen")));
}

} // namespace
} // namespace tapestry
