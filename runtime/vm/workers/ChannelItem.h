#pragma once

#include "runtime/vm/base/Atom.h"

namespace mvmplus {
class Toplevel;
}

namespace tapestry {

// A value on its way to another worker, in a form that belongs to no collector: a copy of the
// value, or a counted handle to a native state that workers share (a shareable byte array's
// storage, a mutex or condition state, a channel, an isolate). The receiving worker turns it into a
// value of its own toplevel; deleting the item releases what it holds. Undefined travels as no item
// (a null pointer).
class ChannelItem {
public:
    virtual ~ChannelItem() = default;
    virtual mvmplus::Atom toAtom(mvmplus::Toplevel* toplevel) = 0;
};

// A script object of a class above the VM that travels as an item of its own (a message channel or a
// worker object: a counted handle to its native state).
class ChannelItemSource {
public:
    virtual ChannelItem* makeChannelItem() = 0;

protected:
    ~ChannelItemSource() = default;
};

} // namespace tapestry
