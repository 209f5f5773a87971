// The scripted halves of the network, status, data and web event classes: each constructor stores
// its arguments into the fields (or through the class's own setters), `clone` hands them to a new
// instance in constructor order, and `toString` prints the class's own list of properties.
// HTMLUncaughtScriptExceptionEvent derives its type and a one-time copy of the stack trace from the
// exception value.

#include "generated/api/ApiLibrary/DNSResolverEvent.h"
#include "generated/api/ApiLibrary/DatagramSocketDataEvent.h"
#include "generated/api/ApiLibrary/HTMLUncaughtScriptExceptionEvent.h"
#include "generated/api/ApiLibrary/Ids/DNSResolverEvent.h"
#include "generated/api/ApiLibrary/Ids/DatagramSocketDataEvent.h"
#include "generated/api/ApiLibrary/Ids/HTMLUncaughtScriptExceptionEvent.h"
#include "generated/api/ApiLibrary/Ids/LocationChangeEvent.h"
#include "generated/api/ApiLibrary/Ids/NetDataEvent.h"
#include "generated/api/ApiLibrary/Ids/NetFilterEvent.h"
#include "generated/api/ApiLibrary/Ids/NetMonitorEvent.h"
#include "generated/api/ApiLibrary/Ids/NetStatusEvent.h"
#include "generated/api/ApiLibrary/Ids/OutputProgressEvent.h"
#include "generated/api/ApiLibrary/Ids/ProgressEvent.h"
#include "generated/api/ApiLibrary/Ids/SQLEvent.h"
#include "generated/api/ApiLibrary/Ids/SQLUpdateEvent.h"
#include "generated/api/ApiLibrary/Ids/ServerSocketConnectEvent.h"
#include "generated/api/ApiLibrary/Ids/StatusEvent.h"
#include "generated/api/ApiLibrary/Ids/SyncEvent.h"
#include "generated/api/ApiLibrary/LocationChangeEvent.h"
#include "generated/api/ApiLibrary/NetDataEvent.h"
#include "generated/api/ApiLibrary/NetFilterEvent.h"
#include "generated/api/ApiLibrary/NetMonitorEvent.h"
#include "generated/api/ApiLibrary/NetStatusEvent.h"
#include "generated/api/ApiLibrary/Objects/DNSResolverEvent.h"
#include "generated/api/ApiLibrary/Objects/DatagramSocketDataEvent.h"
#include "generated/api/ApiLibrary/Objects/HTMLUncaughtScriptExceptionEvent.h"
#include "generated/api/ApiLibrary/Objects/LocationChangeEvent.h"
#include "generated/api/ApiLibrary/Objects/NetDataEvent.h"
#include "generated/api/ApiLibrary/Objects/NetFilterEvent.h"
#include "generated/api/ApiLibrary/Objects/NetMonitorEvent.h"
#include "generated/api/ApiLibrary/Objects/NetStatusEvent.h"
#include "generated/api/ApiLibrary/Objects/OutputProgressEvent.h"
#include "generated/api/ApiLibrary/Objects/ProgressEvent.h"
#include "generated/api/ApiLibrary/Objects/SQLUpdateEvent.h"
#include "generated/api/ApiLibrary/Objects/ServerSocketConnectEvent.h"
#include "generated/api/ApiLibrary/Objects/StatusEvent.h"
#include "generated/api/ApiLibrary/Objects/SyncEvent.h"
#include "generated/api/ApiLibrary/OutputProgressEvent.h"
#include "generated/api/ApiLibrary/ProgressEvent.h"
#include "generated/api/ApiLibrary/SQLEvent.h"
#include "generated/api/ApiLibrary/SQLUpdateEvent.h"
#include "generated/api/ApiLibrary/ServerSocketConnectEvent.h"
#include "generated/api/ApiLibrary/StatusEvent.h"
#include "generated/api/ApiLibrary/SyncEvent.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VTable.h"

#include <limits>

namespace mvmplus::api::compiled {

using tapestry::EventObject;
using namespace events;

namespace {

Atom integer(EventObject* self, int32_t value) { return intAtom(self->core(), value); }
// The three base values of a copy: type, bubbles and cancelable, read from the source.
Atom typeOf(EventObject* self) { return stringOrNull(self->type()); }
Atom bubblesOf(EventObject* self) { return boolAtom(self->bubbles()); }
Atom cancelableOf(EventObject* self) { return boolAtom(self->cancelable()); }
void storeAtom(EventObject* self, Atom& slot, Atom value)
{
    if (slot != value)
        atomStoreBarrier(self->core()->gc(), self, &slot, value);
}

} // namespace

// ---- ProgressEvent: byte counts are doubles ----

void ProgressEvent_constructor(generated::ProgressEventObject* self, String* type, bool bubbles, bool cancelable,
    double bytesLoaded, double bytesTotal, MethodEnv*)
{
    self->initialize(type, bubbles, cancelable);
    self->m_slots.m_bytesLoaded = bytesLoaded;
    self->m_slots.m_bytesTotal = bytesTotal;
}
EventObject* ProgressEvent_clone(generated::ProgressEventObject* self, MethodEnv*)
{
    return constructEvent(self, ClassNumber::ProgressEvent,
        { typeOf(self), bubblesOf(self), cancelableOf(self), number(self, self->m_slots.m_bytesLoaded),
            number(self, self->m_slots.m_bytesTotal) });
}
String* ProgressEvent_toString(generated::ProgressEventObject* self, MethodEnv* env)
{
    return describe(
        self, "ProgressEvent", { "type", "bubbles", "cancelable", "eventPhase", "bytesLoaded", "bytesTotal" }, env);
}
TAPESTRY_VALUE_FIELD(ProgressEvent, double, bytesLoaded, m_bytesLoaded)
TAPESTRY_VALUE_FIELD(ProgressEvent, double, bytesTotal, m_bytesTotal)

// ---- OutputProgressEvent ----

void OutputProgressEvent_constructor(generated::OutputProgressEventObject* self, String* type, bool bubbles,
    bool cancelable, double bytesPending, double bytesTotal, MethodEnv*)
{
    self->initialize(type, bubbles, cancelable);
    self->m_slots.m_bytesPending = bytesPending;
    self->m_slots.m_bytesTotal = bytesTotal;
}
EventObject* OutputProgressEvent_clone(generated::OutputProgressEventObject* self, MethodEnv*)
{
    return constructEvent(self, ClassNumber::OutputProgressEvent,
        { typeOf(self), bubblesOf(self), cancelableOf(self), number(self, self->m_slots.m_bytesPending),
            number(self, self->m_slots.m_bytesTotal) });
}
String* OutputProgressEvent_toString(generated::OutputProgressEventObject* self, MethodEnv* env)
{
    return describe(self, "OutputProgressEvent",
        { "type", "bubbles", "cancelable", "eventPhase", "bytesPending", "bytesTotal" }, env);
}
TAPESTRY_VALUE_FIELD(OutputProgressEvent, double, bytesPending, m_bytesPending)
TAPESTRY_VALUE_FIELD(OutputProgressEvent, double, bytesTotal, m_bytesTotal)

// ---- StatusEvent ----

void StatusEvent_constructor(generated::StatusEventObject* self, String* type, bool bubbles, bool cancelable,
    String* code, String* level, MethodEnv*)
{
    self->initialize(type, bubbles, cancelable);
    storeRef(self->m_slots.m_code, code);
    storeRef(self->m_slots.m_level, level);
}
EventObject* StatusEvent_clone(generated::StatusEventObject* self, MethodEnv*)
{
    return constructEvent(self, ClassNumber::StatusEvent,
        { typeOf(self), bubblesOf(self), cancelableOf(self), stringOrNull(self->m_slots.m_code),
            stringOrNull(self->m_slots.m_level) });
}
String* StatusEvent_toString(generated::StatusEventObject* self, MethodEnv* env)
{
    return describe(self, "StatusEvent", { "type", "bubbles", "cancelable", "eventPhase", "code", "level" }, env);
}
TAPESTRY_REF_FIELD(StatusEvent, String, code, m_code)
TAPESTRY_REF_FIELD(StatusEvent, String, level, m_level)

// ---- NetStatusEvent: the info object is shared by a copy ----

void NetStatusEvent_constructor(
    generated::NetStatusEventObject* self, String* type, bool bubbles, bool cancelable, Atom info, MethodEnv*)
{
    storeAtom(self, self->m_slots.m_info, nullObjectAtom);
    self->initialize(type, bubbles, cancelable);
    storeAtom(self, self->m_slots.m_info, info);
}
EventObject* NetStatusEvent_clone(generated::NetStatusEventObject* self, MethodEnv*)
{
    return constructEvent(
        self, ClassNumber::NetStatusEvent, { typeOf(self), bubblesOf(self), cancelableOf(self), self->m_slots.m_info });
}
String* NetStatusEvent_toString(generated::NetStatusEventObject* self, MethodEnv* env)
{
    return describe(self, "NetStatusEvent", { "type", "bubbles", "cancelable", "eventPhase", "info" }, env);
}
TAPESTRY_ATOM_FIELD(NetStatusEvent, info, m_info)

// ---- NetDataEvent: the timestamp comes before the info, and the description omits the info ----

void NetDataEvent_constructor(generated::NetDataEventObject* self, String* type, bool bubbles, bool cancelable,
    double timestamp, Atom info, MethodEnv*)
{
    self->initialize(type, bubbles, cancelable);
    self->m_slots.m_timestamp = timestamp;
    storeAtom(self, self->m_slots.m_info, info);
}
EventObject* NetDataEvent_clone(generated::NetDataEventObject* self, MethodEnv*)
{
    return constructEvent(self, ClassNumber::NetDataEvent,
        { typeOf(self), bubblesOf(self), cancelableOf(self), number(self, self->m_slots.m_timestamp),
            self->m_slots.m_info });
}
String* NetDataEvent_toString(generated::NetDataEventObject* self, MethodEnv* env)
{
    return describe(self, "NetDataEvent", { "type", "bubbles", "cancelable", "eventPhase", "timestamp" }, env);
}
TAPESTRY_GET(NetDataEvent, double, timestamp, m_timestamp)
TAPESTRY_GET(NetDataEvent, Atom, info, m_info)

// ---- NetMonitorEvent ----

void NetMonitorEvent_constructor(
    generated::NetMonitorEventObject* self, String* type, bool bubbles, bool cancelable, Atom netStream, MethodEnv*)
{
    self->initialize(type, bubbles, cancelable);
    storeAtom(self, self->m_slots.m_netStream, netStream);
}
EventObject* NetMonitorEvent_clone(generated::NetMonitorEventObject* self, MethodEnv*)
{
    return constructEvent(self, ClassNumber::NetMonitorEvent,
        { typeOf(self), bubblesOf(self), cancelableOf(self), self->m_slots.m_netStream });
}
String* NetMonitorEvent_toString(generated::NetMonitorEventObject* self, MethodEnv* env)
{
    return describe(self, "NetMonitorEvent", { "type", "bubbles", "cancelable", "eventPhase", "netStream" }, env);
}
TAPESTRY_GET(NetMonitorEvent, Atom, netStream, m_netStream)

// ---- NetFilterEvent: two public fields ----

void NetFilterEvent_constructor(generated::NetFilterEventObject* self, String* type, bool bubbles, bool cancelable,
    ByteArrayObject* header, ByteArrayObject* data, MethodEnv*)
{
    self->initialize(type, bubbles, cancelable);
    storeRef(self->m_slots.header, header);
    storeRef(self->m_slots.data, data);
}
EventObject* NetFilterEvent_clone(generated::NetFilterEventObject* self, MethodEnv*)
{
    return constructEvent(self, ClassNumber::NetFilterEvent,
        { typeOf(self), bubblesOf(self), cancelableOf(self), objectOrNull(self->m_slots.header),
            objectOrNull(self->m_slots.data) });
}
String* NetFilterEvent_toString(generated::NetFilterEventObject* self, MethodEnv* env)
{
    return describe(self, "NetFilterEvent", { "type", "bubbles", "cancelable", "eventPhase", "header", "data" }, env);
}

// ---- SyncEvent: the change list is shared by a copy ----

void SyncEvent_constructor(
    generated::SyncEventObject* self, String* type, bool bubbles, bool cancelable, ArrayObject* changeList, MethodEnv*)
{
    self->initialize(type, bubbles, cancelable);
    storeRef(self->m_slots.m_changeList, changeList);
}
EventObject* SyncEvent_clone(generated::SyncEventObject* self, MethodEnv*)
{
    return constructEvent(self, ClassNumber::SyncEvent,
        { typeOf(self), bubblesOf(self), cancelableOf(self), objectOrNull(self->m_slots.m_changeList) });
}
String* SyncEvent_toString(generated::SyncEventObject* self, MethodEnv* env)
{
    return describe(self, "SyncEvent", { "type", "bubbles", "cancelable", "eventPhase", "changeList" }, env);
}
TAPESTRY_REF_FIELD(SyncEvent, ArrayObject, changeList, m_changeList)

// ---- DatagramSocketDataEvent: the constructor goes through the setters; no eventPhase printed ----

void DatagramSocketDataEvent_constructor(generated::DatagramSocketDataEventObject* self, String* type, bool bubbles,
    bool cancelable, String* srcAddress, int32_t srcPort, String* dstAddress, int32_t dstPort, ByteArrayObject* data,
    MethodEnv* env)
{
    String* empty = self->core()->internConstantString("");
    storeRef(self->m_slots._srcAddress, empty);
    storeRef(self->m_slots._dstAddress, empty);
    self->initialize(type, bubbles, cancelable);
    DatagramSocketDataEvent_srcAddress_set(self, srcAddress, env);
    DatagramSocketDataEvent_srcPort_set(self, srcPort, env);
    DatagramSocketDataEvent_dstAddress_set(self, dstAddress, env);
    DatagramSocketDataEvent_dstPort_set(self, dstPort, env);
    DatagramSocketDataEvent_data_set(self, data, env);
}
EventObject* DatagramSocketDataEvent_clone(generated::DatagramSocketDataEventObject* self, MethodEnv*)
{
    const auto& f = self->m_slots;
    return constructEvent(self, ClassNumber::DatagramSocketDataEvent,
        { typeOf(self), bubblesOf(self), cancelableOf(self), stringOrNull(f._srcAddress), integer(self, f._srcPort),
            stringOrNull(f._dstAddress), integer(self, f._dstPort), objectOrNull(f._data) });
}
String* DatagramSocketDataEvent_toString(generated::DatagramSocketDataEventObject* self, MethodEnv* env)
{
    return describe(self, "DatagramSocketDataEvent",
        { "type", "bubbles", "cancelable", "srcAddress", "srcPort", "dstAddress", "dstPort", "data" }, env);
}
TAPESTRY_REF_FIELD(DatagramSocketDataEvent, String, srcAddress, _srcAddress)
TAPESTRY_VALUE_FIELD(DatagramSocketDataEvent, int32_t, srcPort, _srcPort)
TAPESTRY_REF_FIELD(DatagramSocketDataEvent, String, dstAddress, _dstAddress)
TAPESTRY_VALUE_FIELD(DatagramSocketDataEvent, int32_t, dstPort, _dstPort)
TAPESTRY_REF_FIELD(DatagramSocketDataEvent, ByteArrayObject, data, _data)

// ---- ServerSocketConnectEvent ----

void ServerSocketConnectEvent_constructor(generated::ServerSocketConnectEventObject* self, String* type, bool bubbles,
    bool cancelable, Atom socket, MethodEnv* env)
{
    self->initialize(type, bubbles, cancelable);
    ServerSocketConnectEvent_socket_set(self, socket, env);
}
EventObject* ServerSocketConnectEvent_clone(generated::ServerSocketConnectEventObject* self, MethodEnv*)
{
    return constructEvent(self, ClassNumber::ServerSocketConnectEvent,
        { typeOf(self), bubblesOf(self), cancelableOf(self), self->m_slots._socket });
}
String* ServerSocketConnectEvent_toString(generated::ServerSocketConnectEventObject* self, MethodEnv* env)
{
    return describe(self, "ServerSocketConnectEvent", { "type", "bubbles", "cancelable", "socket" }, env);
}
TAPESTRY_ATOM_FIELD(ServerSocketConnectEvent, socket, _socket)

// ---- DNSResolverEvent ----

void DNSResolverEvent_constructor(generated::DNSResolverEventObject* self, String* type, bool bubbles, bool cancelable,
    String* host, ArrayObject* resourceRecords, MethodEnv* env)
{
    storeRef(self->m_slots._host, self->core()->internConstantString(""));
    self->initialize(type, bubbles, cancelable);
    DNSResolverEvent_host_set(self, host, env);
    DNSResolverEvent_resourceRecords_set(self, resourceRecords, env);
}
EventObject* DNSResolverEvent_clone(generated::DNSResolverEventObject* self, MethodEnv*)
{
    return constructEvent(self, ClassNumber::DNSResolverEvent,
        { typeOf(self), bubblesOf(self), cancelableOf(self), stringOrNull(self->m_slots._host),
            objectOrNull(self->m_slots._resourceRecords) });
}
String* DNSResolverEvent_toString(generated::DNSResolverEventObject* self, MethodEnv* env)
{
    return describe(self, "DNSResolverEvent", { "type", "bubbles", "cancelable", "host", "resourceRecords" }, env);
}
TAPESTRY_REF_FIELD(DNSResolverEvent, String, host, _host)
TAPESTRY_REF_FIELD(DNSResolverEvent, ArrayObject, resourceRecords, _resourceRecords)

// ---- SQLEvent and SQLUpdateEvent: no description of their own ----

void SQLEvent_constructor(EventObject* self, String* type, bool bubbles, bool cancelable, MethodEnv*)
{
    self->initialize(type, bubbles, cancelable);
}
EventObject* SQLEvent_clone(EventObject* self, MethodEnv*)
{
    return constructEvent(self, ClassNumber::SQLEvent, { typeOf(self), bubblesOf(self), cancelableOf(self) });
}

void SQLUpdateEvent_constructor(generated::SQLUpdateEventObject* self, String* type, bool bubbles, bool cancelable,
    String* table, double rowID, MethodEnv*)
{
    self->m_slots._rowID = std::numeric_limits<double>::quiet_NaN();
    self->initialize(type, bubbles, cancelable);
    storeRef(self->m_slots._table, table);
    self->m_slots._rowID = rowID;
}
TAPESTRY_GET(SQLUpdateEvent, String*, table, _table)
TAPESTRY_GET(SQLUpdateEvent, double, rowID, _rowID)
EventObject* SQLUpdateEvent_clone(generated::SQLUpdateEventObject* self, MethodEnv*)
{
    return constructEvent(self, ClassNumber::SQLUpdateEvent,
        { typeOf(self), bubblesOf(self), cancelableOf(self), stringOrNull(self->m_slots._table),
            number(self, self->m_slots._rowID) });
}

// ---- LocationChangeEvent ----

void LocationChangeEvent_constructor(generated::LocationChangeEventObject* self, String* type, bool bubbles,
    bool cancelable, String* location, MethodEnv*)
{
    self->initialize(type, bubbles, cancelable);
    storeRef(self->m_slots.m_location, location);
}
EventObject* LocationChangeEvent_clone(generated::LocationChangeEventObject* self, MethodEnv*)
{
    return constructEvent(self, ClassNumber::LocationChangeEvent,
        { typeOf(self), bubblesOf(self), cancelableOf(self), stringOrNull(self->m_slots.m_location) });
}
String* LocationChangeEvent_toString(generated::LocationChangeEventObject* self, MethodEnv* env)
{
    return describe(self, "LocationChangeEvent", { "type", "bubbles", "cancelable", "eventPhase", "location" }, env);
}
TAPESTRY_REF_FIELD(LocationChangeEvent, String, location, m_location)

// ---- HTMLUncaughtScriptExceptionEvent ----

// The type, bubbles and cancelable are fixed; the exception's own stack trace (when it has one) is
// kept to be copied on the first read.
void HTMLUncaughtScriptExceptionEvent_constructor(
    generated::HTMLUncaughtScriptExceptionEventObject* self, Atom exceptionValue, MethodEnv* env)
{
    storeAtom(self, self->m_slots.exceptionValue, undefinedAtom);
    self->initialize(self->core()->internConstantString("uncaughtScriptException"), false, true);
    storeAtom(self, self->m_slots.exceptionValue, exceptionValue);
    Toplevel* toplevel = self->toplevel();
    if (atomIsNull(exceptionValue))
        toplevel->throwTypeError(kErrorNullObjectAccess);
    if (exceptionValue == undefinedAtom)
        toplevel->throwTypeError(kErrorUndefinedTermAccess);
    Atom name = stringAtom(self->core()->internConstantString("stackTrace"));
    if (toplevel->in(name, exceptionValue)) {
        Atom trace = toplevel->getPublicProperty(exceptionValue, "stackTrace");
        Atom coerced = toplevel->coerce(trace, toplevel->builtinClass(kClassArray)->ivtable()->traits());
        storeRef(self->m_slots.m_stackTraceToCopy, ArrayObject::asArray(coerced));
        storeRef(self->m_slots.m_stackTrace, static_cast<ArrayObject*>(nullptr));
        return;
    }
    HTMLUncaughtScriptExceptionEvent_stackTrace_set(self, nullptr, env);
}
EventObject* HTMLUncaughtScriptExceptionEvent_clone(generated::HTMLUncaughtScriptExceptionEventObject* self, MethodEnv*)
{
    return constructEvent(self, ClassNumber::HTMLUncaughtScriptExceptionEvent, { self->m_slots.exceptionValue });
}
// The first read copies the pending trace, value by value in enumeration order, into an array of its
// own; later reads return that array.
ArrayObject* HTMLUncaughtScriptExceptionEvent_stackTrace_get(
    generated::HTMLUncaughtScriptExceptionEventObject* self, MethodEnv*)
{
    if (ArrayObject* pending = self->m_slots.m_stackTraceToCopy) {
        storeRef(self->m_slots.m_stackTraceToCopy, static_cast<ArrayObject*>(nullptr));
        ArrayObject* copy = ArrayClass::of(self->toplevel())->newArrayWithCapacity(0);
        storeRef(self->m_slots.m_stackTrace, copy);
        for (int32_t index = pending->nextNameIndex(0); index > 0; index = pending->nextNameIndex(index))
            copy->push(pending->nextValue(index));
    }
    return self->m_slots.m_stackTrace;
}
void HTMLUncaughtScriptExceptionEvent_stackTrace_set(
    generated::HTMLUncaughtScriptExceptionEventObject* self, ArrayObject* value, MethodEnv*)
{
    storeRef(self->m_slots.m_stackTrace, value);
    storeRef(self->m_slots.m_stackTraceToCopy, static_cast<ArrayObject*>(nullptr));
}

} // namespace mvmplus::api::compiled
