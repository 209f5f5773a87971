#pragma once

#include <cstdint>

namespace tbgc {
class GC;
} // namespace tbgc

namespace tapestry {

class SObject;
struct SRECT;

// A display node's drawing-API content as the node sees it: the character renderer's command list
// (runtime/display, DrawingCommandList) is the one kind. The node owns it through its auxiliary
// record and destroys it with the node.
class NodeDrawing {
public:
    virtual ~NodeDrawing() = default;
    // withStrokes (or content before version 8): the bounds with strokes, else the edge bounds.
    virtual void getBounds(const SObject* owner, bool withStrokes, SRECT& out) = 0;
    // Bit 0: some line style scales with the node; bit 1: some does not.
    virtual int32_t lineScaleFlags() const = 0;
    // A copy of the content for another node (a duplicated clip), or null when memory runs out.
    virtual NodeDrawing* copyFor(SObject* owner) const = 0;
    // Marks the script objects the content holds (the node's trace calls it).
    virtual void traceScriptObjects(tbgc::GC*) const { }
};

} // namespace tapestry
