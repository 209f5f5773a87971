// The natives of lumen.media::CameraUI, lumen.media::CameraRoll and
// lumen.media::CameraRollBrowseOptions, over the host's media pickers. Each launch, browse or save
// is an operation: a message target that keeps its script object alive until the host's answer
// has run on the player's thread as events (then it is cancelled and reaped).

#include "runtime/api/natives/MediaPickerObjects.h"

#include "generated/api/ApiLibrary/CameraRoll.h"
#include "generated/api/ApiLibrary/CameraRollBrowseOptions.h"
#include "generated/api/ApiLibrary/CameraUI.h"
#include "generated/api/ApiLibrary/Ids/InputMediaStream.h"
#include "generated/api/ApiLibrary/Ids/MediaEvent.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/BitmapDataArguments.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/MediaBuffer.h"
#include "runtime/api/natives/MediaPromiseObjects.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/foundation/platform/PictureFolder.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Toplevel.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tapestry {

namespace {

// Shared by all script objects and players of the process: one camera launch and one browse can
// show at a time. An exchange in launch or browseForImage raises the flag, and deliver lowers it.
std::atomic<bool> s_cameraLaunchInProgress { false };
std::atomic<bool> s_browseInProgress { false };

// One answer of the host, or a save's result.
struct PickerAnswer {
    // The default kind is a cancel, which pickCancelled relies on when it posts an empty answer.
    enum Kind { kPicture, kFile, kCancel, kFailure, kSaved } kind = kCancel;
    PickedPicture picture;
    std::string url;
    std::string mediaType;
    std::string relativePath;
    MediaPickerClient::Failure failure = MediaPickerClient::kIoError;
    // A save's error id (0: saved).
    int32_t errorId = 0;
};

// Keeps the operation's script object alive until the answer has run.
class TargetHold final : public tbgc::GCRoot {
public:
    // The root is made with the operation, so the script object cannot be collected while the host
    // is still working, even when the script drops its last reference.
    explicit TargetHold(EventDispatcherObject* target)
        : GCRoot(tbgc::GCObject::gcOf(target), Exact {})
        , target(target)
    {
    }
    bool gcTrace(tbgc::GC* gc) override
    {
        gc->markObject(target);
        return true;
    }
    EventDispatcherObject* target;
};

mvmplus::String* pickerWord(mvmplus::BaseObject* object, const char* text)
{
    return object->core()->internConstantString(text);
}

mvmplus::String* pickerText(mvmplus::BaseObject* object, const std::string& text)
{
    return object->core()->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

} // namespace

// A launch, browse or save of one script object.
class PickerOperation final : public NetworkASync {
public:
    // The purpose decides which in-progress flag deliver lowers and which events the script object
    // gets.
    enum Purpose { kSave, kBrowse, kCamera };

    PickerOperation(CorePlayer* player, EventDispatcherObject* target, Purpose purpose)
        : NetworkASync(player, &player->registry())
        , m_registry(&player->registry())
        , m_hold(std::make_unique<TargetHold>(target))
        , m_purpose(purpose)
    {
    }

    // The host's side: forwards the first answer to the player's thread.
    std::shared_ptr<MediaPickerClient> client();
    void post(PickerAnswer answer);

    // The player's side.
    void deliver(PickerAnswer& answer)
    {
        // Taking the hold out of the member makes a second delivery stop at the null test below,
        // while the local keeps the target rooted until its event handlers have returned.
        std::unique_ptr<TargetHold> hold = std::move(m_hold);
        cancel();
        if (!hold)
            return;
        // The flag is lowered before any event goes out, so a handler can start the next launch or
        // browse from within the event.
        if (m_purpose == kCamera)
            s_cameraLaunchInProgress = false;
        else if (m_purpose == kBrowse)
            s_browseInProgress = false;
        EventDispatcherObject* target = hold->target;
        switch (m_purpose) {
        case kSave:
            // A save has just two outcomes: an error event with the id, or a plain complete event.
            // It never reaches deliverPick.
            if (answer.errorId != 0)
                target->dispatchErrorEvent(pickerWord(target, "error"), answer.errorId);
            else
                target->dispatchSimpleEvent(pickerWord(target, "complete"), false, false);
            break;
        case kBrowse:
        case kCamera:
            deliverPick(target, answer);
            break;
        }
    }

private:
    void deliverPick(EventDispatcherObject* target, PickerAnswer& answer);

    ASyncManager* m_registry;
    std::unique_ptr<TargetHold> m_hold;
    Purpose m_purpose;
};

namespace {

class AnswerMessage final : public NetworkASyncMessageImpl {
public:
    explicit AnswerMessage(PickerAnswer answer)
        : m_answer(std::move(answer))
    {
    }
    // The cast is unchecked and holds because these messages are posted only to a PickerOperation,
    // either by itself or under its id by the client made for it.
    void run(NetworkASync* target) override { static_cast<PickerOperation*>(target)->deliver(m_answer); }

private:
    PickerAnswer m_answer;
};

// What the host answers through; only the first answer is posted, and one for an operation that
// went is dropped.
class ForwardingClient final : public MediaPickerClient {
public:
    // Keeps the operation's registry id instead of a pointer, since the host shares ownership of
    // the client and may hold it longer than the operation lives.
    ForwardingClient(ASyncManager* registry, int32_t id)
        : m_registry(registry)
        , m_id(id)
    {
    }
    void pickedPicture(PickedPicture picture) override
    {
        PickerAnswer answer;
        answer.kind = PickerAnswer::kPicture;
        answer.picture = std::move(picture);
        post(std::move(answer));
    }
    void pickedFile(const std::string& url, const std::string& mediaType, const std::string& relativePath) override
    {
        PickerAnswer answer;
        answer.kind = PickerAnswer::kFile;
        answer.url = url;
        answer.mediaType = mediaType;
        answer.relativePath = relativePath;
        post(std::move(answer));
    }
    void pickCancelled() override { post(PickerAnswer {}); }
    void pickFailed(Failure failure) override
    {
        PickerAnswer answer;
        answer.kind = PickerAnswer::kFailure;
        answer.failure = failure;
        post(std::move(answer));
    }

private:
    void post(PickerAnswer answer)
    {
        // The exchange returns the previous value, so just one caller sees false and goes on, even
        // when the host answers from two threads at once.
        if (m_answered.exchange(true))
            return;
        auto* message = new AnswerMessage(std::move(answer));
        // A message that was not posted still belongs to this method and has to be disposed here.
        if (!NetworkASync::postMessageIfRegistered(*m_registry, message, m_id))
            message->dispose();
    }

    ASyncManager* m_registry;
    int32_t m_id;
    std::atomic<bool> m_answered { false };
};

// A picture as the pixel buffer of a medium: opaque pictures become JPEG files, the others PNG.
std::unique_ptr<PixelBuffer> pixelsOf(const PickedPicture& picture)
{
    // The pixels have to cover the whole picture at 4 bytes each, or the row copies below would
    // read past their end: 100 by 50 needs 20000 bytes. Widening to size_t before multiplying
    // keeps large dimensions from overflowing int32_t.
    if (picture.width <= 0 || picture.height <= 0
        || picture.pixels.size() < size_t(picture.width) * size_t(picture.height) * 4)
        return nullptr;
    auto made = std::make_unique<PixelBuffer>(
        picture.width, picture.height, picture.hasAlpha ? PixelBuffer::kARGB32 : PixelBuffer::kXRGB32);
    if (!made->lockPixels(nullptr, 0))
        return nullptr;
    const size_t line = size_t(picture.width) * 4;
    // Copies row by row because the source rows are packed while the buffer's rows may be padded.
    // With a width of 3 and rowBytes of 16, row 2 goes from source offset 24 to buffer offset 32.
    for (int32_t y = 0; y < picture.height; ++y)
        std::memcpy(
            made->baseAddress() + size_t(y) * size_t(made->rowBytes()), picture.pixels.data() + size_t(y) * line, line);
    made->unlockPixels(0);
    return made;
}

} // namespace

std::shared_ptr<MediaPickerClient> PickerOperation::client()
{
    // Hands the host an object that knows only the registry and this operation's id, so a late
    // answer is looked up and dropped instead of reaching a dead operation.
    return std::make_shared<ForwardingClient>(m_registry, id());
}

void PickerOperation::post(PickerAnswer answer)
{
    // Queues the answer as a message instead of delivering it directly, so a save reports its
    // result the same way a host answer arrives.
    auto* message = new AnswerMessage(std::move(answer));
    postMessage(message);
}

void PickerOperation::deliverPick(EventDispatcherObject* target, PickerAnswer& answer)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(target);
    const bool camera = m_purpose == kCamera;
    // A browse knows two errors, an active session for busy and a file error for every other
    // failure, unavailable included. The camera also passes a word that names the cause.
    auto failWith = [&](MediaPickerClient::Failure failure) {
        if (!camera) {
            const int32_t id = failure == MediaPickerClient::kBusy ? kErrorBrowseSessionActive : kErrorFileIo;
            target->dispatchErrorEvent(pickerWord(target, "error"), id);
            return;
        }
        // Both tables are indexed by the Failure value, so they have to keep its numbering and
        // grow together with it. Entry 0 carries no word and no error id.
        static constexpr const char* kWords[] = { "", "busy", "ioError", "unavailable" };
        static constexpr int32_t kIds[] = { 0, kErrorBrowseSessionActive, kErrorFileIo, kErrorFeatureUnavailable };
        target->dispatchErrorEvent(
            pickerWord(target, "error"), false, false, pickerWord(target, kWords[failure]), kIds[failure]);
    };
    // Sends the promise in a MediaEvent whose arguments are the type, two false flags and the
    // promise. The camera's event is complete, the browse's is select.
    auto promised = [&](MediaPromiseObject* promise) {
        target->dispatchConstructedEvent(mvmplus::api::ClassNumber::MediaEvent,
            { mvmplus::stringAtom(pickerWord(target, camera ? "complete" : "select")), mvmplus::falseAtom,
                mvmplus::falseAtom, promise->toAtom() });
    };
    switch (answer.kind) {
    case PickerAnswer::kCancel:
        target->dispatchSimpleEvent(pickerWord(target, "cancel"), false, false);
        return;
    case PickerAnswer::kFailure:
        failWith(answer.failure);
        return;
    case PickerAnswer::kFile: {
        // A file promise needs the url, the media type and the relative path; if one is empty, the
        // pick is reported as an I/O failure.
        if (answer.url.empty() || answer.mediaType.empty() || answer.relativePath.empty()) {
            failWith(MediaPickerClient::kIoError);
            return;
        }
        MediaPromiseObject* promise = MediaPromiseObject::create(toplevel);
        promise->setFile(pickerText(target, answer.url), pickerText(target, answer.mediaType),
            pickerText(target, answer.relativePath));
        promised(promise);
        return;
    }
    case PickerAnswer::kPicture: {
        std::unique_ptr<PixelBuffer> pixels = pixelsOf(answer.picture);
        // Missing, short or unlockable pixels end differently by purpose: the camera reports an
        // I/O error, the browse a cancel.
        if (!pixels) {
            if (camera)
                failWith(MediaPickerClient::kIoError);
            else
                target->dispatchSimpleEvent(pickerWord(target, "cancel"), false, false);
            return;
        }
        auto source = std::make_unique<ImageMediaSource>();
        source->setImage(std::move(pixels));
        mvmplus::ClassClosure* streams = toplevel->apiClass(mvmplus::api::ClassNumber::InputMediaStream);
        // Slot 0 carries the class itself and is not counted, which is why construct is given an
        // argument count of 0.
        mvmplus::Atom argv[1] = { streams->toAtom() };
        auto* stream = static_cast<InputMediaStreamObject*>(mvmplus::atomObject(streams->construct(0, argv)));
        // The stream takes over the source. Nothing has been encoded yet: the picture becomes PNG
        // or JPEG bytes when the source is first loaded.
        stream->attachMediaSource(std::move(source));
        MediaPromiseObject* promise = MediaPromiseObject::create(toplevel);
        promise->setStream(stream, pickerWord(target, "image"));
        promised(promise);
        return;
    }
    // Save results are handled in deliver, so there is no event to send for this kind here.
    case PickerAnswer::kSaved:
        return;
    }
}

CameraUIObject::CameraUIObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
    captureCreationStack();
}

bool CameraUIObject::launchInProgress() { return s_cameraLaunchInProgress.load(); }

// Starts a camera launch for this object. Refusals are not thrown: they go through the operation's
// own deliver as error events, before this method returns. A successful start returns at once, and
// the answer comes later through the client.
void CameraUIObject::launch(const std::string& mediaType)
{
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
    if (!player)
        return;
    MediaPickerService* pickers = player->mediaPickers();
    auto* operation = new PickerOperation(player, this, PickerOperation::kCamera);
    // A player without a picker service and a service without a camera look the same to the
    // script: both give the unavailable error.
    if (!pickers || !pickers->hasCamera()) {
        PickerAnswer answer;
        answer.kind = PickerAnswer::kFailure;
        answer.failure = MediaPickerClient::kUnavailable;
        operation->deliver(answer);
        return;
    }
    // Testing and raising the flag in one step lets only one of two competing launches through.
    if (s_cameraLaunchInProgress.exchange(true)) {
        // The launch that shows keeps the flag.
        PickerAnswer answer;
        answer.kind = PickerAnswer::kFailure;
        answer.failure = MediaPickerClient::kBusy;
        s_cameraLaunchInProgress = false;
        operation->deliver(answer);
        // deliver lowers the camera flag for any camera operation, so it is raised again for the
        // earlier launch that is still showing.
        s_cameraLaunchInProgress = true;
        return;
    }
    pickers->launchCamera(mediaType, operation->client());
}

CameraRollObject::CameraRollObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
    captureCreationStack();
}

void requireApplicationContent(mvmplus::BaseObject* object)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(object);
    SecurityContext* context = toplevel ? toplevel->currentSecurityContext() : nullptr;
    // Without a security context the sandbox counts as -1, which matches neither accepted kind, so
    // the call throws.
    const int32_t sandbox = context ? context->getSandboxType() : -1;
    if (sandbox != kSandboxApplication && sandbox != kSandboxRuntime)
        toplevel->throwPlayerError(mvmplus::kClassSecurityError, kErrorApplicationSandboxOnly, {});
}

std::string CameraRollObject::pictureFolder() { return tapestry::pictureFolder(); }

namespace {

// What the kernel counts as available for new allocations without swapping.
bool availableMemory(uint64_t* bytes)
{
    std::FILE* file = std::fopen("/proc/meminfo", "r");
    if (!file)
        return false;
    char line[128];
    bool found = false;
    // Stops at the first line that has the expected label and a number. The value is in units of
    // 1024 bytes, so 2048 kB becomes 2097152.
    while (!found && std::fgets(line, sizeof(line), file)) {
        unsigned long long kilobytes = 0;
        if (std::sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1) {
            *bytes = static_cast<uint64_t>(kilobytes) * 1024;
            found = true;
        }
    }
    std::fclose(file);
    return found;
}

} // namespace

// The probe is a replaceable pointer. A null probe, or one that returns false, makes
// saveMemoryCheck refuse the save.
CameraRollObject::FreeMemoryProbe CameraRollObject::freeMemoryProbe = availableMemory;

namespace {

// A save needs the picture's pixels free once more: 0, or 3004 when the memory cannot be read or
// is short (a picture too big to measure in 32 bits is not held back).
int32_t saveMemoryCheck(const PixelBuffer& pixels)
{
    uint64_t free = 0;
    if (!CameraRollObject::freeMemoryProbe || !CameraRollObject::freeMemoryProbe(&free))
        return kErrorInsufficientFileSpace;
    // Widened before multiplying so the product cannot wrap at 32 bits. 500 rows of 4000 bytes
    // need 2000000, so a save with 1500000 bytes free is refused.
    const uint64_t needed = static_cast<uint64_t>(pixels.height()) * static_cast<uint64_t>(pixels.rowBytes());
    return needed <= UINT32_MAX && free < needed ? kErrorInsufficientFileSpace : 0;
}

// The PNG as a new file of the picture folder: 0, or the error id.
int32_t savePicture(const std::vector<uint8_t>& bytes)
{
    int32_t failure = 0;
    // An empty result means that no file was made, and only then is the failure code looked at.
    // Code 1 becomes the space error, any other the general file error.
    if (!writeNewPictureFile("IMG", "png", bytes, &failure).empty())
        return 0;
    return failure == 1 ? kErrorInsufficientFileSpace : kErrorFileIo;
}

} // namespace

} // namespace tapestry

namespace mvmplus::api {

namespace native {

using tapestry::CameraRollBrowseOptionsObject;
using tapestry::CameraRollObject;
using tapestry::CameraUIObject;

namespace {

tapestry::CorePlayer* playerOfClass(ClassClosure* cls) { return tapestry::PlayerMvmCore::corePlayerFromClass(cls); }

// Never returns, so the setters below can call it and then store the value without an else branch.
[[noreturn]] void throwInvalid(BaseObject* self)
{
    tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassArgumentError, kErrorInvalidParameter, {});
}

} // namespace

bool CameraUI_static_isSupported_get(tapestry::CameraUIClass* self)
{
    // Needs a primary player as well as a service with a camera; a secondary player reports no
    // support even when the device has one.
    tapestry::CorePlayer* player = playerOfClass(self);
    tapestry::MediaPickerService* pickers = player && player->isPrimary() ? player->mediaPickers() : nullptr;
    return pickers && pickers->hasCamera();
}

void CameraUI_internalLaunch(CameraUIObject* self, String* requestedMediaType)
{
    // A null media type ends the call silently: no operation is made and no event follows.
    if (!requestedMediaType)
        return;
    Utf8StringBuffer type(requestedMediaType);
    self->launch(std::string(type.data(), size_t(type.length())));
}

bool CameraRoll_static_supportsAddBitmapData_get(tapestry::CameraRollClass* self)
{
    // Asks only whether the player is primary, not whether it has a picker service; browsing
    // without a service ends in a cancel event.
    tapestry::CorePlayer* player = playerOfClass(self);
    return player && player->isPrimary();
}

bool CameraRoll_static_supportsBrowseForImage_get(tapestry::CameraRollClass* self)
{
    tapestry::CorePlayer* player = playerOfClass(self);
    return player && player->isPrimary();
}

// Checks, encodes and writes the picture before returning; only the result is sent later as an
// event. A bad argument throws at once, whereas memory, encoding and file failures arrive as error
// events.
void CameraRoll_addBitmapData(CameraRollObject* self, tapestry::BitmapDataObject* bitmapData)
{
    if (!bitmapData)
        self->toplevel()->throwArgumentError(kErrorNullParameter, "bitmapData");
    // Has to run before the surface is used, so that an invalid bitmap is rejected first; a bitmap
    // that has no pixels gets its own argument error.
    bitmapData->checkValid(true);
    tapestry::BitmapDataSurface* surface = bitmapData->surface();
    tapestry::PixelBuffer* pixels = surface ? surface->pixels() : nullptr;
    if (!pixels)
        tapestry::PlayerToplevel::of(self)->throwPlayerError(
            kClassArgumentError, tapestry::kErrorInvalidBitmapData, {});
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    if (!player)
        return;
    std::vector<uint8_t> png;
    const tapestry::SRECT all { 0, pixels->width(), 0, pixels->height() };
    tapestry::PickerAnswer answer;
    answer.kind = tapestry::PickerAnswer::kSaved;
    answer.errorId = tapestry::saveMemoryCheck(*pixels);
    // The steps run in order and the first failure decides the id: memory check, then PNG
    // encoding, then the file. An id of 0 after all three means saved.
    if (!answer.errorId)
        answer.errorId = tapestry::MediaBuffer::encodePng(pixels, all, png) ? tapestry::savePicture(png)
                                                                            : tapestry::kErrorInvalidBitmapData;
    auto* operation = new tapestry::PickerOperation(player, self, tapestry::PickerOperation::kSave);
    operation->post(std::move(answer));
}

void CameraRoll_browseForImage(CameraRollObject* self, CameraRollBrowseOptionsObject* options)
{
    // Without a player there is nothing to carry an answer, so the call ends with no event.
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    if (!player)
        return;
    // The options give a tablet's popover its size and anchor; none, or all zero, the plain browse.
    tapestry::PickerPopover popover;
    if (options) {
        const tapestry::SRECT& o = options->origin;
        popover = tapestry::PickerPopover::fromOptions(options->width, options->height, o.xmin, o.xmax, o.ymin, o.ymax);
    }
    auto* operation = new tapestry::PickerOperation(player, self, tapestry::PickerOperation::kBrowse);
    std::shared_ptr<tapestry::MediaPickerClient> client = operation->client();
    // Raises the browse flag and tests its old value in one step. If a browse is already showing,
    // the new one gets a busy error event before this call returns.
    if (tapestry::s_browseInProgress.exchange(true)) {
        tapestry::PickerAnswer answer;
        answer.kind = tapestry::PickerAnswer::kFailure;
        answer.failure = tapestry::MediaPickerClient::kBusy;
        // The browse that shows keeps the flag.
        auto* refused = operation;
        tapestry::s_browseInProgress = false;
        refused->deliver(answer);
        // Raised again because delivering the refusal lowers the flag, which belongs to the browse
        // already on screen.
        tapestry::s_browseInProgress = true;
        return;
    }
    // Without a picker service the client answers with a cancel itself. That takes the same route
    // as a host answer, so the script gets its event and the browse flag is lowered.
    if (tapestry::MediaPickerService* pickers = player->mediaPickers())
        pickers->browseForImage(client, popover);
    else
        client->pickCancelled();
}

double CameraRollBrowseOptions_width_get(CameraRollBrowseOptionsObject* self) { return self->width; }

void CameraRollBrowseOptions_width_set(CameraRollBrowseOptionsObject* self, double value)
{
    // NaN needs its own test because every comparison with it is false, so value < 0 alone would
    // let it through. Zero is accepted.
    if (std::isnan(value) || value < 0)
        throwInvalid(self);
    self->width = value;
}

double CameraRollBrowseOptions_height_get(CameraRollBrowseOptionsObject* self) { return self->height; }

void CameraRollBrowseOptions_height_set(CameraRollBrowseOptionsObject* self, double value)
{
    if (std::isnan(value) || value < 0)
        throwInvalid(self);
    self->height = value;
}

tapestry::RectangleObject* CameraRollBrowseOptions_origin_get(CameraRollBrowseOptionsObject* self)
{
    const tapestry::SRECT& o = self->origin;
    // Turns stored edges into position and size: xmin 10, xmax 110, ymin 20 and ymax 70 give the
    // rectangle (10, 20, 100, 50). Each read makes a new rectangle, so changing the returned one
    // leaves the options as they were.
    return static_cast<tapestry::RectangleObject*>(
        atomObject(tapestry::PlayerToplevel::of(self)->newRectangle(o.xmin, o.ymin, o.xmax - o.xmin, o.ymax - o.ymin)));
}

void CameraRollBrowseOptions_origin_set(CameraRollBrowseOptionsObject* self, tapestry::RectangleObject* value)
{
    if (!value)
        self->toplevel()->throwArgumentError(kErrorNullParameter, "value");
    const auto& r = value->m_slots;
    // Position may be negative but size may not, and NaN is refused in all four values. The test
    // comes before the conversion, so a refused rectangle leaves the old origin in place.
    if (std::isnan(r.x) || std::isnan(r.y) || std::isnan(r.width) || std::isnan(r.height) || r.width < 0
        || r.height < 0)
        throwInvalid(self);
    self->origin = tapestry::BitmapDataArguments::toRect(value);
}

} // namespace native

namespace check {

namespace {

void requireMainPlayerAndApplication(ClassClosure* cls)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromClass(cls);
    // A class whose player cannot be found is treated like one of a secondary player: both throw.
    if (!player || !player->isPrimary())
        cls->toplevel()->throwIllegalOperationError(tapestry::kErrorContextFeatureUnavailable);
}

} // namespace

void CameraUI(ClassClosure* cls) { requireMainPlayerAndApplication(cls); }

void CameraRoll(ClassClosure* cls) { requireMainPlayerAndApplication(cls); }

} // namespace check

} // namespace mvmplus::api
