#pragma once

#include "runtime/classic/ScriptAtom.h"

namespace tapestry {

class ScriptObject;
class StringRep16;

// Change tracking of shared-object data. Every plain object or array reachable from a data object
// (kind 20) through members that are not hidden keeps one owner link per member that holds it;
// the links are made as values are stored and taken away as they are replaced or deleted, and an
// object whose last link goes takes its own members' links away too. A change to a member of a
// linked object is passed up through the members that hold it, until it reaches a data object as
// a change of that data object's member (the model's shared-object report). Functions and the
// script peers of display objects are not followed; cycles end where an object was already seen.

// A data object, or an object with owner links.
bool isTrackedForSharing(const ScriptObject* object);
// The number of live owner links of the object.
uint32_t ownerLinkCount(const ScriptObject* object);
// The value is now held by a member of the owner (a tracked object): it is linked, and when it was
// not linked before, its own members' values are linked to it.
void linkMemberValue(ScriptObject* owner, ScriptAtom value);
// A member of the owner stopped holding the value: one of its links to the owner goes.
void unlinkMemberValue(ScriptObject* owner, ScriptAtom value);
// The owner leaves change tracking: the values of its members lose their links to it.
void untrackMembers(ScriptObject* owner);
// A member of the linked object changed: every data object it is reachable from reports a change of
// the member through which it is reached.
void passChangeToOwners(ScriptObject* object);

} // namespace tapestry
