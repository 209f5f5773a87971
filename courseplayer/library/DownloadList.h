#pragma once

#include <string>
#include <string_view>

// The rules of the offline download's file names.
namespace tapestry::course {

// A name that stays below the course's folder: not empty, not absolute, no ".." segment (segments
// are separated by "/"), no NUL.
bool isSafeCourseName(std::u16string_view name);
// The text with the first occurrence of `what` replaced.
std::u16string replaceFirst(std::u16string text, std::u16string_view what, std::u16string_view with);

} // namespace tapestry::course
