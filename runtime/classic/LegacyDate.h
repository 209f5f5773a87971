#pragma once

#include <cstdint>

namespace tapestry {

class ClassicPlayer;
class ScriptObject;

// The value record of the model's Date objects (kind 8) until the Date natives come: the time in
// milliseconds since 1970 (UTC), kept in a collected block the object's native data points to, and
// the class "Date" when the global object has it.
ScriptObject* newDateObject(ClassicPlayer& player, double time);
// The time of a Date object; false for any other object.
bool dateObjectTime(const ScriptObject* object, double* time);
void setDateObjectTime(ScriptObject* object, double time);

} // namespace tapestry
