/*
 * Parks flows at a sync point: arrive retains each flow with its current mode, and releaseAll
 * restores modes and drops references once the group is full or the table dies.
 */
#include "runtime/rtmfp/FlowSyncTable.h"

#include "runtime/rtmfp/ReceiveFlow.h"

namespace tapestry {

FlowSyncTable::~FlowSyncTable()
{
    for (auto& entry : m_groups)
        releaseAll(entry.second);
}

bool FlowSyncTable::arrive(ReceiveFlow* flow, uint32_t syncId, int32_t count)
{
    if (!flow)
        return false;
    auto found = m_groups.find(syncId);
    // The first arrival fixes the target; later counts for this id are ignored until the group is
    // erased.
    if (found == m_groups.end())
        found = m_groups.emplace(syncId, Group { count, {} }).first;
    Group& group = found->second;
    int32_t mode = flow->deliveryMode();
    group.held.push_back({ retainObject(flow), mode });
    if (mode == ReceiveFlow::kInOrder)
        flow->setDeliveryMode(ReceiveFlow::kHold);
    if (static_cast<int32_t>(group.held.size()) >= group.target) {
        releaseAll(group);
        m_groups.erase(found);
    }
    return true;
}

int32_t FlowSyncTable::heldCount(uint32_t syncId) const
{
    auto found = m_groups.find(syncId);
    return found == m_groups.end() ? 0 : static_cast<int32_t>(found->second.held.size());
}

void FlowSyncTable::releaseAll(Group& group)
{
    std::vector<HeldFlow> held;
    held.swap(group.held);
    for (HeldFlow& entry : held) {
        // A flow that arrived twice has kHold saved in its second entry; the first entry restores
        // the earlier mode, and this test then skips the second.
        if (entry.flow->deliveryMode() == ReceiveFlow::kHold)
            entry.flow->setDeliveryMode(entry.savedMode);
        releaseObject(entry.flow);
    }
}

} // namespace tapestry
