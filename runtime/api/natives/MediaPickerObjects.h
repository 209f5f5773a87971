#pragma once

#include "generated/api/ApiLibrary/Slots/CameraUI.h"
#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/media/MediaPickers.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tapestry {

class PickerOperation;

// SecurityError 3205 unless the running code is application content.
void requireApplicationContent(mvmplus::BaseObject* object);

// lumen.media::CameraUI: the host's camera interface takes one picture or one recording; the
// outcome is a MediaEvent "complete" (a MediaPromise over an InputMediaStream for a picture, a file
// URL for a recording), an Event "cancel", or an ErrorEvent "error": "busy" 2041 while another
// launch shows, "ioError" 2038, "unavailable" 2014 (through the script's deferred report) without a
// camera interface. One launch at a time in the process.
class CameraUIClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
    mvmplus::api::CameraUIClassSlots m_slots {};
};

class CameraUIObject final : public EventDispatcherObject {
public:
    CameraUIObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    mvmplus::api::CameraUIInstanceSlots m_slots {};

    void launch(const std::string& mediaType);
    // Whether a launch shows now (any CameraUI of the process).
    static bool launchInProgress();
};

// lumen.media::CameraRoll: saves bitmaps as PNG files into the data root's picture folder
// (Documents/CameraRoll, owner-only files under names the runtime makes) and lets the user pick an
// image through the host's photo picker. Results arrive as events after the call: "complete" or
// "error" for a save, MediaEvent "select", "cancel" or "error" for a browse (2041 while another
// browse shows).
class CameraRollClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

class CameraRollObject final : public EventDispatcherObject {
public:
    CameraRollObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    // Where saved pictures go: <data root>/Documents/CameraRoll.
    static std::string pictureFolder();
    // The memory free for a new picture, in bytes; false when the system does not tell. A save
    // asks it first (tests put their own in its place).
    using FreeMemoryProbe = bool (*)(uint64_t* bytes);
    static FreeMemoryProbe freeMemoryProbe;
};

class CameraRollBrowseOptionsClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

class CameraRollBrowseOptionsObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
    double width = 0;
    double height = 0;
    SRECT origin { 0, 0, 0, 0 };
};

} // namespace tapestry
