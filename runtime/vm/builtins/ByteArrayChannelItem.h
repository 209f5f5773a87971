#pragma once

#include "runtime/vm/builtins/ByteArrayStorage.h"
#include "runtime/vm/workers/ChannelItem.h"

namespace mvmplus {

// A ByteArray posted to another worker (made by ByteArrayObject::toChannelItem): the sender's
// storage itself when the array is shareable, else a copy of its bytes.
class ByteArrayChannelItem final : public tapestry::ChannelItem {
public:
    ByteArrayChannelItem(ByteArrayStorage* storage, bool shareable);

    // The receiving toplevel's ByteArray. A shareable storage gives one object per toplevel: the
    // one registered for it (the sender's own object when it comes back) or a new one sharing it.
    // A copy gives a new object with the bytes copied once more. Either new object starts at
    // position 0, big-endian, object encoding 3.
    Atom toAtom(Toplevel* toplevel) override;

    bool isShareable() const { return m_shareable; }
    ByteArrayStorage* storage() const { return m_storage.get(); }

private:
    ByteArrayStorageRef m_storage;
    bool m_shareable;
};

} // namespace mvmplus
