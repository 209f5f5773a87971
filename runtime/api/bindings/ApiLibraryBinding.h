#pragma once

#include <memory>

namespace mvmplus {
class LibraryBinding;
class MvmCore;
} // namespace mvmplus

namespace tapestry {

// The generated platform API library as a core loads it: the compiled-in block with its native
// method and class tables and its compiled methods, counted by the generator. The caller keeps the
// binding for as long as the core lives.
std::unique_ptr<mvmplus::LibraryBinding> useApiLibrary(mvmplus::MvmCore* core);

// Makes this library the one every player's VM core loads after the builtin library, with the numbers
// of the classes the player makes.
void installApiLibrary();

} // namespace tapestry
