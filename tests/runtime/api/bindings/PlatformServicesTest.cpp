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
#include "runtime/api/natives/PlayerCaptureDevices.h"
#include "runtime/media/Microphone.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/services/ScreenServices.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace ids = mvmplus::api::ClassNumber;

class PlatformServices : public test::PlayerCoreTest {
protected:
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
    ~Microphones() override { player.installPlatformFactory(nullptr); }
    Atom microphoneAt(int32_t index)
    {
        return hold(callStatic(ids::Microphone, "getMicrophone", { mvmplus::intAtom(core.get(), index) }));
    }
    MicrophoneInstanceManager& microphones() { return *player.captureDevices().microphones(); }
};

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
