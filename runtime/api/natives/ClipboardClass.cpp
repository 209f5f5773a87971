// The natives of lumen.desktop::Clipboard over the platform clipboard: the general clipboard of the
// main player, the read and write checks of the general clipboard, text through the platform, and
// the kinds this platform does not carry (HTML, RTF, URLs, bitmaps, files, raw bytes and object
// references: the getters answer null, or undefined for a reference, and the puts keep nothing).

#include "runtime/api/natives/ClipboardClass.h"

#include "generated/api/ApiLibrary/Clipboard.h"
#include "generated/api/ApiLibrary/FilePromiseWrapper.h"
#include "generated/api/ApiLibrary/Ids/Clipboard.h"
#include "generated/player/PlayerErrorIds.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VTable.h"

namespace tapestry {

namespace {

// Answers null both without a player and when the player has no current context.
SecurityContext* currentContext(CorePlayer* player) { return player ? player->securityContexts().current() : nullptr; }

// With no player or no current context the answer is false, so the access checks below treat the
// caller as ordinary content.
bool isApplicationCode(CorePlayer* player)
{
    SecurityContext* context = currentContext(player);
    return context && context->getSandboxType() == kSandboxApplication;
}

// The platform clipboard of the kind for the script clipboard, by its player's platform services.
std::unique_ptr<PlatformClipboard> platformClipboardOf(ClipboardObject& owner, uint8_t kind)
{
    CorePlayer* player = owner.player();
    return PlatformClipboard::make(player ? player->platformServices().clipboard : nullptr, &owner, kind);
}

} // namespace

ClipboardClass::ClipboardClass(mvmplus::VTable* classVTable)
    : ApiClassObject(classVTable)
{
}

ClipboardClass::~ClipboardClass() { m_generalClipboard = nullptr; }

FilePromiseWrapperObject::~FilePromiseWrapperObject()
{
    tbgc::gcReleaseSlot(&m_slots._dataSource);
    tbgc::gcReleaseSlot(&m_slots._filePromise);
}

bool ClipboardClass::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The object's own references are marked at cursor 0 only, so later steps do not repeat them;
    // the base class is handed every cursor.
    if (cursor == 0) {
        gc->markObject(m_generalClipboard.get());
        for (mvmplus::String* text : { m_slots.LIFETIME_ERROR, m_slots.READ_ACCESS_ERROR, m_slots.WRITE_ACCESS_ERROR })
            gc->markObject(text);
    }
    return ApiClassObject::gcTrace(gc, cursor);
}

// Each instance starts as a private clipboard, even the one that becomes the general clipboard,
// because the record is built with its general flag false. makeGeneral turns it over afterwards.
ClipboardInstance::ClipboardInstance(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BaseObject(vtable, delegate)
    , m_record(PlayerMvmCore::corePlayerFromObject(this), vtable->toplevel()->core(), false)
{
    // The record must be built first: its player supplies the platform services and its address is
    // the owner handed over. release() passes ownership to the record. platform() dereferences
    // this pointer without a test, so a change here must not leave it unset.
    m_record.setPlatformClipboard(platformClipboardOf(m_record, PlatformClipboard::kPrivate).release());
    // Without a current context the version stays 0.
    if (SecurityContext* context = currentContext(m_record.player()))
        m_swfVersion = context->contentVersion();
}

ClipboardInstance::~ClipboardInstance()
{
    // At the collector's final teardown the player may be gone already: the clipboard is only
    // deleted then, as it is while the player closes or stops its script.
    CorePlayer* player = m_record.player();
    bool teardown = tbgc::GCObject::gcOf(this)->isDestroyingAllObjects();
    // The order of the tests matters: the teardown flag comes first so that a player that may
    // already be gone is not dereferenced, and the null test comes before the calls on the player.
    if (!teardown && player && !player->isClosing() && !player->abortRequested() && m_record.platformClipboard())
        m_record.platformClipboard()->aboutToBeDeleted();
    m_filePromises = nullptr;
    m_handlers.clear();
}

bool ClipboardInstance::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        gc->markObject(m_filePromises.get());
        // The map's nodes lie outside the collected object, so this loop is what shows their
        // formats and handlers to the collector. Without it a handler could be collected while the
        // platform still holds the callback that runs it.
        for (const auto& [name, deferred] : m_handlers) {
            gc->markObject(deferred.format.get());
            gc->markObject(deferred.handler.get());
        }
    }
    return BaseObject::gcTrace(gc, cursor);
}

void ClipboardInstance::setDeferredHandler(mvmplus::String* format, mvmplus::BaseObject* handler, bool serializable)
{
    std::string name(mvmplus::Utf8StringBuffer(format).data());
    // The handlers live outside the object, where the members' own barriers cannot find it.
    tbgc::GCObject::gcOf(this)->writeBarrier(this);
    // A second handler for the same format overwrites the entry in place. A std::map does not move
    // its nodes, so the reference captured by the callback below stays valid while other formats
    // are added; a container that relocates its elements would leave it dangling.
    DeferredHandler& deferred = m_handlers[name];
    deferred.format = format;
    deferred.handler = handler;
    deferred.serializable = serializable;
    // The platform runs the producer inside the player's entry and drops a script error it throws.
    platform().setTextHandler(name.c_str(), [this, &deferred] { runDeferredHandler(deferred); });
}

// Calls the script handler, then stores its result by way of the script method setData, so the
// data takes the same route as a value that script passes itself.
void ClipboardInstance::runDeferredHandler(const DeferredHandler& deferred)
{
    // The one slot is the receiver, null here; the argument count of 0 does not include it.
    mvmplus::Atom argv[1] = { mvmplus::nullObjectAtom };
    mvmplus::Atom produced = toplevel()->callObjectAtom(deferred.handler->toAtom(), 0, argv);
    // A handler that returns nothing yields undefined, which setData receives as null.
    if (mvmplus::atomIsUndefined(produced))
        produced = mvmplus::nullObjectAtom;
    // The flag goes up after the handler has returned, so checkWrite still applies to writes the
    // handler makes itself on the general clipboard; only the setData call is let through.
    m_handlerStoringData = true;
    try {
        // Slot 0 is the receiver, followed by format, data and serializable, which is why four
        // atoms go with a count of 3.
        mvmplus::Atom arguments[4] = { toAtom(), mvmplus::stringAtom(deferred.format.get()), produced,
            deferred.serializable ? mvmplus::trueAtom : mvmplus::falseAtom };
        vtable()->requireMethodEnv(mvmplus::api::Dispatch::Clipboard_setData)->coerceEnter(3, arguments);
    } catch (...) {
        // An error from setData must not leave the flag up, or later writes to the general
        // clipboard would pass checkWrite without the other tests.
        m_handlerStoringData = false;
        throw;
    }
    m_handlerStoringData = false;
}

void ClipboardInstance::makeGeneral()
{
    // The generalClipboard getter calls this right after creating the instance. The flag switches
    // the access checks on, and setting the new platform clipboard releases the private one made
    // by the constructor.
    m_record.setGeneral(true);
    m_record.setPlatformClipboard(platformClipboardOf(m_record, PlatformClipboard::kGeneral).release());
}

void ClipboardInstance::checkRead()
{
    CorePlayer* player = m_record.player();
    // A private clipboard passes first and needs no player. A general clipboard without a player
    // meets none of the conditions and raises the error.
    if (!isGeneral() || isApplicationCode(player) || (player && player->isInPasteWindow()))
        return;
    PlayerToplevel::of(this)->throwPlayerError(mvmplus::kClassSecurityError, kErrorClipboardReadOutsidePaste, {});
}

void ClipboardInstance::checkWrite()
{
    CorePlayer* player = m_record.player();
    // A paste window does not help here as it does for reading. The storing flag does, because the
    // platform may ask for deferred data long after nativeSetHandler passed its own check.
    if (!isGeneral() || m_handlerStoringData || isApplicationCode(player))
        return;
    if (player && player->isScriptAccessAllowed(currentContext(player)))
        return;
    PlayerToplevel::of(this)->throwPlayerError(
        mvmplus::kClassSecurityError, kErrorClipboardWriteWithoutInteraction, {});
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::ClipboardInstance;

namespace {

// The name is the parameter name handed to the error. The natives below call this after checkRead
// or checkWrite, so a caller without access gets the SecurityError even when its argument is null
// as well.
void requireNonNull(BaseObject* self, const void* value, const char* name)
{
    if (!value)
        self->toplevel()->throwNullArgument(name);
}

} // namespace

ClipboardInstance* Clipboard_static_generalClipboard_get(tapestry::ClipboardClass* self)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromClass(self);
    // Players other than the primary one read null, and so does a class without a player.
    if (!player || !player->isPrimary())
        return nullptr;
    if (!self->m_generalClipboard) {
        auto* made = dynamic_cast<ClipboardInstance*>(atomObject(self->newInstance()));
        // newInstance yields a private clipboard. It is converted before it is cached, so an error
        // on the way leaves the member empty and the next read starts again.
        made->makeGeneral();
        self->m_generalClipboard = made;
    }
    return self->m_generalClipboard.get();
}

ArrayObject* Clipboard_formats_get(ClipboardInstance* self)
{
    // A new array is built for each read, so script that changes it does not alter the clipboard's
    // formats.
    ArrayObject* list = ArrayClass::of(self->toplevel())->newArrayWithCapacity(0);
    MvmCore* core = self->core();
    uint32_t index = 0;
    for (const std::string& format : self->platform().getFormats())
        list->setUintProperty(
            index++, stringAtom(core->newStringUTF8(format.data(), static_cast<int32_t>(format.size()))));
    return list;
}

void Clipboard_clear(ClipboardInstance* self)
{
    self->checkWrite();
    self->platform().clear();
}

void Clipboard_clearData(ClipboardInstance* self, String* format)
{
    self->checkWrite();
    requireNonNull(self, format, "format");
    self->platform().clearData(mvmplus::utf8Text(format).c_str());
}

bool Clipboard_alive_get(ClipboardInstance* self) { return self->platform().isAlive(); }
bool Clipboard_canReadContents_get(ClipboardInstance* self) { return self->platform().canRead(); }
bool Clipboard_canWriteContents_get(ClipboardInstance* self) { return self->platform().canWrite(); }

// The handler produces the format's data when the platform asks for it.
void Clipboard_nativeSetHandler(ClipboardInstance* self, String* format, FunctionObject* handler)
{
    self->checkWrite();
    requireNonNull(self, format, "format");
    requireNonNull(self, handler, "handler");
    // Handlers set from script are registered as serializable; the flag comes back as the last
    // argument of setData.
    self->setDeferredHandler(format, reinterpret_cast<BaseObject*>(handler), true);
}

Atom Clipboard_getObjectReference(ClipboardInstance* self, String* format)
{
    self->checkRead();
    requireNonNull(self, format, "format");
    return undefinedAtom;
}

void Clipboard_putObjectReference(ClipboardInstance* self, String* format, Atom)
{
    // The reference is dropped, but a denied write or a null format still raises its error, as in
    // the other puts that keep nothing.
    self->checkWrite();
    requireNonNull(self, format, "format");
}

String* Clipboard_getString(ClipboardInstance* self)
{
    self->checkRead();
    std::string text = self->platform().getText();
    return self->core()->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

void Clipboard_putString(ClipboardInstance* self, String* value)
{
    self->checkWrite();
    requireNonNull(self, value, "string");
    self->platform().setText(mvmplus::utf8Text(value));
}

String* Clipboard_getHTML(ClipboardInstance* self)
{
    self->checkRead();
    return nullptr;
}

void Clipboard_putHTML(ClipboardInstance* self, String* value)
{
    self->checkWrite();
    requireNonNull(self, value, "html");
}

ByteArrayObject* Clipboard_getRTF(ClipboardInstance* self)
{
    self->checkRead();
    return nullptr;
}

void Clipboard_putRTF(ClipboardInstance* self, ByteArrayObject* value)
{
    self->checkWrite();
    requireNonNull(self, value, "rtf");
}

ByteArrayObject* Clipboard_getByteArray(ClipboardInstance* self, String* format)
{
    self->checkRead();
    requireNonNull(self, format, "format");
    return nullptr;
}

void Clipboard_putByteArray(ClipboardInstance* self, String* format, ByteArrayObject* bytes)
{
    self->checkWrite();
    requireNonNull(self, format, "format");
    requireNonNull(self, bytes, "bytes");
}

int32_t Clipboard_swfVersion_get(ClipboardInstance* self) { return self->m_swfVersion; }

// While this is true, checkWrite accepts writes to the general clipboard. runDeferredHandler sets
// the same member around its own setData call, so a caller that raises it has to lower it again.
void Clipboard_setHandlerStoringData(ClipboardInstance* self, bool value) { self->m_handlerStoringData = value; }

bool Clipboard_supportsFilePromise_get(ClipboardInstance* self)
{
    // The general clipboard answers false without asking the platform, in line with
    // nativePutFilePromiseList, which refuses it too.
    return !self->isGeneral() && self->platform().supportsFilePromise();
}

String* Clipboard_getURL(ClipboardInstance* self)
{
    self->checkRead();
    return nullptr;
}

void Clipboard_putURL(ClipboardInstance* self, String* url)
{
    self->checkWrite();
    requireNonNull(self, url, "url");
}

tapestry::BitmapDataObject* Clipboard_getBitmapData(ClipboardInstance* self)
{
    self->checkRead();
    return nullptr;
}

// A disposed bitmap, which has no pixels any more, raises ArgumentError 2015; this platform's
// pasteboard keeps no pictures.
void Clipboard_putBitmapData(ClipboardInstance* self, tapestry::BitmapDataObject* bitmap)
{
    self->checkWrite();
    requireNonNull(self, bitmap, "bitmapData");
    bitmap->checkValid(false);
}

ArrayObject* Clipboard_getFileList(ClipboardInstance* self)
{
    self->checkRead();
    return nullptr;
}

void Clipboard_nativePutFileList(ClipboardInstance* self, ArrayObject* files)
{
    self->checkWrite();
    requireNonNull(self, files, "osPaths");
}

ArrayObject* Clipboard_nativeGetFilePromiseList(ClipboardInstance* self)
{
    // The general clipboard gives null rather than an error, even outside a paste. What reaches
    // the check below is private, which checkRead accepts.
    if (self->isGeneral())
        return nullptr;
    self->checkRead();
    // The cast relies on nativePutFilePromiseList, which stores an ArrayObject in this member.
    return static_cast<ArrayObject*>(self->m_filePromises.get());
}

// False for the general clipboard, before any check; otherwise whether the platform took the list.
bool Clipboard_nativePutFilePromiseList(ClipboardInstance* self, ArrayObject* promises)
{
    if (self->isGeneral())
        return false;
    self->checkWrite();
    requireNonNull(self, promises, "filePromises");
    // Denied writes and null lists have raised by now. A platform without file promises answers
    // false instead, and the list held before stays as it was.
    if (!self->platform().supportsFilePromise())
        return false;
    self->m_filePromises = promises;
    return true;
}

// The native side of file promises does nothing on this platform.
using Wrapper = tapestry::FilePromiseWrapperObject;
void FilePromiseWrapper_nativeInitMethodClosures(
    Wrapper*, FunctionObject*, FunctionObject*, FunctionObject*, FunctionObject*, FunctionObject*)
{
}
void FilePromiseWrapper_nativeOnDataSourceEvent(Wrapper*, String*) { }
void FilePromiseWrapper_nativeOnDataSourceProgress(Wrapper*, int32_t, int32_t) { }
void FilePromiseWrapper_nativeOnDataSourceIOError(Wrapper*, String*, int32_t, generated::ErrorEventObject*) { }
void FilePromiseWrapper_nativeOnDataSourceSecurityError(Wrapper*, String*, int32_t, generated::ErrorEventObject*) { }
void FilePromiseWrapper_nativeOnHTTPStatus(Wrapper*, int32_t, tapestry::EventObject*) { }

} // namespace mvmplus::api::native
