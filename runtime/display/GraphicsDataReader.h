#pragma once

namespace tapestry {

class DisplayList;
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
    // passed through with their width; for a node on no display list, the player's main display
    // list exporting alone: edges unsplit, strokes outlined as for painting) and chained into groups in the sinks, each
    // with the context's matrix. The recorded form is taken off the node, so that painting builds its own: the edges
    // are freed, and the fills the sinks point at are moved in front of keptFills (linked through next), which the
    // caller frees (FillChain::free) once it is done with the sinks. With recurse the children the access test allows
    // follow, each under the context extended by its matrix and colour transform. An invisible node gives nothing and
    // its children are not visited.
    static void read(SObject* node, const RenderContext& context, bool recurse, GraphicsDataSinks& sinks,
        RColor*& keptFills, AccessTest canAccess = nullptr, void* data = nullptr);

    // The display list whose recording marks the build of a node on no display list reads: the
    // player's main display list while it is exporting, else null.
    static const DisplayList* unattachedRecordingList(const SObject* node);
};

} // namespace tapestry
