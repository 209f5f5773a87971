#pragma once

namespace tapestry {

class RColor;
class SObject;
struct GraphicsDataSinks;
struct RenderContext;

// Reads the drawing of display nodes back as graphics data (groups of path commands per fill).
class GraphicsDataReader {
public:
    // Whether the drawing of a child may be read for its parent (the parent's security context may
    // access the child's).
    using AccessTest = bool (*)(const SObject* parent, const SObject* child, void* data);

    // The node's render objects are built under the context in recording mode (its display list
    // exporting with the centre-line marks set: software edges stored unsplit, stroke centre lines
    // passed through with their width) and chained into groups in the sinks, each with the
    // context's matrix. The recorded form is taken off the node, so that painting builds its own:
    // the edges are freed, and the fills the sinks point at are moved in front of keptFills (linked
    // through next), which the caller frees (FillChain::free) once it is done with the sinks. With
    // recurse the children the access test allows follow, each under the context extended by its
    // matrix and colour transform. An invisible node gives nothing and its children are not
    // visited.
    static void read(SObject* node, const RenderContext& context, bool recurse, GraphicsDataSinks& sinks,
        RColor*& keptFills, AccessTest canAccess = nullptr, void* data = nullptr);
};

} // namespace tapestry
