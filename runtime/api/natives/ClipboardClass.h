#pragma once

#include "generated/api/ApiLibrary/Slots/Clipboard.h"
#include "generated/api/ApiLibrary/Slots/FilePromiseWrapper.h"
#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/ClipboardObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/core/BaseObject.h"

#include <cstdint>
#include <map>
#include <string>

namespace tapestry {

class ClipboardInstance;

// The class object of lumen.desktop::Clipboard: the general clipboard, made by the first read of
// `generalClipboard` in the main player and kept for the life of the class object.
class ClipboardClass final : public ApiClassObject {
public:
    explicit ClipboardClass(mvmplus::VTable* classVTable);
    ~ClipboardClass() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    tbgc::GCMember<ClipboardInstance> m_generalClipboard;
    mvmplus::api::ClipboardClassSlots m_slots {};
};

// A Clipboard in script: the native record over its platform clipboard (a private one, or the
// general one for the class's general clipboard), the content version of the code that made it,
// the flag that lets a deferred handler store its data, and the file promises put on it when its
// platform takes them.
class ClipboardInstance final : public mvmplus::BaseObject {
public:
    ClipboardInstance(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~ClipboardInstance() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    ClipboardObject& record() { return m_record; }
    PlatformClipboard& platform() const { return *m_record.platformClipboard(); }
    // Gives the clipboard the general platform clipboard in place of its private one.
    void makeGeneral();
    bool isGeneral() const { return m_record.isGeneral(); }

    // Reading: a private clipboard, a paste event being delivered, or application content; else
    // SecurityError 2179.
    void checkRead();
    // Writing: a private clipboard, a deferred handler storing its data, or code the player lets
    // script (application or trusted content); else SecurityError 2191.
    void checkWrite();

    // Makes the handler the producer of the format's data: when the platform asks for it, the
    // handler's result is stored through setData (with the storing flag set while it runs). The
    // clipboard keeps the last handler of each format.
    void setDeferredHandler(mvmplus::String* format, mvmplus::BaseObject* handler, bool serializable);

    int32_t m_swfVersion = 0;
    bool m_handlerStoringData = false;
    tbgc::GCMember<mvmplus::BaseObject> m_filePromises;

private:
    struct DeferredHandler {
        tbgc::GCMember<mvmplus::String> format;
        tbgc::GCMember<mvmplus::BaseObject> handler;
        bool serializable = true;
    };
    void runDeferredHandler(const DeferredHandler& deferred);

    std::map<std::string, DeferredHandler> m_handlers;

public:
private:
    ClipboardObject m_record;
};

// The class object of lumen.desktop::FilePromiseWrapper: no members of its own; scanned.
class FilePromiseWrapperClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A lumen.desktop::FilePromiseWrapper: the promise it wraps and its data source, as its slots;
// scanned.
class FilePromiseWrapperObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
    ~FilePromiseWrapperObject() override;

    mvmplus::api::FilePromiseWrapperInstanceSlots m_slots {};
};

} // namespace tapestry
