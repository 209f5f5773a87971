#pragma once

#include <cstdint>

namespace tapestry {

class HandleTarget;

// A counted handle through which long-lived native objects refer to an object (a display object,
// a movie) that may go away first: the object clears `object` when it goes, and the handle itself
// is freed when the last holder lets go.
struct ObjectHandle {
    HandleTarget* object;
    int32_t refcount;
};

void retainObjectHandle(ObjectHandle* handle);
void releaseObjectHandle(ObjectHandle* handle);

// Base of objects that can be named by a handle. The handle is made on first request with one count,
// held by the object itself until it goes away.
class HandleTarget {
public:
    ObjectHandle* handle();

protected:
    HandleTarget() = default;
    ~HandleTarget();
    HandleTarget(const HandleTarget&) = delete;
    HandleTarget& operator=(const HandleTarget&) = delete;

private:
    ObjectHandle* m_handle = nullptr;
};

// A list of objects held through their handles. Each node has a back slot: the owner's pointer to
// the node's data, which is cleared when the node goes.
class HandleList {
public:
    struct Node {
        Node* next;
        ObjectHandle* handle;
        void** backSlot;
    };

    HandleList() = default;
    ~HandleList() { clear(); }
    HandleList(const HandleList&) = delete;
    HandleList& operator=(const HandleList&) = delete;

    // Nothing when a node already refers to the object; otherwise pushes a node at the front that
    // counts the object's handle once more.
    void add(HandleTarget* object, void** backSlot);
    void remove(HandleTarget* object);
    // The node's object, or null when it is gone.
    static HandleTarget* object(const Node* node);
    void clear();

    Node* head() const { return m_head; }

private:
    static void destroyNode(Node* node);

    Node* m_head = nullptr;
};

// A list of keys with back slots that are cleared when their node goes.
class BackSlotList {
public:
    struct Node {
        Node* next;
        uintptr_t key;
        void** backSlot;
    };

    BackSlotList() = default;
    ~BackSlotList() { clear(); }
    BackSlotList(const BackSlotList&) = delete;
    BackSlotList& operator=(const BackSlotList&) = delete;

    // The first node with the key, or a new node pushed at the head.
    Node* findOrAdd(uintptr_t key, void** backSlot);
    void remove(uintptr_t key);
    void clear();

    Node* head() const { return m_head; }

private:
    Node* m_head = nullptr;
};

} // namespace tapestry
