#include "runtime/rtmp/RemoteSharedObject.h"

#include "runtime/rtmp/ConnectionUrl.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/NetConnectionCore.h"

#include <array>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <utility>

namespace tapestry {

namespace SO = SharedObjectMessage;

namespace {

constexpr uint8_t kAmf0Null = 5;
constexpr uint8_t kAmf0Undefined = 6;
constexpr uint8_t kAmf3Undefined = 0;
constexpr uint8_t kAmf3Null = 1;

} // namespace

// What one received message gathers while its events are applied.
struct RemoteSharedObject::Batch {
    std::vector<Change> changes;
    bool callbackDue = false;
    bool acknowledged = false;
};

RemoteSharedObject::RemoteSharedObject(std::string objectName, uint16_t objectFlags, Client* client, bool amf3Messages)
    : name(std::move(objectName))
    , flags(objectFlags)
    , m_client(client)
    , m_amf3Messages(amf3Messages)
{
}

RemoteSharedObject::~RemoteSharedObject()
{
    if (m_connection)
        m_connection->unregisterSharedObject(this);
}

bool RemoteSharedObject::marksRemoval(const mvmplus::EncodedValue& value)
{
    if (value.size() >= 2 && value[0] == SO::kAmf3ValueMarker)
        return value[1] == kAmf3Undefined || value[1] == kAmf3Null;
    return value.empty() || value[0] == kAmf0Null || value[0] == kAmf0Undefined;
}

bool RemoteSharedObject::isReservedHandler(const std::string& handler)
{
    static constexpr std::array<const char*, 11> kReserved = { "connect", "send", "flush", "close", "getSize", "setFps",
        "onSync", "onStatus", "data", "deleteAll", "getDiskUsage" };
    for (const char* reserved : kReserved) {
        if (handler.size() == std::strlen(reserved) && strncasecmp(handler.c_str(), reserved, handler.size()) == 0)
            return true;
    }
    return false;
}

SO::Writer RemoteSharedObject::startMessage(const std::string& nameInHeader) const
{
    return SO::Writer({ nameInHeader, version, flags, headerWord }, m_amf3Messages);
}

void RemoteSharedObject::transmit(const SO::Writer& writer, double now)
{
    if (!m_sender)
        return;
    MediaMessage* message = writer.toMessage(now > 0 ? uint32_t(std::fmod(now, 4294967296.0)) : 0);
    m_sender(message);
    message->release();
}

bool RemoteSharedObject::checkUri(
    const std::string& objectUri, const std::string& connectionUri, const std::string& governingUrl)
{
    if (objectUri.empty())
        return true;
    std::string object = objectUri;
    std::string connection = connectionUri.substr(0, connectionUri.find('?'));
    mvmplus::normalizeUrl(object, governingUrl);
    mvmplus::normalizeUrl(connection, governingUrl);
    if (object.size() == connection.size() && strncasecmp(object.c_str(), connection.c_str(), object.size()) == 0)
        return true;
    inCallbackDo([&] { m_client->status("SharedObject.UriMismatch", "error"); });
    return false;
}

void RemoteSharedObject::connect(Sender sender, const std::optional<std::string>& parameters, double now)
{
    m_sender = std::move(sender);
    SO::Writer writer = startMessage(parameters ? name + "?" + *parameters : name);
    writer.emptyEvent(SO::kUse);
    transmit(writer, now);
    connected = true;
    awaitingAcknowledgement = true;
    waitingForConnection = true;
}

void RemoteSharedObject::connect(
    mvmplus::NetConnectionCore& core, const std::optional<std::string>& parameters, double now)
{
    if (m_connection && m_connection != &core)
        m_connection->unregisterSharedObject(this);
    m_connection = &core;
    core.registerSharedObject(this);
    connect(core.sharedObjectSender(), parameters, now);
}

void RemoteSharedObject::disconnect()
{
    if (mvmplus::NetConnectionCore* core = std::exchange(m_connection, nullptr))
        core->unregisterSharedObject(this);
    m_sender = nullptr;
    connected = false;
    if (!olderModel)
        return;
    for (auto& [property, state] : m_pending) {
        if (state & kSent) {
            state = kChanged;
            changesPending = true;
        }
    }
}

void RemoteSharedObject::close(double now)
{
    if (inCallback) {
        closeRequested = true;
        return;
    }
    sendChanges(true, now);
    if (!connected)
        return;
    SO::Writer writer = startMessage(name);
    writer.emptyEvent(SO::kRelease);
    transmit(writer, now);
    disconnect();
}

void RemoteSharedObject::set(const std::string& property, mvmplus::EncodedValue value)
{
    m_data[property] = std::move(value);
    uint8_t& state = m_pending[property];
    state |= kChanged;
    changesPending = true;
}

void RemoteSharedObject::send(
    const std::string& handler, const std::vector<mvmplus::EncodedValue>& arguments, double now)
{
    if (!connected || closeRequested)
        return;
    SO::Writer writer = startMessage(name);
    writer.beginEvent(SO::kSendMessage);
    mvmplus::EncodedValue handlerValue;
    mvmplus::writeAmf0String(handlerValue, handler);
    writer.writeBytes(handlerValue);
    for (const auto& argument : arguments)
        writer.writeBytes(argument);
    writer.endEvent();
    transmit(writer, now);
}

void RemoteSharedObject::sendChanges(bool forced, double now)
{
    if (!changesPending || !connected || awaitingAcknowledgement)
        return;
    if (!forced) {
        if (updateInterval == kNever || lastSendTime + updateInterval > now)
            return;
        lastSendTime = now;
    }
    SO::Writer writer = startMessage(name);
    for (auto& [property, state] : m_pending) {
        if (olderModel && (state & kSent))
            continue;
        if (currentValue) {
            std::optional<mvmplus::EncodedValue> value = currentValue(property);
            if (value && value->empty())
                continue;
            if (value)
                m_data[property] = std::move(*value);
            else
                m_data.erase(property);
        }
        state = kSent;
        auto found = m_data.find(property);
        if (found == m_data.end() || marksRemoval(found->second)) {
            writer.beginEvent(SO::kRequestRemove);
            writer.writeName(property);
        } else {
            writer.beginEvent(SO::kRequestChange);
            writer.writeName(property);
            writer.writeBytes(found->second);
        }
        writer.endEvent();
    }
    changesPending = false;
    if (!writer.hasEvents())
        return;
    transmit(writer, now);
    awaitingAcknowledgement = true;
}

void RemoteSharedObject::setFps(double fps, double framePeriodMs, double now)
{
    if (fps < 0)
        updateInterval = framePeriodMs;
    else if (fps == 0)
        updateInterval = kNever;
    else
        updateInterval = 1000.0 / fps;
    sendChanges(true, now);
}

void RemoteSharedObject::receive(const uint8_t* body, size_t length, uint8_t messageType, uint32_t objectEncoding)
{
    SO::Reader reader(body, length, messageType);
    if (reader.error())
        return;
    version = reader.header().version;
    headerWord = reader.header().headerWord;
    bool amf3Values = SO::hasAmf3Marker(messageType) && objectEncoding >= 3;
    Batch batch;
    uint8_t type = 0;
    const uint8_t* data = nullptr;
    uint32_t eventLength = 0;
    while (reader.nextEvent(type, data, eventLength)) {
        if (waitingForConnection && type != SO::kUseSuccess)
            continue;
        applyEvent(type, data, eventLength, amf3Values, batch);
    }
    if (!batch.changes.empty() || batch.callbackDue) {
        inCallbackDo([&] { m_client->sync(batch.changes); });
        if (flags & 1)
            dirty = true;
    }
    if (batch.acknowledged)
        awaitingAcknowledgement = false;
}

void RemoteSharedObject::applyChange(SO::EventData& data, bool amf3Values, Batch& batch)
{
    std::string property = data.readName();
    mvmplus::EncodedValue value = data.rest();
    std::vector<mvmplus::EncodedValue> check;
    bool amf3 = !value.empty() && value[0] == SO::kAmf3ValueMarker;
    if (data.error() || (amf3 && !amf3Values)
        || (!amf3 && !mvmplus::splitAmf0Values(value.data(), value.size(), check, 1)))
        return;
    auto found = m_data.find(property);
    if (found != m_data.end()) {
        auto state = m_pending.find(property);
        bool ours = state != m_pending.end() && state->second != 0;
        if (ours && (state->second & kSent))
            batch.acknowledged = true;
        if (state != m_pending.end())
            m_pending.erase(state);
        batch.changes.push_back({ ours ? "reject" : "change", property, found->second });
        found->second = std::move(value);
    } else {
        batch.changes.push_back({ "change", property, std::nullopt });
        m_data.emplace(property, std::move(value));
    }
    dirty = true;
}

void RemoteSharedObject::applySuccess(SO::EventData& data, Batch& batch)
{
    dirty = true;
    batch.acknowledged = true;
    batch.callbackDue = true;
    while (!data.atEnd()) {
        std::string property = data.readName();
        if (data.error())
            break;
        auto state = m_pending.find(property);
        if (state == m_pending.end())
            continue;
        if (state->second == kSent) {
            batch.changes.push_back({ "success", property, std::nullopt });
            auto found = m_data.find(property);
            if (found != m_data.end() && marksRemoval(found->second))
                m_data.erase(found);
            m_pending.erase(state);
        } else if (state->second == kChangedWhileSent) {
            state->second = kChanged;
            changesPending = true;
        }
    }
}

void RemoteSharedObject::applyEvent(uint8_t type, const uint8_t* bytes, uint32_t length, bool amf3Values, Batch& batch)
{
    SO::EventData data(bytes, length);
    switch (type) {
    case SO::kChange:
        applyChange(data, amf3Values, batch);
        return;
    case SO::kSuccess:
        applySuccess(data, batch);
        return;
    case SO::kSendMessage: {
        std::vector<mvmplus::EncodedValue> values;
        mvmplus::splitAmf0Values(bytes, length, values, kMaxCallValues);
        if (values.empty())
            return;
        std::optional<std::string> handler = mvmplus::amf0String(values[0]);
        if (!handler || isReservedHandler(*handler))
            return;
        values.erase(values.begin());
        inCallbackDo([&] { m_client->call(*handler, values); });
        return;
    }
    case SO::kStatus: {
        std::string code = data.readName();
        std::string level = data.readName();
        inCallbackDo([&] { m_client->status(code, level); });
        batch.acknowledged = true;
        return;
    }
    case SO::kClear:
        m_data.clear();
        batch.changes.push_back({ "clear", {}, std::nullopt });
        dirty = true;
        batch.acknowledged = true;
        batch.callbackDue = true;
        return;
    case SO::kRemove: {
        std::string property = data.readName();
        if (data.error())
            return;
        auto found = m_data.find(property);
        if (found != m_data.end()) {
            m_data.erase(found);
            batch.changes.push_back({ "delete", property, std::nullopt });
            auto state = m_pending.find(property);
            if (state != m_pending.end()) {
                if (state->second & kSent)
                    batch.acknowledged = true;
                m_pending.erase(state);
            }
        }
        dirty = true;
        return;
    }
    case SO::kUseSuccess:
        waitingForConnection = false;
        batch.acknowledged = true;
        batch.callbackDue = true;
        return;
    default:
        return;
    }
}

} // namespace tapestry
