#pragma once

#include "generated/api/ApiLibrary/Slots/LocalConnection.h"
#include "generated/api/ApiLibrary/Slots/SharedObject.h"
#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/PlayerSharedObjects.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/rtmp/RemoteSharedObject.h"
#include "runtime/services/SharedObjectStorage.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>

namespace tapestry {

class CorePlayer;
class SharedObjectObject;

// The class object of lumen.net::SharedObject: the class-wide default object encoding (stored as
// given; 3 at first) and the backup choice, taken from the backup attribute when the class object is
// made.
class SharedObjectClass final : public ApiClassObject {
public:
    explicit SharedObjectClass(mvmplus::VTable* classVTable);

    uint32_t m_defaultObjectEncoding = 3;
    bool m_preventBackup = false;
    mvmplus::api::SharedObjectClassSlots m_slots {};
};

// The record of a shared object that serves a SharedObject: its data is the API object's data
// object, written in the object's encoding (AMF3 for 3, AMF0 with data word 0 for anything else, so
// that the reader takes it back as AMF0).
class ApiSharedObjectImpl final : public SharedObjectImpl {
public:
    explicit ApiSharedObjectImpl(SharedObjectObject* object);
    ~ApiSharedObjectImpl() override;

    SharedObjectObject* apiObject() const { return m_object; }
    void detach() override;

    bool writeData(SharedObjectBytes& out) override;
    void readData(const uint8_t* bytes, size_t length) override;
    void resetData() override;
    // Only an object whose script side is still there writes its data; a remote one sends.
    void service(int32_t mode) override;

    // A remote object: its server URI (complete, without query) and the connection side that keeps
    // it in step with the server, whose events update the data object and reach the script as
    // "sync" and "netStatus" events and calls of the client's methods.
    void makeRemote(std::string uri);
    bool isRemote() const { return m_remote != nullptr; }
    RemoteSharedObject* remote() const { return m_remote.get(); }
    const std::string& remoteUri() const { return m_remoteUri; }
    // The encoding of a remote object's values: its connection's while connected, else the
    // NetConnection class's default.
    uint32_t effectiveEncoding() const;
    // Local changes: the property's current value is what a batch sends.
    void markChanged(const std::string& name);
    // The remote object's close: a local copy is flushed, the pending changes go, the release
    // message follows; inside a callback only the request is kept (unless evenInCallback).
    void closeRemote(bool evenInCallback = false);
    // The frame's step: a requested close is done; due changes are sent.
    void serviceRemote();
    // A "netStatus" event with the code and level.
    void reportStatus(const std::string& code, const std::string& level);
    // The player's time in milliseconds and the root movie's frame period.
    double now() const;
    double framePeriod() const;

private:
    class RemoteClient;
    SharedObjectObject* m_object;
    std::string m_remoteUri;
    std::unique_ptr<RemoteClient> m_client;
    std::unique_ptr<RemoteSharedObject> m_remote;
    // Keeps the API object (and so its data) alive while the record is registered.
    std::unique_ptr<tbgc::GCRoot> m_keeper;
};

// The native object of lumen.net::SharedObject: its record (null once the object is invalid), its
// object encoding, its data object, its pending-change table and its client.
class SharedObjectObject final : public EventDispatcherObject {
public:
    SharedObjectObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~SharedObjectObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    static SharedObjectObject* fromAtom(mvmplus::Atom atom);

    ApiSharedObjectImpl* impl() const { return m_impl; }
    void setImpl(ApiSharedObjectImpl* impl) { m_impl = impl; }
    uint32_t objectEncoding() const { return m_objectEncoding; }
    void setObjectEncoding(uint32_t encoding) { m_objectEncoding = encoding; }
    mvmplus::BaseObject* dataObject() const { return m_data.get(); }
    void setDataObject(mvmplus::BaseObject* data) { m_data = data; }
    mvmplus::BaseObject* client() const { return m_client.get(); }
    void setClient(mvmplus::BaseObject* client) { m_client = client; }
    std::map<std::string, uint8_t>& pendingChanges() { return m_pending; }

    // Runs one operation of the method table on this object (the API's invoke index is the id).
    mvmplus::Atom runMethod(uint32_t id, int32_t argc, const mvmplus::Atom* argv);

private:
    ApiSharedObjectImpl* m_impl = nullptr;
    uint32_t m_objectEncoding = 3;
    tbgc::GCMember<mvmplus::BaseObject> m_data;
    tbgc::GCMember<mvmplus::BaseObject> m_client;
    std::map<std::string, uint8_t> m_pending;
};

// lumen.net::LocalConnection, which does nothing on this platform: the one object of properties it
// keeps for scripts ("client" and "isPerUser"), and a layout whose records nothing fills here.
class LocalConnectionClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

class LocalConnectionObject final : public EventDispatcherObject {
public:
    LocalConnectionObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    // Releases the shared record, the queued records, the stub properties, then the client.
    ~LocalConnectionObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // A record a connection would queue, and the record it would share with the player (freed by
    // whichever side drops the last count).
    struct QueuedRecord {
        std::unique_ptr<QueuedRecord> next;
    };
    struct SharedRecord {
        std::atomic<void*> owner { nullptr };
        std::atomic<int32_t> count { 1 };
    };

    // The receiver of incoming calls: the object itself. Held uncounted, as a count on itself would
    // never fall to zero and would be dropped from inside its own destructor.
    mvmplus::BaseObject* m_client;
    std::unique_ptr<QueuedRecord> m_queued;
    SharedRecord* m_shared = nullptr;
    uint8_t m_flags[2] {};
    mvmplus::api::LocalConnectionInstanceSlots m_slots {};
};

} // namespace tapestry
