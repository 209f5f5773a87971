#pragma once

namespace tapestry {

class RColor;

// The owner of a chain of fill records linked through their next member, newest first. Whatever is
// still held when the chain goes is deleted; a caller that keeps the fills (a node whose edges point
// at them) takes them with moveInFront.
class FillChain {
public:
    FillChain() = default;
    ~FillChain() { clear(); }
    FillChain(const FillChain&) = delete;
    FillChain& operator=(const FillChain&) = delete;

    RColor* head() const { return m_head; }
    explicit operator bool() const { return m_head; }
    // Links the fill in front of the chain, which then owns it.
    void push(RColor* fill);
    // Moves every fill of the chain, in order, in front of the chain at head (the new owner's); the
    // chain is empty afterwards.
    void moveInFront(RColor*& head);
    // Gives up the fills: the caller owns the chain returned.
    RColor* release();
    // Deletes the fills.
    void clear();
    // Deletes a chain of fills linked through next and clears its head.
    static void free(RColor*& head);

private:
    RColor* m_head = nullptr;
};

} // namespace tapestry
