// The sample course's slide of answers (a drop-down list, a sequence and a text entry field) made by
// the slide's factory from the course data, shown and drawn: the picture matches its golden image.
// The controls' texts are in device fonts, drawn through the platform's text device with the
// installed faces.

#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/model/Ids/qdContent.h"
#include "platform/host/fonts/FontconfigFontService.h"
#include "platform/ios/text/TextDevice.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/fonts/SfntFontEngine.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/CorePlayer.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/courseplayer/kit/RandomSource.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/TestRasterHost.h"

#include <fstream>
#include <sstream>
#include <string>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

class SampleAnswersSlideTest : public SlideTest {
public:
    using EngineTest::num;
    using SlideTest::array;
    using SlideTest::setStatic;

protected:
    SampleAnswersSlideTest()
    {
        player.platformServices().deviceText = textDeviceMaker(false);
        stageNode = StageObject::create(toplevel, &displayList);
    }
    void everyFrame(Atom display)
    {
        dispatch(display, "enterFrame");
        if (!isContainer(display))
            return;
        int count = static_cast<int>(number(display, "numChildren"));
        for (int i = 0; i < count; ++i)
            everyFrame(call(display, "getChildAt", { num(i) }));
    }
    bool isContainer(Atom display)
    {
        return toplevel->apiClass(mvmplus::api::ClassNumber::DisplayObjectContainer)->isInstance(display);
    }

    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageNode = nullptr;
    ~SampleAnswersSlideTest() override { drawRandomFrom(*this, {}); }
};

TEST_F(SampleAnswersSlideTest, TheSlideOfAnswersMatchesItsGoldenImage)
{
    std::ifstream file(std::string(TAPESTRY_SAMPLE_COURSE) + "/sample_content/course.xml");
    std::stringstream xml;
    xml << file.rdbuf();
    Atom content = data(N::qdContent, xml.str());
    Atom slides = get(item(get(content, "scenes"), 0), "slides");
    Atom record = mvmplus::nullObjectAtom;
    for (uint32_t i = 0; i < mvmplus::atomObject(slides)->getLength(); ++i) {
        if (text(get(item(slides, i), "id")) == "s3")
            record = item(slides, i);
    }
    ASSERT_NE(record, mvmplus::nullObjectAtom);
    // The rows shown as the third, first and second item; the sequence as the second, third, first.
    drawRandomFrom(*this, { 0.9, 0, 0, 0.5, 1, 0 });
    Atom slide = makeCourse(N::qxSlideBase, { handler, record, scene });
    call(slide, "InitSlideBase");
    call(slide, "InitializeSlide");
    call(slide, "CreateSlideObjects");
    ASSERT_EQ(mvmplus::atomToNumber(call(slide, "GetObjectCount")), 3);
    // Shown on the stage, as the player shows a slide's objects: the text entry field shows its
    // bound variable's value only there.
    call(stageNode->toAtom(), "addChild", { slide });
    for (uint32_t i = 0; i < 3; ++i) {
        Atom object = call(slide, "GetObjectByIndex", { num(i) });
        call(object, "ShowObject",
            { stringAtom("appear"), num(0), num(0), stringAtom(""), mvmplus::falseAtom, mvmplus::nullObjectAtom });
        call(object, "Redraw");
    }
    Atom sequence = call(slide, "GetObjectByIndex", { num(1) });
    EXPECT_EQ(text(get(call(get(sequence, "m_oVariableManager"), "GetVariable", { stringAtom("_pos0") }), "Value")),
        "second");

    // One frame for everything in the slide: the redraws the objects queued run.
    for (int frame = 0; frame < 2; ++frame)
        everyFrame(slide);
    constexpr int kWidth = 400, kHeight = 400;
    Atom bitmap = hold(construct(
        mvmplus::api::ClassNumber::BitmapData, { num(kWidth), num(kHeight), mvmplus::falseAtom, num(0xFFFFFFFF) }));
    call(bitmap, "draw", { slide });
    images::Rgba image;
    image.width = kWidth;
    image.height = kHeight;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint32_t p = mvmplus::atomToUint32(call(bitmap, "getPixel32", { num(x), num(y) }));
            image.pixels.insert(
                image.pixels.end(), { uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24) });
        }
    }
    testing::compareWithGolden(TAPESTRY_CONTROLS_FIXTURES, "slide_sample_answers", image);
}

} // namespace
} // namespace tapestry::test
