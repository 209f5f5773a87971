// A welcome slide as a learner first sees it: built by the slide engine from its course data and
// shown by its timeline, its variable text laid out in the device fonts and its picture loaded from
// the course's local copy and drawn in place.

#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qdSlide.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxIOSPathUtils.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxLoadManager.h"
#include "platform/host/fonts/FontconfigFontService.h"
#include "platform/host/net/CurlURLStreamProvider.h"
#include "platform/host/net/ProxyServer.h"
#include "platform/ios/text/TextDevice.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/display/DisplayObjectDraw.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/fonts/SfntFontEngine.h"
#include "runtime/movie/BitmapDraw.h"
#include "runtime/movie/PlayerBitmapDataHost.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/courseplayer/engine/WindowTestSupport.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// The test reads back what the slide shows, pictures included, as the stage's own drawing does:
// no content is kept from it.
class ReadEverything final : public DrawAccessPolicy {
public:
    bool contextOf(SObject&, const SecurityContext*& context, int32_t&, std::string&) override
    {
        context = nullptr;
        return true;
    }
    int32_t classifyAccess(const SecurityContext*, const SecurityContext*) override { return 1; }
    std::string urlOf(const SecurityContext*) override { return {}; }
};

class SlideTextAndPictureTest : public WithVisualWindows<SlideTest> {
protected:
    SlideTextAndPictureTest()
    {
        DrawingCommandList::installHooks();
        installSfntFontEngine();
        host::installFontconfigFontService();
        installDeviceText(false);
        // The course player runs as the application's content.
        appOrigin.kind = kSandboxApplication;
        appOrigin.url.set("app:/main.mov");
        appContext = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "app:/main.mov", 13, 1, false, &appOrigin, &appOrigin);
        player.securityContexts().setCurrent(appContext.get());
        CurlURLStreamProvider::install(&proxies);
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
    auto* target = BitmapDataObject::fromAtom(bitmap);
    RasterHost& raster = static_cast<PlayerBitmapDataHost*>(target->host())->rasterHost();
    ReadEverything policy;
    DrawAccessFailure failure;
    SRECT clip = { 0, kWidth, 0, kHeight };
    drawDisplayObject(*target->surface(), nullptr, *SpriteObject::fromAtom(s)->node(), DrawTransform::identity(&raster),
        clip, failure, 1, false, false, nullptr, raster, policy);
    auto pixel = [&](int x, int y) { return mvmplus::atomToUint32(call(bitmap, "getPixel32", { num(x), num(y) })); };
    EXPECT_EQ(pixel(412 + 20, 300 + 20), 0xFF78AAE6u) << "sky";
    EXPECT_EQ(pixel(412 + 150, 300 + 35), 0xFFFAC828u) << "sun";
    EXPECT_EQ(pixel(412 + 100, 300 + 110), 0xFF3C9646u) << "hill";
    EXPECT_EQ(pixel(412 - 5, 300 + 20), 0xFFFFFFFFu) << "left of the picture";
    EXPECT_EQ(pixel(412 + 205, 300 + 20), 0xFFFFFFFFu) << "right of the picture";
}

} // namespace
} // namespace tapestry::test
