#pragma once

#include "runtime/rtmfp/RefCountedObject.h"

#include <cstdint>
#include <map>
#include <vector>

namespace tapestry {

class ReceiveFlow;

// Holds the receive flows of one net stream until all of them reached the same synchronisation
// point: a flow in in-order delivery that arrives at a sync id waits (held) until count arrivals of
// that id were seen; then every held flow goes back to the mode it had. Every arrival counts, so a
// flow that arrives twice counts twice. Destroying the table lets every held flow go as well.
class FlowSyncTable : public RefCountedObject {
public:
    FlowSyncTable() = default;
    ~FlowSyncTable() override;

    // Always true (a group holds any number of arrivals).
    bool arrive(ReceiveFlow* flow, uint32_t syncId, int32_t count);
    // The arrivals held under the id (0 when none).
    int32_t heldCount(uint32_t syncId) const;

private:
    struct HeldFlow {
        ReceiveFlow* flow; // retained
        int32_t savedMode;
    };
    struct Group {
        int32_t target = 0;
        std::vector<HeldFlow> held;
    };
    static void releaseAll(Group& group);

    std::map<uint32_t, Group> m_groups;
};

} // namespace tapestry
