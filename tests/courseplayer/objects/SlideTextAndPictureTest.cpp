// A welcome slide as a learner first sees it: built by the slide engine from its course data and
// shown by its timeline, its variable text laid out in the device fonts and its picture loaded from
// the course's local copy, drawn into a bitmap by the course player's own code; a picture of another
// site, which only the application may draw; and device-font text drawn into bitmaps (a field in a
// program that has made no stage, a turned shape text's bitmap form) as the stage shows it.

#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/Loader.h"
#include "generated/api/ApiLibrary/Ids/TextField.h"
#include "generated/api/ApiLibrary/Ids/TextFormat.h"
#include "generated/api/ApiLibrary/Ids/URLRequest.h"
#include "generated/courseplayer/library/Ids/qxIOSPathUtils.h"
#include "generated/courseplayer/library/Ids/qxLoadManager.h"
#include "generated/courseplayer/model/Ids/qdSlide.h"
#include "generated/courseplayer/model/Ids/qdVectorShape.h"
#include "generated/courseplayer/objects/Ids/qxVectorShape.h"
#include "platform/host/fonts/FontconfigFontService.h"
#include "platform/host/net/CurlURLStreamProvider.h"
#include "platform/host/net/ProxyServer.h"
#include "platform/ios/text/TextDevice.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/display/DisplayObjectDraw.h"
#include "runtime/display/StageRenderer.h"
#include "runtime/fonts/SfntFontEngine.h"
#include "runtime/movie/BitmapDraw.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/PlayerBitmapDataHost.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/gpu/MemoryDisplayContext.h"
#include "runtime/vm/core/MethodFrame.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/courseplayer/engine/WindowTestSupport.h"
#include "tests/courseplayer/vector/StreamWriting.h"
#include "tests/platform/host/net/LoopbackHttpServer.h"
#include "tests/support/CurlPlayer.h"
#include "tests/support/TestRasterHost.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

class SlideTextAndPictureTest : public WithVisualWindows<SlideTest> {
protected:
    SlideTextAndPictureTest()
    {
        player.platformServices().deviceText = textDeviceMaker(false);
        // The course player runs as the application's content, in the sandbox the runtime gives it.
        appOrigin.kind = kSandboxApplication;
        appOrigin.url.set("app:/main.mov");
        appOrigin.isApplication = true;
        appOrigin.delegate = SandboxDelegate::forKind(kSandboxApplication);
        appOrigin.table = &player.securityContexts();
        appContext = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "app:/main.mov", 13, 1, false, &appOrigin, &appOrigin);
        player.securityContexts().setCurrent(appContext.get());
        useCurl(player, &proxies);
        // The course's local copy: its picture under the project's folder.
        std::random_device seed;
        folder = std::filesystem::temp_directory_path()
            / ("tapestry-slide-picture-" + std::to_string(seed()) + "-" + std::to_string(seed()));
        std::filesystem::create_directories(folder / "P-1" / "content");
        std::filesystem::copy_file(
            std::string(TAPESTRY_VECTOR_FIXTURES) + "/slide_picture.png", folder / "P-1" / "content" / "welcome.png");
        set(courseClass(N::qxIOSPathUtils)->toAtom(), "CacheFolder", stringAtom(folder.string().c_str()));
        setStatic("LoadManager",
            makeCourse(N::qxLoadManager,
                { plainSprite(), stringAtom("P-1"), stringAtom("http://127.0.0.1:9/remote/"), mvmplus::falseAtom,
                    mvmplus::nullObjectAtom }));
    }
    ~SlideTextAndPictureTest() override
    {
        CurlURLStreamProvider::releasePlayer(&player);
        player.securityContexts().setCurrent(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // Frames, network and player messages until `done` holds (a few seconds at most).
    void run(const std::function<bool()>& done)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            CurlURLStreamProvider::service(&player, 10);
            player.drainAsyncMessages(100);
            core->broadcastEnterFrame(nullptr);
        }
    }
    // The slide: a welcome text and a picture, both shown by the timeline at its start.
    Atom welcomeSlide()
    {
        return data(N::qdSlide,
            "<slide id='s1' title='Welcome' width='1024' height='768'><objects>"
            "<textfield id='welcome_text' xpos='112' ypos='120' width='800' height='140' xscale='100' yscale='100' "
            "alpha='100' acctype='text'><data><textdata type='vartext' device='true' valign='top' width='800' "
            "height='140' alttext='Welcome'><vartext><![CDATA[<p align=\"center\"><font face=\"Helvetica\" "
            "size=\"44\" color=\"#203050\">Welcome to the course</font></p>]]></vartext></textdata></data>"
            "</textfield>"
            "<image id='welcome_picture' xpos='412' ypos='300' width='200' height='120' xscale='100' yscale='100' "
            "alpha='100'><data><imagedata url='content/welcome.png' width='200' height='120'/></data></image>"
            "</objects><timeline duration='3000'><events><ontime time='0'><actions>"
            "<show transition='appear' duration='0'><objref type='string' value='welcome_text'/></show>"
            "<show transition='appear' duration='0'><objref type='string' value='welcome_picture'/></show>"
            "</actions></ontime></events></timeline></slide>");
    }

    ProxyServer proxies;
    SecurityOrigin appOrigin;
    std::unique_ptr<SecurityContext> appContext;
    std::filesystem::path folder;
};

TEST_F(SlideTextAndPictureTest, ShowsItsTextAndItsPicture)
{
    Atom s = makeCourse(N::qxSlide, { handler, welcomeSlide(), scene });
    call(s, "InitSlideObjectData");
    run([&] { return flag(s, "ObjectReady"); });
    ASSERT_TRUE(flag(s, "ObjectReady")) << "the picture loads from the course's local copy";
    Atom window = slideWindow(1024, 768);
    call(s, "ShowSlide", { mvmplus::nullObjectAtom, window, mvmplus::falseAtom });
    // The slide's timeline shows both objects at its start; their queued redraws run as the
    // stage's next frame would run them.
    for (uint32_t i = 0; i < 2; ++i) {
        Atom object = call(s, "GetObjectByIndex", { num(i) });
        EXPECT_NE(get(object, "parent"), mvmplus::nullObjectAtom) << i;
        call(object, "Redraw");
    }
    EXPECT_EQ(traces(), std::vector<std::string> {});

    // The welcome text in a device-font field: fitted (it fits at 1 and at 1.05) and placed in
    // the object at the slide's text position.
    Atom words = call(s, "GetObjectByIndex", { num(0) });
    ASSERT_EQ(text(get(words, "ObjectType")), "qxsprite/stageobject/textfield");
    EXPECT_EQ(text(get(words, "AccName")), "Welcome to the course\r");
    Atom field = get(words, "m_tfText");
    ASSERT_NE(field, mvmplus::nullObjectAtom);
    EXPECT_EQ(get(field, "parent"), words);
    EXPECT_DOUBLE_EQ(number(field, "scaleX"), 1.05);
    EXPECT_EQ(number(words, "x"), 112);
    EXPECT_EQ(number(words, "y"), 120);
    EXPECT_GT(number(field, "textHeight"), 0);

    // The picture drawn where the slide places it: sky, sun and hill of the course's file.
    constexpr int kWidth = 1024, kHeight = 768;
    Atom bitmap = hold(construct(
        mvmplus::api::ClassNumber::BitmapData, { num(kWidth), num(kHeight), mvmplus::falseAtom, num(0xFFFFFFFF) }));
    mvmplus::Exception* thrown = thrownBy([&] { call(bitmap, "draw", { s }); });
    ASSERT_EQ(thrown, nullptr) << errorIdOf(thrown) << " " << messageOf(thrown);
    auto pixel = [&](int x, int y) { return mvmplus::atomToUint32(call(bitmap, "getPixel32", { num(x), num(y) })); };
    EXPECT_EQ(pixel(412 + 20, 300 + 20), 0xFF78AAE6u) << "sky";
    EXPECT_EQ(pixel(412 + 150, 300 + 35), 0xFFFAC828u) << "sun";
    EXPECT_EQ(pixel(412 + 100, 300 + 110), 0xFF3C9646u) << "hill";
    EXPECT_EQ(pixel(412 - 5, 300 + 20), 0xFFFFFFFFu) << "left of the picture";
    EXPECT_EQ(pixel(412 + 205, 300 + 20), 0xFFFFFFFFu) << "right of the picture";
    // The welcome text: dark blue letters on the white (a 44-pixel line holds thousands of them).
    int inked = 0;
    for (int y = 120; y < 260; ++y) {
        for (int x = 112; x < 912; ++x)
            inked += (pixel(x, y) & 0xFF) < 0xA0;
    }
    EXPECT_GT(inked, 2000) << "the welcome text's letters";
}

// A picture served by a loopback site that offers no policy file: code of another site may not
// read it, so its draw is refused (SecurityError 2193); the course player, as the
// application's content, draws it as it draws its own pictures.
TEST_F(SlideTextAndPictureTest, APictureOfAnotherSiteIsDrawnOnlyByTheApplication)
{
    std::ifstream in(std::string(TAPESTRY_VECTOR_FIXTURES) + "/slide_picture.png", std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LoopbackHttpServer server([&](const HttpRequestSeen& request) {
        return request.target == "/picture.png" ? HttpReply::make(200, png, "Content-Type: image/png\r\n")
                                                : HttpReply::make(404, "");
    });
    const std::string url = server.url("/picture.png");
    // Loads run for the code that asks.
    mvmplus::MethodFrame running(core.get(), core->newCodeContext(toplevel->apiDomainEnv(), 13));
    Atom loader = hold(construct(mvmplus::api::ClassNumber::Loader));
    Atom completed = keep(get(loader, "contentLoaderInfo"), "complete");
    mvmplus::Exception* loadError = thrownBy([&] {
        call(loader, "load", { hold(construct(mvmplus::api::ClassNumber::URLRequest, { stringAtom(url.c_str()) })) });
    });
    ASSERT_EQ(loadError, nullptr) << messageOf(loadError);
    run([&] { return !kept(completed).empty(); });
    ASSERT_EQ(kept(completed).size(), 1u) << "the picture loads from " << url;

    SecurityOrigin siteOrigin;
    siteOrigin.kind = kSandboxRemote;
    siteOrigin.url.set("http://localhost/");
    SecurityContext site(
        &player.securityContexts(), nullptr, "http://localhost/site.mov", 13, 1, false, &siteOrigin, &siteOrigin);
    player.securityContexts().setCurrent(&site);
    Atom bitmap = hold(
        construct(mvmplus::api::ClassNumber::BitmapData, { num(200), num(120), mvmplus::falseAtom, num(0xFFFFFFFF) }));
    mvmplus::Exception* thrown = thrownBy([&] { call(bitmap, "draw", { loader }); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassSecurityError));
    EXPECT_EQ(errorIdOf(thrown), 2193);
    EXPECT_EQ(mvmplus::atomToUint32(call(bitmap, "getPixel32", { num(20), num(20) })), 0xFFFFFFFFu);

    player.securityContexts().setCurrent(appContext.get());
    thrown = thrownBy([&] { call(bitmap, "draw", { loader }); });
    EXPECT_EQ(thrown, nullptr) << messageOf(thrown);
    EXPECT_EQ(mvmplus::atomToUint32(call(bitmap, "getPixel32", { num(20), num(20) })), 0xFF78AAE6u) << "sky";
    call(loader, "unload");
}

// A device-font field made by script, in a sprite that was never on a stage, drawn into a bitmap by
// BitmapData.draw before this program has made any stage: the bitmap shows the letters as a stage
// painting the same sprite shows them.
class DeviceTextOffStageTest : public SlideTextAndPictureTest {
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 60;

    DeviceTextOffStageTest()
    {
        EXPECT_TRUE(screen.initialise());
        stage.setGpuRenderer(&screen);
        stage.setRenderer(&renderer);
        stage.updateStageMatrix(SRECT { 0, kWidth * 20, 0, kHeight * 20 }, SRECT { 0, kWidth, 0, kHeight }, 2, 0);
        stage.setBackgroundColor(0xFFFFFF, -1);
        stageNode = StageObject::create(toplevel, &stage);
    }
    // A sprite holding a read-only field in "_sans" at 20 pixels, dark blue, at (10, 12).
    Atom spriteWithText()
    {
        Atom holder = plainSprite();
        Atom field = hold(construct(mvmplus::api::ClassNumber::TextField));
        set(field, "defaultTextFormat",
            construct(mvmplus::api::ClassNumber::TextFormat, { stringAtom("_sans"), num(20), num(0x203060) }));
        set(field, "width", num(300));
        set(field, "height", num(36));
        set(field, "text", stringAtom("Device text, drawn 0123456789"));
        set(field, "x", num(10));
        set(field, "y", num(12));
        call(holder, "addChild", { field });
        return holder;
    }
    static bool inked(uint32_t rgb) { return (rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF) < 3 * 160; }
    // Paints the stage and compares its top-left width x height pixels with what `drawnAt` answers
    // (0xRRGGBB): every channel within `tolerance` levels, the letters inked in both (at least
    // `leastInk` pixels on the stage).
    void expectDrawnAsShown(
        int width, int height, int tolerance, int leastInk, const std::function<uint32_t(int, int)>& drawnAt)
    {
        stage.paint();
        const PixelBuffer& shown = *screen.getScreenBuffer();
        int inkShown = 0;
        int inkDrawn = 0;
        int differing = 0;
        for (int y = 0; y < std::min(height, kHeight); ++y) {
            for (int x = 0; x < std::min(width, kWidth); ++x) {
                const uint32_t onStage = shown.pixelAt(x, y) & 0xFFFFFF;
                const uint32_t drawn = drawnAt(x, y);
                inkShown += inked(onStage);
                inkDrawn += inked(drawn);
                bool near = true;
                for (int shift : { 0, 8, 16 })
                    near = near && std::abs(int(onStage >> shift & 0xFF) - int(drawn >> shift & 0xFF)) <= tolerance;
                if (!near && differing++ < 5)
                    ADD_FAILURE() << "at " << x << "," << y << ": drawn " << std::hex << drawn << ", shown " << onStage;
            }
        }
        EXPECT_GT(inkShown, leastInk) << "the stage shows the field's letters";
        EXPECT_EQ(differing, 0);
        EXPECT_NEAR(inkDrawn, inkShown, inkShown / 50 + 1);
    }

    testing::TestRasterHost stageHost;
    MemoryDisplayContext screen { DisplayContext::Kind::CpuScreen, kWidth, kHeight, PixelBuffer::kARGB32 };
    DisplayList stage { &player, &stageHost };
    StageRenderer renderer;
    StageObject* stageNode = nullptr;
};

TEST_F(DeviceTextOffStageTest, ADeviceFontFieldDrawnIntoABitmapShowsWhatTheStageShows)
{
    Atom holder = spriteWithText();
    Atom bitmap = hold(construct(
        mvmplus::api::ClassNumber::BitmapData, { num(kWidth), num(kHeight), mvmplus::falseAtom, num(0xFFFFFFFF) }));
    call(bitmap, "draw", { holder });

    // The stage painting the sprite.
    call(stageNode->toAtom(), "addChild", { holder });
    // Every pixel within 2 levels a channel of the stage's (the device-text bitmap is composited
    // where the stage's canvas is drawn on directly); the letters inked in both.
    expectDrawnAsShown(kWidth, kHeight, 2, 300, [&](int x, int y) {
        return mvmplus::atomToUint32(call(bitmap, "getPixel", { num(x), num(y) }));
    });
    call(stageNode->toAtom(), "removeChild", { holder });
}

// A vector shape whose text command turns its variable text by 30 degrees: on a stage the text is
// shown as a bitmap of its device-font field, which must carry the letters as the stage shows the
// same field unturned (within one level a channel, over the stage's white).
TEST_F(DeviceTextOffStageTest, ATurnedShapeTextShowsTheBitmapOfItsFieldAsTheStageShowsTheField)
{
    using namespace stream;
    Atom base = slideBase("<slide id='s1' width='320' height='60'/>");
    std::u16string command = u"4T1" + F(10) + F(8) + F(30) + u"0";
    Atom shape = makeCourse(N::qxVectorShape,
        { handler, base,
            data(N::qdVectorShape,
                "<vectorshape id='v1' xscale='100' yscale='100' alpha='100' width='300' height='40'><data><vectordata>"
                "<path>"
                    + narrow(command)
                    + "</path></vectordata></data><textlib><textdata id='T1' type='vartext' width='280' height='36'>"
                      "<vartext><![CDATA[<font face=\"_sans\" size=\"20\" color=\"#203060\">Turned device "
                      "text 0123</font>]]></vartext></textdata></textlib></vectorshape>"),
            base });
    call(stageNode->toAtom(), "addChild", { shape });
    call(shape, "Redraw");
    Atom text = item(get(get(shape, "m_oVectorFactory"), "TextSprites"), 0);
    ASSERT_NEAR(number(text, "rotation"), 30, 1e-3);
    Atom field = get(text, "m_tfText");
    ASSERT_EQ(get(field, "parent"), mvmplus::nullObjectAtom) << "the turned text shows its bitmap form";
    Atom holder = get(text, "m_spText");
    ASSERT_NE(holder, mvmplus::nullObjectAtom);
    ASSERT_EQ(number(holder, "numChildren"), 1);
    Atom bitmap = get(call(holder, "getChildAt", { num(0) }), "bitmapData");
    const int width = static_cast<int>(number(bitmap, "width"));
    const int height = static_cast<int>(number(bitmap, "height"));
    ASSERT_GT(width * height, 0);

    // The same field shown on the stage, unturned, at a whole pixel.
    call(stageNode->toAtom(), "removeChild", { shape });
    set(field, "x", num(0));
    set(field, "y", num(0));
    set(field, "scaleX", num(1));
    set(field, "scaleY", num(1));
    call(stageNode->toAtom(), "addChild", { field });
    // The bitmap's pixels over the stage's white.
    expectDrawnAsShown(width, height, 1, 200, [&](int x, int y) {
        const uint32_t argb = mvmplus::atomToUint32(call(bitmap, "getPixel32", { num(x), num(y) }));
        const uint32_t alpha = argb >> 24;
        uint32_t drawn = 0;
        for (int shift : { 0, 8, 16 })
            drawn |= ((argb >> shift & 0xFF) * alpha + 0xFF * (0xFF - alpha) + 127) / 0xFF << shift;
        return drawn;
    });
    call(stageNode->toAtom(), "removeChild", { field });
}

} // namespace
} // namespace tapestry::test
