// lumen.media::Camera over a player's cameras: two synthetic devices listed by the camera device
// manager, their instances found by getCamera, the settings forwarded and clamped, and the frame the
// instance pulled last copied into a ByteArray, a Vector.<uint> and a BitmapData.

#include "generated/api/ApiLibrary/Camera.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/Camera.h"
#include "generated/api/ApiLibrary/Ids/NetConnection.h"
#include "generated/api/ApiLibrary/Ids/NetStream.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Video.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "platform/host/capture/CameraDeviceManager.h"
#include "platform/host/capture/SyntheticCamera.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/CameraClass.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/NetStreamObject.h"
#include "runtime/api/natives/PlayerCaptureDevices.h"
#include "runtime/api/natives/ScriptValueBridge.h"
#include "runtime/api/natives/StageVideoObject.h"
#include "runtime/api/natives/VideoObject.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/SObject.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/StreamCamera.h"
#include "runtime/player/PlayerPlatformFactory.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/api/bindings/SyntheticCameras.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace ids = mvmplus::api::ClassNumber;

using test::SyntheticCameraFactory;
using test::SyntheticDevices;

// A video display of the test: the camera captures while one is attached.
struct Display final : CameraDisplaySink {
    bool showCameraFrame(const uint8_t*, int32_t, int32_t, const MediaMessage*) override { return ++shown > 0; }
    int shown = 0;
};

class CameraNatives : public test::PlayerCoreTest {
protected:
    CameraNatives()
    {
        player.installPlatformFactory(std::make_unique<SyntheticCameraFactory>(devices.manager));
        makeRemoteContext();
    }
    ~CameraNatives() override
    {
        for (auto& entry : attached)
            entry.first->detachDisplay(entry.second);
        player.installPlatformFactory(nullptr);
    }
    Atom classAtom() { return toplevel->apiClass(ids::Camera)->toAtom(); }
    Atom getCamera(const char* name)
    {
        return hold(callStatic(ids::Camera, "getCamera", { name ? stringAtom(name) : mvmplus::nullStringAtom }));
    }
    static CameraObject* objectOf(Atom camera) { return static_cast<CameraObject*>(mvmplus::atomObject(camera)); }
    // Attaches a display and lets the instance pull one new frame of the source.
    void captureFrame(Atom camera, SyntheticCameraSource* source)
    {
        CameraInstance* instance = objectOf(camera)->instance();
        ASSERT_NE(instance, nullptr);
        if (instance->displays().empty()) {
            instance->camera().setMode(160, 120, 30, true);
            attached.emplace_back(instance, &display);
            instance->attachDisplay(&display);
            instance->pump();
        }
        source->nextFrame();
        ASSERT_TRUE(instance->pump());
    }
    Atom rectangle(double x, double y, double width, double height)
    {
        return hold(construct(ids::Rectangle,
            { mvmplus::numberAtom(core.get(), x), mvmplus::numberAtom(core.get(), y),
                mvmplus::numberAtom(core.get(), width), mvmplus::numberAtom(core.get(), height) }));
    }
    Atom byteArray()
    {
        mvmplus::ClassClosure* bytes = toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
        Atom argv[1] = { bytes->toAtom() };
        return hold(bytes->construct(0, argv));
    }
    Atom uintVector(uint32_t length)
    {
        auto* vectors = static_cast<mvmplus::TypedVectorClass*>(toplevel->builtinClass(mvmplus::kClassVectorUint));
        return hold(vectors->newVector(length)->toAtom());
    }
    // The pattern pixel at x and y (top row 0) of the source's frame in a width x height picture.
    static uint32_t expectedPixel(int64_t frame, int32_t x, int32_t y, int32_t width, int32_t height)
    {
        return SyntheticCameraSource::patternPixel(frame, x, height - 1 - y, width) | 0xff000000u;
    }

    SyntheticDevices devices;
    Display display;
    std::vector<std::pair<CameraInstance*, Display*>> attached;
};

TEST_F(CameraNatives, GetCameraFindsTheDevicesByIndexNameAndReportsTheirSettings)
{
    Atom camera = classAtom();
    EXPECT_EQ(get(camera, "isSupported"), mvmplus::trueAtom);
    auto* names = static_cast<mvmplus::ArrayObject*>(mvmplus::atomObject(get(camera, "names")));
    ASSERT_EQ(names->getLength(), 2u);
    EXPECT_EQ(text(names->getUintProperty(0)), "Back Camera");
    EXPECT_EQ(text(names->getUintProperty(1)), "Front Camera");

    Atom second = getCamera("1");
    ASSERT_FALSE(mvmplus::atomIsNull(second));
    EXPECT_EQ(number(second, "index"), 1);
    EXPECT_EQ(text(get(second, "name")), "Front Camera");
    EXPECT_EQ(text(get(second, "position")), "front");
    EXPECT_EQ(text(get(getCamera("0"), "position")), "back");
    EXPECT_TRUE(mvmplus::atomIsNull(getCamera("7")));
    // A new camera's settings.
    EXPECT_EQ(number(second, "width"), 160);
    EXPECT_EQ(number(second, "height"), 120);
    EXPECT_LE(number(second, "fps"), 15);
    EXPECT_EQ(number(second, "bandwidth"), 16384);
    EXPECT_EQ(number(second, "quality"), 0);
    EXPECT_EQ(number(second, "motionLevel"), 50);
    EXPECT_EQ(number(second, "motionTimeout"), 2000);
    EXPECT_EQ(number(second, "keyFrameInterval"), 15);
    EXPECT_EQ(get(second, "loopback"), mvmplus::falseAtom);
    EXPECT_EQ(get(second, "muted"), mvmplus::falseAtom);
    EXPECT_EQ(number(second, "currentFPS"), 0);
    // The same name from the same origin is the same instance behind a new object.
    Atom again = getCamera("1");
    EXPECT_NE(again, second);
    EXPECT_EQ(objectOf(again)->instance(), objectOf(second)->instance());
}

TEST_F(CameraNatives, TheSettersForwardToTheCameraWhichClampsThem)
{
    Atom camera = getCamera("0");
    callMethod(camera, "setMotionLevel", { mvmplus::integerAtom(150), mvmplus::integerAtom(-1) });
    EXPECT_EQ(number(camera, "motionLevel"), 100);
    EXPECT_EQ(number(camera, "motionTimeout"), 2000);
    callMethod(camera, "setMotionLevel", { mvmplus::integerAtom(20), mvmplus::integerAtom(-5) });
    EXPECT_EQ(number(camera, "motionLevel"), 20);
    EXPECT_EQ(number(camera, "motionTimeout"), 0);

    callMethod(camera, "setQuality", { mvmplus::integerAtom(0), mvmplus::integerAtom(0) });
    EXPECT_EQ(number(camera, "bandwidth"), 16384);
    EXPECT_EQ(number(camera, "quality"), 0);
    callMethod(camera, "setQuality", { mvmplus::integerAtom(-3), mvmplus::integerAtom(120) });
    EXPECT_EQ(number(camera, "bandwidth"), 0);
    EXPECT_EQ(number(camera, "quality"), 100);

    callMethod(camera, "setKeyFrameInterval", { mvmplus::integerAtom(0) });
    EXPECT_EQ(number(camera, "keyFrameInterval"), 1);
    callMethod(camera, "setKeyFrameInterval", { mvmplus::integerAtom(500) });
    EXPECT_EQ(number(camera, "keyFrameInterval"), 300);

    callMethod(camera, "setLoopback", { mvmplus::trueAtom });
    EXPECT_EQ(get(camera, "loopback"), mvmplus::trueAtom);

    // The synthetic device's nearest mode to the request.
    callMethod(camera, "setMode",
        { mvmplus::integerAtom(640), mvmplus::integerAtom(480), mvmplus::numberAtom(core.get(), 100),
            mvmplus::trueAtom });
    EXPECT_EQ(number(camera, "width"), 640);
    EXPECT_EQ(number(camera, "height"), 480);
    EXPECT_EQ(number(camera, "fps"), 60);
}

TEST_F(CameraNatives, ACameraMadeByScriptCodeAnswersZeroValuesAndIgnoresSetters)
{
    Atom camera = hold(construct(ids::Camera));
    callMethod(camera, "setMotionLevel", { mvmplus::integerAtom(10), mvmplus::integerAtom(10) });
    for (const char* name : { "width", "height", "fps", "bandwidth", "quality", "motionLevel", "motionTimeout",
             "keyFrameInterval", "index", "activityLevel", "currentFPS" })
        EXPECT_EQ(number(camera, name), 0) << name;
    EXPECT_EQ(get(camera, "loopback"), mvmplus::falseAtom);
    EXPECT_EQ(get(camera, "muted"), mvmplus::falseAtom);
    EXPECT_TRUE(mvmplus::atomIsNull(get(camera, "name")));
    EXPECT_TRUE(mvmplus::atomIsNull(get(camera, "position")));
    // The copies still ask for their arguments, then do nothing.
    mvmplus::Exception* thrown = thrownBy([&] {
        callMethod(camera, "copyToByteArray", { mvmplus::nullObjectAtom, byteArray() });
    });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullParameter);
    thrown = thrownBy([&] { callMethod(camera, "drawToBitmapData", { mvmplus::nullObjectAtom }); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullParameter);
}

TEST_F(CameraNatives, TheCopiesTakeTheLastPulledFrameTopRowFirst)
{
    Atom camera = getCamera("0");
    Atom bytes = byteArray();
    auto& buffer = static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(bytes))->buffer();
    Atom vector = uintVector(0);
    auto* words = static_cast<mvmplus::UIntVectorObject*>(mvmplus::atomObject(vector));
    // Before the first frame nothing is written.
    callMethod(camera, "copyToByteArray", { rectangle(0, 0, 160, 120), bytes });
    EXPECT_EQ(buffer.length(), 0u);
    callMethod(camera, "copyToVector", { rectangle(0, 0, 160, 120), vector });
    EXPECT_EQ(words->length(), 0u);

    captureFrame(camera, devices.sources[0]);
    const int64_t frame = devices.sources[0]->framesMade() - 1;
    // A rectangle wholly outside the frame writes nothing.
    buffer.setPosition(3);
    callMethod(camera, "copyToByteArray", { rectangle(200, 0, 10, 10), bytes });
    EXPECT_EQ(buffer.position(), 3u);
    EXPECT_EQ(buffer.length(), 0u);
    // The whole frame, in the array's byte order (big-endian by default).
    buffer.setPosition(0);
    callMethod(camera, "copyToByteArray", { rectangle(-5, -5, 400, 400), bytes });
    ASSERT_EQ(buffer.position(), 4u * 160 * 120);
    buffer.setPosition(0);
    for (int32_t y = 0; y < 120; y += 37) {
        buffer.setPosition(uint32_t(4 * (y * 160 + 21)));
        EXPECT_EQ(buffer.readU32(), expectedPixel(frame, 21, y, 160, 120)) << y;
    }
    // A part of the frame into a longer vector: its length stays, the first values are overwritten.
    words->setLength(50);
    for (uint32_t i = 0; i < 50; ++i)
        words->setItem(i, 7);
    callMethod(camera, "copyToVector", { rectangle(10.4, 100.6, 4, 5), vector });
    ASSERT_EQ(words->length(), 50u);
    for (int32_t i = 0; i < 20; ++i)
        EXPECT_EQ(words->item(uint32_t(i)), expectedPixel(frame, 10 + i % 4, 101 + i / 4, 160, 120)) << i;
    EXPECT_EQ(words->item(20), 7u);
    // A shorter vector grows to the pixel count.
    words->setLength(0);
    callMethod(camera, "copyToVector", { rectangle(0, 0, 3, 2), vector });
    EXPECT_EQ(words->length(), 6u);
}

TEST_F(CameraNatives, DrawToBitmapDataDrawsTheFrameFromTheOriginAndOnlyOnceThereIsOne)
{
    Atom camera = getCamera("0");
    Atom bitmap = hold(construct(ids::BitmapData,
        { mvmplus::integerAtom(200), mvmplus::integerAtom(100), mvmplus::falseAtom,
            mvmplus::numberAtom(core.get(), 0xff123456) }));
    auto* surface = static_cast<BitmapDataObject*>(mvmplus::atomObject(bitmap))->surface();
    callMethod(camera, "drawToBitmapData", { bitmap });
    EXPECT_EQ(surface->getPixel32(0, 0), 0xff123456u);

    captureFrame(camera, devices.sources[0]);
    const int64_t frame = devices.sources[0]->framesMade() - 1;
    callMethod(camera, "drawToBitmapData", { bitmap });
    // The frame's rows from its last: a bitmap lower than the frame shows its lower rows, the 100th
    // row from the bottom at the top.
    EXPECT_EQ(surface->getPixel32(0, 0), expectedPixel(frame, 0, 20, 160, 120));
    EXPECT_EQ(surface->getPixel32(159, 99), expectedPixel(frame, 159, 119, 160, 120));
    // Outside the camera's frame the bitmap keeps its pixels.
    EXPECT_EQ(surface->getPixel32(170, 10), 0xff123456u);
}

TEST_F(CameraNatives, TheLatestObjectHearsTheVideoFrameEvents)
{
    Atom first = getCamera("0");
    Atom latest = getCamera("0");
    std::vector<std::string> heard;
    for (Atom camera : { first, latest }) {
        Atom listener = nativeFunction([&heard, camera, latest](int32_t, Atom*) {
            heard.push_back(camera == latest ? "latest" : "first");
            return mvmplus::undefinedAtom;
        });
        EventDispatcherObject::fromAtom(camera)->addEventListener(core->internConstantString("videoFrame"),
            static_cast<mvmplus::FunctionObject*>(mvmplus::atomObject(listener)), false, 0, false);
    }
    captureFrame(latest, devices.sources[0]);
    EXPECT_EQ(heard, std::vector<std::string> { "latest" });
}

// A rescan lists the devices afresh: a kept device carries its new index, a new one is added, and
// one gone while a camera object uses it keeps capturing under no name.
TEST_F(CameraNatives, ScanHardwareListsTheDevicesAgainAndKeepsOneInUse)
{
    Atom front = getCamera("1");
    CameraInstance* instance = objectOf(front)->instance();
    SyntheticCameraSource* frontSource = devices.sources[1];
    captureFrame(front, frontSource);
    auto scan = [&] {
        mvmplus::api::native::Camera_static__scanHardware(static_cast<CameraClass*>(toplevel->apiClass(ids::Camera)));
    };
    devices.listed = { { "Front Camera", CaptureSource::kFront }, { "Side Camera", CaptureSource::kUnknown } };
    scan();
    auto names = [&] {
        std::vector<std::string> out;
        auto* list = static_cast<mvmplus::ArrayObject*>(mvmplus::atomObject(get(classAtom(), "names")));
        for (uint32_t i = 0; i < list->getLength(); ++i)
            out.push_back(text(list->getUintProperty(i)));
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string> { "Front Camera", "Side Camera" }));
    EXPECT_EQ(number(front, "index"), 0) << "the kept device carries its new index";
    EXPECT_EQ(objectOf(getCamera("0"))->instance(), instance);
    EXPECT_EQ(text(get(getCamera("1"), "position")), "unknown");

    devices.listed = { { "Side Camera", CaptureSource::kUnknown } };
    scan();
    EXPECT_EQ(names(), (std::vector<std::string> { "Side Camera" }));
    EXPECT_TRUE(instance->started()) << "the device gone stays while it is in use";
    EXPECT_TRUE(mvmplus::atomIsNull(get(front, "name")));
    EXPECT_EQ(instance->camera().indexName(), "-1");
    EXPECT_EQ(objectOf(getCamera("0"))->instance()->camera().indexName(), "0");
    EXPECT_NE(objectOf(getCamera("0"))->instance(), instance);
}

// The 32-bit words of a Video's frame bitmap, top row first.
uint32_t videoPixel(Atom video, int32_t x, int32_t y)
{
    BitmapBits* bits = static_cast<VideoObject*>(mvmplus::atomObject(video))->node()->bitmapCore();
    uint32_t word = 0;
    if (!bits)
        return word;
    bits->lockBits(0);
    if (const uint8_t* pixels = bits->getPixels())
        std::memcpy(&word, pixels + y * bits->rowBytes() + x * 4, 4);
    bits->unlockBits();
    return word;
}

// A Video attached to a camera becomes one of its displays: each new frame shows in the node's frame
// bitmap, with loopback the camera's compressed picture decoded; attaching null lets the camera go,
// which then stops capturing, and frees the picture.
TEST_F(CameraNatives, AVideoShowsTheCameraFramesUntilItLetsGoOfTheCamera)
{
    VirtualClock clock;
    Atom camera = getCamera("0");
    CameraInstance* instance = objectOf(camera)->instance();
    ASSERT_NE(instance, nullptr);
    instance->camera().setMode(160, 120, 15, true);
    Atom video = hold(construct(ids::Video, { mvmplus::integerAtom(160), mvmplus::integerAtom(120) }));
    callMethod(video, "attachCamera", { camera });
    callMethod(video, "attachCamera", { camera });
    ASSERT_EQ(instance->displays().size(), 1u);
    EXPECT_EQ(static_cast<VideoObject*>(mvmplus::atomObject(video))->source(), mvmplus::atomObject(camera));
    // The first pump starts the capture; the next shows the frame the device gave.
    EXPECT_FALSE(instance->pump());
    EXPECT_TRUE(instance->started());
    SyntheticCameraSource* source = devices.sources[0];
    source->nextFrame();
    ASSERT_TRUE(instance->pump());
    int64_t frame = source->framesMade() - 1;
    for (auto [x, y] : { std::pair { 0, 0 }, std::pair { 37, 5 }, std::pair { 159, 119 }, std::pair { 80, 64 } })
        EXPECT_EQ(videoPixel(video, x, y) | 0xff000000u, expectedPixel(frame, x, y, 160, 120)) << x << ", " << y;
    EXPECT_EQ(number(video, "videoWidth"), 160);
    EXPECT_EQ(number(video, "videoHeight"), 120);
    // No newer frame: nothing is shown.
    EXPECT_FALSE(instance->pump());

    // Loopback: what the camera's own encoder made, decoded, close to the frame.
    callMethod(camera, "setLoopback", { mvmplus::trueAtom });
    clock.advanceMs(600);
    source->nextFrame();
    ASSERT_TRUE(instance->pump());
    frame = source->framesMade() - 1;
    double squared = 0;
    for (int32_t y = 0; y < 120; ++y) {
        for (int32_t x = 0; x < 160; ++x) {
            const uint32_t got = videoPixel(video, x, y), want = expectedPixel(frame, x, y, 160, 120);
            for (int32_t shift = 0; shift < 24; shift += 8) {
                const double d = double((got >> shift) & 0xff) - double((want >> shift) & 0xff);
                squared += d * d;
            }
        }
    }
    const double mse = squared / (160.0 * 120 * 3);
    EXPECT_GT(mse, 0) << "the compressed picture shows, not the frame";
    EXPECT_GT(10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9)), 25.0);

    ASSERT_NE(videoPixel(video, 80, 64), 0u);
    callMethod(video, "attachCamera", { mvmplus::nullObjectAtom });
    EXPECT_TRUE(instance->displays().empty());
    EXPECT_FALSE(instance->started()) << "nothing wants the frames: the capture stopped";
    EXPECT_EQ(videoPixel(video, 80, 64), 0u) << "the camera's last picture went with it";
    EXPECT_EQ(static_cast<VideoObject*>(mvmplus::atomObject(video))->source(), nullptr);
}

// Two Videos on one camera with loopback: the camera's one decoder decodes each picture for the first
// Video, and the second, attached while the pictures are not key frames, shows a copy of it.
TEST_F(CameraNatives, ASecondVideoCopiesTheFirstVideosLoopbackPicture)
{
    VirtualClock clock;
    Atom camera = getCamera("0");
    CameraInstance* instance = objectOf(camera)->instance();
    ASSERT_NE(instance, nullptr);
    instance->camera().setMode(160, 120, 15, true);
    callMethod(camera, "setLoopback", { mvmplus::trueAtom });
    Atom first = hold(construct(ids::Video, { mvmplus::integerAtom(160), mvmplus::integerAtom(120) }));
    Atom second = hold(construct(ids::Video, { mvmplus::integerAtom(160), mvmplus::integerAtom(120) }));
    callMethod(first, "attachCamera", { camera });
    EXPECT_FALSE(instance->pump());
    SyntheticCameraSource* source = devices.sources[0];
    auto showNext = [&] {
        clock.advanceMs(600);
        source->nextFrame();
        return instance->pump();
    };
    ASSERT_TRUE(showNext()) << "a key frame";
    ASSERT_TRUE(showNext());
    callMethod(second, "attachCamera", { camera });
    ASSERT_EQ(instance->displays().size(), 2u);
    ASSERT_TRUE(showNext()) << "the second Video takes the picture the first shows";
    for (int32_t y = 0; y < 120; y += 7) {
        for (int32_t x = 0; x < 160; x += 5)
            ASSERT_EQ(videoPixel(second, x, y), videoPixel(first, x, y)) << x << ", " << y;
    }
    EXPECT_NE(videoPixel(first, 80, 64), 0u);
    callMethod(second, "attachCamera", { mvmplus::nullObjectAtom });
    callMethod(first, "attachCamera", { mvmplus::nullObjectAtom });
}

// A camera bound to no instance (made by script code) leaves the Video showing the camera it had.
TEST_F(CameraNatives, AnUnboundCameraChangesNothingOnAVideo)
{
    Atom camera = getCamera("0");
    CameraInstance* instance = objectOf(camera)->instance();
    Atom video = hold(construct(ids::Video, { mvmplus::integerAtom(64), mvmplus::integerAtom(48) }));
    callMethod(video, "attachCamera", { camera });
    ASSERT_EQ(instance->displays().size(), 1u);
    Atom unbound = hold(construct(ids::Camera));
    callMethod(video, "attachCamera", { unbound });
    EXPECT_EQ(instance->displays().size(), 1u);
    callMethod(video, "attachCamera", { mvmplus::nullObjectAtom });
    EXPECT_TRUE(instance->displays().empty());
}

// A stage video given a camera shows its frames on its hidden node; null lets the camera go.
TEST_F(CameraNatives, AStageVideoShowsTheCameraOnItsHiddenNode)
{
    Atom camera = getCamera("0");
    CameraInstance* instance = objectOf(camera)->instance();
    instance->camera().setMode(160, 120, 15, true);
    StageVideoObject* stageVideo = StageVideoObject::create(toplevel);
    Atom held = hold(stageVideo->toAtom());
    callMethod(held, "attachCamera", { camera });
    ASSERT_EQ(instance->displays().size(), 1u);
    EXPECT_EQ(stageVideo->source.get(), mvmplus::atomObject(camera));
    EXPECT_EQ(stageVideo->netStream(), nullptr);
    EXPECT_FALSE(instance->pump());
    devices.sources[0]->nextFrame();
    ASSERT_TRUE(instance->pump());
    BitmapBits* bits = stageVideo->videoNode()->bitmapCore();
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(bits->getWidth(), 160);
    EXPECT_EQ(number(held, "videoWidth"), 160);
    callMethod(held, "attachCamera", { mvmplus::nullObjectAtom });
    EXPECT_TRUE(instance->displays().empty());
    EXPECT_FALSE(instance->started());
}

// A NetStream's camera: a snapshot time other than -1 asks for one frame; the same camera again
// changes nothing; null or a camera bound to nothing lets the camera go.
TEST_F(CameraNatives, ANetStreamTakesItsCameraWithOrWithoutASnapshot)
{
    Atom connection = hold(construct(ids::NetConnection));
    callMethod(connection, "connect", { mvmplus::nullStringAtom });
    Atom stream = hold(construct(ids::NetStream, { connection }));
    NetStreamCore* engine = static_cast<NetStreamObject*>(mvmplus::atomObject(stream))->engineStream();
    ASSERT_NE(engine, nullptr);
    Atom camera = getCamera("0");
    CameraInstance* instance = objectOf(camera)->instance();
    callMethod(stream, "attachCamera", { camera });
    ASSERT_NE(engine->camera, nullptr);
    EXPECT_EQ(engine->camera->snapshotState, CameraStreamSink::kNoSnapshot);
    EXPECT_EQ(engine->snapshotEnabled, 0);
    EXPECT_EQ(instance->streams().size(), 1u);
    callMethod(stream, "attachCamera", { camera, mvmplus::integerAtom(40) });
    EXPECT_EQ(engine->camera->snapshotState, CameraStreamSink::kNoSnapshot) << "the same camera: nothing";
    callMethod(stream, "attachCamera", { mvmplus::nullObjectAtom });
    EXPECT_EQ(engine->camera, nullptr);
    EXPECT_TRUE(instance->streams().empty());
    callMethod(stream, "attachCamera", { camera, mvmplus::integerAtom(40) });
    ASSERT_NE(engine->camera, nullptr);
    EXPECT_EQ(engine->camera->snapshotState, CameraStreamSink::kSnapshotPending);
    EXPECT_EQ(engine->camera->snapshotTime, 40);
    EXPECT_EQ(engine->snapshotEnabled, 1);
    EXPECT_EQ(engine->snapshotMilliseconds, 40);
    Atom unbound = hold(construct(ids::Camera));
    callMethod(stream, "attachCamera", { unbound });
    EXPECT_EQ(engine->camera, nullptr);
    EXPECT_EQ(engine->snapshotEnabled, 0);
}

// Older-model code given a Camera sees an older-model Camera object of the same camera (one that an
// older-model NetStream's attachVideo takes), the same object at every conversion and after a
// collection; a Camera bound to nothing gives one bound to nothing.
TEST_F(CameraNatives, OlderModelCodeSeesACameraAsAnOlderModelCameraOfTheSameInstance)
{
    ClassicPlayer& classic = *player.classicPlayer();
    Atom camera = getCamera("0");
    CameraInstance* instance = objectOf(camera)->instance();
    ASSERT_NE(instance, nullptr);
    CameraEventTarget* target = instance->target;
    ScriptAtom out;
    mvmplus::vmAtomToScriptAtom(&out, classic, toplevel, camera, nullptr);
    ScriptObject* peer = tapestry::objectOf(out);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->kind(), ScriptObject::kCamera);
    EXPECT_EQ(peer->auxData().nativeData, instance);
    EXPECT_EQ(CameraInstance::live(peer->auxData().nativeData), instance);
    out.release();
    core->gc()->collect();
    core->gc()->collect();
    mvmplus::vmAtomToScriptAtom(&out, classic, toplevel, camera, nullptr);
    EXPECT_EQ(tapestry::objectOf(out), peer) << "the peer is kept, not made again";
    EXPECT_EQ(peer->kind(), ScriptObject::kCamera);
    EXPECT_EQ(peer->auxData().nativeData, instance);
    EXPECT_EQ(instance->target, target) << "its events stay with the platform object";
    out.release();
    Atom unbound = hold(construct(ids::Camera));
    mvmplus::vmAtomToScriptAtom(&out, classic, toplevel, unbound, nullptr);
    peer = tapestry::objectOf(out);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->kind(), ScriptObject::kCamera);
    EXPECT_EQ(peer->auxData().nativeData, nullptr);
    out.release();
}

} // namespace
} // namespace tapestry
