/*
 * Lets scripts write custom metrics and spans to the telemetry stream and answer commands of the
 * connected peer. The natives find the player's telemetry front through the class object and write
 * or register nothing without one. Handlers are kept in one ScriptTelemetryCommands, made at the
 * first registration and owned by the front; its runScriptCommand converts the arguments, calls
 * the handler and replies with the result or the error. Values cross through toAmfValue and
 * fromAmfValue with the player's content version, and they are converted before anything is
 * written, because a script getter may throw.
 */
#include "runtime/api/natives/TelemetryClass.h"

#include "generated/api/ApiLibrary/Telemetry.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/TelemetryValues.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/telemetry/PlayerTelemetry.h"
#include "runtime/telemetry/TelemetryRecords.h"
#include "runtime/telemetry/TelemetrySampler.h"
#include "runtime/telemetry/TelemetryTransport.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tapestry {

namespace {

using mvmplus::Atom;

// The handlers scripts registered for the peer's commands, with the security origin of the code
// that registered each (compared by identity, never read). A root of the player's collector.
class ScriptTelemetryCommands final : public TelemetryScriptCommands, public tbgc::GCRoot {
public:
    ScriptTelemetryCommands(tbgc::GC* gc, CorePlayer* player)
        : GCRoot(gc, Exact {})
        , m_player(player)
    {
    }
    ~ScriptTelemetryCommands() override
    {
        // At the collector's final teardown the handlers may be gone already.
        if (gc()->isDestroyingAllObjects()) {
            // Each member drops its pointer here, so destroying the map afterwards does not reach
            // for an object that no longer exists.
            for (auto& [name, entry] : m_entries)
                entry.handler->forget();
        }
    }
    bool gcTrace(tbgc::GC* gc) override
    {
        // Marking keeps a registered function alive after the script has dropped its own
        // references to it. Another collected object added to Entry would have to be marked here
        // too.
        for (auto& [name, entry] : m_entries)
            gc->markObject(entry.handler->get());
        return false;
    }

    bool contains(const std::string& name) const { return m_entries.count(name) != 0; }
    void add(const std::string& name, mvmplus::BaseObject* handler, const SecurityOrigin* origin)
    {
        // The brackets find or make the entry, so adding a known name would replace its handler
        // and origin. Telemetry_static_registerCommandHandler asks contains first and does not let
        // it come to that.
        Entry& entry = m_entries[name];
        entry.handler = std::make_unique<tbgc::GCMember<mvmplus::BaseObject>>(handler);
        entry.origin = origin;
    }
    // Null when the name has no handler.
    const SecurityOrigin* const* originOf(const std::string& name) const
    {
        // The address of the stored origin is returned, so a handler registered with a null origin
        // can be told from a name without a handler. The pointer leads into the map's entry and is
        // good until remove erases it.
        auto found = m_entries.find(name);
        return found == m_entries.end() ? nullptr : &found->second.origin;
    }
    void remove(const std::string& name) { m_entries.erase(name); }

    bool runScriptCommand(TelemetryCommandContext& context) override;

private:
    struct Entry {
        std::unique_ptr<tbgc::GCMember<mvmplus::BaseObject>> handler;
        const SecurityOrigin* origin = nullptr;
    };

    CorePlayer* m_player;
    std::map<std::string, Entry> m_entries;
};

// The reply of a handler that threw: an Error's errorID and message, else -1 "Unknown error".
void replyThrown(PlayerToplevel* toplevel, TelemetryCommandContext& context, Atom thrown)
{
    mvmplus::ClassClosure* errors = toplevel->builtinClass(mvmplus::kClassError);
    // A script may throw a value that is not an Error, such as throw 5; it has no errorID to read.
    // The caller must have checked that context.reply is set.
    if (!mvmplus::atomIsObject(thrown) || !errors->isInstance(thrown)) {
        context.reply->replyError(context, -1, "Unknown error");
        return;
    }
    int32_t code = mvmplus::atomToInt32(toplevel->getPublicProperty(thrown, "errorID"));
    std::string message
        = mvmplus::utf8Text(mvmplus::atomToString(toplevel->core(), toplevel->getPublicProperty(thrown, "message")));
    context.reply->replyError(context, code, message.c_str());
}

bool ScriptTelemetryCommands::runScriptCommand(TelemetryCommandContext& context)
{
    // False means that no handler was found here; once one is found the result is true, whether it
    // returned or threw. The handler is copied out of the entry and found is not used after the
    // call, because the handler may unregister itself and so erase the entry.
    auto found = m_entries.find(context.request->method());
    mvmplus::BaseObject* handler = found == m_entries.end() ? nullptr : found->second.handler->get();
    PlayerToplevel* toplevel = handler ? PlayerToplevel::of(handler) : nullptr;
    if (!toplevel)
        return false;
    int32_t version = m_player->getContentVersion();
    mvmplus::MvmCore* core = toplevel->core();
    mvmplus::ExceptionFrame frame(core);
    try {
        // Stays null when the request has no parameters or when they do not convert to an array.
        Atom arguments = mvmplus::nullObjectAtom;
        if (AmfArray* params = context.request->params()) {
            // The arguments are made as the handler's own code would make them (no script runs
            // while the stream's commands are processed).
            std::optional<mvmplus::MethodFrame> code;
            // The frame is left out when the handler has no method environment. It ends with this
            // block, before the handler is called.
            if (mvmplus::MethodEnv* env = handler->functionMethodEnv())
                code.emplace(core, env);
            Atom converted = fromAmfValue(toplevel, AmfValue::object(params), version);
            if (mvmplus::ArrayObject::asArray(converted))
                arguments = converted;
        }
        // Slot 0 is the receiver, here undefined, and the count given to call leaves it out: the
        // handler gets one argument, the array or null.
        Atom argv[2] = { mvmplus::undefinedAtom, arguments };
        Atom result = handler->call(1, argv);
        // A getter of the result may throw too: it is answered as the handler's error, before
        // anything reaches the stream.
        AmfValue reply = toAmfValue(toplevel, result, version);
        frame.endTryFrame();
        // When no reply is wanted the handler has still run and its result has been converted; the
        // outcome is then dropped.
        if (context.reply)
            context.reply->replyResult(context, TelemetryPayload::ofValue(&reply));
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        // Without a current exception the reply is made from undefined, which replyThrown answers
        // with -1.
        mvmplus::Exception* exception = core->currentException();
        if (context.reply)
            replyThrown(toplevel, context, exception ? exception->atom() : mvmplus::undefinedAtom);
    }
    return true;
}

// Null at the first missing link: no player toplevel, no player core or no player.
CorePlayer* playerOf(mvmplus::BaseObject* object)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(object);
    PlayerMvmCore* core = toplevel ? toplevel->playerCore() : nullptr;
    return core ? core->player() : nullptr;
}

PlayerTelemetry* frontOf(mvmplus::BaseObject* object)
{
    CorePlayer* player = playerOf(object);
    return player ? player->playerTelemetry() : nullptr;
}

// The front that takes custom metrics now, else null; a reserved or null name is ArgumentError 2004.
PlayerTelemetry* metricFront(TelemetryClass* self, mvmplus::String* metric, std::string& name)
{
    PlayerTelemetry* front = frontOf(self);
    // Asked before the name is examined, so a bad name passes unnoticed while no custom metrics
    // are taken and throws once they are.
    if (!front || !front->telemetry().isStreaming() || !front->customMetricsStarted())
        return nullptr;
    name = metric ? mvmplus::utf8Text(metric) : std::string();
    // An empty name is accepted and a leading dot is not: "load" passes, ".load" throws.
    if (!metric || (!name.empty() && name[0] == '.'))
        self->toplevel()->throwArgumentError(mvmplus::kErrorInvalidParameter);
    return front;
}

} // namespace

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::PlayerTelemetry;
using tapestry::TelemetryClass;

double Telemetry_static_spanMarker_get(TelemetryClass* self)
{
    PlayerTelemetry* front = tapestry::frontOf(self);
    if (!front || !front->telemetry().isStreaming())
        return 0;
    // A double holds whole microseconds exactly up to 2 to the power 53, so a script can keep the
    // marker and hand it back to sendSpanMetric.
    return static_cast<double>(front->telemetry().elapsedMicros());
}

bool Telemetry_static_connected_get(TelemetryClass* self)
{
    PlayerTelemetry* front = tapestry::frontOf(self);
    tapestry::TelemetryTransport* transport = front ? front->telemetry().transport() : nullptr;
    return transport && transport->isConnected();
}

void Telemetry_static_sendMetric(TelemetryClass* self, String* metric, Atom value)
{
    std::string name;
    PlayerTelemetry* front = tapestry::metricFront(self, metric, name);
    if (!front)
        return;
    tapestry::PlayerToplevel* toplevel = tapestry::PlayerToplevel::of(self);
    // Converted first: a getter's error reaches the caller with nothing written.
    tapestry::AmfValue converted = tapestry::toAmfValue(toplevel, value, tapestry::playerOf(self)->getContentVersion());
    // The time goes directly before the value it belongs to. With the conversion done, no getter
    // can throw between the two writes and leave a time without its value.
    front->telemetry().writeTime(".tlm.custom.metric.time");
    front->telemetry().writeValueVariant(name.c_str(), converted, true);
}

void Telemetry_static_sendSpanMetric(TelemetryClass* self, String* metric, double startSpanMarker, Atom value)
{
    std::string name;
    PlayerTelemetry* front = tapestry::metricFront(self, metric, name);
    if (!front)
        return;
    // Casting a double outside the range of uint64_t is undefined in C++, so the marker is bounded
    // first; the upper constant is 2 to the power 64. NaN fails the comparisons. So -5, NaN and
    // 1e30 give 0, and 1500.9 gives 1500.
    uint64_t start
        = startSpanMarker > 0 && startSpanMarker < 18446744073709551616.0 ? static_cast<uint64_t>(startSpanMarker) : 0;
    // A missing value makes a plain span. With a value, the conversion again comes first, so a
    // getter's error leaves no span behind.
    if (atomIsUndefined(value) || atomIsNull(value)) {
        front->telemetry().writeSpan(name.c_str(), start, false, true);
    } else {
        tapestry::AmfValue converted = tapestry::toAmfValue(
            tapestry::PlayerToplevel::of(self), value, tapestry::playerOf(self)->getContentVersion());
        front->telemetry().writeSpanValue(name.c_str(), start, converted, false, true);
    }
    // The call depth follows the span in both cases above, provided the front has a sampler.
    if (tapestry::TelemetrySampler* sampler = front->sampler())
        front->telemetry().writeValue(".sampler.calldepth", sampler->callDepth());
}

bool Telemetry_static_registerCommandHandler(TelemetryClass* self, String* commandName, FunctionObject* handler)
{
    PlayerTelemetry* front = tapestry::frontOf(self);
    // Comes before the check of the name, so without a handler or a front even a reserved name
    // gives false and no error.
    if (!handler || !front)
        return false;
    std::string name = commandName ? mvmplus::utf8Text(commandName) : std::string();
    if (!commandName || (!name.empty() && name[0] == '.'))
        self->toplevel()->throwArgumentError(kErrorInvalidParameter);
    // The cast relies on the front holding no other kind of script commands than the one set
    // below.
    auto* commands = static_cast<tapestry::ScriptTelemetryCommands*>(front->scriptCommands());
    // A name keeps its first handler: a second registration gives false until the first is
    // removed, even for the same origin.
    if (commands && commands->contains(name))
        return false;
    tapestry::SecurityContext* context = tapestry::PlayerToplevel::of(self)->currentSecurityContext();
    if (!commands) {
        auto made = std::make_unique<tapestry::ScriptTelemetryCommands>(self->core()->gc(), tapestry::playerOf(self));
        // The raw pointer is taken before the ownership moves to the front; the object itself
        // stays where it is, so the pointer remains good.
        commands = made.get();
        front->setScriptCommands(std::move(made));
    }
    // Stored before the name is made known to the front, so a command arriving under that name
    // finds its handler.
    commands->add(name, handler, context->getOrigin(0));
    front->registerScriptCommand(name.c_str());
    return true;
}

bool Telemetry_static_unregisterCommandHandler(TelemetryClass* self, String* commandName)
{
    PlayerTelemetry* front = tapestry::frontOf(self);
    auto* commands = front ? static_cast<tapestry::ScriptTelemetryCommands*>(front->scriptCommands()) : nullptr;
    // Having nothing to remove counts as done: a null name, no handlers at all and an unknown name
    // give true. False is kept for a handler that another origin registered.
    if (!commandName || !commands)
        return true;
    std::string name = mvmplus::utf8Text(commandName);
    const tapestry::SecurityOrigin* const* owner = commands->originOf(name);
    if (!owner)
        return true;
    tapestry::SecurityContext* context = tapestry::PlayerToplevel::of(self)->currentSecurityContext();
    // The stored origin is read through owner before remove, which erases the entry owner points
    // into.
    if (context->getOrigin(0) != *owner)
        return false;
    commands->remove(name);
    front->unregisterScriptCommand(name.c_str());
    return true;
}

} // namespace mvmplus::api::native
