// A movie that draws a textured quad through Stage3D, played headless through the application
// delegate as the tapestry program plays a bundle with `--render gpu`: the stage's GL display on
// Mesa's EGL, the player's maker of context cores, the Stage3D service of the network phase and the
// Context3D natives, read back through drawToBitmapData.

#include "platform/host/app/DeviceProfile.h"
#include "platform/host/app/InfoDictionary.h"
#include "platform/host/gl/EglDevice.h"
#include "platform/host/gl/EglPlatformSurface.h"
#include "platform/host/runloop/RunLoop.h"
#include "platform/host/window/HeadlessBackend.h"
#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/ContentApiVersion.h"
#include "platform/ios/app/HostAppDelegate.h"
#include "platform/ios/runtime/CTContext3DCores.h"
#include "platform/ios/runtime/CTPlayer.h"
#include "platform/ios/runtime/IOSGLVideoTexture.h"
#include "platform/ios/runtime/MediaVideoTextureController.h"
#include "platform/ios/runtime/ORBRuntime.h"
#include "quadprobe/QuadProbeLibraryTables.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/TextureVideo3DObject.h"
#include "runtime/gpu3d/GLContext3D.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AotInfoRecord.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Toplevel.h"
#include "tests/platform/ios/runtime/ProbeMovies.h"
#include "tests/platform/ios/runtime/quadprobe/QuadColours.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/FfmpegOutput.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/TelemetryPeer.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/Tags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

namespace quad = testing::quad;

class Stage3DMovie : public ::testing::Test {
protected:
    // A virtual clock lets a run take no wall time; a movie file's pictures come at the real one.
    explicit Stage3DMovie(bool virtualClock = true)
        : backend(loop, virtualClock)
        , m_previous(mvmplus::referencedAbcTable())
    {
        mvmplus::setReferencedAbcTable(&m_table);
        auto opened = host::EglDevice::open();
        if (opened.ok())
            egl = std::move(*opened);
        bundle = std::filesystem::temp_directory_path() / ("tapestry-stage3d-movie-" + std::to_string(::getpid()));
        InfoDictionary info = testing::writeProbeBundle(bundle,
            testing::probeMovie(
                TAPESTRY_QUAD_PROBE_STUB, "quadprobe", "quadprobe.QuadProbe", SRECT { 0, 4000, 0, 3000 }));
        descriptor = std::make_unique<CTAppDescriptor>(bundle.string(), "Quad", info, DeviceProfile::pad());
    }
    ~Stage3DMovie() override
    {
        std::filesystem::remove_all(bundle);
        mvmplus::setReferencedAbcTable(m_previous);
    }
    // The stage's GL displays over the EGL device, as `--render gpu` offers them (engine 3), or
    // `--render cpu` (engine 4).
    ORBRuntime::Platform gpuDisplays(int32_t engineType = 3)
    {
        ORBRuntime::Platform platform;
        host::EglDevice* device = egl.get();
        platform.gl.makeSurface = [device](GLSurfaceOwner* owner) {
            return std::make_unique<host::EglPlatformSurface>(owner, *device, DeviceProfile {});
        };
        platform.gl.engineType = engineType;
        return platform;
    }
    mvmplus::Atom probeMember(ORBRuntime& runtime, const char* name) { return testing::probeMember(runtime, name); }
    void checkReadBack(int32_t engineType);
    void checkFrames(int32_t engineType);
    std::string probeText(ORBRuntime& runtime, const char* name) { return testing::probeText(runtime, name); }
    // The bundle's movie of the document class made again, asking for detailed metrics, beside a
    // "telemetry.cfg" that names the peer's port and turns 3-D capture on.
    void useTelemetry(const char* documentClass, const char* name, int port)
    {
        InfoDictionary info = testing::writeProbeBundle(bundle,
            testing::probeMovie(
                TAPESTRY_QUAD_PROBE_STUB, "quadprobe", documentClass, SRECT { 0, 4000, 0, 3000 }, true));
        std::ofstream(bundle / "telemetry.cfg")
            << "TelemetryAddress = 127.0.0.1:" << port << "\nStage3DCapture = true\n";
        descriptor = std::make_unique<CTAppDescriptor>(bundle.string(), name, info, DeviceProfile::pad());
    }

    tbgc::test::ScopedHeap heap;
    std::unique_ptr<host::EglDevice> egl;
    RunLoop loop;
    HeadlessBackend backend;
    std::filesystem::path bundle;
    std::unique_ptr<CTAppDescriptor> descriptor;

private:
    mvmplus::AotInfoRecord* const m_records[1] = { &mvmplus::quadprobe::aotInfo };
    const mvmplus::AotRecordTable m_table { 1, m_records };
    const mvmplus::AotRecordTable* m_previous;
};

// The labels the peer's summary does not count (empty when it counts each), or why it has none.
std::string missingRecords(const std::string& summary, std::initializer_list<const char*> labels)
{
    if (summary.empty())
        return "no summary";
    if (summary.find("decoding failed") != std::string::npos)
        return summary;
    std::string missing;
    for (const char* label : labels)
        if (summary.find(std::string("\"") + label + "\":") == std::string::npos)
            missing += std::string(missing.empty() ? "" : " ") + label;
    return missing;
}

// 0xAARRGGBB of each pixel of the frame the movie read back (empty when it has none).
std::vector<uint32_t> framePixels(mvmplus::Atom frame)
{
    auto* bitmap = mvmplus::atomIsObject(frame) ? dynamic_cast<BitmapDataObject*>(mvmplus::atomObject(frame)) : nullptr;
    PixelBuffer* pixels = bitmap && bitmap->surface() ? bitmap->surface()->pixels() : nullptr;
    if (!pixels || !pixels->lockPixels(nullptr, 0))
        return {};
    std::vector<uint32_t> values(static_cast<size_t>(pixels->width()) * pixels->height());
    for (int32_t y = 0; y < pixels->height(); ++y) {
        const int32_t line = pixels->isBottomUp() ? pixels->height() - 1 - y : y;
        std::memcpy(values.data() + static_cast<size_t>(y) * pixels->width(),
            pixels->baseAddress() + static_cast<ptrdiff_t>(line) * pixels->rowBytes(),
            static_cast<size_t>(pixels->width()) * 4);
    }
    pixels->unlockPixels(0);
    return values;
}

// Plays the quad movie on the engine's display and checks what it read back with drawToBitmapData.
void Stage3DMovie::checkReadBack(int32_t engineType)
{
    ASSERT_NE(egl, nullptr) << "no EGL device";
    ORBRuntime runtime(gpuDisplays(engineType));
    HostAppDelegate::Options options;
    options.processArguments = { "tapestry" };
    HostAppDelegate app(backend, runtime, *descriptor, options);
    std::string report;
    std::string driver;
    std::vector<uint32_t> pixels;
    loop.addTimer(1000, 0, [&] {
        report = probeText(runtime, "report");
        driver = probeText(runtime, "driver");
        pixels = framePixels(probeMember(runtime, "frame"));
    });
    backend.script(1100, HostInput::of(HostInput::Kind::Quit));
    EXPECT_EQ(app.run(), 0) << app.failure();
    ASSERT_EQ(report, "drawn");
    // The player renders on the GPU: the driver names the GL back end and the baseline profile.
    EXPECT_EQ(driver, "OpenGL");
    ASSERT_EQ(pixels.size(), static_cast<size_t>(quad::kSize * quad::kSize));
    const int32_t cell = quad::kSize / 4;
    int32_t checked = 0;
    for (int32_t y = 0; y < quad::kSize; ++y) {
        for (int32_t x = 0; x < quad::kSize; ++x) {
            const uint32_t texel = quad::texel(x / cell, y / cell);
            const uint32_t pixel = pixels[static_cast<size_t>(y) * quad::kSize + x];
            ASSERT_EQ(pixel >> 24, 0xFFu) << x << "," << y;
            for (int32_t channel = 0; channel < 3; ++channel) {
                const int32_t shift = 16 - 8 * channel;
                const double expected = ((texel >> shift) & 0xFF) * quad::kTint[channel];
                const int32_t got = static_cast<int32_t>((pixel >> shift) & 0xFF);
                ASSERT_LE(std::fabs(got - expected), 1.0)
                    << "pixel " << x << "," << y << " channel " << channel << " got " << got << " for " << expected;
            }
            ++checked;
        }
    }
    EXPECT_EQ(checked, quad::kSize * quad::kSize);
    std::printf("Read back: top left 0x%08X, bottom right 0x%08X, driver \"%s\"\n", pixels.front(), pixels.back(),
        driver.c_str());
}

TEST_F(Stage3DMovie, ATexturedQuadDrawnByTheMovieReadsBackAsItsTexelsTimesTheTint) { checkReadBack(3); }

// On the CPU engine the core draws straight into the screen through the display's Stage3D plane,
// whose rows GL counts from the bottom: the read-back is upright all the same.
TEST_F(Stage3DMovie, OnTheCpuEngineTheQuadReadsBackUpright) { checkReadBack(4); }

// Plays the quad movie on the engine's display, writing its frames as the headless program does, and
// checks the sixth: the quad at the layer's place (the stage's top-left corner) under the stage's
// drawing, the stage's background around it.
void Stage3DMovie::checkFrames(int32_t engineType)
{
    ASSERT_NE(egl, nullptr) << "no EGL device";
    const std::filesystem::path frames = bundle / "frames";
    std::filesystem::create_directories(frames);
    ORBRuntime runtime(gpuDisplays(engineType));
    HostAppDelegate::Options options;
    options.processArguments = { "tapestry" };
    options.framesToWrite = 6;
    options.framesFolder = frames.string();
    HostAppDelegate app(backend, runtime, *descriptor, options);
    std::string report;
    loop.addTimer(20, 20, [&] { report = probeText(runtime, "report"); });
    backend.script(5000, HostInput::of(HostInput::Kind::Quit));
    EXPECT_EQ(app.run(), 0) << app.failure();
    images::Rgba image;
    ASSERT_TRUE(testing::readPngFile(frames / "frame-6.png", image));
    if (std::getenv("TAPESTRY_KEEP_FRAMES"))
        std::filesystem::copy_file(frames / "frame-6.png", std::getenv("TAPESTRY_KEEP_FRAMES"),
            std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(report, "drawn");
    ASSERT_GE(image.width, quad::kSize);
    ASSERT_GE(image.height, quad::kSize);
    auto pixel = [&](int32_t x, int32_t y) {
        const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
        return (uint32_t { p[0] } << 16) | (uint32_t { p[1] } << 8) | p[2];
    };
    const int32_t cell = quad::kSize / 4;
    auto inSquare = [](int32_t x, int32_t y) {
        return x >= quad::kSquareLeft && y >= quad::kSquareLeft && x < quad::kSquareLeft + quad::kSquareSize
            && y < quad::kSquareLeft + quad::kSquareSize;
    };
    for (int32_t y = 0; y < quad::kSize; ++y) {
        for (int32_t x = 0; x < quad::kSize; ++x) {
            if (inSquare(x, y)) {
                ASSERT_EQ(pixel(x, y), 0xFF0000u) << "the stage's square over the layer at " << x << "," << y;
                continue;
            }
            const uint32_t texel = quad::texel(x / cell, y / cell);
            for (int32_t channel = 0; channel < 3; ++channel) {
                const int32_t shift = 16 - 8 * channel;
                const double expected = ((texel >> shift) & 0xFF) * quad::kTint[channel];
                const auto got = static_cast<int32_t>((pixel(x, y) >> shift) & 0xFF);
                ASSERT_LE(std::fabs(got - expected), 1.0)
                    << "pixel " << x << "," << y << " channel " << channel << " got " << got << " for " << expected;
            }
        }
    }
    // Beside the layer the stage's white background, and its square past the layer's corner.
    EXPECT_EQ(pixel(quad::kSize + 4, 4), 0xFFFFFFu);
    EXPECT_EQ(pixel(quad::kSize + 4, quad::kSize + 4), 0xFF0000u);
    EXPECT_EQ(pixel(4, quad::kSize + 4), 0xFFFFFFu);
    testing::compareWithGolden(TAPESTRY_GPU3D_FIXTURES, "stage3d_quad_frame", image);
}

// The same movie with a telemetry peer: the bundle's "telemetry.cfg" names the test kit's loopback
// peer (under node, decoding with an independent AMF library) and turns 3-D capture on, and the
// movie asks for detailed metrics. The peer receives a span of each of the movie's 3-D calls and the
// records of its uploads, the texture's with its 4 x 4 texels.
TEST_F(Stage3DMovie, TheLoopbackTelemetryPeerReceivesTheQuadsSpansAndRecords)
{
    ASSERT_NE(egl, nullptr) << "no EGL device";
    const std::filesystem::path summary = bundle.string() + "-peer.json";
    test::TelemetryPeerProcess peer(TAPESTRY_TELEMETRY_PEER, summary.string(), { "--player", "--limit-ms", "60000" });
    if (!peer.available())
        GTEST_SKIP() << "node or @astronautlabs/amf is not installed (scripts/setup)";
    useTelemetry("quadprobe.QuadProbe", "Quad", peer.port());
    std::string report;
    {
        // The runtime closes the stream as it goes; the peer then writes what it received.
        ORBRuntime runtime(gpuDisplays());
        HostAppDelegate::Options options;
        options.processArguments = { "tapestry" };
        HostAppDelegate app(backend, runtime, *descriptor, options);
        loop.addTimer(1000, 0, [&] { report = probeText(runtime, "report"); });
        backend.script(1100, HostInput::of(HostInput::Kind::Quit));
        EXPECT_EQ(app.run(), 0) << app.failure();
    }
    const std::string result = peer.result();
    std::filesystem::remove(summary);
    std::printf("telemetry peer: %s\n", result.substr(0, 4000).c_str());
    EXPECT_EQ(report, "drawn");
    EXPECT_EQ(
        missingRecords(result,
            { ".3d.mw.Stage3D.requestContext3D", ".3d.mw.Context3D.configureBackBuffer",
                ".3d.mw.Context3D.createVertexBuffer", ".3d.mw.Context3D.createIndexBuffer",
                ".3d.mw.Context3D.createProgram", ".3d.mw.Context3D.createTexture", ".3d.mw.Program3D.upload",
                ".3d.mw.IndexBuffer.upload32", ".3d.mw.VertexBuffer.uploadDouble", ".3d.mw.Texture.Upload",
                ".3d.mw.Context3D.setVertexBufferAt", ".3d.mw.Context3D.setProgram",
                ".3d.mw.Context3D.setProgramConstantsDouble", ".3d.mw.Context3D.setTextureAt", ".3d.mw.Context3D.clear",
                ".3d.mw.Context3D.drawTriangles", ".3d.mw.Context3D.drawToBitmapData", ".3d.mw.Context3D.present" }),
        "");
    // The texture's upload as the peer decoded it: the 4 x 4 bitmap's 64 bytes in rows of 16.
    const size_t upload = result.find("\".3d.mw.Texture.Upload\":{");
    ASSERT_NE(upload, std::string::npos) << result;
    const std::string members = result.substr(upload, result.find('}', upload) - upload);
    for (const char* member :
        { "\"srcdata\":\"bytes 64\"", "\"srcbytesperline\":16", "\"srcw\":4", "\"srch\":4", "\"miplevel\":0" })
        EXPECT_NE(members.find(member), std::string::npos) << member << " in " << members;
}

// With the stage on the GPU the core cannot present straight to the screen: each present copies the
// back buffer, and the stage composes that copy under its drawing.
TEST_F(Stage3DMovie, TheQuadShowsInTheStagesFramesUnderItsDrawing) { checkFrames(3); }

// On the CPU engine each present of the core starts the screen's frame before the core draws into
// it and shows the stage over the 3-D image (`--render cpu`).
TEST_F(Stage3DMovie, OnTheCpuEngineTheQuadShowsInTheStagesFramesUnderItsDrawing) { checkFrames(4); }

// A movie that presents once, on the frame its context came: that present shows the stage as it was
// painted before the layer was there, its background over the 3-D image; the later frames of the
// stage, painted with the layer, go over that same 3-D image.
TEST_F(Stage3DMovie, OnTheCpuEngineAQuadPresentedOnceStaysUnderTheStagesLaterFrames)
{
    struct OnePresent {
        OnePresent() { quad::presentsEveryFrame = false; }
        ~OnePresent() { quad::presentsEveryFrame = true; }
    } once;
    checkFrames(4);
}

// Each GL core the player makes for Stage3D plays movie files into its video textures through the
// system media player the application installed; "app:/" URLs name the application's own files and
// never one outside its folder.
TEST_F(Stage3DMovie, ThePlayersCoresPlayMovieFilesIntoVideoTextures)
{
    ASSERT_NE(egl, nullptr) << "no EGL device";
    std::filesystem::create_directories(bundle / "clips");
    std::ofstream(bundle / "clips" / "present.mp4") << "not a movie";
    std::ofstream(bundle.parent_path() / "outside.mp4") << "not a movie";
    ORBRuntime runtime(gpuDisplays());
    HostAppDelegate::Options options;
    options.processArguments = { "tapestry" };
    HostAppDelegate app(backend, runtime, *descriptor, options);
    const char* const urls[3] = { "app:/clips/present.mp4", "app:/clips/missing.mp4", "app:/../outside.mp4" };
    std::unique_ptr<Context3DState> core;
    std::vector<IOSGLVideoTexture*> videos;
    bool moviePlayers = false;
    std::vector<bool> handed;
    loop.addTimer(1000, 0, [&] {
        CTPlayer* player = runtime.player();
        CTContext3DCores* cores = player ? player->context3DCores() : nullptr;
        if (!cores
            || cores->createCore(CorePlayer::RenderGpu, Context3DState::kBaseline, 0, core)
                != Context3DCoreFactory::kCore)
            return;
        auto* device = dynamic_cast<GLContext3D*>(core.get());
        if (!device)
            return;
        moviePlayers = true;
        for (const char* url : urls) {
            auto* video = dynamic_cast<IOSGLVideoTexture*>(device->createVideoTexture());
            moviePlayers = moviePlayers && video && video->hasTexturePlayer();
            if (!video)
                return;
            videos.push_back(video);
            video->playUrl(url, nullptr);
            handed.push_back(video->playing() && video->controller());
        }
    });
    loop.addTimer(1050, 0, [&] {
        for (IOSGLVideoTexture* video : videos) {
            EXPECT_NE(dynamic_cast<MediaVideoTextureController*>(video->controller()), nullptr);
            video->stop();
            video->release();
        }
        core.reset();
    });
    backend.script(1100, HostInput::of(HostInput::Kind::Quit));
    EXPECT_EQ(app.run(), 0) << app.failure();
    std::filesystem::remove(bundle.parent_path() / "outside.mp4");
    ASSERT_EQ(videos.size(), 3u) << "no core made";
    EXPECT_TRUE(moviePlayers);
    // Only the application's own existing file is handed to the system media player's controller.
    EXPECT_EQ(handed, (std::vector<bool> { true, false, false }));
}

// The video movie: its document class plays the bundle's clips/clip.mp4 (colour bars that ffmpeg
// makes) into a VideoTexture through a NetStream and draws it on a quad at every "textureReady".
class VideoStage3DMovie : public Stage3DMovie {
protected:
    VideoStage3DMovie()
        : Stage3DMovie(false)
    {
        InfoDictionary info = testing::writeProbeBundle(bundle,
            testing::probeMovie(
                TAPESTRY_QUAD_PROBE_STUB, "quadprobe", "quadprobe.VideoProbe", SRECT { 0, 4000, 0, 3000 }));
        descriptor = std::make_unique<CTAppDescriptor>(bundle.string(), "Video", info, DeviceProfile::pad());
        const std::vector<uint8_t> clip = testing::ffmpegOutput(".mp4",
            "-f lavfi -i smptebars=size=" + std::to_string(quad::kVideoWidth) + "x" + std::to_string(quad::kVideoHeight)
                + ":rate=10 -t 3 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 10 -bf 0");
        std::filesystem::create_directories(bundle / "clips");
        std::ofstream(bundle / "clips" / "clip.mp4", std::ios::binary)
            .write(reinterpret_cast<const char*>(clip.data()), static_cast<std::streamsize>(clip.size()));
        made = !clip.empty();
    }
    bool made = false;
};

// The movie's NetStream plays the file through the system media player into the texture; each
// picture the texture announces is drawn on the quad, and the quad read back equals the media
// player's own picture within one level.
TEST_F(VideoStage3DMovie, AMovieFilePlaysIntoAVideoTextureDrawnByTheMovie)
{
    ASSERT_NE(egl, nullptr) << "no EGL device";
    if (!made)
        GTEST_SKIP() << "ffmpeg cannot make the file";
    ORBRuntime runtime(gpuDisplays());
    HostAppDelegate::Options options;
    options.processArguments = { "tapestry" };
    HostAppDelegate app(backend, runtime, *descriptor, options);
    std::string report;
    std::string status;
    int32_t frames = 0;
    std::vector<uint32_t> drawn;
    std::vector<uint32_t> picture;
    loop.addTimer(20, 20, [&] {
        if (!picture.empty())
            return;
        report = probeText(runtime, "report");
        status = probeText(runtime, "status");
        frames = mvmplus::atomIsNumber(probeMember(runtime, "frames"))
            ? mvmplus::atomToInt32(probeMember(runtime, "frames"))
            : 0;
        if (frames < 3)
            return;
        mvmplus::Atom video = probeMember(runtime, "video");
        auto* object
            = mvmplus::atomIsObject(video) ? dynamic_cast<TextureVideo3DObject*>(mvmplus::atomObject(video)) : nullptr;
        auto* texture = object ? dynamic_cast<IOSGLVideoTexture*>(object->gpuTexture()) : nullptr;
        CTVideoTextureController::Frame frame;
        if (!texture || !texture->controller() || !texture->controller()->currentFrame(frame))
            return;
        drawn = framePixels(probeMember(runtime, "frame"));
        picture.resize(static_cast<size_t>(frame.width) * frame.height);
        for (int32_t y = 0; y < frame.height; ++y)
            std::memcpy(picture.data() + static_cast<size_t>(y) * frame.width,
                frame.pixels + static_cast<ptrdiff_t>(y) * frame.rowBytes, static_cast<size_t>(frame.width) * 4);
        backend.deliver(HostInput::of(HostInput::Kind::Quit));
    });
    backend.script(8000, HostInput::of(HostInput::Kind::Quit));
    EXPECT_EQ(app.run(), 0) << app.failure();
    ASSERT_EQ(report, "video") << "status " << status;
    // The system media player's statuses reach the stream, its start first.
    EXPECT_EQ(status.rfind("NetStream.Play.Start", 0), 0u) << status;
    EXPECT_GE(frames, 3);
    ASSERT_EQ(picture.size(), static_cast<size_t>(quad::kVideoWidth * quad::kVideoHeight));
    ASSERT_EQ(drawn.size(), picture.size());
    int32_t worst = 0;
    for (size_t i = 0; i < picture.size(); ++i)
        for (int32_t shift : { 0, 8, 16 })
            worst = std::max(worst, std::abs(int32_t(drawn[i] >> shift & 0xFF) - int32_t(picture[i] >> shift & 0xFF)));
    EXPECT_LE(worst, 1) << "the quad shows the media player's picture";
    std::printf("Frames drawn: %d, top left 0x%08X, picture 0x%08X, worst difference %d\n", frames, drawn.front(),
        picture.front(), worst);
}

// The video movie's run with a telemetry peer: the spans of its calls, the video texture bound for
// each draw among them, and the records of its buffers' uploads reach the peer.
TEST_F(VideoStage3DMovie, TheLoopbackTelemetryPeerReceivesTheVideoRunsSpansAndRecords)
{
    ASSERT_NE(egl, nullptr) << "no EGL device";
    if (!made)
        GTEST_SKIP() << "ffmpeg cannot make the file";
    const std::filesystem::path summary = bundle.string() + "-peer.json";
    test::TelemetryPeerProcess peer(TAPESTRY_TELEMETRY_PEER, summary.string(), { "--player", "--limit-ms", "60000" });
    if (!peer.available())
        GTEST_SKIP() << "node or @astronautlabs/amf is not installed (scripts/setup)";
    useTelemetry("quadprobe.VideoProbe", "Video", peer.port());
    int32_t frames = 0;
    {
        ORBRuntime runtime(gpuDisplays());
        HostAppDelegate::Options options;
        options.processArguments = { "tapestry" };
        HostAppDelegate app(backend, runtime, *descriptor, options);
        loop.addTimer(20, 20, [&] {
            mvmplus::Atom count = probeMember(runtime, "frames");
            frames = mvmplus::atomIsNumber(count) ? mvmplus::atomToInt32(count) : 0;
            if (frames >= 3)
                backend.deliver(HostInput::of(HostInput::Kind::Quit));
        });
        backend.script(8000, HostInput::of(HostInput::Kind::Quit));
        EXPECT_EQ(app.run(), 0) << app.failure();
    }
    const std::string result = peer.result();
    std::filesystem::remove(summary);
    std::printf("telemetry peer: %s\n", result.substr(0, 3000).c_str());
    EXPECT_GE(frames, 3);
    EXPECT_EQ(missingRecords(result,
                  { ".3d.mw.Stage3D.requestContext3D", ".3d.mw.Context3D.configureBackBuffer",
                      ".3d.mw.Context3D.createVertexBuffer", ".3d.mw.VertexBuffer.uploadDouble",
                      ".3d.mw.Context3D.createIndexBuffer", ".3d.mw.IndexBuffer.upload32", ".3d.mw.Program3D.upload",
                      ".3d.mw.Context3D.setTextureAt", ".3d.mw.Context3D.drawTriangles", ".3d.mw.Context3D.present" }),
        "");
}

} // namespace
} // namespace tapestry
