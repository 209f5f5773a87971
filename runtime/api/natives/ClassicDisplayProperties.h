#pragma once

#include "runtime/classic/ScriptAtom.h"

#include <cstdint>

namespace tapestry {

class ClassicPlayer;
class CorePlayer;
class ScriptObject;
class SObject;
struct SPOINT;
struct SRECT;

// The older model's display properties of clips (index 0 "_x" to 21 "_ymouse", the order of the
// property-name table) read from the display node behind a clip's script object, and the geometry
// they are read with. "Old code" is code whose action context runs below version 5: it reads scales
// and angles from the matrix, later code the node's stored values.

// The property of the clip (a script object whose display object is a node) into out: 1 when the
// clip has a movie and a node and the index is below 22; an index of 22 or more gives undefined and
// 0, as does a clip without a node. Text fields and buttons (script kinds 2 and 3) read the frame
// properties and "_droptarget" as undefined.
int32_t getDisplayProperty(
    ClassicPlayer& classic, CorePlayer* player, ScriptObject* clip, int32_t index, ScriptAtom* out);
// The numeric properties of a node: positions and sizes in pixels, scales in percent, angles in
// degrees; 0 for a null node and for indices 22 to 25, 1 for any other index without a number.
double getDisplayPropertyNumber(ClassicPlayer& classic, CorePlayer* player, SObject* node, int32_t index);

// The node's bounds with its subtree on the stage: stage twips, or with inPixels the twips of the
// device's pixels (the stage's scaling applied). Empty stays empty.
void globalBoundsOfNode(CorePlayer* player, SObject* node, SRECT& rect, bool inPixels);
// A point of the node (twips) to the stage (twips), through every scroll rectangle and matrix up to
// its display list's root; includeStage adds the stage matrix (raster units). Through a 3-D
// ancestor the point shows in perspective. A node on no display list keeps the point unchanged
// under compatibility versions below 9.
void localToGlobalPoint(CorePlayer* player, SObject* node, SPOINT& point, bool includeStage);
// The same in pixels, without rounding.
void localToGlobalPointFloat(CorePlayer* player, SObject* node, double& x, double& y, bool includeStage);
// The way back: a stage point (twips, the display list root's) into the node's twips, through the
// plane of a 3-D ancestor in perspective; unchanged when the chain cannot be inverted.
void globalToLocalPoint(SObject* node, SPOINT& point);

} // namespace tapestry
