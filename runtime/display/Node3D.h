#pragma once

#include <cstdint>

namespace tapestry {

struct MATRIX;
struct Matrix4x4;
struct PerspectiveRecord;
class SObject;
struct SPOINT;
struct SRECT;
struct ProjectedSurfaceRecord;

// The 3-D side of display nodes: a node is 3-D when its cache surface carries a 3-D record and an
// active surface mode. These keep the invariant that every node lying between two 3-D nodes on a
// parent chain is 3-D, so that 3-D transforms compose along the chain.
namespace Node3D {

bool is3D(const SObject* node);
// The node's 3-D record, or null while it is 2-D.
ProjectedSurfaceRecord* record(const SObject* node);
// The nearest proper ancestor that is 3-D, or null.
SObject* find3DAncestor(const SObject* node);
// Makes the node 3-D: a cache surface when it has none, a 3-D record holding its 2-D matrix (z scale
// 1), the 3-D mode; its own matrix becomes the identity and it is invalidated. Nothing for a node
// that is 3-D already.
void ensure3DSurface(SObject* node);
// Every child is visited; a 2-D node between the given 3-D ancestor and a 3-D descendant becomes 3-D.
// Answers whether the node or a descendant is 3-D.
bool mark3DSubtree(SObject* node, SObject* ancestor3D);
// For a 3-D node whose 3-D ancestor is not its parent: the nodes in between become 3-D.
void mark3DPath(SObject* node, SObject* ancestor3D);
// mark3DSubtree, then mark3DPath: when a node becomes 3-D or is added under a parent.
void propagate3D(SObject* node, SObject* ancestor3D);

// The matrix from stage twips to the device units of the node's display list: its stage matrix,
// the identity (fixed form) outside any list.
void deviceMatrix(const SObject* node, MATRIX& out);
// The stage size in twips of the node's root movie (the frame rectangle of the topmost movie above
// it), 500 x 500 pixels without one.
void stageSize(const SObject* node, int32_t& width, int32_t& height);
// The perspective of a stage root (character kind 98) without one of its own, attached to it: the
// root movie's stage (500 x 500 pixels without one) with the projection centre in its middle, at the
// list's supersample factor and with its stage matrix.
PerspectiveRecord* makeDefaultPerspective(SObject* root);
// Walking up from the node: the first node holding a perspective record; a stage root without one
// gets its default; null when the chain ends without either.
PerspectiveRecord* findPerspectiveProjection(SObject* node);
// The centre (stage pixels) of a projection that applies to the node: a root's (or a movie root's)
// centre is in stage pixels; any other node holding the projection (the nearest such node above or at the node)
// gives its centre in its own space, taken through its place on the stage. The record's centre as
// it is when no node on the chain holds it.
void projectionCentre(SObject* node, const PerspectiveRecord& projection, double& x, double& y);
// The node's 4x4 matrix in 3-D space. A node with a parent: the 3-D nodes from the top of its 3-D
// chain down, each applied before the ones above it, starting from the first 2-D ancestor's
// placement (its matrix to the device converted at z scale s / 20; with a projection, taken back to
// stage twips and moved so that the projection centre is the origin and the plane lies at the focal
// length). A 3-D root: its own matrix scaled by s / 20. Any other root: false, out the identity.
// With a point, a 3-D node with a surface mode that is not a clip layer must hold the point in its
// surface's bounds (edges included).
bool getConcatenatedMatrix3D(SObject* node, Matrix4x4& out, const SPOINT* point, const PerspectiveRecord* projection);
// The local point (pixels) a stage point (pixels) shows on a 3-D node's plane: the eye ray through
// the point (from the projection centre, at the focal length) met with the plane of the node's
// concatenated matrix, taken back through that matrix. Without a projection the ray runs from the
// origin along z, whatever the stage point. False without a concatenated matrix, when the matrix
// cannot be inverted, or when the ray runs along the plane.
bool unprojectPoint(SObject* node, double stageX, double stageY, double& localX, double& localY);
// A stage point (twips) into the node's local twips through the first 3-D node from the node up:
// the point meets that node's plane in perspective (to whole twips), and the 2-D matrices below it
// are taken back (truncated to whole twips). False when no node of the chain is 3-D or the point
// cannot be projected onto the plane (the caller then maps the point flat).
bool stageToLocal(SObject* node, double& x, double& y);
// The way back: a local point of the node (twips) to the stage (twips) through the first 3-D node
// from the node up: the 2-D matrices below it take the point into its space, and its perspective
// shows it on the stage. False when no node of the chain is 3-D or the point cannot be projected
// (the caller then maps the point flat).
bool localToStage(SObject* node, double& x, double& y);
// The stage point (pixels) where a local point of the node (pixels, z included) shows through its
// perspective: taken through its concatenated 4x4 matrix and projected from the projection centre
// at the focal length. False, and the point unchanged, without a projection or a concatenated matrix
// or for a point at or behind the eye.
bool projectPoint(SObject* node, double localX, double localY, double localZ, double& stageX, double& stageY);
// The hit test through a 3-D node drawn as a projected plane: a point (raster units of the display
// list, less the origins of the enabled surfaces above, which the record keeps as its ancestor
// offset) outside the record's layout bounds misses (edges count as inside); otherwise the point
// the eye ray meets on the node's plane, in the node's twips, is taken into the space the node's
// content is drawn in in its surface (the surface's content matrix, given in matrixOut). False when
// it misses or cannot be projected onto the plane. Without withinLayoutBounds any point is taken onto
// the plane.
bool mapPointThroughProjection(const ProjectedSurfaceRecord& record, SObject* node, MATRIX& matrixOut, SPOINT& pointOut,
    const SPOINT& pointIn, bool withinLayoutBounds = true);
// The content size in surface pixels of a twip rectangle, rounded up; a new size invalidates the
// node unless it is locked (flag bits 1 and 2).
void updateSurfacePixelSize(SObject* node, const SRECT& rect);

} // namespace Node3D

} // namespace tapestry
