#pragma once

namespace tapestry {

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
    // passed through with their width) and chained into groups in the sinks, each with the context's matrix; they are
    // freed again afterwards, so that painting builds its own. With recurse the children the access test allows follow,
    // each under the context extended by its matrix and colour transform. An invisible node gives nothing and its
    // children are not visited.
    static void read(SObject* node, const RenderContext& context, bool recurse, GraphicsDataSinks& sinks,
        AccessTest canAccess = nullptr, void* data = nullptr);
};

} // namespace tapestry
