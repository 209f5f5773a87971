// lumen.display3D.textures::VideoTexture over a context core whose video textures record what their
// surface receives: creation, attaching a NetStream or a synthetic camera, the render-state and
// frame events, and dispose.

#include "generated/api/ApiLibrary/Ids/Camera.h"
#include "generated/api/ApiLibrary/Ids/Context3D.h"
#include "generated/api/ApiLibrary/Ids/NetConnection.h"
#include "generated/api/ApiLibrary/Ids/NetStream.h"
#include "generated/api/ApiLibrary/Ids/VideoTexture.h"
#include "generated/api/ApiLibrary/TextureBase.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "platform/host/capture/CameraDeviceManager.h"
#include "platform/host/capture/SyntheticCamera.h"
#include "runtime/api/natives/CameraClass.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/NetStreamObject.h"
#include "runtime/api/natives/PlayerCaptureDevices.h"
#include "runtime/api/natives/Stage3DObjects.h"
#include "runtime/api/natives/TextureVideo3DObject.h"
#include "runtime/gpu3d/GpuResources.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/netstream/CameraInstance.h"
#include "runtime/netstream/LocalStreamController.h"
#include "runtime/netstream/MediaCodec.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/StreamPlayer.h"
#include "runtime/netstream/YuvFrame.h"
#include "runtime/player/PlayerPlatformFactory.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/api/bindings/SyntheticCameras.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace ids = mvmplus::api::ClassNumber;

// The surface of a recording video texture: the pictures it was given.
class RecordingSink final : public VideoFrameSink {
public:
    // Notes the size asked for and accepts it; no storage is made.
    bool resize(int32_t width, int32_t height) override
    {
        sizes.emplace_back(width, height);
        return true;
    }
    bool deliverBgra(const uint8_t* rows, int32_t rowBytes, int32_t width, int32_t height) override
    {
        // The pixel is copied out during the call, so the sink keeps no pointer to the caller's
        // rows.
        firstPixel = *reinterpret_cast<const uint32_t*>(rows);
        // The offset is computed in ptrdiff_t, so it does not overflow 32 bits and may step
        // backwards for a negative row size. The height must be at least 1; with exactly 1, both
        // recorded pixels are the same.
        lastRowFirstPixel = *reinterpret_cast<const uint32_t*>(rows + ptrdiff_t { height - 1 } * rowBytes);
        bgra.emplace_back(width, height);
        return true;
    }
    bool deliverYuv(const uint8_t*, int32_t, const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t width,
        int32_t height) override
    {
        // The planes are not read, so a test learns from this only that a picture came and what
        // size it had.
        yuv.emplace_back(width, height);
        return true;
    }
    std::vector<std::pair<int32_t, int32_t>> sizes, bgra, yuv;
    uint32_t firstPixel = 0;
    uint32_t lastRowFirstPixel = 0;
};

// A video texture whose surface records, and that holds a frame once one was announced.
class RecordingVideoTexture final : public VideoTexture3D {
public:
    using VideoTexture3D::VideoTexture3D;
    // Reports success without any graphics surface, which lets the tests run without a GPU.
    bool attachSurface() override { return true; }
    // The sink is a member of the texture, so the pointer is good only as long as the texture
    // lives.
    VideoFrameSink* surfaceInterface() override { return &sink; }
    void markFrameAvailable() override { ++announced; }
    // The counter doubles as the sign that a frame is held: at 0 there is none, and from the first
    // announcement on there is one. Tests may set it directly to get that state.
    bool hasGLTexture() const override { return announced > 0; }
    RecordingSink sink;
    int32_t announced = 0;
};

// A video texture whose movie player the test watches.
class MovieTexture final : public VideoTexture3D {
public:
    // Keeps a reference to the caller's log, so the log must outlive each call made on the
    // texture.
    MovieTexture(Context3DState* context, std::vector<std::string>& log)
        : VideoTexture3D(context)
        , log(log)
    {
    }
    bool hasTexturePlayer() const override { return true; }
    int32_t playUrl(const char* url, void* stream) override
    {
        log.push_back(std::string("play ") + url);
        // The stream is kept only to be compared by address and is never used through this
        // pointer.
        playedFor = stream;
        return 0;
    }
    void stop() override { log.push_back("stop"); }
    void pause(bool paused) override { log.push_back(paused ? "pause" : "resume"); }
    // A fixed time lets a test recognise the player's clock in what the stream reports; 3.25 is
    // exact in binary.
    double time() override { return 3.25; }
    std::vector<std::string>& log;
    void* playedFor = nullptr;
};

// A core that makes recording video textures (or none) and nothing else.
class VideoCore final : public Context3DState {
public:
    explicit VideoCore(bool makesVideo)
        : Context3DState(kBaseline)
        , m_makesVideo(makesVideo)
    {
    }
    // The overrides from here on either report success or return null, so a test on this core can
    // use only its video textures.
    bool execute() override { return true; }
    Texture2D* createTexture(int32_t, int32_t, int32_t, bool, int32_t) override { return nullptr; }
    CubeTexture* createCubeTexture(int32_t, int32_t, bool, int32_t) override { return nullptr; }
    RectangleTexture* createRectangleTexture(int32_t, int32_t, int32_t, bool) override { return nullptr; }
    VideoTexture3D* createVideoTexture() override
    {
        // A movie log takes precedence over m_makesVideo: with one set, a MovieTexture is made
        // whatever the flag says. Casts of the result in the tests depend on this choice.
        if (movieLog)
            return new MovieTexture(this, *movieLog);
        return m_makesVideo ? new RecordingVideoTexture(this) : nullptr;
    }
    std::vector<std::string>* movieLog = nullptr;
    ProgramResource* createProgram() override { return nullptr; }
    IndexBufferBase* createIndexBuffer(int32_t, bool) override { return nullptr; }
    VertexBufferBase* createVertexBuffer(int32_t, int32_t, bool, int32_t) override { return nullptr; }
    bool drawToBitmapData(PixelStore*) override { return true; }
    int32_t backEndKind() const override { return 2; }
    void driverInfo(std::string& text) override { text += "Video"; }
    int32_t maxBackBufferDimension() const override { return 2048; }
    RenderSurface3D* createRenderSurface(int32_t) override { return nullptr; }

private:
    bool m_makesVideo;
};

// Hands out a new VideoCore for each request and passes its two settings on to it. The player
// holds only a plain pointer to this factory, so the fixture must take that pointer back before
// the factory goes.
class VideoCores final : public Context3DCoreFactory {
public:
    bool allowsHardware() override { return true; }
    int32_t viewRenderMode() override { return 2; }
    Answer createCore(int32_t, int32_t, int32_t, std::unique_ptr<Context3DState>& core) override
    {
        // The settings are copied when the core is made, so changing them later affects only cores
        // made afterwards.
        auto made = std::make_unique<VideoCore>(makesVideo);
        // The log is set while the pointer still has the derived type, since the base type handed
        // out below has no such field.
        made->movieLog = movieLog;
        core = std::move(made);
        return kCore;
    }
    bool makesVideo = true;
    std::vector<std::string>* movieLog = nullptr;
};

// Fixture that obtains a Context3D as script would, by a request on a Stage3D layer, but with
// VideoCores supplying the core. Tests create textures from that context, reach the native object
// or recording surface behind them through the static helpers, and read dispatched events from
// heard.
class VideoTextureNatives : public test::PlayerCoreTest {
protected:
    explicit VideoTextureNatives(std::vector<std::string>* movieLog = nullptr)
    {
        // Must come before the context request below, because the core takes its copy of the log
        // pointer when it is made.
        cores.movieLog = movieLog;
        player.installPlatformFactory(std::make_unique<test::SyntheticCameraFactory>(devices.manager));
        makeRemoteContext();
        // The services keep a plain pointer to a member of this fixture; the destructor clears it.
        player.platformServices().context3DCores = &cores;
        Stage3DObject* layer = Stage3DObject::create(toplevel, nullptr, 0);
        layer3D = layer;
        hold(layer->toAtom());
        // The listener does nothing, as the context is taken from the layer directly and not from
        // the event.
        Atom listener = nativeFunction([](int32_t, Atom*) { return mvmplus::undefinedAtom; });
        layer->addEventListener(core->internStringLatin1("context3DCreate"),
            static_cast<mvmplus::FunctionObject*>(mvmplus::atomObject(listener)), false, 0, false);
        callMethod(layer->toAtom(), "requestContext3D", { stringAtom("auto"), stringAtom("baseline") });
        // The request is asynchronous: the layer has to be serviced before its context can be
        // read.
        layer->service();
        context = layer->context3D();
        contextAtom = hold(context->toAtom());
    }
    ~VideoTextureNatives() override
    {
        // The player belongs to the base and outlives the members declared here. Both links are
        // cut first, so that it is not left pointing at destroyed cores or devices.
        player.platformServices().context3DCores = nullptr;
        player.installPlatformFactory(nullptr);
    }
    Atom createVideoTexture() { return hold(callMethod(contextAtom, "createVideoTexture")); }
    static TextureVideo3DObject* objectOf(Atom texture)
    {
        // The cast is unchecked, so the atom must be a video texture.
        return static_cast<TextureVideo3DObject*>(mvmplus::atomObject(texture));
    }
    static RecordingVideoTexture* recordingOf(Atom texture)
    {
        // Holds only for textures of a core without a movie log, and gives null once the texture
        // has been disposed.
        return static_cast<RecordingVideoTexture*>(objectOf(texture)->gpuTexture());
    }
    Atom newStream()
    {
        Atom nc = hold(construct(ids::NetConnection));
        // Connecting to null sets the connection up for streams that play without a server, and it
        // has to happen before the NetStream is constructed on it.
        callMethod(nc, "connect", { mvmplus::nullStringAtom });
        return hold(construct(ids::NetStream, { nc }));
    }
    static NetStreamCore* engineOf(Atom stream)
    {
        return static_cast<NetStreamObject*>(mvmplus::atomObject(stream))->engineStream();
    }
    // Records what the texture dispatches: "renderState status colorSpace codecInfo" and
    // "textureReady".
    void listen(Atom texture)
    {
        // The event is argv[1]. The listener captures the fixture and appends to heard, so each
        // call of listen adds another recorder to the same list.
        Atom listener = nativeFunction([this](int32_t, Atom* argv) {
            std::string type = text(get(argv[1], "type"));
            if (type == "renderState") {
                Atom info = get(argv[1], "codecInfo");
                // A null codecInfo is spelled out as the word null, so the expected strings show
                // that the field was null and not empty.
                type += " " + text(get(argv[1], "status")) + " " + text(get(argv[1], "colorSpace")) + " "
                    + (mvmplus::atomIsNull(info) ? "null" : text(info));
            }
            heard.push_back(type);
            return mvmplus::undefinedAtom;
        });
        // One function serves both event types, which keeps their relative order in a single list.
        for (const char* type : { "renderState", "textureReady" })
            EventDispatcherObject::fromAtom(texture)->addEventListener(core->internStringLatin1(type),
                static_cast<mvmplus::FunctionObject*>(mvmplus::atomObject(listener)), false, 0, false);
    }

    test::SyntheticDevices devices;
    VideoCores cores;
    Stage3DObject* layer3D = nullptr;
    Context3DObject* context = nullptr;
    Atom contextAtom = mvmplus::undefinedAtom;
    std::vector<std::string> heard;
};

TEST_F(VideoTextureNatives, ContextsMakeThemWithAHiddenNodeAndScriptsCannot)
{
    EXPECT_TRUE(mvmplus::atomToBoolean(get(toplevel->apiClass(ids::Context3D)->toAtom(), "supportsVideoTexture")));
    // Script cannot construct the class itself; createVideoTexture on a context is the way these
    // tests get one.
    mvmplus::Exception* thrown = thrownBy([&] { construct(ids::VideoTexture); });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorClassCannotBeInstantiated);

    Atom texture = createVideoTexture();
    TextureVideo3DObject* object = objectOf(texture);
    ASSERT_NE(object->gpuTexture(), nullptr);
    // A texture is already charged 1 before it has received a frame.
    EXPECT_EQ(object->gpuTexture()->memorySize(), 1);
    EXPECT_EQ(object->gpuTexture()->chargedBytes(), 1);
    SObject* node = object->displayNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->character()->type, SCharacter::kVideo);
    EXPECT_EQ(node->character()->id, 0xfff7);
    // These bounds are in twentieths of a pixel: 320 * 20 is 6400 and 240 * 20 is 4800.
    EXPECT_EQ(node->character()->bounds.xmax, 6400);
    EXPECT_EQ(node->character()->bounds.ymax, 4800);
    EXPECT_TRUE(node->character()->kind.video.flags & TextureVideo3DObject::kVideoTextureMark);
    // Without a parent the node is in no display list, so it is never drawn as part of the stage.
    EXPECT_EQ(node->parent(), nullptr);
    ASSERT_NE(node->bitmapCore(), nullptr) << "an empty frame bitmap";
    EXPECT_FALSE(node->bitmapCore()->hasBits());
    // Nothing attached: the texture's size, 0 before a frame.
    EXPECT_EQ(mvmplus::atomToInt32(get(texture, "videoWidth")), 0);
    EXPECT_EQ(mvmplus::atomToInt32(get(texture, "videoHeight")), 0);

    // A core that makes none: 3684; a disposed texture refuses attachments; a disposed context
    // refuses to make one.
    cores.makesVideo = false;
    callMethod(contextAtom, "dispose", { mvmplus::falseAtom });
    EXPECT_EQ(errorIdOf(thrownBy([&] { callMethod(texture, "attachNetStream", { mvmplus::nullObjectAtom }); })),
        kErrorObjectDisposed)
        << "the context's release of its resources counts as dispose";
    EXPECT_EQ(errorIdOf(thrownBy([&] { createVideoTexture(); })), kErrorObjectDisposed);
}

TEST_F(VideoTextureNatives, DisposeReleasesTheTextureAndAttachmentsAreThenRefused)
{
    Atom texture = createVideoTexture();
    Atom stream = newStream();
    callMethod(texture, "attachNetStream", { stream });
    // TextureBase's dispose reaches the video texture's own.
    mvmplus::api::native::TextureBase_dispose(objectOf(texture));
    EXPECT_EQ(objectOf(texture)->gpuTexture(), nullptr);
    EXPECT_EQ(objectOf(texture)->netStream(), engineOf(stream)) << "the stream keeps the output, not its link";
    EXPECT_EQ(errorIdOf(thrownBy([&] { callMethod(texture, "attachNetStream", { stream }); })), kErrorObjectDisposed);
    EXPECT_EQ(errorIdOf(thrownBy([&] { callMethod(texture, "attachCamera", { mvmplus::nullObjectAtom }); })),
        kErrorObjectDisposed);
    // The stream is still linked at this point, yet the size reads 0 because the texture is gone.
    EXPECT_EQ(mvmplus::atomToInt32(get(texture, "videoWidth")), 0);
}

TEST_F(VideoTextureNatives, OneStreamIsAttachedOnceAndANullCameraDetachesItAndStopsTheRefresh)
{
    Atom texture = createVideoTexture();
    TextureVideo3DObject* object = objectOf(texture);
    Atom stream = newStream();
    NetStreamCore* engine = engineOf(stream);
    ASSERT_NE(engine, nullptr);
    callMethod(texture, "attachNetStream", { stream });
    EXPECT_EQ(object->netStream(), engine);
    ASSERT_EQ(engine->videoOutputs.size(), 1u);
    // The stream treats the texture as one more of its video outputs, marked so that it can be
    // told from a display object.
    EXPECT_TRUE(engine->videoOutputs[0]->hasVideoTexture());
    EXPECT_EQ(engine->videoOutputs[0]->definitionFlags() & 0x80, 0x80);

    // The same stream again: not detached and attached again.
    engine->videoOutputsChanged = false;
    callMethod(texture, "attachNetStream", { stream });
    // The flag was cleared by hand just before, so it stays false only if the second attachment
    // left the list of outputs alone.
    EXPECT_FALSE(engine->videoOutputsChanged);
    EXPECT_EQ(engine->videoOutputs.size(), 1u);
    EXPECT_TRUE(object->gpuTexture()->refreshing());

    callMethod(texture, "attachCamera", { mvmplus::nullObjectAtom });
    // A null camera clears the stream link too, since a texture has one source at a time whatever
    // its kind.
    EXPECT_EQ(object->netStream(), nullptr);
    EXPECT_TRUE(engine->videoOutputs.empty());
    EXPECT_FALSE(object->gpuTexture()->refreshing()) << "draws no longer take frames";

    // A stream again, then a null stream: detached, refresh off.
    object->gpuTexture()->setRefreshing(true);
    callMethod(texture, "attachNetStream", { stream });
    ASSERT_EQ(engine->videoOutputs.size(), 1u);
    callMethod(texture, "attachNetStream", { mvmplus::nullObjectAtom });
    EXPECT_TRUE(engine->videoOutputs.empty());
    // Refreshing was turned on by hand before the stream came back, so an off state left over from
    // the null camera cannot satisfy this check.
    EXPECT_FALSE(object->gpuTexture()->refreshing());
    EXPECT_EQ(object->source.get(), nullptr);
}

// A new texture hears its first render state, "unavailable" in no known colour space, from the
// Stage3D's next service, once.
TEST_F(VideoTextureNatives, ANewTextureHearsItsFirstRenderStateAtTheNextService)
{
    // Creation only schedules the state, so a listener added after it still hears the event.
    Atom texture = createVideoTexture();
    listen(texture);
    EXPECT_TRUE(heard.empty());
    layer3D->service();
    EXPECT_EQ(heard, std::vector<std::string> { "renderState unavailable Unknown null" });
    // A second service proves that the first state is delivered once and not at each service.
    layer3D->service();
    EXPECT_EQ(heard.size(), 1u);
}

TEST_F(VideoTextureNatives, RenderStatesNameTheirStatusAndColourSpaceAndGiveNoCodecToOtherOrigins)
{
    Atom texture = createVideoTexture();
    listen(texture);
    Atom stream = newStream();
    callMethod(texture, "attachNetStream", { stream });
    TextureVideo3DObject* object = objectOf(texture);
    struct Case {
        int32_t kind, colorSpace;
        const char* heard;
    };
    // Kind 1 is software and kind 2 accelerated, while 0 and 3 both read unavailable. Colour
    // spaces from 16 up are the full range forms of those 16 lower: 0 is BT.601 and 16 is BT.601
    // full range. The values 5, 15, 21, 400 and -1 lie outside the named ones and must give
    // Unknown rather than index past a table.
    const Case cases[] = {
        { 1, 0, "renderState software BT.601 null" },
        { 2, 1, "renderState accelerated BT.709 null" },
        { 0, 6, "renderState unavailable RGB null" },
        { 2, 5, "renderState accelerated Unknown null" },
        { 2, 15, "renderState accelerated Unknown null" },
        { 2, 16, "renderState accelerated BT.601 full range null" },
        { 2, 20, "renderState accelerated Custom full range null" },
        { 2, 21, "renderState accelerated Unknown null" },
        { 3, 400, "renderState unavailable Unknown null" },
        { 1, -1, "renderState software Unknown null" },
    };
    for (const Case& c : cases) {
        // The whole list is compared, so it has to be emptied for each case.
        heard.clear();
        object->notifyRenderState(c.kind, c.colorSpace);
        EXPECT_EQ(heard, std::vector<std::string> { c.heard }) << c.kind << " " << c.colorSpace;
    }
    // "textureReady" only once the texture holds a frame; a picture of the texture's system media
    // player announces itself at once (it reaches the texture when a draw binds it).
    heard.clear();
    object->notifyFrame();
    // announced is still 0 here, so hasGLTexture is false and the notice is dropped.
    EXPECT_TRUE(heard.empty());
    object->notifyPlayerPicture();
    EXPECT_EQ(heard, std::vector<std::string> { "textureReady" });
    heard.clear();
    // Set directly to make hasGLTexture true without delivering a picture; the same notifyFrame
    // that was silent before must now dispatch.
    recordingOf(texture)->announced = 1;
    object->notifyFrame();
    EXPECT_EQ(heard, std::vector<std::string> { "textureReady" });
}

TEST_F(VideoTextureNatives, StreamPicturesReachTheSurfaceWithTheirColourConversion)
{
    Atom texture = createVideoTexture();
    listen(texture);
    Atom stream = newStream();
    callMethod(texture, "attachNetStream", { stream });
    NetStreamCore* engine = engineOf(stream);
    StreamVideoOutput* output = engine->videoOutputs.at(0);
    RecordingVideoTexture* recording = recordingOf(texture);

    YuvFrame yuv;
    // The planes are really 6 by 4, which matters at the end of the test, where the picture claims
    // to be wider.
    ASSERT_TRUE(yuv.resize(6, 4));
    DecodedPicture frame;
    // The picture only points at the YUV frame, which must therefore stay alive through each
    // delivery below.
    frame.yuvFrame = &yuv;
    frame.width = 6;
    frame.height = 4;
    frame.colourMatrix = 1;
    // All nine entries differ, so finding 9 at index 8 shows that the last coefficient arrived in
    // its own place.
    const float matrix[9] = { 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    // Hands the picture straight to the output, bypassing decoding and the stream's clock.
    output->deliverTextureFrame(frame, matrix, 16, 1);
    EXPECT_EQ(recording->sink.yuv, (std::vector<std::pair<int32_t, int32_t>> { { 6, 4 } }));
    EXPECT_EQ(recording->announced, 1);
    EXPECT_EQ(recording->width(), 6);
    EXPECT_EQ(recording->colourParameters().matrix[8], 9.0f);
    EXPECT_EQ(recording->colourParameters().blackLevel, 16.0f);
    EXPECT_EQ(recording->colourParameters().colourSpace, 1);
    // With a stream attached the size script reads is the stream's, so it is compared with the
    // engine and not with the 6 of the delivered picture.
    EXPECT_EQ(mvmplus::atomToInt32(get(texture, "videoWidth")), engine->videoWidth);

    // The stream's render state and frame notices become the texture's events.
    output->textureRenderState(2, 1);
    output->textureFrameShown();
    // The list holds a single textureReady, so the delivery itself dispatched nothing. The notice
    // passes because that delivery had raised announced to 1.
    EXPECT_EQ(heard, (std::vector<std::string> { "renderState accelerated BT.709 null", "textureReady" }));

    // A picture too small for the size it claims is not delivered.
    frame.width = 8;
    output->deliverTextureFrame(frame, matrix, 0, 0);
    // The picture now claims 8 by 4 over planes of 6 by 4. Accepting it would read past each row,
    // so the surface and the frame count must stay as they were.
    EXPECT_EQ(recording->sink.yuv.size(), 1u);
    EXPECT_EQ(recording->announced, 1);
}

TEST_F(VideoTextureNatives, CameraFramesArriveTopRowFirstAfterOneSoftwareRenderState)
{
    Atom camera = hold(callStatic(ids::Camera, "getCamera", { stringAtom("0") }));
    ASSERT_FALSE(mvmplus::atomIsNull(camera));
    // The cast relies on the null check above and on getCamera returning a Camera object.
    CameraInstance* instance = static_cast<CameraObject*>(mvmplus::atomObject(camera))->instance();
    ASSERT_NE(instance, nullptr);
    // Sets a known mode before the camera is attached; the 160 by 120 is what the surface and
    // videoWidth are checked against later.
    instance->camera().setMode(160, 120, 30, true);
    Atom texture = createVideoTexture();
    listen(texture);
    TextureVideo3DObject* object = objectOf(texture);

    // A stream first: the camera replaces it.
    Atom stream = newStream();
    callMethod(texture, "attachNetStream", { stream });
    callMethod(texture, "attachCamera", { camera });
    // Attaching the camera has to take the texture off the stream's outputs, or both sources would
    // feed the same surface.
    EXPECT_TRUE(engineOf(stream)->videoOutputs.empty());
    EXPECT_EQ(object->cameraInstance(), instance);
    ASSERT_EQ(instance->displays().size(), 1u);
    // The same camera again changes nothing.
    callMethod(texture, "attachCamera", { camera });
    // A second entry here would deliver each camera frame to the texture twice.
    EXPECT_EQ(instance->displays().size(), 1u);

    RecordingVideoTexture* recording = recordingOf(texture);
    // The result of this first pump is not checked; the frame that counts is the one made next,
    // and exactly one picture may have reached the surface after the second pump.
    instance->pump();
    devices.sources[0]->nextFrame();
    ASSERT_TRUE(instance->pump());
    ASSERT_EQ(recording->sink.bgra.size(), 1u);
    EXPECT_EQ(recording->sink.bgra[0], (std::pair<int32_t, int32_t> { 160, 120 }));
    EXPECT_EQ(recording->announced, 1);
    EXPECT_EQ(mvmplus::atomToInt32(get(texture, "videoWidth")), 160);
    // The render state comes before the first textureReady, so a listener knows how frames are
    // produced before it is told of one.
    EXPECT_EQ(heard, (std::vector<std::string> { "renderState software RGB null", "textureReady" }));
    // The camera's frames are stored bottom row first; the surface gets the top row first.
    const int64_t shown = devices.sources[0]->framesMade() - 1;
    // In stored order row 119, the last of 120, is the top of the picture, so its first pixel must
    // be the first one delivered. The frame number is framesMade() - 1 because frames count from
    // 0. Alpha is forced to 255 on both sides, which leaves only the colour to compare.
    EXPECT_EQ(recording->sink.firstPixel | 0xff000000u,
        SyntheticCameraSource::patternPixel(shown, 0, 119, 160) | 0xff000000u);

    // A null camera detaches it and stops the refresh.
    callMethod(texture, "attachCamera", { mvmplus::nullObjectAtom });
    EXPECT_TRUE(instance->displays().empty());
    EXPECT_EQ(object->cameraInstance(), nullptr);
    EXPECT_FALSE(object->gpuTexture()->refreshing());
}

// A texture whose GL side plays movies: a stream attached to it plays an MP4 target through the
// texture's player, its time is the player's, and the player's start and pictures become the
// texture's events on the stream's next tick.
class MovieTextureNatives : public VideoTextureNatives {
protected:
    // The base constructor runs before movieLog is constructed, so it may store the address but
    // must not write to the log. The first entries come when a test uses a texture.
    MovieTextureNatives()
        : VideoTextureNatives(&movieLog)
    {
    }
    std::vector<std::string> movieLog;
};

TEST_F(MovieTextureNatives, AStreamPlaysAnMp4TargetThroughTheTexturesPlayer)
{
    Atom texture = createVideoTexture();
    listen(texture);
    Atom stream = newStream();
    callMethod(texture, "attachNetStream", { stream });
    NetStreamCore* engine = engineOf(stream);
    // The cast holds because this fixture sets a movie log, for which the core makes a
    // MovieTexture.
    auto* movie = static_cast<MovieTexture*>(objectOf(texture)->gpuTexture());
    mvmplus::Exception* thrown = thrownBy([&] { callMethod(stream, "play", { stringAtom("clip.mp4") }); });
    // The message is evaluated only when the assertion fails, so messageOf is not called with a
    // null exception.
    ASSERT_EQ(thrown, nullptr) << messageOf(thrown);
    // Whatever the texture's player had open is stopped before the new target starts, so the order
    // of the two entries matters.
    EXPECT_EQ(movieLog, (std::vector<std::string> { "stop", "play clip.mp4" }));
    // The player is given the engine stream itself, which ties its later notices to the right
    // stream.
    EXPECT_EQ(movie->playedFor, engine);
    EXPECT_EQ(engine->mediaSource, nullptr) << "the system player reads the file";
    // The stream has no media source of its own here, so its time has to come from
    // MovieTexture::time.
    EXPECT_DOUBLE_EQ(mvmplus::atomToNumber(get(stream, "time")), 3.25);

    LocalStreamController* local = engine->controller ? engine->controller->asLocal() : nullptr;
    // The tick below needs a local controller; a missing one ends the test here instead of being
    // dereferenced.
    ASSERT_NE(local, nullptr);
    engine->systemPlayerStarted();
    engine->systemFrameShown();
    movie->markFrameAvailable();
    // The start and the picture were reported before this tick, and this one tick has to turn both
    // into events, the render state first.
    local->tick();
    // The player's picture is announced at once, before the texture holds it (it reaches the
    // texture when a draw binds it).
    EXPECT_EQ(heard, (std::vector<std::string> { "renderState accelerated RGB null", "textureReady" }));

    movieLog.clear();
    thrown = thrownBy([&] { callMethod(stream, "pause"); });
    ASSERT_EQ(thrown, nullptr) << messageOf(thrown);
    EXPECT_EQ(movieLog, std::vector<std::string> { "pause" });
    movieLog.clear();
    thrown = thrownBy([&] { callMethod(stream, "close"); });
    ASSERT_EQ(thrown, nullptr) << messageOf(thrown);
    // front() on an empty vector is undefined, so emptiness is ruled out first. Only the first
    // entry is fixed: close must begin with a stop, and more entries may follow.
    ASSERT_FALSE(movieLog.empty());
    EXPECT_EQ(movieLog.front(), "stop");
    // Detached, the stream no longer reaches the texture's player.
    callMethod(texture, "attachNetStream", { mvmplus::nullObjectAtom });
    EXPECT_TRUE(engine->videoOutputs.empty());
}

} // namespace
} // namespace tapestry
