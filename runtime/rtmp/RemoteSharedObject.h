#pragma once

#include "runtime/rtmp/CommandValues.h"
#include "runtime/rtmp/SharedObjectMessage.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mvmplus {
class NetConnectionCore;
} // namespace mvmplus

namespace tapestry {

class MediaMessage;

// The connection side of a remote shared object, apart from either scripting model: its data as
// encoded values, the pending-change state of each property (1 changed, 2 sent and not acknowledged,
// 3 changed again while sent), the batches sent and their acknowledgements, and the events a server
// sends, turned into change lists, status reports and handler calls for the client. The values are
// AMF0 (or the AMF3 marker and an AMF3 value when the object sends AMF3 messages).
class RemoteSharedObject {
public:
    struct Change {
        std::string code;
        std::string name;
        std::optional<mvmplus::EncodedValue> oldValue;
    };

    // What the object's script side receives; every call is made with inCallback set.
    class Client {
    public:
        virtual ~Client() = default;
        virtual void sync(const std::vector<Change>& changes) = 0;
        virtual void status(const std::string& code, const std::string& level) = 0;
        virtual void call(const std::string& handler, const std::vector<mvmplus::EncodedValue>& arguments) = 0;
    };

    // Hands an outgoing message to the connection; the object releases its reference afterwards.
    using Sender = std::function<void(MediaMessage*)>;

    enum PendingState : uint8_t { kChanged = 1, kSent = 2, kChangedWhileSent = 3 };

    static constexpr double kNever = std::numeric_limits<double>::infinity();
    // Server handler calls read at most this many values.
    static constexpr size_t kMaxCallValues = 64;

    RemoteSharedObject(std::string name, uint16_t flags, Client* client, bool amf3Messages = false);
    // Leaves the connection it is registered with.
    ~RemoteSharedObject();
    RemoteSharedObject(const RemoteSharedObject&) = delete;
    RemoteSharedObject& operator=(const RemoteSharedObject&) = delete;

    // The URI check before connect: the object's remote URI and the connection's URI without its
    // query, both completed against the governing URL, must be equal ignoring ASCII case (an object
    // without a remote URI always passes). A mismatch reports "SharedObject.UriMismatch" (level
    // "error") and answers false; the object stays disconnected.
    bool checkUri(const std::string& objectUri, const std::string& connectionUri, const std::string& governingUrl);
    // The use message (the name followed by '?' and the parameters, when given), then connected,
    // waiting for connection and awaiting acknowledgement.
    void connect(Sender sender, const std::optional<std::string>& parameters, double now);
    // The same through a connection core: the object registers with it (its messages are routed
    // here) and sends on its command channel.
    void connect(mvmplus::NetConnectionCore& core, const std::optional<std::string>& parameters, double now);
    // The core connected with, until disconnect.
    mvmplus::NetConnectionCore* connection() const { return m_connection; }
    // Messages from now on are AMF3 (type 16, with the marker) or AMF0 (type 19).
    void setAmf3Messages(bool amf3) { m_amf3Messages = amf3; }
    bool amf3Messages() const { return m_amf3Messages; }
    // When set, a batch asks it for each property's value as it is written (nothing: the property
    // is gone, which asks for its removal; an empty value: a function, which is not sent); the value
    // is kept as the object's data.
    std::function<std::optional<mvmplus::EncodedValue>(const std::string& name)> currentValue;
    // The connection closed: disconnected; the older model's unacknowledged properties become changed.
    void disconnect();
    // Pending changes are sent (forced); when connected, a release message, then disconnect. Inside a
    // callback only closeRequested is set.
    void close(double now);

    // A local property change; an undefined or null value asks the server to remove the property.
    void set(const std::string& name, mvmplus::EncodedValue value);
    // A handler call to the server (event 6): the handler name, then the arguments.
    void send(const std::string& handler, const std::vector<mvmplus::EncodedValue>& arguments, double now);
    // One batch of the pending changes, when none is awaiting acknowledgement (and, unless forced,
    // when the update interval has passed).
    void sendChanges(bool forced, double now);
    // Frames per second: negative restores the frame period, 0 stops automatic sending, v gives
    // 1000 / v ms; pending changes are then sent at once.
    void setFps(double fps, double framePeriodMs, double now);

    // A message for this object (its header already matched): version and header word taken, events
    // applied. AMF3 values are read only from types 15 and 16 and when the encoding is 3 or more.
    void receive(const uint8_t* body, size_t length, uint8_t messageType, uint32_t objectEncoding);

    const std::map<std::string, mvmplus::EncodedValue>& data() const { return m_data; }
    const std::map<std::string, uint8_t>& pending() const { return m_pending; }

    std::string name;
    uint16_t flags = 0;
    uint32_t version = 0;
    uint32_t headerWord = 0;
    double updateInterval = 0;
    double lastSendTime = 0;
    bool olderModel = false;
    bool connected = false;
    bool awaitingAcknowledgement = false;
    bool waitingForConnection = false;
    bool changesPending = false;
    bool inCallback = false;
    bool closeRequested = false;
    // Set when the data changed through the server (an object with a local copy writes it then).
    bool dirty = false;

    static bool marksRemoval(const mvmplus::EncodedValue& value);
    // Handler names a server may not call, ASCII case-insensitively.
    static bool isReservedHandler(const std::string& name);

private:
    SharedObjectMessage::Writer startMessage(const std::string& nameInHeader) const;
    void transmit(const SharedObjectMessage::Writer& writer, double now);
    struct Batch;
    void applyEvent(uint8_t type, const uint8_t* data, uint32_t length, bool amf3Values, Batch& batch);
    void applyChange(SharedObjectMessage::EventData& data, bool amf3Values, Batch& batch);
    void applySuccess(SharedObjectMessage::EventData& data, Batch& batch);
    // Runs a call of the client with inCallback set, restoring it afterwards.
    template <typename Call> void inCallbackDo(Call call)
    {
        bool wasInCallback = inCallback;
        inCallback = true;
        call();
        inCallback = wasInCallback;
    }

    Client* m_client;
    Sender m_sender;
    mvmplus::NetConnectionCore* m_connection = nullptr;
    bool m_amf3Messages;
    std::map<std::string, mvmplus::EncodedValue> m_data;
    std::map<std::string, uint8_t> m_pending;
};

} // namespace tapestry
