// The older model's remote shared objects: getRemote's find and create, the object's methods over
// rtmp's RemoteSharedObject, the data object's change reports, and the server's events in script.

#include "runtime/api/natives/LegacySharedObjects.h"

#include "runtime/api/natives/LegacyNetConnections.h"
#include "runtime/api/natives/LegacyScriptValues.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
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

constexpr uint8_t kSharedObjectKind = 19;
constexpr uint16_t kServerPersistent = 2;

enum Method : int32_t {
    kConnect = 0,
    kSend = 1,
    kClose = 3,
    kGetSize = 4,
    kSetFps = 5,
    kClear = 6,
    kFindRemote = 203,
    kCreateRemote = 205,
};

std::vector<LegacySharedObjects*>& liveServices()
{
    static std::vector<LegacySharedObjects*> services;
    return services;
}

ScriptAtom argAt(const NativeCallInfo* info, int32_t i) { return i < info->argc ? info->args[i] : ScriptAtom(); }

bool isString(ScriptAtom value) { return value.unboxed().kind() == ScriptAtom::kString; }

bool isBoolean(ScriptAtom value)
{
    const uintptr_t bits = value.unboxed().bits();
    return bits == ScriptAtom::kTrue || bits == ScriptAtom::kFalse;
}

std::string textOf(ClassicPlayer& classic, ScriptAtom value) { return takeText(scriptAtomToCString(classic, value)); }

ScriptObject* newDataObject(ClassicPlayer& classic)
{
    ScriptObject* data = ScriptObject::newScriptObject(classic, 0);
    setObjectClassByName(classic, data, "Object", false);
    data->setKind(ScriptObject::kSharedObjectData);
    return data;
}

} // namespace

// One remote object of the older model: the script object, its data object, the server URI and the
// connection side; the server's events come back through the client operations.
class LegacySharedObjects::Record final : public RemoteSharedObject::Client {
public:
    Record(LegacySharedObjects& owner, ScriptObject* object, std::string name, std::string uri, uint16_t flags)
        : m_owner(owner)
        , m_object(object)
        , m_uri(std::move(uri))
    {
        remote = std::make_unique<RemoteSharedObject>(std::move(name), flags, this, false);
        remote->olderModel = true;
        remote->updateInterval = owner.framePeriod();
        // A batch sends each property as the data object holds it when the batch goes.
        remote->currentValue = [this](const std::string& property) -> std::optional<mvmplus::EncodedValue> {
            ClassicPlayer& classic = m_owner.m_classic;
            MemberSlot* slot = m_data ? m_data->findMember(classic.classic().intern(property.c_str())) : nullptr;
            if (!slot)
                return std::nullopt;
            ScriptObject* function = objectOf(slot->value.unboxed());
            if (function && function->isCallable())
                return mvmplus::EncodedValue();
            return legacyEncodeValue(classic, m_object, slot->value);
        };
        setData(newDataObject(owner.m_classic));
    }

    ScriptObject* object() const { return m_object; }
    ScriptObject* data() const { return m_data; }
    const std::string& uri() const { return m_uri; }
    bool serverPersistent() const { return remote->flags & kServerPersistent; }

    // A new data object, the object's read-only "data".
    void setData(ScriptObject* data)
    {
        m_data = data;
        if (MemberSlot* slot = m_object->findMemberByName("data"))
            slot->value.assign(objectAtom(data));
        else
            SetMemberByName(m_object, "data", objectAtom(data), kDontEnum | kDontDelete | kReadOnly);
    }
    // A member of the data object is about to change: it is pending (read again when a batch goes).
    void markChanged(const std::string& property)
    {
        std::optional<mvmplus::EncodedValue> value = remote->currentValue(property);
        remote->set(property, value && !value->empty() ? *value : mvmplus::EncodedValue { 6 });
    }
    void close()
    {
        if (remote->inCallback) {
            remote->closeRequested = true;
            return;
        }
        remote->close(m_owner.now());
    }

    void sync(const std::vector<RemoteSharedObject::Change>& changes) override
    {
        ClassicPlayer& classic = m_owner.m_classic;
        ClassicPlayer::ContextScope scope(classic, legacyContextOf(classic, m_object));
        ScriptObject* list = ScriptObject::newScriptArray(classic, uint32_t(changes.size()));
        ScriptAtom listValue;
        listValue.setObjectRetained(list, classic);
        for (const RemoteSharedObject::Change& change : changes) {
            applyToData(change);
            ScriptObject* entry = ScriptObject::newScriptObject(classic, 0);
            setObjectClassByName(classic, entry, "Object", false);
            SetMemberByName(entry, "code", stringAtom(classic, change.code.c_str()), 0);
            if (change.code != "clear")
                SetMemberByName(entry, "name", stringAtom(classic, change.name.c_str()), 0);
            if (change.oldValue) {
                ScriptAtom old = legacyDecodeValue(classic, m_object, *change.oldValue);
                SetMemberByName(entry, "oldValue", old, 0);
                old.release();
            }
            list->appendElement(objectAtom(entry), 0);
        }
        std::vector<ScriptAtom> values { listValue };
        if (legacyHasMethod(classic, m_object, "onSync"))
            legacyCallWith(classic, m_object, "onSync", values).release();
        listValue.release();
    }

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

    std::unique_ptr<RemoteSharedObject> remote;

private:
    // The data object takes what the server's event changed (no change report: it is not local).
    void applyToData(const RemoteSharedObject::Change& change)
    {
        ClassicPlayer& classic = m_owner.m_classic;
        if (change.code == "clear") {
            setData(newDataObject(classic));
            return;
        }
        const auto& values = remote->data();
        auto found = values.find(change.name);
        StringRep16* name = classic.classic().intern(change.name.c_str());
        if (change.code == "change" || change.code == "reject") {
            if (found == values.end())
                return;
            ScriptAtom value = legacyDecodeValue(classic, m_object, found->second);
            SetMember(m_data, name, value, 0);
            value.release();
        } else if (change.code == "delete" || (change.code == "success" && found == values.end())) {
            m_data->deleteMember(name);
        }
    }

    LegacySharedObjects& m_owner;
    ScriptObject* m_object;
    ScriptObject* m_data = nullptr;
    std::string m_uri;
};

namespace {

void releaseRecord(ScriptObject*, void* nativeData)
{
    auto* record = static_cast<LegacySharedObjects::Record*>(nativeData);
    for (LegacySharedObjects* service : liveServices())
        service->forgetRecord(record);
    delete record;
}

} // namespace

LegacySharedObjects::LegacySharedObjects(CorePlayer& player, ClassicPlayer& classic, LegacyNetConnections& connections)
    : m_player(player)
    , m_classic(classic)
    , m_connections(connections)
{
    liveServices().push_back(this);
    m_classic.classic().sharedObjectReport = &LegacySharedObjects::reportChange;
}

LegacySharedObjects::~LegacySharedObjects()
{
    auto& services = liveServices();
    services.erase(std::remove(services.begin(), services.end(), this), services.end());
    // The objects that still live forget their records, which go now (and leave their connections).
    for (Record* record : m_records) {
        record->object()->setNativeData(nullptr);
        record->object()->setNativeDataRelease(nullptr);
        delete record;
    }
    m_records.clear();
}

void LegacySharedObjects::forgetRecord(Record* record)
{
    m_records.erase(std::remove(m_records.begin(), m_records.end(), record), m_records.end());
}

void LegacySharedObjects::reportChange(ScriptObject* object, StringRep16* name)
{
    if (!object || !name || object->kind() != ScriptObject::kSharedObjectData)
        return;
    for (LegacySharedObjects* service : liveServices()) {
        for (Record* record : service->m_records) {
            if (record->data() == object)
                record->markChanged(name->utf8());
        }
    }
}

double LegacySharedObjects::now() const { return double(m_player.getTimerMillis()); }

double LegacySharedObjects::framePeriod() const
{
    PlayerMovie* movie = m_player.rootMovie();
    const double period = movie ? movie->framePeriod() : 0;
    return period > 0 ? period : CorePlayer::kMinFramePeriodMs;
}

void LegacySharedObjects::reportFailure()
{
    ScriptObject* info = ScriptObject::newScriptObject(m_classic, 0);
    setObjectClassByName(m_classic, info, "Object", false);
    SetMemberByName(info, "code", stringAtom(m_classic, "SharedObject.Failed"), 0);
    SetMemberByName(info, "level", stringAtom(m_classic, "error"), 0);
    SetMemberByName(info, "description", stringAtom(m_classic, "Could not create shared object."), 0);
    callSystemOnStatus(m_classic, info);
}

// The key of a remote object: its name without one leading '/', its server URI without the query
// completed against the calling movie's URL (nothing when it is not one).
std::optional<std::pair<std::string, std::string>> LegacySharedObjects::keyOf(ScriptAtom name, ScriptAtom uri)
{
    if (!isString(name) || !isString(uri))
        return std::nullopt;
    std::string text = textOf(m_classic, name);
    if (!text.empty() && text[0] == '/')
        text.erase(0, 1);
    std::string address = textOf(m_classic, uri);
    address = address.substr(0, address.find('?'));
    SecurityContext* context = m_classic.currentSecurityContext();
    const char* governing = context ? context->getFinalUrl() : nullptr;
    if (text.empty() || !mvmplus::normalizeUrl(address, governing ? governing : ""))
        return std::nullopt;
    return std::make_pair(text, address);
}

void LegacySharedObjects::find(NativeCallInfo* info)
{
    // (name, remote URI, persistence, secure): the live object of the same name, URI and server
    // persistence, else null.
    info->result.assignNull();
    if (m_player.networkingMode() == 2)
        return;
    auto key = keyOf(argAt(info, 0), argAt(info, 1));
    ScriptAtom persistence = argAt(info, 2);
    if (!key || !isBoolean(persistence))
        return;
    const bool serverPersistent = persistence.unboxed().bits() == ScriptAtom::kTrue;
    for (Record* record : m_records) {
        if (record->remote->name == key->first && record->uri() == key->second
            && record->serverPersistent() == serverPersistent) {
            info->result.assign(objectAtom(record->object()));
            return;
        }
    }
}

void LegacySharedObjects::create(NativeCallInfo* info)
{
    // (not used, name, remote URI, persistence, secure) on the new object.
    info->result.assignBoolean(false);
    ScriptObject* self = objectOf(info->thisAtom.unboxed());
    if (!self || info->argc < 3)
        return;
    if (m_player.networkingMode() == 2) {
        reportFailure();
        return;
    }
    auto key = keyOf(argAt(info, 1), argAt(info, 2));
    ScriptAtom persistence = argAt(info, 3);
    // A String persistence (a local copy) is not kept by the older model here.
    if (!key || !isBoolean(persistence) || self->auxData().nativeData) {
        reportFailure();
        return;
    }
    const bool serverPersistent = persistence.unboxed().bits() == ScriptAtom::kTrue;
    auto* record = new Record(*this, self, key->first, key->second, serverPersistent ? kServerPersistent : 0);
    self->setKind(kSharedObjectKind);
    self->setNativeData(record);
    self->setNativeDataRelease(&releaseRecord);
    m_records.push_back(record);
    info->result.assignBoolean(true);
}

void LegacySharedObjects::coerceArguments(NativeCallInfo* info)
{
    // In place, as the method table reads them: a name or parameter text, and the update rate.
    const int32_t method = info->methodIndex;
    const int32_t text = method == kFindRemote ? 0 : (method == kConnect || method == kCreateRemote) ? 1 : -1;
    if (text >= 0 && text < info->argc && (method != kConnect || info->argc >= 2) && !isString(info->args[text])) {
        ScriptAtom converted = stringAtom(m_classic, textOf(m_classic, info->args[text]).c_str());
        info->args[text].assign(converted);
        converted.release();
    }
    if (method == kSetFps && info->argc >= 1)
        info->args[0].assignNumber(m_classic, scriptAtomToNumber(m_classic, info->args[0]));
}

void LegacySharedObjects::routine(NativeCallInfo* info)
{
    coerceArguments(info);
    const int32_t method = info->methodIndex;
    if (method == kFindRemote) {
        find(info);
        return;
    }
    if (method == kCreateRemote) {
        create(info);
        return;
    }
    ScriptObject* self = objectOf(info->thisAtom.unboxed());
    auto* record
        = self && self->kind() == kSharedObjectKind ? static_cast<Record*>(self->auxData().nativeData) : nullptr;
    if (!record || std::find(m_records.begin(), m_records.end(), record) == m_records.end())
        return;
    RemoteSharedObject& remote = *record->remote;
    switch (method) {
    case kConnect: {
        // (connection, parameters): the use message goes once the URIs agree.
        info->result.assignBoolean(false);
        ScriptObject* connection = objectOf(argAt(info, 0).unboxed());
        mvmplus::NetConnectionCore* core = connection ? m_connections.coreOf(connection) : nullptr;
        if (!core || core->isLocal() || core->isRemoting)
            return;
        // A connect made while the object was connected starts again.
        bool wasInCallback = std::exchange(remote.inCallback, false);
        if (remote.connected)
            remote.close(now());
        remote.inCallback = wasInCallback;
        SecurityContext* context = legacyContextOf(m_classic, self);
        const char* governing = context ? context->getFinalUrl() : nullptr;
        if (!remote.checkUri(record->uri(), core->url(), governing ? governing : ""))
            return;
        std::optional<std::string> parameters;
        if (info->argc > 1)
            parameters = textOf(m_classic, argAt(info, 1));
        remote.setAmf3Messages(false);
        remote.connect(*core, parameters, now());
        info->result.assignBoolean(true);
        return;
    }
    case kSend: {
        if (info->argc < 1)
            return;
        std::vector<mvmplus::EncodedValue> values;
        for (int32_t i = 1; i < info->argc; ++i)
            values.push_back(legacyEncodeValue(m_classic, self, info->args[i]));
        remote.send(textOf(m_classic, info->args[0]), values, now());
        return;
    }
    case kClose:
        record->close();
        return;
    case kGetSize: {
        // The size of the object's file image: its name and header word, then the data object's
        // entries (0 when none would be written).
        mvmplus::Amf0Codec writer(self->gc(), m_classic, false);
        mvmplus::SharedObjectSections sections;
        sections.object = self;
        double size = 0;
        if (writer.writeSharedObjectData(sections, true) && !writer.buffer().error()) {
            const uint8_t* bytes = writer.buffer().data();
            SharedObjectBytes data(bytes, bytes + writer.buffer().length());
            size = double(buildSharedObjectFile(remote.name, remote.headerWord, data, std::string()).size());
        }
        info->result.assignNumber(m_classic, size);
        return;
    }
    case kSetFps:
        remote.setFps(info->argc > 0 ? scriptAtomToNumber(m_classic, info->args[0]) : 0, framePeriod(), now());
        return;
    case kClear:
        record->close();
        record->setData(newDataObject(m_classic));
        remote.version = 0;
        return;
    default:
        return;
    }
}

void LegacySharedObjects::service()
{
    // Handlers run by one object's step may close or drop any object.
    const std::vector<Record*> records = m_records;
    for (Record* record : records) {
        if (std::find(m_records.begin(), m_records.end(), record) == m_records.end())
            continue;
        RemoteSharedObject& remote = *record->remote;
        if (remote.closeRequested) {
            remote.closeRequested = false;
            remote.close(now());
            continue;
        }
        remote.sendChanges(false, now());
    }
}

} // namespace tapestry
