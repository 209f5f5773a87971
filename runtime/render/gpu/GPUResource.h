#pragma once

#include "runtime/platform/IntrusiveList.h"

#include <cstdint>

namespace tapestry {

class GPUResourceList;

// An object that holds GPU state of a renderer (a texture, program, render target, or a filter's
// GPU side), linked into its renderer's list so that it hears when the GL context is lost and
// restored. Unlinks itself when destroyed.
class GPUResource {
public:
    // Linked at the head of the list when one is given.
    explicit GPUResource(GPUResourceList* list = nullptr);
    virtual ~GPUResource();
    GPUResource(const GPUResource&) = delete;
    GPUResource& operator=(const GPUResource&) = delete;

    // Deletes the GL objects (while the GL context can still be made current and the player is not
    // shutting down) and forgets their names in any case.
    virtual void releaseGL() = 0;
    // Makes the GL objects again; false when that failed.
    virtual bool restoreGL() = 0;
    virtual int32_t memoryUsed() const { return 0; }

    GPUResourceList* owner() const { return m_owner; }

private:
    friend class GPUResourceList;
    IntrusiveListNode<GPUResource> m_listNode;
    GPUResourceList* m_owner = nullptr;
};

// The GPU resources of one renderer, newest at the head. Destroying the list unlinks its members,
// which survive.
class GPUResourceList {
public:
    GPUResourceList() = default;
    virtual ~GPUResourceList();
    GPUResourceList(const GPUResourceList&) = delete;
    GPUResourceList& operator=(const GPUResourceList&) = delete;

    // Links the member at the head; nothing when it already belongs here. It must not belong to
    // another list.
    void add(GPUResource* member);
    // Unlinks the member; nothing when it belongs to another list or none.
    void remove(GPUResource* member);

    // Every member, newest first; a member may remove itself during its call.
    virtual void contextLost();
    // Members newest first until one fails: false at the first failure (the older ones are not
    // called), else true.
    virtual bool contextRestored();
    virtual int32_t memoryUsed() const;

    GPUResource* newest() const { return m_members.first(); }
    GPUResource* oldest() const { return m_members.last(); }

private:
    IntrusiveList<GPUResource, &GPUResource::m_listNode> m_members;
};

} // namespace tapestry
