// The natives of lumen.media::Camera over the player's cameras: getCamera binds a new script object
// to a camera instance; the instance natives read and forward its camera's settings and copy the
// frame the instance pulled last. Without the player's cameras the class is not supported, its list
// of names is empty and getCamera answers null.

#include "runtime/api/natives/CameraClass.h"

#include "generated/api/ApiLibrary/Camera.h"
#include "generated/api/ApiLibrary/Ids/ActivityEvent.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/BitmapDataArguments.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/ClassicCapture.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/media/CoreCamera.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

namespace tapestry {

// What a camera instance calls: the script object while it lives, nothing after.
class CameraEventRelay final : public CameraEventTarget {
public:
    explicit CameraEventRelay(CameraObject* object)
        : object(object)
    {
    }
    bool hasActivityListener() override { return object && object->hasActivityListener(); }
    void dispatchActivity(bool activating) override
    {
        if (object)
            object->dispatchActivity(activating);
    }
    void dispatchVideoFrame() override
    {
        if (object)
            object->dispatchVideoFrame();
    }
    CameraObject* object;
};

} // namespace tapestry

namespace mvmplus::api {

namespace {

tapestry::CameraInstanceManager* camerasOf(tapestry::CorePlayer* player)
{
    return player ? player->captureDevices().cameras() : nullptr;
}

// The instance a script object is bound to, or null. The running code's security context must be
// there while a bound object is asked (Error 2000 otherwise).
tapestry::CameraInstance* instanceOf(tapestry::CameraObject* self)
{
    tapestry::CameraInstance* instance = self->instance();
    if (instance) {
        auto* toplevel = tapestry::PlayerToplevel::of(self);
        if (!toplevel->currentSecurityContext())
            toplevel->throwPlayerError(kClassError, tapestry::kErrorNoSecurityContext, {});
    }
    return instance;
}

tapestry::CoreCamera* cameraOf(tapestry::CameraObject* self)
{
    tapestry::CameraInstance* instance = instanceOf(self);
    return instance ? &instance->camera() : nullptr;
}

// Runs use(frame, width, height, platform) on the frame the instance pulled last (32-bit pixels,
// bottom row first), under the front buffer's reader guard; false when there is no frame or the
// buffer is being written.
template <typename Use> bool withFrame(tapestry::CameraInstance& instance, Use use)
{
    tapestry::CoreCamera& camera = instance.camera();
    tapestry::CriticalSectionGuard guard(&camera.lock());
    tapestry::PlatformCamera* platform = camera.platform();
    if (!platform || !instance.hasCapturedFrame())
        return false;
    const int32_t width = camera.width();
    const int32_t height = camera.height();
    const int32_t front = camera.writeIndex();
    if (width <= 0 || height <= 0 || !camera.tryLockBuffer(front, false))
        return false;
    const uint8_t* pixels = camera.buffer(front);
    if (pixels)
        use(pixels, width, height, *platform);
    camera.unlockBuffer(front, false);
    return pixels != nullptr;
}

// The pixels of the area (clipped to the frame) as 32-bit opaque ARGB words, row by row from the
// top, as the platform device copies them.
bool readFrame(tapestry::CameraInstance& instance, const tapestry::SRECT& area, std::vector<uint32_t>& words)
{
    return withFrame(
        instance, [&](const uint8_t* frame, int32_t width, int32_t height, tapestry::PlatformCamera& platform) {
            platform.copyFrameToPixels(
                frame, width, height, tapestry::CameraFrameRect { area.xmin, area.xmax, area.ymin, area.ymax }, words);
        });
}

// The rectangle made integral and intersected with the camera's frame.
tapestry::SRECT frameArea(tapestry::CoreCamera& camera, const tapestry::RectangleObject* rect)
{
    tapestry::SRECT frame { 0, std::max(camera.width(), 0), 0, std::max(camera.height(), 0) };
    return tapestry::BitmapDataArguments::intersectRect(tapestry::BitmapDataArguments::toRect(rect), frame);
}

int64_t pixelCount(const tapestry::SRECT& area)
{
    if (!tapestry::BitmapDataArguments::hasArea(area))
        return 0;
    return int64_t { area.xmax - area.xmin } * (area.ymax - area.ymin);
}

// The index a camera's name gives: a decimal integer after leading blanks, with a sign; 0 when the
// name is not one.
int32_t indexOfName(const std::string& name)
{
    size_t i = 0;
    while (i < name.size() && std::isspace(static_cast<unsigned char>(name[i])))
        ++i;
    bool negative = false;
    if (i < name.size() && (name[i] == '+' || name[i] == '-'))
        negative = name[i++] == '-';
    if (i >= name.size() || !std::isdigit(static_cast<unsigned char>(name[i])))
        return 0;
    int64_t value = 0;
    for (; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])); ++i)
        value = std::min<int64_t>(value * 10 + (name[i] - '0'), int64_t { INT32_MAX } + 1);
    value = negative ? -value : value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

String* newString(BaseObject* self, const std::string& text)
{
    return static_cast<tapestry::PlayerMvmCore*>(self->core())->newStringUTF8(text.c_str(), int32_t(text.size()));
}

} // namespace

} // namespace mvmplus::api

namespace tapestry {

CameraObject::~CameraObject()
{
    // The instance may outlive this object (and this object the player): only the relay is touched.
    if (m_relay)
        m_relay->object = nullptr;
}

ScriptObject* CameraObject::classicPeer(ClassicPlayer& player)
{
    if (!m_classicPeer.get())
        m_classicPeer = newClassicCameraObject(player, instance());
    return m_classicPeer.get();
}

bool CameraObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markObject(m_classicPeer.get());
    return EventDispatcherObject::gcTrace(gc, cursor);
}

CameraInstance* CameraObject::instance()
{
    if (!m_instance)
        return nullptr;
    CameraInstanceManager* cameras = mvmplus::api::camerasOf(PlayerMvmCore::corePlayerFromObject(this));
    if (!cameras)
        return nullptr;
    for (const auto& instance : cameras->instances()) {
        if (instance.get() == m_instance)
            return m_instance;
    }
    // The instance went: the object stays bound to nothing.
    m_instance = nullptr;
    return nullptr;
}

void CameraObject::bind(CameraInstance* instance)
{
    m_instance = instance;
    // A face made while bound to nothing does not stand for this instance.
    m_classicPeer = nullptr;
    if (m_relay)
        m_relay->object = nullptr;
    m_relay = std::make_shared<CameraEventRelay>(this);
    // The latest object receives the instance's events.
    instance->targetHold = m_relay;
    instance->target = m_relay.get();
}

bool CameraObject::hasActivityListener() { return hasOwnListener(core()->internConstantString("activity")); }

void CameraObject::dispatchActivity(bool activating)
{
    // The events run as the code that made the object.
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
    std::optional<SecurityContextScope> scope;
    if (player)
        scope.emplace(player->securityContexts(), securityContext());
    mvmplus::String* type = core()->internConstantString("activity");
    dispatchConstructedEvent(mvmplus::api::ClassNumber::ActivityEvent,
        { mvmplus::stringAtom(type), mvmplus::falseAtom, mvmplus::falseAtom,
            activating ? mvmplus::trueAtom : mvmplus::falseAtom });
}

void CameraObject::dispatchVideoFrame()
{
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
    std::optional<SecurityContextScope> scope;
    if (player)
        scope.emplace(player->securityContexts(), securityContext());
    mvmplus::String* type = core()->internConstantString("videoFrame");
    dispatchConstructedEvent(
        mvmplus::api::ClassNumber::Event, { mvmplus::stringAtom(type), mvmplus::falseAtom, mvmplus::falseAtom });
}

} // namespace tapestry

namespace mvmplus::api {

namespace native {

void Camera_static__scanHardware(tapestry::CameraClass* self)
{
    // The player's cameras list the devices afresh (the microphones list theirs on every lookup).
    if (tapestry::CameraInstanceManager* cameras = camerasOf(tapestry::PlayerMvmCore::corePlayerFromClass(self)))
        cameras->scanHardware();
}

ArrayObject* Camera_static_names_get(tapestry::CameraClass* self)
{
    ArrayObject* names = ArrayClass::of(self->toplevel())->newArrayWithCapacity(0);
    tapestry::CameraInstanceManager* cameras = camerasOf(tapestry::PlayerMvmCore::corePlayerFromClass(self));
    if (!cameras)
        return names;
    // Each name at the index its camera's index name gives (a rescan lists the devices in another
    // order); a camera kept after it went away is not listed.
    std::vector<std::pair<int32_t, std::string>> placed;
    for (const auto& entry : cameras->names()) {
        const int32_t index = indexOfName(entry.first);
        if (entry.first != "-1" && index >= 0)
            placed.emplace_back(index, entry.second);
    }
    std::sort(placed.begin(), placed.end());
    for (const auto& [index, name] : placed)
        names->setUintProperty(uint32_t(index), stringAtom(newString(self, name)));
    return names;
}

bool Camera_static_isSupported_get(tapestry::CameraClass* self)
{
    // A player is given cameras only where the device has any.
    return camerasOf(tapestry::PlayerMvmCore::corePlayerFromClass(self)) != nullptr;
}

tapestry::CameraObject* Camera_static_getCamera(tapestry::CameraClass* self, String* name)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromClass(self);
    tapestry::CameraInstanceManager* cameras = camerasOf(player);
    if (!cameras)
        return nullptr;
    tapestry::SecurityContext* caller = player->securityContexts().current();
    if (!caller)
        tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassError, tapestry::kErrorNoSecurityContext, {});
    std::string text;
    if (name) {
        Utf8StringBuffer buffer(name);
        text.assign(buffer.data(), static_cast<size_t>(buffer.length()));
    }
    tapestry::CameraInstance* instance = cameras->getCamera(name ? &text : nullptr, caller->governingOrigin());
    if (!instance)
        return nullptr;
    Atom argv[1] = { self->toAtom() };
    auto* object = static_cast<tapestry::CameraObject*>(atomObject(self->construct(0, argv)));
    object->bind(instance);
    return object;
}

double Camera_activityLevel_get(tapestry::CameraObject* self)
{
    tapestry::CameraInstance* instance = instanceOf(self);
    return instance ? instance->activityLevel() : 0;
}

int32_t Camera_bandwidth_get(tapestry::CameraObject* self)
{
    tapestry::CoreCamera* camera = cameraOf(self);
    return camera ? camera->bandwidth() : 0;
}

double Camera_currentFPS_get(tapestry::CameraObject* self)
{
    tapestry::CameraInstance* instance = instanceOf(self);
    return instance ? instance->currentFps() : 0;
}

double Camera_fps_get(tapestry::CameraObject* self)
{
    tapestry::CoreCamera* camera = cameraOf(self);
    return camera ? camera->fps() : 0;
}

int32_t Camera_height_get(tapestry::CameraObject* self)
{
    tapestry::CoreCamera* camera = cameraOf(self);
    return camera ? camera->height() : 0;
}

int32_t Camera_index_get(tapestry::CameraObject* self)
{
    tapestry::CoreCamera* camera = cameraOf(self);
    return camera ? indexOfName(camera->indexName()) : 0;
}

int32_t Camera_keyFrameInterval_get(tapestry::CameraObject* self)
{
    tapestry::CoreCamera* camera = cameraOf(self);
    return camera ? camera->keyFrameInterval() : 0;
}

bool Camera_loopback_get(tapestry::CameraObject* self)
{
    tapestry::CoreCamera* camera = cameraOf(self);
    return camera && camera->loopback();
}

int32_t Camera_motionLevel_get(tapestry::CameraObject* self)
{
    tapestry::CoreCamera* camera = cameraOf(self);
    return camera ? camera->motionLevel() : 0;
}

int32_t Camera_motionTimeout_get(tapestry::CameraObject* self)
{
    tapestry::CoreCamera* camera = cameraOf(self);
    return camera ? camera->motionTimeout() : 0;
}

bool Camera_muted_get(tapestry::CameraObject* self)
{
    tapestry::CoreCamera* camera = cameraOf(self);
    return camera && camera->muted();
}

String* Camera_name_get(tapestry::CameraObject* self)
{
    tapestry::CoreCamera* camera = cameraOf(self);
    tapestry::CameraInstanceManager* cameras = camerasOf(tapestry::PlayerMvmCore::corePlayerFromObject(self));
    if (!camera || !cameras)
        return nullptr;
    // A camera that went while in use has no name.
    for (const auto& entry : cameras->names()) {
        if (entry.first == camera->indexName() && entry.first != "-1" && !entry.second.empty())
            return newString(self, entry.second);
    }
    return nullptr;
}

String* Camera_position_get(tapestry::CameraObject* self)
{
    tapestry::CameraInstance* instance = instanceOf(self);
    tapestry::CameraInstanceManager* cameras
        = instance ? camerasOf(tapestry::PlayerMvmCore::corePlayerFromObject(self)) : nullptr;
    return cameras ? newString(self, cameras->position(instance->camera()).c_str()) : nullptr;
}

int32_t Camera_quality_get(tapestry::CameraObject* self)
{
    tapestry::CoreCamera* camera = cameraOf(self);
    return camera ? camera->quality() : 0;
}

int32_t Camera_width_get(tapestry::CameraObject* self)
{
    tapestry::CoreCamera* camera = cameraOf(self);
    return camera ? camera->width() : 0;
}

void Camera_setCursor(tapestry::CameraObject*, bool) { }

void Camera_setKeyFrameInterval(tapestry::CameraObject* self, int32_t keyFrameInterval)
{
    if (tapestry::CoreCamera* camera = cameraOf(self))
        camera->setKeyFrameInterval(keyFrameInterval);
}

void Camera_setLoopback(tapestry::CameraObject* self, bool compress)
{
    if (tapestry::CoreCamera* camera = cameraOf(self))
        camera->setLoopback(compress);
}

void Camera_setMode(tapestry::CameraObject* self, int32_t width, int32_t height, double fps, bool favorArea)
{
    if (tapestry::CoreCamera* camera = cameraOf(self))
        camera->setMode(width, height, fps, favorArea);
}

void Camera_setMotionLevel(tapestry::CameraObject* self, int32_t motionLevel, int32_t timeout)
{
    if (tapestry::CoreCamera* camera = cameraOf(self))
        camera->setMotionLevel(motionLevel, timeout);
}

void Camera_setQuality(tapestry::CameraObject* self, int32_t bandwidth, int32_t quality)
{
    if (tapestry::CoreCamera* camera = cameraOf(self))
        camera->setQuality(bandwidth, quality);
}

void Camera_drawToBitmapData(tapestry::CameraObject* self, tapestry::BitmapDataObject* destination)
{
    tapestry::CameraInstance* instance = instanceOf(self);
    if (!destination)
        self->toplevel()->throwArgumentError(kErrorNullParameter, "destination");
    if (!instance || !instance->camera().platform() || !instance->hasCapturedFrame())
        return;
    destination->checkValid(true);
    tapestry::BitmapDataSurface* surface = destination->surface();
    tapestry::PixelBuffer* pixels = surface->pixels();
    tapestry::CoreCamera& camera = instance->camera();
    tapestry::SRECT frame { 0, camera.width(), 0, camera.height() };
    tapestry::SRECT area = tapestry::BitmapDataArguments::intersectRect(frame, destination->bounds());
    if (!tapestry::BitmapDataArguments::hasArea(area))
        return;
    int32_t stride = 0;
    uint8_t* first = pixels->pixelAddress(area, stride);
    if (!first)
        tapestry::PlayerToplevel::of(self)->throwPlayerError(
            kClassArgumentError, tapestry::kErrorInvalidBitmapData, {});
    // The device draws the frame from the bitmap's origin: opaque pixels are stored as they are,
    // premultiplied or not.
    withFrame(*instance, [&](const uint8_t* bits, int32_t width, int32_t height, tapestry::PlatformCamera& platform) {
        platform.copyFrameToBitmap(bits, width, height, first, area.xmax, area.ymax, stride);
    });
    surface->markChanged(frame, true);
}

void Camera_copyToByteArray(tapestry::CameraObject* self, tapestry::RectangleObject* rect, ByteArrayObject* destination)
{
    tapestry::CameraInstance* instance = instanceOf(self);
    if (!rect)
        self->toplevel()->throwArgumentError(kErrorNullParameter, "rect");
    if (!destination)
        self->toplevel()->throwArgumentError(kErrorNullParameter, "destination");
    if (!instance || !instance->camera().platform() || !instance->hasCapturedFrame())
        return;
    tapestry::SRECT area = frameArea(instance->camera(), rect);
    const int64_t count = pixelCount(area);
    ByteArrayBuffer& bytes = destination->buffer();
    const uint64_t end = uint64_t { bytes.position() } + static_cast<uint64_t>(count) * 4;
    if (count == 0 || end > UINT32_MAX)
        return;
    const uint32_t start = bytes.position();
    std::vector<uint32_t> words;
    words.reserve(static_cast<size_t>(count));
    if (!readFrame(*instance, area, words))
        return;
    if (bytes.length() < end)
        bytes.setLength(static_cast<uint32_t>(end));
    bytes.setPosition(start);
    // Each value in the array's own byte order.
    for (uint32_t word : words)
        bytes.writeU32(word);
    bytes.setPosition(static_cast<uint32_t>(end));
}

void Camera_copyToVector(tapestry::CameraObject* self, tapestry::RectangleObject* rect, BaseObject* destination)
{
    tapestry::CameraInstance* instance = instanceOf(self);
    if (!rect)
        self->toplevel()->throwArgumentError(kErrorNullParameter, "rect");
    if (!destination)
        self->toplevel()->throwArgumentError(kErrorNullParameter, "destination");
    if (!instance || !instance->camera().platform() || !instance->hasCapturedFrame())
        return;
    tapestry::SRECT area = frameArea(instance->camera(), rect);
    const int64_t count = pixelCount(area);
    if (count == 0)
        return;
    auto* vector = static_cast<UIntVectorObject*>(destination);
    std::vector<uint32_t> words;
    words.reserve(static_cast<size_t>(count));
    if (!readFrame(*instance, area, words))
        return;
    if (vector->length() < words.size())
        vector->setLength(static_cast<uint32_t>(words.size()));
    for (size_t i = 0; i < words.size(); ++i)
        vector->setItem(static_cast<uint32_t>(i), words[i]);
}

} // namespace native

namespace check {

// Cameras are made by getCamera; script construction goes ahead and makes an unbound object.
void Camera(ClassClosure*) { }

} // namespace check

} // namespace mvmplus::api
