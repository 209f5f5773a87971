// The older model's shared objects: getLocal's and getRemote's find and create over the player's
// shared-object list, the object's methods (a remote one's over rtmp's RemoteSharedObject), the data
// object's change reports, its file, and the server's events in script.

#include "runtime/api/natives/LegacySharedObjects.h"

#include "runtime/api/natives/LegacyNetConnections.h"
#include "runtime/api/natives/LegacyScriptValues.h"
#include "runtime/api/natives/PlayerSharedObjects.h"
#include "runtime/classic/ChangeTracking.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptAtom.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/foundation/containers/CodePages.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/rtmp/Amf0Codec.h"
#include "runtime/rtmp/ConnectionUrl.h"
#include "runtime/rtmp/NetConnectionCore.h"
#include "runtime/rtmp/RemoteSharedObject.h"
#include "runtime/services/SharedObjectStorage.h"

#include <algorithm>
#include <optional>
#include <strings.h>
#include <utility>

namespace tapestry {

namespace {

// Pairs a script object with a native record on the player's shared-object list. Find calls hand
// back a matching live object or null; create calls resolve the paths, register a record and,
// where a local file is kept, load it. Script writes to the data object arrive through a static
// change hook, which marks the file dirty or queues the property for the server. Server events
// come back through the record's callbacks, which update the data object with that hook muted. The
// service step then sends queued changes and, when asked, flushes. A remote record must get its
// connection side before it loads, because loading can queue properties.
constexpr uint8_t kSharedObjectKind = 19;
// Sections of a local object write a flag byte of 0 for every property.
constexpr uint32_t kFlagsNotKept = 4;
// Bit tested when a remote object's local copy is read back: a stored flag byte of 1 or 3 means
// the property still has to be sent, 0 or 2 does not.
constexpr uint8_t kMemberChanged = 1;

// Values of methodIndex. Those from 202 up are dispatched before a record is looked for, since
// they find or create one or work on a whole site; 0 to 6 act on the record of the "this" object.
enum Method : int32_t {
    kConnect = 0,
    kSend = 1,
    kFlush = 2,
    kClose = 3,
    kGetSize = 4,
    kSetFps = 5,
    kClear = 6,
    kFindLocal = 202,
    kFindRemote = 203,
    kCreateLocal = 204,
    kCreateRemote = 205,
    kDeleteAll = 206,
    kGetDiskUsage = 207,
};

// The change hook is a plain static function with no service of its own, so it finds the services
// here. The constructor adds an entry and the destructor removes it.
std::vector<LegacySharedObjects*>& liveServices()
{
    static std::vector<LegacySharedObjects*> services;
    return services;
}

// An argument past the end reads as a default atom, so optional arguments can be tested without a
// separate check of argc.
ScriptAtom argAt(const NativeCallInfo* info, int32_t i) { return i < info->argc ? info->args[i] : ScriptAtom(); }

bool isString(ScriptAtom value) { return value.unboxed().kind() == ScriptAtom::kString; }

// Tests the exact bits of the two boolean atoms without converting: the number 1 or the string
// "true" is not a boolean here. Persistence arguments depend on this to tell a flag from a path.
bool isBoolean(ScriptAtom value)
{
    const uintptr_t bits = value.unboxed().bits();
    return bits == ScriptAtom::kTrue || bits == ScriptAtom::kFalse;
}

std::string textOf(ClassicPlayer& classic, ScriptAtom value) { return takeText(scriptAtomToCString(classic, value)); }

// Strict as well: a secure argument of 1 or "true" counts as not secure.
bool isTrue(ScriptAtom value) { return value.unboxed().bits() == ScriptAtom::kTrue; }

// Skips leading spaces and tabs and ignores case. For " HTTPS:x" the search gives 1 and the six
// characters from there match; a blank string gives npos and fails.
bool beginsHttps(const std::string& url)
{
    size_t start = url.find_first_not_of(" \t");
    return start != std::string::npos && strncasecmp(url.c_str() + start, "https:", 6) == 0;
}

// The kind set here is what the change hook looks for, so writes to an object without it are not
// reported.
ScriptObject* newDataObject(ClassicPlayer& classic)
{
    ScriptObject* data = ScriptObject::newScriptObject(classic, 0);
    setObjectClassByName(classic, data, "Object", false);
    data->setKind(ScriptObject::kSharedObjectData);
    return data;
}

} // namespace

// One shared object of the older model on the player's list: the script object, its data object and,
// for a remote object, the server URI and the connection side, whose events come back through the
// client operations. An object that keeps a local file is held while it is registered, so that its
// data is written before it goes.
class LegacySharedObjects::Record final : public SharedObjectImpl, public RemoteSharedObject::Client {
public:
    // Needs a live object, because setData writes its "data" member at once. The pointer is stored
    // without taking a reference; hold() takes one later, for records that keep a local file.
    Record(LegacySharedObjects& owner, ScriptObject* object)
        : m_owner(owner)
        , m_object(object)
    {
        setData(newDataObject(owner.m_classic));
    }
    // The connection side goes first, while the object and data pointers it may still reach
    // through this client are intact. Only then is the script object released.
    ~Record() override
    {
        remote.reset();
        detach();
    }

    LegacySharedObjects& owner() const { return m_owner; }
    ScriptObject* object() const { return m_object; }
    ScriptObject* data() const { return m_data; }
    const std::string& uri() const { return m_uri; }
    bool serverPersistent() const { return flags & kServerPersistent; }
    bool quiet() const { return m_quiet; }
    // The script object went: nothing of it is touched again.
    void forgetObject() { m_object = nullptr; }
    // The reference taken here is given back in detach(), and m_held records that there is one to
    // give back. While it stands, dropping the last script reference does not free the object.
    void hold()
    {
        m_object->incrementRef();
        m_held = true;
    }

    // Reads name and flags, so the record must be registered first. The URI is expected in the
    // normalized form that findRemote compares. The lambda may capture "this" because the record
    // owns the connection side that stores it.
    void makeRemote(std::string uri)
    {
        m_uri = std::move(uri);
        remote = std::make_unique<RemoteSharedObject>(name, flags, this, false);
        remote->olderModel = true;
        remote->updateInterval = m_owner.framePeriod();
        // A batch sends each property as the data object holds it when the batch goes.
        remote->currentValue = [this](const std::string& property) -> std::optional<mvmplus::EncodedValue> {
            ClassicPlayer& classic = m_owner.m_classic;
            // Three outcomes: a missing member gives no value, a callable one gives an empty
            // encoding, and other members give their AMF0 bytes. markChanged treats the first two
            // alike.
            MemberSlot* slot = m_data ? m_data->findMember(classic.classic().intern(property.c_str())) : nullptr;
            if (!slot)
                return std::nullopt;
            ScriptObject* function = objectOf(slot->value.unboxed());
            if (function && function->isCallable())
                return mvmplus::EncodedValue();
            return legacyEncodeValue(classic, m_object, slot->value);
        };
    }

    // A new data object, the object's read-only "data".
    void setData(ScriptObject* data)
    {
        // The old data object leaves change tracking.
        if (m_data && m_data != data)
            untrackMembers(m_data);
        // A plain pointer: it is the script object's "data" member that holds the value. The
        // member is created once as read-only and undeletable, and later replacements go straight
        // into its slot, so pointer and member change together.
        m_data = data;
        if (MemberSlot* slot = m_object->findMemberByName("data"))
            slot->value.assign(objectAtom(data));
        else
            SetMemberByName(m_object, "data", objectAtom(data), kDontEnum | kDontDelete | kReadOnly);
    }
    // A member of the data object changed: a local file is written again, a remote object's
    // property is pending (read again when a batch goes).
    void markChanged(const std::string& property)
    {
        // The two halves are independent: a remote object with a local copy both dirties its file
        // and queues the property.
        if (keepsLocalFile())
            dirty = true;
        if (!remote)
            return;
        std::optional<mvmplus::EncodedValue> value = remote->currentValue(property);
        // AMF0 marker 6 is undefined, sent when there is nothing to encode. If script deletes
        // "score", the lookup finds no slot, currentValue returns nullopt and the queued value is
        // the single byte 6.
        remote->set(property, value && !value->empty() ? *value : mvmplus::EncodedValue { 6 });
    }
    // A local file is written; a remote object sends its changes and its release; inside one of its
    // callbacks only the request is kept.
    void close()
    {
        // The callback may be tracked by the record or by its connection side, so both are checked
        // and both get the request. service() carries it out later. An immediate close writes the
        // file before closing the connection side, and it does not detach the record from its
        // script object.
        const bool inCallbackNow = inCallback || (remote && remote->inCallback);
        if (inCallbackNow) {
            closeRequested = true;
            if (remote)
                remote->closeRequested = true;
            return;
        }
        if (keepsLocalFile())
            flush();
        if (remote)
            remote->close(m_owner.now());
    }

    // ---- the file ----

    bool writeData(SharedObjectBytes& out) override
    {
        // Cleared on entry so that a caller getting false can tell an encoding error, which sets
        // it, from an object that is gone or has nothing to write.
        writeFailed = false;
        if (!m_object || !m_data)
            return false;
        if (remote) {
            // The connection side holds the current header word and version, so they are copied
            // over just before the write.
            headerWord = remote->headerWord;
            version = remote->version;
            // A remote object's copy keeps each property's pending state in its flag byte.
            for (uint32_t i = 0; i < m_data->usedSlots(); ++i) {
                MemberSlot* slot = m_data->slotAt(i);
                StringRep16* member = slotName(*slot);
                if (!member)
                    continue;
                auto state = remote->pending().find(member->utf8());
                // A member with no pending entry gets 0, which also wipes a flag left by an
                // earlier write. A member pending with state 1 is stored with 1, and readData then
                // finds the bit and queues it again.
                uint8_t pending = state == remote->pending().end() ? 0 : state->second;
                setSlotRecordFlags(m_data->gc(), m_data->slots(), *slot, pending);
            }
        }
        mvmplus::Amf0Codec writer(m_object->gc(), m_owner.m_classic, false);
        mvmplus::SharedObjectSections sections;
        sections.object = m_object;
        sections.version = version;
        // The flag bytes set above matter only for a remote copy, so a local object asks for them
        // not to be kept. readData makes the same choice and the two must stay in step.
        sections.optionFlags = remote ? 0 : kFlagsNotKept;
        const bool any = writer.writeSharedObjectData(sections, true);
        if (writer.buffer().error()) {
            writeFailed = true;
            return false;
        }
        const uint8_t* bytes = writer.buffer().data();
        // Reached only without a buffer error, so a failed encoding adds nothing to the caller's
        // bytes.
        out.insert(out.end(), bytes, bytes + writer.buffer().length());
        return any;
    }

    void readData(const uint8_t* bytes, size_t length) override
    {
        ClassicPlayer& classic = m_owner.m_classic;
        // While quiet, the change hook ignores this record. Without it, filling the data object
        // from the file would count as script writes, dirtying the file and queueing properties
        // for the server.
        m_quiet = true;
        setData(newDataObject(classic));
        // The length is capped at INT32_MAX because the section reader takes a signed 32-bit
        // length; both calls must be given the same cap.
        mvmplus::Amf0Codec reader(m_object->gc(), classic, false, bytes, uint32_t(std::min<size_t>(length, INT32_MAX)));
        mvmplus::SharedObjectSections sections;
        sections.object = m_object;
        sections.optionFlags = remote ? 0 : kFlagsNotKept;
        reader.readSharedObjectData(sections, int32_t(std::min<size_t>(length, INT32_MAX)), true);
        // A malformed entry leaves the object's data empty.
        if (reader.buffer().error())
            setData(newDataObject(classic));
        m_quiet = false;
        version = 0;
        if (!remote)
            return;
        // What the server had not acknowledged is sent again.
        std::vector<std::string> unacknowledged;
        // Names are collected and flags cleared in this pass, and markChanged runs afterwards, so
        // the slots are not being walked while it looks up and encodes them. It needs the
        // connection side, which is why makeRemote comes before load.
        for (uint32_t i = 0; i < m_data->usedSlots(); ++i) {
            MemberSlot* slot = m_data->slotAt(i);
            StringRep16* member = slotName(*slot);
            if (member && (slotRecordFlags(*slot) & kMemberChanged))
                unacknowledged.push_back(member->utf8());
            if (member)
                setSlotRecordFlags(m_data->gc(), m_data->slots(), *slot, 0);
        }
        for (const std::string& property : unacknowledged)
            markChanged(property);
    }

    // Swaps in an empty data object without any change report, so neither the file nor the server
    // learns of it here. A caller that wants the file emptied has to set dirty and flush, as the
    // clear method does.
    void resetData() override
    {
        m_quiet = true;
        setData(newDataObject(m_owner.m_classic));
        m_quiet = false;
    }

    // Carries out a close that was put off inside a callback, else sends what is pending. Bit 0 of
    // mode asks for the file to be written too.
    void service(int32_t mode) override
    {
        if (!m_object)
            return;
        if (closeRequested || (remote && remote->closeRequested)) {
            // The requests are cleared before close(), which may set them again if a callback is
            // still running; clearing them afterwards would lose that request.
            closeRequested = false;
            if (remote)
                remote->closeRequested = false;
            close();
        } else if (remote) {
            remote->sendChanges(false, m_owner.now());
        }
        if ((mode & 1) && keepsLocalFile())
            flush();
    }

    // The script object lets go of the record (and is no longer held).
    void detach() override
    {
        // A null object means the work is done, so the destructor can call this again after an
        // explicit detach.
        if (!m_object)
            return;
        m_object->setNativeData(nullptr);
        // The release hook is removed before the reference is dropped. Otherwise, if that was the
        // last reference, freeing the object would call releaseRecord on a record that is already
        // being taken apart.
        m_object->setNativeDataRelease(nullptr);
        if (m_held)
            m_object->decrementRef();
        m_object = nullptr;
    }

    // ---- the server's events ----

    void sync(const std::vector<RemoteSharedObject::Change>& changes) override
    {
        // Applies a batch of server changes, then tells script once. The array has an entry per
        // change, in order, and "onSync" runs after the last one is applied, so the handler sees
        // the final data and not a half-updated state.
        ClassicPlayer& classic = m_owner.m_classic;
        ClassicPlayer::ContextScope scope(classic, legacyContextOf(classic, m_object));
        ScriptObject* list = ScriptObject::newScriptArray(classic, uint32_t(changes.size()));
        ScriptAtom listValue;
        // Holds a reference to the array while entries are allocated and the handler runs; the
        // matching release comes last.
        listValue.setObjectRetained(list, classic);
        for (const RemoteSharedObject::Change& change : changes) {
            applyToData(change);
            ScriptObject* entry = ScriptObject::newScriptObject(classic, 0);
            setObjectClassByName(classic, entry, "Object", false);
            SetMemberByName(entry, "code", stringAtom(classic, change.code.c_str()), 0);
            // A clear concerns the whole object, so its entry carries no name.
            if (change.code != "clear")
                SetMemberByName(entry, "name", stringAtom(classic, change.name.c_str()), 0);
            if (change.oldValue) {
                ScriptAtom old = legacyDecodeValue(classic, m_object, *change.oldValue);
                SetMemberByName(entry, "oldValue", old, 0);
                old.release();
            }
            list->appendElement(objectAtom(entry), 0);
        }
        // The data was updated quietly, so markChanged did not run and the file has to be marked
        // here.
        if (keepsLocalFile())
            dirty = true;
        std::vector<ScriptAtom> values { listValue };
        if (legacyHasMethod(classic, m_object, "onSync"))
            legacyCallWith(classic, m_object, "onSync", values).release();
        listValue.release();
    }

    // The object's own "onStatus" takes the status whatever its level. Without one, just an error
    // on a connected object is passed on, and other statuses are dropped. The fallback reads the
    // connection side, so the record must be a remote one.
    void status(const std::string& code, const std::string& level) override
    {
        ClassicPlayer& classic = m_owner.m_classic;
        ClassicPlayer::ContextScope scope(classic, legacyContextOf(classic, m_object));
        if (legacyHasMethod(classic, m_object, "onStatus")) {
            ScriptObject* info = ScriptObject::newScriptObject(classic, 0);
            setObjectClassByName(classic, info, "Object", false);
            SetMemberByName(info, "code", stringAtom(classic, code.c_str()), 0);
            SetMemberByName(info, "level", stringAtom(classic, level.c_str()), 0);
            ScriptAtom value;
            value.setObjectRetained(info, classic);
            std::vector<ScriptAtom> values { value };
            legacyCallWith(classic, m_object, "onStatus", values).release();
            value.release();
            return;
        }
        // An error the object does not take goes to its connection's statuses.
        mvmplus::NetConnectionCore* core = remote->connection();
        if (core && remote->connected && strcasecmp(level.c_str(), "error") == 0) {
            mvmplus::ConnectionStatus report;
            report.code = code;
            report.level = level;
            core->dispatchStatus(report);
        }
    }

    // The handler name comes from the server and is looked up on the script object; a name it
    // lacks drops the call before anything is decoded. The decoded values carry references owned
    // here, released once the call returns.
    void call(const std::string& handler, const std::vector<mvmplus::EncodedValue>& arguments) override
    {
        ClassicPlayer& classic = m_owner.m_classic;
        if (!legacyHasMethod(classic, m_object, handler.c_str()))
            return;
        std::vector<ScriptAtom> values;
        for (const mvmplus::EncodedValue& argument : arguments)
            values.push_back(legacyDecodeValue(classic, m_object, argument));
        legacyCallWith(classic, m_object, handler.c_str(), values).release();
        for (ScriptAtom& value : values)
            value.release();
    }

    // Null for a local object.
    std::unique_ptr<RemoteSharedObject> remote;

private:
    // The data object takes what the server's event changed (no change report: it is not local).
    void applyToData(const RemoteSharedObject::Change& change)
    {
        // Takes values from the connection side's data, not from the event. Being quiet matters: a
        // reported write would queue the server's own value to be sent back to it.
        ClassicPlayer& classic = m_owner.m_classic;
        m_quiet = true;
        if (change.code == "clear") {
            setData(newDataObject(classic));
            m_quiet = false;
            return;
        }
        const auto& values = remote->data();
        auto found = values.find(change.name);
        StringRep16* member = classic.classic().intern(change.name.c_str());
        // Both codes bring in the server's value, a rejected write being undone that way. A
        // success keeps what script wrote, unless the server's data lacks the name: after script
        // deletes "a" and that succeeds, "a" is absent there and the member is deleted.
        if (change.code == "change" || change.code == "reject") {
            if (found != values.end()) {
                ScriptAtom value = legacyDecodeValue(classic, m_object, found->second);
                SetMember(m_data, member, value, 0);
                value.release();
            }
        } else if (change.code == "delete" || (change.code == "success" && found == values.end())) {
            m_data->deleteMember(member);
        }
        m_quiet = false;
    }

    LegacySharedObjects& m_owner;
    // Not counted unless m_held is set. Null once the script object has gone or been detached, so
    // code that can run later checks it first.
    ScriptObject* m_object;
    ScriptObject* m_data = nullptr;
    std::string m_uri;
    // True while native code is writing the data object; the change hook skips the record for that
    // time.
    bool m_quiet = false;
    bool m_held = false;
};

namespace {

// Runs when the script object goes. The object is forgotten first, so that the record's destructor
// finds nothing to detach and does not touch a dying object. Removal from the list then destroys
// the record, so it must not be used after that call.
void releaseRecord(ScriptObject*, void* nativeData)
{
    auto* record = static_cast<LegacySharedObjects::Record*>(nativeData);
    record->forgetObject();
    record->owner().forgetRecord(record);
}

} // namespace

LegacySharedObjects::LegacySharedObjects(CorePlayer& player, ClassicPlayer& classic, LegacyNetConnections& connections)
    : m_player(player)
    , m_classic(classic)
    , m_connections(connections)
{
    liveServices().push_back(this);
    // The hook is one shared slot and the function is static, so a second service installing it
    // changes nothing; the function itself visits the registered services.
    m_classic.classic().sharedObjectReport = &LegacySharedObjects::reportChange;
}

LegacySharedObjects::~LegacySharedObjects()
{
    auto& services = liveServices();
    // The hook is cleared when the last service has left, and just if it is still this function,
    // so remaining services keep getting reports.
    services.erase(std::remove(services.begin(), services.end(), this), services.end());
    if (services.empty() && m_classic.classic().sharedObjectReport == &LegacySharedObjects::reportChange)
        m_classic.classic().sharedObjectReport = nullptr;
    // The objects that still live keep what they hold, then forget their records, which go now (and
    // leave their connections).
    SharedObjectList* list = existingSharedObjectList(&m_player);
    if (!list)
        return;
    // records() returns a separate vector, so removing from the list does not disturb this loop.
    // The order inside matters: writing needs the script object, which detach() lets go, and
    // remove() ends the record.
    for (Record* record : records()) {
        if (record->keepsLocalFile())
            record->flush();
        record->detach();
        list->remove(record);
    }
}

// The list can hold other kinds of shared object and other services' records, so entries are
// filtered by type and then by owner.
std::vector<LegacySharedObjects::Record*> LegacySharedObjects::records() const
{
    std::vector<Record*> found;
    SharedObjectList* list = existingSharedObjectList(&m_player);
    if (!list)
        return found;
    for (const auto& object : list->objects()) {
        auto* record = dynamic_cast<Record*>(object.get());
        if (record && &record->owner() == this)
            found.push_back(record);
    }
    return found;
}

void LegacySharedObjects::forgetRecord(Record* record)
{
    if (SharedObjectList* list = existingSharedObjectList(&m_player))
        list->remove(record);
}

// Called with the object written to and the member's name. The kind test turns away ordinary
// objects before the search, which compares data pointers across the records of the live services.
void LegacySharedObjects::reportChange(ScriptObject* object, StringRep16* name)
{
    if (!object || !name || object->kind() != ScriptObject::kSharedObjectData)
        return;
    for (LegacySharedObjects* service : liveServices()) {
        for (Record* record : service->records()) {
            if (record->data() == object && !record->quiet())
                record->markChanged(name->utf8());
        }
    }
}

double LegacySharedObjects::now() const { return double(m_player.getTimerMillis()); }

// With no root movie, or a period that is not positive, the minimum frame period stands in, so
// callers need not handle a zero.
double LegacySharedObjects::framePeriod() const
{
    PlayerMovie* movie = m_player.rootMovie();
    const double period = movie ? movie->framePeriod() : 0;
    return period > 0 ? period : CorePlayer::kMinFramePeriodMs;
}

// Used where creation fails: the status goes to "System.onStatus" and not to the new object, whose
// create call just returns false.
void LegacySharedObjects::reportFailure()
{
    ScriptObject* info = ScriptObject::newScriptObject(m_classic, 0);
    setObjectClassByName(m_classic, info, "Object", false);
    SetMemberByName(info, "code", stringAtom(m_classic, "SharedObject.Failed"), 0);
    SetMemberByName(info, "level", stringAtom(m_classic, "error"), 0);
    SetMemberByName(info, "description", stringAtom(m_classic, "Could not create shared object."), 0);
    callSystemOnStatus(m_classic, info);
}

SharedObjectOrigin LegacySharedObjects::originOf(SecurityContext* context) const
{
    return sharedObjectOrigin(&m_player, context);
}

// Judged by the context's own URL. With no context, a secure object is refused.
bool LegacySharedObjects::secureAllowed(SecurityContext* context) const
{
    return context && beginsHttps(context->url().url());
}

// Gives the list ownership of the record and leaves the script object a plain pointer to it with a
// release hook. The caller must have checked that the object has no native data yet, since this
// overwrites it.
LegacySharedObjects::Record* LegacySharedObjects::registerRecord(ScriptObject* self, const std::string& name,
    const SharedObjectPaths& paths, const SharedObjectOrigin& origin, bool applicationContent, uint16_t flags)
{
    auto made = std::make_unique<Record>(*this, self);
    // One leading slash is dropped: "/a/b" becomes "a/b". The key keeps whatever form path
    // resolution gave it.
    made->name = !name.empty() && name[0] == '/' ? name.substr(1) : name;
    made->key = paths.key;
    made->paths = paths;
    made->originUrl = origin.url;
    made->flags = flags;
    made->applicationContent = applicationContent;
    auto* record = static_cast<Record*>(sharedObjectListOf(&m_player).add(std::move(made)));
    self->setKind(kSharedObjectKind);
    self->setNativeData(record);
    self->setNativeDataRelease(&releaseRecord);
    // Depends on the flags set above. A remote object without a local copy is not held, so it can
    // go as soon as script drops it.
    if (record->keepsLocalFile())
        record->hold();
    return record;
}

void LegacySharedObjects::findLocal(NativeCallInfo* info)
{
    // (name, local path, secure): the live local object of the same key and secure flag, else null.
    info->result.assignNull();
    SecurityContext* context = m_classic.currentSecurityContext();
    const bool application = context && context->isApplicationContent();
    // Refusals here are silent and leave the null result; createLocal reports the same ones as
    // failures. Application content is exempt from the networking mode test.
    if ((!application && m_player.networkingMode() == 2) || info->argc < 1 || !isString(info->args[0]))
        return;
    const bool secure = isTrue(argAt(info, 2));
    if (secure && !secureAllowed(context))
        return;
    const std::string name = textOf(m_classic, info->args[0]);
    ScriptAtom pathValue = argAt(info, 1);
    const std::string path = isString(pathValue) ? textOf(m_classic, pathValue) : std::string();
    SharedObjectPaths paths;
    SharedObjectList& list = sharedObjectListOf(&m_player);
    if (!list.storage().resolvePaths(
            originOf(context), isString(pathValue) ? &path : nullptr, name, false, secure, paths))
        return;
    // Limits the search to this service's records that still have a script object, which is also
    // what makes the static_cast of the result valid.
    auto ours = [this](const SharedObjectImpl& object) {
        auto* record = dynamic_cast<const Record*>(&object);
        return record && &record->owner() == this && record->object();
    };
    if (auto* record = static_cast<Record*>(list.find(paths.key, true, secure, ours)))
        info->result.assign(objectAtom(record->object()));
}

void LegacySharedObjects::createLocal(NativeCallInfo* info)
{
    // (not used, name, local path, secure) on the new object: registered and read from its file.
    info->result.assignBoolean(false);
    ScriptObject* self = objectOf(info->thisAtom.unboxed());
    // An object that already has native data is left alone, with false as the answer and no
    // failure status.
    if (!self || self->auxData().nativeData)
        return;
    SecurityContext* context = legacyContextOf(m_classic, self);
    if (!context)
        context = m_classic.currentSecurityContext();
    const bool application = context && context->isApplicationContent();
    const bool secure = isTrue(argAt(info, 3));
    if ((!application && m_player.networkingMode() == 2) || (secure && !secureAllowed(context))) {
        reportFailure();
        return;
    }
    if (info->argc < 3 || !isString(info->args[1]))
        return;
    const std::string name = textOf(m_classic, info->args[1]);
    ScriptAtom pathValue = argAt(info, 2);
    const std::string path = isString(pathValue) ? textOf(m_classic, pathValue) : std::string();
    SharedObjectPaths paths;
    const SharedObjectOrigin origin = originOf(context);
    if (!sharedObjectListOf(&m_player).storage().resolvePaths(
            origin, isString(pathValue) ? &path : nullptr, name, true, secure, paths)) {
        reportFailure();
        return;
    }
    // Registration comes before the load, which reads into the record using the paths, key and
    // flags set there.
    Record* record = registerRecord(self, name, paths, origin, application,
        uint16_t(SharedObjectImpl::kLocalFile | SharedObjectImpl::kLocal | (secure ? SharedObjectImpl::kSecure : 0)));
    record->load();
    info->result.assignBoolean(true);
}

void LegacySharedObjects::findRemote(NativeCallInfo* info)
{
    // (name, remote URI, persistence, secure): the live object of the same key, URI, server
    // persistence and secure flag, else null.
    info->result.assignNull();
    if (m_player.networkingMode() == 2 || info->argc < 2 || !isString(info->args[0]) || !isString(info->args[1]))
        return;
    SecurityContext* context = m_classic.currentSecurityContext();
    // A String is the local copy's path and implies server persistence too; true means server
    // persistence alone; false means neither. Other types match nothing.
    ScriptAtom persistence = argAt(info, 2);
    const bool localCopy = isString(persistence);
    if (!localCopy && !isBoolean(persistence))
        return;
    const bool secure = localCopy && isTrue(argAt(info, 3));
    if (secure && !secureAllowed(context))
        return;
    const bool serverPersistent = localCopy || isTrue(persistence);
    std::string uri = textOf(m_classic, info->args[1]);
    // The query is cut before the URI is compared, so "app?x=1" and "app" name the same object.
    // With no "?" the find gives npos and the whole text stays.
    uri = uri.substr(0, uri.find('?'));
    const char* governing = context ? context->getFinalUrl() : nullptr;
    if (!mvmplus::normalizeUrl(uri, governing ? governing : ""))
        return;
    SharedObjectOrigin origin = originOf(context);
    // Path resolution takes the remote URI as part of the origin, so it has to be normalized
    // before this point.
    origin.remoteUri = uri;
    SharedObjectPaths paths;
    if (!sharedObjectListOf(&m_player).storage().resolvePaths(
            origin, nullptr, textOf(m_classic, info->args[0]), false, secure, paths))
        return;
    for (Record* record : records()) {
        if (!record->remote || !record->object() || record->key != paths.key || record->uri() != uri
            || record->serverPersistent() != serverPersistent || record->isSecure() != secure)
            continue;
        // A difference in local copy does not prevent a match: if the live object has no file and
        // the call names a path, script still gets that object, after it is sent a bad persistence
        // status.
        if (record->keepsLocalFile() != localCopy)
            record->status("SharedObject.BadPersistence", "error");
        info->result.assign(objectAtom(record->object()));
        return;
    }
}

void LegacySharedObjects::createRemote(NativeCallInfo* info)
{
    // (not used, name, remote URI, persistence, secure) on the new object; a String persistence is
    // the local copy's path, read now.
    info->result.assignBoolean(false);
    ScriptObject* self = objectOf(info->thisAtom.unboxed());
    if (!self || self->auxData().nativeData)
        return;
    if (m_player.networkingMode() == 2) {
        reportFailure();
        return;
    }
    if (info->argc < 3)
        return;
    SecurityContext* context = legacyContextOf(m_classic, self);
    if (!context)
        context = m_classic.currentSecurityContext();
    // Positions are one higher than in findRemote, because the first argument is not used.
    ScriptAtom persistence = argAt(info, 3);
    const bool localCopy = isString(persistence);
    const bool secure = localCopy && isTrue(argAt(info, 4));
    if ((secure && !secureAllowed(context)) || !isString(info->args[1]) || !isString(info->args[2])
        || (!localCopy && !isBoolean(persistence))) {
        reportFailure();
        return;
    }
    const bool serverPersistent = localCopy || isTrue(persistence);
    std::string uri = textOf(m_classic, info->args[2]);
    uri = uri.substr(0, uri.find('?'));
    const char* governing = context ? context->getFinalUrl() : nullptr;
    SharedObjectOrigin origin = originOf(context);
    const std::string name = textOf(m_classic, info->args[1]);
    const std::string path = localCopy ? textOf(m_classic, persistence) : std::string();
    SharedObjectPaths paths;
    // The comma expression stores the URI in the origin only once it has been normalized, and
    // before the paths are resolved from it. Either step failing gives the same status.
    if (!mvmplus::normalizeUrl(uri, governing ? governing : "")
        || !(origin.remoteUri = uri,
            sharedObjectListOf(&m_player).storage().resolvePaths(
                origin, localCopy ? &path : nullptr, name, localCopy, secure, paths))) {
        reportFailure();
        return;
    }
    Record* record = registerRecord(self, name, paths, origin, context && context->isApplicationContent(),
        uint16_t((localCopy ? SharedObjectImpl::kLocalFile : 0)
            | (serverPersistent ? SharedObjectImpl::kServerPersistent : 0) | (secure ? SharedObjectImpl::kSecure : 0)));
    // Must come before the load: readData checks for the connection side to decide how to read
    // flag bytes and whether to queue unacknowledged properties.
    record->makeRemote(uri);
    if (localCopy)
        record->load();
    info->result.assignBoolean(true);
}

void LegacySharedObjects::siteOperation(NativeCallInfo* info, bool remove)
{
    // (URL): application content only (else undefined); the site's objects deleted first for
    // deleteAll; the site's disk usage.
    SecurityContext* context = m_classic.currentSecurityContext();
    if (!context || !context->isApplicationContent() || info->argc < 1)
        return;
    std::string site = textOf(m_classic, info->args[0]);
    // Drops an "a." label at the start of the host. Index 7 is just past the scheme's slashes, so
    // a site of "a.b/c" after them becomes "b/c".
    if (site.compare(0, 9, "http://a.") == 0)
        site.erase(7, 2);
    SharedObjectList& list = sharedObjectListOf(&m_player);
    list.storage().setApplicationOrigin(originOf(context));
    if (remove)
        list.deleteAll(site);
    // Measured after the deletion, so deleteAll answers with what is still in use.
    info->result.assignNumber(m_classic, double(list.diskUsage(site)));
}

void LegacySharedObjects::coerceArguments(NativeCallInfo* info)
{
    // In place, as the method table reads them: a name or parameter text, and the update rate.
    const int32_t method = info->methodIndex;
    // Index of the one argument to turn into text, -1 for none. Converting it here means a find or
    // create call given the number 5 as its name passes the later isString test as "5".
    int32_t text = -1;
    if (method == kFindLocal || method == kFindRemote)
        text = 0;
    else if ((method == kConnect && info->argc >= 2) || method == kCreateLocal || method == kCreateRemote)
        text = 1;
    if (text >= 0 && text < info->argc && !isString(info->args[text])) {
        ScriptAtom converted = stringAtom(m_classic, textOf(m_classic, info->args[text]).c_str());
        info->args[text].assign(converted);
        // The slot has been assigned, so the local reference from the conversion is given up.
        converted.release();
    }
    if (method == kSetFps && info->argc >= 1)
        info->args[0].assignNumber(m_classic, scriptAtomToNumber(m_classic, info->args[0]));
}

void LegacySharedObjects::routine(NativeCallInfo* info)
{
    coerceArguments(info);
    const int32_t method = info->methodIndex;
    switch (method) {
    case kFindLocal:
        findLocal(info);
        return;
    case kCreateLocal:
        createLocal(info);
        return;
    case kFindRemote:
        findRemote(info);
        return;
    case kCreateRemote:
        createRemote(info);
        return;
    case kDeleteAll:
    case kGetDiskUsage:
        siteOperation(info, method == kDeleteAll);
        return;
    default:
        break;
    }
    ScriptObject* self = objectOf(info->thisAtom.unboxed());
    // The kind is checked before the cast, since other kinds of object keep other native data in
    // the same field. The list is then asked whether it knows the pointer before owner() reads
    // through it, so the order of the tests below matters.
    auto* record
        = self && self->kind() == kSharedObjectKind ? static_cast<Record*>(self->auxData().nativeData) : nullptr;
    SharedObjectList* list = existingSharedObjectList(&m_player);
    if (!record || !list || !list->contains(record) || &record->owner() != this)
        return;
    switch (method) {
    case kFlush: {
        // (minimum disk space): only an object that keeps a local file answers.
        if (record->keepsLocalFile())
            info->result.assignBoolean(record->flush());
        return;
    }
    case kClose:
        record->close();
        return;
    case kGetSize:
        info->result.assignNumber(m_classic, double(record->size()));
        return;
    case kClear:
        // The connection is closed before the data is emptied. Both versions return to 0, and
        // dirty is set by hand because resetData reports no change.
        if (record->remote)
            record->close();
        record->resetData();
        record->version = 0;
        if (record->remote)
            record->remote->version = 0;
        record->dirty = true;
        if (record->keepsLocalFile())
            record->flush(true);
        return;
    default:
        break;
    }
    if (!record->remote)
        return;
    RemoteSharedObject& remote = *record->remote;
    switch (method) {
    case kConnect: {
        // (connection, parameters): the use message goes once the URIs agree.
        info->result.assignBoolean(false);
        ScriptObject* connection = objectOf(argAt(info, 0).unboxed());
        mvmplus::NetConnectionCore* core = connection ? m_connections.coreOf(connection) : nullptr;
        // Just a connection to a server can carry a shared object; local and remoting connections
        // leave the result false.
        if (!core || core->isLocal() || core->isRemoting)
            return;
        // A connect made while the object was connected starts again.
        bool wasInCallback = std::exchange(remote.inCallback, false);
        // Closes the connection side directly, so the local file is not written here. The callback
        // mark is lifted for this one call and then put back, for a handler that may be
        // reconnecting from inside a callback.
        if (remote.connected)
            remote.close(now());
        remote.inCallback = wasInCallback;
        SecurityContext* context = legacyContextOf(m_classic, self);
        const char* governing = context ? context->getFinalUrl() : nullptr;
        // Compares the URI given at creation with the connection's. By now an earlier session is
        // already closed, so a mismatch leaves the object unconnected.
        if (!remote.checkUri(record->uri(), core->url(), governing ? governing : ""))
            return;
        std::optional<std::string> parameters;
        // An omitted argument stays distinct from an empty string.
        if (info->argc > 1)
            parameters = textOf(m_classic, argAt(info, 1));
        // Values are encoded as AMF0 in this class, so the message format is set to match before
        // connecting.
        remote.setAmf3Messages(false);
        remote.connect(*core, parameters, now());
        info->result.assignBoolean(true);
        return;
    }
    case kSend: {
        if (info->argc < 1)
            return;
        std::vector<mvmplus::EncodedValue> values;
        // Starts at 1, as argument 0 is the handler's name. The values are encoded now, so later
        // script changes to them do not alter what is sent.
        for (int32_t i = 1; i < info->argc; ++i)
            values.push_back(legacyEncodeValue(m_classic, self, info->args[i]));
        remote.send(textOf(m_classic, info->args[0]), values, now());
        return;
    }
    case kSetFps:
        // The rate was converted to a number in coerceArguments; a call without one passes 0.
        remote.setFps(info->argc > 0 ? scriptAtomToNumber(m_classic, info->args[0]) : 0, framePeriod(), now());
        return;
    default:
        return;
    }
}

} // namespace tapestry
