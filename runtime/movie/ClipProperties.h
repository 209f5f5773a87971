#pragma once

#include "runtime/classic/ScriptAtom.h"

#include <cstdint>
#include <string>

namespace tapestry {

class ClassicPlayer;
class CorePlayer;
class SecurityContext;
class SObject;

// The older scripting model's display properties of a clip, by property index: 0 _x, 1 _y,
// 2 _xscale, 3 _yscale, 4 _currentframe, 5 _totalframes, 6 _alpha, 7 _visible, 8 _width, 9 _height,
// 10 _rotation, 11 _target, 12 _framesloaded, 13 _name, 14 _droptarget, 15 _url, 16 _highquality,
// 17 _focusrect, 18 _soundbuftime, 19 _quality, 20 _xmouse, 21 _ymouse.
class ClipProperties {
public:
    enum Index : int32_t {
        kX = 0,
        kY = 1,
        kXScale = 2,
        kYScale = 3,
        kAlpha = 6,
        kVisible = 7,
        kWidth = 8,
        kHeight = 9,
        kRotation = 10,
        kTarget = 11,
        kName = 13,
        kDropTarget = 14,
        kUrl = 15,
        kHighQuality = 16,
        kFocusRect = 17,
        kSoundBufTime = 18,
        kQuality = 19,
    };
    // Depths above this are refused to script copies of clips.
    static constexpr int32_t kMaxDepth = 0x7efffffc;

    // Sets a property from a number. Nothing for a null object or an index above 18; NaN counts as 0
    // for the position and alpha; negative sizes are ignored. Answers 0, or for _soundbuftime whether
    // the current security context may change it.
    static int32_t setDisplayProperty(CorePlayer* player, SObject* object, int32_t index, double value);
    // After the object was scaled, turned or resized: a focus rectangle shown while the keyboard
    // focus lies on the object or inside it follows its object.
    static void followFocus(SObject* object);
    // The security context of the clip's movie, or null.
    static SecurityContext* securityContextOf(CorePlayer* player, const SObject* clip);
    // A clip of local-trusted content refuses the properties set by code of another security context.
    static constexpr int32_t kRefusedBySandbox = -1;
    // The writer of the older model's property assignments: 0 when handled; 1 when a number is needed
    // and the value gives NaN (nothing changes); the clip's content version for the read-only
    // properties; kRefusedBySandbox. A null or destroyed clip answers 0. _name and _quality take the
    // value as text through the older model (nothing without it): _name renames the clip (undefined
    // keeps the name), _quality sets the player's quality by name.
    static int32_t setPropertyByIndex(
        CorePlayer* player, SObject* clip, int32_t index, ScriptAtom value, ClassicPlayer* classic = nullptr);
    // A property value as text: an object (other than a String) gives "" with the console warning
    // that objects are no longer coerced.
    static std::string propertyValueToString(ClassicPlayer& classic, ScriptAtom value);

    // A script copy of the clip at the depth under the same parent, named name: its character,
    // matrix, colour transform, clip depth and the clip actions of its placement, then its drawing and
    // scale-9 grid and (content of version 9 and later) its blend mode and filters. Null for a depth
    // outside 0 to kMaxDepth, for a clip without a parent or a character, and for a movie's root.
    static SObject* duplicateClip(CorePlayer* player, SObject* clip, const char* name, int32_t depth);
    // Removes a clip placed under its parent; a level root (whose parent is the stage root) unloads
    // its level instead. False when nothing was removed.
    static bool removeClip(CorePlayer* player, SObject* clip);
    // For an edit-text node with bounds, where the top-left corner of its bounds lies relative to its
    // translation (the corner under the matrix without it): its position is that corner's. False
    // (0, 0) for any other node.
    static bool textFieldCornerOffset(const SObject* node, int32_t& dx, int32_t& dy);
    // The node's position (twips) as scripts read it: its translation, for a text field the corner of
    // its bounds.
    static double scriptPosition(const SObject* node, bool vertical);
    // Degrees brought into [-180, 180] (a stored rotation as scripts read it).
    static double normalizedRotation(double degrees);
    // Renames the clip when the name differs; the text fields inside it re-read the variables they
    // are bound to.
    static void renameClip(SObject* clip, const char* name);
};

} // namespace tapestry
