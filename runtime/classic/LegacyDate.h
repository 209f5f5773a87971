#pragma once

#include <cstdint>

namespace tapestry {

class ClassicPlayer;
class ScriptObject;

// The model's Date objects (kind 8): the time in milliseconds since 1970 (UTC, NaN for an invalid
// date) in a block of the system allocator the object's native data points to and frees when it
// dies, and the class "Date" when the global object has it. The class routine (103) is
// dateClassRoutine (NativeClasses.h).
ScriptObject* newDateObject(ClassicPlayer& player, double time);
// The time of a Date object; false for any other object.
bool dateObjectTime(const ScriptObject* object, double* time);
void setDateObjectTime(ScriptObject* object, double time);
// The local time zone's offset from universal time at the time, in minutes (west positive, the
// fraction kept): what getTimezoneOffset answers.
double dateZoneOffsetMinutes(double time);

} // namespace tapestry
