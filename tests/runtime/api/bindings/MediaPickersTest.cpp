// lumen.media::CameraUI and lumen.media::CameraRoll over a scripted host: the camera interface's
// answers (a picture, a recording, a cancel, busy, unavailable) and the photo picker's become
// events after the call; saved bitmaps become owner-only PNG files in the data root's picture folder.
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/CameraRoll.h"
#include "generated/api/ApiLibrary/Ids/CameraRollBrowseOptions.h"
#include "generated/api/ApiLibrary/Ids/CameraUI.h"
#include "generated/api/ApiLibrary/Ids/MediaEvent.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/MediaPickerObjects.h"
#include "runtime/api/natives/MediaPromiseObjects.h"
#include "runtime/api/natives/TimerObject.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/player/IntervalMgr.h"
#include "runtime/player/PlayerPlatformFactory.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/support/GoldenImage.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace ids = mvmplus::api::ClassNumber;

// The host of the test: its camera interface and photo picker hand each request's client to the
// test, which answers when it likes.
class ScriptedPickers final : public MediaPickerService {
public:
    bool hasCamera() override { return camera; }
    void browseForImage(std::shared_ptr<MediaPickerClient> client, const PickerPopover& popover) override
    {
        // Browses are recorded here and camera launches in the launched list, while both add to
        // pending, so an index into one list need not fit another.
        popovers.push_back(popover);
        pending.push_back(std::move(client));
    }
    void launchCamera(const std::string& mediaType, std::shared_ptr<MediaPickerClient> client) override
    {
        launched.push_back(mediaType);
        pending.push_back(std::move(client));
    }
    bool camera = true;
    std::vector<std::string> launched;
    std::vector<PickerPopover> popovers;
    // Clients are never taken out, even once answered, so an index is the request's place in the
    // order of arrival. A request refused before it reaches the host leaves no entry.
    std::vector<std::shared_ptr<MediaPickerClient>> pending;
};

// Installed in the player, this is the way a script's launch or browse reaches the scripted host.
class PickerFactory final : public PlayerPlatformFactory {
public:
    explicit PickerFactory(ScriptedPickers* pickers)
        : m_pickers(pickers)
    {
    }
    MediaPickerService* mediaPickers() override { return m_pickers; }

private:
    // Borrowed from the fixture, whose destructor body uninstalls the factory before the member it
    // points to is destroyed.
    ScriptedPickers* m_pickers;
};

PickedPicture redPicture()
{
    PickedPicture picture;
    picture.width = 40;
    picture.height = 30;
    // The 4800 bytes start as zero, so setting bytes 2 and 3 of each pixel leaves bytes 0 and 1 at
    // zero: full red, opaque, in blue, green, red, alpha order.
    picture.pixels.resize(40 * 30 * 4);
    for (size_t i = 0; i < picture.pixels.size(); i += 4) {
        picture.pixels[i + 2] = 0xFF;
        picture.pixels[i + 3] = 0xFF;
    }
    return picture;
}

// Every test here runs as application content, with the scripted host installed and a data root of
// its own. Listeners turn events into lines of text, so a test can compare the whole sequence it
// heard and notice an extra event as well as a missing one.
class MediaPickers : public test::PlayerCoreTest {
protected:
    // With a debugger, errors carry their messages.
    MediaPickers()
        : PlayerCoreTest(true)
    {
        player.installPlatformFactory(std::make_unique<PickerFactory>(&pickers));
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        root = std::filesystem::temp_directory_path() / ("tapestry-pickers-" + std::to_string(::getpid()));
        previousDataRoot = dataRoot();
        setDataRoot(root.string());
        // The application sandbox is what lets the tests construct the picker classes; the last
        // test swaps in a remote context to see them refused.
        origin.kind = kSandboxApplication;
        origin.url.set("app:/main.mov");
        context = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "app:/main.mov", 13, 1, false, &origin, &origin);
        player.securityContexts().setCurrent(context.get());
    }
    ~MediaPickers() override
    {
        // The player and the data root outlive this body, so both are put back here. The current
        // context is cleared first, because the context member is destroyed right after the body
        // ends.
        player.securityContexts().setCurrent(nullptr);
        player.installPlatformFactory(nullptr);
        setDataRoot(previousDataRoot);
        // Tests expect numbering to start at IMG_0001, which needs a picture folder without files
        // from an earlier test.
        std::filesystem::remove_all(root);
    }
    // Each event on the target: its type, then for errors " ID text", for media events the promise.
    void listen(Atom target)
    {
        for (const char* type : { "complete", "select", "cancel", "error" }) {
            // The event is the listener's first argument, at argv[1]. Lines from every target go
            // into the same list, so a test listening to two objects sees their events in one
            // order.
            Atom listener = nativeFunction([this](int32_t, Atom* argv) {
                Atom event = argv[1];
                std::string line = text(get(event, "type"));
                if (line == "error")
                    line += " " + std::to_string(int32_t(number(event, "errorID"))) + " " + text(get(event, "text"));
                if (line == "complete" || line == "select") {
                    // A finished save also sends "complete", so the event's class is checked
                    // before its data is read as a promise.
                    if (toplevel->apiClass(ids::MediaEvent)->isInstance(event))
                        promises.push_back(hold(get(event, "data")));
                }
                heard.push_back(line);
                return mvmplus::undefinedAtom;
            });
            EventDispatcherObject::fromAtom(target)->addEventListener(core->internConstantString(type),
                static_cast<mvmplus::FunctionObject*>(mvmplus::atomObject(listener)), false, 0, false);
        }
    }
    // Several passes give a message that is queued while another is being handled a later pass to
    // be delivered in.
    void drain()
    {
        for (int i = 0; i < 5; ++i)
            player.drainAsyncMessages(10);
    }

    ScriptedPickers pickers;
    std::filesystem::path root;
    std::string previousDataRoot;
    // The context is given pointers to this origin. Declared before the context, it is destroyed
    // after it.
    SecurityOrigin origin;
    std::unique_ptr<SecurityContext> context;
    std::vector<std::string> heard;
    // One entry for each media event, in order. Clearing the heard lines does not clear these, so
    // the indexes keep counting through a test.
    std::vector<Atom> promises;
};

TEST_F(MediaPickers, TheCameraInterfaceLaunchesOnceAtATimeAndReportsItsOutcome)
{
    Atom ui = hold(construct(ids::CameraUI));
    listen(ui);
    EXPECT_EQ(get(toplevel->apiClass(ids::CameraUI)->toAtom(), "isSupported"), mvmplus::trueAtom);
    // Only "image" and "video", letter case counting.
    mvmplus::Exception* thrown = thrownBy([&] { callMethod(ui, "launch", { stringAtom("Image") }); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorInvalidParameter);
    // The bad type is refused before the host is asked, and the refusal is a thrown error rather
    // than an event.
    EXPECT_TRUE(pickers.launched.empty());

    callMethod(ui, "launch", { stringAtom("image") });
    ASSERT_EQ(pickers.launched, std::vector<std::string> { "image" });
    // A second launch while the first shows, from any CameraUI.
    Atom other = hold(construct(ids::CameraUI));
    listen(other);
    callMethod(other, "launch", { stringAtom("video") });
    // Nothing has been drained yet, so the busy error was sent during the call itself, unlike the
    // outcomes below. Both objects are listened to, so a single line also shows that just one of
    // them reported.
    EXPECT_EQ(heard, std::vector<std::string> { "error 2041 busy" });
    heard.clear();

    // Cancelling gives one "cancel", after which a new launch goes ahead at once.
    pickers.pending[0]->pickCancelled();
    // The second answer to the same request must change nothing; if it were passed on, two
    // "cancel" lines would be heard.
    pickers.pending[0]->pickCancelled();
    drain();
    EXPECT_EQ(heard, std::vector<std::string> { "cancel" });
    heard.clear();
    callMethod(ui, "launch", { stringAtom("image") });
    // Two, not three: the first launch and this one. The busy launch never reached the host.
    ASSERT_EQ(pickers.pending.size(), 2u);

    // A picture: "complete" with a promise of media type "image" whose stream must be opened first.
    pickers.pending[1]->pickedPicture(redPicture());
    drain();
    ASSERT_EQ(heard, std::vector<std::string> { "complete" });
    Atom promise = promises.at(0);
    EXPECT_EQ(text(get(promise, "mediaType")), "image");
    EXPECT_TRUE(mvmplus::atomIsNull(get(promise, "file")));
    auto* stream = static_cast<MediaPromiseObject*>(mvmplus::atomObject(promise))->mediaStream();
    ASSERT_NE(stream, nullptr);
    // The promise hands out its stream unopened, so even asking for the bytes available throws.
    thrown = thrownBy([&] { get(stream->toAtom(), "bytesAvailable"); });
    EXPECT_EQ(errorIdOf(thrown), kErrorUrlStreamNotOpen);
    heard.clear();

    // A recording: its file name is the promise's relative path and its URL the URI.
    callMethod(ui, "launch", { stringAtom("video") });
    EXPECT_EQ(pickers.launched.back(), "video");
    // The third request to reach the host, hence index 2; its promise is the second one, since the
    // cancelled launch made none.
    pickers.pending[2]->pickedFile("file:///data/Documents/CameraRoll/VID_0001.flv", "video", "VID_0001.flv");
    drain();
    ASSERT_EQ(heard, std::vector<std::string> { "complete" });
    auto* recording = static_cast<MediaPromiseObject*>(mvmplus::atomObject(promises.at(1)));
    EXPECT_EQ(text(mvmplus::stringAtom(recording->relativePath())), "VID_0001.flv");
    EXPECT_EQ(text(mvmplus::stringAtom(recording->uri())), "file:///data/Documents/CameraRoll/VID_0001.flv");
    EXPECT_EQ(text(get(promises.at(1), "mediaType")), "video");
}

// Without a camera interface the error comes from a 20 ms timer: calls close together give one.
TEST_F(MediaPickers, UnavailabilityIsReportedOnceForCallsCloseTogether)
{
    pickers.camera = false;
    Atom ui = hold(construct(ids::CameraUI));
    listen(ui);
    EXPECT_EQ(get(toplevel->apiClass(ids::CameraUI)->toAtom(), "isSupported"), mvmplus::falseAtom);
    // Both calls must share one timer: a timer for each would give two errors.
    callMethod(ui, "launch", { stringAtom("image") });
    callMethod(ui, "launch", { stringAtom("image") });
    EXPECT_TRUE(heard.empty()) << "not during the call";
    auto* self = static_cast<CameraUIObject*>(mvmplus::atomObject(ui));
    ASSERT_NE(self->m_slots.errorTimer, nullptr);
    EXPECT_EQ(self->m_slots.errorTimer->scriptTimer()->interval(), 20);
    // Firing the timer by hand spares the test a real wait, and shows that the error comes from
    // this timer.
    self->m_slots.errorTimer->scriptTimer()->fire();
    EXPECT_EQ(heard, std::vector<std::string> { "error 2014 unavailable" });
    EXPECT_FALSE(self->m_slots.errorTimer->isRunning()) << "it fires once";
    EXPECT_TRUE(pickers.launched.empty());
}

TEST_F(MediaPickers, ASavedBitmapIsAnOwnerOnlyPngInThePictureFolder)
{
    Atom roll = hold(construct(ids::CameraRoll));
    listen(roll);
    // The bitmap is made without transparency, so its pixels read back with alpha 0xff; the
    // comparison below counts on that.
    Atom bitmap = hold(construct(ids::BitmapData,
        { mvmplus::integerAtom(8), mvmplus::integerAtom(6), mvmplus::falseAtom,
            mvmplus::numberAtom(core.get(), 0xff336699) }));
    auto* surface = static_cast<BitmapDataObject*>(mvmplus::atomObject(bitmap))->surface();
    // A single odd pixel off the diagonal shows up rows and columns that were swapped or flipped,
    // which an even fill would hide.
    surface->setPixel32(2, 3, 0xffff0000);
    callMethod(roll, "addBitmapData", { bitmap });
    EXPECT_TRUE(heard.empty()) << "the result comes after the call";
    drain();
    EXPECT_EQ(heard, std::vector<std::string> { "complete" });
    const std::filesystem::path saved = root / "Documents" / "CameraRoll" / "IMG_0001.png";
    ASSERT_TRUE(std::filesystem::exists(saved));
    struct stat info { };
    ASSERT_EQ(::stat(saved.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions: read and write for the owner,
    // nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    images::Rgba decoded;
    ASSERT_TRUE(testing::readPngFile(saved, decoded));
    ASSERT_EQ(decoded.width, 8);
    ASSERT_EQ(decoded.height, 6);
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            const uint8_t* at = decoded.pixels.data() + (size_t(y) * 8 + size_t(x)) * 4;
            // The decoded bytes run red, green, blue, so the fill 33 66 99 becomes 0xff336699. The
            // odd pixel at 2, 3 starts at byte (3 * 8 + 2) * 4 = 104 and gives 0xffff0000.
            const uint32_t got = 0xff000000u | uint32_t(at[0]) << 16 | uint32_t(at[1]) << 8 | at[2];
            EXPECT_EQ(got, surface->getPixel32(x, y)) << x << ", " << y;
        }
    }
    // A second save takes the next name; an existing file is never replaced.
    callMethod(roll, "addBitmapData", { bitmap });
    drain();
    EXPECT_TRUE(std::filesystem::exists(root / "Documents" / "CameraRoll" / "IMG_0002.png"));

    // A disposed bitmap: 2015.
    callMethod(bitmap, "dispose");
    // The disposed bitmap is refused by an error thrown from the call, not by an "error" event
    // afterwards.
    mvmplus::Exception* thrown = thrownBy([&] { callMethod(roll, "addBitmapData", { bitmap }); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    EXPECT_EQ(errorIdOf(thrown), kErrorInvalidBitmapData);
}

// A save first asks how much memory is free: too little for the picture's pixels, or no answer,
// gives the "error" 3004 and writes nothing.
TEST_F(MediaPickers, ASaveWithoutRoomForThePixelsFailsWith3004)
{
    // The probe is a static shared by every CameraRoll in the process, so the system's own is kept
    // here and put back after the cases.
    const CameraRollObject::FreeMemoryProbe system = CameraRollObject::freeMemoryProbe;
    // Statics, because the replacement probe captures nothing and still has to see the values of
    // the current case.
    static uint64_t s_free = 0;
    static bool s_known = true;
    CameraRollObject::freeMemoryProbe = [](uint64_t* bytes) {
        *bytes = s_free;
        return s_known;
    };
    Atom roll = hold(construct(ids::CameraRoll));
    listen(roll);
    Atom bitmap = hold(construct(ids::BitmapData, { mvmplus::integerAtom(8), mvmplus::integerAtom(6) }));
    const auto* pixels = static_cast<BitmapDataObject*>(mvmplus::atomObject(bitmap))->surface()->pixels();
    // The room needed counts whole rows, with any padding: at 32 bytes a row, six rows need 192.
    // The product is taken in 64 bits so that it cannot overflow an int.
    const uint64_t needed = static_cast<uint64_t>(pixels->height()) * static_cast<uint64_t>(pixels->rowBytes());
    const struct {
        uint64_t free;
        bool known;
        // One byte short fails and exactly enough succeeds, so the limit itself is allowed. In the
        // last case the probe reports plenty but returns false, and its answer counts for more
        // than the number.
        bool saved;
    } cases[] = { { needed - 1, true, false }, { needed, true, true }, { 1 << 30, false, false } };
    for (const auto& c : cases) {
        s_free = c.free;
        s_known = c.known;
        heard.clear();
        callMethod(roll, "addBitmapData", { bitmap });
        drain();
        ASSERT_EQ(heard.size(), 1u) << c.free;
        // Searching backwards from position 0 can match at the start alone, so this tests the
        // beginning of the line and leaves the rest of the error's text open.
        EXPECT_EQ(heard[0].rfind(c.saved ? "complete" : "error 3004", 0), 0u) << heard[0];
    }
    CameraRollObject::freeMemoryProbe = system;
    // The one save that succeeds is the second case, and it gets the first name: the failure
    // before it used up no number, and the one after it left no file.
    EXPECT_TRUE(std::filesystem::exists(root / "Documents" / "CameraRoll" / "IMG_0001.png"));
    EXPECT_FALSE(std::filesystem::exists(root / "Documents" / "CameraRoll" / "IMG_0002.png"));
}

TEST_F(MediaPickers, ABrowseSelectsThePickedPictureAsAStreamOrIsCancelled)
{
    Atom roll = hold(construct(ids::CameraRoll));
    listen(roll);
    callMethod(roll, "browseForImage", { mvmplus::nullObjectAtom });
    ASSERT_EQ(pickers.pending.size(), 1u);
    // One browse at a time.
    callMethod(roll, "browseForImage", { mvmplus::nullObjectAtom });
    // As with the camera, the refusal is heard during the call, before any drain.
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard.at(0).rfind("error 2041", 0), 0u) << heard.at(0);
    heard.clear();
    pickers.pending[0]->pickedPicture(redPicture());
    drain();
    ASSERT_EQ(heard, std::vector<std::string> { "select" });
    EXPECT_EQ(text(get(promises.at(0), "mediaType")), "image");
    heard.clear();
    callMethod(roll, "browseForImage", { mvmplus::nullObjectAtom });
    // Index 1 is this browse, because the refused one never reached the host.
    pickers.pending[1]->pickCancelled();
    drain();
    EXPECT_EQ(heard, std::vector<std::string> { "cancel" });

    // Without a picker (no host service), a browse is cancelled.
    heard.clear();
    // With the factory gone the scripted host is out of reach, so this "cancel" comes without any
    // client being answered.
    player.installPlatformFactory(nullptr);
    callMethod(roll, "browseForImage", { mvmplus::nullObjectAtom });
    drain();
    EXPECT_EQ(heard, std::vector<std::string> { "cancel" });
}

TEST_F(MediaPickers, BrowseOptionsRefuseNegativeAndNotANumberSizes)
{
    Atom options = hold(construct(ids::CameraRollBrowseOptions));
    EXPECT_EQ(number(options, "width"), 0);
    // NaN needs a case of its own: it compares false with every number, so a test for "less than
    // zero" would let it through.
    for (double bad : { -1.0, std::nan("") }) {
        mvmplus::Exception* thrown
            = thrownBy([&] { toplevel->setPublicProperty(options, "width", mvmplus::numberAtom(core.get(), bad)); });
        EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorInvalidParameter) << bad;
    }
    // Sizes keep their fraction, while the origin below comes back in whole numbers: an x of 10.4
    // reads as 10.
    toplevel->setPublicProperty(options, "height", mvmplus::numberAtom(core.get(), 240.5));
    EXPECT_EQ(number(options, "height"), 240.5);
    // A rectangle may itself be made with a negative width; it is refused when it is set as the
    // origin.
    Atom negative = hold(construct(ids::Rectangle,
        { mvmplus::integerAtom(0), mvmplus::integerAtom(0), mvmplus::integerAtom(-4), mvmplus::integerAtom(4) }));
    mvmplus::Exception* thrown = thrownBy([&] { toplevel->setPublicProperty(options, "origin", negative); });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorInvalidParameter);
    Atom anchor = hold(construct(ids::Rectangle,
        { mvmplus::numberAtom(core.get(), 10.4), mvmplus::integerAtom(20), mvmplus::integerAtom(30),
            mvmplus::integerAtom(40) }));
    toplevel->setPublicProperty(options, "origin", anchor);
    Atom origin = get(options, "origin");
    EXPECT_EQ(number(origin, "x"), 10);
    EXPECT_EQ(number(origin, "width"), 30);
}

// A browse with options gives the host's picker a tablet's popover: the width held to 320 to 600,
// the height as it is, the origin as its anchor; options of all zeros, or none, the plain browse.
TEST_F(MediaPickers, BrowseOptionsGiveThePickerAPopoverOfAClampedWidthAtTheOrigin)
{
    Atom roll = hold(construct(ids::CameraRoll));
    listen(roll);
    struct Case {
        double width;
        double height;
        std::vector<int32_t> origin; // x, y, width, height; empty: none set
        bool customized;
        // The width the host should see, after holding; zero where the browse stays plain.
        double popoverWidth;
    };
    // 200 is raised to 320, 1000 lowered to 600 and 450 kept. An origin at 5, 6 without a size
    // does not count as an option, but a width of 1 does, and the browse width of 0 then becomes
    // 320.
    const Case cases[] = {
        { 200, 700, { 10, 20, 30, 40 }, true, 320 },
        { 1000, 50, {}, true, 600 },
        { 450, 0, {}, true, 450 },
        { 0, 0, { 5, 6, 0, 0 }, false, 0 },
        { 0, 0, { 5, 6, 1, 0 }, true, 320 },
        { 0, 0, {}, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        Atom options = hold(construct(ids::CameraRollBrowseOptions));
        toplevel->setPublicProperty(options, "width", mvmplus::numberAtom(core.get(), c.width));
        toplevel->setPublicProperty(options, "height", mvmplus::numberAtom(core.get(), c.height));
        // An origin left unset must reach the picker as an anchor of four zeros, which is what the
        // check below expects for an empty list.
        if (!c.origin.empty()) {
            Atom origin = hold(construct(ids::Rectangle,
                { mvmplus::integerAtom(c.origin[0]), mvmplus::integerAtom(c.origin[1]),
                    mvmplus::integerAtom(c.origin[2]), mvmplus::integerAtom(c.origin[3]) }));
            toplevel->setPublicProperty(options, "origin", origin);
        }
        callMethod(roll, "browseForImage", { options });
        ASSERT_FALSE(pickers.popovers.empty());
        const PickerPopover popover = pickers.popovers.back();
        EXPECT_EQ(popover.customized, c.customized);
        EXPECT_EQ(popover.width, c.popoverWidth);
        if (c.customized) {
            EXPECT_EQ(popover.height, c.height) << "the height is not held";
            const std::vector<int32_t> anchor = c.origin.empty() ? std::vector<int32_t> { 0, 0, 0, 0 } : c.origin;
            EXPECT_EQ(
                (std::vector<double> { popover.originX, popover.originY, popover.originWidth, popover.originHeight }),
                (std::vector<double> { double(anchor[0]), double(anchor[1]), double(anchor[2]), double(anchor[3]) }));
        }
        // Each browse has to be answered and its "cancel" delivered before the next case: an open
        // one would make the next call fail as busy, and the last popover would still be the old
        // one.
        pickers.pending.back()->pickCancelled();
        drain();
    }
    callMethod(roll, "browseForImage", { mvmplus::nullObjectAtom });
    EXPECT_FALSE(pickers.popovers.back().customized);
    pickers.pending.back()->pickCancelled();
    drain();
}

// Remote content may not use the pickers.
TEST_F(MediaPickers, OnlyApplicationContentMakesPickers)
{
    makeRemoteContext();
    for (uint32_t cls : { ids::CameraUI, ids::CameraRoll, ids::CameraRollBrowseOptions }) {
        // The constructor itself throws, so remote content gets no object to call launch or browse
        // on; the plain options class is held to the same rule.
        mvmplus::Exception* thrown = thrownBy([&] { construct(cls); });
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassSecurityError)) << cls;
        EXPECT_EQ(errorIdOf(thrown), kErrorApplicationSandboxOnly) << cls;
    }
}

} // namespace
} // namespace tapestry
