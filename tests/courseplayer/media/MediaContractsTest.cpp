// The video event: its action beside the event's fields, kept by a clone and left out of its text.

#include "generated/courseplayer/media/Ids/qxVideoEvent.h"
#include "tests/courseplayer/media/CaptionTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Builds video events from a type alone and from a type, an action and a bubbles flag, then reads
// them back, clones one and prints it. The closing loop reads the class's constants against
// literal strings, so a changed value fails here under the constant's name.
class MediaContracts : public test::CaptionTest { };

TEST_F(MediaContracts, TheVideoEventKeepsItsActionThroughACloneButNotInItsText)
{
    Atom bare = makeCourse(N::qxVideoEvent, { stringAtom("qx_evt_video") });
    EXPECT_EQ(text(get(bare, "Action")), "");
    EXPECT_FALSE(flag(bare, "bubbles"));
    EXPECT_FALSE(flag(bare, "cancelable"));

    // The flag is true because false is what an event without it reads: a clone that dropped it
    // would then be noticed.
    Atom seek = makeCourse(N::qxVideoEvent, { stringAtom("qx_evt_video"), stringAtom("seek"), mvmplus::trueAtom });
    Atom copy = hold(call(seek, "clone"));
    EXPECT_TRUE(isA(copy, N::qxVideoEvent));
    EXPECT_EQ(text(get(copy, "Action")), "seek");
    EXPECT_EQ(text(get(copy, "type")), "qx_evt_video");
    EXPECT_TRUE(flag(copy, "bubbles"));
    std::string shown = text(call(seek, "toString"));
    EXPECT_NE(shown.find("qxVideoEvent"), std::string::npos) << shown;
    EXPECT_NE(shown.find("qx_evt_video"), std::string::npos) << shown;
    // Neither the class name nor the type contains this word, so finding it would mean the action
    // had been printed.
    EXPECT_EQ(shown.find("seek"), std::string::npos) << shown;

    // The constants are read from the class object itself, with no event made.
    Atom cls = courseClass(N::qxVideoEvent)->toAtom();
    const std::pair<const char*, const char*> constants[] = { { "EVENT_VIDEO_UPDATE", "qx_evt_video" },
        { "EVENT_CONNECTION_READY", "qx_evt_connection_ready" }, { "ACTION_START", "start" }, { "ACTION_STOP", "stop" },
        { "ACTION_COMPLETE", "complete" }, { "ACTION_BUFFERED", "buffered" }, { "ACTION_LOAD_ERROR", "loaderror" },
        { "ACTION_SEEK", "seek" }, { "ACTION_UPDATE_SEEK", "updateseek" }, { "ACTION_LOADED", "loaded" } };
    for (auto [name, value] : constants)
        EXPECT_EQ(text(get(cls, name)), value) << name;
}

} // namespace
} // namespace tapestry
