// The sample course's first slide played by the slide engine on the virtual clock: built from the
// course data, ready once its picture has loaded, shown, and its timeline's end reported at its
// duration.

#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/courseplayer/model/Ids/qdContent.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/courseplayer/engine/WindowTestSupport.h"

#include <fstream>
#include <sstream>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

class SampleCourseSlideTest : public WithVisualWindows<SlideTest> { };

TEST_F(SampleCourseSlideTest, TheFirstSlideIsBuiltBecomesReadyAndCompletesAtItsDuration)
{
    std::ifstream file(std::string(TAPESTRY_SAMPLE_COURSE) + "/sample_content/course.xml");
    std::stringstream xml;
    xml << file.rdbuf();
    ASSERT_FALSE(xml.str().empty());
    Atom content = data(N::qdContent, xml.str());
    // The entry point names the first scene's slide by its path.
    std::string entry = text(get(content, "entrypoint"));
    Atom firstScene = item(get(content, "scenes"), 0);
    Atom slides = get(firstScene, "slides");
    Atom first = mvmplus::nullObjectAtom;
    for (uint32_t i = 0; i < length(slides); ++i) {
        if (text(get(firstScene, "id")) + "." + text(get(item(slides, i), "id")) == entry)
            first = item(slides, i);
    }
    ASSERT_NE(first, mvmplus::nullObjectAtom);
    useLoadManager();
    Atom s = makeCourse(N::qxSlide, { handler, first, scene });
    Atom ready = record(s, "qx_object_ready");
    Atom complete = record(s, "ontimelinecomplete");
    call(s, "InitSlideObjectData");
    // Its picture loads first: the slide is ready once the picture's load has ended (here the
    // loader's end is delivered by hand: the test serves no files).
    EXPECT_EQ(count(ready), 0u) << "the picture is still loading";
    Atom picture = mvmplus::nullObjectAtom;
    for (double i = 0; i < mvmplus::atomToNumber(call(s, "GetObjectCount")); ++i) {
        Atom object = call(s, "GetObjectByIndex", { num(i) });
        if (text(get(object, "Id")) == "picture")
            picture = object;
    }
    ASSERT_FALSE(mvmplus::atomIsNullOrUndefined(picture));
    call(picture, "HandleLoadComplete", { mvmplus::nullObjectAtom });
    EXPECT_EQ(count(ready), 1u);
    EXPECT_TRUE(flag(s, "ObjectReady"));
    Atom window = slideWindow(1024, 768);
    advance(10000);
    call(s, "ShowSlide", { mvmplus::nullObjectAtom, window, mvmplus::falseAtom });
    EXPECT_TRUE(flag(s, "TimelinePlaying"));
    Atom timeline = get(s, "Timeline");
    int duration = static_cast<int>(number(s, "Duration"));
    EXPECT_GT(duration, 0);
    advance(10000 + duration - 1, { timeline });
    EXPECT_EQ(count(complete), 0u);
    advance(10000 + duration, { timeline });
    EXPECT_EQ(count(complete), 1u);
    advance(10000 + duration + 500, { timeline });
    EXPECT_EQ(count(complete), 1u);
}

} // namespace
} // namespace tapestry::test
