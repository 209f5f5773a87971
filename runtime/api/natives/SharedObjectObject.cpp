/*
 * Connects script's shared objects to their stored files and to a server. Each script object holds
 * the data, and a record owned by the player's list saves, loads and synchronizes it. The two
 * point at each other, and whichever goes first clears the other's pointer. getLocal and getRemote
 * first search the list for a live match, and only then build a new pair, register it and load its
 * file. Server events reach script through RemoteClient, while script's changes go out through
 * markChanged and the currentValue callback. Script's instance methods arrive as numbers in
 * runMethod.
 */
#include "runtime/api/natives/SharedObjectObject.h"

#include "generated/api/ApiLibrary/Ids/NetConnection.h"
#include "generated/api/ApiLibrary/Ids/SharedObject.h"
#include "generated/api/ApiLibrary/SharedObject.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/FileReferenceObject.h"
#include "runtime/api/natives/NetConnectionClass.h"
#include "runtime/foundation/containers/LumenFileString.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/rtmp/ConnectionUrl.h"
#include "runtime/rtmp/NetConnectionCore.h"
#include "runtime/services/FileObject.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/Amf.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <cctype>
#include <cstring>
#include <utility>

namespace tapestry {

using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::String;
using mvmplus::Toplevel;

namespace {

// Players below this API version get false from the backup getter, and the setter then only stores
// its value without touching a folder.
constexpr int32_t kBackupApiVersion = 29;

// The bytes of the data part as a stream the AMF writer appends to.
class SharedObjectOutput final : public mvmplus::DataOutput {
public:
    SharedObjectOutput(Toplevel* toplevel, SharedObjectBytes& out)
        : m_toplevel(toplevel)
        , m_out(out)
    {
    }
    Toplevel* toplevel() const override { return m_toplevel; }
    // Appending only, so writeData can undo its entries by cutting the buffer back to a size it
    // noted earlier.
    void write(const void* source, uint32_t count) override
    {
        auto* bytes = static_cast<const uint8_t*>(source);
        m_out.insert(m_out.end(), bytes, bytes + count);
    }

private:
    Toplevel* m_toplevel;
    SharedObjectBytes& m_out;
};

// A file's data part as a stream the AMF reader reads from.
class SharedObjectInput final : public mvmplus::DataInput {
public:
    SharedObjectInput(Toplevel* toplevel, const uint8_t* bytes, size_t length)
        : m_toplevel(toplevel)
        , m_bytes(bytes)
        , m_length(length)
    {
    }
    Toplevel* toplevel() const override { return m_toplevel; }
    uint32_t bytesAvailable() const override { return static_cast<uint32_t>(m_length - m_position); }
    // A read past the end is filled up with zeros instead of failing. With 3 bytes left, a read of
    // 8 copies 3 and clears 5. The position stops at the end, so bytesAvailable becomes 0 and the
    // read loop can finish.
    void read(void* destination, uint32_t count) override
    {
        size_t take = std::min<size_t>(count, m_length - m_position);
        std::memcpy(destination, m_bytes + m_position, take);
        std::memset(static_cast<uint8_t*>(destination) + take, 0, count - take);
        m_position += take;
    }

private:
    Toplevel* m_toplevel;
    const uint8_t* m_bytes;
    size_t m_length;
    size_t m_position = 0;
};

// Marks its one object on every trace, so the collector sees it as reachable for as long as the
// record that owns this root exists, even when script has dropped it.
class SharedObjectKeeper final : public tbgc::GCRoot {
public:
    explicit SharedObjectKeeper(SharedObjectObject* object)
        : GCRoot(tbgc::GCObject::gcOf(object), Exact {})
        , m_object(object)
    {
    }
    bool gcTrace(tbgc::GC* gc) override
    {
        gc->markObject(m_object);
        return true;
    }

private:
    SharedObjectObject* m_object;
};

// A null string and an empty one both come back empty. Callers for which the two differ must test
// the pointer themselves, as getLocal does for its local path.
std::string soUtf8Of(String* text)
{
    if (!text)
        return {};
    mvmplus::Utf8StringBuffer bytes(text);
    return std::string(bytes.data(), static_cast<size_t>(bytes.length()));
}

// An object atom can carry a null pointer, so the pointer is tested before the toplevel is asked
// about it.
bool soIsFunctionValue(Toplevel* top, Atom value)
{
    return mvmplus::atomIsObject(value) && mvmplus::atomObject(value)
        && top->isFunctionObject(mvmplus::atomObject(value));
}

// Data is emptied by swapping in a fresh object, not by deleting properties, so script that kept a
// reference to the old one still sees the old contents.
BaseObject* soNewDataObject(Toplevel* top) { return mvmplus::atomObject(top->objectClass()->newInstance()); }

// Leading spaces and tabs are skipped and case is ignored, so "  HTTPS:" passes with start at 2.
// "http:" is refused, either as too short or, in a longer URL, at its fifth character.
bool soBeginsHttps(const std::string& url)
{
    size_t start = 0;
    while (start < url.size() && (url[start] == ' ' || url[start] == '\t'))
        ++start;
    static const char prefix[] = "https:";
    if (url.size() - start < 6)
        return false;
    for (size_t i = 0; i < 6; ++i) {
        // tolower is undefined for negative values other than EOF, which a plain char above 127
        // could produce, hence the cast.
        if (std::tolower(static_cast<unsigned char>(url[start + i])) != prefix[i])
            return false;
    }
    return true;
}

// Empty when there is no application id or no directory for it; soBackupFolders then leaves the
// folder out.
std::string soApplicationStorageDirectory(BaseObject* object)
{
    const FileApplicationInfo info = fileApplicationInfo(object);
    if (info.applicationId.empty())
        return {};
    // Like the documents folder: none when the platform cannot name it.
    return FileStatics::applicationStorageDirectory(threadFileSystem(), info.applicationId, info.publisherId)
        .valueOr(std::string());
}

CorePlayer* soPlayerOf(BaseObject* object) { return PlayerMvmCore::corePlayerFromObject(object); }

} // namespace

// ---- the class ----

namespace {

// The file system's own mark decides once the folder exists. Before that there is nothing to ask,
// so the value script last set is the answer.
bool soBackupExcluded(const std::string& sharedObjects, bool stored)
{
    LumenFileString path(sharedObjects);
    if (sharedObjects.empty() || !threadFileSystem().exists(path))
        return stored;
    return threadFileSystem().isExcludedFromBackup(path);
}

std::vector<std::string> soBackupFolders(BaseObject* object)
{
    std::vector<std::string> folders;
    std::string storage = soApplicationStorageDirectory(object);
    if (!storage.empty())
        folders.push_back(storage + "/#SharedObjects");
    std::string documents = sharedObjectDocumentsDirectory();
    if (!documents.empty())
        folders.push_back(documents + "/#SharedObjects");
    return folders;
}

// One folder that is not excluded is enough for false. With stored true, an existing storage
// folder that is still backed up gives false even if the documents folder has not been made yet.
bool soPreventBackupValue(SharedObjectClass* self, bool stored)
{
    CorePlayer* player = soPlayerOf(self);
    if (!player || player->apiVersion() < kBackupApiVersion)
        return false;
    for (const std::string& folder : soBackupFolders(self)) {
        if (!soBackupExcluded(folder, stored))
            return false;
    }
    return true;
}

} // namespace

// Nothing has been set by script at this point, so a folder that does not exist yet counts as not
// excluded, and an existing one reports the mark it already carries.
SharedObjectClass::SharedObjectClass(mvmplus::VTable* classVTable)
    : ApiClassObject(classVTable)
{
    m_preventBackup = soPreventBackupValue(this, false);
}

// ---- the record ----

ApiSharedObjectImpl::ApiSharedObjectImpl(SharedObjectObject* object)
    : m_object(object)
    , m_keeper(std::make_unique<SharedObjectKeeper>(object))
{
    // The root keeps the object from the marking collector; the counted reference keeps it from
    // the zero-count reap, which a script dropping its last reference would otherwise let destroy it
    // (and its data before they are written) under the root.
    object->incrementRef();
}

// The object's pointer to this record is cleared before the reference is dropped. Dropping it may
// destroy the object, whose destructor would otherwise call detach on a record already being
// destroyed. After a detach m_object is null and there is nothing to undo.
ApiSharedObjectImpl::~ApiSharedObjectImpl()
{
    if (m_object) {
        m_object->setImpl(nullptr);
        m_object->decrementRef();
    }
}

// Writes a four-byte encoding word and then, for each property, its name, its value and one flag
// byte. The result says whether any entry was written. False alone can simply mean there was
// nothing to save, so a caller must look at writeFailed to tell an empty object from a failed one.
bool ApiSharedObjectImpl::writeData(SharedObjectBytes& out)
{
    writeFailed = false;
    uint32_t encoding = m_object && m_object->objectEncoding() == 3 ? 3 : 0;
    // Most significant byte first: encoding 3 becomes 0, 0, 0, 3. readData puts the word together
    // in the same order.
    for (int32_t shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(encoding >> shift));
    BaseObject* data = m_object ? m_object->dataObject() : nullptr;
    if (!data)
        return false;
    Toplevel* top = m_object->toplevel();
    mvmplus::MvmCore* core = m_object->core();
    SharedObjectOutput stream(top, out);
    bool any = false;
    // Noted after the encoding word, so cutting back to it on failure removes the entries but
    // keeps that word and whatever the caller had put in the buffer before.
    size_t start = out.size();
    mvmplus::ExceptionFrame frame(core);
    try {
        // One writer serves all entries, as one reader does in readData. AMF values can refer back
        // to earlier ones, so both sides must keep the same scope.
        mvmplus::AmfSerializer writer(top, &stream);
        // Enumeration starts from index 0, and an index of 0 or less ends it, so an object without
        // properties writes no entry.
        for (int32_t index = data->nextNameIndex(0); index > 0; index = data->nextNameIndex(index)) {
            // Functions stored on the data object are left out without a trace, so they do not
            // make the flush fail.
            Atom value = data->nextValue(index);
            if (soIsFunctionValue(top, value))
                continue;
            String* name = mvmplus::atomToString(core, data->nextName(index));
            if (encoding == 3) {
                writer.writeAmf3String(name);
                writer.writeAmf3Value(value);
            } else {
                writer.writeAmf0String(name);
                writer.writeAmf0Value(value);
            }
            // For a remote object this is the property's state in the pending list, and 0 when it
            // has none. Local objects always write 0. On the next load a flag other than 0 makes
            // readData queue the property again.
            uint8_t flag = 0;
            if (m_remote) {
                auto state = m_remote->pending().find(soUtf8Of(name));
                flag = state == m_remote->pending().end() ? 0 : state->second;
            }
            stream.write(&flag, 1);
            any = true;
        }
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        // A value that cannot be written leaves the data part without entries, and the flush fails.
        out.resize(start);
        any = false;
        writeFailed = true;
    }
    return any;
}

// The reverse of writeData. The data object is replaced before the length is checked, so a file
// too short for the encoding word leaves the object empty and not with its former properties.
void ApiSharedObjectImpl::readData(const uint8_t* bytes, size_t length)
{
    if (!m_object)
        return;
    Toplevel* top = m_object->toplevel();
    mvmplus::MvmCore* core = m_object->core();
    BaseObject* data = soNewDataObject(top);
    m_object->setDataObject(data);
    version = 0;
    if (length < 4)
        return;
    // The bytes are widened before the shift because a uint8_t is promoted to a signed int, in
    // which a top byte of 128 or more shifted by 24 would not fit. Bytes 0, 0, 0, 3 give 3, which
    // selects AMF3, and 0 selects AMF0.
    uint32_t word = (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16)
        | (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
    bool amf3 = word > 2;
    SharedObjectInput input(top, bytes + 4, length - 4);
    mvmplus::ExceptionFrame frame(core);
    try {
        mvmplus::AmfDeserializer reader(top, &input);
        while (input.bytesAvailable() > 0) {
            String* name = nullptr;
            Atom value = mvmplus::undefinedAtom;
            if (amf3) {
                name = reader.readAmf3String();
                value = reader.readAmf3Value();
            } else {
                // In an AMF0 entry the name's length is checked against what is left before
                // anything is allocated. A length of 5 with 3 bytes remaining ends the loop, and
                // the entries read so far stay. That differs from a reader exception, which
                // empties the data.
                if (input.bytesAvailable() < 2)
                    break;
                uint8_t size[2];
                input.read(size, 2);
                uint32_t nameLength = (static_cast<uint32_t>(size[0]) << 8) | size[1];
                if (input.bytesAvailable() < nameLength)
                    break;
                std::string text(nameLength, '\0');
                input.read(text.data(), nameLength);
                name = core->newStringUTF8(text.data(), static_cast<int32_t>(nameLength));
                uint8_t marker = 0;
                value = reader.readAmf0Value(&marker);
                // Marker 9 is AMF0's end of object, so it closes the list and the name read with
                // it sets no property.
                if (marker == 9)
                    break;
            }
            // Every entry needs its flag byte. When the input stops before it, the value just read
            // is dropped, because the loop ends before the property is set.
            if (input.bytesAvailable() < 1)
                break;
            uint8_t flag = 0;
            input.read(&flag, 1);
            // An entry with an empty name is ignored only after its flag has been consumed, so the
            // reader stands at the start of the next entry.
            if (name && name->length()) {
                // The property has to be set before markChanged is called, since markChanged reads
                // the current value back out of the data object.
                data->setAtomProperty(mvmplus::stringAtom(core->internString(name)), value);
                // A remote object's copy keeps what the server had not acknowledged: sent again.
                if (m_remote && flag != 0)
                    markChanged(soUtf8Of(name));
            }
        }
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        // A malformed entry leaves the object's data empty.
        m_object->setDataObject(soNewDataObject(top));
    }
}

void ApiSharedObjectImpl::resetData()
{
    if (m_object)
        m_object->setDataObject(soNewDataObject(m_object->toplevel()));
}

// Bit 0 of the mode asks for a save, so modes 1 and 3 flush while 2 does not. closeRequested is
// cleared last because serviceRemote acts on it.
void ApiSharedObjectImpl::service(int32_t mode)
{
    if ((mode & 1) && m_object && keepsLocalFile())
        flush();
    if (isRemote())
        serviceRemote();
    closeRequested = false;
}

// Called from the object's destructor. The reference is not dropped here, since the object is
// already going away, and the null pointer makes the record's own destructor skip that step.
// Methods that run later find m_object null and do without it.
void ApiSharedObjectImpl::detach()
{
    if (m_object)
        m_object->setImpl(nullptr);
    m_object = nullptr;
    // Nothing is left to receive the server's events.
    if (m_remote)
        m_remote->disconnect();
}

// What the server's events come to in script: the data object follows the object's data, the
// change list becomes a "sync" event, statuses "netStatus" events and handler calls the client's
// methods; each in the object's security context with the in-callback flag set.
class ApiSharedObjectImpl::RemoteClient final : public RemoteSharedObject::Client {
public:
    explicit RemoteClient(ApiSharedObjectImpl* record)
        : m_record(record)
    {
    }

    // Each change is applied to the data object before the event is sent, so a "sync" handler
    // already sees the new values. An entry has a name unless its code is "clear", and an old
    // value only where the change carries one.
    void sync(const std::vector<RemoteSharedObject::Change>& changes) override
    {
        run([&](SharedObjectObject* object, Toplevel* top, mvmplus::MvmCore* vm) {
            mvmplus::ArrayObject* list = mvmplus::ArrayClass::of(top)->newArrayWithCapacity(uint32_t(changes.size()));
            for (const RemoteSharedObject::Change& change : changes) {
                applyToData(object, top, vm, change);
                Atom entry = top->objectClass()->newInstance();
                top->setPublicProperty(entry, "code", mvmplus::stringAtom(newText(vm, change.code)));
                if (change.code != "clear")
                    top->setPublicProperty(entry, "name", mvmplus::stringAtom(newText(vm, change.name)));
                if (change.oldValue)
                    top->setPublicProperty(entry, "oldValue", decodeQuietly(top, vm, *change.oldValue));
                list->push(entry);
            }
            object->dispatchSyncEvent(vm->internConstantString("sync"), list->toAtom());
        });
        // Done outside run, so the local copy is marked for saving even when a script handler
        // threw.
        if (m_record->keepsLocalFile())
            m_record->dirty = true;
    }

    void status(const std::string& code, const std::string& level) override
    {
        run([&](SharedObjectObject* object, Toplevel* top, mvmplus::MvmCore* vm) {
            Atom info = top->objectClass()->newInstance();
            top->setPublicProperty(info, "code", mvmplus::stringAtom(newText(vm, code)));
            top->setPublicProperty(info, "level", mvmplus::stringAtom(newText(vm, level)));
            object->dispatchNetStatusEvent(vm->internConstantString("netStatus"), false, false, info);
        });
    }

    void call(const std::string& handler, const std::vector<mvmplus::EncodedValue>& arguments) override
    {
        run([&](SharedObjectObject* object, Toplevel* top, mvmplus::MvmCore* vm) {
            std::vector<Atom> values;
            // An argument that cannot be decoded still takes its place as undefined, so the ones
            // after it keep their positions.
            for (const mvmplus::EncodedValue& argument : arguments)
                values.push_back(decodeQuietly(top, vm, argument));
            // A null client stands for the shared object itself, as in the client setter.
            BaseObject* target = object->client() ? object->client() : object;
            callClientMethod(object, target, "SharedObject", handler.c_str(), values, nullptr);
        });
    }

private:
    static String* newText(mvmplus::MvmCore* vm, const std::string& text)
    {
        return vm->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
    }
    // A value the reader refuses is undefined.
    static Atom decodeQuietly(Toplevel* top, mvmplus::MvmCore* vm, const mvmplus::EncodedValue& value)
    {
        Atom result = mvmplus::undefinedAtom;
        mvmplus::ExceptionFrame frame(vm);
        try {
            // Each value gets its own exception frame, so one bad value does not cut off the rest
            // of the event.
            result = decodeCommandValue(top, value);
            frame.endTryFrame();
        } catch (mvmplus::Exception*) {
            frame.beginCatchFrame();
        }
        return result;
    }
    // The script's data object takes what the server's event changed in the object's data.
    void applyToData(
        SharedObjectObject* object, Toplevel* top, mvmplus::MvmCore* vm, const RemoteSharedObject::Change& change)
    {
        // A clear replaces the whole data object, so it needs no property name and works without
        // looking at the remote's data.
        if (change.code == "clear") {
            object->setDataObject(soNewDataObject(top));
            return;
        }
        BaseObject* data = object->dataObject();
        if (!data)
            return;
        Atom name = mvmplus::stringAtom(vm->internString(newText(vm, change.name)));
        const auto& values = m_record->remote()->data();
        auto found = values.find(change.name);
        // The change carries only the name and the old value, so the new value is taken from the
        // remote object's data, which must already hold it when this runs. For "reject" that puts
        // the server's side back over what script had set.
        if (change.code == "change" || change.code == "reject") {
            if (found != values.end())
                data->setAtomProperty(name, decodeQuietly(top, vm, found->second));
        } else if (change.code == "delete" || (change.code == "success" && found == values.end())) {
            // A "success" confirms script's own change, so the data object is normally right
            // already. Only when the remote's data no longer has the property was the confirmed
            // change a removal, and it is then deleted here too.
            data->deleteAtomProperty(name);
        }
    }
    // Every server event passes through here. After a detach there is no object and the event is
    // dropped. While the body runs, inCallback is set, which makes a plain closeRemote wait for
    // the next service instead of closing the connection under the event being delivered.
    template <typename Body> void run(Body body)
    {
        SharedObjectObject* object = m_record->apiObject();
        if (!object)
            return;
        Toplevel* top = object->toplevel();
        mvmplus::MvmCore* vm = object->core();
        CorePlayer* player = soPlayerOf(object);
        // Optional because the scope is entered only when there is both a player and a context; it
        // is left when run returns, after the exception has been reported.
        std::optional<SecurityContextScope> scope;
        if (player && object->securityContext())
            scope.emplace(player->securityContexts(), object->securityContext());
        bool wasInCallback = m_record->inCallback;
        m_record->inCallback = true;
        // What the script's handlers throw is theirs to report; the server's next events still apply.
        mvmplus::ExceptionFrame frame(vm);
        try {
            body(object, top, vm);
            frame.endTryFrame();
        } catch (mvmplus::Exception*) {
            frame.beginCatchFrame();
            if (auto* playerCore = dynamic_cast<PlayerMvmCore*>(vm))
                playerCore->handleUncaughtException(vm->currentException(), object->securityContext(), top);
        }
        // The former value is put back instead of false, so an event delivered inside another one
        // does not end the outer callback's protection.
        m_record->inCallback = wasInCallback;
    }

    // Not owned. The record owns this client and so outlives it.
    ApiSharedObjectImpl* m_record;
};

// Takes the same path as a status from the server, so script receives an ordinary "netStatus"
// event. A local object has no client, and nothing happens.
void ApiSharedObjectImpl::reportStatus(const std::string& code, const std::string& level)
{
    if (m_client)
        m_client->status(code, level);
}

// The record's name and flags must be set by now, as the remote object is built from them. The
// client is made first because the remote object is given a plain pointer to it.
void ApiSharedObjectImpl::makeRemote(std::string uri)
{
    m_remoteUri = std::move(uri);
    m_client = std::make_unique<RemoteClient>(this);
    m_remote = std::make_unique<RemoteSharedObject>(name, flags, m_client.get(), false);
    m_remote->updateInterval = framePeriod();
    // A batch sends each property as it is when the batch goes.
    m_remote->currentValue = [this](const std::string& property) -> std::optional<mvmplus::EncodedValue> {
        // There are three outcomes. No value means the property is gone or could not be encoded,
        // an empty value means it holds a function, and otherwise the encoded bytes are returned.
        // markChanged treats the first two alike.
        BaseObject* data = m_object ? m_object->dataObject() : nullptr;
        if (!data)
            return std::nullopt;
        Toplevel* top = m_object->toplevel();
        mvmplus::MvmCore* vm = m_object->core();
        Atom key = mvmplus::stringAtom(vm->internString(vm->newStringUTF8(property.data(), int32_t(property.size()))));
        if (!data->hasAtomProperty(key))
            return std::nullopt;
        Atom value = data->getAtomProperty(key);
        if (soIsFunctionValue(top, value))
            return mvmplus::EncodedValue();
        std::optional<mvmplus::EncodedValue> encoded;
        mvmplus::ExceptionFrame frame(vm);
        try {
            // The encoding is looked up for each value, so after a connect the values follow the
            // new connection's encoding.
            encoded = encodeCommandValue(top, value, effectiveEncoding() == 3);
            frame.endTryFrame();
        } catch (mvmplus::Exception*) {
            frame.beginCatchFrame();
            // A value that cannot be written goes as undefined: the server removes the property.
        }
        return encoded;
    };
}

// A live connection decides first, and anything from 3 up counts as 3. Without a connection the
// NetConnection class's default applies, and 3 when neither the object nor the class is there.
uint32_t ApiSharedObjectImpl::effectiveEncoding() const
{
    if (m_remote && m_remote->connection())
        return m_remote->connection()->objectEncoding() >= 3 ? 3 : 0;
    if (!m_object)
        return 3;
    auto* cls = static_cast<NetConnectionClass*>(
        PlayerToplevel::of(m_object)->apiClass(mvmplus::api::ClassNumber::NetConnection));
    return cls ? cls->m_defaultObjectEncoding : 3;
}

void ApiSharedObjectImpl::markChanged(const std::string& property)
{
    if (!m_remote)
        return;
    // Read again when the batch goes; kept now as the value a server's change replaces.
    std::optional<mvmplus::EncodedValue> value
        = m_remote->currentValue ? m_remote->currentValue(property) : std::optional<mvmplus::EncodedValue>();
    // A missing or empty value is queued as this one-byte value, so the change is still sent to
    // the server. A script that deletes a property and then marks it dirty takes this path.
    m_remote->set(property, value && !value->empty() ? *value : mvmplus::EncodedValue { 6 });
}

// Closing from inside a callback is normally put off: the request is noted and serviceRemote
// carries it out later. Both the record's and the remote object's flags count as being in a
// callback. connect passes true because it needs the old connection gone at once.
void ApiSharedObjectImpl::closeRemote(bool evenInCallback)
{
    if (!m_remote)
        return;
    if (!evenInCallback && (inCallback || m_remote->inCallback)) {
        closeRequested = true;
        return;
    }
    // Saved before the close, so the flag bytes in the file reflect the changes still pending at
    // this moment.
    if (keepsLocalFile() && m_object)
        flush();
    // The remote object's flag is lowered for the close and then put back, since a callback
    // further up the stack may still be running.
    bool wasInCallback = std::exchange(m_remote->inCallback, false);
    m_remote->close(now());
    m_remote->inCallback = wasInCallback;
    // An earlier request is fulfilled by this close. Left standing, it would make the next service
    // close the connection that connect is about to open.
    if (evenInCallback) {
        closeRequested = false;
        m_remote->closeRequested = false;
    }
}

// A postponed close takes the whole turn and no changes are sent. The requests are cleared before
// closeRemote is called, because closeRemote may note a new one if a callback is still running.
void ApiSharedObjectImpl::serviceRemote()
{
    if (!m_remote || !m_object)
        return;
    if (closeRequested || m_remote->closeRequested) {
        closeRequested = false;
        m_remote->closeRequested = false;
        closeRemote();
        return;
    }
    m_remote->sendChanges(false, now());
}

// Milliseconds on the player's timer, the one clock handed to the remote object by connect, send,
// setFps and close. Without an object or a player it is 0.
double ApiSharedObjectImpl::now() const
{
    CorePlayer* player = m_object ? soPlayerOf(m_object) : nullptr;
    return player ? double(player->getTimerMillis()) : 0;
}

// A missing movie or a period of 0 falls back to the smallest frame period, so the remote object
// is never given a zero interval.
double ApiSharedObjectImpl::framePeriod() const
{
    CorePlayer* player = m_object ? soPlayerOf(m_object) : nullptr;
    PlayerMovie* movie = player ? player->rootMovie() : nullptr;
    double period = movie ? movie->framePeriod() : 0;
    return period > 0 ? period : CorePlayer::kMinFramePeriodMs;
}

// ---- the instance ----

SharedObjectObject::SharedObjectObject(mvmplus::VTable* vtable, BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
    // Created at once, so script can use the data before any file is loaded; readData later
    // replaces it.
    m_data = soNewDataObject(toplevel());
}

// Tells the record that its object is gone. The record belongs to the player's list and may live
// on.
SharedObjectObject::~SharedObjectObject()
{
    if (m_impl)
        m_impl->detach();
}

bool SharedObjectObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The members are marked in the first step only, so later steps of a long trace do not repeat
    // them. The record is not marked because the list owns it.
    if (cursor == 0) {
        gc->markObject(m_data.get());
        gc->markObject(m_client.get());
    }
    return EventDispatcherObject::gcTrace(gc, cursor);
}

SharedObjectObject* SharedObjectObject::fromAtom(Atom atom)
{
    return mvmplus::atomIsObject(atom) ? dynamic_cast<SharedObjectObject*>(mvmplus::atomObject(atom)) : nullptr;
}

// The numbers are a contract with the script side of the class and must not be reassigned. With
// argc 0, argv may be null, so each case checks the count before reading an argument.
Atom SharedObjectObject::runMethod(uint32_t id, int32_t argc, const Atom* argv)
{
    ApiSharedObjectImpl* record = m_impl;
    mvmplus::MvmCore* vm = core();
    switch (id) {
    case 0: { // connect
        if (!record || argc < 1)
            return mvmplus::falseAtom;
        // A connect from inside one of the object's callbacks closes it all the same.
        record->closeRemote(true);
        // The old connection is already closed at this point, so a connect that fails one of the
        // checks below returns false and leaves the object closed.
        auto* connection = mvmplus::atomIsObject(argv[0])
            ? dynamic_cast<NetConnectionObject*>(mvmplus::atomObject(argv[0]))
            : nullptr;
        mvmplus::NetConnectionCore* core = connection && connection->peer ? connection->peer->core() : nullptr;
        RemoteSharedObject* remote = record->remote();
        if (!core || !remote)
            return mvmplus::falseAtom;
        SecurityContext* context = securityContext();
        std::string governing = context ? context->getFinalUrl() : "";
        // The address given to the connection is preferred, and the core's own URL is used when
        // the peer has none.
        std::string connectionUri = connection->peer->uri().value_or(core->url());
        if (!remote->checkUri(record->remoteUri(), connectionUri, governing))
            return mvmplus::falseAtom;
        std::optional<std::string> parameters;
        if (argc > 1 && !mvmplus::atomIsNullOrUndefined(argv[1]))
            parameters = soUtf8Of(mvmplus::atomToString(vm, argv[1]));
        // Set before connect, so the message format agrees with the connection's encoding from the
        // first message on.
        remote->setAmf3Messages(core->objectEncoding() >= 3);
        remote->connect(*core, parameters, record->now());
        return mvmplus::trueAtom;
    }
    case 1: // send
        if (record && record->remote() && argc >= 1) {
            std::string handler = soUtf8Of(mvmplus::atomToString(vm, argv[0]));
            std::vector<mvmplus::EncodedValue> values;
            // All arguments are encoded before anything is sent. Nothing is caught here, so a
            // value that cannot be written raises its exception in the calling script and no
            // partial message goes out.
            for (int32_t i = 1; i < argc; ++i)
                values.push_back(encodeCommandValue(toplevel(), argv[i], false));
            record->remote()->send(handler, values, record->now());
        }
        return mvmplus::undefinedAtom;
    case 5: // fps
        if (record && record->remote()) {
            double fps = argc >= 1 ? mvmplus::atomToNumber(argv[0]) : 0;
            record->remote()->setFps(fps, record->framePeriod(), record->now());
        }
        return mvmplus::undefinedAtom;
    // Undefined means that the object keeps no local file; true and false report the flush itself.
    case 2: // flush
        if (!record || !record->keepsLocalFile())
            return mvmplus::undefinedAtom;
        return record->flush() ? mvmplus::trueAtom : mvmplus::falseAtom;
    // A remote object leaves the question of callbacks to closeRemote. A local one has no
    // connection to close, so closing it means saving it, or only noting the request inside a
    // callback.
    case 3: // close
        if (record && record->isRemote()) {
            record->closeRemote();
        } else if (record) {
            if (record->inCallback)
                record->closeRequested = true;
            else if (record->keepsLocalFile())
                record->flush();
        }
        return mvmplus::undefinedAtom;
    case 4: // size
        return mvmplus::uintAtom(vm, record ? record->size() : 0);
    // A remote object is closed first, which may save the old data once more. The data is then
    // replaced and marked dirty, and the last flush writes the emptied state over it.
    case 6: // clear
        if (record && record->isRemote())
            record->closeRemote();
        if (record) {
            record->resetData();
            record->version = 0;
            record->dirty = true;
            if (record->keepsLocalFile())
                record->flush(true);
        }
        return mvmplus::undefinedAtom;
    default:
        return mvmplus::undefinedAtom;
    }
}

// ---- LocalConnection ----

LocalConnectionObject::LocalConnectionObject(mvmplus::VTable* vtable, BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
    , m_client(this)
{
    // A valid null atom from the start, so tracing and the release in the destructor can handle
    // the slot even if nothing was ever stored there.
    m_slots.stubProperties = mvmplus::nullObjectAtom;
}

LocalConnectionObject::~LocalConnectionObject()
{
    // The owner is cleared before the count drops, so other holders of the shared record find null
    // and not a destroyed object. fetch_sub returns the count before the subtraction: 2 means
    // someone else still holds the record, while 1 means this was the last holder and must delete
    // it.
    if (SharedRecord* shared = std::exchange(m_shared, nullptr)) {
        shared->owner.store(nullptr);
        if (shared->count.fetch_sub(1) == 1)
            delete shared;
    }
    // Unlinked one by one, so that a long queue does not recurse.
    while (m_queued)
        m_queued = std::move(m_queued->next);
    mvmplus::atomReleaseSlot(&m_slots.stubProperties);
    m_client = nullptr;
}

bool LocalConnectionObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markAtom(m_slots.stubProperties);
    return EventDispatcherObject::gcTrace(gc, cursor);
}

} // namespace tapestry

// ---- natives ----

namespace mvmplus::api::native {

using tapestry::ApiSharedObjectImpl;
using tapestry::PlayerToplevel;
using tapestry::SharedObjectClass;
using tapestry::SharedObjectObject;

namespace {

// Raised when the object has no record any more, which happens when script still holds an object
// whose record was destroyed. As it does not return, callers can use impl() right after the check.
[[noreturn]] void soInvalidSharedObject(BaseObject* self)
{
    PlayerToplevel::of(self)->throwPlayerError(kClassError, 2159, {});
}

tapestry::SecurityContext* soCallingContext(BaseObject* self)
{
    tapestry::CorePlayer* player = tapestry::soPlayerOf(self);
    return player ? player->securityContexts().current() : nullptr;
}

tapestry::SharedObjectOrigin soOriginOf(BaseObject* self, tapestry::SecurityContext* context)
{
    return tapestry::sharedObjectOrigin(tapestry::soPlayerOf(self), context);
}

// Only mode 2 is refused, and the message calls it "none". Without a player nothing is checked
// here; getLocal and getRemote raise their own error for that right after.
void soCheckNetworking(BaseObject* self, const char* operation)
{
    tapestry::CorePlayer* player = tapestry::soPlayerOf(self);
    if (player && player->networkingMode() == 2) {
        tapestry::SecurityContext* context = soCallingContext(self);
        std::string url = context ? context->url().url() : "";
        PlayerToplevel::of(self)->throwPlayerError(kClassSecurityError, 2146, { url.c_str(), operation, "none" });
    }
}

// A new API object and its record, registered with the player's list.
ApiSharedObjectImpl* soRegisterNew(SharedObjectClass* self, tapestry::SharedObjectList& list, const std::string& name,
    const tapestry::SharedObjectPaths& paths, const tapestry::SharedObjectOrigin& origin,
    tapestry::SecurityContext* context, uint16_t flags)
{
    // Slot 0 is the receiver, so an argument count of 0 still needs this one-element array.
    Atom argv[1] = { self->toAtom() };
    Atom made = self->constructWith(&ClassClosure::createNativeInstance<SharedObjectObject>, 0, argv);
    SharedObjectObject* object = SharedObjectObject::fromAtom(made);
    object->setObjectEncoding(self->m_defaultObjectEncoding);
    auto record = std::make_unique<ApiSharedObjectImpl>(object);
    // One leading slash is dropped, so "/scores" and "scores" give the same record name. The
    // length test covers an empty name.
    record->name = name.size() && name[0] == '/' ? name.substr(1) : name;
    record->key = paths.key;
    record->paths = paths;
    record->originUrl = origin.url;
    record->flags = flags;
    record->applicationContent = context && context->isApplicationContent();
    // The list becomes the owner here, and only a plain pointer is kept for linking the object to
    // its record. Loading is left to the caller, since a remote object must be given its remote
    // side first.
    auto* registered = static_cast<ApiSharedObjectImpl*>(list.add(std::move(record)));
    object->setImpl(registered);
    return registered;
}

} // namespace

// Calls with the same key and secure flag share one live object, so script sees the same data
// through each of them. The file is read only when a new object is made.
SharedObjectObject* SharedObject_static_getLocal(SharedObjectClass* self, String* name, String* localPath, bool secure)
{
    PlayerToplevel* top = PlayerToplevel::of(self);
    if (!name)
        top->throwPlayerError(kClassArgumentError, 2007, { "name" });
    soCheckNetworking(self, "SharedObject.getLocal");
    tapestry::CorePlayer* player = tapestry::soPlayerOf(self);
    tapestry::SecurityContext* context = soCallingContext(self);
    if (!player)
        top->throwPlayerError(kClassError, 2134, {});
    tapestry::SharedObjectList& list = tapestry::sharedObjectListOf(player);
    tapestry::SharedObjectOrigin origin = soOriginOf(self, context);
    std::string nameText = tapestry::soUtf8Of(name);
    std::string pathText = tapestry::soUtf8Of(localPath);
    const std::string* pathArgument = localPath ? &pathText : nullptr;
    // A secure object requires an https origin. With secure true and an http origin, both the
    // search and the creation are barred, and the call ends in error 2134.
    bool secureAllowed = !secure || (context && tapestry::soBeginsHttps(origin.url));

    // Find: the live object with the same key and secure flag.
    tapestry::SharedObjectPaths found;
    if (secureAllowed && list.storage().resolvePaths(origin, pathArgument, nameText, false, secure, found)) {
        // Objects of the older model are not reused: a record of the same key is made.
        auto servesApi = [](const tapestry::SharedObjectImpl& object) {
            auto* api = dynamic_cast<const ApiSharedObjectImpl*>(&object);
            return api && api->apiObject();
        };
        // The cast is sound because servesApi accepts only records of this type that still have an
        // object.
        if (auto* live = static_cast<ApiSharedObjectImpl*>(list.find(found.key, true, secure, servesApi)))
            return live->apiObject();
    }

    // Create.
    tapestry::SharedObjectPaths paths;
    if (!secureAllowed || !list.storage().resolvePaths(origin, pathArgument, nameText, true, secure, paths))
        top->throwPlayerError(kClassError, 2134, {});
    ApiSharedObjectImpl* registered = soRegisterNew(self, list, nameText, paths, origin, context,
        static_cast<uint16_t>(tapestry::SharedObjectImpl::kLocalFile | tapestry::SharedObjectImpl::kLocal
            | (secure ? tapestry::SharedObjectImpl::kSecure : 0)));
    SharedObjectObject* object = registered->apiObject();
    // Loading comes last because it fills the object's data through the record, which must already
    // be linked to it.
    registered->load();
    return object;
}

SharedObjectObject* SharedObject_static_getRemote(
    SharedObjectClass* self, String* name, String* remotePath, Atom persistence, bool secure)
{
    PlayerToplevel* top = PlayerToplevel::of(self);
    if (!name)
        top->throwPlayerError(kClassArgumentError, 2007, { "name" });
    // A string atom holding a null pointer counts as neither kind, so a null persistence raises an
    // error.
    bool isBoolean = atomIsBoolean(persistence);
    bool isString = atomIsString(persistence) && atomString(persistence);
    if (!isBoolean && !isString)
        top->throwPlayerError(kClassArgumentError, 2005, { "2", "String or Boolean" });
    soCheckNetworking(self, "SharedObject.getRemote");
    tapestry::CorePlayer* player = tapestry::soPlayerOf(self);
    tapestry::SecurityContext* context = soCallingContext(self);
    if (!player || !remotePath)
        top->throwPlayerError(kClassError, 2134, {});
    tapestry::SharedObjectList& list = tapestry::sharedObjectListOf(player);
    tapestry::SharedObjectOrigin origin = soOriginOf(self, context);
    // The server URI: completed against the movie's URL, without its query.
    std::string uri = tapestry::soUtf8Of(remotePath);
    // Everything from the first question mark on is cut, so "app/room?x=1" becomes "app/room".
    // Without one, find returns npos and the whole text stays.
    uri = uri.substr(0, uri.find('?'));
    std::string governing = context ? context->getFinalUrl() : origin.url;
    if (!mvmplus::normalizeUrl(uri, governing))
        top->throwPlayerError(kClassError, 2134, {});
    // Must be filled in before the paths are resolved, since the origin is what they are resolved
    // from.
    origin.remoteUri = uri;
    // A String persistence keeps a local copy (and the server persists); true: the server only.
    bool localCopy = isString;
    // A string gives a local copy and server persistence, true gives server persistence only, and
    // false gives neither.
    bool serverPersistent = localCopy || (isBoolean && persistence == trueAtom);
    // The secure flag matters only where a file is written. With persistence true and secure true
    // the object is not secure, and no https origin is asked for.
    bool secureObject = localCopy && secure;
    if (secureObject && !(context && tapestry::soBeginsHttps(origin.url)))
        top->throwPlayerError(kClassError, 2134, {});
    std::string nameText = tapestry::soUtf8Of(name);
    std::string pathText = localCopy ? tapestry::soUtf8Of(atomString(persistence)) : std::string();
    // The local copy's path, as getLocal's local path.
    const std::string* pathArgument = localCopy ? &pathText : nullptr;

    // Find: the live remote object with the same key, URI, server persistence and secure flag.
    tapestry::SharedObjectPaths found;
    if (list.storage().resolvePaths(origin, nullptr, nameText, false, secureObject, found)) {
        for (const auto& object : list.objects()) {
            auto* live = dynamic_cast<ApiSharedObjectImpl*>(object.get());
            if (!live || !live->isRemote() || !live->apiObject() || live->key != found.key || live->remoteUri() != uri
                || bool(live->flags & tapestry::SharedObjectImpl::kServerPersistent) != serverPersistent
                || live->isSecure() != secureObject)
                continue;
            // A difference in local copy alone does not make a second object. If the first call
            // passed true and the next passes a string, both are server persistent, so the
            // existing object is returned and also reports the error. A call with false differs in
            // server persistence and does not match.
            if (live->keepsLocalFile() != localCopy)
                live->reportStatus("SharedObject.BadPersistence", "error");
            return live->apiObject();
        }
    }

    // Create.
    tapestry::SharedObjectPaths paths;
    if (!list.storage().resolvePaths(origin, pathArgument, nameText, localCopy, secureObject, paths))
        top->throwPlayerError(kClassError, 2134, {});
    ApiSharedObjectImpl* registered = soRegisterNew(self, list, nameText, paths, origin, context,
        static_cast<uint16_t>((localCopy ? tapestry::SharedObjectImpl::kLocalFile : 0)
            | (serverPersistent ? tapestry::SharedObjectImpl::kServerPersistent : 0)
            | (secureObject ? tapestry::SharedObjectImpl::kSecure : 0)));
    SharedObjectObject* object = registered->apiObject();
    // Has to come before the load: properties the server had not acknowledged are queued again
    // while the file is read, and markChanged does nothing without a remote object.
    registered->makeRemote(uri);
    if (localCopy)
        registered->load();
    return object;
}

namespace {

// The whole-site operations answer application content only.
int32_t soSiteOperation(SharedObjectClass* self, String* url, bool remove)
{
    PlayerToplevel* top = PlayerToplevel::of(self);
    if (!url)
        top->throwPlayerError(kClassArgumentError, 2007, { "url" });
    tapestry::SecurityContext* context = soCallingContext(self);
    tapestry::CorePlayer* player = tapestry::soPlayerOf(self);
    if (!context || !context->isApplicationContent() || !player)
        top->throwPlayerError(kClassIllegalOperationError, 2014, {});
    std::string site = tapestry::soUtf8Of(url);
    if (site.compare(0, 9, "http://a.") == 0)
        site.erase(7, 2);
    tapestry::SharedObjectList& list = tapestry::sharedObjectListOf(player);
    // Set before either operation, so the storage works with the calling application's origin.
    list.storage().setApplicationOrigin(soOriginOf(self, context));
    if (remove)
        list.deleteAll(site);
    // Deletion also ends here, so deleteAll returns the usage that remains after it.
    return list.diskUsage(site);
}

} // namespace

int32_t SharedObject_static_deleteAll(SharedObjectClass* self, String* url) { return soSiteOperation(self, url, true); }
int32_t SharedObject_static_getDiskUsage(SharedObjectClass* self, String* url)
{
    return soSiteOperation(self, url, false);
}

// Worked out again on each read, so a folder whose mark was changed elsewhere is reported as it is
// now. The stored value speaks only for folders that do not exist.
bool SharedObject_static_preventBackupImpl_get(SharedObjectClass* self)
{
    return tapestry::soPreventBackupValue(self, self->m_preventBackup);
}

void SharedObject_static_preventBackupImpl_set(SharedObjectClass* self, bool value)
{
    // Stored before the version check, and kept for folders that do not exist yet: they are
    // skipped below, and the getter falls back on this value for them.
    self->m_preventBackup = value;
    tapestry::CorePlayer* player = tapestry::soPlayerOf(self);
    if (!player || player->apiVersion() < tapestry::kBackupApiVersion)
        return;
    for (const std::string& folder : tapestry::soBackupFolders(self)) {
        tapestry::LumenFileString path(folder);
        if (tapestry::threadFileSystem().exists(path))
            tapestry::threadFileSystem().setExcludedFromBackup(path, value);
    }
}

Atom SharedObject_data_get(SharedObjectObject* self)
{
    BaseObject* data = self->dataObject();
    return data ? data->toAtom() : nullObjectAtom;
}

uint32_t SharedObject_objectEncoding_get(SharedObjectObject* self)
{
    if (!self->impl())
        soInvalidSharedObject(self);
    // A remote object reports the encoding in effect on its connection, which can differ from the
    // one stored on the object.
    if (self->impl()->isRemote())
        return self->impl()->effectiveEncoding();
    return self->objectEncoding();
}

void SharedObject_objectEncoding_set(SharedObjectObject* self, uint32_t version)
{
    // The order of the checks decides which error script sees: a bad value first, then a missing
    // record, then the read-only error for a remote object.
    if (version != 0 && version != 3)
        PlayerToplevel::of(self)->throwPlayerError(kClassArgumentError, 2008, { "objectEncoding" });
    if (!self->impl())
        soInvalidSharedObject(self);
    if (self->impl()->isRemote())
        raisingToplevel(self->toplevel())
            .throwReferenceError(
                kErrorWriteToReadOnlyProperty, self->core()->internConstantString("objectEncoding"), self->traits());
    self->setObjectEncoding(version);
}

Atom SharedObject_client_get(SharedObjectObject* self)
{
    BaseObject* client = self->client();
    return client ? client->toAtom() : self->toAtom();
}

void SharedObject_client_set(SharedObjectObject* self, Atom object)
{
    if (!atomIsObject(object) || !atomObject(object))
        PlayerToplevel::of(self)->throwPlayerError(kClassTypeError, 2004, {});
    BaseObject* client = atomObject(object);
    // The object itself is stored as null, so it holds no reference to itself. The getter and
    // RemoteClient both turn null back into the object.
    self->setClient(client == self ? nullptr : client);
}

void SharedObject_setDirty(SharedObjectObject* self, String* propertyName)
{
    if (!propertyName)
        PlayerToplevel::of(self)->throwPlayerError(kClassArgumentError, 2007, { "propertyName" });
    if (!self->impl())
        soInvalidSharedObject(self);
    // A remote change is queued for the server right away. A local one only sets bit 0 of the
    // property's state, leaving other bits alone (2 becomes 3), and marks the file as needing a
    // save.
    if (self->impl()->isRemote()) {
        self->impl()->markChanged(tapestry::soUtf8Of(propertyName));
        return;
    }
    uint8_t& state = self->pendingChanges()[tapestry::soUtf8Of(propertyName)];
    state = static_cast<uint8_t>(state | 1);
    if (self->impl()->keepsLocalFile())
        self->impl()->dirty = true;
}

Atom SharedObject_invoke(SharedObjectObject* self, uint32_t index, Atom* rest, uint32_t restCount)
{
    return self->runMethod(index, static_cast<int32_t>(restCount), rest);
}

Atom SharedObject_invokeWithArgsArray(SharedObjectObject* self, uint32_t index, ArrayObject* args)
{
    std::vector<Atom> values;
    // A null array runs the method with no arguments, the same as an empty one.
    if (args) {
        uint32_t count = args->getLength();
        for (uint32_t i = 0; i < count; ++i)
            values.push_back(args->getUintProperty(i));
    }
    return self->runMethod(index, static_cast<int32_t>(values.size()), values.data());
}

} // namespace mvmplus::api::native
