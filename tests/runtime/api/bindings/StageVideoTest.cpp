// StageVideo in script: the checked viewport, pan and zoom with their error classes by content
// version, the colour spaces of the bound plane, the layouts a change requests, and the source
// rectangle a stream's pipeline is given for a zoom and pan.

#include "generated/api/ApiLibrary/Ids/StageVideo.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/StageVideoObject.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace Ids = mvmplus::api::ClassNumber;

// A plane listing the standard colour spaces (full-range variants after each), or the given codes.
class ListingPlane : public StageVideoPlaneBinding {
public:
    // Answering false past the end is how a reader walking up from index 0 learns where the list
    // stops. The out parameter is written on success alone, so a caller must not use code after a
    // false.
    bool colorSpaceAt(int32_t& code, int32_t index) const override
    {
        // The size is cast to a signed type so that a negative index compares as negative. It has
        // to be turned away here, because the size_t cast in the read below would make it a huge
        // offset.
        if (index < 0 || index >= int32_t(codes.size()))
            return false;
        code = codes[size_t(index)];
        return true;
    }
    SRECT planeSourceRect() const override { return source; }
    // Each pair is a base code and the same code plus 16 for its full range, such as 0 for
    // "BT.601" and 16 for "BT.601 full range". The colour space test expects the names in exactly
    // this order.
    std::vector<int32_t> codes { 0, 16, 1, 17, 2, 18, 3, 19 };
    SRECT source { 0, 0, 0, 0 };
};

class StageVideoInScript : public test::PlayerCoreTest {
protected:
    // Version 13 is the baseline for each test here, and those about version 12 override it
    // themselves. The object comes from the native create call because script construction throws,
    // as the last StageVideoInScript test shows. held and stageVideo name the same object, one for
    // script access and one for native access.
    StageVideoInScript()
    {
        player.setContentVersionOverride(13);
        stageVideo = StageVideoObject::create(toplevel);
        held = objects.add(stageVideo->toAtom());
    }
    Atom num(double value) { return mvmplus::numberAtom(core.get(), value); }
    Atom rectangle(double x, double y, double w, double h)
    {
        return objects.add(construct(Ids::Rectangle, { num(x), num(y), num(w), num(h) }));
    }
    Atom point(double x, double y) { return objects.add(construct(Ids::Point, { num(x), num(y) })); }
    // Assigning through the public property runs the setter that scripts reach, with its checks.
    // Writing to the native fields of stageVideo would bypass them.
    void set(const char* name, Atom value) { toplevel->setPublicProperty(held, name, value); }
    // The error id a set raises (-1: none), and whether it was a RangeError.
    std::pair<int32_t, bool> errorOfSet(const char* name, Atom value)
    {
        mvmplus::Exception* thrown = thrownBy([&] { set(name, value); });
        return { errorIdOf(thrown), isBuiltinError(thrown, mvmplus::kClassRangeError) };
    }
    std::vector<std::string> colorSpaces()
    {
        // Neither the cast nor the pointer is checked, so the getter has to answer a typed vector
        // even when no plane is bound. An empty vector is then the right answer, not null.
        auto* list = static_cast<mvmplus::TypedVectorObject*>(mvmplus::atomObject(get(held, "colorSpaces")));
        std::vector<std::string> names;
        for (uint32_t i = 0; i < list->length(); ++i)
            names.push_back(text(list->getAt(i)));
        return names;
    }

    test::HeldAtoms objects { f.gc };
    StageVideoObject* stageVideo = nullptr;
    Atom held = mvmplus::nullObjectAtom;
};

TEST_F(StageVideoInScript, TheViewportIsCheckedBeforeItIsStored)
{
    struct Case {
        double x, y, w, h;
        int32_t error;
    };
    // Two kinds of failure are told apart. A finite coordinate or size beyond the limit is out of
    // bounds, while a negative, NaN or infinite value is an invalid parameter. 8191 is the largest
    // size accepted, since 8192 already fails.
    const Case cases[] = {
        { 0, 0, 8191, 10, -1 },
        { 0, 0, 8192, 10, mvmplus::kErrorIndexOutOfBounds },
        { 0, 8192, 10, 10, mvmplus::kErrorIndexOutOfBounds },
        { -8193, 0, 10, 10, mvmplus::kErrorIndexOutOfBounds },
        { 0, 0, -5, 10, mvmplus::kErrorInvalidParameter },
        { 0, 0, 10, -1, mvmplus::kErrorInvalidParameter },
        { std::nan(""), 0, 10, 10, mvmplus::kErrorInvalidParameter },
        { 0, 0, INFINITY, 10, mvmplus::kErrorInvalidParameter },
    };
    for (const Case& c : cases) {
        // The field is reset on each pass because an accepted case leaves its own value behind.
        // After a refused set it must still read 1, which shows that the check ran before anything
        // was stored.
        stageVideo->viewport[2] = 1;
        EXPECT_EQ(errorOfSet("viewPort", rectangle(c.x, c.y, c.w, c.h)).first, c.error) << c.x << " " << c.w;
        if (c.error < 0) {
            // Slot 2 keeps the right edge, not the width: the accepted case stores 0 + 8191 =
            // 8191.
            EXPECT_EQ(stageVideo->viewport[2], c.x + c.w);
        } else {
            EXPECT_EQ(stageVideo->viewport[2], 1);
        }
    }
    set("viewPort", rectangle(10, 20, 8191, 10));
    // Position and size are limited separately, not their sum. Here the right edge is 10 + 8191 =
    // 8201, beyond 8191, and the set still succeeds and reads back unchanged.
    Atom shown = get(held, "viewPort");
    EXPECT_EQ(mvmplus::atomToNumber(get(shown, "x")), 10);
    EXPECT_EQ(mvmplus::atomToNumber(get(shown, "width")), 8191);
    EXPECT_EQ(mvmplus::atomToNumber(get(shown, "height")), 10);
    EXPECT_EQ(errorOfSet("viewPort", mvmplus::nullObjectAtom).first, mvmplus::kErrorNullParameter);
}

TEST_F(StageVideoInScript, PanAndZoomRangesRaiseRangeErrorFromVersion13AndArgumentErrorBefore)
{
    // Both ends of the pan range and the top of the zoom range are inclusive, so these sets must
    // pass. The pan stored here, (1, -1), is also what the last two checks of this test look for.
    EXPECT_EQ(errorOfSet("pan", point(1, -1)).first, -1);
    EXPECT_EQ(errorOfSet("zoom", point(16, 16)).first, -1);
    EXPECT_EQ(mvmplus::atomToNumber(get(get(held, "zoom"), "x")), 16);
    for (uint8_t version : { 13, 12 }) {
        player.setContentVersionOverride(version);
        // The id is the same in both versions and just the class of the error differs, which is
        // why the pair is compared member by member.
        const std::pair<int32_t, bool> pan = errorOfSet("pan", point(1.0001, 0));
        EXPECT_EQ(pan.first, mvmplus::kErrorIndexOutOfBounds) << int(version);
        EXPECT_EQ(pan.second, version == 13) << int(version);
        EXPECT_EQ(errorOfSet("zoom", point(0.5, 1)).first, mvmplus::kErrorIndexOutOfBounds);
        // NaN is no range failure: it gives the invalid parameter id in both versions, where 0.5
        // gives the out of bounds id.
        EXPECT_EQ(errorOfSet("zoom", point(std::nan(""), 1)).first, mvmplus::kErrorInvalidParameter);
    }
    // The running code's version decides over the player's.
    SecurityOrigin origin;
    // The contexts below take this origin by address, so it is declared outside the loop and
    // outlives each of them.
    origin.kind = kSandboxRemote;
    origin.url.set("http://a.example/");
    for (int32_t version : { 13, 12 }) {
        // The player is given the opposite version to the running code, 12 against 13 and then 13
        // against 12. A setter that asked the player would give the wrong error class in both
        // passes.
        player.setContentVersionOverride(version == 13 ? 12 : 13);
        SecurityContext running(
            &player.securityContexts(), nullptr, "http://a.example/a.swf", version, 1, false, &origin, &origin);
        player.securityContexts().setCurrent(&running);
        EXPECT_EQ(errorOfSet("pan", point(1.0001, 0)).second, version == 13) << version;
        // The context lives on the stack of this pass, so it must stop being current before it is
        // destroyed. Otherwise the player would keep a pointer to a dead object.
        player.securityContexts().setCurrent(nullptr);
    }
    // All the refused sets above left the first accepted pan in place.
    EXPECT_EQ(stageVideo->pan[0], 1);
    EXPECT_EQ(stageVideo->pan[1], -1);
}

TEST_F(StageVideoInScript, OnlyChangesRequestALayout)
{
    // Requests are counted from here, so whatever creating the object may have asked for does not
    // matter.
    const int32_t before = stageVideo->layoutRequests();
    set("depth", mvmplus::integerAtom(3));
    set("depth", mvmplus::integerAtom(3));
    // Two sets of the same depth add one request, because the second changes nothing. The
    // presenting flag and the pan below follow the same rule, each adding one to the running
    // total.
    EXPECT_EQ(stageVideo->layoutRequests(), before + 1);
    stageVideo->setPresenting(true);
    stageVideo->setPresenting(true);
    EXPECT_EQ(stageVideo->layoutRequests(), before + 2);
    set("pan", point(0.5, 0));
    set("pan", point(0.5, 0));
    EXPECT_EQ(stageVideo->layoutRequests(), before + 3);
    // Unbinding the plane stops the presenting, which the layout hears of.
    ListingPlane plane;
    // Binding the plane and then releasing add one request between them, taking the total from 3
    // to 4. The release also drops the pointer to this local plane before it goes out of scope.
    stageVideo->setPlane(&plane);
    stageVideo->release();
    EXPECT_FALSE(stageVideo->presenting());
    EXPECT_EQ(stageVideo->plane(), nullptr);
    EXPECT_EQ(stageVideo->layoutRequests(), before + 4);
    EXPECT_EQ(stageVideo->source.get(), nullptr);
}

TEST_F(StageVideoInScript, ColourSpacesAreThePlanesByNameInOneKeptVector)
{
    EXPECT_TRUE(colorSpaces().empty());
    ListingPlane plane;
    stageVideo->setPlane(&plane);
    EXPECT_EQ(colorSpaces(),
        (std::vector<std::string> { "BT.601", "BT.601 full range", "BT.709", "BT.709 full range", "SMP240M",
            "SMP240M full range", "USFCC", "USFCC full range" }));
    // Kept to compare identity later: the property must answer this same vector after the plane's
    // list has changed, so a script holding it sees the new names in it.
    Atom first = get(held, "colorSpaces");
    // Code 21 has no name; codes past the table are unknown.
    plane.codes = { 6, 21, 40, 20 };
    // Four codes give three names: 6 is "RGB", 21 is left out, 40 is "Unknown", and 20, which is 4
    // + 16, is "Custom full range". The order of the plane is kept.
    EXPECT_EQ(colorSpaces(), (std::vector<std::string> { "RGB", "Unknown", "Custom full range" }));
    EXPECT_EQ(get(held, "colorSpaces"), first);
    // The plane's source size is the video's.
    plane.source = { 0, 640, 0, 360 };
    // The rectangle lists xmin, xmax, ymin, ymax, so { 0, 640, 0, 360 } is 640 wide and 360 high.
    EXPECT_EQ(mvmplus::atomToInt32(get(held, "videoWidth")), 640);
    EXPECT_EQ(mvmplus::atomToInt32(get(held, "videoHeight")), 360);
    // The plane is a local and the object outlives this test body, so the binding has to end here.
    stageVideo->setPlane(nullptr);
}

TEST_F(StageVideoInScript, ACodecDescriptionReachesContentOfVersion13AndLaterOnly)
{
    std::vector<std::string> seen;
    // Slot 0 of argv is the receiver and slot 1 the event. A null codecInfo is written as "null",
    // so that a missing description shows up in the list instead of passing as an empty one.
    Atom listener = nativeFunction([&](int32_t, Atom* argv) {
        Atom info = get(argv[1], "codecInfo");
        seen.push_back(text(get(argv[1], "status")) + " " + (mvmplus::atomIsNull(info) ? "null" : text(info)));
        return mvmplus::undefinedAtom;
    });
    stageVideo->addEventListener(
        core->internStringLatin1("renderState"), mvmplus::atomObject(listener), false, 0, false);
    // Version 12 must see null although a description is passed in, and version 13 must see the
    // description. The "unavailable" call passes none, so it reads null in both.
    for (int32_t version : { 12, 13 }) {
        player.setContentVersionOverride(version);
        stageVideo->dispatchRenderState("accelerated", "Unknown", "iOS,H264,,,StageVideo");
        stageVideo->dispatchRenderState("unavailable", "Unknown");
    }
    // Without a trusted diagnostics domain the stream's description is never asked for, and a
    // movie video decoder's description is not passed on.
    stageVideo->sendRenderState(2, 0);
    // The loop above left version 13 in force, so the null of these last two events does not come
    // from the version rule. In the expected list status 2 arrives as "accelerated" and status 1
    // as "software".
    stageVideo->sendRenderState(1, 0, "Software,Sorenson,Sorenson,,");
    EXPECT_EQ(seen,
        (std::vector<std::string> { "accelerated null", "unavailable null", "accelerated iOS,H264,,,StageVideo",
            "unavailable null", "accelerated null", "software null" }));
}

TEST_F(StageVideoInScript, AHiddenVideoNodeHoldsThePicturesOffThePlanePathUntilRelease)
{
    SObject* node = stageVideo->videoNode();
    ASSERT_NE(node, nullptr);
    SCharacter* character = node->character();
    ASSERT_NE(character, nullptr);
    EXPECT_EQ(character->type, SCharacter::kVideo);
    EXPECT_EQ(character->id, 0xfff7);
    EXPECT_EQ(character->bounds.xmax, 6400);
    EXPECT_EQ(character->bounds.ymax, 4800);
    EXPECT_TRUE(character->kind.video.flags & StageVideoObject::kStageVideoMark);
    EXPECT_EQ(node->parent(), nullptr) << "never drawn: on no display list";

    // Without a stream or a plane the size is the node's last picture (trims and ratio applied).
    EXPECT_EQ(mvmplus::atomToInt32(get(held, "videoWidth")), 0);
    // The bitmap is not deleted in this test: it is handed to the node, and release below lets go
    // of the node. It is given over first and gets its pixels afterwards.
    auto* frame = new BitmapBits();
    node->setBitmapCore(frame);
    ASSERT_TRUE(frame->allocate(5, 64, 48, nullptr, true, true));
    frame->videoFrameTrims().right = 4;
    // The picture is 64 by 48 and 4 columns are trimmed on the right, so the width is 64 - 4 = 60
    // and the height stays 48.
    EXPECT_EQ(mvmplus::atomToInt32(get(held, "videoWidth")), 60);
    EXPECT_EQ(mvmplus::atomToInt32(get(held, "videoHeight")), 48);

    stageVideo->release();
    // The picture goes with the node, so the width falls back to 0 instead of repeating the last
    // size.
    EXPECT_EQ(stageVideo->videoNode(), nullptr);
    EXPECT_EQ(mvmplus::atomToInt32(get(held, "videoWidth")), 0);
}

TEST_F(StageVideoInScript, ScriptsCannotConstructOne)
{
    EXPECT_NE(thrownBy([&] { construct(Ids::StageVideo); }), nullptr);
}

TEST(StageVideoSource, ZoomAndPanChooseThePipelinesSource)
{
    struct Case {
        double scale, zoom, pan;
        StageVideoSource expected;
    };
    // The size is the full size times scale divided by zoom, and pan shares out what is left over.
    // For zoom 2 and pan 0, 640 / 2 = 320 leaves 320 columns, half of them before the window, so x
    // is 160. Pan 1 puts all 320 before it and pan -1 none. A scale of 0.5 at zoom 1 gives the
    // same window as zoom 2.
    const Case cases[] = {
        { 1, 2, 0, { 160, 90, 320, 180 } },
        { 1, 1, 0, { 0, 0, 640, 360 } },
        { 1, 2, 1, { 320, 180, 320, 180 } },
        { 1, 2, -1, { 0, 0, 320, 180 } },
        { 0.5, 1, 0, { 160, 90, 320, 180 } },
    };
    for (const Case& c : cases) {
        const StageVideoSource s = stageVideoSource(640, 360, c.scale, c.scale, c.zoom, c.zoom, c.pan, c.pan);
        EXPECT_EQ(s.x, c.expected.x) << c.zoom << " " << c.pan;
        EXPECT_EQ(s.y, c.expected.y);
        EXPECT_EQ(s.width, c.expected.width);
        EXPECT_EQ(s.height, c.expected.height);
    }
}

} // namespace
} // namespace tapestry
