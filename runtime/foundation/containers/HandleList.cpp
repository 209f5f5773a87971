/*
 * Links long-lived holders to objects that may die first, through counted handles and two singly
 * linked lists. An object makes its handle on demand, each HandleList node counts it once more,
 * and the object's destructor nulls the handle's pointer, so nodes left behind read null.
 * BackSlotList has the same node handling for plain keys, without counting. The counts are plain
 * integers, changed without locking.
 */
#include "runtime/foundation/containers/HandleList.h"

#include "runtime/foundation/memory/SysAlloc.h"

namespace tapestry {

namespace {

template <typename Node> Node* allocateNode()
{
    return static_cast<Node*>(tbgc::sysAlloc(sizeof(Node), tbgc::kSysAllocZero));
}

void clearBackSlot(void** backSlot)
{
    if (backSlot)
        *backSlot = nullptr;
}

} // namespace

void retainObjectHandle(ObjectHandle* handle) { ++handle->refcount; }

void releaseObjectHandle(ObjectHandle* handle)
{
    if (handle && --handle->refcount <= 0)
        tbgc::sysFree(handle);
}

// Example: the first call gives count 1 and adding to two lists makes 3; the object's end leaves
// 2, and the second list to let go frees the handle.
ObjectHandle* HandleTarget::handle()
{
    if (!m_handle) {
        m_handle = static_cast<ObjectHandle*>(tbgc::sysAlloc(sizeof(ObjectHandle)));
        m_handle->object = this;
        m_handle->refcount = 1;
    }
    return m_handle;
}

HandleTarget::~HandleTarget()
{
    if (!m_handle)
        return;
    // Must come before the release, which may free the handle; remaining holders then see null
    // instead of a dangling pointer.
    m_handle->object = nullptr;
    releaseObjectHandle(m_handle);
}

void HandleList::add(HandleTarget* object, void** backSlot)
{
    if (!object)
        return;
    // Nodes whose object has gone read null and never match here. On a match the new back slot is
    // ignored.
    for (Node* node = m_head; node; node = node->next) {
        if (HandleList::object(node) == object)
            return;
    }
    Node* node = allocateNode<Node>();
    node->handle = object->handle();
    retainObjectHandle(node->handle);
    node->backSlot = backSlot;
    node->next = m_head;
    m_head = node;
}

void HandleList::remove(HandleTarget* object)
{
    // link addresses the pointer that leads to the node, so unlinking works alike at the head and
    // further in. A null object matches the first node whose object has gone.
    for (Node** link = &m_head; *link; link = &(*link)->next) {
        Node* node = *link;
        if (HandleList::object(node) != object)
            continue;
        *link = node->next;
        destroyNode(node);
        return;
    }
}

HandleTarget* HandleList::object(const Node* node) { return node->handle ? node->handle->object : nullptr; }

void HandleList::clear()
{
    while (Node* node = m_head) {
        // Step on before the node is freed, as next lies inside it.
        m_head = node->next;
        destroyNode(node);
    }
}

void HandleList::destroyNode(Node* node)
{
    clearBackSlot(node->backSlot);
    releaseObjectHandle(node->handle);
    tbgc::sysFree(node);
}

// An existing node keeps its earlier back slot; the one passed is then unused.
BackSlotList::Node* BackSlotList::findOrAdd(uintptr_t key, void** backSlot)
{
    for (Node* node = m_head; node; node = node->next) {
        if (node->key == key)
            return node;
    }
    Node* node = allocateNode<Node>();
    node->key = key;
    node->backSlot = backSlot;
    node->next = m_head;
    m_head = node;
    return node;
}

void BackSlotList::remove(uintptr_t key)
{
    for (Node** link = &m_head; *link; link = &(*link)->next) {
        Node* node = *link;
        if (node->key != key)
            continue;
        *link = node->next;
        clearBackSlot(node->backSlot);
        tbgc::sysFree(node);
        return;
    }
}

void BackSlotList::clear()
{
    while (Node* node = m_head) {
        m_head = node->next;
        clearBackSlot(node->backSlot);
        tbgc::sysFree(node);
    }
}

} // namespace tapestry
