#pragma once

namespace tapestry {

class SObject;
struct Surface3DRecord;

// The 3-D side of display nodes: a node is 3-D when its cache surface carries a 3-D record and an
// active surface mode. These keep the invariant that every node lying between two 3-D nodes on a
// parent chain is 3-D, so that 3-D transforms compose along the chain.
namespace Node3D {

bool is3D(const SObject* node);
// The node's 3-D record, or null while it is 2-D.
Surface3DRecord* record(const SObject* node);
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

} // namespace Node3D

} // namespace tapestry
