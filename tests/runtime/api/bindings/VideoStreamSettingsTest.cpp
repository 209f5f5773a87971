// The encoder settings records in script: the clamps of VideoStreamSettings, the profile and level
// check of H264VideoStreamSettings, and the video constant classes.

#include "generated/api/ApiLibrary/Ids/VideoStreamSettings.h"
#include "generated/api/ApiLibrary/Ids/CameraPosition.h"
#include "generated/api/ApiLibrary/Ids/H264Level.h"
#include "generated/api/ApiLibrary/Ids/H264VideoStreamSettings.h"
#include "generated/api/ApiLibrary/Ids/StageVideoAvailabilityReason.h"
#include "generated/api/ApiLibrary/Ids/VideoCodec.h"
#include "generated/api/ApiLibrary/Ids/VideoStatus.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace Ids = mvmplus::api::ClassNumber;

// A debugging player: its errors carry their messages, which name the refused parameter.
class VideoStreamSettingsInScript : public test::PlayerCoreTest {
protected:
    VideoStreamSettingsInScript()
        : PlayerCoreTest(true)
    {
    }
    Atom settings(uint32_t number) { return hold(construct(number)); }
    int32_t intOf(Atom object, const char* name) { return mvmplus::atomToInt32(get(object, name)); }
    Atom integer(int32_t value) { return mvmplus::integerAtom(value); }
    Atom numberValue(double value) { return hold(mvmplus::numberAtom(core.get(), value)); }
    // The null strings of the refusal table go in as this atom, so the setter receives a real null
    // and not the text "null".
    Atom nullAtom() { return mvmplus::nullStringAtom; }
};

TEST_F(VideoStreamSettingsInScript, ANewRecordTakesTheCamerasValuesAndTheH264OneItsDefaults)
{
    Atom plain = settings(Ids::VideoStreamSettings);
    // These five are read as int32, while fps is read as a double because it can hold fractions.
    for (const char* name : { "width", "height", "bandwidth", "quality", "keyFrameInterval" })
        EXPECT_EQ(intOf(plain, name), -1) << name;
    EXPECT_EQ(number(plain, "fps"), -1);
    EXPECT_EQ(text(get(plain, "codec")), "Sorenson");

    Atom h264 = settings(Ids::H264VideoStreamSettings);
    EXPECT_EQ(intOf(h264, "width"), -1);
    EXPECT_EQ(text(get(h264, "codec")), "H264Avc");
    EXPECT_EQ(text(get(h264, "profile")), "baseline");
    EXPECT_EQ(text(get(h264, "level")), "2.1");
}

TEST_F(VideoStreamSettingsInScript, TheSettersClampInsteadOfRaising)
{
    struct Mode {
        int32_t width, height;
        double fps;
        int32_t wantWidth, wantHeight;
        double wantFps;
    };
    // Exactly -1 passes through unchanged in all three fields, but other values below the range
    // are raised: -5 becomes height 1 and -0.5 becomes fps 0. Width and height share the ceiling
    // of 1920, and fps stops at 60. NaN must come out as 0, which also lets the equality check on
    // fps work, since NaN equals nothing.
    const Mode modes[] = {
        { 0, -5, 90, 1, 1, 60 },
        { -1, -1, -1, -1, -1, -1 },
        { 4000, 4000, 30, 1920, 1920, 30 },
        { 640, 480, -0.5, 640, 480, 0 },
        { 640, 480, NAN, 640, 480, 0 },
    };
    // One record serves every row and both later loops. Each setMode call therefore has to replace
    // what the row before left, as when 640 follows a stored 1920.
    Atom s = settings(Ids::VideoStreamSettings);
    for (const Mode& m : modes) {
        SCOPED_TRACE(std::to_string(m.width) + " " + std::to_string(m.height) + " " + std::to_string(m.fps));
        callMethod(s, "setMode", { integer(m.width), integer(m.height), numberValue(m.fps) });
        EXPECT_EQ(intOf(s, "width"), m.wantWidth);
        EXPECT_EQ(intOf(s, "height"), m.wantHeight);
        EXPECT_EQ(number(s, "fps"), m.wantFps);
    }

    // Two inputs and their two expected results. The key frame loop uses just the first of each
    // and fills the others with 0.
    struct Pair {
        int32_t in1, in2, want1, want2;
    };
    // Quality is held to at most 100 (150 gives 100). Bandwidth has the floor 0 (-7 gives 0), and
    // 900000 is kept as given.
    for (const Pair& q : { Pair { -7, 150, 0, 100 }, Pair { -1, -1, -1, -1 }, Pair { 900000, 50, 900000, 50 } }) {
        callMethod(s, "setQuality", { integer(q.in1), integer(q.in2) });
        EXPECT_EQ(intOf(s, "bandwidth"), q.want1) << q.in1;
        EXPECT_EQ(intOf(s, "quality"), q.want2) << q.in2;
    }
    // The interval is held to 1 through 300, with -1 again exempt: 301 gives 300, and -9 gives 1,
    // not -1.
    for (const Pair& k :
        { Pair { 0, 0, 1, 0 }, Pair { 301, 0, 300, 0 }, Pair { -1, 0, -1, 0 }, Pair { -9, 0, 1, 0 } }) {
        callMethod(s, "setKeyFrameInterval", { integer(k.in1) });
        EXPECT_EQ(intOf(s, "keyFrameInterval"), k.want1) << k.in1;
    }
}

TEST_F(VideoStreamSettingsInScript, ProfileAndLevelAreCheckedInOrderAndKeptAsWritten)
{
    Atom s = settings(Ids::H264VideoStreamSettings);
    // Upper case is accepted for both arguments, and reading back gives the caller's spelling, not
    // a normalised one.
    callMethod(s, "setProfileLevel", { stringAtom("MAIN"), stringAtom("1B") });
    EXPECT_EQ(text(get(s, "profile")), "MAIN");
    EXPECT_EQ(text(get(s, "level")), "1B");
    // This pair is also the state that every refused call below must leave in place.
    callMethod(s, "setProfileLevel", { stringAtom("Baseline"), stringAtom("5.1") });
    EXPECT_EQ(text(get(s, "profile")), "Baseline");

    // A null `named` marks a row that expects a TypeError for a null argument instead of an
    // ArgumentError.
    struct Refused {
        const char* profile;
        const char* level;
        int32_t id;
        const char* named;
    };
    // The profile is fully checked before the level is looked at: "high" with a null level reports
    // the profile, while "main" with a null level gets as far as the null error.
    const Refused refused[] = {
        { "high", "1", mvmplus::kErrorParameterNotAccepted, "profile" },
        { "main", "6", mvmplus::kErrorParameterNotAccepted, "level" },
        // Only "1b" is compared without letter case.
        { "main", "2.1A", mvmplus::kErrorParameterNotAccepted, "level" },
        { "high", nullptr, mvmplus::kErrorParameterNotAccepted, "profile" },
        { nullptr, "1", mvmplus::kErrorNullObjectAccess, nullptr },
        { "main", nullptr, mvmplus::kErrorNullObjectAccess, nullptr },
    };
    for (const Refused& r : refused) {
        // The null checks come first because a std::string must not be built from a null pointer.
        SCOPED_TRACE(std::string(r.profile ? r.profile : "null") + " / " + (r.level ? r.level : "null"));
        mvmplus::Exception* thrown = thrownBy([&] {
            callMethod(s, "setProfileLevel",
                { r.profile ? stringAtom(r.profile) : nullAtom(), r.level ? stringAtom(r.level) : nullAtom() });
        });
        // Ends the test when nothing was raised, before the exception is read below.
        ASSERT_NE(thrown, nullptr);
        EXPECT_EQ(errorIdOf(thrown), r.id);
        if (r.named) {
            EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
            // The parameter's name is in the message only because the fixture runs a debugging
            // player.
            EXPECT_NE(messageOf(thrown).find(r.named), std::string::npos) << messageOf(thrown);
        } else {
            EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
        }
        // For "main" with "6" the profile alone is acceptable, so this fails if the setter stores
        // it before checking the level.
        EXPECT_EQ(text(get(s, "profile")), "Baseline") << "the fields keep their values";
        EXPECT_EQ(text(get(s, "level")), "5.1");
    }
}

TEST_F(VideoStreamSettingsInScript, TheConstantClassesAreMadeAndHoldTheirValues)
{
    struct Constant {
        uint32_t number;
        const char* name;
        const char* value;
    };
    const Constant constants[] = {
        { Ids::VideoCodec, "VP6", "VP6" },
        { Ids::VideoCodec, "H264AVC", "H264Avc" },
        { Ids::VideoStatus, "ACCELERATED", "accelerated" },
        { Ids::H264Level, "LEVEL_1B", "1b" },
        { Ids::CameraPosition, "UNKNOWN", "unknown" },
        { Ids::StageVideoAvailabilityReason, "WMODE_INCOMPATIBLE", "wModeIncompatible" },
    };
    for (const Constant& c : constants) {
        // The constant is read from the class object itself, so no instance is needed.
        EXPECT_EQ(text(get(toplevel->apiClass(c.number)->toAtom(), c.name)), c.value) << c.name;
        EXPECT_EQ(thrownBy([&] { hold(construct(c.number)); }), nullptr) << c.name;
    }
}

} // namespace
} // namespace tapestry
