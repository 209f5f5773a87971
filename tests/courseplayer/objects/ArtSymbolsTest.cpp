// The player's art symbols: every class can be made by name as a movie clip (the plain sprite
// `box` aside), and the check and the cross learn their mask settings on their first frame.

#include "generated/courseplayer/objects/Ids/anCheck.h"
#include "generated/courseplayer/objects/Ids/anCheckMask.h"
#include "generated/courseplayer/objects/Ids/anX.h"
#include "generated/courseplayer/objects/Ids/box.h"
#include "generated/courseplayer/objects/Ids/icon_match_review.h"
#include "generated/courseplayer/objects/Ids/icon_scroll_up.h"
#include "generated/courseplayer/objects/Ids/maskLeg.h"
#include "generated/courseplayer/objects/Ids/smooth_video_icon_play.h"
#include "runtime/api/natives/MovieClipObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"

#include <cmath>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

class ArtSymbolsTest : public SlideTest {
protected:
    double n(Atom object, const char* name) { return mvmplus::atomToNumber(get(object, name)); }
};

TEST_F(ArtSymbolsTest, TheCheckAndTheCrossSetTheirMaskOnTheirFirstFrame)
{
    struct Case {
        uint32_t number;
        const char* link;
        double x, y;
    };
    for (Case c : { Case { N::anCheck, "CheckMask", -15, -12 }, Case { N::anX, "XMask", -15, -15 } }) {
        SCOPED_TRACE(c.link);
        Atom mark = makeCourse(c.number);
        EXPECT_TRUE(std::isnan(n(mark, "m_nMaskXPos")));
        EXPECT_TRUE(std::isnan(n(mark, "m_nMaskYPos")));
        EXPECT_EQ(get(mark, "m_strMaskLinkId"), mvmplus::nullStringAtom);
        auto* clip = static_cast<MovieClipObject*>(mvmplus::atomObject(mark));
        ASSERT_NE(clip->frameScriptFor(0), nullptr) << "the first frame's script is registered";
        clip->runFrameScript(0);
        EXPECT_EQ(n(mark, "m_nMaskXPos"), c.x);
        EXPECT_EQ(n(mark, "m_nMaskYPos"), c.y);
        EXPECT_EQ(text(get(mark, "m_strMaskLinkId")), c.link);
        EXPECT_EQ(text(get(mark, "m_strAnimateType")), "mask");
    }
}

// Without the main movie's drawing (these tests load no movie) a symbol is an empty clip of its
// class; the icon sprite and the annotations only rely on the class and its declared children.
TEST_F(ArtSymbolsTest, TheSymbolsAreMovieClipsOfTheirOwnClass)
{
    struct Case {
        uint32_t number;
        const char* name;
    };
    for (Case c : { Case { N::icon_scroll_up, "icon_scroll_up" }, Case { N::icon_match_review, "icon_match_review" },
             Case { N::anCheckMask, "anCheckMask" }, Case { N::maskLeg, "maskLeg" },
             Case { N::smooth_video_icon_play, "smooth_video_icon_play" } }) {
        Atom symbol = makeCourse(c.number);
        EXPECT_EQ(text(call(symbol, "toString")), std::string("[object ") + c.name + "]");
        EXPECT_NE(dynamic_cast<MovieClipObject*>(mvmplus::atomObject(symbol)), nullptr) << c.name << " is a movie clip";
    }
    EXPECT_EQ(get(makeCourse(N::icon_match_review), "tfText"), mvmplus::nullObjectAtom)
        << "a child field stays empty without the movie's symbol";
    Atom box = makeCourse(N::box);
    EXPECT_EQ(dynamic_cast<MovieClipObject*>(mvmplus::atomObject(box)), nullptr) << "box is a plain course sprite";
    EXPECT_NE(get(box, "OnStage"), mvmplus::undefinedAtom);
}

} // namespace
} // namespace tapestry::test
