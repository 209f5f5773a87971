#pragma once

#include <cstdint>

namespace tapestry {

class ClassicPlayer;
class CorePlayer;
class ScriptAtom;
class SObject;
struct MATRIX;
struct NativeCallInfo;

// A display property (index 0-21) of a display node, read through its clip peer (made when it has
// none): true with the value in out when the node has one. The player's property reader.
bool clipDisplayPropertyOfNode(ClassicPlayer& classic, CorePlayer* player, void* node, int32_t index, ScriptAtom* out);

// The older model's MovieClip class (900): one routine for every method of the class, reached
// through native function objects. The display object of a clip reference is its display node; the
// this value names the clip. Script depths d are kept as d + 16384 on the nodes.
//
// Methods: 0 attach a library symbol, 1 swap depths, 2 local to global, 3 global to local, 4 hit
// test, 5 bounds, 6 bytes total, 7 bytes loaded, 9 nothing, 10 depth, 11 set mask, 12 play, 13 stop,
// 14 next frame, 15 previous frame, 16 go to and play, 17 go to and stop, 18 duplicate, 19 remove, 20
// start drag, 21 stop drag, 22 next free depth, 23 instance at depth, 24 movie version, 25 attach
// bitmap, 26 bounds without strokes, 200/201 tab index, 300/301 lock root, 401/402 cache as bitmap,
// 403/404 opaque background, 405/406 scroll rectangle, 417/418 filters, 419/420 transform, 500/501
// blend mode, 503 smoothing. Any other index does nothing.
void movieClipClassRoutine(NativeCallInfo* info);
// One MovieClip method on a display node that need not be a clip, its arguments taken as they are:
// a button's filters, cache as bitmap and blend mode are the clips' own methods.
void runClipMethodOn(NativeCallInfo* info, SObject* node, int32_t method);

// The clip the this value names once convert has converted the arguments (which may run script):
// null when the calling movie or the clip went meanwhile, or the value names no clip.
SObject* clipAfterConversions(NativeCallInfo* info, void (*convert)(NativeCallInfo*));
// The identity in the form the player's new matrices take (float under the version-8 rules).
MATRIX newMatrixIdentity(ClassicPlayer& player);

// A new child clip of the clip's node into the record's result: from the library (the arguments
// linkage name, instance name, depth, optional init object) or empty (instance name, depth), the
// movie's shared empty sprite (character 65530) then being its character. The result stays
// undefined for a refusal, and under code of version 5 or lower.
void createChildClip(NativeCallInfo* info, bool fromLibrary, SObject* clip);
// The bounds of the this clip as an object {xMin, xMax, yMin, yMax} in pixels, in the space of the
// clip the first argument names (its own without arguments); withoutStrokes leaves the strokes of
// shapes out for content of version 8 and later.
void clipBounds(NativeCallInfo* info, bool withoutStrokes);
// Maps the "x" and "y" members of the one argument from the clip's space to the stage's (toLocal:
// back), in place; nothing unless both hold numbers.
void convertPointObject(NativeCallInfo* info, bool toLocal);

// What every script change of a clip's placement does: the node is invalidated for redraw (its
// display list's bounds made dirty), and for content of version 9 and later marked as changed by
// script (the timeline then leaves it alone).
void invalidateClipNode(SObject* node);
void markClipChangedByScript(SObject* node);

// The scale-9 grid of the node from the one rectangle argument (pixels; none or an unreadable one
// clears it); the result is whether the grid can be applied to the node.
void setScale9GridFromArgs(SObject* node, NativeCallInfo* info);

} // namespace tapestry
