#pragma once

#include "generated/api/ApiLibrary/Slots/XMLSocket.h"
#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"

#include <cstdint>
#include <string_view>

namespace tapestry {

// The class object of lumen.net::XMLSocket: an ordinary class object.
class XMLSocketClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A lumen.net::XMLSocket: a dispatcher over a private Socket (its scripted half frames the messages
// and forwards the socket's events). The receiving side here turns each complete message into a
// "data" event: its text by the message's byte-order mark and the player's code-page setting.
class XMLSocketObject final : public EventDispatcherObject {
public:
    using EventDispatcherObject::EventDispatcherObject;

    static XMLSocketObject* fromAtom(mvmplus::Atom atom);

    // One message without its zero byte: a "data" DataEvent carrying its text (UTF-16 by a byte-order
    // mark, else the system code page with the player's code-page setting, else UTF-8 without a
    // leading UTF-8 mark), when the socket has a listener for "data" and the player accepts script
    // events (a listener's error is trapped).
    void deliverMessage(std::string_view bytes);

    mvmplus::api::XMLSocketInstanceSlots m_slots {};
};

} // namespace tapestry
