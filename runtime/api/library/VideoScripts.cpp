// The scripted halves of the video classes of lumen.media in compiled form: Video's constructor,
// Camera's (its instances come from getCamera), the encoder settings records VideoStreamSettings and
// H264VideoStreamSettings with their clamps and the profile and level check, and the video constant
// classes.

#include "generated/api/ApiLibrary/Camera.h"
#include "generated/api/ApiLibrary/CameraPosition.h"
#include "generated/api/ApiLibrary/DisplayObject.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/H264Level.h"
#include "generated/api/ApiLibrary/H264Profile.h"
#include "generated/api/ApiLibrary/H264VideoStreamSettings.h"
#include "generated/api/ApiLibrary/Objects/H264VideoStreamSettings.h"
#include "generated/api/ApiLibrary/Objects/VideoStreamSettings.h"
#include "generated/api/ApiLibrary/StageVideoAvailability.h"
#include "generated/api/ApiLibrary/StageVideoAvailabilityReason.h"
#include "generated/api/ApiLibrary/Video.h"
#include "generated/api/ApiLibrary/VideoCodec.h"
#include "generated/api/ApiLibrary/VideoStatus.h"
#include "generated/api/ApiLibrary/VideoStreamSettings.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/natives/CameraClass.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/VideoObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"

#include <algorithm>
#include <cmath>

namespace mvmplus::api::compiled {

void Video_constructor(tapestry::VideoObject* self, int32_t width, int32_t height, MethodEnv* env)
{
    // The display object part is set up before the native constructor runs with the width and
    // height, which are passed on unchecked.
    DisplayObject_constructor(self, env);
    native::Video_ctor(self, width, height);
}

void Video_classInit(tapestry::VideoClass*, MethodEnv*) { }

// ---- Camera: the dispatcher only; the capture side is native ----

void Camera_constructor(tapestry::CameraObject* self, MethodEnv* env)
{
    // A null target makes the camera dispatch its own events.
    EventDispatcher_constructor(self, nullptr, env);
}

void Camera_classInit(tapestry::CameraClass*, MethodEnv*) { }

// ---- VideoStreamSettings: -1 everywhere means "the camera's value" ----

namespace {

// Above 0 or exactly -1 is kept (at most high), anything else becomes 1.
int32_t videoSettingsPositive(int32_t value, int32_t high)
{
    // The -1 marker has to be let through by name, and the min leaves it alone because it lies
    // below any limit. With a limit of 1920, 2500 becomes 1920, 0 and -5 become 1, and -1 stays
    // -1.
    return value > 0 || value == -1 ? std::min(value, high) : 1;
}

// A negative value other than -1 becomes 0.
int32_t videoSettingsNonNegative(int32_t value) { return value < 0 && value != -1 ? 0 : value; }

} // namespace

// All six settings start at -1, so a record on which no setter was called leaves every choice to
// the camera.
void VideoStreamSettings_constructor(generated::VideoStreamSettingsObject* self, MethodEnv*)
{
    auto& slots = self->m_slots;
    slots.m_height = -1;
    slots.m_width = -1;
    slots.m_fps = -1;
    slots.m_bandwidth = -1;
    slots.m_quality = -1;
    slots.m_keyFrameInterval = -1;
}

void VideoStreamSettings_setMode(
    generated::VideoStreamSettingsObject* self, int32_t width, int32_t height, double fps, MethodEnv*)
{
    auto& slots = self->m_slots;
    // Width and height are limited separately to 1920, and the ratio between them is not kept:
    // 3840 by 1080 becomes 1920 by 1080.
    slots.m_width = videoSettingsPositive(width, 1920);
    slots.m_height = videoSettingsPositive(height, 1920);
    // NaN needs its own test, since it fails every comparison and std::min would hand it back
    // unchanged. NaN, -0.5 and -2 become 0, while exactly -1 is kept.
    if (std::isnan(fps) || (fps < 0 && fps != -1))
        fps = 0;
    // The upper limit is applied last: 75 becomes 60, and 0 and -1 pass through.
    slots.m_fps = std::min(fps, 60.0);
}

int32_t VideoStreamSettings_width_get(generated::VideoStreamSettingsObject* self, MethodEnv*)
{
    return self->m_slots.m_width;
}

int32_t VideoStreamSettings_height_get(generated::VideoStreamSettingsObject* self, MethodEnv*)
{
    return self->m_slots.m_height;
}

double VideoStreamSettings_fps_get(generated::VideoStreamSettingsObject* self, MethodEnv*)
{
    return self->m_slots.m_fps;
}

void VideoStreamSettings_setQuality(
    generated::VideoStreamSettingsObject* self, int32_t bandwidth, int32_t quality, MethodEnv*)
{
    // Bandwidth has a lower bound only; a large value is stored as given.
    self->m_slots.m_bandwidth = videoSettingsNonNegative(bandwidth);
    // Quality is limited on both sides: 250 becomes 100, -7 becomes 0, and -1 survives both steps.
    self->m_slots.m_quality = std::min(videoSettingsNonNegative(quality), 100);
}

int32_t VideoStreamSettings_quality_get(generated::VideoStreamSettingsObject* self, MethodEnv*)
{
    return self->m_slots.m_quality;
}

int32_t VideoStreamSettings_bandwidth_get(generated::VideoStreamSettingsObject* self, MethodEnv*)
{
    return self->m_slots.m_bandwidth;
}

void VideoStreamSettings_setKeyFrameInterval(
    generated::VideoStreamSettingsObject* self, int32_t keyFrameInterval, MethodEnv*)
{
    // Runs from 1 to 300, or -1: 500 becomes 300 and 0 becomes 1.
    self->m_slots.m_keyFrameInterval = videoSettingsPositive(keyFrameInterval, 300);
}

int32_t VideoStreamSettings_keyFrameInterval_get(generated::VideoStreamSettingsObject* self, MethodEnv*)
{
    return self->m_slots.m_keyFrameInterval;
}

String* VideoStreamSettings_codec_get(generated::VideoStreamSettingsObject* self, MethodEnv*)
{
    // A fixed name, not a stored setting; the H264 record answers with its own getter.
    return self->core()->internConstantString("Sorenson");
}

// ---- H264VideoStreamSettings ----

void H264VideoStreamSettings_constructor(generated::H264VideoStreamSettingsObject* self, MethodEnv* env)
{
    // The base constructor puts the shared settings at -1 before the two fields of this class are
    // filled.
    VideoStreamSettings_constructor(self, env);
    events::storeRef(self->m_slots.m_profile, self->core()->internConstantString("baseline"));
    // This default pair is one that H264VideoStreamSettings_setProfileLevel would itself accept.
    events::storeRef(self->m_slots.m_level, self->core()->internConstantString("2.1"));
}

String* H264VideoStreamSettings_codec_get(generated::H264VideoStreamSettingsObject* self, MethodEnv*)
{
    return self->core()->internConstantString("H264Avc");
}

namespace {

// The text lower-cased (TypeError 1009 for null, as lower-casing a null string raises).
String* videoSettingsLowerCase(BaseObject* self, String* text)
{
    // The null test must come before the call, which would otherwise go through a null pointer.
    // The script sees a TypeError it can catch.
    if (!text)
        self->toplevel()->throwTypeError(kErrorNullObjectAccess);
    return text->toLowerCase();
}

// Never returns, so the code after a call to it may rely on the value having been accepted. The
// parameter name is passed along as the argument of the error message.
[[noreturn]] void videoSettingsNotAccepted(BaseObject* self, const char* parameter)
{
    tapestry::PlayerToplevel::of(self)->throwPlayerError(
        kClassArgumentError, kErrorParameterNotAccepted, { parameter });
}

} // namespace

// The profile in any letter case; the level "1", "1b" in any case, or one of the others exactly.
// Both are kept as the caller wrote them; no pair of profile and level is refused.
void H264VideoStreamSettings_setProfileLevel(
    generated::H264VideoStreamSettingsObject* self, String* profile, String* level, MethodEnv*)
{
    // The profile is checked before the level, so when both are wrong the error names the profile.
    // The lower-cased text serves only for the comparison.
    String* lowerProfile = videoSettingsLowerCase(self, profile);
    if (!lowerProfile->equalsLatin1("baseline") && !lowerProfile->equalsLatin1("main"))
        videoSettingsNotAccepted(self, "profile");
    static constexpr const char* kExactLevels[]
        = { "1.1", "1.2", "1.3", "2", "2.1", "2.2", "3", "3.1", "3.2", "4", "4.1", "4.2", "5", "5.1" };
    // The null test only protects this comparison. A null level leaves `accepted` false, so the
    // lower-casing step below raises the TypeError, and the loop after it never meets a null
    // level.
    bool accepted = level && level->equalsLatin1("1");
    if (!accepted)
        accepted = videoSettingsLowerCase(self, level)->equalsLatin1("1b");
    // Once a level is accepted the remaining comparisons are skipped by the short circuit. "1B"
    // has already passed as "1b", "3.1" passes in this loop, and "1.0" matches nothing and is
    // refused.
    for (const char* exact : kExactLevels)
        accepted = accepted || level->equalsLatin1(exact);
    if (!accepted)
        videoSettingsNotAccepted(self, "level");
    // Both fields are written only after both checks have passed, so a refused call leaves the
    // earlier pair whole.
    events::storeRef(self->m_slots.m_profile, profile);
    events::storeRef(self->m_slots.m_level, level);
}

String* H264VideoStreamSettings_level_get(generated::H264VideoStreamSettingsObject* self, MethodEnv*)
{
    return self->m_slots.m_level;
}

String* H264VideoStreamSettings_profile_get(generated::H264VideoStreamSettingsObject* self, MethodEnv*)
{
    // Returns the caller's spelling: a profile set as "MAIN" reads back as "MAIN", so code that
    // compares it has to allow for letter case.
    return self->m_slots.m_profile;
}

// ---- the constant classes: their constructors do nothing ----

void VideoCodec_constructor(BaseObject*, MethodEnv*) { }
void VideoStatus_constructor(BaseObject*, MethodEnv*) { }
void H264Profile_constructor(BaseObject*, MethodEnv*) { }
void H264Level_constructor(BaseObject*, MethodEnv*) { }
void CameraPosition_constructor(BaseObject*, MethodEnv*) { }
void StageVideoAvailability_constructor(BaseObject*, MethodEnv*) { }
void StageVideoAvailabilityReason_constructor(BaseObject*, MethodEnv*) { }

} // namespace mvmplus::api::compiled
