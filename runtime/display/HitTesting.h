#pragma once

#include "runtime/render/raster/SPOINT.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>
#include <vector>

namespace tapestry {

class CorePlayer;
class SObject;
struct MATRIX;
struct NearCandidate;
struct NearSearch;
struct REdge;
struct RenderContext;
struct Scale9Mapping;

// The point tests over display nodes: which nodes lie under a point (device units of the node's
// display list, raster units for the stage), and which one takes pointer input there. Render objects
// are built on demand without fill caches, and while a traversal runs the player's busy count is
// raised so that nothing is built for the GPU. Cached bounds a test recomputes are restored after
// it. Main thread only.
class HitTesting {
public:
    // What the older scripting model answers, installed by it: the display node its "hitArea" member
    // names for a clip that acts as a button, or null. Unset: no clip has one.
    struct Hooks {
        SObject* (*olderHitArea)(SObject* node) = nullptr;
    };
    static Hooks& hooks();
    // The older model's answer for olderHitArea: the display node the "hitArea" member of the node's
    // clip peer names, read in the security context of the node's movie; null without the model, a
    // peer or such a member.
    static SObject* classicHitArea(SObject* node);

    // ---- Per-node tests ----
    // Whether the point lies on the node's drawn shape (context: the node's own, its matrix
    // included): the bounds of a text field or text line, the shape of a clip acting as a button in
    // button-shape mode, else the edges of its render objects under their fill rules. With a
    // candidate, the node's point nearest to the query point within the candidate's limit is
    // considered. 1 on a hit.
    static int32_t hitTestShape(SObject* node, const RenderContext& context, const Scale9Mapping* scale9, SPOINT point,
        NearCandidate* candidate, bool buttonShapeMode);
    // The winding test of a clip layer (context: its parent's): the non-zero rule over the edges of
    // the node and all its descendants (the shape test with fill rules for content of version 5 and
    // older). Mode 1 answers the node when the point is inside, else null; mode 0 the sibling to go
    // on with: the next one when inside, else the first one deeper than the clip depth (or null).
    // counter: the winding count of an enclosing test, null at the top.
    static SObject* hitTestClipLayer(SObject* node, const RenderContext& context, const Scale9Mapping* scale9,
        SPOINT point, int32_t mode, int32_t* counter);

    // Whether a shape of the node's subtree lies under the point (twips of its display list's root,
    // taken to the list's device space); false for a node without a parent, or outside every display
    // list when the player has no stage.
    static bool hitTestShapeAt(SObject* node, CorePlayer* player, int32_t x, int32_t y);

    // ---- Traversals ----
    // Sets result to every node of the subtree whose shape holds the point, parents before their
    // children and children in display order, so that it ends on the last one. Masks and clip layers
    // limit what can be hit; an invisible node is skipped unless includeInvisible is set; shape mode 1
    // hits only clips acting as buttons. With a search, each node's nearest point is offered to it.
    // With hits, every hit node that has a script object is appended to it.
    static void hitTest(SObject* node, SObject*& result, const RenderContext& parentContext,
        const Scale9Mapping* scale9, SPOINT point, SPOINT untransformedPoint, NearSearch* search, bool includeInvisible,
        int32_t shapeMode, std::vector<SObject*>* hits);
    // Sets result to the node that takes pointer input at the point, or leaves it: text fields and
    // their links, sprites and their mouse switches and hit areas, buttons by their hit-test state,
    // clips acting as buttons; enterOlderSprites makes sprites of the older model targets as a whole.
    static void findMouseTarget(SObject* node, SObject*& result, const RenderContext& parentContext,
        const Scale9Mapping* scale9, SPOINT point, SPOINT untransformedPoint, NearSearch* search, bool buttonShapeMode,
        bool enterOlderSprites);

    // Whether the node's parent is a button: a button character, or a script-side SimpleButton.
    static bool isButtonChild(const SObject* node);
    // Whether a parent below the display list's root (the walk stops at a parent with flag 0x80) is
    // a Sprite in button mode.
    static bool hasButtonModeAncestor(const SObject* node);

    // ---- Geometry of the near search ----
    // The lengths of the matrix's two axes, |(a, b)| and |(c, d)|, in 16.16.
    static void matrixAxisLengths(const MATRIX& matrix, int32_t out[2]);
    // The point of the rectangle nearest to the point.
    static SPOINT clampPointToRect(const SRECT& rect, SPOINT point);
    // Whether the point lies within the rectangle grown by the search limit (mapped through the
    // matrix's axis lengths) less half the rectangle's size.
    static bool withinSearchRadius(const MATRIX& matrix, int32_t limit, SPOINT point, const SRECT& rect);
    // Among the end points of the edges, the one nearest to the point but not on it; false without one.
    static bool nearestEdgeEndpoint(const REdge* edges, SPOINT point, SPOINT& out);
};

} // namespace tapestry
