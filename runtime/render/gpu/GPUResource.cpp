/*
 * Keeps a GPU resource linked into at most one list, with the link and the resource's owner
 * pointer changed together in add and remove. Constructors and destructors on both sides go
 * through those two methods, and the list walks its members to pass on context loss and
 * restoration and to sum their memory.
 */
#include "runtime/render/gpu/GPUResource.h"

#include <cassert>

namespace tapestry {

GPUResource::GPUResource(GPUResourceList* list)
{
    if (list)
        list->add(this);
}

GPUResource::~GPUResource()
{
    if (m_owner)
        m_owner->remove(this);
}

GPUResourceList::~GPUResourceList()
{
    while (GPUResource* member = m_members.first())
        remove(member);
}

void GPUResourceList::add(GPUResource* member)
{
    if (!member || member->m_owner == this)
        return;
    assert(!member->m_owner && "a GPU resource belongs to one list");
    if (member->m_owner)
        return;
    member->m_owner = this;
    m_members.pushFront(member);
}

void GPUResourceList::remove(GPUResource* member)
{
    if (!member || member->m_owner != this)
        return;
    m_members.remove(member);
    member->m_owner = nullptr;
}

void GPUResourceList::contextLost()
{
    for (GPUResource* member = m_members.first(); member;) {
        // Read before releaseGL, because a member may unlink itself during that call and the walk
        // could no longer continue from it.
        GPUResource* older = m_members.next(member);
        member->releaseGL();
        member = older;
    }
}

bool GPUResourceList::contextRestored()
{
    for (GPUResource* member = m_members.first(); member;) {
        GPUResource* older = m_members.next(member);
        if (!member->restoreGL())
            return false;
        member = older;
    }
    return true;
}

int32_t GPUResourceList::memoryUsed() const
{
    int32_t total = 0;
    for (const GPUResource* member = m_members.first(); member; member = m_members.next(member))
        total += member->memoryUsed();
    return total;
}

} // namespace tapestry
