#pragma once

#include "runtime/vm/builtins/PlayerAmf.h"

#include <cstdint>

namespace tapestry {
class ScriptAtom;
}

namespace mvmplus {

class Exception;

// What the net codec asks of the player and its neighbours: the player's AMF hooks, the older
// model's wrappers of script-VM values, the owners' object encodings, a remote shared object's
// property states, and the player's handling of script exceptions that escape the codec.
class NetCodecHost : public AmfPlayerServices {
public:
    // The script-VM value an older-model value wraps (bindNativeAtom); undefined for any other.
    virtual Atom wrappedValue(const tapestry::ScriptAtom& value) = 0;
    // Stores into the slot a new older-model object that wraps the value.
    virtual void storeWrapped(tapestry::ScriptAtom* slot, Atom value) = 0;
    // Releases what the slot holds.
    virtual void release(tapestry::ScriptAtom* slot) = 0;
    // The objectEncoding of a NetConnection, NetStream or SharedObject; 3 for any other owner.
    virtual int32_t objectEncodingOfOwner(BaseObject* owner) = 0;
    // A remote shared object's property-state table (entries of name and state; bit 0 of a state
    // means changed) and its data object.
    virtual uint32_t propertyStateCount(BaseObject* sharedObject) = 0;
    virtual String* propertyStateName(BaseObject* sharedObject, uint32_t index) = 0;
    virtual int32_t propertyState(BaseObject* sharedObject, uint32_t index) = 0;
    virtual void setPropertyState(BaseObject* sharedObject, String* name, int32_t state) = 0;
    virtual BaseObject* sharedObjectData(BaseObject* sharedObject) = 0;
    // A script exception that escaped the codec.
    virtual void handleUncaughtException(Exception* exception) = 0;

protected:
    ~NetCodecHost() = default;
};

} // namespace mvmplus
