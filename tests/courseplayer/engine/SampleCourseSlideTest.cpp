// The sample course's first slide played by the slide engine on the virtual clock: built from the
// course data, ready, shown, and its timeline's end reported at its duration.

#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qdContent.h"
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
    std::string entry = text(get(content, "entrypoint"));
    Atom slides = get(item(get(content, "scenes"), 0), "slides");
    Atom first = mvmplus::nullObjectAtom;
    for (uint32_t i = 0; i < length(slides); ++i) {
        if (text(get(item(slides, i), "id")) == entry)
            first = item(slides, i);
    }
    ASSERT_NE(first, mvmplus::nullObjectAtom);
    Atom s = makeCourse(N::qxSlide, { handler, first, scene });
    Atom ready = record(s, "qx_object_ready");
    Atom complete = record(s, "ontimelinecomplete");
    call(s, "InitSlideObjectData");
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
